// The tests' file layer: package-model documents opened by the package readers of sheet/formats,
// from files, from bytes, or from a book described in code (written out as a package first);
// and what openpyxl reads of a workbook (dumped by tests/data/xlsx_dump.py) to compare with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "sheet/engine/workbook.h"

class DXmlTokenizer;
struct DXmlToken;

namespace sheet_test {

struct DumpValue {
  char kind = '-';  // '-' empty, 'n' number, 's' text, 'b' boolean, 'e' error
  double number = 0;
  std::string text;
};

struct DumpFont {
  std::string name;
  double size = 0;
  bool bold = false, italic = false, strike = false;
  uint32_t underline = 0, family = 0;
  std::string color;  // AARRGGBB or empty
};

struct DumpFill {
  uint32_t pattern = 0;
  std::string fg, bg;
};

struct DumpXf {
  uint32_t numfmt = 0, font = 0, fill = 0, border = 0, horizontal = 0, vertical = 2;
  bool wrap = false, locked = true, hidden = false, quote = false;
  uint32_t rotation = 0;
};

struct DumpCell {
  uint32_t col = 0, row = 0, xf = 0;
  DumpValue value;
  bool has_formula = false;
  std::string formula;
};

struct DumpWant {
  uint32_t col = 0, row = 0;
  std::string numfmt, font_name, font_color, fill_fg, fill_bg;
  double font_size = 0;
  bool bold = false, italic = false;
  uint32_t underline = 0, fill_pattern = 0;
};

struct DumpCol {
  uint32_t first = 0, last = 0, xf = 0;
  double width = 0;
  bool custom = false, hidden = false;
};

struct DumpRow {
  uint32_t row = 0;
  int32_t height = -1;  // twips, -1 none given
  bool hidden = false, custom = false;
};

struct DumpNote {
  uint32_t col = 0, row = 0;
  std::string text;
};

struct DumpSheet {
  uint32_t index = 0, type = 0, state = 0, default_width = 8, default_height = 300;
  std::string name;
  uint32_t dim[4] = {0, 0, 0, 0};  // first column, first row, last column, last row
  bool has_pane = false;
  uint32_t pane_x = 0, pane_y = 0, pane_top = 0, pane_left = 0;
  std::string pane_state;
  std::vector<DumpCol> cols;
  std::vector<DumpRow> rows;
  std::vector<sheet::merged_range> merges;
  std::vector<DumpNote> notes;
  std::vector<DumpCell> cells;
  std::vector<DumpWant> wants;
  std::vector<std::string> arrays;  // array-formula ranges ("A1:B2")
};

struct DumpName {
  std::string name, formula;
  int32_t sheet = -1;
};

struct DumpBook {
  bool date1904 = false;
  std::vector<DumpFont> fonts;
  std::vector<DumpFill> fills;
  std::vector<std::pair<uint32_t, std::string>> numfmts;
  std::vector<DumpXf> xfs;
  std::vector<DumpName> names;
  std::vector<DumpSheet> sheets;
};

// Runs the dumper over a workbook: its exit status (2: openpyxl refused it), output in out.
int RunDumper(const std::string& path, std::string* out);
bool ParseDump(const std::string& text, DumpBook* book, std::string* error);
// The book written as an .xlsx package and opened by the package readers (freed with
// sheet::book_free).
sheet::code_t LoadPackage(const DumpBook& book, const sheet::engine_env& env, sheet::package_doc** out);
// The parts of a package as the book's XML: name and content, in zip order.
typedef std::vector<std::pair<std::string, std::string>> PackageParts;
PackageParts BookParts(const DumpBook& book);
// A zip archive of the parts (deflated); empty when minizip fails.
std::string ZipParts(const PackageParts& parts);
// Opens a package from its bytes or a file through the package readers; the document's
// shared-string pool is known to the host's pooled-text check from before its first cell (unless
// known_to_host is 0, as in the program, whose host learns of a book once its open has returned).
sheet::code_t OpenPackageBytes(const std::string& bytes, const sheet::engine_env& env, sheet::package_doc** out,
                               int known_to_host = 1);
sheet::code_t OpenPackageFile(const std::string& path, const sheet::engine_env& env, sheet::package_doc** out);

// A cell holding a number, for fixtures.
// A book of one font, one fill and one cell format (the defaults) and empty sheets of the given
// names, indexed in order.
DumpBook PlainBook(std::initializer_list<const char*> sheets = {});
DumpCell NumberCell(uint32_t col, uint32_t row, double v);

// A tokenizer started over a text the object holds, and a token record before the first token
// (depth -1, as a path search from the start wants it).
// (The tokenizer's header stays out of this one: its result names are global.)
struct XmlTextInput {
  std::string text;
  size_t at = 0;
  DXmlTokenizer& tokenizer;
  DXmlToken& token;
  explicit XmlTextInput(std::string t);
  ~XmlTextInput();
  XmlTextInput(const XmlTextInput&) = delete;
  XmlTextInput& operator=(const XmlTextInput&) = delete;
};

// The tab-separated fields of a line.
std::vector<std::string> SplitTabs(const std::string& line);

// The corpus's .xlsx and .xlsm books, largest first (shards deal them out by size); empty
// when the corpus is not here.
std::vector<std::filesystem::path> XlsxCorpusBooks();

std::u16string U16(const std::string& utf8);
std::string U8(const char16_t* text);
// "A1" to 0-based column and row; false when the text is not a cell name.
bool ParseCellName(const std::string& name, uint32_t* col, uint32_t* row);

}  // namespace sheet_test
