// DPDFContentParser: turns the joined content of the current page into operation records,
// a requested number at a time, converting operands into plain values and ready objects.
#pragma once

#include <cstdint>

#include "common/DGrowArray.h"
#include "common/DGrowRecordArray.h"
#include "common/ResultCode.h"
#include "pdf/reader/DPDFPageResources.h"
#include "pdf/reader/PDFOperation.h"

class DListenerRegistry;
class IQrnClassFactory;

namespace pdf {

class DKeyWord;
class DPDFFileStream;
class DPDFPage;
class DPDFPageTree;
class DPDFParser;
class IObject;
class IPDFCMapFactory;

class DPDFContentParser {
 public:
  static constexpr uint32_t kStackCapacity = 10;
  static constexpr uint32_t kStackStep = 10;

  DPDFContentParser();
  ~DPDFContentParser();
  DPDFContentParser(const DPDFContentParser&) = delete;
  DPDFContentParser& operator=(const DPDFContentParser&) = delete;

  // The document's page tree and parser, borrowed; one reference on the CMap factory.
  QRESULT Init(DPDFPageTree* tree, DPDFParser* parser, IQrnClassFactory* factory,
               IPDFCMapFactory* cmaps, DListenerRegistry* registry);
  // Makes the page current (resources are read anew when it changes) and parses up to n
  // operations from its content position on.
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

  DPDFPageResources* GetResources() { return &resources_; }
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
  IPDFCMapFactory* cmaps_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  DPDFPage* page_ = nullptr;
  // The page the resources were read for: its number and dictionary.
  uint32_t page_number_ = 0;
  const void* page_dictionary_ = nullptr;
  DPDFFileStream* content_ = nullptr;
  DGrowArray stack_;
  DPDFPageResources resources_;
};

}  // namespace pdf
