// The styles part: the default paragraph style, document defaults, based-on chains (looping ones
// stopped), the resolved-style cache, next styles, long ids and damaged parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Utilities.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/tests/PartFixture.h"

namespace word {
namespace {

using testsupport::PartStore;

// The root element is left open here so that the Styles constructor can decide whether to close
// it.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";

// The id also becomes the style's name. The text in extra goes straight in behind the type
// attribute, so it has to begin with a space.
std::string Style(const std::string& id, const std::string& body, const char* type = "paragraph",
                  const char* extra = "") {
  return "<w:style w:type=\"" + std::string(type) + "\"" + extra + " w:styleId=\"" + id + "\"><w:name w:val=\"" + id +
         "\"/>" + body + "</w:style>";
}

struct Styles {
  // With close false the root element stays open, which gives the damaged-part tests an input that
  // ends too early. A failed load is kept in result and not asserted here, so those tests can
  // expect it.
  explicit Styles(const std::string& body, bool close = true)
      : store(std::string(kHead) + body + (close ? "</w:styles>" : "")) {
    result = styles.Load(&store.session->context, nullptr);
    store.session->SetObjects({&styles});
  }
  // The session lets go of styles before the members are destroyed, since styles goes before the
  // store that holds the session.
  ~Styles() { store.session->SetObjects({}); }
  PartStore store;
  DXmlStylesPart styles;
  QRESULT result;
};

uint32_t Flags(const ChpRecord& chp) { return ReadLE16(chp.bytes + kChpFlags); }

TEST(StylesPartTest, TheDefaultParagraphStyle) {
  struct Case {
    std::string body;
    uint32_t expected;
  };
  // A paragraph style marked as default wins over one called Normal, whichever comes first. A
  // default mark on a character style does not count, so the second case falls back to Normal at
  // index 1. A Normal of type table is no fallback either, which leaves kNoStyle. The last case
  // shows that a marked style needs neither an id nor a name.
  const Case cases[] = {
      {Style("Normal", "") + Style("Body", "", "paragraph", " w:default=\"1\""), 1},
      {Style("Char", "", "character", " w:default=\"1\"") + Style("Normal", ""), 1},
      {Style("Body", "", "paragraph", " w:default=\"1\"") + Style("Normal", ""), 0},
      {Style("Other", "") + Style("Normal", "", "table"), DXmlStylesPart::kNoStyle},
      {"<w:style w:type=\"paragraph\" w:default=\"1\"/>" + Style("Normal", ""), 0},
  };
  for (const Case& c : cases) {
    Styles s(c.body);
    ASSERT_EQ(s.result, kOk);
    EXPECT_EQ(s.styles.GetDefaultParagraphStyle(), c.expected) << c.body;
  }
}

TEST(StylesPartTest, DocumentDefaults) {
  struct Case {
    std::string body;
    uint32_t line;
    uint32_t after;
    uint32_t size;
    uint32_t flags;
  };
  // A missing element and an empty one differ. With no w:pPrDefault the line and after values are
  // 276 and 200, but an empty one gives 240 and 0. Likewise the size is 22 with no w:rPrDefault
  // and 20 once it is there without a size. The two sides are decided separately, so the last case
  // has size 24 beside 276 and 200.
  const Case cases[] = {
      {"", 276, 200, 22, 0},
      {"<w:docDefaults><w:pPrDefault/><w:rPrDefault><w:rPr><w:b/></w:rPr></w:rPrDefault></w:docDefaults>", 240, 0, 20,
       kToggleBold},
      {"<w:docDefaults><w:rPrDefault/><w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" "
       "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>",
       259, 160, 20, 0},
      {"<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>", 276, 200, 24, 0},
  };
  for (const Case& c : cases) {
    Styles s(c.body + Style("Normal", ""));
    ASSERT_EQ(s.result, kOk);
    const PapRecord& pap = s.styles.GetDefaultParagraph();
    const ChpRecord& chp = s.styles.GetDefaultCharacter();
    EXPECT_EQ(ReadLE16(pap.bytes + kPapLineSpacing), c.line) << c.body;
    EXPECT_EQ(ReadLE16(pap.bytes + kPapMultiple), 1u);
    EXPECT_EQ(ReadLE32(pap.bytes + kPapSpaceAfter), c.after) << c.body;
    EXPECT_EQ(ReadLE16(chp.bytes + kChpSize), c.size) << c.body;
    EXPECT_EQ(Flags(chp), c.flags) << c.body;
    EXPECT_EQ(ReadLE16(chp.bytes + kChpStyle), DXmlStylesPart::kNoStyle);
  }
}

TEST(StylesPartTest, BasedOnChainsAreResolvedBaseFirstAndLoopsStop) {
  Styles s(Style("A", "<w:rPr><w:b/><w:sz w:val=\"30\"/></w:rPr>") +
           Style("B", "<w:basedOn w:val=\"A\"/><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:rPr><w:i/><w:sz w:val=\"40\"/></w:rPr>") +
           Style("Loop1", "<w:basedOn w:val=\"Loop2\"/><w:rPr><w:caps/></w:rPr>") +
           Style("Loop2", "<w:basedOn w:val=\"Loop1\"/><w:rPr><w:strike/></w:rPr>") +
           Style("Self", "<w:basedOn w:val=\"Self\"/><w:rPr><w:i/></w:rPr>") +
           Style("Lost", "<w:basedOn w:val=\"NoSuchStyle\"/><w:rPr><w:vanish/></w:rPr>"));
  ASSERT_EQ(s.result, kOk);
  ASSERT_EQ(s.styles.GetStyleCount(), 6u);
  PapRecord pap = {};
  PapRecord pap_mask = {};
  ChpRecord chp = {};
  ChpRecord chp_mask = {};
  ASSERT_EQ(s.styles.ResolveStyle(1, &pap, &pap_mask, &chp, &chp_mask), kOk);
  // Style 1 is B, based on A. Bold comes from A and italic from B, and B's size 40 replaces A's 30
  // because the base is applied first. The mask marks the flags that the chain sets.
  EXPECT_EQ(Flags(chp), static_cast<uint32_t>(kToggleBold | kToggleItalic));
  EXPECT_EQ(ReadLE16(chp_mask.bytes + kChpFlags), static_cast<uint32_t>(kToggleBold | kToggleItalic));
  EXPECT_EQ(ReadLE16(chp.bytes + kChpSize), 40u);
  EXPECT_EQ(pap.bytes[kPapAlignment], 2u);
  struct Case {
    uint32_t index;
    uint32_t flags;
  };
  // Each chain is walked until it comes back; an unknown base is style 0.
  for (const Case& c : std::vector<Case>{{2, kToggleCaps | kToggleStrike}, {3, kToggleCaps | kToggleStrike},
                                         {4, kToggleItalic}, {5, kToggleBold | kToggleHidden}}) {
    ChpRecord record = {};
    ASSERT_EQ(s.styles.GetStyleProperties(c.index, nullptr, &record), kOk);
    EXPECT_EQ(Flags(record), c.flags) << c.index;
  }
  // Past the styles nothing is merged.
  ChpRecord untouched = {};
  EXPECT_EQ(s.styles.GetStyleProperties(99, nullptr, &untouched), kOk);
  EXPECT_EQ(Flags(untouched), 0u);
}

TEST(StylesPartTest, ALongChainIsCutAndStaysBounded) {
  std::string body = Style("S0", "<w:rPr><w:b/></w:rPr>");
  for (int i = 1; i < 3000; ++i) {
    body += Style("S" + std::to_string(i), "<w:basedOn w:val=\"S" + std::to_string(i - 1) + "\"/>");
  }
  Styles s(body);
  ASSERT_EQ(s.result, kOk);
  // Ten steps up the chain still reach the bold of S0.
  ChpRecord near = {};
  ASSERT_EQ(s.styles.GetStyleProperties(10, nullptr, &near), kOk);
  EXPECT_EQ(Flags(near), kToggleBold);
  ChpRecord far = {};
  // From the far end S0 is 2999 steps away and its bold no longer arrives. The cut is not reported
  // as an error: the call succeeds with what the nearer styles give.
  ASSERT_EQ(s.styles.GetStyleProperties(2999, nullptr, &far), kOk);
  EXPECT_EQ(Flags(far), 0u);
}

TEST(StylesPartTest, TheCacheKeepsTenStylesAndReadsAnEvictedOneAgain) {
  std::string body;
  // The index is appended to a "1", so styles 0 to 9 have sizes 10 to 19 and style 10 has 110.
  for (int i = 0; i < 11; ++i) body += Style("S" + std::to_string(i), "<w:rPr><w:sz w:val=\"1" + std::to_string(i) + "\"/></w:rPr>");
  Styles s(body);
  ASSERT_EQ(s.result, kOk);
  auto size = [&](uint32_t index) {
    ChpRecord chp = {};
    EXPECT_EQ(s.styles.GetStyleProperties(index, nullptr, &chp), kOk);
    return ReadLE16(chp.bytes + kChpSize);
  };
  EXPECT_EQ(size(0), 10u);
  // The part's bytes change under the cache: "10" becomes "90".
  std::string bytes = s.store.Bytes();
  // The 7 skips w:val=" and lands on the "1" of "10". One digit is overwritten in place, so the
  // length stays the same and the stored places of the other styles still hold.
  size_t at = bytes.find("w:val=\"10\"") + 7;
  ASSERT_EQ(s.styles.GetCache()->Seek(0, static_cast<int32_t>(at)), kOk);
  ASSERT_EQ(s.styles.GetCache()->WriteUInt8('9'), kOk);
  // These nine styles join style 0, which fills the cache to ten without pushing anything out.
  for (uint32_t i = 1; i < 10; ++i) EXPECT_EQ(size(i), 10 + i);
  EXPECT_EQ(size(0), 10u) << "ten entries: still cached";
  // Style 0 was read just before this and is still the one dropped, so the cache does not keep the
  // most recently used styles. Its next read sees the changed byte and gives 90.
  EXPECT_EQ(size(10), 110u);
  EXPECT_EQ(size(0), 90u) << "the eleventh dropped it: read again";
}

TEST(StylesPartTest, NextStylesAndLongIds) {
  const std::string long_id(100, 'L');
  Styles s(Style("Heading", "<w:next w:val=\"" + long_id + "\"/>") + Style(long_id, "<w:rPr><w:b/></w:rPr>") +
           Style("Plain", "") + Style("Odd", "<w:next w:val=\"Missing\"/>") + "<w:style w:type=\"paragraph\" w:styleId=\"Empty\"/>" +
           Style("Last", ""));
  ASSERT_EQ(s.result, kOk);
  uint32_t next = 0;
  // A named next style is looked up by its full id, here 100 characters long. A style without
  // w:next follows itself, as indexes 2 and 4 show, and a next id that is not found gives 0.
  ASSERT_EQ(s.styles.GetNextStyle(0, &next), kOk);
  EXPECT_EQ(next, 1u);
  ASSERT_EQ(s.styles.GetNextStyle(2, &next), kOk);
  EXPECT_EQ(next, 2u);
  ASSERT_EQ(s.styles.GetNextStyle(3, &next), kOk);
  EXPECT_EQ(next, 0u);
  ASSERT_EQ(s.styles.GetNextStyle(4, &next), kOk);
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(s.styles.GetNextStyle(0, nullptr), 0x07370004u);
  EXPECT_EQ(s.styles.FindStyleIndex(long_id.c_str()), 1u);
  // The first 64 characters of the long id must not match it. The 0 is what an unknown id gives,
  // so it cannot be told from a match on the first style.
  EXPECT_EQ(s.styles.FindStyleIndex(long_id.substr(0, 64).c_str()), 0u);
  EXPECT_EQ(s.styles.FindStyleIndex("Last"), 5u);
  const char* id = nullptr;
  ASSERT_EQ(s.styles.GetStyleId(1, &id), kOk);
  EXPECT_EQ(std::string(id), long_id);
  id = "untouched";
  // An index past the styles is not an error: the call succeeds and leaves the pointer as it was,
  // so a caller has to set it beforehand.
  ASSERT_EQ(s.styles.GetStyleId(77, &id), kOk);
  EXPECT_EQ(std::string(id), "untouched");
  ChpRecord chp = {};
  ASSERT_EQ(s.styles.GetStyleProperties(4, nullptr, &chp), kOk);
  EXPECT_EQ(Flags(chp), 0u);
}

TEST(StylesPartTest, DamagedPartsIndexWhatStandsBeforeTheDamage) {
  struct Case {
    std::string body;
    uint32_t styles;
  };
  // A style counts once its start tag is complete. In the first case C is cut inside its tag,
  // leaving 2, while in the second B is cut in its content and still counts. Bad UTF-8 in an id
  // and an unknown entity do not stop the index.
  const Case cases[] = {
      {Style("A", "") + Style("B", "") + "<w:style w:styleId=\"C", 2},
      {Style("A", "") + "<w:style w:styleId=\"B\"><w:rPr><w:b/>", 2},
      {"<w:docDefaults><w:rPrDefault><w:rPr><w:b", 0},
      {Style("A\xFF\xFE", "") + Style("B&bogus;", ""), 2},
  };
  for (const Case& c : cases) {
    Styles s(c.body, false);
    EXPECT_EQ(s.result, xmlResultEndOfInput) << c.body;
    EXPECT_EQ(s.styles.GetStyleCount(), c.styles) << c.body;
    for (uint32_t i = 0; i < c.styles; ++i) {
      ChpRecord chp = {};
      QRESULT result = s.styles.GetStyleProperties(i, nullptr, &chp);
      // Either result is accepted because a style that stands whole before the damage can be read,
      // while one whose content is cut may run into the end of the input.
      EXPECT_TRUE(result == kOk || result == xmlResultEndOfInput) << result;
    }
  }
  Styles bad_utf8(Style("A\xFF\xFE", "<w:rPr><w:i/></w:rPr>"));
  // An id that is not valid UTF-8 is looked up here with the same raw bytes.
  EXPECT_EQ(bad_utf8.styles.FindStyleIndex("A\xFF\xFE"), 0u);
  EXPECT_EQ(bad_utf8.styles.GetStyleCount(), 1u);
}

}  // namespace
}  // namespace word
