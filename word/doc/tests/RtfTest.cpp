// The clipboard's RTF: the writer's bytes, its output read back by unrtf, and the reader's
// tokens, tables and refusals, on its own output, on hand-made RTF and on LibreOffice's RTF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/Files.h"
#include "word/doc/DRtfReader.h"
#include "word/model/DRtfWriter.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/FileHelpers.h"
#include "word/model/tests/StoreTestSupport.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/DSttbf.h"
#include "word/model/tests/ScriptedModel.h"

namespace word {
namespace {

namespace fs = std::filesystem;
using doctest::ReadFileBytes;
using doctest::RunCommand;
using doctest::WriteFileBytes;

// A model that answers font names only.
class FontModel : public testsupport::ScriptedWordModel {
 public:
  // A position in this list is the document's font number: a RunSpec with font 2 asks for Arial
  // and one with font 3 for Courier New. The tests index it directly, so a new name belongs at the
  // end.
  std::vector<std::string> names = {"Times New Roman", "Symbol", "Arial", "Courier New"};
  QRESULT GetFontFamily(uint32_t font, DFontFamily* family) override {
    if (font >= names.size() || family == nullptr) return generalErrIndexOutOfRange;
    family->family = 0;
    // The length is passed explicitly, so a name is handed over whole whatever its size; the
    // 600-character name test relies on that.
    return family->name.SetNarrow(names[font].data(), static_cast<uint32_t>(names[font].size()),
                                  kVStringWindows1252);
  }
};



// The defaults are the values for which the writer emits no font, colour, size or alignment word,
// so a run given as text alone shows the bare framing, and a test sets just the fields whose words
// it looks for.
struct RunSpec {
  std::u16string text;
  uint32_t font = 0;
  uint32_t colour = 0;
  bool bold = false;
  bool italic = false;
  // In half-points, as RTF's \fs counts: 24 is 12 points, and the titles' 36 comes back from
  // LibreOffice as 18pt.
  uint32_t size = 24;
  uint32_t alignment = 0;
  uint32_t highlight = kNoHighlight;
  uint8_t underline = 0;
};

// Writes runs as the copy operation does: one group per run, paragraph then character
// properties, then the text; answers the file's bytes.
std::string WriteRtf(const fs::path& path, IModel* model, const std::vector<RunSpec>& runs) {
  VFile file;
  EXPECT_EQ(kOk, file.SetPath(host::DevicePath(path.string()).c_str()));
  EXPECT_EQ(kOk, file.Create());
  // Mode 2 lets the writer write. Mode 1, which the read-only test uses, makes its calls answer
  // vfileErrReadOnly.
  EXPECT_EQ(kOk, file.Open(2));
  DRtfWriter writer;
  EXPECT_EQ(kOk, writer.Begin(&file, model));
  for (const RunSpec& run : runs) {
    DParaFormat para;
    para.alignment_ = run.alignment;
    DCharFormat chars;
    chars.font_index_ = static_cast<uint16_t>(run.font);
    chars.colour_ = run.colour;
    chars.bold_ = run.bold;
    chars.italic_ = run.italic;
    chars.size_ = run.size;
    chars.highlight_ = run.highlight;
    chars.underline_ = run.underline;
    VString text;
    EXPECT_EQ(kOk, text.SetWide(run.text.data(), static_cast<uint32_t>(run.text.size()),
                                kVStringUtf16LE));
    EXPECT_EQ(kOk, writer.OpenGroup());
    EXPECT_EQ(kOk, writer.WriteParagraphProperties(para));
    EXPECT_EQ(kOk, writer.WriteCharacterProperties(chars));
    EXPECT_EQ(kOk, writer.WriteGroupText(text));
    EXPECT_EQ(kOk, writer.CloseGroup());
  }
  // Must follow the runs: the font and colour tables list what the runs used, in order of first
  // use, so they are complete only now, although they stand at the front of the file. The brace
  // that closes the document is also there once this call has returned.
  EXPECT_EQ(kOk, writer.WriteHeader());
  EXPECT_EQ(kOk, file.Close());
  return ReadFileBytes(path);
}

class RtfWriterTest : public ::testing::Test {
 protected:
  RtfWriterTest() : folder_("rtf") {}

  std::string Write(const std::vector<RunSpec>& runs, const char* name = "out.rtf") {
    // Kept in the fixture so that a test can hand the finished file to an outside program after
    // Write returns.
    path_ = folder_.path() / name;
    return WriteRtf(path_, &model_, runs);
  }

  testsupport::TempFolder folder_;
  FontModel model_;
  fs::path path_;
};

TEST_F(RtfWriterTest, DefaultFormatsWriteNoFontColourSizeOrSpacingWords) {
  // The three closing braces end, in turn, the text's own group from WriteGroupText, the run's
  // group from OpenGroup and the whole document. Font 0 is listed although no \f0 is written,
  // because \deff0 refers to it.
  EXPECT_EQ(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times New Roman;}}"
      "{\\colortbl;}{\\pard\\plain{Hello world}}}",
      Write({{u"Hello world"}}));
}

TEST_F(RtfWriterTest, ControlCharactersBracesAndBackslashesAreEscaped) {
  // Braces and backslashes gain a backslash, while breaks become small groups of their own: \r
  // gives {\par}, \t {\tab}, \v {\line} and \f {\page}. A group needs no space after its word, so
  // the next letter cannot be read as part of it. Character 1 leaves just an empty group.
  EXPECT_EQ(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times New Roman;}}"
      "{\\colortbl;}{\\pard\\plain{a\\{b\\}c\\\\d{\\par}e{\\tab}f{\\line}{\\page}{}}}}",
      Write({{u"a{b}c\\d\re\tf\v\f\x01"}}));
}

TEST_F(RtfWriterTest, TextOutsideWindows1252IsWrittenAsUnicodeWithAQuestionMark) {
  const std::string rtf = Write({{u"\u00e9\u20ac\u03a9\U0001F600\uFFFD"}});
  EXPECT_NE(std::string::npos,
            rtf.find("{\\'e9\\'80\\u937?\\u-10179?\\u-8704?\\u-3?}"))
      << rtf;
}

TEST_F(RtfWriterTest, ColoursAreListedInOrderOfFirstUseAfterTheAutomaticEntry) {
  RunSpec red{u"r"};
  red.colour = 0xFF0000;
  RunSpec green{u"g"};
  green.colour = 0x00FF00;
  RunSpec blue{u"b"};
  blue.colour = 0x0000FF;
  RunSpec red_again = red;
  RunSpec marked{u"m"};
  marked.highlight = 0xFFFF00;
  const std::string rtf = Write({red, green, red_again, blue, marked});
  // The empty entry before the first semicolon is number 0, so red is 1, green 2 and blue 3. The
  // second red run adds no entry, or blue would be 4. Highlights share the table with text
  // colours, which makes yellow number 4.
  EXPECT_NE(std::string::npos,
            rtf.find("{\\colortbl;\\red255\\green0\\blue0;\\red0\\green255\\blue0;"
                     "\\red0\\green0\\blue255;\\red255\\green255\\blue0;}"));
  // The pattern spans the boundary between two groups, so it also checks which run follows which;
  // the next one finds the repeated red run directly before the blue one.
  EXPECT_NE(std::string::npos, rtf.find("\\plain\\cf1{r}}{\\pard\\plain\\cf2{g}}"));
  EXPECT_NE(std::string::npos, rtf.find("\\plain\\cf1{r}}{\\pard\\plain\\cf3{b}}"));
  EXPECT_NE(std::string::npos, rtf.find("\\plain\\cb4\\highlight4{m}"));
}

TEST_F(RtfWriterTest, FontsAreNumberedInOrderOfUseWithTheDocumentsFirstFontAsZero) {
  RunSpec arial{u"a"};
  arial.font = 2;
  RunSpec courier{u"c"};
  courier.font = 3;
  // Courier New is the document's font 3 but is used first, so it becomes \f1, and Arial, the
  // document's font 2, becomes \f2. The third run uses font 0 and needs no font word.
  const std::string rtf = Write({courier, arial, {u"t"}});
  EXPECT_NE(std::string::npos,
            rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times New Roman;}"
                     "{\\f1\\fnil\\fcharset0\\fprq0 Courier New;}"
                     "{\\f2\\fnil\\fcharset0\\fprq0 Arial;}}"));
  EXPECT_NE(std::string::npos, rtf.find("\\plain\\f1{c}"));
  EXPECT_NE(std::string::npos, rtf.find("\\plain\\f2{a}"));
  EXPECT_NE(std::string::npos, rtf.find("\\plain{t}"));
}

TEST_F(RtfWriterTest, ALongFontNameDoesNotReachIntoTheBody) {
  model_.names[1] = std::string(600, 'N');
  RunSpec run{u"body text"};
  run.font = 1;
  const std::string rtf = Write({run});
  EXPECT_NE(std::string::npos, rtf.find(std::string(600, 'N') + ";}}"));
  // The pattern is 16 bytes long: 3 for \f1, 11 for the braced text and 2 closing braces. Finding
  // it at size - 16 means it ends the file and occurs nowhere earlier, so no part of the long name
  // displaced or followed the body.
  EXPECT_EQ(rtf.size() - 16, rtf.find("\\f1{body text}}}"));
}

TEST_F(RtfWriterTest, ParagraphPropertiesAndCharacterFormats) {
  DParaFormat para;
  para.alignment_ = 1;
  para.left_indent_ = 360;  // first line at 360, the others at 720
  para.hanging_ = 360;
  para.space_after_ = 120;
  // With a second argument of 0 the spacing is a multiple of single spacing, where 240 is one
  // line: 480 is double and is written as \sl480 with \slmult1. With 1, as further down, 300 is an
  // exact height, which RTF marks by a negative number and \slmult0.
  para.SetLineSpacing(480, 0, 0);
  DCharFormat chars;
  chars.bold_ = 1;
  chars.italic_ = 1;
  chars.underline_ = 1;
  chars.size_ = 32;
  chars.vertical_ = 1;
  chars.strike_ = 1;
  chars.double_strike_ = 1;
  chars.small_caps_ = 1;
  path_ = folder_.path() / "p.rtf";
  VFile file;
  ASSERT_EQ(kOk, file.SetPath(host::DevicePath(path_.string()).c_str()));
  ASSERT_EQ(kOk, file.Create());
  ASSERT_EQ(kOk, file.Open(2));
  DRtfWriter writer;
  ASSERT_EQ(kOk, writer.Begin(&file, &model_));
  ASSERT_EQ(kOk, writer.WriteParagraphProperties(para));
  ASSERT_EQ(kOk, writer.WriteCharacterProperties(chars));
  // The same object is changed and written again, so the second \pard shows that words are left
  // out when a value returns to its default: without a hanging indent there is no \fi, and \li
  // falls back from 360 + 360 = 720 to 360.
  para.alignment_ = 3;
  para.hanging_ = 0;
  para.SetLineSpacing(300, 1, 0);
  ASSERT_EQ(kOk, writer.WriteParagraphProperties(para));
  ASSERT_EQ(kOk, writer.WriteHeader());
  ASSERT_EQ(kOk, file.Close());
  const std::string rtf = ReadFileBytes(path_);
  // The opening brace of the pattern is the end of the colour table and its last one the end of
  // the document: no group was opened here, so the words lie directly in the document's group.
  // They follow the writer's fixed order, not the order in which the fields were set.
  EXPECT_NE(std::string::npos,
            rtf.find("}\\pard\\qc\\li720\\fi-360\\sa120\\sl480\\simult1\\slmult1"
                     "\\plain\\b\\i\\ul1\\fs32\\up\\scaps\\strike\\strikedl\\striked1"
                     "\\pard\\qj\\li360\\sa120\\sl-300\\simult0\\slmult0}"))
      << rtf;
}

TEST_F(RtfWriterTest, AnOutputFileLongerThanTheRtfIsCut) {
  path_ = folder_.path() / "old.rtf";
  // Far longer than the RTF, and Create is not called afterwards, so the writer meets a file that
  // already holds these bytes. Any left over would stand after the closing brace.
  WriteFileBytes(path_, std::string(5000, 'x'));
  VFile file;
  ASSERT_EQ(kOk, file.SetPath(host::DevicePath(path_.string()).c_str()));
  ASSERT_EQ(kOk, file.Open(2));
  DRtfWriter writer;
  ASSERT_EQ(kOk, writer.Begin(&file, &model_));
  VString text;
  ASSERT_EQ(kOk, text.SetNarrow("x", 1, kVStringWindows1252));
  ASSERT_EQ(kOk, writer.WriteGroupText(text));
  ASSERT_EQ(kOk, writer.WriteHeader());
  ASSERT_EQ(kOk, file.Close());
  const std::string rtf = ReadFileBytes(path_);
  EXPECT_EQ('}', rtf.back());
  // The text's group and the document's brace are the last 4 bytes. The old filler has no braces,
  // so it cannot match by itself.
  EXPECT_EQ(rtf.size() - 4, rtf.find("{x}}"));
}

TEST_F(RtfWriterTest, AWriteErrorStopsTheWriterWithItsCode) {
  path_ = folder_.path() / "readonly.rtf";
  WriteFileBytes(path_, "");
  VFile file;
  ASSERT_EQ(kOk, file.SetPath(host::DevicePath(path_.string()).c_str()));
  ASSERT_EQ(kOk, file.Open(1));
  DRtfWriter writer;
  // Begin succeeds on a file open for reading; the error first shows when a group is opened. The
  // later calls answer the same code, so a caller that checks just the last result still learns of
  // it.
  ASSERT_EQ(kOk, writer.Begin(&file, &model_));
  EXPECT_EQ(vfileErrReadOnly, writer.OpenGroup());
  VString text;
  ASSERT_EQ(kOk, text.SetNarrow("a\tb", kVStringNotSet, kVStringWindows1252));
  EXPECT_EQ(vfileErrReadOnly, writer.WriteGroupText(text));
  EXPECT_EQ(vfileErrReadOnly, writer.WriteHeader());
  // Calls before a successful Begin are refused with a code of their own, and Begin refuses a null
  // file.
  DRtfWriter unbound;
  EXPECT_EQ(generalErrNotInitialized, unbound.CloseGroup());
  EXPECT_EQ(generalErrInvalidParameter, unbound.Begin(nullptr, &model_));
}

// unrtf, an independent reader: text, tabs and breaks, and the fonts, colours and formats of
// its HTML.
TEST_F(RtfWriterTest, UnrtfReadsTheTextTabsBreaksFontsColoursAndFormats) {
  if (std::system("command -v unrtf >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is absent";
  RunSpec title{u"Title {1}\r"};
  title.bold = true;
  title.size = 36;
  title.font = 2;
  title.alignment = 1;
  RunSpec body{u"a\tb\\c\vd\u00e9 \u03a9"};
  body.italic = true;
  body.colour = 0xFF0000;
  Write({title, body});
  // unrtf's HTML: a tab as non-breaking spaces, a line break as <br>.
  const std::string html = RunCommand("unrtf --html --nopict '" + path_.string() + "' 2>/dev/null");
  for (const char* expected :
       {"<b>", "<font size=\"5\">", "<font face=\"Arial\">", "<center>Title {1}<br>",
        "<i><font color=\"#ff0000\">a&nbsp;&nbsp;", "b\\c<br>", "d&eacute; &Omega;"}) {
    EXPECT_NE(std::string::npos, html.find(expected)) << expected << "\n" << html;
  }
}

// ---- The reader.

struct Token {
  uint32_t kind;
  std::u16string text;
  // Keeps \b apart from \b0: the first carries no number and turns bold on, the second carries 0
  // and turns it off.
  bool has_number;
  int32_t number;
};

class RtfReaderTest : public ::testing::Test {
 protected:
  RtfReaderTest() : folder_("rtfread") {}

  // Returns void because the ASSERT macros need it. A failed one leaves this helper, not the test
  // that called it. It may be called repeatedly in a test, each time replacing the input.
  void OpenBytes(const std::string& bytes) {
    const fs::path path = folder_.path() / "in.rtf";
    WriteFileBytes(path, bytes);
    // The result is ignored, since on the first call no file is open yet.
    file_.Close();
    ASSERT_EQ(kOk, file_.SetPath(host::DevicePath(path.string()).c_str()));
    ASSERT_EQ(kOk, file_.Open(1));
    ASSERT_EQ(kOk, reader_.Open(&file_));
  }

  QRESULT Next(Token* token) {
    std::unique_ptr<VString> text;
    std::unique_ptr<int32_t> number;
    uint32_t progress = 0;
    // The text and the number arrive as owned pointers that are null when the token has none. They
    // are flattened into the Token here, so tests can compare values without checking pointers.
    QRESULT result = reader_.ReadToken(&token->kind, &text, &number, &progress);
    token->text.clear();
    if (text != nullptr) {
      for (uint32_t i = 0; i < text->GetLength(); ++i) {
        token->text += static_cast<char16_t>(text->GetCharAt(i));
      }
    }
    token->has_number = number != nullptr;
    token->number = number != nullptr ? *number : 0;
    return result;
  }

  // Stops at the first result other than kOk, which goes to end if wanted. Input read to its end
  // gives vfileErrEOF, so tests that care about refusals must look at end and not just at the
  // tokens.
  std::vector<Token> All(QRESULT* end = nullptr) {
    std::vector<Token> tokens;
    Token token;
    QRESULT result;
    while ((result = Next(&token)) == kOk) tokens.push_back(token);
    if (end != nullptr) *end = result;
    return tokens;
  }

  // The text a paste would insert: text tokens, and the characters of breaks and escapes;
  // the tables consumed as the paste operation does.
  std::u16string PastedText(QRESULT* end = nullptr) {
    std::u16string out;
    Token token;
    QRESULT result;
    while ((result = Next(&token)) == kOk) {
      switch (token.kind) {
        case kRtfText: out += token.text; break;
        case kRtfPar: out += u'\n'; break;
        case kRtfLine: out += u'\v'; break;
        case kRtfPage: out += u'\f'; break;
        case kRtfTab: out += u'\t'; break;
        case kRtfBackslash: out += u'\\'; break;
        case kRtfStartBrace: out += u'{'; break;
        case kRtfEndBrace: out += u'}'; break;
        // The table has to be consumed as soon as its word arrives; otherwise the font names would
        // come out of ReadToken as body text.
        case kRtfFontTable: EXPECT_EQ(kOk, reader_.ReadFontTable()); break;
        case kRtfColourTable: EXPECT_EQ(kOk, reader_.ReadColourTable()); break;
        default: break;
      }
    }
    if (end != nullptr) *end = result;
    return out;
  }

  testsupport::TempFolder folder_;
  // The reader is given a pointer to this file. Members are destroyed in reverse order, so the
  // file outlives the reader and the folder outlives both.
  VFile file_;
  DRtfReader reader_;
};

TEST_F(RtfReaderTest, ControlWordsWithAndWithoutNumbers) {
  // Nine tokens: \fs20, \b, \fprq2, an escaped backslash, \b0, the text x, \li-360, the text ";a
  // b" and \qc. One space after a control word belongs to the word and vanishes, whereas the
  // semicolon ends the word but stays in the text, as does the space between a and b.
  OpenBytes("\\fs20 \\b \\fprq2\\\\\\b0x\\li-360;a b\\qc");
  const std::vector<Token> tokens = All();
  ASSERT_EQ(9u, tokens.size());
  EXPECT_EQ(kRtfFontSize, tokens[0].kind);
  EXPECT_TRUE(tokens[0].has_number);
  EXPECT_EQ(20, tokens[0].number);
  EXPECT_EQ(kRtfBold, tokens[1].kind);
  EXPECT_FALSE(tokens[1].has_number);
  // A word the reader does not know is still delivered, but without its number, here the 2.
  EXPECT_EQ(kRtfUnknown, tokens[2].kind);
  EXPECT_FALSE(tokens[2].has_number);
  EXPECT_EQ(kRtfBackslash, tokens[3].kind);
  EXPECT_EQ(kRtfBold, tokens[4].kind);
  EXPECT_EQ(0, tokens[4].number);
  EXPECT_EQ(kRtfText, tokens[5].kind);
  EXPECT_EQ(u"x", tokens[5].text);
  EXPECT_EQ(kRtfLeftIndent, tokens[6].kind);
  EXPECT_EQ(-360, tokens[6].number);
  EXPECT_EQ(u";a b", tokens[7].text);
  EXPECT_EQ(kRtfCentre, tokens[8].kind);
}

TEST_F(RtfReaderTest, ColourTableWithAnAutomaticFirstEntry) {
  OpenBytes("{\\colortbl;\\red255\\green0\\blue0;}x");
  Token token;
  ASSERT_EQ(kOk, Next(&token));
  ASSERT_EQ(kOk, Next(&token));
  ASSERT_EQ(kRtfColourTable, token.kind);
  ASSERT_EQ(kOk, reader_.ReadColourTable());
  // Reading the table stops before its group's closing brace, which still comes as an ordinary
  // token. A caller that counts groups therefore stays in balance.
  ASSERT_EQ(kOk, Next(&token));
  EXPECT_EQ(kRtfCloseGroup, token.kind);
  uint32_t colour = 0;
  ASSERT_EQ(kOk, reader_.GetColour(0, &colour));
  EXPECT_EQ(kRtfAutoColour, colour);
  ASSERT_EQ(kOk, reader_.GetColour(1, &colour));
  EXPECT_EQ(0xFF0000u, colour);
  EXPECT_EQ(generalErrIndexOutOfRange, reader_.GetColour(2, &colour));
  EXPECT_EQ(generalErrInvalidParameter, reader_.GetColour(0, nullptr));
}

TEST_F(RtfReaderTest, FontsAreFoundByTheirNumbers) {
  // The numbers have gaps and are out of order, and the entries differ in form. The nested panose
  // group must not add to the 15 characters of Times New Roman, and the hex escape counts as one
  // character, which makes the last name 9 long.
  OpenBytes(
      "{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Arial;}"
      "{\\f31\\froman\\fprq2\\fcharset0 Times New Roman{\\*\\panose 02020603050405020304};}"
      "{\\f7\\fswiss Caf\\'e9 Sans;}}");
  Token token;
  ASSERT_EQ(kOk, Next(&token));
  ASSERT_EQ(kOk, Next(&token));
  ASSERT_EQ(kOk, reader_.ReadFontTable());
  ASSERT_EQ(kOk, Next(&token));
  EXPECT_EQ(kRtfCloseGroup, token.kind);
  EXPECT_EQ(0u, reader_.GetDepth());
  VString name;
  ASSERT_EQ(kOk, reader_.GetFontName(0, &name));
  EXPECT_TRUE(name.Equals(*[] {
    // Static because the lambda returns its address, which must stay valid until Equals has run.
    static VString arial;
    arial.SetNarrow("Arial", 5, kVStringWindows1252);
    return &arial;
  }(), 1));
  ASSERT_EQ(kOk, reader_.GetFontName(31, &name));
  EXPECT_EQ(15u, name.GetLength());
  EXPECT_EQ(u'T', name.GetCharAt(0));
  ASSERT_EQ(kOk, reader_.GetFontName(7, &name));
  EXPECT_EQ(9u, name.GetLength());
  EXPECT_EQ(0xE9u, name.GetCharAt(3));
  // The lookup goes by the \f number, not by position: there is a second font, but it is number
  // 31.
  EXPECT_EQ(generalErrIndexOutOfRange, reader_.GetFontName(1, &name));
  EXPECT_EQ(generalErrInvalidParameter, reader_.GetFontName(0, nullptr));
}

TEST_F(RtfReaderTest, EscapesUnicodeAndHexCharacters) {
  OpenBytes(
      "{\\rtf1 a\\{b\\}c\\\\d\\startbrace\\endbrace \\'e9\\u937?\\uc2\\u8364\\'80\\'80x"
      "\\uc0\\u8212 y\\~\\emdash}");
  EXPECT_EQ(u"a{b}c\\d{}\u00e9\u03a9\u20acx\u2014y\u00a0\u2014", PastedText());
}

TEST_F(RtfReaderTest, GroupsWithoutBodyTextAreSteppedOver) {
  // The 4 raw bytes after \bin4 are "{}}0". Counted as RTF, their extra closing brace would end
  // the picture early and spill "1ff" into the text. The field shows both cases side by side: its
  // instruction is skipped, its result is kept.
  OpenBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator Writer;}"
      "{\\stylesheet{\\s0 Normal;}{\\s1 Heading {nested} 1;}}"
      "{\\info{\\title The title}{\\author Someone}}"
      "{\\*\\listtable{\\list{\\listlevel{\\leveltext \\'02\\'00.;}}}}"
      "{\\header Page header\\par}"
      "{\\pict\\wmetafile8\\bin4 {}}01ff}"
      "\\pard Body {\\b bold} text\\par "
      "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}\\par}");
  EXPECT_EQ(u"Body bold text\nlink\n", PastedText());
}

TEST_F(RtfReaderTest, WriterOutputReadsBackToItsText) {
  
  testsupport::TempFolder folder("rtfround");
  FontModel model;
  RunSpec first{u"Plain {braced} back\\slash;"};
  first.font = 2;
  first.colour = 0x123456;
  RunSpec second{u"\ttab\rnext\u00e9\u03a9!"};
  second.font = 3;
  const std::string bytes = WriteRtf(folder.path() / "w.rtf", &model, {first, second});
  OpenBytes(bytes);
  QRESULT end = kOk;
  // The carriage return comes back as a newline because PastedText turns \par into one. The other
  // characters return unchanged.
  EXPECT_EQ(u"Plain {braced} back\\slash;\ttab\nnext\u00e9\u03a9!", PastedText(&end));
  EXPECT_EQ(vfileErrEOF, end);
  EXPECT_EQ(0u, reader_.GetDepth());
  VString name;
  ASSERT_EQ(kOk, reader_.GetFontName(1, &name));
  EXPECT_EQ(5u, name.GetLength());  // Arial
  ASSERT_EQ(kOk, reader_.GetFontName(2, &name));
  EXPECT_EQ(11u, name.GetLength());  // Courier New
  uint32_t colour = 0;
  ASSERT_EQ(kOk, reader_.GetColour(1, &colour));
  EXPECT_EQ(0x123456u, colour);
}

TEST_F(RtfReaderTest, HostileInputGivesResultCodes) {
  // A million opening braces: refused at the nesting limit.
  OpenBytes(std::string(1000000, '{'));
  QRESULT end = kOk;
  // The limit is exact: kRtfMaxNesting braces are delivered as tokens, and the next one ends the
  // reading with modelErrBadData.
  const std::vector<Token> tokens = All(&end);
  EXPECT_EQ(modelErrBadData, end);
  EXPECT_EQ(kRtfMaxNesting, tokens.size());
  // The same inside a skipped group is only counted, and ends with the file.
  OpenBytes("{\\*\\x" + std::string(1000000, '{'));
  // Not even the group's own opening brace is delivered, so a caller sees nothing of a skipped
  // group.
  EXPECT_TRUE(All(&end).empty());
  EXPECT_EQ(vfileErrEOF, end);
  // Unknown font and colour numbers, a table that never closes, a huge binary run.
  OpenBytes("{\\rtf1{\\fonttbl{\\f0 A;}}{\\colortbl;}\\f9\\cf4 x}");
  // Reading does not fail on \f9 or \cf4, which name no table entry; it is the lookups below that
  // refuse them.
  PastedText(&end);
  VString name;
  uint32_t colour = 0;
  EXPECT_EQ(generalErrIndexOutOfRange, reader_.GetFontName(9, &name));
  EXPECT_EQ(generalErrIndexOutOfRange, reader_.GetColour(4, &colour));
  OpenBytes("{\\fonttbl{\\f0 Arial");
  Token token;
  ASSERT_EQ(kOk, Next(&token));
  ASSERT_EQ(kOk, Next(&token));
  EXPECT_EQ(vfileErrEOF, reader_.ReadFontTable());
  // The count is the largest 32-bit signed number, with a single byte behind it. The reader runs
  // into the end of the file and does not hand over the b.
  OpenBytes("a\\bin2147483647 b");
  EXPECT_EQ(u"a", PastedText(&end));
  EXPECT_EQ(vfileErrEOF, end);
  OpenBytes("\\u99999999999999\\" + std::string(100000, 'z') + "1234567890123 q");
  // The comma operator runs All first, so end already holds its result when it is compared.
  EXPECT_EQ(vfileErrEOF, (All(&end), end));
}

// LibreOffice's reading of the writer's RTF (data/rtf_writer_oracle.txt, made by
// tests/rtf_oracle.py, which runs this test with QRN_KEEP_BUILT naming a folder for the RTF):
// a line "P" and the alignment per paragraph, then "T", the text (tabs as <tab>, line breaks
// as <br>) and the character properties per span.
TEST_F(RtfWriterTest, LibreOfficeReadsTheTextTabsBreaksFontsColoursAndFormats) {
  RunSpec title{u"Title {1}\r"};
  title.bold = true;
  title.size = 36;
  title.font = 2;
  title.alignment = 1;
  RunSpec body{u"a\tb\\c\vd\u00e9 \u03a9 "};
  body.italic = true;
  body.colour = 0xFF0000;
  RunSpec plain{u"plain "};
  RunSpec marked{u"under\r"};
  marked.underline = 1;
  marked.font = 3;
  marked.highlight = 0xFFFF00;
  const std::string rtf = Write({title, body, plain, marked}, "writer.rtf");
  // Returns before the comparison: in this mode the RTF is wanted for making the oracle file, so
  // the existing one may not match it.
  if (const char* keep = std::getenv("QRN_KEEP_BUILT")) {
    WriteFileBytes(fs::path(keep) / "writer.rtf", rtf);
    return;
  }
  std::istringstream oracle(ReadFileBytes(fs::path(QRN_SOURCE_DIR) /
                                          "word/doc/tests/data/rtf_writer_oracle.txt"));
  std::string md5;
  std::getline(oracle, md5);
  // The oracle's first line ties it to the exact bytes LibreOffice read. A change in the writer's
  // output shows here even if the expected spans below still agree.
  EXPECT_EQ(md5, "md5\t" + doctest::Md5Hex(std::vector<uint8_t>(rtf.begin(), rtf.end())))
      << "the writer's output changed; run tests/rtf_oracle.py";
  std::vector<std::string> lines;
  for (std::string line; std::getline(oracle, line);) lines.push_back(line);
  // The title's \r ends the first paragraph, so the three other runs share the second, whose
  // default alignment leaves the P line empty after its tab. The \r that ends the last run adds no
  // third paragraph.
  const std::vector<std::string> expected = {
      "P\tcenter",
      "T\tTitle {1}\tbold,font=Arial,size=18pt",
      "P\t",
      "T\ta<tab>b\\c<br>d\u00e9 \u03a9 \tcolor=#ff0000,font=Times New Roman,italic",
      "T\tplain \tfont=Times New Roman",
      "T\tunder\tbackground=#ffff00,font=Courier New,underline",
  };
  EXPECT_EQ(expected, lines);
}

// LibreOffice's RTF of corpus documents (data/rtf, made by tests/rtf_oracle.py) reads as the
// text LibreOffice exports of the same documents: no style, font, information, list-table or
// picture text comes through.  Compared as words, since tables and line ends differ.
std::string Words(const std::u16string& text) {
  std::string out;
  // Starts as if a separator had just passed, so leading ones add nothing. Runs of them collapse
  // into one space: "a", a no-break space, a newline and "b" give "a b".
  bool space = true;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
        c == 0xA0 || c == 0xFEFF) {
      if (!space) out += ' ';
      space = true;
      continue;
    }
    space = false;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      // At most 6 characters and the terminator, as in <ffff>, so 8 bytes are enough. A character
      // beyond U+FFFF comes out as its two UTF-16 units, the same on both sides of the comparison.
      std::snprintf(buffer, sizeof buffer, "<%04x>", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::u16string FromUtf8(const std::string& bytes) {
  VString text;
  text.SetNarrow(bytes.data(), static_cast<uint32_t>(bytes.size()), kVStringUtf8);
  std::u16string out;
  for (uint32_t i = 0; i < text.GetLength(); ++i) out += static_cast<char16_t>(text.GetCharAt(i));
  return out;
}

TEST_F(RtfReaderTest, LibreOfficesRtfOfCorpusDocumentsGivesTheirTextAlone) {
  const fs::path folder = fs::path(QRN_SOURCE_DIR) / "word/doc/tests/data/rtf";
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".rtf") continue;
    fs::path txt = entry.path();
    txt.replace_extension(".txt");
    OpenBytes(ReadFileBytes(entry.path()));
    QRESULT end = kOk;
    const std::string got = Words(PastedText(&end));
    // Shows that the reader got to the end of the document; a refusal midway would otherwise
    // appear just as missing words.
    EXPECT_EQ(vfileErrEOF, end) << entry.path().filename();
    EXPECT_EQ(Words(FromUtf8(ReadFileBytes(txt))), got) << entry.path().filename();
    ++compared;
  }
  // Guards against a folder with missing documents passing unnoticed. Adding or removing a
  // document in data/rtf means changing this number.
  EXPECT_EQ(8, compared);
}

}  // namespace
}  // namespace word
