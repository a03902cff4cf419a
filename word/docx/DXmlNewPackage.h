// The package of a new document: content types, package relationships and a main document part
// holding one empty paragraph on a Letter page, written as three deflated entries.
#pragma once

#include "common/ResultCode.h"
#include "common/ZipArchive.h"
#include "common/ZipFileAccess.h"

class VFile;

namespace word {

// The zip layer's I/O table over the target and the context it writes through; the caller owns
// it.
struct DXmlPackageWriterContext {
  qrnzip::ZipFileFuncs funcs;
  qrnzip::ZipVFileContext context;
};

// Writes the new package into the target (created anew) and closes it: 0x73700FF when no
// archive can be made over it; a failed entry is returned as it is.
QRESULT WriteTextAsWordPackage(DXmlPackageWriterContext* writer, VFile* target);
// The three entries, in the order they are written; 0x7370004 for a null archive.
QRESULT WriteNewContentTypes(qrnzip::ZipHandle* archive);
QRESULT WriteNewPackageRelationships(qrnzip::ZipHandle* archive);
QRESULT WriteNewDocumentPart(qrnzip::ZipHandle* archive);

}  // namespace word
