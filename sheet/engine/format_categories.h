// The number-format dialog's categories: a choice of category and options turned into a
// number-format code, keeping the cell's own code when the choice is the cell's own category.
#pragma once

#include <cstdint>

#include "sheet/engine/wide_string.h"

namespace sheet {

enum : uint32_t {
  kFmtcatGeneral = 1,
  kFmtcatNumber = 2,
  kFmtcatCurrency = 3,
  kFmtcatDate = 4,
  kFmtcatTime = 5,
  kFmtcatPercentage = 6,
  kFmtcatScientific = 7,
  kFmtcatText = 8,
};

struct fmtcat_choice {
  uint32_t kind;  // 0 or 1 General, 2 .. 8 as above
  uint8_t decimals;
  uint8_t thousands;
  uint8_t negative_red;
  uint8_t negative_parentheses;
  uint32_t currency;  // index into the currency table; -1 or 69 and above: "$"
  uint32_t date_style;
  uint32_t time_style;
};

// The longest text built: a currency symbol, 255 decimals twice, and the signs around them.
constexpr uint32_t kFmtcatTextRoom = 600;

struct fmtcat_model {
  fmtcat_choice start;
  fmtcat_choice last;
  const wchar* own_text;  // the cell's own format code (not owned)
  uint8_t custom;
  wchar text[kFmtcatTextRoom];
};

// The currency table's symbol text and flags (bit 0 symbol after, bit 1 escaped space); an
// index past the table gives "$".
const wchar* fmtcat_currency_symbol(uint32_t index, uint32_t* flags);
int fmtcat_equal(const fmtcat_choice* a, const fmtcat_choice* b);
void fmtcat_build(fmtcat_model* model, const fmtcat_choice* choice);
void fmtcat_text(const fmtcat_model* model, const wchar** out);

}  // namespace sheet
