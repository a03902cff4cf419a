// DPDFCMap: one parsed CMap: code-space ranges and the cid, bf and notdef mappings, read from
// CMap text; maps the byte codes of PDF strings to CIDs or Unicode values.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "pdf/reader/DChunkedArray.h"

class IQrnStream;
class VString;

namespace pdf {

class DPDFCMapTokenizer;
class DPDFFileStream;
class DStream;

class DPDFCMap {
 public:
  static constexpr uint32_t kItemsPerChunk = 100;

  DPDFCMap();
  virtual ~DPDFCMap();
  DPDFCMap(const DPDFCMap&) = delete;
  DPDFCMap& operator=(const DPDFCMap&) = delete;

  int32_t AddRef();
  int32_t Release();

  QRESULT Init(IQrnStream* stream, uint32_t start, uint32_t length, const VString* name);
  // Over a copy of the stream object's decoded data in a temporary file.
  QRESULT InitFromStream(DStream* stream);
  QRESULT Parse();

  // Length and value of the code at *position; the position moves past the code.
  QRESULT Decode(const uint8_t* bytes, uint32_t count, uint32_t* position, uint32_t* value);
  // The value of a two-byte code (high byte first), without the code-space ranges; 0 when
  // no mapping holds it.
  QRESULT LookupCode(uint32_t code, uint32_t* value);
  QRESULT GetCollectionName(VString* name) const;
  QRESULT GetName(VString* name) const;

  uint32_t GetCodeSpaceCount() const { return codespace_.Count(); }

 private:
  QRESULT ReadPairs(uint32_t count, DChunkedArray* array, bool end_keyword);
  QRESULT ReadRanges(const char* end_keyword, DChunkedArray* array, DChunkedArray* chars);
  QRESULT ReadSystemInfo();
  QRESULT CodeLength(const uint8_t* bytes, uint32_t count, uint32_t* length);
  uint32_t ValueOf(uint32_t code);

  int32_t reference_count_ = 1;
  VString* collection_ = nullptr;
  VString* name_ = nullptr;
  DPDFCMapTokenizer* tokenizer_ = nullptr;
  char* token_ = nullptr;
  char* previous_ = nullptr;
  DChunkedArray codespace_;
  DChunkedArray cid_ranges_;
  DChunkedArray cid_chars_;
  DChunkedArray bf_ranges_;
  DChunkedArray bf_chars_;
  DChunkedArray notdef_ranges_;
  DChunkedArray notdef_chars_;
  DPDFFileStream* data_file_ = nullptr;
};

}  // namespace pdf
