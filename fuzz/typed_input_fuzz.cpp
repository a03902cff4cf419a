// Typed input: any text gives a content and a format or a refused formula; a number typed
// back from its edit text keeps its value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/number_format.h"
#include "sheet/formula/typed_input.h"

using namespace sheet;
using namespace sheet_test;

// Accepted input takes up to two paths: plain numbers go through edit text and back, and whatever
// was accepted is then laid out for display.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The first byte picks the locale, its date order and the cell's current format.
  calc_locale locale = *CommaLocale();
  // The fields overlap: the date order comes from all seven upper bits, which also hold the hour
  // and format choices. For 0x2B the locale is used, the order is 21 % 3 = 0, hour24 is 1 and the
  // format is "@".
  locale.date_order = (data[0] >> 1) % 3;
  locale.hour24 = (data[0] >> 3) & 1;
  const calc_locale* l = (data[0] & 1) ? &locale : nullptr;
  static const char16_t* const kFormats[4] = {nullptr, u"0%", u"@", u"m/d/yyyy"};
  const char16_t* current = kFormats[(data[0] >> 4) & 3];
  std::u16string text = U16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  value_input in;
  if (value_parse_input(nullptr, 0, 0, current, text.c_str(), uint32_t(text.size()), l, &in, nullptr) != kOk) return 0;
  const calc_value* v = in.content.kind == kOperandConstant ? operand_value(&in.content) : nullptr;
  uint32_t category = numfmt_category(in.format);
  // Formulas leave v null and, like text or date formats, skip the round trip.
  if (v != nullptr && (v->kind == kValueInt || v->kind == kValueNumber) &&
      (category == kCategoryOther || category == kCategoryPercent)) {
    value_edit_req req{};
    req.operand = &in.content;
    req.format = in.format;
    req.locale = l;
    if (value_edit_text(&req) != kOk || req.text == nullptr) std::abort();
    value_input back;
    // Parsed under the same locale and the format just produced, so that writing and reading share
    // their conventions.
    if (value_parse_input(nullptr, 0, 0, in.format, req.text, wstr_len(req.text), l, &back, nullptr) != kOk)
      std::abort();
    const calc_value* b = back.content.kind == kOperandConstant ? operand_value(&back.content) : nullptr;
    double a = value_to_number(v);
    // An integer may come back as a number, since only 15 digits must agree. From 1e250 up,
    // parsing is enough.
    if (a < 1e250 && (b == nullptr || (b->kind != kValueInt && b->kind != kValueNumber) ||
                      !number_equal_15_digits(value_to_number(b), a)))
      std::abort();
    std::free(req.text);
    std::free(back.format);
    operand_free(&back.content);
  }
  value_display_req d{};
  d.operand = &in.content;
  d.format = in.format;
  d.locale = l;
  d.width = 900;
  if (value_display_text(&d) == kOk) std::free(d.text);
  // Freed last, because req and d point into in.
  std::free(in.format);
  operand_free(&in.content);
  return 0;
}
