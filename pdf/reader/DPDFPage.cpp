// DPDFPage: walking the page tree to a page, inherited attributes, boxes and joined content.
#include "pdf/reader/DPDFPage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {
// Loads one page of the document and answers questions about it. Init takes the page dictionary
// from its caller or has FindPage walk the tree to it, then looks up /Resources and lets
// PrepareContent join the decoded content streams into one DPDFFileStream. The box, unit and
// rotation getters use the same upward lookup on demand, so they need page_ to be set first. The
// page, its resources, the joined content and the operands are held by reference until Release,
// which has to come between two Init calls because Init overwrites these pointers. A stream passes
// as a dictionary here, since it carries one.
bool IsDictionary(const ObjectRef& object) {
  return object.Type() == kTypeDictionary || object.Type() == kTypeStream;
}
}  // namespace

DPDFPage::DPDFPage()
    : factory_(nullptr),
      file_(nullptr),
      xref_(nullptr),
      parser_(nullptr),
      page_(nullptr),
      resources_(nullptr),
      content_(nullptr),
      content_position_(0),
      registry_(nullptr),
      operands_(kStackCapacity, kStackStep),
      cmaps_(nullptr) {}

DPDFPage::~DPDFPage() { Release(); }

// The array stores object pointers as plain integers and knows nothing of their references, so
// each one is released by hand before RemoveAll forgets it.
void DPDFPage::ClearOperands() {
  for (uint32_t i = 0; i < operands_.Count(); ++i) {
    auto* object = reinterpret_cast<IObject*>(operands_.Data()[i]);
    if (object != nullptr) object->Release();
  }
  operands_.RemoveAll();
}

// Every pointer is set to null once released, so the destructor can run this again after an
// explicit call. ancestors_ belongs to the caller and is just dropped, while file_, parser_ and
// the other borrowed pointers stay as Init set them.
void DPDFPage::Release() {
  page_resources_.Release();
  ClearOperands();
  if (page_ != nullptr) page_->Release();
  page_ = nullptr;
  if (resources_ != nullptr) resources_->Release();
  resources_ = nullptr;
  ancestors_ = nullptr;
  if (content_ != nullptr) content_->Release();
  content_ = nullptr;
  content_position_ = 0;
}

// The objects passed in are borrowed, except found, which gets a reference of its own. When a
// later step fails, what was loaded so far stays held until Release.
QRESULT DPDFPage::Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
                       DPDFParser* parser, DDictionary* root, uint32_t page_number,
                       DListenerRegistry* registry, IPDFCMapFactory* cmaps,
                       DDictionary* found, const std::vector<DDictionary*>* ancestors) {
  if (file == nullptr || parser == nullptr || root == nullptr) return generalErrInvalidParameter;
  factory_ = factory;
  file_ = file;
  xref_ = xref;
  parser_ = parser;
  registry_ = registry;
  cmaps_ = cmaps;
  ancestors_ = ancestors;
  // Bind drops the fonts and dictionaries cached for the page before. It needs only the page
  // pointer now, because the resources are asked for later, when a font or image is first used.
  page_resources_.Bind(this, factory, cmaps, registry);
  QRESULT result = kOk;
  if (found != nullptr) {
    found->AddRef();
    page_ = found;
  } else if ((result = FindPage(root, page_number)) != kOk) {
    return result;
  }
  ObjectRef resources;
  if ((result = GetInheritedAttribute("/Resources", resources.Out())) != kOk) return result;
  // A missing or unusable /Resources is no error: resources_ stays null and the content is still
  // prepared. Detach hands the reference over to resources_.
  if (IsDictionary(resources)) resources_ = static_cast<DDictionary*>(resources.Detach());
  return PrepareContent();
}

// Walks down without recursion: kids is the array being scanned, kid_index the place in it, before
// the number of pages already passed. For page 5 under a root counting 10 whose kids count 3 and
// 4, the first kid is skipped (before is 3), the second is entered since 3 + 4 reaches 5, and its
// second /Page brings before to 5.
QRESULT DPDFPage::FindPage(DDictionary* root, uint32_t page_number) {
  if (root == nullptr) return generalErrInvalidParameter;
  // The node holder gives back one reference at the end, so the caller's root needs an extra one.
  root->AddRef();
  ObjectRef node(root);
  ObjectRef kids;
  int32_t kid_index = 0;
  uint32_t before = 0;
  int32_t depth = 0;
  for (int32_t steps = 0;; ++steps) {
    if (steps >= kMaxWalkSteps) return pdfErrSyntax;
    auto* dictionary = static_cast<DDictionary*>(node.Get());
    ObjectRef type;
    QRESULT result = dictionary->Lookup("/Type", type.Out(), dictionary->GetDecryptFlag());
    // Some trees carry the node type under /Types, which is tried only when /Type is absent.
    if (result == kOk && !type) {
      result = dictionary->Lookup("/Types", type.Out(), dictionary->GetDecryptFlag());
    }
    if (result != kOk) return result;
    if (type.Type() != kTypeName) return pdfErrSyntax;
    const char* name = static_cast<DName*>(type.Get())->GetText();
    if (std::strcmp(name, "/Pages") == 0) {
      uint32_t count = 0;
      uint8_t found = 0;
      if ((result = dictionary->GetUInt("/Count", &count, &found)) != kOk) return result;
      if (!found) return pdfErrSyntax;
      // The sum is taken in 64 bits, as a large /Count could wrap a 32-bit one and make the walk
      // skip the wrong subtree.
      if (uint64_t{before} + count < page_number) {
        before += count;
        ++kid_index;
      } else {
        // Going down: a tree whose kids lead back up never ends, so depth is bounded.
        if (++depth > kMaxTreeDepth) return pdfErrSyntax;
        // From here on the new array replaces the parent's, and the walk does not come back up. A
        // subtree with fewer pages than its /Count promises therefore ends in
        // generalErrIndexOutOfRange.
        if ((result = dictionary->Lookup("/Kids", kids.Out(), dictionary->GetDecryptFlag())) !=
            kOk) {
          return result;
        }
        if (kids.Type() != kTypeArray) return pdfErrSyntax;
        kid_index = 0;
      }
    } else if (std::strcmp(name, "/Page") == 0) {
      // Page numbers start at 1: the first /Page reached raises before from 0 to 1.
      if (++before == page_number) {
        page_ = static_cast<DDictionary*>(node.Detach());
        return kOk;
      }
      ++kid_index;
    } else {
      return pdfErrSyntax;
    }
    node.Reset();
    // No array has been read yet when the root itself is a /Page and not the one wanted.
    if (!kids) return generalErrNULLPointer;
    auto* array = static_cast<DArray*>(kids.Get());
    if (kid_index >= array->GetCount()) return generalErrIndexOutOfRange;
    if ((result = array->GetItem(kid_index, node.Out())) != kOk) return result;
    if (!node) return pdfErrSyntax;
    // The cast at the top of the loop relies on this check for each node after the root.
    if (!IsDictionary(node)) return pdfErrSyntax;
  }
}

// Returns kOk with a null value when the key is found nowhere, so callers must test both. A value
// found carries a reference that the caller has to release.
QRESULT DPDFPage::GetInheritedAttribute(const char* key, IObject** value) {
  if (key == nullptr || value == nullptr) return generalErrInvalidParameter;
  *value = nullptr;
  if (page_ == nullptr) return generalErrNotInitialized;
  if (ancestors_ != nullptr && !ancestors_->empty()) {
    QRESULT result = page_->Lookup(key, value, page_->GetDecryptFlag());
    // The list runs from the nearest node upward, and the loop stops at the first value, so a
    // nearer setting hides a farther one.
    for (size_t i = 0; result == kOk && *value == nullptr && i < ancestors_->size(); ++i) {
      DDictionary* node = (*ancestors_)[i];
      result = node->Lookup(key, value, node->GetDecryptFlag());
    }
    return result;
  }
  page_->AddRef();
  ObjectRef node(page_);
  for (int32_t depth = 0; depth < kMaxTreeDepth; ++depth) {
    auto* dictionary = static_cast<DDictionary*>(node.Get());
    QRESULT result = dictionary->Lookup(key, value, dictionary->GetDecryptFlag());
    if (result != kOk || *value != nullptr) return result;
    ObjectRef parent;
    if ((result = dictionary->Lookup("/Parent", parent.Out(), dictionary->GetDecryptFlag())) !=
        kOk) {
      return result;
    }
    // The root has no /Parent, which is the normal end of the climb.
    if (!IsDictionary(parent)) return kOk;
    *node.Out() = parent.Detach();
  }
  // /Parent links that go round in a circle: the key is nowhere on the way up.
  return kOk;
}

// Accepts two opposite corners in either order: 612, 792, 0, 0 gives x 0, y 0, width 612, height
// 792. The difference of two 32-bit values may need 33 bits, hence the 64-bit subtraction, and the
// mask keeps the result from turning negative.
void DPDFPage::NormalizeBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, QRect* box) {
  box->x = std::min(x1, x2);
  box->y = std::min(y1, y2);
  box->width = static_cast<int32_t>(std::llabs(int64_t{x2} - x1) & 0x7FFFFFFF);
  box->height = static_cast<int32_t>(std::llabs(int64_t{y2} - y1) & 0x7FFFFFFF);
}

// found tells an absent box (kOk, box untouched) from one that is there. It is already 1 when a
// malformed box returns an error.
QRESULT DPDFPage::GetBox(const char* key, QRect* box, uint8_t* found) {
  if (key == nullptr || box == nullptr || found == nullptr) return generalErrInvalidParameter;
  *found = 0;
  ObjectRef value;
  QRESULT result = GetInheritedAttribute(key, value.Out());
  if (result != kOk || !value) return result;
  *found = 1;
  int32_t corners[4] = {};
  auto* array = value.Type() == kTypeArray ? static_cast<DArray*>(value.Get()) : nullptr;
  for (int32_t i = 0; i < 4; ++i) {
    // A value that is no array, or has fewer than four entries, runs through to the fourth corner
    // and fails there.
    if (array == nullptr || i >= array->GetCount()) {
      if (i == 3) return generalErrIndexOutOfRange;
      continue;
    }
    ObjectRef item;
    // An entry that is not a number leaves its corner at 0 and does not reject the box.
    if (array->GetItem(i, item.Out()) == kOk && item.Type() == kTypeNumber) {
      static_cast<DNumber*>(item.Get())->GetInt(&corners[i]);
    }
  }
  NormalizeBox(corners[0], corners[1], corners[2], corners[3], box);
  return kOk;
}

// Cuts the crop box to the media box. Media 0, 0, 612 by 792 with crop -10, 20, 310 by 880 gives
// left 0, top 20, right 300, bottom 792, thus 300 by 772. With neither box on the page it returns
// kOk and leaves box as the caller filled it.
QRESULT DPDFPage::GetPageBox(QRect* box) {
  if (box == nullptr) return generalErrInvalidParameter;
  uint8_t found = 0;
  QRect crop{};
  QRESULT result = GetBox("/CropBox", &crop, &found);
  if (result != kOk) return result;
  uint8_t cropped = found;
  if ((result = GetBox("/MediaBox", box, &found)) != kOk) return result;
  if (!cropped) return kOk;
  if (!found) {
    *box = crop;
    return kOk;
  }
  // What shows is the crop box cut to the media box; a crop box outside it crops nothing.
  int64_t left = std::max<int64_t>(crop.x, box->x);
  int64_t top = std::max<int64_t>(crop.y, box->y);
  // A corner plus its size can pass the 32-bit range, so the far edges are computed in 64 bits.
  int64_t right = std::min<int64_t>(int64_t{crop.x} + crop.width, int64_t{box->x} + box->width);
  int64_t bottom = std::min<int64_t>(int64_t{crop.y} + crop.height, int64_t{box->y} + box->height);
  if (right > left && bottom > top) {
    *box = QRect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                 static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  }
  return kOk;
}

// Gives the length of one user space unit in inches: 1/72 by default, 2/72 for a /UserUnit of 2. A
// value that is not a number counts as 1.
QRESULT DPDFPage::GetUserUnit(float* inches) {
  if (inches == nullptr) return generalErrInvalidParameter;
  ObjectRef unit;
  QRESULT result = GetInheritedAttribute("/UserUnit", unit.Out());
  if (result != kOk) return result;
  float value = 1.0f;
  if (unit.Type() == kTypeNumber) static_cast<DNumber*>(unit.Get())->GetFloat(&value);
  *inches = value / 72.0f;
  return kOk;
}

// The angle is returned as the file has it, neither reduced to one turn nor checked for steps of
// 90, so -90 or 450 can come out.
QRESULT DPDFPage::GetRotation(int32_t* degrees) {
  if (degrees == nullptr) return generalErrInvalidParameter;
  *degrees = 0;
  ObjectRef rotate;
  QRESULT result = GetInheritedAttribute("/Rotate", rotate.Out());
  if (result != kOk) return result;
  if (rotate.Type() == kTypeNumber) static_cast<DNumber*>(rotate.Get())->GetInt(degrees);
  return kOk;
}

// /Contents is read from the page alone, never from its ancestors. Without it, content_ stays null
// and the page counts as empty with size 0.
QRESULT DPDFPage::PrepareContent() {
  if (page_ == nullptr) return generalErrNotInitialized;
  ObjectRef contents;
  QRESULT result = page_->Lookup("/Contents", contents.Out(), page_->GetDecryptFlag());
  if (result != kOk) return result;
  if (!contents || contents.Type() == kTypeNull) return kOk;
  ObjectRef item;
  // A null array means a single stream, which then goes through the same loop as its only piece.
  auto* array = contents.Type() == kTypeArray ? static_cast<DArray*>(contents.Get()) : nullptr;
  int32_t count = 1;
  if (array != nullptr) {
    count = array->GetCount();
    // An empty array is an empty page.
    if (count == 0) return kOk;
  } else if (contents.Type() != kTypeStream) {
    return pdfErrSyntax;
  }
  content_ = new (std::nothrow) DPDFFileStream();
  if (content_ == nullptr) return generalErrMemoryError;
  for (int32_t i = 0; i < count; ++i) {
    IObject* piece = contents.Get();
    if (array != nullptr) {
      if ((result = array->GetItem(i, item.Out())) != kOk) return result;
      if (!item) return pdfErrSyntax;
      piece = item.Get();
    }
    // The cast to DStream below depends on this check, which is needed for the entries of an
    // array.
    if (piece->GetType() != kTypeStream) return pdfErrSyntax;
    IQrnStream* decoded = nullptr;
    if ((result = static_cast<DStream*>(piece)->GetDecodedStream(&decoded)) != kOk) {
      return result;
    }
    // A piece whose data fails to decode part of the way is kept as far as it decodes: the
    // rest of the page is still shown.
    result = i == 0 ? content_->CreateFromStream(decoded, true) : content_->AppendStream(decoded, true);
    if (result != kOk) return result;
  }
  parser_->ResetPool();
  return kOk;
}

// Sizes and positions are 32-bit here, and an empty page reports 0 for both.
uint32_t DPDFPage::GetContentSize() const {
  return content_ != nullptr ? static_cast<uint32_t>(content_->GetDataSize()) : 0;
}

uint32_t DPDFPage::GetContentPosition() const {
  return content_ != nullptr ? content_position_ : 0;
}

}  // namespace pdf
