// The list formats' converter of a loaded .doc document, and the level formats of modifier
// lists that it shares with the model's list info provider.
#include "word/doc/DWordModelListConverter.h"

#include <cstring>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DListLevelFormats.h"
#include "word/doc/DPx.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/DWordModel.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/PropertyConversion.h"

namespace word {

// Turns modifier lists into paragraph and character formats, and formats back into modifier lists.
// Reading fills a default property record, applies the list to it through the model's sprm
// provider, then converts the record to a format. The two free functions hold that path, and the
// converter's reading methods only pass their model to them. Writing builds the whole list in a
// local buffer, then copies what fits to the caller.
QRESULT ParaFormatOfModifiers(DWordModel* model, const uint8_t* modifiers, uint32_t length,
                              DParaFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  PapRecord pap;
  InitPapRecord(&pap);
  // A null or empty list is no error: the format then describes the default record alone.
  if (modifiers != nullptr && length != 0) {
    QRESULT result =
        ApplyGrpprl(model->GetSprmInfoProvider(), modifiers, length, &pap, nullptr, nullptr);
    if (result != kOk) return result;
  }
  PapToParagraphFormat(pap, format, false);
  return kOk;
}

// Starts from the model's reset record, which carries the stylesheet's standard fonts, so a list
// that sets no font still yields one of the document's.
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
  // The font index is stored low byte first: bytes 02 01 give 0x0102, or 258.
  const uint32_t font = chp.bytes[kChpFontIndex] | chp.bytes[kChpFontIndex + 1] << 8;
  VString name;
  uint32_t family = 0;
  // An index without a font record is tolerated: the name stays as the conversion above left it
  // and the call still succeeds. Failing to store or convert a name that was found does end the
  // call.
  if (model->GetFontRecord(font, &family, &name) == kOk) {
    QRESULT result = format->font_name_.Assign(name);
    if (result == kOk) result = format->font_name_.ConvertTo(kVStringWindows1252);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordModelListConverter::GetParaFormatOfModifiers(const uint8_t* grpprl, uint32_t length,
                                                          DParaFormat* format) {
  return ParaFormatOfModifiers(model_, grpprl, length, format);
}

QRESULT DWordModelListConverter::GetCharFormatOfModifiers(const uint8_t* grpprl, uint32_t length,
                                                          DCharFormat* format) {
  return CharFormatOfModifiers(model_, grpprl, length, format);
}

QRESULT DWordModelListConverter::GetModifiersOfCharFormat(const DCharFormat& format,
                                                          uint8_t* grpprl, uint32_t capacity,
                                                          uint32_t* length) {
  if (grpprl == nullptr || length == nullptr) return generalErrInvalidParameter;
  // The builder takes a format it may change, so it gets a copy and the caller's stays untouched.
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
  // The length reports the bytes copied, not the bytes built: 30 built for a capacity of 20 gives
  // 20.
  if (*length != 0) std::memcpy(grpprl, out, *length);
  return kOk;
}

QRESULT DWordModelListConverter::GetModifiersOfParaFormat(const DParaFormat& format,
                                                          uint8_t* grpprl, uint32_t capacity,
                                                          uint32_t* length) {
  if (grpprl == nullptr || length == nullptr) return generalErrInvalidParameter;
  uint8_t out[kMaximumProperties];
  uint16_t count = 0;
  QRESULT result = BuildParagraphGrpprl(format, out, &count, nullptr, nullptr);
  if (result != kOk) return result;
  *length = count < capacity ? count : capacity;
  if (*length != 0) std::memcpy(grpprl, out, *length);
  return kOk;
}

}  // namespace word
