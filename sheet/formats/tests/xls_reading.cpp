/*
 * Turns a workbook file into a ReadBook of plain strings and numbers, and prints any part of it as
 * tab-separated lines whose digest can be compared with a stored one. ReadFile opens the container
 * and its workbook stream, and ReadStream then makes its passes over it: globals, cells of each
 * sheet, index repair, and last the rows, merges and notes that are looked up through the repaired
 * index. The passes share one record buffer, in which the four header bytes come before the body,
 * so body offset 0 is buffer + 4. The record layer hands over cells and asks for strings through
 * the callbacks below. WriteCompound goes the other way and builds a container from named streams.
 */
#include "sheet/formats/tests/xls_reading.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/MD5.h"
#include "common/VFile.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/xls_crypt.h"
#include "sheet/formats/biff_filepass.h"
#include "sheet/formats/biff_merged.h"
#include "sheet/formats/biff_notes.h"
#include "sheet/formats/biff_rows.h"
#include "sheet/formats/biff_string.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formula/values.h"

using namespace sheet;

namespace xls_test {

using sheet::kErrMemory;
using sheet::kErrUnknown;
using sheet::kOk;

// The callbacks find their object through port.context, which is this, and named.context points
// into the device string. The object therefore has to stay where it was built for as long as
// anyone holds the port.
DocumentPort::DocumentPort(const std::string& path, bool answers_path) : device(testfiles::DeviceName(path)) {
  file.SetPath(device.c_str());
  file.Open(1);
  named.context = device.data();
  // The error is set only when no byte was read. A short read returns its count and leaves *e
  // alone, and a read that succeeds with nothing gives kErrEof.
  port.read = [](void* c, void* b, uint32_t n, uint32_t o, code_t* e) -> uint32_t {
    VFile& f = static_cast<DocumentPort*>(c)->file;
    uint32_t got = 0;
    code_t rc = f.SeekTo(o);
    if (rc == kOk) rc = f.Read(n, b, &got);
    if (got == 0) *e = rc != kOk ? rc : sheet::kErrEof;
    return got;
  };
  // A size that cannot be read comes back as 0.
  port.size = [](void* c) -> uint32_t {
    uint32_t size = 0;
    static_cast<DocumentPort*>(c)->file.GetSize(&size);
    return size;
  };
  // Without answers_path the constructor installs no query. With it, only kPortFilePath gets an
  // answer, and other kinds get null.
  if (answers_path)
    port.query = [](stream_port* p, uint32_t kind) -> stream_port* {
      return kind == kPortFilePath ? &static_cast<DocumentPort*>(p->context)->named : nullptr;
    };
  port.context = this;
}

// Joins surrogate pairs before encoding: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
// written as F0 9F 98 80. A surrogate without its partner goes through the three-byte branch.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Tabs separate fields and newlines separate lines, so neither may appear raw inside a text. The
// backslash is doubled so that a real "\t" in a cell stays distinct from an escaped tab.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Keeps the first 16 hex digits, half of the MD5. Lines are joined without a final newline, so an
// empty list and a list of one empty line have the same digest; the line count has to be compared
// as well.
std::string Digest(const std::vector<std::string>& lines) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i != 0) joined += '\n';
    joined += lines[i];
  }
  MD5Context c;
  MD5Init(&c);
  md5_update(&c, reinterpret_cast<const uint8_t*>(joined.data()), uint32_t(joined.size()));
  uint8_t digest[16];
  md5_final(&c, digest);
  char hex[33];
  // Each step writes two digits and a terminator that the next step overwrites; the last one lands
  // in hex[32].
  for (int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 16);
}

namespace {

// 17 significant digits are enough to tell any two doubles apart. Whole numbers print without a
// point, so an integer 3 and a double 3.0 both read "3".
std::string Number(double d) {
  char buffer[40];
  std::snprintf(buffer, sizeof(buffer), "%.17g", d);
  return buffer;
}

std::u16string Text(const char16_t* t) { return t != nullptr ? std::u16string(t) : std::u16string(); }

std::string ValueText(const calc_value& v) {
  switch (v.kind) {
    case kValueEmpty: return "t\t";  // a formula's empty result reads as an empty text
    case kValueInt: return "n\t" + Number(v.u.i);
    case kValueNumber: return "n\t" + Number(v.u.d);
    case kValueText: return "t\t" + Escape(Utf8(Text(v.u.text)));
    case kValueError: return "e\t" + std::to_string(v.u.error);
    case kValueBool: return "b\t" + std::to_string(v.u.flag ? 1 : 0);
    default: return "?\t";
  }
}

// The context of the callbacks: strings come from the book, cells go to the sheet. It owns
// neither.
struct Sink {
  ReadBook* book;
  ReadSheet* sheet;
};

// Writes the cell as kind, value and XF number, using a formula's cached result. The operand
// belongs to this function and is freed once its text has been copied.
code_t InsertCell(void* context, uint16_t row, uint16_t col, uint16_t xf, uint8_t, uint32_t, calc_operand* value) {
  Sink* s = static_cast<Sink*>(context);
  std::string text;
  if (value->kind == kOperandFormula) {
    text = ValueText(value->u.formula.cached);
  } else if (value->kind == kOperandConstant && value->u.value.kind == kValueEmpty) {
    text = "blank\t";
  } else if (value->kind == kOperandConstant) {
    text = ValueText(value->u.value);
  }
  // The map is ordered by row, then column, which is the order Lines prints. A second cell at the
  // same place replaces the first.
  s->sheet->cells[{row, col}] = text + "\t" + std::to_string(xf);
  operand_free(value);
  return kOk;
}

// Hands out a malloc'ed copy, terminator included, so freeing a cell's text leaves the book's
// table intact. This needs the table to be complete, which is why the globals are read before any
// sheet.
code_t SharedString(void* context, uint32_t index, char16_t** text, int* rich) {
  Sink* s = static_cast<Sink*>(context);
  *rich = 0;
  *text = nullptr;
  if (index >= s->book->sst.size()) return kErrUnknown;
  const std::u16string& t = s->book->sst[index];
  *text = static_cast<char16_t*>(std::malloc((t.size() + 1) * sizeof(char16_t)));
  if (*text == nullptr) return kErrMemory;
  std::memcpy(*text, t.c_str(), (t.size() + 1) * sizeof(char16_t));
  return kOk;
}

// Formulas are not decoded here: the cells keep their cached results.
code_t DecodeFormula(void*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, formula* out, uint8_t* raw) {
  *out = formula{};
  *raw = 0;
  return kOk;
}

// Shared formula ranges and the calculation list play no part in the lines, so both are accepted
// and dropped.
code_t AddRange(void*, shared_formula*, uint32_t) { return kOk; }
code_t CalcListAdd(void*, uint16_t, uint16_t) { return kOk; }

// Moves every offset the test keeps at or after offset.
code_t Shift(void* context, uint32_t offset, int32_t delta) {
  ReadBook* b = static_cast<ReadBook*>(context);
  // Zero means "not present" and must stay zero. With offset 100 and delta 8, a value of 100
  // becomes 108, or stays 100 when strictly is set. The sum is made in 64 bits so that a negative
  // delta works too.
  auto move = [&](uint32_t& v, bool strictly) {
    if (v != 0 && (strictly ? v > offset : v >= offset)) v = uint32_t(int64_t(v) + delta);
  };
  move(b->sst_offset, false);
  for (ReadSheet& s : b->sheets) {
    move(s.bof, false);
    move(s.boundsheet, false);
    // An index that starts exactly at the offset stays put, while anything else that starts there
    // moves.
    move(s.fields.index_offset, true);
    move(s.fields.window2_offset, false);
    move(s.fields.notes_offset, false);
    for (uint32_t i = 0; i < s.fields.chart_count; i++) move(s.fields.charts[i], false);
  }
  return kOk;
}

// Walks the records up to EOF, then reads the shared strings in a second step from the offset
// noted on the way.
code_t ReadGlobals(const engine_env* env, biff_stream* s, const char16_t* password, ReadBook* out,
                   uint8_t* buffer) {
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, 0, &id, &length); rc != kOk) return rc;
  if (id != kRecBof || length != 16) return kErrUnknown;
  if (code_t rc = biff_read_record(s, 0, buffer, 16); rc != kOk) return rc;
  if (biff_u16(buffer + 4) != 0x0600 || biff_u16(buffer + 6) != 0x0005) return kErrUnknown;
  // The first record after the BOF starts at 20: 4 header bytes and 16 of body.
  for (uint32_t p = 20;;) {
    if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
    if (id == kRecEof) break;
    if (length > kBiffMaxBody) return kErrUnknown;
    if (id == kRecFilepass) {
      // Must happen during the walk, before the records that follow are read, since those may be
      // encrypted.
      if (code_t rc = biff_filepass_start(s, p, password); rc != kOk) return rc;
    } else if (id == kRecBoundSheet && length >= 8) {
      if (code_t rc = biff_read_record(s, p, buffer, 0xFFFF); rc != kOk) return rc;
      ReadSheet sheet;
      // The flag covers this one read and is cleared before rc is looked at, so a failed read does
      // not leave the stream in plain mode.
      biff_stream_set_plain(s, 1);
      code_t rc = biff_read_record(s, p, buffer, 4);  // the stream position is stored plain
      biff_stream_set_plain(s, 0);
      if (rc != kOk) return rc;
      // Copied out because the next read fills the same buffer again with the whole record.
      uint8_t position[4];
      std::memcpy(position, buffer + 4, 4);
      if ((rc = biff_read_record(s, p, buffer, 0xFFFF)) != kOk) return rc;
      sheet.bof = biff_u32(position);
      sheet.boundsheet = p;
      sheet.visibility = buffer[8];
      sheet.type = buffer[9];
      char16_t* name = nullptr;
      // The name follows the 4-byte position, the visibility and the type, hence length - 6. The
      // length >= 8 test above keeps this at 2 or more.
      if ((rc = biff_string_read(buffer + 10, length - 6, 1, &name)) != kOk) return rc;
      sheet.name = Text(name);
      std::free(name);
      biff_sheet_fields_init(&sheet.fields);
      out->sheets.push_back(std::move(sheet));
    } else if (id == kRecDateMode && length >= 2) {
      if (code_t rc = biff_read_record(s, p, buffer, 2); rc != kOk) return rc;
      out->datemode = biff_u16(buffer + 4);
    } else if (id == kRecSst && length >= 8) {
      out->sst_offset = p;
    }
    p += 4u + length;
  }
  // Offset 0 holds the BOF, so it can stand for "no shared strings", which is not an error.
  if (out->sst_offset == 0) return kOk;
  if (code_t rc = biff_read_record(s, out->sst_offset, buffer, 8); rc != kOk) return rc;
  uint32_t n = biff_u32(buffer + 8);
  // The strings start after the header and two 4-byte counts, the second of which is n. For a
  // record at 500 with a length of 108, pos is 512 and left is 100. The length >= 8 test in the
  // walk keeps left from wrapping.
  uint32_t pos = out->sst_offset + 12;
  uint16_t left = uint16_t(biff_u16(buffer + 2) - 8);
  for (uint32_t i = 0; i < n; i++) {
    biff_string_desc str{};
    // The call moves pos and left forward, so each string starts where the previous one ended,
    // even in a later record.
    if (code_t rc = biff_read_continued_string(env, s, &pos, &left, nullptr, buffer, &str, kStrText); rc != kOk)
      return rc;
    out->sst.push_back(Text(str.text));
    biff_string_desc_free(&env->allocator, &str);
  }
  return kOk;
}

// Looks up rows, merges and notes with the readers that seek, so it has to run after the index has
// been repaired.
code_t ReadSheetStored(const engine_env* env, biff_stream* s, ReadSheet* sheet, uint8_t* buffer) {
  const biff_sheet_fields& f = sheet->fields;
  // Rows through the index.
  if (f.index_offset != 0) {
    uint8_t head[16];
    if (code_t rc = biff_read_record(s, f.index_offset, head, 12); rc != kOk) return rc;
    uint32_t first = biff_u32(head + 8), end = biff_u32(head + 12);
    // The end row is exclusive. The 65536 limit keeps the cast to uint16_t from wrapping when the
    // stored end is larger.
    for (uint32_t r = first; r < end && r < 65536; r++) {
      biff_row_info info;
      int missing = 0;
      if (code_t rc = biff_find_row_record(env, s, f.index_offset, uint16_t(r), &info, &missing); rc != kOk)
        return rc;
      if (missing) continue;
      // The top bit of the height is a flag with its own field: 0x80FF prints as 255 and 1.
      sheet->rows.push_back(std::to_string(r) + "\t" + std::to_string(info.height & 0x7FFF) + "\t" +
                            std::to_string(info.height >> 15) + "\t" + std::to_string((info.options >> 5) & 1));
    }
  }
  step_array merges{sizeof(biff_merge), 0, 0, 16, nullptr};
  // Starts just past a BOF of 20 bytes. The result is checked only after the array is freed, so a
  // failure does not leak the ranges already read.
  code_t rc = biff_read_merged_cells(env, s, buffer, sheet->bof + 20, &merges);
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < merges.count; i++) {
    const biff_merge& m = static_cast<const biff_merge*>(merges.data)[i];
    char line[64];
    // Ends are printed exclusive, as xlrd gives them: rows 2 to 4 become 2 and 5.
    std::snprintf(line, sizeof(line), "%u\t%u\t%u\t%u", m.first_row, m.last_row + 1u, m.first_col, m.last_col + 1u);
    lines.push_back(line);
  }
  step_array_free(&merges);
  if (rc != kOk) return rc;
  // Compares the numbers, since as text "10" would sort before "9".
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    unsigned a1, a2, a3, a4, b1, b2, b3, b4;
    std::sscanf(a.c_str(), "%u\t%u\t%u\t%u", &a1, &a2, &a3, &a4);
    std::sscanf(b.c_str(), "%u\t%u\t%u\t%u", &b1, &b2, &b3, &b4);
    return std::tie(a1, a2, a3, a4) < std::tie(b1, b2, b3, b4);
  });
  sheet->merges = lines;
  // Notes: every NOTE record from the first one to WINDOW2.
  std::map<std::pair<uint32_t, uint32_t>, std::string> notes;
  for (uint32_t p = f.notes_offset; p != 0;) {
    uint16_t id = 0, length = 0;
    if ((rc = biff_read_record_header(s, p, &id, &length)) != kOk) return rc;
    if (id == kRecEof || id == kRecWindow2) break;
    // An embedded substream is skipped whole; otherwise its own EOF would end the walk early.
    if (id == kRecBof) {
      uint32_t size = 0;
      if ((rc = biff_substream_length(s, p, &size)) != kOk) return rc;
      p += size;
      continue;
    }
    if (id == kRecNote && length >= 8) {
      if ((rc = biff_read_record(s, p, buffer, 4)) != kOk) return rc;
      uint16_t row = biff_u16(buffer + 4), col = biff_u16(buffer + 6);
      biff_note* note = nullptr;
      // The record found here supplies only the position; the text comes from the lookup by cell,
      // which takes column before row. Two records for one cell end up as one line.
      if ((rc = biff_read_note(s, f.index_offset, f.notes_offset, col, row, &note)) != kOk) return rc;
      if (note != nullptr) notes[{row, col}] = Escape(Utf8(Text(note->text)));
      biff_note_free(note);
    }
    p += 4u + length;
  }
  for (const auto& [at, text] : notes)
    sheet->notes.push_back(std::to_string(at.first) + "\t" + std::to_string(at.second) + "\t" + text);
  return kOk;
}

}  // namespace

// Keys are either a plain name or "what.N", where N counts only sheets of type 0. An unknown key
// or a sheet that does not exist gives no lines, but a dot without a number after it makes stoul
// throw.
std::vector<std::string> ReadBook::Lines(const std::string& key) const {
  std::vector<std::string> out;
  if (key == "sheets") {
    for (const ReadSheet& s : sheets)
      if (s.type == 0) out.push_back(Escape(Utf8(s.name)) + "\t" + std::to_string(s.visibility));
    return out;
  }
  if (key == "sst") {
    for (const std::u16string& t : sst) out.push_back(Escape(Utf8(t)));
    return out;
  }
  size_t dot = key.find('.');
  if (dot == std::string::npos) return out;
  std::string what = key.substr(0, dot);
  uint32_t index = uint32_t(std::stoul(key.substr(dot + 1)));
  const ReadSheet* s = nullptr;
  // The index goes down only on sheets of type 0. For types 0, 2, 0 and "cells.1", the first sheet
  // lowers it to 0, the second is passed over and the third matches.
  for (const ReadSheet& sheet : sheets)
    if (sheet.type == 0 && index-- == 0) {
      s = &sheet;
      break;
    }
  if (s == nullptr) return out;
  if (what == "cells") {
    for (const auto& [at, text] : s->cells)
      out.push_back(std::to_string(at.first) + "\t" + std::to_string(at.second) + "\t" + text);
  } else if (what == "cols") {
    for (uint32_t c = 0; c < 256; c++)
      if (s->fields.cols[c].set)
        out.push_back(std::to_string(c) + "\t" + std::to_string(s->fields.cols[c].width) + "\t" +
                      std::to_string(s->fields.cols[c].xf) + "\t" + std::to_string(s->fields.cols[c].options & 1));
  } else if (what == "rows") {
    out = s->rows;
  } else if (what == "merges") {
    out = s->merges;
  } else if (what == "notes") {
    out = s->notes;
  }
  return out;
}

// The order of the passes matters. Repairing one index can move offsets in any sheet, so every
// sheet's offsets must be known before the first repair, and nothing is looked up by offset until
// the last repair is done.
code_t ReadStream(const engine_env* env, biff_stream* s, const char16_t* password, ReadBook* out) {
  std::vector<uint8_t> buffer(kBiffRecordBuffer), second(kBiffRecordBuffer);
  if (code_t rc = ReadGlobals(env, s, password, out, buffer.data()); rc != kOk) return rc;
  for (ReadSheet& sheet : out->sheets) {
    if (sheet.type != 0 && sheet.type != 2) continue;
    Sink sink_state{out, &sheet};
    biff_cell_sink sink{&sink_state, InsertCell, SharedString, DecodeFormula, AddRange, CalcListAdd, nullptr};
    if (code_t rc = biff_read_sheet_cells(env, s, sheet.bof, &sheet.fields, &sink, buffer.data(), second.data());
        rc != kOk)
      return rc;
    // Only a substream whose BOF says worksheet (0x10) must have a WINDOW2; later passes skip the
    // others.
    if (sheet.fields.bof[1] == 0x10 && sheet.fields.window2_offset == 0) return kErrUnknown;
  }
  for (ReadSheet& sheet : out->sheets) {
    if (sheet.fields.bof[1] != 0x10) continue;
    uint32_t index = sheet.fields.index_offset;
    sheet.fields.index_offset = 0;  // the shift must not move the index being rebuilt
    code_t rc = biff_repair_sheet_index(env, s, buffer.data(), second.data(), sheet.bof, &index, Shift, out);
    // Stored before rc is checked, so the field gets its offset back on failure too.
    sheet.fields.index_offset = index;
    if (rc != kOk) return rc;
  }
  for (ReadSheet& sheet : out->sheets)
    if (sheet.fields.bof[1] == 0x10)
      if (code_t rc = ReadSheetStored(env, s, &sheet, buffer.data()); rc != kOk) return rc;
  return kOk;
}

// Once the file is open, each step runs only if the previous ones succeeded, and all paths end in
// the same cleanup.
code_t ReadFile(const std::string& path, const char16_t* password, ReadBook* out) {
  sheet_test::TestAllocator allocator;
  host_allocator a = sheet_test::MakeRawAllocator(&allocator);
  engine_env env{};
  env.allocator = a;
  VFile file;
  std::u16string device = testfiles::DeviceName(path);
  file.SetPath(device.c_str());
  if (code_t rc = file.Open(1); rc != kOk) return rc;
  cfb_desc desc{&file, a, 0};
  cfb* container = nullptr;
  cfb_list* root = nullptr;
  code_t rc = cfb_open(&desc, &container, &root);
  cfb_stream* cs = nullptr;
  biff_stream* s = nullptr;
  if (rc == kOk) {
    cfb_entry e;
    // Starts as the failure and turns into kOk at the first spelling found. A container whose
    // stream is named "Book" therefore ends with this code.
    rc = kSheetErrNoWorkbookStream;
    for (const char16_t* name : {u"Workbook", u"WORKBOOK", u"workbook"})
      if (cfb_find_entry(root, name, &e) == kOk) {
        rc = kOk;
        break;
      }
    if (rc == kOk) rc = cfb_stream_open(root, &e, &cs);
  }
  if (rc == kOk) {
    stream_port port = cfb_stream_port(cs);
    rc = biff_stream_open(&env, &port, cfb_stream_size(cs), nullptr, &s);
  }
  if (rc == kOk) rc = ReadStream(&env, s, password, out);
  for (ReadSheet& sheet : out->sheets) biff_sheet_fields_free(&a, &sheet.fields);
  // Closed from the top layer down: the record stream reads through cs, which in turn lives in the
  // container.
  biff_stream_close(&s);
  if (cs != nullptr) cfb_stream_close(cs);
  cfb_list_free(root);
  cfb_close(container);
  return rc;
}

}  // namespace xls_test

namespace xls_test {

// Creates the file, reopens it for writing and adds the streams in the order given. It stops at
// the first failure, and what was written by then stays on disk.
bool WriteCompound(const std::string& path, const std::vector<std::pair<std::u16string, std::string>>& streams) {
  sheet_test::TestAllocator allocator;
  sheet::host_allocator a = sheet_test::MakeRawAllocator(&allocator);
  VFile* file = new VFile;
  std::u16string device = testfiles::DeviceName(path);
  file->SetPath(device.c_str());
  if (file->Create() != sheet::kOk || file->Open(2) != sheet::kOk) {
    delete file;
    return false;
  }
  sheet::cfb_desc desc{file, a, 1, 1};
  sheet::cfb* c = nullptr;
  sheet::cfb_list* root = nullptr;
  if (sheet::cfb_open(&desc, &c, &root) != sheet::kOk) return false;
  bool ok = true;
  for (const auto& [name, bytes] : streams) {
    sheet::cfb_stream* s = nullptr;
    if (sheet::cfb_create_stream(root, name.c_str(), &s) != sheet::kOk) {
      ok = false;
      break;
    }
    sheet::code_t err = sheet::kOk;
    // An empty stream is created but not written to. A short write counts as a failure.
    if (!bytes.empty() && sheet::cfb_stream_write(s, bytes.data(), uint32_t(bytes.size()), 0, &err) != bytes.size())
      ok = false;
    // Runs after a failed write as well, so the stream is closed before the list and the container
    // are.
    if (sheet::cfb_stream_close(s) != sheet::kOk) ok = false;
    if (!ok) break;
  }
  sheet::cfb_list_free(root);
  sheet::cfb_close(c);
  return ok;
}

}  // namespace xls_test
