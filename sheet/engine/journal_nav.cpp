// The journal object and the walks over its lines.
#include <cstring>

#include "sheet/engine/journal.h"

namespace sheet {

namespace {

// One code unit at a byte offset; false when the stream ends there or the read fails.
bool ReadUnit(journal* j, uint32_t offset, wchar* out, code_t* rc) {
  uint8_t b[2];
  code_t err = kOk;
  uint32_t got = pstream_read(j->stream, b, 2, offset, &err);
  // Half a code unit left at the end counts as the end, so no unit is ever built from a single
  // byte.
  if (got < 2) {
    *rc = err != kOk ? err : kErrEof;
    return false;
  }
  *out = static_cast<wchar>(b[0] | (b[1] << 8));
  return true;
}

// A prefix test only: *at is set just past the word, and the caller must check the unit there,
// which keeps "undone" from passing as "undo".
bool Begins(const wchar* text, uint32_t n, const char* word, uint32_t* at) {
  uint32_t i = 0;
  for (; word[i] != 0; ++i)
    if (i >= n || text[i] != static_cast<wchar>(word[i])) return false;
  *at = i;
  return true;
}

}  // namespace

code_t journal_open(const host_callbacks* host, journal** out) {
  *out = nullptr;
  const host_allocator& a = host->allocator;
  journal* j = static_cast<journal*>(a.alloc(a.context, sizeof(journal)));
  if (j == nullptr) return kErrMemory;
  std::memset(j, 0, sizeof *j);
  j->port = host->journal;
  j->allocator = a;
  code_t rc = pstream_open(&j->port, &j->allocator, 1, &j->stream);
  if (rc != kOk) {
    a.free(a.context, j);
    return rc;
  }
  *out = j;
  return kOk;
}

void journal_free(journal* j) {
  if (j == nullptr) return;
  // The stream was opened on the port and allocator inside the journal, so it is closed before
  // that memory goes.
  pstream_close(&j->stream);
  j->allocator.free(j->allocator.context, j);
}

uint32_t journal_end(journal* j) { return j != nullptr ? pstream_size(j->stream) : 0; }

void journal_truncate(journal* j, uint32_t offset) {
  if (j == nullptr || j->stream == nullptr) return;
  pstream_truncate(j->stream, offset);
  pstream_flush(j->stream);
}

// *offset moves only on success. A last line without its line feed gives kErrEof, which
// journal_find_redo_before takes as the end of its walk.
code_t journal_next_line(journal* j, uint32_t* offset) {
  uint32_t at = *offset;
  for (;;) {
    wchar c;
    code_t rc = kOk;
    if (!ReadUnit(j, at, &c, &rc)) return rc;
    at += 2;
    if (c == u'\n') break;
  }
  *offset = at;
  return kOk;
}

// With the lines "ab" and "cd" and *offset at 12, the first scan stops on the line feed at 10, the
// second finds the one at 4, and *offset becomes 6. With no line feed before the offset the result
// is kErrUnknown.
code_t journal_prev_line(journal* j, uint32_t* offset) {
  uint32_t at = *offset & ~1u;
  // The line feed that ends the previous line.
  for (;;) {
    if (at < 2) return kErrUnknown;
    at -= 2;
    wchar c;
    code_t rc = kOk;
    if (!ReadUnit(j, at, &c, &rc)) return rc;
    if (c == u'\n') break;
  }
  // The line feed before that one, or the start of the file.
  while (at >= 2) {
    wchar c;
    code_t rc = kOk;
    if (!ReadUnit(j, at - 2, &c, &rc)) return rc;
    if (c == u'\n') break;
    at -= 2;
  }
  *offset = at;
  return kOk;
}

code_t journal_read_head(journal* j, uint32_t offset, int* is_undo, int* is_redo, int32_t* count) {
  uint8_t bytes[64];
  code_t err = kOk;
  uint32_t got = pstream_read(j->stream, bytes, sizeof bytes, offset, &err);
  // A short read is normal near the end of the stream; only an error other than end of file stops
  // the walk.
  if (got < sizeof bytes && err != kOk && err != kErrEof) return err;
  wchar text[33];
  uint32_t n = got / 2;
  for (uint32_t i = 0; i < n; ++i) text[i] = static_cast<wchar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  text[n] = 0;
  *is_undo = *is_redo = 0;
  *count = 0;
  uint32_t at = 0;
  int* flag = nullptr;
  if (Begins(text, n, "undo", &at) && at < n && (text[at] == u'\n' || text[at] == u' '))
    flag = is_undo;
  else if (Begins(text, n, "redo_undo", &at) && at < n && (text[at] == u'\n' || text[at] == u' '))
    flag = is_redo;
  if (flag == nullptr) return kOk;
  if (text[at] == u'\n') {
    *flag = 1;
    *count = 1;
    return kOk;
  }
  int64_t value = 0;
  for (++at; at < n; ++at) {
    wchar c = text[at];
    if (c == u'\n') {
      // "undo 12" gives a count of 12, while "undo 0" and a space with no digits after it are both
      // refused here.
      if (value == 0) return kErrUnknown;
      *flag = 1;
      *count = static_cast<int32_t>(value);
      return kOk;
    }
    if (c < u'0' || c > u'9') return kErrUnknown;
    value = value * 10 + (c - u'0');
    if (value > INT32_MAX) return kErrUnknown;
  }
  return kErrUnknown;  // no line feed within 32 code units
}

// Walks back, keeping a balance of lines still to be skipped: an undo adds its count, a redo takes
// its count off, an ordinary line takes one off. For the lines A, B, undo the balance runs 1, 0,
// -1, so A is found. When nothing is left to undo, *found stays equal to offset and the result is
// still kOk.
code_t journal_find_undo(journal* j, uint32_t offset, uint32_t* found) {
  *found = offset;
  if (offset == 0) return kOk;
  int64_t balance = 0;
  uint32_t at = offset;
  while (at > 0) {
    code_t rc = journal_prev_line(j, &at);
    if (rc != kOk) return rc;
    int is_undo, is_redo;
    int32_t count;
    rc = journal_read_head(j, at, &is_undo, &is_redo, &count);
    if (rc != kOk) return rc;
    if (is_undo) {
      balance += count;
    } else if (is_redo) {
      balance -= count;
    } else {
      balance -= 1;
      if (balance == -1) {
        *found = at;
        return kOk;
      }
    }
  }
  return kOk;
}

code_t journal_find_redo(journal* j, uint32_t offset, uint32_t* live, uint32_t* redo) {
  return journal_find_redo_before(j, offset, journal_end(j), live, redo);
}

// The balance is the number of ordinary lines after offset still in effect. For A, undo it ends at
// 0, so *live is end and *redo is the start of A; for A, undo, B it ends at 1 and both are the
// start of B.
code_t journal_find_redo_before(journal* j, uint32_t offset, uint32_t end, uint32_t* live,
                                uint32_t* redo) {
  if (end > journal_end(j)) end = journal_end(j);
  *live = offset;
  if (redo != nullptr) *redo = end;
  if (offset >= end) return kOk;
  int64_t balance = 0;
  uint32_t candidate = end;
  uint32_t at = offset;
  while (at < end) {
    uint32_t next = at;
    code_t rc = journal_next_line(j, &next);
    // A last line without its line feed (a write cut short by a crash) is not part of the
    // journal yet.
    if (rc == kErrEof) break;
    if (rc != kOk) return rc;
    int is_undo, is_redo;
    int32_t count;
    rc = journal_read_head(j, at, &is_undo, &is_redo, &count);
    if (rc != kOk) return rc;
    bool ordinary = !is_undo && !is_redo;
    // Tested before the balance changes, so the candidate is the line that starts a new run, not a
    // later line of that run.
    if (balance == 0 && ordinary) candidate = at;
    if (ordinary)
      balance += 1;
    else if (is_undo)
      balance -= count;
    else
      balance += count;
    at = next;
  }
  *live = balance > 0 ? candidate : end;
  if (redo != nullptr) *redo = candidate;
  return kOk;
}

}  // namespace sheet
