// DHexadecimalString: a hexadecimal string <...>, its digit pairs decoded.
#pragma once

#include "pdf/reader/IObject.h"
#include "pdf/reader/PDFText.h"

namespace pdf {

class DPDFFileStream;
class DPDFXRefManager;

class DHexadecimalString : public IObject {
 public:
  DHexadecimalString() : IObject(kTypeHexadecimalString), end_offset_(kNotKnown) {}
  void Reset() override;
  QRESULT GetEndOffset(int32_t* end) override;
  // Decrypts the bytes with the object's key when the decrypt flag is set and the document
  // is encrypted.
  QRESULT Parse(DPDFFileStream* file, DPDFXRefManager* xref, int32_t position,
                int32_t object_number, int32_t generation, uint8_t decrypt);
  const uint8_t* GetBytes() const { return bytes_.Bytes(); }
  uint32_t GetLength() const { return bytes_.Length(); }

 private:
  int32_t end_offset_;
  PDFText<20, 500> bytes_;
};

}  // namespace pdf
