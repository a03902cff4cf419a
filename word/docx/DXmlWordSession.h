// The session files of the package model: the parts it understands copied out of the package
// (the main document part into a package store, the relationships, note, comment, styles,
// font-table and numbering parts into plain files), the table stream, and the choice between a
// fresh open and resuming an interrupted session.  The package is never written here; parts
// the model does not know stay only in it.  Every file name is prefixed with the session
// prefix and placed in the session folder by the platform binding.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class IQrnFileStream;
class IQrnStream;

namespace word {

class DPZFile;
class DStream;
class IPlatformModelExtender;
struct DXmlPackageReader;

// The nine part names, full names inside the package without a leading "/".
enum : uint32_t {
  kPartMainDocument = 0,
  kPartFootnotes = 1,
  kPartEndnotes = 2,
  kPartComments = 3,
  kPartStyles = 4,
  kPartFontTable = 5,
  kPartNumbering = 6,
  kPartTheme = 7,
  kPartSettings = 8,
  kPartNameCount = 9,
};

// The ten part streams over the session copies.
enum : uint32_t {
  kStreamMainRelationships = 0,
  kStreamFootnotes = 1,
  kStreamFootnotesRelationships = 2,
  kStreamEndnotes = 3,
  kStreamEndnotesRelationships = 4,
  kStreamComments = 5,
  kStreamCommentsRelationships = 6,
  kStreamStyles = 7,
  kStreamFontTable = 8,
  kStreamNumbering = 9,
  kPartStreamCount = 10,
};

// How an open goes on from the session the caller named.
enum class XmlOpenChoice : uint8_t {
  kFresh,            // a new session
  kDeleteThenFresh,  // the named session's files deleted, then a new session
  kKeepThenFresh,    // the same, its journals kept in a recovered-data file first
  kReopen,           // the session copies taken up as they are
  kReopenAndSave,    // the same, and the document saved after the open (open flag 4)
  kReextract,        // the package extracted again and the journalled edits redone
  kAskSame,          // modelErrUnsavedEdits: the user must choose
  kAskChanged,       // modelErrChangedDocument
};

// The saved-state words this model reacts to.
constexpr uint16_t kXmlStateResuming = 4;
constexpr uint16_t kXmlStateWhole = 8;

// session: the session number (0: none); second: the session's second value (1 after a fresh
// open or a save into the document's own file); state and value: the saved state and the
// recovery value; flags: the open flags (16 resume, 32 discard).
XmlOpenChoice ChooseXmlOpen(uint32_t session, uint32_t second, uint16_t state, uint32_t value,
                            uint32_t flags);

class DXmlWordSession {
 public:
  // The size the package store's segments are made from.
  static constexpr uint32_t kStoreSize = 200000;
  static constexpr uint32_t kCopyBufferSize = 60000;
  static constexpr uint32_t kPathBufferSize = 256;
  // Free storage kept back when the copies are made.
  static constexpr uint32_t kStorageReserve = 25000;

  DXmlWordSession() = default;
  ~DXmlWordSession();
  DXmlWordSession(const DXmlWordSession&) = delete;
  DXmlWordSession& operator=(const DXmlWordSession&) = delete;

  void Bind(IPlatformModelExtender* platform, const char* prefix) {
    platform_ = platform;
    prefix_ = prefix;
  }

  // The main part name found by the package check (the session owns it).
  void SetMainPartName(char* name);
  const char* GetPartName(uint32_t part) const {
    return part < kPartNameCount ? part_names_[part] : nullptr;
  }
  // The name of a part the model makes for a package without it (the session owns it).
  void SetPartName(uint32_t part, char* name);
  // The stream of a copy the model makes (the session holds the reference).
  void SetPartStream(uint32_t index, IQrnFileStream* stream);

  // present: the package store's archive, a non-empty saved state and the change journal
  // exist, so that the session can be taken up again.
  QRESULT OpenSessionFiles(uint32_t* present);
  // Fresh copies of the known parts.  A part whose size does not fit in what the free storage
  // leaves is refused with modelErrLowStorage before its copy is begun.
  QRESULT ExtractPackage(DXmlPackageReader* reader);
  QRESULT CreateTableStream();
  QRESULT ReopenSessionCopies();
  QRESULT CloseSessionFiles(uint32_t delete_files);
  QRESULT DeleteSessionFiles(uint32_t keep);
  // Reads the styles, theme, font table, numbering, settings, note and comment part names from
  // the main relationships part; folder is the main part's folder.
  QRESULT ReadMainRelationships(IQrnStream* stream, const char* folder);
  // The main part's folder followed by the file name (new[]; null when out of memory).
  char* MakeSiblingPartName(const char* file_name) const;

  DPZFile* GetPackageStore() const { return store_; }
  IQrnFileStream* GetPartStream(uint32_t index) const {
    return index < kPartStreamCount ? streams_[index] : nullptr;
  }
  DStream* GetTableStream() const { return table_stream_; }

  // Note numbering: footnote and endnote start numbers and number formats (0 decimal,
  // 1 upper Roman, 2 lower Roman, 3 upper letter, 4 lower letter, 5 ordinal).
  uint16_t note_numbering[4] = {1, 1, 0, 2};

 private:
  QRESULT ExtractPartCopy(DXmlPackageReader* reader, const char* part_name, const char* copy_name,
                          IQrnFileStream** stream, uint8_t* buffer, uint32_t buffer_size);
  // The main part's folder from its relationships name (new[]).
  char* MainPartFolder() const;
  void ReleaseStreams();

  IPlatformModelExtender* platform_ = nullptr;
  const char* prefix_ = "";
  char* part_names_[kPartNameCount] = {};
  DPZFile* store_ = nullptr;
  IQrnFileStream* streams_[kPartStreamCount] = {};
  DStream* table_stream_ = nullptr;
  uint64_t copy_budget_ = UINT64_MAX;
};

}  // namespace word
