// Saving the package model: the helpers that write the model's parts into a new package.
#pragma once

#include <cstdint>
#include <string>

#include "common/ResultCode.h"
#include "common/ZipFileAccess.h"

class IQrnShiftStream;
class VFile;
class IQrnStream;

namespace qrnzip {
struct ZipHandle;
}

namespace word {

enum : QRESULT {
  // The new package could not be opened for writing.
  docxErrOpenForWriting = 0x07370103,
  // The package holds an encrypted entry, which a save cannot copy as stored.
  docxErrEncryptedEntry = 0x07370335,
};

// What identifies a package's bytes: a CRC-32 over its size and its last 64 KB (the central
// directory, with every entry's own check value, and the end record); never 0 or 1.  The
// file is opened and closed here.
QRESULT PackageChecksum(VFile* file, uint32_t* checksum);

// The entries a save writes from the model: the main part, its relationships, the notes,
// comments and their relationships, styles, font table, numbering and the content types.
constexpr uint32_t kSavedEntryCount = 12;
// Entries are deflated through a buffer of this size.
constexpr uint32_t kEntryBuffer = 16384;

// The zip layer's context over the new package's file, keeping the code of the first write
// that failed (the file's own codes of later calls, a truncation that takes an entry back,
// would hide it).
struct SaveIoContext : qrnzip::ZipVFileContext {
  QRESULT first_failure = 0;
};
// The zip layer's VFile table with the write that records its failure.
void FillSaveIoFuncs(qrnzip::ZipFileFuncs* table, SaveIoContext* context);

// One empty "Override" element for "/" + part name inserted at the stream's position, which
// then stands after it, written with the prefix of the part's other elements (none when
// empty).  A part name that leaves no room in 256 bytes is refused (0x7370004).
QRESULT AppendContentTypeOverride(IQrnShiftStream* stream, const char* part_name,
                                  const char* content_type, const std::string& prefix = {});
// The stream's bytes from its start as a new entry deflated at level 1; the stream's position
// is kept.  A failed write gives the file's own code as io recorded it (io may be null).
QRESULT WriteStreamAsZipEntry(qrnzip::ZipHandle* archive, IQrnStream* stream, const char* name,
                              const SaveIoContext* io);

}  // namespace word
