// The sprm and list info providers of the binary model.
#include "word/doc/DWordModelProviders.h"
#include "word/doc/DListLevelFormats.h"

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
  return ParaFormatOfModifiers(model_, modifiers, length, format);
}

QRESULT DWordModelListInfoProvider::GetCharFormatOfModifiers(const uint8_t* modifiers,
                                                             uint32_t length,
                                                             DCharFormat* format) {
  return CharFormatOfModifiers(model_, modifiers, length, format);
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
