// DPageLayoutInfo: the chunked item lists of both sides, the shared text buffer and the tables
// of distinct fonts, styles and path attributes.
#include "pdf/viewer/DPageLayoutInfo.h"

#include <cstring>
#include <new>

#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"

namespace pdf {

namespace {

// Init gives this chunk size to the text lists of both sides, before any run is added; the other
// lists keep their own default.
constexpr uint32_t kTextItemsPerChunk = 30;
// Starts and counts of runs are 16-bit: the buffer stays below this many characters.
constexpr uint32_t kTextLimit = 0xFFFF;

// Separate font objects count as one font when kind, pitch, italic, bold and name agree. A missing
// name matches only another missing name.
bool SameFont(const DPDFFont* a, const DPDFFont* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  if (a->kind != b->kind || a->pitch != b->pitch || a->italic != b->italic ||
      a->bold != b->bold) {
    return false;
  }
  if (a->name == nullptr || b->name == nullptr) return a->name == b->name;
  return a->name->Equals(*b->name, 1);
}

// A null dash list equals an empty one, since both count as zero. Comparing the lengths first
// keeps the loop within both lists, and the dashes must agree in order.
bool SameDashes(DPDFDashList* a, DPDFDashList* b) {
  uint32_t na = a != nullptr ? a->Count() : 0;
  uint32_t nb = b != nullptr ? b->Count() : 0;
  if (na != nb) return false;
  for (uint32_t i = 0; i < na; ++i) {
    float x = 0, y = 0;
    a->GetAt(i, &x);
    b->GetAt(i, &y);
    if (x != y) return false;
  }
  return true;
}

bool SameColor(const QColor& a, const QColor& b) {
  return a.flag == b.flag && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The line join is not compared.
bool SameAttributes(const DPDFPathAttributes& a, const DPDFPathAttributes& b) {
  return SameDashes(a.dash, b.dash) && SameColor(a.stroke, b.stroke) &&
         SameColor(a.fill, b.fill) && a.dash_phase == b.dash_phase &&
         a.line_width == b.line_width && a.line_cap == b.line_cap &&
         a.miter_limit == b.miter_limit && a.paint == b.paint && a.non_zero == b.non_zero;
}

}  // namespace

// The walks must come before FreeChunks, because the chunks hold the pointers through which things
// are given back: the font references taken in FindOrAddFont, and the subpaths and dash lists
// taken over in AddLaidOutPath.
void DPageLayoutInfo::Side::Empty() {
  fonts.ForEach([](DPDFFont*& font) {
    if (font != nullptr) font->Release();
  });
  paths.ForEach([](StoredPath& path) { FreeSubpaths(path.subpaths); });
  attributes.ForEach([](DPDFPathAttributes& set) { delete set.dash; });
  fonts.FreeChunks();
  styles.FreeChunks();
  texts.FreeChunks();
  images.FreeChunks();
  paths.FreeChunks();
  attributes.FreeChunks();
  order.FreeChunks();
}

DPageLayoutInfo::DPageLayoutInfo() = default;

// EmptyAll goes first because it clears the characters through text_, which must still be
// allocated at that point.
DPageLayoutInfo::~DPageLayoutInfo() {
  EmptyAll();
  delete[] text_;
}

// Allocates 2 * 500 = 1000 zeroed characters the first time and keeps an existing buffer on later
// calls. It is needed again after EmptyAllAndFreeText, since AddSourceText refuses to work without
// a buffer.
QRESULT DPageLayoutInfo::Init() {
  source_.texts.SetPerChunk(kTextItemsPerChunk);
  laid_.texts.SetPerChunk(kTextItemsPerChunk);
  if (text_ == nullptr) {
    uint32_t capacity = 2u * growth_;
    text_ = new (std::nothrow) char16_t[capacity]();
    if (text_ == nullptr) return generalErrMemoryError;
    capacity_ = static_cast<uint16_t>(capacity);
    used_ = 0;
  }
  return kOk;
}

// The object starts with one reference, held by its creator. The count is returned from a local
// copy because the object may already be gone.
int32_t DPageLayoutInfo::Release() {
  int32_t count = --reference_count_;
  if (count <= 0) delete this;
  return count;
}

QRESULT DPageLayoutInfo::GetExtent(QRect* extent) {
  if (extent == nullptr) return generalErrInvalidParameter;
  *extent = extent_;
  return kOk;
}

QRESULT DPageLayoutInfo::GetLaidOutBounds(QRect* bounds) {
  if (bounds == nullptr) return generalErrInvalidParameter;
  *bounds = laid_bounds_;
  return kOk;
}

// Set the extent before adding source runs: AddSourceText tests each box against it on arrival,
// and runs already stored are not tested again.
QRESULT DPageLayoutInfo::SetExtent(int32_t x, int32_t y, int32_t width, int32_t height) {
  extent_ = QRect{x, y, width, height};
  return kOk;
}

QRESULT DPageLayoutInfo::SetLaidOutBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
  laid_bounds_ = QRect{x, y, width, height};
  return kOk;
}

uint32_t DPageLayoutInfo::GetSourceItemCount() { return source_.order.Count(); }
uint32_t DPageLayoutInfo::GetLaidOutItemCount() { return laid_.order.Count(); }

// Searches linearly for an equal font and hands back its index. On a match the stored object
// stands in for the one passed in, so items expanded later carry the first equal font.
QRESULT DPageLayoutInfo::FindOrAddFont(DChunkedRecordList<DPDFFont*>* fonts, DPDFFont* font,
                                       uint16_t* index) {
  uint32_t count = fonts->Count();
  for (uint32_t i = 0; i < count; ++i) {
    DPDFFont** entry = fonts->At(i);
    if (entry != nullptr && SameFont(*entry, font)) {
      *index = static_cast<uint16_t>(i);
      return kOk;
    }
  }
  // Stops at 65535 entries, so the highest index is 65534 and the casts to 16 bits lose nothing.
  if (count >= 0xFFFF) return generalErrBufferTooSmall;
  QRESULT result = fonts->Append(font);
  if (result != kOk) return result;
  // The list takes its reference only for a newly stored font, and only once the append has
  // succeeded; Side::Empty releases it. A duplicate leaves the count alone.
  if (font != nullptr) font->AddRef();
  *index = static_cast<uint16_t>(fonts->Count() - 1);
  return kOk;
}

QRESULT DPageLayoutInfo::FindOrAddStyle(DChunkedRecordList<DPDFTextStyle>* styles,
                                        const DPDFTextStyle* style, uint16_t* index) {
  uint32_t count = styles->Count();
  for (uint32_t i = 0; i < count; ++i) {
    DPDFTextStyle* entry = styles->At(i);
    // Styles are compared byte for byte, so a difference in any byte, padding included, makes a
    // separate entry.
    if (entry != nullptr && std::memcmp(entry, style, sizeof(DPDFTextStyle)) == 0) {
      *index = static_cast<uint16_t>(i);
      return kOk;
    }
  }
  if (count >= 0xFFFF) return generalErrBufferTooSmall;
  QRESULT result = styles->Append(*style);
  if (result != kOk) return result;
  *index = static_cast<uint16_t>(styles->Count() - 1);
  return kOk;
}

// Grows in steps of growth_ until the capacity exceeds the need. With capacity 1000, 900 used and
// 200 more, 1100 leads to 1500. The caller has already checked that the total is below kTextLimit,
// so the capped capacity still suffices. Stored runs survive the move because they hold offsets,
// but character pointers from items expanded earlier become stale.
QRESULT DPageLayoutInfo::GrowText(uint32_t count) {
  uint32_t capacity = capacity_;
  while (used_ + count >= capacity) capacity += growth_;
  if (capacity > kTextLimit) capacity = kTextLimit;
  auto* grown = new (std::nothrow) char16_t[capacity]();
  if (grown == nullptr) return generalErrMemoryError;
  if (text_ != nullptr) std::memcpy(grown, text_, sizeof(char16_t) * used_);
  delete[] text_;
  text_ = grown;
  capacity_ = static_cast<uint16_t>(capacity);
  return kOk;
}

// Stores the run with its font and style indexes, then adds an order entry pointing at the record
// just appended. Items are read through the order list, so a run becomes visible only with that
// last append.
QRESULT DPageLayoutInfo::AddText(Side* side, uint32_t start, uint32_t count, int32_t x,
                                 int32_t top, int32_t width, int32_t height, DPDFFont* font,
                                 const DPDFTextStyle* style) {
  uint16_t font_index = 0;
  uint16_t style_index = 0;
  QRESULT result = FindOrAddFont(&side->fonts, font, &font_index);
  if (result == kOk) result = FindOrAddStyle(&side->styles, style, &style_index);
  if (result != kOk) return result;
  StoredText stored{static_cast<uint16_t>(start), static_cast<uint16_t>(count), x, top, width,
                    height, font_index, style_index};
  if ((result = side->texts.Append(stored)) != kOk) return result;
  return side->order.Append(OrderEntry{kItemText, side->texts.Count() - 1});
}

QRESULT DPageLayoutInfo::AddSourceText(const char16_t* characters, uint32_t count, int32_t x,
                                       int32_t top, int32_t width, int32_t height,
                                       DPDFFont* font, const DPDFTextStyle* style) {
  if (characters == nullptr || style == nullptr) return generalErrInvalidParameter;
  // Kept only when the box meets the extent on both axes.
  bool across = extent_.x >= x ? x + width >= extent_.x : extent_.x + extent_.width >= x;
  // Boxes that merely touch the extent count as meeting it: with extent y 0 and height 100, a run
  // at top 100 is kept and one at 101 is dropped.
  bool down = extent_.y >= top ? top + height >= extent_.y : extent_.y + extent_.height >= top;
  // A clipped run is reported as success, so callers can't take kOk to mean that the item count
  // rose.
  if (!across || !down) return kOk;
  if (text_ == nullptr) return generalErrNotInitialized;
  // Testing count by itself first keeps the sum in the second test from wrapping around for a huge
  // count.
  if (count >= kTextLimit || used_ + count >= kTextLimit) return generalErrBufferTooSmall;
  if (used_ + count >= capacity_) {
    QRESULT result = GrowText(count);
    if (result != kOk) return result;
  }
  uint32_t start = used_;
  std::memcpy(text_ + start, characters, sizeof(char16_t) * count);
  QRESULT result = AddText(&source_, start, count, x, top, width, height, font, style);
  if (result != kOk) return result;
  // Advanced only after AddText succeeded. After a failure the copied characters lie beyond used_,
  // and the next run overwrites them.
  used_ = static_cast<uint16_t>(used_ + count);
  return kOk;
}

QRESULT DPageLayoutInfo::AddLaidOutText(const char16_t* characters, uint32_t count, int32_t x,
                                        int32_t top, int32_t width, int32_t height,
                                        DPDFFont* font, const DPDFTextStyle* style) {
  if (characters == nullptr || style == nullptr) return generalErrInvalidParameter;
  // The run must lie wholly within the used part of the buffer, as only its offset is stored: a
  // pointer to text_ + 120 becomes start 120. Nothing is copied, so used_ does not change.
  if (text_ == nullptr || characters < text_ || characters + count > text_ + used_) {
    return generalErrInvalidParameter;
  }
  return AddText(&laid_, static_cast<uint32_t>(characters - text_), count, x, top, width, height,
                 font, style);
}

// Reuses an equal attribute set or appends a new one, then records the path and its place in the
// drawing order. If three sets exist and none matches, index stays 3, which is exactly where the
// append puts the new set.
QRESULT DPageLayoutInfo::AddLaidOutPath(DPDFPath* path) {
  if (path == nullptr) return generalErrInvalidParameter;
  uint32_t count = laid_.attributes.Count();
  uint32_t index = count;
  for (uint32_t i = 0; i < count; ++i) {
    DPDFPathAttributes* set = laid_.attributes.At(i);
    if (set != nullptr && SameAttributes(*set, path->attributes)) {
      index = i;
      break;
    }
  }
  QRESULT result = kOk;
  if (index == count && (result = laid_.attributes.Append(path->attributes)) != kOk) {
    return result;
  }
  StoredPath stored{path->box, path->subpaths, index};
  if ((result = laid_.paths.Append(stored)) != kOk) return result;
  if ((result = laid_.order.Append(OrderEntry{kItemPath, laid_.paths.Count() - 1})) != kOk) {
    return result;
  }
  // With a shared set the stored entry already has an equal dash list, so this path's own copy is
  // deleted; with a new set the entry now owns it. Clearing both pointers keeps the caller from
  // freeing what the lists hold.
  if (index != count) delete path->attributes.dash;
  path->attributes.dash = nullptr;
  path->subpaths = nullptr;
  return kOk;
}

QRESULT DPageLayoutInfo::AddScaleItem(const DPDFScaleItem* scale) {
  if (scale == nullptr) return generalErrInvalidParameter;
  QRESULT result = scales_.Append(*scale);
  if (result != kOk) return result;
  return laid_.order.Append(OrderEntry{kItemScale, scales_.Count() - 1});
}

// Rebuilds a full item from the order entry and the shared tables. The characters, font and
// subpaths in it are borrowed, with no reference added, so they last only until the side is
// emptied or the text buffer is replaced.
QRESULT DPageLayoutInfo::ExpandItem(Side* side, uint32_t index, DPDFDisplayItem* item) {
  if (item == nullptr) return generalErrInvalidParameter;
  std::memset(item, 0, sizeof(*item));
  OrderEntry entry{};
  QRESULT result = side->order.GetAt(index, &entry);
  if (result != kOk) return result;
  switch (entry.kind) {
    case kItemText: {
      StoredText stored{};
      DPDFFont* font = nullptr;
      DPDFTextStyle style{};
      if ((result = side->texts.GetAt(entry.index, &stored)) != kOk ||
          (result = side->fonts.GetAt(stored.font, &font)) != kOk ||
          (result = side->styles.GetAt(stored.style, &style)) != kOk) {
        return result;
      }
      item->kind = kItemText;
      item->text = DPDFTextItem{text_ + stored.start, stored.count, stored.x, stored.top,
                                stored.width, stored.height, font, style};
      return kOk;
    }
    case kItemPath: {
      StoredPath stored{};
      DPDFPathAttributes set{};
      if ((result = side->paths.GetAt(entry.index, &stored)) != kOk ||
          (result = side->attributes.GetAt(stored.attributes, &set)) != kOk) {
        return result;
      }
      item->kind = kItemPath;
      item->path = DPDFPath{stored.box, stored.subpaths, set};
      return kOk;
    }
    case kItemScale:
      // Scale items are kept for the laid-out side alone. Here, as for an unknown kind, the caller
      // gets kOk and a zeroed item.
      if (side != &laid_) return kOk;
      if ((result = scales_.GetAt(entry.index, &item->scale)) != kOk) return result;
      item->kind = kItemScale;
      return kOk;
    default: return kOk;
  }
}

QRESULT DPageLayoutInfo::GetSourceItem(uint32_t index, DPDFDisplayItem* item) {
  return ExpandItem(&source_, index, item);
}

QRESULT DPageLayoutInfo::GetLaidOutItem(uint32_t index, DPDFDisplayItem* item) {
  return ExpandItem(&laid_, index, item);
}

// The source runs and their characters stay, so the page can be laid out again without reading it
// anew.
void DPageLayoutInfo::EmptyLaidOut() { laid_.Empty(); }

// Keeps the buffer and its capacity, so source text can be added again without another Init.
void DPageLayoutInfo::EmptyAll() {
  source_.Empty();
  scales_.FreeChunks();
  EmptyLaidOut();
  if (text_ != nullptr) std::memset(text_, 0, sizeof(char16_t) * capacity_);
  used_ = 0;
}

void DPageLayoutInfo::EmptyAllAndFreeText() {
  EmptyAll();
  delete[] text_;
  text_ = nullptr;
  used_ = 0;
  capacity_ = 0;
}

}  // namespace pdf
