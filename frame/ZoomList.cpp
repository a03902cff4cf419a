// Zoom level lists.
#include "frame/ZoomList.h"

#include <cstdlib>

#include "host/resources/Resources.h"

namespace {

// Turns a comma-separated zoom text into an array of 16-bit levels and fills a menu from such an
// array. ParseNumberList counts the commas to size the array, then walks the text a second time
// and collects each token in a small buffer that TokenValue converts. BuildZoomMenu takes levels
// and count as plain arguments, so the two share no state and the caller keeps the array between
// them.
constexpr int kTokenCharacters = 16;

uint16_t TokenValue(const WCHAR* token) {
  const WCHAR* p = token;
  while (*p == u' ' || *p == u'\t') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  uint32_t value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - u'0');
  // Unsigned wrap-around gives the 16-bit two's complement: "-1" becomes 0xFFFFFFFF here and is
  // returned as 65535.
  if (negative) value = 0u - value;
  return static_cast<uint16_t>(value);
}

}  // namespace

QRESULT ParseNumberList(const WCHAR* text, uint16_t** levels, uint16_t* count) {
  if (text == nullptr) text = u"";
  uint32_t total = 1;
  for (const WCHAR* p = text; *p != 0; ++p) {
    if (*p == u',') ++total;
  }
  // The count is handed out in 16 bits, so tokens past the 65535th get no place and are dropped by
  // the stored < total test below.
  if (total > 0xFFFF) total = 0xFFFF;
  if (levels != nullptr) {
    std::free(*levels);
    *levels = static_cast<uint16_t*>(std::malloc(total * sizeof(uint16_t)));
    if (*levels == nullptr) total = 0;
  }
  if (count != nullptr) *count = static_cast<uint16_t>(total);
  if (levels == nullptr || *levels == nullptr) return 0;
  WCHAR token[kTokenCharacters] = {};
  int length = 0;
  uint32_t stored = 0;
  for (const WCHAR* p = text;; ++p) {
    if (*p == u',' || *p == 0) {
      token[length] = 0;
      if (stored < total) (*levels)[stored++] = TokenValue(token);
      length = 0;
      if (*p == 0) break;
    } else if (length < kTokenCharacters - 1) {
      token[length++] = *p;
    }
  }
  return 0;
}

QRESULT BuildZoomMenu(HINSTANCE module, HMENU menu, const uint16_t* levels, uint16_t count,
                      uint16_t first_id, uint16_t checked) {
  while (RemoveMenu(menu, 0, MF_BYPOSITION)) {
  }
  if (count == 0) return 0;
  if (levels == nullptr) return ERROR_INVALID_PARAMETER;
  QRESULT result = 0;
  for (uint16_t i = 0; i < count; ++i) {
    WCHAR text[128] = {};
    if (levels[i] == 0 || levels[i] == 1) {
      if (LoadStringW(module, levels[i] == 0 ? 45288 : 45287, text, 128) <= 0) text[0] = 0;
    } else {
      // Digits come out lowest first and are copied back reversed: 150 gives 0, 5, 1 and then
      // "150%". A 16-bit level has at most five digits.
      WCHAR digits[8];
      int n = 0;
      for (uint32_t v = levels[i]; v != 0; v /= 10) digits[n++] = static_cast<WCHAR>(u'0' + v % 10);
      int at = 0;
      while (n > 0) text[at++] = digits[--n];
      text[at++] = u'%';
      text[at] = 0;
    }
    UINT flags = MF_STRING | (i == checked ? MF_CHECKED : MF_UNCHECKED);
    UINT_PTR command = static_cast<uint16_t>(first_id + i);
    if (!AppendMenuW(menu, flags, command, text)) result = GetLastError();
  }
  return result;
}
