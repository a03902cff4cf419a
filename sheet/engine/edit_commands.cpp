// The edit session and its commands: build the record, apply it, append it on success.
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/VFile.h"
#include "host/files/Files.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formula/typed_input.h"

namespace sheet {

namespace {

// A record the command owns: released on every path.
struct Owned {
  edit_session* s;
  journal_record r{};
  explicit Owned(edit_session* session, uint32_t kind) : s(session) { r.kind = kind; }
  ~Owned() { journal_record_free(s->j, &r); }
};

wchar* Name(edit_session* s, void* sheet) {
  const wchar* n = sheet != nullptr ? sheet_name(sheet) : nullptr;
  return n != nullptr ? journal_text_dup(s->j, n, -1) : nullptr;
}

// The active sheet's selection, corners ordered; false when it cannot be held as a range.
bool Selection(edit_session* s, void** sheet, cell_range* out, code_t* rc) {
  *sheet = s->workbook != nullptr ? book_active_sheet(s->workbook) : nullptr;
  if (*sheet == nullptr) {
    *rc = kErrUnknown;
    return false;
  }
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet_get_selection_rect(*sheet, &c1, &r1, &c2, &r2);
  if (c1 > c2) std::swap(c1, c2);
  if (r1 > r2) std::swap(r1, r2);
  // A selection past what the journal's ranges hold is refused, not cut.
  if (r2 > 65535 || c2 > 255) {
    *rc = 0x0737173B;
    return false;
  }
  *out = {{uint16_t(r1), uint8_t(c1)}, {uint16_t(r2), uint8_t(c2)}};
  return true;
}

code_t ParseAt(edit_session* s, uint32_t offset, journal_record* r, uint32_t* end = nullptr) {
  return journal_parse_record(s->j, offset, r, end);
}

// ---- the kept base
// The journal's lines are changes to the document as it was opened: a document deleted while
// it is open (by another program; this one holds it open) would leave them nothing to replay
// onto at the next start. So before a session's first change reaches the journal, the document
// is kept beside the journal under kBaseName, as a second name of the same file where the volume
// allows and else as a copy; a new open_file record (another document, or the document saved)
// drops it. The journal's port answers its path (kPortFilePath); without one nothing is kept.

constexpr char16_t kBaseName[] = u"Tallyset_base";

std::u16string BasePath(edit_session* s) {
  stream_port* named = s->host.journal.query != nullptr ? s->host.journal.query(&s->host.journal, kPortFilePath) : nullptr;
  if (named == nullptr || named->context == nullptr) return {};
  std::u16string path(static_cast<const char16_t*>(named->context));
  size_t cut = path.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return {};
  return path.substr(0, cut + 1) + kBaseName;
}

bool FileExists(const std::u16string& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A second name of from, else a copy; an old file at to goes first.
bool KeepFile(const std::u16string& from, const std::u16string& to) {
  DeleteFileW(to.c_str());
  return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) || CopyFileW(from.c_str(), to.c_str(), TRUE);
}

void DropBase(edit_session* s) {
  std::u16string base = BasePath(s);
  if (!base.empty()) DeleteFileW(base.c_str());
  s->base_kept = 0;
}

// The bytes of a port written to a new file at path; a file cut short is deleted.
bool CopyPort(const stream_port& port, const std::u16string& path) {
  if (port.read == nullptr || port.size == nullptr) return false;
  VFile out;
  code_t rc = out.SetPath(path.c_str());
  if (rc == kOk) rc = out.Create();
  if (rc == kOk) rc = out.Open(2);
  uint32_t size = port.size(port.context);
  uint8_t chunk[16384];
  for (uint32_t at = 0; rc == kOk && at < size;) {
    uint32_t n = size - at < sizeof chunk ? size - at : uint32_t(sizeof chunk);
    code_t error = kErrEof;
    uint32_t got = port.read(port.context, chunk, n, at, &error);
    if (got == 0) rc = error != kOk ? error : kErrEof;
    else rc = out.Write(got, chunk, nullptr);
    at += got;
  }
  if (rc == kOk) rc = out.Close();
  if (rc != kOk) out.Delete();
  return rc == kOk;
}

// Once a session, before its first change is journalled; a document that cannot be kept (no
// file, no room) does not stop the edit. A document already gone from its folder is still
// open: its bytes come through the workbook's document port.
void KeepBase(edit_session* s) {
  if (s->base_kept) return;
  s->base_kept = 1;
  std::u16string base = BasePath(s);
  if (base.empty()) return;
  journal_record first;
  if (journal_parse_record(s->j, 0, &first, nullptr) != kOk) return;
  const wchar* name = first.kind == kJournalOpenFile ? first.u.open_file.name : nullptr;
  if (name != nullptr && FileExists(name)) {
    KeepFile(name, base);
  } else if (name != nullptr && s->workbook != nullptr && book_host(s->workbook) != nullptr) {
    DeleteFileW(base.c_str());
    CopyPort(book_host(s->workbook)->document, base);
  }
  journal_record_free(s->j, &first);
}

// Applies the journal's own open_file record. A document that is gone while its base is kept
// is put back under its name from the base and opened; when it cannot be put back (its folder
// gone, a read-only volume), the base itself is opened, so the edits come back either way.
code_t OpenJournalled(edit_session* s, journal_record* open) {
  code_t rc = journal_apply_record(s, open, nullptr, nullptr);
  if (rc == kOk) return kOk;
  const wchar* name = open->u.open_file.name;
  std::u16string base = BasePath(s);
  if (name == nullptr || FileExists(name) || !FileExists(base)) return rc;
  if (KeepFile(base, name) && journal_apply_record(s, open, nullptr, nullptr) == kOk) return kOk;
  journal_record kept = *open;
  kept.u.open_file.name = base.data();
  return journal_apply_record(s, &kept, nullptr, nullptr);
}

code_t UndoStep(edit_session* s, bool append, int32_t* count);
code_t RedoStep(edit_session* s, uint32_t end, bool append, int32_t* count);

// Drops an unfinished last line (a write cut short by a crash), so that the next line does not
// join it.
void TrimTail(edit_session* s) {
  uint32_t end = journal_end(s->j) & ~1u;
  uint32_t at = end;
  while (at >= 2) {
    uint8_t b[2];
    code_t err = kOk;
    if (pstream_read(s->j->stream, b, 2, at - 2, &err) < 2) return;
    if (b[0] == '\n' && b[1] == 0) break;
    at -= 2;
  }
  if (at != journal_end(s->j)) journal_truncate(s->j, at);
}

// Runs the journal's history again from just after its open_file record: each edit is applied,
// each undo and redo line takes back or replays what it did then, so that the workbook (its
// format tables included, which undone edits also filled) and the marks come out as the session
// left them. A line without its line feed (cut short by a crash) ends the history.
code_t ReplayHistory(edit_session* s) {
  s->current = 0;
  code_t rc = journal_next_line(s->j, &s->current);
  if (rc != kOk) return rc;
  uint32_t end = journal_end(s->j);
  for (uint32_t at = s->current; at < end;) {
    uint32_t next = at;
    if (journal_next_line(s->j, &next) != kOk) return kOk;
    int is_undo = 0, is_redo = 0;
    int32_t count = 0, done = 0;
    rc = journal_read_head(s->j, at, &is_undo, &is_redo, &count);
    if (rc != kOk) return rc;
    if (is_undo) {
      rc = UndoStep(s, false, &done);
    } else if (is_redo) {
      rc = RedoStep(s, at, false, &done);
    } else {
      journal_record r;
      rc = ParseAt(s, at, &r);
      if (rc != kOk) return rc;
      done = count = 1;
      if (r.kind == kJournalUndo || r.kind == kJournalRedo || r.kind == kJournalOpenFile) rc = kErrUnknown;
      else rc = journal_apply_record(s, &r, nullptr, nullptr);
      journal_record_free(s->j, &r);
      if (rc == 0x07371738) rc = kOk;
      if (rc == kOk) s->current = next;
    }
    if (rc != kOk) return rc;
    if (done != count) return kErrUnknown;  // the line does not match what the step does now
    at = next;
  }
  return kOk;
}

// Opens the document again and runs the journal's history: after an edit that failed part of
// the way the workbook is again what its journal says.
code_t Reload(edit_session* s) {
  journal_record first;
  code_t rc = ParseAt(s, 0, &first);
  if (rc != kOk) return rc;
  if (first.kind == kJournalOpenFile) rc = OpenJournalled(s, &first);
  else rc = kErrUnknown;
  journal_record_free(s->j, &first);
  if (rc != kOk) return rc;
  return ReplayHistory(s);
}

bool ChangesPartWay(uint32_t kind) {
  return kind == kJournalClearCells || kind == kJournalPasteCopy || kind == kJournalPasteCut ||
         kind == kJournalFormatCells || kind == kJournalHideUnhide || kind == kJournalSort ||
         kind == kJournalInsertSheet || kind == kJournalDeleteSheet || kind == kJournalInsertCells ||
         kind == kJournalDeleteCells || kind == kJournalInsertChart || kind == kJournalEditChart;
}

// A step whose line could not be written (a full volume) is taken back: the journal already
// ends where it did, and the workbook is brought back to what the journal holds by opening the
// document again and running its history, so that what the user sees is what the next start
// replays. Undoing the step in place would not do: the format tables would keep what it added,
// and later records carry XF numbers of those tables.
code_t TakeBack(edit_session* s, code_t error) {
  Reload(s);
  return error;
}

// Applies and, on success, appends the record. A line that the journal cannot take is
// refused before anything changes; an apply that fails part of the way is undone by reloading.
code_t Commit(edit_session* s, journal_record* r, parse_report* report = nullptr,
              const void* extra = nullptr) {
  uint32_t size = journal_record_size(r);
  if (size == UINT32_MAX || uint64_t(journal_end(s->j)) + size > kPagedStreamLimit) return kErrUnknown;
  code_t rc = journal_apply_record(s, r, report, extra);
  if (rc != kOk && rc != 0x07371738) {
    if (ChangesPartWay(r->kind)) Reload(s);
    return rc;
  }
  if (report != nullptr && report->kind != 0) return kOk;  // not journalled
  KeepBase(s);
  code_t w = journal_write_record(s->j, journal_end(s->j), r);
  if (w != kOk) return TakeBack(s, w);
  s->current = journal_end(s->j);
  return rc;
}

// Appends an undo or redo_undo line for a step already made; a line that cannot be written
// takes the step back.
code_t AppendStep(edit_session* s, uint32_t kind, int32_t count) {
  journal_record r{};
  r.kind = kind;
  r.u.step.count = count;
  KeepBase(s);
  code_t rc = journal_write_record(s->j, journal_end(s->j), &r);
  return rc != kOk ? TakeBack(s, rc) : kOk;
}

bool IsMark(uint32_t kind) { return kind == kJournalCut || kind == kJournalCopy; }

// Texts of the existing cells of a block, row-major over a stride.
code_t SaveCells(edit_session* s, void* sheet, uint32_t c1, uint32_t r1, uint32_t c2, uint32_t r2,
                 uint32_t stride, journal_list* out) {
  out->desc.elem_size = sizeof(journal_cell_value);
  for (uint32_t row = r1; row <= r2; ++row)
    for (uint32_t col = c1; col <= c2; ++col) {
      cell_info info{};
      info.flags = kInfoHandle | kInfoNumberFormat | kInfoFormat;
      // A cell that cannot be loaded fails the snapshot: left out, undo would not bring it back.
      if (code_t rc = sheet_get_cell_info(sheet, col, row, &info, session_locale(s)); rc != kOk) return rc;
      if (!(info.flags & kInfoCellExists) || info.cell == nullptr) {
        cell_handle_release(&info.cell);
        continue;
      }
      value_edit_req req{sheet, col, row, &info.cell->content, info.numfmt_text, session_locale(s),
                         book_date1904(s->workbook) ? kEdit1904 : 0u, nullptr};
      operand_edit_text(&req);
      journal_cell_value e{int32_t((row - r1) * stride + (col - c1)),
                           journal_text_dup(s->j, req.text != nullptr ? req.text : u"", -1), info.xf};
      std::free(req.text);
      cell_handle_release(&info.cell);
      if (e.fbar == nullptr || grow_array_push(&out->desc, &out->data, &e) != kOk) {
        journal_text_free(s->j, e.fbar);
        return kErrMemory;
      }
    }
  return kOk;
}

// Whether a formula at (row, col) of its sheet refers to a cell of the range on the sheet.
bool RefersTo(const formula* f, void* own, uint32_t row, uint32_t col, void* sheet, const cell_range& r) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return false;
  auto on = [&](const cell_ref& c) {
    return c.sheet == uintptr_t(sheet) || (c.sheet == kRefSheetSelf && own == sheet);
  };
  for (uint32_t i = 0; i < f->count; ++i) {
    const formula_node* n = &f->nodes[i];
    if (n->kind == kNodeCellRef && on(n->cref)) {
      uint32_t rr, cc;
      ref_resolve(&rr, &cc, &n->cref, row, col);
      if (rr >= r.first.row && rr <= r.last.row && cc >= r.first.col && cc <= r.last.col) return true;
    } else if (n->kind == kNodeConstant && n->operand.kind == kOperandArea && n->operand.u.area != nullptr &&
               on(n->operand.u.area->first)) {
      uint32_t r1, c1, r2, c2;
      ref_resolve(&r1, &c1, &n->operand.u.area->first, row, col);
      ref_resolve(&r2, &c2, &n->operand.u.area->second, row, col);
      if (r1 > r2) std::swap(r1, r2);
      if (c1 > c2) std::swap(c1, c2);
      if (r1 <= r.last.row && r2 >= r.first.row && c1 <= r.last.col && c2 >= r.first.col) return true;
    } else if (n->kind == kNodeEmbedded && RefersTo(&n->sub, own, row, col, sheet, r)) {
      return true;
    } else if (n->kind == kNodeShared && n->ref != nullptr &&
               (static_cast<const shared_formula*>(n->ref)->flags & 1) == 0 &&
               RefersTo(formula_node_shared_formula(n), own, row, col, sheet, r)) {
      return true;  // a member of a shared formula: the group's formula, taken at this cell
    }
  }
  return false;
}

// The formula cells of the workbook (outside the cut range) that refer to the cut range, with
// their formula texts before the paste.
code_t CollectDependents(edit_session* s, void* src, const cell_range& r, journal_list* out) {
  for (uint32_t i = 0; i < book_sheet_count(s->workbook); ++i) {
    void* sheet = book_sheet_at(s->workbook, i);
    cell_list* cells = sheet_cells(sheet);
    if (cells == nullptr) continue;
    cell_iter it;
    cell_iter_init(cells, &it);
    cell_handle h = nullptr;
    while (cell_iter_next(&h, &it) != nullptr) {
      uint32_t col = h->col, row = h->row;
      bool inside = sheet == src && row >= r.first.row && row <= r.last.row && col >= r.first.col &&
                    col <= r.last.col;
      if (inside || row > 65535 || col > 255 || h->content.kind != kOperandFormula ||
          !RefersTo(&h->content.u.formula.f, sheet, row, col, src, r))
        continue;
      value_edit_req req{sheet, col, row, &h->content, nullptr, session_locale(s), 0, nullptr};
      operand_edit_text(&req);
      journal_saved_cell e{uint8_t(col), uint16_t(row), Name(s, sheet),
                           journal_text_dup(s->j, req.text != nullptr ? req.text : u"", -1)};
      std::free(req.text);
      if (e.sheet == nullptr || e.fbar == nullptr || grow_array_push(&out->desc, &out->data, &e) != kOk) {
        journal_text_free(s->j, e.sheet);
        journal_text_free(s->j, e.fbar);
        cell_handle_release(&h);
        return kErrMemory;
      }
    }
    cell_handle_release(&h);
    // A dependent left out would keep naming the cut cells after the paste.
    if (it.error != kOk) return it.error;
  }
  return kOk;
}

}  // namespace

code_t journal_session_open(const host_callbacks* host, edit_session** out) {
  *out = nullptr;
  edit_session* s = static_cast<edit_session*>(host->allocator.alloc(host->allocator.context, sizeof(edit_session)));
  if (s == nullptr) return kErrMemory;
  std::memset(s, 0, sizeof *s);
  s->host = *host;
  code_t rc = journal_open(host, &s->j);
  if (rc != kOk) {
    host->allocator.free(host->allocator.context, s);
    return rc;
  }
  *out = s;
  return kOk;
}

void journal_session_close(edit_session* s) {
  if (s == nullptr) return;
  journal_free(s->j);
  s->host.allocator.free(s->host.allocator.context, s);
}

code_t journal_write_open_record(edit_session* s, const wchar* name, const wchar* stamp) {
  journal_record r{};
  r.kind = kJournalOpenFile;
  r.u.open_file.name = const_cast<wchar*>(name);
  r.u.open_file.modified = const_cast<wchar*>(stamp);
  code_t rc = journal_write_record(s->j, 0, &r);
  DropBase(s);  // the base of the lines that went
  if (rc != kOk) return rc;
  s->current = journal_end(s->j);
  return kOk;
}

void journal_reset(edit_session* s) {
  if (s == nullptr) return;
  journal_truncate(s->j, 0);
  DropBase(s);
  s->current = 0;
}

code_t cmd_open_file(edit_session* s, const wchar* name, const wchar* stamp) {
  bool keep = false;
  if (journal_end(s->j) > 0) {
    journal_record first;
    if (ParseAt(s, 0, &first) == kOk) {
      keep = first.kind == kJournalOpenFile && wstr_cmp(first.u.open_file.name, name) == 0 &&
             (stamp == nullptr || first.u.open_file.modified == nullptr ||
              wstr_cmp(first.u.open_file.modified, stamp) == 0);
      journal_record_free(s->j, &first);
    }
  }
  journal_record open{};
  open.kind = kJournalOpenFile;
  open.u.open_file.name = const_cast<wchar*>(name);
  open.u.open_file.modified = const_cast<wchar*>(stamp);
  code_t rc = keep ? OpenJournalled(s, &open) : journal_apply_record(s, &open, nullptr, nullptr);
  if (rc != kOk) return rc;
  if (keep) {
    s->base_kept = FileExists(BasePath(s)) ? 1 : 0;
    s->current = 0;
    rc = journal_next_line(s->j, &s->current);
  } else {
    rc = journal_write_open_record(s, name, stamp);
  }
  if (rc != kOk) {
    journal_truncate(s->j, s->current);
    return rc;
  }
  rc = keep ? ReplayHistory(s) : kOk;
  // What could not be replayed is dropped: the journal ends where the workbook stands.
  if (rc != kOk) journal_truncate(s->j, s->current);
  else TrimTail(s);
  return rc;
}

int journal_has_changes(edit_session* s) {
  uint32_t at = s->current;
  while (at > 0) {
    uint32_t found = 0;
    if (journal_find_undo(s->j, at, &found) != kOk || found >= at) return 0;
    journal_record r;
    if (ParseAt(s, found, &r) != kOk) return 0;
    uint32_t k = r.kind;
    journal_record_free(s->j, &r);
    if ((k >= 3 && k <= 12) || (k >= 14 && k <= 22)) return 1;
    at = found;
  }
  return 0;
}

int journal_no_paste_source(edit_session* s) { return !s->cut_mark && !s->copy_mark; }

int journal_nothing_to_undo(edit_session* s) {
  uint32_t at = s->current;
  while (at > 0) {
    uint32_t found = 0;
    if (journal_find_undo(s->j, at, &found) != kOk || found >= at) return 0;
    journal_record r;
    if (ParseAt(s, found, &r) != kOk) return 0;
    uint32_t k = r.kind;
    journal_record_free(s->j, &r);
    if (k != kJournalOpenFile && !IsMark(k)) return 0;
    at = found;
  }
  return 1;
}

int journal_nothing_to_redo(edit_session* s) {
  uint32_t end = journal_end(s->j);
  uint32_t at = s->current;
  for (int round = 0; round < 1000000; ++round) {
    uint32_t live = 0, redo = 0;
    if (journal_find_redo(s->j, at, &live, &redo) != kOk) return 0;
    uint32_t next = live < end ? live : redo;
    if (next >= end) return 1;
    journal_record r;
    uint32_t past = 0;
    if (ParseAt(s, next, &r, &past) != kOk) return 0;
    uint32_t k = r.kind;
    journal_record_free(s->j, &r);
    if (k == kJournalOpenFile) return 1;
    if (!IsMark(k)) return 0;
    at = past;  // a mark counts only with the edit after it
  }
  return 1;
}

code_t cmd_edit_cell(edit_session* s, const wchar* text, uint32_t length, parse_report* report) {
  void* sheet = nullptr;
  cell_range sel;
  code_t rc = kOk;
  if (!Selection(s, &sheet, &sel, &rc)) return rc;
  Owned o(s, kJournalEditCell);
  auto& e = o.r.u.edit;
  e.sheet = Name(s, sheet);
  e.col = sel.first.col;
  e.row = sel.first.row;
  e.new_text = journal_text_dup(s->j, text, int32_t(length));
  e.new_length = int32_t(length);
  if (e.sheet == nullptr || e.new_text == nullptr) return kErrMemory;
  cell_info info{};
  info.flags = kInfoHandle | kInfoNumberFormat | kInfoFormat;
  // Without the old text, undo would clear the cell instead of giving it back.
  if ((rc = sheet_get_cell_info(sheet, e.col, e.row, &info, session_locale(s))) != kOk) return rc;
  if ((info.flags & kInfoCellExists) && info.cell != nullptr) {
    value_edit_req req{sheet, uint32_t(e.col), uint32_t(e.row), &info.cell->content, info.numfmt_text,
                       session_locale(s), book_date1904(s->workbook) ? kEdit1904 : 0u, nullptr};
    operand_edit_text(&req);
    e.old_text = journal_text_dup(s->j, req.text != nullptr ? req.text : u"", -1);
    std::free(req.text);
    e.old_format = info.numfmt_id;
  }
  cell_handle_release(&info.cell);
  parse_report local{};
  return Commit(s, &o.r, report != nullptr ? report : &local);
}

code_t cmd_clear_cells(edit_session* s) {
  void* sheet = nullptr;
  Owned o(s, kJournalClearCells);
  code_t rc = kOk;
  if (!Selection(s, &sheet, &o.r.u.clear.range, &rc)) return rc;
  auto& c = o.r.u.clear;
  c.sheet = Name(s, sheet);
  if (c.sheet == nullptr) return kErrMemory;
  journal_list values{};
  rc = SaveCells(s, sheet, c.range.first.col, c.range.first.row, c.range.last.col, c.range.last.row,
                 uint32_t(c.range.last.col - c.range.first.col + 1), &values);
  c.cells.desc.elem_size = sizeof(journal_cell_text);
  const auto* v = static_cast<const journal_cell_value*>(values.data);
  for (uint32_t i = 0; i < values.desc.count; ++i) {
    journal_cell_text t{v[i].idx, v[i].fbar};
    if (rc == kOk && grow_array_push(&c.cells.desc, &c.cells.data, &t) == kOk) continue;
    journal_text_free(s->j, v[i].fbar);
    rc = kErrMemory;
  }
  grow_array_free(&values.desc, &values.data);
  if (rc != kOk) return rc;
  return Commit(s, &o.r);
}

code_t cmd_change_cell_size(edit_session* s, void* sheet, int32_t row, int32_t col, int32_t col_width,
                            int32_t row_height) {
  Owned o(s, kJournalCellSize);
  auto& z = o.r.u.size;
  z.sheet = Name(s, sheet);
  if (z.sheet == nullptr) return kErrMemory;
  if (col_width == -1) {
    z.is_col = 0;
    z.index = row;
    z.from = int32_t(sheet_row_height(sheet, uint32_t(row), nullptr));
    z.to = row_height;
  } else {
    z.is_col = 1;
    z.index = col;
    z.from = int32_t(sheet_col_width(sheet, uint32_t(col), nullptr));
    z.to = col_width;
  }
  return Commit(s, &o.r);
}

static code_t Mark(edit_session* s, uint32_t kind) {
  void* sheet = nullptr;
  Owned o(s, kind);
  code_t rc = kOk;
  if (!Selection(s, &sheet, &o.r.u.mark.range, &rc)) return rc;
  o.r.u.mark.sheet = Name(s, sheet);
  if (o.r.u.mark.sheet == nullptr) return kErrMemory;
  return Commit(s, &o.r);
}

code_t cmd_cut(edit_session* s) { return Mark(s, kJournalCut); }
code_t cmd_copy(edit_session* s) { return Mark(s, kJournalCopy); }

code_t cmd_paste(edit_session* s) {
  if (!s->cut_mark && !s->copy_mark) return 0x07371712;
  void* dst = nullptr;
  Owned o(s, s->cut_mark ? kJournalPasteCut : kJournalPasteCopy);
  auto& p = o.r.u.paste;
  code_t rc = kOk;
  if (!Selection(s, &dst, &p.dst_range, &rc)) return rc;
  p.src_range = s->mark_range;
  p.src_sheet = Name(s, s->mark_sheet);
  p.dst_sheet = Name(s, dst);
  if (p.src_sheet == nullptr || p.dst_sheet == nullptr) return kErrUnknown;
  cell_range target;
  rc = paste_target_range(s->cut_mark, &o.r, &target);
  if (rc != kOk) return rc;
  if (controller_range_has_locked_cell(dst, target.first.col, target.first.row, target.last.col,
                                       target.last.row))
    return 0x07371719;
  step_array merged{sizeof(merged_range), 0, 0, 10, nullptr};
  if (sheet_get_merged_ranges(dst, &merged) == kOk) {
    const auto* m = static_cast<const merged_range*>(merged.data);
    for (uint32_t i = 0; i < merged.count; ++i) {
      cell_range mr{{uint16_t(m[i].first_row), uint8_t(m[i].first_col)},
                    {uint16_t(m[i].last_row), uint8_t(m[i].last_col)}};
      if (m[i].first_row <= 65535 && m[i].first_col <= 255 && range_overlap(&mr, &target)) {
        step_array_free(&merged);
        return 0x07371722;
      }
    }
  }
  step_array_free(&merged);
  rc = range_snapshot(s, s->mark_sheet, &p.src_range, &p.src_cells);
  if (rc == kOk) rc = range_snapshot(s, dst, &target, &p.dst_cells);
  if (rc != kOk) return rc;
  p.saved.desc.elem_size = sizeof(journal_saved_cell);
  if (s->cut_mark) rc = CollectDependents(s, s->mark_sheet, p.src_range, &p.saved);
  if (rc != kOk) return rc;
  rc = Commit(s, &o.r);
  if (rc == kSheetErrCircular) {
    code_t back = range_restore(s, &p.dst_cells, p.dst_sheet, &target);
    return back != kOk ? back : kSheetErrCircular;
  }
  return rc;
}

code_t cmd_format_cells(edit_session* s, const journal_format_change* change) {
  void* sheet = book_active_sheet(s->workbook);
  if (sheet == nullptr) return kErrUnknown;
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet_get_selection_rect(sheet, &c1, &r1, &c2, &r2);
  if (r1 > 65535 || r2 > 65535 || c1 > 255 || c2 > 255) return 0x0737173B;
  Owned o(s, kJournalFormatCells);
  auto& f = o.r.u.format;
  f.sheet = Name(s, sheet);
  if (f.sheet == nullptr) return kErrMemory;
  f.first = {uint16_t(r1), uint8_t(c1)};
  f.last = {uint16_t(r2), uint8_t(c2)};
  f.change = *change;
  f.change.number_format = change->number_format ? journal_text_dup(s->j, change->number_format, -1) : nullptr;
  f.change.font = change->font ? journal_text_dup(s->j, change->font, -1) : nullptr;
  chunk_array_setup(&f.old_xf, &s->j->allocator, 4, 0, 0);
  if (c1 > c2) std::swap(c1, c2);
  if (r1 > r2) std::swap(r1, r2);
  uint64_t cells = uint64_t(c2 - c1 + 1) * (r2 - r1 + 1);
  code_t rc = chunk_array_insert_n(&f.old_xf, uint32_t(cells));
  if (rc != kOk) return rc;
  uint32_t k = 0;
  for (uint32_t row = r1; row <= r2; ++row)
    for (uint32_t col = c1; col <= c2; ++col, ++k) {
      cell_info info{};
      info.flags = kInfoHandle | kInfoFormat;
      if ((rc = sheet_get_cell_info(sheet, col, row, &info, session_locale(s))) != kOk) return rc;
      *static_cast<int32_t*>(chunk_array_at(&f.old_xf, k)) = (info.flags & kInfoCellExists) ? info.xf : -1;
      cell_handle_release(&info.cell);
    }
  return Commit(s, &o.r);
}

code_t cmd_hide_unhide(edit_session* s, int32_t first_row, int32_t last_row, int32_t first_col,
                       int32_t last_col, int hide) {
  void* sheet = book_active_sheet(s->workbook);
  Owned o(s, kJournalHideUnhide);
  auto& h = o.r.u.span;
  h.sheet = Name(s, sheet);
  if (h.sheet == nullptr) return kErrUnknown;
  bool rows = first_row != -1 && last_row != -1;
  h.flags = (hide ? 1u : 0u) | (rows ? 2u : 0u);
  h.from = rows ? first_row : first_col;
  h.to = rows ? last_row : last_col;
  if (h.from < 0 || h.to < h.from) return kErrUnknown;
  // Undo inverts the hide bit, so the span is narrowed to the rows or columns that change:
  // one already in the asked state would otherwise change state when the step is undone.
  auto state = [&](int32_t i) {
    return rows ? sheet_row_hidden(sheet, uint32_t(i)) != 0 : sheet_col_hidden(sheet, uint32_t(i) & 0xFF) != 0;
  };
  while (h.from <= h.to && state(h.from) == (hide != 0)) ++h.from;
  while (h.to >= h.from && state(h.to) == (hide != 0)) --h.to;
  if (h.from > h.to) return kOk;
  return Commit(s, &o.r);
}

code_t cmd_protection(edit_session* s, int32_t protect) {
  void* sheet = book_active_sheet(s->workbook);
  // Undo inverts the state: a step that changes nothing is not journalled.
  if (sheet != nullptr && (sheet_is_protected(sheet) != 0) == (protect != 0)) return kOk;
  Owned o(s, kJournalProtection);
  o.r.u.protection.sheet = Name(s, sheet);
  if (o.r.u.protection.sheet == nullptr) return kErrUnknown;
  o.r.u.protection.protect = protect;
  return Commit(s, &o.r);
}

code_t cmd_sort(edit_session* s, const sort_request* request) {
  void* sheet = book_active_sheet(s->workbook);
  if (sheet == nullptr) return kErrUnknown;
  if (request->first_row < 0 || request->first_col < 0 || request->last_row > 65535 ||
      request->last_col > 255 || request->last_row < request->first_row || request->last_col < request->first_col)
    return 0x0737173B;
  if (request->last_row == request->first_row) return kOk;
  uint16_t* order = nullptr;
  uint32_t count = 0;
  int changed = 0;
  code_t rc = sort_find_order(sheet, request, &order, &count, &changed);
  if (rc != kOk) return rc;
  Owned o(s, kJournalSort);
  auto& so = o.r.u.sort;
  so.order = order;
  so.order_count = count;
  if (!changed) return kOk;
  so.sheet = Name(s, sheet);
  if (so.sheet == nullptr) return kErrMemory;
  so.range = {{uint16_t(request->first_row), uint8_t(request->first_col)},
              {uint16_t(request->last_row), uint8_t(request->last_col)}};
  so.cells.desc.elem_size = sizeof(journal_cell_value);
  uint32_t w = uint32_t(request->last_col - request->first_col + 1);
  for (int32_t row = request->first_row; row <= request->last_row && rc == kOk; ++row) {
    if (sheet_row_hidden(sheet, uint32_t(row))) continue;
    journal_list one{};
    rc = SaveCells(s, sheet, uint32_t(request->first_col), uint32_t(row), uint32_t(request->last_col),
                   uint32_t(row), w, &one);
    const auto* v = static_cast<const journal_cell_value*>(one.data);
    for (uint32_t i = 0; i < one.desc.count; ++i) {
      journal_cell_value e = v[i];
      e.idx += int32_t(uint32_t(row - request->first_row) * w);
      if (rc == kOk && grow_array_push(&so.cells.desc, &so.cells.data, &e) == kOk) continue;
      journal_text_free(s->j, e.fbar);
      rc = kErrMemory;
    }
    grow_array_free(&one.desc, &one.data);
  }
  if (rc != kOk) return rc;
  return Commit(s, &o.r);
}

code_t cmd_rename_sheet(edit_session* s, void* sheet, const wchar* name) {
  Owned o(s, kJournalRenameSheet);
  o.r.u.rename.old_name = Name(s, sheet);
  o.r.u.rename.new_name = journal_text_dup(s->j, name != nullptr ? name : u"", -1);
  if (o.r.u.rename.old_name == nullptr || o.r.u.rename.new_name == nullptr) return kErrMemory;
  return Commit(s, &o.r);
}

code_t cmd_insert_sheet(edit_session* s, uint32_t index, const calc_locale* locale) {
  Owned o(s, kJournalInsertSheet);
  void* at = index < book_sheet_count(s->workbook) ? book_sheet_at(s->workbook, index) : nullptr;
  o.r.u.sheet_name.name = at != nullptr ? Name(s, at) : journal_text_dup(s->j, u"", 0);
  if (o.r.u.sheet_name.name == nullptr) return kErrMemory;
  return Commit(s, &o.r, nullptr, locale);
}

code_t cmd_delete_sheet(edit_session* s, void* sheet) {
  Owned o(s, kJournalDeleteSheet);
  o.r.u.sheet_name.name = Name(s, sheet);
  if (o.r.u.sheet_name.name == nullptr) return kErrUnknown;
  return Commit(s, &o.r);
}

namespace {

// The fields insert_chart and edit_chart share.
code_t ChartFields(edit_session* s, journal_record* r, int32_t type, void* sheet, int32_t first_row,
                   int32_t first_col, int32_t last_row, int32_t last_col, const wchar* title,
                   const wchar* x_title, const wchar* y_title, uint8_t by_row, const wchar* const* titles,
                   uint16_t count) {
  auto& c = r->u.chart;
  for (int32_t v : {first_row, last_row})
    if (v < 0 || v > 65535) return 0x0737173B;
  for (int32_t v : {first_col, last_col})
    if (v < 0 || v > 255) return 0x0737173B;
  if (count != 0 && titles == nullptr) return kErrUnknown;
  c.type = type;
  c.range = {{uint16_t(first_row), uint8_t(first_col)}, {uint16_t(last_row), uint8_t(last_col)}};
  c.by_row = by_row;
  c.sheet = Name(s, sheet);
  c.chart_title = journal_text_dup(s->j, title != nullptr ? title : u"", -1);
  c.x_title = journal_text_dup(s->j, x_title != nullptr ? x_title : u"", -1);
  c.y_title = journal_text_dup(s->j, y_title != nullptr ? y_title : u"", -1);
  if (c.sheet == nullptr || c.chart_title == nullptr || c.x_title == nullptr || c.y_title == nullptr)
    return sheet == nullptr ? kErrUnknown : kErrMemory;
  if (count == 0) return kOk;
  c.titles = static_cast<wchar**>(std::calloc(count, sizeof(wchar*)));
  if (c.titles == nullptr) return kErrMemory;
  c.title_count = count;
  for (uint32_t i = 0; i < count; ++i)
    if ((c.titles[i] = journal_text_dup(s->j, titles[i] != nullptr ? titles[i] : u"", -1)) == nullptr)
      return kErrMemory;
  return kOk;
}

}  // namespace

code_t cmd_insert_chart(edit_session* s, int32_t type, void* sheet, int32_t first_row, int32_t first_col,
                        int32_t last_row, int32_t last_col, const wchar* title, const wchar* x_title,
                        const wchar* y_title, uint8_t series_direction_is_row, const wchar* const* series_titles,
                        uint16_t count, const calc_locale* locale) {
  Owned o(s, kJournalInsertChart);
  code_t rc = ChartFields(s, &o.r, type, sheet, first_row, first_col, last_row, last_col, title, x_title,
                          y_title, series_direction_is_row, series_titles, count);
  return rc != kOk ? rc : Commit(s, &o.r, nullptr, locale);
}

code_t cmd_edit_chart(edit_session* s, int32_t type, int32_t chart_index, void* sheet, int32_t first_row,
                      int32_t first_col, int32_t last_row, int32_t last_col, const wchar* title,
                      const wchar* x_title, const wchar* y_title, uint8_t series_direction_is_row,
                      const wchar* const* series_titles, uint16_t count) {
  Owned o(s, kJournalEditChart);
  o.r.u.chart.holder = Name(s, book_active_sheet(s->workbook));
  if (o.r.u.chart.holder == nullptr) return kErrUnknown;
  o.r.u.chart.chart_idx = chart_index;
  code_t rc = ChartFields(s, &o.r, type, sheet, first_row, first_col, last_row, last_col, title, x_title,
                          y_title, series_direction_is_row, series_titles, count);
  return rc != kOk ? rc : Commit(s, &o.r);
}

code_t cmd_insert_cells(edit_session* s, void* sheet, int32_t row, int32_t col, int32_t count) {
  Owned o(s, kJournalInsertCells);
  auto& c = o.r.u.cells;
  c.sheet = Name(s, sheet);
  if (c.sheet == nullptr) return kErrMemory;
  c.row = row;
  c.col = int16_t(col);
  c.count = count;
  return Commit(s, &o.r);
}

code_t cmd_delete_cells(edit_session* s, void* sheet, int32_t row, int32_t col, int32_t count) {
  if (count < 1 || (col == -1 ? row < 0 : row != -1 || col < 0)) return kErrUnknown;
  Owned o(s, kJournalDeleteCells);
  auto& c = o.r.u.cells;
  c.sheet = Name(s, sheet);
  if (c.sheet == nullptr) return kErrMemory;
  c.row = row;
  c.col = int16_t(col);
  c.count = count;
  bool rows = col == -1;
  auto size = [&](int32_t i) {
    return int32_t(rows ? sheet_row_height(sheet, uint32_t(row + i), nullptr) : sheet_col_width(sheet, uint32_t(col + i), nullptr));
  };
  if (count == 1) {
    c.sizes.single = size(0);
  } else {
    c.sizes.array = static_cast<int32_t*>(std::malloc(size_t(count) * sizeof(int32_t)));
    if (c.sizes.array == nullptr) return kErrMemory;
    for (int32_t i = 0; i < count; ++i) c.sizes.array[i] = size(i);
  }
  uint32_t used_cols = sheet_col_count(sheet), used_rows = sheet_row_count(sheet);
  c.count_len = int32_t(rows ? used_cols : used_rows);
  code_t rc = kOk;
  if (c.count_len > 0) {
    // The block of deleted cells, row by row over its own width.
    uint32_t c1 = rows ? 0 : uint32_t(col), r1 = rows ? uint32_t(row) : 0;
    uint32_t c2 = rows ? used_cols - 1 : uint32_t(col + count - 1), r2 = rows ? uint32_t(row + count - 1) : used_rows - 1;
    if (c2 > 255) c2 = 255;
    if (r2 > 65535) r2 = 65535;
    journal_list cells{};
    rc = SaveCells(s, sheet, c1, r1, c2, r2, c2 - c1 + 1, &cells);
    // Renumbered as the record counts them: row offset x stride + column offset for rows,
    // column offset x stride + row offset for columns.
    auto* e = static_cast<journal_cell_value*>(cells.data);
    for (uint32_t i = 0; i < cells.desc.count; ++i) {
      uint32_t ro = uint32_t(e[i].idx) / (c2 - c1 + 1), co = uint32_t(e[i].idx) % (c2 - c1 + 1);
      e[i].idx = int32_t(rows ? ro * uint32_t(c.count_len) + co : co * uint32_t(c.count_len) + ro);
    }
    c.cells = cells;
  }
  if (rc != kOk) return rc;
  return Commit(s, &o.r);
}

namespace {

// One undo step from the current offset; appends its undo line when asked (a replay of the
// journal's history does not). *count receives the number of records taken back.
code_t UndoStep(edit_session* s, bool append, int32_t* count) {
  std::vector<journal_record> taken;
  std::vector<uint32_t> offsets;
  auto release = [&] {
    for (journal_record& r : taken) journal_record_free(s->j, &r);
  };
  uint32_t at = s->current;
  code_t rc = kOk;
  for (;;) {
    uint32_t found = 0;
    rc = journal_find_undo(s->j, at, &found);
    if (rc != kOk) break;
    if (found >= at) {
      rc = kErrUnknown;
      break;
    }
    journal_record r;
    rc = ParseAt(s, found, &r);
    if (rc != kOk) break;
    if (r.kind == kJournalOpenFile) {
      journal_record_free(s->j, &r);
      break;
    }
    uint32_t k = r.kind;
    if (k == 6 || k == 7 || k == 8 || k == 9 || k == 21 || k == 22) {
      journal_record_free(s->j, &r);
      release();
      return 0x0737171C;
    }
    taken.push_back(r);
    offsets.push_back(found);
    at = found;
    if (!IsMark(k)) break;
  }
  if (rc == kErrUnknown && !taken.empty()) rc = kOk;
  bool real = false;
  for (const journal_record& r : taken) real = real || !IsMark(r.kind);
  if (rc == kOk && !real) rc = 0x0737171B;
  if (rc != kOk) {
    release();
    return rc == kErrUnknown && taken.empty() ? 0x0737171B : rc;
  }
  // Newest first: the gathering went backwards.
  for (journal_record& r : taken) {
    rc = journal_undo_record(s, &r);
    if (rc != kOk) break;
  }
  if (rc == kOk) {
    s->current = offsets.back();
    *count = int32_t(taken.size());
    if (append) rc = AppendStep(s, kJournalUndo, *count);
  }
  release();
  return rc;
}

// One redo step as the journal stood when it ended at end.
code_t RedoStep(edit_session* s, uint32_t end, bool append, int32_t* count) {
  std::vector<journal_record> gathered;
  auto release = [&] {
    for (journal_record& r : gathered) journal_record_free(s->j, &r);
  };
  uint32_t at = s->current, past = s->current;
  code_t rc = kOk;
  for (;;) {
    uint32_t live = 0, redo = 0;
    rc = journal_find_redo_before(s->j, at, end, &live, &redo);
    if (rc != kOk) break;
    uint32_t next = live < end ? live : redo;
    if (next >= end) break;
    journal_record r;
    uint32_t stop = 0;
    rc = ParseAt(s, next, &r, &stop);
    if (rc != kOk) break;
    if (r.kind == kJournalOpenFile) {
      journal_record_free(s->j, &r);
      break;
    }
    past = next;
    rc = journal_next_line(s->j, &past);
    if (rc != kOk) {
      journal_record_free(s->j, &r);
      break;
    }
    gathered.push_back(r);
    at = past;
    if (!IsMark(r.kind)) break;
  }
  bool real = false;
  for (const journal_record& r : gathered) real = real || !IsMark(r.kind);
  if (rc == kOk && !real) rc = 0x0737171D;
  if (rc != kOk) {
    release();
    return rc;
  }
  for (journal_record& r : gathered) {
    rc = journal_apply_record(s, &r, nullptr, nullptr);
    if (rc == 0x07371738) rc = kOk;
    if (rc != kOk) break;
  }
  if (rc == kOk) {
    s->current = past;
    *count = int32_t(gathered.size());
    if (append) rc = AppendStep(s, kJournalRedo, *count);
  }
  release();
  return rc;
}

}  // namespace

code_t cmd_undo(edit_session* s) {
  int32_t count = 0;
  return UndoStep(s, true, &count);
}

code_t cmd_redo(edit_session* s) {
  int32_t count = 0;
  return RedoStep(s, journal_end(s->j), true, &count);
}

}  // namespace sheet
