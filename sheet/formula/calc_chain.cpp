// The calculation chain through the cell records, its rebuild, the dependency tests and the
// recalculation walks.
#include "sheet/formula/calc_chain.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_eval.h"

namespace sheet {

namespace {

// Nesting of names and shared formulas that a dependency test follows (self-referring names).
constexpr uint32_t kMaxNesting = 64;

// A cell named by its sheet's chain id and its index in that sheet's cell list. What it means in a
// cell record depends on the cell: in a formula of the chain it is the next formula, in another
// cell the first formula that reads it. The end of a chain is told by sheet 0 alone, so cell may
// then hold anything.
struct Link {
  uint32_t sheet;  // chain id, 0 none
  uint32_t cell;
};

Link LinkOf(const cell_rec* c) { return Link{c->chain_next_sheet, c->chain_next_cell}; }
void SetLink(cell_rec* c, Link l) {
  c->chain_next_sheet = l.sheet;
  c->chain_next_cell = l.cell;
  c->flags |= kCellChanged;
}
const Link kNoLink{0, kChainEnd};

Link HeadLink(const calc_chain* ch) {
  return ch->head_sheet != nullptr ? Link{sheet_chain_id(ch->head_sheet), ch->head_index} : kNoLink;
}
void SetHead(void* book, calc_chain* ch, Link l) {
  ch->head_sheet = book_sheet_by_chain_id(book, l.sheet);
  ch->head_index = ch->head_sheet != nullptr ? l.cell : kChainEnd;
}

// Any handle already in out is released first, so one variable serves a whole walk and the caller
// releases just the last one. A missing sheet and a missing cell both give kErrUnknown.
code_t CellAt(void* book, Link l, void** sheet, cell_handle* out) {
  cell_handle_release(out);
  *sheet = book_sheet_by_chain_id(book, l.sheet);
  if (*sheet == nullptr) return kErrUnknown;
  if (code_t rc = cell_list_read(out, sheet_cells(*sheet), l.cell); rc != kOk) return rc;
  return *out != nullptr ? kOk : kErrUnknown;
}

chain_pos PosOf(void* sheet, cell_handle h) { return chain_pos{sheet, h->row, h->col}; }

// Orders a set by sheet address, then row, then column. The sheet order means nothing in itself,
// but within a sheet it matches the order of the cell list, which lets CollectTest append whole
// runs.
int CompareEntry(const void* elem, const void* key) {
  const chain_entry* e = static_cast<const chain_entry*>(elem);
  const chain_pos* k = static_cast<const chain_pos*>(key);
  uintptr_t a = reinterpret_cast<uintptr_t>(e->sheet), b = reinterpret_cast<uintptr_t>(k->sheet);
  if (a != b) return a < b ? -1 : 1;
  if (e->cell->row != k->row) return e->cell->row < k->row ? -1 : 1;
  if (e->cell->col != k->column) return e->cell->col < k->column ? -1 : 1;
  return 0;
}

bool SetHas(const step_array* set, const chain_pos& key) {
  uint8_t found = 0;
  sorted_array_find(set, &key, CompareEntry, &found);
  return found != 0;
}

chain_entry* SetAt(const step_array* set, uint32_t i) { return static_cast<chain_entry*>(set->data) + i; }

// What a reference covers: one cell, or sheet-index and cell bounds.
struct RefTest {
  virtual ~RefTest() = default;
  // A true result ends the walk. Area returns an error code instead, so an implementation that has
  // its answer there sets stop itself.
  virtual bool Cell(void* sheet, uint32_t row, uint32_t col) = 0;
  virtual code_t Area(void* first_sheet, void* last_sheet, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2) = 0;
  bool stop = false;
};

// Goes over the flat node array, so operators need no recursion; names, embedded and shared
// formulas recurse with the same test, and a stop found deep inside ends the outer loops too.
// Below kMaxNesting levels the walk ends with kOk, which cuts a self-referring name short without
// an error. Text formulas count as reading nothing.
code_t WalkRefs(const chain_pos& at, const formula* f, RefTest* t, uint32_t depth) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return kOk;
  if (depth > kMaxNesting) return kOk;
  for (uint32_t i = 0; i < f->count && !t->stop; ++i) {
    const formula_node* n = &f->nodes[i];
    switch (n->kind) {
      case kNodeCellRef: {
        const cell_ref& r = n->cref;
        if (r.sheet == kRefSheetDeleted || r.sheet == kRefSheetBook) break;
        uint32_t row, col;
        ref_resolve(&row, &col, &r, at.row, at.column);
        void* sheet = r.sheet == kRefSheetSelf ? at.sheet : reinterpret_cast<void*>(r.sheet);
        if (t->Cell(sheet, row, col)) t->stop = true;
        break;
      }
      case kNodeConstant: {
        if (n->operand.kind != kOperandArea || n->operand.u.area == nullptr) break;
        const area_ref* a = n->operand.u.area;
        if (a->first.sheet == kRefSheetDeleted || a->second.sheet == kRefSheetDeleted) break;
        void* s1 = a->first.sheet == kRefSheetSelf ? at.sheet : reinterpret_cast<void*>(a->first.sheet);
        // A second corner without a sheet lies on the first corner's sheet, so Sheet2!A1:B3 stays
        // on Sheet2 for a formula placed elsewhere.
        void* s2 = a->second.sheet == kRefSheetSelf ? s1 : reinterpret_cast<void*>(a->second.sheet);
        uint32_t r1, r2, c1, c2;
        area_resolve_bounds(a, at.row, at.column, &r1, &r2, &c1, &c2);
        code_t rc = t->Area(s1, s2, r1, r2, c1, c2);
        if (rc != kOk) return rc;
        break;
      }
      case kNodeName:
      case kNodeExternName: {
        const name_record* rec = static_cast<const name_record*>(n->ref);
        if (rec == nullptr) return kErrUnknown;
        // A name kept as text refers to nothing the chain can follow.
        if (!formula_is_parsed(&rec->f)) break;
        // The reader's own position is passed on, so relative references inside a name resolve
        // from the cell that uses it.
        code_t rc = WalkRefs(at, &rec->f, t, depth + 1);
        if (rc != kOk) return rc;
        break;
      }
      case kNodeEmbedded: {
        code_t rc = WalkRefs(at, &n->sub, t, depth + 1);
        if (rc != kOk) return rc;
        break;
      }
      case kNodeShared: {
        const formula* m = formula_node_shared_formula(n);
        if (m == nullptr) return kErrUnknown;
        // An array formula's references are its range's anchor's, as it is computed there.
        const shared_formula* g = static_cast<const shared_formula*>(n->ref);
        // For a shared formula offsets count from the reading cell. For an array formula over
        // C1:C3 anchored at C1, an offset of two columns to the left is A1 for C2 and C3 as well.
        chain_pos from = at;
        if ((g->flags & 1) != 0) {
          from.row = g->master_row;
          from.column = g->master_col;
        }
        code_t rc = WalkRefs(from, m, t, depth + 1);
        if (rc != kOk) return rc;
        break;
      }
      default: break;
    }
  }
  return kOk;
}

void SheetRange(void* s1, void* s2, int32_t* i1, int32_t* i2) {
  *i1 = sheet_index(s1);
  *i2 = sheet_index(s2);
  if (*i1 > *i2) std::swap(*i1, *i2);
}

// A cell is found by binary search. An area is tested by going over the set instead of the area,
// so a reference to whole columns costs no more than the set is long.
struct SetTest : RefTest {
  const step_array* set;
  explicit SetTest(const step_array* s) : set(s) {}
  bool Cell(void* sheet, uint32_t row, uint32_t col) override { return SetHas(set, chain_pos{sheet, row, col}); }
  code_t Area(void* s1, void* s2, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2) override {
    int32_t i1, i2;
    SheetRange(s1, s2, &i1, &i2);
    for (uint32_t i = 0; i < set->count; ++i) {
      const chain_entry* e = SetAt(set, i);
      int32_t k = sheet_index(e->sheet);
      if (k >= i1 && k <= i2 && e->cell->row >= r1 && e->cell->row <= r2 && e->cell->col >= c1 &&
          e->cell->col <= c2) {
        stop = true;
        break;
      }
    }
    return kOk;
  }
};

struct CellTest : RefTest {
  chain_pos target;
  explicit CellTest(const chain_pos& t) : target(t) {}
  bool Cell(void* sheet, uint32_t row, uint32_t col) override {
    return sheet == target.sheet && row == target.row && col == target.column;
  }
  code_t Area(void* s1, void* s2, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2) override {
    int32_t i1, i2;
    SheetRange(s1, s2, &i1, &i2);
    int32_t k = sheet_index(target.sheet);
    if (k >= i1 && k <= i2 && target.row >= r1 && target.row <= r2 && target.column >= c1 && target.column <= c2)
      stop = true;
    return kOk;
  }
};

// Adds the existing cells that a formula reads to the set, leaving out the formula's own cell. rc
// keeps the failure of Cell, whose result can say stop but not why.
struct CollectTest : RefTest {
  step_array* set;
  chain_pos own;
  code_t rc = kOk;
  CollectTest(step_array* s, const chain_pos& o) : set(s), own(o) {}
  bool Own(void* sheet, uint32_t row, uint32_t col) const {
    return sheet == own.sheet && row == own.row && col == own.column;
  }
  bool Cell(void* sheet, uint32_t row, uint32_t col) override {
    cell_list* list = sheet_cells(sheet);
    if (list == nullptr || Own(sheet, row, col)) return false;
    cell_handle h = nullptr;
    rc = cell_list_fetch(&h, list, col, row);
    if (rc == kOk && h != nullptr) rc = chain_set_add(set, sheet, h);
    cell_handle_release(&h);
    return rc != kOk;
  }
  // The cells of the area that exist: the sheet's list is walked over the area's rows. They
  // come in the set's order, so they are appended as one run and merged into the set at once,
  // not inserted one by one.
  code_t Area(void* s1, void* s2, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2) override {
    int32_t i1, i2;
    SheetRange(s1, s2, &i1, &i2);
    if (i1 < 0) return kOk;
    void* book = sheet_book(s1);
    for (int32_t k = i1; k <= i2; ++k) {
      void* sheet = book_sheet_at(book, uint32_t(k));
      cell_list* list = sheet_cells(sheet);
      if (list == nullptr) continue;
      uint32_t n = cell_list_count(list);
      const uint32_t sorted = set->count;
      cell_handle h = nullptr;
      uint32_t start = 0;
      // The fetch serves for start, the list position where the area's rows are entered; the cell
      // itself is read again by the loop.
      rc = cell_list_fetch(&h, list, c1, r1, &start);
      for (uint32_t i = start; rc == kOk && i < n; ++i) {
        if ((rc = cell_list_read(&h, list, i)) != kOk || h == nullptr) break;
        if (h->row > r2) break;
        if (h->col >= c1 && h->col <= c2 && !Own(sheet, h->row, h->col)) {
          rc = Append(sheet, h);
          if (rc != kOk) break;
        }
      }
      cell_handle_release(&h);
      // Merging comes before the error test: the set is then in order even when appending broke
      // off halfway.
      MergeRun(sorted);
      if (rc != kOk) return rc;
    }
    return kOk;
  }
  code_t Append(void* sheet, cell_handle h) {
    if (set->count == set->capacity) {
      // Room grows with the set, so that a large area costs a few moves of the array.
      code_t grown = step_array_reserve(set, set->count > set->step ? set->count : set->step);
      if (grown != kOk) return grown == kErrUnknown ? kErrMemory : grown;
    }
    chain_entry e{sheet, nullptr};
    if (code_t copied = cell_handle_copy(h, &e.cell); copied != kOk) return copied;
    return grow_array_insert(set, set->count, &e);
  }
  // Entries from `sorted` on are a run in the set's order: merged with those before, the copy
  // of a cell already there dropped.
  void MergeRun(uint32_t sorted) {
    chain_entry* all = SetAt(set, 0);
    const uint32_t count = set->count;
    if (sorted == 0 || sorted == count || Less(all[sorted - 1], all[sorted])) return;
    // With A1, B2 before and B2, C3 appended the merge gives A1, B2, B2, C3; the second B2 equals
    // the last kept entry, its handle is released, and kept ends at 3.
    std::inplace_merge(all, all + sorted, all + count, Less);
    uint32_t kept = 1;
    for (uint32_t i = 1; i < count; ++i) {
      if (!Less(all[kept - 1], all[i])) {
        cell_handle_release(&all[i].cell);
        continue;
      }
      // Entries move together with their handles, so whatever remains past kept is a moved or
      // released copy and is cut off without another release.
      all[kept++] = all[i];
    }
    set->count = kept;
  }
  static bool Less(const chain_entry& a, const chain_entry& b) {
    chain_pos key{b.sheet, b.cell->row, b.cell->col};
    return CompareEntry(&a, &key) < 0;
  }
};

// A formula passed in takes precedence over the cell's, so one that is not stored yet can be
// tested too. Null stands for no formula, which WalkRefs accepts.
const formula* OwnFormula(cell_handle cell, const formula* f) {
  if (f != nullptr) return f;
  return cell != nullptr && cell->content.kind == kOperandFormula ? &cell->content.u.formula.f : nullptr;
}

calc_context MakeContext(void* book, void* sheet, cell_handle h, const calc_locale* locale) {
  engine_env* env = book_host(book);
  return calc_context{env != nullptr ? &env->allocator : nullptr, locale, sheet, h->row, h->col, nullptr};
}

bool Parsed(cell_handle h) { return h != nullptr && operand_is_parsed_formula(&h->content); }

// Walks the chain from a link; visit(sheet, handle, link of that cell) returns a code, and
// sets *stop to end the walk.
template <typename F>
code_t Walk(void* book, Link from, F&& visit) {
  Link cur = from;
  void* sheet = nullptr;
  cell_handle h = nullptr;
  code_t rc = kOk;
  while (cur.sheet != 0) {
    rc = CellAt(book, cur, &sheet, &h);
    if (rc != kOk) break;
    Link here = cur;
    // The next link is read before the visit, so visit may change the link of its own cell without
    // losing the way.
    cur = LinkOf(h);
    bool stop = false;
    rc = visit(sheet, h, here, &stop);
    if (rc != kOk || stop) break;
  }
  cell_handle_release(&h);
  return rc;
}

// Visits every cell of every sheet with its list index.
template <typename F>
code_t EachCell(void* book, F&& visit) {
  uint32_t sheets = book_sheet_count(book);
  for (uint32_t s = 0; s < sheets; ++s) {
    void* sheet = book_sheet_at(book, s);
    cell_list* list = sheet_cells(sheet);
    if (list == nullptr) continue;
    uint32_t n = cell_list_count(list);
    cell_handle h = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      if (code_t rc = cell_list_read(&h, list, i); rc != kOk || h == nullptr) {
        cell_handle_release(&h);
        return rc != kOk ? rc : kErrUnknown;
      }
      code_t rc = visit(sheet, h, i);
      if (rc != kOk) {
        cell_handle_release(&h);
        return rc;
      }
    }
    cell_handle_release(&h);
  }
  return kOk;
}

}  // namespace

// Text formulas carry a flag and so fail the test, as do empty ones. The chain treats such cells
// as plain cells.
bool operand_is_parsed_formula(const calc_operand* op) {
  return op->kind == kOperandFormula && op->u.formula.f.flags == 0 && op->u.formula.f.count > 0 &&
         op->u.formula.f.nodes != nullptr;
}

// The set owns a copy of the handle, released again if the insertion fails. A cell already present
// is left alone and counts as success.
code_t chain_set_add(step_array* set, void* sheet, cell_handle cell) {
  chain_pos key{sheet, cell->row, cell->col};
  uint8_t found = 0;
  uint32_t at = sorted_array_find(set, &key, CompareEntry, &found);
  if (found) return kOk;
  chain_entry e{sheet, nullptr};
  code_t rc = cell_handle_copy(cell, &e.cell);
  if (rc != kOk) return rc;
  rc = grow_array_insert(set, at, &e);
  if (rc != kOk) cell_handle_release(&e.cell);
  return rc == kErrUnknown ? kErrMemory : rc;
}

void chain_set_clear(step_array* set) {
  for (uint32_t i = 0; i < set->count; ++i) cell_handle_release(&SetAt(set, i)->cell);
  set->count = 0;
}

calc_chain* book_chain(void* book) {
  void** slot = book_calc_chain(book);
  return slot != nullptr ? static_cast<calc_chain*>(*slot) : nullptr;
}

code_t calc_chain_init(void*, calc_chain* chain) {
  std::memset(chain, 0, sizeof *chain);
  chain->head_index = kChainEnd;
  chain->working = step_array{sizeof(chain_entry), 0, 0, 300, nullptr};
  return kOk;
}

void calc_chain_clear_set(calc_chain* chain) { chain_set_clear(&chain->working); }

void calc_chain_free(calc_chain* chain) {
  if (chain == nullptr) return;
  chain_set_clear(&chain->working);
  step_array_free(&chain->working);
}

// Writes 1 to out on a hit and leaves it alone otherwise, so callers set it to 0 beforehand.
code_t formula_refers_to_set(const chain_pos* at, cell_handle cell, const step_array* set, uint8_t* out,
                             const formula* f) {
  SetTest t(set);
  code_t rc = WalkRefs(*at, OwnFormula(cell, f), &t, 0);
  if (rc == kOk && t.stop) *out = 1;
  return rc;
}

code_t formula_refers_to_cell(const chain_pos* at, cell_handle cell, const chain_pos* target, uint8_t* out,
                              const formula* f) {
  CellTest t(*target);
  code_t rc = WalkRefs(*at, OwnFormula(cell, f), &t, 0);
  if (rc == kOk && t.stop) *out = 1;
  return rc;
}

code_t formula_collect_precedents(const chain_cell* cell, step_array* set, const formula* f) {
  chain_pos own = PosOf(cell->sheet, cell->cell);
  CollectTest t(set, own);
  code_t rc = WalkRefs(own, OwnFormula(cell->cell, f), &t, 0);
  // An error met in Cell ends the walk as a plain stop, with kOk from WalkRefs, so t.rc is asked
  // as well.
  return rc != kOk ? rc : t.rc;
}

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

// The row in the upper half makes numeric order the row-by-row order of the list: row 2, column 3
// is 0x0000000200000003, after any cell of row 1.
uint64_t Key(uint32_t row, uint32_t col) { return uint64_t(row) << 32 | col; }

// One rebuild's picture of the workbook: every cell's position, and what each parsed formula
// cell reads, each formula's references walked once. An area that several formulas read alike
// (a lookup table, a column total) is one node whose cells are gathered once: it depends on
// the formula cells inside it and the formulas reading it depend on it, so the ordering and the
// first-dependent links touch its cells once, not once per formula that reads it. A cell whose
// formulas all hang on one area is free once the area is: the order of the chain is the one
// that counting every formula against every cell it reads gives.
struct Graph {
  enum : uint8_t { kFormula, kArea, kPlain };
  struct Item {
    uint8_t kind;
    uint32_t id;  // formula, area or cell number
  };
  struct Sheet {
    void* sheet = nullptr;
    uint32_t chain_id = 0;
    uint32_t base = 0;           // number of the sheet's first cell
    std::vector<uint64_t> keys;  // Key(row, column) in list order
  };
  struct Formula {
    uint32_t sheet, index;  // sheet and list index
    uint32_t first_item;
    uint32_t counter = 0;  // dependents not yet linked (formulas and areas)
    bool linked = false;
  };
  struct Area {
    uint32_t first_member, first_plain;
    uint32_t counter = 0;  // formulas reading it not yet linked
    bool done = false;     // its cells have their first dependent
  };
  void* book = nullptr;
  std::vector<Sheet> sheets;
  std::vector<uint32_t> formula_of;  // by cell number: the formula's number, or kNone
  std::vector<Formula> formulas;
  std::vector<Item> items;
  std::vector<Area> areas;
  std::vector<uint32_t> members, plain;  // the formula cells and other cells of each area
  std::map<std::array<uint32_t, 7>, uint32_t> area_ids;
  std::vector<bool> has_link;  // by cell number: an other cell's first dependent is set

  // Items of all formulas lie in one vector, each formula's ending where the next one's begin. The
  // result holds once Collect has given every formula its first_item.
  uint32_t ItemsEnd(uint32_t f) const {
    return f + 1 < formulas.size() ? formulas[f + 1].first_item : uint32_t(items.size());
  }
  uint32_t MembersEnd(uint32_t a) const {
    return a + 1 < areas.size() ? areas[a + 1].first_member : uint32_t(members.size());
  }
  uint32_t PlainEnd(uint32_t a) const {
    return a + 1 < areas.size() ? areas[a + 1].first_plain : uint32_t(plain.size());
  }
  Link LinkOfFormula(uint32_t f) const { return Link{sheets[formulas[f].sheet].chain_id, formulas[f].index}; }

  // Cells are loaded anew by list index instead of keeping their handles, which relies on no cell
  // being inserted or removed during a rebuild.
  code_t Load(uint32_t sheet, uint32_t index, cell_handle* out) const {
    cell_list* list = sheet_cells(sheets[sheet].sheet);
    if (list == nullptr) return kErrUnknown;
    if (code_t rc = cell_list_read(out, list, index); rc != kOk) return rc;
    return *out != nullptr ? kOk : kErrUnknown;
  }
  code_t LoadCell(uint32_t cell, cell_handle* out) const {
    // Finds the last sheet whose base is not above cell. With bases 0, 5, 5, 9 cell 5 gives the
    // third sheet, since the second is empty.
    uint32_t s = uint32_t(std::upper_bound(sheets.begin(), sheets.end(), cell,
                                           [](uint32_t c, const Sheet& sh) { return c < sh.base; }) -
                          sheets.begin()) - 1;
    return Load(s, cell - sheets[s].base, out);
  }
  int32_t SheetOf(void* sheet) {
    if (sheet == last_sheet) return last_index;
    last_sheet = sheet;
    last_index = -1;
    for (uint32_t s = 0; s < sheets.size(); ++s)
      if (sheets[s].sheet == sheet) last_index = int32_t(s);
    return last_index;
  }
  void* last_sheet = nullptr;
  int32_t last_index = -1;
};

// Records what one formula reads into the graph and whether it reads its own cell.
struct GraphTest : RefTest {
  Graph* g;
  chain_pos own;
  int32_t own_sheet;
  uint32_t own_cell;
  bool self = false;
  GraphTest(Graph* graph, const chain_pos& o, uint32_t sheet, uint32_t cell)
      : g(graph), own(o), own_sheet(int32_t(sheet)), own_cell(cell) {}

  // counter and items must stay in step: a formula read twice is counted twice and listed twice,
  // and Order later takes back one count per item.
  void Add(uint32_t cell) {
    uint32_t f = g->formula_of[cell];
    if (f != kNone) {
      g->formulas[f].counter++;
      g->items.push_back(Graph::Item{Graph::kFormula, f});
    } else {
      g->items.push_back(Graph::Item{Graph::kPlain, cell});
    }
  }
  // Answers false throughout, so the walk goes on to the last reference. A reference to the own
  // cell is noted but not counted; counted, the formula would wait for itself and never be linked.
  bool Cell(void* sheet, uint32_t row, uint32_t col) override {
    if (sheet == own.sheet && row == own.row && col == own.column) {
      self = true;
      return false;
    }
    int32_t s = g->SheetOf(sheet);
    if (s < 0 || sheet_cells(sheet) == nullptr) return false;
    const std::vector<uint64_t>& keys = g->sheets[s].keys;
    auto at = std::lower_bound(keys.begin(), keys.end(), Key(row, col));
    if (at != keys.end() && *at == Key(row, col)) Add(g->sheets[s].base + uint32_t(at - keys.begin()));
    return false;
  }
  code_t Area(void* s1, void* s2, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2) override {
    int32_t i1, i2;
    SheetRange(s1, s2, &i1, &i2);
    bool covers = own_sheet >= i1 && own_sheet <= i2 && own.row >= r1 && own.row <= r2 && own.column >= c1 &&
                  own.column <= c2;
    if (covers) self = true;
    if (i1 < 0) return kOk;
    // An area holding the formula's own cell leaves that cell out, so it is the formula's alone.
    std::array<uint32_t, 7> key{uint32_t(i1), uint32_t(i2), r1, r2, c1, c2, covers ? own_cell : kNone};
    auto [it, added] = g->area_ids.emplace(key, uint32_t(g->areas.size()));
    if (added) Gather(uint32_t(i1), uint32_t(i2), r1, r2, c1, c2, key[6]);
    g->areas[it->second].counter++;
    g->items.push_back(Graph::Item{Graph::kArea, it->second});
    return kOk;
  }
  // The area's cells over its sheets, each row entered at its first column.
  void Gather(uint32_t i1, uint32_t i2, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2, uint32_t left_out) {
    g->areas.push_back(Graph::Area{uint32_t(g->members.size()), uint32_t(g->plain.size())});
    for (uint32_t k = i1; k <= i2 && k < g->sheets.size(); ++k) {
      const Graph::Sheet& sh = g->sheets[k];
      if (sheet_cells(sh.sheet) == nullptr) continue;
      auto begin = sh.keys.begin(), end = sh.keys.end();
      // Binary searches jump over the cells outside the wanted columns. For columns 2 to 3 a key
      // at row 5, column 7 leads on to row 6, column 2, and a key at row 6, column 0 leads to row
      // 6, column 2 as well.
      for (auto at = std::lower_bound(begin, end, Key(r1, c1)); at != end;) {
        uint32_t row = uint32_t(*at >> 32), col = uint32_t(*at);
        if (row > r2) break;
        if (col < c1) {
          at = std::lower_bound(at, end, Key(row, c1));
          continue;
        }
        if (col > c2) {
          if (row == UINT32_MAX) break;
          at = std::lower_bound(at, end, Key(row + 1, c1));
          continue;
        }
        uint32_t cell = sh.base + uint32_t(at - begin);
        ++at;
        if (cell == left_out) continue;
        uint32_t f = g->formula_of[cell];
        if (f != kNone) {
          // One count for the whole area, however many formulas read it; Order takes it back when
          // the area's own counter reaches 0.
          g->formulas[f].counter++;
          g->members.push_back(f);
        } else {
          g->plain.push_back(cell);
        }
      }
    }
  }
};

// Every cell's links cleared, and the cells and formula cells numbered.
code_t Snapshot(Graph* g) {
  uint32_t count = book_sheet_count(g->book);
  g->sheets.resize(count);
  uint32_t cells = 0;
  for (uint32_t s = 0; s < count; ++s) {
    Graph::Sheet& sh = g->sheets[s];
    sh.sheet = book_sheet_at(g->book, s);
    sh.chain_id = sheet_chain_id(sh.sheet);
    sh.base = cells;
    cell_list* list = sheet_cells(sh.sheet);
    uint32_t n = list != nullptr ? cell_list_count(list) : 0;
    sh.keys.reserve(n);
    cell_handle h = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      if (code_t rc = cell_list_read(&h, list, i); rc != kOk || h == nullptr) {
        cell_handle_release(&h);
        return rc != kOk ? rc : kErrUnknown;
      }
      SetLink(h, Link{0, 0});
      sh.keys.push_back(Key(h->row, h->col));
      if (Parsed(h)) {
        g->formula_of.push_back(uint32_t(g->formulas.size()));
        g->formulas.push_back(Graph::Formula{s, i, 0});
      } else {
        g->formula_of.push_back(kNone);
      }
    }
    cell_handle_release(&h);
    cells += n;
  }
  return kOk;
}

// Whether the calc list names the cell already: a cell of an array formula is listed at open
// and is not listed again when it reads itself.
bool Listed(void* book, const calc_list_entry& e, cell_handle h) {
  if (!operand_is_array_member(&h->content)) return false;
  uint32_t n = 0;
  const calc_list_entry* list = book_calc_list(book, &n);
  for (uint32_t i = 0; list != nullptr && i < n; ++i)
    if (list[i].sheet == e.sheet && list[i].row == e.row && list[i].col == e.col) return true;
  return false;
}

// Pass 1: each formula's references, once; a formula that reads its own cell goes to the calc
// list.
code_t Collect(Graph* g) {
  cell_handle h = nullptr;
  code_t rc = kOk;
  for (uint32_t f = 0; rc == kOk && f < g->formulas.size(); ++f) {
    Graph::Formula& fm = g->formulas[f];
    fm.first_item = uint32_t(g->items.size());
    rc = g->Load(fm.sheet, fm.index, &h);
    if (rc != kOk) break;
    void* sheet = g->sheets[fm.sheet].sheet;
    chain_pos at = PosOf(sheet, h);
    GraphTest t(g, at, fm.sheet, g->sheets[fm.sheet].base + fm.index);
    rc = WalkRefs(at, OwnFormula(h, nullptr), &t, 0);
    // A formula that reads itself is listed even if the walk failed, and the walk's error wins
    // over that of the listing. It can still be linked, as reading itself adds no count.
    if (t.self) {
      calc_list_entry e{static_cast<sheet_rec*>(sheet), h->row, h->col};
      code_t added = Listed(g->book, e, h) ? kOk : book_calc_list_add(g->book, &e);
      if (rc == kOk) rc = added;
    }
  }
  cell_handle_release(&h);
  return rc;
}

code_t Release(Graph* g, uint32_t f) {
  Graph::Formula& p = g->formulas[f];
  if (p.linked) return kOk;
  // A count already at 0 means counters and items disagree; the error stops the rebuild before the
  // subtraction wraps around.
  if (p.counter == 0) return kErrUnknown;
  p.counter--;
  return kOk;
}

// Pass 2: sweeps, forward and backward by turns, put a formula in front of the chain once
// nothing unlinked depends on it. Gives the formulas in the order they were linked.
code_t Order(Graph* g, std::vector<uint32_t>* linked_order) {
  // Prefix sums over the sheets: three formulas on the first sheet and two on the second give 0,
  // 3, 5, so sheet s owns the numbers from sheet_first[s] up to, but not including, sheet_first[s
  // + 1].
  std::vector<uint32_t> sheet_first(g->sheets.size() + 1, 0);
  for (const Graph::Formula& f : g->formulas) sheet_first[f.sheet + 1]++;
  for (size_t s = 1; s < sheet_first.size(); ++s) sheet_first[s] += sheet_first[s - 1];
  for (bool forward = true;; forward = !forward) {
    bool linked = false;
    for (size_t s = 0; s + 1 < sheet_first.size(); ++s) {
      uint32_t first = sheet_first[s], n = sheet_first[s + 1] - first;
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t f = forward ? first + k : first + n - 1 - k;
        Graph::Formula& fm = g->formulas[f];
        if (fm.linked || fm.counter != 0) continue;
        fm.linked = true;
        linked = true;
        linked_order->push_back(f);
        for (uint32_t i = fm.first_item, end = g->ItemsEnd(f); i < end; ++i) {
          const Graph::Item& it = g->items[i];
          code_t rc = kOk;
          if (it.kind == Graph::kFormula) {
            rc = Release(g, it.id);
          } else if (it.kind == Graph::kArea) {
            Graph::Area& a = g->areas[it.id];
            if (a.counter == 0) return kErrUnknown;
            // The area's formulas are freed of its single count when the last formula reading it
            // is linked.
            if (--a.counter == 0)
              for (uint32_t m = a.first_member, mend = g->MembersEnd(it.id); rc == kOk && m < mend; ++m)
                rc = Release(g, g->members[m]);
          }
          if (rc != kOk) return rc;
        }
      }
    }
    // A sweep that links nothing ends the work, and what is left stands in a circular reference or
    // feeds one.
    if (!linked) return kOk;
  }
}

// The formulas left unlinked (circular references and what feeds them) keep in their second
// link word how many of them read each one, as the counting leaves it.
void CountCircular(Graph* g, std::vector<uint32_t>* counts) {
  // counted_by[p] is the last formula that counted p: a formula reading p twice counts it once,
  // without sorting what it reads.
  std::vector<uint32_t> counted_by(g->formulas.size(), kNone);
  for (uint32_t f = 0; f < g->formulas.size(); ++f) {
    if (g->formulas[f].linked) continue;
    // Readers that are already linked were skipped above, so a count covers unlinked readers
    // alone; areas are expanded to their formulas here.
    auto count = [&](uint32_t p) {
      if (g->formulas[p].linked || counted_by[p] == f) return;
      counted_by[p] = f;
      (*counts)[p]++;
    };
    for (uint32_t i = g->formulas[f].first_item, end = g->ItemsEnd(f); i < end; ++i) {
      const Graph::Item& it = g->items[i];
      if (it.kind == Graph::kFormula) count(it.id);
      if (it.kind == Graph::kArea)
        for (uint32_t m = g->areas[it.id].first_member, mend = g->MembersEnd(it.id); m < mend; ++m)
          count(g->members[m]);
    }
  }
}

code_t LinkCell(Graph* g, uint32_t cell, Link to) {
  if (g->has_link[cell]) return kOk;
  g->has_link[cell] = true;
  cell_handle h = nullptr;
  code_t rc = g->LoadCell(cell, &h);
  if (rc == kOk) SetLink(h, to);
  cell_handle_release(&h);
  return rc;
}

code_t Rebuild(void* book, calc_chain* ch) {
  Graph g;
  g.book = book;
  code_t rc = Snapshot(&g);
  if (rc == kOk) rc = Collect(&g);
  std::vector<uint32_t> order;
  if (rc == kOk) rc = Order(&g, &order);
  if (rc != kOk) return rc;
  // The chain's links, in front of the chain one by one.
  cell_handle h = nullptr;
  Link head = kNoLink;
  // The last formula of order becomes the head, since each one takes the head so far as its next
  // link.
  for (uint32_t f : order) {
    rc = g.Load(g.formulas[f].sheet, g.formulas[f].index, &h);
    if (rc != kOk) break;
    SetLink(h, head);
    head = g.LinkOfFormula(f);
  }
  if (rc == kOk && order.size() < g.formulas.size()) {
    std::vector<uint32_t> counts(g.formulas.size(), 0);
    CountCircular(&g, &counts);
    for (uint32_t f = 0; rc == kOk && f < g.formulas.size(); ++f) {
      if (g.formulas[f].linked) continue;
      rc = g.Load(g.formulas[f].sheet, g.formulas[f].index, &h);
      if (rc != kOk) break;
      // Sheet 0 keeps these formulas out of the chain, so the count in the other word is not taken
      // for a position.
      SetLink(h, Link{0, counts[f]});
      calc_list_entry e{static_cast<sheet_rec*>(g.sheets[g.formulas[f].sheet].sheet), h->row, h->col};
      if (!Listed(book, e, h)) rc = book_calc_list_add(book, &e);
    }
  }
  cell_handle_release(&h);
  if (rc != kOk) return rc;
  // The head is set after all chain links are written; until then a failure leaves the chain
  // empty.
  SetHead(book, ch, head);
  // Pass 3: walking the chain from its head, every other cell a formula reads points at the
  // first formula that reads it.
  g.has_link.assign(g.formula_of.size(), false);
  // order holds the last formula of the chain first, hence the reverse walk. Plain cells read by
  // circular formulas alone keep sheet 0.
  for (auto f = order.rbegin(); rc == kOk && f != order.rend(); ++f) {
    Link here = g.LinkOfFormula(*f);
    for (uint32_t i = g.formulas[*f].first_item, end = g.ItemsEnd(*f); rc == kOk && i < end; ++i) {
      const Graph::Item& it = g.items[i];
      if (it.kind == Graph::kPlain) rc = LinkCell(&g, it.id, here);
      // The first reader in chain order has already claimed the cells of an area marked done, so
      // later readers skip it.
      if (it.kind != Graph::kArea || g.areas[it.id].done) continue;
      g.areas[it.id].done = true;
      for (uint32_t p = g.areas[it.id].first_plain, pend = g.PlainEnd(it.id); rc == kOk && p < pend; ++p)
        rc = LinkCell(&g, g.plain[p], here);
    }
  }
  return rc;
}

}  // namespace

// The head is dropped first, so a rebuild that fails before the new head is set leaves an empty
// chain and not a half-linked one. Running out of memory in the graph's vectors comes back as
// kErrMemory and does not leave as an exception.
code_t calc_chain_rebuild(void* book) {
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  ch->head_sheet = nullptr;
  ch->head_index = kChainEnd;
  code_t rc = kOk;
  try {
    rc = Rebuild(book, ch);
  } catch (const std::bad_alloc&) {
    rc = kErrMemory;
  }
  chain_set_clear(&ch->working);
  return rc;
}

namespace {

// A recalculation that no input change asked for, in chain order: every formula, or only those
// whose stored result is empty; formulas that call a function without an evaluator keep theirs.
code_t RecalcKeeping(void* book, const calc_locale* locale, bool only_empty) {
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  // Chain order has a formula computed after the other chain formulas it reads. A chain cell
  // without a parsed formula means the links are damaged and stops the walk.
  code_t rc = Walk(book, HeadLink(ch), [&](void* sheet, cell_handle h, Link, bool*) -> code_t {
    if (!Parsed(h)) return kErrUnknown;
    if (only_empty && h->content.u.formula.cached.kind != kValueEmpty) return kOk;
    calc_context ctx = MakeContext(book, sheet, h, locale);
    ctx.keep_stored = 1;
    return formula_eval_cell(&ctx, &h);
  });
  chain_set_clear(&ch->working);
  return rc;
}

}  // namespace

code_t calc_recalc_all(void* book, const calc_locale* locale) { return RecalcKeeping(book, locale, false); }

code_t calc_recalc_empty(void* book, const calc_locale* locale) { return RecalcKeeping(book, locale, true); }

code_t calc_recalc_dependents(void* book, step_array* set, const calc_locale* locale) {
  calc_chain* ch = book_chain(book);
  if (ch == nullptr || set->count == 0) return kOk;
  // With one changed cell the walk can start at its link, since no chain formula before that one
  // reads it. With several it starts at the head, as no one link is known to come first.
  Link start = set->count == 1 ? LinkOf(SetAt(set, 0)->cell) : HeadLink(ch);
  if (set->count == 1 && start.sheet == 0) return kOk;
  // Each recalculated formula joins the set, so one pass reaches indirect dependents: after a
  // change of A1, B1 = A1 is added, and C1 = B1 further along then refers to the set.
  return Walk(book, start, [&](void* sheet, cell_handle h, Link, bool*) -> code_t {
    uint8_t refers = 0;
    chain_pos at = PosOf(sheet, h);
    code_t rc = formula_refers_to_set(&at, h, set, &refers, nullptr);
    if (rc != kOk || !refers) return rc;
    if (!Parsed(h)) return kErrUnknown;
    rc = chain_set_add(set, sheet, h);
    if (rc != kOk) return rc;
    calc_context ctx = MakeContext(book, sheet, h, locale);
    return formula_eval_cell(&ctx, &h);
  });
}

code_t calc_cell_changed(const chain_cell* cell, const wchar** suggested_format, const calc_locale* locale) {
  void* book = sheet_book(cell->sheet);
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  cell_handle h = cell->cell;
  code_t rc = kOk;
  if (Parsed(h)) {
    calc_context ctx = MakeContext(book, cell->sheet, h, locale);
    rc = formula_eval_cell(&ctx, &h);
    if (rc == kOk && suggested_format != nullptr && ctx.result_format != nullptr) *suggested_format = ctx.result_format;
  }
  if (rc == kOk && h->chain_next_sheet != 0) {
    chain_set_clear(&ch->working);
    rc = chain_set_add(&ch->working, cell->sheet, h);
    if (rc == kOk) rc = calc_recalc_dependents(book, &ch->working, locale);
  }
  chain_set_clear(&ch->working);
  return rc;
}

// For cells outside the chain: in a formula cell the link is the chain itself and would be lost
// here. The link is cleared first, so it stays empty when no formula reads the cell.
code_t calc_link_first_dependent(void* book, const chain_cell* cell) {
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  SetLink(cell->cell, Link{0, 0});
  // A set of its own, because calc_chain_insert_formula calls this while it goes over ch->working.
  step_array local{sizeof(chain_entry), 0, 0, 1, nullptr};
  code_t rc = chain_set_add(&local, cell->sheet, cell->cell);
  if (rc == kOk) {
    rc = Walk(book, HeadLink(ch), [&](void* sheet, cell_handle h, Link here, bool* stop) -> code_t {
      uint8_t refers = 0;
      chain_pos at = PosOf(sheet, h);
      code_t r = formula_refers_to_set(&at, h, &local, &refers, nullptr);
      if (r == kOk && refers) {
        SetLink(cell->cell, here);
        *stop = true;
      }
      return r;
    });
  }
  chain_set_clear(&local);
  step_array_free(&local);
  return rc;
}

// Puts the new formula straight behind the last chain formula it reads, or at the head if it reads
// none. That place is right as long as no formula depending on the cell stands earlier, which is
// what calc_check_circular reports in reorder. index is the cell's place in its sheet's list.
code_t calc_chain_insert_formula(void* book, const chain_cell* cell, uint32_t index) {
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  step_array* set = &ch->working;
  chain_set_clear(set);
  Link self{sheet_chain_id(cell->sheet), index};
  code_t rc = formula_collect_precedents(cell, set, nullptr);
  Link last = kNoLink;
  if (rc == kOk && set->count > 0) {
    rc = Walk(book, HeadLink(ch), [&](void* sheet, cell_handle h, Link here, bool*) -> code_t {
      if (SetHas(set, PosOf(sheet, h))) last = here;
      return kOk;
    });
  }
  if (rc == kOk) {
    if (last.sheet == 0) {
      SetLink(cell->cell, HeadLink(ch));
      SetHead(book, ch, self);
    } else {
      void* psheet = nullptr;
      cell_handle p = nullptr;
      rc = CellAt(book, last, &psheet, &p);
      if (rc == kOk) {
        // The new cell takes the old link before it is overwritten: P, Q becomes P, new, Q.
        SetLink(cell->cell, LinkOf(p));
        SetLink(p, self);
      }
      cell_handle_release(&p);
    }
  }
  // The new cell may now be the first dependent of the cells it reads.
  for (uint32_t i = 0; rc == kOk && i < set->count; ++i) {
    chain_entry* e = SetAt(set, i);
    // Formulas in the set keep their links, which belong to the chain. The others need the new
    // cell to be in the chain already, as the search walks it from the head.
    if (operand_is_parsed_formula(&e->cell->content)) continue;
    chain_cell c{e->sheet, e->cell};
    rc = calc_link_first_dependent(book, &c);
  }
  chain_set_clear(set);
  return rc;
}

namespace {

// Re-links every cell that is no parsed formula and whose link satisfies the test.
template <typename F>
code_t RelinkCells(void* book, F&& pointed) {
  return EachCell(book, [&](void* sheet, cell_handle h, uint32_t) -> code_t {
    if (operand_is_parsed_formula(&h->content) || h->chain_next_sheet == 0 || !pointed(sheet, LinkOf(h)))
      return kOk;
    chain_cell c{sheet, h};
    return calc_link_first_dependent(book, &c);
  });
}

// The link that points at the current cell of a walk: the head or the previous cell's.
struct Pointer {
  cell_handle prev = nullptr;  // null: the head
  Link get(const calc_chain* ch) const { return prev != nullptr ? LinkOf(prev) : HeadLink(ch); }
  void set(void* book, calc_chain* ch, Link l) {
    if (prev != nullptr) SetLink(prev, l);
    else SetHead(book, ch, l);
  }
};

}  // namespace

code_t calc_chain_remove(void* book, void* sheet, cell_handle cell) {
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  Pointer ptr;
  Link cur = HeadLink(ch);
  Link removed = kNoLink;
  void* s = nullptr;
  cell_handle h = nullptr;
  // Stays so when the walk ends without meeting the cell, so a cell not in the chain is an error.
  code_t rc = kErrUnknown;
  while (cur.sheet != 0) {
    if (code_t at = CellAt(book, cur, &s, &h); at != kOk) {
      rc = at;
      break;
    }
    if (h == cell && s == sheet) {
      ptr.set(book, ch, LinkOf(h));
      SetLink(h, Link{0, 0});
      removed = cur;
      rc = kOk;
      break;
    }
    cell_handle_release(&ptr.prev);
    cell_handle_copy(h, &ptr.prev);
    cur = LinkOf(h);
  }
  cell_handle_release(&h);
  cell_handle_release(&ptr.prev);
  if (rc != kOk) return rc;
  // Cells whose first dependent was this formula look for the next one; the search no longer meets
  // the removed formula, because it follows links and not cell contents.
  return RelinkCells(book, [&](void*, Link l) { return l.sheet == removed.sheet && l.cell == removed.cell; });
}

// circular tells that the new formula would depend on itself. reorder tells that a formula
// depending on the cell stands before the last chain formula the cell reads, so a simple insertion
// would break the order. A cycle can be found after reorder was set, so circular has to be looked
// at first.
code_t calc_check_circular(void* book, const chain_pos* at, cell_handle holder, uint8_t* circular,
                           uint8_t* reorder) {
  *circular = 0;
  *reorder = 0;
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  step_array* set = &ch->working;
  uint8_t self = 0;
  code_t rc = formula_refers_to_cell(at, holder, at, &self, nullptr);
  if (rc != kOk || self) {
    *circular = self;
    return rc;
  }
  // The new formula's last precedent in chain order.
  Link last = kNoLink;
  rc = Walk(book, HeadLink(ch), [&](void* sheet, cell_handle h, Link here, bool*) -> code_t {
    uint8_t refers = 0;
    chain_pos target = PosOf(sheet, h);
    code_t r = formula_refers_to_cell(at, holder, &target, &refers, nullptr);
    if (r == kOk && refers) last = here;
    return r;
  });
  // A formula that reads no formula in the chain cannot close a cycle through it or need another
  // order.
  if (rc != kOk || last.sheet == 0) return rc;
  rc = Walk(book, HeadLink(ch), [&](void* sheet, cell_handle c, Link here, bool* stop) -> code_t {
    bool at_last = here.sheet == last.sheet && here.cell == last.cell;
    uint8_t depends = 0;
    chain_pos cpos = PosOf(sheet, c);
    code_t r = formula_refers_to_cell(&cpos, c, at, &depends, nullptr);
    if (r != kOk) return r;
    if (depends) {
      if (at_last) {
        *circular = 1;
        *stop = true;
        return kOk;
      }
      // The cells from C up to the last precedent that depend on C.
      chain_set_clear(set);
      r = chain_set_add(set, sheet, c);
      if (r != kOk) return r;
      // Takes in what depends on c, directly or not, up to the last precedent; later cells cannot
      // matter, as the new formula reads none of them. With a chain C, D, P where C reads the new
      // cell, D reads C and P reads D, the set becomes C, D, P, and a new formula reading P closes
      // a cycle.
      r = Walk(book, LinkOf(c), [&](void* dsheet, cell_handle d, Link dhere, bool* dstop) -> code_t {
        uint8_t refers = 0;
        chain_pos dpos = PosOf(dsheet, d);
        code_t q = formula_refers_to_set(&dpos, d, set, &refers, nullptr);
        if (q == kOk && refers) {
          if (!Parsed(d)) return kErrUnknown;
          q = chain_set_add(set, dsheet, d);
        }
        if (dhere.sheet == last.sheet && dhere.cell == last.cell) *dstop = true;
        return q;
      });
      if (r != kOk) return r;
      uint8_t closes = 0;
      r = formula_refers_to_set(at, holder, set, &closes, nullptr);
      chain_set_clear(set);
      if (r != kOk) return r;
      if (closes) {
        *circular = 1;
        *stop = true;
        return kOk;
      }
      *reorder = 1;
    }
    // Formulas behind the last precedent may depend on the cell, since the new formula is placed
    // before them.
    if (at_last) *stop = true;
    return kOk;
  });
  chain_set_clear(set);
  return rc;
}

// Links cross sheets, so all cells of the workbook are looked at. With first 5 and count 2 a link
// to index 5 becomes 7 and one to 4 stays. The counts kept by circular formulas have sheet 0 and
// are left alone.
code_t calc_chain_shift_links(void* book, void* sheet, uint32_t first, uint32_t count) {
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  uint32_t id = sheet_chain_id(sheet);
  // The kChainEnd of an empty chain is no index and must not be shifted.
  if (ch->head_sheet == sheet && ch->head_index >= first && ch->head_index != kChainEnd) ch->head_index += count;
  return EachCell(book, [&](void*, cell_handle h, uint32_t) -> code_t {
    if (h->chain_next_sheet == id && h->chain_next_cell >= first) SetLink(h, Link{id, h->chain_next_cell + count});
    return kOk;
  });
}

// The sheet must still be in the workbook, as the walk finds its cells by chain id. prev moves on
// over kept cells alone, so a run of removed ones is bridged: K, a, b, L with a and b on the sheet
// becomes K, L.
code_t calc_chain_remove_sheet(void* book, void* sheet) {
  calc_chain* ch = book_chain(book);
  if (ch == nullptr) return kErrUnknown;
  uint32_t id = sheet_chain_id(sheet);
  Pointer ptr;
  Link cur = HeadLink(ch);
  void* s = nullptr;
  cell_handle h = nullptr;
  code_t rc = kOk;
  while (cur.sheet != 0) {
    rc = CellAt(book, cur, &s, &h);
    if (rc != kOk) break;
    Link next = LinkOf(h);
    if (cur.sheet == id) {
      ptr.set(book, ch, next);
      SetLink(h, Link{0, 0});
    } else {
      cell_handle_release(&ptr.prev);
      cell_handle_copy(h, &ptr.prev);
    }
    cur = next;
  }
  cell_handle_release(&h);
  cell_handle_release(&ptr.prev);
  if (rc != kOk) return rc;
  // Cells of the removed sheet are left out; the others look for a new first dependent in the
  // shortened chain.
  return RelinkCells(book, [&](void* other, Link l) { return other != sheet && l.sheet == id; });
}

}  // namespace sheet
