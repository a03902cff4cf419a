// DPDFDocument: the entry into the PDF reader: opens a file through its cross references and
// page tree, answers the page count and each page's box, user unit and rotation, and hands
// out each page's content as parsed operations.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

class DGrowRecordArray;
class DListenerRegistry;
class IQrnClassFactory;

namespace pdf {

class DPDFContentParser;
class DPDFFileStream;
class DPDFPageTree;
class DPDFParser;
class DPDFXRefManager;
class IObject;

class DPDFDocument {
 public:
  DPDFDocument();
  ~DPDFDocument();
  DPDFDocument(const DPDFDocument&) = delete;
  DPDFDocument& operator=(const DPDFDocument&) = delete;

  // Open flag bit 0 refuses encrypted files.
  QRESULT Open(DPDFFileStream* file, IQrnClassFactory* factory, DListenerRegistry* registry,
               uint32_t open_flags);
  QRESULT GetPageCount(uint32_t* count);
  QRESULT GetPageBox(uint32_t page_number, QRect* box);
  QRESULT GetUserUnit(uint32_t page_number, float* inches);
  QRESULT GetRotation(uint32_t page_number, int32_t* degrees);
  // Appends up to n operations of the page's content, from where the last call ended, to the
  // caller's buffer; the records' payloads are the caller's to free
  // (DPDFContentParser::FreeOperations).  The content's end is the record kOpEndOfContent.
  QRESULT ReadContent(uint32_t page_number, uint32_t n, DGrowRecordArray* operations);
  QRESULT RewindContent();
  // Takes everything down but the parser, whose pooled objects may still hold the file.
  void Close();
  void ReleaseParser();

  // Borrowed parts, for the content and resource readers.
  DPDFPageTree* GetPageTree() const { return page_tree_; }
  DPDFXRefManager* GetXRefManager() const { return xref_; }
  DPDFParser* GetParser() const { return parser_; }
  DPDFFileStream* GetFile() const { return file_; }
  IObject* GetCatalog() const { return catalog_; }
  IQrnClassFactory* GetFactory() const { return factory_; }

 private:
  IQrnClassFactory* factory_;
  DPDFFileStream* file_;
  DPDFXRefManager* xref_;
  DPDFParser* parser_;
  IObject* catalog_;
  DPDFPageTree* page_tree_;
  DListenerRegistry* registry_;
  DPDFContentParser* content_;
};

}  // namespace pdf
