/*
 * Derives the text engine's layout units from the size of the measuring font, and fills rectangles
 * in black. Both run on the binding's virtual operations, and the first call that fails ends the
 * work and hands back its result.
 */
#include "slides/app/DCanvasManager.h"

#include "common/GeneralErrors.h"
#include "common/VString.h"

namespace slides {

QRESULT SetAsciiText(VString* text, const char* ascii, uint32_t length, int32_t encoding) {
  if (encoding != kVStringUtf16LE) return text->SetNarrow(ascii, length, kVStringWindows1252);
  WCHAR wide[16];
  if (length > sizeof(wide) / sizeof(wide[0])) return generalErrInvalidParameter;
  // The cast keeps a byte above 0x7F from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (uint32_t i = 0; i < length; i++) wide[i] = static_cast<unsigned char>(ascii[i]);
  return text->SetWide(wide, length, kVStringUtf16LE);
}

QRESULT DCanvasManager::FillRectBlack(uint32_t selector, const QRect& rect) {
  QRESULT rc = SetFillColour(0);
  if (rc != kOk) return rc;
  return FillRect(selector, rect);
}

QRESULT DCanvasManager::ComputeLayoutMetrics(int32_t width, int32_t height, int32_t page_twips,
                                             int32_t margin) {
  int32_t encoding = 0;
  QRESULT rc = GetTextEncoding(&encoding);
  if (rc == kOk) rc = SetFont(2, 10, 0, 0);
  int32_t cell = 0, descent = 0;
  if (rc == kOk) rc = GetFontMetrics(&cell, &descent);
  VString w;
  if (rc == kOk) rc = SetAsciiText(&w, "W", 1, encoding);
  if (rc == kOk && encoding != kVStringUtf16LE) rc = w.ConvertTo(encoding);
  int32_t char_width = 0;
  if (rc == kOk) rc = MeasureChar(w, 0, &char_width);
  if (rc != kOk) return rc;
  // A font without a size or width, or a window without one, leaves nothing to divide by.
  if (cell <= 0 || char_width <= 0 || width <= 0) return 0x07370004;
  // The copy carries over the fields not set below, such as the scroll steps and valid.
  DCanvasLayoutMetrics m = metrics_;
  m.gapWidth = char_width / 3;
  m.lineUnit = 1;
  m.lineHeight = m.scrollLineHeight = cell;
  m.pagingClass = height / cell < 20 ? 2 : 1;
  m.margin = margin;
  int32_t fitting = (width - 2 * margin) / char_width;
  // With width 240, margin 5, char_width 10 and page_twips 14400, 23 characters fit and the scale
  // is 331200 / 10800 = 30. The product is formed in 64 bits so that it cannot overflow.
  m.pageScale = static_cast<int32_t>(int64_t{fitting} * page_twips / (int64_t{45} * width));
  m.twipsPerPixel = page_twips / width;
  // 14400 twips over 240 pixels are 60 per pixel, so 12 pixels per half inch; fewer twips than
  // pixels give 0, hence the test.
  m.pixelsPerHalfInch = m.twipsPerPixel != 0 ? 720 / m.twipsPerPixel : 0;
  m.pixelsPerInch = m.twipsPerPixel != 0 ? 1440 / m.twipsPerPixel : 0;
  m.wideTab = 4 * char_width;
  m.charWidth = char_width;
  m.width = width;
  metrics_ = m;
  return kOk;
}

}  // namespace slides
