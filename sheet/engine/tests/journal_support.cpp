/*
 * Test support for the journal: JournalHost runs one over a byte store that the test can read or
 * replace as UTF-16 text. SampleRecord fills a record of a given kind in one of two variants,
 * Append writes a record at the journal's end, and DescribeRecord flattens a record into strings,
 * so that two records can be compared by content rather than by pointer. The bytes in the store
 * outlive each Reopen, which swaps only the journal object above them. SampleRecord and
 * DescribeRecord switch over the same kinds, so a field added to a kind has to go into both to be
 * exercised.
 */
#include "sheet/engine/tests/journal_support.h"

#include <cstdlib>
#include <cstring>

namespace sheet_test {

using namespace sheet;

// The host's journal port and allocator have to be in place before Reopen, because journal_open is
// handed the host.
JournalHost::JournalHost() {
  host.journal = store.Port();
  host.allocator = MakeRawAllocator(&allocator);
  Reopen();
}

JournalHost::~JournalHost() { journal_free(journal_); }

// Closes the journal and opens a new one over the same stored bytes, keeping base_ in step with
// what closing releases and opening takes from the allocator. If used is 140 and base_ is 100, a
// close that releases 100 leaves 40 and 0, and an open that takes 100 makes them 140 and 100; the
// other 40 bytes never enter base_.
void JournalHost::Reopen() {
  size_t freed = allocator.used;
  journal_free(journal_);
  base_ -= freed - allocator.used;
  journal_ = nullptr;
  // Measured after the old journal is gone, so the difference below is the cost of the open alone.
  size_t before = allocator.used;
  journal_open(&host, &journal_);
  base_ = base_ + (allocator.used - before);
}

// Joins the stored bytes in pairs, low byte first: AC 20 becomes U+20AC. Halving the size drops an
// odd last byte. The uint8_t casts matter where char is signed, since a byte such as AC would
// otherwise extend its sign over the high half.
std::u16string JournalHost::Text() const {
  std::u16string t(store.bytes.size() / 2, u'\0');
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = char16_t(uint8_t(store.bytes[2 * i]) | (uint8_t(store.bytes[2 * i + 1]) << 8));
  return t;
}

// Replaces the whole store, in the byte order Text reads, then reopens so that the journal starts
// from the new content instead of state built on the old.
void JournalHost::SetText(const std::u16string& text) {
  store.bytes.clear();
  for (char16_t c : text) {
    store.bytes.push_back(char(c & 0xFF));
    store.bytes.push_back(char(c >> 8));
  }
  Reopen();
}

// The write position is asked of the journal on each call, so successive records follow one
// another. Any result but kOk comes back as false.
bool JournalHost::Append(const journal_record& r) {
  return journal_write_record(journal_, journal_end(journal_), &r) == kOk;
}

// Works on one UTF-16 unit at a time, taking one, two or three bytes by its size: U+00E9 gives C3
// A9, and U+20AC gives E2 82 AC.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// Quotes keep the cases apart: a null pointer prints as <null> without them, an empty text as a
// bare pair. Quotes inside the text are not escaped.
std::string T(const wchar* s) { return s == nullptr ? "<null>" : "\"" + Utf8(s) + "\""; }
// Row comes before column, both 0-based: B3:D7 prints as 2,1:6,3.
std::string R(const cell_range& r) {
  return std::to_string(r.first.row) + "," + std::to_string(r.first.col) + ":" +
         std::to_string(r.last.row) + "," + std::to_string(r.last.col);
}

// The count goes first, so an empty list still leaves "n=0" and its absence or a shift between
// neighbouring lists shows up in a comparison.
void Texts(std::vector<std::string>& d, const journal_list& l) {
  auto* e = static_cast<const journal_cell_text*>(l.data);
  d.push_back("n=" + std::to_string(l.desc.count));
  for (uint32_t i = 0; i < l.desc.count; ++i) d.push_back(std::to_string(e[i].idx) + T(e[i].fbar));
}
// Same layout as Texts with the format index after a slash, so index 14, text x and format 65535
// print as 14"x"/65535.
void Values(std::vector<std::string>& d, const journal_list& l) {
  auto* e = static_cast<const journal_cell_value*>(l.data);
  d.push_back("n=" + std::to_string(l.desc.count));
  for (uint32_t i = 0; i < l.desc.count; ++i)
    d.push_back(std::to_string(e[i].idx) + T(e[i].fbar) + "/" + std::to_string(e[i].xf_idx));
}
void Saved(std::vector<std::string>& d, const journal_list& l) {
  auto* e = static_cast<const journal_saved_cell*>(l.data);
  d.push_back("n=" + std::to_string(l.desc.count));
  for (uint32_t i = 0; i < l.desc.count; ++i)
    d.push_back(std::to_string(e[i].col) + "/" + std::to_string(e[i].row) + T(e[i].sheet) +
                T(e[i].fbar));
}

// Null stays null, so a sample can carry a missing text as distinct from an empty one.
wchar* Dup(journal* j, const char16_t* s) { return s == nullptr ? nullptr : journal_text_dup(j, s, -1); }

// The lists of a sample start zeroed, so the element size has to be set before the first push;
// setting it again on later pushes changes nothing.
void PushText(journal_list* l, int32_t idx, wchar* text) {
  l->desc.elem_size = sizeof(journal_cell_text);
  journal_cell_text e{idx, text};
  grow_array_push(&l->desc, &l->data, &e);
}
void PushValue(journal_list* l, int32_t idx, wchar* text, uint16_t xf) {
  l->desc.elem_size = sizeof(journal_cell_value);
  journal_cell_value e{idx, text, xf};
  grow_array_push(&l->desc, &l->data, &e);
}

}  // namespace

// Gives the kind first, then the fields in a fixed order, one string each or one per list entry.
// Which member of the union is read depends on r.kind alone, so the kind must match what was
// filled in. A kind without a case yields just the "kind=" string.
std::vector<std::string> DescribeRecord(const journal_record& r) {
  std::vector<std::string> d{"kind=" + std::to_string(r.kind)};
  const auto& u = r.u;
  switch (r.kind) {
    case kJournalOpenFile: d = {d[0], T(u.open_file.name), T(u.open_file.modified)}; break;
    case kJournalUndo:
    case kJournalRedo: d.push_back(std::to_string(u.step.count)); break;
    case kJournalClearCells:
      d.push_back(T(u.clear.sheet));
      d.push_back(R(u.clear.range));
      Texts(d, u.clear.cells);
      break;
    case kJournalEditCell:
      // The new text is taken by its stored length rather than up to a terminator, so a wrong
      // new_length shows in the result.
      for (auto s : {T(u.edit.sheet), std::to_string(u.edit.col), std::to_string(u.edit.row),
                     T(u.edit.old_text), std::to_string(u.edit.old_format),
                     Utf8(std::u16string(u.edit.new_text, u.edit.new_length))})
        d.push_back(s);
      break;
    case kJournalRenameSheet: d.push_back(T(u.rename.old_name)); d.push_back(T(u.rename.new_name)); break;
    case kJournalInsertSheet:
    case kJournalDeleteSheet: d.push_back(T(u.sheet_name.name)); break;
    case kJournalInsertCells:
    case kJournalDeleteCells:
      // The cast to int16_t brings a column held as 65535 back to -1, the value the samples use
      // when the row is the one given.
      for (auto s : {T(u.cells.sheet), std::to_string(u.cells.row), std::to_string(int16_t(u.cells.col)),
                     std::to_string(u.cells.count)})
        d.push_back(s);
      if (r.kind == kJournalDeleteCells) {
        d.push_back(std::to_string(u.cells.count_len));
        // A count of 1 keeps its size in sizes.single, and a larger count keeps one per entry in
        // sizes.array. The count test inside the loop condition stops a single size from being
        // read as a pointer.
        if (u.cells.count == 1) d.push_back("size " + std::to_string(u.cells.sizes.single));
        for (int32_t i = 0; u.cells.count > 1 && i < u.cells.count; ++i)
          d.push_back("size " + std::to_string(u.cells.sizes.array[i]));
        Values(d, u.cells.cells);
      }
      break;
    case kJournalFitCol:
    case kJournalCellSize:
      for (auto s : {T(u.size.sheet), std::to_string(u.size.is_col), std::to_string(u.size.index),
                     std::to_string(u.size.from), std::to_string(u.size.to)})
        d.push_back(s);
      break;
    case kJournalCut:
    case kJournalCopy: d.push_back(T(u.mark.sheet)); d.push_back(R(u.mark.range)); break;
    case kJournalPasteCopy:
    case kJournalPasteCut:
      d.push_back(T(u.paste.src_sheet));
      d.push_back(R(u.paste.src_range));
      Values(d, u.paste.src_cells);
      d.push_back(T(u.paste.dst_sheet));
      d.push_back(R(u.paste.dst_range));
      Values(d, u.paste.dst_cells);
      Saved(d, u.paste.saved);
      break;
    case kJournalFormatCells: {
      const auto& f = u.format;
      d.push_back(T(f.sheet));
      // The corners are printed as stored, without sorting them, so a range recorded bottom-right
      // first stays visible as such.
      d.push_back(std::to_string(f.first.row) + "," + std::to_string(f.first.col) + ":" +
                  std::to_string(f.last.row) + "," + std::to_string(f.last.col));
      // The old formats share one string, for example "xf 15 -1 0 300", read as int32_t to match
      // the element size of 4 set up in SampleRecord.
      std::string xf = "xf";
      for (uint32_t i = 0; i < f.old_xf.count; ++i)
        xf += " " + std::to_string(*static_cast<int32_t*>(chunk_array_at(&f.old_xf, i)));
      d.push_back(xf);
      const auto& c = f.change;
      d.push_back(T(c.number_format));
      d.push_back(T(c.font));
      d.push_back(std::to_string(c.font_size));
      // One digit per flag in the order listed, so the position tells which flag is set. Variant 0
      // of the sample gives 100110010010.
      std::string flags;
      for (uint8_t b : {c.bold, c.no_bold, c.italic, c.no_italic, c.underline, c.no_underline,
                        c.locked, c.unlocked, c.halign_general, c.halign_left, c.halign_center,
                        c.halign_right})
        flags += char('0' + b);
      d.push_back(flags);
      // First pass the cell colour, second the text colour. An absent colour prints "-", which
      // keeps it distinct from a present one whose bytes are all zero, 0/0/0/0.
      for (int k = 0; k < 2; ++k) {
        uint8_t present = k == 0 ? c.cell_color_present : c.text_color_present;
        const uint8_t* col = k == 0 ? c.cell_color : c.text_color;
        d.push_back(present ? std::to_string(col[0]) + "/" + std::to_string(col[1]) + "/" +
                                  std::to_string(col[2]) + "/" + std::to_string(col[3])
                            : "-");
      }
      break;
    }
    case kJournalHideUnhide:
    case kJournalFreeze:
      for (auto s : {T(u.span.sheet), std::to_string(u.span.flags), std::to_string(u.span.from),
                     std::to_string(u.span.to)})
        d.push_back(s);
      break;
    case kJournalProtection: d.push_back(T(u.protection.sheet)); d.push_back(std::to_string(u.protection.protect)); break;
    case kJournalSort: {
      d.push_back(T(u.sort.sheet));
      d.push_back(R(u.sort.range));
      Values(d, u.sort.cells);
      std::string o = "order";
      for (uint32_t i = 0; i < u.sort.order_count; ++i) o += " " + std::to_string(u.sort.order[i]);
      d.push_back(o);
      break;
    }
    case kJournalInsertChart:
    case kJournalEditChart: {
      const auto& c = u.chart;
      // Only an edit names an existing chart, so the holder and index are left out for an insert.
      if (r.kind == kJournalEditChart) {
        d.push_back(T(c.holder));
        d.push_back(std::to_string(c.chart_idx));
      }
      for (auto s : {std::to_string(c.type), T(c.sheet), R(c.range), T(c.chart_title),
                     T(c.x_title), T(c.y_title), std::to_string(c.by_row),
                     std::to_string(c.title_count)})
        d.push_back(s);
      for (uint32_t i = 0; i < c.title_count; ++i) d.push_back(T(c.titles[i]));
      break;
    }
  }
  return d;
}

// Variant 0 fills the fields richly, with text that needs escaping; any other value gives the
// sparse form, with empty or null texts, empty lists or edge values. The record starts zeroed, so
// whatever a case leaves alone reads as null or 0. Texts are duplicated through j, while the plain
// arrays come from malloc.
journal_record SampleRecord(journal* j, uint32_t kind, int variant) {
  journal_record r{};
  r.kind = kind;
  auto& u = r.u;
  // Holds a double quote, a backslash, a line break and apostrophes, the characters most likely to
  // upset a quoted text format.
  const char16_t* tricky = variant == 0 ? u"Q\"uo\\te\nline 'apos'" : u"";
  const char16_t* sheet = variant == 0 ? u"My Sheet" : u"S1";
  cell_range range{{2, 1}, {6, 3}};
  cell_range cell{{0, 0}, {0, 0}};
  switch (kind) {
    case kJournalOpenFile:
      u.open_file.name = Dup(j, u"/My Documents/book \"1\".xlsx");
      u.open_file.modified = variant == 0 ? Dup(j, u"2026-12-19 08:00") : nullptr;
      break;
    case kJournalUndo:
    case kJournalRedo: u.step.count = variant == 0 ? 3 : 1; break;
    case kJournalClearCells:
      u.clear.sheet = Dup(j, sheet);
      u.clear.range = range;
      if (variant == 0) {
        PushText(&u.clear.cells, 0, Dup(j, tricky));
        PushText(&u.clear.cells, 14, Dup(j, u"=SUM(A1:B2)"));
      }
      break;
    case kJournalEditCell:
      u.edit.sheet = Dup(j, sheet);
      u.edit.col = 3;
      u.edit.row = 65535;
      // Empty in one variant and null in the other, which DescribeRecord tells apart.
      u.edit.old_text = variant == 0 ? Dup(j, u"") : nullptr;
      u.edit.old_format = variant == 0 ? 14 : 0;
      // The formula has a backslash right before its closing quote, where a reader that mishandles
      // escapes would miss the end of the text. Its length is 8 units.
      u.edit.new_text = Dup(j, variant == 0 ? u"=\"a\"&\"\\\"" : u"42");
      u.edit.new_length = int32_t(wstr_len(u.edit.new_text));
      break;
    case kJournalRenameSheet:
      u.rename.old_name = Dup(j, sheet);
      u.rename.new_name = Dup(j, u"It's \"new\"");
      break;
    case kJournalInsertSheet: u.sheet_name.name = Dup(j, variant == 0 ? sheet : u""); break;
    case kJournalDeleteSheet: u.sheet_name.name = Dup(j, sheet); break;
    case kJournalInsertCells:
    case kJournalDeleteCells:
      u.cells.sheet = Dup(j, sheet);
      // Exactly one of row and column is given and the other is -1: three entries from row 4, or
      // one from column 2.
      u.cells.row = variant == 0 ? 4 : -1;
      u.cells.col = variant == 0 ? -1 : 2;
      u.cells.count = variant == 0 ? 3 : 1;
      if (kind == kJournalDeleteCells) {
        u.cells.count_len = 5;
        if (variant == 0) {
          // Three int32_t sizes, matching the count of 3; the other variant has a count of 1 and
          // so uses sizes.single.
          u.cells.sizes.array = static_cast<int32_t*>(std::malloc(3 * 4));
          u.cells.sizes.array[0] = 255;
          u.cells.sizes.array[1] = 300;
          u.cells.sizes.array[2] = 0;
          PushValue(&u.cells.cells, 0, Dup(j, tricky), 15);
          PushValue(&u.cells.cells, 14, Dup(j, u"x"), 65535);
        } else {
          u.cells.sizes.single = 2304;
        }
      }
      break;
    case kJournalFitCol:
    case kJournalCellSize:
      u.size.sheet = Dup(j, sheet);
      // The condition groups as (fit or variant 0) ? 1 : 0, so only the sparse cell-size record
      // describes a row.
      u.size.is_col = kind == kJournalFitCol || variant == 0 ? 1 : 0;
      u.size.index = 7;
      u.size.from = 2304;
      u.size.to = -1;
      break;
    case kJournalCut:
    case kJournalCopy:
      u.mark.sheet = Dup(j, sheet);
      u.mark.range = variant == 0 ? range : cell_range{{0, 0}, {65535, 2}};
      break;
    case kJournalPasteCopy:
    case kJournalPasteCut:
      u.paste.src_sheet = Dup(j, sheet);
      u.paste.src_range = range;
      u.paste.dst_sheet = Dup(j, u"Other");
      u.paste.dst_range = variant == 0 ? cell_range{{3, 0}, {3, 255}} : cell;
      if (variant == 0) {
        PushValue(&u.paste.src_cells, 2, Dup(j, tricky), 20);
        PushValue(&u.paste.dst_cells, 0, Dup(j, u"old"), 15);
        // Only a cut carries saved cells. The formula's B3:D7 is the same block as range, rows 2
        // to 6 and columns 1 to 3 counted from 0.
        if (kind == kJournalPasteCut) {
          u.paste.saved.desc.elem_size = sizeof(journal_saved_cell);
          journal_saved_cell s{255, 65535, Dup(j, u"Third \"x\""), Dup(j, u"=SUM('My Sheet'!B3:D7)")};
          grow_array_push(&u.paste.saved.desc, &u.paste.saved.data, &s);
        }
      }
      break;
    case kJournalFormatCells: {
      auto& f = u.format;
      f.sheet = Dup(j, variant == 0 ? u"My \"Sheet's\"" : u"S1");
      f.first = {5, 3};  // kept as written: bottom-right first
      f.last = {4, 2};
      // The old formats live in a chunk array on the journal's allocator, unlike the malloc arrays
      // of other kinds. Its four entries match the 2 by 2 block of rows 4 to 5 and columns 2 to 3.
      chunk_array_setup(&f.old_xf, &j->allocator, 4, 0, 0);
      for (int32_t v : {15, -1, 0, 300}) chunk_array_push(&f.old_xf, &v);
      if (variant == 0) {
        f.change.number_format = Dup(j, u"#,##0.00\\ [$€-40C]");
        f.change.font = Dup(j, u"Albany AMT");
        f.change.font_size = 240;
        f.change.bold = f.change.no_italic = f.change.underline = f.change.unlocked = 1;
        f.change.halign_center = 1;
        f.change.cell_color_present = 1;
        f.change.cell_color[1] = 255;
        f.change.cell_color[2] = 128;
        f.change.cell_color[3] = 0;
        // The colour bytes stay zero, so this checks that presence is carried by the flag and not
        // by the value.
        f.change.text_color_present = 1;
      } else {
        f.change.locked = 1;
      }
      break;
    }
    case kJournalHideUnhide:
    case kJournalFreeze:
      u.span.sheet = Dup(j, sheet);
      u.span.flags = variant == 0 ? (kind == kJournalHideUnhide ? 3 : 1) : 0;
      u.span.from = 2;
      u.span.to = variant == 0 ? 9 : -1;
      break;
    case kJournalProtection:
      u.protection.sheet = Dup(j, sheet);
      u.protection.protect = variant == 0 ? 1 : 0;
      break;
    case kJournalSort:
      u.sort.sheet = Dup(j, sheet);
      u.sort.range = range;
      PushValue(&u.sort.cells, 0, Dup(j, tricky), 15);
      PushValue(&u.sort.cells, 3, Dup(j, u"3"), 16);
      u.sort.order_count = variant == 0 ? 5 : 4;  // one row hidden in the second
      // Ten bytes hold five uint16_t, one for each row of range, which is the larger of the two
      // counts. The loop fills them in reverse: 4 3 2 1 0, or 4 3 2 1 with a row hidden.
      u.sort.order = static_cast<uint16_t*>(std::malloc(10));
      for (uint16_t i = 0; i < u.sort.order_count; ++i) u.sort.order[i] = uint16_t(4 - i);
      break;
    case kJournalInsertChart:
    case kJournalEditChart: {
      auto& c = u.chart;
      if (kind == kJournalEditChart) {
        c.holder = Dup(j, variant == 0 ? u"Chart \"1\" it's" : u"Chart1");
        c.chart_idx = variant == 0 ? -1 : 2;
      }
      c.type = 7;
      c.sheet = Dup(j, sheet);
      c.range = range;
      c.chart_title = Dup(j, tricky);
      c.x_title = Dup(j, u"");
      c.y_title = Dup(j, u"y");
      c.by_row = variant == 0 ? 1 : 0;
      // With a count of 0 the titles pointer stays null, and DescribeRecord never reads it.
      c.title_count = variant == 0 ? 4 : 0;
      if (variant == 0) {
        c.titles = static_cast<wchar**>(std::malloc(4 * sizeof(wchar*)));
        c.titles[0] = Dup(j, u"A \"q\"");
        c.titles[1] = Dup(j, u"");
        c.titles[2] = Dup(j, u"back\\slash");
        c.titles[3] = Dup(j, tricky);
      }
      break;
    }
  }
  return r;
}

}  // namespace sheet_test
