// Tests of DXmlTokenizer: the token forms, offsets and depths, input cut into blocks of any
// size, agreement with expat on Open XML parts, and hostile input.
#include "common/tests/Corpus.h"
#include "common/DXmlTokenizer.h"

#include <expat.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"

// Feeds XML from memory to the tokenizer and checks what comes out in two ways. For exact
// comparison, the tokens are copied into plain values with their offsets, depths and attributes.
// For comparison with expat, tokens are turned into a text dump of element and text events, which
// is held against stored dumps or against the events of libexpat run on the same bytes. Other
// tests cover cut and broken input, very large input and callback errors. The corpus tests unpack
// whole packages with unzip, started with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---- Input ----

struct MemoryInput {
  // Borrowed: the string must stay alive and unchanged until the scan is over.
  const std::string* data;
  size_t position;
  uint32_t block;  // the most handed out per call, to move the block boundaries
};

// Gives the smallest of what was asked for, the block size and what is left. At the end that is 0
// bytes with a result of success, which the tokenizer takes as the end of the input.
QRESULT ReadMemory(void* context, uint32_t max_count, uint8_t* buffer, uint32_t* count) {
  auto* input = static_cast<MemoryInput*>(context);
  size_t n = std::min<size_t>({max_count, input->block, input->data->size() - input->position});
  std::copy_n(input->data->data() + input->position, n, buffer);
  input->position += n;
  *count = static_cast<uint32_t>(n);
  return 0;
}

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps line ends as they are, so token offsets match the bytes on disk. A file that
  // cannot be opened gives an empty string, which the tests on the stored parts catch by asking
  // for content.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path DataDir() { return fs::path(QRN_SOURCE_DIR) / "common/tests/data/xml"; }

// Holds copies of the token's strings, because the tokenizer that made them is gone when Tokens
// returns.
struct Tok {
  int32_t kind;
  // Byte offsets in the input, with the end exclusive: "<b/>" at the start of the input is 0 to 4.
  uint32_t start, end;
  int32_t depth;
  std::string text;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Compares each field, so a wrong offset or depth fails a test just as wrong text does.
  bool operator==(const Tok&) const = default;
};

// GoogleTest finds this function by the type of its argument and uses it to print tokens in
// failure messages.
void PrintTo(const Tok& t, std::ostream* os) {
  *os << "{kind " << t.kind << " [" << t.start << "," << t.end << ") depth " << t.depth << " \""
      << t.text << "\"";
  for (const auto& [n, v] : t.attributes) *os << " " << n << "=\"" << v << "\"";
  *os << "}";
}

// Every token up to the end; result is what ended the scan.
std::vector<Tok> Tokens(const std::string& xml, uint32_t block = 1024, QRESULT* result = nullptr) {
  MemoryInput input{&xml, 0, block};
  DXmlTokenizer tokenizer;
  EXPECT_EQ(tokenizer.Start(ReadMemory, &input), 0u);
  std::vector<Tok> tokens;
  DXmlToken t;
  QRESULT r;
  // Any result but xmlResultOk ends the loop, the normal end of input as well as an error. Callers
  // that care which it was pass a result pointer.
  while ((r = tokenizer.NextToken(&t)) == xmlResultOk) {
    Tok tok{t.kind, t.start, t.end, t.depth, std::string(t.text, t.textLength), {}};
    // The terminating zero stands just behind the counted bytes. The copy goes by the length, so
    // zero bytes within a text are kept.
    EXPECT_EQ(t.text[t.textLength], '\0');
    for (uint32_t i = 0; i < t.attributeCount; ++i) {
      const DXmlAttribute& a = t.attributes[i];
      EXPECT_EQ(a.name[a.nameLength], '\0');
      EXPECT_EQ(a.value[a.valueLength], '\0');
      tok.attributes.emplace_back(std::string(a.name, a.nameLength), std::string(a.value, a.valueLength));
    }
    // Only start tags and empty-element tags can carry attributes; for the other kinds the pointer
    // itself must be null.
    if (t.kind != xmlKindStartTag && t.kind != xmlKindEmptyTag) {
      EXPECT_EQ(t.attributes, nullptr);
    }
    tokens.push_back(std::move(tok));
  }
  if (result != nullptr) *result = r;
  return tokens;
}

// ---- The event dump that dump_tokens.py writes from expat ----

// Appends bytes as dump_tokens.py writes them: backslash, tab, line ends and other control
// bytes escaped, everything else as it stands.
void AppendEscaped(std::string_view bytes, std::string* out) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = i;
    // Finds the next byte that needs an escape, so that plain runs are copied in one piece.
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would be escaped.
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20 && bytes[j] != '\\' &&
           bytes[j] != 0x7F) {
      ++j;
    }
    out->append(bytes.data() + i, j - i);
    if (j == bytes.size()) break;
    unsigned char b = static_cast<unsigned char>(bytes[j]);
    if (b == '\\') out->append("\\\\");
    else if (b == '\t') out->append("\\t");
    else if (b == '\n') out->append("\\n");
    else if (b == '\r') out->append("\\r");
    else {
      char hex[8];
      // Two hex digits at all times: byte 0x01 becomes \x01. With the backslash, the x and the
      // final zero that takes 5 of the 8 characters.
      snprintf(hex, sizeof hex, "\\x%02X", b);
      out->append(hex);
    }
    i = j + 1;
  }
}

// Writes one code point as one to four bytes, the lead byte first and then six bits in each
// further byte. 0x20AC takes the third branch and gives E2 82 AC.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Appends what an XML processor makes of raw text: line ends normalised, references
// replaced and, in attribute values, whitespace characters turned into spaces.
void AppendDecoded(std::string_view raw, bool attribute, bool references, std::string* out) {
  size_t i = 0;
  while (i < raw.size()) {
    size_t j = i;
    // Stops at the next character that needs work. A carriage return counts everywhere, '&' only
    // where references are replaced, which leaves out CDATA, and line feed and tab only in
    // attribute values.
    while (j < raw.size() && raw[j] != '\r' && !(references && raw[j] == '&') &&
           !(attribute && (raw[j] == '\n' || raw[j] == '\t'))) {
      ++j;
    }
    out->append(raw.data() + i, j - i);
    if (j == raw.size()) break;
    char c = raw[j];
    i = j + 1;
    if (c == '\r') {
      // A carriage return and the line feed behind it are one line end: "a", CR, LF, "b" becomes
      // "a", LF, "b" in text and "a b" in an attribute value.
      if (i < raw.size() && raw[i] == '\n') ++i;
      out->push_back(attribute ? ' ' : '\n');
      continue;
    }
    // Only a line feed or tab in an attribute value gets this far, and each becomes one space.
    if (c != '&') {
      out->push_back(' ');
      continue;
    }
    size_t semi = raw.find(';', i);
    // No ';' follows, so the '&' is kept as it stands. i is already just behind it, and the rest
    // is copied as ordinary text.
    if (semi == std::string_view::npos) {
      out->push_back('&');
      continue;
    }
    std::string name(raw.substr(i, semi - i));
    i = semi + 1;
    if (name == "lt") out->push_back('<');
    else if (name == "gt") out->push_back('>');
    else if (name == "amp") out->push_back('&');
    else if (name == "quot") out->push_back('"');
    else if (name == "apos") out->push_back('\'');
    else if (name.size() > 1 && name[0] == '#')
      AppendUtf8(static_cast<uint32_t>(name[1] == 'x' ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                      : std::strtoul(name.c_str() + 1, nullptr, 10)),
                 out);
    else out->append("&" + name + ";");  // no entities are declared in these parts
  }
}

// Writes the dump of dump_tokens.py; text pieces are joined until the next element event.
struct EventWriter {
  std::string out;
  // Text collected so far but not written yet. It stays decoded and unescaped until Flush.
  std::string text;
  // The depth Flush writes for the pending text; -1 means outside the root element.
  int depth = -1;
  void Line(char kind, int d) {
    // Pending text belongs before the event that starts here. Flush uses the member depth, not d,
    // so a caller must change depth only after this call.
    Flush();
    out.push_back(kind);
    out.push_back('\t');
    out.append(std::to_string(d));
  }
  void Field(std::string_view bytes) {
    out.push_back('\t');
    AppendEscaped(bytes, &out);
  }
  void EndLine() { out.push_back('\n'); }
  void Flush() {
    // No text, no line: two tags in direct succession leave nothing between their events.
    if (text.empty()) return;
    out.append("T\t");
    out.append(std::to_string(depth));
    Field(text);
    EndLine();
    text.clear();
  }
};

// The tokenizer's tokens as the events expat reports, read straight from the tokenizer.
// CDATA sections come as markup tokens "[CDATA[...]" and count as text; comments and
// processing instructions are no events.
std::string TokenEvents(const std::string& xml, QRESULT* result) {
  MemoryInput input{&xml, 0, 1024};
  DXmlTokenizer tokenizer;
  EXPECT_EQ(tokenizer.Start(ReadMemory, &input), 0u);
  EventWriter w;
  std::string value;
  DXmlToken t;
  while ((*result = tokenizer.NextToken(&t)) == xmlResultOk) {
    std::string_view text(t.text, t.textLength);
    switch (t.kind) {
      case xmlKindStartTag:
      case xmlKindEmptyTag:
        // The token brings its own depth. Here the writer's member depth is set only for text.
        w.Line('S', t.depth);
        w.Field(text);
        for (uint32_t i = 0; i < t.attributeCount; ++i) {
          const DXmlAttribute& a = t.attributes[i];
          w.Field(std::string_view(a.name, a.nameLength));
          // AppendDecoded adds to what is there, so the string must be emptied for each attribute.
          value.clear();
          AppendDecoded(std::string_view(a.value, a.valueLength), true, true, &value);
          w.Field(value);
        }
        w.EndLine();
        // Expat reports an empty element as a start and an end, so the one token becomes two
        // events at the same depth.
        if (t.kind == xmlKindEmptyTag) {
          w.Line('E', t.depth);
          w.Field(text);
          w.EndLine();
        }
        break;
      case xmlKindEndTag:
        w.Line('E', t.depth);
        w.Field(text);
        w.EndLine();
        break;
      case xmlKindText:
        if (t.depth >= 0) {
          w.depth = t.depth;
          // Only adds to the pending text. "a<!--c-->b" therefore ends up as the single text "ab",
          // since the comment between the pieces writes no event.
          AppendDecoded(text, false, true, &w.text);
        }
        break;
      case xmlKindMarkup:
        // For a section holding "x" the token text is "[CDATA[x]", 9 bytes: 7 are cut from the
        // front and the one bracket from the end, which leaves 1. The test for at least 8 bytes
        // keeps that subtraction from wrapping around.
        if (t.depth > 0 && text.substr(0, 7) == "[CDATA[" && text.size() >= 8) {
          // Markup tokens are one deeper than text in the same element, so one is taken off for
          // section and text to join at the same depth.
          w.depth = t.depth - 1;
          AppendDecoded(text.substr(7, text.size() - 8), false, false, &w.text);
        }
        break;
      default:
        break;
    }
  }
  // Writes text that no tag followed, as in input that breaks off.
  w.Flush();
  return w.out;
}

// The same events from libexpat itself; false when expat finds the part not well-formed.
bool ExpatEvents(const std::string& xml, std::string* events) {
  EventWriter w;
  // With no encoding named, expat works it out from the document itself.
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &w);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** atts) {
        auto* w = static_cast<EventWriter*>(data);
        // The order matters: Line flushes the text before the tag, and that needs the depth from
        // before the step down.
        w->Line('S', w->depth + 1);  // text before the tag keeps the outer depth
        ++w->depth;
        w->Field(name);
        // Expat passes names and values in turn, ended by a null pointer, which is already the
        // order of the dump's fields.
        for (int i = 0; atts[i] != nullptr; ++i) w->Field(atts[i]);
        w->EndLine();
      },
      [](void* data, const XML_Char* name) {
        auto* w = static_cast<EventWriter*>(data);
        w->Line('E', w->depth);  // text before the end tag keeps the element's depth
        w->Field(name);
        w->EndLine();
        --w->depth;
      });
  // Expat may deliver one text in several pieces, and CDATA content comes through here too, so
  // pieces are only gathered. Line ends and references are already resolved by expat.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
    auto* w = static_cast<EventWriter*>(data);
    if (w->depth >= 0) w->text.append(s, len);
  });
  // The final 1 says that this is the whole document, so an element left open is reported as an
  // error. The events up to an error are still handed back.
  bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  w.Flush();
  *events = w.out;
  return ok;
}

// Empty when the dumps agree, else the first line where they differ.
std::string FirstDifference(const std::string& ours, const std::string& expat) {
  std::istringstream a(ours), b(expat);
  std::string x, y;
  for (int line = 1;; ++line) {
    // Both streams are read before either result is looked at, which keeps them on the same line.
    // A dump that ends early shows up as "<end>".
    bool more_a = static_cast<bool>(std::getline(a, x));
    bool more_b = static_cast<bool>(std::getline(b, y));
    if (!more_a && !more_b) return "";
    if (!more_a || !more_b || x != y) {
      return "line " + std::to_string(line) + ": tokenizer \"" + (more_a ? x : "<end>") +
             "\", expat \"" + (more_b ? y : "<end>") + "\"";
    }
  }
}

// ---- The token forms ----

TEST(DXmlTokenizerTest, StartTagWithAttributesTextAndEndTag) {
  std::string xml = "<a x=\"1\" y='2'>t</a>";
  std::vector<Tok> tokens = Tokens(xml);
  ASSERT_EQ(tokens.size(), 3u);
  // The tokens join without gaps: the tag covers bytes 0 to 15, the text 15 to 16 and the end tag
  // 16 to 20. The quotes around the values, double or single, are not part of them.
  EXPECT_EQ(tokens[0], (Tok{xmlKindStartTag, 0, 15, 0, "a", {{"x", "1"}, {"y", "2"}}}));
  EXPECT_EQ(tokens[1], (Tok{xmlKindText, 15, 16, 0, "t", {}}));
  EXPECT_EQ(tokens[2], (Tok{xmlKindEndTag, 16, 20, 0, "a", {}}));
}

TEST(DXmlTokenizerTest, TokenFormsOffsetsAndDepths) {
  // Each case lists every token expected from its input. Kinds, offsets, depths, texts and
  // attributes are all compared, and the scan must then end with the end of input rather than an
  // error.
  struct Case {
    const char* xml;
    std::vector<Tok> tokens;
  } cases[] = {
      {"<b/>", {{xmlKindEmptyTag, 0, 4, 0, "b", {}}}},
      {"<b c=\"1\"/>", {{xmlKindEmptyTag, 0, 10, 0, "b", {{"c", "1"}}}}},
      {"<b c=\"1\" />", {{xmlKindEmptyTag, 0, 11, 0, "b", {{"c", "1"}}}}},
      // Whitespace between tags is a text token; text before the root is skipped.
      {"<?xml version=\"1.0\"?> x <r> <s/></r>",
       {{xmlKindProcessing, 0, 21, 0, "xml version=\"1.0\"", {}},
        {xmlKindStartTag, 24, 27, 0, "r", {}},
        {xmlKindText, 27, 28, 0, " ", {}},
        {xmlKindEmptyTag, 28, 32, 1, "s", {}},
        {xmlKindEndTag, 32, 36, 0, "r", {}}}},
      // Any whitespace ends a name; an end tag may have whitespace before its '>'.
      {"<a\tb=\"1\"></a\n>",
       {{xmlKindStartTag, 0, 9, 0, "a", {{"b", "1"}}}, {xmlKindEndTag, 9, 14, 0, "a", {}}}},
      {"<a\n/>", {{xmlKindEmptyTag, 0, 5, 0, "a", {}}}},
      // Values may hold '>' and the other quote.
      {"<a v='x>\"y' w=\"'>'\">", {{xmlKindStartTag, 0, 20, 0, "a", {{"v", "x>\"y"}, {"w", "'>'"}}}}},
      // Whitespace around '='; a name without a value is dropped.
      {"<a\r\n v = \"1\"\n\tw\n>", {{xmlKindStartTag, 0, 17, 0, "a", {{"v", "1"}}}}},
      {"<a  v = \"1\"  w>", {{xmlKindStartTag, 0, 15, 0, "a", {{"v", "1"}}}}},
      // Markup: comments (ending only at "-->"), CDATA, document type; depth + 1.
      {"<r><!--x > y--></r>",
       {{xmlKindStartTag, 0, 3, 0, "r", {}},
        {xmlKindMarkup, 3, 15, 1, "--x > y--", {}},
        {xmlKindEndTag, 15, 19, 0, "r", {}}}},
      {"<r><![CDATA[x]]></r>",
       {{xmlKindStartTag, 0, 3, 0, "r", {}},
        {xmlKindMarkup, 3, 16, 1, "[CDATA[x]", {}},
        {xmlKindEndTag, 16, 20, 0, "r", {}}}},
      {"<!DOCTYPE r [<!ENTITY e \"v\">]><r/>",
       {{xmlKindMarkup, 0, 30, 0, "DOCTYPE r [<!ENTITY e \"v\">", {}},
        {xmlKindEmptyTag, 30, 34, 0, "r", {}}}},
      // Inside an element, text goes on after a comment or processing instruction.
      {"<r>a<!--c-->b<?p q?>c</r>",
       {{xmlKindStartTag, 0, 3, 0, "r", {}},
        {xmlKindText, 3, 4, 0, "a", {}},
        {xmlKindMarkup, 4, 12, 1, "--c--", {}},
        {xmlKindText, 12, 13, 0, "b", {}},
        {xmlKindProcessing, 13, 20, 1, "p q", {}},
        {xmlKindText, 20, 21, 0, "c", {}},
        {xmlKindEndTag, 21, 25, 0, "r", {}}}},
      // Depth of end tags: the element's own, then one less.
      {"<a><b></b></a>",
       {{xmlKindStartTag, 0, 3, 0, "a", {}},
        {xmlKindStartTag, 3, 6, 1, "b", {}},
        {xmlKindEndTag, 6, 10, 1, "b", {}},
        {xmlKindEndTag, 10, 14, 0, "a", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    QRESULT result = 0;
    EXPECT_EQ(Tokens(c.xml, 1024, &result), c.tokens);
    EXPECT_EQ(result, xmlResultEndOfInput);
  }
}

TEST(DXmlTokenizerTest, AfterTheLastTokenTheInputHasEnded) {
  std::string xml = "<r/>";
  MemoryInput input{&xml, 0, 1024};
  DXmlTokenizer tokenizer;
  ASSERT_EQ(tokenizer.Start(ReadMemory, &input), 0u);
  DXmlToken token;
  EXPECT_EQ(tokenizer.NextToken(&token), xmlResultOk);
  EXPECT_EQ(tokenizer.NextToken(&token), xmlResultEndOfInput);
  // The end is a lasting state: asking again gives the same result.
  EXPECT_EQ(tokenizer.NextToken(&token), xmlResultEndOfInput);

  // Start again on other input: the tokenizer is reusable, its blocks kept.
  std::string other = "<s>x</s>";
  MemoryInput again{&other, 0, 1024};
  ASSERT_EQ(tokenizer.Start(ReadMemory, &again), 0u);
  ASSERT_EQ(tokenizer.NextToken(&token), xmlResultOk);
  EXPECT_EQ(token.depth, 0);
  EXPECT_EQ(std::string(token.text, token.textLength), "s");
  tokenizer.Free();
  tokenizer.Free();  // twice is harmless
}

TEST(DXmlTokenizerTest, BlockBoundariesDoNotChangeTheTokens) {
  // The first part is made by hand, the others come from a text document and a slide.
  for (const char* name : {"handmade.xml", "docx-document.xml", "pptx-slide1.xml"}) {
    SCOPED_TRACE(name);
    std::string xml = ReadFile(DataDir() / name);
    std::vector<Tok> whole = Tokens(xml);
    // An unreadable file would give no tokens at any block size, and the comparisons below would
    // pass without testing anything.
    ASSERT_GT(whole.size(), 10u);
    // Blocks of one byte put a boundary inside each construct longer than that. 1023 is one short
    // of the 1024 used for the reference, so its boundaries drift against those by one more byte
    // each block.
    for (uint32_t block : {1u, 2u, 7u, 511u, 1023u}) {
      EXPECT_EQ(Tokens(xml, block), whole) << "blocks of " << block;
    }
    // The offsets are the input's: each tag token's bytes are the tag itself.
    for (const Tok& t : whole) {
      ASSERT_LE(t.end, xml.size());
      if (t.kind != xmlKindText) {
        EXPECT_EQ(xml[t.start], '<');
        EXPECT_EQ(xml[t.end - 1], '>');
      } else {
        // Text runs up to the next tag, so the byte at its exclusive end is that tag's '<'.
        EXPECT_EQ(xml[t.end], '<');
      }
    }
  }
}

TEST(DXmlTokenizerTest, OpenXmlPartsAgreeWithExpat) {
  int parts = 0;
  for (const auto& entry : fs::directory_iterator(DataDir())) {
    if (entry.path().extension() != ".xml") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::string xml = ReadFile(entry.path());
    // The stored dump lies beside the part, with ".tokens" added to the full file name.
    std::string expected = ReadFile(entry.path().string() + ".tokens");
    ASSERT_FALSE(expected.empty()) << "no .tokens file: run dump_tokens.py";
    QRESULT result = 0;
    EXPECT_EQ(FirstDifference(TokenEvents(xml, &result), expected), "");
    EXPECT_EQ(result, xmlResultEndOfInput);
    ++parts;
  }
  // Keeps the test from passing on an empty or incomplete data folder.
  EXPECT_GE(parts, 11);
}

TEST(DXmlTokenizerTest, CutInputGivesAPrefixOfTheTokensAndEnds) {
  std::string xml = ReadFile(DataDir() / "handmade.xml");
  std::vector<Tok> whole = Tokens(xml);
  // Cuts at each length from 0 to one byte short of the whole. A tag or text that is cut off must
  // be held back, not delivered in part, and the cut is the end of the input, not an error.
  for (size_t cut = 0; cut < xml.size(); ++cut) {
    QRESULT result = 0;
    std::vector<Tok> part = Tokens(xml.substr(0, cut), 13, &result);
    ASSERT_EQ(result, xmlResultEndOfInput) << cut;
    // The size check has to come first: std::equal below reads as many tokens from the whole list
    // as the part has.
    ASSERT_LE(part.size(), whole.size()) << cut;
    ASSERT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << cut;
  }
}

TEST(DXmlTokenizerTest, SkipElementReadsToTheMatchingEndTag) {
  // The inner element has the same name as the outer one, so stopping at the first "</a>" would
  // end the skip at byte 20 instead of 29. Blocks of 3 bytes also split the tags.
  std::string xml = "<r><a k=\"v\"><a>x</a><b/>y</a><c/></r>";
  MemoryInput input{&xml, 0, 3};
  DXmlTokenizer tokenizer;
  ASSERT_EQ(tokenizer.Start(ReadMemory, &input), 0u);
  DXmlToken token;
  ASSERT_EQ(tokenizer.NextToken(&token), xmlResultOk);  // <r>
  ASSERT_EQ(tokenizer.NextToken(&token), xmlResultOk);  // <a k="v">
  ASSERT_EQ(token.end, 12u);
  uint32_t content = 0, end = 0;
  ASSERT_EQ(tokenizer.SkipElement(&content, &end), xmlResultOk);
  // The content starts where the tag just read ended, and the end lies behind the matching end
  // tag, so the range includes "</a>" but not the start tag.
  EXPECT_EQ(content, 12u);
  EXPECT_EQ(end, 29u);
  EXPECT_EQ(xml.substr(content, end - content), "<a>x</a><b/>y</a>");
  ASSERT_EQ(tokenizer.NextToken(&token), xmlResultOk);
  EXPECT_EQ(std::string(token.text, token.textLength), "c");
  // The skip closed the outer "a", so "c" is again a direct child of the root.
  EXPECT_EQ(token.depth, 1);
  // An empty-element tag opens nothing: the skip goes on to the end of the root.
  ASSERT_EQ(tokenizer.SkipElement(nullptr, &end), xmlResultOk);
  EXPECT_EQ(end, xml.size());
  EXPECT_EQ(tokenizer.NextToken(&token), xmlResultEndOfInput);

  // A part that ends inside the element.

  std::string cut = "<r><a>";
  MemoryInput cut_input{&cut, 0, 1024};
  ASSERT_EQ(tokenizer.Start(ReadMemory, &cut_input), 0u);
  // Reads "<r>" only. The skip then meets "<a>" and finds an end tag for neither.
  ASSERT_EQ(tokenizer.NextToken(&token), xmlResultOk);
  EXPECT_EQ(tokenizer.SkipElement(&content, &end), xmlResultEndOfInput);
}

// ---- Hostile input ----

TEST(DXmlTokenizerTest, BrokenInputGivesResultCodes) {
  struct Case {
    // A std::string rather than a plain pointer, so that one case can hold zero bytes.
    std::string xml;
    // Whole tokens delivered before the scan stops. A tag with a bad attribute is not among them,
    // so "<r x=1>" counts 0.
    size_t tokens;
    QRESULT result;
  } cases[] = {
      {"<r><a x=\"1\"", 1, xmlResultEndOfInput},  // unterminated tag
      {"<r><a x=\"1>text</a></r>", 1, xmlResultEndOfInput},  // unterminated value
      {"<r><!-- open", 1, xmlResultEndOfInput},
      {"<r><![CDATA[x]", 1, xmlResultEndOfInput},
      {"<?xml", 0, xmlResultEndOfInput},
      {"<r x=1>", 0, xmlResultBadAttribute},
      {"<r x=>", 0, xmlResultBadAttribute},
      {std::string("<r>\0\0<a\0>\0</r>", 14), 5, xmlResultEndOfInput},
      {"</x></y><z>", 3, xmlResultEndOfInput},  // end tags before any start
      {"", 0, xmlResultEndOfInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    QRESULT result = 0;
    EXPECT_EQ(Tokens(c.xml, 1024, &result).size(), c.tokens);
    EXPECT_EQ(result, c.result);
  }
}

TEST(DXmlTokenizerTest, HugeAttributeCountsLongTextsAndDeepNesting) {
  const int kAttributes = 100000;
  std::string tag = "<r";
  for (int i = 0; i < kAttributes; ++i) tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  // 3 << 20 is 3145728 bytes of text, far more than the blocks of 1024 it arrives in, and it must
  // still come as one token.
  tag += ">" + std::string(3 << 20, 'x') + "</r>";
  std::vector<Tok> tokens = Tokens(tag);
  ASSERT_EQ(tokens.size(), 3u);
  ASSERT_EQ(tokens[0].attributes.size(), static_cast<size_t>(kAttributes));
  // Looks at the last attribute, a99999="99999", which is added after the list has grown to its
  // full length.
  EXPECT_EQ(tokens[0].attributes[kAttributes - 1],
            std::make_pair("a" + std::to_string(kAttributes - 1), std::to_string(kAttributes - 1)));
  EXPECT_EQ(tokens[1].text.size(), static_cast<size_t>(3 << 20));

  const int kDepth = 100000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<d>";
  for (int i = 0; i < kDepth; ++i) deep += "</d>";
  QRESULT result = 0;
  tokens = Tokens(deep, 1024, &result);
  ASSERT_EQ(tokens.size(), static_cast<size_t>(2 * kDepth));
  // Token 99999 is the innermost start tag and token 100000 its end tag. An end tag has the depth
  // of its own element, so both are at 99999.
  EXPECT_EQ(tokens[kDepth - 1].depth, kDepth - 1);
  EXPECT_EQ(tokens[kDepth].depth, kDepth - 1);
  EXPECT_EQ(tokens.back().depth, 0);
  EXPECT_EQ(result, xmlResultEndOfInput);

  // Unterminated at depth, with the skip as well.
  std::string open(3 * kDepth, '\0');
  // The string has its full length from the start, three bytes per tag, so each "<d>" is written
  // into its place.
  for (int i = 0; i < kDepth; ++i) open.replace(3 * i, 3, "<d>");
  MemoryInput input{&open, 0, 1024};
  DXmlTokenizer tokenizer;
  ASSERT_EQ(tokenizer.Start(ReadMemory, &input), 0u);
  DXmlToken token;
  ASSERT_EQ(tokenizer.NextToken(&token), xmlResultOk);
  // Both result pointers may be null. 99999 further elements open during the skip and none is
  // closed, so it must come to the end of the input by itself.
  EXPECT_EQ(tokenizer.SkipElement(nullptr, nullptr), xmlResultEndOfInput);
}

TEST(DXmlTokenizerTest, CallbackFailuresArePassedOn) {
  DXmlTokenizer tokenizer;
  DXmlToken token;
  // Start has to come before the first NextToken; without it there is no input to read.
  EXPECT_EQ(tokenizer.NextToken(&token), generalErrNotInitialized);
  ASSERT_EQ(tokenizer.Start([](void*, uint32_t, uint8_t*, uint32_t*) -> QRESULT { return 0x07370113; },
                            nullptr), 0u);
  // The callback's own code reaches the caller unchanged. Start had succeeded, so the error shows
  // at the first token.
  EXPECT_EQ(tokenizer.NextToken(&token), 0x07370113u);
  // A callback that claims more bytes than it was asked for is not believed.
  ASSERT_EQ(tokenizer.Start([](void*, uint32_t max, uint8_t*, uint32_t* count) -> QRESULT {
                              *count = max + 1;
                              return 0;
                            }, nullptr), 0u);
  EXPECT_EQ(tokenizer.NextToken(&token), generalErrInvalidParameter);
}

// ---- The corpus's packages ----

fs::path CorpusDir() { return testcorpus::CorpusRoot(); }

bool IsPackage(const fs::path& path) {
  // The extension is compared in lower case and must be a dot, three letters of a known kind, and
  // x or m. ".DOCM" passes, while ".doc" is one character short.
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext.size() == 5 && ext[0] == '.' &&
         (ext.rfind(".doc", 0) == 0 || ext.rfind(".dot", 0) == 0 || ext.rfind(".xls", 0) == 0 ||
          ext.rfind(".xlt", 0) == 0 || ext.rfind(".ppt", 0) == 0 || ext.rfind(".pps", 0) == 0 ||
          ext.rfind(".pot", 0) == 0) &&
         (ext[4] == 'x' || ext[4] == 'm');
}

// Unpacks a package with Info-ZIP's unzip; false when it could not run.
bool Unpack(const fs::path& package, const fs::path& into) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is empty, so unzip cannot wait there for an answer, and its messages stay out
  // of the test's output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv points into these two strings, so they must live until the process has been started.
  std::string p = package.string(), d = into.string();
  std::vector<char*> argv = {const_cast<char*>("unzip"), const_cast<char*>("-qq"),
                             const_cast<char*>("-o"), p.data(), const_cast<char*>("-d"), d.data(),
                             nullptr};
  pid_t pid = -1;
  // Searches the PATH for unzip. The error number is the return value, not errno.
  int rc = posix_spawnp(&pid, "unzip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // True for a normal exit whatever the exit status. A package unzip can make nothing of therefore
  // still counts as run, and the caller looks for the folder to find out.
  return WIFEXITED(status);
}

// A corpus folder, and which of its packages: every other one, by name order, so that
// each half runs as its own test.
struct CorpusShard {
  const char* folder;
  // 0 or 1, the index of the first package taken: 0 gives the packages 0, 2, 4 and so on, 1 gives
  // 1, 3, 5.
  int half;
};

void PrintTo(const CorpusShard& shard, std::ostream* os) { *os << shard.folder << " " << shard.half; }

class DXmlTokenizerCorpusTest : public ::testing::TestWithParam<CorpusShard> {};

TEST_P(DXmlTokenizerCorpusTest, PartsAgreeWithExpatAndBrokenOnesEnd) {
  fs::path folder = CorpusDir() / GetParam().folder;
  // The corpus is optional: without its folder the test counts as skipped, not failed.
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  std::string pattern = (fs::temp_directory_path() / "qrn-xml-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so the path is taken from pattern only after
  // this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path scratch = pattern;
  std::vector<fs::path> all;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && IsPackage(entry.path())) all.push_back(entry.path());
  }
  // A directory is listed in no fixed order. Both halves must sort alike, or a package could be
  // taken twice or left out.
  std::sort(all.begin(), all.end());
  int packages = 0, compared = 0, broken = 0;
  for (size_t index = GetParam().half; index < all.size(); index += 2) {
    const fs::path& package = all[index];
    // The counter names the folder and goes up for each package tried, those that unpack to
    // nothing included.
    fs::path into = scratch / std::to_string(packages++);
    ASSERT_TRUE(Unpack(package, into)) << "unzip is missing: run tools/setup";
    // Encrypted packages are compound files: unzip makes nothing of them.
    if (!fs::is_directory(into)) continue;
    for (const auto& file : fs::recursive_directory_iterator(into)) {
      std::string ext = file.path().extension().string();
      if (!file.is_regular_file() || (ext != ".xml" && ext != ".rels")) continue;
      SCOPED_TRACE(package.filename().string() + ": " + fs::relative(file.path(), into).string());
      std::string xml = ReadFile(file.path());
      QRESULT result = 0;
      std::string events = TokenEvents(xml, &result);
      // Holds for broken parts too: whatever the bytes, the scan has to stop with some result. For
      // parts not compared below this is the whole check.
      EXPECT_NE(result, xmlResultOk);
      std::string expected;
      // Takes a part for UTF-16 when one of its first two bytes is zero, as in '<' stored as 3C
      // 00, or when it starts with FE or FF, the first byte of a byte order mark. Expat reads such
      // parts but reports them as UTF-8, so the two dumps could not be compared byte by byte.
      bool utf16 = xml.size() >= 2 && (xml[0] == '\0' || xml[1] == '\0' ||
                                       static_cast<unsigned char>(xml[0]) >= 0xFE);
      // Where expat accepts the part, the tokenizer must reach the end of the input and give the
      // same events. A part expat rejects is only counted.
      if (ExpatEvents(xml, &expected) && !utf16) {
        EXPECT_EQ(result, xmlResultEndOfInput);
        EXPECT_EQ(FirstDifference(events, expected), "");
        ++compared;
      } else {
        ++broken;
      }
    }
    // Removed before the next package is unpacked, so the scratch folder holds one package at a
    // time.
    fs::remove_all(into);
  }
  fs::remove_all(scratch);
  std::printf("%d packages, %d parts agree with expat, %d parts not well-formed or UTF-16\n",
              packages, compared, broken);
}

// Four folders in two halves each make eight tests that can run separately.
INSTANTIATE_TEST_SUITE_P(Corpus, DXmlTokenizerCorpusTest,
                         ::testing::Values(CorpusShard{"document", 0}, CorpusShard{"document", 1},
                                           CorpusShard{"spreadsheet", 0},
                                           CorpusShard{"spreadsheet", 1},
                                           CorpusShard{"slideshow", 0}, CorpusShard{"slideshow", 1},
                                           CorpusShard{"openxml4j", 0}, CorpusShard{"openxml4j", 1}),
                         [](const ::testing::TestParamInfo<CorpusShard>& info) {
                           // Gives names such as "document0". GoogleTest needs them unique and
                           // made of letters and digits.
                           return std::string(info.param.folder) + std::to_string(info.param.half);
                         });

}  // namespace
