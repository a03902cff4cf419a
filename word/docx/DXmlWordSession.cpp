// The package model's session files: extraction, reopening, closing and deletion.
#include "word/docx/DXmlWordSession.h"

#include <cstring>
#include <memory>
#include <string>
#include <new>

#include "common/DXmlTokenizer.h"
#include "common/VFile.h"
#include "common/VFileStream.h"
#include "word/docx/DPZFile.h"
#include "word/docx/DXmlPackage.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlText.h"
#include "word/model/DStream.h"
#include "word/model/DWordModelBase.h"
#include "word/model/DWordState.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

// The order matters: ExtractPackage and ReopenSessionCopies both hand the first name to Init as
// the store's own file and the other two as its second and third, so a reopened session finds each
// file in the role it was made for.
constexpr const char* kStoreFiles[3] = {"XMLMainDocPart.zip", "XMLMainDocPartTempA.qrn",
                                        "XMLMainDocPartTempB.qrn"};
// Indexed by the kStream constants, so the order must follow theirs. The relationships copy of a
// notes or comments part stands right after the part's own, because ExtractPackage reaches it as
// stream + 1.
constexpr const char* kCopyNames[kPartStreamCount] = {
    "XMLMainDocRelPart.xml",   "XMLFootnotesDocPart.xml", "XMLFootnotesRelPart.xml",
    "XMLEndnotesDocPart.xml",  "XMLEndnotesRelPart.xml",  "XMLCommentsDocPart.xml",
    "XMLCommentsRelPart.xml",  "XMLStylesPart.xml",       "XMLFontsPart.xml",
    "XMLNumbersPart.xml"};
constexpr char kTableStreamName[] = "XMLTableStream.qrn";

// Every file of a session in the order they are deleted: the copies, the table stream, the
// saved state and change journal, the record objects' plex journals, the part journals.
constexpr const char* kSessionFileNames[] = {
    "XMLMainDocPart.zip", "XMLMainDocPartTempA.qrn", "XMLMainDocPartTempB.qrn",
    "XMLMainDocRelPart.xml", "XMLFootnotesDocPart.xml", "XMLFootnotesRelPart.xml",
    "XMLEndnotesDocPart.xml", "XMLEndnotesRelPart.xml", "XMLCommentsDocPart.xml",
    "XMLCommentsRelPart.xml", "XMLStylesPart.xml", "XMLFontsPart.xml", "XMLNumbersPart.xml",
    "XMLTableStream.qrn", "SavedState.qrn", "GChange.qrn", "xmlFootnoteRef.qrn",
    "xmlFootnoteTxt.qrn", "xmlEndnoteRef.qrn", "xmlEndnoteTxt.qrn", "xmlCommentRef.qrn",
    "xmlCommentTxt.qrn", "xmlTextboxRef.qrn", "xmlTextboxTxt.qrn", "xmlBookmarkF.qrn",
    "xmlBookmarkL.qrn", "xmlMainDocField.qrn", "xmlTextboxField.qrn", "xmlFootnoteField.qrn",
    "xmlEndnoteField.qrn", "xmlCommentField.qrn", "xmlEditable.qrn", "xmlFtntPart.qrn",
    "xmlFtntRelPart.qrn", "xmlEndntPart.qrn", "xmlEndntRelPart.qrn", "xmlCommsPart.qrn",
    "xmlCommsRelPart.qrn", "xmlMainDocPart.qrn", "xmlMainRelPart.qrn", "xmlFontsPart.qrn",
    "xmlNumsPart.qrn", "xmlStylesPart.qrn"};
// The store, copy and table-stream names above are repeated by hand in this list. A session file
// left out of it would survive DeleteSessionFiles; the count catches a name added or dropped, not
// one misspelled.
static_assert(sizeof(kSessionFileNames) / sizeof(kSessionFileNames[0]) == 43);

constexpr char kRelationshipTypeBase[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The relationship types of the main part that name a part the model keeps, by name slot.
struct RelationshipSlot {
  // Only the tail of the type URI, the bytes that follow kRelationshipTypeBase.
  const char* type;
  uint32_t part;
};
constexpr RelationshipSlot kRelationshipSlots[] = {
    {"styles", kPartStyles},       {"theme", kPartTheme},         {"fontTable", kPartFontTable},
    {"numbering", kPartNumbering}, {"settings", kPartSettings},   {"footnotes", kPartFootnotes},
    {"endnotes", kPartEndnotes},   {"comments", kPartComments}};

// The name slot of a relationship type (exactly the URI's bytes), or kPartNameCount.
uint32_t SlotOfType(const DXmlAttribute& type) {
  // The terminating null is not counted, as the attribute's value is compared by length: the base
  // is 68 bytes.
  const size_t base = sizeof(kRelationshipTypeBase) - 1;
  // The length is tested first so that memcmp never reads past the value; a value that is the base
  // alone, with no tail, is refused too.
  if (type.valueLength <= base || std::memcmp(type.value, kRelationshipTypeBase, base) != 0) {
    return kPartNameCount;
  }
  for (const RelationshipSlot& slot : kRelationshipSlots) {
    size_t length = std::strlen(slot.type);
    // Both lengths must agree, so a longer type that merely begins with a known one gets no slot:
    // "styles" matches at 68 + 6 = 74 bytes, and a value of 75 bytes does not.
    if (type.valueLength == base + length && std::memcmp(type.value + base, slot.type, length) == 0) {
      return slot.part;
    }
  }
  return kPartNameCount;
}

// A query that fails counts as no file, so ReopenSessionCopies passes over such a copy instead of
// failing.
bool FileExists(const VFile& file) {
  uint8_t exists = 0;
  return file.Exists(&exists) == kOk && exists != 0;
}

}  // namespace

// Only decides and touches no file; the caller carries out the choice. The tests run in order and
// the first that holds wins: with session 1, second 1, a state that is neither whole nor resuming,
// a nonzero value and only the discard flag, the answer is kDeleteThenFresh.
XmlOpenChoice ChooseXmlOpen(uint32_t session, uint32_t second, uint16_t state, uint32_t value,
                            uint32_t flags) {
  if (session == 0) return XmlOpenChoice::kFresh;
  if (second == 1) {
    // A whole state reopens here whatever value and flags are, so neither flag can discard the
    // session on this branch.
    if (state == kXmlStateWhole) return XmlOpenChoice::kReopen;
    if (value == 0) return XmlOpenChoice::kDeleteThenFresh;
    // Recover is tested before discard on both branches, so it wins when both flags are set.
    if (flags & kOpenFlagRecover) return XmlOpenChoice::kReextract;
    if (flags & kOpenFlagDiscard) {
      return state == kXmlStateResuming ? XmlOpenChoice::kKeepThenFresh
                                        : XmlOpenChoice::kDeleteThenFresh;
    }
    return XmlOpenChoice::kAskSame;
  }
  // With second other than 1 only a whole state with a nonzero value can be used again; anything
  // else is deleted even when the recover flag is set.
  if (value == 0 || state != kXmlStateWhole) return XmlOpenChoice::kDeleteThenFresh;
  if (flags & kOpenFlagRecover) return XmlOpenChoice::kReopenAndSave;
  if (flags & kOpenFlagDiscard) return XmlOpenChoice::kDeleteThenFresh;
  return XmlOpenChoice::kAskChanged;
}

// Releases what the object holds in memory but asks for no file to be deleted; that is left to
// CloseSessionFiles and DeleteSessionFiles.
DXmlWordSession::~DXmlWordSession() {
  ReleaseStreams();
  for (char*& name : part_names_) {
    delete[] name;
    name = nullptr;
  }
}

// Each pointer is cleared once released, so this may run on a session that is empty, half
// extracted or already released. ExtractPackage and ReopenSessionCopies rely on that when they
// start.
void DXmlWordSession::ReleaseStreams() {
  if (store_ != nullptr) store_->Release();
  store_ = nullptr;
  for (IQrnFileStream*& stream : streams_) {
    if (stream != nullptr) stream->Release();
    stream = nullptr;
  }
  if (table_stream_ != nullptr) table_stream_->Release();
  table_stream_ = nullptr;
}

void DXmlWordSession::SetMainPartName(char* name) { SetPartName(kPartMainDocument, name); }

// Takes ownership of name, which must come from new[], even when the slot number is out of range:
// the caller must not free it afterwards. It must not be the pointer the slot already holds, since
// that one is deleted first. Null empties the slot.
void DXmlWordSession::SetPartName(uint32_t part, char* name) {
  if (part >= kPartNameCount) {
    delete[] name;
    return;
  }
  delete[] part_names_[part];
  part_names_[part] = name;
}

// Takes over the caller's reference in every case; a stream for an index out of range is released
// at once, so the caller has nothing to undo. Null empties the slot.
void DXmlWordSession::SetPartStream(uint32_t index, IQrnFileStream* stream) {
  if (index >= kPartStreamCount) {
    if (stream != nullptr) stream->Release();
    return;
  }
  if (streams_[index] != nullptr) streams_[index]->Release();
  streams_[index] = stream;
}

// Tests whether a session can be taken up again; it leaves no file open. The answer starts as 1
// and drops to 0 at the first file that is missing or cannot be examined. A missing file is still
// kOk, so callers must read present as well as the result.
QRESULT DXmlWordSession::OpenSessionFiles(uint32_t* present) {
  *present = 1;
  for (const char* name : {"XMLMainDocPart.zip", "SavedState.qrn", "GChange.qrn"}) {
    VFile file;
    QRESULT result = SetSessionPath(platform_, &file, name, prefix_);
    uint8_t exists = 0;
    if (result == kOk) result = file.Exists(&exists);
    // An empty saved state holds nothing to resume from and counts as missing; the other two files
    // need only exist.
    if (result == kOk && exists && std::strcmp(name, "SavedState.qrn") == 0) {
      uint32_t size = 0;
      result = file.Open(1);
      if (result == kOk) result = file.GetSize(&size);
      file.Close();
      // size is also 0 when opening or sizing failed, but then the error is returned below before
      // exists is looked at.
      if (size == 0) exists = 0;
    }
    if (result != kOk) {
      *present = 0;
      return result;
    }
    if (!exists) {
      *present = 0;
      return kOk;
    }
  }
  return kOk;
}

// The folder is derived from the name of the main part's relationships part, the same route
// ExtractPackage takes, so targets resolve alike after an extraction and a reopening. The caller
// frees the result with delete[]; null means a name could not be made.
char* DXmlWordSession::MainPartFolder() const {
  const char* main = part_names_[kPartMainDocument];
  std::unique_ptr<char[]> relationships(MakeRelationshipsPartName(main != nullptr ? main : ""));
  return relationships != nullptr ? GetRelationshipsSourceFolder(relationships.get()) : nullptr;
}

// file_name must not be null. The result is a new[] string the caller owns, or null when the
// folder could not be made.
char* DXmlWordSession::MakeSiblingPartName(const char* file_name) const {
  std::unique_ptr<char[]> folder(MainPartFolder());
  if (folder == nullptr) return nullptr;
  return ResolvePartName(folder.get(), file_name, static_cast<uint32_t>(std::strlen(file_name)));
}

QRESULT DXmlWordSession::ExtractPartCopy(DXmlPackageReader* reader, const char* part_name,
                                         const char* copy_name, IQrnFileStream** stream,
                                         uint8_t* buffer, uint32_t buffer_size) {
  // A part that has no name or is not in the archive is no error: the result is kOk and *stream
  // stays as it was, so the caller tells an absent part by its null stream.
  if (part_name == nullptr || qrnzip::unzLocateFile(reader->archive, part_name, 1) != UNZ_OK) {
    return kOk;
  }
  // The stream goes into the caller's slot before its file is made and opened, so after a later
  // failure ReleaseStreams still finds it and nothing leaks.
  auto* made = new (std::nothrow) VFileStream;
  if (made == nullptr) return docxErrOutOfMemory;
  *stream = made;
  VFile file;
  QRESULT result = CreateSessionTempFile(platform_, &file, copy_name, prefix_);
  if (result == kOk) result = made->Open(&file, 1);
  if (result == kOk) {
    result = CopyZipEntryToStream(reader->archive, made, part_name, buffer, buffer_size,
                                  &copy_budget_);
  }
  return result;
}

// The main part's name must be set beforehand. The main relationships are copied and read before
// the other parts because they supply those parts' names. A failure leaves the streams made so far
// in the members, for ReleaseStreams or CloseSessionFiles to clear.
QRESULT DXmlWordSession::ExtractPackage(DXmlPackageReader* reader) {
  const char* main = part_names_[kPartMainDocument];
  if (reader == nullptr || reader->archive == nullptr || main == nullptr) {
    return docxErrNotPackage;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferSize]);
  if (buffer == nullptr) return docxErrOutOfMemory;
  // Streams of an earlier extraction are let go first, since the new files are made under the same
  // names.
  ReleaseStreams();
  store_ = new (std::nothrow) DPZFile;
  if (store_ == nullptr) return docxErrOutOfMemory;

  // The copies must fit in the free storage, less a reserve, as the archive's directory gives
  // their sizes (the inflater never goes past them): a part that inflates far beyond the
  // package is refused before its copy is begun.
  copy_budget_ = UINT64_MAX;
  uint32_t free_bytes = 0;
  if (platform_ != nullptr && platform_->GetFreeStorage(0, &free_bytes) == kOk) {
    // The comparison keeps the unsigned subtraction from wrapping: free space at or below the
    // reserve gives a budget of 0. Without a platform, or when it gives no figure, the budget
    // stays at its maximum and sets no limit.
    copy_budget_ = free_bytes > kStorageReserve ? free_bytes - kStorageReserve : 0;
  }

  VFile files[3];
  QRESULT result = kOk;
  for (uint32_t i = 0; i < 3 && result == kOk; ++i) {
    result = CreateSessionTempFile(platform_, &files[i], kStoreFiles[i], prefix_);
  }
  if (result == kOk) result = store_->Init(files[0], kStoreSize, &files[1], &files[2]);
  if (result == kOk) {
    result = CopyZipEntryToStream(reader->archive, store_, main, buffer.get(), kCopyBufferSize,
                                  &copy_budget_);
  }
  std::unique_ptr<char[]> relationships;
  if (result == kOk) {
    relationships.reset(MakeRelationshipsPartName(main));
    if (relationships == nullptr) result = docxErrOutOfMemory;
  }
  if (result == kOk) {
    result = ExtractPartCopy(reader, relationships.get(), kCopyNames[kStreamMainRelationships],
                             &streams_[kStreamMainRelationships], buffer.get(), kCopyBufferSize);
  }
  // A package without this part is accepted: the part names stay as they are, and the loop below
  // skips those that are null.
  if (result == kOk && streams_[kStreamMainRelationships] != nullptr) {
    std::unique_ptr<char[]> folder(GetRelationshipsSourceFolder(relationships.get()));
    result = folder != nullptr
                 ? ReadMainRelationships(streams_[kStreamMainRelationships], folder.get())
                 : docxErrOutOfMemory;
  }
  // The notes and comments with their relationships parts, then the styles, font table and
  // numbering.
  struct PartCopy {
    uint32_t part;
    uint32_t stream;
    // When set, the part's relationships are copied too, into the slot stream + 1.
    bool relationships;
  };
  for (PartCopy copy : {PartCopy{kPartFootnotes, kStreamFootnotes, true},
                        PartCopy{kPartEndnotes, kStreamEndnotes, true},
                        PartCopy{kPartComments, kStreamComments, true},
                        PartCopy{kPartStyles, kStreamStyles, false},
                        PartCopy{kPartFontTable, kStreamFontTable, false},
                        PartCopy{kPartNumbering, kStreamNumbering, false}}) {
    if (result != kOk) break;
    const char* name = part_names_[copy.part];
    result = ExtractPartCopy(reader, name, kCopyNames[copy.stream], &streams_[copy.stream],
                             buffer.get(), kCopyBufferSize);
    // A null name must stop here, before a relationships name is made from it. A filled slot is
    // left alone, as a second copy would overwrite its pointer without releasing it. After a
    // failure the test at the top of the loop ends the work.
    if (result != kOk || !copy.relationships || name == nullptr ||
        streams_[copy.stream + 1] != nullptr) {
      continue;
    }
    std::unique_ptr<char[]> part_relationships(MakeRelationshipsPartName(name));
    result = part_relationships != nullptr
                 ? ExtractPartCopy(reader, part_relationships.get(), kCopyNames[copy.stream + 1],
                                   &streams_[copy.stream + 1], buffer.get(), kCopyBufferSize)
                 : docxErrOutOfMemory;
  }
  return result;
}

// Fills the name slots from the copy of the main relationships. It serves a fresh extraction and a
// reopening alike, and moves the stream's position. Success means the root's end tag was reached;
// names stored before a failure stay in their slots.
QRESULT DXmlWordSession::ReadMainRelationships(IQrnStream* stream, const char* folder) {
  QRESULT result = stream->Seek(0, 0);
  if (result != kOk) return result;
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(ReadXmlFromStream, stream) != kOk) return docxErrOutOfMemory;
  DXmlToken token;
  bool inside = false;
  std::string prefix, local;
  while ((result = tokenizer.NextToken(&token)) == kOk) {
    // Everything ahead of the root is skipped. The root also supplies the prefix by which its
    // children and its end tag are recognized afterwards.
    if (!inside) {
      inside = token.kind == xmlKindStartTag &&
               XmlPackageRoot(&token, kXmlRelationshipsNamespace, &prefix, &local) &&
               local == "Relationships";
      continue;
    }
    if (XmlTokenIsIn(&token, xmlKindEndTag, prefix, "Relationships")) return kOk;
    // The package format allows a relationship written with an end tag as well as an empty one.
    if (!XmlTokenIsIn(&token, xmlKindEmptyTag, prefix, "Relationship") &&
        !XmlTokenIsIn(&token, xmlKindStartTag, prefix, "Relationship")) {
      continue;
    }
    const DXmlAttribute* type = FindXmlAttributeEntry(&token, "Type");
    const DXmlAttribute* target = FindXmlAttributeEntry(&token, "Target");
    // An entry that lacks either attribute, or whose type has no slot, is passed over and does not
    // fail the reading.
    if (type == nullptr || target == nullptr) continue;
    uint32_t slot = SlotOfType(*type);
    if (slot == kPartNameCount) continue;
    char* name = ResolvePartName(folder, target->value, target->valueLength);
    if (name == nullptr) return docxErrOutOfMemory;
    // The new name is made before the old one is freed, so running out of memory keeps the old
    // name. When two relationships have the same type, the later one stands.
    delete[] part_names_[slot];
    part_names_[slot] = name;
  }
  // Reached only when the tokens stop before the end tag, so the result here is an error or the
  // end of the input, never kOk.
  return result;
}

// Replaces any earlier table stream. The VFile belongs to the stream object, so the stream must
// live as long as the file is in use; if opening fails, the new stream stays in the member.
QRESULT DXmlWordSession::CreateTableStream() {
  if (table_stream_ != nullptr) table_stream_->Release();
  table_stream_ = new (std::nothrow) DStream;
  if (table_stream_ == nullptr) return docxErrOutOfMemory;
  return OpenSessionTempFile(platform_, table_stream_->GetFile(), kTableStreamName, prefix_, 1);
}

// The counterpart of ExtractPackage for files already on disk: paths are only set, not created as
// new files, so the saved bytes are kept. The main part's name must be set first, because the
// targets are resolved against its folder.
QRESULT DXmlWordSession::ReopenSessionCopies() {
  ReleaseStreams();
  store_ = new (std::nothrow) DPZFile;
  if (store_ == nullptr) return docxErrOutOfMemory;
  VFile files[3];
  QRESULT result = kOk;
  for (uint32_t i = 0; i < 3 && result == kOk; ++i) {
    result = SetSessionPath(platform_, &files[i], kStoreFiles[i], prefix_);
  }
  if (result == kOk) result = store_->Init(files[0], kStoreSize, &files[1], &files[2]);
  for (uint32_t i = 0; i < kPartStreamCount && result == kOk; ++i) {
    VFile file;
    result = SetSessionPath(platform_, &file, kCopyNames[i], prefix_);
    // A missing copy is normal, as the package may have had no such part, and its slot stays null.
    // A path error also lands here, and the loop's condition then ends the loop.
    if (result != kOk || !FileExists(file)) continue;
    auto* stream = new (std::nothrow) VFileStream;
    if (stream == nullptr) return docxErrOutOfMemory;
    streams_[i] = stream;
    result = stream->Open(&file, 1);
  }
  if (result == kOk) {
    table_stream_ = new (std::nothrow) DStream;
    if (table_stream_ == nullptr) return docxErrOutOfMemory;
    result = SetSessionPath(platform_, table_stream_->GetFile(), kTableStreamName, prefix_);
    if (result == kOk) result = table_stream_->GetFile()->Open(2);
  }
  // The other part names are not kept in the session files by themselves; they are read again from
  // the relationships copy.
  if (result == kOk && streams_[kStreamMainRelationships] != nullptr) {
    std::unique_ptr<char[]> folder(MainPartFolder());
    result = folder != nullptr
                 ? ReadMainRelationships(streams_[kStreamMainRelationships], folder.get())
                 : docxErrOutOfMemory;
  }
  return result;
}

// Works only on what is open: a copy without a stream keeps its file even when deletion is asked
// for, and DeleteSessionFiles is what goes through every name. The answer is kOk even when
// something could not be closed.
QRESULT DXmlWordSession::CloseSessionFiles(uint32_t delete_files) {
  const uint8_t remove = delete_files != 0 ? 1 : 0;
  // If the store does not close, it stays in the member and its three files are left alone.
  if (store_ != nullptr && store_->Close() == kOk) {
    store_->Release();
    store_ = nullptr;
    for (const char* name : kStoreFiles) {
      VFile file;
      if (SetSessionPath(platform_, &file, name, prefix_) == kOk) {
        CloseSessionTempFile(platform_, &file, remove);
      }
    }
  }
  for (uint32_t i = 0; i < kPartStreamCount; ++i) {
    if (streams_[i] == nullptr) continue;
    // The stream lets go of its file before the file is closed or deleted by path.
    streams_[i]->Release();
    streams_[i] = nullptr;
    VFile file;
    if (SetSessionPath(platform_, &file, kCopyNames[i], prefix_) == kOk) {
      CloseSessionTempFile(platform_, &file, remove);
    }
  }
  // Here the order is reversed: the VFile lives inside the stream, so it is closed first and the
  // stream released after. A failed close keeps the stream.
  if (table_stream_ != nullptr &&
      CloseSessionTempFile(platform_, table_stream_->GetFile(), remove) == kOk) {
    table_stream_->Release();
    table_stream_ = nullptr;
  }
  return kOk;
}

// With keep set, the files' data is gathered in a recovery file before each is deleted. That file
// is made first, so if it cannot be made nothing has been deleted yet.
QRESULT DXmlWordSession::DeleteSessionFiles(uint32_t keep) {
  VFile recovered;
  // Kept apart from keep because the first failed append ends the gathering for all later files,
  // while the recovery file must still be closed at the end.
  bool keeping = false;
  if (keep) {
    QRESULT result = CreateRecoveredDataFile(platform_, &recovered);
    if (result != kOk) return result;
    keeping = true;
  }
  QRESULT result = kOk;
  for (const char* name : kSessionFileNames) {
    VFile file;
    uint8_t exists = 0;
    result = SetSessionPath(platform_, &file, name, prefix_);
    if (result == kOk) result = file.Exists(&exists);
    // A path or query error ends the loop, leaving the files later in the list on disk, and its
    // code is returned. The outcome of each deletion does not enter the result.
    if (result != kOk) break;
    if (!exists) continue;
    // A journal that cannot be kept is still deleted: the session is given up either way.
    if (keeping && AppendRecoveredData(platform_, &recovered, &file, name) != kOk) keeping = false;
    CloseSessionTempFile(platform_, &file, 1);
  }
  if (keep) recovered.Close();
  return result;
}

}  // namespace word
