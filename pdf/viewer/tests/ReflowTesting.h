// Reflowing documents for the tests: the word-wrap step on an interpreter, the view keys of
// the three word-wrap zooms at the default screen's width, the reflowed text with the widest
// line, words as runs of letters and digits, and the reflowed page drawn through the page
// canvases.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdf/viewer/DPageCanvasMgr.h"
#include "pdf/viewer/Reflow.h"
#include "pdf/viewer/tests/PageRendering.h"

namespace reflowtest {

// The default screen: 480 pixels wide.
constexpr uint32_t kScreenWidth = 480;
// The word-wrap zooms of the viewer's default list.
constexpr uint32_t kZooms[] = {50, 100, 150};

// The viewer's word-wrap request at a zoom: sizes 300, 340 and 380 twentieths of a point
// scaled by the zoom, thresholds 360 and 480.
inline pdf::PDFViewKey WrapKey(uint32_t page, uint32_t zoom, uint32_t width = kScreenWidth) {
  return pdf::PDFViewKey{page, pdf::kViewModeWordWrap, zoom, 300 * zoom / 100, 340 * zoom / 100,
                         380 * zoom / 100, 360, 480, width};
}

// The word-wrap step attached to a fixture's interpreter, recording what each run answered.
struct WrapStep : pdf::IPageWrapStep {
  explicit WrapStep(viewertest::EngineFixture* fixture) : fixture(fixture) {
    EXPECT_EQ(step.Init(fixture->environment->view, 144, fixture->interpreter.ProgressBar()), 0u);
    fixture->interpreter.SetWrapStep(this);
  }
  ~WrapStep() override { fixture->interpreter.SetWrapStep(nullptr); }
  QRESULT WrapPage(pdf::DPageLayoutInfo* layout, const pdf::PDFViewKey* key) override {
    ++runs;
    last = step.WrapPage(layout, key);
    if (last != 0) ++failures;
    return last;
  }
  viewertest::EngineFixture* fixture;
  pdf::DPageWordWrap step;
  uint32_t runs = 0;
  uint32_t failures = 0;
  QRESULT last = 0;
};

struct Reflowed {
  std::u16string text;       // lines and items apart separated by spaces
  int64_t widest = 0;        // the rightmost pixel of any item, scaled as drawn
  uint32_t text_items = 0;
  QRect bounds{};
};

// The laid-out items of a word-wrap layout, read back.
inline QRESULT ReadReflowed(pdf::DPageLayoutInfo* layout, Reflowed* out) {
  *out = Reflowed{};
  QRESULT result = layout->GetLaidOutBounds(&out->bounds);
  double scale = 1.0;
  int32_t x_correction = 0;
  int32_t last_top = INT32_MIN, last_right = INT32_MIN;
  for (uint32_t i = 0; result == 0 && i < layout->GetLaidOutItemCount(); ++i) {
    pdf::DPDFDisplayItem item{};
    if ((result = layout->GetLaidOutItem(i, &item)) != 0) break;
    if (item.kind == pdf::kItemScale) {
      scale = item.scale.denominator != 0
                  ? double(item.scale.numerator) / double(item.scale.denominator)
                  : 1.0;
      x_correction = item.scale.x_correction;
      continue;
    }
    QRect box = item.kind == pdf::kItemText
                    ? QRect{item.text.x, item.text.top, item.text.width, item.text.height}
                    : item.path.box;
    out->widest = std::max<int64_t>(
        out->widest, static_cast<int64_t>((int64_t{box.x} + box.width) * scale) + x_correction);
    if (item.kind != pdf::kItemText) continue;
    ++out->text_items;
    if (!out->text.empty() && (item.text.top != last_top || item.text.x > last_right)) {
      out->text += u' ';
    }
    out->text.append(item.text.characters, item.text.count);
    last_top = item.text.top;
    last_right = item.text.x + item.text.width;
  }
  return result;
}

// Words: runs of letters and digits (ligatures spelt out).
inline std::vector<std::u16string> Words(const std::u16string& text) {
  auto letter = [](char16_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c == 0xD7 || c == 0xF7 || c < 0xC0) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, arrows, symbols
    if (c >= 0x3000 && c <= 0x303F) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
    return c < 0xFFF0;
  };
  static const char16_t* kLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
  std::vector<std::u16string> words;
  std::u16string word;
  for (char16_t c : text) {
    if (c >= 0xFB00 && c <= 0xFB06) {
      word += kLigatures[c - 0xFB00];
    } else if (letter(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

inline std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += 1 + extra;
  }
  return out;
}

inline std::string ToUtf8(const std::u16string& text) {
  return pdftest::Utf16ToUtf8(text.data(), static_cast<uint32_t>(text.size()));
}

// The reflowed page drawn through the page canvases, screen by screen, into one picture
// (at most max_height pixels of it).
inline QRESULT DrawReflowed(viewertest::EngineEnvironment* env, viewertest::EngineFixture* fixture,
                            const pdf::PDFViewKey& key, int32_t max_height,
                            viewertest::RenderedPage* out) {
  viewertest::CanvasFactory factory(env->fonts, env->window);
  pdf::DPageCanvasMgr manager;
  QRESULT result =
      manager.Init(&factory, &fixture->document->opened->registry, 0, &fixture->interpreter);
  if (result != 0) return result;
  QRect size{};
  if ((result = manager.GetPageSize(&key, &size)) != 0) return result;
  out->width = static_cast<int32_t>(key.width);
  out->height = std::clamp(size.height, 1, max_height);
  ICanvas* window = env->NewCanvas(out->width, out->height);
  for (int32_t y = 0; y < out->height && result == 0; y += 640) {
    QRect visible{0, y, out->width, std::min(640, out->height - y)};
    QPoint origin{0, y};
    result = manager.DrawView(&key, window, &visible, &origin);
  }
  out->rgb = canvastest::CanvasRgb(window);
  return result;
}

}  // namespace reflowtest
