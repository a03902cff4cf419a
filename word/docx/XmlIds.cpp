// Decimal relationship ids.
#include "word/docx/XmlIds.h"

#include <cstdlib>
#include <cstring>

#include "word/docx/DocxErrors.h"

namespace word {

// Works on decimal ids as text, so their size is not bound to an integer type.
// KeepLargestDecimalId is fed the ids one by one and keeps the largest in a malloc block the
// caller owns; IncrementDecimalId then turns that same block into the next id.
QRESULT KeepLargestDecimalId(const char* candidate, char** largest) {
  if (candidate == nullptr || largest == nullptr) return kOk;
  size_t length = std::strlen(candidate);
  if (length == 0) return kOk;
  for (size_t i = 0; i < length; ++i) {
    if (candidate[i] < '0' || candidate[i] > '9') return kOk;
  }
  size_t current = *largest != nullptr ? std::strlen(*largest) : 0;
  // Length decides before the digits do: 10 replaces 9, although it would compare smaller as text.
  if (length < current) return kOk;
  if (length == current && std::memcmp(candidate, *largest, length) <= 0) return kOk;
  void* block = std::realloc(*largest, length + 1);
  // A failed realloc leaves *largest valid and unchanged.
  if (block == nullptr) return docxErrOutOfMemory;
  *largest = static_cast<char*>(block);
  std::memcpy(*largest, candidate, length + 1);
  return kOk;
}

QRESULT IncrementDecimalId(char** id) {
  if (id == nullptr) return kOk;
  if (*id == nullptr) {
    char* text = static_cast<char*>(std::malloc(2));
    if (text == nullptr) return docxErrOutOfMemory;
    text[0] = '0';
    text[1] = 0;
    *id = text;
    return kOk;
  }
  size_t length = std::strlen(*id);
  if (length == 0) return kOk;
  char* text = *id;
  size_t i = length;
  while (i > 0 && text[i - 1] == '9') text[--i] = '0';
  // The trailing nines are already zeros, so only the digit before them goes up: 129 became 120
  // and now 130.
  if (i > 0) {
    ++text[i - 1];
    return kOk;
  }
  // Every digit was a 9: one more place, a 1 in front.
  void* block = std::realloc(text, length + 2);
  if (block == nullptr) return docxErrOutOfMemory;
  text = static_cast<char*>(block);
  // The move takes the terminator along: 000 shifts one place and the 1 in front gives 1000.
  std::memmove(text + 1, text, length + 1);
  text[0] = '1';
  *id = text;
  return kOk;
}

}  // namespace word
