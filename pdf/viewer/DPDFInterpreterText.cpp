// DPDFInterpreter: text showing (Tf, Tj, TJ, ' and "), device fonts with their width scale
// per font and size, and image XObjects.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/DFontSpec.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IPDFImageStream.h"
#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/PDFOperation.h"
#include "pdf/viewer/DPDFInterpreter.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/PDFDeviceFont.h"

namespace pdf {

namespace {

// Device font heights are kept to what the layout info's 16-bit field holds.
constexpr int32_t kMaxFontHeight = 0xFFFF;

}  // namespace

// Finds or adds the font in fonts_ and stores its position in the state. The caller keeps its own
// reference, and the list takes another only for a newly added font.
QRESULT DPDFInterpreter::SelectFont(float size, DPDFFont* font) {
  state_->tfs = size;
  // A font the page's resources could not give (its alert went out): text goes without it.
  if (font == nullptr) {
    state_->font_index = -1;
    return kOk;
  }
  // Fonts are compared by equivalence, not by pointer, so choosing the same font again through
  // another object does not lengthen the list.
  for (uint32_t i = 0; i < fonts_.Count(); ++i) {
    DPDFFont* entry = nullptr;
    if (fonts_.GetAt(i, &entry) != kOk) continue;
    uint8_t equivalent = 0;
    QRESULT result = DPDFFont::IsEquivalent(entry, font, &equivalent);
    if (result != kOk) return result;
    if (equivalent) {
      state_->font_index = static_cast<int32_t>(i);
      return kOk;
    }
  }
  // The reference is taken only after the append has succeeded, so a failure leaves nothing to
  // undo.
  QRESULT result = fonts_.Append(font);
  if (result != kOk) return result;
  font->AddRef();
  state_->font_index = static_cast<int32_t>(fonts_.Count() - 1);
  return kOk;
}

// Only the return code decides success. The exact flag is not looked at, so a substitute font
// chosen by the canvas is accepted.
QRESULT DPDFInterpreter::SelectDeviceFont(DPDFFont* font, int32_t height, float scale) {
  DFontSpec spec = DeviceFontRequest(font, height, scale);
  uint8_t exact = 0;
  return canvas_->SetFont(&spec, &exact);
}

// Measures under whatever font, scale and spacing the canvas has at that moment, so the device
// font must be selected first.
QRESULT DPDFInterpreter::MeasureCharacter(char16_t character, int32_t* width) {
  VString one;
  QRESULT result = one.SetWide(&character, 1, kVStringUtf16LE);
  if (result != kOk) return result;
  return canvas_->MeasureTextRun(&one, 0, 1, width);
}

// Compares the width of the font's character set by its PDF widths with its width on the canvas,
// and returns the ratio. For 50 characters measuring 500 on the canvas and 600 by the PDF, the
// difference of 100 exceeds 1.1 * 50 = 55, so the ratio is 1.2. With 540 by the PDF the difference
// is 40 and the ratio stays 1.
QRESULT DPDFInterpreter::GetWidthScale(DPDFFont* font, int32_t height, float hs, float* scale) {
  if (font == nullptr || scale == nullptr) return generalErrInvalidParameter;
  *scale = 1.0f;
  // These fonts return with the scale at 1 and the canvas untouched.
  if (!HasWidthTable(font) || (font->kind != 0 && font->kind != 1)) return kOk;
  for (uint32_t i = 0; i < width_scales_.Count(); ++i) {
    WidthScaleEntry entry{};
    if (width_scales_.GetAt(i, &entry) != kOk || entry.height != height) continue;
    if (entry.font->name != nullptr && font->name != nullptr &&
        entry.font->name->Equals(*font->name, 1)) {
      *scale = entry.scale;
      return kOk;
    }
  }
  VString set;
  QRESULT result = font->GetCharacterSet(&set, 1);
  if (result != kOk) return result;
  // Decided before the second request below, so a result based on that replacement set is not
  // cached. A set of exactly three characters is used as it is, but not cached either.
  bool cacheable = set.GetLength() > 3;
  if (set.GetLength() <= 2 && (result = font->GetCharacterSet(&set, 0)) != kOk) return result;
  uint32_t count = set.GetLength();
  if (count == 0) return kOk;
  int32_t numerator = 1, denominator = 1;
  // Both sums must be raw widths at 1:1 without spacing, so the canvas scale is put aside here and
  // restored after measuring, also when measuring failed.
  canvas_->GetScale(&numerator, &denominator);
  canvas_->SetScale(1, 1);
  canvas_->SetCharSpacing(0);
  canvas_->SetWordSpacing(0);
  int32_t device = 0;
  int64_t pdf_width = 0;
  result = SelectDeviceFont(font, height, 1.0f);
  if (result == kOk) result = canvas_->MeasureTextRun(&set, 0, count, &device);
  // Without a positive horizontal size the PDF sum stays 0, and the ratio below is left at 1.
  if (result == kOk && hs > 0) {
    const WCHAR* text = set.GetWide();
    for (uint32_t i = 0; i < count && result == kOk && text != nullptr; ++i) {
      int32_t w = 0;
      result = font->GetCharWidth(text[i], hs, &w);
      // A character with no width in the table counts with its canvas width, so it adds no
      // difference of its own to the comparison.
      if (result == kOk && w == 0) result = MeasureCharacter(text[i], &w);
      pdf_width += w;
    }
  }
  canvas_->SetScale(numerator, denominator);
  if (result != kOk) return result;
  float value = 1.0f;
  // Differences of up to 1.1 pixels per character are taken as rounding. The zero tests also keep
  // the division valid.
  if (pdf_width != 0 && device != 0 &&
      static_cast<float>(std::llabs(device - pdf_width)) > 1.1f * static_cast<float>(count)) {
    value = static_cast<float>(pdf_width) / static_cast<float>(device);
  }
  // Sets a lower limit that matters for small text: a height of 35 gives at least 2.0, a height of
  // 70 at least 1.0. Height is in twentieths of a pixel, as ShowText computes it.
  if (height > 0) value = std::max(value, 70.0f / static_cast<float>(height));
  *scale = value;
  // When the cache is full or the append fails, the value is still returned and is simply measured
  // again next time.
  if (cacheable && width_scales_.Count() < kMaxWidthScales &&
      width_scales_.Append(WidthScaleEntry{font, height, value}) == kOk) {
    font->AddRef();
  }
  return kOk;
}

// Decodes the string, selects a matching device font, measures the run, advances the text matrix,
// and then records the text in the layout info, in a display item, or in both. The matrix moves
// even when nothing is collected, so later text lands in the right place.
QRESULT DPDFInterpreter::ShowText(uint8_t* bytes, uint32_t count) {
  int32_t index = state_->font_index;
  DPDFFont* font = nullptr;
  if (index >= 0 && static_cast<uint32_t>(index) < fonts_.Count()) {
    fonts_.GetAt(static_cast<uint32_t>(index), &font);
  }
  // Text without a usable font (none chosen yet, or one that could not be loaded) is left out;
  // the page goes on.
  if (font == nullptr) {
    delete[] bytes;
    return kOk;
  }
  // This reference keeps the font alive for the whole call. It passes to the display item at the
  // end, or is released on the other ways out.
  font->AddRef();
  VString decoded;
  QRESULT result = bytes != nullptr ? font->DecodeText(&decoded, bytes, count) : kOk;
  delete[] bytes;
  // Text that the font's encoding cannot decode (a damaged CMap) is left out as well.
  if (result != kOk && result != generalErrMemoryError) result = kOk;
  uint32_t length = result == kOk && bytes != nullptr ? decoded.GetLength() : 0;
  const WCHAR* wide = length != 0 ? decoded.GetWide() : nullptr;
  if (result != kOk || length == 0 || wide == nullptr) {
    font->Release();
    return result;
  }
  // The display item outlives the local decoded string, so the characters need an array of their
  // own.
  auto* characters = new (std::nothrow) char16_t[length];
  if (characters == nullptr) {
    font->Release();
    return generalErrMemoryError;
  }
  std::memcpy(characters, wide, sizeof(char16_t) * length);
  // Gives up the characters and the font reference together. It also serves as the normal exit
  // when no item is collected, so it must not run once an item owns them.
  auto fail = [&](QRESULT code) {
    delete[] characters;
    font->Release();
    return code;
  };

  DPDFGraphicsState* s = state_;
  float trm[6];
  MultiplyMatrix(s->tm, s->ctm, trm);
  // Takes the text's upright direction at the font size through both matrices and measures its
  // length, so turned text gets its true height. With size 12, an identity text matrix and a page
  // matrix scaling by 2, the length is 24 and the height 24 * 20 = 480.
  double u = double{s->tfs} * s->tm[2];
  double v = double{s->tfs} * s->tm[3];
  double hx = u * s->ctm[0] + v * s->ctm[2];
  double hy = u * s->ctm[1] + v * s->ctm[3];
  double length_20 = std::sqrt(hx * hx + hy * hy) * 20.0;
  // Infinite or NaN sizes from odd matrices become 0 here, since converting them to an integer
  // would be undefined.
  if (!std::isfinite(length_20)) length_20 = 0;
  auto height = static_cast<int32_t>(std::min<double>(std::fabs(length_20), kMaxFontHeight));
  float x = trm[4];
  float y = trm[5] + s->ts;
  // For text turned by a quarter the first matrix value is 0, so the size is taken from the
  // second. With size 12 and a scale of 2 the result is 24.
  float hs = trm[0] != 0 ? trm[0] * s->tfs : s->tfs * std::fabs(trm[1]);
  if (!std::isfinite(hs)) hs = 0;
  float width_scale = 1.0f;
  // This has to come before the font and spacing are set, because measuring a new scale selects
  // the font at scale 1 and clears both spacings.
  if ((result = GetWidthScale(font, height, hs, &width_scale)) != kOk) return fail(result);
  if ((result = SelectDeviceFont(font, height, width_scale)) != kOk) return fail(result);
  bool quarter = QuarterTurn();
  float char_spacing = quarter ? s->tc * std::fabs(s->tm[1]) * s->ctm[0]
                               : s->tc * s->tm[0] * s->ctm[0];
  float word_spacing = quarter ? std::fabs(s->tw * std::fabs(s->tm[1]) * s->ctm[0])
                               : s->tw * s->tm[0] * s->ctm[0];
  if (!std::isfinite(char_spacing)) char_spacing = 0;
  if (!std::isfinite(word_spacing)) word_spacing = 0;
  canvas_->SetCharSpacing(char_spacing);
  canvas_->SetWordSpacing(word_spacing);
  QColor color = fill_kind_ != 0 ? QColor{0, s->fill.red, s->fill.green, s->fill.blue}
                                 : QColor{0, 0, 0, 0};
  DFontSpec got{};
  uint16_t ascent = 0, descent = 0, line = 0;
  uint8_t available = 0;
  // Ascent and descent belong to the font selected above and give the run its box.
  if ((result = canvas_->GetFont(&got, &ascent, &descent, &line, &available)) != kOk) {
    return fail(result);
  }
  float sum = 0;
  VString run;
  if ((result = run.SetWide(characters, length, kVStringUtf16LE)) != kOk) return fail(result);
  if (HasWidthTable(font)) {
    // Adds up table widths plus spacing. Three characters of width 10 with character spacing 1
    // make 33; if one is a space and word spacing is 4, the sum is 37.
    for (uint32_t i = 0; i < length; ++i) {
      int32_t w = 0;
      if ((result = font->GetCharWidth(characters[i], hs, &w)) != kOk) return fail(result);
      if (w != 0) {
        sum += char_spacing + static_cast<float>(w);
        if (characters[i] == 32) sum += word_spacing;
      } else {
        if ((result = MeasureCharacter(characters[i], &w)) != kOk) return fail(result);
        sum += static_cast<float>(w);
      }
    }
  } else {
    // Without a width table the run is measured in one piece, with the spacing already set on the
    // canvas.
    int32_t w = 0;
    if ((result = canvas_->MeasureTextRun(&run, 0, length, &w)) != kOk) return fail(result);
    sum = static_cast<float>(w);
  }
  int32_t width = TruncatePixel(sum);
  // Turns the pixel width back into text matrix units: 48 pixels at a scale of 2 advance by 24.
  // The zero test avoids a division by zero for turned matrices.
  float advance = s->ctm[0] != 0 ? static_cast<float>(width) / s->ctm[0]
                                 : static_cast<float>(width);
  int32_t rx = RoundPixel(x);
  int32_t ry = RoundPixel(y);
  int32_t dx = rx, dy = ry;
  // Maps the baseline point onto the turned page and moves the text matrix along the axis the text
  // runs on. At 90 degrees with a box height of 1584, the point (100, 200) becomes (1384, 100),
  // and the advance goes into the vertical shift.
  switch (rotation_) {
    case 90:
    case -270:
      dx = box_.height - ry;
      dy = rx;
      s->tm[5] += advance;
      break;
    case 270:
    case -90:
      dx = ry;
      dy = box_.width - rx;
      s->tm[5] -= advance;
      break;
    case 180:
    case -180:
      // Turned with the page; the run stays upright, its box turned about its baseline.
      dx = box_.width - rx - width;
      dy = box_.height - ry - descent + ascent;
      s->tm[4] += advance;
      break;
    default: s->tm[4] += advance; break;
  }
  // Text reaching above the page edge gets its box moved down to 0 instead of a negative top.
  int32_t top = ascent < dy ? dy - ascent : 0;
  int32_t box_height = ascent + descent + 1;
  DPDFTextStyle style{height, char_spacing, word_spacing, 0, color, hs, width_scale};
  if (!page_read_complete_ && !degraded_ && layout_ != nullptr) {
    // The characters stay owned by this method, as the item below may take them. A memory failure
    // makes the engine cut back but is not returned, so the page goes on.
    result = layout_->AddSourceText(characters, length, dx, top, width, box_height, font, &style);
    if (result == generalErrMemoryError) {
      OnLowMemory(collect_ ? 0 : 1);
    }
  }
  if (collect_) {
    DPDFDisplayItem item{};
    item.kind = kItemText;
    item.text = DPDFTextItem{characters, length, dx, top, width, box_height, font, style};
    // On success the item owns the characters and the font reference, which is why the return
    // below does not go through fail.
    result = AppendItem(item);
    if (result != kOk) return fail(result);
    return kOk;
  }
  return fail(kOk);
}

QRESULT DPDFInterpreter::ShowTextArray(TextArrayList* list) {
  if (list == nullptr) return kOk;
  QRESULT result = kOk;
  for (uint32_t i = 0; i < list->count; ++i) {
    TextArrayElement& element = list->items[i];
    // After a failure the loop continues only to free the remaining strings.
    if (result != kOk) {
      delete[] element.bytes;
      continue;
    }
    if (element.kind == TextArrayElement::kNumber) {
      // Numbers are thousandths of the font size, and positive ones move back: size 12 and value
      // 100 give -1.2. Only the text matrix moves; the line start stays.
      float d = -(state_->tfs * element.value) * 0.001f;
      if (std::isfinite(d)) {
        state_->tm[4] += state_->tm[0] * d;
        state_->tm[5] += state_->tm[1] * d;
      }
    } else if (element.kind == TextArrayElement::kString) {
      result = ShowText(element.bytes, element.length);
    } else {
      delete[] element.bytes;
    }
    element.bytes = nullptr;
  }
  delete[] list->items;
  delete list;
  return result;
}

// Moves the line start down by the leading, measured in the line's own coordinates. With an
// unscaled line matrix at 700 and a leading of 14, the next line starts at 686, however far the
// previous text had advanced.
QRESULT DPDFInterpreter::ShowTextNextLine(uint8_t* bytes, uint32_t count) {
  const float move[6] = {1, 0, 0, 1, 0, -state_->tl};
  MultiplyMatrix(move, state_->tlm, state_->tlm);
  std::memcpy(state_->tm, state_->tlm, sizeof(state_->tm));
  return ShowText(bytes, count);
}

QRESULT DPDFInterpreter::DrawXObject(IPDFImageStream* image) {
  if (image == nullptr) return kOk;
  PDFImageInfo info{};
  QRESULT result = image->GetImageInfo(&info);
  if (result != kOk) {
    image->Release();
    return result;
  }
  // A mask has no colours of its own, so it is given the current fill colour now, while that state
  // is still in force.
  if (info.image_mask) {
    const uint8_t color[4] = {state_->fill.flag, state_->fill.red, state_->fill.green,
                              state_->fill.blue};
    image->SetPaintColor(color);
  }
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // An image fills the unit square, so two opposite corners give its place. A matrix of 200, 0, 0,
  // -100, 50, 400 gives (50, 400) and (250, 300), hence x 50, y 300, width 200 and height 100.
  TransformPoint(0, 0, state_->ctm, &x0, &y0);
  TransformPoint(1, 1, state_->ctm, &x1, &y1);
  int32_t ax = RoundPixel(x0), ay = RoundPixel(y0), bx = RoundPixel(x1), by = RoundPixel(y1);
  int32_t x = std::min(ax, bx);
  int32_t y = std::min(ay, by);
  // The subtraction is done in 64 bits and capped, since corners at opposite ends of the 32-bit
  // range would overflow.
  auto w = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{ax} - bx), INT32_MAX));
  auto h = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{ay} - by), INT32_MAX));
  int32_t rx = 0, ry = 0;
  RotatePoint(x, y, &rx, &ry);
  image->SetOrientation(state_->ctm[3] > 0 ? 1 : 0);
  QRect rect{rx, ry, w, h};
  // Turning moves the upper left corner to another corner of the box, so the origin is shifted
  // back and a quarter turn swaps the sides. At 90 degrees, a 200 by 100 image becomes 100 wide
  // and 200 high, starting 100 left of the turned point.
  switch (rotation_) {
    case 90:
    case -270: rect = QRect{rx - h, ry, h, w}; break;
    case 180:
    case -180: rect = QRect{rx - w, ry - h, w, h}; break;
    case 270:
    case -90: rect = QRect{rx, ry - w, h, w}; break;
    default: break;
  }
  // Very thin images, such as rules drawn as pictures, keep at least one pixel.
  if (rect.width < 2) rect.width = 1;
  if (rect.height < 2) rect.height = 1;
  if (!collect_) {
    image->Release();
    return kOk;
  }
  DPDFDisplayItem item{};
  item.kind = kItemImage;
  item.image = DPDFImageItem{rect.x, rect.y, rect.width, rect.height, image,
                             {info.width, info.height, info.bits_per_component, info.color_space}};
  // A successful append hands the image reference to the item; otherwise it is released here.
  result = AppendItem(item);
  if (result != kOk) image->Release();
  return result;
}

}  // namespace pdf
