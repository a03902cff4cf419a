/*
 * Classifies one character value by fixed ranges and exceptions, without state, tables or locale.
 */
#include "common/WordSeparator.h"

bool IsWordSeparator(uint32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
      (c >= 128 && c <= 154) || (c >= 161 && c <= 165)) {
    return false;
  }
  return !(c == 39 || c == 31 || c == 0x200C || c == 0x200D || c == 0x2019);
}
