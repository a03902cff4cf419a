// The code tables of fax coding (ITU-T T.4 and T.6): white and black run lengths (terminating,
// make-up and the extended make-up codes), the end-of-line code and the two-dimensional modes,
// as look-up tables indexed by the next 12 (white), 13 (black) or 7 (mode) bits.
#pragma once

#include <cstdint>

namespace pdf {

struct CCITTCode {
  uint8_t length;  // 0: no code begins with these bits
  int16_t value;   // run length; -2 the end-of-line code; for modes a CCITTMode
};

enum CCITTMode : int16_t {
  kModePass = 0,
  kModeHorizontal,
  kModeV0,
  kModeVR1,
  kModeVR2,
  kModeVR3,
  kModeVL1,
  kModeVL2,
  kModeVL3,
};

constexpr int16_t kCCITTEndOfLine = -2;

// Tables of 4096, 8192 and 128 entries, built on first use.
const CCITTCode* CCITTWhiteCodes();
const CCITTCode* CCITTBlackCodes();
const CCITTCode* CCITTModeCodes();

}  // namespace pdf
