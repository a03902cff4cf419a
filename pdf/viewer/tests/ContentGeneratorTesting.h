// A page of source text items laid out by hand, as the interpreter leaves them at 144 pixels
// per inch: each item's width is its text measured in the device font, so that the letter
// widths the generator and the wrapper measure agree with the geometry.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"
#include "pdf/viewer/ContentGenerator.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/PDFDeviceFont.h"
#include "pdf/viewer/tests/ViewerTestSupport.h"

namespace reflowtest {

inline std::string Utf8(const char16_t* text, uint32_t count) {
  return pdftest::Utf16ToUtf8(text, count);
}
inline std::string Utf8(const char16_t* text) {
  return Utf8(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

// A font with a name, owned by the test; the layout takes references of its own.
struct NamedFont {
  explicit NamedFont(const char16_t* name) {
    font.name = new VString();
    font.name->SetWideZ(name, kVStringUtf16LE);
    font.reference_count = 1;
  }
  ~NamedFont() {
    delete font.name;
    font.name = nullptr;
  }
  pdf::DPDFFont font;
};

class SourcePage : public ::testing::Test {
 protected:
  // A 12-point line at 144 pixels per inch: 24 pixels high, font height 480 twentieths, lines
  // 28 pixels apart.
  static constexpr int32_t kHeight = 24;
  static constexpr int32_t kFontHeight = 480;
  static constexpr int32_t kLine = 28;

  void SetUp() override {
    layout_ = new pdf::DPageLayoutInfo();
    ASSERT_EQ(layout_->Init(), 0u);
    layout_->SetExtent(0, 0, 1224, 1 << 30);
    helvetica_ = Font(u"Helvetica");
  }
  void TearDown() override {
    pdf::FreeContentBlocks(&blocks_);
    layout_->Release();
  }
  void Clear() {
    pdf::FreeContentBlocks(&blocks_);
    layout_->EmptyAll();
  }

  // Fonts outlive the layout, which holds references to them until it is released.
  pdf::DPDFFont* Font(const char16_t* name) { return &fonts_.emplace_back(name).font; }

  int32_t Measure(const std::u16string& text, pdf::DPDFFont* font = nullptr,
                  int32_t font_height = kFontHeight) {
    DFontSpec spec =
        pdf::DeviceFontRequest(font != nullptr ? font : helvetica_, font_height, 1.0f);
    uint8_t exact = 0;
    EXPECT_EQ(env_.view->SetFont(&spec, &exact), 0u);
    VString run;
    run.SetWide(text.data(), static_cast<uint32_t>(text.size()), kVStringUtf16LE);
    int32_t width = 0;
    EXPECT_EQ(env_.view->MeasureTextRun(&run, 0, static_cast<uint32_t>(text.size()), &width), 0u);
    return width;
  }

  // Adds a source item; returns its right edge.
  int32_t Add(const std::u16string& text, int32_t x, int32_t top, pdf::DPDFFont* font = nullptr,
              int32_t font_height = kFontHeight, int32_t height = kHeight,
              QColor color = QColor{0, 0, 0, 0}) {
    if (font == nullptr) font = helvetica_;
    int32_t width = Measure(text, font, font_height);
    pdf::DPDFTextStyle style{font_height, 0.0f, 0.0f, 0, color, 0.0f, 1.0f};
    EXPECT_EQ(layout_->AddSourceText(text.data(), static_cast<uint32_t>(text.size()), x, top,
                                     width, height, font, &style),
              0u);
    return x + width;
  }

  std::string ItemText(uint32_t number) {
    pdf::DPDFDisplayItem item{};
    EXPECT_EQ(layout_->GetSourceItem(number, &item), 0u);
    return Utf8(item.text.characters, item.text.count);
  }
  std::string BlockText(const pdf::ContentBlock& block) {
    std::string text;
    for (uint32_t k = 0; k < block.items.Count(); ++k) {
      if (k > 0) text += "|";
      text += ItemText(block.items.Data()[k]);
    }
    return text;
  }

  viewertest::EngineEnvironment env_;
  pdf::DPageLayoutInfo* layout_ = nullptr;
  pdf::DContentBlockArray blocks_{40, 20};
  std::deque<NamedFont> fonts_;
  pdf::DPDFFont* helvetica_ = nullptr;
};

}  // namespace reflowtest
