/*
 * Implements the model's format hooks over a very small document format, so that tests can script
 * text, properties, failures and crash points. A document is four magic bytes followed by two-byte
 * characters. Opening checks it, decides whether an earlier session is continued, recovered or
 * replaced, copies the text into session files, and then builds the stored objects on those
 * copies. Edits change the text in memory, flushing writes it to the session copy, and saving
 * writes a whole new document. Many hooks pass through Log, where a test can count the call, make
 * it fail or kill the process.
 */
#include "word/model/tests/ScriptedModel.h"

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "word/model/DByteCache.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DStoryMap.h"
#include "word/model/DStream.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"
#include "word/model/tests/PlainTables.h"

namespace word {
namespace testsupport {

namespace {

constexpr char kMagic[4] = {'S', 'C', 'R', 'P'};
constexpr const char* kDocName = "Doc.qrn";
constexpr const char* kTableName = "Table.qrn";
constexpr const char* kFibName = "Fib.qrn";
// Index into the fib's fc and lcb arrays for the level cache: fc holds its offset in the table
// file and lcb its length in bytes. BuildTable sets both, and DLvc::Load is given the same index.
constexpr uint32_t kLvcKind = 95;

// Lowest byte first. The caller must have checked that four bytes are there, as ScriptedFib::Read
// does with its test for 12.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

// Reads from the start wherever the file stood, and shortens the result to the bytes actually
// read. A file whose size or start cannot be reached gives an empty vector, the same as an empty
// file.
std::vector<uint8_t> ReadAll(VFile* file) {
  std::vector<uint8_t> bytes;
  uint32_t size = 0;
  if (file->GetSize(&size) != kOk || file->SeekTo(0) != kOk) return bytes;
  bytes.resize(size);
  uint32_t got = 0;
  if (size != 0 && file->Read(size, bytes.data(), &got) != kOk) bytes.clear();
  bytes.resize(got);
  return bytes;
}

// Joins byte pairs, low byte first, from the given offset: 41 00 0D 00 gives "A" and a paragraph
// mark. An odd byte at the end is dropped.
std::u16string TextOf(const std::vector<uint8_t>& bytes, size_t from) {
  std::u16string text;
  for (size_t i = from; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return text;
}

// The reverse of TextOf. The magic belongs to document files only; the session copy is written
// without it.
std::vector<uint8_t> BytesOf(const std::u16string& text, bool magic) {
  std::vector<uint8_t> bytes;
  if (magic) bytes.assign(kMagic, kMagic + 4);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// The 32-bit FNV-1a hash, which relies on unsigned arithmetic wrapping. It runs over the whole
// document with its magic, so sums from DocumentChecksum and SaveToFile can be compared.
uint32_t Fnv(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// Emptying the file first keeps the tail of a longer earlier text from surviving. Each step runs
// only if the one before it worked, and an empty vector leaves an empty file without a call to
// Write.
QRESULT WriteWhole(VFile* file, const std::vector<uint8_t>& bytes) {
  QRESULT result = file->SetSize(0);
  if (result == kOk) result = file->SeekTo(0);
  if (result == kOk && !bytes.empty()) {
    result = file->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), nullptr);
  }
  if (result == kOk) result = file->FlushBuffer();
  return result;
}

}  // namespace

QRESULT ListFieldMarks::GetMark(uint32_t index, uint32_t* position, uint8_t element[2]) {
  if (index >= marks.size()) return modelErrNotInTable;
  *position = marks[index].position;
  element[0] = marks[index].element[0];
  element[1] = marks[index].element[1];
  return kOk;
}

bool WriteScriptedDocument(const std::filesystem::path& path, const std::u16string& text) {
  std::vector<uint8_t> bytes = BytesOf(text, true);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A missing magic gives an empty string, just as a document without text does.
std::u16string ReadScriptedDocument(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes = ReadHostFile(path);
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) return u"";
  return TextOf(bytes, 4);
}

// The session copy of the text, written out whenever the store flushes.
class ScriptedText : public DDataObject {
 public:
  // Borrows the model's string and does not own it, so Flush writes the text as it stands at that
  // moment. OnShift has nothing to do because Type has already changed the string.
  ScriptedText(std::u16string* text) : text_(text) {}
  ~ScriptedText() override = default;
  QRESULT Open(IPlatformModelExtender* platform, const char* prefix) {
    platform_ = platform;
    return OpenSessionTempFile(platform, &file_, kDocName, prefix, 0);
  }
  QRESULT CloseStorage(uint8_t delete_files) override {
    return CloseSessionTempFile(platform_, &file_, delete_files);
  }
  QRESULT Flush() override { return WriteWhole(&file_, BytesOf(*text_, false)); }
  QRESULT FlushFile() override { return Flush(); }
  QRESULT OnShift(uint32_t, int32_t, IQrnShiftStream*) override { return kOk; }

 private:
  std::u16string* text_;
  IPlatformModelExtender* platform_ = nullptr;
  VFile file_;
};

// The block keeps the level cache's place and the text length in "Fib.qrn".
class ScriptedFib : public TestFib {
 public:
  // Until ReadFileInfo has set the platform there is no session to write to, so a flush that early
  // succeeds without doing anything. Otherwise three words are stored: the cache's offset, its
  // length and the text length. The file is closed even after an error, and the first error is the
  // one returned.
  QRESULT Flush() override {
    if (platform == nullptr) return kOk;
    VFile file;
    QRESULT result = OpenSessionTempFile(platform, &file, kFibName, prefix, 1);
    std::vector<uint8_t> bytes;
    plain::PutWord(&bytes, fc[kLvcKind]);
    plain::PutWord(&bytes, lcb[kLvcKind]);
    plain::PutWord(&bytes, lengths[0]);
    if (result == kOk) result = WriteWhole(&file, bytes);
    const QRESULT closed = file.Close();
    return result != kOk ? result : closed;
  }
  QRESULT Read() {
    VFile file;
    QRESULT result = OpenSessionTempFile(platform, &file, kFibName, prefix, 0);
    std::vector<uint8_t> bytes = ReadAll(&file);
    file.Close();
    if (result != kOk) return result;
    // Exactly the three words written by Flush are accepted. ReadFileInfo takes any failure here
    // to mean that there is no level cache yet.
    if (bytes.size() != 12) return modelErrBadData;
    fc[kLvcKind] = WordAt(bytes, 0);
    lcb[kLvcKind] = WordAt(bytes, 4);
    lengths[0] = WordAt(bytes, 8);
    return kOk;
  }
  IPlatformModelExtender* platform = nullptr;
  const char* prefix = "";
};

ScriptedWordModel::ScriptedWordModel() = default;

ScriptedWordModel::~ScriptedWordModel() {
  // state_ is set only between CreateStoredObjects and Forget, so a model that was closed properly
  // does not close its storage a second time here.
  if (messenger_ != nullptr && state_ != nullptr) {
    // Destroyed without a close: the session's files stay, as after a crash.
    messenger_->CloseAllStorage(0);
    messenger_->DeleteAll();
    Forget();
  }
  // The registry was given plain pointers, so they must come out before the fib and the messenger
  // are destroyed with the model's members.
  if (listening_) {
    DListenerRegistry* registry = GetListenerRegistry();
    registry->Remove(kStoreChannel, fib_.get());
    registry->Remove(kStoreChannel, messenger_.get());
    registry->Remove(kModelChannel, messenger_.get());
  }
  if (stream_ != nullptr) stream_->Release();
}

// Clears the pointers without deleting anything, because the messenger was handed the objects.
// Afterwards Type skips the level cache and GetParagraphProperties answers with an error, so
// neither touches an object that is gone.
void ScriptedWordModel::Forget() {
  state_ = nullptr;
  bookmarks_ = nullptr;
  levels_ = nullptr;
  text_object_ = nullptr;
  for (DDataObject*& o : objects_) o = nullptr;
}

// Records the call before anything else, so a call that is made to fail is still counted. SIGKILL
// cannot be caught: no destructor or flush runs, and the session files stay as they were at that
// moment. Without an entry in failures the result is kOk.
QRESULT ScriptedWordModel::Log(const char* name) {
  calls.emplace_back(name);
  if (!kill_at.empty() && kill_at == name) raise(SIGKILL);
  auto at = failures.find(name);
  return at != failures.end() ? at->second : kOk;
}

uint32_t ScriptedWordModel::CountCalls(const std::string& name) const {
  return static_cast<uint32_t>(std::count(calls.begin(), calls.end(), name));
}

// Leaves the file open or closed as it found it. A document that cannot be opened gives 0.
uint32_t ScriptedWordModel::DocumentChecksum() {
  VFile* file = GetFile();
  uint8_t open = 0;
  file->IsOpen(&open);
  if (!open && file->Open(1) != kOk) return 0;
  const uint32_t sum = Fnv(ReadAll(file));
  if (!open) file->Close();
  return sum;
}

// Makes each character a change of its own, so typing "abc" adds three edits that can be undone or
// recovered one by one. A position equal to the text's length appends. The journal and the level
// cache are given document positions, which is why the story position is converted first.
QRESULT ScriptedWordModel::Type(uint32_t position, const std::u16string& text, uint32_t kind) {
  for (char16_t c : text) {
    QRESULT result = BeginChange(kind, 0);
    if (result != kOk) return result;
    if (position > text_.size()) return modelErrNotInTable;
    text_.insert(text_.begin() + position, c);
    uint32_t at = 0;
    GetStoryMap()->ToDocumentPosition(position, &at);
    GetChangeJournal()->AddInserted(at, 1);
    GetStoryMap()->AddToStoryLength(1);
    if (levels_ != nullptr) result = levels_->ShiftFrom(at, 1);
    if (result != kOk) return result;
    ++position;
  }
  return kOk;
}

// ---- Format operations.

QRESULT ScriptedWordModel::GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) {
  SelectStory(story);
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = story == kStoryMain ? static_cast<uint32_t>(text_.size()) : 0;
  return kOk;
}

QRESULT ScriptedWordModel::GetText(uint32_t story, uint32_t position, uint32_t count,
                                   VString* text) {
  if (text == nullptr) return generalErrInvalidParameter;
  // The test comes before substr, which throws for a position past the end. A position equal to
  // the length is allowed and gives empty text, and a count that is too large is cut at the end.
  if (story != kStoryMain || position > text_.size()) return text->SetWide(u"", 0, 1);
  const std::u16string part = text_.substr(position, count);
  return text->SetWide(part.c_str(), static_cast<uint32_t>(part.size()), 1);
}

// Returns the widest stretch around the position with the same visibility. With 20 characters and
// 5 to 8 hidden, position 6 gives 5 to 8, position 3 gives 0 to 5, and position 10 gives 8 to 21,
// because the end starts one past the text.
QRESULT ScriptedWordModel::GetVisibilityAt(uint32_t, uint32_t position, uint32_t* start,
                                           uint32_t* end, uint32_t* visible, uint32_t* reasons) {
  uint32_t s = 0;
  uint32_t e = static_cast<uint32_t>(text_.size()) + 1;
  uint32_t shown = 1;
  for (const auto& h : hidden) {
    if (position >= h.first && position < h.second) {
      s = h.first;
      e = h.second;
      shown = 0;
      break;
    }
    if (h.second <= position) s = std::max(s, h.second);
    if (h.first > position) e = std::min(e, h.first);
  }
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  if (visible != nullptr) *visible = shown;
  if (reasons != nullptr) *reasons = shown ? 0 : 4;
  return kOk;
}

QRESULT ScriptedWordModel::GetCharKindAt(uint32_t, uint32_t position, uint32_t* kind,
                                         uint32_t* flags) {
  if (position >= text_.size()) return modelErrNotInTable;
  ClassifyCharacter(text_[position], false, false, kind, flags);
  return kOk;
}

// Logged so that tests can count the lookups. The result of Log is not used, so an entry in
// failures does not make this call fail.
QRESULT ScriptedWordModel::GetLinkAt(uint32_t, uint32_t position, DLinkTarget* link) {
  Log("GetLinkAt");
  if (link == nullptr) return generalErrInvalidParameter;
  link->Reset();
  auto at = links.find(position);
  if (at != links.end()) link->kind_ = at->second;
  return kOk;
}

QRESULT ScriptedWordModel::GetTextBoxRange(uint32_t, uint32_t, uint32_t* start, uint32_t* end) {
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  return kOk;
}

QRESULT ScriptedWordModel::GetListNumberText(uint32_t, uint32_t position, VString* text,
                                             uint32_t* alignment, uint32_t* follow) {
  if (text == nullptr) return generalErrInvalidParameter;
  if (alignment != nullptr) *alignment = 0;
  auto at = list_numbers.find(position);
  if (at == list_numbers.end()) {
    if (follow != nullptr) *follow = 2;
    return text->SetWide(u"", 0, 1);
  }
  if (follow != nullptr) *follow = at->second.second;
  return text->SetWide(at->second.first.c_str(), static_cast<uint32_t>(at->second.first.size()), 1);
}

// ---- Hooks.

QRESULT ScriptedWordModel::GetParagraphProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                                  PapRecord* properties) {
  if (properties != nullptr) std::memset(properties, 0, sizeof(*properties));
  if (levels_ == nullptr) return generalErrNULLPointer;
  // A position at or past the end is moved onto the last character, so with 10 characters position
  // 10 is looked up as 9. Empty text has no last character, and there the position goes through
  // unchanged.
  if (position >= text_.size() && !text_.empty())
    position = static_cast<uint32_t>(text_.size()) - 1;
  return levels_->GetAtPosition(position, start, end, nullptr);
}

QRESULT ScriptedWordModel::GetRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                            ChpRecord* properties, uint32_t) {
  if (properties != nullptr) std::memset(properties, 0, sizeof(*properties));
  // A run is a paragraph, unless the script gives a range (it may reach outside the story).
  if (!run_override) return GetParagraphProperties(position, start, end, nullptr);
  // The scripted range is handed out even when Log returns an injected error. Only this path is
  // logged, so CountCalls does not see runs that were answered from the paragraph.
  if (start != nullptr) *start = run_start;
  if (end != nullptr) *end = run_end;
  return Log("GetRunProperties");
}

QRESULT ScriptedWordModel::GetRowProperties(uint32_t position, uint32_t, uint32_t* start,
                                            uint32_t* end, TapRecord* row) {
  if (row != nullptr) std::memset(row, 0, sizeof(*row));
  if (run_override) {
    if (start != nullptr) *start = run_start;
    if (end != nullptr) *end = run_end;
    return Log("GetRowProperties");
  }
  QRESULT result = Log("GetRowProperties");
  return result != kOk ? result : GetParagraphProperties(position, start, end, nullptr);
}

QRESULT ScriptedWordModel::GetCellRange(uint32_t position, uint32_t, uint32_t* start,
                                        uint32_t* end) {
  QRESULT result = Log("GetCellRange");
  return result != kOk ? result : GetParagraphProperties(position, start, end, nullptr);
}

QRESULT ScriptedWordModel::CreateDataObjects() {
  QRESULT result = Log("CreateDataObjects");
  if (result != kOk) return result;
  messenger_.reset(new (std::nothrow) DDataMessenger());
  fib_.reset(new (std::nothrow) ScriptedFib());
  return messenger_ != nullptr && fib_ != nullptr ? kOk : modelErrOutOfMemory;
}

QRESULT ScriptedWordModel::CheckFile(VFile* file, uint32_t) {
  QRESULT result = Log("CheckFile");
  if (result != kOk) return result;
  result = file->Open(1);
  if (result != kOk) return result;
  std::vector<uint8_t> bytes = ReadAll(file);
  file->Close();
  // Four bytes of magic alone are a valid document with empty text.
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) return modelErrBadData;
  return kOk;
}

QRESULT ScriptedWordModel::OpenSessionFiles(IPlatformModelExtender* platform, uint32_t* present) {
  QRESULT result = Log("OpenSessionFiles");
  if (result != kOk) return result;
  *present = 1;
  // An earlier session counts as present only if all three files exist and the saved state is not
  // empty. The fib file is left out of the test because ReadFileInfo can do without it.
  for (const char* name : {kSavedStateName, kDocName, kTableName}) {
    VFile file;
    char full[64];
    MakeSessionFileName(full, sizeof(full), name);
    uint8_t exists = 0;
    result = platform->MakeTempFilePath(&file, full);
    if (result == kOk) result = file.Exists(&exists);
    if (result != kOk) return result;
    uint32_t size = 0;
    if (exists && std::strcmp(name, kSavedStateName) == 0 && file.Open(1) == kOk) {
      file.GetSize(&size);
      file.Close();
      exists = size != 0;
    }
    if (!exists) *present = 0;
  }
  return kOk;
}

// Deletes the files of the current session and, if keep is set, first packs them into a
// recovered-data file. The platform must be a TestBinding, since its folder is listed directly.
QRESULT ScriptedWordModel::DeleteSessionFiles(uint32_t keep) {
  QRESULT result = Log(keep ? "DeleteSessionFiles(keep)" : "DeleteSessionFiles");
  if (result != kOk) return result;
  auto* binding = static_cast<TestBinding*>(GetPlatform());
  const std::string prefix = GetSessionPrefix();
  // With an empty prefix the test below would match any name that does not start with a digit,
  // including recovered-data files.
  if (prefix.empty()) return kOk;
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(binding->session_folder(), ignored)) {
    const std::string name = entry.path().filename().string();
    // The character after the prefix must not be a digit: prefix 3 takes "3Table.qrn" and leaves
    // "31Table.qrn", which belongs to session 31.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        (name[prefix.size()] < '0' || name[prefix.size()] > '9')) {
      names.push_back(name);
    }
  }
  // Directory order is unspecified, so sorting gives the recovered entries a fixed order.
  // Collecting the names first also keeps deletion out of the directory walk.
  std::sort(names.begin(), names.end());
  VFile recovered;
  bool packing = keep != 0;
  if (packing) packing = CreateRecoveredDataFile(&recovered) == kOk;
  for (const std::string& name : names) {
    VFile file;
    GetPlatform()->MakeTempFilePath(&file, name.c_str());
    if (packing && AppendRecoveredData(&recovered, &file, name.c_str()) != kOk) {
      packing = false;
    }
    file.Close();
    file.Delete();
  }
  if (keep) recovered.Close();
  return kOk;
}

QRESULT ScriptedWordModel::CheckProtection(uint32_t* flags) {
  QRESULT result = Log("CheckProtection");
  if (result == kOk) *flags = protection;
  return result;
}

// Keeps each attempt in order for the test to inspect, with a null string stored as an empty one.
// Returns 1 for a match and 0 otherwise.
uint32_t ScriptedWordModel::VerifyPassword(const VString& given) {
  Log("VerifyPassword");
  const WCHAR* wide = given.GetWide();
  passwords_tried.emplace_back(wide != nullptr ? wide : u"");
  return passwords_tried.back() == password ? 1 : 0;
}

// The old session must be deleted before SetSessionPrefix, because the files are found by the
// current prefix. The checksum stored here is what OpenDocumentFile later compares with the
// document to see whether it has changed. Setting fresh makes CreateStoredObjects build a new
// table.
QRESULT ScriptedWordModel::StartFresh(uint32_t keep, uint32_t* resume, uint32_t* fresh) {
  QRESULT result = kOk;
  if (GetSessionPrefix()[0] != 0) result = DeleteSessionFiles(keep);
  if (result != kOk) return result;
  SetChecksum(DocumentChecksum());
  uint32_t number = 0;
  result = NewSessionNumber(&number);
  if (result != kOk) return result;
  SetSessionPrefix(number);
  result = CopyDocumentToSession();
  *resume = 0;
  *fresh = 1;
  return result;
}

// Chooses between continuing, recovering and replacing the earlier session. The choice rests on
// whether the document still has the stored checksum, on the saved state word and edit count, and
// on the caller's flags. If edits would be lost and neither the recover nor the discard flag is
// set, an error is returned and the session files are left alone.
QRESULT ScriptedWordModel::OpenDocumentFile(uint32_t* resume, uint32_t* flags, uint32_t* fresh) {
  QRESULT result = Log("OpenDocumentFile");
  if (result != kOk) return result;
  const uint32_t checksum = DocumentChecksum();
  if (GetSessionPrefix()[0] == 0) return StartFresh(0, resume, fresh);
  uint16_t state = 0;
  uint32_t edits = 0;
  result = ReadSavedState(&state, &edits, GetPlatform());
  if (result != kOk) return result;
  state_at_open = state;
  // The document has changed since the session began. Only a resuming session with edits is worth
  // asking about; anything else is replaced without an error.
  if (checksum != GetChecksum()) {
    if (state == kStateResuming && edits != 0) {
      if (*flags & kOpenFlagRecover) {
        *flags |= kOpenFlagSaveAfterOpen;
        *resume = edits;
        return kOk;
      }
      if (*flags & kOpenFlagDiscard) return StartFresh(0, resume, fresh);
      return modelErrChangedDocument;
    }
    return StartFresh(0, resume, fresh);
  }
  if (state == kStateResuming) {
    *resume = edits;
    return kOk;
  }
  // The session was not left ready to resume, but it holds no edits, so nothing is lost by
  // starting again.
  if (edits == 0) return StartFresh(0, resume, fresh);
  if (*flags & kOpenFlagRecover) {
    // The journals' edits are counted back in through the saved state's counter.
    result = WriteSavedState(kStateRecovering, GetPlatform());
    // The rewritten state word must be on disk before this call, because loading a recovering
    // state sets the current count to 0 and the maximum to the old count. With 6 edits the loop
    // then calls Redo six times and ends at 6 of 6. If this step fails the loop does not run, so
    // state_ is not used.
    if (result == kOk) result = InitDocument(edits, 0);
    for (uint32_t i = 0; result == kOk && i < edits; ++i) result = state_->Redo();
    if (result == kOk) result = TruncateJournals();
    if (result == kOk) *flags |= kOpenFlagRecovered;
    return result;
  }
  // A session that was already being recovered is packed into a recovered-data file before it is
  // deleted. Edits from other states are dropped with their files.
  if (*flags & kOpenFlagDiscard) return StartFresh(state == kStateRecovering, resume, fresh);
  return modelErrUnsavedEdits;
}

// Copies the text without its magic, so the document must have at least those four bytes, as
// CheckFile requires. Any existing content of the copy is replaced.
QRESULT ScriptedWordModel::CopyDocumentToSession() {
  VFile* document = GetFile();
  QRESULT result = document->Open(1);
  if (result != kOk) return result;
  std::vector<uint8_t> bytes = ReadAll(document);
  document->Close();
  VFile copy;
  result = OpenSessionTempFile(GetPlatform(), &copy, kDocName, GetSessionPrefix(), 1);
  if (result == kOk)
    result = WriteWhole(&copy, std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
  const QRESULT closed = copy.Close();
  if (result != kOk) return result;
  if (closed != kOk) return closed;
  // The table copy starts empty; the level cache is built into it.
  VFile table;
  result = OpenSessionTempFile(GetPlatform(), &table, kTableName, GetSessionPrefix(), 1);
  table.Close();
  return result;
}

QRESULT ScriptedWordModel::CloseSessionFiles(uint32_t delete_files) {
  Log("CloseSessionFiles");
  QRESULT result = kOk;
  if (stream_ != nullptr) {
    result = CloseSessionTempFile(GetPlatform(), stream_->GetFile(), delete_files != 0);
  }
  if (delete_files) {
    // The fib file is open only while it is read or written, so it has to be opened here for
    // CloseSessionTempFile to delete it. If it cannot be opened, that is not reported.
    VFile fib;
    if (OpenSessionTempFile(GetPlatform(), &fib, kFibName, GetSessionPrefix(), 0) == kOk) {
      CloseSessionTempFile(GetPlatform(), &fib, 1);
    }
  }
  return result;
}

QRESULT ScriptedWordModel::ReadFileInfo(IFib** fib, uint32_t) {
  QRESULT result = Log("ReadFileInfo");
  if (result != kOk) return result;
  // ScriptedFib needs both values before it can read or write its file; until then its Flush does
  // nothing.
  fib_->platform = GetPlatform();
  fib_->prefix = GetSessionPrefix();
  VFile copy;
  result = OpenSessionTempFile(GetPlatform(), &copy, kDocName, GetSessionPrefix(), 0);
  if (result == kOk) text_ = TextOf(ReadAll(&copy), 0);
  copy.Close();
  if (result != kOk) return result;
  // A zero length tells CreateStoredObjects to build the table, so a missing or damaged fib file
  // costs a rebuild and does not stop the opening.
  if (fib_->Read() != kOk) {
    fib_->fc[kLvcKind] = 0;
    fib_->lcb[kLvcKind] = 0;
  }
  // The length comes from the text itself and replaces the stored one. The other two stories have
  // scripted lengths but no text; they only take up room in the story map.
  fib_->lengths[0] = static_cast<uint32_t>(text_.size());
  fib_->lengths[1] = footnote_length;
  fib_->lengths[2] = header_length;
  *fib = fib_.get();
  return kOk;
}

QRESULT ScriptedWordModel::BuildTable() {
  // One range per paragraph: every paragraph mark ends one, and the text's end the last.
  std::vector<uint32_t> ends;
  for (uint32_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == 13) ends.push_back(i + 1);
  }
  // Text that ends in a paragraph mark already has its last end. Empty text gets one range, so the
  // table is never without a paragraph.
  if (ends.empty() || ends.back() != text_.size())
    ends.push_back(static_cast<uint32_t>(text_.size()));
  // The cache keeps the last paragraph's end two past the story's.
  ends.back() += 2;
  // The positions come first, one more than there are paragraphs, and then one element for each.
  // "ab", a mark and "cd" give ends 3 and 5, stored as positions 0, 3 and 7 and followed by two
  // elements.
  std::vector<uint8_t> table;
  plain::PutWord(&table, 0);
  for (uint32_t e : ends) plain::PutWord(&table, e);
  for (size_t p = 0; p < ends.size(); ++p) {
    // A scripted list element takes precedence over a plain level. Paragraphs beyond both scripts
    // get level 0 and no list.
    if (p < paragraph_lists.size()) {
      // Stored as level, flags, list identifier, list value.
      const DLvcElement& e = paragraph_lists[p];
      table.push_back(e.level);
      table.push_back(e.flags);
      plain::PutWord(&table, e.list_id);
      plain::PutHalf(&table, e.list_value);
      continue;
    }
    table.push_back(p < paragraph_levels.size() ? paragraph_levels[p] : 0);
    table.push_back(0);
    plain::PutWord(&table, 0);
    plain::PutHalf(&table, 0);
  }
  VFile* file = stream_->GetFile();
  uint32_t size = 0;
  QRESULT result = file->GetSize(&size);
  // The table goes behind whatever the file already holds, so its offset is the old size. A
  // non-zero length in the fib then keeps a later opening from building it again.
  if (result == kOk) result = file->SeekTo(size);
  if (result == kOk)
    result = file->Write(static_cast<uint32_t>(table.size()), table.data(), nullptr);
  if (result == kOk) result = file->FlushBuffer();
  fib_->fc[kLvcKind] = size;
  fib_->lcb[kLvcKind] = static_cast<uint32_t>(table.size());
  return result;
}

QRESULT ScriptedWordModel::CreateStoredObjects(uint32_t resume, uint32_t fresh) {
  QRESULT result = Log("CreateStoredObjects");
  if (result != kOk) return result;
  if (stream_ == nullptr) stream_ = new (std::nothrow) DStream();
  if (stream_ == nullptr) return modelErrOutOfMemory;
  result =
      OpenSessionTempFile(GetPlatform(), stream_->GetFile(), kTableName, GetSessionPrefix(), 0);
  // OpenSessionTempFile can return kOk and still leave the file closed, so a missing table has to
  // be detected separately.
  uint8_t open = 0;
  stream_->GetFile()->IsOpen(&open);
  if (result == kOk && !open) return vfileErrFileNotFound;
  // This must come before levels_->Load, which finds the cache through the offset and length that
  // BuildTable stores in the fib.
  if (result == kOk && (fresh || fib_->lcb[kLvcKind] == 0)) result = BuildTable();
  if (result != kOk) return result;

  DDataObjectContext context;
  context.fib = fib_.get();
  context.registry = GetListenerRegistry();
  context.story_map = GetStoryMap();
  context.change_journal = GetChangeJournal();
  context.platform = GetPlatform();
  context.table_stream = stream_;
  context.session_prefix = GetSessionPrefix();
  context.resume_edit_number = resume;
  context.change_message = GetChangeMessage();
  context.fresh = static_cast<uint8_t>(fresh != 0);

  text_object_ = new (std::nothrow) ScriptedText(&text_);
  levels_ = new (std::nothrow) DLvc();
  bookmarks_ = new (std::nothrow) DBkmkMgr();
  state_ = new (std::nothrow) DWordState();
  DDataObject* extra = CreateExtraObject();
  uint32_t count = 0;
  objects_[count++] = text_object_;
  objects_[count++] = levels_;
  objects_[count++] = bookmarks_;
  if (extra != nullptr) objects_[count++] = extra;
  objects_[count++] = state_;
  // The objects are handed over before the null checks, so those that were created are already
  // with the messenger when an error is returned.
  messenger_->SetObjects(objects_, count);
  if (text_object_ == nullptr || levels_ == nullptr || bookmarks_ == nullptr || state_ == nullptr) {
    return modelErrOutOfMemory;
  }
  result = text_object_->Open(GetPlatform(), GetSessionPrefix());
  if (result == kOk) result = levels_->Load(&context, kLvcKind);
  if (result == kOk) result = bookmarks_->Load(&context, nullptr, 0);
  if (result == kOk) result = state_->Load(&context, GetSelectionList());
  // Load can leave the state word at 0, and only then is it set to 5. A state read from the file,
  // such as kStateRecovering, is kept.
  if (result == kOk && state_->GetState() == 0) result = state_->SetState(5);
  return result;
}

QRESULT ScriptedWordModel::RegisterListeners() {
  QRESULT result = Log("RegisterListeners");
  // A second call registers nothing, so listeners are not added twice when a model is opened
  // again. The fib is not among the messenger's objects and needs its own place on the store
  // channel.
  if (result != kOk || listening_) return result;
  DListenerRegistry* registry = GetListenerRegistry();
  result = registry->Add(kStoreChannel, fib_.get());
  if (result == kOk) result = registry->Add(kStoreChannel, messenger_.get());
  if (result == kOk) result = registry->Add(kModelChannel, messenger_.get());
  listening_ = true;
  return result;
}

QRESULT ScriptedWordModel::CreateRecordObjects(uint32_t, uint32_t) {
  QRESULT result = Log("CreateRecordObjects");
  if (result != kOk) return result;
  SelectStory(kStoryMain);
  // From here on the session works on its copies, so the document itself need not stay open.
  // DocumentChecksum opens it again when needed.
  return GetFile()->Close();
}

QRESULT ScriptedWordModel::SelectStory(uint32_t story) {
  if (GetStoryMap() != nullptr) GetStoryMap()->SetStory(story, nullptr);
  // Field marks belong to the main story only. Null stands both for another story and for a main
  // story without fields.
  SetCurrentFieldMarks(story == kStoryMain && !fields.marks.empty() ? &fields : nullptr);
  return kOk;
}

QRESULT ScriptedWordModel::GetCharAt(uint32_t position, char16_t* character) {
  if (position >= text_.size()) return modelErrNotInTable;
  *character = text_[position];
  return kOk;
}

// Replaces the old selection. The pairs are positions in the current story, so the list gets its
// story before they are added. If an Add fails, the pairs before it stay.
QRESULT ScriptedWordModel::SetSelection(uint32_t count, const DSelectionPair* pairs, uint32_t) {
  DSelectionList* list = GetSelectionList();
  list->Clear();
  list->SetStory(GetStoryMap() != nullptr ? GetStoryMap()->GetStory() : kStoryMain);
  for (uint32_t i = 0; i < count; ++i) {
    QRESULT result = list->Add(pairs[i].anchor, pairs[i].active);
    if (result != kOk) return result;
  }
  return kOk;
}

// Gives null until the story map exists, although the fib is created earlier. GetFibValue relies
// on this to refuse a model that is not open.
IFib* ScriptedWordModel::GetFib() { return GetStoryMap() != nullptr ? fib_.get() : nullptr; }

QRESULT ScriptedWordModel::SaveToFile(VFile* target, uint32_t, uint32_t* checksum) {
  QRESULT result = Log("SaveToFile");
  if (result != kOk) return result;
  const std::vector<uint8_t> bytes = BytesOf(text_, true);
  result = target->Open(2);
  if (result == kOk) result = WriteWhole(target, bytes);
  const QRESULT closed = target->Close();
  if (result == kOk) result = closed;
  // The sum covers the same bytes as the file, magic included, so it equals what DocumentChecksum
  // finds after the save. It is set only when writing and closing both worked.
  if (result == kOk && checksum != nullptr) *checksum = Fnv(bytes);
  return result;
}

QRESULT ScriptedWordModel::ClearWriteReservation() {
  QRESULT result = Log("ClearWriteReservation");
  if (result == kOk) SetProtection(GetProtection() & ~kProtectionWriteReservation);
  return result;
}

QRESULT ScriptedWordModel::PrepareSave() { return Log("PrepareSave"); }

// An injected failure does not stop the closing: the base class still does its work, and its own
// error is returned ahead of the injected one. Forget comes last, so that the destructor finds no
// state_ and leaves the storage alone.
QRESULT ScriptedWordModel::CloseStorage(uint32_t delete_files) {
  const QRESULT injected = Log("CloseStorage");
  const QRESULT result = DWordModelBase::CloseStorage(delete_files);
  Forget();
  return result != kOk ? result : injected;
}

QRESULT ScriptedWordModel::GetFibValue(uint32_t* value) {
  if (GetFib() == nullptr) return generalErrNULLPointer;
  if (value != nullptr) *value = fib_->GetTotalLength();
  return kOk;
}

}  // namespace testsupport
}  // namespace word
