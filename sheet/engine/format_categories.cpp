// Number-format codes built from the dialog's categories.
#include "sheet/engine/format_categories.h"

#include <cstring>

#include "sheet/formula/number_format.h"

namespace sheet {

namespace {

// Indexed by date_style: the month comes first in styles 0 to 3, the day in 4 to 7.
const char16_t* const kDates[8] = {u"M/D", u"M/D/YY", u"MM/DD/YY", u"M/D/YYYY",
                                   u"D/M", u"D/M/YY", u"DD/MM/YY", u"DD/MM/YYYY"};
// Indexed by time_style; the bracketed hours in the last two count elapsed time past 24.
const char16_t* const kTimes[8] = {u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm",    u"h:mm:ss",
                                   u"hh:mm:ss",   u"hh:mm:ss AM/PM", u"[h]:mm", u"[h]:mm:ss"};

// A text under construction in the model's buffer; what does not fit is cut.
struct Out {
  wchar* text;
  uint32_t n = 0;
  void Put(const char16_t* s) {
    while (*s != 0 && n + 1 < kFmtcatTextRoom) text[n++] = *s++;
    // Terminating after each piece keeps the text usable at every step; the loop above leaves room
    // for this zero.
    text[n] = 0;
  }
  void Zeros(uint32_t decimals) {
    for (uint32_t i = 0; i < decimals; ++i) Put(u"0");
  }
};

uint32_t Kind(uint32_t kind) { return kind == 0 ? kFmtcatGeneral : kind; }

// The positive part of a number or currency format.
void Positive(Out& o, const fmtcat_choice* c) {
  uint32_t flags = 0;
  const wchar* symbol = nullptr;
  // symbol stays null for a plain number, which switches off both symbol branches below.
  if (Kind(c->kind) == kFmtcatCurrency) symbol = fmtcat_currency_symbol(c->currency, &flags);
  if (symbol != nullptr && !(flags & 1)) {
    o.Put(symbol);
    // The backslash makes the space a literal character of the format code.
    if (flags & 2) o.Put(u"\\ ");
  }
  o.Put(Kind(c->kind) == kFmtcatCurrency || c->thousands ? u"#,##0" : u"0");
  if (c->decimals > 0) {
    o.Put(u".");
    o.Zeros(c->decimals);
  }
  if (symbol != nullptr && (flags & 1)) {
    if (flags & 2) o.Put(u"\\ ");
    o.Put(symbol);
  }
}

}  // namespace

const wchar* fmtcat_currency_symbol(uint32_t index, uint32_t* flags) {
  if (index >= kCurrencyRows) index = 0;  // -1 and past the table: "$"
  return numfmt_currency_symbol(int32_t(index), flags);
}

// Compares just the options that the category uses, so two General choices with different decimals
// are equal, and kinds 0 and 1 count as the same.
int fmtcat_equal(const fmtcat_choice* a, const fmtcat_choice* b) {
  uint32_t k = Kind(a->kind);
  if (k != Kind(b->kind)) return 0;
  if ((k == kFmtcatNumber || k == kFmtcatCurrency || k == kFmtcatPercentage ||
       k == kFmtcatScientific) &&
      a->decimals != b->decimals)
    return 0;
  if ((k == kFmtcatNumber || k == kFmtcatCurrency) &&
      (a->negative_red != b->negative_red || a->negative_parentheses != b->negative_parentheses))
    return 0;
  if (k == kFmtcatNumber && a->thousands != b->thousands) return 0;
  if (k == kFmtcatCurrency && a->currency != b->currency) return 0;
  if (k == kFmtcatDate && a->date_style != b->date_style) return 0;
  if (k == kFmtcatTime && a->time_style != b->time_style) return 0;
  return 1;
}

void fmtcat_build(fmtcat_model* m, const fmtcat_choice* c) {
  // An unchanged choice keeps the present result, so last and custom must be set to matching
  // values before the first call.
  if (fmtcat_equal(c, &m->last)) return;
  m->last = *c;
  // Returning to the starting choice brings back the cell's own code, which may hold details that
  // the options cannot express.
  if (fmtcat_equal(c, &m->start)) {
    m->custom = 0;
    return;
  }
  m->custom = 1;
  Out o{m->text};
  m->text[0] = 0;
  switch (Kind(c->kind)) {
    case kFmtcatNumber:
    case kFmtcatCurrency: {
      Positive(o, c);
      // Reserves the width of a closing parenthesis, so positive numbers line up with negative
      // ones in parentheses.
      if (c->negative_parentheses) o.Put(u"_)");
      // Without a second section the one format serves negatives too. With two decimals,
      // thousands, red and parentheses the whole text is #,##0.00_);[Red](#,##0.00).
      if (!c->negative_red && !c->negative_parentheses) break;
      o.Put(u";");
      if (c->negative_red) o.Put(u"[Red]");
      if (c->negative_parentheses) o.Put(u"(");
      Positive(o, c);
      if (c->negative_parentheses) o.Put(u")");
      break;
    }
    case kFmtcatDate:
      // A style past the table falls back to the first entry.
      o.Put(kDates[c->date_style < 8 ? c->date_style : 0]);
      o.Put(u";@");
      break;
    case kFmtcatTime:
      o.Put(kTimes[c->time_style < 8 ? c->time_style : 0]);
      o.Put(u";@");
      break;
    case kFmtcatPercentage:
      o.Put(u"0");
      if (c->decimals > 0) {
        o.Put(u".");
        o.Zeros(c->decimals);
      }
      o.Put(u"%");
      break;
    case kFmtcatScientific:
      o.Put(u"0.");
      // Two decimals give 0.00E+00.
      o.Zeros(c->decimals);
      o.Put(u"E+00");
      break;
    case kFmtcatText:
      o.Put(u"@");
      break;
    default:
      o.Put(u"General");
      break;
  }
}

// The result points into the model or at the borrowed own_text, so it is not the caller's to free,
// and a later fmtcat_build may overwrite the built text.
void fmtcat_text(const fmtcat_model* m, const wchar** out) { *out = m->custom ? m->text : m->own_text; }

}  // namespace sheet
