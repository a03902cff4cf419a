// Number-format codes: any code parses, classifies and renders a set of values into a bounded,
// terminated text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/number_format.h"

using namespace sheet;
using namespace sheet_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The first byte picks the locale and the date system; the rest is the code in UTF-8.
  const calc_locale* locale = (data[0] & 1) ? CommaLocale() : nullptr;
  uint8_t date1904 = (data[0] >> 1) & 1;
  std::u16string code = U16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  numfmt_desc desc;
  if (numfmt_parse(code.c_str(), &desc) == kOk) numfmt_free(&desc);
  numfmt_info info;
  numfmt_info_from_code(&info, code.c_str(), locale);
  numfmt_category(code.c_str());
  const double values[] = {0, 1, -1, 0.5, -1234.5678, 39448.75, 1e15, -1e300, 1e-12, 2958465.9, 1.0 / 3, NAN};
  wchar out[kNumfmtOutSize + 1];
  out[kNumfmtOutSize] = 0x7FFF;  // a guard past the room the renderer may use
  uint8_t colour[4];
  for (double v : values) {
    uint32_t n = numfmt_render_plain(v, date1904, locale, code.c_str(), out, colour);
    if (n >= kNumfmtOutSize || out[n] != 0 || out[kNumfmtOutSize] != 0x7FFF) std::abort();
    font_render font{};
    font.height = 200;
    n = numfmt_render(v, date1904, 600, &font, locale, code.c_str(), out, colour);
    if (n >= kNumfmtOutSize || out[n] != 0 || out[kNumfmtOutSize] != 0x7FFF) std::abort();
  }
  return 0;
}
