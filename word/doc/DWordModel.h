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

namespace word {

class IPlatformModelExtender;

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

// Recovery states of a session's saved state.
enum : uint32_t {
  kStateOpen = 1,
  kStateRecovering = 4,
  kStateResuming = 8,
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

// MD5 of a whole message, padded as RFC 1321 pads it; the digest is left in the context.
void Digest(MD5Context* context, const uint8_t* bytes, uint32_t count);

constexpr uint32_t kSessionFileCount = 48;
extern const char* const kSessionFileNames[kSessionFileCount];

struct EncryptionHeader {
  uint8_t version[4];
  uint8_t salt[16];
  uint8_t verifier[16];
  uint8_t verifier_hash[16];
};

class DWordModel {
 public:
  explicit DWordModel(IPlatformModelExtender* platform);
  ~DWordModel();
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
  QRESULT DeleteSessionFiles();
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
};

}  // namespace word
