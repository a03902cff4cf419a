// DWordModel: the record objects of a loaded document and the preparation after loading (the
// refusals, the story-length fix, the paragraph cache and its elements, revision marking off),
// the paragraph ends and character runs over the pieces and property pages.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "word/doc/DDocProperties.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DListTables.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DSectionPlexes.h"
#include "word/doc/DStyleSheet.h"
#include "word/doc/DTextObject.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DWordModelProviders.h"
#include "word/doc/DocErrors.h"
#include "word/doc/DShapeMgr.h"
#include "word/doc/IShapeAnchors.h"
#include "word/model/DBkmk.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DLvc.h"
#include "word/model/DRangePlex.h"
#include "word/model/DStoryMap.h"
#include "word/model/DSttbf.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

constexpr uint16_t kMarkerOurs = 0x4432;
constexpr uint16_t kMarkerRelated = 0x4431;
constexpr uint16_t kMarkerRefused = 0x445A;
constexpr uint32_t kCacheBuffer = 40960;
constexpr uint32_t kNoteTextMode = 1;

// The FIB words at byte offsets 36, 38 and 40 (wMagicRevised, wMagicCreatedPrivate,
// wMagicRevisedPrivate).
uint16_t FibWord(const FibRecord* record, uint32_t offset) {
  return record->rgwUnsigned[(offset - 34) / 2];
}

void Put32(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Get32(const uint8_t* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The paragraph cache's PLC appended to the table stream's file through two buffers, so that
// what the build holds is the same whatever the document's length: the paragraph ends as the
// first walk finds them (after position 0; the last one 2 beyond), then the elements in the
// same order as the second walk makes them from the ends read back.
class ParagraphCacheWriter {
 public:
  explicit ParagraphCacheWriter(VFile* file) : file_(file) {}

  QRESULT Begin() {
    buffer_.reserve(kCacheBuffer);
    QRESULT result = file_->GetSize(&start_);
    at_ = start_;
    uint8_t word[4];
    Put32(word, 0);
    if (result == kOk) result = Put(word, 4);
    return result;
  }

  // One paragraph's end; the last one is held back until it is known to be the last.
  QRESULT AddEnd(uint32_t end) {
    QRESULT result = kOk;
    if (count_ != 0) {
      uint8_t word[4];
      Put32(word, last_);
      result = Put(word, 4);
    }
    last_ = end;
    ++count_;
    return result;
  }

  // After the first walk: the last end (a cache without paragraphs holds one that ends at 0);
  // the paragraphs' count.
  QRESULT EndPositions(uint32_t* count) {
    if (count_ == 0) AddEnd(0);
    uint8_t word[4];
    Put32(word, last_ + 2);
    QRESULT result = Put(word, 4);
    *count = count_;
    return result;
  }

  // The ends again, in order, as the first walk found them.
  QRESULT NextEnd(uint32_t* end) {
    if (read_ == count_) return modelErrBadData;
    if (read_ == count_ - 1) {
      *end = last_;
      ++read_;
      return kOk;
    }
    if (read_ % kEndsRead == 0) {
      const uint32_t n = std::min(count_ - 1 - read_, kEndsRead);
      QRESULT result = Flush();
      if (result == kOk) result = file_->SeekTo(start_ + 4 + 4 * read_);
      if (result == kOk) result = file_->Read(4 * n, ends_, nullptr);
      if (result != kOk) return result;
    }
    *end = Get32(ends_ + 4 * (read_ % kEndsRead));
    ++read_;
    return kOk;
  }

  QRESULT PutElement(const uint8_t stored[8]) { return Put(stored, 8); }

  // The PLC's offset and size in the file.
  QRESULT Finish(uint32_t* offset, uint32_t* size) {
    QRESULT result = Flush();
    if (result == kOk) result = file_->FlushBuffer();
    if (result != kOk) {
      Cancel();
      return result;
    }
    *offset = start_;
    *size = at_ - start_;
    return kOk;
  }

  // The table's file as it was before Begin.
  void Cancel() {
    buffer_.clear();
    file_->SetSize(start_);
  }

 private:
  static constexpr uint32_t kEndsRead = 1024;

  QRESULT Put(const uint8_t* bytes, uint32_t count) {
    QRESULT result = buffer_.size() + count > kCacheBuffer ? Flush() : kOk;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return result;
  }

  // The buffer to the file where the last flush ended (reads move the file's position).
  QRESULT Flush() {
    if (buffer_.empty()) return kOk;
    const uint32_t count = static_cast<uint32_t>(buffer_.size());
    QRESULT result = file_->SeekTo(at_);
    if (result == kOk) result = file_->Write(count, buffer_.data(), nullptr);
    at_ += count;
    buffer_.clear();
    return result;
  }

  VFile* file_;
  uint32_t start_ = 0;
  uint32_t at_ = 0;
  uint32_t count_ = 0;
  uint32_t last_ = 0;
  uint32_t read_ = 0;
  uint8_t ends_[4 * kEndsRead] = {};
  std::vector<uint8_t> buffer_;
};

// With QRN_TRACE_LOAD set, a failed step of the load names itself on stderr.
QRESULT Traced(const char* step, QRESULT result) {
  if (result != kOk && std::getenv("QRN_TRACE_LOAD") != nullptr) {
    std::fprintf(stderr, "load: %s gave 0x%08X\n", step, result);
  }
  return result;
}

}  // namespace

uint32_t DStoryFieldMarks::GetMarkCount() { return plex_ != nullptr ? plex_->GetCount() : 0; }

QRESULT DStoryFieldMarks::GetMark(uint32_t index, uint32_t* position, uint8_t element[2]) {
  if (plex_ == nullptr) return modelErrNotInTable;
  uint32_t at = 0;
  QRESULT result = plex_->GetAt(index, &at, element);
  if (result == kOk && position != nullptr) *position = at + start_;
  return result;
}

QRESULT DWordModel::CreateDataObjects() {
  if (messenger_ == nullptr) messenger_ = new (std::nothrow) DDataMessenger();
  if (sprm_provider_ == nullptr) sprm_provider_ = new (std::nothrow) DWordModelSprmInfoProvider(this);
  if (list_provider_ == nullptr) list_provider_ = new (std::nothrow) DWordModelListInfoProvider(this);
  if (messenger_ == nullptr || sprm_provider_ == nullptr || list_provider_ == nullptr) {
    return docErrOutOfMemory;
  }
  messenger_->SetObjects(objects_, kRecordObjectCount);
  ForgetCaches(0xF);
  return kOk;
}

ISprmInfoProvider* DWordModel::GetSprmInfoProvider() const { return sprm_provider_; }

QRESULT DWordModel::RegisterListeners() {
  if (listening_) return kOk;
  DListenerRegistry* registry = GetListenerRegistry();
  if (registry == nullptr || fib_ == nullptr || messenger_ == nullptr) return generalErrNULLPointer;
  // The FIB first: tables' offsets follow a shift before the caches move.
  if (delete_queue_ == nullptr) delete_queue_.reset(new (std::nothrow) DDeleteQueue());
  if (delete_queue_ == nullptr) return docErrOutOfMemory;
  QRESULT result = registry->Add(kStoreChannel, fib_);
  if (result == kOk) result = registry->Add(kDeleteChannel, delete_queue_.get());
  if (result == kOk) result = registry->Add(kStoreChannel, messenger_);
  if (result == kOk) result = registry->Add(kModelChannel, messenger_);
  listening_ = true;
  return result;
}

void DWordModel::ForgetRecordObjects() {
  pieces_ = nullptr;
  chpx_ = nullptr;
  papx_ = nullptr;
  lvcx_ = nullptr;
  text_ = nullptr;
  lvc_ = nullptr;
  stsh_ = nullptr;
  for (DFld*& f : fields_) f = nullptr;
  footnote_refs_ = endnote_refs_ = nullptr;
  comment_refs_ = nullptr;
  bookmarks_ = nullptr;
  sections_ = nullptr;
  spelling_ = grammar_ = summary_ = nullptr;
  fonts_ = nullptr;
  headers_ = nullptr;
  footnote_texts_ = endnote_texts_ = comment_texts_ = nullptr;
  lists_ = nullptr;
  levels_ = nullptr;
  overrides_ = nullptr;
  dop_ = nullptr;
  list_names_ = nullptr;
  state_ = nullptr;
  field_marks_.Bind(nullptr, 0);
  field_story_ = kStoryNone;
  SetCurrentFieldMarks(nullptr);
  ForgetCaches(0xF);
}

QRESULT DWordModel::CloseStorage(uint32_t delete_files) {
  const QRESULT result = DWordModelBase::CloseStorage(delete_files);
  ForgetRecordObjects();
  return result;
}

QRESULT DWordModel::CreateStoredObjects(uint32_t resume_edit_count, uint32_t fresh) {
  if (fib_ == nullptr || streams_[0] == nullptr || streams_[1] == nullptr) return docErrNotSupported;
  context_ = DDataObjectContext();
  context_.fib = fib_;
  context_.registry = GetListenerRegistry();
  context_.story_map = GetStoryMap();
  context_.change_journal = GetChangeJournal();
  context_.platform = platform_;
  context_.table_stream = streams_[1];
  context_.session_prefix = prefix_;
  context_.resume_edit_number = resume_edit_count;
  context_.change_message = GetChangeMessage();
  context_.fresh = static_cast<uint8_t>(fresh != 0);
  context_.new_session = IsNewSession(platform_, fresh);
  fresh_ = fresh != 0;

  // 1. The saved state; a new state file becomes state 5.
  state_ = new (std::nothrow) DWordState();
  objects_[33] = state_;
  if (state_ == nullptr) return docErrOutOfMemory;
  QRESULT result = state_->Load(&context_, GetSelectionList());
  if (result == kOk && state_->GetState() == 0) result = state_->SetState(5);
  if (result != kOk) return result;

  // 2. Every record object, in the messenger's order.
  objects_[0] = pieces_ = new (std::nothrow) DPieceTable();
  objects_[1] = chpx_ = new (std::nothrow) DChpx();
  objects_[2] = papx_ = new (std::nothrow) DPapx();
  objects_[3] = lvcx_ = new (std::nothrow) DLvcx();
  objects_[4] = text_ = new (std::nothrow) DTextObject();
  objects_[5] = lvc_ = new (std::nothrow) DLvc();
  objects_[6] = stsh_ = new (std::nothrow) DStsh();
  for (uint32_t i = 0; i < 7; ++i) objects_[7 + i] = fields_[i] = new (std::nothrow) DFld();
  objects_[14] = footnote_refs_ = new (std::nothrow) DFndRef();
  objects_[15] = comment_refs_ = new (std::nothrow) DAndRef();
  objects_[16] = endnote_refs_ = new (std::nothrow) DFndRef();
  objects_[17] = bookmarks_ = new (std::nothrow) DBkmkMgr();
  DShapeMgr* shapes = new (std::nothrow) DShapeMgr();
  objects_[18] = shapes;
  objects_[19] = sections_ = new (std::nothrow) DSed();
  objects_[20] = spelling_ = new (std::nothrow) DRangePlex();
  objects_[21] = grammar_ = new (std::nothrow) DRangePlex();
  objects_[22] = summary_ = new (std::nothrow) DRangePlex();
  objects_[23] = fonts_ = new (std::nothrow) DSttbfffn();
  objects_[24] = headers_ = new (std::nothrow) DHdd();
  objects_[25] = footnote_texts_ = new (std::nothrow) DRangePlex();
  objects_[26] = endnote_texts_ = new (std::nothrow) DRangePlex();
  objects_[27] = comment_texts_ = new (std::nothrow) DRangePlex();
  objects_[28] = lists_ = new (std::nothrow) DLst();
  objects_[29] = levels_ = new (std::nothrow) DLvl();
  objects_[30] = overrides_ = new (std::nothrow) DLfo();
  objects_[31] = dop_ = new (std::nothrow) DDop();
  objects_[32] = list_names_ = new (std::nothrow) DSttbf();
  for (uint32_t i = 0; i < kRecordObjectCount; ++i) {
    if (objects_[i] == nullptr) return docErrOutOfMemory;
  }

  // 3. Loaded in order, the first error ending the load.
  const FibRecord* record = fib_->GetRecord();
  if (result == kOk) result = Traced("pieces", pieces_->Init(context_));
  if (result == kOk) result = Traced("chpx_", chpx_->Init(context_, streams_[0], streams_[2]));
  if (result == kOk) result = Traced("papx_", papx_->Init(context_, streams_[0], streams_[2]));
  if (result == kOk) result = Traced("lvcx_", lvcx_->Init(context_, streams_[0], streams_[2]));
  if (result == kOk) result = Traced("text_", text_->Init(context_, streams_[0], record->fcMin, record->fcMac));
  if (result == kOk) result = Traced("stsh_", stsh_->Load(context_));
  if (result == modelErrBadData) {
    // A stylesheet that does not hold together gives way to the default one: the text and its
    // direct formatting still open.
    delete stsh_;
    objects_[6] = stsh_ = new (std::nothrow) DStsh();
    if (stsh_ == nullptr) return docErrOutOfMemory;
    result = DStsh::WriteDefault(streams_[1], fib_, nullptr);
    if (result == kOk) result = Traced("default stsh", stsh_->Load(context_));
  }
  if (result == kOk) result = Traced("fonts_", fonts_->Init(&context_));
  if (result == kOk) result = Traced("footnote_texts_", footnote_texts_->Load(&context_, 3));
  if (result == kOk) {
    footnote_refs_->SetTextPlex(footnote_texts_);
    result = Traced("footnote_refs_", footnote_refs_->Load(&context_, 2));
  }
  if (result == kOk) result = Traced("comment_texts_", comment_texts_->Load(&context_, 5));
  if (result == kOk) {
    comment_refs_->SetTextPlex(comment_texts_);
    result = Traced("comment_refs_", comment_refs_->Init(&context_, 0));
  }
  if (result == kOk) result = Traced("endnote_texts_", endnote_texts_->Load(&context_, 47));
  if (result == kOk) {
    endnote_refs_->SetTextPlex(endnote_texts_);
    result = Traced("endnote_refs_", endnote_refs_->Load(&context_, 46));
  }
  if (result == kOk) result = Traced("bookmarks_", bookmarks_->Load(&context_, GetTextBoxHelper(), 0));
  if (result == kOk) result = Traced("headers_", headers_->Load(&context_, 11));
  if (result == kOk) {
    sections_->SetHeaders(headers_);
    result = Traced("sections_", sections_->Load(&context_, 6));
  }
  if (result == kOk) {
    result = Traced("shapes", shapes->Load(&context_));
    if (result == kOk) SetShapeAnchors(shapes);
  }
  if (result == kOk) result = Traced("spelling_", spelling_->Load(&context_, 55));
  if (result == kOk) result = Traced("grammar_", grammar_->Load(&context_, 90));
  if (result == kOk) result = Traced("summary_", summary_->Load(&context_, 89));
  if (result == kOk) {
    levels_->Bind(lists_, overrides_);
    result = Traced("lists_", lists_->Load(&context_));
  }
  if (result == kOk) result = Traced("levels_", levels_->Load(&context_));
  if (result == kOk) result = Traced("overrides_", overrides_->Load(&context_));
  if (result == kOk) result = LoadFieldPlexes(context_);
  if (result == kOk) result = SelectFieldPlex(kStoryMain);
  if (result == kOk) result = Traced("dop_", dop_->Init(context_));
  if (result == kOk) result = Traced("list_names_", list_names_->Load(&context_, 91));
  (void)kNoteTextMode;
  return result;
}

QRESULT DWordModel::LoadFieldPlexes(const DDataObjectContext& context) {
  // By story: main 16, footnotes 18, headers 17, comments 19, endnotes 48, text boxes 57,
  // header text boxes 59 (GetFieldPlex and SelectFieldPlex take a story).
  static const int32_t kKinds[7] = {16, 18, 17, 19, 48, 57, 59};
  for (uint32_t i = 0; i < 7; ++i) {
    QRESULT result = fields_[i]->Load(&context, kKinds[i]);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordModel::SelectFieldPlex(uint32_t story) {
  if (story >= 7 || fields_[story] == nullptr || GetStoryMap() == nullptr) {
    field_story_ = kStoryNone;
    SetCurrentFieldMarks(nullptr);
    return kOk;
  }
  if (field_story_ == story) return kOk;
  // The main text's marks are stored as document positions, the other stories' relative to
  // the story's start.
  uint32_t start = 0;
  if (story != kStoryMain) {
    for (uint32_t s = 0; s < story; ++s) start += GetStoryMap()->LengthOf(s);
  }
  field_marks_.Bind(fields_[story], start);
  field_story_ = story;
  SetCurrentFieldMarks(&field_marks_);
  return kOk;
}

void DWordModel::ResetCharacterRecord(ChpRecord* chp) const {
  InitChpRecord(chp, stsh_ != nullptr ? stsh_->GetStandardFont(0) : 0,
                stsh_ != nullptr ? stsh_->GetStandardFont(1) : 0,
                stsh_ != nullptr ? stsh_->GetStandardFont(2) : 0);
}

QRESULT DWordModel::CreateRecordObjects(uint32_t, uint32_t) {
  ResetCharacterRecord(&default_chp_);
  QRESULT result = Traced("refusals", CheckSupportedFeatures());
  if (result == kOk) result = Traced("fix-up", FixUpAfterLoad());
  if (result == kOk) result = Traced("fold", FoldPieceProperties());
  if (result == kOk) result = Traced("paragraph cache", BuildParagraphCache());
  if (result == kOk && dop_ != nullptr) result = dop_->SetRevisionMarking(false);
  if (result == kOk) result = SelectStory(kStoryMain);
  // The document file is closed whatever the result: the model works on the copies alone.
  CloseDocumentFile();
  if (GetFile() != nullptr) GetFile()->Close();
  return result;
}

QRESULT DWordModel::CheckSupportedFeatures() {
  const FibRecord* record = fib_->GetRecord();
  if (FibWord(record, 36) == kMarkerRefused) return docErrRefusedWriter;
  if (record->flags & kFibGlossary) return docErrAutoText;
  if (fib_->GetLcb(10) != 0) return docErrAutoText;
  if (fib_->GetLcb(54) != 0) return docErrMasterDocument;
  if (fib_->GetLcb(77) != 0) return docErrVersions;
  if (record->extension_count > 26 && record->extension[26].lcb != 0) return docErrVersions;
  if (record->pnNext != 0) return docErrAttachedAutoText;
  if (shape_anchors_ != nullptr) {
    QRESULT result = shape_anchors_->CheckAnchors();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordModel::FixUpAfterLoad() {
  const FibRecord* record = fib_->GetRecord();
  if (FibWord(record, 36) == 0 && FibWord(record, 40) == 0 && FibWord(record, 38) == 0x9BAC &&
      fib_->GetTotalLength() == fib_->GetMainTextLength()) {
    uint32_t first = 0, last = 0;
    if (pieces_->GetTextBounds(&first, &last) == kOk && last > fib_->GetMainTextLength()) {
      fib_->AddToMainTextLength(static_cast<int32_t>(last - fib_->GetMainTextLength()));
      uint8_t changed = 0;
      GetStoryMap()->SetStory(kStoryNone, &changed);
      GetStoryMap()->SetStory(kStoryMain, &changed);
    }
  }
  return messenger_->FixUpAllAfterLoad();
}

QRESULT DWordModel::UpdateParagraphCacheEntry(const PapRecord& pap, bool last_mark,
                                              uint8_t element[8]) {
  std::memset(element, 0, 8);
  const uint8_t* b = pap.bytes;
  if (b[kPapInTable] != 0) {
    uint32_t depth = Get32(b + kPapTableDepth);
    if (depth == 0) depth = 1;
    if (depth >= 256) return docErrTableTooDeep;
    element[0] = static_cast<uint8_t>(depth);
    if (b[kPapTableTerminator] != 0 || b[kPapInnerTableTerminator] != 0) element[1] |= kLvcRowEnd;
  }
  if (last_mark) element[1] |= kLvcFormat4;
  const uint16_t ilfo = static_cast<uint16_t>(b[kPapListIndex] | b[kPapListIndex + 1] << 8);
  if (ilfo != 0) {
    uint32_t lsid = 0;
    if (overrides_ != nullptr && overrides_->GetLsid(ilfo, &lsid) == kOk) {
      element[1] = static_cast<uint8_t>(element[1] | ((b[kPapListLevel] & 0x0F) << 4));
      element[2] = static_cast<uint8_t>(ilfo);
      element[3] = static_cast<uint8_t>(ilfo >> 8);
      Put32(element + 4, lsid);
    }
  }
  return kOk;
}

QRESULT DWordModel::BuildParagraphCache() {
  const FibRecord* record = fib_->GetRecord();
  const uint16_t marker = FibWord(record, 36);
  // A resumed session built its cache when it began.
  const bool built = !fresh_ && !fresh_copies_ && fib_->GetLcb(kFibCacheKind) != 0;
  if (marker != kMarkerOurs && !built) {
    if (marker == kMarkerRelated && fib_->GetLcb(kFibCacheKind) != 0) {
      // A related writer's cache is taken as the start and built again below.
      lvc_->CloseStorage(1);
    }
    QRESULT result = pieces_->BuildFcTable(true);
    const uint32_t total = fib_->GetTotalLength();
    const uint32_t main_end = fib_->GetMainTextLength();
    ParagraphCacheWriter writer(streams_[1]->GetFile());
    if (result == kOk) result = writer.Begin();
    // The paragraph ends, then each paragraph's element from its properties.
    for (uint32_t cp = 0; result == kOk && cp < total;) {
      uint32_t end = 0;
      result = FindParagraphEndAt(cp, &end);
      if (result != kOk) break;
      if (end <= cp) end = cp + 1;
      if (end > total) end = total;
      result = writer.AddEnd(end);
      cp = end;
    }
    uint32_t count = 0;
    if (result == kOk) result = writer.EndPositions(&count);
    std::set<uint32_t> lists_met;
    uint32_t cp = 0;
    for (uint32_t i = 0; result == kOk && i < count; ++i) {
      uint32_t end = 0;
      result = writer.NextEnd(&end);
      if (result != kOk) break;
      // The table holds the stored form: level, flags, list id, then the list value (a
      // document without text has one paragraph of none, with an empty element).
      uint8_t stored[8] = {};
      if (end > cp) {
        PapRecord pap;
        result = ReadParagraphRecord(end - 1, &pap);
        if (result != kOk) break;
        uint8_t element[8];
        result = UpdateParagraphCacheEntry(pap, end == main_end && end - cp == 1, element);
        if (result != kOk) break;
        const uint32_t lsid = Get32(element + 4);
        if ((element[2] | element[3]) != 0 && lists_met.insert(lsid).second) {
          element[1] |= kLvcListStart;
        }
        const uint8_t form[8] = {element[0], element[1], element[4], element[5],
                                 element[6], element[7], element[2], element[3]};
        std::memcpy(stored, form, 8);
      }
      result = writer.PutElement(stored);
      cp = end;
    }
    pieces_->BuildFcTable(false);
    if (result != kOk) {
      writer.Cancel();
      return result;
    }
    uint32_t offset = 0, size = 0;
    result = writer.Finish(&offset, &size);
    if (result != kOk) return result;
    fib_->SetFc(kFibCacheKind, offset);
    fib_->SetLcb(kFibCacheKind, size);
  }
  return lvc_->Load(&context_, static_cast<int32_t>(kFibCacheKind));
}

QRESULT DWordModel::FindParagraphEnd(uint32_t cp, bool complex, uint32_t* end) {
  uint32_t index = 0;
  QRESULT result = pieces_->FindPieceAt(cp, &index);
  if (result != kOk) return result;
  uint32_t cs = 0, ce = 0, fs = 0, fe = 0;
  DPcd pcd{};
  result = pieces_->ReadPiece(index, &cs, &ce, &fs, &fe, &pcd);
  if (result != kOk) return result;
  uint32_t unit = IsPieceUnicode(pcd) ? 2 : 1;
  uint32_t fc = fs + (cp - cs) * unit;
  const uint32_t pieces = pieces_->GetCount();
  for (;;) {
    result = papx_->LoadPageAt(fc);
    if (result != kOk) return result;
    // The smallest run end beyond the offset on the page: the end of the run holding it (found
    // from the last run found, so that a walk through the paragraphs reads each entry once),
    // else the first that ends beyond it.
    uint32_t best = 0;
    bool found = false;
    uint32_t holding = 0;
    if (papx_->FindRun(fc, &holding) == kOk) {
      uint32_t rs = 0, re = 0;
      result = papx_->GetRun(holding, &rs, &re, nullptr, nullptr);
      if (result != kOk) return result;
      best = re;
      found = true;
    }
    for (uint32_t i = 0; !found && i < papx_->GetRunCount(); ++i) {
      uint32_t rs = 0, re = 0;
      result = papx_->GetRun(i, &rs, &re, nullptr, nullptr);
      if (result != kOk) return result;
      if (re > fc) {
        best = re;
        found = true;
        break;
      }
    }
    if (found && best <= fe) {
      *end = cs + (best - fs + unit - 1) / unit;
      return kOk;
    }
    // Without the complex rule a paragraph ends inside its piece's page or at the text's end.
    if (!complex || ++index >= pieces) {
      *end = std::max(ce, cp + 1);
      return kOk;
    }
    result = pieces_->ReadPiece(index, &cs, &ce, &fs, &fe, &pcd);
    if (result != kOk) return result;
    unit = IsPieceUnicode(pcd) ? 2 : 1;
    fc = fs;
  }
}

QRESULT DWordModel::FindParagraphEndSimple(uint32_t cp, uint32_t* end) {
  return FindParagraphEnd(cp, false, end);
}

QRESULT DWordModel::FindParagraphEndComplex(uint32_t cp, uint32_t* end) {
  return FindParagraphEnd(cp, true, end);
}

QRESULT DWordModel::FindParagraphEndAt(uint32_t cp, uint32_t* end) {
  // Every document is walked by the complex rule: it is the simple one while the paragraph's
  // end lies in its piece, and a document without fComplex can still hold several pieces.
  return FindParagraphEndComplex(cp, end);
}

QRESULT DWordModel::FindCharacterRun(uint32_t cp, uint32_t* fc_start, uint32_t* fc_end,
                                     uint32_t* cp_start, uint32_t* cp_end) {
  uint32_t cs = 0, ce = 0, fs = 0, fe = 0;
  DPcd pcd{};
  QRESULT result = pieces_->ReadPieceAt(cp, &cs, &ce, &fs, &fe, &pcd);
  if (result != kOk) return result;
  const uint32_t unit = IsPieceUnicode(pcd) ? 2 : 1;
  const uint32_t fc = fs + (cp - cs) * unit;
  uint32_t index = 0;
  result = chpx_->LoadRunAt(fc, &index);
  if (result == docErrNoRun) return docErrNoEntry;
  uint32_t rs = 0, re = 0;
  if (result == kOk) result = chpx_->GetRun(index, &rs, &re, nullptr, nullptr);
  if (result != kOk) return result;
  rs = std::max(rs, fs);
  re = std::min(re, fe);
  if (re <= fc) re = fc + unit;
  if (fc_start != nullptr) *fc_start = rs;
  if (fc_end != nullptr) *fc_end = re;
  if (cp_start != nullptr) *cp_start = cs + (rs - fs) / unit;
  if (cp_end != nullptr) *cp_end = std::min(ce, cs + (re - fs + unit - 1) / unit);
  return kOk;
}

}  // namespace word
