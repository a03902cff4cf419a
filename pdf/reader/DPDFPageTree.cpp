// DPDFPageTree: page count and loading the current page.
#include "pdf/reader/DPDFPageTree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "common/GeneralErrors.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DIndirectReference.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/IPDFCMapFactory.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

// Flattens the page tree of a document into a list of leaves and keeps one page object that is
// filled anew for the page asked for. Init takes the root from the catalog; the first page count
// walks the tree into pages_, where page n is entry n - 1, and nodes_, the entered nodes with
// their parents. LoadPage needs that count to check its number, then resolves the leaf and passes
// it to the page with its ancestors. The box, unit and rotation getters go through LoadPage, so
// they change the current page.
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
      cmaps_(nullptr),
      indexed_(0),
      walk_steps_(0) {}

DPDFPageTree::~DPDFPageTree() { Close(); }

// The file, xref, parser, factory and registry pointers are stored without taking a reference, so
// they must stay valid as long as pages are loaded. A failure leaves what was set so far for Close
// to give back: with root_ set but page_ still null, LoadPage answers generalErrNotInitialized.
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
  // A stream passes as well, because it is read through the same DDictionary interface; the /Pages
  // root below must be a plain dictionary.
  if (catalog->GetType() != kTypeDictionary && catalog->GetType() != kTypeStream) {
    return pdfErrSyntax;
  }
  auto* dictionary = static_cast<DDictionary*>(catalog);
  ObjectRef pages;
  QRESULT result = dictionary->Lookup("/Pages", pages.Out(), dictionary->GetDecryptFlag());
  if (result != kOk) return result;
  if (pages.Type() != kTypeDictionary) return pdfErrSyntax;
  // Detach moves the reference from the lookup into root_, which Close releases.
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

namespace {

bool IsDictionary(const ObjectRef& object) {
  return object.Type() == kTypeDictionary || object.Type() == kTypeStream;
}

enum NodeKind { kNodeOther, kNodePages, kNodePage };

// The kind that the node's /Type (or /Types when it has none) names.
NodeKind KindOf(DDictionary* node, QRESULT* result) {
  ObjectRef type;
  *result = node->Lookup("/Type", type.Out(), node->GetDecryptFlag());
  // /Types is asked only when the first lookup succeeded and found nothing. A type that is absent
  // or no name gives kNodeOther with kOk, which IndexPages turns into pdfErrSyntax.
  if (*result == kOk && !type) *result = node->Lookup("/Types", type.Out(), node->GetDecryptFlag());
  if (*result != kOk || type.Type() != kTypeName) return kNodeOther;
  const char* name = static_cast<DName*>(type.Get())->GetText();
  return std::strcmp(name, "/Pages") == 0 ? kNodePages
         : std::strcmp(name, "/Page") == 0 ? kNodePage
                                            : kNodeOther;
}

}  // namespace

// Walks depth first with its own stack instead of recursion. For a root with kids [A, P3] and A
// with kids [P1, P2], pages_ becomes P1, P2, P3 with parents 1, 1, 0, and nodes_ becomes the root
// (parent -1) and A (parent 0).
QRESULT DPDFPageTree::IndexPages() {
  if (indexed_) return kOk;
  ReleaseIndex();
  // Set before the walk, so a tree that proves broken is not walked again on the next call; it
  // must follow ReleaseIndex, which clears the flag.
  indexed_ = 1;
  walk_steps_ = 0;
  // Kids arrays of the nodes on the way down, each with the index of the next kid to read and
  // the node's own index in nodes_.
  struct Frame {
    DArray* kids;
    int32_t next;
    int32_t node;
  };
  std::vector<Frame> stack;
  // Each frame owns a reference on its kids array; a walk that stops early still has frames to
  // give back.
  auto release_stack = [&stack]() {
    for (Frame& frame : stack) frame.kids->Release();
    stack.clear();
  };
  // /Pages nodes already entered: a node reached again is a cycle or a shared subtree.
  std::unordered_set<int32_t> entered;
  // Nothing is pushed until /Kids is known to be an array, so a refused node leaves both stack and
  // nodes_ unchanged.
  auto enter = [&](DDictionary* node) -> QRESULT {
    // Depth, not the number of nodes, is what a cycle that escapes the set would grow.
    if (stack.size() >= static_cast<size_t>(DPDFPage::kMaxTreeDepth)) return pdfErrSyntax;
    ObjectRef kids;
    QRESULT result = node->Lookup("/Kids", kids.Out(), node->GetDecryptFlag());
    if (result != kOk) return result;
    if (kids.Type() != kTypeArray) return pdfErrSyntax;
    node->AddRef();
    nodes_.push_back({node, stack.empty() ? -1 : stack.back().node});
    stack.push_back({static_cast<DArray*>(kids.Detach()), 0,
                     static_cast<int32_t>(nodes_.size()) - 1});
    return kOk;
  };
  // The root counts as entered, so a kid that points back to it is found to be a cycle.
  entered.insert(root_->GetObjectNumber());
  if (enter(root_) != kOk) return kOk;  // no kids: no pages
  while (!stack.empty()) {
    DArray* kids = stack.back().kids;
    if (stack.back().next >= kids->GetCount()) {
      kids->Release();
      stack.pop_back();
      continue;
    }
    // The index moves on before the kid is handled, because entering a node pushes to the vector
    // and may move the frames.
    int32_t index = stack.back().next++;
    // Stopping at the limit is no error: the pages found so far remain the index.
    if (++walk_steps_ > kMaxWalkSteps) break;
    ObjectRef raw;
    QRESULT result = kOk;
    // A keeping array has its items in memory and lends them, hence the extra reference for raw.
    // Otherwise the kid is parsed from its file offset with unresolved set, so that the reference
    // itself comes back and not its target.
    if (kids->IsKeeping()) {
      IObject* item = kids->PeekItem(index);
      if (item != nullptr) item->AddRef();
      *raw.Out() = item;
    } else {
      result = parser_->ReadObject(kids->GetItemOffset(index), kids->GetFile(), raw.Out(), 0, 1,
                                   nullptr, 0, 0, 0, 0);
    }
    if (result == kOk && raw.Type() != kTypeIndirectReference) result = pdfErrSyntax;
    int32_t parent = stack.back().node;
    if (result != kOk) {
      // The damaged kid still takes a page number, so the pages after it keep theirs.
      pages_.push_back({-1, 0, result, parent});
      continue;
    }
    auto* reference = static_cast<DIndirectReference*>(raw.Get());
    PageEntry entry = {reference->GetObjectNumber(), reference->GetGeneration(), kOk, parent};
    ObjectRef node;
    // Without an xref manager each referenced kid is listed as damaged, and LoadPage returns that
    // damage before it would use xref_.
    result = xref_ != nullptr ? xref_->LookUpObject(entry.number, entry.generation, node.Out(), 1)
                              : generalErrNULLPointer;
    if (result == kOk && !IsDictionary(node)) result = pdfErrSyntax;
    NodeKind kind =
        result == kOk ? KindOf(static_cast<DDictionary*>(node.Get()), &result) : kNodeOther;
    if (result == kOk && kind == kNodePages) {
      // A subtree that cannot be entered stands as one damaged page.
      if (!entered.insert(entry.number).second) {
        result = pdfErrSyntax;
      } else {
        result = enter(static_cast<DDictionary*>(node.Get()));
      }
      // An entered node adds no page of its own; its frame is now on top, so its kids come next,
      // in page order.
      if (result == kOk) continue;
    } else if (result == kOk && kind != kNodePage) {
      result = pdfErrSyntax;
    }
    entry.damage = result;
    pages_.push_back(entry);
  }
  release_stack();
  return kOk;
}

// ancestors_ borrows its pointers from nodes_, so it has to be emptied together with it.
void DPDFPageTree::ReleaseIndex() {
  for (NodeEntry& entry : nodes_) entry.node->Release();
  nodes_.clear();
  pages_.clear();
  ancestors_.clear();
  indexed_ = 0;
}

// With three leaves, a /Count of 5 gives 3, a /Count of 2 gives 2, and no /Count gives 0. An error
// leaves count_ unknown, so the next call tries again.
QRESULT DPDFPageTree::GetPageCount(uint32_t* count) {
  if (count == nullptr) return generalErrInvalidParameter;
  if (root_ == nullptr) return generalErrNotInitialized;
  if (count_ == kCountUnknown) {
    uint32_t value = 0;
    uint8_t found = 0;
    QRESULT result = root_->GetUInt("/Count", &value, &found);
    if (result != kOk) return result;
    // A /Count beyond 32 bits would wrap to any number, 0 included: it counts every leaf.
    ObjectRef number;
    float magnitude = 0;
    if (found && root_->Lookup("/Count", number.Out(), root_->GetDecryptFlag()) == kOk &&
        number.Type() == kTypeNumber &&
        static_cast<DNumber*>(number.Get())->GetFloat(&magnitude) == kOk &&
        magnitude >= 4294967040.0f) {
      // The limit is 2^32 - 256, the largest float below 2^32. The value set here makes the
      // minimum below pick the number of leaves.
      value = 0xFFFFFFFFu;
    }
    if ((result = IndexPages()) != kOk) return result;
    // A /Count beyond the leaves would have every loop over the pages run for nothing.
    count_ = found ? std::min<uint32_t>(value, static_cast<uint32_t>(pages_.size())) : 0;
  }
  *count = count_;
  return kOk;
}

// Page numbers start at 1, which leaves 0 free to mean that no page is current.
QRESULT DPDFPageTree::LoadPage(uint32_t page_number) {
  if (page_ == nullptr || root_ == nullptr) return generalErrNotInitialized;
  if (page_number == current_ && current_ != 0) return kOk;
  // The old page is given up before the new number is checked, so even a number out of range ends
  // the current page.
  page_->Release();
  current_ = 0;
  uint32_t count = 0;
  QRESULT result = GetPageCount(&count);
  if (result != kOk) return result;
  // Beyond the tree.
  if (page_number == 0 || page_number > count) return generalErrNULLPointer;
  const PageEntry& entry = pages_[page_number - 1];
  if (entry.damage != kOk) return entry.damage;
  ObjectRef found;
  result = xref_->LookUpObject(entry.number, entry.generation, found.Out(), 1);
  if (result == kOk && !IsDictionary(found)) result = pdfErrSyntax;
  // The nodes above the page, nearest first.
  ancestors_.clear();
  // A node's parent was entered before it and has a smaller index, so the climb ends at the root's
  // -1.
  for (int32_t node = entry.parent; node >= 0 && ancestors_.size() < nodes_.size();
       node = nodes_[node].parent) {
    ancestors_.push_back(nodes_[node].node);
  }
  if (result == kOk) {
    result = page_->Init(factory_, file_, xref_, parser_, root_, page_number, registry_, cmaps_,
                         static_cast<DDictionary*>(found.Get()), &ancestors_);
  }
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

// The page goes before the index and the CMap factory, whose objects it was handed. The root
// survives its release here while nodes_ holds a second reference on it. Pointers are nulled, so
// the destructor can call this again after an explicit Close.
void DPDFPageTree::Close() {
  if (root_ != nullptr) root_->Release();
  root_ = nullptr;
  delete page_;
  page_ = nullptr;
  current_ = 0;
  ReleaseIndex();
  count_ = kCountUnknown;
  if (cmaps_ != nullptr) cmaps_->Release();
  cmaps_ = nullptr;
}

}  // namespace pdf
