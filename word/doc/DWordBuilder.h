// DWordBuilder: a complete, minimal Word 97 document (a compound file with the streams
// "WordDocument" and "1Table"), empty or holding an imported single-byte text, that the binary
// model then opens like any other.
#pragma once
#include <cstdint>
#include <memory>

#include "common/DGrowArray.h"
#include "common/ResultCode.h"

class VFile;

namespace word {

class DStream;
struct FibRecord;

class DWordBuilder {
 public:
  DWordBuilder();
  ~DWordBuilder();
  DWordBuilder(const DWordBuilder&) = delete;
  DWordBuilder& operator=(const DWordBuilder&) = delete;

  // output: the document to create (deleted again on any failure); source: the single-byte
  // text to import, or null for an empty document.  CR, LF and CR LF end paragraphs; other
  // control bytes but tab, line and page breaks become spaces, so that no byte of the text
  // turns into a cell, field, note or picture mark.
  QRESULT Build(VFile* output, VFile* source);

  // Whether the file holds exactly what Build(file, nullptr) makes: the empty document depends
  // on nothing but this code, so a new document's file left by an earlier start can serve again
  // unwritten.  The file is left closed.
  static bool IsEmptyDocument(VFile* file);

  static constexpr uint32_t kTextFc = 2048;

 private:
  QRESULT InitFib();
  QRESULT WriteFib();
  QRESULT WriteText(uint32_t fc, VFile* source);
  QRESULT WriteParagraphTable(const DGrowArray& ends);
  QRESULT WriteParagraphPage(const DGrowArray& ends, uint32_t first, uint32_t last);
  QRESULT WriteSinglePage(uint32_t pair, const uint8_t* bytes, uint32_t n);
  QRESULT WriteDop();
  QRESULT WriteSectionTable();
  QRESULT WriteClx();
  QRESULT AppendTable(uint32_t pair, const uint8_t* bytes, uint32_t count);
  QRESULT NextPageNumber(uint32_t* page);
  QRESULT BuildStreams(VFile* source);
  QRESULT WriteCompoundFile(VFile* output);

  std::unique_ptr<VFile> document_;
  DStream* table_ = nullptr;
  FibRecord* fib_ = nullptr;
};

}  // namespace word
