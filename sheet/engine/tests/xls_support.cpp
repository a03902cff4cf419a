/*
 * Builds biff_book models for tests, from an .xls file or as blank worksheets, and reshapes
 * formula text so that it can be compared. The XlsGlobals constructors run a chain of steps
 * guarded by rc: the first failure is kept and later steps are skipped, so check rc before using
 * the book. LoadXlsSheetCells drives the worksheet reader, which hands cells, strings, formulas
 * and shared ranges to the Sink functions; these write into the book and sheet held by one
 * SinkContext.
 */
#include "sheet/engine/tests/xls_support.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/tests/TestFiles.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/wide_string.h"
#include "sheet/formats/biff_sheet_reader.h"
#include "sheet/formula/biff_decode.h"

namespace sheet_test {

using namespace sheet;
using sheet::kOk;

// A failed allocation leaves book null, which the destructor accepts. Once the block exists the
// destructor frees it even if the setup below fails, so it is zeroed first to give its fields a
// known state.
code_t XlsGlobals::Setup() {
  swap = std::make_unique<TestFile>(dir.File("swap"));
  engine_env env = MakeEnv(&allocator, swap.get());
  host_allocator a = env.allocator;
  book = static_cast<biff_book*>(a.alloc(a.context, sizeof(biff_book)));
  if (book == nullptr) return kErrMemory;
  std::memset(book, 0, sizeof(*book));
  book->saved_allocator = a;
  return biff_book_setup(book, &env);
}

XlsGlobals::XlsGlobals(uint32_t n) {
  rc = Setup();
  for (uint32_t i = 0; rc == kOk && i < n; ++i) {
    host_allocator a = book->host.allocator;
    biff_sheet* s = static_cast<biff_sheet*>(a.alloc(a.context, sizeof(biff_sheet)));
    rc = s != nullptr ? biff_sheet_init(book, s) : kErrMemory;
    // The array stores sheet pointers, not sheets, so the address of s is pushed and Sheet()
    // dereferences the element it finds.
    if (rc == kOk) rc = chunk_array_push(&book->sheets, &s);
    // The number is a single unit counted up from '1': i = 0 gives Sheet1 and i = 8 gives Sheet9,
    // so n must stay within 9.
    std::u16string name = u"Sheet" + std::u16string(1, char16_t(u'1' + i));
    if (rc == kOk) rc = biff_sheet_rename(s, name.c_str());
  }
}

XlsGlobals::XlsGlobals(const std::string& path, const char16_t* password, bool cells) {
  rc = Setup();
  if (rc != kOk) return;
  std::u16string device = testfiles::DeviceName(path);
  file.SetPath(device.c_str());
  rc = file.Open(1);
  if (rc != kOk) return;
  host_allocator a = book->host.allocator;
  // The password has to be in the book before biff_load_globals runs. It is copied with its
  // terminator; a null one leaves the field zero from Setup.
  if (password != nullptr) {
    uint32_t n = wstr_len(password);
    book->password = static_cast<char16_t*>(a.alloc(a.context, (n + 1) * sizeof(char16_t)));
    if (book->password == nullptr) rc = kErrMemory;
    else std::memcpy(book->password, password, (n + 1) * sizeof(char16_t));
  }
  cfb_desc d{&file, a, 0};
  if (rc == kOk) rc = cfb_open(&d, &book->compound, &book->listing);
  if (rc == kOk) rc = book_find_biff_stream(book->listing, &book->workbook_stream);
  if (rc == kOk) {
    stream_port port = cfb_stream_port(book->workbook_stream);
    rc = biff_stream_open(&book->host, &port, cfb_stream_size(book->workbook_stream), nullptr, &book->stream);
  }
  if (rc == kOk) rc = biff_load_globals(book);
  // The default palette is loaded only when the globals brought none, so a palette from the file
  // is kept.
  if (rc == kOk && book->palette_count == 0) rc = biff_default_palette(book);
  for (uint32_t i = 0; cells && rc == kOk && i < book->sheets.count; ++i) {
    biff_sheet* s = static_cast<biff_sheet*>(Sheet(i));
    if (s->type == 0) rc = LoadXlsSheetCells(book, s);
  }
}

// The body runs before the members are destroyed, so the file, swap and allocator that the book
// uses still exist while it is freed.
XlsGlobals::~XlsGlobals() {
  if (book != nullptr) biff_book_free(book);
}

// Gives null for an index past the last sheet, but reads book unchecked, so it needs a book that
// Setup created.
void* XlsGlobals::Sheet(uint32_t i) const {
  return i < book->sheets.count ? *static_cast<biff_sheet**>(chunk_array_at(&book->sheets, i)) : nullptr;
}

namespace {

struct SinkContext {
  biff_book* book;
  biff_sheet* sheet;
  biff_externs externs;
};

// The record receives a shallow copy of *value. After a successful insert the operand is left to
// the sheet; after a failure it is freed here, since nothing else holds it.
code_t SinkInsert(void* context, uint16_t row, uint16_t col, uint16_t xf, uint8_t, uint32_t, calc_operand* value) {
  SinkContext* c = static_cast<SinkContext*>(context);
  cell_rec rec{};
  rec.col = col;
  rec.row = row;
  rec.xf = xf;
  rec.content = *value;
  code_t rc = sheet_insert_cell(c->sheet, &rec, nullptr, nullptr);
  if (rc != kOk) operand_free(value);
  return rc;
}

code_t SinkString(void* context, uint32_t index, char16_t** text, int* rich) {
  SinkContext* c = static_cast<SinkContext*>(context);
  biff_string str{};
  code_t rc = book_shared_string(c->book, index, &str, 0);
  *text = str.text;
  *rich = 0;
  return rc;
}

code_t SinkDecode(void* context, const uint8_t* tokens, uint32_t size, uint32_t total, uint32_t row, uint32_t col,
                  formula* out, uint8_t* raw) {
  SinkContext* c = static_cast<SinkContext*>(context);
  return formula_from_biff(c->book, &c->externs, c->sheet, tokens, size, total, row, col, &c->book->work, out, raw);
}

code_t SinkRange(void* context, shared_formula* entry, uint32_t) {
  SinkContext* c = static_cast<SinkContext*>(context);
  biff_shared_formula e{};
  // Bit 0 is inverted on the way in: an entry with it set gets flags 0, one with it clear gets 1.
  e.flags = (entry->flags & 1) ? 0 : 1;
  e.group = *entry;
  e.anchor_row = uint16_t(entry->first_row);
  e.anchor_col = uint8_t(entry->first_col);
  code_t rc = chunk_array_push(&c->sheet->shared_formulas, &e);
  if (rc != kOk) formula_free(&entry->master, 1);
  return rc;
}

code_t SinkCalcList(void* context, uint16_t row, uint16_t col) {
  SinkContext* c = static_cast<SinkContext*>(context);
  calc_list_entry e{reinterpret_cast<sheet_rec*>(c->sheet), row, col};
  return chunk_array_push(&c->book->calc_list, &e);
}

}  // namespace

// Needs a book whose stream is open and whose globals are read, because the reader starts at the
// sheet's bof_offset. The extern table is built first, as SinkDecode uses it for each formula, and
// is released only after the read. The fields move into the sheet only on success but are freed on
// both paths.
code_t LoadXlsSheetCells(biff_book* b, biff_sheet* s) {
  grow_array desc{};
  biff_extern_entry* entries = nullptr;
  SinkContext c{b, s, {}};
  code_t rc = biff_book_externs(b, &desc, &entries, &c.externs);
  if (rc != kOk) return rc;
  biff_cell_sink sink{&c, SinkInsert, SinkString, SinkDecode, SinkRange, SinkCalcList, nullptr};
  biff_sheet_fields* f = new biff_sheet_fields;
  biff_sheet_fields_init(f);
  rc = biff_read_sheet_cells(&b->host, b->stream, s->bof_offset, f, &sink, b->record, b->record2);
  if (rc == kOk) rc = biff_sheet_take_fields(s, f);
  biff_sheet_fields_free(&b->host.allocator, f);
  delete f;
  grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  return rc;
}

// Array braces, spacing, case, sheet-name quotes, and LibreOffice's TRUE()/FALSE()/NA() calls aside.
std::string NormalFormula(const std::string& text) {
  std::string t = text;
  if (t.size() > 2 && t[0] == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);  // openpyxl gives array formulas bare
  std::string out;
  bool quoted = false;
  for (char ch : t) {
    // A doubled quote inside a string flips the state twice, so the text after it still counts as
    // quoted.
    if (ch == '"') quoted = !quoted;
    if (!quoted && (ch == ' ' || ch == '\'')) continue;
    out += quoted ? ch : char(std::toupper(uint8_t(ch)));
  }
  // Runs after upper-casing, so true() is matched too: ='My Sheet'!a1+true() ends as
  // =MYSHEET!A1+TRUE. No replacement contains its own search text, so the inner loop ends.
  for (auto [from, to] : {std::pair<std::string, std::string>{"TRUE()", "TRUE"}, {"FALSE()", "FALSE"}, {"NA()", "#N/A"}})
    for (size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, from.size(), to);
  return out;
}

// Compares the references on both sides of each colon as text: SUM($A$1:$A$1,B1:B2) becomes
// SUM($A$1,B1:B2), while A1:$A$1 stays. A colon that stays is swapped for \x01 so that the next
// search moves past it, and is restored at the end.
std::string CollapseOneCellAreas(const std::string& text) {
  std::string c = text;
  for (size_t colon; (colon = c.find(':')) != std::string::npos;) {
    size_t l = colon, r = colon + 1;
    while (l > 0 && (std::isalnum(uint8_t(c[l - 1])) || c[l - 1] == '$')) --l;
    while (r < c.size() && (std::isalnum(uint8_t(c[r])) || c[r] == '$')) ++r;
    std::string left = c.substr(l, colon - l), right = c.substr(colon + 1, r - colon - 1);
    if (left != right || left.empty()) {
      c[colon] = '\x01';
      continue;
    }
    c.erase(colon, r - colon);
  }
  for (char& ch : c)
    if (ch == '\x01') ch = ':';
  return c;
}

std::string Utf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p) {
    uint32_t c = *p;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Collects UTF-16 units first and converts them at the end. An escape that is cut short or unknown
// keeps its backslash as plain text.
std::string Unescape(const std::string& s) {
  std::u16string w;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char k = s[i + 1];
      if (k == 'u' && i + 5 < s.size()) {
        w += char16_t(std::stoul(s.substr(i + 2, 4), nullptr, 16));
        i += 5;
        continue;
      }
      if (k == 'x' && i + 3 < s.size()) {
        w += char16_t(std::stoul(s.substr(i + 2, 2), nullptr, 16));
        i += 3;
        continue;
      }
      if (k == 'U' && i + 9 < s.size()) {
        // The eight-digit form is split into a surrogate pair, so it expects a value of at least
        // 0x10000: 0x1F600 leaves 0xF600, giving D83D and DE00.
        uint32_t c = uint32_t(std::stoul(s.substr(i + 2, 8), nullptr, 16)) - 0x10000;
        w += char16_t(0xD800 + (c >> 10));
        w += char16_t(0xDC00 + (c & 0x3FF));
        i += 9;
        continue;
      }
      static const char kFrom[] = "\\nrt'";
      static const char kTo[] = "\\\n\r\t'";
      // strchr also matches the terminator, hence the test for k being zero.
      if (const char* f = std::strchr(kFrom, k); f != nullptr && k != 0) {
        w += char16_t(kTo[f - kFrom]);
        ++i;
        continue;
      }
    }
    w += char16_t(uint8_t(s[i]));
  }
  return Utf8(w.c_str());
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // A pipe that can't be opened gives an empty string without the "failed:" mark.
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) out = "failed:" + out;
  return out;
}

}  // namespace sheet_test
