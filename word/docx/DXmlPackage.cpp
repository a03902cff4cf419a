// The package check, the package reader, part names and entry copies.
#include "word/docx/DXmlPackage.h"

#include "word/model/ModelErrors.h"

#include <minizip/unzip.h>

#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "common/DXmlTokenizer.h"
#include "common/IQrnStream.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlText.h"
#include "word/model/DWordModelBase.h"

namespace word {

namespace {

constexpr char kOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr char kMainContentType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr char kMacroMainContentType[] = "application/vnd.ms-word.document.macroEnabled.main+xml";
constexpr uint32_t kCheckBuffer = 4096;

// An entry whose bytes or check value are damaged is the package's damage, told in the model's
// own code; the zip layer's other codes pass unchanged.
QRESULT ZipCode(int result) {
  if (result == UNZ_CRCERROR || result == UNZ_BADZIPFILE || result == Z_DATA_ERROR) return modelErrBadData;
  return result == UNZ_OK ? kOk : static_cast<QRESULT>(result);
}

bool ValueIs(const DXmlAttribute* attribute, const char* text) {
  size_t length = std::strlen(text);
  return attribute != nullptr && attribute->valueLength == length &&
         std::memcmp(attribute->value, text, length) == 0;
}

// The tokenizer's input from the archive's open entry.
QRESULT ReadXmlFromEntry(void* context, uint32_t count, uint8_t* buffer, uint32_t* read) {
  int n = ::unzReadCurrentFile(static_cast<unzFile>(context), buffer, count);
  if (n < 0) return ZipCode(n);
  *read = static_cast<uint32_t>(n);
  return kOk;
}

// Tokenizes the entry, handing each start or empty tag to visit with its name without the
// prefix the root binds to the part's namespace `uri` (tags of other prefixes are passed
// over), until visit returns true.  The result: 0 when visit stopped the scan, the
// tokenizer's or the archive's code otherwise (xmlResultEndOfInput at the entry's end).
template <typename Visit>
QRESULT ScanEntry(qrnzip::UnzHandle* archive, const char* name, const char* uri, Visit visit) {
  DXmlTokenizer tokenizer;
  QRESULT result = StartEntryTokenizer(archive, name, &tokenizer);
  if (result == docxErrNoEntry) return docxErrNotPackage;
  if (result != kOk) return result;
  DXmlToken token;
  bool rooted = false;
  std::string prefix, local;
  while (result == kOk && (result = tokenizer.NextToken(&token)) == kOk) {
    if (token.kind != xmlKindStartTag && token.kind != xmlKindEmptyTag) continue;
    // A root of another namespace leaves the names as they stand.
    if (!rooted) {
      rooted = true;
      if (!XmlPackageRoot(&token, uri, &prefix, &local)) prefix.clear();
    }
    std::string element(token.text, token.textLength);
    if (!prefix.empty()) {
      if (element.compare(0, prefix.size() + 1, prefix + ":") != 0) continue;
      element.erase(0, prefix.size() + 1);
    }
    if (visit(token, element.c_str())) break;
  }
  ::unzCloseCurrentFile(archive->file);
  return result;
}

}  // namespace

QRESULT StartEntryTokenizer(qrnzip::UnzHandle* archive, const char* name, DXmlTokenizer* tokenizer) {
  int zip = qrnzip::unzLocateFile(archive, name, 1);
  if (zip == UNZ_END_OF_LIST_OF_FILE) return docxErrNoEntry;
  if (zip == UNZ_OK) zip = ::unzOpenCurrentFile(archive->file);
  if (zip != UNZ_OK) return ZipCode(zip);
  if (tokenizer->Start(ReadXmlFromEntry, archive->file) != kOk) {
    ::unzCloseCurrentFile(archive->file);
    return docxErrOutOfMemory;
  }
  return kOk;
}

void CloseEntry(qrnzip::UnzHandle* archive) { ::unzCloseCurrentFile(archive->file); }

QRESULT DXmlPackageReader::Open(VFile* file) {
  Close();
  context = qrnzip::ZipVFileContext();
  context.file = file;
  qrnzip::FillZipVFileFuncs(&funcs, &context);
  archive = qrnzip::unzOpen2("vfile:", &funcs);
  if (archive == nullptr) return docxErrNotPackage;
  // Parts are located by the name index, not by walking the directory.
  int zip = qrnzip::unzBuildNameIndex(archive);
  if (zip != UNZ_OK) {
    Close();
    return docxErrNotPackage;
  }
  return kOk;
}

void DXmlPackageReader::Close() {
  if (archive != nullptr) qrnzip::unzClose(archive);
  archive = nullptr;
}

QRESULT CheckWordPackage(VFile* file) {
  if (file == nullptr) return docxErrNotPackage;
  DXmlPackageReader reader;
  QRESULT result = reader.Open(file);
  if (result != kOk) return result;
  result = file->SetBufferSize(kCheckBuffer);
  if (result == kOk) result = FindMainDocumentPart(reader.archive, nullptr);
  return result;
}

QRESULT CheckEntryWhole(qrnzip::UnzHandle* archive, const char* name) {
  int zip = qrnzip::unzLocateFile(archive, name, 1);
  if (zip == UNZ_END_OF_LIST_OF_FILE) return kOk;
  if (zip == UNZ_OK) zip = ::unzOpenCurrentFile(archive->file);
  if (zip != UNZ_OK) return ZipCode(zip);
  uint8_t buffer[4096];
  int read = 0;
  while ((read = ::unzReadCurrentFile(archive->file, buffer, sizeof buffer)) > 0) {
  }
  // The check value is compared at the close.
  const int closed = ::unzCloseCurrentFile(archive->file);
  return ZipCode(read < 0 ? read : closed);
}

QRESULT FindMainDocumentPart(qrnzip::UnzHandle* archive, char** main_part_name) {
  if (main_part_name != nullptr) *main_part_name = nullptr;
  if (archive == nullptr) return docxErrNotPackage;
  char* name = nullptr;
  bool no_memory = false;
  QRESULT result = ScanEntry(archive, "_rels/.rels", kXmlRelationshipsNamespace,
                             [&](const DXmlToken& token, const char* element) {
    if (std::strcmp(element, "Relationship") != 0) return false;
    if (!ValueIs(FindXmlAttributeEntry(&token, "Type"), kOfficeDocumentType)) return false;
    const DXmlAttribute* target = FindXmlAttributeEntry(&token, "Target");
    if (target == nullptr) return false;
    // The package format allows a target from the package's root: "/word/document.xml".
    const char* value = target->value;
    uint32_t length = target->valueLength;
    if (length != 0 && value[0] == '/') ++value, --length;
    name = new (std::nothrow) char[length + 1];
    if (name == nullptr) {
      no_memory = true;
      return true;
    }
    std::memcpy(name, value, length);
    name[length] = 0;
    return true;
  });
  if (no_memory) return docxErrOutOfMemory;
  if (name == nullptr) {
    return result == kOk || result == xmlResultEndOfInput ? docxErrNotPackage : result;
  }
  // An Override for the part decides; without one the Default for its extension does (the
  // package format allows either, and some writers give the main part only a Default).
  bool accepted = false;
  bool by_default = false;
  size_t name_length = std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  const char* extension = dot != nullptr && std::strchr(dot, '/') == nullptr ? dot + 1 : "";
  auto main_type = [](const DXmlAttribute* type) {
    return ValueIs(type, kMainContentType) || ValueIs(type, kMacroMainContentType);
  };
  result = ScanEntry(archive, "[Content_Types].xml", kXmlContentTypesNamespace,
                     [&](const DXmlToken& token, const char* element) {
    if (std::strcmp(element, "Default") == 0) {
      const DXmlAttribute* ext = FindXmlAttributeEntry(&token, "Extension");
      if (ext != nullptr && *extension != 0 && ext->valueLength == std::strlen(extension) &&
          strncasecmp(ext->value, extension, ext->valueLength) == 0) {
        by_default = main_type(FindXmlAttributeEntry(&token, "ContentType"));
      }
      return false;
    }
    if (std::strcmp(element, "Override") != 0) return false;
    const DXmlAttribute* part = FindXmlAttributeEntry(&token, "PartName");
    if (part == nullptr || part->valueLength != name_length + 1 || part->value[0] != '/' ||
        std::memcmp(part->value + 1, name, name_length) != 0) {
      return false;
    }
    accepted = main_type(FindXmlAttributeEntry(&token, "ContentType"));
    // The part's own Override ends the scan, accepted or not.
    by_default = false;
    return true;
  });
  if (result == xmlResultEndOfInput && by_default) accepted = true;
  if (accepted) {
    result = kOk;
  } else if (result == kOk || result == xmlResultEndOfInput) {
    result = docxErrNotPackage;
  }
  if (result == kOk && main_part_name != nullptr) {
    *main_part_name = name;
  } else {
    delete[] name;
  }
  return result;
}

char* MakeRelationshipsPartName(const char* part_name) {
  size_t length = std::strlen(part_name);
  char* out = new (std::nothrow) char[length + 12];
  if (out == nullptr) return nullptr;
  if (length == 0) {
    out[0] = 0;
    return out;
  }
  const char* slash = std::strrchr(part_name, '/');
  size_t folder = slash != nullptr ? static_cast<size_t>(slash - part_name) + 1 : 0;
  std::memcpy(out, part_name, folder);
  std::memcpy(out + folder, "_rels/", 6);
  std::memcpy(out + folder + 6, part_name + folder, length - folder);
  std::memcpy(out + length + 6, ".rels", 6);
  return out;
}

char* GetRelationshipsSourceFolder(const char* relationships_name) {
  const char* slash = std::strrchr(relationships_name, '/');
  size_t folder = 0;
  // "_rels" and its "/" are the last 6 characters before the name; the folder's own "/" stays.
  if (slash != nullptr && slash - relationships_name >= 6) {
    folder = static_cast<size_t>(slash - relationships_name) - 5;
  }
  char* out = new (std::nothrow) char[folder + 1];
  if (out == nullptr) return nullptr;
  std::memcpy(out, relationships_name, folder);
  out[folder] = 0;
  return out;
}

char* ResolvePartName(const char* folder, const char* target, uint32_t target_length) {
  size_t folder_length = std::strlen(folder);
  if (target_length != 0 && target[0] == '/') {
    ++target;
    --target_length;
    folder_length = 0;
  }
  char* out = new (std::nothrow) char[folder_length + target_length + 1];
  if (out == nullptr) return nullptr;
  std::memcpy(out, folder, folder_length);
  std::memcpy(out + folder_length, target, target_length);
  out[folder_length + target_length] = 0;
  return out;
}

QRESULT CopyZipEntryToStream(qrnzip::UnzHandle* archive, IQrnStream* stream,
                             const char* part_name, uint8_t* buffer, uint32_t buffer_size,
                             uint64_t* budget) {
  int zip = qrnzip::unzLocateFile(archive, part_name, 1);
  if (zip != UNZ_OK) return ZipCode(zip);
  unz_file_info info;
  zip = ::unzGetCurrentFileInfo(archive->file, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (zip != UNZ_OK) return ZipCode(zip);
  // The inflater stops at the size the directory gives, so the check bounds what is written.
  if (budget != nullptr) {
    if (info.uncompressed_size > *budget) return modelErrLowStorage;
    *budget -= info.uncompressed_size;
  }
  zip = ::unzOpenCurrentFile(archive->file);
  if (zip != UNZ_OK) return ZipCode(zip);
  QRESULT result = kOk;
  for (;;) {
    int read = ::unzReadCurrentFile(archive->file, buffer, buffer_size);
    if (read <= 0) {
      if (read < 0) result = ZipCode(read);
      break;
    }
    uint32_t written = 0;
    result = stream->Write(static_cast<uint32_t>(read), buffer, &written);
    if (result == kOk && written != static_cast<uint32_t>(read)) result = vfileErrOutOfStorageSpace;
    if (result != kOk) break;
  }
  // A damaged entry (its check value wrong) shows only at its close.
  int closed = ::unzCloseCurrentFile(archive->file);
  if (result == kOk) result = ZipCode(closed);
  return result;
}

}  // namespace word
