// The sprm and list info providers of the binary model.
#include "word/doc/DWordModelProviders.h"

#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DPx.h"
#include "word/doc/DListTables.h"
#include "word/doc/DStyleSheet.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/DSttbf.h"
#include "word/model/PropertyConversion.h"

namespace word {

IQrnStream* DWordModelSprmInfoProvider::GetDataStream() { return model_->OpenDataStream(); }

IQrnStream* DWordModelSprmInfoProvider::FindDataStream() { return model_->GetDataStream(); }

uint32_t DWordModelSprmInfoProvider::GetListOverrideCount() {
  DLfo* overrides = model_->GetOverrides();
  return overrides != nullptr ? (overrides->GetCount() & 0xFFFF) : 0;
}

uint32_t DWordModelSprmInfoProvider::GetStyleCount() {
  DStsh* styles = model_->GetStylesheet();
  uint32_t count = 0;
  if (styles == nullptr || styles->GetStyleCount(&count) != kOk) return 0;
  return count;
}

QRESULT DWordModelSprmInfoProvider::GetFontIndex(const VString& name, uint16_t* index) {
  DSttbfffn* fonts = model_->GetFontTable();
  if (fonts == nullptr || index == nullptr) return docErrNoEntry;
  std::string narrow;
  for (uint32_t i = 0; i < name.GetLength(); ++i) {
    const uint32_t c = name.GetCharAt(i);
    narrow.push_back(c < 0x100 ? static_cast<char>(c) : '_');
  }
  uint32_t found = 0;
  QRESULT result = fonts->FindOrAddFont(narrow.c_str(), &found);
  if (result == kOk) *index = static_cast<uint16_t>(found);
  return result;
}

QRESULT DWordModelListInfoProvider::GetParaFormatOfModifiers(const uint8_t* modifiers,
                                                             uint32_t length,
                                                             DParaFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  PapRecord pap;
  InitPapRecord(&pap);
  if (modifiers != nullptr && length != 0) {
    QRESULT result =
        ApplyGrpprl(model_->GetSprmInfoProvider(), modifiers, length, &pap, nullptr, nullptr);
    if (result != kOk) return result;
  }
  PapToParagraphFormat(pap, format, false);
  return kOk;
}

QRESULT DWordModelListInfoProvider::GetCharFormatOfModifiers(const uint8_t* modifiers,
                                                             uint32_t length,
                                                             DCharFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  ChpRecord chp;
  model_->ResetCharacterRecord(&chp);
  if (modifiers != nullptr && length != 0) {
    QRESULT result =
        ApplyGrpprl(model_->GetSprmInfoProvider(), modifiers, length, nullptr, &chp, nullptr);
    if (result != kOk) return result;
  }
  ChpToCharacterFormat(chp, format, false);
  const uint32_t font = chp.bytes[kChpFontIndex] | chp.bytes[kChpFontIndex + 1] << 8;
  VString name;
  uint32_t family = 0;
  if (model_->GetFontRecord(font, &family, &name) == kOk) {
    QRESULT result = format->font_name_.Assign(name);
    if (result == kOk) result = format->font_name_.ConvertTo(kVStringWindows1252);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordModelListInfoProvider::GetModifiersOfCharFormat(const DCharFormat& format,
                                                             uint8_t* buffer, uint32_t* length) {
  if (char_writer_ == nullptr) return docErrNotImplemented;
  return char_writer_(model_->GetSprmInfoProvider(), format, buffer, length);
}

QRESULT DWordModelListInfoProvider::GetModifiersOfParaFormat(const DParaFormat& format,
                                                             uint8_t* buffer, uint32_t* length) {
  if (para_writer_ == nullptr) return docErrNotImplemented;
  return para_writer_(model_->GetSprmInfoProvider(), format, buffer, length);
}

}  // namespace word
