/*
 * Fills a calc_locale block with heap-allocated texts and the user's locale characters, and frees
 * the texts again. Loading and freeing walk the block through one template, so both touch the same
 * pointers. LoadUiStrings overwrites pointers without freeing them, so a filled block must go
 * through FreeUiStrings before it is loaded again.
 */
#include "sheet/app/TallysetTexts.h"

#include <cstdlib>

#include "host/resources/Resources.h"
#include "host/system/SystemInfo.h"

namespace tallyset {

namespace {

constexpr int kTextCharacters = 64;

// The block's texts by the string ids they come from, in the order they are loaded.
template <typename Visit>
void ForEachText(sheet::calc_locale* block, Visit visit) {
  // The id runs on from group to group, so adding or reordering a text shifts the strings of those
  // after it, up to chart_prefix.
  UINT id = 54;
  for (auto& day : block->weekday_names)
    for (auto& text : day) visit(text, id++);
  for (auto& month : block->month_names)
    for (auto& text : month) visit(text, id++);
  for (auto& text : block->default_sheet_names) visit(text, id++);
  visit(block->sheet_prefix, id++);
  visit(block->chart_prefix, id++);
  for (UINT n = 0; n < 380; ++n) visit(block->function_names[n], 500 + n);
  id = 109;
  for (auto& text : block->error_texts) visit(text, id++);
  visit(block->true_text, 116);
  visit(block->false_text, 117);
}

// The first character of a locale value, 0 when it cannot be read.
char16_t LocaleCharacter(LCTYPE type) {
  WCHAR value[10] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, value, 10) <= 0) return 0;
  return value[0];
}

}  // namespace

uint32_t LoadUiStrings(sheet::calc_locale* block, HINSTANCE module) {
  uint32_t rc = 0;
  ForEachText(block, [&](const char16_t*& text, UINT id) {
    // After a failed allocation the remaining pointers keep what they held, so the block must
    // start with null pointers for FreeUiStrings to work on it.
    if (rc != 0) return;
    auto* buffer = static_cast<WCHAR*>(std::calloc(kTextCharacters, sizeof(WCHAR)));
    if (buffer == nullptr) {
      rc = 0x7370001;
      return;
    }
    if (module != nullptr && LoadStringW(module, id, buffer, kTextCharacters) <= 0) buffer[0] = 0;
    text = buffer;
  });
  if (rc != 0) return rc;
  char16_t date = LocaleCharacter(LOCALE_SDATE);
  char16_t time = LocaleCharacter(LOCALE_STIME);
  block->group_separator = LocaleCharacter(LOCALE_STHOUSAND);
  block->decimal_separator = LocaleCharacter(LOCALE_SDECIMAL);
  char16_t order = LocaleCharacter(LOCALE_ILDATE);
  char16_t clock = LocaleCharacter(LOCALE_ITIME);
  // A 0 from an unreadable setting ends as the slash here and as the colon below.
  block->date_separator = date == u'.' || date == u'-' ? date : u'/';
  block->time_separator = time == u',' || time == u'.' ? time : u':';
  block->date_order = order == u'1' ? 1 : order == u'2' ? 2 : 0;
  block->hour24 = clock == u'1' ? 1 : 0;
  block->currency_row = 0;
  // A system that reports no separators keeps the conventions the texts are written in.
  if (block->decimal_separator == 0) block->decimal_separator = u'.';
  // Needs the decimal separator settled first: a decimal comma gives a full stop, anything else a
  // comma.
  if (block->group_separator == 0) block->group_separator = block->decimal_separator == u',' ? u'.' : u',';
  return 0;
}

void FreeUiStrings(sheet::calc_locale* block) {
  ForEachText(block, [](const char16_t*& text, UINT) {
    std::free(const_cast<char16_t*>(text));
    text = nullptr;
  });
}

}  // namespace tallyset
