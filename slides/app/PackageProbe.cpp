// The package probe: a zip whose "_rels/.rels" names an office-document part that
// "[Content_Types].xml" overrides with a presentation content type, or an encrypted package.
#include "slides/app/PackageProbe.h"

#include <minizip/unzip.h>

#include <cstring>
#include <new>
#include <string>

#include "common/DXmlTokenizer.h"
#include "common/Ole.h"
#include "common/VFile.h"
#include "common/ZipFileAccess.h"
#include "common/ZipReader.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {
namespace {

// Answered for a null type pointer as well as for a null file.
constexpr QRESULT kNoFile = 0x07370301;
constexpr uint32_t kProbeBuffer = 4096;
constexpr const char kOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kPresentationTypes[] = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
};

// Feeds the tokenizer from the archive's open entry. A negative zip code passes through unchanged
// and leaves count alone; zero bytes at the entry's end is a success with count 0.
QRESULT ReadEntry(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* archive = static_cast<qrnzip::UnzHandle*>(context);
  int got = ::unzReadCurrentFile(archive->file, buffer, wanted);
  if (got < 0) return static_cast<QRESULT>(got);
  *count = static_cast<uint32_t>(got);
  return kOk;
}

// Compares by length because the value is taken as valueLength bytes, not as a terminated string.
// An absent attribute matches nothing, so callers may pass a failed lookup straight in.
bool ValueIs(const DXmlAttribute* attribute, const char* text) {
  return attribute != nullptr && attribute->valueLength == std::strlen(text) &&
         std::memcmp(attribute->value, text, attribute->valueLength) == 0;
}

// Reads the entry's tags until `take` answers true; 0 when it did, 2 at the end of the input.
template <class Take>
QRESULT ScanEntry(qrnzip::UnzHandle* archive, const char* name, Take take) {
  // A missing entry gives the same code as a file that is no package, which lets ProbePackage go
  // on to the encrypted check.
  if (qrnzip::unzLocateFile(archive, name, 1) != UNZ_OK) return lndmErrFileNotRecognized;
  if (::unzOpenCurrentFile(archive->file) != UNZ_OK) return lndmErrFileNotRecognized;
  DXmlTokenizer tokenizer;
  QRESULT rc = tokenizer.Start(ReadEntry, archive);
  DXmlToken token{};
  // A failed Start skips the loop, and every way out of it still reaches the close below.
  while (rc == kOk) {
    rc = tokenizer.NextToken(&token);
    if (rc != kOk) break;
    if ((token.kind == xmlKindStartTag || token.kind == xmlKindEmptyTag) && take(token)) break;
  }
  ::unzCloseCurrentFile(archive->file);
  return rc;
}

// Takes two passes: the first finds the main part's name, the second its type. A Target of
// ppt/presentation.xml becomes /ppt/presentation.xml, the form an Override's PartName has.
QRESULT CheckPackage(qrnzip::UnzHandle* archive) {
  std::string main_part;
  bool named = false;
  QRESULT rc = ScanEntry(archive, "_rels/.rels", [&](const DXmlToken& token) {
    if (std::strcmp(token.text, "Relationship") != 0) return false;
    if (!ValueIs(FindXmlAttributeEntry(&token, "Type"), kOfficeDocumentType)) return false;
    const DXmlAttribute* target = FindXmlAttributeEntry(&token, "Target");
    if (target == nullptr) return false;
    // Copied because the token comes from a tokenizer that is gone once ScanEntry returns.
    main_part.assign(target->value, target->valueLength);
    named = true;
    return true;
  });
  // Running out of input only means that no tag was accepted; named tells the outcome.
  if (rc != kOk && rc != xmlResultEndOfInput) return rc;
  if (!named) return lndmErrFileNotRecognized;
  const std::string part_name = "/" + main_part;
  bool typed = false;
  rc = ScanEntry(archive, "[Content_Types].xml", [&](const DXmlToken& token) {
    if (std::strcmp(token.text, "Override") != 0) return false;
    if (!ValueIs(FindXmlAttributeEntry(&token, "PartName"), part_name.c_str())) return false;
    const DXmlAttribute* type = FindXmlAttributeEntry(&token, "ContentType");
    for (const char* presentation : kPresentationTypes) {
      if (ValueIs(type, presentation)) typed = true;
    }
    // An Override of the right part with another content type does not end the scan.
    return typed;
  });
  if (rc != kOk && rc != xmlResultEndOfInput) return rc;
  return typed ? kOk : lndmErrFileNotRecognized;
}

// Both entries must be present; once opened, the storage is closed whichever answer comes out.
bool IsEncryptedPackage(VFile* file) {
  OleStorage storage = nullptr;
  if (OleOpenStorage(file, 0, &storage) != kOk) return false;
  OleDirEntry entry{};
  const bool encrypted = OleFindEntry(storage, "EncryptionInfo", &entry) == kOk &&
                         OleFindEntry(storage, "EncryptedPackage", &entry) == kOk;
  OleCloseStorage(storage);
  return encrypted;
}

}  // namespace

QRESULT ProbePackage(VFile* file, uint32_t* type) {
  if (file == nullptr || type == nullptr) return kNoFile;
  qrnzip::ZipVFileContext context;
  context.file = file;
  qrnzip::ZipFileFuncs funcs{};
  qrnzip::FillZipVFileFuncs(&funcs, &context);
  qrnzip::UnzHandle* archive = qrnzip::unzOpen2("vfile:", &funcs);
  QRESULT rc = lndmErrFileNotRecognized;
  if (archive != nullptr) {
    file->SetBufferSize(kProbeBuffer);
    rc = CheckPackage(archive);
    qrnzip::unzClose(archive);
    file->SetBufferSize(0);
    if (rc == kOk) {
      *type = 1;
      return kOk;
    }
    // Only the not-recognized code falls through to the encrypted check; a read or parse failure
    // is reported at once and leaves type unset.
    if (rc != lndmErrFileNotRecognized) return rc;
  }
  if (IsEncryptedPackage(file)) {
    *type = 2;
    return kOk;
  }
  return lndmErrFileNotRecognized;
}

}  // namespace slides
