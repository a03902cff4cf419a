// DIndirectObject: locating an indirect object's body and its "endobj".
#include "pdf/reader/DIndirectObject.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

DIndirectObject::DIndirectObject()
    : IObject(kTypeIndirectObject),
      factory_(nullptr),
      file_(nullptr),
      xref_(nullptr),
      parser_(nullptr),
      end_offset_(kNotKnown),
      header_offset_(kNotKnown),
      body_offset_(kNotKnown) {}

// Reset gives back the reference on the file.
DIndirectObject::~DIndirectObject() { Reset(); }

// Only the file is reference-counted here; the other pointers are just dropped. Afterwards
// LocateBody returns generalErrNotInitialized until Init is called again.
void DIndirectObject::Reset() {
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
  factory_ = nullptr;
  xref_ = nullptr;
  parser_ = nullptr;
  end_offset_ = kNotKnown;
  header_offset_ = kNotKnown;
  body_offset_ = kNotKnown;
}

// Stores the arguments and reads nothing: the offsets are found when they are first asked for. The
// factory and xref may be null, but the file and parser may not, as the searches use them.
QRESULT DIndirectObject::Init(IQrnClassFactory* factory, DPDFFileStream* file,
                              DPDFXRefManager* xref, DPDFParser* parser,
                              int32_t header_position) {
  if (file == nullptr || parser == nullptr) return generalErrInvalidParameter;
  // Taking the new reference before dropping the old one keeps the file alive when Init is called
  // again with the same file.
  file->AddRef();
  if (file_ != nullptr) file_->Release();
  file_ = file;
  factory_ = factory;
  xref_ = xref;
  parser_ = parser;
  header_offset_ = header_position;
  body_offset_ = kNotKnown;
  end_offset_ = kNotKnown;
  return kOk;
}

QRESULT DIndirectObject::LocateBody() {
  if (file_ == nullptr) return generalErrNotInitialized;
  constexpr int32_t kNotWhite = DPDFFileStream::kClassNotWhite;
  uint8_t b = 0;
  int32_t at = 0;
  // ReadToken looks from the byte after the offset it is given, hence the - 1 to include the
  // header position itself.
  QRESULT result = file_->ReadToken(kNotWhite, 0, header_offset_ - 1, &b, &at);
  if (result != kOk) return result;
  header_offset_ = at;
  // The header may have two numbers, one or none before obj. For "12 0 obj" at 100, the numbers
  // end at 101 and 103 and the o is at 105, so the search for the body starts after the j at 107.
  if (b != 'o') {
    DNumber number;
    int32_t end = 0;
    if ((result = number.Parse(file_, at)) != kOk) return result;
    number.GetEndOffset(&end);
    if ((result = file_->ReadToken(kNotWhite, 0, end, &b, &at)) != kOk) return result;
    if (b != 'o') {
      if ((result = number.Parse(file_, at)) != kOk) return result;
      number.GetEndOffset(&end);
      if ((result = file_->ReadToken(kNotWhite, 0, end, &b, &at)) != kOk) return result;
      if (b != 'o') return pdfErrSyntax;
    }
  }
  // Only the o of obj is tested.
  result = file_->ReadToken(kNotWhite, 0, at + 2, &b, &at);
  if (result != kOk) return result;
  body_offset_ = at;
  return kOk;
}

QRESULT DIndirectObject::GetBodyOffset(int32_t* body) {
  if (body == nullptr) return generalErrInvalidParameter;
  QRESULT result = kOk;
  // A body offset once found is kept. A failed search leaves body_offset_ unchanged, so the next
  // call searches again.
  if (body_offset_ == kNotKnown || body_offset_ == -3) result = LocateBody();
  *body = body_offset_;
  return result;
}

QRESULT DIndirectObject::FindEnd() {
  int32_t body = 0;
  QRESULT result = GetBodyOffset(&body);
  if (result != kOk) return result;
  int32_t end = 0;
  // parser_ is set here: GetBodyOffset has succeeded, which needs the file that Init stores
  // together with the parser.
  if ((result = parser_->SkipObject(body, file_, &end)) != kOk) return result;
  uint8_t b = 0;
  int32_t at = 0;
  if ((result = file_->ReadToken(DPDFFileStream::kClassNotWhite, 0, end, &b, &at)) != kOk) {
    return result;
  }
  uint8_t match = 0;
  if ((result = file_->MatchAt(at, "endobj", &match)) != kOk) return result;
  if (!match) return pdfErrSyntax;
  // End offsets name the last byte of an object, here the j: endobj at 200 ends at 205.
  end_offset_ = at + 5;
  return kOk;
}

QRESULT DIndirectObject::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  QRESULT result = end_offset_ == kNotKnown ? FindEnd() : kOk;
  *end = end_offset_;
  return result;
}

}  // namespace pdf
