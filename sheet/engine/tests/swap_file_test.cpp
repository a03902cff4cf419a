/*
 * Checks the swap file that holds blocks of cell slots outside memory: the bytes a block takes,
 * what comes back from it, and how damage to it is met. The fixture fills slots_, Save writes them
 * as one record to a store in memory, and Load reads the record at offset_ into back_, so a test
 * can compare the two arrays or alter the stored bytes in between. offset_ carries the record's
 * place from one Save to the next and to Load, so a Save has to come first. Both arrays own their
 * contents, and a nonzero refs marks the slots to free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/swap_file.h"
#include "sheet/engine/tests/host/test_host.h"

namespace sheet_test {
namespace {

using namespace sheet;

// Holds one swap file over a memory store and one block of slots. The slots begin zeroed, which
// makes them free, so a test sets up just the ones it needs.
class SwapFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(swap_create(&port_, &swap_), kOk); }
  void TearDown() override {
    // Contents are plain data without a destructor, so live slots are freed by hand, in both
    // arrays, before the swap file is closed.
    for (cell_rec& c : slots_)
      if (c.refs) operand_free(&c.content);
    for (cell_rec& c : back_)
      if (c.refs) operand_free(&c.content);
    swap_close(&swap_);
  }
  // Makes a slot live and gives it known fields but leaves its content alone, so calling it again
  // for the same slot keeps what was put there. The row is twice the column, so slot 7 is column
  // 7, row 14, and a mix-up of the two shows. The reference points into slots_ and is dead once
  // the vector is reallocated.
  cell_rec& Live(uint32_t slot) {
    cell_rec& c = slots_[slot];
    c.refs = 1;
    c.col = slot;
    c.row = slot * 2;
    c.xf = 7;
    c.chain_next_sheet = 3;
    c.chain_next_cell = 11;
    return c;
  }
  code_t Save() { return swap_save_block(swap_, &offset_, slots_.data(), uint32_t(slots_.size())); }
  code_t Load() {
    // Cells from an earlier Load, even one that failed half-way, are released first, because
    // assign overwrites them without freeing what they point to.
    for (cell_rec& c : back_)
      if (c.refs) operand_free(&c.content);
    back_.assign(slots_.size(), cell_rec{});
    return swap_load_block(swap_, offset_, back_.data(), uint32_t(back_.size()));
  }

  MemoryStore store_;
  // Initialized from store_, so it must stay declared after it.
  stream_port port_ = store_.Port();
  swap_file* swap_ = nullptr;
  std::vector<cell_rec> slots_ = std::vector<cell_rec>(500);
  std::vector<cell_rec> back_;
  // This value means the block has no record yet. Save replaces it with the place it wrote to, and
  // changes it again when the record moves.
  uint32_t offset_ = kNoSwapOffset;
};

TEST_F(SwapFixture, RecordSizes) {
  // 500 free slots: 4 + 500 x 4 bytes.
  ASSERT_EQ(Save(), kOk);
  EXPECT_EQ(offset_, 0u);
  EXPECT_EQ(store_.bytes.size(), 2004u);
  // A live cell holding the integer 7: contents u16 0, u16 1, i32 7; N 27, slot record 31 bytes.
  calc_operand seven;
  operand_init_int(&seven, 7);
  EXPECT_EQ(swap_cell_content_size(&seven), 8u);
  // A formula held as a text of 3 units: flags, n = 4, four units.
  formula f{};
  f.flags = kFormulaText;
  f.text = const_cast<wchar*>(u"A+1");
  // Flags and count take 6 bytes and the four units, the closing zero among them, 8 more.
  EXPECT_EQ(swap_formula_size(&f), 14u);
  slots_.assign(1, cell_rec{});
  Live(0).content = seven;
  // Forgetting the old place makes the next Save add a new record behind the first 2004 bytes
  // instead of reusing them.
  offset_ = kNoSwapOffset;
  ASSERT_EQ(Save(), kOk);
  EXPECT_EQ(store_.bytes.size(), 2004u + 4 + 31);
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(store_.bytes.data()) + 2004;
  // Both lengths are below 256, so their low byte is enough. L counts the whole record with its
  // own 4 bytes, 4 + 31 = 35, while N leaves its own field out, 31 - 4 = 27.
  EXPECT_EQ(rec[0], 35);  // L
  EXPECT_EQ(rec[4], 27);  // N
}

// Puts a different kind of content in each slot, with slot 8 left free between live ones, and
// compares field by field after one Save and Load.
TEST_F(SwapFixture, ContentsRoundTrip) {
  operand_init_number(&Live(0).content, -2.5);
  // The last character takes two UTF-16 units, so a length counted in characters would cut the
  // text short.
  operand_init_text(&Live(1).content, wstr_dup(u"h\u00e9llo \U0001F600"));
  operand_init_text(&Live(2).content, wstr_dup(u""));  // empty text comes back null
  operand_init_error(&Live(3).content, 42);
  operand_init_bool(&Live(4).content, 1);
  ASSERT_EQ(operand_init_array(&Live(5).content, 2, 2), kOk);
  Live(5).content.u.value.u.array.elems[3] = calc_value{kValueInt, {}};
  Live(5).content.u.value.u.array.elems[3].u.i = 9;
  // The two corners differ in every field, and row and column differ within each, so any exchange
  // of fields shows.
  area_ref area{{kRefSheetSelf, 1, 2, 1, 0}, {kRefSheetDeleted, 5, 6, 0, 1}};
  ASSERT_EQ(operand_init_area(&Live(6).content, &area), kOk);
  // A function call with 13 arguments keeps its indexes in a block of their own.
  formula_builder b;
  formula_builder_init(&b, 14);
  std::vector<uint16_t> args;
  for (int i = 0; i < 13; ++i) {
    uint16_t k;
    ASSERT_EQ(formula_builder_add_node(&b, kNodeConstant, &k), kOk);
    formula_node_set_int(formula_builder_node_at(&b, k), i);
    args.push_back(k);
  }
  // The call is added after its 13 constants and becomes the root, which gives the 14 nodes
  // counted after the load.
  uint16_t call;
  ASSERT_EQ(formula_builder_add_node(&b, kNodeFunction, &call), kOk);
  uint16_t* list = static_cast<uint16_t*>(std::malloc(13 * sizeof(uint16_t)));
  std::memcpy(list, args.data(), 13 * sizeof(uint16_t));
  formula_node_set_function(formula_builder_node_at(&b, call), 4, &list, 13);
  formula f{};
  ASSERT_EQ(formula_builder_finish(&f, &b), kOk);
  operand_init_formula(&Live(7).content, &f, nullptr);
  Live(7).content.u.formula.extra = 0x5A;
  // Shared-formula use: the record is referred to by index, and comes back the same.
  shared_formula group{};
  formula use{};
  use.count = 1;
  use.nodes = formula_node_new_shared(&group);
  operand_init_formula(&Live(9).content, &use, nullptr);
  ASSERT_EQ(Save(), kOk);
  ASSERT_EQ(Load(), kOk);
  EXPECT_EQ(back_[0].content.u.value.u.d, -2.5);
  EXPECT_EQ(std::u16string(back_[1].content.u.value.u.text), u"h\u00e9llo \U0001F600");
  EXPECT_EQ(back_[2].content.u.value.kind, kValueText);
  EXPECT_EQ(back_[2].content.u.value.u.text, nullptr);
  EXPECT_EQ(back_[3].content.u.value.u.error, 42u);
  EXPECT_EQ(back_[4].content.u.value.u.flag, 1);
  EXPECT_EQ(back_[5].content.u.value.u.array.rows, 2);
  EXPECT_EQ(back_[5].content.u.value.u.array.elems[3].u.i, 9);
  ASSERT_EQ(back_[6].content.kind, kOperandArea);
  for (const auto& pair : {std::make_pair(&back_[6].content.u.area->first, &area.first),
                           std::make_pair(&back_[6].content.u.area->second, &area.second)}) {
    EXPECT_EQ(pair.first->sheet, pair.second->sheet);
    EXPECT_EQ(pair.first->row, pair.second->row);
    EXPECT_EQ(pair.first->col, pair.second->col);
    EXPECT_EQ(pair.first->row_rel, pair.second->row_rel);
    EXPECT_EQ(pair.first->col_rel, pair.second->col_rel);
  }
  const formula& g = back_[7].content.u.formula.f;
  ASSERT_EQ(g.count, 14);
  ASSERT_EQ(formula_root(&g)->argc, 13u);
  EXPECT_NE(formula_root(&g)->arg_list, nullptr);
  // Argument i is the constant i, so the last one reading 12 shows that the whole index list came
  // back in order.
  EXPECT_EQ(formula_node_arg(&g, formula_root(&g), 12)->operand.u.value.u.i, 12);
  EXPECT_EQ(back_[7].content.u.formula.extra, 0x5A);
  EXPECT_EQ(back_[8].refs, 0);
  EXPECT_EQ(operand_group_record(&back_[9].content), &group);
  for (uint32_t i : {0u, 7u}) {
    EXPECT_EQ(back_[i].col, i);
    EXPECT_EQ(back_[i].row, i * 2);
    EXPECT_EQ(back_[i].xf, 7);
    EXPECT_EQ(back_[i].chain_next_cell, 11u);
    EXPECT_EQ(back_[i].refs, 1);
  }
}

// A record that no longer fits its place is written elsewhere, and one that fits is rewritten
// where it is. The text goes from 5 units to 24, which moves the record, then to 4, which must
// change neither the offset nor the file size.
TEST_F(SwapFixture, GrownRecordsMoveAndShrunkOnesStay) {
  operand_init_text(&Live(0).content, wstr_dup(u"short"));
  ASSERT_EQ(Save(), kOk);
  const uint32_t first = offset_;
  EXPECT_EQ(first, 0u);
  // The old text is freed first, since the init call that follows overwrites the pointer to it.
  operand_free(&slots_[0].content);
  operand_init_text(&slots_[0].content, wstr_dup(u"a longer text than before"));
  ASSERT_EQ(Save(), kOk);
  const uint32_t second = offset_;
  EXPECT_GT(second, first);
  const size_t size = store_.bytes.size();
  operand_free(&slots_[0].content);
  operand_init_text(&slots_[0].content, wstr_dup(u"tiny"));
  ASSERT_EQ(Save(), kOk);
  EXPECT_EQ(offset_, second);
  EXPECT_EQ(store_.bytes.size(), size);
  ASSERT_EQ(Load(), kOk);
  EXPECT_EQ(std::u16string(back_[0].content.u.value.u.text), u"tiny");
}

// Damages one length at a time in a good record of three slots and expects Load to refuse each,
// then expects the restored bytes to load again.
TEST_F(SwapFixture, DamagedRecordsGiveCodesWithoutStrayAccess) {
  operand_init_text(&Live(0).content, wstr_dup(u"abc"));
  ASSERT_EQ(operand_init_array(&Live(1).content, 1, 2), kOk);
  formula f{};
  f.flags = kFormulaText;
  f.text = wstr_dup(u"SUM(A1:A3)");
  operand_init_formula(&Live(2).content, &f, nullptr);
  slots_.resize(3);
  ASSERT_EQ(Save(), kOk);
  const std::string good = store_.bytes;
  // Writes the value low byte first, the byte order of the record's lengths.
  auto patch32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) store_.bytes[at + i] = char(v >> (8 * i));
  };
  // Offsets count from the start of the file, where the only record lies: 0 is L and 4 is the
  // first slot's N. The text length is at 31, behind L, N, 19 bytes of cell fields and two 16-bit
  // kinds.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"record length below its own field", 0, 2},
      {"record length shorter than its slots", 0, 20},
      {"slot length past the record", 4, 0xFFFFFF},
      {"text length past the record", 4 + 4 + 19 + 2 + 2, 0x7FFFFFFF},
      {"slot length disagreeing with its contents", 4, 40},
  };
  for (const Case& c : cases) {
    // Starting from the good bytes each time keeps the cases apart, so a refusal is due to this
    // one patch.
    store_.bytes = good;
    patch32(c.at, c.value);
    EXPECT_NE(Load(), kOk) << c.what;
  }
  // A truncated file, and a file that is gone.
  store_.bytes = good.substr(0, good.size() - 5);
  // L still gives the full length, so the read runs out 5 bytes before the record's end.
  EXPECT_NE(Load(), kOk);
  store_.bytes.clear();
  EXPECT_NE(Load(), kOk);
  store_.bytes = good;
  // The same swap file and offset work once the bytes are back, so a refused load leaves nothing
  // behind that spoils the next.
  ASSERT_EQ(Load(), kOk);
  EXPECT_EQ(std::u16string(back_[2].content.u.formula.f.text), u"SUM(A1:A3)");
}

TEST_F(SwapFixture, RandomlyDamagedRecordsNeverReachPastThemselves) {
  // One slot of every kind, then thousands of loads of the record with bytes changed at random:
  // each load gives a code or cells, never an access outside what was read (the sanitizers
  // watch), and whatever it built is freed.
  operand_init_text(&Live(0).content, wstr_dup(u"text"));
  ASSERT_EQ(operand_init_array(&Live(1).content, 2, 3), kOk);
  formula_builder b;
  formula_builder_init(&b, 4);
  uint16_t one = 0, two = 0, add = 0;
  formula_builder_add_node(&b, kNodeConstant, &one);
  formula_node_set_number(formula_builder_node_at(&b, one), 1);
  formula_builder_add_node(&b, kNodeCellRef, &two);
  cell_ref r{kRefSheetSelf, 1, 1, 1, 1};
  formula_node_set_cell_ref(formula_builder_node_at(&b, two), &r);
  // The formula adds a constant and a cell reference, which puts three sorts of node within reach
  // of the damage.
  formula_builder_add_node(&b, kNodeAdd, &add);
  formula_node_set_binary(formula_builder_node_at(&b, add), kNodeAdd, one, two);
  formula f{};
  ASSERT_EQ(formula_builder_finish(&f, &b), kOk);
  operand_init_formula(&Live(2).content, &f, nullptr);
  area_ref area{{kRefSheetSelf, 0, 0, 0, 0}, {kRefSheetSelf, 3, 3, 0, 0}};
  ASSERT_EQ(operand_init_area(&Live(3).content, &area), kOk);
  slots_.resize(5);
  ASSERT_EQ(Save(), kOk);
  const std::string good = store_.bytes;
  // The fixed seed makes every run damage the same bytes, so a failing round can be repeated.
  uint32_t seed = 99;
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    store_.bytes = good;
    // Makes one to four changes a round. The place comes from the upper 24 bits of the seed and
    // the new byte from its top 8; the multiplication wraps at 32 bits, as unsigned arithmetic
    // may.
    for (int k = 0; k < 1 + round % 4; ++k) {
      seed = seed * 1103515245 + 12345;
      size_t at = (seed >> 8) % good.size();
      store_.bytes[at] = char(seed >> 24);
    }
    if (Load() != kOk) ++refused;
  }
  // Not every round has to be refused: a changed byte inside a number, say, still gives a readable
  // cell.
  EXPECT_GT(refused, 0);
}

// Saves a live slot followed by a free one. The free slot is stored as a bare 4-byte length with
// no cell fields behind it, and must come back with refs 0.
TEST_F(SwapFixture, AFreeSlotsLengthOfFourOrLessReadsAsFree) {
  operand_init_int(&Live(0).content, 1);
  slots_.resize(2);
  ASSERT_EQ(Save(), kOk);
  EXPECT_EQ(back_.size(), 0u);
  ASSERT_EQ(Load(), kOk);
  EXPECT_EQ(back_[0].refs, 1);
  EXPECT_EQ(back_[1].refs, 0);
}

// A refused create leaves the handle null. A successful one empties what the store held, and
// closing empties it again and clears the handle.
TEST(SwapCreate, RefusesAPortWithoutItsCallbacks) {
  MemoryStore store;
  stream_port port = store.Port();
  port.truncate = nullptr;
  swap_file* f = nullptr;
  EXPECT_EQ(swap_create(&port, &f), kErrUnknown);
  EXPECT_EQ(f, nullptr);
  store.bytes = "old contents";
  // A fresh port brings back the truncate callback removed above.
  port = store.Port();
  ASSERT_EQ(swap_create(&port, &f), kOk);
  EXPECT_TRUE(store.bytes.empty());
  store.bytes = "x";
  swap_close(&f);
  EXPECT_EQ(f, nullptr);
  EXPECT_TRUE(store.bytes.empty());
}

}  // namespace
}  // namespace sheet_test
