// DHexadecimalString: reading <...> strings two digits to a byte.
#include "pdf/reader/DHexadecimalString.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFXRefManager.h"

namespace pdf {

namespace {
// Every byte that is no hexadecimal digit, white space included, counts as 0.
uint8_t HexDigit(uint8_t b) {
  if (b >= '0' && b <= '9') return static_cast<uint8_t>(b - '0');
  if (b >= 'a' && b <= 'f') return static_cast<uint8_t>(b - 'a' + 10);
  if (b >= 'A' && b <= 'F') return static_cast<uint8_t>(b - 'A' + 10);
  return 0;
}
}  // namespace

// After this, GetEndOffset gives kNotKnown until Parse sets the offset again.
void DHexadecimalString::Reset() {
  bytes_.Clear();
  end_offset_ = kNotKnown;
}

QRESULT DHexadecimalString::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

// position is the offset of the opening bracket. The digits are read one pair at a time, and p
// stands on the first digit of a pair at the top of each round.
QRESULT DHexadecimalString::Parse(DPDFFileStream* file, DPDFXRefManager* xref,
                                  int32_t position, int32_t object_number, int32_t generation,
                                  uint8_t decrypt) {
  if (file == nullptr) return generalErrInvalidParameter;
  bytes_.Clear();
  // Stays the result when the data runs out before a closing bracket: the string then ends with
  // the last byte of the file data.
  end_offset_ = file->GetDataSize() - 1;
  for (int32_t p = position + 1;; p += 2) {
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t present = 0;
    QRESULT result = file->GetByte(p, &first, &present);
    if (result != kOk) return result;
    if (!present) break;
    if (first == '>') {
      end_offset_ = p;
      break;
    }
    result = file->GetByte(p + 1, &second, &present);
    if (result != kOk) return result;
    // An odd number of digits is completed with a 0: <4A5> gives the bytes 4A and 50.
    bool last = !present || second == '>';
    uint8_t low = last ? 0 : HexDigit(second);
    if (!bytes_.Append(static_cast<uint8_t>(HexDigit(first) * 16 + low))) {
      return generalErrMemoryError;
    }
    if (last) {
      if (present) end_offset_ = p + 1;
      break;
    }
  }
  // Decryption needs the decoded bytes, not the digits, so it waits until the whole string is
  // read.
  if (decrypt && xref != nullptr && xref->IsEncrypted()) {
    return xref->DecryptBytes(bytes_.MutableBytes(), bytes_.Length(), object_number, generation);
  }
  return kOk;
}

}  // namespace pdf
