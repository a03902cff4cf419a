// PDFOperation: the operation records that the content parser hands the page interpreter:
// operator numbers, payload layouts and the records that payloads point to.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/DGrowRecordArray.h"

namespace pdf {

// Seven words: the operator number and p0 to p5.
using PDFOperation = DRecord7;

// Positions in the alphabetical operator list, counted from 1.
enum PDFOperator : uint32_t {
  kOpUnknown = 0,
  kOp_b = 1, kOp_B = 2, kOp_bStar = 3, kOp_BStar = 4,
  kOp_BT = 8, kOp_c = 10, kOp_cm = 11, kOp_CS = 12, kOp_cs = 13, kOp_Do = 17, kOp_ET = 21,
  kOp_f = 23, kOp_F = 24, kOp_fStar = 25, kOp_G = 26, kOp_g = 27, kOp_h = 29, kOp_ID = 31,
  kOp_K = 34, kOp_k = 35, kOp_l = 36, kOp_m = 37, kOp_n = 40, kOp_q = 41, kOp_Q = 42,
  kOp_re = 43, kOp_RG = 44, kOp_rg = 45, kOp_s = 47, kOp_S = 48, kOp_SC = 49, kOp_sc = 50,
  kOp_SCN = 51, kOp_scn = 52, kOp_TStar = 54, kOp_Tc = 55, kOp_Td = 56, kOp_TD = 57,
  kOp_Tf = 58, kOp_Tj = 59, kOp_TJ = 60, kOp_TL = 61, kOp_Tm = 62, kOp_Ts = 64, kOp_Tw = 65,
  kOp_Tz = 66, kOp_v = 67, kOp_W = 69, kOp_WStar = 70, kOp_y = 71, kOp_Quote = 72,
  kOp_DoubleQuote = 73,
  kOpEndOfContent = 75,
};

// Element of a TJ operation's list.
struct TextArrayElement {
  enum : uint32_t { kNumber = 1, kString = 2 };
  uint32_t kind;
  float value;
  uint8_t* bytes;  // new[], length + 1 bytes
  uint32_t length;
};

// The TJ list: count elements (new[]).
struct TextArrayList {
  uint32_t count;
  TextArrayElement* items;
};

// Palette handed on with CS and cs.
struct IndexedColourSpace {
  uint32_t base;
  uint32_t high_value;
  uint8_t* lookup;  // components of the base x (high value + 1) bytes, new[]
};

inline uintptr_t FloatWord(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return bits;
}

inline float WordFloat(uintptr_t word) {
  auto bits = static_cast<uint32_t>(word);
  float value = 0;
  std::memcpy(&value, &bits, 4);
  return value;
}

inline int32_t WordInt(uintptr_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }

}  // namespace pdf
