// DLiteralString: reading (...) strings with nested parentheses and backslash escapes.
#include "pdf/reader/DLiteralString.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFXRefManager.h"

namespace pdf {

void DLiteralString::Reset() {
  bytes_.Clear();
  end_offset_ = kNotKnown;
}

QRESULT DLiteralString::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

// position is the offset of the opening parenthesis, which the loop reads itself so that it is
// counted in opens.
QRESULT DLiteralString::Parse(DPDFFileStream* file, DPDFXRefManager* xref, int32_t position,
                              int32_t object_number, int32_t generation, uint8_t decrypt) {
  if (file == nullptr) return generalErrInvalidParameter;
  bytes_.Clear();
  int32_t opens = 0;
  int32_t closes = 0;
  int32_t p = position;
  uint8_t b = 0;
  uint8_t present = 0;
  // p moves on with each read, so the byte in b lies at p - 1.
  auto next = [&]() -> QRESULT { return file->GetByte(p++, &b, &present); };
  auto append = [&](uint8_t byte) -> QRESULT {
    return bytes_.Append(byte) ? kOk : generalErrMemoryError;
  };
  QRESULT result = kOk;
  // Holds for a string that is still open when the data runs out.
  end_offset_ = file->GetDataSize() - 1;
  for (;;) {
    if ((result = next()) != kOk) return result;
    if (!present) break;
    if (b == '(') {
      // Only the outermost pair is left out of the bytes. (a(b)c) stores a(b)c: the first closing
      // parenthesis makes closes 1 against opens 2, the second makes them equal and ends the
      // string.
      if (opens++ > 0 && (result = append(b)) != kOk) return result;
    } else if (b == ')') {
      if (++closes == opens) {
        end_offset_ = p - 1;
        break;
      }
      if ((result = append(b)) != kOk) return result;
    } else if (b == '\\') {
      if ((result = next()) != kOk) return result;
      if (!present) break;
      if (b >= '0' && b <= '9') {
        uint8_t value = static_cast<uint8_t>(b - '0');
        int32_t digits = 1;
        bool ended = false;
        while (digits < 3) {
          if ((result = next()) != kOk) return result;
          if (!present) {
            ended = true;
            break;
          }
          if (b < '0' || b > '7') break;
          // \101 runs through 1, 8 and 65, the letter A. The cast keeps the low eight bits, so
          // \501, which is 321, also gives 65.
          value = static_cast<uint8_t>((value << 3) + (b - '0'));
          ++digits;
        }
        if ((result = append(value)) != kOk) return result;
        // The break above leaves only the digit loop; this one ends the string, after the value
        // read so far is stored.
        if (ended) break;
        if (digits < 3) {
          // The byte that cut the escape short: a closing parenthesis ends the string.
          if (b == ')') {
            end_offset_ = p - 1;
            break;
          }
          if ((result = append(b)) != kOk) return result;
        }
      } else {
        // A parenthesis or backslash after a backslash is stored as it is and does not count
        // towards opens or closes.
        uint8_t escaped = b;
        switch (b) {
          case 'n': escaped = 10; break;
          case 'r': escaped = 13; break;
          case 't': escaped = 9; break;
          case 'b': escaped = 8; break;
          case 'f': escaped = 12; break;
          default: break;
        }
        if ((result = append(escaped)) != kOk) return result;
      }
    } else if ((result = append(b)) != kOk) {
      return result;
    }
  }
  // Runs on the bytes left after the escapes are resolved, since those are the encrypted ones.
  if (decrypt && xref != nullptr && xref->IsEncrypted()) {
    return xref->DecryptBytes(bytes_.MutableBytes(), bytes_.Length(), object_number, generation);
  }
  return kOk;
}

}  // namespace pdf
