// DWordModel: the Word 97-2003 document's open hooks: the file check, its protection, the RC4
// password check and the session copies of its three streams (decrypted on the way), fresh or
// reopened from an earlier session.
#pragma once
#include <cstdint>
#include "common/MD5.h"
#include "common/Ole.h"
#include "common/RC4.h"
#include "common/ResultCode.h"
#include "common/VFile.h"
#include "word/doc/DFib.h"
#include "word/model/DStream.h"
#include "word/model/DWordState.h"

class VString;

namespace word {

class DCharFormat;
class DDataChangeMessage;
class DParaFormat;
class IListFormat;
class IPlatformModelExtender;
struct DSelectionPair;
struct TapRecord;

// Protection flags.
enum : uint32_t {
  kProtectEncrypted = 0x1,
  kProtectWriteReserved = 0x2,
  kProtectReadOnlyRecommended = 0x100,
};

// Open flags.
enum : uint32_t {
  kOpenEncrypted = 0x1,
  kOpenAlways = 0x2,
  kOpenSaveAfterLoad = 0x4,
  kOpenRecovered = 0x8,
  kOpenRecover = 0x10,
  kOpenDiscard = 0x20,
};


// What an open does with the session it was given.
enum class OpenChoice {
  kFresh,          // delete the old session files, copy the streams again
  kFreshKeepData,  // the same, keeping the old files as recovered data
  kReopen,         // reopen the session copies
  kReopenAndSave,  // reopen them and save them over the changed file after loading
  kRecover,        // replay the journalled edits
  kAskSame,        // 0x737032E: recover or discard
  kAskChanged,     // 0x737032F: recover or discard
};

// The choice for a session of a state and saved-edit count; same: the file's checksum is the
// session's.
OpenChoice ChooseOpen(bool same, uint32_t state, uint32_t saved_edits, uint32_t open_flags);

// A stream or storage of that name, compared without regard to case (some writers store the
// names in lower case).
QRESULT OpenStreamNoCase(OleStorage storage, const char* name, OleStream* stream);
bool HasEntryNoCase(OleStorage storage, const char* name);
// The size of that stream; 0 when there is none.
uint32_t StreamSizeNoCase(OleStorage storage, const char* name);

// MD5 of a whole message, padded as RFC 1321 pads it; the digest is left in the context.
void Digest(MD5Context* context, const uint8_t* bytes, uint32_t count);

constexpr uint32_t kSessionFileCount = 48;
extern const char* const kSessionFileNames[kSessionFileCount];

// FNV-1a of bytes, continued from hash (the document checksum's digest).
uint32_t HashStreamBytes(uint32_t hash, const uint8_t* bytes, uint32_t count);

// The running RC4 state of a stream: the bytes done (16 bits) and the 512-byte block reached.
struct RC4Cursor {
  RC4State state;
  uint16_t count;
  uint32_t block;
};

struct EncryptionHeader {
  uint8_t version[4];
  uint8_t salt[16];
  uint8_t verifier[16];
  uint8_t verifier_hash[16];
};

class DWordModel {
 public:
  explicit DWordModel(IPlatformModelExtender* platform);
  virtual ~DWordModel();
  DWordModel(const DWordModel&) = delete;
  DWordModel& operator=(const DWordModel&) = delete;

  QRESULT CheckFile(const WCHAR* path);
  QRESULT CheckProtection(uint32_t* flags);
  // Passwords of more than 15 characters do not fit the scheme's one block and are refused.
  bool VerifyPassword(const char16_t* password);
  // state and saved_edits: the session's saved state as the model base read it.
  QRESULT OpenDocumentFile(uint32_t state, uint32_t* saved_edits, uint32_t* open_flags,
                           uint8_t* fresh);
  QRESULT OpenSessionFiles(uint8_t* exists);
  // With keep, the session's files are first packed into a recovered-data file.
  QRESULT DeleteSessionFiles(uint32_t keep = 0);
  void CloseSessionFiles(uint8_t delete_files);
  QRESULT ReadFileInfo();
  // Closes the document's storage (at the end of loading).
  void CloseDocumentFile();

  QRESULT ProbeStreams();
  QRESULT ReadEncryptionHeader(OleStream stream);
  void MakeBlockKey(uint32_t block, RC4State* state) const;
  // A 32-bit digest of the whole WordDocument stream of the file, 0 replaced by 1.
  QRESULT ReadDocumentChecksum(uint32_t* checksum);
  QRESULT CopyStream(VFile* target, const char* name, uint8_t* buffer, uint32_t buffer_size);
  QRESULT CopyStreamsToSession();
  QRESULT ReopenSessionCopies();

  void SetSession(const char* prefix, uint32_t checksum);
  const char* GetSessionPrefix() const { return prefix_; }
  uint32_t GetChecksum() const { return checksum_; }
  DStream* GetWordDocumentStream() { return streams_[0]; }
  DStream* GetTableStream() { return streams_[1]; }
  DStream* GetDataStream() { return streams_[2]; }
  DFib* GetFib() { return fib_; }
  uint8_t GetTableSelector() const { return table_selector_; }
  uint8_t HasData() const { return has_data_; }
  bool IsEncrypted() const;

  // ---- Saving.  The session copies go into the target's compound file in place of its
  // "WordDocument", table and "Data" streams (encrypted again when the document is); every other
  // stream and storage of the file stays as it was.  The file is rebuilt beside the target and
  // put in its place only when whole, so a failure at any point leaves the target as it was.
  // checksum: the new file's, as OpenDocumentFile computes it (none: not wanted).
  QRESULT SaveToFile(VFile* target, uint32_t flag, uint32_t* checksum);
  // Under another name: the write reservation (FIB flag 0x800) leaves the model's FIB.
  QRESULT ClearWriteReservation();
  // Tidies the story text left without notes or comments before the flush of a save.
  QRESULT PrepareSave();
  // 0x7370327 when the storage cannot take the streams' growth plus 1024 bytes.
  QRESULT CheckSaveSpace(OleStorage storage, uint8_t table_selector, uint8_t has_data);
  // Writes a session copy as the named stream of the storage (encrypted through a temporary
  // file when the document is); hash: FNV-1a of the stored bytes, or none.
  QRESULT WriteStream(OleStorage storage, const char* name, DStream* copy, uint32_t* hash);
  QRESULT RemoveOrphanStoryText();
  QRESULT CopyFinalMarkProperties();

  // ---- Recovery of a session that ended without saving: fresh copies from the file, the
  // text the lost session appended kept at its offsets, and the journalled edits replayed.
  QRESULT RecoverSession(OleStorage storage, uint8_t table_selector, uint8_t has_data,
                         uint32_t* open_flags);
  // word_document_size: the size of the file's "WordDocument" stream; kept: the file that
  // receives the appended bytes ("recovery.qrn").
  QRESULT PrepareRecoveryCopies(OleStorage storage, uint8_t table_selector, uint8_t has_data,
                                uint32_t* word_document_size, VFile* kept);
  // Appends the kept text to the copy after skipping its first skip bytes; the kept-text file
  // is deleted in every case.
  QRESULT AppendKeptText(DStream* copy, VFile* kept, uint32_t skip);
  // The model base's part of a recovery: the document set up over the fresh copies as an open
  // sets it up (here: the FIB), the journalled edits that the lost session had applied redone
  // in order, and every journal cut at its position.
  virtual QRESULT SetUpRecoveredDocument();
  virtual QRESULT ReplayJournalledEdits();
  virtual QRESULT CutJournals();
  // RC4 over bytes in 16-byte pieces, the key of the next block taken at each 512 bytes.
  void CryptPieces(uint8_t* bytes, uint32_t count, RC4Cursor* cursor) const;
  uint32_t GetProtection() const { return protection_; }

  // ---- Editing hooks (positions are document positions unless said otherwise).
  QRESULT SetSelection(uint32_t count, const DSelectionPair* pairs, uint32_t flag);
  QRESULT InsertHyperlink(uint32_t start, uint32_t end, const VString& address, uint32_t flag);
  QRESULT RemoveFieldAt(uint32_t begin, uint32_t keep, uint32_t reserved, uint32_t* removed);
  QRESULT AddBookmarkEntry(uint32_t start, uint32_t end, const VString& name);
  QRESULT RenameBookmarkEntry(uint32_t index, const VString& name);
  QRESULT RemoveBookmarkEntry(uint32_t index);
  QRESULT ProcessQueuedMessages();
  QRESULT ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range,
                       const VString* text, DDataChangeMessage* message, uint32_t flags);
  QRESULT DeleteRange(uint32_t document_start, uint32_t document_end, uint32_t story_start,
                      uint32_t story_end, DDataChangeMessage* message, uint32_t flags);
  // Modifier lists are handed out as new uint8_t[] and freed by the caller.
  QRESULT GetCharModifiersBefore(uint32_t position, uint8_t** list, uint32_t* length);
  QRESULT SetCharModifiersAt(uint32_t position, const uint8_t* list, uint32_t length);
  QRESULT GetJoinedParagraphModifiers(const DSelectionPair& range, uint32_t* flag,
                                      uint8_t** paragraph, uint32_t* paragraph_length,
                                      uint8_t** character, uint32_t* character_length);
  QRESULT SetParagraphModifiers(uint32_t position, const uint8_t* paragraph,
                                uint32_t paragraph_length, const uint8_t* character,
                                uint32_t character_length, uint32_t* changed);
  QRESULT ApplyCharFormat(const DCharFormat& format, const DSelectionPair& range);
  QRESULT ApplyParaFormat(const DParaFormat& format, const DSelectionPair& range,
                          uint32_t cache_argument, uint32_t out_of_table);
  QRESULT SetRowProperties(uint32_t position, uint32_t level, const TapRecord& row);
  QRESULT AddList(IListFormat* definition, uint32_t* list_index);

  // ---- Document commands of .doc documents.
  QRESULT InsertTable(uint32_t rows, uint32_t columns);
  QRESULT InsertTableRow(uint32_t after);
  QRESULT IsCommandEnabled(uint32_t command, uint32_t* flag);
  QRESULT ResetWordStepping();

 private:
  QRESULT NewStream(int index);
  void ReleaseStreams(uint8_t delete_files);

  IPlatformModelExtender* platform_;
  VFile document_file_;
  OleStorage storage_;
  uint8_t table_selector_;
  uint8_t has_data_;
  DStream* streams_[3];
  EncryptionHeader header_;
  RC4State block0_;
  MD5Context key_hash_;  // digest: H1 of the accepted password
  char prefix_[12];
  uint32_t checksum_;
  DFib* fib_;
  uint32_t protection_ = 0;
  VFile* save_target_ = nullptr;  // during SaveToFile: where temporary files go
};

}  // namespace word
