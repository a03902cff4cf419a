// The slide object of the binary model: its text blocks, notes, formats, bullets and colours.
// The drawing walk is in DPowerPointSlideShapes.cpp.
#include "slides/ppt/DPowerPointSlide.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/OleErrors.h"
#include "common/Utilities.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/app/PresFormats.h"
#include "slides/ppt/BulletAutoNumber.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/PptTextRecords.h"

namespace slides {

namespace {

// Presents one slide of a binary presentation as text blocks, formats, bullets and colours. Init
// finds the slide's text in the slide list or, when that has none, in its drawing, and records
// mainly offsets and lengths; the getters read the bytes back from the stream when asked. Formats
// are built in layers: the master's style, the run's own fields, then for paragraphs the block's
// ruler. The slide atom, colour scheme and drawing position come from LoadContainer on demand.
// Because offsets are kept, a shift of the stream's data has to reach Receive, which moves them.
constexpr uint16_t kRtSlideShowSlideInfoAtom = 1017;
constexpr uint16_t kRtColorSchemeAtom = 2032;
constexpr uint16_t kRtOutlineTextRefAtom = 3998;
constexpr uint16_t kRtTextHeaderAtom = 3999;
constexpr uint16_t kRtTextCharsAtom = 4000;
constexpr uint16_t kRtStyleTextPropAtom = 4001;
constexpr uint16_t kRtTextRulerAtom = 4006;
constexpr uint16_t kRtTextBytesAtom = 4008;
constexpr uint16_t kRtTextSpecialInfoAtom = 4010;
constexpr uint16_t kRtSlideNumberMCAtom = 4056;
constexpr uint16_t kRtTextInteractiveInfoAtom = 4063;
constexpr uint16_t kRtInteractiveInfo = 4082;
constexpr uint16_t kRtShapeAtom = 0xF00A;
constexpr uint16_t kRtClientData = 0xF011;

// Stands in until a scheme atom is read. Red is the low byte, as ResolveColor unpacks it: 0xE3E0BB
// is red 0xBB, green 0xE0, blue 0xE3.
constexpr uint32_t kDefaultScheme[8] = {0xFFFFFF, 0x000000, 0x808080, 0x000000,
                                        0xE3E0BB, 0x993333, 0x999900, 0x00CC99};

bool IsTitleType(int32_t t) { return t == kTextTypeTitle || t == kTextTypeCentreTitle; }
bool IsBodyType(int32_t t) {
  return t == kTextTypeBody || t == kTextTypeCentreBody || t == kTextTypeHalfBody ||
         t == kTextTypeQuarterBody;
}

// The rest of the record is zeroed. An offset of zero means that the block has no such atom, a
// rule that the readers and ShiftOffsets rely on.
DTextBlockRecord NewBlock(int32_t source, int32_t shape_id, uint32_t header) {
  DTextBlockRecord b{};
  b.source = source;
  b.shape_id = shape_id;
  b.header = header;
  return b;
}

// A text ruler's default tab, left margins and indents (masks 0x1, 0x8 << level, 0x100 << level).
struct Ruler {
  uint32_t mask = 0;
  uint16_t default_tab = 0;
  uint16_t margin[5] = {};
  uint16_t indent[5] = {};
};

// Fields are packed in a fixed order and present only when their mask bit is set, so each one
// before a wanted value has to be consumed even if it is then dropped. False means that the data
// ran out, and the ruler may be partly filled by then.
bool ParseRuler(const uint8_t* p, uint32_t n, Ruler* ruler) {
  uint32_t at = 4;
  if (n < 4) return false;
  ruler->mask = Le32(p);
  auto u16 = [&](uint16_t* v) {
    if (at + 2 > n) return false;
    *v = Le16(p + at);
    at += 2;
    return true;
  };
  uint16_t skip = 0;
  if ((ruler->mask & 0x2) && !u16(&skip)) return false;  // level count
  if ((ruler->mask & 0x1) && !u16(&ruler->default_tab)) return false;
  if (ruler->mask & 0x4) {
    uint16_t tabs = 0;
    if (!u16(&tabs)) return false;
    // Tab stops take four bytes each and are passed over. A count that leads past the end is
    // caught by the bounds check of the next field read.
    at += 4u * tabs;
  }
  for (uint32_t level = 0; level < 5; ++level) {
    // Margin and indent alternate level by level, margin first. For level 1 the bits are 0x10 and
    // 0x200.
    if ((ruler->mask & (0x8u << level)) && !u16(&ruler->margin[level])) return false;
    if ((ruler->mask & (0x100u << level)) && !u16(&ruler->indent[level])) return false;
  }
  return true;
}

}  // namespace


// Both schemes start from the defaults, so scheme colours resolve even when no scheme atom is
// found.
DPowerPointSlide::DPowerPointSlide() {
  std::memcpy(own_scheme_, kDefaultScheme, sizeof own_scheme_);
  std::memcpy(effective_scheme_, kDefaultScheme, sizeof effective_scheme_);
}

DPowerPointSlide::~DPowerPointSlide() {
  // Leaves the registry before anything is freed, so that no message is delivered to a slide being
  // taken apart.
  if (registry_ != nullptr) registry_->Remove(kModelChannel, this);
  Clear();
}

// Frees the two persist records, which the slide owns, and forgets what was derived from the
// stream. Nulling the pointers makes a second call harmless. The parent, stream and registry stay
// attached.
void DPowerPointSlide::Clear() {
  delete persist_;
  delete notes_persist_;
  persist_ = nullptr;
  notes_persist_ = nullptr;
  blocks_.clear();
  notes_block_ = DTextBlockRecord{};
  drawing_text_count_ = 0;
  drawing_text_ = false;
  container_read_ = false;
  container_ = 0;
  drawing_ = 0;
  drawing_length_ = 0;
  outline_refs_.clear();
  anim_refs_.clear();
}

uint32_t DPowerPointSlide::Release() {
  // The count is held in a local because the member is gone once the object has deleted itself.
  const uint32_t left = --ref_count_;
  if (left == 0) delete this;
  return left;
}

// The steps build on each other: the stream has to be there before any read, and persist_ before
// the notes lookup and the drawing walk, which take their ids from it. The slide joins the
// registry only if it has not done so already.
QRESULT DPowerPointSlide::Init(IPowerPointParentFile* parent, DListenerRegistry* registry,
                               uint32_t entry_offset,
                               const std::vector<std::pair<uint32_t, uint32_t>>* references) {
  if (parent == nullptr) return lndmErrNULLPointer;
  if (references != nullptr) text_refs_ = *references;
  parent_ = parent;
  if (registry_ == nullptr && registry != nullptr) {
    registry_ = registry;
    QRESULT rc = registry_->Add(kModelChannel, this);
    if (rc != kOk) return rc;
  }
  QRESULT rc = parent_->GetWorkingStream(&stream_);
  if (rc == kOk) rc = parent_->GetChangeJournal(&journal_);
  if (rc != kOk) return rc;
  // Set before the slide list is walked, because WalkRecord compares against it to tell this
  // slide's SlidePersistAtom from the next slide's.
  entry_offset_ = entry_offset;
  rc = parent_->GetSlidePersist(entry_offset, &persist_);
  if (rc != kOk) return rc;
  uint32_t notes_offset = 0;
  rc = parent_->FindNotesPersist(persist_->slide_id, &notes_offset, &notes_persist_);
  // This one error just means a slide without notes; any other ends Init.
  if (rc == lndmErrNoteNotFound) {
    notes_persist_ = nullptr;
  } else if (rc != kOk) {
    return rc;
  }
  rc = WalkSlideList(entry_offset);
  for (DTextBlockRecord& b : blocks_) {
    // Each pair is the stream offset of extension properties and the reference number of the block
    // they belong to. A pair {9000, 1} sets extension to 9000 on the slide-list block whose
    // reference is 1.
    for (const auto& [offset, reference] : text_refs_) {
      if (b.source == kBlockSourceSlideList && uint32_t(b.reference) == reference) {
        b.extension = offset;
      }
    }
  }
  if (rc == kOk && notes_persist_ != nullptr) rc = ReadNotes();
  // The drawing is searched only when the slide list gave no blocks, so the same text is not taken
  // from both places.
  if (rc == kOk && persist_->slide_id >= 0 && blocks_.empty()) rc = ReadDrawingText();
  if (rc == kOk) rc = ReadAnimationReferences();
  return rc;
}

// Steps through the sibling records between start and end; WalkRecord calls back here for
// containers, one level deeper. The depth limit keeps nested containers from using up the stack.
QRESULT DPowerPointSlide::WalkRecords(uint32_t start, uint32_t end, uint32_t depth,
                                      WalkState* state) {
  if (depth > kMaxRecordDepth) return lndmErrBadContainerLength;
  uint32_t at = start;
  while (at + kRecordHeaderSize <= end && !state->stop) {
    uint16_t ver_inst = 0, type = 0;
    uint32_t length = 0;
    QRESULT rc = ReadHeader(at, &ver_inst, &type, &length);
    if (rc == vfileErrEOF) return oleErrCorruptFile;
    if (rc != kOk) return rc;
    // Summed in 64 bits, since a length near 4 GiB would wrap a 32-bit offset and slip past the
    // check.
    if (uint64_t{at} + kRecordHeaderSize + length > end) return lndmErrBadContainerLength;
    rc = WalkRecord(at, ver_inst, type, length, depth, state);
    if (rc != kOk) return rc;
    at += kRecordHeaderSize + length;
  }
  return kOk;
}

// Carries context from record to record in the walk state: a shape sets the id and extension for
// the text after it, a text header opens a block, and the atoms that follow are attached to that
// open block. The result therefore depends on visiting records in stream order.
QRESULT DPowerPointSlide::WalkRecord(uint32_t offset, uint16_t ver_inst, uint16_t type,
                                     uint32_t length, uint32_t depth, WalkState* state) {
  DTextBlockRecord* b = state->current;
  const uint32_t data = offset + kRecordHeaderSize;
  switch (type) {
    case kRtSlidePersistAtom:
      if (state->list_entry && offset != entry_offset_) state->stop = true;
      return kOk;
    case kRtShapeAtom:
      if (length >= 4) {
        uint32_t id = 0;
        QRESULT rc = stream_->SeekTo(data);
        if (rc == kOk) rc = stream_->ReadUInt32(&id);
        if (rc != kOk) return rc;
        state->shape_id = int32_t(id);
      }
      // A new shape drops the extension of the one before, or a shape without client data would
      // pass on its neighbour's.
      state->shape_extension = 0;
      return kOk;
    case kRtClientData: {
      // Kept in the state for the text box that follows, whose text header copies it into the
      // block. The break then lets the container below be walked as well.
      QRESULT rc = FindShapeExtension(offset, &state->shape_extension);
      if (rc != kOk) return rc;
      break;
    }
    case kRtClientTextbox: {
      const bool was = state->in_text_box;
      state->in_text_box = true;
      QRESULT rc = WalkRecords(data, data + length, depth + 1, state);
      // The former value is put back, and the open block is closed so that records after the text
      // box are not attached to it.
      state->in_text_box = was;
      state->current = nullptr;
      return rc;
    }
    case kRtTextHeaderAtom: {
      for (DTextBlockRecord& e : *state->out) {
        if (e.header == offset) {  // the same header met again
          state->current = nullptr;
          return kOk;
        }
      }
      uint32_t text_type = 0;
      if (length >= 4) {
        QRESULT rc = stream_->SeekTo(data);
        if (rc == kOk) rc = stream_->ReadUInt32(&text_type);
        if (rc != kOk) return rc;
      }
      // Text inside a box is tied to its shape's id. Other text keeps the walk's own source and
      // shape id 0, and the slide list never counts as a box.
      const bool from_box = state->in_text_box && state->source != kBlockSourceSlideList;
      DTextBlockRecord block = NewBlock(from_box ? kBlockSourceDrawing : state->source,
                                        from_box ? state->shape_id : 0, offset);
      block.text_type = int32_t(text_type);
      block.reference = ver_inst >> 4;
      if (from_box) block.extension = state->shape_extension;
      // Flag 1 goes with kTextTypeOther; ReadDrawingText sets the same pair when it takes a
      // block's type away.
      if (block.text_type == kTextTypeOther) block.flags |= 1;
      state->out->push_back(std::move(block));
      // An append may move the elements of the vector, so the pointer is taken afresh after each
      // one.
      state->current = &state->out->back();
      return kOk;
    }
    default:
      break;
  }
  if (b != nullptr) {
    switch (type) {
      case kRtTextCharsAtom:
      case kRtTextBytesAtom:
        b->text_atom = offset;
        b->text_kind = type;
        b->text_length = length;
        // The character form takes two bytes each: 24 bytes are 12 characters there, but 24 in the
        // byte form.
        b->characters = type == kRtTextCharsAtom ? length / 2 : length;
        return kOk;
      case kRtStyleTextPropAtom:
        b->style[0] = offset;
        b->style[1] = length;
        return kOk;
      case kRtTextRulerAtom:
        b->ruler[0] = offset;
        b->ruler[1] = length;
        return kOk;
      case kRtTextSpecialInfoAtom:
        b->special[0] = offset;
        b->special[1] = length;
        return kOk;
      case kRtSlideNumberMCAtom:
        b->fields.push_back(offset);
        return kOk;
      case kRtInteractiveInfo:
        // Opens a link whose second half is still 0. The text range atom that comes next fills
        // that half in; a range with no open link before it gets a pair of its own with 0 in
        // front.
        b->links.push_back({offset, 0});
        return kOk;
      case kRtTextInteractiveInfoAtom:
        if (!b->links.empty() && b->links.back().second == 0) {
          b->links.back().second = offset;
        } else {
          b->links.push_back({0, offset});
        }
        return kOk;
      default:
        break;
    }
  }
  // The slide list is walked flat by its own loop, so only walks of a persist container go down
  // into nested records.
  if (IsContainer(ver_inst) && !state->list_entry) {
    return WalkRecords(data, data + length, depth + 1, state);
  }
  return kOk;
}

// Searches with a stack of ranges instead of recursion. The depth counts how many of the three
// nested containers have been entered, and the wanted atom is accepted only at depth 3. Finding
// nothing gives kOk with an offset of 0.
QRESULT DPowerPointSlide::FindShapeExtension(uint32_t client_data, uint32_t* offset) {
  *offset = 0;
  // ProgTags (5000) > ProgBinaryTag (5002) > BinaryTagData (5003), whose data holds records.
  struct Range {
    uint32_t at, end, depth;
  };
  uint32_t length = 0;
  QRESULT rc = ReadHeader(client_data, nullptr, nullptr, &length);
  if (rc != kOk) return rc;
  std::vector<Range> ranges{{client_data + kRecordHeaderSize,
                             client_data + kRecordHeaderSize + length, 0}};
  while (!ranges.empty()) {
    // Taken as a copy, because the push below may move the stack's elements while this range is
    // still being read.
    Range r = ranges.back();
    ranges.pop_back();
    while (r.at + kRecordHeaderSize <= r.end) {
      uint16_t ver_inst = 0, type = 0;
      uint32_t n = 0;
      rc = ReadHeader(r.at, &ver_inst, &type, &n);
      if (rc != kOk) return rc;
      // A record that overruns its range ends this range only; those still on the stack are
      // searched.
      if (uint64_t{r.at} + kRecordHeaderSize + n > r.end) break;
      const uint32_t data = r.at + kRecordHeaderSize;
      if (type == kRtStyleTextProp9Atom && r.depth == 3) {
        *offset = r.at;
        return kOk;
      }
      if (r.depth < 3 && ((type == kRtProgTags && r.depth == 0) ||
                          (type == kRtProgBinaryTag && r.depth == 1) ||
                          (type == kRtBinaryTagDataBlob && r.depth == 2))) {
        ranges.push_back({data, data + n, r.depth + 1});
      }
      r.at = data + n;
    }
  }
  return kOk;
}

QRESULT DPowerPointSlide::WalkSlideList(uint32_t entry_offset) {
  uint32_t size = 0;
  // The loop has no stored length for the entry, so the stream's size is the outer limit.
  stream_->GetSize(&size);
  WalkState state;
  state.list_entry = true;
  state.out = &blocks_;
  // The entry runs to the next SlidePersistAtom; a list's end shows as a record that no text
  // block holds, which also ends the walk.
  uint32_t at = entry_offset;
  while (at + kRecordHeaderSize <= size && !state.stop) {
    uint16_t ver_inst = 0, type = 0;
    uint32_t length = 0;
    QRESULT rc = ReadHeader(at, &ver_inst, &type, &length);
    if (rc != kOk) return rc;
    if (uint64_t{at} + kRecordHeaderSize + length > size) return lndmErrBadContainerLength;
    // A record outside these types ends the walk without an error. Within the ranges containers
    // are refused too, so the walk does not run on into a following structure; InteractiveInfo
    // alone is accepted without that test.
    const bool text_record =
        type == kRtSlidePersistAtom || type == kRtInteractiveInfo ||
        (type >= kRtTextHeaderAtom && type <= kRtTextInteractiveInfoAtom && !IsContainer(ver_inst)) ||
        (type >= 4084 && type <= 4091 && !IsContainer(ver_inst));
    if (!text_record) break;
    rc = WalkRecord(at, ver_inst, type, length, 0, &state);
    if (rc != kOk) return rc;
    at += kRecordHeaderSize + length;
  }
  return kOk;
}

// Turns the persist id into a stream offset and walks the body of the record found there, starting
// at depth 1 because the container itself is the outermost level. Blocks are appended to out,
// which has to outlive the walk.
QRESULT DPowerPointSlide::WalkPersistContainer(uint32_t persist_id, int32_t source,
                                               std::vector<DTextBlockRecord>* out) {
  uint32_t offset = 0, length = 0;
  QRESULT rc = parent_->LookupPersist(persist_id, &offset, nullptr);
  if (rc == kOk) rc = ReadHeader(offset, nullptr, nullptr, &length);
  if (rc != kOk) return rc;
  WalkState state;
  state.source = source;
  state.out = out;
  return WalkRecords(offset + kRecordHeaderSize, offset + kRecordHeaderSize + length, 1, &state);
}

// Keeps the first block of the notes type and drops the others found in the notes container. With
// none, notes_block_ stays as it was; a text_atom of 0 there is what HasNotesText reports as no
// notes.
QRESULT DPowerPointSlide::ReadNotes() {
  std::vector<DTextBlockRecord> found;
  QRESULT rc = WalkPersistContainer(notes_persist_->persist_id, kBlockSourceNotes, &found);
  if (rc != kOk) return rc;
  for (DTextBlockRecord& b : found) {
    if (b.text_type == kTextTypeNotes) {
      notes_block_ = std::move(b);
      break;
    }
  }
  return kOk;
}

QRESULT DPowerPointSlide::ReadDrawingText() {
  QRESULT rc = WalkPersistContainer(persist_->persist_id, kBlockSourceSlide, &blocks_);
  if (rc != kOk) return rc;
  // Only the first title and the first two bodies keep their types.
  bool title = false;
  int bodies = 0;
  // With two titles and three bodies, the first title and bodies one and two keep their types,
  // while the second title and the third body become kTextTypeOther. Blocks of other types pass
  // through unchanged.
  for (DTextBlockRecord& b : blocks_) {
    if (b.source == kBlockSourceDrawing) drawing_text_count_++;
    if (IsTitleType(b.text_type)) {
      if (!title) {
        title = true;
        continue;
      }
    } else if (IsBodyType(b.text_type)) {
      if (bodies < 2) {
        bodies++;
        continue;
      }
    } else {
      continue;
    }
    b.text_type = kTextTypeOther;
    b.flags |= 1;
  }
  drawing_text_ = !blocks_.empty();
  return kOk;
}

// The walks take their lengths from here and not straight from the stream, because for a record
// that the parent tracks the kept length replaces the one stored in its header. Callers pass null
// for the parts they do not need.
QRESULT DPowerPointSlide::ReadHeader(uint32_t offset, uint16_t* ver_inst, uint16_t* type,
                                     uint32_t* length) {
  uint32_t stored = 0;
  QRESULT rc = ReadRecordHeader(stream_, offset, ver_inst, type, &stored);
  if (rc != kOk) return rc;
  if (length == nullptr) return kOk;
  uint8_t tracked = 0;
  uint32_t kept = 0;
  if (parent_ != nullptr) rc = parent_->FindTrackedRecord(offset, &kept, &tracked);
  *length = tracked ? kept : stored;
  return rc;
}

// Does its work once. container_read_ is set only at a successful end, so after a failure the next
// getter tries again. Getters that need the slide atom, the own scheme or the drawing position
// call it first.
QRESULT DPowerPointSlide::LoadContainer() {
  if (container_read_) return kOk;
  if (persist_ == nullptr) return lndmErrSlideNotFound;
  uint32_t offset = 0;
  uint16_t type = 0;
  uint32_t length = 0;
  QRESULT rc = parent_->LookupPersist(persist_->persist_id, &offset, nullptr);
  if (rc == kOk) rc = ReadHeader(offset, nullptr, &type, &length);
  // The offset came from the persist directory, so a header beyond the stream's end is reported as
  // a fault of the directory.
  if (rc == vfileErrEOF) return lndmErrCorruptPersistDirectory;
  if (rc != kOk) return rc;
  container_ = offset;
  uint32_t size = 0;
  stream_->GetSize(&size);
  if (uint64_t{offset} + kRecordHeaderSize + length > size) return lndmErrBadContainerLength;
  // Has to be known before the children are read, because ReadContainerRecord takes text style
  // atoms only from a master.
  if (type == kRtMainMaster) is_master_ = true;
  if (type != kRtSlide && type != kRtMainMaster) {
    // Another kind of record has no children of interest here. It counts as read, and the members
    // keep the values they had.
    container_read_ = true;
    return kOk;
  }
  uint32_t at = offset + kRecordHeaderSize;
  const uint32_t end = at + length;
  bool scheme = false;
  while (at + kRecordHeaderSize <= end) {
    uint16_t child_vi = 0, child_type = 0;
    uint32_t child_length = 0;
    rc = ReadHeader(at, &child_vi, &child_type, &child_length);
    if (rc != kOk) return rc;
    if (uint64_t{at} + kRecordHeaderSize + child_length > end) return lndmErrBadContainerLength;
    if (child_type == kRtColorSchemeAtom &&
        (scheme || (child_vi >> 4) == kColorSchemeListInstance)) {
      // The master's scheme list is not the slide's own scheme, nor a second scheme record.
    } else {
      if (child_type == kRtColorSchemeAtom) scheme = true;
      rc = ReadContainerRecord(at, child_vi, child_type, child_length);
      if (rc != kOk) return rc;
    }
    at += kRecordHeaderSize + child_length;
  }
  container_read_ = true;
  return kOk;
}

// An atom shorter than needed is passed over and leaves the old values, while a failure of the
// stream is returned. The lambda's lndmErrInvalidTextLength is the inner signal that tells the two
// apart.
QRESULT DPowerPointSlide::ReadContainerRecord(uint32_t offset, uint16_t ver_inst, uint16_t type,
                                              uint32_t length) {
  const uint32_t data = offset + kRecordHeaderSize;
  uint8_t bytes[32] = {};
  // The buffer above sets the limit: n may be 32 at most.
  auto read = [&](uint32_t n) -> QRESULT {
    if (length < n) return lndmErrInvalidTextLength;
    uint32_t got = 0;
    QRESULT rc = stream_->SeekTo(data);
    if (rc == kOk) rc = stream_->Read(n, bytes, &got);
    if (rc == kOk && got != n) rc = vfileErrEOF;
    return rc;
  };
  switch (type) {
    case kRtSlideAtom: {
      QRESULT rc = read(24);
      if (rc != kOk) return rc == lndmErrInvalidTextLength ? kOk : rc;
      layout_ = int32_t(Le32(bytes));
      std::memcpy(placeholders_, bytes + 4, 8);
      master_id_ = int32_t(Le32(bytes + 12));
      notes_id_ = int32_t(Le32(bytes + 16));
      slide_flags_ = Le16(bytes + 20);
      return kOk;
    }
    case kRtSlideShowSlideInfoAtom: {
      QRESULT rc = read(16);
      if (rc == kOk) std::memcpy(show_info_, bytes, 16);
      return rc == lndmErrInvalidTextLength ? kOk : rc;
    }
    case kRtColorSchemeAtom: {
      QRESULT rc = read(32);
      if (rc != kOk) return rc == lndmErrInvalidTextLength ? kOk : rc;
      for (int i = 0; i < 8; ++i) own_scheme_[i] = Le32(bytes + 4 * i);
      return kOk;
    }
    case kRtDrawing:
      if (length >= kRecordHeaderSize) {
        // The position of the drawing's contents, past its header. A value of 0 means that the
        // slide has no drawing.
        drawing_ = data;
        drawing_length_ = length;
      }
      return kOk;
    case kRtTextMasterStyleAtom:
      if (is_master_) {
        const uint32_t text_type = ver_inst >> 4;
        uint32_t known = 0;
        // For kTextTypeOther an offset the file already knows is left in place; for the other
        // types each atom read is passed on.
        if (text_type == kTextTypeOther && parent_->GetMasterStyleOffset(text_type, &known) == kOk &&
            known != 0) {
          return kOk;
        }
        // LoadMasterStyle serves the types 0 to 8, so an atom with a higher instance is skipped.
        if (text_type <= 8) return parent_->SetMasterStyleOffset(text_type, offset);
      }
      return kOk;
    default:
      return kOk;
  }
}

// Text.

QRESULT DPowerPointSlide::BlockAt(uint32_t block, const DTextBlockRecord** record) {
  // The notes index is reserved and lies outside blocks_, so it is tested before the range check.
  // The record handed back points into this object and holds only as long as the blocks are not
  // changed.
  if (block == kNotesBlock) {
    *record = &notes_block_;
    return kOk;
  }
  if (block >= blocks_.size()) return lndmErrInvalidTextBlockIndex;
  *record = &blocks_[block];
  return kOk;
}

// The vector gets characters + 1 elements filled with zero, so the text is terminated even when
// the atom yields fewer characters than the block recorded.
QRESULT DPowerPointSlide::ReadBlockText(const DTextBlockRecord& block,
                                        std::vector<char16_t>* text) {
  text->assign(block.characters + 1, 0);
  if (block.text_atom == 0 || block.characters == 0) return kOk;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  QRESULT rc = ReadRecordData(stream_, block.text_atom, &data, &length);
  if (rc != kOk) return rc;
  std::unique_ptr<uint8_t[]> owned(data);
  // The atom is read anew and its length may differ from the recorded one. The smaller count keeps
  // the loop inside the data, and the rest stays zero.
  const uint32_t count = std::min<uint32_t>(
      block.characters, block.text_kind == kRtTextCharsAtom ? length / 2 : length);
  for (uint32_t i = 0; i < count; ++i) {
    (*text)[i] = block.text_kind == kRtTextCharsAtom ? char16_t(Le16(data + 2 * i))
                                                     : char16_t(data[i]);
  }
  // A slide-number field shows as a space wherever it stands.
  for (uint32_t field : block.fields) {
    // The position is the first number in the field's record. One beyond the characters read is
    // ignored.
    uint32_t position = 0;
    if (stream_->SeekTo(field + kRecordHeaderSize) == kOk &&
        stream_->ReadUInt32(&position) == kOk && position < count) {
      (*text)[position] = u' ';
    }
  }
  return kOk;
}

// The array comes from new[] and belongs to the caller. It ends in a zero that count leaves out: 5
// characters give 6 elements. With a null text pointer only the count is reported and the stream
// is not read.
QRESULT DPowerPointSlide::GetText(uint32_t block, char16_t** text, uint32_t* count) {
  const DTextBlockRecord* b = nullptr;
  QRESULT rc = BlockAt(block, &b);
  if (rc != kOk) return rc;
  if (count != nullptr) *count = b->characters;
  if (text == nullptr) return kOk;
  *text = nullptr;
  std::vector<char16_t> chars;
  rc = ReadBlockText(*b, &chars);
  if (rc != kOk) return rc;
  char16_t* out = new (std::nothrow) char16_t[chars.size()];
  if (out == nullptr) return lndmErrMemoryError;
  std::copy(chars.begin(), chars.end(), out);
  *text = out;
  return kOk;
}

QRESULT DPowerPointSlide::GetNotesText(char16_t** text, uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (text != nullptr) *text = nullptr;
  // Leaves before GetText, which would allocate an array for the terminator alone; absent notes
  // give a null text and a count of 0.
  if (notes_block_.text_atom == 0 || notes_block_.text_length == 0) return kOk;
  return GetText(kNotesBlock, text, count);
}

QRESULT DPowerPointSlide::HasNotesText(uint8_t* has) {
  if (has == nullptr) return lndmErrNULLPointer;
  *has = notes_block_.text_atom != 0 && notes_block_.text_length != 0;
  return kOk;
}

// An offset equal to the length is allowed, as a caret may stand after the last character; one
// more is an error. Either result pointer may be null.
QRESULT DPowerPointSlide::GetNotesParagraphRange(uint32_t, uint32_t offset, uint32_t* start,
                                                 uint32_t* end) {
  std::vector<char16_t> text;
  QRESULT rc = ReadBlockText(notes_block_, &text);
  if (rc != kOk) return rc;
  const uint32_t length = notes_block_.characters;
  if (offset > length) return lndmErrTextBlockNotFound;
  uint32_t s = 0, e = 0;
  ParagraphBounds(text.data(), length, offset, &s, &e);
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return kOk;
}

QRESULT DPowerPointSlide::GetId(int32_t* id) {
  if (id == nullptr) return lndmErrNULLPointer;
  if (persist_ == nullptr) return lndmErrSlideNotFound;
  *id = persist_->slide_id;
  return kOk;
}

// The first title in block order counts. Without one the caller gets both an index of -1 and an
// error code.
QRESULT DPowerPointSlide::GetTitleBlockIndex(int32_t* index) {
  if (index == nullptr) return lndmErrNULLPointer;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (IsTitleType(blocks_[i].text_type)) {
      *index = int32_t(i);
      return kOk;
    }
  }
  *index = -1;
  return lndmErrTextBlockNotFound;
}

QRESULT DPowerPointSlide::GetTextBlockCount(int32_t* count) {
  if (count == nullptr) return lndmErrNULLPointer;
  *count = int32_t(blocks_.size());
  return kOk;
}

QRESULT DPowerPointSlide::GetTextType(uint32_t block, int32_t* type) {
  if (type == nullptr) return lndmErrNULLPointer;
  const DTextBlockRecord* b = nullptr;
  QRESULT rc = BlockAt(block, &b);
  if (rc == kOk) *type = b->text_type;
  return rc;
}

// Uses the show info that ReadContainerRecord stored and does not load the container itself. The
// time is valid only with bit 0x400 of the flags at byte 10, otherwise the error says there is no
// automatic advance.
QRESULT DPowerPointSlide::GetAdvanceTime(int32_t* milliseconds) const {
  if (milliseconds == nullptr) return lndmErrNULLPointer;
  if (!(ReadLE16(show_info_ + 10) & 0x400)) return lndmErrNoAutoAdvance;
  *milliseconds = int32_t(ReadLE32(show_info_));
  return kOk;
}

QRESULT DPowerPointSlide::GetTextBlockFlags(uint32_t block, int32_t* flags) {
  if (flags == nullptr) return lndmErrNULLPointer;
  if (block == kNotesBlock) {
    *flags = 0;
    return kOk;
  }
  if (block >= blocks_.size()) return lndmErrInvalidTextBlockIndex;
  *flags = blocks_[block].flags;
  return kOk;
}

// Formats.

QRESULT DPowerPointSlide::ReadStyle(const DTextBlockRecord& block, std::vector<uint8_t>* bytes) {
  bytes->clear();
  // An empty vector stands for text without a style atom; the format getters then treat the whole
  // text as a single run at level 0.
  if (block.style[0] == 0) return kOk;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  QRESULT rc = ReadRecordData(stream_, block.style[0], &data, &length);
  if (rc == kOk && data != nullptr) bytes->assign(data, data + length);
  delete[] data;
  return rc;
}

namespace {

// The master's defaults for a text type and level, under a run's own fields.
QRESULT MasterParagraph(IPowerPointParentFile* parent, int32_t type, uint32_t level,
                        DPresParaFormat* format) {
  *format = DPresParaFormat{};
  return parent->GetMasterParagraphStyle(uint32_t(type), level, format);
}

QRESULT MasterRun(IPowerPointParentFile* parent, int32_t type, uint32_t level,
                  DPresRunFormat* format) {
  *format = DPresRunFormat{};
  return parent->GetMasterRunStyle(uint32_t(type), level, format);
}

}  // namespace

// Builds the format of one paragraph run from the bottom up: the master's style for the level,
// then the fields the run sets itself, then the block's ruler. The runs have no index, so those
// before the wanted one are parsed just to find where it starts.
QRESULT DPowerPointSlide::ParagraphRunAt(const DTextBlockRecord& b, int32_t type, uint32_t run,
                                         uint32_t* length, uint16_t* level,
                                         DPresParaFormat* format) {
  std::vector<uint8_t> style;
  QRESULT rc = ReadStyle(b, &style);
  if (rc != kOk) return rc;
  DPresParaFormat f{};
  uint32_t characters = b.characters;
  uint16_t lvl = 0;
  if (style.empty()) {
    // The whole text is the one run; past it the walk ends.
    if (run > 0) return lndmErrInvalidTextLength;
    rc = MasterParagraph(parent_, type, 0, &f);
    if (rc != kOk) return rc;
  } else {
    uint32_t at = 0, covered = 0;
    for (uint32_t i = 0;; ++i) {
      // Runs may cover one character more than the text, for the closing paragraph mark. With 10
      // characters a run starting at 10 is still parsed, while a start of 11 is the end and tells
      // callers to stop.
      if (covered > b.characters) return lndmErrInvalidTextLength;
      DPresParaFormat own{};
      uint32_t size = 0;
      // Parsing goes by the block's own type, because that is how the bytes were stored; the type
      // asked for only selects the master's style below.
      rc = ParseParagraphRun(style.data() + at, uint32_t(style.size()) - at, b.text_type,
                             &characters, &lvl, &own, &size);
      if (rc != kOk) return rc;
      if (i == run) {
        // The master has five levels, so a deeper one uses the last. The level reported to the
        // caller stays as stored.
        rc = MasterParagraph(parent_, type, std::min<uint16_t>(lvl, 4), &f);
        if (rc != kOk) return rc;
        f.flags |= own.flags;
        for (uint32_t bit = 1; bit <= kParaDefaultTab; bit <<= 1) {
          if (!(own.flags & bit)) continue;
          switch (bit) {
            case kParaBulletFlags: f.bullet_flags = own.bullet_flags; break;
            case kParaBulletChar: f.bullet_char = own.bullet_char; break;
            case kParaBulletFont: f.bullet_font = own.bullet_font; break;
            case kParaBulletSize: f.bullet_size = own.bullet_size; break;
            case kParaBulletColour: f.bullet_colour = own.bullet_colour; break;
            case kParaAlignment: f.alignment = own.alignment; break;
            case kParaLineSpacing: f.line_spacing = own.line_spacing; break;
            case kParaSpaceBefore: f.space_before = own.space_before; break;
            case kParaSpaceAfter: f.space_after = own.space_after; break;
            default: break;
          }
        }
        break;
      }
      covered += characters;
      at += size;
    }
  }
  // Applied last, so its tab, margin and indent beat those of the run and the master. At level 2
  // the margin bit is 0x20 and the indent bit 0x400. A ruler that does not parse changes nothing.
  if (b.ruler[0] != 0) {
    uint8_t* data = nullptr;
    uint32_t n = 0;
    rc = ReadRecordData(stream_, b.ruler[0], &data, &n);
    if (rc != kOk) return rc;
    Ruler ruler;
    const bool ok = data != nullptr && ParseRuler(data, n, &ruler);
    delete[] data;
    const uint32_t l = std::min<uint16_t>(lvl, 4);
    if (ok && (ruler.mask & 0x1)) {
      f.flags |= kParaDefaultTab;
      f.default_tab = ruler.default_tab;
    }
    if (ok && (ruler.mask & (0x8u << l))) {
      f.flags |= kParaLeftMargin;
      // The ruler's 16 bits are taken as signed here: 0xFFF0 becomes -16.
      f.left_margin = int16_t(ruler.margin[l]);
    }
    if (ok && (ruler.mask & (0x100u << l))) {
      f.flags |= kParaIndent;
      f.indent = int16_t(ruler.indent[l]);
    }
  }
  if (length != nullptr) *length = characters;
  if (level != nullptr) *level = lvl;
  if (format != nullptr) *format = f;
  return kOk;
}

// A type of -1 means the block's own. Callers raise run from 0 until lndmErrInvalidTextLength; an
// empty block gives that at once.
QRESULT DPowerPointSlide::GetParagraphFormat(uint32_t block, int32_t type, uint32_t run,
                                             uint32_t* length, uint16_t* level,
                                             DPresParaFormat* format) {
  const DTextBlockRecord* b = nullptr;
  QRESULT rc = BlockAt(block, &b);
  if (rc != kOk) return rc;
  if (type == -1) type = b->text_type;
  if (b->characters == 0) return lndmErrInvalidTextLength;
  return ParagraphRunAt(*b, type, run, length, level, format);
}

// Works like ParagraphRunAt for character runs. These are stored behind the paragraph runs in the
// same atom and carry no level, so the paragraph runs are parsed first, both to reach the right
// byte and to learn the levels.
QRESULT DPowerPointSlide::GetRunFormat(uint32_t block, int32_t type, uint32_t run,
                                       uint32_t* length, DPresRunFormat* format) {
  const DTextBlockRecord* b = nullptr;
  QRESULT rc = BlockAt(block, &b);
  if (rc != kOk) return rc;
  if (type == -1) type = b->text_type;
  if (b->characters == 0) return lndmErrInvalidTextLength;
  std::vector<uint8_t> style;
  rc = ReadStyle(*b, &style);
  if (rc != kOk) return rc;
  DPresRunFormat f{};
  uint32_t characters = b->characters;
  if (style.empty()) {
    if (run > 0) return lndmErrInvalidTextLength;
    rc = MasterRun(parent_, type, 0, &f);
    if (rc != kOk) return rc;
  } else {
    // The paragraph runs first: where each starts and its level.
    std::vector<std::pair<uint32_t, uint16_t>> paragraphs;
    uint32_t at = 0, covered = 0;
    // Goes on until the runs cover more than the text, which takes in the closing mark. Afterwards
    // at stands on the first character run.
    while (covered <= b->characters && at < style.size()) {
      DPresParaFormat skip{};
      uint32_t n = 0, size = 0;
      uint16_t lvl = 0;
      rc = ParseParagraphRun(style.data() + at, uint32_t(style.size()) - at, b->text_type, &n,
                             &lvl, &skip, &size);
      if (rc != kOk) return rc;
      paragraphs.push_back({covered, lvl});
      covered += n;
      at += size;
      // A run of no length would leave covered where it is, so the list of paragraph runs ends
      // here.
      if (n == 0) break;
    }
    covered = 0;
    uint32_t previous_index = 0;
    for (uint32_t i = 0;; ++i) {
      if (covered > b->characters) return lndmErrInvalidTextLength;
      DPresRunFormat own{};
      uint32_t size = 0;
      rc = ParseCharacterRun(style.data() + at, uint32_t(style.size()) - at, &characters, &own,
                             &size);
      if (rc != kOk) return rc;
      // The stored index starts over after 15, so 16 is added until it is no lower than the run
      // before: stored values 14, 15, 0, 1 become 14, 15, 16, 17. This needs the runs before the
      // wanted one to be visited in order.
      uint32_t index = own.extension_index;
      while (index < previous_index) index += 16;
      previous_index = index;
      if (i == run) {
        uint16_t lvl = 0;
        // The last paragraph run starting at or before this character run gives the level. With
        // paragraph runs at 0 and 12, a character run at 15 takes the second one's level.
        for (const auto& p : paragraphs) {
          if (p.first <= covered) lvl = p.second;
        }
        rc = MasterRun(parent_, type, std::min<uint16_t>(lvl, 4), &f);
        if (rc != kOk) return rc;
        f.flags |= own.flags;
        if (own.flags & kRunStyle) f.style = own.style;
        if (own.flags & kRunSize) f.size = own.size;
        if (own.flags & kRunColour) f.colour = own.colour;
        if (own.flags & kRunFont) f.font = own.font;
        if (own.flags & kRunEastAsianFont) f.east_asian_font = own.east_asian_font;
        if (own.flags & kRunSymbolFont) f.symbol_font = own.symbol_font;
        if (own.flags & kRunExtensionStyleBits) f.extension_style = own.extension_style;
        f.extension_index = index;
        break;
      }
      covered += characters;
      at += size;
    }
  }
  if (!(f.flags & kRunSize)) {
    // Reached when neither the run nor the master sets a size. Types without a default here keep
    // kRunSize unset, so the caller can see that no size is known.
    const uint16_t size = type == kTextTypeCentreTitle ? 54
                          : type == kTextTypeCentreBody ? 30
                          : type == kTextTypeTitle      ? 42
                          : type == kTextTypeOther      ? 18
                                                        : 0;
    if (size != 0) {
      f.size = size;
      f.flags |= kRunSize;
    }
  }
  if (length != nullptr) *length = characters;
  if (format != nullptr) *format = f;
  return kOk;
}

// Gives an empty text for a paragraph without a bullet, the bullet character with is_character set
// to 1, or the formatted number. Numbers are not stored in the text but found by counting back
// over the earlier paragraphs, so the answer depends on what stands above. The text is emptied
// first, so a later error leaves no old content.
QRESULT DPowerPointSlide::GetBulletText(uint32_t block, int32_t type, uint32_t offset,
                                        VString* text, uint8_t* is_character) {
  if (text == nullptr) return lndmErrNULLPointer;
  QRESULT rc = text->SetWide(u"", 0, kVStringUtf16LE);
  if (rc != kOk) return rc;
  if (is_character != nullptr) *is_character = 0;
  const DTextBlockRecord* b = nullptr;
  rc = BlockAt(block, &b);
  if (rc != kOk) return rc;
  if (b->characters == 0) return kOk;
  if (type == -1) type = b->text_type;
  std::vector<char16_t> chars;
  rc = ReadBlockText(*b, &chars);
  if (rc != kOk) return rc;
  const uint32_t count = b->characters;
  // A paragraph's level, format and extension properties, and whether it is numbered.
  struct Paragraph {
    uint32_t start = 0, end = 0;
    uint16_t level = 0;
    DPresParaFormat format{};
    DParaExtension extension{};
    bool bullet = false, numbered = false;
  };
  // Finds the paragraph around a position, takes the format of the run it starts in, and settles
  // whether it has a bullet and a number. It serves both the paragraph asked for and each one
  // passed while counting back.
  auto describe = [&](uint32_t position, Paragraph* p) {
    ParagraphBounds(chars.data(), count, position, &p->start, &p->end);
    uint32_t covered = 0, n = 0;
    for (uint32_t run = 0;; ++run) {
      uint16_t level = 0;
      DPresParaFormat format{};
      QRESULT r = GetParagraphFormat(block, type, run, &n, &level, &format);
      // A paragraph after the last run's end (a caret after a final break) takes its format.
      if (r == lndmErrInvalidTextLength && run > 0) break;
      if (r != kOk) return r;
      p->level = level;
      p->format = format;
      // The paragraph belongs to the run that holds its first character: a start of 12 lies in a
      // run covering 8 to 19. The test for n being 0 stops a run that would not move the walk on.
      if (p->start < covered + n || n == 0) break;
      covered += n;
    }
    const DPresParaFormat& f = p->format;
    p->bullet = (f.flags & kParaBulletFlags) && (f.bullet_flags & 1) &&
                (f.flags & kParaBulletChar) && f.bullet_char != 0;
    if (!p->bullet) return kOk;
    bool found = false;
    // List properties are looked up through the character run at the paragraph's last character,
    // so that position is passed rather than the start.
    QRESULT r = ParagraphExtension(*b, block, type, std::min(p->end, count) - 1, p->level,
                                   &p->extension, &found);
    const DParaExtension& e = p->extension;
    // Without extension properties, or with a picture bullet, the bullet is the character.
    p->numbered = found && e.picture < 0 &&
                  ((e.mask & kExtHasNumber) ? e.has_number != 0 : (e.mask & kExtScheme) != 0);
    return r;
  };
  Paragraph here;
  rc = describe(offset, &here);
  if (rc != kOk || !here.bullet) return rc;
  if (!here.numbered) {
    if (is_character != nullptr) *is_character = 1;
    const char16_t c = char16_t(here.format.bullet_char);
    return text->SetWide(&c, 1, kVStringUtf16LE);
  }
  const DParaExtension& e = here.extension;
  // Start and scheme are valid only with kExtScheme. Without it the list begins at 1, and -1 goes
  // to FormatAutoNumber as the scheme.
  const bool has_start = (e.mask & kExtScheme) != 0;
  const uint32_t first = has_start ? e.start : 1;
  const int32_t scheme = has_start && (e.mask & kExtHasNumber) ? int32_t(e.scheme) : -1;
  // Back paragraph by paragraph: deeper ones are passed over; a shallower one, one of this
  // level that is not numbered, or one that starts a list of its own ends the count.
  uint32_t number = 1;
  for (uint32_t at = here.start; at > 0;) {
    Paragraph p;
    // The position just before a paragraph's start lies in the paragraph above, so each turn moves
    // to an earlier start and the loop ends at 0.
    rc = describe(at - 1, &p);
    if (rc != kOk) return rc;
    at = p.start;
    if (p.level > here.level) continue;
    if (p.level < here.level || !p.numbered) break;
    const DParaExtension& pe = p.extension;
    if ((pe.mask & kExtScheme) && (pe.start != first || (scheme >= 0 && pe.scheme != e.scheme))) {
      break;
    }
    ++number;
  }
  // number counts this paragraph as well, hence the - 1. In a list that starts at 3, with two
  // earlier items, number is 3 and the result 3 + 3 - 1 = 5.
  return FormatAutoNumber(first + number - 1, scheme, text);
}

// Joins a paragraph's own list properties with the master's for its type and level; the
// paragraph's win wherever their mask bit is set. Result kOk with found false means that the block
// or the run has no such properties, and the caller then shows the bullet character.
QRESULT DPowerPointSlide::ParagraphExtension(const DTextBlockRecord& b, uint32_t block,
                                             int32_t type, uint32_t last, uint16_t level,
                                             DParaExtension* out, bool* found) {
  *found = false;
  *out = DParaExtension{};
  if (b.extension == 0) return kOk;
  uint32_t covered = 0, n = 0;
  DPresRunFormat run{};
  for (uint32_t i = 0;; ++i) {
    // Only the extension index of the run that holds the last character is wanted. GetRunFormat
    // has already undone its wrap at 16, so it can select the matching run of the extension
    // record.
    QRESULT rc = GetRunFormat(block, type, i, &n, &run);
    if (rc != kOk) return rc;
    if (last < covered + n || n == 0) break;
    covered += n;
  }
  uint8_t* data = nullptr;
  uint32_t length = 0;
  QRESULT rc = ReadRecordData(stream_, b.extension, &data, &length);
  if (rc != kOk) return rc;
  std::unique_ptr<uint8_t[]> owned(data);
  DParaExtension e{};
  bool got = false;
  if (data != nullptr) rc = ParagraphExtensionRun(data, length, run.extension_index, &e, &got);
  if (rc != kOk || !got) return rc;
  uint8_t record[16] = {};
  rc = parent_->GetMasterStyleExtension(uint32_t(type), level, record);
  // These two codes mean that the master has nothing to offer. The master's values then stay zero
  // and the paragraph's own stand alone.
  if (rc != kOk && rc != lndmErrNotImplemented && rc != lndmErrInvalidStyleIndex) return rc;
  DParaExtension m{};
  if (rc == kOk) std::memcpy(&m, record, sizeof m);
  // Scheme and start share one mask bit, so they are taken over together or not at all.
  if (!(e.mask & kExtScheme) && (m.mask & kExtScheme)) {
    e.mask |= kExtScheme;
    e.scheme = m.scheme;
    e.start = m.start;
    if (!(e.mask & kExtPicture) && (m.mask & kExtPicture)) {
      e.mask |= kExtPicture;
      e.picture = m.picture;
    }
  }
  if (!(e.mask & kExtHasNumber) && (m.mask & kExtHasNumber)) {
    e.mask |= kExtHasNumber;
    e.has_number = m.has_number;
  }
  *out = e;
  *found = true;
  return kOk;
}

// Slide atom and colours.

QRESULT DPowerPointSlide::GetMasterId(int32_t* id) {
  if (id == nullptr) return lndmErrNULLPointer;
  QRESULT rc = LoadContainer();
  if (rc == kOk) *id = master_id_;
  return rc;
}

QRESULT DPowerPointSlide::GetLayout(int32_t* layout) {
  if (layout == nullptr) return lndmErrNULLPointer;
  QRESULT rc = LoadContainer();
  if (rc == kOk) *layout = layout_;
  return rc;
}

// A position beyond the eight stored gives 0 and kOk, not an error.
QRESULT DPowerPointSlide::GetPlaceholderId(uint32_t position, int32_t* type) {
  if (type == nullptr) return lndmErrNULLPointer;
  *type = position < 8 ? placeholders_[position] : 0;
  return kOk;
}

QRESULT DPowerPointSlide::GetSize(int32_t* width, int32_t* height) {
  if (parent_ == nullptr) return lndmErrNULLPointer;
  return parent_->GetSlideSize(width, height);
}

QRESULT DPowerPointSlide::FollowsMasterBackground(uint8_t* follows) {
  if (follows == nullptr) return lndmErrNULLPointer;
  QRESULT rc = LoadContainer();
  if (rc == kOk) *follows = (slide_flags_ & 0x4) != 0;
  return rc;
}

QRESULT DPowerPointSlide::HasDrawing(uint8_t* has) {
  if (has == nullptr) return lndmErrNULLPointer;
  QRESULT rc = LoadContainer();
  if (rc == kOk) *has = drawing_ != 0;
  return rc;
}

// Reads a master's container again, which also reports its text style offsets to the file anew.
// The drawing position is cleared first, because a container without a drawing would not overwrite
// it. Slides that are not masters are left alone.
QRESULT DPowerPointSlide::Refresh() {
  if (!is_master_) return kOk;
  container_read_ = false;
  drawing_ = 0;
  drawing_length_ = 0;
  return LoadContainer();
}

QRESULT DPowerPointSlide::GetOwnColorScheme(uint32_t colors[8]) {
  QRESULT rc = LoadContainer();
  if (rc == kOk) std::memcpy(colors, own_scheme_, sizeof own_scheme_);
  return rc;
}

// Fetches the master's scheme once and keeps it. With a master id of 0 the defaults are returned
// and nothing is marked as resolved, so the next call looks again. colors needs room for eight
// values.
QRESULT DPowerPointSlide::GetEffectiveColorScheme(uint32_t colors[8]) {
  if (!scheme_resolved_) {
    int32_t master = 0;
    QRESULT rc = GetMasterId(&master);
    if (rc != kOk) return rc;
    if (master != 0) {
      ISlide* slide = nullptr;
      rc = parent_->GetSlideFromParent(master, &slide);
      if (rc != kOk) return rc;
      if (slide != this) {
        // The cast relies on the parent handing out slides of this class.
        rc = static_cast<DPowerPointSlide*>(slide)->GetOwnColorScheme(effective_scheme_);
      }
      // Released before the result is checked, so that the reference is also dropped on failure.
      slide->Release();
      if (rc != kOk) return rc;
      scheme_resolved_ = true;
    }
  }
  std::memcpy(colors, effective_scheme_, sizeof effective_scheme_);
  return kOk;
}

// Splits a stored colour into its parts after replacing a scheme index by the scheme's colour. A
// plain 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF and flag 0. A high byte that is not
// understood here is passed on in flag. Each result pointer may be null.
QRESULT DPowerPointSlide::ResolveColor(uint32_t value, uint8_t* flag, uint8_t* red,
                                       uint8_t* green, uint8_t* blue) {
  uint32_t rgb = value & 0xFFFFFF;
  uint8_t f = uint8_t(value >> 24);
  // From here up the low three bytes are the colour itself, and the high byte is not reported.
  if (value >= 0xFE000000u) {
    f = 0;
  } else {
    uint32_t index = 8;
    // Two forms name a scheme entry: 0x08000005 is entry 5 by its low bits, and 0x03000000 is
    // entry 3 by its high byte with an empty colour. With the default scheme entry 5 is 0x993333,
    // so red 0x33, green 0x33, blue 0x99. An index of 8 means no scheme entry.
    if ((value & 0xFFFFFFF8u) == 0x08000000u) index = value & 7;
    if ((value & 0xFFFFFF) == 0 && f >= 1 && f <= 7) index = f;
    if (index < 8) {
      QRESULT rc = LoadContainer();
      if (rc != kOk) return rc;
      uint32_t scheme[8];
      std::memcpy(scheme, own_scheme_, sizeof scheme);
      // Bit 0x2 puts the master's scheme in place of the slide's own. The flags are valid only
      // after the LoadContainer call above.
      if (slide_flags_ & 0x2) {
        rc = GetEffectiveColorScheme(scheme);
        if (rc != kOk) return rc;
      }
      rgb = scheme[index];
      f = 0;
    }
  }
  if (flag != nullptr) *flag = f;
  if (red != nullptr) *red = uint8_t(rgb);
  if (green != nullptr) *green = uint8_t(rgb >> 8);
  if (blue != nullptr) *blue = uint8_t(rgb >> 16);
  return kOk;
}

// Messages.

void DPowerPointSlide::ShiftOffsets(uint32_t point, int32_t distance) {
  // An offset of 0 means absent and has to stay 0. With point 500 and distance 40, an offset of
  // 480 stays and 500 becomes 540. The sum is made in 64 bits because the distance may be
  // negative.
  auto move = [&](uint32_t* v) {
    if (*v != 0 && *v >= point) *v = uint32_t(int64_t{*v} + distance);
  };
  move(&container_);
  move(&drawing_);
  auto move_block = [&](DTextBlockRecord* b) {
    move(&b->header);
    move(&b->text_atom);
    // Only the first element is an offset; the second is the atom's length, which a shift does not
    // change. The same holds for the ruler and the special info.
    move(&b->style[0]);
    move(&b->ruler[0]);
    move(&b->special[0]);
    move(&b->extension);
    for (uint32_t& field : b->fields) move(&field);
    for (auto& link : b->links) {
      move(&link.first);
      move(&link.second);
    }
  };
  for (DTextBlockRecord& b : blocks_) move_block(&b);
  move_block(&notes_block_);
  for (auto& reference : text_refs_) move(&reference.first);
  for (DAnimationTextRef& a : anim_refs_) {
    move(&a.visual);
    move(&a.level2);
    move(&a.level4);
  }
  // A new offset field in this class has to be added to this method as well, or it will point at
  // the wrong bytes after a shift.
  move(&entry_offset_);
}

// Takes messages of the model channel and answers kOk to those it has no use for. Shifts apply to
// any slide, since offsets are positions in the common stream, while the other two are acted on
// only when their slide id matches.
QRESULT DPowerPointSlide::Receive(uint32_t channel, IMessage* message) {
  if (channel != kModelChannel || message == nullptr) return kOk;
  switch (message->GetType()) {
    case kMsgDataShift: {
      auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
      ShiftOffsets(shift->offset, shift->distance);
      return kOk;
    }
    case kMsgSlideContainerReload: {
      auto* reload = static_cast<DPowerPointSlideContainerReloadMessage*>(message);
      if (persist_ != nullptr && reload->slide_id == persist_->slide_id) {
        return ReadAnimationReferences();
      }
      return kOk;
    }
    case kMsgSlideDelete: {
      auto* gone = static_cast<DPowerPointSlideDeleteMessage*>(message);
      if (persist_ != nullptr && gone->slide_id == persist_->slide_id) {
        // The object can outlive its slide while others hold references. A null persist_ makes
        // GetId report lndmErrSlideNotFound, and it keeps Clear from deleting the records a second
        // time.
        delete persist_;
        delete notes_persist_;
        persist_ = nullptr;
        notes_persist_ = nullptr;
      }
      return kOk;
    }
    default:
      return kOk;
  }
}

}  // namespace slides
