// DCCITTStream: the /CCITTFaxDecode filter: T.4 (one-dimensional and mixed) and T.6 (Group 4)
// bi-level data decoded row by row into packed bits, 1 for white unless /BlackIs1, each row
// padded to a whole byte.
#pragma once

#include <cstdint>

#include "pdf/reader/DDecodingStream.h"

namespace pdf {

class DCCITTStream : public DDecodingStream {
 public:
  enum Mode : uint32_t { kPure2D = 0, kOneDimensional = 1, kMixed = 2 };
  // Changing elements are held per column: wider rows are refused.
  static constexpr uint32_t kMaxColumns = 1u << 20;

  DCCITTStream();
  ~DCCITTStream() override;

  // Always 0x7371F01: the number of rows is known only once they are decoded.
  QRESULT GetSize(uint32_t* size) override;
  // Group 3 one-dimensional, 1728 columns, /EndOfBlock true.
  QRESULT SetSource(IQrnStream* source) override;
  // The /DecodeParms values; rows == 0 means not given.  Columns of 0 or above kMaxColumns
  // give 0x7372701.
  QRESULT Init(IQrnStream* source, uint32_t mode, bool end_of_line, bool encoded_byte_align,
               uint32_t columns, uint32_t rows, bool end_of_block, bool black_is_1,
               uint32_t damaged_rows_before_error);
  // Starts again at the first source byte.
  virtual QRESULT Reset();

 private:
  friend class DDecodingStream;
  QRESULT RestartDecoding();
  QRESULT DecodeMore(bool* ended);
  QRESULT Load(uint32_t needed);
  uint32_t PeekBits(uint32_t count);
  QRESULT ConsumeBits(uint32_t count);
  QRESULT ReadRun(bool white, int32_t* run);
  QRESULT ReadModeCode(int16_t* mode);
  bool AtEndOfLine();
  QRESULT StartRow(bool* end);
  QRESULT DecodeRow1D();
  QRESULT DecodeRow2D(bool* end);
  void Append(int64_t value);
  QRESULT DecodeNextRow();
  void EmitRow();

  uint32_t mode_ = kOneDimensional;
  bool end_of_line_ = false;
  bool byte_align_ = false;
  uint32_t columns_ = 1728;
  uint32_t rows_ = 0;
  bool end_of_block_ = true;
  bool black_is_1_ = false;
  uint32_t damaged_rows_before_error_ = 0;

  bool source_ended_ = false;
  uint64_t bits_ = 0;
  uint32_t bit_count_ = 0;   // real bits in bits_, not yet consumed

  uint32_t* reference_ = nullptr;  // changing elements of the previous row
  uint32_t* coding_ = nullptr;     // changing elements of the row being decoded
  uint32_t top_ = 0;               // index of the last coding entry
  bool two_dimensional_ = false;   // the row about to be decoded
  bool ended_ = false;             // no further rows
  uint32_t row_counter_ = 0;

  uint8_t* row_ = nullptr;    // the window, one output row
  uint32_t row_bytes_ = 0;
};

}  // namespace pdf
