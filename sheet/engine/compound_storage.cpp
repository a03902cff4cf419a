/*
 * Adapts the common compound-file calls to the engine: opens or creates a container, finds, lists
 * and deletes entries, and reads and writes stream bytes at a given position. A stream is either
 * stored, when reads go through its handle and writes are refused, or new, when its bytes sit in a
 * growing memory block that closing writes into the container. A null stored handle tells the two
 * apart. Streams and lists reach the allocator through their container, so streams are closed
 * first, then the list is freed, then the container closed.
 */
#include "sheet/engine/compound_storage.h"

#include <cstring>

#include "common/VFile.h"

namespace sheet {

namespace {

// Container names are kept 8-bit by the common code: UTF-16 units above 0xFF have no name there.
bool narrow_name(const char16_t* name, char out[32]) {
  uint32_t n = 0;
  for (; name[n] != 0; n++) {
    // With the terminator, 31 characters are the most that fit: a name of 31 ends the loop at n =
    // 31 and passes, one of 32 is refused there.
    if (n >= 31 || name[n] > 0xFF) return false;
    out[n] = char(name[n]);
  }
  out[n] = 0;
  // An empty name is refused too.
  return n != 0;
}

void copy_entry(const OleDirEntry& e, cfb_entry* out) {
  std::memset(out, 0, sizeof(*out));
  // The cast through uint8_t keeps 0xE9 as 0x00E9, where a signed char would widen to 0xFFE9.
  // Stopping at 31 leaves the last, zeroed unit as the terminator.
  for (uint32_t i = 0; i < 31 && e.name[i] != 0; i++) out->name[i] = char16_t(uint8_t(e.name[i]));
  out->type = e.type;
  out->colour = e.colour;
  out->left = e.left;
  out->right = e.right;
  out->child = e.child;
  out->start = e.start;
  out->size = e.size;
  out->index = e.index;
}

void* c_alloc(cfb* c, size_t n) { return c->allocator.alloc(c->allocator.context, n == 0 ? 1 : n); }
void c_free(cfb* c, void* p) {
  if (p != nullptr) c->allocator.free(c->allocator.context, p);
}

// Makes room for size bytes by doubling from 4096: 10000 bytes on an empty stream go 4096, 8192,
// 16384. Above 0x7FFFFFFF doubling would wrap, so size itself is taken. On failure the old block
// and room stay valid.
code_t reserve(cfb_stream* s, uint32_t size) {
  if (size <= s->room) return kOk;
  uint32_t room = s->room < 4096 ? 4096 : s->room;
  while (room < size) room = room > 0x7FFFFFFFu ? size : room * 2;
  cfb* c = s->list->container;
  void* block = c->allocator.realloc(c->allocator.context, s->content, room);
  if (block == nullptr) return kErrMemory;
  s->content = static_cast<uint8_t*>(block);
  // New room is zeroed so that a write beyond the end leaves a gap that reads as zeros.
  std::memset(s->content + s->room, 0, room - s->room);
  s->room = room;
  return kOk;
}

}  // namespace

code_t cfb_open(const cfb_desc* desc, cfb** out, cfb_list** root) {
  *out = nullptr;
  *root = nullptr;
  const host_allocator& a = desc->allocator;
  // Both blocks are obtained before the storage is opened or created, so a lack of memory is
  // reported with the file's contents untouched.
  cfb* c = static_cast<cfb*>(a.alloc(a.context, sizeof(cfb)));
  cfb_list* list = static_cast<cfb_list*>(a.alloc(a.context, sizeof(cfb_list)));
  if (c == nullptr || list == nullptr) {
    if (c != nullptr) a.free(a.context, c);
    if (list != nullptr) a.free(a.context, list);
    // A file handed over is the container's to close whether or not it was made: left open it
    // would keep the target locked against the next attempt.
    if (desc->owns_file) delete desc->file;
    return kErrMemory;
  }
  *c = cfb{desc->file, a, desc->create, nullptr, desc->owns_file};
  QRESULT rc = desc->create == 1 ? OleCreateStorage(desc->file, &c->root)
                                 : OleOpenStorage(desc->file, 2, &c->root);
  if (rc != kOk) {
    if (desc->owns_file) delete desc->file;
    a.free(a.context, c);
    a.free(a.context, list);
    return rc;
  }
  *list = cfb_list{c, 0, c->root};
  *out = c;
  *root = list;
  return kOk;
}

code_t cfb_close(cfb* c) {
  if (c == nullptr) return kOk;
  // The storage works on the file object, so it is closed before that object is deleted. Its code
  // is kept and returned after everything is released.
  code_t rc = OleCloseStorage(c->root);  // closes the file too
  if (c->owns_file) delete c->file;
  host_allocator a = c->allocator;
  a.free(a.context, c);
  return rc;
}

void cfb_list_free(cfb_list* list) {
  if (list == nullptr) return;
  list->container->allocator.free(list->container->allocator.context, list);
}

code_t cfb_list_count(cfb_list* list, uint32_t* count) { return OleGetChildCount(list->handle, count); }

code_t cfb_get_entry(cfb_list* list, uint32_t i, cfb_entry* out) {
  uint32_t count = 0;
  QRESULT rc = OleGetChildCount(list->handle, &count);
  if (rc != kOk) return rc;
  if (i >= count) return kOleErrNotFound;
  OleDirEntry e;
  rc = OleGetChildEntry(list->handle, i, &e);
  if (rc != kOk) return rc;
  copy_entry(e, out);
  return kOk;
}

code_t cfb_find_entry(cfb_list* list, const char16_t* name, cfb_entry* out) {
  char narrow[32];
  if (!narrow_name(name, narrow)) return kOleErrNotFound;
  OleDirEntry e;
  QRESULT rc = OleFindEntry(list->handle, narrow, &e);
  if (rc != kOk) return rc;
  copy_entry(e, out);
  return kOk;
}

code_t cfb_stream_open(cfb_list* list, const cfb_entry* entry, cfb_stream** out) {
  if (out == nullptr) return kErrNullPointer;
  *out = nullptr;
  if (entry->type != 2) return kOleErrNotAStream;
  cfb* c = list->container;
  OleDirEntry e;
  uint32_t count = 0;
  QRESULT rc = OleGetChildCount(list->handle, &count);
  if (rc != kOk) return rc;
  // Found again by index so that the entry is the container's own, not the caller's copy.
  bool found = false;
  // Here i is a position among the list's children, while e.index is the entry's own number in the
  // container; the two need not be equal.
  for (uint32_t i = 0; i < count && !found; i++) {
    rc = OleGetChildEntry(list->handle, i, &e);
    if (rc != kOk) return rc;
    found = e.index == entry->index;
  }
  if (!found) return kOleErrNotFound;
  // The first type test used the caller's copy; this one uses the entry just read.
  if (e.type != kOleTypeStream) return kOleErrNotAStream;
  cfb_stream* s = static_cast<cfb_stream*>(c_alloc(c, sizeof(cfb_stream)));
  if (s == nullptr) return kErrMemory;
  std::memset(s, 0, sizeof(*s));
  s->list = list;
  s->entry = e.index;
  rc = OleOpenStreamFromEntry(list->handle, 0, &e, &s->stored);
  if (rc != kOk) {
    c_free(c, s);
    return rc;
  }
  s->size = OleGetStreamSize(s->stored);
  *out = s;
  return kOk;
}

code_t cfb_create_stream(cfb_list* list, const char16_t* name, cfb_stream** out) {
  if (out == nullptr) return kErrNullPointer;
  *out = nullptr;
  char narrow[32];
  if (!narrow_name(name, narrow)) return kErrInvalidParameter;
  OleDirEntry e;
  QRESULT rc = OleFindEntry(list->handle, narrow, &e);
  if (rc == kOk) return kOleErrSameName;
  // Only "not found" lets the creation go on; another lookup error does not prove that the name is
  // free.
  if (rc != kOleErrNotFound) return rc;
  cfb* c = list->container;
  cfb_stream* s = static_cast<cfb_stream*>(c_alloc(c, sizeof(cfb_stream)));
  if (s == nullptr) return kErrMemory;
  std::memset(s, 0, sizeof(*s));
  s->list = list;
  s->entry = kOleNoEntry;
  std::memcpy(s->name, narrow, sizeof(narrow));
  *out = s;
  return kOk;
}

code_t cfb_delete_stream(cfb_list* list, const char16_t* name) {
  char narrow[32];
  if (!narrow_name(name, narrow)) return kOleErrNotFound;
  OleDirEntry e;
  QRESULT rc = OleFindEntry(list->handle, narrow, &e);  // exact, case-sensitive
  if (rc != kOk) return rc;
  return OleDeleteStream(list->handle, narrow);
}

// Returns the bytes read and sets *error only on a failure or a short read, so the caller presets
// it. With size 100, position 90 and n 20, it returns 10 and kErrEof.
uint32_t cfb_stream_read(void* stream, void* buffer, uint32_t n, uint32_t position, code_t* error) {
  cfb_stream* s = static_cast<cfb_stream*>(stream);
  if (n == 0) return 0;
  if (position >= s->size) {
    *error = kErrEof;
    return 0;
  }
  uint32_t want = n < s->size - position ? n : s->size - position;
  uint32_t got = 0;
  if (s->stored == nullptr) {
    std::memcpy(buffer, s->content + position, want);
    got = want;
  } else {
    QRESULT rc = OleSeekStream(s->stored, 0, int32_t(position));
    if (rc == kOk) rc = OleReadStream(s->stored, want, buffer, &got);
    if (rc != kOk) {
      *error = rc;
      return 0;
    }
  }
  if (got < n) *error = kErrEof;
  return got;
}

uint32_t cfb_stream_write(void* stream, const void* buffer, uint32_t n, uint32_t position, code_t* error) {
  cfb_stream* s = static_cast<cfb_stream*>(stream);
  if (n == 0) return 0;
  if (s->stored != nullptr) {
    *error = kOleErrNotImplemented;  // stored streams are replaced whole, never written in place
    return 0;
  }
  // The sum is taken in 64 bits; once it passes this limit, the 32-bit position + n below cannot
  // wrap.
  if (uint64_t(position) + n > 0x7FFFFFFFu) {
    *error = kErrInvalidParameter;
    return 0;
  }
  if (code_t rc = reserve(s, position + n); rc != kOk) {
    *error = rc;
    return 0;
  }
  std::memcpy(s->content + position, buffer, n);
  // Overwriting inside the stream leaves its size alone; only a write past the end extends it.
  if (position + n > s->size) s->size = position + n;
  return n;
}

uint32_t cfb_stream_size(void* stream) {
  return stream == nullptr ? 0 : static_cast<cfb_stream*>(stream)->size;
}

code_t cfb_stream_set_size(void* stream, uint32_t size) {
  cfb_stream* s = static_cast<cfb_stream*>(stream);
  if (s->stored != nullptr) return kOleErrNotImplemented;
  if (size > 0x7FFFFFFFu) return kErrInvalidParameter;
  if (code_t rc = reserve(s, size); rc != kOk) return rc;
  // The cut bytes are cleared because the room is kept: growing again without a new block would
  // otherwise bring them back.
  if (size < s->size) std::memset(s->content + size, 0, s->size - size);
  s->size = size;
  return kOk;
}

code_t cfb_stream_close(cfb_stream* s) {
  if (s == nullptr) return kOk;
  cfb* c = s->list->container;
  code_t rc = kOk;
  if (s->stored != nullptr) {
    OleCloseStream(s->stored);
  } else {
    // The container takes a new stream from a file, so the bytes pass through a temporary one. An
    // empty stream skips the write but is still added. The temporary file and the memory go even
    // on failure, so a failed close cannot be repeated.
    VFile temp;
    rc = temp.OpenTemp();
    uint32_t written = 0;
    if (rc == kOk && s->size != 0) rc = temp.Write(s->size, s->content, &written);
    if (rc == kOk) rc = OleWriteStreamFromFile(s->list->handle, s->name, &temp);
    temp.Close();
    temp.Delete();
    c_free(c, s->content);
  }
  c_free(c, s);
  return rc;
}

stream_port cfb_stream_port(cfb_stream* s) {
  return stream_port{cfb_stream_read, cfb_stream_write, cfb_stream_size, cfb_stream_set_size, nullptr, s};
}

}  // namespace sheet
