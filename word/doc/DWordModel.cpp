/*
 * Opens a binary document by way of a session: copies of its streams, kept in files under a
 * numbered prefix. CheckFile finds the streams, CheckProtection reads the encryption header and
 * VerifyPassword derives the key; an encrypted document needs them in this order before its
 * streams are copied. OpenDocumentFile compares the document's checksum with the session's and
 * takes up the old copies, recovers them, asks the caller, or makes fresh ones. ReadFileInfo then
 * reads the FIB from the WordDocument copy. The overloads near the end connect these steps to the
 * model base, which holds the prefix and checksum between opens.
 */
#include "word/doc/DWordModel.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DShapeMgr.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <initializer_list>
#include <ctime>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "word/model/DDataMessenger.h"
#include "word/doc/DWordModelProviders.h"
#include "word/doc/DocErrors.h"
#include "word/model/DWordState.h"
#include "word/model/SessionFiles.h"

namespace word {

// DeleteSessionFiles walks this list, so a session file whose name is absent here is neither
// deleted nor kept as recovered data by it.
const char* const kSessionFileNames[kSessionFileCount] = {
    "WdDoc.qrn",      "Table.qrn",        "Data.qrn",       "SavedState.qrn",
    "GChange.qrn",    "PTChange.qrn",     "SelChange.qrn",  "fldMom.qrn",
    "fldHdr.qrn",     "fldAtn.qrn",       "fldFtn.qrn",     "fldEdn.qrn",
    "fldTxbx.qrn",    "fldHdrTxbx.qrn",   "spaMom.qrn",     "spaHdr.qrn",
    "txbxTxt.qrn",    "hdrtxbxTxt.qrn",   "fndRef.qrn",     "endRef.qrn",
    "andRef.qrn",     "bkf.qrn",          "atnbkf.qrn",     "sed.qrn",
    "spl.qrn",        "gram.qrn",         "asumy.qrn",      "txbxBkd.qrn",
    "txbxHdrBkd.qrn", "bkl.qrn",          "atnbkl.qrn",     "hdd.qrn",
    "fndTxt.qrn",     "andTxt.qrn",       "endTxt.qrn",     "sttbfbkmk.qrn",
    "sttbfAtnbkmk.qrn", "lvc.qrn",        "chpx.qrn",       "papx.qrn",
    "lvcx.qrn",       "recovery.qrn",     "RSelChange.qrn", "customLvl.qrn",
    "plcfLfo.qrn",    "plcfLst.qrn",      "sttbfffn.qrn",   "sttbfListNames.qrn",
    "recoveryPart.qrn",
};

namespace {

// Same order as streams_ and the source names in CopyStreamsToSession: 0 is WordDocument, 1 the
// table stream, 2 Data.
const char* const kCopyNames[3] = {"WdDoc.qrn", "Table.qrn", "Data.qrn"};
constexpr uint32_t kLargeBuffer = 60000;
constexpr uint32_t kSmallBuffer = 30000;
// Bytes at the start of an encrypted stream that are stored in clear. In the table stream they are
// the encryption header: a version of 4 bytes and three fields of 16.
constexpr uint32_t kClearTableBytes = 52;
constexpr uint32_t kClearFibBytes = 68;
// 15 characters of two bytes.
constexpr uint32_t kMaximumPasswordBytes = 30;

// The magic and flag words at the start of the WordDocument stream.
QRESULT ReadFlagWord(OleStorage storage, uint16_t* magic, uint16_t* word) {
  OleStream stream = nullptr;
  if (OpenStreamNoCase(storage, "WordDocument", &stream) != kOk) return docErrNotSupported;
  uint8_t head[12] = {};
  uint32_t read = 0;
  QRESULT result = OleReadStream(stream, sizeof(head), head, &read);
  OleCloseStream(stream);
  if (result != kOk) return result;
  // The flags lie in bytes 10 and 11, so a stream shorter than 12 bytes cannot be a document.
  if (read < sizeof(head)) return docErrNotSupported;
  *magic = static_cast<uint16_t>(head[0] | (head[1] << 8));
  *word = static_cast<uint16_t>(head[10] | (head[11] << 8));
  return kOk;
}

}  // namespace

// Pads the message itself before the digest is stored: 0x80, zeros, then the bit count in 8 bytes.
// 9 bytes get 47 of padding, 9 + 47 + 8 = 64; 60 bytes leave no room for the count and get 60,
// ending at 128. The longest case, 56 bytes used, needs 64 + 8 = 72, the size of pad.
void Digest(MD5Context* context, const uint8_t* bytes, uint32_t count) {
  MD5Init(context);
  MD5Update(context, bytes, count);
  uint8_t pad[72] = {0x80};
  uint32_t used = count % 64;
  uint32_t pad_length = (used < 56 ? 56 : 120) - used;
  uint64_t bits = static_cast<uint64_t>(count) * 8;
  for (int i = 0; i < 8; ++i) pad[pad_length + i] = static_cast<uint8_t>(bits >> (8 * i));
  MD5Update(context, pad, pad_length + 8);
  MD5StoreDigest(context);
}

namespace {

QRESULT FindStreamNoCase(OleStorage storage, const char* name, OleDirEntry* entry) {
  uint32_t count = 0;
  QRESULT result = OleGetChildCount(storage, &count);
  if (result != kOk) return result;
  for (uint32_t i = 0; i < count; ++i) {
    result = OleGetChildEntry(storage, i, entry);
    if (result != kOk) return result;
    // The type is tested too, so a storage of the same name is passed over. When nothing matches,
    // entry holds the last child looked at and has no meaning.
    if (entry->type == kOleTypeStream && strcasecmp(entry->name, name) == 0) return kOk;
  }
  return docErrNotSupported;
}

}  // namespace

QRESULT OpenStreamNoCase(OleStorage storage, const char* name, OleStream* stream) {
  *stream = nullptr;
  OleDirEntry entry;
  QRESULT result = FindStreamNoCase(storage, name, &entry);
  return result == kOk ? OleOpenStreamFromEntry(storage, 0, &entry, stream) : result;
}

// Gives the name as the storage spells it, or name itself if there is no such stream, cut to 31
// characters to leave room for the end mark.
void StoredStreamName(OleStorage storage, const char* name, char (*stored)[32]) {
  OleDirEntry entry;
  const char* found = FindStreamNoCase(storage, name, &entry) == kOk ? entry.name : name;
  // found may be *stored itself.
  const size_t length = strnlen(found, sizeof *stored - 1);
  std::memmove(*stored, found, length);
  (*stored)[length] = 0;
}

bool HasEntryNoCase(OleStorage storage, const char* name) {
  OleStream stream = nullptr;
  if (OpenStreamNoCase(storage, name, &stream) != kOk) return false;
  OleCloseStream(stream);
  return true;
}

// 0 stands for a missing stream as well as for an empty one.
uint32_t StreamSizeNoCase(OleStorage storage, const char* name) {
  OleStream stream = nullptr;
  if (OpenStreamNoCase(storage, name, &stream) != kOk) return 0;
  const uint32_t size = OleGetStreamSize(stream);
  OleCloseStream(stream);
  return size;
}

// Picks what to do with an earlier session. For the same document, a suspended session is reopened
// whatever its edit count; otherwise counted edits are recovered, discarded or asked about. For a
// changed document, edits matter only if the session was suspended. Where both flags are set,
// recovering goes before discarding.
OpenChoice ChooseOpen(bool same, uint32_t state, uint32_t saved_edits, uint32_t open_flags) {
  if (same) {
    if (state == kStateResuming) return OpenChoice::kReopen;
    if (saved_edits == 0) return OpenChoice::kFresh;
    if (open_flags & kOpenFlagRecover) return OpenChoice::kRecover;
    if (open_flags & kOpenFlagDiscard) {
      // Discarding after a recovery that did not finish keeps the session's data in a
      // recovered-data file.
      return state == kStateRecovering ? OpenChoice::kFreshKeepData : OpenChoice::kFresh;
    }
    return OpenChoice::kAskSame;
  }
  if (saved_edits != 0 && state == kStateResuming) {
    if (open_flags & kOpenFlagRecover) return OpenChoice::kReopenAndSave;
    if (open_flags & kOpenFlagDiscard) return OpenChoice::kFresh;
    return OpenChoice::kAskChanged;
  }
  return OpenChoice::kFresh;
}

DWordModel::DWordModel() : DWordModel(nullptr) {}

DWordModel::DWordModel(IPlatformModelExtender* platform)
    : platform_(platform),
      storage_(nullptr),
      table_selector_(0),
      has_data_(0),
      streams_{nullptr, nullptr, nullptr},
      header_(),
      block0_(),
      key_hash_(),
      prefix_(),
      checksum_(0),
      fib_(nullptr) {}

DWordModel::~DWordModel() {
  if (messenger_ != nullptr && state_ != nullptr) {
    // Destroyed without a close: the session's files stay, as after a crash.
    messenger_->CloseAllStorage(0);
    messenger_->DeleteAll();
    ForgetRecordObjects();
  }
  // The registry holds pointers to these objects, so they are taken out of it before they are
  // deleted below.
  if (listening_) {
    DListenerRegistry* registry = GetListenerRegistry();
    if (fib_ != nullptr) registry->Remove(kStoreChannel, fib_);
    registry->Remove(kStoreChannel, messenger_);
    registry->Remove(kModelChannel, messenger_);
    if (delete_queue_ != nullptr) registry->Remove(kDeleteChannel, delete_queue_.get());
    listening_ = false;
  }
  delete sprm_provider_;
  delete list_provider_;
  delete messenger_;
  delete fib_;
  // 0 closes the copies and leaves their files on storage.
  ReleaseStreams(0);
  CloseDocumentFile();
}

// The version is non-zero only after ReadEncryptionHeader has accepted a header, so before
// CheckProtection the answer is false.
bool DWordModel::IsEncrypted() const {
  static const uint8_t kZero[4] = {0, 0, 0, 0};
  return std::memcmp(header_.version, kZero, 4) != 0;
}

// An empty prefix and "0" both mean that there is no session.
void DWordModel::SetSession(const char* prefix, uint32_t checksum) {
  std::snprintf(prefix_, sizeof(prefix_), "%s", prefix != nullptr ? prefix : "");
  checksum_ = checksum;
}

void DWordModel::CloseDocumentFile() {
  if (storage_ != nullptr) OleCloseStorage(storage_);
  storage_ = nullptr;
}

QRESULT DWordModel::CheckFile(const WCHAR* path) {
  CloseDocumentFile();
  session_only_ = false;
  QRESULT result = document_file_.SetPath(path);
  if (result == kOk) result = document_file_.Open(1);
  // The file is missing but its suspended session can stand in for it. storage_ stays null in this
  // case, and later steps test session_only_.
  if (result != kOk && IsSuccessOrMissingFile(result) && CheckSessionOnly()) return kOk;
  if (result != kOk) return result;
  bool compound = OleIsCompoundFile(&document_file_);
  document_file_.Close();
  if (!compound) return docErrNotSupported;
  result = OleOpenStorage(&document_file_, 0, &storage_);
  if (result != kOk) {
    storage_ = nullptr;
    return result;
  }
  return ProbeStreams();
}

// A document whose file went while it was open, resumed from its session: the session was
// left suspended with every table in its copies, and the copy of WordDocument stands in for
// the file's stream.  An encrypted document is not: its key comes from the file's password.
bool DWordModel::CheckSessionOnly() {
  if (prefix_[0] == 0 || std::strcmp(prefix_, "0") == 0) return false;
  uint16_t state = 0;
  if (word::ReadSavedState(prefix_, platform_, &state, nullptr) != kOk || state != kStateResuming) {
    return false;
  }
  // The copy itself has to look like a document. CopyStream keeps the first bytes of the FIB as
  // the file had them, so the encrypted flag can still be read from the copy.
  VFile copy;
  uint8_t open = 0;
  if (OpenSessionTempFile(platform_, &copy, "WdDoc.qrn", prefix_, 0) != kOk) return false;
  copy.IsOpen(&open);
  uint16_t magic = 0, word = 0;
  QRESULT result = open ? copy.ReadUInt16(&magic) : QRESULT{vfileErrFileNotFound};
  if (result == kOk) result = copy.SeekTo(10);
  if (result == kOk) result = copy.ReadUInt16(&word);
  copy.Close();
  if (result != kOk || magic != 0xA5EC || (word & kFibEncrypted) != 0) return false;
  uint8_t data = 0;
  uint32_t size = 0;
  // With no file to look into, the presence of the Data copy tells whether the document has a Data
  // stream.
  if (SessionFileSize("Data.qrn", &data, &size) != kOk) return false;
  table_selector_ = (word & kFibWhichTableStream) != 0 ? 1 : 0;
  has_data_ = data;
  session_flags_ = word;
  session_only_ = true;
  return true;
}

QRESULT DWordModel::ProbeStreams() {
  uint16_t magic = 0;
  uint16_t word = 0;
  QRESULT result = ReadFlagWord(storage_, &magic, &word);
  if (result != kOk) return result;
  if (magic != 0xA5EC) return docErrNotSupported;
  table_selector_ = (word & kFibWhichTableStream) != 0 ? 1 : 0;
  has_data_ = HasEntryNoCase(storage_, "Data") ? 1 : 0;
  return kOk;
}

// Has to run before VerifyPassword, which needs the header read here. The header is cleared first,
// so that one from an earlier document does not make this one look encrypted.
QRESULT DWordModel::CheckProtection(uint32_t* flags) {
  if (flags == nullptr) return kPlatformErrNullArgument;
  *flags = 0;
  std::memset(&header_, 0, sizeof(header_));
  uint16_t magic = 0;
  // For a document resumed from its session alone, the flags come from the WordDocument copy.
  // CheckSessionOnly refused encrypted ones, so the branch that needs storage_ is not taken for
  // them.
  uint16_t word = session_flags_;
  QRESULT result = kOk;
  if (!session_only_) {
    if (storage_ == nullptr) return docErrNotSupported;
    result = ReadFlagWord(storage_, &magic, &word);
    if (result != kOk) return result;
  }
  OleStream stream = nullptr;
  if (word & kFibEncrypted) {
    *flags |= kProtectEncrypted;
    result = OpenStreamNoCase(storage_, table_selector_ ? "1Table" : "0Table", &stream);
    if (result != kOk) return docErrNotSupported;
    result = ReadEncryptionHeader(stream);
    OleCloseStream(stream);
    if (result != kOk) return result;
  }
  if (word & kFibReadOnlyRecommended) *flags |= kProtectReadOnlyRecommended;
  if (word & kFibWriteReservation) *flags |= kProtectWriteReserved;
  SetProtection(*flags);
  return kOk;
}

QRESULT DWordModel::ReadEncryptionHeader(OleStream stream) {
  uint8_t bytes[kClearTableBytes] = {};
  uint32_t read = 0;
  QRESULT result = OleReadStream(stream, sizeof(bytes), bytes, &read);
  if (result != kOk) return result;
  static const uint8_t kRc4Version[4] = {1, 0, 1, 0};
  // A short header or another version clears header_, so IsEncrypted then answers false although
  // the document is encrypted; the error code is what tells the caller.
  if (read < sizeof(bytes) || std::memcmp(bytes, kRc4Version, 4) != 0) {
    std::memset(&header_, 0, sizeof(header_));
    return docErrUnsupportedEncryption;
  }
  std::memcpy(header_.version, bytes, 4);
  std::memcpy(header_.salt, bytes + 4, 16);
  std::memcpy(header_.verifier, bytes + 20, 16);
  std::memcpy(header_.verifier_hash, bytes + 36, 16);
  return kOk;
}

// The key of a block is the digest of 9 bytes: 5 from the password hash and the block number, low
// byte first. Block 1 adds 01 00 00 00.
void DWordModel::MakeBlockKey(uint32_t block, RC4State* state) const {
  uint8_t material[9];
  std::memcpy(material, key_hash_.digest, 5);
  for (int i = 0; i < 4; ++i) material[5 + i] = static_cast<uint8_t>(block >> (8 * i));
  MD5Context context;
  Digest(&context, material, sizeof(material));
  RC4Init(context.digest, 16, state);
}

// Hashes the password, repeats 5 bytes of that hash and the 16-byte salt 16 times (336 bytes), and
// hashes again for key_hash_. The password fits if the decrypted verifier hashes to the decrypted
// verifier_hash. key_hash_ and block0_ are replaced by a wrong password too, so the last attempt
// has to be the right one when streams are copied.
bool DWordModel::VerifyPassword(const char16_t* password) {
  if (password == nullptr || !IsEncrypted()) return false;
  uint8_t bytes[kMaximumPasswordBytes];
  uint32_t n = 0;
  for (; password[n / 2] != 0; n += 2) {
    // Reached when a 16th character follows: after 15, n is 30.
    if (n >= kMaximumPasswordBytes) return false;
    bytes[n] = static_cast<uint8_t>(password[n / 2]);
    bytes[n + 1] = static_cast<uint8_t>(password[n / 2] >> 8);
  }
  MD5Context h0;
  Digest(&h0, bytes, n);
  uint8_t repeated[16 * 21];
  for (int i = 0; i < 16; ++i) {
    std::memcpy(repeated + 21 * i, h0.digest, 5);
    std::memcpy(repeated + 21 * i + 5, header_.salt, 16);
  }
  Digest(&key_hash_, repeated, sizeof(repeated));
  MakeBlockKey(0, &block0_);
  // A copy, because decrypting advances the state and CopyStream needs block0_ at its start.
  RC4State state = block0_;
  uint8_t verifier[32];
  std::memcpy(verifier, header_.verifier, 16);
  // The two fields were encrypted as one run of 32 bytes, so they are decrypted together.
  std::memcpy(verifier + 16, header_.verifier_hash, 16);
  RC4Crypt(verifier, 32, &state);
  MD5Context check;
  Digest(&check, verifier, 16);
  return std::memcmp(check.digest, verifier + 16, 16) == 0;
}

// Hashes the bytes as stored, still encrypted where the document is, so no password is needed. A
// hash of 0 is given as 1.
QRESULT DWordModel::ReadDocumentChecksum(uint32_t* checksum) {
  *checksum = 1;
  // Resumed from its session alone, the document is the session's.
  if (session_only_) {
    *checksum = checksum_;
    return kOk;
  }
  if (storage_ == nullptr) return docErrNotSupported;
  OleStream stream = nullptr;
  QRESULT result = OpenStreamNoCase(storage_, "WordDocument", &stream);
  if (result != kOk) return result;
  // FNV-1a over every byte of the stream: a changed file of the same text length is not
  // taken for the session's document.
  uint32_t hash = 2166136261u;
  uint8_t chunk[4096];
  uint32_t remaining = OleGetStreamSize(stream);
  while (result == kOk && remaining != 0) {
    uint32_t want = remaining < sizeof(chunk) ? remaining : sizeof(chunk);
    uint32_t read = 0;
    result = OleReadStream(stream, want, chunk, &read);
    if (result == kOk && read != want) result = vfileErrEOF;
    if (result == kOk) hash = HashStreamBytes(hash, chunk, read);
    remaining -= want;
  }
  OleCloseStream(stream);
  *checksum = hash != 0 ? hash : 1;
  return result;
}

// Copies a stream of the document into target, decrypted if need be. In an encrypted document with
// clear bytes to restore, target is left positioned just after them and not at its end.
QRESULT DWordModel::CopyStream(VFile* target, const char* name, uint8_t* buffer,
                               uint32_t buffer_size) {
  OleStream stream = nullptr;
  QRESULT result = OpenStreamNoCase(storage_, name, &stream);
  if (result != kOk) return result;
  uint32_t size = OleGetStreamSize(stream);
  result = OleSeekStream(stream, 0, 0);
  bool encrypted = IsEncrypted();
  // Begins with a copy of block0_, so that each stream is decrypted from block 0.
  RC4Cursor cursor{block0_, 0, 0};
  uint32_t remaining = size;
  while (result == kOk && remaining != 0) {
    uint32_t want = remaining < buffer_size ? remaining : buffer_size;
    uint32_t read = 0;
    result = OleReadStream(stream, want, buffer, &read);
    if (result == kOk && read != want) result = vfileErrEOF;
    if (result == kOk && encrypted) CryptPieces(buffer, want, &cursor);
    uint32_t written = 0;
    if (result == kOk) result = target->Write(want, buffer, &written);
    remaining -= want;
  }
  // The loop ran the clear first bytes through the cipher as well, to keep the key stream in step
  // with the positions. They are now read again and written over the garbled ones: 68 for
  // WordDocument, none for Data, 52 for the table stream.
  if (result == kOk && encrypted) {
    uint32_t clear = strcasecmp(name, "WordDocument") == 0 ? kClearFibBytes
                     : strcasecmp(name, "Data") == 0       ? 0
                                                           : kClearTableBytes;
    // A stream can be shorter than its clear part.
    if (clear > size) clear = size;
    uint32_t read = 0;
    if (clear != 0) {
      result = OleSeekStream(stream, 0, 0);
      if (result == kOk) result = OleReadStream(stream, clear, buffer, &read);
      if (result == kOk) result = target->SeekTo(0);
      uint32_t written = 0;
      if (result == kOk) result = target->Write(clear, buffer, &written);
    }
  }
  OleCloseStream(stream);
  return result;
}

QRESULT DWordModel::NewStream(int index) {
  if (streams_[index] == nullptr) {
    streams_[index] = new (std::nothrow) DStream();
    if (streams_[index] == nullptr) return modelErrOutOfMemory;
  }
  return kOk;
}

QRESULT DWordModel::CopyStreamsToSession() {
  if (storage_ == nullptr) return docErrNotSupported;
  // If 60000 bytes cannot be had, the copy is made with 30000.
  uint32_t size = kLargeBuffer;
  uint8_t* buffer = new (std::nothrow) uint8_t[size];
  if (buffer == nullptr) {
    size = kSmallBuffer;
    buffer = new (std::nothrow) uint8_t[size];
  }
  if (buffer == nullptr) return modelErrOutOfMemory;
  const char* sources[3] = {"WordDocument", table_selector_ ? "1Table" : "0Table", "Data"};
  QRESULT result = kOk;
  // The Data stream is optional, so without it the loop stops after two copies.
  for (int i = 0; result == kOk && i < (has_data_ ? 3 : 2); ++i) {
    // A Data copy kept by a recovery is not made again.
    uint8_t kept = 0;
    if (i == 2 && streams_[2] != nullptr) streams_[2]->GetFile()->IsOpen(&kept);
    if (kept) continue;
    result = NewStream(i);
    VFile* file = result == kOk ? streams_[i]->GetFile() : nullptr;
    if (result == kOk) result = OpenSessionTempFile(platform_, file, kCopyNames[i], prefix_, 1);
    if (result == kOk) result = CopyStream(file, sources[i], buffer, size);
  }
  delete[] buffer;
  return result;
}

// Takes up the copies of an earlier session. The first two have to exist. A missing Data copy
// means the document has none, and its slot is left null, which lets OpenDataStream make one
// later.
QRESULT DWordModel::ReopenSessionCopies() {
  for (int i = 0; i < 3; ++i) {
    QRESULT result = NewStream(i);
    if (result != kOk) return result;
    VFile* file = streams_[i]->GetFile();
    result = OpenSessionTempFile(platform_, file, kCopyNames[i], prefix_, 0);
    // Opening may succeed without the file being there, so whether it is open is asked separately.
    uint8_t open = 0;
    if (result == kOk) file->IsOpen(&open);
    if (result == kOk && !open) result = vfileErrFileNotFound;
    if (result == vfileErrFileNotFound && i == 2) {
      streams_[2]->Release();
      streams_[2] = nullptr;
      return kOk;
    }
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordModel::OpenDocumentFile(uint32_t state, uint32_t* saved_edits, uint32_t* open_flags,
                                     uint8_t* fresh) {
  *fresh = 0;
  uint32_t checksum = 1;
  // Read before anything is removed, since the choice between the old session and a fresh one
  // rests on it.
  QRESULT result = ReadDocumentChecksum(&checksum);
  if (result != kOk) return result;
  OpenChoice choice = OpenChoice::kFresh;
  bool has_session = prefix_[0] != 0 && std::strcmp(prefix_, "0") != 0;
  // What killed sessions left: this session's save temporaries (a save cut short is never
  // taken up again) and the files of sessions that own nothing.
  if (has_session) RemoveSaveTemporaries(prefix_);
  SweepUnownedSessions();
  if (has_session) choice = ChooseOpen(checksum == checksum_, state, *saved_edits, *open_flags);
  switch (choice) {
    // Both ask choices end the open with an error code. A second call with kOpenFlagRecover or
    // kOpenFlagDiscard set gets past them.
    case OpenChoice::kAskSame:
      return docErrUnsavedSame;
    case OpenChoice::kAskChanged:
      return docErrUnsavedChanged;
    case OpenChoice::kRecover:
      // Written before the recovery begins: if it is cut short, the next open finds this state,
      // and ChooseOpen then keeps the data even when the edits are discarded.
      result = word::WriteSavedState(prefix_, platform_, kStateRecovering);
      recovered_edits_ = saved_edits != nullptr ? *saved_edits : 0;
      if (result == kOk) result = RecoverSession(storage_, table_selector_, has_data_, open_flags);
      return result;
    case OpenChoice::kReopenAndSave:
      *open_flags |= kOpenSaveAfterLoad;
      return ReopenSessionCopies();
    case OpenChoice::kReopen:
      return ReopenSessionCopies();
    default:
      break;
  }
  // prefix_ still names the old session here, so its files go before a new number replaces it.
  if (has_session) {
    result = DeleteSessionFiles(choice == OpenChoice::kFreshKeepData ? 1 : 0);
    if (result != kOk) return result;
  }
  *fresh = 1;
  checksum_ = checksum;
  uint32_t number = 1;
  result = DrawSessionNumber(&number);
  if (result != kOk) return result;
  std::snprintf(prefix_, sizeof(prefix_), "%u", number);
  *saved_edits = 0;
  return CopyStreamsToSession();
}

// A missing file is no error: the result is kOk with exists 0 and size 0. Without a prefix
// argument the current session's is used.
QRESULT DWordModel::SessionFileSize(const char* name, uint8_t* exists, uint32_t* size,
                                    const char* prefix) {
  *exists = 0;
  *size = 0;
  VFile file;
  QRESULT result = OpenSessionTempFile(platform_, &file, name, prefix != nullptr ? prefix : prefix_, 0);
  if (result == kOk) file.IsOpen(exists);
  if (result == kOk && *exists) result = file.GetSize(size);
  file.Close();
  return result;
}

// A session counts as present if all four files exist. Of these, only SavedState.qrn also has to
// hold something.
QRESULT DWordModel::OpenSessionFiles(uint8_t* exists) {
  *exists = 1;
  for (const char* name : {"WdDoc.qrn", "SavedState.qrn", "GChange.qrn", "PTChange.qrn"}) {
    uint8_t open = 0;
    uint32_t size = 0;
    QRESULT result = SessionFileSize(name, &open, &size);
    // A recovery cut short between replacing the lost WordDocument copy and making the fresh
    // one leaves the appended bytes in the kept text.
    if (result == kOk && !open && std::strcmp(name, "WdDoc.qrn") == 0) {
      result = SessionFileSize("recovery.qrn", &open, &size);
    }
    if (result != kOk) {
      *exists = 0;
      return result;
    }
    // An empty SavedState.qrn tells nothing about the session, so it counts as missing.
    if (!open || (size == 0 && std::strcmp(name, "SavedState.qrn") == 0)) {
      *exists = 0;
      return kOk;
    }
  }
  return kOk;
}

// Deletes the files under the current prefix. A file that cannot be opened ends the work at once;
// one that cannot be kept is skipped, the rest go on, and the first such error is returned.
QRESULT DWordModel::DeleteSessionFiles(uint32_t keep) {
  // Closes the stream copies, whose files are in the list below and are opened again there.
  ReleaseStreams(0);
  RemoveSaveTemporaries(prefix_);
  // With keep, the files of the session go into a recovered-data file before they are deleted.
  VFile recovered;
  uint8_t recovering = 0;
  if (keep) {
    QRESULT result = word::CreateRecoveredDataFile(platform_, &recovered);
    if (result != kOk) return result;
    recovering = 1;
  }
  QRESULT first = kOk;
  for (const char* name : kSessionFileNames) {
    VFile file;
    QRESULT result = OpenSessionTempFile(platform_, &file, name, prefix_, 0);
    if (result != kOk) return result;
    uint8_t open = 0;
    file.IsOpen(&open);
    // This session has no such file.
    if (!open) continue;
    if (recovering) {
      result = word::AppendRecoveredData(platform_, &recovered, &file, name);
      if (result != kOk && first == kOk) first = result;
      // A file that could not be kept is not deleted either.
      if (result != kOk) {
        CloseSessionTempFile(platform_, &file, 0);
        continue;
      }
    }
    CloseSessionTempFile(platform_, &file, 1);
  }
  if (recovering) {
    const QRESULT closed = recovered.Close();
    if (first == kOk) first = closed;
  }
  return first;
}

void DWordModel::ReleaseStreams(uint8_t delete_files) {
  // The loop variable refers to the slot itself, so setting it to null empties streams_ and a
  // second call finds nothing to do.
  for (DStream*& stream : streams_) {
    if (stream == nullptr) continue;
    uint8_t open = 0;
    stream->GetFile()->IsOpen(&open);
    if (open) CloseSessionTempFile(platform_, stream->GetFile(), delete_files);
    stream->Release();
    stream = nullptr;
  }
}

QRESULT DWordModel::CloseSessionFiles(uint32_t delete_files) {
  if (fib_ != nullptr) {
    // Taken out of the registry before it is deleted. With fib_ null afterwards, the destructor
    // does not try this again.
    if (listening_) GetListenerRegistry()->Remove(kStoreChannel, fib_);
    delete fib_;
    fib_ = nullptr;
  }
  ReleaseStreams(static_cast<uint8_t>(delete_files != 0));
  return kOk;
}

// Makes the Data copy on first use, for a document that came without one. After a failure the slot
// is null again, so a later call can try anew.
DStream* DWordModel::OpenDataStream() {
  if (streams_[2] != nullptr) return streams_[2];
  if (NewStream(2) != kOk) return nullptr;
  if (OpenSessionTempFile(platform_, streams_[2]->GetFile(), kCopyNames[2], prefix_, 1) != kOk) {
    streams_[2]->Release();
    streams_[2] = nullptr;
    return nullptr;
  }
  has_data_ = 1;
  return streams_[2];
}

// ---- The hooks of the model base's open driver.

void DWordModel::SyncPrefixFromBase() {
  SetSession(DWordModelBase::GetSessionPrefix(), DWordModelBase::GetChecksum());
  if (platform_ == nullptr) platform_ = GetPlatform();
}

QRESULT DWordModel::CheckFile(VFile* file, uint32_t) {
  if (file == nullptr || file->GetPath() == nullptr) return generalErrInvalidParameter;
  if (platform_ == nullptr) platform_ = GetPlatform();
  return CheckFile(file->GetPath());
}

QRESULT DWordModel::OpenSessionFiles(IPlatformModelExtender* platform, uint32_t* present) {
  if (platform_ == nullptr) platform_ = platform;
  SyncPrefixFromBase();
  uint8_t exists = 0;
  QRESULT result = OpenSessionFiles(&exists);
  if (present != nullptr) *present = exists;
  return result;
}

uint32_t DWordModel::VerifyPassword(const VString& password) {
  std::u16string text;
  for (uint32_t i = 0; i < password.GetLength(); ++i) {
    text.push_back(static_cast<char16_t>(password.GetCharAt(i)));
  }
  // Passed as a zero-ended string, so a null character inside the password ends it.
  return VerifyPassword(text.c_str()) ? 1 : 0;
}

QRESULT DWordModel::OpenDocumentFile(uint32_t* resume_edit_count, uint32_t* flags,
                                     uint32_t* fresh) {
  SyncPrefixFromBase();
  uint16_t state = 0;
  uint32_t saved = 0;
  const bool has_session = prefix_[0] != 0 && std::strcmp(prefix_, "0") != 0;
  if (has_session) {
    QRESULT result = ReadSavedState(&state, &saved, platform_);
    // A missing state file is let through, so that the open can still go on to a fresh session.
    if (!IsSuccessOrMissingFile(result)) return result;
  }
  uint8_t made_fresh = 0;
  QRESULT result = OpenDocumentFile(state, &saved, flags, &made_fresh);
  if (result == kOk) {
    // The prefix is a printed number, so it converts back without loss. After a failed open the
    // base keeps its old prefix and checksum.
    SetSessionPrefix(static_cast<uint32_t>(std::strtoul(prefix_, nullptr, 10)));
    SetChecksum(checksum_);
  }
  // Set after a failure too: together with docErrUnsavedSame or docErrUnsavedChanged it tells the
  // caller how many edits are waiting.
  if (resume_edit_count != nullptr) *resume_edit_count = saved;
  if (fresh != nullptr) *fresh = made_fresh;
  return result;
}

QRESULT DWordModel::ReadFileInfo(IFib** fib, uint32_t) {
  QRESULT result = ReadFileInfo();
  // The model stays the owner of the FIB; CloseSessionFiles and the destructor delete it.
  if (fib != nullptr) *fib = result == kOk ? fib_ : nullptr;
  return result;
}

QRESULT DWordModel::DrawSessionNumber(uint32_t* number) {
  if (GetPlatform() != nullptr) return NewSessionNumber(number);
  // Without the model base's binding: processes started in the same second draw apart, and a
  // number whose session files are still on storage (a suspended or crashed session) is never
  // taken.
  static uint32_t seed = static_cast<uint32_t>(std::time(nullptr)) ^ 0x5DEECE66u;
  // Mixes in the process number, so that processes with the same start time draw different series.
  seed ^= static_cast<uint32_t>(getpid()) * 2654435761u;
  char prefix[kSessionPrefixSize];
  for (int attempt = 0; attempt < 1000; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    // The lowest bit of this generator alternates from one step to the next, so it is shifted out.
    // The remainder keeps the number to nine digits, and 0 is replaced by 1 because the prefix "0"
    // means no session.
    const uint32_t drawn = (seed >> 1) % 1000000000u;
    *number = drawn != 0 ? drawn : 1u;
    std::snprintf(prefix, sizeof(prefix), "%u", *number);
    uint8_t taken = 0;
    for (const char* name : {"SavedState.qrn", "WdDoc.qrn"}) {
      VFile file;
      QRESULT result = OpenSessionTempFile(platform_, &file, name, prefix, 0);
      if (result != kOk) return result;
      uint8_t open = 0;
      file.IsOpen(&open);
      // Either file alone marks the number as used.
      if (open) taken = 1;
      file.Close();
    }
    if (!taken) return kOk;
  }
  return kOk;
}

// Needs the WordDocument copy, so a session has to be open. A second call reads into the same
// DFib, so pointers given out before stay valid.
QRESULT DWordModel::ReadFileInfo() {
  if (streams_[0] == nullptr) return docErrNotSupported;
  if (fib_ == nullptr) {
    fib_ = new (std::nothrow) DFib();
    if (fib_ == nullptr) return modelErrOutOfMemory;
  }
  return fib_->Read(streams_[0], 0);
}

}  // namespace word
