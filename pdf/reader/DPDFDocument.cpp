// DPDFDocument: opening and closing a document and forwarding page requests.
#include "pdf/reader/DPDFDocument.h"

#include <new>

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFContentParser.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/IObject.h"

namespace pdf {

// Builds the objects needed to read one PDF and passes page requests on to them. Open creates the
// cross-reference manager, parser, page tree and content parser in that order, since the later
// ones are initialised with earlier ones. Requests go to the page tree or the content parser and
// answer generalErrNotInitialized while that object does not exist, as before Open and after
// Close. Close takes down everything but the parser, which the destructor frees afterwards through
// ReleaseParser.
DPDFDocument::DPDFDocument()
    : factory_(nullptr),
      file_(nullptr),
      xref_(nullptr),
      parser_(nullptr),
      catalog_(nullptr),
      page_tree_(nullptr),
      registry_(nullptr),
      content_(nullptr) {}

DPDFDocument::~DPDFDocument() {
  Close();
  ReleaseParser();
}

QRESULT DPDFDocument::Open(DPDFFileStream* file, IQrnClassFactory* factory,
                           DListenerRegistry* registry, uint32_t open_flags) {
  if (file == nullptr || factory == nullptr || registry == nullptr) {
    return generalErrInvalidParameter;
  }
  factory_ = factory;
  // The new file gains its reference before the old one loses its own, so passing the same file
  // again cannot free it in between. The factory and registry get no reference here and must
  // outlive their use.
  file->AddRef();
  if (file_ != nullptr) file_->Release();
  file_ = file;
  registry_ = registry;
  xref_ = new (std::nothrow) DPDFXRefManager();
  if (xref_ == nullptr) return generalErrMemoryError;
  parser_ = new (std::nothrow) DPDFParser();
  if (parser_ == nullptr) return generalErrMemoryError;
  // The two need each other: the parser is given the manager's pointer first, so that the
  // manager's Init receives a parser that is already set up.
  QRESULT result = parser_->Init(factory_, xref_);
  if (result == kOk) result = xref_->Init(factory_, file_, parser_, registry_, open_flags);
  // After an error here or below, the objects made so far stay in their members for Close and
  // ReleaseParser to free.
  if (result != kOk) return result;
  if ((result = xref_->GetRoot(&catalog_)) != kOk) return result;
  if (catalog_ == nullptr) return generalErrMemoryError;
  page_tree_ = new (std::nothrow) DPDFPageTree();
  if (page_tree_ == nullptr) return generalErrMemoryError;
  result = page_tree_->Init(factory_, file_, xref_, parser_, catalog_, registry_);
  if (result != kOk) return result;
  content_ = new (std::nothrow) DPDFContentParser();
  if (content_ == nullptr) return generalErrMemoryError;
  return content_->Init(page_tree_, parser_, factory_);
}

QRESULT DPDFDocument::GetPageCount(uint32_t* count) {
  if (count == nullptr) return generalErrInvalidParameter;
  if (page_tree_ == nullptr) return generalErrNotInitialized;
  return page_tree_->GetPageCount(count);
}

QRESULT DPDFDocument::GetPageBox(uint32_t page_number, QRect* box) {
  if (box == nullptr) return generalErrInvalidParameter;
  if (page_tree_ == nullptr) return generalErrNotInitialized;
  return page_tree_->GetPageBox(page_number, box);
}

QRESULT DPDFDocument::GetUserUnit(uint32_t page_number, float* inches) {
  if (inches == nullptr) return generalErrInvalidParameter;
  if (page_tree_ == nullptr) return generalErrNotInitialized;
  return page_tree_->GetUserUnit(page_number, inches);
}

QRESULT DPDFDocument::GetRotation(uint32_t page_number, int32_t* degrees) {
  if (degrees == nullptr) return generalErrInvalidParameter;
  if (page_tree_ == nullptr) return generalErrNotInitialized;
  return page_tree_->GetRotation(page_number, degrees);
}

QRESULT DPDFDocument::ReadContent(uint32_t page_number, uint32_t n,
                                  DGrowRecordArray* operations) {
  if (operations == nullptr) return generalErrInvalidParameter;
  if (content_ == nullptr) return generalErrNotInitialized;
  return content_->ReadContent(page_number, n, operations);
}

QRESULT DPDFDocument::RewindContent() {
  if (page_tree_ == nullptr) return generalErrNotInitialized;
  page_tree_->Rewind();
  return kOk;
}

// The content parser goes first because it borrows the page tree. Pointers are nulled on the way,
// so the destructor can call Close again after an explicit one.
void DPDFDocument::Close() {
  delete content_;
  content_ = nullptr;
  if (xref_ != nullptr) {
    xref_->Release();
    xref_->FreeLists();
    delete xref_;
    xref_ = nullptr;
  }
  if (catalog_ != nullptr) catalog_->Release();
  catalog_ = nullptr;
  if (page_tree_ != nullptr) {
    page_tree_->Close();
    delete page_tree_;
    page_tree_ = nullptr;
  }
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
}

void DPDFDocument::ReleaseParser() {
  if (parser_ == nullptr) return;
  parser_->Destroy();
  delete parser_;
  parser_ = nullptr;
}

}  // namespace pdf
