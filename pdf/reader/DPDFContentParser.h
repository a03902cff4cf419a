// DPDFContentParser: turns the joined content of the current page into operation records,
// a requested number at a time, converting operands into plain values and ready objects;
// the page keeps the position, the operand stack and the fonts between calls.
#pragma once

#include <cstdint>

#include "common/DGrowArray.h"
#include "common/DGrowRecordArray.h"
#include "common/ResultCode.h"
#include "pdf/reader/DPDFPageResources.h"
#include "pdf/reader/PDFOperation.h"

class IQrnClassFactory;

namespace pdf {

class DKeyWord;
class DPDFFileStream;
class DPDFPage;
class DPDFPageTree;
class DPDFParser;
class IObject;

class DPDFContentParser {
 public:
  DPDFContentParser();
  ~DPDFContentParser();
  DPDFContentParser(const DPDFContentParser&) = delete;
  DPDFContentParser& operator=(const DPDFContentParser&) = delete;

  // The document's page tree, parser and class factory (for inline image filters), borrowed.
  QRESULT Init(DPDFPageTree* tree, DPDFParser* parser, IQrnClassFactory* factory);
  // Makes the page current and parses up to n operations from its content position on.
  QRESULT ReadContent(uint32_t page_number, uint32_t n, DGrowRecordArray* operations);
  QRESULT ParseContent(uint32_t n, DGrowRecordArray* operations);
  // Frees what the records own (byte copies, TJ lists, palettes, image streams) and empties
  // the buffer.
  static void FreeOperations(DGrowRecordArray* operations);
  static void FreeOperation(PDFOperation* operation);

  QRESULT BuildOperation(DKeyWord* keyword, PDFOperation* record);
  static QRESULT ClassifyOperator(const char* keyword, PDFOperation* record);
  QRESULT ParseInlineImage(int32_t keyword_end, PDFOperation* record);
  QRESULT SkipComment(int32_t position, int32_t* next);

  QRESULT OperandFloat(uint32_t index, float* value);
  QRESULT OperandRounded(uint32_t index, int32_t* value);
  QRESULT OperandString(uint32_t index, uint8_t** bytes, uint32_t* length);
  QRESULT BuildTextArray(TextArrayList** list);

  DPDFPage* GetPage() const { return page_; }

 private:
  QRESULT Bind();
  QRESULT SkipWhite(int32_t position, int32_t* next);
  QRESULT ReadAt(int32_t position, IObject** object);
  void ClearStack();
  IObject* Operand(uint32_t index) const;

  DPDFPageTree* tree_ = nullptr;
  DPDFParser* parser_ = nullptr;
  IQrnClassFactory* factory_ = nullptr;
  // The current page and what is kept on it, set by each call.
  DPDFPage* page_ = nullptr;
  DPDFFileStream* content_ = nullptr;
  DGrowArray* stack_ = nullptr;
  DPDFPageResources* resources_ = nullptr;
};

}  // namespace pdf
