// Compound-file internals shared by the reading and writing halves: the state of an open file,
// the storage and stream handles, and the sector-level steps.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/Ole.h"

constexpr uint32_t kOleSectorSize = 512;
constexpr uint32_t kOleMiniSectorSize = 64;
constexpr uint32_t kOleEntriesPerSector = 128;   // FAT and mini FAT entries
constexpr uint32_t kOleHeaderFatEntries = 109;   // master-table entries in the header
constexpr uint32_t kOleExtensionEntries = 127;   // master-table entries per extension sector
constexpr uint32_t kOleDirEntrySize = 128;
constexpr uint32_t kOleFixedCutoff = 4096;
// Files are limited to 2^31 - 1 bytes, so no sector lies at or beyond this number.
constexpr uint32_t kOleSectorLimit = 0x7FFFFFFFu / kOleSectorSize - 1;

// A growable list of 32-bit words (sector numbers) in a memory block.
struct OleWordList {
  MemBlock block;
  uint32_t count;
};

// A position reached along a chain, so that the next walk can go on from it.
struct OleChainCursor {
  uint32_t valid;
  uint32_t steps;
  uint32_t sector;
};

struct OleState {
  VFile* file;
  uint32_t mode;
  uint32_t fatCount;
  uint32_t firstDirSector;
  uint32_t firstMiniFatSector;
  uint32_t miniCutoff;
  uint32_t miniFatCount;
  uint32_t firstExtSector;
  uint32_t extCount;
  MemBlock fatTable;  // uint32 sector numbers of the FAT sectors, in FAT order
  uint16_t sectorShift;
  uint16_t miniSectorShift;
  uint32_t dirCount;
  MemBlock dirList;  // uint32 sector numbers of the directory chain
  uint32_t miniStart;
  uint32_t miniSize;
  MemBlock fatCache;  // one FAT sector; null when empty
  uint32_t fatCacheIndex;
  uint8_t* fatCacheEntries;
  uint32_t extCacheSector;
  MemBlock extCache;
  uint8_t* extCacheEntries;
  // No FAT sector before this index has a free entry: allocation starts looking there.
  uint32_t fatFreeHint;
  // Walk positions along the mini stream's chain and the mini FAT chain (reads only).
  OleChainCursor miniStreamCursor;
  OleChainCursor miniFatCursor;
  OleWordList extList;  // the master-table extension sectors, in chain order
  // Loaded by the first write and kept up to date by every later one.
  uint32_t writeReady;
  OleWordList miniFatList;     // the mini FAT chain, at most as long as the header counts
  OleWordList miniStreamList;  // the mini stream's chain, as far as its size reaches
  // One bit per sector: the FAT, extension, directory, mini FAT and mini stream sectors, which
  // are never handed out or freed whatever a FAT entry says.
  MemBlock reserved;
  uint32_t reservedLimit;  // sectors the bits cover
  QRESULT miniFatFault;     // what ended the mini FAT chain early, or 0
  QRESULT miniStreamFault;  // what ended the mini stream's chain early, or 0
  uint32_t miniFatFreeHint;  // no mini FAT sector before this place has a free entry
  uint32_t dirFreeHint;      // no directory entry before this index is unused
  // Per storage (by entry index), its children's names in tree order, kept across writes (which
  // add to them) so that a write needs no walk over its siblings; a delete drops its storage's.
  struct OleNameIndexes* names;
};

struct OleStorageData {
  MemBlock state;
  uint32_t entryIndex;
  uint32_t childCount;
  MemBlock childList;  // uint32 directory indexes
  uint32_t openCount;
  MemBlock openList;  // stream handles; a null slot is free
};

struct OleStreamData {
  MemBlock state;
  uint32_t entryIndex;
  OleStorage storage;
  uint32_t startSector;
  uint32_t position;
  uint32_t currentSector;  // 0: walk the chain again before the next read
  uint32_t size;
  OleChainCursor miniCursor;  // mini sector of the last piece read (mini streams)
  // What walks along the chain have learnt: (step, sector) pairs, each starting a run of
  // consecutive sectors that lasts until the next pair; the sectors of steps below known are
  // in it.
  OleWordList runs;
  uint32_t known;
};

// A block's data begins 4 bytes into it; records holding pointers sit at the next 8-byte
// boundary, so blocks for them are allocated with OleAllocRecord.
inline void* OleRecordData(MemBlock block) {
  return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(MemBlockData(block)) + 7) & ~uintptr_t{7});
}
inline MemBlock OleAllocRecord(size_t size) { return MemBlockAlloc(static_cast<int32_t>(size + 4)); }
inline OleState* OleStateOf(MemBlock state) { return static_cast<OleState*>(OleRecordData(state)); }
inline OleStorageData* OleStorageOf(OleStorage storage) {
  return static_cast<OleStorageData*>(OleRecordData(storage));
}
inline OleStreamData* OleStreamOf(OleStream stream) {
  return static_cast<OleStreamData*>(OleRecordData(stream));
}
// Slots of a list of handles (the open-stream list), which need not be 8-byte aligned.
inline MemBlock OleSlotAt(MemBlock list, uint32_t slot) {
  MemBlock value;
  memcpy(&value, static_cast<uint8_t*>(MemBlockData(list)) + slot * sizeof(MemBlock), sizeof(value));
  return value;
}
inline void OleSetSlot(MemBlock list, uint32_t slot, MemBlock value) {
  memcpy(static_cast<uint8_t*>(MemBlockData(list)) + slot * sizeof(MemBlock), &value, sizeof(value));
}
inline uint32_t* OleWords(MemBlock block) { return static_cast<uint32_t*>(MemBlockData(block)); }
inline uint8_t* OleBytes(MemBlock block) { return static_cast<uint8_t*>(MemBlockData(block)); }
inline bool OleIsSpecial(uint32_t sector) { return sector >= kOleExtensionSector; }

QRESULT OleListAppend(OleWordList* list, uint32_t value);
void OleListFree(OleWordList* list);
inline uint32_t OleListAt(const OleWordList* list, uint32_t position) {
  return OleWords(list->block)[position];
}
inline bool OleIsReserved(const OleState* state, uint32_t sector) {
  return sector < state->reservedLimit &&
         (OleBytes(state->reserved)[sector >> 3] & (1u << (sector & 7))) != 0;
}
// Marks a structure sector; the bits grow to cover the whole FAT.
QRESULT OleReserve(OleState* state, uint32_t sector);

// Grows a block to size bytes (in place when it can, else by moving it); new bytes are zero.
QRESULT OleGrowBlock(MemBlock* block, int32_t size);
uint32_t OleFatTableLength(const OleState* state);
uint32_t OleDirListAt(const OleState* state, uint32_t position);

QRESULT OleReadBlock(OleState* state, uint32_t block, MemBlock* out);
QRESULT OleWriteBlock(OleState* state, uint32_t block, const void* data);
QRESULT OleSeekExtending(VFile* file, uint32_t origin, uint32_t offset);
QRESULT OleNextSector(OleState* state, uint32_t* sector);
QRESULT OleFollowChain(OleState* state, uint32_t start, uint32_t steps, uint32_t* sector);
// The same for reading: passing through a sector beyond the end of the file gives vfileErrEOF.
QRESULT OleFollowChainInFile(OleState* state, uint32_t start, uint32_t steps, uint32_t* sector);
QRESULT OleReadDirEntry(OleState* state, uint32_t index, OleDirEntry* entry);
QRESULT OleLoadHeader(VFile* file, uint32_t mode, OleState* state);
QRESULT OleNextMiniSector(OleState* state, uint32_t* m);
QRESULT OleMiniSectorOffset(OleState* state, uint32_t start, uint32_t steps, uint32_t* offset);
// The same, going on from the cursor (the mini sector reached at some step) when it can.
QRESULT OleMiniSectorOffsetFrom(OleState* state, uint32_t start, uint32_t steps,
                                OleChainCursor* cursor, uint32_t* offset);
void OleDropFatCache(OleState* state);
void OleFreeStateContents(OleState* state);
// The FAT sector number holding FAT index, checked against the FAT and the table.
QRESULT OleFatSectorAt(const OleState* state, uint32_t fatIndex, uint32_t* sector);
// The sector reached steps steps along the mini FAT chain (for mini sector m: steps = m >> 7).
QRESULT OleMiniFatSectorAt(OleState* state, uint32_t steps, uint32_t* sector);

// Storage internals used by the writer.
QRESULT OleBuildChildList(OleStorage storage);
void OleDropChildList(OleStorage storage);

// Writer internals.
// Takes the n lowest free sectors and links them behind tail (whatever its entry held), or
// makes a new chain of them when tail is kOleEndOfChain.
QRESULT OleAllocateSectors(OleState* state, uint32_t tail, uint32_t n, uint32_t* first);
// Loads what writing keeps in memory (the mini FAT and mini stream chains, the structure
// sectors); once per open file.
QRESULT OlePrepareWrite(OleState* state);
void OleFreeNameIndex(OleStorage storage);
void OleFreeNameIndexes(OleState* state);
QRESULT OleGrowFat(OleState* state, uint32_t n);
QRESULT OleWriteMasterTable(OleState* state, uint32_t e, uint32_t nextNew, uint32_t stride);
// Free at most limit sectors of a chain (those its stream's size needs); a structure sector
// ends the walk unfreed.
QRESULT OleFreeChain(OleState* state, uint32_t start, uint32_t limit);
QRESULT OleFreeMiniChain(OleState* state, uint32_t start, uint32_t limit);
QRESULT OleWriteDirEntry(OleState* state, const OleDirEntry* entry);
QRESULT OleClearDirEntry(OleState* state, uint32_t index);
QRESULT OleInsertDirEntry(OleState* state, OleDirEntry* entry, const char* name, uint32_t index);
