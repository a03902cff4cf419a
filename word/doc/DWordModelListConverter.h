// The list formats' converter over a loaded .doc document: a level's modifier lists read as
// formats through the document's interpreter, and formats written as modifier lists by the
// property-modifier writers (a font name added to the font table when it is missing).
#pragma once
#include <cstdint>

#include "word/doc/DListFormat.h"

namespace word {

class DWordModel;

class DWordModelListConverter : public IListInfoProvider {
 public:
  explicit DWordModelListConverter(DWordModel* model) : model_(model) {}
  virtual ~DWordModelListConverter() = default;
  QRESULT GetParaFormatOfModifiers(const uint8_t* grpprl, uint32_t length,
                                   DParaFormat* format) override;
  QRESULT GetCharFormatOfModifiers(const uint8_t* grpprl, uint32_t length,
                                   DCharFormat* format) override;
  QRESULT GetModifiersOfCharFormat(const DCharFormat& format, uint8_t* grpprl, uint32_t capacity,
                                   uint32_t* length) override;
  QRESULT GetModifiersOfParaFormat(const DParaFormat& format, uint8_t* grpprl, uint32_t capacity,
                                   uint32_t* length) override;

 private:
  DWordModel* model_;
};

}  // namespace word
