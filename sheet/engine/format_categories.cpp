// Number-format codes built from the dialog's categories.
#include "sheet/engine/format_categories.h"

#include <cstring>

namespace sheet {

namespace {

struct Currency {
  const char16_t* symbol;
  uint8_t flags;
};

const Currency kCurrencies[kFmtcatCurrencies] = {
    {u"$", 0}, {u"[$$-1004]", 0}, {u"[$$-C09]", 0}, {u"[$$-1009]", 0}, {u"[$$-2409]", 0},
    {u"[$$-1409]", 0}, {u"[$$-409]", 0}, {u"[$$-C0C]", 3}, {u"[$$-83E]", 0}, {u"[$$-2C0A]", 2},
    {u"[$$-340A]", 2}, {u"[$$-240A]", 2}, {u"[$$-300A]", 2}, {u"[$$-440A]", 0}, {u"[$$-80A]", 0},
    {u"[$$-500A]", 2}, {u"[$\u00A3-809]", 0}, {u"[$\u00A3-452]", 0}, {u"[$\u00A5-411]", 0},
    {u"[$\u20AC-42D]", 3}, {u"[$\u20AC-403]", 3}, {u"[$\u20AC-813]", 3}, {u"[$\u20AC-413]", 2},
    {u"[$\u20AC-1809]", 0}, {u"[$\u20AC-2]", 2}, {u"[$\u20AC-1]", 3}, {u"[$\u20AC-40B]", 3},
    {u"[$\u20AC-80C]", 3}, {u"[$\u20AC-40C]", 3}, {u"[$\u20AC-140C]", 3}, {u"[$\u20AC-180C]", 3},
    {u"[$\u20AC-456]", 2}, {u"[$\u20AC-C07]", 2}, {u"[$\u20AC-407]", 3}, {u"[$\u20AC-1007]", 3},
    {u"[$\u20AC-408]", 3}, {u"[$\u20AC-410]", 2}, {u"[$\u20AC-816]", 3}, {u"[$\u20AC-243B]", 3},
    {u"[$\u20AC-C3B]", 3}, {u"[$\u20AC-203B]", 3}, {u"[$\u20AC-C0A]", 3}, {u"[$\u20AC-40A]", 3},
    {u"[$\u20AC-81D]", 3}, {u"[$CHF-1407]", 2}, {u"[$Ft-40E]", 3}, {u"[$HK$-C04]", 0},
    {u"[$kr-406]", 2}, {u"[$kr-425]", 3}, {u"[$kr-438]", 2}, {u"[$kr-414]", 2},
    {u"[$kr-814]", 2}, {u"[$kr-41D]", 3}, {u"[$kr.-40F]", 3}, {u"[$Lm-43A]", 0},
    {u"[$Ls-426]", 2}, {u"[$Lt-427]", 3}, {u"[$NT$-404]", 0}, {u"[$P-1404]", 0},
    {u"[$Php-3409]", 0}, {u"[$R-1C09]", 2}, {u"[$R-43E]", 0}, {u"[$R$ -416]", 0},
    {u"[$SFr.-100C]", 2}, {u"[$SFr.-807]", 2}, {u"[$SFr.-810]", 2}, {u"[$SIT-424]", 3},
    {u"[$TL-41F]", 3}, {u"[$z\u0142-415]", 3},
};

const char16_t* const kDates[8] = {u"M/D", u"M/D/YY", u"MM/DD/YY", u"M/D/YYYY",
                                   u"D/M", u"D/M/YY", u"DD/MM/YY", u"DD/MM/YYYY"};
const char16_t* const kTimes[8] = {u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm",    u"h:mm:ss",
                                   u"hh:mm:ss",   u"hh:mm:ss AM/PM", u"[h]:mm", u"[h]:mm:ss"};

// A text under construction in the model's buffer; what does not fit is cut.
struct Out {
  wchar* text;
  uint32_t n = 0;
  void Put(const char16_t* s) {
    while (*s != 0 && n + 1 < kFmtcatTextRoom) text[n++] = *s++;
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
  if (Kind(c->kind) == kFmtcatCurrency) symbol = fmtcat_currency_symbol(c->currency, &flags);
  if (symbol != nullptr && !(flags & 1)) {
    o.Put(symbol);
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
  if (index >= kFmtcatCurrencies) index = 0;  // -1 and past the table: "$"
  *flags = kCurrencies[index].flags;
  return kCurrencies[index].symbol;
}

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
  if (fmtcat_equal(c, &m->last)) return;
  m->last = *c;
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
      if (c->negative_parentheses) o.Put(u"_)");
      if (!c->negative_red && !c->negative_parentheses) break;
      o.Put(u";");
      if (c->negative_red) o.Put(u"[Red]");
      if (c->negative_parentheses) o.Put(u"(");
      Positive(o, c);
      if (c->negative_parentheses) o.Put(u")");
      break;
    }
    case kFmtcatDate:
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

void fmtcat_text(const fmtcat_model* m, const wchar** out) { *out = m->custom ? m->text : m->own_text; }

}  // namespace sheet
