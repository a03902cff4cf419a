// The attribute lookup, the element-path locator driven over real paragraph XML by the
// tokenizer, and the decimal relationship ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/DXmlTokenizer.h"
#include "word/docx/DXmlElementPath.h"
#include "word/docx/XmlIds.h"
#include "word/docx/tests/MemoryInput.h"

namespace word {
namespace {

// The first tag token of xml (kept alive by the tokenizer).
void FirstTag(DXmlTokenizer* tokenizer, std::string* input, DXmlToken* token) {
  // A failed ASSERT leaves only this helper, not the test that called it. The caller owns both the
  // tokenizer and the input, and they must outlive the token, whose text points into memory it
  // doesn't own.
  ASSERT_EQ(tokenizer->Start(ReadMemory, input), kOk);
  ASSERT_EQ(tokenizer->NextToken(token), kOk);
}

TEST(XmlAttributeTest, MatchesWholeNamesOnly) {
  // The longer name comes first on purpose: a search that accepted "w:left" as a prefix would stop
  // at "w:leftChars" and return "1".
  std::string input = "<w:ind w:leftChars=\"1\" w:left=\"720\"/>";
  DXmlTokenizer tokenizer;
  DXmlToken token;
  FirstTag(&tokenizer, &input, &token);
  const char* left = FindXmlAttribute(&token, "w:left");
  ASSERT_NE(left, nullptr);
  // The result points at the value inside the tag, so the test takes three characters instead of
  // treating it as a terminated string.
  EXPECT_EQ(std::string(left, 3), "720");
  EXPECT_EQ(FindXmlAttribute(&token, "w:lef"), nullptr);
  EXPECT_EQ(FindXmlAttribute(&token, "W:LEFT"), nullptr);
  EXPECT_EQ(FindXmlAttribute(nullptr, "w:left"), nullptr);

  std::string bare = "<w:p>";
  DXmlTokenizer second;
  FirstTag(&second, &bare, &token);
  EXPECT_EQ(FindXmlAttribute(&token, "w:left"), nullptr);
}

// Walks one paragraph's XML as the body reader does: tokens to the locator, every byte of
// w:t text as one character (entity references as one).  base is the paragraph's offset in
// its part.
DXmlPathRecord Locate(const std::string& xml, uint32_t target, uint32_t first, uint32_t base,
                      DXmlElementPath* path) {
  std::string input = xml;
  DXmlTokenizer tokenizer;
  // The arguments are the character position sought, the position of the paragraph's first
  // character, and the offset added to the positions reported.
  EXPECT_EQ(path->Init(target, first, base), kOk);
  EXPECT_EQ(tokenizer.Start(ReadMemory, &input), kOk);
  DXmlToken token;
  bool in_text = false;
  while (tokenizer.NextToken(&token) == kOk) {
    EXPECT_EQ(path->OnToken(&token), kOk);
    // A start tag other than "w:t" switches text off again, and so does any end tag, so white
    // space or text between elements is not counted as characters.
    if (token.kind == xmlKindStartTag) in_text = token.textLength == 3 && !std::memcmp(token.text, "w:t", 3);
    if (token.kind == xmlKindEndTag) in_text = false;
    if (token.kind == xmlKindText && in_text) {
      // The step is made at the end of the body, since an entity reference advances by all its
      // bytes and other text by one.
      for (uint32_t i = 0; i < token.textLength;) {
        uint32_t length = 1;
        // The distance to the ';' plus one takes in the ';' itself, so "&amp;" has length 5. The
        // locator gets '&' as the code but the full length.
        if (token.text[i] == '&') length = static_cast<uint32_t>(std::strchr(token.text + i, ';') - (token.text + i)) + 1;
        path->OnCharacter(static_cast<uint8_t>(token.text[i]), token.start + i, length);
        i += length;
      }
    }
  }
  DXmlPathRecord record;
  // The path is read after the last token and not when the character is found, because end tags
  // that follow still fill in the closing offsets.
  path->GetPath(&record);
  return record;
}

const std::string kTwoRuns =
    "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
    "<w:t xml:space=\"preserve\">c d</w:t></w:r></w:p>";

TEST(XmlElementPathTest, FindsTheSecondRunsFirstCharacter) {
  DXmlElementPath path;
  // Counting starts at 10, so a and b are 10 and 11, and 12 is the c that opens the second run.
  // The space and d follow as 13 and 14, which makes the paragraph's closing position 15.
  DXmlPathRecord record = Locate(kTwoRuns, 12, 10, 1000, &path);
  ASSERT_TRUE(path.Found());
  EXPECT_EQ(path.CharacterCode(), 'c');
  size_t c_at = kTwoRuns.find("c d");
  EXPECT_EQ(record.foundOffset, 1000 + c_at);
  EXPECT_EQ(record.foundLength, 1u);
  EXPECT_EQ(record.target, 12u);
  // The first run starts at 5, so searching from 6 skips it.
  size_t second_run = kTwoRuns.find("<w:r>", 6);
  EXPECT_EQ(record.run.startTagStart, 1000 + second_run);
  EXPECT_EQ(record.run.startTagEnd, 1000 + second_run + 5);
  // An element's open position is that of the next character to come when its start tag is met,
  // here the c.
  EXPECT_EQ(record.run.openPosition, 12u);
  EXPECT_EQ(record.run.kind, kPathElementRun);
  EXPECT_EQ(record.text.preserveSpace, 1u);
  EXPECT_EQ(record.text.kind, kPathElementText);
  EXPECT_EQ(record.paragraph.startTagStart, 1000u);
  EXPECT_EQ(record.paragraph.kind, kPathElementParagraph);
  // The paragraph closed after the character: its end tag is recorded too.
  EXPECT_EQ(record.paragraph.endTagStart, 1000 + kTwoRuns.size() - 6);
  EXPECT_EQ(record.paragraph.closePosition, 15u);
  // The first run (closed before) is no longer on the path.
  for (uint32_t i = 0; i < path.Count(); ++i) {
    // 1005 is the base of 1000 plus the 5 bytes of "<w:p>", where the first run starts.
    EXPECT_NE(path.EntryAt(i)->startTagStart, 1005u);
  }
  EXPECT_EQ(path.EntryAt(path.Count()), nullptr);
}

TEST(XmlElementPathTest, FirstCharacterAndPlainText) {
  DXmlElementPath path;
  DXmlPathRecord record = Locate(kTwoRuns, 0, 0, 0, &path);
  EXPECT_EQ(path.CharacterCode(), 'a');
  EXPECT_EQ(record.run.startTagStart, 5u);
  EXPECT_EQ(record.text.preserveSpace, 0u);
  EXPECT_EQ(record.foundOffset, kTwoRuns.find("ab"));
}

TEST(XmlElementPathTest, EntityReferenceIsOneCharacterOfItsBytes) {
  const std::string xml = "<w:p><w:r><w:t>a&amp;b</w:t></w:r></w:p>";
  DXmlElementPath path;
  // The a is character 0, so 1 is the whole reference, and its bytes are reported as one range.
  DXmlPathRecord record = Locate(xml, 1, 0, 0, &path);
  EXPECT_EQ(record.foundOffset, xml.find("&amp;"));
  EXPECT_EQ(record.foundLength, 5u);
}

TEST(XmlElementPathTest, EmptyParagraphIsItsOwnMark) {
  const std::string xml = "<w:p w:rsidR=\"00AB\"/>";
  DXmlElementPath path;
  // No character is ever passed in here. The empty tag itself stands for the paragraph mark, code
  // 13, so the found range and the paragraph's range both cover the whole tag.
  DXmlPathRecord record = Locate(xml, 4, 4, 300, &path);
  ASSERT_TRUE(path.Found());
  EXPECT_EQ(path.CharacterCode(), 13);
  EXPECT_EQ(record.foundOffset, 300u);
  EXPECT_EQ(record.foundLength, xml.size());
  EXPECT_EQ(record.paragraph.startTagStart, 300u);
  EXPECT_EQ(record.paragraph.endTagEnd, 300 + xml.size());
}

TEST(XmlElementPathTest, UnbalancedTokensNeverUnderflow) {
  DXmlElementPath path;
  ASSERT_EQ(path.Init(0, 0, 0), kOk);
  DXmlToken end = {};
  end.kind = xmlKindEndTag;
  end.text = "w:r";
  end.textLength = 3;
  // An end tag with nothing open, and a further pop, must leave the depth at 0: an unsigned depth
  // would otherwise wrap to a huge value.
  EXPECT_EQ(path.OnToken(&end), kOk);
  path.PopElement();
  EXPECT_EQ(path.Depth(), 0u);
  path.OnCharacter('x', 0, 1);
  // A character is matched by position alone, so it's found without any open element; the run's
  // kind of 0 then tells the caller that no run encloses it.
  EXPECT_TRUE(path.Found());
  DXmlPathRecord record;
  path.GetPath(&record);
  EXPECT_EQ(record.run.kind, 0u);
  path.Free();
  EXPECT_EQ(path.Count(), 0u);
}

struct LargestCase {
  const char* first;
  const char* second;
  const char* kept;
};

TEST(DecimalIdTest, KeepsTheLargestAllDigitId) {
  // Ids compare as numbers, not as strings: "10" beats "9", and "013" beats "12" and is kept with
  // its leading zero. Candidates that are empty, null or contain a non-digit are passed over, so
  // "12a" can't replace "12".
  const LargestCase cases[] = {
      {"12", "9", "12"},  {"12", "013", "013"}, {"12", "12a", "12"}, {"12", "13", "13"},
      {"12", "", "12"},   {"12", nullptr, "12"}, {"9", "10", "10"},   {"x", "5", "5"},
  };
  for (const LargestCase& c : cases) {
    // The function allocates the kept id and the caller releases it with free. It starts null,
    // meaning that nothing has been kept so far, and stays null if no candidate qualifies.
    char* largest = nullptr;
    ASSERT_EQ(KeepLargestDecimalId(c.first, &largest), kOk);
    ASSERT_EQ(KeepLargestDecimalId(c.second, &largest), kOk);
    ASSERT_NE(largest, nullptr) << c.first;
    EXPECT_STREQ(largest, c.kept) << c.first << " " << (c.second ? c.second : "null");
    std::free(largest);
  }
  char* none = nullptr;
  ASSERT_EQ(KeepLargestDecimalId("rId7", &none), kOk);
  EXPECT_EQ(none, nullptr);
}

TEST(DecimalIdTest, CountsOnInDecimal) {
  // The carry runs from the last digit to the left. "1299" becomes "1300" at the same length and
  // "09" keeps its two digits, while "999" needs one more character. An empty id stays empty.
  const char* cases[][2] = {{"7", "8"},     {"19", "20"}, {"999", "1000"},
                            {"09", "10"},   {"0", "1"},   {"", ""},
                            {"1299", "1300"}};
  for (const auto& c : cases) {
    // The id must come from malloc because the function takes the address of the pointer and may
    // replace the block when the number gets longer.
    char* id = static_cast<char*>(std::malloc(std::strlen(c[0]) + 1));
    std::strcpy(id, c[0]);
    ASSERT_EQ(IncrementDecimalId(&id), kOk);
    EXPECT_STREQ(id, c[1]) << c[0];
    std::free(id);
  }
  // A null id counts on to "0", so the first id handed out is 0 and not 1.
  char* id = nullptr;
  ASSERT_EQ(IncrementDecimalId(&id), kOk);
  EXPECT_STREQ(id, "0");
  ASSERT_EQ(IncrementDecimalId(&id), kOk);
  EXPECT_STREQ(id, "1");
  std::free(id);
}

}  // namespace
}  // namespace word
