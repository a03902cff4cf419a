// DPDFPageTree: the page count and the one current page of a document.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ResultCode.h"
#include "common/Utilities.h"

class DListenerRegistry;
class IQrnClassFactory;

namespace pdf {

class DDictionary;
class DPDFFileStream;
class DPDFPage;
class DPDFParser;
class DPDFXRefManager;
class IObject;
class IPDFCMapFactory;

class DPDFPageTree {
 public:
  static constexpr uint32_t kCountUnknown = 0x7FFF7FFF;
  // The walk over the whole tree reads at most this many kids.
  static constexpr uint32_t kMaxWalkSteps = 1u << 20;

  DPDFPageTree();
  ~DPDFPageTree();
  DPDFPageTree(const DPDFPageTree&) = delete;
  DPDFPageTree& operator=(const DPDFPageTree&) = delete;

  // Takes the CMap factory for the pages' fonts from the class factory ('cmap'); its refusal
  // is the result.
  QRESULT Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
               DPDFParser* parser, IObject* catalog, DListenerRegistry* registry);
  // The root's /Count, read once, and no more than the pages that the tree holds.
  QRESULT GetPageCount(uint32_t* count);
  // Makes the page current; a failure leaves no page current.
  QRESULT LoadPage(uint32_t page_number);
  QRESULT GetPageBox(uint32_t page_number, QRect* box);
  QRESULT GetUserUnit(uint32_t page_number, float* inches);
  QRESULT GetRotation(uint32_t page_number, int32_t* degrees);
  void Rewind();
  void Close();

  // The current page (null when none), borrowed.
  DPDFPage* GetPage() const { return current_ != 0 ? page_ : nullptr; }
  uint32_t GetCurrentPageNumber() const { return current_; }
  IPDFCMapFactory* GetCMapFactory() const { return cmaps_; }

 private:
  // A leaf of the tree in page order: the page object's number and generation, or the damage
  // that stands where a page should be.
  struct PageEntry {
    int32_t number;
    int32_t generation;
    QRESULT damage;
    int32_t parent;  // index in nodes_ of the node whose kids list the page
  };
  // A /Pages node entered by the walk (one reference) and its own parent's index (-1 for
  // the root): the pages' inherited attributes are looked up in these, read once.
  struct NodeEntry {
    DDictionary* node;
    int32_t parent;
  };

  // Walks the whole tree once, in page order, into pages_.
  QRESULT IndexPages();
  void ReleaseIndex();

  IQrnClassFactory* factory_;
  DPDFFileStream* file_;
  DPDFParser* parser_;
  DPDFXRefManager* xref_;
  DDictionary* root_;
  uint32_t count_;
  uint32_t current_;
  DPDFPage* page_;
  DListenerRegistry* registry_;
  // One reference, handed to every page.
  IPDFCMapFactory* cmaps_;
  std::vector<PageEntry> pages_;
  std::vector<NodeEntry> nodes_;
  std::vector<DDictionary*> ancestors_;
  uint8_t indexed_;
  uint32_t walk_steps_;
};

}  // namespace pdf
