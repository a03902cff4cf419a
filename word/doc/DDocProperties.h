// DDop: the few document-wide settings the binary model takes from the DOP (document
// properties, FIB pair 31 in the table stream): the footnote and endnote number formats and
// starting numbers and one flag; it also switches revision marking off in the session copy.
// Nothing is read or written outside lcbDop: a shorter DOP leaves the later settings unset.
#pragma once
#include <cstdint>
#include "word/model/DDataObject.h"

namespace word {

constexpr uint32_t kFibDop = 31;
constexpr uint16_t kDopUnset = 0xFFFF;

class DDop : public DDataObject {
 public:
  DDop();
  QRESULT Flush() override { return kOk; }
  QRESULT OnShift(uint32_t, int32_t, IQrnShiftStream*) override { return kOk; }

  // Keeps the context's table stream and FIB and reads the settings; the first failing seek
  // or read is returned, the settings read so far staying.
  QRESULT Init(const DDataObjectContext& context);
  // Sets or clears fRevMarking (0x8000 of the word at offset 4) in place.
  QRESULT SetRevisionMarking(bool on);

  uint16_t footnote_format;  // nfcFtnRef
  uint16_t footnote_start;   // nFtn
  uint16_t endnote_format;   // nfcEdnRef
  uint16_t endnote_start;    // nEdn
  uint8_t flag;              // 0x0004 of the word at offset 6

 private:
  // The word at offset of the DOP; *inside false (and nothing read) past lcbDop.
  QRESULT ReadWord(uint32_t offset, uint16_t* value, bool* inside);

  IQrnShiftStream* stream_;
  IFib* fib_;
};

}  // namespace word
