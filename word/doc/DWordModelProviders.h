// The two small objects through which the property-modifier interpreter and the list manager
// reach a loaded .doc document: DWordModelSprmInfoProvider (the Data stream, the override and
// style counts, the font table) and DWordModelListInfoProvider (formats of modifier lists and
// back).  Both hold the model and own nothing; every answer comes from the model's current
// record objects.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"
#include "word/doc/DListFormat.h"
#include "word/doc/DSprm.h"

class VString;

namespace word {

class DCharFormat;
class DParaFormat;
class DWordModel;

class DWordModelSprmInfoProvider final : public ISprmInfoProvider {
 public:
  explicit DWordModelSprmInfoProvider(DWordModel* model) : model_(model) {}
  // The Data copy; a document without one gets an empty "Data.qrn" first.
  IQrnStream* GetDataStream() override;
  IQrnStream* FindDataStream() override;
  uint32_t GetListOverrideCount() override;
  uint32_t GetStyleCount() override;
  // The font's index in the font table, the font added when it is missing.
  QRESULT GetFontIndex(const VString& name, uint16_t* index) override;

 private:
  DWordModel* model_;
};

// The list formats' converter: a level's modifier lists read as formats through the
// document's interpreter, and formats written as modifier lists by the property-modifier
// writers (a font name added to the font table when it is missing).
class DWordModelListInfoProvider : public IListInfoProvider {
 public:
  explicit DWordModelListInfoProvider(DWordModel* model) : model_(model) {}
  virtual ~DWordModelListInfoProvider() = default;
  QRESULT GetParaFormatOfModifiers(const uint8_t* modifiers, uint32_t length,
                                   DParaFormat* format) override;
  QRESULT GetCharFormatOfModifiers(const uint8_t* modifiers, uint32_t length,
                                   DCharFormat* format) override;
  QRESULT GetModifiersOfCharFormat(const DCharFormat& format, uint8_t* grpprl, uint32_t capacity,
                                   uint32_t* length) override;
  QRESULT GetModifiersOfParaFormat(const DParaFormat& format, uint8_t* grpprl, uint32_t capacity,
                                   uint32_t* length) override;

 private:
  DWordModel* model_;
};

}  // namespace word
