// The part store: the working state of every part the Open XML presentation model has opened.
// Each entry has a part stream (a window of the document zip, or an edit stream over a working
// copy), the part's change file, and, while nobody uses a modified part, its content in the
// session archive "archive.qrn". The store knows which parts differ from the document file
// (what a save writes), keeps the parts created in a change step in "insertArchive.qrn", and
// writes its table to "TempFileCache.qrn" when the session is suspended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "common/VFile.h"
#include "common/ZipFileAccess.h"
#include "slides/pptx/IXmlChangeFiles.h"
#include "slides/pptx/XmlPartErrors.h"

class IQrnShiftStream;
class IQrnStream;

namespace qrnzip {
struct UnzHandle;
struct ZipHandle;
}  // namespace qrnzip

namespace slides {

class DPptSavedState;
class DXmlStream;
class IPlatformExtender;

constexpr char kArchiveName[] = "archive.qrn";
constexpr char kInsertArchiveName[] = "insertArchive.qrn";
constexpr char kTempFileCacheName[] = "TempFileCache.qrn";
constexpr char kChangeArchiveName[] = "changeArchive.qrn";

class DXmlPartStore : public IXmlChangeFiles {
 public:
  enum : uint16_t { kFree = 0, kArchived = 1, kIdle = 2, kInUse = 3 };
  enum : uint16_t { kFlagNew = 1 };
  static constexpr uint32_t kBufferSize = 60000;
  // Part names live in 256-byte slots (and come back through 255-byte buffers): longer ones
  // are refused, never cut.
  static constexpr size_t kMaxPartName = 255;
  static constexpr uint32_t kNoCursor = 0x7FFE7FFE;

  struct Entry {
    uint16_t state = kFree;
    uint16_t flags = 0;
    uint32_t number = 0;
    std::string name;
    DXmlStream* stream = nullptr;
    VFile* change_file = nullptr;
  };

  DXmlPartStore();
  virtual ~DXmlPartStore();
  DXmlPartStore(const DXmlPartStore&) = delete;
  DXmlPartStore& operator=(const DXmlPartStore&) = delete;

  QRESULT InitFresh(IPlatformExtender* platform, VFile* document, qrnzip::UnzHandle* zip,
                    DPptSavedState* saved_state, const char* prefix);
  QRESULT InitResume(IPlatformExtender* platform, VFile* document, qrnzip::UnzHandle* zip,
                     DPptSavedState* saved_state, const char* prefix);
  QRESULT Rebind(VFile* document, qrnzip::UnzHandle* zip);

  // mode 0 reads the part where it lies, mode 1 edits a working copy. The stream is handed
  // out with the store's reference; ReleasePart gives it back.
  QRESULT OpenPart(const char* name, uint32_t mode, DXmlStream** stream);
  QRESULT ReleasePart(IQrnStream* stream);
  // The part's current content with a reference of the caller's own.
  QRESULT GetStreamForRead(const char* name, IQrnStream** stream);
  QRESULT Exists(const char* name, uint8_t* exists);
  // With an empty name one is made from the template; the name used comes back in name.
  QRESULT CreatePart(const char* template_name, DXmlStream** stream, std::string* name);
  QRESULT DuplicatePart(const char* source_name, DXmlStream** stream, std::string* name);
  QRESULT LocateInPackage(const char* name, qrnzip::UnzHandle** reader);
  QRESULT MakeNewPartName(const char* template_name, uint32_t mode, std::string* name);

  QRESULT CreateChangeFile(IQrnShiftStream* stream, VFile** file) override;
  QRESULT GetChangeFile(IQrnShiftStream* stream, VFile** file) override;

  QRESULT OpenArchiveReader();
  void CloseArchiveReader();
  // The next part a save must write, from cursor on. Every output may be null.
  QRESULT NextChangedPart(uint32_t cursor, uint32_t* next, IQrnStream** stream,
                          std::string* temporary_name, const char** part_name, uint8_t* is_new);
  QRESULT EndSave(uint8_t succeeded);
  QRESULT SwapOutAll();
  QRESULT WriteTempFileCache();
  QRESULT FlushAll(uint8_t keep_archives, uint8_t keep_files);
  void Destroy();

  void ClearInsertedNames() { inserted_.clear(); }
  QRESULT WriteInsertedParts();

  QRESULT Compact();
  void HoldCompaction() { compaction_ = 0; }
  QRESULT ResumeCompaction();

  // A session archive is edited on a copy beside it ("archive.qrn.new") that replaces it when
  // whole: a copy left beside its archive by a kill is dropped, a copy left alone is renamed.
  // Init does this; a recovery that reads the archives before it makes a store does it first.
  static QRESULT RecoverArchives(IPlatformExtender* platform, const char* prefix);
  QRESULT AttachChangeArchive(VFile* change_archive);
  void DropChangeListing();

  // For the model and the tests.
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::string>& inserted_names() const { return inserted_; }
  // "xmltmp" + number + ".qrn" or ".chg".
  static std::string TemporaryName(uint32_t number, const char* extension);

 private:
  struct ChangeListing {
    std::string entry;
    std::string part;
  };
  struct SessionZip;

  QRESULT Init(IPlatformExtender* platform, VFile* document, qrnzip::UnzHandle* zip,
               DPptSavedState* saved_state, const char* prefix);
  QRESULT BindSessionFile(VFile* file, const char* base);
  Entry* FindByName(const char* name);
  Entry* FindByStream(const IQrnStream* stream);
  size_t NewEntry();
  void SetEntry(uint16_t state, uint16_t flags, uint32_t number, const std::string& name,
                DXmlStream* stream, VFile* change_file);
  // Closes a stream not handed out, removing its working copy, and releases it.
  void DiscardStream(DXmlStream* stream);
  QRESULT TakeNumber(uint32_t* number);
  QRESULT NewEditStream(uint32_t number, DXmlStream** stream);
  QRESULT OpenPartStream(const char* name, uint32_t mode, uint32_t number, DXmlStream** stream);
  QRESULT ReopenFromArchive(Entry* entry);
  QRESULT RestoreChangeFromArchive(Entry* entry);
  QRESULT RestoreChangeFile(uint32_t number, const std::string& part, DXmlStream* stream,
                            VFile** file);
  QRESULT NewChangeFile(uint32_t number, VFile** file);
  void CloseChangeFile(Entry* entry, uint8_t remove);
  void CloseStream(Entry* entry, uint8_t remove);
  struct ArchiveEdit;
  QRESULT BindArchiveCopy(VFile* copy, const char* base);
  QRESULT BeginArchiveEdit(VFile* archive, const char* base, ArchiveEdit* edit);
  QRESULT EndArchiveEdit(ArchiveEdit* edit, QRESULT result);
  QRESULT ArchiveEntry(qrnzip::ZipHandle* writer, Entry* entry);
  QRESULT ArchiveEntries(uint16_t state);
  QRESULT AddInsertedName(const std::string& name);
  QRESULT ReadTempFileCache(VFile* cache);
  QRESULT ListChangeEntries();
  QRESULT RestoreInsertArchive();
  QRESULT RestoreInsertedPart(qrnzip::UnzHandle* reader, const std::string& name);

  // Zip helpers over the session's archives.
  QRESULT OpenWriter(SessionZip* zip, qrnzip::ZipHandle** writer);
  QRESULT WriteStreamToZip(qrnzip::ZipHandle* writer, const std::string& name, IQrnStream* stream);
  QRESULT ExtractEntry(qrnzip::UnzHandle* reader, const std::string& name, IQrnStream* target);
  QRESULT ExtractEntryToFile(qrnzip::UnzHandle* reader, const std::string& name, VFile* file);
  QRESULT CopyStream(IQrnStream* source, IQrnStream* target);

  VFile* document_ = nullptr;
  qrnzip::UnzHandle* document_zip_ = nullptr;
  std::string prefix_;
  IPlatformExtender* platform_ = nullptr;
  DPptSavedState* saved_state_ = nullptr;
  uint8_t compaction_ = 1;
  std::vector<Entry> entries_;
  std::unique_ptr<uint8_t[]> buffer_;
  VFile archive_file_;  // names "archive.qrn"; every reader and writer opens a VFile of its own
  uint8_t archive_bound_ = 0;
  VFile insert_archive_file_;
  std::vector<std::string> inserted_;
  VFile* change_archive_ = nullptr;
  std::vector<ChangeListing> change_listing_;
  std::unique_ptr<SessionZip> archive_zip_;  // the archive reader of a save
  qrnzip::UnzHandle* archive_reader_ = nullptr;
};

}  // namespace slides
