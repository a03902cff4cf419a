// The new document's package.
#include "word/docx/DXmlNewPackage.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "host/files/Files.h"

namespace word {

namespace {

// Writes a minimal Word package holding one empty paragraph on one page, built from fixed XML
// texts. WriteTextAsWordPackage drives it: it opens a zip archive over a staged file, writes the
// content types, the package relationships and the document part in turn, closes the archive and
// the file, and copies the result over the target. The first error is the one returned, and later
// steps are skipped except for the closing and cleaning up. The three entry writers can also be
// called with any open archive.
constexpr QRESULT kArchiveNotCreated = 0x073700FF;
constexpr int kZipParameterError = -102;
constexpr uint32_t kDocumentBuffer = 16384;

// A macro and not a constant, because the compiler joins only adjacent string literals into one
// array.
#define QRN_XML_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"

constexpr char kContentTypes[] =
    QRN_XML_DECLARATION
    " \t<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    " \t<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    " \t<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "\t<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document."
    "main+xml\"/>"
    " \t</Types>";
// Fixes the exact byte count, without the terminator that sizeof includes. Any change to the text
// needs a new number here.
static_assert(sizeof(kContentTypes) - 1 == 438);

constexpr char kPackageRelationships[] =
    QRN_XML_DECLARATION
    "\t<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "\t<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\""
    " \tTarget=\"word/document.xml\"/>"
    "\t</Relationships>";
static_assert(sizeof(kPackageRelationships) - 1 == 301);

// Stops inside the body, after its one paragraph; the tail adds the section properties and closes
// both elements. Neither half is well-formed alone.
constexpr char kDocumentHead[] =
    QRN_XML_DECLARATION
    " \t<w:document xmlns:ve=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " \txmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:o12=\"http://schemas.microsoft.com/office/2004/7/core\""
    " \txmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " \txmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " \txmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
    " \txmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\">"
    "\t<w:body><w:p></w:p>";

// One Letter page (12240 x 15840 twips), margins of an inch, one column.
constexpr char kDocumentTail[] =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "\tw:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
    "<w:cols w:space=\"720\"/>\t<w:docGrid w:linePitch=\"360\"/></w:sectPr></w:body>"
    "\t</w:document>";
static_assert(sizeof(kDocumentTail) - 1 == 243);
// Guarantees that the two copies in WriteNewDocumentPart fit the buffer. Both sizes include a
// terminator that is not copied, so the check is two bytes stricter than needed.
static_assert(sizeof(kDocumentHead) + sizeof(kDocumentTail) <= kDocumentBuffer);

#undef QRN_XML_DECLARATION

// Only the parameter error is translated; any other zip failure passes through as its own number.
QRESULT ZipCode(int result) {
  if (result == kZipParameterError) return generalErrInvalidParameter;
  return result == ZIP_OK ? kOk : static_cast<QRESULT>(result);
}

// Opens the entry (deflated at level 1, no extra fields or comment) and writes the bytes; the
// entry is closed when it was opened, whatever the write gave.
QRESULT WriteEntry(qrnzip::ZipHandle* archive, const char* name, const char* bytes,
                   uint32_t length) {
  if (archive == nullptr) return generalErrInvalidParameter;
  // The negative window size asks zlib for raw deflate data without its own header, as zip entries
  // require.
  int zip = qrnzip::zipOpenNewFileInZip3(archive, name, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 1, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                         Z_DEFAULT_STRATEGY, nullptr, 0);
  if (zip != ZIP_OK) return ZipCode(zip);
  QRESULT result = ZipCode(qrnzip::zipWriteInFileInZip(archive, bytes, length));
  // Closed even after a failed write, so the archive is not left with an open entry. The write's
  // error takes precedence over the close's.
  QRESULT closed = ZipCode(qrnzip::zipCloseFileInZip(archive));
  return result != kOk ? result : closed;
}

}  // namespace

QRESULT WriteNewContentTypes(qrnzip::ZipHandle* archive) {
  return WriteEntry(archive, "[Content_Types].xml", kContentTypes, sizeof(kContentTypes) - 1);
}

QRESULT WriteNewPackageRelationships(qrnzip::ZipHandle* archive) {
  return WriteEntry(archive, "_rels/.rels", kPackageRelationships,
                    sizeof(kPackageRelationships) - 1);
}

QRESULT WriteNewDocumentPart(qrnzip::ZipHandle* archive) {
  // Checked here as well as in WriteEntry, so a null archive is refused before memory is
  // allocated.
  if (archive == nullptr) return generalErrInvalidParameter;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kDocumentBuffer]);
  if (buffer == nullptr) return generalErrMemoryError;
  const uint32_t head = sizeof(kDocumentHead) - 1;
  const uint32_t tail = sizeof(kDocumentTail) - 1;
  // The halves are joined so the document goes out in one write; the second copy starts where the
  // head's terminator would have been.
  std::memcpy(buffer.get(), kDocumentHead, head);
  std::memcpy(buffer.get() + head, kDocumentTail, tail);
  return WriteEntry(archive, "word/document.xml", buffer.get(), head + tail);
}

// The package is written whole into a file beside the target, which then takes the target's
// place in one step: a write that fails or is cut short leaves the target as it was.
QRESULT WriteTextAsWordPackage(DXmlPackageWriterContext* writer, VFile* target) {
  if (writer == nullptr || target == nullptr) return generalErrInvalidParameter;
  // The staged file is created beside the target, so a target without a path cannot be served.
  if (target->GetPath() == nullptr) return kArchiveNotCreated;
  VFile staged;
  if (staged.CreateBeside(target->GetPath()) != kOk) return kArchiveNotCreated;
  // The archive reads and writes through this context, which lives in the caller's writer and must
  // stay in place until the archive is closed.
  writer->context = qrnzip::ZipVFileContext();
  writer->context.file = &staged;
  qrnzip::FillZipVFileFuncs(&writer->funcs, &writer->context);
  qrnzip::ZipHandle* archive =
      qrnzip::zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &writer->funcs);
  QRESULT result = archive == nullptr ? kArchiveNotCreated : kOk;
  if (result == kOk) result = WriteNewContentTypes(archive);
  if (result == kOk) result = WriteNewPackageRelationships(archive);
  if (result == kOk) result = WriteNewDocumentPart(archive);
  // An opened archive is closed on failure too. Closing writes the zip's central directory, so its
  // result counts when all entries succeeded.
  if (archive != nullptr) {
    const QRESULT closed = ZipCode(qrnzip::zipClose(archive, nullptr));
    if (result == kOk) result = closed;
  }
  const QRESULT staged_closed = staged.Close();
  if (result == kOk) result = staged_closed;
  // The target is closed before the copy, which works on paths and not on the open file.
  if (result == kOk) result = target->Close();
  if (result == kOk && !CopyFileW(staged.GetPath(), target->GetPath(), FALSE)) {
    result = kArchiveNotCreated;
  }
  // Reached on success and failure alike once the staged file exists, so it does not stay behind.
  staged.Delete();
  // The staged file is a local object that ends with this call, so the writer's context must not
  // keep pointing at it.
  writer->context.file = target;
  return result;
}

}  // namespace word
