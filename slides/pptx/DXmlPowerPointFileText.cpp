// The package model's plain-text lists for the outline and notes views, its title cache, and
// the word range of a text position.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/DXmlTokenizer.h"
#include "common/IQrnStream.h"
#include "common/WordSeparator.h"
#include "slides/app/IFindEngine.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/XmlPartNames.h"

namespace slides {

namespace {

// Gives the stream back when the scope ends, whichever way it is left. In FlattenSlides this means
// that each part's stream is released before the archive reader is closed.
struct StreamRef {
  IQrnStream* stream = nullptr;
  ~StreamRef() {
    if (stream != nullptr) stream->Release();
  }
};

}  // namespace

// An empty text or one of a single unit is stored whole; three units are stored as two. A second
// call for the same id replaces the first title.
QRESULT DXmlPowerPointFile::SetTitle(uint32_t id, const std::u16string& text) {
  // Kept as the views show a title: without its last paragraph mark.
  titles_[id] = text.size() > 1 ? text.substr(0, text.size() - 1) : text;
  return kOk;
}

// The caller gets a pointer to the string held in titles_, not a copy. It must not free it, and a
// later SetTitle for the same id changes the text it sees.
QRESULT DXmlPowerPointFile::FindTitle(uint32_t id, const std::u16string** text) {
  if (text == nullptr) return lndmErrNULLPointer;
  auto found = titles_.find(id);
  if (found == titles_.end()) return lndmErrSlideNotFound;
  *text = &found->second;
  return kOk;
}

// An empty name with kOk means that the slide has no notes page: its relationships part does not
// exist or lists no internal notesSlide target. FlattenSlides relies on this to add an empty entry
// instead of failing.
QRESULT DXmlPowerPointFile::FindNotesPartName(const char* slide_name, std::string* notes) {
  notes->clear();
  char* rels = nullptr;
  QRESULT rc = RelsPathOf(slide_name, &rels);
  if (rc != kOk) return rc;
  uint8_t exists = 0;
  rc = store_->Exists(rels, &exists);
  StreamRef ref;
  if (rc == kOk && exists) rc = store_->GetStreamForRead(rels, &ref.stream);
  std::free(rels);
  if (rc != kOk || ref.stream == nullptr) return rc;
  std::string bytes;
  rc = ReadWholeStream(ref.stream, &bytes);
  if (rc != kOk) return rc;
  // The first notesSlide relationship in id order, as the slide object takes it.
  DXmlBytesSource source{&bytes, 0};
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(ReadBytesSource, &source) != kOk) return lndmErrMemoryError;
  std::string best_id, target;
  for (;;) {
    DXmlToken t;
    const QRESULT r = tokenizer.NextToken(&t);
    if (r == xmlResultEndOfInput) break;
    if (r == xmlResultNoMemory) return lndmErrMemoryError;
    if (r != xmlResultOk) return lndmErrInvalidXml;
    if (!IsOpen(t) || !LocalNameIs(t, "Relationship")) continue;
    if (AttributeText(t, "Type") != kRelNotesSlide || AttributeText(t, "TargetMode") == "External")
      continue;
    bool has_id = false, has_target = false;
    const std::string id = AttributeText(t, "Id", &has_id);
    const std::string to = AttributeText(t, "Target", &has_target);
    if (!has_id || !has_target) continue;
    // Ids are compared as text, not as numbers, so rId10 comes before rId2.
    if (best_id.empty() || id < best_id) {
      best_id = id;
      target = to;
    }
  }
  if (best_id.empty()) return kOk;
  // A target is relative to the folder of the part that refers to it: slides/slide1.xml gives
  // slides/, and a name without a slash gives an empty folder.
  const std::string name(slide_name);
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  char* resolved = nullptr;
  rc = ResolveTarget(folder.c_str(), target.c_str(), &resolved);
  if (rc != kOk) return rc;
  *notes = resolved;
  std::free(resolved);
  return kOk;
}

QRESULT DXmlPowerPointFile::FlattenSlides(DItemList* list, bool notes) {
  if (list == nullptr) return lndmErrNULLPointer;
  if (!presentation_ || !store_) return generalErrNotInitialized;
  // Parts are flushed first because the loop reads the slides from the store and not from loaded
  // objects.
  QRESULT rc = FlushParts();
  if (rc == kOk) rc = store_->OpenArchiveReader();
  if (rc != kOk) return rc;
  // The reader is open from here on, so a failure sets rc and runs on to the end, where the reader
  // is closed, instead of returning at once.
  std::unique_ptr<DXmlTextFlattener> flattener(new (std::nothrow) DXmlTextFlattener());
  if (!flattener) rc = lndmErrMemoryError;
  const uint32_t count = uint32_t(presentation_->slides().size());
  for (uint32_t i = 0; rc == kOk && i < count && i <= 0x7FFF; ++i) {
    const uint32_t id = presentation_->slides()[i].id;
    char* name = nullptr;
    rc = presentation_->GetSlidePath(id, &name);
    if (rc != kOk) break;
    std::string part = name;
    std::free(name);
    if (notes) {
      const std::string slide = part;
      rc = FindNotesPartName(slide.c_str(), &part);
      uint8_t exists = 0;
      if (rc == kOk && !part.empty()) rc = store_->Exists(part.c_str(), &exists);
      if (rc != kOk) break;
      if (!exists) {
        // A slide without a notes page, or whose notes page is missing from the package.
        rc = flattener->Init(int32_t(id), uint16_t(i), nullptr, nullptr,
                             DXmlTextFlattener::kModeNotes);
        if (rc == kOk) rc = flattener->AddEmptyNotes(list);
        continue;
      }
    }
    StreamRef ref;
    rc = store_->GetStreamForRead(part.c_str(), &ref.stream);
    if (rc == kOk)
      rc = flattener->Init(int32_t(id), uint16_t(i), ref.stream, notes ? nullptr : this,
                           notes ? DXmlTextFlattener::kModeNotes : DXmlTextFlattener::kModeSlide);
    if (rc == kOk) rc = flattener->Flatten(list);
  }
  // The flattener was given streams that came out of the reader, so it goes before the reader
  // closes.
  flattener.reset();
  store_->CloseArchiveReader();
  return rc;
}

QRESULT DXmlPowerPointFile::GetSlidePlainText(DItemList* list) { return FlattenSlides(list, false); }

QRESULT DXmlPowerPointFile::GetNotesPlainText(DItemList* list) { return FlattenSlides(list, true); }

QRESULT DXmlPowerPointFile::GetWordRange(uint16_t slide_index, uint16_t block, uint32_t offset,
                                         uint8_t trailing_spaces, uint32_t* start,
                                         uint32_t* end) {
  // The one-character range set next is also the answer for a whole-slide block, an empty text or
  // a failed lookup.
  if (start == nullptr || end == nullptr) return lndmErrNULLPointer;
  *start = offset;
  *end = offset + 1;
  if (block == uint16_t(kWholeSlideBlock)) return kOk;
  int32_t id = 0;
  ISlide* slide = nullptr;
  QRESULT rc = GetSlideIdAt(slide_index, &id);
  if (rc == kOk) rc = GetSlide(id, &slide);
  if (rc != kOk) return rc;
  char16_t* chars = nullptr;
  uint32_t length = 0;
  rc = block == uint16_t(kNotesTextBlock) ? slide->GetNotesText(&chars, &length)
                                           : slide->GetText(block, &chars, &length);
  slide->Release();
  // Takes over the buffer before rc is looked at, so that it is freed on each return below.
  // CopyOut allocates it with new[], which this pointer type matches.
  const std::unique_ptr<char16_t[]> text(chars);
  if (rc != kOk || length == 0 || text == nullptr) return rc;
  // Back from the offset (the last character at most) to the separator before the word; a
  // run of spaces right at the offset belongs to the word before it.
  uint32_t s = 0;
  bool passed = false;
  // For "one two" and offset 5 the walk stops at the space at 3, so the word starts at 4 and ends
  // at 7. At offset 3, the space itself, it goes on back through "one" and the range is 0 to 4.
  for (uint32_t at = std::min(offset, length - 1);; --at) {
    if (text[at] != u' ') passed = true;
    if (passed && IsWordSeparator(text[at])) {
      // When the character at the offset is itself a separator other than a space, at + 1 would
      // lie past the offset; the limit makes it a range of its own.
      s = std::min(at + 1, offset);
      break;
    }
    // Leaves before the unsigned index is lowered below 0; s then stays 0.
    if (at == 0) break;
  }
  uint32_t e = offset;
  while (e < length && !IsWordSeparator(text[e])) ++e;
  // Keeps at least one character in the range when the offset stands on a separator.
  e = std::max(e, offset + 1);
  if (trailing_spaces) {
    while (e < length && text[e] == u' ') ++e;
  }
  *start = s;
  *end = e;
  return kOk;
}

QRESULT DXmlPowerPointFile::ReplaceAll(IFindEngine* engine, const DFindRequest* request,
                                       const VString& replacement, int16_t* count) {
  if (engine == nullptr || count == nullptr) return lndmErrNULLPointer;
  if (!generic_open_) return generalErrNotInitialized;
  *count = 0;
  uint8_t done = 0;
  QRESULT rc = engine->Find(request, &done);
  // One change per replacement, marked as one group that undo and redo take whole.
  for (bool first = true; rc == kOk && !done; first = false) {
    rc = ReplaceSelection(replacement);
    if (rc == kOk) rc = engine->Find(request, &done);
    // The bits are set only after the next Find, because only then is it known whether this change
    // was the last. A single match gets all three bits; of three matches the middle one gets the
    // member bit alone.
    uint8_t bits = kChangeGroupMember;
    if (first) bits |= kChangeGroupFirst;
    if (done) bits |= kChangeGroupLast;
    if (rc == kOk) rc = generic_change_.MarkLastChange(bits);
    // The count stops at INT16_MAX, while the replacing goes on.
    if (rc == kOk && *count < INT16_MAX) ++*count;
  }
  return rc;
}

}  // namespace slides
