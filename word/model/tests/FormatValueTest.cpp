// Character and paragraph format values: masks by attribute index, the effective background,
// assignment, taking differences and applying what is specified.
#include <gtest/gtest.h>

#include <string>

#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"

namespace word {
namespace {

// ASSERT_EQ leaves just this helper when it fails, so the calling test runs on with the name
// unset. It also needs a void return type, which is why the helper hands back no status.
void SetName(DCharFormat* format, const char* name, int32_t kind = kVStringWindows1252) {
  ASSERT_EQ(format->font_name_.SetNarrow(name, kVStringNotSet, kind), kOk);
}

// The string is built from GetByteLength rather than up to a terminator, so a wrong stored length
// shows up in the comparison. A null pointer from GetNarrow counts as the empty name.
std::string Name(const DCharFormat& format) {
  const char* text = format.font_name_.GetNarrow();
  return text == nullptr ? std::string() : std::string(text, format.font_name_.GetByteLength());
}

TEST(CharFormatTest, ResetValues) {
  // Bold, size, the specified mask and the name are moved off their defaults first, so the checks
  // on them prove that Reset wrote them.
  DCharFormat f;
  f.bold_ = 1;
  f.size_ = 40;
  f.specified_ = 0xFFFF;
  SetName(&f, "Arial");
  f.Reset();
  EXPECT_EQ(f.specified_, 0u);
  EXPECT_EQ(f.mixed_, 0u);
  EXPECT_EQ(f.bold_, 0);
  // The default size is 24, which ApplySpecified below relies on to show that a size was left
  // alone.
  EXPECT_EQ(f.size_, 24u);
  EXPECT_EQ(f.highlight_, 0xFFFFFFu);
  EXPECT_EQ(f.shading_background_, 0xFFFFFFu);
  EXPECT_EQ(f.font_name_.GetByteLength(), 0u);
  EXPECT_EQ(f.GetEffectiveBackground(), 0xFFFFFFu);
}

TEST(CharFormatTest, MaskBitOfEveryIndex) {
  // The table follows 1 << index only up to index 11. Indexes 11 and 12 share 0x800, index 13 has
  // no bit, and index 14 takes 0x1000, so a mask must be reached through the index methods, not by
  // shifting.
  const uint32_t kBits[] = {0x1,  0x2,   0x4,   0x8,   0x10, 0x20, 0x40, 0x80,
                            0x100, 0x200, 0x400, 0x800, 0x800, 0,    0x1000};
  for (uint32_t index = 0; index < 15; ++index) {
    DCharFormat f;
    // Mixed is set before specified on purpose: the later call has to take the mixed bit away
    // again, so an attribute just specified no longer counts as mixed.
    f.SetMixed(index, true);
    f.SetSpecified(index, true);
    EXPECT_EQ(f.specified_, kBits[index]) << index;
    EXPECT_EQ(f.mixed_, 0u) << "specifying clears the mixed bit, index " << index;
    EXPECT_EQ(f.IsSpecified(index), kBits[index] != 0) << index;
    f.SetMixed(index, true);
    EXPECT_EQ(f.mixed_, kBits[index]) << index;
    // Withdrawing the specified state clears the mixed bit too, although SetMixed had just raised
    // it again. For index 5 both masks go from holding 0x20 to 0.
    f.SetSpecified(index, false);
    EXPECT_EQ(f.specified_ | f.mixed_, 0u) << index;
  }
  DCharFormat f;
  // Since 11 and 12 share a bit, specifying one makes the other read as specified; callers cannot
  // tell the two apart by the mask.
  f.SetSpecified(11, true);
  EXPECT_TRUE(f.IsSpecified(12));
  // Even with the whole mask set, an index without a bit (13) or past the table (15) reads as not
  // specified.
  f.specified_ = 0xFFFFFFFF;
  EXPECT_FALSE(f.IsSpecified(13));
  EXPECT_FALSE(f.IsSpecified(15));
}

TEST(CharFormatTest, EffectiveBackground) {
  struct Case {
    uint32_t highlight, foreground, background;
    uint16_t pattern;
    uint32_t expected;
  };
  // A highlight other than 0xFFFFFF decides alone, so 0xFFFFFF means no highlight while black is a
  // real one. Otherwise the pattern chooses: in these rows 1, 9, 13, 48 and 62 give the
  // foreground, and 0, 8, 14, 47 and 63 the background. The neighbours 8/9, 13/14, 47/48 and 62/63
  // pin the edges where the choice flips, so an off-by-one in a range fails here.
  const Case kCases[] = {
      {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF},    // reset: white
      {0x00FF00, 0x123456, 0x654321, 1, 0x00FF00},  // highlight wins
      {0x000000, 0x123456, 0x654321, 1, 0x000000},  // black highlight too
      {0xFFFFFF, 0x123456, 0x654321, 1, 0x123456},
      {0xFFFFFF, 0x123456, 0x654321, 8, 0x654321},
      {0xFFFFFF, 0x123456, 0x654321, 9, 0x123456},
      {0xFFFFFF, 0x123456, 0x654321, 13, 0x123456},
      {0xFFFFFF, 0x123456, 0x654321, 14, 0x654321},
      {0xFFFFFF, 0x123456, 0x654321, 47, 0x654321},
      {0xFFFFFF, 0x123456, 0x654321, 48, 0x123456},
      {0xFFFFFF, 0x123456, 0x654321, 62, 0x123456},
      {0xFFFFFF, 0x123456, 0x654321, 63, 0x654321},
      {0xFFFFFF, 0x123456, 0x654321, 0, 0x654321},
      {0xFFFFFF, 0, 0, 0, 0},
      {0xFFFFFF, 0, 0, 1, 0},
      {0xFFFFFF, 0, 0, 8, 0},
  };
  for (const Case& c : kCases) {
    DCharFormat f;
    f.SetShading(&c.highlight, &c.foreground, &c.background, &c.pattern);
    EXPECT_EQ(f.GetEffectiveBackground(), c.expected) << c.pattern << " " << c.foreground;
  }
  DCharFormat f;
  const uint32_t fg = 0x112233;
  // SetShading takes pointers so that a caller can pass part of the shading. On a fresh format the
  // three null arguments read back as the defaults: no highlight, background 0xFFFFFF and pattern
  // 0.
  f.SetShading(nullptr, &fg, nullptr, nullptr);
  // The outputs start at 1, a value none of the checks expects, so an output that GetShading
  // failed to write would be noticed.
  uint32_t h = 1, g = 1, b = 1;
  uint16_t p = 1;
  f.GetShading(&h, &g, &b, &p);
  EXPECT_EQ(h, 0xFFFFFFu);
  EXPECT_EQ(g, fg);
  EXPECT_EQ(b, 0xFFFFFFu);
  EXPECT_EQ(p, 0);
  // A plain background colour also drops the foreground set above, 0x112233, back to 0 and leaves
  // pattern 0. With no highlight, that pattern selects the background, so the effective colour is
  // exactly the one given.
  f.SetBackgroundColour(0xABCDEF);
  f.GetShading(&h, &g, &b, &p);
  EXPECT_EQ(h, 0xFFFFFFu);
  EXPECT_EQ(g, 0u);
  EXPECT_EQ(b, 0xABCDEFu);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(f.GetEffectiveBackground(), 0xABCDEFu);
}

TEST(CharFormatTest, AssignKeepsNameUnlessSpecified) {
  DCharFormat source, target;
  source.bold_ = 1;
  source.size_ = 30;
  source.explicit_font_ = 1;
  // 0x22 is bold (0x20) plus size (0x2), without the font name's 0x1000. Assign copies the values
  // and both masks whatever the mask says, even explicit_font_, which has no bit; the name alone
  // depends on its bit, so "Arial" survives the first call.
  source.specified_ = 0x22;
  source.mixed_ = 0x4;
  SetName(&source, "Symbol");
  SetName(&target, "Arial");
  ASSERT_EQ(target.Assign(source), kOk);
  EXPECT_EQ(target.bold_, 1);
  EXPECT_EQ(target.size_, 30u);
  EXPECT_EQ(target.explicit_font_, 1);
  EXPECT_EQ(target.specified_, 0x22u);
  EXPECT_EQ(target.mixed_, 0x4u);
  EXPECT_EQ(Name(target), "Arial");
  source.SetSpecified(kCharFontName, true);
  ASSERT_EQ(target.Assign(source), kOk);
  EXPECT_EQ(Name(target), "Symbol");
}

TEST(CharFormatTest, TakeDifferences) {
  DCharFormat a, b;
  ASSERT_EQ(a.TakeDifferences(b), kOk);
  EXPECT_EQ(a.specified_ | a.mixed_, 0u) << "identical formats change nothing";

  struct Case {
    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // one-field edit.
    void (*change)(DCharFormat*);
    uint32_t bit;
  };
  // Each row changes one field and names the bit it must raise, using the same bits as the index
  // table above. Highlight and shading pattern both report 0x10, and explicit_font_ reports
  // nothing although its value is still copied.
  const Case kCases[] = {
      {[](DCharFormat* f) { f->bold_ = 1; }, 0x20},
      {[](DCharFormat* f) { f->italic_ = 1; }, 0x40},
      {[](DCharFormat* f) { f->strike_ = 1; }, 0x80},
      {[](DCharFormat* f) { f->double_strike_ = 1; }, 0x100},
      {[](DCharFormat* f) { f->small_caps_ = 1; }, 0x200},
      {[](DCharFormat* f) { f->all_caps_ = 1; }, 0x400},
      {[](DCharFormat* f) { f->vertical_ = 2; }, 0x800},
      {[](DCharFormat* f) { f->underline_ = 11; }, 0x4},
      {[](DCharFormat* f) { f->colour_ = 0xFF; }, 0x8},
      {[](DCharFormat* f) { f->shading_pattern_ = 5; }, 0x10},
      {[](DCharFormat* f) { f->highlight_ = 0; }, 0x10},
      {[](DCharFormat* f) { f->size_ = 48; }, 0x2},
      {[](DCharFormat* f) { f->font_index_ = 3; }, 0x1},
      {[](DCharFormat* f) { f->explicit_font_ = 1; }, 0},
  };
  for (const Case& c : kCases) {
    DCharFormat target, other;
    c.change(&other);
    // Starting with the low sixteen mixed bits set shows that just the changed attribute stops
    // being mixed: bold leaves 0xFFFF & ~0x20 = 0xFFDF, and explicit_font_ leaves 0xFFFF.
    target.mixed_ = 0xFFFF;
    ASSERT_EQ(target.TakeDifferences(other), kOk);
    EXPECT_EQ(target.specified_, c.bit);
    EXPECT_EQ(target.mixed_, 0xFFFFu & ~c.bit);
    EXPECT_EQ(target.bold_, other.bold_);
    EXPECT_EQ(target.vertical_, other.vertical_);
    EXPECT_EQ(target.underline_, other.underline_);
    EXPECT_EQ(target.colour_, other.colour_);
    EXPECT_EQ(target.highlight_, other.highlight_);
    EXPECT_EQ(target.shading_pattern_, other.shading_pattern_);
    EXPECT_EQ(target.size_, other.size_);
    EXPECT_EQ(target.font_index_, other.font_index_);
    EXPECT_EQ(target.explicit_font_, other.explicit_font_);
  }
  // A vertical position outside 1 and 2 is taken as normal.
  DCharFormat target, other;
  // The target starts at 1 so that the normalised 0 is a real difference: 7 becomes 0, 0 differs
  // from 1, and the shared vertical bit is raised.
  target.vertical_ = 1;
  other.vertical_ = 7;
  target.TakeDifferences(other);
  EXPECT_EQ(target.vertical_, 0);
  EXPECT_TRUE(target.IsSpecified(kCharSubscript));
}

TEST(CharFormatTest, TakeDifferencesOfFontNames) {
  DCharFormat target, other;
  SetName(&target, "Arial");
  ASSERT_EQ(target.TakeDifferences(other), kOk);
  EXPECT_EQ(Name(target), "Arial") << "an empty name is never taken";
  EXPECT_EQ(target.specified_, 0u);

  // A name that differs in case alone is still a difference: it replaces the old one and raises
  // 0x1000.
  SetName(&other, "arial");
  ASSERT_EQ(target.TakeDifferences(other), kOk);
  EXPECT_EQ(Name(target), "arial") << "names are compared with case";
  EXPECT_EQ(target.specified_, 0x1000u);

  // A UTF-16 name is taken as Windows-1252 text.
  DCharFormat wide;
  const char16_t kName[] = u"Wingdings";
  // The count 9 is the length of "Wingdings" in UTF-16 units, without the terminator.
  ASSERT_EQ(wide.font_name_.SetWide(reinterpret_cast<const WCHAR*>(kName), 9, kVStringUtf16LE), kOk);
  ASSERT_EQ(target.TakeDifferences(wide), kOk);
  // The target stays narrow after taking a wide name, so code that reads it through GetNarrow, as
  // Name does, keeps working.
  EXPECT_EQ(target.font_name_.GetKind(), kVStringWindows1252);
  EXPECT_EQ(Name(target), "Wingdings");
}

TEST(CharFormatTest, ApplySpecified) {
  DCharFormat target, other;
  other.bold_ = 1;
  // Italic, size, colour and the explicit-font flag get values but no specified bit, so they must
  // not reach the target; bold, the vertical position and the name are the ones marked below.
  other.italic_ = 1;
  other.size_ = 36;
  other.vertical_ = 9;
  other.colour_ = 0x10;
  other.explicit_font_ = 1;
  SetName(&other, "Symbol");
  other.SetSpecified(kCharBold, true);
  other.SetSpecified(kCharSuperscript, true);
  other.SetSpecified(kCharFontName, true);
  // Bold and italic both begin as mixed. Applying bold settles it and clears 0x20, while italic
  // was not applied and keeps 0x40.
  target.mixed_ = 0x20 | 0x40;
  ASSERT_EQ(target.ApplySpecified(other), kOk);
  EXPECT_EQ(target.bold_, 1);
  EXPECT_EQ(target.italic_, 0) << "italic is not specified";
  EXPECT_EQ(target.size_, 24u);
  EXPECT_EQ(target.colour_, 0u);
  EXPECT_EQ(target.vertical_, 0) << "a vertical position outside 1 and 2 is normal";
  EXPECT_EQ(target.explicit_font_, 0) << "the explicit-font flag is not applied";
  EXPECT_EQ(Name(target), "Symbol");
  EXPECT_EQ(target.specified_, 0x20u | 0x800u | 0x1000u);
  EXPECT_EQ(target.mixed_, 0x40u);
}

TEST(ParaFormatTest, ConstructionAndMasks) {
  DParaFormat f;
  uint32_t value = 0;
  uint8_t exact = 9, at_least = 9;
  f.GetLineSpacing(&value, &exact, &at_least);
  EXPECT_EQ(value, 240u);
  EXPECT_EQ(exact, 0);
  EXPECT_EQ(at_least, 0);
  EXPECT_EQ(f.specified_ | f.mixed_, 0u);
  // The loop runs past the last attribute: indexes 0 to 10 map straight to 1 << index, with no
  // shared bits as in the character format, and 11 and 12 must set nothing.
  for (uint32_t index = 0; index < 13; ++index) {
    DParaFormat g;
    g.SetMixed(index, true);
    g.SetSpecified(index, true);
    EXPECT_EQ(g.specified_, index <= 10 ? 1u << index : 0u);
    EXPECT_EQ(g.mixed_, 0u);
  }
  f.specified_ = 0xFFFFFFFF;
  EXPECT_FALSE(f.IsSpecified(11));
}

TEST(ParaFormatTest, LineSpacingFlags) {
  struct Case {
    uint8_t exact, at_least, want_exact, want_at_least;
  };
  // Non-zero flags are reduced to 1, and exact wins when both are given, so {5, 7} is stored as
  // {1, 0}. At most one of the two flags is therefore set after SetLineSpacing.
  const Case kCases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 0}, {5, 7, 1, 0}};
  for (const Case& c : kCases) {
    DParaFormat f;
    f.SetLineSpacing(300, c.exact, c.at_least);
    uint32_t value;
    uint8_t exact, at_least;
    f.GetLineSpacing(&value, &exact, &at_least);
    EXPECT_EQ(value, 300u);
    EXPECT_EQ(exact, c.want_exact);
    EXPECT_EQ(at_least, c.want_at_least);
  }
}

TEST(ParaFormatTest, TakeDifferences) {
  struct Case {
    void (*change)(DParaFormat*);
    uint32_t bit;
  };
  // The spacing value and its at-least flag share 0x80, so a change to either marks line spacing
  // as a whole. The other rows each have a bit of their own.
  const Case kCases[] = {
      {[](DParaFormat* f) { f->alignment_ = 3; }, 0x1},
      {[](DParaFormat* f) { f->left_indent_ = -20; }, 0x2},
      {[](DParaFormat* f) { f->right_indent_ = 5; }, 0x4},
      {[](DParaFormat* f) { f->first_line_ = 5; }, 0x8},
      {[](DParaFormat* f) { f->hanging_ = 5; }, 0x10},
      {[](DParaFormat* f) { f->space_before_ = 5; }, 0x20},
      {[](DParaFormat* f) { f->space_after_ = 5; }, 0x40},
      {[](DParaFormat* f) { f->line_spacing_ = 480; }, 0x80},
      {[](DParaFormat* f) { f->at_least_ = 1; }, 0x80},
      {[](DParaFormat* f) { f->list_level_ = 2; }, 0x100},
      {[](DParaFormat* f) { f->style_ = 4; }, 0x200},
      {[](DParaFormat* f) { f->list_ = 7; }, 0x400},
  };
  for (const Case& c : kCases) {
    DParaFormat target, other;
    c.change(&other);
    // 0x7FF covers the eleven paragraph bits. A changed alignment clears 0x1 and leaves 0x7FE, so
    // the other attributes stay mixed.
    target.mixed_ = 0x7FF;
    target.TakeDifferences(other);
    EXPECT_EQ(target.specified_, c.bit);
    EXPECT_EQ(target.mixed_, 0x7FFu & ~c.bit);
    EXPECT_EQ(target.alignment_, other.alignment_);
    EXPECT_EQ(target.left_indent_, other.left_indent_);
    EXPECT_EQ(target.line_spacing_, other.line_spacing_);
    EXPECT_EQ(target.at_least_, other.at_least_);
    EXPECT_EQ(target.list_level_, other.list_level_);
    EXPECT_EQ(target.list_, other.list_);
  }
  // Both flags set in the source are normalised, exact first.
  DParaFormat target, other;
  // Writing the fields directly gets round SetLineSpacing, which would have dropped the second
  // flag; TakeDifferences has to apply the same rule itself.
  other.exact_ = 1;
  other.at_least_ = 1;
  target.TakeDifferences(other);
  EXPECT_EQ(target.exact_, 1);
  EXPECT_EQ(target.at_least_, 0);
}

}  // namespace
}  // namespace word
