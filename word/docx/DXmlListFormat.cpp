// The list format of a package: its levels' storage.
#include "word/docx/DXmlListFormat.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "word/docx/DocxErrors.h"

namespace word {

DXmlListFormat::DXmlListFormat(const DXmlStylesPart* styles, const DXmlFontsPart* fonts,
                               DXmlNumbersPart* numbering)
    : styles_(styles), fonts_(fonts), numbering_(numbering) {}

DXmlListFormat::~DXmlListFormat() { FreeLevels(); }

uint32_t DXmlListFormat::Release() {
  if (references_ != 0) --references_;
  uint32_t left = references_;
  if (left == 0) delete this;
  return left;
}

void DXmlListFormat::FreeLevels() {
  for (DXmlListLevel& level : levels_) {
    std::free(level.text);
    delete level.paragraph;
    delete level.character;
    level = {};
  }
}

QRESULT DXmlListFormat::SetLevelText(uint32_t level, const char16_t* text, uint16_t length) {
  if (level >= kListLevels) return docxErrOutOfMemory;
  char16_t* copy = static_cast<char16_t*>(std::malloc((size_t{length} + 1) * sizeof(char16_t)));
  if (copy == nullptr) return docxErrOutOfMemory;
  if (length != 0) std::memcpy(copy, text, length * sizeof(char16_t));
  copy[length] = 0;
  std::free(levels_[level].text);
  levels_[level].text = copy;
  levels_[level].text_length = length;
  return kOk;
}

QRESULT DXmlListFormat::MakeFormats() {
  for (DXmlListLevel& level : levels_) {
    if (level.paragraph == nullptr) level.paragraph = new (std::nothrow) DParaFormat();
    if (level.character == nullptr) level.character = new (std::nothrow) DCharFormat();
    if (level.paragraph == nullptr || level.character == nullptr) return docxErrOutOfMemory;
  }
  return kOk;
}

}  // namespace word
