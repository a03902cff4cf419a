#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sheet/engine/cell_edit.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/swap_file.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/workbook.h"

namespace sheet_test {
namespace {

using namespace sheet;

// A store with its swap file, a list on it and the allocation hook installed.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    swap_file_ = std::make_unique<TestFile>(dir_.File("swap"));
    ASSERT_TRUE(swap_file_->Ok());
    env_ = MakeEnv(&allocator_, swap_file_.get());
    ASSERT_EQ(swap_create(&env_.swap, &swap_), kOk);
    ASSERT_EQ(cell_store_create(swap_, &env_.allocator, &store_), kOk);
    ASSERT_EQ(cell_list_init(&env_, store_, &list_), kOk);
    hook_ = alloc_hook{store_, cell_store_alloc, cell_store_realloc};
    HostSetAllocHook(&hook_);
  }
  void TearDown() override {
    HostSetAllocHook(nullptr);
    cell_list_free(&list_);
    cell_store_free(&store_);
    swap_close(&swap_);
    EXPECT_EQ(allocator_.used, 0u);
  }

  static cell_rec Cell(uint32_t col, uint32_t row, calc_operand content) {
    cell_rec r{};
    r.col = col;
    r.row = row;
    r.content = content;
    return r;
  }
  static calc_operand Number(double d) {
    calc_operand op;
    operand_init_number(&op, d);
    return op;
  }
  code_t Append(uint32_t col, uint32_t row, calc_operand content) {
    cell_rec r = Cell(col, row, content);
    code_t rc = cell_list_insert(&list_, cell_list_count(&list_), &r);
    if (rc != kOk) operand_free(&r.content);
    return rc;
  }
  cell_block* BlockOf(cell_handle h) {
    for (cell_block* b = store_->head; b != nullptr; b = b->next)
      if (b->buffer != nullptr && h >= b->buffer && h < b->buffer + kBlockCells) return b;
    return nullptr;
  }

  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_file_;
  engine_env env_{};
  swap_file* swap_ = nullptr;
  cell_store* store_ = nullptr;
  cell_list list_{};
  alloc_hook hook_{};
};

// Cell i of the big sheet: numbers, texts and formula trees (A-column reference plus a constant).
calc_operand Content(uint32_t i) {
  calc_operand op;
  switch (i % 3) {
    case 0: operand_init_number(&op, i * 0.5); break;
    case 1: {
      std::string digits = std::to_string(i);
      std::u16string t = u"text " + std::u16string(digits.begin(), digits.end());
      operand_init_text(&op, wstr_dup(t.c_str()));
      break;
    }
    default: {
      formula_builder b;
      formula_builder_init(&b, 3);
      uint16_t ref = 0, constant = 0, add = 0;
      formula_builder_add_node(&b, kNodeCellRef, &ref);
      cell_ref r{kRefSheetSelf, -1, int32_t(i % 7), 1, 0};
      formula_node_set_cell_ref(formula_builder_node_at(&b, ref), &r);
      formula_builder_add_node(&b, kNodeConstant, &constant);
      formula_node_set_int(formula_builder_node_at(&b, constant), int32_t(i));
      formula_builder_add_node(&b, kNodeAdd, &add);
      formula_node_set_binary(formula_builder_node_at(&b, add), kNodeAdd, ref, constant);
      formula f{};
      formula_builder_finish(&f, &b);
      calc_value cached{kValueNumber, {}};
      cached.u.d = i;
      operand_init_formula(&op, &f, &cached);
    }
  }
  return op;
}

void ExpectContent(cell_handle h, uint32_t i) {
  ASSERT_NE(h, nullptr) << i;
  ASSERT_EQ(h->col, i % 10);
  ASSERT_EQ(h->row, i / 10);
  switch (i % 3) {
    case 0:
      ASSERT_EQ(h->content.u.value.kind, kValueNumber) << i;
      ASSERT_EQ(h->content.u.value.u.d, i * 0.5);
      break;
    case 1: {
      std::string t = "text " + std::to_string(i);
      ASSERT_EQ(h->content.u.value.kind, kValueText) << i;
      ASSERT_EQ(std::u16string(h->content.u.value.u.text), std::u16string(t.begin(), t.end()));
      break;
    }
    default: {
      ASSERT_EQ(h->content.kind, kOperandFormula) << i;
      const formula& f = h->content.u.formula.f;
      ASSERT_EQ(f.count, 3);
      const formula_node* root = formula_root(&f);
      ASSERT_EQ(root->kind, kNodeAdd);
      const formula_node* ref = formula_node_left(&f, root);
      ASSERT_EQ(ref->kind, kNodeCellRef);
      ASSERT_EQ(ref->cref.col, int32_t(i % 7));
      ASSERT_EQ(ref->cref.row, -1);
      ASSERT_EQ(formula_node_right(&f, root)->operand.u.value.u.i, int32_t(i));
      ASSERT_EQ(h->content.u.formula.cached.u.d, double(i));
    }
  }
}

constexpr uint32_t kBigSheet = 100000;

TEST_F(StoreFixture, HundredThousandCellsLiveUnderACapFarBelowTheirSize) {
  // Blocks alone take 100000 records; the cap leaves room for about a twentieth of them.
  const size_t cells_bytes = size_t(kBigSheet) * sizeof(cell_rec);
  allocator_.cap = cells_bytes / 20 + kBigSheet * sizeof(cell_pos);
  for (uint32_t i = 0; i < kBigSheet; ++i) ASSERT_EQ(Append(i % 10, i / 10, Content(i)), kOk) << i;
  EXPECT_LE(allocator_.peak, allocator_.cap);
  EXPECT_GT(swap_file_->writes(), 0u);
  EXPECT_EQ(store_->inline_count, kInlineBlocks);
  EXPECT_EQ(store_->extra_desc.count, kBigSheet / kBlockCells - kInlineBlocks);

  // Every cell reads back equal, walking forward and looking each up.
  cell_iter it;
  cell_iter_init(&list_, &it);
  cell_handle h = nullptr;
  for (uint32_t i = 0; i < kBigSheet; ++i) {
    ASSERT_NE(cell_iter_next(&h, &it), nullptr) << i;
    ExpectContent(h, i);
  }
  EXPECT_EQ(cell_iter_next(&h, &it), nullptr);
  for (uint32_t i = 0; i < kBigSheet; i += 997) {
    ASSERT_NE(cell_list_lookup(&h, &list_, i % 10, i / 10), nullptr) << i;
    ExpectContent(h, i);
  }
  cell_handle_release(&h);
  EXPECT_LE(allocator_.peak, allocator_.cap);
}

// A lookup under a cap that keeps a twentieth of the blocks in memory brings back the block of
// its cell and not the blocks a search through the list passes: a block read, not a scan. Cells
// whose rows moved since the list last looked are still found.
TEST_F(StoreFixture, ALookupUnderACapLoadsTheBlocksOfItsRowOnly) {
  const size_t cells_bytes = size_t(kBigSheet) * sizeof(cell_rec);
  allocator_.cap = cells_bytes / 20 + kBigSheet * sizeof(cell_pos);
  for (uint32_t i = 0; i < kBigSheet; ++i) ASSERT_EQ(Append(i % 10, i / 10, Content(i)), kOk) << i;
  std::mt19937 random(7);
  cell_handle h = nullptr;
  const uint64_t before = allocator_.calls;
  constexpr uint32_t kLookups = 500;
  for (uint32_t k = 0; k < kLookups; ++k) {
    const uint32_t i = random() % kBigSheet;
    ASSERT_NE(cell_list_lookup(&h, &list_, i % 10, i / 10), nullptr) << i;
    ExpectContent(h, i);
    cell_handle_release(&h);
  }
  // A block brought back is one allocation (an evicted one frees its buffer).
  EXPECT_LE(allocator_.calls - before, uint64_t(kLookups) * 3);
  // Absent cells: between two rows, past the last one.
  EXPECT_EQ(cell_list_lookup(&h, &list_, 11, 5), nullptr);
  EXPECT_EQ(cell_list_find(&list_, 11, 5), 60u);
  EXPECT_EQ(cell_list_find(&list_, 0, kBigSheet), kBigSheet);
  // Every cell one row further down, behind the list's back (as a row insert moves them).
  for (uint32_t i = 0; i < kBigSheet; ++i) {
    ASSERT_EQ(cell_list_read(&h, &list_, i), kOk);
    h->row += 1;
    h->flags |= kCellChanged;
  }
  cell_handle_release(&h);
  for (uint32_t i = 0; i < kBigSheet; i += 4999) {
    ASSERT_NE(cell_list_lookup(&h, &list_, i % 10, i / 10 + 1), nullptr) << i;
    EXPECT_EQ(h->row, i / 10 + 1);
    EXPECT_EQ(h->col, i % 10);
    EXPECT_EQ(cell_list_lookup(&h, &list_, i % 10, 0), nullptr);
  }
  cell_handle_release(&h);
}

TEST_F(StoreFixture, HeldCellsPinTheirBlockAndCleanBlocksDropUnwritten) {
  allocator_.cap = 40 * kBlockCells * sizeof(cell_rec);
  const uint32_t n = 60 * kBlockCells;
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(Append(i % 10, i / 10, Content(i)), kOk);
  cell_handle held = nullptr;
  ASSERT_NE(cell_list_lookup(&held, &list_, 5, 0), nullptr);
  cell_block* pinned = BlockOf(held);
  ASSERT_NE(pinned, nullptr);

  // Walk everything twice: the first walk writes what was never written, the second writes
  // nothing (no cell changed), and the held cell's block never leaves memory.
  cell_handle h = nullptr;
  uint64_t writes_after_first = 0;
  for (int pass = 0; pass < 2; ++pass) {
    cell_iter it;
    cell_iter_init(&list_, &it);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_NE(cell_iter_next(&h, &it), nullptr);
      ExpectContent(h, i);
      ASSERT_FALSE(pinned->swapped);
    }
    cell_handle_release(&h);
    if (pass == 0) writes_after_first = swap_file_->writes();
  }
  EXPECT_GT(writes_after_first, 0u);
  EXPECT_EQ(swap_file_->writes(), writes_after_first);
  ExpectContent(held, 5);
  EXPECT_EQ(held->refs, 2);

  // Released, the block can go like any other.
  cell_handle_release(&held);
  for (uint32_t i = n; i-- > 0;) {
    ASSERT_NE(cell_list_get(&h, &list_, i), nullptr);
  }
  cell_handle_release(&h);
  bool evicted = false;
  cell_iter it;
  cell_iter_init(&list_, &it);
  for (uint32_t i = 0; i < n; ++i) {
    cell_iter_next(&h, &it);
    evicted = evicted || pinned->swapped;
  }
  cell_handle_release(&h);
  EXPECT_TRUE(evicted);
}

TEST_F(StoreFixture, AFailingSwapWriteGivesOutOfMemoryAndLosesNoCell) {
  allocator_.cap = 8 * kBlockCells * sizeof(cell_rec) + 64 * 1024;
  uint32_t n = 0;
  code_t rc = kOk;
  swap_file_->FailWrites(0x70);  // the system's error of a full disk
  while ((rc = Append(n % 10, n / 10, Content(n))) == kOk) ++n;
  EXPECT_EQ(rc, kErrMemory);
  EXPECT_GE(n, 7 * kBlockCells);
  const uint16_t descriptors = store_->inline_count;
  EXPECT_EQ(Append(n % 10, n / 10, Content(n)), kErrMemory);
  EXPECT_EQ(store_->inline_count, descriptors);  // the failed attempt's descriptor is used again
  swap_file_->FailWrites(0);
  for (uint32_t i = 0; i < 4 * kBlockCells; ++i) ASSERT_EQ(Append((n + i) % 10, (n + i) / 10, Content(n + i)), kOk);
  n += 4 * kBlockCells;
  cell_iter it;
  cell_iter_init(&list_, &it);
  cell_handle h = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_NE(cell_iter_next(&h, &it), nullptr) << i;
    ExpectContent(h, i);
  }
  cell_handle_release(&h);
}

TEST_F(StoreFixture, AnEditOfACellWhoseBlockCannotBeLoadedIsRefusedAndChangesNothing) {
  allocator_.cap = 8 * kBlockCells * sizeof(cell_rec) + 64 * 1024;
  const uint32_t n = 20 * kBlockCells;
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(Append(i % 10, i / 10, Content(i)), kOk) << i;
  ASSERT_TRUE(cell_store_block(store_, 0)->swapped);
  sheet_rec s{};
  s.cells = list_;
  constexpr code_t kReadError = 0x1E;  // the system's error of a failing read
  swap_file_->FailReads(kReadError);
  cell_handle h = nullptr;
  struct Case {
    uint32_t col, row;
  };
  // A number, a text and formulas, all in the swapped-out first block.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{5, 0}}) {
    calc_operand op = Number(-1);
    uint32_t index = 12345;
    EXPECT_NE(shrec_put_operand(&s, c.col, c.row, &op, &index, &h), kOk) << c.col;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(index, 12345u);
    EXPECT_NE(shrec_get_cell(&s, c.col, c.row, &h), kOk) << c.col;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(cell_list_count(&s.cells), n);
  }
  // A removal keeps the entry: the cell's slot in the block could not be freed.
  EXPECT_EQ(cell_list_remove(&s.cells, 0), kReadError);
  EXPECT_EQ(cell_list_remove(&s.cells, kBlockCells - 1), kReadError);
  EXPECT_EQ(cell_list_count(&s.cells), n);
  swap_file_->FailReads(0);
  list_ = s.cells;
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_NE(cell_list_get(&h, &list_, i), nullptr) << i;
    ExpectContent(h, i);
  }
  cell_handle_release(&h);

  // Once the block loads again the edit goes through in place.
  calc_operand op = Number(-1);
  uint32_t index = 0;
  ASSERT_EQ(shrec_put_operand(&s, 1, 0, &op, &index, &h), kOk);
  EXPECT_EQ(index, 1u);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->content.u.value.u.d, -1.0);
  cell_handle_release(&h);
  EXPECT_EQ(cell_list_count(&s.cells), n);
  list_ = s.cells;
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_NE(cell_list_get(&h, &list_, i), nullptr) << i;
    if (i != 1) ExpectContent(h, i);
  }
  cell_handle_release(&h);
}

// ---- edge cases

TEST_F(StoreFixture, The501stCellStartsABlockAndThe101stDescriptorIsAHeapBlock) {
  for (uint32_t i = 0; i < 501; ++i) ASSERT_EQ(Append(i % 10, i / 10, Number(i)), kOk);
  EXPECT_EQ(store_->inline_count, 2);
  EXPECT_EQ(store_->inline_blocks[0].count, 500);
  EXPECT_EQ(store_->inline_blocks[1].count, 1);
  for (uint32_t i = 501; i < 100 * 500 + 1; ++i) ASSERT_EQ(Append(i % 10, i / 10, Number(i)), kOk);
  EXPECT_EQ(store_->inline_count, 100);
  ASSERT_EQ(store_->extra_desc.count, 1u);
  EXPECT_EQ(store_->extra[0]->count, 1);
  EXPECT_EQ(store_->tail, store_->extra[0]);
}

TEST_F(StoreFixture, AFullCounterQuartersEveryCounterAndKeepsTheOrder) {
  // Three blocks of fresh cells (no counts from list inserts), brought by loads to counters
  // 10, 40 and 254 in that order.
  cell_pos p[3];
  for (uint32_t i = 0; i < 1500; ++i) {
    cell_rec rec = Cell(i % 10, i / 10, Number(i));
    cell_pos pos{};
    ASSERT_EQ(cell_store_new_cell(store_, &pos, &rec), kOk);
    if (i % kBlockCells == 0) p[i / kBlockCells] = pos;
  }
  cell_block* b[3] = {&store_->inline_blocks[0], &store_->inline_blocks[1], &store_->inline_blocks[2]};
  cell_rec* r = nullptr;
  const int loads[3] = {10, 40, 254};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < loads[k]; ++i) ASSERT_EQ(cell_store_load(store_, &p[k], &r), kOk);
  ASSERT_EQ(cell_block_lru(store_, b[0]), 10);
  ASSERT_EQ(cell_block_lru(store_, b[1]), 40);
  ASSERT_EQ(cell_block_lru(store_, b[2]), 254);
  ASSERT_EQ(store_->head, b[0]);
  ASSERT_EQ(b[0]->next, b[1]);
  ASSERT_EQ(store_->tail, b[2]);
  ASSERT_EQ(cell_store_load(store_, &p[2], &r), kOk);
  EXPECT_EQ(cell_block_lru(store_, b[0]), 2);
  EXPECT_EQ(cell_block_lru(store_, b[1]), 10);
  EXPECT_EQ(cell_block_lru(store_, b[2]), 64);
  EXPECT_EQ(store_->head, b[0]);
  EXPECT_EQ(store_->tail, b[2]);
  // Loading the least used block often enough moves it behind the others.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(cell_store_load(store_, &p[0], &r), kOk);
  EXPECT_EQ(cell_block_lru(store_, b[0]), 11);
  EXPECT_EQ(store_->head, b[1]);
  EXPECT_EQ(b[1]->next, b[0]);
  EXPECT_EQ(b[0]->next, b[2]);
}

// The use order as the store's rule states it, kept over a plain array: a new block at the tail
// with counter 0, a list insert adding 1 (up to 254) in place, a load quartering every counter
// when its own would reach 255, adding 1 and moving the block behind the run of its successors
// whose counters are not greater when the first of them is smaller.
struct UseOrderModel {
  std::vector<uint32_t> order;
  std::vector<int> lru;  // by block index

  void Append(uint32_t block) {
    order.push_back(block);
    lru.resize(block + 1, 0);
  }
  void Insert(uint32_t block) {
    if (lru[block] < 254) lru[block]++;
  }
  void Load(uint32_t block) {
    if (lru[block] + 1 >= 255)
      for (int& v : lru) v >>= 2;
    const int v = ++lru[block];
    size_t at = 0;
    while (order[at] != block) ++at;
    if (at + 1 == order.size() || lru[order[at + 1]] >= v) return;
    size_t end = at + 1;
    while (end + 1 < order.size() && lru[order[end + 1]] <= v) ++end;
    order.erase(order.begin() + at);
    order.insert(order.begin() + end, block);
  }
};

TEST_F(StoreFixture, UseOrderFollowsTheRuleUnderInsertsAndSkewedLoads) {
  UseOrderModel model;
  std::vector<cell_pos> first;  // a cell of each block
  uint32_t row = 0;
  auto insert = [&]() {
    cell_rec rec = Cell(0, row, Number(row));
    ++row;
    const uint32_t n = cell_list_count(&list_);
    if (cell_list_insert(&list_, n, &rec) != kOk) return false;
    const cell_pos p = *static_cast<const cell_pos*>(chunk_array_at(&list_.positions, n));
    if (p.block == first.size()) {
      first.push_back(p);
      model.Append(p.block);
    }
    model.Insert(p.block);
    return true;
  };
  for (uint32_t i = 0; i < 12 * kBlockCells; ++i) ASSERT_TRUE(insert());
  std::mt19937 random(39);
  cell_rec* r = nullptr;
  for (uint32_t step = 0; step < 60000; ++step) {
    const uint32_t pick = random() % 100;
    if (pick < 3) {
      // Inserts now and then open new blocks at the tail, out of ascending order.
      for (int i = 0; i < 40; ++i) ASSERT_TRUE(insert());
    } else {
      // Half the loads go to four hot blocks, so counters fill and age often.
      const uint32_t block = pick < 50 ? random() % 4 : random() % first.size();
      ASSERT_EQ(cell_store_load(store_, &first[block], &r), kOk);
      model.Load(block);
    }
    std::vector<uint32_t> order;
    for (cell_block* b = store_->head; b != nullptr; b = b->next) {
      order.push_back(b->index);
      ASSERT_EQ(cell_block_lru(store_, b), model.lru[b->index]) << "step " << step << " block " << b->index;
    }
    ASSERT_EQ(order, model.order) << "step " << step;
    std::vector<uint32_t> back;
    for (cell_block* b = store_->tail; b != nullptr; b = b->prev) back.insert(back.begin(), b->index);
    ASSERT_EQ(back, model.order) << "step " << step;
  }
}

TEST_F(StoreFixture, FindLookupAndIteration) {
  cell_iter it;
  cell_iter_init(&list_, &it);
  cell_handle h = nullptr;
  EXPECT_EQ(cell_iter_prev(&h, &it), nullptr);  // empty list
  EXPECT_EQ(cell_list_find(&list_, 3, 3), 0u);
  // Rows 0..99 with cells in columns 2, 4 and 6.
  for (uint32_t row = 0; row < 100; ++row)
    for (uint32_t col : {2u, 4u, 6u}) ASSERT_EQ(Append(col, row, Number(row * 10 + col)), kOk);
  struct Case {
    uint32_t col, row, pos;
  } cases[] = {
      {0, 0, 0}, {0, 7, 21}, {2, 7, 21}, {3, 7, 22}, {6, 7, 23}, {7, 7, 24}, {0, 99, 297}, {7, 99, 300}, {0, 1000, 300},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_list_find(&list_, c.col, c.row), c.pos) << c.col << "," << c.row;
  EXPECT_NE(cell_list_lookup(&h, &list_, 4, 50), nullptr);
  EXPECT_EQ(h->content.u.value.u.d, 504);
  EXPECT_EQ(cell_list_lookup(&h, &list_, 5, 50), nullptr);
  cell_iter_init(&list_, &it);
  ASSERT_NE(cell_iter_prev(&h, &it), nullptr);
  EXPECT_EQ(h->row, 99u);
  EXPECT_EQ(h->col, 6u);
  cell_handle_release(&h);
  // Removing frees the cell and closes the gap.
  ASSERT_EQ(cell_list_remove(&list_, 0), kOk);
  EXPECT_EQ(cell_list_count(&list_), 299u);
  EXPECT_EQ(cell_list_lookup(&h, &list_, 2, 0), nullptr);
  ASSERT_NE(cell_list_get(&h, &list_, 0), nullptr);
  EXPECT_EQ(h->col, 4u);
  cell_handle_release(&h);
}

TEST_F(StoreFixture, A255thHoldOnACellIsRefused) {
  ASSERT_EQ(Append(0, 0, Number(1)), kOk);
  cell_handle handles[256] = {};
  for (int i = 0; i < 254; ++i) ASSERT_NE(cell_list_get(&handles[i], &list_, 0), nullptr) << i;
  EXPECT_EQ(handles[0]->refs, 255);
  EXPECT_EQ(cell_list_get(&handles[254], &list_, 0), nullptr);
  EXPECT_EQ(cell_handle_copy(handles[0], &handles[255]), kErrUnknown);
  EXPECT_EQ(handles[0]->refs, 255);
  for (auto& h : handles) cell_handle_release(&h);
  cell_handle h = nullptr;
  ASSERT_NE(cell_list_get(&h, &list_, 0), nullptr);
  EXPECT_EQ(h->refs, 2);
  cell_handle_release(&h);
}

TEST_F(StoreFixture, ChunkFactorFollowsTheFreeMemory) {
  // The device figure of 24 MB gives (24 MB / 800) / 1000 = 31, held at 20.
  EXPECT_EQ(list_.positions.factor, 20u);
  engine_env small = env_;
  small.allocator.free_memory = [] { return uint64_t(700000); };
  cell_list l{};
  ASSERT_EQ(cell_list_init(&small, store_, &l), kOk);
  EXPECT_EQ(l.positions.factor, 1u);
  cell_list_free(&l);
}

}  // namespace
}  // namespace sheet_test
