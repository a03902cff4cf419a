/*
 * Reads a handful of little-endian words at fixed offsets of the DOP into public fields and can
 * rewrite one bit of it in place. Init has to come first: it stores the stream and the FIB that
 * the later calls work through. Both directions take their position from fcDop and skip a word
 * that lcbDop does not cover, so a short DOP is not an error.
 */
#include "word/doc/DDocProperties.h"

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "word/model/DStream.h"
#include "word/model/IFib.h"

namespace word {

DDop::DDop()
    : footnote_format(kDopUnset),
      footnote_start(kDopUnset),
      endnote_format(kDopUnset),
      endnote_start(kDopUnset),
      flag(0),
      stream_(nullptr),
      fib_(nullptr) {}

// The offset counts from the start of the DOP and both bytes must lie within lcbDop: offset 492
// needs a DOP of at least 494 bytes. A skipped word returns kOk with *value untouched, so callers
// must test *inside before using it.
QRESULT DDop::ReadWord(uint32_t offset, uint16_t* value, bool* inside) {
  *inside = uint64_t{offset} + 2 <= fib_->GetLcb(kFibDop);
  if (!*inside) return kOk;
  QRESULT result = stream_->Seek(static_cast<int32_t>(fib_->GetFc(kFibDop) + offset), 0);
  uint8_t bytes[2] = {0, 0};
  uint32_t read = 0;
  if (result == kOk) result = stream_->Read(2, bytes, &read);
  if (result == kOk && read != 2) result = vfileErrEOF;
  if (result == kOk) *value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return result;
}

QRESULT DDop::Init(const DDataObjectContext& context) {
  if (context.fib == nullptr || context.table_stream == nullptr) return generalErrInvalidParameter;
  stream_ = context.table_stream;
  fib_ = context.fib;
  uint32_t size = 0;
  QRESULT result = stream_->GetSize(&size);
  if (result != kOk) return result;
  // A DOP past the stream reads nothing.
  if (uint64_t{fib_->GetFc(kFibDop)} + fib_->GetLcb(kFibDop) > size) return vfileErrEOF;
  uint16_t word = 0;
  bool inside = false;
  result = ReadWord(492, &word, &inside);
  if (result != kOk) return result;
  if (inside) footnote_format = word;
  result = ReadWord(2, &word, &inside);
  if (result != kOk) return result;
  // The starting number sits above two unrelated low bits: a word of 0x0005 gives 1.
  if (inside) footnote_start = static_cast<uint16_t>(word >> 2);
  result = ReadWord(494, &word, &inside);
  if (result != kOk) return result;
  if (inside) endnote_format = word;
  result = ReadWord(52, &word, &inside);
  if (result != kOk) return result;
  if (inside) endnote_start = static_cast<uint16_t>(word >> 2);
  result = ReadWord(6, &word, &inside);
  if (result != kOk) return result;
  if (inside) flag = (word & 0x0004) != 0 ? 1 : 0;
  return kOk;
}

QRESULT DDop::SetRevisionMarking(bool on) {
  if (stream_ == nullptr || fib_ == nullptr) return generalErrInvalidParameter;
  uint16_t word = 0;
  bool inside = false;
  QRESULT result = ReadWord(4, &word, &inside);
  if (result != kOk || !inside) return result;  // a DOP too short to hold the flag has none
  word = static_cast<uint16_t>(on ? word | 0x8000 : word & ~0x8000);
  uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  // ReadWord has moved the stream past the word, so the position is set again before writing.
  result = stream_->Seek(static_cast<int32_t>(fib_->GetFc(kFibDop) + 4), 0);
  uint32_t written = 0;
  if (result == kOk) result = stream_->Write(2, bytes, &written);
  if (result == kOk && written != 2) result = vfileErrEOF;
  return result;
}

}  // namespace word
