// The package readers: XML reading functions, package access, shared strings, styles, the
// workbook and worksheet parts, over small packages built here and over the corpus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/formats/tests/xls_reading.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formats/xlsx_read.h"
#include "sheet/formats/xlsx_xml.h"

namespace {

using namespace sheet;
using sheet::kOk;
using sheet_test::PackageParts;

// ---- XML reading functions

using TextInput = sheet_test::XmlTextInput;

// The functions under test share one tokenizer and token per input. A search reads forward from
// where the last one stopped and leaves its match in the token, so each block below builds a fresh
// input, and two searches on the same input are a chain whose order matters.
TEST(XlsxXml, PathSearchSkipsNestedElementsAndMatchesPredicates) {
  {
    // The first b sits inside x, at /a/x/b, so a search for /a/b must pass over the whole x
    // element. The text "1" read next belongs to the second b only, which proves that the right
    // one was found.
    TextInput in("<?xml version=\"1.0\"?><a><x><b/></x><b>1</b></a>");
    ASSERT_EQ(xml_find_path(nullptr, &in.tokenizer, &in.token, nullptr, "/a/b"), kOk);
    EXPECT_EQ(in.token.kind, xmlKindStartTag);
    // A path without a leading slash carries on from the current token. Here that token is the
    // start tag of b, so text() gives the character data directly after it.
    ASSERT_EQ(xml_find_path(nullptr, &in.tokenizer, &in.token, nullptr, "text()"), kOk);
    EXPECT_STREQ(in.token.text, "1");
  }
  {
    // The %s in the predicate is filled from the argument after the path, here "7". The x with id
    // 5 is passed over, and of the two with id 7 the first in document order wins, which the n
    // attribute shows.
    TextInput in("<a><x id=\"5\"/><x id=\"7\" n=\"a\"/><x id=\"7\" n=\"b\"/></a>");
    ASSERT_EQ(xml_find_path(nullptr, &in.tokenizer, &in.token, nullptr, "/a/x[@id=%s]", "7"), kOk);
    EXPECT_STREQ(FindXmlAttribute(&in.token, "n"), "a");
  }
  {
    // position() counts from 0 in these paths, unlike in XPath, where the first match is 1. The
    // argument 2 therefore selects the third x.
    TextInput in("<a><x/><x/><x n=\"third\"/></a>");
    ASSERT_EQ(xml_find_path(nullptr, &in.tokenizer, &in.token, nullptr, "/a/x[position()=%d]", 2), kOk);
    EXPECT_STREQ(FindXmlAttribute(&in.token, "n"), "third");
  }
  {
    // The line break and blanks between the tags of a and b do not stop a relative search. The
    // next block has the same shape with real text in that place, and there the search gives
    // kErrNotFound.
    TextInput in("<a>\n  <b/></a>");
    ASSERT_EQ(xml_find_path(nullptr, &in.tokenizer, &in.token, nullptr, "/a"), kOk);
    EXPECT_EQ(xml_find_path(nullptr, &in.tokenizer, &in.token, nullptr, "b"), kOk);
  }
  {
    TextInput in("<a>text<b/></a>");
    ASSERT_EQ(xml_find_path(nullptr, &in.tokenizer, &in.token, nullptr, "/a"), kOk);
    EXPECT_EQ(xml_find_path(nullptr, &in.tokenizer, &in.token, nullptr, "b"), kErrNotFound);
  }
  // The value is written into the path instead of being passed for a %s or %d. That gives
  // kErrUnknown, which a caller can tell from the kErrNotFound of a well-formed path that matches
  // nothing.
  TextInput bad("<a/>");
  EXPECT_EQ(xml_find_path(nullptr, &bad.tokenizer, &bad.token, nullptr, "/a[@x=7]"), kErrUnknown);
}

// The narrow and the wide decoder run over the same inputs and must agree. The last case gathers
// what decodes to nothing: an unknown entity, a reference to a lone surrogate, a reference without
// digits and an entity cut off before its semicolon. Only the x between them is left.
TEST(XlsxXml, CharacterDataDecodesEntitiesAndCharacterReferences) {
  struct Case {
    const char* in;
    // Passed on as the decoders' last argument. A CR LF pair becomes one line feed when it is 0
    // and one space when it is 1.
    int fold;
    const char* narrow;
    std::u16string wide;
  } cases[] = {
      {"a&amp;b&lt;&#65;c", 0, "a&b<Ac", u"a&b<Ac"},
      {"l1\r\nl2", 0, "l1\nl2", u"l1\nl2"},
      {"l1\r\nl2", 1, "l1 l2", u"l1 l2"},
      {"&#x263A;&#10;&quot;", 0, "\xE2\x98\xBA\n\"", u"\u263A\n\""},
      // A character past U+FFFF is its surrogate pair, written or referenced.
      {"\xF0\x9F\x98\x80|&#x1F600;", 0, "\xF0\x9F\x98\x80|\xF0\x9F\x98\x80", u"\U0001F600|\U0001F600"},
      {"&bogus;&#xD800;&#;x&amp", 0, "x", u"x"},
  };
  for (const Case& c : cases) {
    size_t n = std::strlen(c.in);
    // Both outputs get one unit per input byte and one for the terminator. That is enough because
    // decoding shortens these inputs or keeps their length: the nine bytes of &#x1F600; become
    // four UTF-8 bytes or two UTF-16 units, and a plain four-byte character stays four bytes or
    // becomes two units.
    std::vector<char> narrow(n + 1);
    std::vector<char16_t> wide(n + 1);
    xml_decode_text(c.in, uint32_t(n), narrow.data(), c.fold);
    xml_decode_text_wide(c.in, uint32_t(n), wide.data(), c.fold);
    EXPECT_STREQ(narrow.data(), c.narrow) << c.in;
    EXPECT_EQ(std::u16string(wide.data()), c.wide) << c.in;
  }
  vstr out;
  vstr_init(&out);
  // The input holds each of the five characters for which XML predefines an entity, so both quote
  // kinds are escaped as well as the angle brackets and the ampersand.
  ASSERT_EQ(xml_escape_text("a<\"b\">&'", &out), kOk);
  EXPECT_STREQ(vstr_narrow(&out), "a&lt;&quot;b&quot;&gt;&amp;&apos;");
  vstr_clear(&out);
}

TEST(XlsxXml, ReferencesAndPaths) {
  struct Ref {
    const char* text;
    // Order is first row, first column, last row, last column, counted from 0, with ~0u for a slot
    // that got no value. C3:A1 gives 2, 2, 0, 0, so the corners are not sorted. A lone "B" sets
    // only its column. XFE1 lies one column past XFD and sets nothing, and $A$1 sets nothing
    // either, while A0 and A1048577 keep the column and lose the row.
    uint32_t want[4];
  } refs[] = {
      {"B", {~0u, 1, ~0u, ~0u}},   {"A0", {~0u, 0, ~0u, ~0u}},     {"A1048577", {~0u, 0, ~0u, ~0u}},
      {"C3:A1", {2, 2, 0, 0}},      {"XFD1048576", {1048575, 16383, 1048575, 16383}}, {"$A$1", {~0u, ~0u, ~0u, ~0u}},
      {"XFE1", {~0u, ~0u, ~0u, ~0u}},
  };
  for (const Ref& r : refs) {
    // Filled with the marker before each call, so that a slot the parser leaves alone compares
    // equal to the ~0u in the table.
    uint32_t got[4] = {~0u, ~0u, ~0u, ~0u};
    xlsx_cell_ref_parse(r.text, got);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], r.want[i]) << r.text << " " << i;
  }
  // The formatter takes column before row, the reverse of the parser's output order above. Columns
  // 0 to 16383 with row 4 span a full row and shorten to 5:5, and rows 0 to 1048575 with column 2
  // shorten to C:C. Equal corners give a single reference, B7. The buffer is reused, so each
  // result is compared before the next call overwrites it.
  char buffer[32];
  EXPECT_STREQ(xlsx_format_range(buffer, 0, 4, 16383, 4), "5:5");
  EXPECT_STREQ(xlsx_format_range(buffer, 2, 0, 2, 1048575), "C:C");
  EXPECT_STREQ(xlsx_format_range(buffer, 1, 6, 1, 6), "B7");
  EXPECT_STREQ(xlsx_format_range(buffer, 0, 0, 255, 1), "A1:IV2");
  // The base is a folder and works with or without its closing slash. Each ../ takes one folder
  // off it: xl/worksheets with ../comments1.xml gives xl/comments1.xml, and two steps from xl/a
  // reach the package root.
  struct Join {
    const char* base;
    const char* target;
    const char* want;
  } joins[] = {
      {"xl/", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/worksheets/", "../comments1.xml", "xl/comments1.xml"},
      {"xl/worksheets", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml"},
      {"xl/drawings", "../charts/chart1.xml", "xl/charts/chart1.xml"},
      {"xl/worksheets", "sheet2.xml", "xl/worksheets/sheet2.xml"},
      // A target from the root is the part's whole name.
      {"xl/", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/a", "../../x.xml", "x.xml"},
  };
  for (const Join& j : joins) {
    rcstr out = nullptr;
    // The joined path comes back as a counted string owned by the caller, so every round releases
    // it before the next one starts with a null pointer.
    ASSERT_EQ(xlsx_part_path_join(&out, j.target, j.base), kOk);
    EXPECT_STREQ(out, j.want) << j.base << " + " << j.target;
    rcstr_release(&out);
  }
}

// ---- packages built here

const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A one-sheet book; each entry of changes replaces (or, with an empty text, drops) a part.
std::string Book(const std::map<std::string, std::string>& changes) {
  // The defaults form a book that opens as it stands: the workbook's r:id "rId1" leads through the
  // relationships to sheet1.xml, whose A1 is shared string 0, "s0". A test that replaces one part
  // must keep to the names and ids the others use, or replace those too.
  std::map<std::string, std::string> parts = {
      {"[Content_Types].xml",
       std::string(kHead) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/sharedStrings.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
           "<Override PartName=\"/xl/theme/theme1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/></Types>"},
      {"xl/workbook.xml", std::string(kHead) + "<workbook xmlns=\"" + kMain +
                              "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                              "<bookViews><workbookView/></bookViews><sheets><sheet name=\"One\" sheetId=\"1\" "
                              "r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string(kHead) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/styles.xml", std::string(kHead) + "<styleSheet xmlns=\"" + kMain +
                            "\"><fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                            "<fills><fill><patternFill patternType=\"none\"/></fill></fills>"
                            "<cellXfs><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\"/></cellXfs></styleSheet>"},
      {"xl/sharedStrings.xml", std::string(kHead) + "<sst xmlns=\"" + kMain + "\" count=\"1\"><si><t>s0</t></si></sst>"},
      {"xl/theme/theme1.xml",
       std::string(kHead) +
           "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
           "<a:clrScheme name=\"x\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
           "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>"
           "<a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
           "</a:clrScheme></a:themeElements></a:theme>"},
      {"xl/worksheets/sheet1.xml", std::string(kHead) + "<worksheet xmlns=\"" + kMain +
                                       "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                       "</sheetData></worksheet>"},
  };
  for (const auto& [name, text] : changes) {
    // An empty text is the sign to drop a part, so a part of zero bytes cannot be built this way.
    // A name that is not among the defaults is added, which the case with the 300-byte part name
    // relies on.
    if (text.empty()) parts.erase(name);
    else parts[name] = text;
  }
  PackageParts list(parts.begin(), parts.end());
  return sheet_test::ZipParts(list);
}

// Wraps the children of a worksheet in its root element, in the order given. Inside Opened the
// same name means the member function, which returns an open sheet instead.
std::string Sheet(const std::string& body) {
  return std::string(kHead) + "<worksheet xmlns=\"" + kMain + "\">" + body + "</worksheet>";
}

// The r prefix is bound here because the sheet elements passed in carry r:id. Unless the
// relationships part is replaced as well, rId1 is the only id that leads to a sheet.
std::string Workbook(const std::string& inner) {
  return std::string(kHead) + "<workbook xmlns=\"" + kMain +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" + inner + "</workbook>";
}

std::string Styles(const std::string& inner) {
  return std::string(kHead) + "<styleSheet xmlns=\"" + kMain + "\">" + inner + "</styleSheet>";
}

// Holds everything one open needs and keeps it alive as long as the book. The constructor only
// stores the result code, so the test must check rc before it touches doc or the cells. Members
// are destroyed in reverse order after the destructor's body, so the book goes first, then the
// swap file, the allocator and the folder.
struct Opened {
  sheet_test::TempDir dir;
  sheet_test::TestAllocator allocator;
  std::unique_ptr<sheet_test::TestFile> swap;
  engine_env env{};
  package_doc* doc = nullptr;
  code_t rc = kOk;
  // Failure is not reported here, because many tests expect one. The known_to_host argument is
  // handed on to OpenPackageBytes, and 0 stands for a book the host has not been told about.
  explicit Opened(const std::string& bytes, int known_to_host = 1) {
    swap = std::make_unique<sheet_test::TestFile>(dir.File("swap"));
    env = sheet_test::MakeEnv(&allocator, swap.get());
    rc = sheet_test::OpenPackageBytes(bytes, env, &doc, known_to_host);
  }
  ~Opened() {
    if (doc != nullptr) book_free(doc);
    // Counted after the book is freed. The check also runs when the open failed or an ASSERT left
    // the test early, so each use of this struct is a leak test for the path it took.
    EXPECT_EQ(allocator.used, 0u) << "every block given back";
  }
  void* Sheet(uint32_t i = 0) { return book_sheet_at(doc, i); }
  // The cell's value (an empty value when there is no cell).
  calc_value Value(uint32_t col, uint32_t row, void* sheet = nullptr) {
    // A failed lookup and a missing cell both leave this empty value, so a caller cannot tell them
    // apart.
    calc_value v{};
    cell_handle h = nullptr;
    if (sheet_get_cell(sheet != nullptr ? sheet : Sheet(), col, row, &h) == kOk && h != nullptr) {
      const calc_value* got = operand_value(&h->content);
      // The value is copied out before the handle is released, since got points into the handle's
      // content. Use a text value only while the book is open.
      if (got != nullptr) v = *got;
      cell_handle_release(&h);
    }
    return v;
  }
  std::string Text(uint32_t col, uint32_t row) {
    calc_value v = Value(col, row);
    // The kind is checked before the union is read as text. Any other kind yields a marker that
    // shows up in the failure message.
    return v.kind == kValueText ? sheet_test::U8(v.u.text) : std::string("<not text>");
  }
};

// A shared string's phonetic guide (rPh, with its own t) and its properties are no part of the
// cell's text, whether the string is plain or made of runs.
TEST(XlsxRead, PhoneticGuidesOfSharedStringsAreNotTheirText) {
  // String 0 is plain text followed by a guide, and string 1 has its guide between two runs. A
  // reader that gathered every t element would append the guide to the first and give "kaKAna" for
  // the second, where "kana" is right.
  Opened o(Book({{"xl/sharedStrings.xml",
                  std::string(kHead) + "<sst xmlns=\"" + kMain + "\" count=\"2\" uniqueCount=\"2\">"
                  "<si><t>\xE6\x9D\xB1\xE4\xBA\xAC</t><rPh sb=\"0\" eb=\"2\"><t>\xE3\x83\x88\xE3\x82\xA6"
                  "</t></rPh><phoneticPr fontId=\"1\"/></si>"
                  "<si><r><t>ka</t></r><rPh sb=\"0\" eb=\"1\"><t>KA</t></rPh><r><rPr><b/></rPr><t>na</t></r>"
                  "<phoneticPr fontId=\"1\" type=\"noConversion\"/></si></sst>"},
                 {"xl/worksheets/sheet1.xml",
                  Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v>"
                        "</c></row></sheetData>")}}));
  ASSERT_EQ(o.rc, kOk);
  EXPECT_EQ(o.Text(0, 0), "\xE6\x9D\xB1\xE4\xBA\xAC");
  EXPECT_EQ(o.Text(1, 0), "kana");
}

// Each mended reading: the package, then what must hold once it is open.
TEST(XlsxRead, OptionalAndOddFormsAreReadAsTheFormatMeansThem) {
  {  // An sst without count still holds its strings.
    // With no count to size it, the pool has to follow the si elements it meets. The second string
    // is two runs, "ri" and "ch", which must join into one text at index 1.
    Opened o(Book({{"xl/sharedStrings.xml", std::string(kHead) + "<sst xmlns=\"" + kMain +
                                                "\"><si><t>first</t></si><si><r><t>ri</t></r><r><rPr><b/></rPr>"
                                                "<t>ch</t></r></si></sst>"},
                   {"xl/worksheets/sheet1.xml",
                    Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v>"
                          "</c></row></sheetData>")}}));
    ASSERT_EQ(o.rc, kOk);
    EXPECT_EQ(o.Text(0, 0), "first");
    EXPECT_EQ(o.Text(1, 0), "rich");
  }
  {  // Inline strings; rows and cells without r follow the last ones.
    // Positions by hand: the cells of row 2 are A2 and B2, then E2 by its own reference, and the
    // cell after it is F2, not C2. The row without r becomes row 3 and its cell A3. In the checks
    // column and row count from 0, so F2 is 5, 1.
    Opened o(Book({{"xl/worksheets/sheet1.xml",
                    Sheet("<sheetData><row r=\"2\"><c t=\"inlineStr\"><is><t>in&#x1F600;</t></is></c>"
                          "<c><v>7</v></c><c r=\"E2\"><v>1.5</v></c><c><v>8</v></c></row>"
                          "<row><c><v>9</v></c></row></sheetData>")}}));
    ASSERT_EQ(o.rc, kOk);
    EXPECT_EQ(o.Text(0, 1), "in\xF0\x9F\x98\x80");
    // Whole numbers come back through the integer member of the union and 1.5 through the double,
    // so the checks must read the member that fits the text of the cell.
    EXPECT_EQ(o.Value(1, 1).u.i, 7);
    EXPECT_EQ(o.Value(4, 1).u.d, 1.5);
    EXPECT_EQ(o.Value(5, 1).u.i, 8);
    EXPECT_EQ(o.Value(0, 2).u.i, 9);
  }
  {  // Members of a shared formula the parser refuses get the master's text moved to them;
     // the 2006 beta format's sstItem is a shared string; a formula of an inlineStr cell caches
     // its text.
    Opened o(Book({{"xl/sharedStrings.xml", std::string(kHead) + "<sst xmlns=\"" + kMain +
                                                "\"><sstItem><t>beta</t></sstItem></sst>"},
                   {"xl/worksheets/sheet1.xml",
                    Sheet("<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">B1+$B$1+\"B1\"+)"
                          "</f><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row><row r=\"3\"><c r=\"A3\"><f t=\"shared\" "
                          "si=\"0\"/><v>2</v></c><c r=\"B3\" t=\"inlineStr\"><f>B1</f><v>cached</v></c></row>"
                          "</sheetData>")}}));
    ASSERT_EQ(o.rc, kOk);
    EXPECT_EQ(o.Text(1, 0), "beta");
    EXPECT_EQ(o.Text(1, 2), "cached");
    cell_handle h = nullptr;
    ASSERT_EQ(sheet_get_cell(o.Sheet(), 0, 2, &h), kOk);
    ASSERT_NE(h, nullptr);
    // Although the text does not parse, the cell remains a formula cell and keeps its text.
    ASSERT_EQ(h->content.kind, kOperandFormula);
    // A3 is two rows below the master, so the relative B1 becomes B3. The absolute $B$1 stays, and
    // so does the B1 within quotes, which is a string and not a reference. The leading equals sign
    // is not in the file.
    EXPECT_EQ(sheet_test::U8(h->content.u.formula.f.text), "=B3+$B$1+\"B1\"+)");
    cell_handle_release(&h);
  }
  {  // A relationship target from the package root.
    Opened o(Book({{"xl/_rels/workbook.xml.rels",
                    std::string(kHead) +
                        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/></Relationships>"}}));
    ASSERT_EQ(o.rc, kOk);
    EXPECT_EQ(o.Text(0, 0), "s0");
  }
  {  // date1904="true"; no bookViews (the first sheet is active); a long non-ASCII name is cut
     // to 31 characters.
    std::string name;
    // Forty characters of two bytes each, 80 bytes in all. The cut counts characters: a cut at 31
    // bytes would leave fifteen of them and half of the sixteenth.
    for (int i = 0; i < 40; ++i) name += "\xC3\xA9";  // é
    Opened o(Book({{"xl/workbook.xml", Workbook("<workbookPr date1904=\"true\"/><sheets><sheet name=\"" + name +
                                                "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>")}}));
    ASSERT_EQ(o.rc, kOk);
    // The attribute is spelled "true" here, not "1", and has to count as set.
    EXPECT_EQ(book_date1904(o.doc), 1);
    EXPECT_EQ(book_active_sheet(o.doc), o.Sheet());
    EXPECT_EQ(std::u16string(sheet_name(o.Sheet())), std::u16string(31, u'\u00E9'));
  }
  {  // Column ranges to 16384 end at the engine's last column; other columns keep their widths.
    // Column numbers in the file count from 1 and in the engine from 0, so min="2" is column 1 and
    // the second range begins at column 2. Its end at 16384 is cut to 255, the last of the
    // engine's 256 columns, and the range is kept.
    Opened o(Book({{"xl/worksheets/sheet1.xml",
                    Sheet("<cols><col min=\"2\" max=\"2\" width=\"20\" customWidth=\"1\"/><col min=\"3\" max=\"16384\" "
                          "width=\"4\" customWidth=\"1\" hidden=\"1\"/></cols><sheetData/>")}}));
    ASSERT_EQ(o.rc, kOk);
    uint32_t default_width = 0;
    chunk_array* cols = shrec_col_info(static_cast<sheet_rec*>(o.Sheet()), &default_width);
    ASSERT_EQ(cols->count, 2u);
    EXPECT_EQ(static_cast<col_info*>(chunk_array_at(cols, 1))->last, 255u);
    EXPECT_TRUE(sheet_col_hidden(o.Sheet(), 255));
    // Column 0 lies before both ranges, so it must not pick up the hidden flag of the second one.
    EXPECT_FALSE(sheet_col_hidden(o.Sheet(), 0));
    // The stated width is in characters; the engine's width is that number times the sheet's digit
    // width, with nothing added.
    EXPECT_EQ(sheet_col_width(o.Sheet(), 1, nullptr), 20u * static_cast<sheet_rec*>(o.Sheet())->digit_width);
  }
}

TEST(XlsxRead, FontsAndColoursReadTheirValues) {
  // Font 1: b val="0" and i val="false" are off, u="double"; its colour is theme 4 (accent1
  // 4F81BD) darkened by a negative tint. Font 2: bold, theme 1 (the fixed dk1) lightened.
  Opened o(Book({{"xl/styles.xml",
                  Styles("<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
                         "<font><b val=\"0\"/><i val=\"false\"/><u val=\"double\"/><sz val=\"10.5\"/>"
                         "<color theme=\"4\" tint=\"-0.5\"/><name val=\"Arial\"/></font>"
                         "<font><b/><color theme=\"1\" tint=\"0.5\"/><name val=\"Arial\"/></font></fonts>"
                         "<fills><fill><patternFill patternType=\"none\"/></fill><fill><gradientFill/></fill>"
                         "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"10\"/></patternFill></fill>"
                         "</fills><cellXfs><xf fontId=\"0\"/><xf fontId=\"1\" fillId=\"2\"/><xf fontId=\"2\"/>"
                         "</cellXfs>")},
                 {"xl/worksheets/sheet1.xml",
                  Sheet("<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" s=\"2\"><v>1</v></c>"
                        "</row></sheetData>")}}));
  ASSERT_EQ(o.rc, kOk);
  chunk_array* fonts = wbrec_fonts(o.doc);
  ASSERT_EQ(fonts->count, 3u);
  const font_entry* f1 = static_cast<font_entry*>(chunk_array_at(fonts, 1));
  // Zero means neither bold nor italic. The elements are present, so a reader that looked only for
  // them and not at val would set both.
  EXPECT_EQ(f1->style, 0u);
  EXPECT_EQ(f1->underline, 2u);
  // The stated size 10.5 loses its fraction.
  EXPECT_EQ(f1->size, 10u);
  // A theme colour brings its four bytes (the six-digit srgbClr has flag 0); the tint halves
  // its luminance (Excel: 254061).
  const uint8_t shaded[4] = {0x00, 0x24, 0x40, 0x61};
  // The four bytes are a flag, then red, green and blue. 4F81BD has 79 as its lowest channel and
  // 189 as its highest, so its lightness is their mean, 134, and half of that is 67. With hue and
  // saturation kept, the channels come to about 36.5, 64.2 and 97.5, which are cut to 24, 40 and
  // 61 in hex.
  EXPECT_EQ(std::memcmp(f1->color, shaded, 4), 0) << int(f1->color[1]) << " " << int(f1->color[2]) << " "
                                                  << int(f1->color[3]);
  const font_entry* f2 = static_cast<font_entry*>(chunk_array_at(fonts, 2));
  // A b element without val means on, in contrast to the val="0" of font 1.
  EXPECT_EQ(f2->style, uint32_t(kFontBold));
  const uint8_t grey[4] = {0xFF, 0x7F, 0x7F, 0x7F};
  // Black has lightness 0, and a tint of 0.5 moves it halfway to white: 127.5, cut to 127 or 7F.
  // The flag is FF here, where the srgbClr accent gave 0.
  EXPECT_EQ(std::memcmp(f2->color, grey, 4), 0);
  // Every fill keeps its place: the gradient one does not end the list.
  chunk_array* fills = wbrec_fills(o.doc);
  // Formats name fills by index. If the gradient were left out, the solid fill would move to 1 and
  // the fillId="2" of the second format would point past the end.
  ASSERT_EQ(fills->count, 3u);
  const fill_entry* solid = static_cast<fill_entry*>(chunk_array_at(fills, 2));
  EXPECT_EQ(solid->pattern, 1u);
  const uint8_t red[4] = {0xFF, 0xFF, 0, 0};
  EXPECT_EQ(std::memcmp(solid->color1, red, 4), 0);
}

TEST(XlsxRead, LimitsAndDamageGiveCodes) {
  // Each case changes parts of the default book and states the code the open must give. The limits
  // are tried one step beyond: IW is column 257 and 65537 is the first row too many. Contents that
  // would be lost, such as a cell or a merged range, are refused, while a mere hint such as the
  // dimension is cut and the book opens.
  struct Case {
    const char* what;
    std::map<std::string, std::string> parts;
    code_t want;
  } cases[] = {
      {"cell past column 256", {{"xl/worksheets/sheet1.xml", Sheet("<sheetData><row r=\"1\"><c r=\"IW1\"><v>1</v></c></row></sheetData>")}},
       kSheetErrPackageLimits},
      {"cell past row 65536", {{"xl/worksheets/sheet1.xml", Sheet("<sheetData><row r=\"65537\"><c r=\"A65537\"><v>1</v></c></row></sheetData>")}},
       kSheetErrPackageLimits},
      // The used range is a hint, cut to the engine's sheet; rows past it without cells too.
      {"dimension past column 256", {{"xl/worksheets/sheet1.xml", Sheet("<dimension ref=\"A1:XFD5\"/><sheetData/>")}}, kOk},
      {"empty row past row 65536", {{"xl/worksheets/sheet1.xml", Sheet("<sheetData><row r=\"1048576\" ht=\"12\"/></sheetData>")}}, kOk},
      {"merge past the rows", {{"xl/worksheets/sheet1.xml", Sheet("<sheetData/><mergeCells><mergeCell ref=\"A1:A70000\"/></mergeCells>")}},
       kSheetErrPackageLimits},
      {"cell reference that is a range", {{"xl/worksheets/sheet1.xml", Sheet("<sheetData><row r=\"1\"><c r=\"A1:B1\"><v>1</v></c></row></sheetData>")}},
       kErrNotImplemented},
      {"unknown cell type", {{"xl/worksheets/sheet1.xml", Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"q\"><v>1</v></c></row></sheetData>")}},
       kErrUnknown},
      {"shared string past the pool", {{"xl/worksheets/sheet1.xml", Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>99</v></c></row></sheetData>")}},
       kErrUnknown},
      {"no workbook part", {{"xl/workbook.xml", ""}}, kErrNotFound},
      {"no content types", {{"[Content_Types].xml", ""}}, kErrNotFound},
      // Styles are optional: the default formats serve.
      {"no styles part", {{"xl/styles.xml", ""}}, kOk},
      {"no sheets", {{"xl/workbook.xml", Workbook("<sheets/>")}}, kErrNotFound},
      {"relationship id of 49 characters",
       {{"xl/workbook.xml", Workbook("<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"" + std::string(49, 'r') + "\"/></sheets>")}},
       kErrUnknown},
      {"active tab past the sheets", {{"xl/workbook.xml", Workbook("<bookViews><workbookView activeTab=\"2\"/></bookViews>"
                                                                   "<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets>")}},
       kErrUnknown},
      // Deep nesting is skipped without recursion; huge counts allocate nothing; a 300-byte
      // sheet name is cut.
      {"100,000-deep XML",
       {{"xl/worksheets/sheet1.xml", Sheet("<extLst>" + [] { std::string s; for (int i = 0; i < 100000; ++i) s += "<x>"; for (int i = 0; i < 100000; ++i) s += "</x>"; return s; }() + "</extLst><sheetData/>")}},
       kOk},
      {"huge counts", {{"xl/sharedStrings.xml", std::string(kHead) + "<sst count=\"4294967295\" uniqueCount=\"4294967295\"><si><t>s0</t></si></sst>"}}, kOk},
      // A zip entry name past the 255 bytes the part index keeps: the part reads as missing.
      {"300-byte part name",
       {{"xl/_rels/workbook.xml.rels",
         std::string(kHead) +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
             "worksheet\" Target=\"worksheets/" + std::string(300, 'p') + ".xml\"/></Relationships>"},
        {"xl/worksheets/" + std::string(300, 'p') + ".xml", Sheet("<sheetData/>")}},
       kOk},
      {"300-byte sheet name", {{"xl/workbook.xml", Workbook("<sheets><sheet name=\"" + std::string(300, 'n') + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>")}},
       kOk},
  };
  // Every round has its own allocator, so the peak belongs to that case alone, and leaving the
  // round runs the leak check for it. The time includes building and zipping the package.
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    Opened o(Book(c.parts));
    EXPECT_EQ(o.rc, c.want) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
    EXPECT_LT(o.allocator.peak, size_t(64) << 20) << c.what;
  }
  // Not a zip archive, and one past the 16 MB the paged stream holds.
  {
    // The data begins with the signature of a zip entry, so a look at the first four bytes alone
    // would accept it. The zeros after it hold no archive.
    Opened o(std::string("PK\x03\x04", 4) + std::string(100, '\0'));
    EXPECT_EQ(o.rc, kErrUnknown);
  }
  {
    std::string big = Book({});
    // One byte more than 16 times 1,048,576. The default book comes first and zeros fill the rest.
    big.resize(16777217, '\0');
    Opened o(big);
    EXPECT_EQ(o.rc, kErrUnknown);
  }
}

// An open that fails once its sheets hold shared-string cells frees the book before the host
// knows it (as in the program): the cells' pool texts go with the pool, not to free().
TEST(XlsxRead, FailedOpenFreesPoolTextsOfABookTheHostDoesNotKnow) {
  const std::string sst = std::string(kHead) + "<sst xmlns=\"" + kMain + "\"><si><t>pooled</t></si></sst>";
  const std::string cells = Sheet("<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                  "<c r=\"B1\"><f>A1</f><v>x</v></c></row></sheetData>");
  // Both books hold the same strings and cells and differ only in the workbook part, so the
  // failing case ends with the same kinds of cells to free as the sound one.
  struct Case {
    const char* what;
    std::string workbook;
    code_t want;
  } cases[] = {
      {"active tab past the sheets",
       Workbook("<bookViews><workbookView activeTab=\"2\"/></bookViews>"
                "<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"),
       kErrUnknown},
      {"sound book", Workbook("<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"), kOk},
  };
  for (const Case& c : cases) {
    Opened o(Book({{"xl/sharedStrings.xml", sst}, {"xl/worksheets/sheet1.xml", cells}, {"xl/workbook.xml", c.workbook}}),
             0);
    EXPECT_EQ(o.rc, c.want) << c.what;
    // Only an open that succeeded has cells to read. The failing case is judged by its code and by
    // the leak check when the round ends.
    if (o.rc == kOk) {
      EXPECT_EQ(o.Text(0, 0), "pooled") << c.what;
    }
  }
}

TEST(XlsxRead, PartsStatingHugeSizesAreRefusedBeforeTheyAreRead) {
  // 200 MB of blanks inside the sheet deflate to a few hundred kilobytes: a bomb of the kind the
  // corpus carries, refused by its stated size.
  std::string body = Sheet("<sheetData/>");
  // The blanks go in just before the end tag, so the XML stays well-formed and only its size can
  // be the ground for refusal. One byte over the limit in blanks alone puts the part past it,
  // whatever the rest measures.
  body.insert(body.size() - std::strlen("</worksheet>"), std::string(kXlsxPartLimit + 1, ' '));
  auto start = std::chrono::steady_clock::now();
  Opened o(Book({{"xl/worksheets/sheet1.xml", body}}));
  EXPECT_EQ(o.rc, kErrUnknown);
  // The bound lies far below the size of the unpacked part, so a reader that inflated it into
  // memory before refusing would fail here.
  EXPECT_LT(o.allocator.peak, size_t(64) << 20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// ---- through the file open

TEST(XlsxRead, WorkbookFileOpenReadsPackagesAndRefusesEncryptedOnes) {
  // Set up by hand and not through Opened, because here the bytes reach the reader through the
  // document port in the environment.
  sheet_test::TempDir dir;
  sheet_test::TestAllocator allocator;
  sheet_test::TestFile swap(dir.File("swap"));
  engine_env env = sheet_test::MakeEnv(&allocator, &swap);
  std::string path = dir.File("book.xlsx");
  {
    std::string bytes = Book({});
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  {
    // The port lives only in this block, after the file was closed by the one before. The
    // environment keeps a pointer to it, so a new port has to be set before the next open.
    xls_test::DocumentPort doc(path);
    env.document = doc.port;
    void* book = nullptr;
    // The shared strings of this book are copied by no cell: its one text cell is freed with
    // the pool's check answering for its document, which the test registers after the open.
    ASSERT_EQ(workbook_file_open(&env, &book, nullptr, 0, nullptr), kOk);
    // The book's address is known only after the open, so it cannot be registered sooner. It stays
    // registered until book_free has returned, because freeing the cells asks the check.
    sheet_test::SetPooledTextBook(book);
    EXPECT_TRUE(book_is_package_model(book));
    EXPECT_EQ(book_sheet_count(book), 1u);
    book_free(book);
    sheet_test::DropPooledTextBook(book);
  }
  std::filesystem::path encrypted = testcorpus::CorpusRoot() / "spreadsheet" / "protected_passtika.xlsx";
  // The plain book has been tested by now, so a machine without the corpus still runs that half.
  if (!std::filesystem::exists(encrypted)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  xls_test::DocumentPort doc(encrypted.string());
  env.document = doc.port;
  void* book = nullptr;
  EXPECT_EQ(workbook_file_open(&env, &book, nullptr, 0, nullptr), kSheetErrEncryptedPackage);
  // A refused open must leave the caller nothing to free: no book, and no block still counted in
  // the allocator.
  EXPECT_EQ(book, nullptr);
  EXPECT_EQ(allocator.used, 0u);
}

// Every corpus package (fuzzed and broken ones among them) opens or gives a code, in bounded
// memory, and gives back every block.
TEST(XlsxRead, EveryCorpusPackageOpensOrGivesACode) {
  std::vector<std::filesystem::path> books = sheet_test::XlsxCorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  uint32_t opened = 0;
  for (const auto& path : books) {
    // The file is read in binary and handed over as one string that lives until the constructor
    // returns. A file that cannot be read gives an empty string, which counts as one more package
    // to refuse.
    Opened o([&] {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }());
    if (o.rc == kOk) ++opened;
    EXPECT_LT(o.allocator.peak, size_t(512) << 20) << path.filename();
    // Keeps the code of each book in the test's report, since no single code is expected here.
    RecordProperty(path.filename().string(), std::to_string(o.rc));
  }
  // Any code is accepted for a single book, so without this bound a reader that refused everything
  // would pass.
  EXPECT_GT(opened, books.size() / 2);
}

// Corpus books whose relationships and content types python's ElementTree has written again,
// every element with a prefix (ns0:) that its root binds: each opens with the sheets and the
// cell values of the book itself.
TEST(XlsxRead, PrefixedPackagePartsAreReadByTheirNamespace) {
  std::vector<std::filesystem::path> books = sheet_test::XlsxCorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  // Takes a package path and writes the changed package to standard output. Only the relationship
  // parts and the content types are parsed and written again; other entries are copied. The
  // rewritten ones are stored without compression, which lets the test find their text in the raw
  // bytes.
  const std::string script =
      "import io, sys, zipfile, xml.etree.ElementTree as E\n"
      "src, out = zipfile.ZipFile(sys.argv[1]), io.BytesIO()\n"
      "dst = zipfile.ZipFile(out, 'w')\n"
      "for i in src.infolist():\n"
      "    d = src.read(i)\n"
      "    if i.filename.endswith('.rels') or i.filename == '[Content_Types].xml':\n"
      "        d = E.tostring(E.fromstring(d), encoding='utf-8')\n"
      "        i.compress_type = zipfile.ZIP_STORED\n"
      "    dst.writestr(i, d)\n"
      "dst.close()\n"
      "sys.stdout.buffer.write(out.getvalue())\n";
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  sheet_test::TempDir dir;
  const std::string program = dir.File("prefixed.py");
  {
    std::ofstream out(program, std::ios::binary);
    out << script;
  }
  uint32_t compared = 0, cells = 0;
  for (const auto& path : books) {
    // Ten compared books are enough. Those that do not open as they are, have no sheets or make
    // the script fail are passed over and do not count.
    if (compared == 10) break;
    const std::string plain_bytes = read(path);
    Opened plain(plain_bytes);
    if (plain.rc != kOk || book_sheet_count(plain.doc) == 0) continue;
    std::string prefixed_bytes;
    FILE* pipe = popen(("/usr/bin/python3 '" + program + "' '" + path.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char block[65536];
    // Reads until the script closes its output, before pclose waits for it. A script with more to
    // write than the pipe holds would otherwise never end.
    for (size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) prefixed_bytes.append(block, n);
    if (pclose(pipe) != 0) continue;  // a part ElementTree cannot read
    // Makes sure the rewriting took place. Without the prefix in the bytes, the comparison below
    // would set a book against its equal and prove nothing.
    ASSERT_NE(prefixed_bytes.find("ns0:Relationships"), std::string::npos);
    Opened prefixed(prefixed_bytes);
    ASSERT_EQ(prefixed.rc, kOk) << path.filename();
    ASSERT_EQ(book_sheet_count(prefixed.doc), book_sheet_count(plain.doc)) << path.filename();
    // A sample of each sheet: the first 40 rows and 12 columns. Kinds must agree everywhere, empty
    // cells included.
    for (uint32_t s = 0; s < book_sheet_count(plain.doc); ++s) {
      for (uint32_t row = 0; row < 40; ++row) {
        for (uint32_t col = 0; col < 12; ++col) {
          const calc_value a = plain.Value(col, row, plain.Sheet(s));
          const calc_value b = prefixed.Value(col, row, prefixed.Sheet(s));
          EXPECT_EQ(a.kind, b.kind) << path.filename() << " sheet " << s << " " << col << "," << row;
          // The kind decides which member of the union is valid, so a pair that differs is
          // reported and its values are left unread.
          if (a.kind != b.kind) continue;
          if (a.kind == kValueNumber) {
            EXPECT_EQ(a.u.d, b.u.d);
          }
          if (a.kind == kValueText) {
            EXPECT_EQ(sheet_test::U8(a.u.text), sheet_test::U8(b.u.text));
          }
          // Counts the cells whose values were compared, not just their kinds; the comparison adds
          // 1 or 0.
          cells += a.kind == kValueNumber || a.kind == kValueText;
        }
      }
    }
    ++compared;
  }
  EXPECT_EQ(compared, 10u);
  // Guards against a run that passes because the books it compared were almost empty in the
  // sampled area.
  EXPECT_GT(cells, 100u);
}


// A sheet of many merged ranges: the sheet's list grows by a share of what it holds, not by a
// fixed step (allocation requests counted, not time), and the copy handed to a paint is whole.
TEST(XlsxRead, ManyMergedRangesGrowTheirListsGeometrically) {
  // Gives each row its own range from column A to C, so none overlap: for i = 0 the reference is
  // A1:C1, for i = 19999 it is A20000:C20000.
  auto merges = [](uint32_t n) {
    std::string body = "<sheetData/><mergeCells count=\"" + std::to_string(n) + "\">";
    for (uint32_t i = 0; i < n; ++i) {
      const std::string row = std::to_string(i + 1);
      body += "<mergeCell ref=\"A" + row + ":C" + row + "\"/>";
    }
    return Sheet(body + "</mergeCells>");
  };
  // The small book sets the base cost of an open, so the difference between the two counts comes
  // from the ranges alone.
  Opened few(Book({{"xl/worksheets/sheet1.xml", merges(10)}}));
  Opened many(Book({{"xl/worksheets/sheet1.xml", merges(20000)}}));
  ASSERT_EQ(few.rc, kOk);
  ASSERT_EQ(many.rc, kOk);
  // 20,000 ranges by tens would be 2,000 requests more than 10 ranges cost.
  EXPECT_LT(many.allocator.calls, few.allocator.calls + 100) << few.allocator.calls;

  // Starts empty and is filled with a copy that belongs to the caller, hence the step_array_free
  // at the end.
  step_array got{};
  ASSERT_EQ(sheet_get_merged_ranges(many.Sheet(), &got), kOk);
  ASSERT_EQ(got.count, 20000u);
  const auto* m = static_cast<const merged_range*>(got.data);
  EXPECT_EQ(m[0].first_row, 0u);
  EXPECT_EQ(m[0].last_col, 2u);
  // The last range is checked as well as the first, so a copy that stopped early would show. Row
  // 20000 of the file is 19999 here.
  EXPECT_EQ(m[19999].first_row, 19999u);
  EXPECT_EQ(m[19999].last_row, 19999u);
  EXPECT_GE(got.capacity, got.count);
  step_array_free(&got);
}
}  // namespace

namespace {

// Font and fill colours of corpus cells against LibreOffice's reading (data/xlsx_lo_colours.tsv,
// made by data/xlsx_lo_colours.py). Both move a tinted colour's luminance; LibreOffice rounds
// the channels where the reader truncates them (as Excel shows 7F7F7F for black lightened by
// half): a unit a channel at most. Patterned fills are shown by LibreOffice as a mixture and
// are not compared.
TEST(XlsxColours, FontAndFillColoursEqualLibreOffices) {
  std::filesystem::path root = testcorpus::CorpusRoot();
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "the corpus is not here (" << root << ")";
  // A variable of the environment takes precedence over the path fixed when the test was built, so
  // a moved source tree can still be found.
  const char* source = std::getenv("QRN_SOURCE_DIR");
  std::ifstream in(std::string(source != nullptr ? source : QRN_SOURCE_DIR) +
                   "/sheet/formats/tests/data/xlsx_lo_colours.tsv");
  ASSERT_TRUE(in.good());
  std::map<std::string, std::vector<std::vector<std::string>>> books;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = sheet_test::SplitTabs(line);
    // The fields are the book's path below the corpus, the sheet name, column, row, font colour
    // and fill colour, with "-" where there is nothing to compare. Lines with another number of
    // fields are left out. Grouping by book lets each one be opened once for all its lines.
    if (f.size() == 6) books[f[0]].push_back(f);
  }
  // Compares six hex digits with the three bytes after the flag and judges by the channel that is
  // furthest off: 254061 against 24, 40, 61 differs by one and passes. An expected value of
  // another length passes without comparison. Equal colours are counted in exact.
  auto near = [](const std::string& want, const uint8_t got[4], int* exact) {
    if (want.size() != 6) return true;
    int worst = 0;
    for (int i = 0; i < 3; ++i) {
      int w = int(std::strtol(want.substr(size_t(i) * 2, 2).c_str(), nullptr, 16));
      worst = std::max(worst, std::abs(w - int(got[i + 1])));
    }
    if (worst == 0) ++*exact;
    return worst <= 1;
  };
  int compared = 0, exact = 0;
  for (const auto& [rel, lines] : books) {
    std::ifstream file(root / rel, std::ios::binary);
    Opened o(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    if (o.rc != kOk) continue;
    for (const auto& f : lines) {
      // The reader cuts sheet names to 31 characters, so the name from the table is cut the same
      // way before the lookup.
      std::u16string name = sheet_test::U16(f[1]).substr(0, 31);
      void* sheet = book_find_sheet(o.doc, name.c_str(), -1);
      if (sheet == nullptr) continue;
      cell_info info{};
      info.flags = kInfoFont | kInfoFill | kInfoFormat;
      uint32_t col = uint32_t(std::stoul(f[2])), row = uint32_t(std::stoul(f[3]));
      ASSERT_EQ(sheet_get_cell_info(sheet, col, row, &info, nullptr), kOk);
      const std::string where = rel + " " + f[1] + " " + f[2] + "," + f[3];
      if (f[4] != "-") {
        ++compared;
        EXPECT_TRUE(near(f[4], info.font_color, &exact)) << where << " font " << f[4];
      }
      // The cell's format is fetched a second time to learn the fill's own pattern. The index is
      // checked against the fill list first, and a cell without a valid fill has only its font
      // compared.
      xf_entry xf{};
      const fill_entry* fill = nullptr;
      if (shrec_cell_xf(static_cast<sheet_rec*>(sheet), col, row, &xf) == kOk && xf.fill < wbrec_fills(o.doc)->count)
        fill = static_cast<fill_entry*>(chunk_array_at(wbrec_fills(o.doc), xf.fill));
      // Patterns 0 and 1 are let through, 1 being solid; higher ones are the mixtures left out.
      // When a colour is expected, the cell's info must report a solid fill.
      if (f[5] != "-" && fill != nullptr && fill->pattern <= 1) {
        ++compared;
        EXPECT_EQ(info.fill_pattern, 1) << where;
        EXPECT_TRUE(near(f[5], info.back_color, &exact)) << where << " fill " << f[5];
      }
      // Filling the info may leave it holding a handle, so it is dropped for every line, before
      // the book is freed.
      cell_info_drop_handle(&info);
    }
  }
  // The totals are reported and not asserted. They show how much of the table was reached, since
  // books that do not open and sheets that are not found are skipped silently.
  RecordProperty("compared", compared);
  RecordProperty("exact", exact);
  std::printf("colours compared %d, exact %d\n", compared, exact);
}

}  // namespace
