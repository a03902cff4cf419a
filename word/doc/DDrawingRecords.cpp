/*
 * Turns the drawing records of a document into a tree of shape objects and answers lookups on it:
 * a shape by its id, the picture a shape shows, where that picture's data lies, and a shape's
 * rectangle. Containers parse their children recursively at Init, while leaf records keep just
 * their position and length and read their data from the shared byte cache when asked. The cache
 * must therefore outlive the tree. A typical path goes from a shape id to a blip index and from
 * there, through the blip store, to a delay offset.
 */
#include "word/doc/DDrawingRecords.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "word/model/DByteCache.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

int32_t GetInt(const uint8_t* in) { return static_cast<int32_t>(ReadLE32(in)); }
void PutInt(uint8_t* out, int32_t value) { WriteLE32(static_cast<uint32_t>(value), out); }

// The BSE data read for its delay offset, and where that offset lies in it.
constexpr uint32_t kBseFixedSize = 36;
constexpr uint32_t kBseDelayOffset = 28;

}  // namespace

// Bytes 22 and 23 of the entry are not taken over, so reading and writing back an anchor clears
// them.
void ReadShapeAnchor(const uint8_t* e, DShapeAnchor* anchor) {
  anchor->shape_id = static_cast<uint32_t>(GetInt(e));
  anchor->left = GetInt(e + 4);
  anchor->top = GetInt(e + 8);
  anchor->right = GetInt(e + 12);
  anchor->bottom = GetInt(e + 16);
  anchor->flags = static_cast<uint16_t>(e[20] | e[21] << 8);
  anchor->textboxes = static_cast<uint32_t>(GetInt(e + 24));
}

void WriteShapeAnchor(const DShapeAnchor& anchor, uint8_t* e) {
  // The caller's buffer must hold kShapeAnchorMemorySize bytes; those without a field below stay
  // zero.
  std::memset(e, 0, kShapeAnchorMemorySize);
  PutInt(e, static_cast<int32_t>(anchor.shape_id));
  PutInt(e + 4, anchor.left);
  PutInt(e + 8, anchor.top);
  PutInt(e + 12, anchor.right);
  PutInt(e + 16, anchor.bottom);
  e[20] = static_cast<uint8_t>(anchor.flags);
  e[21] = static_cast<uint8_t>(anchor.flags >> 8);
  PutInt(e + 24, static_cast<int32_t>(anchor.textboxes));
}

// ---- DShape ----

QRESULT DShape::Init(DByteCache* cache, uint32_t offset, uint32_t depth, uint32_t header,
                     uint32_t length) {
  // The offset is that of the record's data, just behind its header, and the length leaves the
  // header out.
  cache_ = cache;
  offset_ = offset;
  depth_ = depth;
  header_ = header;
  length_ = length;
  return kOk;
}

QRESULT DShape::ReadDataWord(uint32_t at, uint32_t* value) const {
  *value = 0;
  // The sum is made in 64 bits so that a large position cannot wrap past the check. A word at 28
  // needs a record of at least 32 bytes.
  if (cache_ == nullptr || uint64_t{at} + 4 > length_) return docErrNoShape;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(offset_ + at));
  if (result == kOk) result = cache_->ReadUInt32(value);
  return result;
}

// ---- DOPTShape ----

QRESULT DOPTShape::FindBlipProperty(uint8_t* found, uint32_t* value) {
  *found = 0;
  *value = 0;
  // Entries past the record's data are not read.
  const uint32_t count = std::min<uint32_t>(GetInstance(), length_ / 6);
  // An entry is a 16-bit id and a 32-bit operand, 6 bytes in all. With an instance of 5 but 20
  // bytes of data, 3 entries are looked at.
  if (count == 0) return kOk;
  // One seek is enough, since the reads below run on from entry to entry.
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(offset_));
  for (uint32_t i = 0; result == kOk && i < count; ++i) {
    uint16_t id = 0;
    uint32_t operand = 0;
    result = cache_->ReadUInt16(&id);
    if (result == kOk) result = cache_->ReadUInt32(&operand);
    // The top two bits are flags and not part of the id, so 0x4104 is compared as 0x0104.
    if (result == kOk && (id & 0x3FFF) == kBlipProperty) {
      *found = 1;
      *value = operand;
      return kOk;
    }
  }
  return result;
}

// ---- DBSEShape ----

QRESULT DBSEShape::GetEmbeddedBlipHeader(uint32_t* word) {
  // The word directly behind the fixed part; a BSE of fewer than 40 bytes gives docErrNoShape and
  // a word of 0.
  return ReadDataWord(kBseFixedSize, word);
}

QRESULT DBSEShape::GetDelayOffset(uint32_t* offset) {
  // The whole fixed part is required, although the offset itself would already fit in 32 bytes.
  if (length_ < kBseFixedSize) {
    *offset = kNotSet;
    return docErrNoShape;
  }
  return ReadDataWord(kBseDelayOffset, offset);
}

// ---- DChildAnchorShape ----

QRESULT DChildAnchorShape::ReadBounds(int32_t* bounds) {
  // The words come in the order left, top, right, bottom. A failure part way leaves the earlier
  // bounds filled, so the caller must not use them without kOk.
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t value = 0;
    QRESULT result = ReadDataWord(4 * i, &value);
    if (result != kOk) return result;
    bounds[i] = static_cast<int32_t>(value);
  }
  return kOk;
}

// ---- DSpShape ----

QRESULT DSpShape::GetShapeId(uint32_t* id) {
  // The id is read once and kept. A failed read leaves kNotSet standing, so the next call tries
  // again.
  if (shape_id_ == kNotSet) {
    uint32_t value = 0;
    QRESULT result = ReadDataWord(0, &value);
    if (result != kOk) return result;
    shape_id_ = value;
  }
  *id = shape_id_;
  return kOk;
}

// ---- DContainer ----

DContainer::~DContainer() {
  // The container owns its children, which the array holds as plain integers. Pointers handed out
  // by GetChild or FindShape are borrowed and end here.
  const uint32_t n = children_.Count();
  for (uint32_t i = 0; i < n; ++i) {
    uintptr_t item = 0;
    if (children_.GetAt(i, &item) == kOk) delete reinterpret_cast<DShape*>(item);
  }
  children_.RemoveAll();
}

DShape* DContainer::GetChild(uint32_t index) {
  uintptr_t item = 0;
  if (children_.GetAt(index, &item) != kOk) return nullptr;
  return reinterpret_cast<DShape*>(item);
}

// The depth is that of the container being parsed, and its children get one more. These limits
// bound the recursion of Init: a drawing at depth 1 may hold a group at 2, that one a group at 3,
// and that one shapes at 4, but a further group inside depth 3 is refused.
bool DContainer::Accepts(uint32_t depth, uint16_t type) {
  switch (type) {
    case kRecordDggContainer:
    case kRecordDgContainer:
      return depth == 0;
    case kRecordSpgrContainer:
      return depth <= 2;
    case kRecordSpContainer:
      return depth <= 3;
    // The blip store may stand anywhere, so its nesting is bounded here.
    case kRecordBstoreContainer:
      return depth < kMaximumRecordDepth;
    case kRecordBse:
    case kRecordSp:
    case kRecordOpt:
    case kRecordClientTextbox:
    case kRecordChildAnchor:
      return true;
    default:
      return false;
  }
}

// The class chosen for a type must match the casts made elsewhere after a GetType test; change
// both together.
DShape* DContainer::CreateRecord(uint16_t type) {
  switch (type) {
    case kRecordDggContainer:
      return new (std::nothrow) DDggContainer();
    case kRecordBstoreContainer:
      return new (std::nothrow) DBstoreContainer();
    case kRecordDgContainer:
      return new (std::nothrow) DDgContainer();
    case kRecordSpgrContainer:
      return new (std::nothrow) DSpgrContainer();
    case kRecordSpContainer:
      return new (std::nothrow) DSpContainer();
    case kRecordBse:
      return new (std::nothrow) DBSEShape();
    case kRecordSp:
      return new (std::nothrow) DSpShape();
    case kRecordOpt:
      return new (std::nothrow) DOPTShape();
    case kRecordChildAnchor:
      return new (std::nothrow) DChildAnchorShape();
    default:
      // Of the accepted types the client textbox ends up here: HasTextbox asks just whether the
      // record exists, so it needs no class of its own.
      return new (std::nothrow) DShape();
  }
}

// Leaves the cursor on the header it found, not behind it. The end of the range is reported as
// docErrNoFurtherRecord, which Init takes as the normal finish.
QRESULT DContainer::ReadNextHeader(uint32_t* cursor, uint32_t end, uint32_t stream_end,
                                   uint32_t* header, uint32_t* length) {
  for (;;) {
    const uint32_t limit = std::min(end, stream_end);
    // At least one byte must follow the header, so an empty record at the very end of the range is
    // not reported. Testing the cursor against the limit first keeps the subtraction from
    // wrapping.
    if (*cursor >= limit || limit - *cursor < kRecordHeaderSize + 1) return docErrNoFurtherRecord;
    QRESULT result = cache_->Seek(0, static_cast<int32_t>(*cursor));
    if (result == kOk) result = cache_->ReadUInt32Pair(header, length);
    if (result != kOk) return result;
    // The upper half of the first word is the record type, and drawing types start at 0xF000:
    // 0xF00A0A02 has type 0xF00A. Anything lower moves the search on by one byte.
    if ((*header >> 16) >= 0xF000) return kOk;
    ++*cursor;  // a stray byte between records
  }
}

QRESULT DContainer::Init(DByteCache* cache, uint32_t offset, uint32_t depth, uint32_t header,
                         uint32_t length) {
  // The base must be set up first, since the parsing below reads through cache_.
  QRESULT result = DShape::Init(cache, offset, depth, header, length);
  if (result != kOk) return result;
  uint32_t stream_end = 0;
  result = cache_->GetRegionLength(&stream_end);
  if (result != kOk) return result;
  const uint64_t data_end = uint64_t{offset} + length;
  if (data_end > stream_end) return docErrNoShape;
  const uint32_t end = static_cast<uint32_t>(data_end);
  uint32_t cursor = offset;
  for (;;) {
    uint32_t child_header = 0;
    uint32_t child_length = 0;
    result = ReadNextHeader(&cursor, end, stream_end, &child_header, &child_length);
    if (result == docErrNoFurtherRecord) return kOk;
    if (result != kOk) return result;
    const uint32_t data = cursor + kRecordHeaderSize;
    const uint64_t next = uint64_t{data} + child_length;
    // A child is held to the end of the region, not to that of this container. One that reaches
    // past the container is still taken, and the cursor behind it then ends the loop. The check
    // also keeps the cast of next below within 32 bits.
    if (next > stream_end) return docErrNoShape;
    const uint16_t type = static_cast<uint16_t>(child_header >> 16);
    if (Accepts(depth, type)) {
      DShape* child = CreateRecord(type);
      if (child == nullptr) return modelErrOutOfMemory;
      // The recursion parses the whole subtree before the child is attached. An error in it ends
      // the parse here too; children attached earlier stay with this container until its
      // destructor.
      result = child->Init(cache_, data, depth + 1, child_header, child_length);
      if (result != kOk) {
        delete child;
        return result;
      }
      // Ownership passes to the array when Append succeeds; until then the child must be deleted
      // here.
      if (children_.Append(reinterpret_cast<uintptr_t>(child)) != kOk) {
        delete child;
        return generalErrMemoryError;
      }
    }
    // A record that was not accepted is stepped over together with everything nested in it.
    cursor = static_cast<uint32_t>(next);
  }
}

// Searches depth first. An id that is not found gives kOk with a null record, which lets the
// caller go on to the next subtree.
QRESULT DContainer::FindShape(uint32_t shape_id, DContainer** record) {
  *record = nullptr;
  const bool group = GetType() == kRecordSpgrContainer;
  bool first_shape = true;
  const uint32_t n = children_.Count();
  for (uint32_t i = 0; i < n; ++i) {
    DShape* child = GetChild(i);
    if (child == nullptr) continue;
    if (child->GetType() == kRecordSpgrContainer) {
      QRESULT result = static_cast<DContainer*>(child)->FindShape(shape_id, record);
      if (result != kOk || *record != nullptr) return result;
    } else if (child->GetType() == kRecordSpContainer) {
      auto* shape = static_cast<DSpContainer*>(child);
      uint32_t id = 0;
      QRESULT result = shape->GetShapeId(&id);
      // The first shape container of a group describes the group itself, so a match on it answers
      // with the group. In a group whose shapes have ids 10 and 11, looking for 10 gives the group
      // and looking for 11 gives the shape container.
      const bool describes_group = group && first_shape;
      // Cleared before the id is checked, so a first container without a shape record still uses
      // up the group's place.
      first_shape = false;
      if (result == docErrNoShape) continue;  // a shape container without its shape record
      if (result != kOk) return result;
      if (id == shape_id) {
        *record = describes_group ? this : shape;
        return kOk;
      }
    }
  }
  return kOk;
}

// ---- DSpContainer ----

namespace {

// Looks at direct children and takes the first of the type. The cast is unchecked: Record must be
// the class CreateRecord makes for that type, or a base of it.
template <class Record>
Record* FindChild(DContainer* container, uint16_t type) {
  const uint32_t n = container->GetChildCount();
  for (uint32_t i = 0; i < n; ++i) {
    DShape* child = container->GetChild(i);
    if (child != nullptr && child->GetType() == type) return static_cast<Record*>(child);
  }
  return nullptr;
}

}  // namespace

QRESULT DSpContainer::GetShapeId(uint32_t* id) {
  // Kept after the first success, as in the shape record itself, which spares FindShape the walk
  // over the children on later searches.
  if (shape_id_ == kNotSet) {
    DSpShape* shape = FindChild<DSpShape>(this, kRecordSp);
    if (shape == nullptr) return docErrNoShape;
    uint32_t value = 0;
    QRESULT result = shape->GetShapeId(&value);
    if (result != kOk) return result;
    shape_id_ = value;
  }
  *id = shape_id_;
  return kOk;
}

QRESULT DSpContainer::GetBlipRef(uint8_t* found, uint32_t* value) {
  *found = 0;
  *value = 0;
  DOPTShape* properties = FindChild<DOPTShape>(this, kRecordOpt);
  // A shape without a property record simply has no picture: kOk with *found 0.
  return properties != nullptr ? properties->FindBlipProperty(found, value) : kOk;
}

QRESULT DSpContainer::HasTextbox(uint8_t* flag) {
  *flag = FindChild<DShape>(this, kRecordClientTextbox) != nullptr ? 1 : 0;
  return kOk;
}

QRESULT DSpContainer::GetTextboxShapeId(uint32_t* id) { return GetShapeId(id); }

QRESULT DSpContainer::GetChildAnchor(DRect32* rect) {
  DChildAnchorShape* anchor = FindChild<DChildAnchorShape>(this, kRecordChildAnchor);
  // The rectangle is left untouched on failure.
  if (anchor == nullptr) return docErrNoShape;
  int32_t b[4] = {};
  QRESULT result = anchor->ReadBounds(b);
  if (result != kOk) return result;
  rect->x = b[0];
  rect->y = b[1];
  // The record stores edges, the rectangle a size: left 100 and right 350 give a width of 250.
  // Subtracting unsigned avoids signed overflow on extreme bounds.
  rect->width = static_cast<int32_t>(static_cast<uint32_t>(b[2]) - static_cast<uint32_t>(b[0]));
  rect->height = static_cast<int32_t>(static_cast<uint32_t>(b[3]) - static_cast<uint32_t>(b[1]));
  return kOk;
}

// ---- DSpgrContainer ----

namespace {

// Calls visit on each shape container among the group's children until it answers true.
template <class Visit>
QRESULT ForShapes(DContainer* group, Visit visit) {
  const uint32_t n = group->GetChildCount();
  for (uint32_t i = 0; i < n; ++i) {
    DShape* child = group->GetChild(i);
    if (child == nullptr || child->GetType() != kRecordSpContainer) continue;
    bool stop = false;
    QRESULT result = visit(static_cast<DSpContainer*>(child), &stop);
    if (result != kOk || stop) return result;
  }
  return kOk;
}

}  // namespace

QRESULT DSpgrContainer::GetBlipRef(uint8_t* found, uint32_t* value) {
  *found = 0;
  *value = 0;
  // The first shape with a blip property decides for the group, and later ones are not visited.
  return ForShapes(this, [&](DSpContainer* shape, bool* stop) {
    QRESULT result = shape->GetBlipRef(found, value);
    *stop = *found != 0;
    return result;
  });
}

QRESULT DSpgrContainer::IsTextboxGroup(uint8_t* flag) {
  uint32_t id = 0;
  QRESULT result = GetTextboxShapeId(&id);
  *flag = result == kOk ? 1 : 0;
  // Having no single textbox is an answer, not a failure, so docErrNoShape becomes kOk with the
  // flag 0. Other errors pass through.
  return result == docErrNoShape ? kOk : result;
}

// A group counts as a textbox group when exactly one of its direct shapes has a textbox. The walk
// stops at the second, since the answer is then settled; none or two both give docErrNoShape.
QRESULT DSpgrContainer::GetTextboxShapeId(uint32_t* id) {
  uint32_t count = 0;
  DSpContainer* with_textbox = nullptr;
  QRESULT result = ForShapes(this, [&](DSpContainer* shape, bool* stop) {
    uint8_t has = 0;
    QRESULT r = shape->HasTextbox(&has);
    if (has) {
      with_textbox = shape;
      *stop = ++count == 2;
    }
    return r;
  });
  if (result != kOk) return result;
  if (count != 1) return docErrNoShape;
  return with_textbox->GetShapeId(id);
}

// Takes the same shape that GetBlipRef would answer for, so picture and rectangle belong together.
// If that shape has no child anchor the result is docErrNoShape, even when a later shape has one.
QRESULT DSpgrContainer::GetPictureAnchor(DRect32* rect) {
  DSpContainer* picture = nullptr;
  QRESULT result = ForShapes(this, [&](DSpContainer* shape, bool* stop) {
    uint8_t found = 0;
    uint32_t value = 0;
    QRESULT r = shape->GetBlipRef(&found, &value);
    if (found) picture = shape;
    *stop = found != 0;
    return r;
  });
  if (result != kOk) return result;
  if (picture == nullptr) return docErrNoShape;
  return picture->GetChildAnchor(rect);
}

// ---- Blip stores ----

QRESULT DBstoreContainer::GetBlipOffset(uint32_t index, uint32_t* offset) {
  *offset = kNotSet;
  // Indexes start at 1 and 0 stands for no picture. Both 0 and an index past the last entry give
  // kOk with kNotSet, so callers must test the offset as well as the result.
  if (index == 0) return kOk;
  uint32_t seen = 0;
  const uint32_t n = children_.Count();
  for (uint32_t i = 0; i < n; ++i) {
    DShape* child = GetChild(i);
    if (child == nullptr || child->GetType() != kRecordBse) continue;
    // Just BSE records are counted, so other children in between do not shift the index.
    if (++seen == index) return static_cast<DBSEShape*>(child)->GetDelayOffset(offset);
  }
  return kOk;
}

QRESULT DDggContainer::GetBlipOffset(uint32_t index, uint32_t* offset) {
  *offset = kNotSet;
  const uint32_t n = children_.Count();
  for (uint32_t i = 0; i < n; ++i) {
    DShape* child = GetChild(i);
    if (child == nullptr || child->GetType() != kRecordBstoreContainer) continue;
    // The index is counted afresh in each store, and a later store is asked when the earlier one
    // has no offset for it.
    QRESULT result = static_cast<DBstoreContainer*>(child)->GetBlipOffset(index, offset);
    if (result != kOk || *offset != kNotSet) return result;
  }
  return kOk;
}

// ---- DEscherLayer ----

QRESULT DEscherLayer::FindShape(uint32_t shape_id, DContainer** record) {
  *record = nullptr;
  const uint32_t n = children_.Count();
  for (uint32_t i = 0; i < n; ++i) {
    DShape* child = GetChild(i);
    if (child == nullptr || child->GetType() != kRecordDgContainer) continue;
    QRESULT result = static_cast<DContainer*>(child)->FindShape(shape_id, record);
    if (result != kOk || *record != nullptr) return result;
  }
  // Here, with the drawings exhausted, the null record of the inner searches becomes an error, so
  // after kOk callers may use the record without a null test.
  return docErrNoShape;
}

QRESULT DEscherLayer::GetBlipOffset(uint32_t index, uint32_t* offset) {
  *offset = kNotSet;
  const uint32_t n = children_.Count();
  for (uint32_t i = 0; i < n; ++i) {
    DShape* child = GetChild(i);
    if (child == nullptr || child->GetType() != kRecordDggContainer) continue;
    QRESULT result = static_cast<DDggContainer*>(child)->GetBlipOffset(index, offset);
    if (result != kOk || *offset != kNotSet) return result;
  }
  return kOk;
}

QRESULT DEscherLayer::GetBlipIndexOfShape(uint32_t shape_id, uint32_t* index) {
  *index = 0;
  DContainer* shape = nullptr;
  QRESULT result = FindShape(shape_id, &shape);
  if (result != kOk) return result;
  uint8_t found = 0;
  // FindShape answers with a group or a shape container and nothing else, which is what makes the
  // two casts below valid. A shape without a picture gives kOk and index 0, which GetBlipOffset in
  // turn maps to kNotSet.
  if (shape->GetType() == kRecordSpgrContainer) {
    return static_cast<DSpgrContainer*>(shape)->GetBlipRef(&found, index);
  }
  return static_cast<DSpContainer*>(shape)->GetBlipRef(&found, index);
}

QRESULT DEscherLayer::GetAnchorRect(const DShapeAnchor& anchor, DRect32* rect) {
  DContainer* shape = nullptr;
  QRESULT result = FindShape(anchor.shape_id, &shape);
  if (result != kOk) return result;
  // For a group the rectangle is the child anchor of its picture, in the coordinates of the group,
  // and the anchor's own edges are not used.
  if (shape->GetType() == kRecordSpgrContainer) {
    return static_cast<DSpgrContainer*>(shape)->GetPictureAnchor(rect);
  }
  rect->x = anchor.left;
  rect->y = anchor.top;
  // Edges of 1440 and 4320 give a width of 2880; the unsigned step again avoids signed overflow.
  rect->width = static_cast<int32_t>(static_cast<uint32_t>(anchor.right) -
                                     static_cast<uint32_t>(anchor.left));
  rect->height = static_cast<int32_t>(static_cast<uint32_t>(anchor.bottom) -
                                      static_cast<uint32_t>(anchor.top));
  return kOk;
}

QRESULT DEscherLayer::FindEmbeddedBlipHeader(uint32_t* word) {
  // The layer's children are the drawing group and the drawings, never shape containers.
  *word = 0;
  return kOk;
}

}  // namespace word
