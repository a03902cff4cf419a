/*
 * Builds workbooks for tests as real xlsx packages in memory and opens them through the engine's
 * own reader. A description comes from the python dumper by way of RunDumper and ParseDump, or
 * from PlainBook and cells added by hand. BookParts turns it into XML parts, ZipParts packs them,
 * and OpenPackageBytes opens the bytes over a MemoryStore that lives as long as the document.
 * LoadPackage runs that whole chain and then sets the error values that no file can express.
 * Columns and rows count from 0 in the description and from 1 in the XML, and the conversion
 * happens where the parts are written.
 */
#include "sheet/engine/tests/host/xlsx_test_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <minizip/zip.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/formats/xlsx_package.h"

namespace sheet_test {

using namespace sheet;
using sheet::kOk;

namespace {

// Undoes the dumper's field escapes. A lone "-" means an empty text, and a backslash before any
// character but t, n or r yields that character, so an escaped "-" gives a real dash. A backslash
// at the very end has nothing to escape and is kept.
std::string Unescape(const std::string& field) {
  if (field == "-") return std::string();
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

XmlTextInput::XmlTextInput(std::string t)
    : text(std::move(t)), tokenizer(*new DXmlTokenizer), token(*new DXmlToken{}) {
  token.depth = -1;
  // The tokenizer pulls its input through this callback, which copies up to n bytes and moves the
  // read position on. Once the text is used up it hands over a count of 0 and still returns
  // success. It is given this object's address, so the object must not move while the tokenizer is
  // in use.
  tokenizer.Start(
      [](void* context, uint32_t n, uint8_t* buffer, uint32_t* count) -> QRESULT {
        XmlTextInput* in = static_cast<XmlTextInput*>(context);
        size_t left = in->text.size() - in->at;
        *count = uint32_t(left < n ? left : n);
        std::memcpy(buffer, in->text.data() + in->at, *count);
        in->at += *count;
        return 0;
      },
      this);
}

XmlTextInput::~XmlTextInput() {
  // Both members are references to heap objects made in the constructor, so they have to be
  // deleted by address here.
  delete &tokenizer;
  delete &token;
}

// Keeps empty fields: a line with n tabs gives n + 1 fields, and an empty line gives one empty
// field. ParseDump relies on this when it reads the first field without a check.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

namespace {

// These conversions do not report bad input: a field that holds no number, such as "-", comes out
// as 0.
uint32_t U(const std::string& s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 10)); }
int32_t I(const std::string& s) { return int32_t(std::strtol(s.c_str(), nullptr, 10)); }
double D(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// An empty kind counts as "-", no value. Booleans and errors share the number member with real
// numbers, as 0 or 1 and as the error code, and only kind s fills the text.
DumpValue ParseValue(const std::string& kind, const std::string& value) {
  DumpValue v;
  v.kind = kind.empty() ? '-' : kind[0];
  if (v.kind == 'n' || v.kind == 'b' || v.kind == 'e') v.number = D(value);
  if (v.kind == 's') v.text = Unescape(value);
  return v;
}

}  // namespace

std::u16string U16(const std::string& utf8) {
  // UTF-16 never needs more units than UTF-8 has bytes (one byte gives one unit, four give two),
  // so this size plus the terminator is enough. The string is then cut to the length really
  // written.
  std::u16string out(utf8.size() + 1, u'\0');
  wstr_from_utf8(out.data(), utf8.c_str());
  out.resize(wstr_len(out.data()));
  return out;
}

// UTF-8 of a text, surrogate pairs joined (as openpyxl's texts are).
std::string U8(const char16_t* text) {
  std::string out;
  for (uint32_t i = 0; text != nullptr && text[i] != 0; ++i) {
    uint32_t c = text[i];
    // Looking one unit ahead stays inside the text, because at worst it meets the terminator. A
    // surrogate without its partner is not joined and goes through the three-byte branch below.
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as
      // F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Reads an upper-case A1 name, with or without dollar signs, into zero-based numbers. For "$AB$12"
// the letters give 1 * 26 + 2 = 28, so column 27, and the digits give row 11. Missing letters or
// digits, trailing characters and row 0 are refused, and the outputs are written only on success.
bool ParseCellName(const std::string& name, uint32_t* col, uint32_t* row) {
  size_t i = 0;
  uint32_t c = 0, r = 0;
  while (i < name.size() && name[i] == '$') ++i;
  size_t letters = i;
  while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') c = c * 26 + uint32_t(name[i++] - 'A' + 1);
  if (i == letters) return false;
  while (i < name.size() && name[i] == '$') ++i;
  size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') r = r * 10 + uint32_t(name[i++] - '0');
  if (i == digits || i != name.size() || r == 0) return false;
  *col = c - 1;
  *row = r - 1;
  return true;
}

// Runs the dump script on a workbook and collects what it prints. The result is the script's exit
// status, or -1 when the pipe could not be opened or the process did not exit normally. Error
// output is thrown away, so a caller has only the status to tell a failure by.
int RunDumper(const std::string& path, std::string* out) {
  std::string script = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xlsx_dump.py";
  // The environment variable overrides the source folder compiled in, so that a moved tree still
  // finds its script.
  if (const char* source = std::getenv("QRN_SOURCE_DIR"))
    script = std::string(source) + "/sheet/engine/tests/data/xlsx_dump.py";
  std::string quoted = "'";
  // Inside single quotes the shell takes everything literally except the quote itself, so each one
  // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string command = "/usr/bin/python3 '" + script + "' " + quoted + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  out->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the dump line by line, with the tag in the first field deciding the layout of the rest.
// Book-level lines go to the book, and the others belong to the latest sheet line. The first bad
// line ends the parse with a message, leaving in the book what was read before it.
bool ParseDump(const std::string& text, DumpBook* book, std::string* error) {
  std::istringstream in(text);
  std::string line;
  DumpSheet* sheet = nullptr;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitTabs(line);
    const std::string& tag = f[0];
    // The count includes the tag, so need(7) permits f[0] to f[6]. Longer lines pass and their
    // extra fields are ignored.
    auto need = [&](size_t n) {
      if (f.size() >= n) return true;
      *error = "short line: " + line;
      return false;
    };
    if (tag == "book") {
      if (!need(2)) return false;
      book->date1904 = U(f[1]) != 0;
    } else if (tag == "font") {
      if (!need(10)) return false;
      // f[1] is not read: xf records refer to fonts by position in this list, so the order of the
      // lines is what counts. The same holds for fills. The columns are also not in the order of
      // the struct, as the swapped indexes show.
      DumpFont font{Unescape(f[2]), D(f[3]), U(f[4]) != 0, U(f[5]) != 0, U(f[7]) != 0, U(f[6]), U(f[9]),
                    Unescape(f[8])};
      book->fonts.push_back(font);
    } else if (tag == "fill") {
      if (!need(5)) return false;
      book->fills.push_back(DumpFill{U(f[2]), Unescape(f[3]), Unescape(f[4])});
    } else if (tag == "numfmt") {
      if (!need(3)) return false;
      book->numfmts.emplace_back(U(f[1]), Unescape(f[2]));
    } else if (tag == "xf") {
      if (!need(13)) return false;
      DumpXf x;
      x.numfmt = U(f[2]);
      x.font = U(f[3]);
      x.fill = U(f[4]);
      x.border = U(f[5]);
      x.horizontal = U(f[6]);
      x.vertical = U(f[7]);
      x.wrap = U(f[8]) != 0;
      x.rotation = U(f[9]);
      x.locked = U(f[10]) != 0;
      x.hidden = U(f[11]) != 0;
      x.quote = U(f[12]) != 0;
      book->xfs.push_back(x);
    } else if (tag == "name") {
      if (!need(4)) return false;
      book->names.push_back(DumpName{Unescape(f[1]), Unescape(f[3]), I(f[2])});
    } else if (tag == "sheet") {
      if (!need(11)) return false;
      book->sheets.emplace_back();
      // Points into the vector, and adding another sheet may move its elements. It is set anew
      // right after each addition, so it is never used stale.
      sheet = &book->sheets.back();
      sheet->index = U(f[1]);
      sheet->name = Unescape(f[2]);
      sheet->type = U(f[3]);
      sheet->state = U(f[4]);
      sheet->default_width = U(f[5]);
      sheet->default_height = U(f[6]);
      // The four numbers are first column, first row, last column and last row, the order in which
      // SheetPart writes the dimension.
      for (int i = 0; i < 4; ++i) sheet->dim[i] = U(f[size_t(7 + i)]);
    } else if (sheet == nullptr) {
      *error = "line before any sheet: " + line;
      // Sheet-level tags are tested only after this branch, so they can use the pointer freely. A
      // new book-level tag has to be tested before it.
      return false;
    } else if (tag == "col") {
      if (!need(7)) return false;
      sheet->cols.push_back(DumpCol{U(f[1]), U(f[2]), U(f[6]), D(f[3]), U(f[4]) != 0, U(f[5]) != 0});
    } else if (tag == "row") {
      if (!need(5)) return false;
      sheet->rows.push_back(DumpRow{U(f[1]), I(f[2]), U(f[3]) != 0, U(f[4]) != 0});
    } else if (tag == "merge") {
      if (!need(5)) return false;
      sheet->merges.push_back(merged_range{U(f[1]), U(f[2]), U(f[3]), U(f[4])});
    } else if (tag == "pane") {
      if (!need(7)) return false;
      sheet->has_pane = true;
      sheet->pane_x = U(f[1]);
      sheet->pane_y = U(f[2]);
      sheet->pane_top = U(f[3]);
      sheet->pane_left = U(f[4]);
      sheet->pane_state = Unescape(f[6]);
    } else if (tag == "array") {
      if (!need(2)) return false;
      sheet->arrays.push_back(Unescape(f[1]));
    } else if (tag == "cell") {
      if (!need(7)) return false;
      DumpCell c;
      c.col = U(f[1]);
      c.row = U(f[2]);
      c.xf = U(f[3]);
      c.value = ParseValue(f[4], f[5]);
      // Decided on the raw field, because Unescape turns "-" into an empty text and the difference
      // would be lost.
      c.has_formula = f[6] != "-";
      c.formula = Unescape(f[6]);
      sheet->cells.push_back(c);
    } else if (tag == "note") {
      if (!need(4)) return false;
      sheet->notes.push_back(DumpNote{U(f[1]), U(f[2]), Unescape(f[3])});
    } else if (tag == "want") {
      if (!need(13)) return false;
      DumpWant w;
      w.col = U(f[1]);
      w.row = U(f[2]);
      w.numfmt = Unescape(f[3]);
      w.font_name = Unescape(f[4]);
      w.font_size = D(f[5]);
      w.bold = U(f[6]) != 0;
      w.italic = U(f[7]) != 0;
      w.underline = U(f[8]);
      w.font_color = Unescape(f[9]);
      w.fill_pattern = U(f[10]);
      w.fill_fg = Unescape(f[11]);
      w.fill_bg = Unescape(f[12]);
      sheet->wants.push_back(w);
    } else {
      *error = "unknown line: " + line;
      return false;
    }
  }
  return true;
}

// ---- books as packages

namespace {

// Escapes for both element text and double-quoted attributes. A carriage return is written as a
// character reference because an XML parser turns a literal one into a line feed.
std::string Esc(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Num(double v) {
  char text[32];
  // Seventeen significant digits bring any double back exactly, at the price of texts such as
  // 0.10000000000000001. The longest result is 24 characters, which fits the buffer.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A cell's number as a decimal fraction: the reader keeps it a double ("12" would be an integer),
// as the numbers of the book are.
std::string CellNumber(double v) {
  std::string text = Num(v);
  // 12 becomes "12.0", while 0.5 and 1e+20 already show a fraction or an exponent. The n in the
  // search leaves "nan" and "inf" without a suffix.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Gives the attribute with its leading blank only for an eight-digit colour, and nothing for any
// other text.
std::string Argb(const std::string& c) { return c.size() == 8 ? " rgb=\"" + c + "\"" : std::string(); }

std::string CellName(uint32_t col, uint32_t row) {
  std::string letters;
  // Column letters have no zero digit, hence the n - 1 in both the remainder and the division.
  // Column 27 starts as 28: 27 % 26 gives B, 27 / 26 leaves 1, which gives A, so the name is AB.
  // Column 25 ends after one step as Z.
  for (uint32_t n = col + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters + std::to_string(row + 1);
}

// The text of an error a file can hold; null for the engine's internal ones.
const char* ErrorText(uint32_t code) {
  switch (code) {
    case 0: return "#NULL!";
    case 7: return "#DIV/0!";
    case 15: return "#VALUE!";
    case 23: return "#REF!";
    case 29: return "#NAME?";
    case 36: return "#NUM!";
    case 42: return "#N/A";
    default: return nullptr;
  }
}

// The position in each of these tables is the number the dump uses, so the entries must keep their
// order. The code that reads them checks the range first.
const char* const kPatterns[19] = {"none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal",
                                   "darkVertical", "darkDown", "darkUp", "darkGrid", "darkTrellis",
                                   "lightHorizontal", "lightVertical", "lightDown", "lightUp", "lightGrid",
                                   "lightTrellis", "gray125", "gray0625"};
const char* const kHorizontal[8] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous",
                                    "distributed"};
const char* const kVertical[5] = {"top", "center", "bottom", "justify", "distributed"};
const char* const kUnderline[5] = {"none", "single", "double", "singleAccounting", "doubleAccounting"};

constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kCt = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// Writes the style part in the element order that the spreadsheet schema fixes: number formats,
// fonts, fills, borders, style formats, cell formats. Fonts, fills and xfs keep the book's order,
// since the ids that refer to them are plain positions.
std::string StylesPart(const DumpBook& book) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  // Left out altogether when there are no formats of the book's own.
  if (!book.numfmts.empty()) {
    x += "<numFmts count=\"" + std::to_string(book.numfmts.size()) + "\">";
    for (const auto& n : book.numfmts)
      x += "<numFmt numFmtId=\"" + std::to_string(n.first) + "\" formatCode=\"" + Esc(n.second) + "\"/>";
    x += "</numFmts>";
  }
  x += "<fonts count=\"" + std::to_string(book.fonts.size()) + "\">";
  for (const DumpFont& f : book.fonts) {
    x += "<font>";
    if (f.bold) x += "<b/>";
    if (f.italic) x += "<i/>";
    if (f.strike) x += "<strike/>";
    // Underline 0 means none and gets no element; numbers beyond the table are passed over as
    // well.
    if (f.underline > 0 && f.underline < 5) x += std::string("<u val=\"") + kUnderline[f.underline] + "\"/>";
    x += "<sz val=\"" + Num(f.size) + "\"/>";
    if (f.color.size() == 8) x += "<color" + Argb(f.color) + "/>";
    x += "<name val=\"" + Esc(f.name) + "\"/>";
    if (f.family != 0) x += "<family val=\"" + std::to_string(f.family) + "\"/>";
    x += "</font>";
  }
  x += "</fonts><fills count=\"" + std::to_string(book.fills.size()) + "\">";
  for (const DumpFill& f : book.fills) {
    x += std::string("<fill><patternFill patternType=\"") + kPatterns[f.pattern < 19 ? f.pattern : 0] + "\">";
    if (f.fg.size() == 8) x += "<fgColor" + Argb(f.fg) + "/>";
    if (f.bg.size() == 8) x += "<bgColor" + Argb(f.bg) + "/>";
    x += "</patternFill></fill>";
  }
  x += "</fills><borders count=\"1\"><border/></borders>"
       "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  x += "<cellXfs count=\"" + std::to_string(book.xfs.size()) + "\">";
  for (const DumpXf& f : book.xfs) {
    x += "<xf numFmtId=\"" + std::to_string(f.numfmt) + "\" fontId=\"" + std::to_string(f.font) + "\" fillId=\"" +
         std::to_string(f.fill) + "\" borderId=\"" + std::to_string(f.border) + "\" xfId=\"0\"" +
         (f.quote ? " quotePrefix=\"1\"" : "") + ">";
    // Numbers out of range fall back to "general" and, for the vertical direction, to entry 2,
    // "bottom".
    x += std::string("<alignment horizontal=\"") + kHorizontal[f.horizontal < 8 ? f.horizontal : 0] +
         "\" vertical=\"" + kVertical[f.vertical < 5 ? f.vertical : 2] + "\"" + (f.wrap ? " wrapText=\"1\"" : "") +
         (f.rotation ? " textRotation=\"" + std::to_string(f.rotation) + "\"" : std::string()) + "/>";
    x += std::string("<protection locked=\"") + (f.locked ? "1" : "0") + "\" hidden=\"" + (f.hidden ? "1" : "0") +
         "\"/></xf>";
  }
  x += "</cellXfs></styleSheet>";
  return x;
}

// The c element of a cell: constants by type, formulas with their cached values.
std::string CellElement(const DumpCell& c, const std::map<std::string, uint32_t>& strings, const DumpSheet& s) {
  std::string x = "<c r=\"" + CellName(c.col, c.row) + "\"";
  if (c.xf != 0) x += " s=\"" + std::to_string(c.xf) + "\"";
  const DumpValue& v = c.value;
  std::string type, value;
  // Chooses the type attribute and the text of the value together. A number leaves the type empty,
  // as a cell without a type attribute is numeric in this format.
  switch (v.kind) {
    case 'n': value = CellNumber(v.number); break;
    case 'b': type = "b"; value = v.number != 0 ? "1" : "0"; break;
    case 'e': {
      const char* text = ErrorText(uint32_t(v.number));
      type = "e";
      value = text != nullptr ? text : "#N/A";  // set to the internal error after the open
      break;
    }
    case 's':
      // A formula's cached text stands in the cell itself as type str, while a constant text is an
      // index into the shared strings. The lookup with at relies on BookParts having collected
      // constants under this same condition; a text missing from the map would throw.
      if (c.has_formula) {
        type = "str";
        value = v.text;
      } else {
        type = "s";
        value = std::to_string(strings.at(v.text));
      }
      break;
    default: break;
  }
  if (!type.empty()) x += " t=\"" + type + "\"";
  // With neither formula nor value the element closes at once and carries only its place and
  // format.
  if (!c.has_formula && v.kind == '-') return x + "/>";
  x += ">";
  if (c.has_formula) {
    std::string ref;
    // An array formula is written in the first cell of its range, with the whole range as ref. For
    // "B2:B5" the part before the colon parses to column 1, row 1, and only the cell there gets
    // the attribute. A range of one cell has no colon and is taken whole.
    for (const std::string& a : s.arrays) {
      std::string first = a.substr(0, a.find(':'));
      uint32_t col = 0, row = 0;
      if (ParseCellName(first, &col, &row) && col == c.col && row == c.row) ref = a;
    }
    x += ref.empty() ? "<f>" : "<f t=\"array\" ref=\"" + ref + "\">";
    x += Esc(c.formula) + "</f>";
  }
  // A formula whose kind is "-" gets no v element, so the file holds no cached result for it.
  if (v.kind != '-') x += "<v>" + Esc(value) + "</v>";
  return x + "</c>";
}

// Writes a worksheet part. The schema fixes the order of its elements, so dimension, views, format
// defaults, columns, cell data and merges must stay in this sequence.
std::string SheetPart(const DumpSheet& s, const std::map<std::string, uint32_t>& strings) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"" + std::string(kRel) + "\">";
  x += "<dimension ref=\"" + CellName(s.dim[0], s.dim[1]) + ":" + CellName(s.dim[2], s.dim[3]) + "\"/>";
  if (s.has_pane) {
    x += "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"" + std::to_string(s.pane_x) + "\" ySplit=\"" +
         std::to_string(s.pane_y) + "\" topLeftCell=\"" + CellName(s.pane_left, s.pane_top) + "\"" +
         (s.pane_state.empty() ? std::string() : " state=\"" + Esc(s.pane_state) + "\"") + "/></sheetView></sheetViews>";
  }
  // Heights are held in twentieths of a point and written in points, so 300 becomes 15. The same
  // division serves the single rows below.
  x += "<sheetFormatPr defaultColWidth=\"" + std::to_string(s.default_width) + "\" defaultRowHeight=\"" +
       Num(s.default_height / 20.0) + "\"/>";
  if (!s.cols.empty()) {
    x += "<cols>";
    for (const DumpCol& c : s.cols) {
      // Column spans include both ends, so both simply move up by one.
      x += "<col min=\"" + std::to_string(c.first + 1) + "\" max=\"" + std::to_string(c.last + 1) + "\" width=\"" +
           Num(c.width) + "\"" + (c.custom ? " customWidth=\"1\"" : "") + (c.hidden ? " hidden=\"1\"" : "") +
           (c.xf ? " style=\"" + std::to_string(c.xf) + "\"" : std::string()) + "/>";
    }
    x += "</cols>";
  }
  // Rows with settings and rows with cells, in row order; cells in the order given.
  std::map<uint32_t, const DumpRow*> rows;
  // If a row is described twice, the later line wins.
  for (const DumpRow& r : s.rows) rows[r.row] = &r;
  std::map<uint32_t, std::vector<const DumpCell*>> cells;
  for (const DumpCell& c : s.cells) {
    cells[c.row].push_back(&c);
    // emplace adds nothing when the row is already there, so a row with settings keeps them. Null
    // marks a row that is present only because it has cells.
    rows.emplace(c.row, nullptr);
  }
  x += "<sheetData>";
  for (const auto& [row, info] : rows) {
    x += "<row r=\"" + std::to_string(row + 1) + "\"";
    if (info != nullptr) {
      // A negative height means that none was set; 0 is a real height and is written.
      if (info->height >= 0) x += " ht=\"" + Num(info->height / 20.0) + "\"";
      if (info->custom) x += " customHeight=\"1\"";
      if (info->hidden) x += " hidden=\"1\"";
    }
    x += ">";
    auto it = cells.find(row);
    if (it != cells.end()) {
      std::vector<const DumpCell*> sorted = it->second;
      // The file wants the cells of a row from left to right. The sort is stable, so two cells
      // given for the same column keep their order.
      std::stable_sort(sorted.begin(), sorted.end(), [](const DumpCell* a, const DumpCell* b) { return a->col < b->col; });
      for (const DumpCell* c : sorted) x += CellElement(*c, strings, s);
    }
    x += "</row>";
  }
  x += "</sheetData>";
  if (!s.merges.empty()) {
    x += "<mergeCells count=\"" + std::to_string(s.merges.size()) + "\">";
    for (const merged_range& m : s.merges)
      x += "<mergeCell ref=\"" + CellName(m.first_col, m.first_row) + ":" + CellName(m.last_col, m.last_row) + "\"/>";
    x += "</mergeCells>";
  }
  return x + "</worksheet>";
}

// The parts' zip entries, through a temporary file.
struct TempPath {
  std::string path;
  TempPath() {
    const char* base = std::getenv("TMPDIR");
    path = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qrn-xlsx-XXXXXX";
    // mkstemp creates the file, which reserves the name, and the descriptor is closed because the
    // zip library opens the file by path. An empty path reports a failure, and the destructor then
    // removes nothing.
    int fd = mkstemp(path.data());
    if (fd < 0) path.clear();
    else close(fd);
  }
  ~TempPath() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// The layer's document: the package document, then what the layer frees with it.
struct LayerDoc {
  // Must stay the first member: FreeLayerDoc gets a pointer to it and casts that back to the whole
  // LayerDoc.
  package_doc doc;
  void (*inner_free)(package_doc*);
  MemoryStore* store;
};

void FreeLayerDoc(package_doc* doc) {
  LayerDoc* d = reinterpret_cast<LayerDoc*>(doc);
  // Both pointers are copied out first, because the inner free may release the block that holds
  // them. After it the document's address serves only to find its pool entry. The store goes last,
  // as the document's port reads from it.
  MemoryStore* store = d->store;
  void (*inner)(package_doc*) = d->inner_free;
  // The pool stays known until the cells that use it are freed.
  if (inner != nullptr) inner(doc);
  DropPooledTextBook(doc);
  delete store;
}

}  // namespace

// Makes the parts of a package from a book. A single pass over the sheets extends the workbook,
// its relationships and the content types together, so that part names and ids agree among them.
PackageParts BookParts(const DumpBook& book) {
  PackageParts parts;
  std::map<std::string, uint32_t> strings;
  std::vector<const std::string*> order;
  // Numbers the shared strings by first appearance: the texts a, b, a give a the index 0 and b the
  // index 1, and emplace refuses the repeat. Formula results are left out because their text is
  // written in the cell. The pointers in order refer to texts inside the book, which stays
  // unchanged here.
  for (const DumpSheet& sh : book.sheets)
    for (const DumpCell& c : sh.cells)
      if (c.value.kind == 's' && !c.has_formula && strings.emplace(c.value.text, uint32_t(order.size())).second)
        order.push_back(&c.value.text);
  std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + std::string(kCt) + "sheet.main+xml\"/>"
                      "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + std::string(kCt) + "styles+xml\"/>"
                      "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + std::string(kCt) +
                      "sharedStrings+xml\"/>";
  std::string workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"" + std::string(kRel) + "\">";
  workbook += std::string("<workbookPr") + (book.date1904 ? " date1904=\"1\"" : "") + "/>";
  workbook += "<bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
  std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rIdStyles\" Type=\"" + std::string(kRel) + "/styles\" Target=\"styles.xml\"/>"
                     "<Relationship Id=\"rIdStrings\" Type=\"" + std::string(kRel) +
                     "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  // Held apart because the content types and the workbook part come first in the package but are
  // complete only after the last sheet.
  PackageParts sheets;
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    const DumpSheet& sh = book.sheets[i];
    // This number, counted from 1, ties a sheet's file name, sheet id and relationship id
    // together.
    std::string n = std::to_string(i + 1);
    bool chart = sh.type == 2;
    std::string part = chart ? "chartsheets/sheet" + n + ".xml" : "worksheets/sheet" + n + ".xml";
    static const char* const kStates[3] = {"visible", "hidden", "veryHidden"};
    workbook += "<sheet name=\"" + Esc(sh.name) + "\" sheetId=\"" + n + "\" state=\"" + kStates[sh.state < 3 ? sh.state : 0] +
                "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRel) + (chart ? "/chartsheet" : "/worksheet") +
            "\" Target=\"" + part + "\"/>";
    types += "<Override PartName=\"/xl/" + part + "\" ContentType=\"" + std::string(kCt) +
             (chart ? "chartsheet+xml" : "worksheet+xml") + "\"/>";
    // A chart sheet is written as an empty element, so cells or notes given for it do not reach
    // the file.
    sheets.emplace_back("xl/" + part, chart ? std::string("<chartsheet/>") : SheetPart(sh, strings));
    if (!sh.notes.empty() && !chart) {
      std::string comments = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<authors><author>Tests</author></authors><commentList>";
      for (const DumpNote& note : sh.notes)
        comments += "<comment ref=\"" + CellName(note.col, note.row) + "\" authorId=\"0\"><text><t xml:space=\"preserve\">" +
                    Esc(note.text) + "</t></text></comment>";
      sheets.emplace_back("xl/comments" + n + ".xml", comments + "</commentList></comments>");
      // Comments are found through the sheet's own relationships part. Its targets are relative to
      // xl/worksheets, hence the step up in the path.
      sheets.emplace_back("xl/worksheets/_rels/sheet" + n + ".xml.rels",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" Type=\"" + std::string(kRel) + "/comments\" Target=\"../comments" + n +
                          ".xml\"/></Relationships>");
      types += "<Override PartName=\"/xl/comments" + n + ".xml\" ContentType=\"" + std::string(kCt) + "comments+xml\"/>";
    }
  }
  workbook += "</sheets>";
  if (!book.names.empty()) {
    workbook += "<definedNames>";
    // A sheet number of 0 or more limits the name to that sheet; a negative one makes it valid for
    // the whole book.
    for (const DumpName& n : book.names)
      workbook += "<definedName name=\"" + Esc(n.name) + "\"" +
                  (n.sheet >= 0 ? " localSheetId=\"" + std::to_string(n.sheet) + "\"" : std::string()) + ">" +
                  Esc(n.formula) + "</definedName>";
    workbook += "</definedNames>";
  }
  workbook += "</workbook>";
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                    std::to_string(order.size()) + "\" uniqueCount=\"" + std::to_string(order.size()) + "\">";
  // The space attribute keeps blanks at the start and end of a text, which a reader could
  // otherwise drop.
  for (const std::string* t : order) sst += "<si><t xml:space=\"preserve\">" + Esc(*t) + "</t></si>";
  sst += "</sst>";
  types += "</Types>";
  parts.emplace_back("[Content_Types].xml", types);
  parts.emplace_back("_rels/.rels",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + std::string(kRel) +
                     "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  parts.emplace_back("xl/workbook.xml", workbook);
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  parts.emplace_back("xl/styles.xml", StylesPart(book));
  parts.emplace_back("xl/sharedStrings.xml", sst);
  for (auto& p : sheets) parts.push_back(std::move(p));
  return parts;
}

// Packs the parts, in the order given, through a temporary file and returns the archive's bytes.
// An empty string stands for any failure, since even an archive with one part is not empty. The
// temporary file is removed on each way out by its owner's destructor.
std::string ZipParts(const PackageParts& parts) {
  TempPath file;
  if (file.path.empty()) return std::string();
  zipFile z = zipOpen(file.path.c_str(), APPEND_STATUS_CREATE);
  if (z == nullptr) return std::string();
  bool ok = true;
  for (const auto& [name, content] : parts) {
    zip_fileinfo info{};
    // The ok in front of each step stops further writing after the first failure, while the loop
    // runs on harmlessly.
    ok = ok && zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(z, content.data(), unsigned(content.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  }
  // zipClose stands first in the condition so that it runs even after a failure; otherwise the
  // handle would stay open.
  ok = zipClose(z, nullptr) == ZIP_OK && ok;
  if (!ok) return std::string();
  std::ifstream in(file.path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens a package from memory. The bytes are copied into a store owned by the document, so the
// caller may drop its own string at once. On success the document is released through its free
// function, which takes the store with it; on failure *out stays null.
code_t OpenPackageBytes(const std::string& bytes, const engine_env& env, package_doc** out, int known_to_host) {
  *out = nullptr;
  host_allocator al = env.allocator;
  // The block comes from the environment's allocator and so falls under its cap and injected
  // failures. The store is made with new and is not counted.
  LayerDoc* d = static_cast<LayerDoc*>(al.alloc(al.context, sizeof(LayerDoc)));
  if (d == nullptr) return kErrMemory;
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->store = new MemoryStore;
  d->store->bytes = bytes;
  engine_env e = env;
  e.document = d->store->Port();
  // Known to the pooled-text check before its first cell, so that a failed open frees right.
  if (known_to_host) SetPooledTextBook(&d->doc);
  code_t rc = xlsx_doc_open(&d->doc, &e, nullptr, 0);
  if (rc != kOk) {
    // Undoes the layer's own steps only, in an order that leaves no pool entry for a block already
    // given back.
    DropPooledTextBook(&d->doc);
    delete d->store;
    al.free(al.context, d);
    return rc;
  }
  // Taken after the open, because the cleared block holds no free function before that. From here
  // on, freeing the document runs the layer's function first and the saved one inside it.
  d->inner_free = d->doc.free;
  d->doc.free = FreeLayerDoc;
  *out = &d->doc;
  return kOk;
}

// A file that cannot be opened for reading is reported as kErrNotFound, whatever the cause.
code_t OpenPackageFile(const std::string& path, const engine_env& env, package_doc** out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kErrNotFound;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return OpenPackageBytes(bytes, env, out);
}

code_t LoadPackage(const DumpBook& book, const engine_env& env, package_doc** out) {
  *out = nullptr;
  // An empty result means that the archive could not be made, and this is reported as kErrUnknown
  // before any open is tried.
  std::string bytes = ZipParts(BookParts(book));
  if (bytes.empty()) return kErrUnknown;
  code_t rc = OpenPackageBytes(bytes, env, out);
  // The engine's internal errors stand in no file: such constants are set once the book is open.
  for (size_t i = 0; rc == kOk && i < book.sheets.size(); ++i) {
    for (const DumpCell& c : book.sheets[i].cells) {
      // Only constants whose code has no text in a file need the step. CellElement wrote them as
      // #N/A, so each already exists as an error cell and just its code has to change.
      if (c.has_formula || c.value.kind != 'e' || ErrorText(uint32_t(c.value.number)) != nullptr) continue;
      cell_handle h = nullptr;
      // A cell that cannot be fetched is passed over and does not fail the load.
      if (sheet_get_cell(book_sheet_at(*out, uint32_t(i)), c.col, c.row, &h) != kOk || h == nullptr) continue;
      if (h->content.kind == kOperandConstant && h->content.u.value.kind == kValueError)
        h->content.u.value.u.error = uint32_t(c.value.number);
      // Each handle obtained above is given back inside the loop, also when the content was not
      // the expected error constant.
      cell_handle_release(&h);
    }
  }
  return rc;
}

// Provides one font, one fill and one default cell format, so that format 0 and the ids it refers
// to exist in the style part. Sheets get their index in the order named.
DumpBook PlainBook(std::initializer_list<const char*> sheets) {
  DumpBook book;
  book.fonts.push_back(DumpFont{"Calibri", 11, false, false, false, 0, 2, "FF000000"});
  book.fills.push_back(DumpFill{0, "", ""});
  book.xfs.push_back(DumpXf{});
  for (const char* name : sheets) {
    book.sheets.emplace_back();
    book.sheets.back().name = name;
    book.sheets.back().index = uint32_t(book.sheets.size() - 1);
  }
  return book;
}

DumpCell NumberCell(uint32_t col, uint32_t row, double v) {
  DumpCell c;
  c.col = col;
  c.row = row;
  c.value.kind = 'n';
  c.value.number = v;
  return c;
}

// Lists the workbooks in the test corpus. A missing corpus folder gives an empty list and no
// error, so callers must be ready to have nothing to test.
std::vector<std::filesystem::path> XlsxCorpusBooks() {
  std::vector<std::filesystem::path> books;
  std::filesystem::path root = testcorpus::CorpusRoot();
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return books;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // An error during the walk ends it, and the books found so far are kept.
    if (ec) break;
    std::string ext = it->path().extension().string();
    // Lower-cased first, so that names ending in .XLSX are found too.
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (it->is_regular_file() && (ext == ".xlsx" || ext == ".xlsm")) books.push_back(it->path());
  }
  std::sort(books.begin(), books.end(), [](const auto& a, const auto& b) {
    std::error_code e1, e2;
    auto sa = std::filesystem::file_size(a, e1), sb = std::filesystem::file_size(b, e2);
    // Largest books first; equal sizes fall back to the path, so the order does not depend on how
    // the folder is read.
    return sa != sb ? sa > sb : a < b;
  });
  return books;
}

}  // namespace sheet_test
