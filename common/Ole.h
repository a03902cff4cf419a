// Compound files (OLE2 structured storage, version 3, 512-byte sectors) kept in a VFile:
// open a root storage, find, open, read and seek streams, create an empty file, write a whole
// stream from a VFile and delete a stream.  Every object is a size-prefixed memory block.
#pragma once

#include <cstdint>

#include "common/OleErrors.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"

class VFile;

typedef MemBlock OleStorage;
typedef MemBlock OleStream;

// Directory entry types.
enum : uint8_t {
  kOleTypeUnused = 0,
  kOleTypeStorage = 1,
  kOleTypeStream = 2,
  kOleTypeRoot = 5,
};

// Sector numbers with a meaning of their own.
constexpr uint32_t kOleFreeSector = 0xFFFFFFFF;
constexpr uint32_t kOleEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kOleFatSector = 0xFFFFFFFD;
constexpr uint32_t kOleExtensionSector = 0xFFFFFFFC;
constexpr uint32_t kOleNoEntry = 0xFFFFFFFF;

// A directory entry as it travels in memory.  Names are 8-bit: the low byte of each UTF-16 unit.
struct OleDirEntry {
  char name[32];
  uint8_t type;
  uint8_t colour;
  uint32_t left;
  uint32_t right;
  uint32_t child;
  uint32_t start;
  uint32_t size;
  uint32_t index;
  OleStorage storage;  // the storage through which the entry was found; null when none
};

// True when the open file begins with the compound-file signature.
bool OleIsCompoundFile(VFile* file);

// Mode 0 opens the file for reading, 1 for reading and writing; any other mode takes the file
// as already open.  On failure the file is closed.
QRESULT OleOpenStorage(VFile* file, uint32_t mode, OleStorage* storage);
// Closes the file and frees everything of a root storage (its streams must be closed first).
// A sub-storage handle frees only itself; close sub-storages before their root.
QRESULT OleCloseStorage(OleStorage storage);

// The child of that exact name (case-sensitive).
QRESULT OleFindEntry(OleStorage storage, const char* name, OleDirEntry* entry);
// The children in tree pre-order (left subtrees first); the list is built on first use.
QRESULT OleGetChildCount(OleStorage storage, uint32_t* count);
QRESULT OleGetChildEntry(OleStorage storage, uint32_t position, OleDirEntry* entry);
// A storage handle for a storage entry found through storage, sharing its file.
QRESULT OleOpenSubStorage(OleStorage storage, const OleDirEntry* entry, OleStorage* sub);

QRESULT OleOpenStream(OleStorage storage, const char* name, OleStream* stream);
QRESULT OleOpenStreamMode(OleStorage storage, uint32_t mode, const char* name, OleStream* stream);
QRESULT OleOpenStreamFromEntry(OleStorage storage, uint32_t mode, const OleDirEntry* entry,
                               OleStream* stream);
// Reads up to count bytes.  At the end of the stream (or of a truncated file) the part of the
// request that was not delivered is zeroed and the result is success; read says what is real.
QRESULT OleReadStream(OleStream stream, uint32_t count, void* buffer, uint32_t* read);
// Origin 0 start, 1 position, 2 size; no upper bound.
QRESULT OleSeekStream(OleStream stream, uint32_t origin, int32_t offset);
uint32_t OleTellStream(OleStream stream);
uint32_t OleGetStreamSize(OleStream stream);
QRESULT OleCloseStream(OleStream stream);
QRESULT OleCloseStreamRef(OleStream* stream);

// Writes an empty compound file (1536 bytes) into a file open for writing and opens it in
// mode 1.
QRESULT OleCreateStorage(VFile* file, OleStorage* storage);
// Adds a stream (name of at most 31 characters) holding the whole of source; never replaces.
QRESULT OleWriteStreamFromFile(OleStorage storage, const char* name, VFile* source);
// Removes the child whose name matches ignoring ASCII case and frees its sectors.
QRESULT OleDeleteStream(OleStorage storage, const char* name);

// Copies the whole named stream of the storage into target at its position through the
// caller's buffer, one buffer-length read and write at a time.  A stream whose sectors or file
// end before its recorded size gives oleErrCorruptFile after the bytes that were there, so
// that a damaged directory entry never becomes gigabytes of zeros.
QRESULT OleCopyStreamToFile(OleStorage storage, VFile* target, const char* name,
                            uint8_t* buffer, uint32_t buffer_length);
