// The word-processing package as the model opens it: the check that a file is a .docx or .docm
// (the officeDocument relationship of "_rels/.rels" and its main content type in
// "[Content_Types].xml"), the package reader over the document's VFile, part names and their
// relationships parts, and the copy of one archive entry into a stream.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/ZipFileAccess.h"
#include "common/ZipReader.h"

class DXmlTokenizer;
class IQrnStream;
class VFile;

namespace word {

enum : QRESULT {
  // Not a word-processing package.
  docxErrNotPackage = 0x07370301,
};
// The archive has no entry of that name (the zip layer's own code).
constexpr QRESULT docxErrNoEntry = static_cast<QRESULT>(UNZ_END_OF_LIST_OF_FILE);

// The document's file seen as a zip archive for reading, with the name index built.
struct DXmlPackageReader {
  DXmlPackageReader() = default;
  ~DXmlPackageReader() { Close(); }
  DXmlPackageReader(const DXmlPackageReader&) = delete;
  DXmlPackageReader& operator=(const DXmlPackageReader&) = delete;

  // docxErrNotPackage when the file is no archive.
  QRESULT Open(VFile* file);
  void Close();

  qrnzip::UnzHandle* archive = nullptr;
  qrnzip::ZipVFileContext context;
  qrnzip::ZipFileFuncs funcs;
};

// 0 for a word-processing package, docxErrNotPackage for another file, a reading error as it
// is.  The file keeps a 4096-byte write-back buffer.
QRESULT CheckWordPackage(VFile* file);

// The main document part's name (a heap copy the caller frees with delete[]) from the
// officeDocument relationship, accepted only when "[Content_Types].xml" gives it one of the
// two main content types (its Override, or without one the Default of its extension).  A
// target written with a leading "/" names the same part.
QRESULT FindMainDocumentPart(qrnzip::UnzHandle* archive, char** main_part_name);

// The entry opened and the tokenizer started over it, reading through the archive;
// docxErrNoEntry when there is none.  CloseEntry closes it again.
// Reads the entry through to its end, so that its check value is compared: 0 for an entry
// that is whole or missing, the model's damaged-data code for a damaged one.
QRESULT CheckEntryWhole(qrnzip::UnzHandle* archive, const char* name);
QRESULT StartEntryTokenizer(qrnzip::UnzHandle* archive, const char* name, DXmlTokenizer* tokenizer);
void CloseEntry(qrnzip::UnzHandle* archive);

// "word/document.xml" -> "word/_rels/document.xml.rels" (new[]; null when out of memory).
char* MakeRelationshipsPartName(const char* part_name);
// "word/_rels/document.xml.rels" -> "word/" (new[]; null when out of memory).
char* GetRelationshipsSourceFolder(const char* relationships_name);
// folder + target, a target with a leading "/" taken from the package's root (new[]).
char* ResolvePartName(const char* folder, const char* target, uint32_t target_length);

// The entry's bytes appended to the stream through the buffer; the zip layer's not-found code
// when there is no such entry.  With a budget, an entry larger than it is refused with
// modelErrLowStorage before anything is read, and a copied entry takes its size from it.
QRESULT CopyZipEntryToStream(qrnzip::UnzHandle* archive, IQrnStream* stream,
                             const char* part_name, uint8_t* buffer, uint32_t buffer_size,
                             uint64_t* budget = nullptr);

}  // namespace word
