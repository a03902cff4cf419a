/*
 * Presents an editable byte view as a table of extents sorted by start, each beginning where the
 * one before it ends, so the end of the last one is the size. Reads find the extent holding an
 * offset and copy on from there, out of heap blocks or the base. Writes, inserts and deletes
 * split, trim, merge or drop entries, and later starts move when bytes are inserted or removed. An
 * in-memory extent owns its block, so code that drops one must free it or hand it on. Operations
 * that may add entries call table_room first, because open_slots and append_at do not check
 * capacity.
 */
#include "sheet/engine/extent_stream.h"

#include <algorithm>
#include <cstring>

namespace sheet {

namespace {

uint32_t ext_len(const xextent& e) { return e.length & ~kExtentInMemory; }
bool ext_mem(const xextent& e) { return (e.length & kExtentInMemory) != 0; }
uint32_t ext_end(const xextent& e) { return e.start + ext_len(e); }
uint8_t* ext_block(const xextent& e) { return reinterpret_cast<uint8_t*>(e.source); }
xextent mem_extent(uint32_t start, uint32_t length, uint8_t* block) {
  return xextent{start, length | kExtentInMemory, reinterpret_cast<uintptr_t>(block)};
}

// Asks for at least one byte, so a null result can be read as out of memory even for an empty
// request.
void* x_alloc(xstream* x, size_t n) { return x->allocator.alloc(x->allocator.context, n == 0 ? 1 : n); }
void x_free(xstream* x, void* p) {
  if (p != nullptr) x->allocator.free(x->allocator.context, p);
}
void* x_realloc(xstream* x, void* p, size_t n) {
  return x->allocator.realloc(x->allocator.context, p, n == 0 ? 1 : n);
}

// Clearing source makes a second call on the same entry do nothing, since x_free skips null.
void free_extent(xstream* x, xextent& e) {
  if (ext_mem(e)) x_free(x, ext_block(e));
  e.source = 0;
}

void free_all_extents(xstream* x) {
  for (uint32_t i = 0; i < x->count; i++) free_extent(x, x->extents[i]);
  x->count = 0;
}

// Room for the two extents one operation may add.
code_t table_room(xstream* x) {
  // Run this before taking a reference into the table, because growing may move it.
  if (x->count + 10 > x->capacity) return xstream_grow_table(x);
  return kOk;
}

// The opened slots still hold old entries until the caller fills them.
void open_slots(xstream* x, uint32_t at, uint32_t k) {
  std::memmove(x->extents + at + k, x->extents + at, (x->count - at) * sizeof(xextent));
  x->count += k;
}

// Only the entries go; their blocks must already be freed or taken over by another extent.
void close_slots(xstream* x, uint32_t at, uint32_t k) {
  std::memmove(x->extents + at, x->extents + at + k, (x->count - at - k) * sizeof(xextent));
  x->count -= k;
}

void shift_starts(xstream* x, uint32_t from, int64_t delta) {
  for (uint32_t i = from; i < x->count; i++) x->extents[i].start = uint32_t(x->extents[i].start + delta);
}

// p at or past the end of the view (or an empty view): the data extends it.
uint32_t append_at(xstream* x, const uint8_t* data, uint32_t n, uint32_t p, code_t* error) {
  // Bytes between the old end and p become zeros. With a last block at 100 of length 20, writing 3
  // bytes at 125 gives keep 25: the block grows to 28, its bytes 20 to 24 are cleared and the data
  // lands at 25.
  uint32_t end = xstream_size(x);
  if (x->count != 0 && ext_mem(x->extents[x->count - 1])) {
    xextent& last = x->extents[x->count - 1];
    uint32_t keep = p - last.start;
    uint8_t* block = static_cast<uint8_t*>(x_realloc(x, ext_block(last), size_t(keep) + n));
    if (block == nullptr) {
      *error = kErrMemory;
      return 0;
    }
    std::memset(block + ext_len(last), 0, p - end);
    if (n != 0) std::memcpy(block + keep, data, n);
    last = mem_extent(last.start, keep + n, block);
    return n;
  }
  // There is no block at the end to extend, so a new one starts at the old end and includes the
  // gap, which keeps the extents touching.
  uint32_t length = p - end + n;
  uint8_t* block = static_cast<uint8_t*>(x_alloc(x, length));
  if (block == nullptr) {
    *error = kErrMemory;
    return 0;
  }
  std::memset(block, 0, p - end);
  if (n != 0) std::memcpy(block + (p - end), data, n);
  x->extents[x->count++] = mem_extent(end, length, block);
  return n;
}

}  // namespace

code_t xstream_grow_table(xstream* x) {
  // Growing by half makes 5000 into 7500; the lower bound takes over for small tables. On failure
  // x keeps its old table and capacity.
  uint32_t capacity = x->capacity * 3 / 2;
  if (capacity < x->count + 16) capacity = x->count + 16;
  void* table = x_realloc(x, x->extents, size_t(capacity) * sizeof(xextent));
  if (table == nullptr) return kErrMemory;
  x->extents = static_cast<xextent*>(table);
  x->capacity = capacity;
  return kOk;
}

code_t xstream_open(const xstream_desc* desc, xstream** out) {
  *out = nullptr;
  const host_allocator& a = desc->allocator;
  xstream* x = static_cast<xstream*>(a.alloc(a.context, sizeof(xstream)));
  if (x == nullptr) return kErrMemory;
  // xstream_reset and xstream_close act on count, flags and spare_cache, so these must be zero
  // before either runs.
  std::memset(static_cast<void*>(x), 0, sizeof(xstream));
  x->allocator = a;
  x->extents = static_cast<xextent*>(a.alloc(a.context, kExtentTableStart * sizeof(xextent)));
  if (x->extents == nullptr) {
    a.free(a.context, x);
    return kErrMemory;
  }
  x->capacity = kExtentTableStart;
  x->spare = desc->spare;
  if (desc->spare.read != nullptr) {
    code_t rc = pstream_open(&x->spare, &x->allocator, 1, &x->spare_cache);
    if (rc != kOk) {
      a.free(a.context, x->extents);
      a.free(a.context, x);
      return rc;
    }
  }
  code_t rc = xstream_reset(x, desc);
  if (rc != kOk) {
    xstream_close(&x);
    return rc;
  }
  *out = x;
  return kOk;
}

// Drops the edits and shows the base of desc as one extent, or as an empty table when that base is
// missing or has size 0. The spare port and allocator of desc are not looked at here; those given
// to xstream_open stay in use.
code_t xstream_reset(xstream* x, const xstream_desc* desc) {
  free_all_extents(x);
  x->base = desc->base;
  if (x->base.read != nullptr) {
    uint32_t size = x->base.size != nullptr ? x->base.size(x->base.context) : 0;
    if (size != 0) x->extents[x->count++] = xextent{0, size, 0};
  }
  if ((x->flags & 1) != 0 && x->spare_cache != nullptr) {
    pstream_truncate(x->spare_cache, 0);
    pstream_flush(x->spare_cache);
    x->flags &= ~1u;
  }
  return kOk;
}

void xstream_close(xstream** view) {
  xstream* x = *view;
  if (x == nullptr) return;
  free_all_extents(x);
  if (x->spare_cache != nullptr) pstream_close(&x->spare_cache);
  // The allocator lives inside x, so it is copied out before x is freed.
  host_allocator a = x->allocator;
  a.free(a.context, x->extents);
  a.free(a.context, x);
  *view = nullptr;
}

uint32_t xstream_size(void* view) {
  const xstream* x = static_cast<const xstream*>(view);
  return x->count == 0 ? 0 : ext_end(x->extents[x->count - 1]);
}

// Halves the range until at most two candidates remain, then scans. Starts are sorted, so the
// first extent ending past offset is the one that holds it; an offset at or past the end gives
// count.
uint32_t xstream_find_extent(const xstream* x, uint32_t offset) {
  uint32_t lo = 0, hi = x->count;
  while (hi - lo > 2) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (x->extents[mid].start > offset) hi = mid; else lo = mid;
  }
  for (uint32_t i = lo; i < x->count; i++)
    if (ext_end(x->extents[i]) > offset) return i;
  return x->count;
}

// When the view ends or the base delivers less than asked, the bytes copied so far stay in buffer,
// their number is returned and error becomes kErrEof.
uint32_t xstream_read(void* view, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  xstream* x = static_cast<xstream*>(view);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  for (uint32_t i = xstream_find_extent(x, offset); i < x->count && done < n; i++) {
    const xextent& e = x->extents[i];
    uint32_t position = offset + done;
    uint32_t skip = position > e.start ? position - e.start : 0;
    uint32_t take = std::min(ext_len(e) - skip, n - done);
    if (ext_mem(e)) {
      std::memcpy(out + done, ext_block(e) + skip, take);
      done += take;
    } else {
      code_t base_error = kOk;
      uint32_t got = x->base.read(x->base.context, out + done, take, uint32_t(e.source + skip), &base_error);
      done += got;
      if (got < take) break;
    }
  }
  if (done < n) *error = kErrEof;
  return done;
}

uint32_t xstream_write(void* view, const void* buffer, uint32_t n, uint32_t p, code_t* error) {
  xstream* x = static_cast<xstream*>(view);
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  if (n == 0) return 0;
  if (uint64_t(p) + n > 0xFFFFFFFFull) {
    *error = kErrInvalidParameter;
    return 0;
  }
  if (code_t rc = table_room(x); rc != kOk) {
    *error = rc;
    return 0;
  }
  uint32_t end = xstream_size(x);
  if (x->count == 0 || p >= end) return append_at(x, data, n, p, error);
  uint32_t i = xstream_find_extent(x, p);
  // This is a copy because slot i changes below while the code still asks what E was.
  xextent e = x->extents[i];
  uint32_t r = p - e.start;
  uint32_t q = p + n;
  // Inside one extent.
  if (q <= ext_end(e)) {
    if (ext_mem(e)) {
      std::memcpy(ext_block(e) + r, data, n);
      return n;
    }
    uint8_t* block = static_cast<uint8_t*>(x_alloc(x, n));
    if (block == nullptr) {
      *error = kErrMemory;
      return 0;
    }
    std::memcpy(block, data, n);
    uint32_t after = ext_len(e) - r - n;
    // A write inside a base extent leaves up to three parts: {0, 100, 0} with 10 bytes written at
    // 40 becomes {0, 40, 0}, a block at 40 and {50, 50, 50}. An empty head or tail gets no entry.
    xextent parts[3];
    uint32_t k = 0;
    if (r > 0) parts[k++] = xextent{e.start, r, e.source};
    parts[k++] = mem_extent(p, n, block);
    if (after > 0) parts[k++] = xextent{q, after, e.source + r + n};
    // Slot i is reused for the first part, so k - 1 new slots are enough.
    open_slots(x, i + 1, k - 1);
    std::memcpy(x->extents + i, parts, k * sizeof(xextent));
    return n;
  }
  // Across extents: J holds q (none when q is at or past the end).
  uint32_t j = xstream_find_extent(x, q);
  // If J is in memory, its bytes from q on are joined to the new block, so J can be dropped whole.
  // A base J only loses its front further down.
  uint32_t tail = 0;
  const uint8_t* tail_bytes = nullptr;
  if (j < x->count && ext_mem(x->extents[j])) {
    tail = ext_end(x->extents[j]) - q;
    tail_bytes = ext_block(x->extents[j]) + (q - x->extents[j].start);
  }
  uint8_t* block;
  uint32_t first_start;
  if (ext_mem(e)) {
    // q lies past the end of E, so J is a later extent and tail_bytes points into a different
    // block from the one resized here.
    block = static_cast<uint8_t*>(x_realloc(x, ext_block(e), size_t(r) + n + tail));
    first_start = e.start;
  } else {
    block = static_cast<uint8_t*>(x_alloc(x, size_t(n) + tail));
    first_start = p;
  }
  if (block == nullptr) {
    *error = kErrMemory;
    return 0;
  }
  uint32_t at = ext_mem(e) ? r : 0;
  std::memcpy(block + at, data, n);
  if (tail != 0) std::memmove(block + at + n, tail_bytes, tail);
  uint32_t length = at + n + tail;
  xextent made = mem_extent(first_start, length, block);
  // Extents i.. covered by the new one are replaced; E keeps its base head when r > 0.
  uint32_t first = i;
  if (!ext_mem(e) && r > 0) {
    x->extents[i].length = r;
    first = i + 1;
  } else if (ext_mem(e)) {
    x->extents[i].source = 0;  // the block now belongs to the new extent
    // With length 0 the entry ends at its own start, so the loop below counts it as covered, and
    // the ext_mem(e) test there keeps it from being freed.
    x->extents[i].length = kExtentInMemory;
  }
  uint32_t qe = first_start + length;
  uint32_t last = first;  // first index after the extents that end at or before qe
  while (last < x->count && ext_end(x->extents[last]) <= qe) {
    if (last != i || !ext_mem(e)) {
      if (!(last == j && tail != 0)) free_extent(x, x->extents[last]);
      else x_free(x, ext_block(x->extents[last]));
    }
    last++;
  }
  if (last < x->count && x->extents[last].start < qe) {
    xextent& next = x->extents[last];  // a base extent: the overlap comes off its front
    uint32_t overlap = qe - next.start;
    next.start += overlap;
    next.source += overlap;
    next.length -= overlap;
  }
  // With no entry wholly covered a slot is added: {0, 40, 0}, {40, 50, 50} with 20 bytes written
  // at 30 becomes {0, 30, 0}, a block at 30 and {50, 40, 60}. Otherwise one covered slot is reused
  // and the surplus closed.
  if (last == first) {
    open_slots(x, first, 1);
  } else if (last - first > 1) {
    close_slots(x, first + 1, last - first - 1);
  }
  x->extents[first] = made;
  return n;
}

uint32_t xstream_insert(xstream* x, const void* bytes, uint32_t n, uint32_t p, code_t* error) {
  if (n == 0) return 0;
  if (uint64_t(xstream_size(x)) + n > 0xFFFFFFFFull) {
    *error = kErrInvalidParameter;
    return 0;
  }
  if (x->count == 0 || p >= xstream_size(x)) return xstream_write(x, bytes, n, p, error);
  if (code_t rc = table_room(x); rc != kOk) {
    *error = rc;
    return 0;
  }
  uint32_t i = xstream_find_extent(x, p);
  // At a boundary the block before p is preferred, so a run of inserts one after another grows one
  // block instead of adding an extent each time.
  if (p == x->extents[i].start && i > 0 && ext_mem(x->extents[i - 1])) i--;
  xextent& e = x->extents[i];
  uint32_t r = p - e.start;
  if (ext_mem(e)) {
    uint32_t len = ext_len(e);
    uint8_t* block = static_cast<uint8_t*>(x_realloc(x, ext_block(e), size_t(len) + n));
    if (block == nullptr) {
      *error = kErrMemory;
      return 0;
    }
    std::memmove(block + r + n, block + r, len - r);
    std::memcpy(block + r, bytes, n);
    e = mem_extent(e.start, len + n, block);
    shift_starts(x, i + 1, n);
    return n;
  }
  uint8_t* block = static_cast<uint8_t*>(x_alloc(x, n));
  if (block == nullptr) {
    *error = kErrMemory;
    return 0;
  }
  std::memcpy(block, bytes, n);
  if (r == 0) {
    open_slots(x, i, 1);
    x->extents[i] = mem_extent(p, n, block);
    shift_starts(x, i + 1, n);
    return n;
  }
  xextent whole = e;
  // {0, 100, 0} with 5 bytes inserted at 30 becomes {0, 30, 0}, a block of 5 at 30 and {30, 70,
  // 30}, whose start the shift then moves to 35.
  open_slots(x, i + 1, 2);
  x->extents[i] = xextent{whole.start, r, whole.source};
  x->extents[i + 1] = mem_extent(p, n, block);
  x->extents[i + 2] = xextent{p, ext_len(whole) - r, whole.source + r};
  shift_starts(x, i + 2, n);
  return n;
}

code_t xstream_delete(xstream* x, uint32_t p, uint32_t n) {
  uint32_t size = xstream_size(x);
  if (p >= size || n == 0) return kOk;
  n = std::min(n, size - p);
  if (code_t rc = table_room(x); rc != kOk) return rc;
  uint32_t i = xstream_find_extent(x, p);
  uint32_t removed = 0;
  // Take {0, 40, 0}, a block of 10 at 40 and {50, 50, 50}, and delete 30 bytes at 30. The first is
  // cut to length 30, the block is dropped, and the third loses 10 bytes at its front and becomes
  // {30, 40, 60}.
  while (i < x->count && removed < n) {
    xextent& e = x->extents[i];
    uint32_t position = p + removed;  // in the coordinates before this delete
    uint32_t skip = position > e.start ? position - e.start : 0;
    uint32_t len = ext_len(e);
    uint32_t c = std::min(len - skip, n - removed);
    if (skip == 0 && c == len) {
      free_extent(x, e);
      close_slots(x, i, 1);
      removed += c;
      continue;
    }
    uint32_t old_start = e.start;
    // The bytes removed before this extent move it down; the cut made in it now does not change
    // where its kept part starts.
    e.start = old_start - removed;
    if (ext_mem(e)) {
      uint8_t* block = ext_block(e);
      std::memmove(block + skip, block + skip + c, len - skip - c);
      // The block itself is not reallocated; only the recorded length shrinks.
      e.length = (len - c) | kExtentInMemory;
    } else if (skip == 0) {
      e.source += c;
      e.length = len - c;
    } else if (skip + c == len) {
      e.length = len - c;
    } else {
      xextent whole = e;
      open_slots(x, i + 1, 1);
      x->extents[i] = xextent{whole.start, skip, whole.source};
      x->extents[i + 1] = xextent{whole.start + skip, len - skip - c, whole.source + skip + c};
      // Both halves already have their final starts, so i must also pass the second one before the
      // shift.
      i++;
    }
    removed += c;
    i++;
  }
  shift_starts(x, i, -int64_t(removed));
  return kOk;
}

code_t xstream_set_size(void* view, uint32_t s) {
  xstream* x = static_cast<xstream*>(view);
  uint32_t z = xstream_size(x);
  if (s == z) return kOk;
  if (s < z) {
    // The extent that s falls inside is cut and those after it are freed. If s is exactly an
    // extent's start, that extent goes too.
    uint32_t i = xstream_find_extent(x, s);
    uint32_t keep = i;
    if (i < x->count && x->extents[i].start < s) {
      xextent& e = x->extents[i];
      uint32_t len = s - e.start;
      e.length = len | (e.length & kExtentInMemory);
      keep = i + 1;
    }
    for (uint32_t k = keep; k < x->count; k++) free_extent(x, x->extents[k]);
    x->count = keep;
    return kOk;
  }
  if (code_t rc = table_room(x); rc != kOk) return rc;
  code_t error = kOk;
  // A write of nothing at s would do nothing: extend with the zero gap instead.
  uint8_t none = 0;
  // Appending no data returns 0 on success as well, so error is what tells a failure.
  if (append_at(x, &none, 0, s, &error) == 0 && error != kOk) return error;
  return kOk;
}

// Kinds other than the extent port are passed to the base, and the answer is null when the base
// has no query function.
stream_port* xstream_query(stream_port* port, uint32_t kind) {
  if (kind == kPortExtent) return port;
  xstream* x = static_cast<xstream*>(port->context);
  if (x->base.query == nullptr) return nullptr;
  return x->base.query(&x->base, kind);
}

// The port borrows x as its context, so it can be used only until xstream_close.
stream_port xstream_port(xstream* x) {
  return stream_port{xstream_read, xstream_write, xstream_size, xstream_set_size, xstream_query, x};
}

}  // namespace sheet
