// DXmlWordModel: saving the session copies back into the package.  The new package is built
// whole in a session file: the twelve entries the model keeps (the main part from the package
// store, the relationships, note, comment, styles, font-table and numbering copies and the
// content types) are deflated anew, every other entry is copied as it is stored (its
// compressed bytes, check value, time and extra fields), in the order of the old directory.
// Only when that archive is closed does it take the target's place, through the host's copy,
// which lands the bytes in a hidden file beside the target and renames it over the target in
// one step: whatever stops the program, the target is the old package or the new one, whole.
// A failure on the way (no memory, a short write, a full volume) leaves the target untouched.
#include <minizip/unzip.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "common/DXmlTokenizer.h"
#include "common/GeneralErrors.h"
#include "common/IQrnShiftStream.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "common/VFileStream.h"
#include "common/ZipArchive.h"
#include "host/files/Files.h"
#include "word/docx/DPZFile.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/DXmlWordModelSave.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlText.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

constexpr char kContentTypesName[] = "[Content_Types].xml";
constexpr char kContentTypesCopy[] = "XMLContentTypes.xml";
constexpr char kSavedPackage[] = "XMLSavedPackage.zip";
constexpr char kNumberingType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
constexpr char kFontTableType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml";
constexpr uint32_t kContentTypesBuffer = 1024;
constexpr uint32_t kPartNameLimit = 256;
// Room for an entry's name, extra fields and comment as the directory gives them.
constexpr uint32_t kFieldLimit = 0x10000;

// The storage-full codes of the system become the file layer's.
QRESULT StorageCode(QRESULT result) {
  return result == QRESULT{ERROR_DISK_FULL} ? QRESULT{vfileErrOutOfStorageSpace} : result;
}

QRESULT ZipResult(int zip, const SaveIoContext& io) {
  if (zip == ZIP_OK) return kOk;
  if (zip == ZIP_PARAMERROR) return generalErrInvalidParameter;
  // An I/O failure is what the file underneath answered to the first write that failed.
  if (zip == ZIP_ERRNO && io.first_failure != kOk) return StorageCode(io.first_failure);
  return static_cast<QRESULT>(zip);
}

uLong ZCALLBACK RecordingWrite(voidpf context, voidpf stream, const void* buffer, uLong size) {
  const uLong written = qrnzip::ZipVFileWrite(context, stream, buffer, size);
  auto* io = static_cast<SaveIoContext*>(static_cast<qrnzip::ZipVFileContext*>(context));
  if (written != size && io->first_failure == kOk) {
    // A short write that the file reports as success is a full volume.
    io->first_failure = io->last_result != kOk && io->last_result != qrnzip::kZipRefused
                            ? io->last_result
                            : QRESULT{vfileErrOutOfStorageSpace};
  }
  return written;
}

// One entry of the new package the model writes from a stream.
struct SavedEntry {
  const char* name = nullptr;
  IQrnStream* stream = nullptr;
  bool written = false;
};

// The stream's position, put back when the save is done with it: the part objects read through
// the same streams.
class PositionKeeper {
 public:
  explicit PositionKeeper(IQrnStream* stream) : stream_(stream) {
    if (stream_ != nullptr && stream_->Tell(&position_) != kOk) stream_ = nullptr;
  }
  ~PositionKeeper() {
    if (stream_ != nullptr) stream_->Seek(static_cast<int32_t>(position_), 0);
  }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  IQrnStream* stream_;
  uint32_t position_ = 0;
};

// The current entry of the source copied into the new archive as it is stored.
QRESULT CopyStoredEntry(qrnzip::UnzHandle* source, qrnzip::ZipHandle* archive,
                        const SaveIoContext& context, const char* name,
                        const unz_file_info& info, uint8_t* fields, uint8_t* buffer,
                        uint32_t buffer_size) {
  // The directory's extra field and comment (the name was read already).
  uint8_t* central_extra = fields;
  char* comment = reinterpret_cast<char*>(fields + kFieldLimit);
  // An encrypted entry cannot be written again as stored through the zip layer (its flag
  // would be lost and its bytes read as plain): the save is refused, the package kept.
  if (info.flag & 1) return docxErrEncryptedEntry;
  unz_file_info again;
  int zip = ::unzGetCurrentFileInfo(source->file, &again, nullptr, 0, central_extra, kFieldLimit,
                                    comment, kFieldLimit);
  if (zip != UNZ_OK) return static_cast<QRESULT>(zip);
  comment[info.size_file_comment < kFieldLimit ? info.size_file_comment : kFieldLimit - 1] = 0;
  int method = 0;
  int level = 0;
  zip = ::unzOpenCurrentFile2(source->file, &method, &level, 1);
  if (zip != UNZ_OK) return static_cast<QRESULT>(zip);
  uint8_t* local_extra = fields + 2 * kFieldLimit;
  int local_length = ::unzGetLocalExtrafield(source->file, local_extra, kFieldLimit);
  if (local_length < 0) {
    ::unzCloseCurrentFile(source->file);
    return static_cast<QRESULT>(local_length);
  }
  zip_fileinfo stamp = {};
  stamp.dosDate = info.dosDate;
  stamp.internal_fa = info.internal_fa;
  stamp.external_fa = info.external_fa;
  zip = qrnzip::zipOpenNewFileInZip3(
      archive, name, &stamp, local_extra, static_cast<uInt>(local_length), central_extra,
      static_cast<uInt>(info.size_file_extra), comment[0] != 0 ? comment : nullptr, method, level,
      1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0);
  QRESULT result = ZipResult(zip, context);
  while (result == kOk) {
    int read = ::unzReadCurrentFile(source->file, buffer, buffer_size);
    if (read < 0) result = static_cast<QRESULT>(read);
    if (read <= 0) break;
    result = ZipResult(qrnzip::zipWriteInFileInZip(archive, buffer, static_cast<unsigned>(read)),
                       context);
  }
  ::unzCloseCurrentFile(source->file);
  if (result == kOk) {
    result = ZipResult(qrnzip::zipCloseFileInZipRaw(archive, info.uncompressed_size, info.crc),
                       context);
  }
  return result;
}

// Notes which of the numbering and font-table content types the copy has and inserts an
// Override for each part that lacks one before "</Types>", numbering first.
QRESULT CompleteContentTypes(IQrnShiftStream* copy, const char* numbering, const char* fonts) {
  QRESULT result = copy->Seek(0, 0);
  if (result != kOk) return result;
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(ReadXmlFromStream, copy) != kOk) return docxErrOutOfMemory;
  bool has_numbering = false;
  bool has_fonts = false;
  bool rooted = false;
  std::string prefix, local;
  DXmlToken token;
  while ((result = tokenizer.NextToken(&token)) == kOk) {
    if (!rooted && token.kind == xmlKindStartTag) {
      rooted = true;
      if (!XmlPackageRoot(&token, kXmlContentTypesNamespace, &prefix, &local)) prefix.clear();
    }
    if (XmlTokenIsIn(&token, xmlKindEmptyTag, prefix, "Override")) {
      const DXmlAttribute* type = FindXmlAttributeEntry(&token, "ContentType");
      if (type == nullptr) continue;
      auto is = [&](const char* text) {
        return type->valueLength == std::strlen(text) &&
               std::memcmp(type->value, text, type->valueLength) == 0;
      };
      has_numbering = has_numbering || is(kNumberingType);
      has_fonts = has_fonts || is(kFontTableType);
      continue;
    }
    if (!XmlTokenIsIn(&token, xmlKindEndTag, prefix, "Types")) continue;
    const uint32_t end_tag = token.start;
    result = copy->Seek(static_cast<int32_t>(end_tag), 0);
    if (result == kOk && !has_numbering && numbering != nullptr) {
      result = AppendContentTypeOverride(copy, numbering, kNumberingType, prefix);
    }
    if (result == kOk && !has_fonts && fonts != nullptr) {
      result = AppendContentTypeOverride(copy, fonts, kFontTableType, prefix);
    }
    return result;
  }
  // A content-types part without its end is not one this save can extend.
  return result == xmlResultEndOfInput ? docxErrNotPackage : result;
}

}  // namespace

QRESULT AppendContentTypeOverride(IQrnShiftStream* stream, const char* part_name,
                                  const char* content_type, const std::string& prefix) {
  if (stream == nullptr || part_name == nullptr || content_type == nullptr) {
    return generalErrInvalidParameter;
  }
  const size_t length = std::strlen(part_name);
  // "/" and the name must fit the 256 bytes a part name is given here, with its end.
  if (length == 0 || length + 2 > kPartNameLimit) return generalErrInvalidParameter;
  char name[kPartNameLimit];
  name[0] = '/';
  std::memcpy(name + 1, part_name, length + 1);
  XmlElementRecord record;
  const std::string element = XmlPrefixedName(prefix, "Override");
  QRESULT result =
      record.SetName(element.c_str(), static_cast<uint32_t>(element.size()), xmlKindEmptyTag);
  if (result == kOk) {
    result = record.SetAttribute("PartName", 8, name, static_cast<uint32_t>(length + 1));
  }
  if (result == kOk) {
    result = record.SetAttribute("ContentType", 11, content_type,
                                 static_cast<uint32_t>(std::strlen(content_type)));
  }
  if (result != kOk) return docxErrOutOfMemory;
  uint8_t* bytes = nullptr;
  uint32_t count = 0;
  result = record.FormatOwnKind(&bytes, &count);
  if (result != kOk) return docxErrOutOfMemory;
  // The next Override goes after this one, whether or not the stream's insertion moves on.
  uint32_t position = 0;
  result = stream->Tell(&position);
  if (result == kOk) result = stream->Insert(count, bytes);
  if (result == kOk) result = stream->Seek(static_cast<int32_t>(position + count), 0);
  std::free(bytes);
  return result;
}

void FillSaveIoFuncs(qrnzip::ZipFileFuncs* table, SaveIoContext* context) {
  qrnzip::FillZipVFileFuncs(table, context);
  table->write = RecordingWrite;
}

QRESULT WriteStreamAsZipEntry(qrnzip::ZipHandle* archive, IQrnStream* stream, const char* name,
                              const SaveIoContext* context) {
  if (archive == nullptr || stream == nullptr || name == nullptr) return generalErrInvalidParameter;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kEntryBuffer]);
  if (buffer == nullptr) return docxErrOutOfMemory;
  const SaveIoContext none;
  const SaveIoContext& io = context != nullptr ? *context : none;
  PositionKeeper keeper(stream);
  QRESULT result = stream->Seek(0, 0);
  if (result != kOk) return result;
  int zip = qrnzip::zipOpenNewFileInZip3(archive, name, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 1, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                         Z_DEFAULT_STRATEGY, nullptr, 0);
  result = ZipResult(zip, io);
  while (result == kOk) {
    uint32_t read = 0;
    result = stream->Read(kEntryBuffer, buffer.get(), &read);
    if (result != kOk || read == 0) break;
    result = ZipResult(qrnzip::zipWriteInFileInZip(archive, buffer.get(), read), io);
  }
  if (result == kOk) return ZipResult(qrnzip::zipCloseFileInZip(archive), io);
  return result;
}

void DXmlWordModel::DeleteSaveFiles() {
  for (const char* name : {kSavedPackage, kContentTypesCopy}) {
    VFile file;
    uint8_t exists = 0;
    if (SetSessionPath(GetPlatform(), &file, name, GetSessionPrefix()) == kOk &&
        file.Exists(&exists) == kOk && exists) {
      file.Delete();
    }
  }
}

QRESULT PackageChecksum(VFile* file, uint32_t* checksum) {
  if (file == nullptr || checksum == nullptr) return generalErrInvalidParameter;
  *checksum = 0;
  VFile reader;
  QRESULT result = reader.SetPathFrom(*file);
  if (result == kOk) result = reader.Open(1);
  if (result != kOk) return result;
  constexpr uint32_t kTail = 65536;
  uint32_t size = 0;
  result = reader.GetSize(&size);
  const uint32_t tail = size < kTail ? size : kTail;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[tail + 4]);
  if (result == kOk && bytes == nullptr) result = docxErrOutOfMemory;
  uint32_t got = 0;
  if (result == kOk) result = reader.SeekTo(size - tail);
  if (result == kOk) result = reader.Read(tail, bytes.get() + 4, &got);
  reader.Close();
  if (result != kOk) return result;
  if (got != tail) return docxErrNotPackage;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(size >> (8 * i));
  uint32_t sum = static_cast<uint32_t>(::crc32(0L, bytes.get(), tail + 4));
  if (sum < 2) sum += 2;
  *checksum = sum;
  return kOk;
}

QRESULT DXmlWordModel::SaveToFile(VFile* target, uint32_t, uint32_t* saved) {
  if (target == nullptr) return generalErrInvalidParameter;
  const char* main = session_.GetPartName(kPartMainDocument);
  DPZFile* store = session_.GetPackageStore();
  if (main == nullptr || store == nullptr) return docxErrNotPackage;
  IPlatformModelExtender* platform = GetPlatform();
  session_.Bind(platform, GetSessionPrefix());

  // The twelve entries, in the order the model knows them.
  std::unique_ptr<char[]> relationship_names[4];
  const char* owners[4] = {main, session_.GetPartName(kPartFootnotes),
                           session_.GetPartName(kPartEndnotes),
                           session_.GetPartName(kPartComments)};
  for (uint32_t i = 0; i < 4; ++i) {
    if (owners[i] == nullptr) continue;
    relationship_names[i].reset(MakeRelationshipsPartName(owners[i]));
    if (relationship_names[i] == nullptr) return docxErrOutOfMemory;
  }
  SavedEntry entries[kSavedEntryCount];
  entries[0] = {main, store};
  entries[1] = {relationship_names[0].get(), session_.GetPartStream(kStreamMainRelationships)};
  entries[2] = {owners[1], session_.GetPartStream(kStreamFootnotes)};
  entries[3] = {relationship_names[1].get(), session_.GetPartStream(kStreamFootnotesRelationships)};
  entries[4] = {owners[2], session_.GetPartStream(kStreamEndnotes)};
  entries[5] = {relationship_names[2].get(), session_.GetPartStream(kStreamEndnotesRelationships)};
  entries[6] = {owners[3], session_.GetPartStream(kStreamComments)};
  entries[7] = {relationship_names[3].get(), session_.GetPartStream(kStreamCommentsRelationships)};
  entries[8] = {session_.GetPartName(kPartStyles), session_.GetPartStream(kStreamStyles)};
  entries[9] = {session_.GetPartName(kPartFontTable), session_.GetPartStream(kStreamFontTable)};
  entries[10] = {session_.GetPartName(kPartNumbering), session_.GetPartStream(kStreamNumbering)};
  // A part without a name or a copy is left as the package has it.
  for (uint32_t i = 0; i < kSavedEntryCount - 1; ++i) {
    if (entries[i].name == nullptr || entries[i].stream == nullptr) entries[i] = SavedEntry();
  }

  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kEntryBuffer]);
  std::unique_ptr<uint8_t[]> fields(new (std::nothrow) uint8_t[4 * kFieldLimit]);
  if (buffer == nullptr || fields == nullptr) return docxErrOutOfMemory;

  // The package as it stands on disk is the source of every entry the model does not keep.
  reader_.Close();
  target->Close();
  VFile source_file;
  QRESULT result = source_file.SetPathFrom(*target);
  if (result != kOk) return result;
  DXmlPackageReader source;
  result = source.Open(&source_file);
  if (result != kOk) return result;

  // The content types, completed for a numbering or font-table part the model made.
  VFile types_file;
  auto* types = new (std::nothrow) VFileStream;
  if (types == nullptr) return docxErrOutOfMemory;
  result = CreateSessionTempFile(platform, &types_file, kContentTypesCopy, GetSessionPrefix());
  if (result == kOk) result = types->Open(&types_file, 1);
  if (result == kOk) {
    result = CopyZipEntryToStream(source.archive, types, kContentTypesName, buffer.get(),
                                  kContentTypesBuffer);
  }
  if (result == kOk) {
    result = CompleteContentTypes(types, entries[10].name, entries[9].name);
  }
  entries[11] = {kContentTypesName, types};

  // The new package, built whole in the session folder.
  VFile built;
  SaveIoContext context;
  qrnzip::ZipFileFuncs funcs;
  qrnzip::ZipHandle* archive = nullptr;
  if (result == kOk) result = SetSessionPath(platform, &built, kSavedPackage, GetSessionPrefix());
  if (result == kOk) {
    context.file = &built;
    FillSaveIoFuncs(&funcs, &context);
    archive = qrnzip::zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &funcs);
    if (archive == nullptr) {
      result = context.last_result != kOk && context.last_result != qrnzip::kZipRefused
                   ? StorageCode(context.last_result)
                   : QRESULT{docxErrOpenForWriting};
    }
  }
  // Every entry in the old directory's order: the model's own written anew where they stood,
  // the others copied as they are stored.
  int zip = result == kOk ? ::unzGoToFirstFile(source.archive->file) : UNZ_OK;
  while (result == kOk && zip == UNZ_OK) {
    char* name = reinterpret_cast<char*>(fields.get() + 3 * kFieldLimit);
    unz_file_info info;
    zip = ::unzGetCurrentFileInfo(source.archive->file, &info, name, kFieldLimit, nullptr, 0,
                                  nullptr, 0);
    if (zip != UNZ_OK) break;
    SavedEntry* own = nullptr;
    for (SavedEntry& entry : entries) {
      if (entry.name != nullptr && std::strcmp(entry.name, name) == 0) own = &entry;
    }
    if (own != nullptr && own->written) {
      // A second entry of a name the model writes: the package keeps one.
    } else if (own != nullptr) {
      result = WriteStreamAsZipEntry(archive, own->stream, own->name, &context);
      own->written = true;
    } else {
      result = CopyStoredEntry(source.archive, archive, context, name, info, fields.get(),
                               buffer.get(), kEntryBuffer);
    }
    if (result == kOk) zip = ::unzGoToNextFile(source.archive->file);
  }
  if (result == kOk && zip != UNZ_END_OF_LIST_OF_FILE) result = static_cast<QRESULT>(zip);
  // Parts the package did not have yet (a font table or numbering the model made).
  for (SavedEntry& entry : entries) {
    if (result != kOk) break;
    if (entry.name == nullptr || entry.written) continue;
    result = WriteStreamAsZipEntry(archive, entry.stream, entry.name, &context);
    entry.written = true;
  }
  if (archive != nullptr) {
    // zipClose frees the handle whatever it answers.
    const QRESULT closed = ZipResult(qrnzip::zipClose(archive, nullptr), context);
    if (result == kOk) result = closed;
  }
  built.Close();
  source.Close();
  source_file.Close();

  // The new package's identity goes with the session once the save is through.
  uint32_t built_sum = 1;
  if (result == kOk) result = PackageChecksum(&built, &built_sum);
  // The whole new package takes the target's place in one step; a hold on the target would
  // refuse that.
  if (result == kOk && HoldsPackage(target)) package_hold_.Close();
  if (result == kOk) {
    WCHAR built_path[MAX_PATH + 1];
    WCHAR target_path[MAX_PATH + 1];
    result = built.GetPathParts(built_path, nullptr);
    if (result == kOk) result = target->GetPathParts(target_path, nullptr);
    if (result == kOk && !CopyFileW(built_path, target_path, FALSE)) {
      const DWORD error = GetLastError();
      result = StorageCode(error != ERROR_SUCCESS ? QRESULT{error} : QRESULT{ERROR_GEN_FAILURE});
    }
  }
  if (built.GetPath() != nullptr && built.GetPath()[0] != 0) built.Delete();
  types->Release();
  CloseSessionTempFile(platform, &types_file, 1);
  if (result == kOk && saved != nullptr) *saved = built_sum;
  return result;
}

void DXmlWordModel::HoldPackage() {
  package_hold_.Close();
  if (GetFile() == nullptr || package_hold_.SetPathFrom(*GetFile()) != kOk) return;
  // No hold only takes away the save of a package whose file went.
  if (package_hold_.Open(1) != kOk) package_hold_.Close();
}

bool DXmlWordModel::HoldsPackage(const VFile* file) const {
  uint8_t held = 0;
  package_hold_.IsOpen(&held);
  if (!held || file == nullptr || file->GetPath() == nullptr) return held != 0 && file == nullptr;
  const WCHAR* a = package_hold_.GetPath();
  const WCHAR* b = file->GetPath();
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

void DXmlWordModel::LetHoldGoFor(VFile* file) {
  uint8_t exists = 0;
  if (HoldsPackage(file) && file->Exists(&exists) == kOk && exists) package_hold_.Close();
}

// After a save the package on disk is the one to hold; after a failed one the hold stays, or is
// taken again where the save let it go (the file at its path is then the old package whole).
QRESULT DXmlWordModel::SaveDocument(VFile* target, uint32_t flag) {
  // The save opens its file for writing, which the hold refuses: the hold is let go unless the
  // file went, where it is what the package is made again from.
  LetHoldGoFor(target);
  const QRESULT result = DWordModelBase::SaveDocument(target, flag);
  if (target == GetFile() && !IsSavingAs() && (result == kOk || !HoldsPackage(nullptr))) {
    HoldPackage();
  }
  return result;
}

QRESULT DXmlWordModel::SaveAs(VFile* target, uint32_t delete_old) {
  // Save As onto the document's own name replaces the held file.
  LetHoldGoFor(target);
  const QRESULT result = DWordModelBase::SaveAs(target, delete_old);
  if (result == kOk || !HoldsPackage(nullptr)) HoldPackage();
  return result;
}

// The document's file went while it was open: the package held since the open (or the last
// save) is copied whole into a file beside the target, which then takes the target's place;
// the save then writes the session's parts over that copy as over the package.
QRESULT DXmlWordModel::WriteSessionDocument(VFile* target) {
  if (target == nullptr || target->GetPath() == nullptr) return generalErrInvalidParameter;
  const bool held = HoldsPackage(nullptr);
  // Without the package the entries the model does not keep (pictures, settings, themes) are
  // nowhere: no whole package can be written.
  if (!held) return vfileErrFileNotFound;
  VFile staged;
  QRESULT result = staged.CreateBeside(target->GetPath());
  if (result != kOk) return StorageCode(result);
  result = package_hold_.CopyTo(&staged);
  if (result == kOk) result = staged.Close();
  // The copy takes the held file's place; the save holds what it writes.
  if (result == kOk && HoldsPackage(target)) package_hold_.Close();
  if (result == kOk) result = target->Close();
  if (result == kOk && !CopyFileW(staged.GetPath(), target->GetPath(), FALSE)) {
    const DWORD error = GetLastError();
    result = error != ERROR_SUCCESS ? QRESULT{error} : QRESULT{ERROR_GEN_FAILURE};
  }
  staged.Delete();
  return StorageCode(result);
}

}  // namespace word
