// The sprm and list info providers of the binary model.
#include "word/doc/DWordModelProviders.h"
#include "word/doc/DListLevelFormats.h"

#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DPx.h"
#include "word/doc/DListTables.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/DStyleSheet.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/DSttbf.h"
#include "word/model/PropertyConversion.h"

namespace word {

// Answers the interpreter's questions about a document and converts between modifier lists and
// format objects. Reading a list fills a default record, applies the list to it with ApplyGrpprl
// and turns the record into a format. Writing goes the other way: a list is built in a local
// buffer and copied out up to the caller's capacity. The list provider's two reading methods
// forward to free functions that need only a model. Looking up a font is not a pure query, since
// it can add the font to the table.
IQrnStream* DWordModelSprmInfoProvider::GetDataStream() { return model_->OpenDataStream(); }

// The names cross: this maps to the model's GetDataStream, while the provider's own GetDataStream
// maps to OpenDataStream.
IQrnStream* DWordModelSprmInfoProvider::FindDataStream() { return model_->GetDataStream(); }

uint32_t DWordModelSprmInfoProvider::GetListOverrideCount() {
  // A model without overrides counts as having none; otherwise the low 16 bits of the count are
  // the answer.
  DLfo* overrides = model_->GetOverrides();
  return overrides != nullptr ? (overrides->GetCount() & 0xFFFF) : 0;
}

uint32_t DWordModelSprmInfoProvider::GetStyleCount() {
  DStsh* styles = model_->GetStylesheet();
  uint32_t count = 0;
  // A missing style sheet and a failed count look alike to the caller: zero styles.
  if (styles == nullptr || styles->GetStyleCount(&count) != kOk) return 0;
  return count;
}

QRESULT DWordModelSprmInfoProvider::GetFontIndex(const VString& name, uint16_t* index) {
  DSttbfffn* fonts = model_->GetFontTable();
  if (fonts == nullptr || index == nullptr) return docErrNoEntry;
  std::string narrow;
  for (uint32_t i = 0; i < name.GetLength(); ++i) {
    // The table is searched by a one-byte name, so a character from 0x100 up becomes an
    // underscore: U+0041 U+4E00 is looked up as "A_".
    const uint32_t c = name.GetCharAt(i);
    narrow.push_back(c < 0x100 ? static_cast<char>(c) : '_');
  }
  uint32_t found = 0;
  QRESULT result = fonts->FindOrAddFont(narrow.c_str(), &found);
  // The caller's index is written on success alone and keeps its old value after a failure.
  if (result == kOk) *index = static_cast<uint16_t>(found);
  return result;
}

QRESULT ParaFormatOfModifiers(DWordModel* model, const uint8_t* modifiers, uint32_t length,
                              DParaFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  // The list is applied to default properties, not to a style, so an empty or null list yields the
  // format of a default paragraph.
  PapRecord pap;
  InitPapRecord(&pap);
  if (modifiers != nullptr && length != 0) {
    QRESULT result =
        ApplyGrpprl(model->GetSprmInfoProvider(), modifiers, length, &pap, nullptr, nullptr);
    // Leaving before the conversion keeps the caller's format untouched when the list cannot be
    // applied.
    if (result != kOk) return result;
  }
  PapToParagraphFormat(pap, format, false);
  return kOk;
}

QRESULT CharFormatOfModifiers(DWordModel* model, const uint8_t* modifiers, uint32_t length,
                              DCharFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  ChpRecord chp;
  model->ResetCharacterRecord(&chp);
  if (modifiers != nullptr && length != 0) {
    QRESULT result =
        ApplyGrpprl(model->GetSprmInfoProvider(), modifiers, length, nullptr, &chp, nullptr);
    if (result != kOk) return result;
  }
  ChpToCharacterFormat(chp, format, false);
  // The index is stored low byte first: bytes 05 01 give 0x0105, font 261.
  const uint32_t font = chp.bytes[kChpFontIndex] | chp.bytes[kChpFontIndex + 1] << 8;
  VString name;
  uint32_t family = 0;
  // The record holds a font number but a format holds a name. A number the font table cannot
  // resolve is no error; the name is then left as the conversion above made it.
  if (model->GetFontRecord(font, &family, &name) == kOk) {
    QRESULT result = format->font_name_.Assign(name);
    if (result == kOk) result = format->font_name_.ConvertTo(kVStringWindows1252);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordModelListInfoProvider::GetParaFormatOfModifiers(const uint8_t* grpprl, uint32_t length,
                                                          DParaFormat* format) {
  return ParaFormatOfModifiers(model_, grpprl, length, format);
}

QRESULT DWordModelListInfoProvider::GetCharFormatOfModifiers(const uint8_t* grpprl, uint32_t length,
                                                          DCharFormat* format) {
  return CharFormatOfModifiers(model_, grpprl, length, format);
}

QRESULT DWordModelListInfoProvider::GetModifiersOfCharFormat(const DCharFormat& format,
                                                          uint8_t* grpprl, uint32_t capacity,
                                                          uint32_t* length) {
  if (grpprl == nullptr || length == nullptr) return generalErrInvalidParameter;
  // The builder takes a non-const pointer, so it works on a copy and the caller's format stays
  // unchanged.
  DCharFormat copy;
  QRESULT result = copy.Assign(format);
  uint8_t out[kMaximumProperties];
  uint16_t count = 0;
  if (result == kOk) {
    result = BuildCharacterGrpprl(&copy, model_->GetSprmInfoProvider(), out, &count, nullptr,
                                  nullptr);
  }
  if (result != kOk) return result;
  *length = count < capacity ? count : capacity;
  if (*length != 0) std::memcpy(grpprl, out, *length);
  return kOk;
}

QRESULT DWordModelListInfoProvider::GetModifiersOfParaFormat(const DParaFormat& format,
                                                          uint8_t* grpprl, uint32_t capacity,
                                                          uint32_t* length) {
  if (grpprl == nullptr || length == nullptr) return generalErrInvalidParameter;
  uint8_t out[kMaximumProperties];
  uint16_t count = 0;
  // Unlike the character writer, this one needs no provider.
  QRESULT result = BuildParagraphGrpprl(format, out, &count, nullptr, nullptr);
  if (result != kOk) return result;
  *length = count < capacity ? count : capacity;
  if (*length != 0) std::memcpy(grpprl, out, *length);
  return kOk;
}

}  // namespace word
