// Hyperlinks at the selection on the editable scripted model: the classification of the
// selection, the link and shown text read, a link set over plain text and over a whole link,
// and a link removed leaving its text selected.
#include <gtest/gtest.h>

#include "word/model/tests/EditableModel.h"

namespace word {
namespace testsupport {
namespace {

const std::u16string kLink = u"\x13 HYPERLINK \"http://a.example/\" \x14" u"site\x15";
const std::u16string kOther = u"\x13 PAGE \x14" u"3\x15";

struct LinkFixture {
  explicit LinkFixture(const std::u16string& text) : f(text, "links") {}
  void Load() { ASSERT_EQ(kOk, model.Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0)); }
  uint32_t Flags(std::u16string* address = nullptr, std::u16string* shown = nullptr) {
    VString a, s;
    uint32_t flags = 99;
    EXPECT_EQ(kOk, model.GetLinkAtSelection(&flags, &a, &s));
    if (address != nullptr) *address = UnitsOf(a);
    if (shown != nullptr) *shown = UnitsOf(s);
    return flags;
  }
  QRESULT Set(const char16_t* address, const char16_t* shown) {
    VString a, s;
    a.SetWideZ(address, kVStringUtf16LE);
    s.SetWideZ(shown, kVStringUtf16LE);
    return model.SetLinkAtSelection(a, s);
  }
  ModelFixture f;
  EditableModel model;
};

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(LinkEdit, ClassificationOfTheSelection) {
  const std::u16string text = u"see " + kLink + u" and " + kLink + u" or " + kOther + u"\rrow\rrow\r";
  LinkFixture t(text);
  const uint32_t first = 4;
  const uint32_t second = static_cast<uint32_t>(4 + kLink.size() + 5);
  const uint32_t other = static_cast<uint32_t>(text.find(u"\x13 PAGE"));
  const uint32_t rows = static_cast<uint32_t>(text.find(u"row"));
  t.model.paragraph_levels = {0, 1, 1};  // the last two paragraphs lie in a table
  t.Load();
  struct Case {
    const char* name;
    Pairs selection;
    uint32_t flags;
    const char16_t* address;
  } cases[] = {
      {"no field", {{0, 3}}, kLinkSelectionNoField, u""},
      // Exactly one link; its marks make the selected text unfit to be shown.
      {"one link", {{first, first + static_cast<uint32_t>(kLink.size())}},
       kLinkSelectionOne | kLinkSelectionUnsuitableText, u"http://a.example/"},
      {"two links", {{first, second + 2}}, kLinkSelectionSeveral, u""},
      {"another field", {{other - 1, other + 2}}, kLinkSelectionOtherField, u""},
      {"two ranges", {{0, 1}, {2, 3}}, kLinkSelectionRanges, u""},
      {"two rows", {{rows + 1, rows + 5}}, kLinkSelectionRanges, u""},
      {"one cell", {{rows + 1, rows + 2}}, kLinkSelectionNoField, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DSelectionPair> pairs;
    for (const auto& p : c.selection) pairs.push_back({p.first, p.second});
    t.model.SelectStory(kStoryMain);
    t.model.SetSelection(static_cast<uint32_t>(pairs.size()), pairs.data(), 0);
    std::u16string address;
    EXPECT_EQ(c.flags, t.Flags(&address));
    EXPECT_EQ(address, c.address);
  }
}

TEST(LinkEdit, ACaretInAWordSelectsItAsTheShownText) {
  LinkFixture t(u"Hello there\rtab\there\r");
  t.Load();
  Select(&t.model, {{8, 8}});
  std::u16string shown;
  EXPECT_EQ(kLinkSelectionNoField, t.Flags(nullptr, &shown));
  EXPECT_EQ(shown, u"there");
  EXPECT_EQ(t.model.Selection(), (Pairs{{6, 11}}));  // the paragraph mark left out
  // A text that cannot be shown.
  Select(&t.model, {{12, 19}});
  EXPECT_EQ(kLinkSelectionNoField | kLinkSelectionUnsuitableText, t.Flags(nullptr, &shown));
  EXPECT_EQ(shown, u"");
}

TEST(LinkEdit, SetOverPlainTextThenOverTheWholeLinkThenRemove) {
  LinkFixture t(u"Hello world\r");
  t.Load();
  Select(&t.model, {{6, 11}});
  ASSERT_EQ(kOk, t.Set(u"example.com", u"world"));
  const std::u16string code = u"\x13 HYPERLINK \"http://example.com\" \x14";
  EXPECT_EQ(t.model.Text(), u"Hello " + code + u"world\x15\r");
  const uint32_t field_end = static_cast<uint32_t>(6 + code.size() + 5 + 1);
  EXPECT_EQ(t.model.Selection(), (Pairs{{6, field_end}}));
  EXPECT_FALSE(t.model.IsEditOpen());
  std::u16string address;
  EXPECT_EQ(kLinkSelectionOne | kLinkSelectionUnsuitableText, t.Flags(&address));
  EXPECT_EQ(address, u"http://example.com");

  // The whole link selected: its text and address replaced by a new link.
  ASSERT_EQ(kOk, t.Set(u"me@example.com", u"mail"));
  const std::u16string mail = u"\x13 HYPERLINK \"mailto:me@example.com\" \x14";
  EXPECT_EQ(t.model.Text(), u"Hello " + mail + u"mail\x15\r");
  EXPECT_EQ(t.model.Selection(), (Pairs{{6, static_cast<uint32_t>(6 + mail.size() + 5)}}));

  ASSERT_EQ(kOk, t.model.RemoveLinkAtSelection());
  EXPECT_EQ(t.model.Text(), u"Hello mail\r");
  EXPECT_EQ(t.model.Selection(), (Pairs{{6, 10}}));
  // Nothing to remove now; an empty address sets nothing; an empty shown text is the address.
  ASSERT_EQ(kOk, t.model.RemoveLinkAtSelection());
  ASSERT_EQ(kOk, t.Set(u"", u"x"));
  EXPECT_EQ(t.model.Text(), u"Hello mail\r");
  Select(&t.model, {{0, 5}});
  ASSERT_EQ(kOk, t.Set(u"b.example", u""));
  EXPECT_EQ(t.model.Text(),
            u"\x13 HYPERLINK \"http://b.example\" \x14http://b.example\x15 mail\r");
}

}  // namespace
}  // namespace testsupport
}  // namespace word
