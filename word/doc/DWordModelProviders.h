// The two small objects through which the property-modifier interpreter and the list manager
// reach a loaded .doc document: DWordModelSprmInfoProvider (the Data stream, the override and
// style counts, the font table) and DWordModelListInfoProvider (formats of modifier lists and
// back).  Both hold the model and own nothing; every answer comes from the model's current
// record objects.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"
#include "word/doc/DSprm.h"

class VString;

namespace word {

class DCharFormat;
class DParaFormat;
class DWordModel;

class IListInfoProvider {
 public:
  // A fresh paragraph record with the modifiers applied, as a format value.
  virtual QRESULT GetParaFormatOfModifiers(const uint8_t* modifiers, uint32_t length,
                                           DParaFormat* format) = 0;
  // A fresh character record with the modifiers applied, as a format value with its font name.
  virtual QRESULT GetCharFormatOfModifiers(const uint8_t* modifiers, uint32_t length,
                                           DCharFormat* format) = 0;
  // The modifiers of a format's specified attributes (buffer of 255 or 488 bytes).
  virtual QRESULT GetModifiersOfCharFormat(const DCharFormat& format, uint8_t* buffer,
                                           uint32_t* length) = 0;
  virtual QRESULT GetModifiersOfParaFormat(const DParaFormat& format, uint8_t* buffer,
                                           uint32_t* length) = 0;

 protected:
  ~IListInfoProvider() = default;
};

class DWordModelSprmInfoProvider : public ISprmInfoProvider {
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

class DWordModelListInfoProvider : public IListInfoProvider {
 public:
  explicit DWordModelListInfoProvider(DWordModel* model) : model_(model) {}
  QRESULT GetParaFormatOfModifiers(const uint8_t* modifiers, uint32_t length,
                                   DParaFormat* format) override;
  QRESULT GetCharFormatOfModifiers(const uint8_t* modifiers, uint32_t length,
                                   DCharFormat* format) override;
  // The modifier writers are bound by SetWriters; without them 0x73700FE.
  QRESULT GetModifiersOfCharFormat(const DCharFormat& format, uint8_t* buffer,
                                   uint32_t* length) override;
  QRESULT GetModifiersOfParaFormat(const DParaFormat& format, uint8_t* buffer,
                                   uint32_t* length) override;
  using CharWriter = QRESULT (*)(ISprmInfoProvider*, const DCharFormat&, uint8_t*, uint32_t*);
  using ParaWriter = QRESULT (*)(ISprmInfoProvider*, const DParaFormat&, uint8_t*, uint32_t*);
  void SetWriters(CharWriter chars, ParaWriter paragraphs) {
    char_writer_ = chars;
    para_writer_ = paragraphs;
  }

 private:
  DWordModel* model_;
  CharWriter char_writer_ = nullptr;
  ParaWriter para_writer_ = nullptr;
};

}  // namespace word
