/*
 * Puts a cache of fixed-size pages in front of a backing stream and offers it as a stream port of
 * its own. A table maps each page slot of the stream to its cached page, and a linked list keeps
 * the pages with the latest used in front, so the one at the end is recycled first. In a page's
 * flags, bit 0 means it holds stream data and bit 1 that this data is not yet written back. The
 * stream's size is kept here and can run ahead of the backing until pstream_flush, which has to
 * come before pstream_close because closing writes nothing.
 */
#include "sheet/engine/paged_stream.h"

#include <cstring>

namespace sheet {

namespace {

// The page must not start past the stream's end, or the unsigned subtraction wraps and a full page
// is reported; callers check this first.
uint32_t ValidBytes(const pstream* s, uint32_t page_offset) {
  uint32_t left = s->size - page_offset;
  return left < kPageSize ? left : kPageSize;
}

void MoveToFront(pstream* s, pstream_page* p) {
  if (s->head == p) return;
  for (pstream_page* at = s->head; at != nullptr; at = at->next)
    if (at->next == p) {
      at->next = p->next;
      break;
    }
  p->next = s->head;
  s->head = p;
}

code_t WriteBack(pstream* s, pstream_page* p) {
  // A page wholly past the end has nothing to store, and ValidBytes could not be asked about it.
  if (p->offset >= s->size) return kOk;
  uint32_t n = ValidBytes(s, p->offset);
  code_t err = kOk;
  uint32_t done = s->backing.write(s->backing.context, p->data, n, p->offset, &err);
  if (done < n) return err != kOk ? err : kErrUnknown;
  // Cleared only after a complete write, so a page that failed stays marked and a later flush
  // tries it again.
  p->flags &= ~2u;
  return kOk;
}

// Reads the page's stored bytes; the rest of the page (a hole written past, or the part past
// the stream's end) reads as zeros, never as what a recycled page held before.
code_t LoadPage(pstream* s, pstream_page* p) {
  uint32_t n = ValidBytes(s, p->offset);
  uint32_t stored = s->backing.size(s->backing.context);
  // The stream may have grown in the cache beyond what is stored. If 300 bytes of the page are
  // valid but the backing ends 100 bytes into it, 100 are read and the rest stay zero.
  if (p->offset + n > stored) n = stored > p->offset ? stored - p->offset : 0;
  std::memset(p->data + n, 0, kPageSize - n);
  if (n == 0) return kOk;
  code_t err = kOk;
  uint32_t got = s->backing.read(s->backing.context, p->data, n, p->offset, &err);
  if (got < n) return err != kOk ? err : kErrUnknown;
  return kOk;
}

}  // namespace

// Takes the hint plus 32767 bytes, but no more than a fifth of the free memory, rounded down to
// whole pages and at least one. With hint 0 and 100000 bytes free, the limit is 20000 bytes.
uint32_t pstream_pages_for(uint32_t hint, uint64_t free_bytes) {
  uint64_t want = uint64_t(hint) + 32767;
  uint64_t room = free_bytes * 20 / 100;
  uint64_t bytes = want < room ? want : room;
  bytes -= bytes % kPageSize;
  return bytes < kPageSize ? 1 : uint32_t(bytes / kPageSize);
}

code_t pstream_open(const stream_port* backing, const host_allocator* allocator, uint32_t pages,
                    pstream** out) {
  *out = nullptr;
  pstream* s = static_cast<pstream*>(allocator->alloc(allocator->context, sizeof(pstream)));
  if (s == nullptr) return kErrMemory;
  // Zeroing makes the page table empty and block null, which lets pstream_close clean up from the
  // failure paths below.
  std::memset(s, 0, sizeof *s);
  s->backing = *backing;
  s->allocator = *allocator;
  s->page_count = pages;
  uint32_t stored = backing->size != nullptr ? backing->size(backing->context) : 0;
  // The page table reaches no further than this limit, so a longer backing could not be addressed.
  if (stored > kPagedStreamLimit) {
    pstream_close(&s);
    return kErrUnknown;
  }
  s->size = stored;
  // Settles for a smaller cache when memory is short: 8 pages, then 4, 2 and 1. Asking for 0 pages
  // ends in kErrMemory.
  while (s->page_count > 0) {
    s->block = static_cast<pstream_page*>(
        allocator->alloc(allocator->context, size_t(s->page_count) * sizeof(pstream_page)));
    if (s->block != nullptr) break;
    s->page_count /= 2;
  }
  if (s->block == nullptr) {
    pstream_close(&s);
    return kErrMemory;
  }
  for (uint32_t i = 0; i < s->page_count; ++i) {
    s->block[i].flags = 0;
    s->block[i].offset = 0;
    s->block[i].next = i + 1 < s->page_count ? &s->block[i + 1] : nullptr;
  }
  s->head = &s->block[0];
  *out = s;
  return kOk;
}

// Finds a page for slot: the first unused one, else the last on the list, which is the least
// recently used. It comes back with flags 0 and old data, so the caller must fill it and then set
// bit 0, or clear the table entry again if filling fails.
code_t pstream_take_page(pstream* s, uint32_t slot, pstream_page** out) {
  pstream_page* chosen = nullptr;
  pstream_page* last = nullptr;
  for (pstream_page* p = s->head; p != nullptr; p = p->next) {
    if ((p->flags & 1) == 0) {
      chosen = p;
      break;
    }
    last = p;
  }
  if (chosen == nullptr) chosen = last;
  if (chosen->flags & 1) {
    if (chosen->flags & 2) {
      code_t rc = WriteBack(s, chosen);
      // Leaving here changes nothing: the old page keeps its slot and its unwritten data.
      if (rc != kOk) return rc;
    }
    s->table[chosen->offset / kPageSize] = nullptr;
    chosen->flags = 0;
  }
  s->table[slot] = chosen;
  chosen->offset = slot * kPageSize;
  *out = chosen;
  return kOk;
}

// Reading across the end gives what is there and sets kErrEof: with size 100, asking for 20 bytes
// at 90 returns 10. A failed page load returns 0 even if earlier pages were already copied; error
// is left alone on success.
uint32_t pstream_read(void* stream, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  pstream* s = static_cast<pstream*>(stream);
  if (n == 0) return 0;
  if (offset >= s->size) {
    *error = kErrEof;
    return 0;
  }
  if (uint64_t(offset) + n > s->size) {
    n = s->size - offset;
    *error = kErrEof;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    uint32_t pos = offset + done;
    uint32_t slot = pos / kPageSize;
    if (slot >= kPageSlots) {
      *error = kErrEof;
      return done;
    }
    pstream_page* p = s->table[slot];
    if (p == nullptr) {
      code_t rc = pstream_take_page(s, slot, &p);
      if (rc == kOk) {
        rc = LoadPage(s, p);
        if (rc != kOk) {
          // The slot was assigned before loading; left in place, it would pass off unread data as
          // the page.
          s->table[slot] = nullptr;
          p->flags = 0;
        }
      }
      if (rc != kOk) {
        *error = rc;
        return 0;
      }
      p->flags = 1;
    }
    MoveToFront(s, p);
    uint32_t in_page = pos % kPageSize;
    uint32_t valid = ValidBytes(s, p->offset);
    uint32_t k = valid - in_page;
    if (k > n - done) k = n - done;
    std::memcpy(out + done, p->data + in_page, k);
    done += k;
  }
  return n;
}

uint32_t pstream_write(void* stream, const void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  pstream* s = static_cast<pstream*>(stream);
  if (n == 0) return 0;
  if (uint64_t(offset) + n > kPagedStreamLimit) {
    // Past the page table: refused without touching anything.
    *error = kErrUnknown;
    return 0;
  }
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    uint32_t pos = offset + done;
    uint32_t slot = pos / kPageSize;
    uint32_t in_page = pos % kPageSize;
    uint32_t k = kPageSize - in_page;
    if (k > n - done) k = n - done;
    pstream_page* p = s->table[slot];
    if (p == nullptr) {
      code_t rc = pstream_take_page(s, slot, &p);
      if (rc != kOk) {
        *error = rc;
        return 0;
      }
      // Old bytes are fetched only if the page overlaps the stream and the write leaves part of it
      // uncovered. Otherwise zeros do, and the read is saved.
      if (slot * kPageSize < s->size && (in_page != 0 || k < kPageSize)) {
        rc = LoadPage(s, p);
        if (rc != kOk) {
          s->table[slot] = nullptr;
          p->flags = 0;
          *error = rc;
          return 0;
        }
      } else {
        std::memset(p->data, 0, kPageSize);
      }
      p->flags = 1;
    }
    p->flags |= 2;
    MoveToFront(s, p);
    std::memcpy(p->data + in_page, in + done, k);
    done += k;
    // Size must grow before the next pass, which may recycle this very page: WriteBack stores only
    // bytes below size and would drop the new ones.
    if (pos + k > s->size) s->size = pos + k;
  }
  return n;
}

uint32_t pstream_size(void* stream) {
  pstream* s = static_cast<pstream*>(stream);
  return s != nullptr ? s->size : 0;
}

// Growing just moves the size, and the gap reads as zeros. Shrinking also has to clear the cache
// and the backing past the new end.
code_t pstream_truncate(void* stream, uint32_t size) {
  pstream* s = static_cast<pstream*>(stream);
  if (size < s->size) {
    for (uint32_t i = 0; i < s->page_count; ++i) {
      pstream_page* p = &s->block[i];
      if ((p->flags & 1) == 0) continue;
      if (p->offset >= size) {
        s->table[p->offset / kPageSize] = nullptr;
        // Unwritten data is dropped here without a write, since it lies past the new end.
        p->flags = 0;
      } else if (size - p->offset < kPageSize) {
        // The page across the new end: what lay past it reads as zeros when the stream grows.
        std::memset(p->data + (size - p->offset), 0, kPageSize - (size - p->offset));
      }
    }
    // The stored bytes past the new end go too, so that a page loaded after the stream grows
    // again does not bring them back.
    if (s->backing.truncate != nullptr && s->backing.size != nullptr &&
        size < s->backing.size(s->backing.context)) {
      code_t rc = s->backing.truncate(s->backing.context, size);
      if (rc != kOk) return rc;
    }
  }
  s->size = size;
  return kOk;
}

// Gives the backing the stream's length first, then writes the changed pages. The first error
// stops it, and pages not reached keep their mark for another flush.
code_t pstream_flush(pstream* s) {
  if (s->backing.truncate != nullptr) {
    code_t rc = s->backing.truncate(s->backing.context, s->size);
    if (rc != kOk) return rc;
  }
  for (pstream_page* p = s->head; p != nullptr; p = p->next) {
    if ((p->flags & 3) == 3) {
      code_t rc = WriteBack(s, p);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

void pstream_close(pstream** stream) {
  pstream* s = *stream;
  if (s == nullptr) return;
  // Copied out because the allocator is stored inside the block that is freed last.
  host_allocator al = s->allocator;
  if (s->block != nullptr) al.free(al.context, s->block);
  al.free(al.context, s);
  *stream = nullptr;
}

// Answers for the paged kind itself and passes other kinds on to the backing, so callers can reach
// a port further down through this one.
stream_port* pstream_query(stream_port* port, uint32_t kind) {
  if (kind == kPortPaged) return port;
  pstream* s = static_cast<pstream*>(port->context);
  if (s->backing.query == nullptr) return nullptr;
  return s->backing.query(&s->backing, kind);
}

// The port carries s as its context, so it must not be used after pstream_close.
stream_port pstream_port(pstream* s) {
  return stream_port{pstream_read, pstream_write, pstream_size, pstream_truncate, pstream_query, s};
}

}  // namespace sheet
