#include "sheet/engine/cell_store.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/swap_file.h"

namespace sheet {

namespace {

constexpr size_t kBufferBytes = sizeof(cell_rec) * kBlockCells;

bool Pinned(const cell_block* b) {
  for (uint32_t i = 0; i < b->count; ++i)
    if (b->buffer[i].refs >= 2) return true;
  return false;
}

bool NeedsWrite(const cell_block* b) {
  if (b->swap_offset == kNoSwapOffset) return true;
  for (uint32_t i = 0; i < b->count; ++i)
    if (b->buffer[i].refs != 0 && (b->buffer[i].flags & kCellChanged)) return true;
  return false;
}

// The counter with the quarterings of every ageing since the block was last read (a block
// four or more ageings behind is at 0 whatever it stood at).
uint8_t Lru(cell_store* s, cell_block* b) {
  const uint32_t behind = s->ages - b->aged;
  if (behind != 0) {
    b->lru = behind >= 4 ? 0 : uint8_t(b->lru >> (2 * behind));
    b->aged = s->ages;
  }
  return b->lru;
}

uint32_t Descent(cell_store* s, cell_block* a, cell_block* b) {
  return a != nullptr && b != nullptr && Lru(s, a) > Lru(s, b) ? 1 : 0;
}

// Counts, last blocks per value and descents read again from the list.
void Recount(cell_store* s) {
  std::memset(s->lru_count, 0, sizeof s->lru_count);
  std::memset(s->lru_last, 0, sizeof s->lru_last);
  s->descents = 0;
  for (cell_block* b = s->head; b != nullptr; b = b->next) {
    const uint8_t v = Lru(s, b);
    s->lru_count[v]++;
    s->lru_last[v] = b;
    s->descents += Descent(s, b, b->next);
  }
}

// The block leaves the count and last block of its value (it is still linked in place).
void Unaccount(cell_store* s, cell_block* b) {
  const uint8_t v = Lru(s, b);
  s->lru_count[v]--;
  if (s->lru_last[v] == b) {
    // In ascending order the block before is the only candidate; out of order it may lie further back.
    cell_block* at = nullptr;
    if (s->lru_count[v] != 0)
      for (at = b->prev; at != nullptr && Lru(s, at) != v;) at = at->prev;
    s->lru_last[v] = at;
  }
}

// The block, linked in its place, joins the count of its value and may be its last block.
void Account(cell_store* s, cell_block* b) {
  const uint8_t v = Lru(s, b);
  cell_block*& last = s->lru_last[v];
  if (s->lru_count[v]++ == 0 || b->next == nullptr || last == b->prev) {
    last = b;
  } else if (Lru(s, b->next) != v) {
    // Out of ascending order another block of the value may still follow.
    cell_block* x = b->next;
    while (x != nullptr && x != last) x = x->next;
    if (x == nullptr) last = b;
  }
}

uint32_t Descents(cell_store* s, cell_block* b) { return Descent(s, b->prev, b) + Descent(s, b, b->next); }

void Unlink(cell_store* s, cell_block* b) {
  Unaccount(s, b);
  s->descents -= Descents(s, b);
  s->descents += Descent(s, b->prev, b->next);
  if (b->prev) b->prev->next = b->next;
  else s->head = b->next;
  if (b->next) b->next->prev = b->prev;
  else s->tail = b->prev;
  b->next = b->prev = nullptr;
}

// Links b after at, or first when at is null.
void LinkAfter(cell_store* s, cell_block* at, cell_block* b) {
  cell_block* next = at != nullptr ? at->next : s->head;
  s->descents -= Descent(s, at, next);
  b->prev = at;
  b->next = next;
  if (next) next->prev = b;
  else s->tail = b;
  if (at) at->next = b;
  else s->head = b;
  s->descents += Descents(s, b);
  Account(s, b);
}

// The counter grows by 1 where the block stands.
void RaiseInPlace(cell_store* s, cell_block* b, uint8_t v) {
  Unaccount(s, b);
  s->descents -= Descents(s, b);
  b->lru = uint8_t(v + 1);
  s->descents += Descents(s, b);
  Account(s, b);
}

void AppendTail(cell_store* s, cell_block* b) {
  b->aged = s->ages;
  LinkAfter(s, s->tail, b);
}

// Every counter quartered: the counts and last blocks of four values fold into one (in
// ascending order the last block of the highest of the four is the last of them all).
void Age(cell_store* s) {
  s->ages++;
  if (s->descents != 0) {
    Recount(s);
    return;
  }
  for (uint32_t w = 0; w < kLruValues; ++w) {
    uint32_t count = 0;
    cell_block* last = nullptr;
    for (uint32_t v = 4 * w; v < 4 * w + 4 && v < kLruValues; ++v) {
      count += s->lru_count[v];
      if (s->lru_last[v] != nullptr) last = s->lru_last[v];
    }
    s->lru_count[w] = count;
    s->lru_last[w] = last;
  }
}

// The counter grows by 1. Keeps the use order ascending: a block with a smaller successor moves
// behind the run of blocks after it whose counters are not greater than its new one.
void Touch(cell_store* s, cell_block* b) {
  if (Lru(s, b) + 1 >= 255) Age(s);
  const uint8_t v = Lru(s, b);
  cell_block* next = b->next;
  if (next == nullptr || Lru(s, next) > v) {
    RaiseInPlace(s, b, v);
    return;
  }
  Unlink(s, b);
  b->lru = uint8_t(v + 1);
  cell_block* at = next;
  if (s->descents == 0) {
    // Ascending order: the run ends with the last block of the highest counter up to the new
    // one (the successor's value has one).
    uint32_t w = v + 1u;
    while (s->lru_last[w] == nullptr) --w;
    at = s->lru_last[w];
  } else {
    while (at->next != nullptr && Lru(s, at->next) <= v + 1) at = at->next;
  }
  LinkAfter(s, at, b);
}

// A new cell's count: the counter grows by 1 (up to 254) without a move.
void Bump(cell_store* s, cell_block* b) {
  const uint8_t v = Lru(s, b);
  if (v < 254) RaiseInPlace(s, b, v);
}

void FreeBlockContents(cell_block* b) {
  for (uint32_t i = 0; i < b->count; ++i)
    if (b->buffer[i].refs != 0) operand_free(&b->buffer[i].content);
}

}  // namespace

uint8_t cell_block_lru(cell_store* store, cell_block* block) { return Lru(store, block); }

cell_block* cell_store_block(cell_store* store, uint32_t index) {
  if (index < kInlineBlocks) return index < store->inline_count ? &store->inline_blocks[index] : nullptr;
  index -= kInlineBlocks;
  return index < store->extra_desc.count ? store->extra[index] : nullptr;
}

code_t cell_store_create(swap_file* swap, host_allocator* allocator, cell_store** out) {
  *out = nullptr;
  cell_store* s = static_cast<cell_store*>(allocator->alloc(allocator->context, sizeof(cell_store)));
  if (s == nullptr) return kErrMemory;
  std::memset(s, 0, sizeof *s);
  s->swap = swap;
  s->allocator = allocator;
  s->extra_desc = {sizeof(cell_block*), 0, 0};
  *out = s;
  return kOk;
}

code_t cell_store_new_cell(cell_store* s, cell_pos* out, const cell_rec* rec) {
  cell_block* b = s->current;
  if (b == nullptr || b->swapped || b->count >= kBlockCells) {
    cell_block* empty = s->tail;
    if (empty != nullptr && empty->swapped && empty->count == 0 && empty->swap_offset == kNoSwapOffset) {
      // The descriptor of an earlier attempt whose buffer could not be had: use it again.
      b = empty;
    } else {
      uint32_t index;
      if (s->inline_count < kInlineBlocks) {
        index = s->inline_count;
        b = &s->inline_blocks[s->inline_count++];
      } else {
        b = static_cast<cell_block*>(std::malloc(sizeof(cell_block)));
        if (b == nullptr) return kErrUnknown;
        void* data = s->extra;
        if (grow_array_push(&s->extra_desc, &data, &b) != kOk) {
          std::free(b);
          return kErrUnknown;
        }
        s->extra = static_cast<cell_block**>(data);
        index = kInlineBlocks + s->extra_desc.count - 1;
      }
      std::memset(b, 0, sizeof *b);
      b->index = index;
      b->swap_offset = kNoSwapOffset;
      // The descriptor joins the use order before its buffer is allocated, so that an eviction
      // run inside that allocation sees a consistent list (without a buffer the block counts as
      // swapped out and empty).
      b->swapped = 1;
      AppendTail(s, b);
    }
    void* buffer = s->allocator->alloc(s->allocator->context, kBufferBytes);
    if (buffer == nullptr) return kErrMemory;
    std::memset(buffer, 0, kBufferBytes);
    b->buffer = static_cast<cell_rec*>(buffer);
    b->swapped = 0;
    s->current = b;
  }
  uint16_t slot = b->count++;
  b->buffer[slot] = *rec;
  b->buffer[slot].refs = 1;
  out->block = b->index;
  out->slot = slot;
  out->row_hint = rec != nullptr && rec->row < kNoRowHint ? uint16_t(rec->row) : kNoRowHint;
  return kOk;
}

code_t cell_store_load(cell_store* s, const cell_pos* pos, cell_rec** out) {
  *out = nullptr;
  cell_block* b = cell_store_block(s, pos->block);
  if (b == nullptr || pos->slot >= kBlockCells) return kErrUnknown;
  if (b->swapped) {
    if (b->swap_offset == kNoSwapOffset) {
      // An empty block whose buffer could not be had at creation.
      if (b->count != 0) return kErrUnknown;
    }
    // Out of memory even after every other block that could go was evicted: a shortage, which
    // a caller must not take for a damaged block.
    void* buffer = s->allocator->alloc(s->allocator->context, kBufferBytes);
    if (buffer == nullptr) return kErrMemory;
    std::memset(buffer, 0, kBufferBytes);
    if (b->count != 0) {
      code_t rc = swap_load_block(s->swap, b->swap_offset, static_cast<cell_rec*>(buffer), b->count);
      if (rc != kOk) {
        for (uint32_t i = 0; i < b->count; ++i) {
          cell_rec* r = &static_cast<cell_rec*>(buffer)[i];
          if (r->refs) operand_free(&r->content);
        }
        s->allocator->free(s->allocator->context, buffer);
        return rc;
      }
    }
    b->buffer = static_cast<cell_rec*>(buffer);
    b->swapped = 0;
  }
  *out = &b->buffer[pos->slot];
  Touch(s, b);
  return kOk;
}

void cell_store_free(cell_store** store) {
  cell_store* s = *store;
  if (s == nullptr) return;
  for (cell_block* b = s->head; b != nullptr;) {
    cell_block* next = b->next;
    if (!b->swapped && b->buffer != nullptr) {
      FreeBlockContents(b);
      s->allocator->free(s->allocator->context, b->buffer);
    }
    b = next;
  }
  for (uint32_t i = 0; i < s->extra_desc.count; ++i) std::free(s->extra[i]);
  void* data = s->extra;
  grow_array_free(&s->extra_desc, &data);
  s->allocator->free(s->allocator->context, s);
  *store = nullptr;
}

code_t cell_store_swap_out(cell_store* s, host_allocator* allocator, alloc_request* request) {
  (void)allocator;
  if (request->run(request->context)) return kOk;
  for (cell_block* b = s->head; b != nullptr; b = b->next) {
    if (b->swapped || b->buffer == nullptr) continue;
    if (Pinned(b)) continue;
    if (NeedsWrite(b)) {
      code_t rc = swap_save_block(s->swap, &b->swap_offset, b->buffer, b->count);
      if (rc != kOk) return rc;
    }
    FreeBlockContents(b);
    for (uint32_t i = 0; i < b->count; ++i) b->buffer[i].refs = 0;
    cell_rec* buffer = b->buffer;
    b->buffer = nullptr;
    b->swapped = 1;
    s->allocator->free(s->allocator->context, buffer);
    if (request->run(request->context)) return kOk;
  }
  return kErrMemory;
}

namespace {

struct AllocCall {
  host_allocator* allocator;
  void* block;
  size_t size;
  void* result;
};

bool RunAlloc(void* c) {
  AllocCall* call = static_cast<AllocCall*>(c);
  call->result = call->allocator->alloc(call->allocator->context, call->size);
  return call->result != nullptr;
}

bool RunRealloc(void* c) {
  AllocCall* call = static_cast<AllocCall*>(c);
  call->result = call->allocator->realloc(call->allocator->context, call->block, call->size);
  return call->result != nullptr;
}

}  // namespace

void* cell_store_alloc(void* store, host_allocator* allocator, size_t size) {
  AllocCall call{allocator, nullptr, size, nullptr};
  alloc_request request{RunAlloc, &call};
  if (cell_store_swap_out(static_cast<cell_store*>(store), allocator, &request) != kOk) return nullptr;
  return call.result;
}

void* cell_store_realloc(void* store, host_allocator* allocator, void* block, size_t size) {
  AllocCall call{allocator, block, size, nullptr};
  alloc_request request{RunRealloc, &call};
  if (cell_store_swap_out(static_cast<cell_store*>(store), allocator, &request) != kOk) return nullptr;
  return call.result;
}

// ---- cell lists

code_t cell_list_init(const engine_env* host, cell_store* store, cell_list* list) {
  uint64_t free_bytes = host->allocator.free_memory != nullptr ? host->allocator.free_memory() : 0;
  uint64_t factor = (free_bytes / 800) / 1000;
  if (factor < 1) factor = 1;
  if (factor > 20) factor = 20;
  list->store = store;
  list->hints_off = 0;
  list->lookups = 0;
  chunk_array_setup(&list->positions, store->allocator, sizeof(cell_pos), 1000, uint32_t(factor));
  return kOk;
}

uint32_t cell_list_count(const cell_list* list) { return list->positions.count; }

namespace {

// *cmp -1 cell before the key, 0 equal, 1 after; the load's code when the block cannot be loaded.
code_t CompareAt(cell_list* list, uint32_t i, uint32_t col, uint32_t row, int* cmp) {
  cell_rec* r = nullptr;
  const cell_pos* p = static_cast<const cell_pos*>(chunk_array_at(&list->positions, i));
  if (p == nullptr) return kErrUnknown;
  if (code_t rc = cell_store_load(list->store, p, &r); rc != kOk) return rc;
  *cmp = r->row != row ? (r->row > row ? 1 : -1) : r->col != col ? (r->col > col ? 1 : -1) : 0;
  return kOk;
}

// cell_list_find with the load's code of a block the search cannot bring back.
code_t Seek(cell_list* list, uint32_t col, uint32_t row, uint32_t* out) {
  const uint32_t n = list->positions.count;
  *out = 0;
  if (n == 0) return kOk;
  uint32_t lo = 0, hi = n;
  if (list->positions.factor != 0) {
    const uint32_t c = list->positions.factor * (list->positions.step ? list->positions.step : 50);
    const uint32_t k = (n + c - 1) / c;
    // The first chunk from 1 on whose first cell lies at or after the key, found by halving
    // (the chunks' first cells are in order), so that the search costs the same however many
    // chunks there are; the key falls into the chunk before it.
    uint32_t first = 1, past = k;
    while (first < past) {
      const uint32_t j = first + (past - first) / 2;
      int cmp = 0;
      if (code_t rc = CompareAt(list, j * c, col, row, &cmp); rc != kOk) return rc;
      if (cmp >= 0) past = j;
      else first = j + 1;
    }
    const uint32_t chunk = first - 1;
    lo = chunk * c;
    hi = chunk == k - 1 ? n : lo + c;
  }
  while (hi - lo >= 3) {
    uint32_t mid = lo + (hi - lo) / 2;
    int cmp = 0;
    if (code_t rc = CompareAt(list, mid, col, row, &cmp); rc != kOk) return rc;
    if (cmp == 0) {
      *out = mid;
      return kOk;
    }
    if (cmp > 0) hi = mid;
    else lo = mid;
  }
  for (uint32_t i = lo; i < hi; ++i) {
    int cmp = 0;
    if (code_t rc = CompareAt(list, i, col, row, &cmp); rc != kOk) return rc;
    if (cmp >= 0) {
      *out = i;
      return kOk;
    }
  }
  *out = hi;
  return kOk;
}

// The search by the row hints: the run of entries whose hint is the row, found without loading
// a cell, then the place inside it by the cells themselves (a row's cells lie in few blocks). What
// it finds is checked against the cells on both sides; *usable is false when the hints misled it
// (cells moved since they were set).
code_t SeekByHints(cell_list* list, uint32_t col, uint32_t row, uint32_t* out, bool* usable) {
  *usable = false;
  const uint32_t n = list->positions.count;
  if (row >= kNoRowHint) return kOk;
  auto hint = [list](uint32_t i) { return static_cast<const cell_pos*>(chunk_array_at(&list->positions, i))->row_hint; };
  uint32_t lo = 0, hi = n;
  while (lo < hi) {  // the first entry whose hint is the row or past it
    const uint32_t mid = lo + (hi - lo) / 2;
    if (hint(mid) < row) lo = mid + 1;
    else hi = mid;
  }
  uint32_t end = lo;
  for (uint32_t step = 1; end < n && hint(end) == row;) {  // past the row's run, by doubling
    const uint32_t probe = end + step < n ? end + step : n;
    if (probe < n && hint(probe) == row) {
      end = probe + 1;
      step *= 2;
      continue;
    }
    uint32_t a = end, b = probe;
    while (a < b) {
      const uint32_t mid = a + (b - a) / 2;
      if (hint(mid) == row) a = mid + 1;
      else b = mid;
    }
    end = a;
    break;
  }
  uint32_t a = lo, b = end;
  while (a < b) {  // the first cell of the run at or after the key
    const uint32_t mid = a + (b - a) / 2;
    int cmp = 0;
    if (code_t rc = CompareAt(list, mid, col, row, &cmp); rc != kOk) return rc;
    if (cmp < 0) a = mid + 1;
    else b = mid;
  }
  int cmp = 0;
  if (a < n) {
    if (code_t rc = CompareAt(list, a, col, row, &cmp); rc != kOk) return rc;
    if (cmp < 0) return kOk;
  }
  if (a > 0) {
    if (code_t rc = CompareAt(list, a - 1, col, row, &cmp); rc != kOk) return rc;
    if (cmp >= 0) return kOk;
  }
  *out = a;
  *usable = true;
  return kOk;
}

// Sets every entry's row hint from its cell.
code_t SetRowHints(cell_list* list) {
  for (uint32_t i = 0; i < list->positions.count; ++i) {
    cell_pos* p = static_cast<cell_pos*>(chunk_array_at(&list->positions, i));
    cell_rec* r = nullptr;
    if (code_t rc = cell_store_load(list->store, p, &r); rc != kOk) return rc;
    if (r->row >= kNoRowHint) {
      list->hints_off = 1;
      return kOk;
    }
    p->row_hint = uint16_t(r->row);
  }
  return kOk;
}

// cell_list_find's search: by the row hints; when they misled it (cells moved), by the cells,
// and the hints are set again from the cells, at most once per an eighth of the list's count
// of searches, so that setting them costs a search a few loads at most.
code_t Find(cell_list* list, uint32_t col, uint32_t row, uint32_t* out) {
  const uint32_t n = list->positions.count;
  if (!list->hints_off && n != 0) {
    if (list->lookups < 0xFFFFFFFFu) ++list->lookups;
    bool usable = false;
    if (code_t rc = SeekByHints(list, col, row, out, &usable); rc != kOk || usable) return rc;
    if (list->lookups >= n / 8 + 64) {
      list->lookups = 0;
      if (code_t rc = SetRowHints(list); rc != kOk) return rc;
      if (!list->hints_off)
        if (code_t rc = SeekByHints(list, col, row, out, &usable); rc != kOk || usable) return rc;
    }
  }
  return Seek(list, col, row, out);
}

}  // namespace

uint32_t cell_list_find(cell_list* list, uint32_t col, uint32_t row) {
  uint32_t pos = 0;
  return Find(list, col, row, &pos) == kOk ? pos : 0;
}

code_t cell_list_read(cell_handle* out, cell_list* list, uint32_t pos) {
  cell_handle_release(out);
  const cell_pos* p = static_cast<const cell_pos*>(chunk_array_at(&list->positions, pos));
  if (p == nullptr) return kOk;
  cell_rec* r = nullptr;
  if (code_t rc = cell_store_load(list->store, p, &r); rc != kOk) return rc;
  if (r->refs == 0 || r->refs >= kMaxCellRefs) return kErrUnknown;
  r->refs++;
  *out = r;
  return kOk;
}

cell_handle cell_list_get(cell_handle* out, cell_list* list, uint32_t pos) {
  return cell_list_read(out, list, pos) == kOk ? *out : nullptr;
}

code_t cell_list_fetch(cell_handle* out, cell_list* list, uint32_t col, uint32_t row, uint32_t* at) {
  cell_handle_release(out);
  uint32_t pos = 0;
  if (code_t rc = Find(list, col, row, &pos); rc != kOk) return rc;
  if (at != nullptr) *at = pos;
  if (code_t rc = cell_list_read(out, list, pos); rc != kOk) return rc;
  if (*out != nullptr && ((*out)->row != row || (*out)->col != col)) cell_handle_release(out);
  return kOk;
}

cell_handle cell_list_lookup(cell_handle* out, cell_list* list, uint32_t col, uint32_t row) {
  return cell_list_fetch(out, list, col, row) == kOk ? *out : nullptr;
}

code_t cell_list_check(cell_list* list) {
  uint32_t last = kNoSwapOffset;  // no block index
  for (uint32_t i = 0; i < list->positions.count; ++i) {
    const cell_pos* p = static_cast<const cell_pos*>(chunk_array_at(&list->positions, i));
    if (p == nullptr) return kErrUnknown;
    if (p->block == last) continue;
    last = p->block;
    cell_rec* r = nullptr;
    if (code_t rc = cell_store_load(list->store, p, &r); rc != kOk) return rc;
  }
  return kOk;
}

code_t cell_list_insert(cell_list* list, uint32_t pos, const cell_rec* rec) {
  code_t rc = chunk_array_insert(&list->positions, pos, nullptr);
  if (rc != kOk) return rc;
  cell_pos p{};
  rc = cell_store_new_cell(list->store, &p, rec);
  if (rc != kOk) {
    chunk_array_remove(&list->positions, pos);
    return rc;
  }
  *static_cast<cell_pos*>(chunk_array_at(&list->positions, pos)) = p;
  Bump(list->store, cell_store_block(list->store, p.block));
  return kOk;
}

code_t cell_list_remove(cell_list* list, uint32_t pos) {
  const cell_pos* p = static_cast<const cell_pos*>(chunk_array_at(&list->positions, pos));
  if (p == nullptr) return kOk;
  // The slot is freed in its block before the entry goes: an entry dropped over a block that
  // cannot be loaded would leave the slot taken for good and the list out of step with it.
  cell_rec* r = nullptr;
  if (code_t rc = cell_store_load(list->store, p, &r); rc != kOk) return rc;
  if (r->refs != 0) operand_free(&r->content);
  std::memset(&r->content, 0, sizeof r->content);
  r->refs = 0;
  r->flags = kCellChanged;
  chunk_array_remove(&list->positions, pos);
  return kOk;
}

void cell_list_free(cell_list* list) {
  chunk_array_free(&list->positions);
  list->positions.count = list->positions.capacity = 0;
}

void cell_iter_init(cell_list* list, cell_iter* it) {
  it->list = list;
  it->pos = -1;
  it->error = kOk;
}

cell_handle cell_iter_next(cell_handle* out, cell_iter* it) {
  int64_t n = it->list->positions.count;
  if (it->pos + 1 >= n) {
    cell_handle_release(out);
    return nullptr;
  }
  it->pos++;
  it->error = cell_list_read(out, it->list, uint32_t(it->pos));
  return *out;
}

cell_handle cell_iter_prev(cell_handle* out, cell_iter* it) {
  int64_t n = it->list->positions.count;
  if (it->pos < 0) it->pos = n;
  if (it->pos <= 0) {
    cell_handle_release(out);
    it->pos = 0;
    return nullptr;
  }
  it->pos--;
  it->error = cell_list_read(out, it->list, uint32_t(it->pos));
  return *out;
}

// ---- handles and cell helpers

code_t cell_handle_copy(cell_handle src, cell_handle* dest) {
  cell_handle_release(dest);
  if (src == nullptr) return kOk;
  if (src->refs >= kMaxCellRefs) return kErrUnknown;
  src->refs++;
  *dest = src;
  return kOk;
}

void cell_handle_release(cell_handle* handle) {
  if (handle == nullptr || *handle == nullptr) return;
  if ((*handle)->refs > 1) (*handle)->refs--;
  *handle = nullptr;
}

cell_handle* cell_info_drop_handle(cell_info* info) {
  cell_handle_release(&info->cell);
  return &info->cell;
}

void cell_info_init(cell_info* info) {
  uint32_t keep = info->flags & ~0x3Fu;
  std::memset(info, 0, sizeof *info);
  info->flags = keep;
}

code_t cell_set_result(cell_handle cell, const formula* header, const calc_value* value) {
  calc_value copy{};
  code_t rc = value != nullptr ? value_copy(&copy, value) : kOk;
  if (rc != kOk) return rc;
  calc_operand& c = cell->content;
  if (c.kind == kOperandFormula) {
    value_free(&c.u.formula.cached);
    bool same = formula_is_parsed(&c.u.formula.f) ? c.u.formula.f.nodes == header->nodes
                                                  : c.u.formula.f.text == header->text;
    if (!same) formula_free(&c.u.formula.f, 1);
  } else {
    operand_free(&c);
  }
  operand_init_formula(&c, header, &copy);
  cell->flags |= kCellChanged;
  return kOk;
}

void cell_set_formula(cell_handle cell, const formula* header) {
  calc_operand& c = cell->content;
  if (c.kind == kOperandFormula) {
    formula_free(&c.u.formula.f, 1);
    c.u.formula.f = *header;
  } else {
    operand_free(&c);
    operand_init_formula(&c, header, nullptr);
  }
  cell->flags |= kCellChanged;
}

void cell_set_operand(cell_handle cell, calc_operand* op) {
  operand_free(&cell->content);
  cell->content = *op;
  std::memset(op, 0, sizeof *op);
  cell->flags |= kCellChanged;
}

}  // namespace sheet
