// DPDFPageTree: page count and loading the current page.
#include "pdf/reader/DPDFPageTree.h"

#include <new>

#include "common/GeneralErrors.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/IPDFCMapFactory.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

DPDFPageTree::DPDFPageTree()
    : factory_(nullptr),
      file_(nullptr),
      parser_(nullptr),
      xref_(nullptr),
      root_(nullptr),
      count_(kCountUnknown),
      current_(0),
      page_(nullptr),
      registry_(nullptr),
      cmaps_(nullptr) {}

DPDFPageTree::~DPDFPageTree() { Close(); }

QRESULT DPDFPageTree::Init(IQrnClassFactory* factory, DPDFFileStream* file,
                           DPDFXRefManager* xref, DPDFParser* parser, IObject* catalog,
                           DListenerRegistry* registry) {
  if (factory == nullptr || file == nullptr || parser == nullptr || catalog == nullptr) {
    return generalErrInvalidParameter;
  }
  factory_ = factory;
  file_ = file;
  parser_ = parser;
  xref_ = xref;
  registry_ = registry;
  if (catalog->GetType() != kTypeDictionary && catalog->GetType() != kTypeStream) {
    return pdfErrSyntax;
  }
  auto* dictionary = static_cast<DDictionary*>(catalog);
  ObjectRef pages;
  QRESULT result = dictionary->Lookup("/Pages", pages.Out(), dictionary->GetDecryptFlag());
  if (result != kOk) return result;
  if (pages.Type() != kTypeDictionary) return generalErrMemoryError;
  root_ = static_cast<DDictionary*>(pages.Detach());
  if (cmaps_ != nullptr) cmaps_->Release();
  cmaps_ = nullptr;
  void* cmaps = nullptr;
  if ((result = factory_->CreateInstance(kClassCMapFactory, &cmaps)) != kOk) return result;
  // A factory that answers success without an object made none.
  if (cmaps == nullptr) return generalErrMemoryError;
  cmaps_ = static_cast<IPDFCMapFactory*>(cmaps);
  page_ = new (std::nothrow) DPDFPage();
  return page_ != nullptr ? kOk : generalErrMemoryError;
}

QRESULT DPDFPageTree::GetPageCount(uint32_t* count) {
  if (count == nullptr) return generalErrInvalidParameter;
  if (root_ == nullptr) return generalErrNotInitialized;
  if (count_ == kCountUnknown) {
    uint32_t value = 0;
    uint8_t found = 0;
    QRESULT result = root_->GetUInt("/Count", &value, &found);
    if (result != kOk) return result;
    count_ = found ? value : 0;
  }
  *count = count_;
  return kOk;
}

QRESULT DPDFPageTree::LoadPage(uint32_t page_number) {
  if (page_ == nullptr || root_ == nullptr) return generalErrNotInitialized;
  if (page_number == current_ && current_ != 0) return kOk;
  page_->Release();
  current_ = 0;
  QRESULT result =
      page_->Init(factory_, file_, xref_, parser_, root_, page_number, registry_, cmaps_);
  if (result != kOk) {
    page_->Release();
    return result;
  }
  current_ = page_number;
  return kOk;
}

QRESULT DPDFPageTree::GetPageBox(uint32_t page_number, QRect* box) {
  if (box == nullptr) return generalErrInvalidParameter;
  QRESULT result = LoadPage(page_number);
  return result != kOk ? result : page_->GetPageBox(box);
}

QRESULT DPDFPageTree::GetUserUnit(uint32_t page_number, float* inches) {
  if (inches == nullptr) return generalErrInvalidParameter;
  QRESULT result = LoadPage(page_number);
  return result != kOk ? result : page_->GetUserUnit(inches);
}

QRESULT DPDFPageTree::GetRotation(uint32_t page_number, int32_t* degrees) {
  if (degrees == nullptr) return generalErrInvalidParameter;
  QRESULT result = LoadPage(page_number);
  return result != kOk ? result : page_->GetRotation(degrees);
}

void DPDFPageTree::Rewind() {
  if (page_ != nullptr) page_->Rewind();
}

void DPDFPageTree::Close() {
  if (root_ != nullptr) root_->Release();
  root_ = nullptr;
  delete page_;
  page_ = nullptr;
  current_ = 0;
  if (cmaps_ != nullptr) cmaps_->Release();
  cmaps_ = nullptr;
}

}  // namespace pdf
