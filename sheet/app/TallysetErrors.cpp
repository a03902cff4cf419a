/*
 * Turns a result code into a message box with a stop icon. ErrorStringsFor picks a pair of string
 * resource ids by code, and ShowError loads both from the given module before it opens the box, so
 * a missing string means no box at all rather than a half-filled one.
 */
#include "sheet/app/TallysetErrors.h"

#include <cstdio>
#include <string>

#include "host/dialogs/Dialogs.h"
#include "host/resources/Resources.h"

namespace tallyset {

namespace {

struct ErrorRow {
  uint32_t code;
  ErrorStrings strings;
};

// Caption 172 is the program's own name.
constexpr ErrorRow kErrors[] = {
    {0x7370001, {43, 44}},   {0x7370007, {201, 201}}, {0x73700FF, {39, 40}},   {0x7370201, {39, 40}},
    {0x7371701, {168, 170}}, {0x7371702, {168, 169}}, {0x737170A, {172, 203}}, {0x737170C, {172, 203}},
    {0x737170D, {172, 203}}, {0x737170B, {172, 202}}, {0x7371712, {172, 177}}, {0x7371713, {172, 178}},
    {0x7371714, {172, 165}}, {0x7371715, {172, 1245}}, {0x7371728, {172, 164}}, {0x7371716, {172, 209}},
    {0x7371717, {172, 166}}, {0x7371718, {172, 167}}, {0x7371719, {173, 194}}, {0x737171A, {195, 196}},
    {0x737171B, {172, 179}}, {0x737171C, {172, 180}}, {0x737171D, {172, 181}}, {0x737171F, {172, 200}},
    {0x7371720, {172, 200}}, {0x7371722, {172, 199}}, {0x7371723, {197, 198}}, {0x7371726, {47, 48}},
    {0x7371727, {204, 205}}, {0x737172A, {168, 171}}, {0x7371731, {197, 206}}, {0x7371732, {32, 31}},
    {0x7371735, {210, 211}}, {0x7371736, {129, 130}}, {0x7371737, {168, 1243}}, {0x737173B, {672, 673}},
    {0x7371740, {168, 1520}},
    // A full storage, as the host's files report it (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL).
    {112, {45, 46}},         {39, {45, 46}},
};

// LoadStringW returns the number of characters copied, at most 511 here because the buffer also
// holds the terminator. On failure the output string is left untouched.
bool Load(HINSTANCE module, uint32_t id, std::u16string* out) {
  WCHAR buffer[512] = {};
  int n = LoadStringW(module, id, buffer, 512);
  if (n <= 0) return false;
  out->assign(buffer, size_t(n));
  return true;
}

}  // namespace

ErrorStrings ErrorStringsFor(uint32_t code, uint32_t parse_kind) {
  // Kinds 1 to 12 map to the consecutive texts 182 to 193. This test has to come before the table,
  // whose row for the same code holds the general pair 47 and 48.
  if (code == 0x7371726 && parse_kind >= 1 && parse_kind <= 12) return ErrorStrings{172, 182 + parse_kind - 1};
  for (const ErrorRow& row : kErrors)
    if (row.code == code) return row.strings;
  return ErrorStrings{0, 0};
}

bool ShowError(HINSTANCE module, uint32_t code, uint32_t parse_kind, HWND owner) {
  ErrorStrings strings = ErrorStringsFor(code, parse_kind);
  if (strings.caption == 0) return false;
  std::u16string caption, text;
  if (!Load(module, strings.caption, &caption) || !Load(module, strings.text, &text)) return false;
  // Text 48 ends with the code as bare lowercase hex, so 0x7371726 appends "7371726". Eight digits
  // and the terminator are the longest case, well within 16.
  if (strings.text == 48) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    for (const char* p = hex; *p != 0; ++p) text += char16_t(*p);
  }
  MessageBoxW(owner, text.c_str(), caption.c_str(), MB_ICONHAND);
  return true;
}

}  // namespace tallyset
