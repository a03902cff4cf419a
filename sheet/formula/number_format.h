// Number-format codes ("#,##0.00", "[Red]0.00;(0.00)", "h:mm AM/PM", "# ?/?"): the parsed
// descriptor, the classification of a code, the currency table, and the rendering of a number.
#pragma once

#include <cstdint>

#include "sheet/engine/host_services.h"
#include "sheet/engine/wide_string.h"

namespace sheet {

struct font_render;

// One section of a parsed code; the counters are filled while the renderer walks it.
struct numfmt_section {
  const calc_locale* locale;
  wchar* text;  // null when the code has no such section
  uint8_t color[4];
  uint8_t has_color;
  uint8_t date_time;
  uint8_t elapsed;
  uint8_t ampm;
  uint8_t spare;
  uint8_t fraction;
  uint32_t digits_emitted;
  uint32_t point_seen;
  uint32_t grouping;
  uint32_t hash_decimals;
  uint32_t zero_decimals;
  uint32_t zero_decimals_left;
  uint32_t zq_decimals;
  uint32_t zq_int_places;
  uint32_t zero_int_places;
};

struct numfmt_desc {
  numfmt_section sections[2];
};

enum : uint32_t {
  kNumfmtCustom = 0,
  kNumfmtGeneral = 1,
  kNumfmtNumber = 2,
  kNumfmtCurrency = 3,
  kNumfmtDate = 4,
  kNumfmtTime = 5,
  kNumfmtPercent = 6,
  kNumfmtScientific = 7,
  kNumfmtText = 8,
};

struct numfmt_half {
  uint32_t kind;
  uint32_t decimals;
  uint8_t thousands;
  uint8_t negative_red;
  uint8_t negative_parens;
  int32_t currency_row;
  uint32_t date_style;  // 0 M/D, 1 M/D/YY, 2 MM/DD/YY, 3 M/D/YYYY, 4 D/M, 5 D/M/YY, 6 DD/MM/YY, 7 DD/MM/YYYY
  uint32_t time_style;  // 0 h:mm AM/PM .. 7 [h]:mm:ss
};

struct numfmt_info {
  numfmt_half half[2];
  const wchar* code;
  uint8_t flag;
};

struct numfmt_section_span {
  uint8_t present;
  uint32_t start;
  uint32_t end;
};

constexpr uint32_t kCurrencyRows = 69;
// Number text longer than this shows as that many "#".
constexpr uint32_t kNumfmtMaxDigits = 252;
// Room the renderers need in their output (text and terminator); longer texts are cut.
constexpr uint32_t kNumfmtOutSize = 512;

code_t numfmt_parse(const wchar* code, numfmt_desc* out);
void numfmt_free(numfmt_desc* desc);
void numfmt_parse_color(const wchar* start, const wchar* end, uint8_t* has_colour, uint8_t colour[4]);
void numfmt_info_init(numfmt_info* info);
void numfmt_info_from_code(numfmt_info* out, const wchar* code, const calc_locale* locale);
uint32_t numfmt_split_sections(const wchar* code, numfmt_section_span out[4]);
uint32_t numfmt_skip_padding(const wchar* text);
int32_t numfmt_match_currency(const wchar* text, uint32_t* length);
const wchar* numfmt_currency_symbol(int32_t row, uint32_t* flags);
// numfmt_builtin_text (ids 0-49, 14 and 22 by the locale's date order) is declared with the
// workbook's format tables (sheet/engine/workbook.h).

// Format categories of typed input and edit texts.
enum : uint32_t { kCategoryOther = 0, kCategoryDate = 5, kCategoryTime = 6, kCategoryDateTime = 7,
                  kCategoryPercent = 8 };
uint32_t numfmt_category(const wchar* code);

// Rendering: out holds kNumfmtOutSize units; colour gets {flag, red, green, blue} or zeros.
uint32_t numfmt_render(double value, uint8_t date1904, uint32_t width, const font_render* font,
                       const calc_locale* locale, const wchar* code, wchar* out, uint8_t colour[4]);
uint32_t numfmt_render_plain(double value, uint8_t date1904, const calc_locale* locale,
                             const wchar* code, wchar* out, uint8_t colour[4]);
uint32_t numfmt_format_section(double value, numfmt_desc* desc, uint32_t* section_used, wchar* out,
                               uint8_t date1904);
void numfmt_fraction(double value, int32_t max_denominator, int32_t* numerator, int32_t* denominator);
uint32_t numfmt_copy_text(const wchar* text, uint32_t length, wchar* out, uint32_t capacity,
                          uint8_t colour[4]);

}  // namespace sheet
