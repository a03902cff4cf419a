// The outline and notes lists of a package: the shape tree of each slide part read alone, its
// outline placeholders picked, their texts measured into the views' entries.
#include "slides/pptx/DXmlTextFlattener.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnShiftStream.h"
#include "common/VFileErrors.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlModelTables.h"

namespace slides {

namespace {

constexpr uint32_t kReadPiece = 16384;
// The parent of a shape read inside a group: only its being set matters here.
constexpr uint32_t kInGroup = 0;

// The part's bytes, read once, as the stream the part buffer reads.
class BytesStream : public IQrnShiftStream {
 public:
  // Borrows the string, which must outlive the stream and stay unchanged while the part buffer
  // reads. The count starts at 1 for the creator; Unbind gives that reference up.
  explicit BytesStream(const std::string* bytes) : bytes_(bytes) {}
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    if (read == nullptr || (buffer == nullptr && count != 0)) return generalErrInvalidParameter;
    const uint32_t size = uint32_t(bytes_->size());
    // Reading at the end is no error but gives 0 bytes; with 10 bytes and position 8, a request
    // for 5 gives 2.
    const uint32_t n = position_ < size ? std::min(count, size - position_) : 0;
    if (n != 0) std::memcpy(buffer, bytes_->data() + position_, n);
    position_ += n;
    *read = n;
    return kOk;
  }
  QRESULT Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT Seek(int32_t offset, uint32_t origin) override {
    // Origin 1 counts from the position, 2 from the end, others from the start. A target equal to
    // the size is allowed; a refused one leaves the position alone.
    const int64_t base = origin == 1 ? position_ : origin == 2 ? int64_t(bytes_->size()) : 0;
    const int64_t target = base + offset;
    if (target < 0 || target > int64_t(bytes_->size())) return generalErrInvalidParameter;
    position_ = uint32_t(target);
    return kOk;
  }
  QRESULT Tell(uint32_t* position) override {
    if (position == nullptr) return generalErrInvalidParameter;
    *position = position_;
    return kOk;
  }
  QRESULT GetSize(uint32_t* size) override {
    if (size == nullptr) return generalErrInvalidParameter;
    *size = uint32_t(bytes_->size());
    return kOk;
  }
  QRESULT SetSize(uint32_t) override { return generalErrNotImplemented; }
  QRESULT Insert(uint32_t, const void*) override { return generalErrNotImplemented; }
  QRESULT Delete(uint32_t) override { return generalErrNotImplemented; }

 private:
  const std::string* bytes_;
  uint32_t references_ = 1;
  uint32_t position_ = 0;
};

bool IsTitleType(uint32_t type) { return type == kPhCtrTitle || type == kPhTitle; }

// Decides both which slide shapes Pick takes and which count as text blocks, so a change here also
// moves the block numbers.
bool IsOutlineType(uint32_t type) {
  return type == kPhBody || type == kPhSubTitle || IsTitleType(type);
}

}  // namespace

DXmlTextFlattener::~DXmlTextFlattener() { Unbind(); }

void DXmlTextFlattener::Unbind() {
  ResetShapes();
  // The buffer goes before the stream it was given, and the stream before the string it points at.
  // Pointers are set back to null because Init, Flatten and the destructor all come through here.
  delete part_buffer_;
  part_buffer_ = nullptr;
  if (memory_ != nullptr) memory_->Release();
  memory_ = nullptr;
  bytes_.clear();
  bytes_.shrink_to_fit();
}

QRESULT DXmlTextFlattener::Init(int32_t slide_id, uint16_t slide_index, IQrnStream* stream,
                                IXmlTitleCache* sink, uint32_t mode) {
  Unbind();
  picked_.clear();
  title_ = kXmlUnset;
  slide_id_ = slide_id;
  slide_index_ = slide_index;
  // No reference is taken here and Unbind releases neither pointer, so the caller keeps both alive
  // until Flatten is done.
  stream_ = stream;
  sink_ = sink;
  return DXmlSlidePart::Init(nullptr, mode);
}

QRESULT ReadBytesSource(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* in = static_cast<DXmlBytesSource*>(context);
  // Gives what is left when that is less than wanted, and 0 with kOk at the end. The position must
  // not pass the size, or the unsigned subtraction wraps.
  const size_t n = std::min<size_t>(wanted, in->bytes->size() - in->at);
  if (n != 0) std::memcpy(buffer, in->bytes->data() + in->at, n);
  in->at += n;
  *count = uint32_t(n);
  return kOk;
}

bool LocalNameIs(const DXmlToken& token, std::string_view name) {
  std::string_view tag(token.text, token.textLength);
  // Only the part up to the first colon is dropped, so a:tbl matches tbl; name has to come without
  // a prefix.
  const size_t colon = tag.find(':');
  if (colon != std::string_view::npos) tag.remove_prefix(colon + 1);
  return tag == name;
}

QRESULT ReadWholeStream(IQrnStream* stream, std::string* bytes) {
  if (stream == nullptr || bytes == nullptr) return lndmErrNULLPointer;
  bytes->clear();
  uint32_t position = 0;
  // A stream that cannot tell its position is still read, but is not put back afterwards.
  const bool told = stream->Tell(&position) == kOk;
  QRESULT rc = stream->Seek(0, 0);
  char piece[kReadPiece];
  while (rc == kOk) {
    uint32_t got = 0;
    rc = stream->Read(kReadPiece, piece, &got);
    // End of file counts as success, and bytes that came with it are still appended. A short read
    // does not end the loop; a read of 0 bytes does.
    if (rc == vfileErrEOF) rc = kOk;
    if (rc != kOk || got == 0) break;
    bytes->append(piece, got);
  }
  if (told) {
    // Done after a failed read too, whose error is then the one returned; bytes keeps what was
    // read up to there.
    const QRESULT back = stream->Seek(int32_t(position), 0);
    if (rc == kOk) rc = back;
  }
  return rc;
}

QRESULT DXmlTextFlattener::BindBytes() {
  QRESULT rc = ReadWholeStream(stream_, &bytes_);
  if (rc != kOk) return rc;
  memory_ = new (std::nothrow) BytesStream(&bytes_);
  part_buffer_ = new (std::nothrow) DXmlPartBuffer();
  // Whatever was created before a failure stays in the members until the Unbind at the end of
  // Flatten.
  if (memory_ == nullptr || part_buffer_ == nullptr) return lndmErrMemoryError;
  return part_buffer_->Init(memory_, 0, uint32_t(bytes_.size()), buffer_capacity_,
                            fill_percentage_);
}

QRESULT DXmlTextFlattener::ReadTree(DXmlReadContext* context, int32_t depth, uint32_t nesting,
                                    bool grouped) {
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    if (IsStart(t) && TokenIs(t, "p:sp")) {
      // The parent marks grouped shapes, which Pick then counts but leaves out. Once nesting has
      // reached kMaxGroupDepth, a further group is skipped whole, which bounds the recursion.
      rc = ReadShape(context, t, kShapeKindShape, grouped ? kInGroup : kXmlUnset, nesting);
    } else if (IsStart(t) && TokenIs(t, "p:grpSp") && nesting < kMaxGroupDepth) {
      // Grouped placeholders are no outline text, but they hold text-block numbers.
      rc = ReadTree(context, t.depth, nesting + 1, true);
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

QRESULT DXmlTextFlattener::ReadShapeTree() {
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, 0);
  if (rc != kOk) return rc;
  DXmlToken t;
  bool empty = false;
  rc = FindRoot(&context, kind() == kModeSlide ? "p:sld" : "p:notes", &t, &empty);
  // An empty root is no error: no shape is read, and Flatten still writes an entry.
  if (rc != kOk || empty) return rc;
  const int32_t root = t.depth;
  for (;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, root)) return kOk;
    if (!IsOpen(t)) continue;
    if (!(IsStart(t) && TokenIs(t, "p:cSld"))) {
      rc = SkipContent(&context, t);
      if (rc != kOk) return rc;
      continue;
    }
    const int32_t common = t.depth;
    for (;;) {
      rc = NextToken(&context, &t);
      if (rc != kOk) return rc;
      // Nothing after p:cSld is needed, so the rest of the part stays unread.
      if (IsEndOf(t, common)) return kOk;
      if (!IsOpen(t)) continue;
      rc = IsStart(t) && TokenIs(t, "p:spTree") ? ReadTree(&context, t.depth, 1, false)
                                                 : SkipContent(&context, t);
      if (rc != kOk) return rc;
    }
  }
}

// The picked shapes with their text-block numbers: a placeholder's number counts every
// placeholder before it that the slide object takes for a text block, grouped ones too.
QRESULT DXmlTextFlattener::Pick(std::vector<uint32_t>* blocks) {
  uint32_t block = 0;
  for (uint32_t i = 0; i < shape_count(); ++i) {
    DXmlSlideShape* s = shape(i);
    if (!(s->flags & kShapePlaceholder)) break;  // placeholders lead the list
    const bool has_body = s->text_body != kXmlUnset;
    // Counting is wider than picking. With a title, a grouped body and a subtitle in that order,
    // the title is block 0, the body uses up 1 without being picked, and the subtitle becomes
    // block 2.
    const bool text_block =
        (has_body && IsOutlineType(s->placeholder_type)) || (s->flags & kShapeTextBox);
    const bool wanted = kind() == kModeSlide ? IsOutlineType(s->placeholder_type)
                                             : s->placeholder_type == kPhBody;
    if (has_body && wanted && s->parent == kXmlUnset) {
      QRESULT rc = IndexText(s);
      if (rc != kOk) return rc;
      // title_ is an index into picked_ and blocks, not a shape number, and is taken just before
      // the push. The first title wins; a further one is listed among the bodies.
      if (title_ == kXmlUnset && kind() == kModeSlide && IsTitleType(s->placeholder_type))
        title_ = uint32_t(picked_.size());
      picked_.push_back(i);
      blocks->push_back(block);
    }
    if (text_block) ++block;
  }
  return kOk;
}

QRESULT DXmlTextFlattener::Append(DItemList* list, uint16_t block, uint32_t number,
                                  uint32_t length) {
  // Every entry holds at least its paragraph end, also for a text body without paragraphs.
  auto* entry = new (std::nothrow)
      DFlatEntry{slide_id_, slide_index_, block, number, std::max<uint32_t>(length, 1)};
  if (entry == nullptr) return lndmErrMemoryError;
  // On success the list holds the entry's address as an integer, so it must not be freed here; on
  // failure nothing else refers to it.
  if (list->Append(reinterpret_cast<uintptr_t>(entry)) != kOk) {
    delete entry;
    return lndmErrMemoryError;
  }
  return kOk;
}

QRESULT DXmlTextFlattener::Flatten(DItemList* list) {
  if (list == nullptr) return lndmErrNULLPointer;
  Unbind();
  picked_.clear();
  title_ = kXmlUnset;
  std::vector<uint32_t> blocks;
  QRESULT rc = BindBytes();
  if (rc == kOk) rc = ReadShapeTree();
  if (rc == kOk) rc = Pick(&blocks);
  if (rc == kOk && kind() == kModeSlide) {
    // The title entry comes first even where the title is not the first shape picked; a slide
    // without one gets an entry of length 1 in its place.
    if (title_ != kXmlUnset) {
      rc = Append(list, uint16_t(blocks[title_]), kNoColumnNumber,
                  uint32_t(shape(picked_[title_])->text.size()));
    } else {
      rc = Append(list, kFlatNoTitleBlock, kNoColumnNumber, 1);
    }
    // Bodies are numbered only from two on: three picked shapes with a title give 1 and 2, while a
    // single body gets kNoColumnNumber.
    const size_t bodies = picked_.size() - (title_ != kXmlUnset ? 1 : 0);
    uint32_t number = 1;
    for (size_t i = 0; rc == kOk && i < picked_.size(); ++i) {
      if (i == title_) continue;
      rc = Append(list, uint16_t(blocks[i]), bodies >= 2 ? number++ : kNoColumnNumber,
                  uint32_t(shape(picked_[i])->text.size()));
    }
  } else if (rc == kOk) {
    // Notes give one entry, taken from the first picked body; further bodies are not listed.
    rc = Append(list, kFlatNotesBlock, kNoColumnNumber,
                picked_.empty() ? 1 : uint32_t(shape(picked_[0])->text.size()));
  }
  if (rc == kOk && title_ != kXmlUnset && sink_ != nullptr) {
    const std::u16string& title = shape(picked_[title_])->text;
    // A text of one unit is no more than its paragraph end, so it is not passed on as a title. The
    // reference points into the shape, hence the call before Unbind.
    if (title.size() > 1) rc = sink_->SetTitle(uint32_t(slide_id_), title);
  }
  // Runs after errors too; entries already appended stay in the list.
  Unbind();
  return rc;
}

QRESULT DXmlTextFlattener::AddEmptyNotes(DItemList* list) {
  if (list == nullptr) return lndmErrNULLPointer;
  // The same entry that Flatten gives for notes without a body. The slide id and index come from
  // Init, which must have run.
  return Append(list, kFlatNotesBlock, kNoColumnNumber, 1);
}

}  // namespace slides
