// Compound files: sector addressing, the one-sector FAT cache, chains, the header, the master
// table of FAT sectors and the directory chain.
#include <cstring>

#include "common/GeneralErrors.h"
#include "common/OleInternal.h"
#include "common/VFile.h"

namespace {

// Addresses the sectors of a compound file and walks its chains, reading and writing whole
// 512-byte blocks of the VFile. Loading runs in a fixed order: the header gives the first sectors
// and counts, the master table then lists the FAT sectors, the FAT leads along the directory
// chain, and directory entry 0 supplies the start and size of the mini stream. Later lookups share
// the OleState, which keeps one FAT sector cached and remembers positions in the mini FAT and mini
// stream chains. Code that changes the FAT must drop that cache, since neither it nor the
// positions notice a write.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The number of 512-byte blocks the file holds (a partial last block counts): no chain of
// distinct sectors that can be read is longer than this.
uint32_t FileBlockCount(VFile* file) {
  uint32_t size = 0;
  // A size that cannot be read gives 0, which makes the callers' loop limits refuse the chain.
  if (file->GetSize(&size) != kOk) return 0;
  // A file of 1000 bytes gives 2 and one of 1024 gives 3, so the bound may be one too high but
  // never too low.
  return size / kOleSectorSize + 1;
}

// Tells a chain that ended too early from one holding a reserved number, before either could be
// used as a FAT index. Arriving at the end mark is not an error here, only stepping on from it.
QRESULT ChainStep(OleState* state, uint32_t* sector) {
  if (*sector == kOleEndOfChain) return oleErrUnexpectedEOF;
  if (OleIsSpecial(*sector)) return oleErrCorruptFile;
  return OleNextSector(state, sector);
}

// steps steps along a FAT chain, going on from the cursor when it is not beyond the target.
// For reading (inFile), a chain that passes through a sector the file does not hold is broken
// there: the walk meets the end of the file.
QRESULT WalkWithCursor(OleState* state, uint32_t start, uint32_t steps, OleChainCursor* cursor,
                       bool inFile, uint32_t* out) {
  // With a chain of three sectors, 3 steps succeed and hand out kOleEndOfChain, while a fourth
  // gives oleErrUnexpectedEOF. Callers that need a real sector must therefore test the result
  // themselves.
  uint32_t current = start;
  uint32_t done = 0;
  // A usable cursor replaces start altogether, so one cursor may serve only chains with the same
  // start. With the cursor at 5 steps, a target of 7 takes two more, while a target of 3 begins
  // again at start, because chains run forward only.
  if (cursor != nullptr && cursor->valid && cursor->steps <= steps) {
    current = cursor->sector;
    done = cursor->steps;
  }
  uint32_t size = 0;
  // Size 0 makes every ordinary sector count as lying past the end, so the walk stops with
  // vfileErrEOF.
  if (inFile && state->file->GetSize(&size) != kOk) size = 0;
  for (; done < steps; done++) {
    // Sector n begins at byte (n + 1) * 512, after the header block. In a file of 1536 bytes
    // sector 1 begins at 1024 and passes, while sector 2 begins at 1536 and stops the walk. Only
    // sectors that are stepped from are tested; the one finally reached is left to the caller's
    // read.
    if (inFile && !OleIsSpecial(current) && (uint64_t{current} + 1) * kOleSectorSize >= size) {
      return vfileErrEOF;
    }
    QRESULT rc = ChainStep(state, &current);
    if (rc != kOk) return rc;
    // Saved after each step, so a walk that fails later still leaves the last position reached for
    // the next call.
    if (cursor != nullptr) *cursor = {1, done + 1, current};
  }
  *out = current;
  return kOk;
}

// Builds one flat array of FAT sector numbers: first the entries held in the header, then those of
// each extension sector in chain order. What is allocated before a failure stays in the state for
// OleFreeStateContents.
QRESULT OleLoadMasterTable(OleState* state, const uint8_t* header) {
  uint32_t limit = FileBlockCount(state->file);
  // Every extension sector lies inside the file, so a larger count is not believed.
  if (state->extCount > limit) return oleErrCorruptFile;
  uint32_t entries = state->extCount * kOleExtensionEntries + kOleHeaderFatEntries;
  state->fatTable = MemBlockAlloc(static_cast<int32_t>(entries * 4));
  if (state->fatTable == nullptr) return oleErrMemoryAllocationErr;
  // Entries that no extension sector fills stay 0xFFFFFFFF, the free mark, which OleFatSectorAt
  // refuses. This covers a chain shorter than the header's count.
  memset(OleWords(state->fatTable), 0xFF, entries * 4);
  uint32_t* table = OleWords(state->fatTable);
  for (uint32_t i = 0; i < kOleHeaderFatEntries; i++) table[i] = ReadLE32(header + 76 + i * 4);
  uint32_t visited = 0;
  uint32_t current = state->firstExtSector;
  // The free mark is accepted as an end as well as the regular end mark.
  while (current != kOleEndOfChain && current != kOleFreeSector) {
    // A chain longer than the file has blocks runs in a loop.
    if (OleIsSpecial(current) || current >= kOleSectorLimit || visited >= limit) {
      return oleErrCorruptFile;
    }
    if (state->extCache == nullptr || state->extCacheSector != current) {
      // The pointer is cleared along with the block, so a failed read leaves an empty cache and
      // not a freed one.
      MemBlockFree(state->extCache);
      state->extCache = nullptr;
      QRESULT rc = OleReadBlock(state, current + 1, &state->extCache);
      if (rc != kOk) return rc;
      state->extCacheSector = current;
      state->extCacheEntries = OleBytes(state->extCache);
    }
    visited++;
    QRESULT listed = OleListAppend(&state->extList, current);
    if (listed != kOk) return listed;
    // The chain is longer than the header says, so the table gains room for one more extension
    // sector and the count is corrected. Growing may move the block, which is why the table
    // pointer is fetched again.
    if (visited > state->extCount) {
      int32_t bytes = MemBlockSize(state->fatTable) + kOleExtensionEntries * 4;
      QRESULT rc = OleGrowBlock(&state->fatTable, bytes);
      if (rc != kOk) return rc;
      state->extCount++;
      table = OleWords(state->fatTable);
    }
    // The first extension sector's entries follow directly after the header's, and each later one
    // starts kOleExtensionEntries further on.
    uint32_t base = kOleHeaderFatEntries + (visited - 1) * kOleExtensionEntries;
    for (uint32_t i = 0; i < kOleExtensionEntries; i++) {
      table[base + i] = ReadLE32(state->extCacheEntries + i * 4);
    }
    // The word after the last entry of an extension sector names the next one.
    current = ReadLE32(state->extCacheEntries + kOleExtensionEntries * 4);
  }
  return kOk;
}

// Lists the directory's sectors so that an entry can be found by index without walking the chain.
// The first pass counts and checks, and the second stores; it needs no checks of its own because
// the FAT does not change in between.
QRESULT OleLoadDirectoryChain(OleState* state) {
  uint32_t limit = FileBlockCount(state->file);
  uint32_t count = 0;
  uint32_t current = state->firstDirSector;
  while (current != kOleEndOfChain) {
    if (OleIsSpecial(current) || count >= limit) return oleErrCorruptFile;
    count++;
    QRESULT rc = OleNextSector(state, &current);
    if (rc != kOk) return rc;
  }
  state->dirList = MemBlockAlloc(static_cast<int32_t>(count * 4));
  if (state->dirList == nullptr) return oleErrMemoryAllocationErr;
  uint32_t* list = OleWords(state->dirList);
  current = state->firstDirSector;
  for (uint32_t i = 0; i < count; i++) {
    list[i] = current;
    QRESULT rc = OleNextSector(state, &current);
    if (rc != kOk) return rc;
  }
  // Set last: until then OleReadDirEntry refuses every index.
  state->dirCount = count;
  return kOk;
}

}  // namespace

// Enlarges a block and zeroes the added bytes; it never shrinks one. The data may move, so
// pointers into the block must be fetched again afterwards. On failure the old block is unchanged
// and still the caller's.
QRESULT OleGrowBlock(MemBlock* block, int32_t size) {
  int32_t old = MemBlockSize(*block);
  if (size <= old) return kOk;
  // When the block cannot be resized, its contents go to a new one.
  if (MemBlockResize(*block, size) != 0) {
    MemBlock moved = MemBlockAlloc(size);
    if (moved == nullptr) return oleErrMemoryAllocationErr;
    memcpy(MemBlockData(moved), MemBlockData(*block), static_cast<size_t>(old));
    MemBlockFree(*block);
    *block = moved;
  }
  memset(OleBytes(*block) + old, 0, static_cast<size_t>(size - old));
  return kOk;
}

// Capacity follows from the block's size: 16 values at first, then doubled whenever the list is
// full. A failed append leaves the list as it was.
QRESULT OleListAppend(OleWordList* list, uint32_t value) {
  uint32_t capacity = list->block != nullptr ? static_cast<uint32_t>(MemBlockSize(list->block)) / 4 : 0;
  if (list->count == capacity) {
    uint32_t grown = capacity < 16 ? 16 : capacity * 2;
    // The byte size must fit a signed 32-bit integer: 0x1FFFFFFF * 4 is 0x7FFFFFFC, and one value
    // more would overflow it.
    if (grown > 0x1FFFFFFFu) return oleErrMemoryAllocationErr;
    if (list->block == nullptr) {
      list->block = MemBlockAlloc(static_cast<int32_t>(grown * 4));
      if (list->block == nullptr) return oleErrMemoryAllocationErr;
    } else {
      QRESULT rc = OleGrowBlock(&list->block, static_cast<int32_t>(grown * 4));
      if (rc != kOk) return rc;
    }
  }
  OleWords(list->block)[list->count++] = value;
  return kOk;
}

// Leaves an empty list that can be appended to again.
void OleListFree(OleWordList* list) {
  MemBlockFree(list->block);
  list->block = nullptr;
  list->count = 0;
}

// Marks a sector in a bitmap with one bit per sector, lowest bit first: sector 10 is bit 2 of byte
// 1. The map is created on first use and grows on demand, with new bits clear.
QRESULT OleReserve(OleState* state, uint32_t sector) {
  if (sector >= kOleSectorLimit) return kOk;  // no FAT entry can name it
  if (sector >= state->reservedLimit) {
    // The map is sized for all sectors the FAT describes, so it seldom has to grow. One FAT sector
    // covers 128 sectors, or 16 bytes; marking sector 300 would then need 301 bits, rounded up to
    // 38 bytes and a limit of 304.
    uint32_t fat = state->fatCount < OleFatTableLength(state) ? state->fatCount : OleFatTableLength(state);
    uint64_t cover = uint64_t{fat} * kOleEntriesPerSector;
    if (cover <= sector) cover = uint64_t{sector} + 1;
    if (cover > kOleSectorLimit) cover = kOleSectorLimit;
    int32_t bytes = static_cast<int32_t>((cover + 7) / 8);
    if (state->reserved == nullptr) {
      state->reserved = MemBlockAlloc(bytes);
      if (state->reserved == nullptr) return oleErrMemoryAllocationErr;
      memset(MemBlockData(state->reserved), 0, static_cast<size_t>(bytes));
    } else {
      QRESULT rc = OleGrowBlock(&state->reserved, bytes);
      if (rc != kOk) return rc;
    }
    state->reservedLimit = static_cast<uint32_t>(MemBlockSize(state->reserved)) * 8;
  }
  OleBytes(state->reserved)[sector >> 3] |= static_cast<uint8_t>(1u << (sector & 7));
  return kOk;
}

uint32_t OleFatTableLength(const OleState* state) {
  return static_cast<uint32_t>(MemBlockSize(state->fatTable)) / 4;
}

// Does not check the position, which must be below dirCount.
uint32_t OleDirListAt(const OleState* state, uint32_t position) {
  return OleWords(state->dirList)[position];
}

// Blocks count from the start of the file, so block 0 is the header and sector n is block n + 1.
// The caller frees the returned block; on failure it gets null. The file's position is moved, so
// no caller may rely on it across this call.
QRESULT OleReadBlock(OleState* state, uint32_t block, MemBlock* out) {
  *out = nullptr;
  MemBlock data = MemBlockAlloc(kOleSectorSize);
  if (data == nullptr) return oleErrMemoryAllocationErr;
  // Reading never grows the file, whatever its mode: a block past the end is the end of file.
  uint32_t size = 0;
  QRESULT rc = state->file->GetSize(&size);
  // The product is taken in 64 bits so that a large block number cannot wrap round to a valid
  // offset. A block starting exactly at the end passes and is left to Read.
  if (rc == kOk && uint64_t{block} * kOleSectorSize > size) rc = vfileErrEOF;
  if (rc == kOk) rc = state->file->Seek(0, static_cast<int32_t>(block * kOleSectorSize));
  if (rc == kOk) rc = state->file->Read(kOleSectorSize, MemBlockData(data), nullptr);
  if (rc != kOk) {
    MemBlockFree(data);
    return rc;
  }
  *out = data;
  return kOk;
}

// Seeks like the file does, but when an offset from the start lies past the end, it writes zeros
// up to it, which also leaves the position there. With other origins the end-of-file result is
// returned unchanged.
QRESULT OleSeekExtending(VFile* file, uint32_t origin, uint32_t offset) {
  if (offset > 0x7FFFFFFFu) return vfileErrEOF;
  QRESULT rc = file->Seek(origin, static_cast<int32_t>(offset));
  if (rc != vfileErrEOF || origin != 0) return rc;
  uint32_t end = 0;
  rc = file->Seek(2, 0);
  if (rc == kOk) rc = file->GetPosition(&end);
  if (rc != kOk) return rc;
  uint32_t missing = offset - end;
  // The gap is filled in pieces of at most 65536 bytes. From an end of 1536 to offset 140000,
  // 138464 bytes are missing, written as 65536, 65536 and 7392.
  MemBlock zeros = MemBlockAlloc(static_cast<int32_t>(missing < 65536 ? missing : 65536));
  if (zeros == nullptr) return oleErrMemoryAllocationErr;
  memset(MemBlockData(zeros), 0, static_cast<size_t>(MemBlockSize(zeros)));
  while (missing > 0 && rc == kOk) {
    uint32_t piece = missing < 65536 ? missing : 65536;
    uint32_t written = 0;
    rc = file->Write(piece, MemBlockData(zeros), &written);
    if (rc == kOk && written != piece) rc = vfileErrEOF;
    missing -= piece;
  }
  MemBlockFree(zeros);
  return rc;
}

// Writes 512 bytes from data and extends the file if needed. It leaves the FAT cache alone, so
// whoever writes a FAT sector must also call OleDropFatCache.
QRESULT OleWriteBlock(OleState* state, uint32_t block, const void* data) {
  // Keeps the end of the block within 31 bits: the last block allowed is 4194302, which ends at
  // byte 2147483136.
  if (block > 0x7FFFFFFFu / kOleSectorSize - 1) return vfileErrEOF;
  QRESULT rc = OleSeekExtending(state->file, 0, block * kOleSectorSize);
  if (rc != kOk) return rc;
  uint32_t written = 0;
  rc = state->file->Write(kOleSectorSize, data, &written);
  if (rc == kOk && written != kOleSectorSize) rc = vfileErrEOF;
  return rc;
}

QRESULT OleFatSectorAt(const OleState* state, uint32_t fatIndex, uint32_t* sector) {
  // fatCount is only the header's claim, while the table's length is what was really loaded; an
  // index must satisfy both.
  if (fatIndex >= state->fatCount || fatIndex >= OleFatTableLength(state)) {
    return oleErrCorruptFile;
  }
  uint32_t found = OleWords(state->fatTable)[fatIndex];
  if (found >= kOleSectorLimit) return oleErrCorruptFile;
  *sector = found;
  return kOk;
}

// The null block makes OleNextSector read the FAT from the file again.
void OleDropFatCache(OleState* state) {
  MemBlockFree(state->fatCache);
  state->fatCache = nullptr;
  state->fatCacheEntries = nullptr;
  // The FAT is about to change under the remembered walk positions.
  state->miniStreamCursor.valid = 0;
  state->miniFatCursor.valid = 0;
}

// Replaces a sector number by its successor from the FAT; on failure the number is unchanged. It
// does not tell end marks from real sectors, which callers must do before the call.
QRESULT OleNextSector(OleState* state, uint32_t* sector) {
  // Each FAT sector holds 128 entries. Sector 300 belongs to FAT sector 2 (300 / 128), entry 44,
  // at byte 176 of it.
  uint32_t fatIndex = *sector >> 7;
  if (state->fatCache == nullptr || state->fatCacheIndex != fatIndex) {
    uint32_t fatSector = 0;
    QRESULT rc = OleFatSectorAt(state, fatIndex, &fatSector);
    if (rc != kOk) return rc;
    // The old block goes only once the new FAT sector is known, and the fields are cleared before
    // the read, so a failure leaves no pointer to freed memory.
    MemBlockFree(state->fatCache);
    state->fatCache = nullptr;
    state->fatCacheEntries = nullptr;
    rc = OleReadBlock(state, fatSector + 1, &state->fatCache);
    if (rc != kOk) return rc;
    state->fatCacheIndex = fatIndex;
    state->fatCacheEntries = OleBytes(state->fatCache);
  }
  *sector = ReadLE32(state->fatCacheEntries + (*sector & 127) * 4);
  return kOk;
}

// Without a cursor each call walks from start, so its cost grows with steps; visiting a long chain
// position by position this way repeats the earlier steps each time.
QRESULT OleFollowChain(OleState* state, uint32_t start, uint32_t steps, uint32_t* sector) {
  return WalkWithCursor(state, start, steps, nullptr, false, sector);
}

QRESULT OleFollowChainInFile(OleState* state, uint32_t start, uint32_t steps, uint32_t* sector) {
  return WalkWithCursor(state, start, steps, nullptr, true, sector);
}

// Four entries share a directory sector: index 6 is in the second listed sector, as its third
// entry. Links, type and size are passed on as stored, unchecked, and the entry's storage field is
// left for the caller to set.
QRESULT OleReadDirEntry(OleState* state, uint32_t index, OleDirEntry* entry) {
  if (index / 4 >= state->dirCount) return oleErrCorruptFile;
  uint32_t sector = OleDirListAt(state, index >> 2);
  if (sector >= kOleSectorLimit) return oleErrCorruptFile;
  MemBlock block = nullptr;
  QRESULT rc = OleReadBlock(state, sector + 1, &block);
  if (rc != kOk) return rc;
  const uint8_t* p = OleBytes(block) + (index & 3) * kOleDirEntrySize;
  for (int i = 0; i < 32; i++) entry->name[i] = static_cast<char>(p[i * 2]);
  // Ends the name even when the stored one has no terminator.
  entry->name[31] = 0;
  entry->type = p[66];
  entry->colour = p[67];
  entry->left = ReadLE32(p + 68);
  entry->right = ReadLE32(p + 72);
  entry->child = ReadLE32(p + 76);
  entry->start = ReadLE32(p + 116);
  entry->size = ReadLE32(p + 120);
  entry->index = index;
  MemBlockFree(block);
  return kOk;
}

// Fills the state from the file. The FAT table, the lists and the reserved map are not reset here,
// so the state must arrive with them empty. After a failure the blocks already loaded remain in
// it, to be freed with OleFreeStateContents.
QRESULT OleLoadHeader(VFile* file, uint32_t mode, OleState* state) {
  MemBlock header = MemBlockAlloc(kOleSectorSize);
  if (header == nullptr) return oleErrMemoryAllocationErr;
  uint8_t* h = OleBytes(header);
  QRESULT rc = file->Seek(0, 0);
  if (rc == kOk) rc = file->Read(kOleSectorSize, h, nullptr);
  if (rc == kOk && memcmp(h, kSignature, sizeof(kSignature)) != 0) rc = oleErrCorruptFile;
  if (rc == kOk) {
    state->file = file;
    state->mode = mode;
    state->fatCount = ReadLE32(h + 44);
    state->firstDirSector = ReadLE32(h + 48);
    state->firstMiniFatSector = ReadLE32(h + 60);
    // Kept, but not used: streams below 4096 bytes are mini streams whatever the header says,
    // as writing and deleting assume (a different cut-off would make them free the wrong chain).
    state->miniCutoff = ReadLE32(h + 56);
    state->miniFatCount = ReadLE32(h + 64);
    state->firstExtSector = ReadLE32(h + 68);
    state->extCount = ReadLE32(h + 72);
    state->sectorShift = ReadLE16(h + 30);
    state->miniSectorShift = ReadLE16(h + 32);
    // These must be empty before the loaders run, since the caches are tested for null and freed
    // when replaced.
    state->dirCount = 0;
    state->dirList = nullptr;
    state->fatCache = nullptr;
    state->extCache = nullptr;
    state->miniStreamCursor.valid = 0;
    state->miniFatCursor.valid = 0;
    rc = OleLoadMasterTable(state, h);
  }
  // The directory chain is followed through the FAT, so the master table has to be loaded first;
  // reading the root entry in turn needs the directory list.
  if (rc == kOk) rc = OleLoadDirectoryChain(state);
  OleDirEntry root;
  if (rc == kOk) rc = OleReadDirEntry(state, 0, &root);
  if (rc == kOk) {
    // The root entry's start and size describe the mini stream, which holds the data of all small
    // streams.
    state->miniStart = root.start;
    state->miniSize = root.size;
  }
  MemBlockFree(header);
  // A header, table or directory that the file does not hold whole is a damaged file.
  if (rc == vfileErrEOF) rc = oleErrCorruptFile;
  return rc;
}

// Frees what the state owns but not the state itself, and does not close the file. Clearing the
// pointers keeps a repeated call from freeing a block twice.
void OleFreeStateContents(OleState* state) {
  MemBlockFree(state->fatCache);
  MemBlockFree(state->extCache);
  MemBlockFree(state->fatTable);
  MemBlockFree(state->dirList);
  state->fatCache = nullptr;
  state->extCache = nullptr;
  state->fatTable = nullptr;
  state->dirList = nullptr;
  OleFreeNameIndexes(state);
  OleListFree(&state->extList);
  OleListFree(&state->miniFatList);
  OleListFree(&state->miniStreamList);
  MemBlockFree(state->reserved);
  state->reserved = nullptr;
  state->reservedLimit = 0;
  state->writeReady = 0;
}

QRESULT OleMiniFatSectorAt(OleState* state, uint32_t steps, uint32_t* sector) {
  // The mini FAT's sectors lie in the file: a longer walk goes round a loop.
  if (steps >= FileBlockCount(state->file)) return oleErrCorruptFile;
  // Every walk here begins at firstMiniFatSector, so the state's one mini FAT cursor fits them
  // all.
  uint32_t found = 0;
  QRESULT rc =
      WalkWithCursor(state, state->firstMiniFatSector, steps, &state->miniFatCursor, false, &found);
  if (rc != kOk) return rc;
  // The mini FAT ends before the part that was asked for.
  if (found == kOleEndOfChain) return oleErrUnexpectedEOF;
  if (OleIsSpecial(found) || found >= kOleSectorLimit) return oleErrCorruptFile;
  *sector = found;
  return kOk;
}

// The mini FAT counterpart of OleNextSector: mini sector 200 has its successor in the second
// sector of the mini FAT chain (200 / 128 = 1), at entry 72. That sector is read from the file on
// each call, as only the walk to it is remembered.
QRESULT OleNextMiniSector(OleState* state, uint32_t* m) {
  uint32_t sector = 0;
  QRESULT rc = OleMiniFatSectorAt(state, *m >> 7, &sector);
  if (rc != kOk) return rc;
  MemBlock block = nullptr;
  rc = OleReadBlock(state, sector + 1, &block);
  if (rc != kOk) return rc;
  *m = ReadLE32(OleBytes(block) + (*m & 127) * 4);
  MemBlockFree(block);
  return kOk;
}

// Finds the file offset of a mini sector in two stages: steps along the stream's own chain in the
// mini FAT, then along the FAT chain of the mini stream that contains it. The cursor, if given,
// must belong to the chain beginning at start.
QRESULT OleMiniSectorOffsetFrom(OleState* state, uint32_t start, uint32_t steps,
                                OleChainCursor* cursor, uint32_t* offset) {
  uint32_t m = start;
  uint32_t done = 0;
  if (cursor != nullptr && cursor->valid && cursor->steps <= steps) {
    m = cursor->sector;
    done = cursor->steps;
  }
  for (; done < steps; done++) {
    if (m == kOleEndOfChain) return oleErrUnexpectedEOF;
    if (OleIsSpecial(m)) return oleErrCorruptFile;
    QRESULT rc = OleNextMiniSector(state, &m);
    if (rc != kOk) return rc;
    if (cursor != nullptr) *cursor = {1, done + 1, m};
  }
  // The loop checks only the numbers it steps from, so the one it ends on is checked here.
  if (m == kOleEndOfChain) return oleErrUnexpectedEOF;
  if (OleIsSpecial(m)) return oleErrCorruptFile;
  // A mini sector past the mini stream's size is past its end, as a sector past the file's.
  if (m >= (uint64_t{state->miniSize} + kOleMiniSectorSize - 1) / kOleMiniSectorSize) {
    return vfileErrEOF;
  }
  // A chain cannot have more distinct sectors than the FAT has entries, so a longer walk through
  // the mini stream would be going round a loop.
  uint64_t fatEntries = uint64_t{state->fatCount < OleFatTableLength(state) ? state->fatCount
                                                                            : OleFatTableLength(state)} *
                        kOleEntriesPerSector;
  if ((m >> 3) >= fatEntries) return oleErrCorruptFile;
  // Eight mini sectors of 64 bytes fill one sector. Mini sector 21 is slot 5 of the mini stream's
  // third sector, two steps from its start; if that is sector 9, the offset is 10 * 512 + 5 * 64 =
  // 5440.
  uint32_t sector = 0;
  QRESULT rc =
      WalkWithCursor(state, state->miniStart, m >> 3, &state->miniStreamCursor, true, &sector);
  if (rc != kOk) return rc;
  if (sector == kOleEndOfChain) return oleErrUnexpectedEOF;
  if (OleIsSpecial(sector)) return oleErrCorruptFile;
  // Beyond any file of 2^31 bytes: reads there meet the end of the file.
  if (sector >= kOleSectorLimit) return vfileErrEOF;
  *offset = (sector + 1) * kOleSectorSize + (m & 7) * kOleMiniSectorSize;
  return kOk;
}

// Walks the stream's mini chain from its start on each call, though the state's own cursors still
// shorten the walks underneath.
QRESULT OleMiniSectorOffset(OleState* state, uint32_t start, uint32_t steps, uint32_t* offset) {
  return OleMiniSectorOffsetFrom(state, start, steps, nullptr, offset);
}
