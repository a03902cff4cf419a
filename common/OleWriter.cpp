// Compound files, writing side: creating an empty file, writing a whole stream from a VFile,
// deleting a stream; under them sector allocation, growth of the FAT and its master table,
// freeing chains, the mini stream and the directory's sibling trees.
#include <algorithm>
#include <cstring>

#include "common/GeneralErrors.h"
#include "common/OleInternal.h"
#include "common/VFile.h"

namespace {

constexpr uint32_t kRunBytes = 34816;  // 68 sectors per write

uint32_t EntryAt(MemBlock block, uint32_t slot) { return ReadLE32(OleBytes(block) + slot * 4); }
void SetEntry(MemBlock block, uint32_t slot, uint32_t value) {
  WriteLE32(value, OleBytes(block) + slot * 4);
}

uint32_t Length(const char* name) {
  uint32_t n = 0;
  while (n < 32 && name[n] != 0) n++;
  return n;
}

// Tree order: shorter names first, equal lengths byte by byte.
int CompareNames(const char* a, const char* b) {
  uint32_t la = Length(a);
  uint32_t lb = Length(b);
  if (la != lb) return la < lb ? -1 : 1;
  return memcmp(a, b, la);
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (;; a++, b++) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Sector numbers that a FAT entry must not hand out even when it says free: the FAT's own
// sectors and the directory's (some writers leave them unmarked).  Sorted, for lookups.
struct Reserved {
  MemBlock block = nullptr;
  uint32_t count = 0;
  ~Reserved() { MemBlockFree(block); }
  bool Has(uint32_t sector) const {
    const uint32_t* words = count > 0 ? OleWords(block) : nullptr;
    uint32_t low = 0, high = count;
    while (low < high) {
      uint32_t mid = (low + high) / 2;
      if (words[mid] < sector) low = mid + 1; else high = mid;
    }
    return low < count && words[low] == sector;
  }
};

QRESULT BuildReserved(const OleState* state, Reserved* reserved) {
  uint32_t fat = state->fatCount < OleFatTableLength(state) ? state->fatCount : OleFatTableLength(state);
  reserved->block = MemBlockAlloc(static_cast<int32_t>((fat + state->dirCount) * 4));
  if (reserved->block == nullptr) return oleErrMemoryAllocationErr;
  uint32_t* words = OleWords(reserved->block);
  memcpy(words, OleWords(state->fatTable), fat * 4);
  if (state->dirCount > 0) memcpy(words + fat, OleWords(state->dirList), state->dirCount * 4);
  reserved->count = fat + state->dirCount;
  std::sort(words, words + reserved->count);
  return kOk;
}

// Sectors of a table (FAT or mini FAT), held in memory while their entries are linked.
struct HeldSector {
  uint32_t place;  // position in the table's sector list; kOleNoEntry when none held
  MemBlock block;
};

void Release(HeldSector* held) {
  MemBlockFree(held->block);
  held->block = nullptr;
  held->place = kOleNoEntry;
}

// Takes n free entries of a table whose sectors are sectors[0 .. count), lowest first, marks
// each the end of a chain and links each previous one to it; the first previous one is the
// given link point (place and slot) when there is one.  Every changed sector is written once
// per run of links inside it.
QRESULT LinkFreeEntries(OleState* state, const uint32_t* sectors, uint32_t from, uint32_t count,
                        uint32_t n, const Reserved* reserved, HeldSector* link, uint32_t linkSlot,
                        uint32_t* first, uint32_t* lastPlace) {
  *first = kOleEndOfChain;
  uint32_t taken = 0;
  QRESULT rc = kOk;
  HeldSector current = {kOleNoEntry, nullptr};
  for (uint32_t place = from; place < count && taken < n && rc == kOk; place++) {
    *lastPlace = place;
    bool shared = link->block != nullptr && link->place == place;
    if (!shared) {
      if (sectors[place] >= kOleSectorLimit) {
        rc = oleErrCorruptFile;
        break;
      }
      rc = OleReadBlock(state, sectors[place] + 1, &current.block);
      if (rc != kOk) break;
      current.place = place;
    }
    MemBlock block = shared ? link->block : current.block;
    bool changed = false;
    for (uint32_t slot = 0; slot < kOleEntriesPerSector && taken < n && rc == kOk; slot++) {
      if (EntryAt(block, slot) != kOleFreeSector) continue;
      uint32_t number = place * kOleEntriesPerSector + slot;
      if (reserved != nullptr && reserved->Has(number)) continue;
      SetEntry(block, slot, kOleEndOfChain);
      changed = true;
      if (*first == kOleEndOfChain) *first = number;
      if (link->block != nullptr) {
        SetEntry(link->block, linkSlot, number);
        if (!shared) {
          rc = OleWriteBlock(state, sectors[link->place] + 1, OleBytes(link->block));
          Release(link);
        }
      }
      if (!shared) {
        // This sector now holds the link point.
        *link = current;
        current = {kOleNoEntry, nullptr};
        shared = true;
      }
      linkSlot = slot;
      taken++;
    }
    if (rc == kOk && taken == n) {
      rc = OleWriteBlock(state, sectors[link->place] + 1, OleBytes(link->block));
    }
    if (!changed && current.block != nullptr) Release(&current);
  }
  Release(&current);
  Release(link);
  if (rc == kOk && taken < n) rc = oleErrInternal;
  return rc;
}

// The sector numbers of the mini FAT chain, at most as many as the header counts.
QRESULT MiniFatSectors(OleState* state, MemBlock* list, uint32_t* count) {
  *count = 0;
  *list = MemBlockAlloc(static_cast<int32_t>(4 * (state->miniFatCount < 4096 ? state->miniFatCount : 4096) + 4));
  if (*list == nullptr) return oleErrMemoryAllocationErr;
  uint32_t size = 0;
  QRESULT sized = state->file->GetSize(&size);
  if (sized != kOk) return sized;
  uint32_t current = state->firstMiniFatSector;
  while (*count < state->miniFatCount && !OleIsSpecial(current)) {
    // The mini FAT's sectors lie in the file: a longer chain goes round a loop.
    if (*count > size / kOleSectorSize) return oleErrCorruptFile;
    if (static_cast<uint32_t>(MemBlockSize(*list)) / 4 == *count) {
      QRESULT rc = OleGrowBlock(list, MemBlockSize(*list) * 2);
      if (rc != kOk) return rc;
    }
    OleWords(*list)[(*count)++] = current;
    QRESULT rc = OleNextSector(state, &current);
    if (rc != kOk) return rc;
  }
  return kOk;
}

QRESULT CountFree(OleState* state, const uint32_t* sectors, uint32_t from, uint32_t count,
                  uint32_t n, const Reserved* reserved, uint32_t* found) {
  *found = 0;
  for (uint32_t place = from; place < count && *found < n; place++) {
    if (sectors[place] >= kOleSectorLimit) return oleErrCorruptFile;
    MemBlock block = nullptr;
    QRESULT rc = OleReadBlock(state, sectors[place] + 1, &block);
    if (rc != kOk) return rc;
    for (uint32_t slot = 0; slot < kOleEntriesPerSector; slot++) {
      if (EntryAt(block, slot) != kOleFreeSector) continue;
      if (reserved != nullptr && reserved->Has(place * kOleEntriesPerSector + slot)) continue;
      (*found)++;
    }
    MemBlockFree(block);
  }
  return kOk;
}

QRESULT UpdateHeaderMiniFat(OleState* state) {
  MemBlock header = nullptr;
  QRESULT rc = OleReadBlock(state, 0, &header);
  if (rc != kOk) return rc;
  WriteLE32(state->firstMiniFatSector, OleBytes(header) + 60);
  WriteLE32(state->miniFatCount, OleBytes(header) + 64);
  rc = OleWriteBlock(state, 0, OleBytes(header));
  MemBlockFree(header);
  return rc;
}

QRESULT WriteLarge(OleState* state, VFile* source, uint32_t size, uint32_t* start) {
  uint32_t sectors = (size + kOleSectorSize - 1) / kOleSectorSize;
  QRESULT rc = OleAllocateSectors(state, kOleEndOfChain, sectors, start);
  if (rc == kOk) rc = source->Seek(0, 0);
  if (rc != kOk) return rc;
  MemBlock buffer = MemBlockAlloc(kRunBytes);
  if (buffer == nullptr) return oleErrMemoryAllocationErr;
  uint8_t* bytes = OleBytes(buffer);
  memset(bytes, 0, kRunBytes);
  uint32_t remaining = size;
  uint32_t current = *start;
  while (remaining > 0 && rc == kOk) {
    uint32_t chunk = remaining < kRunBytes ? remaining : kRunBytes;
    uint32_t most = (chunk + kOleSectorSize - 1) / kOleSectorSize;
    uint32_t runStart = current;
    uint32_t run = 1;
    uint32_t next = current;
    rc = OleNextSector(state, &next);
    while (rc == kOk && run < most && next == current + 1) {
      current = next;
      run++;
      rc = OleNextSector(state, &next);
    }
    if (rc != kOk) break;
    current = next;
    uint32_t count = remaining < run * kOleSectorSize ? remaining : run * kOleSectorSize;
    uint32_t got = 0;
    rc = source->Read(count, bytes, &got);
    if (rc != kOk) break;
    // The tail of the last sector carries no meaning; zeros keep the file reproducible.
    memset(bytes + count, 0, run * kOleSectorSize - count);
    if (runStart >= kOleSectorLimit - run) {
      rc = vfileErrOutOfStorageSpace;
      break;
    }
    rc = OleSeekExtending(state->file, 0, (runStart + 1) * kOleSectorSize);
    uint32_t written = 0;
    if (rc == kOk) rc = state->file->Write(run * kOleSectorSize, bytes, &written);
    if (rc == kOk && written != run * kOleSectorSize) rc = vfileErrEOF;
    remaining -= count;
  }
  MemBlockFree(buffer);
  return rc;
}

QRESULT WriteMini(OleState* state, VFile* source, uint32_t size, uint32_t* start) {
  uint32_t n = (size + kOleMiniSectorSize - 1) / kOleMiniSectorSize;
  MemBlock list = nullptr;
  uint32_t count = 0;
  uint32_t found = 0;
  QRESULT rc = MiniFatSectors(state, &list, &count);
  if (rc == kOk) rc = CountFree(state, OleWords(list), 0, count, n, nullptr, &found);
  if (rc == kOk && found < n) {
    bool empty = count == 0;
    uint32_t added = 0;
    rc = OleAllocateSectors(state, empty ? kOleEndOfChain : OleWords(list)[count - 1], 1, &added);
    if (rc == kOk) {
      state->miniFatCount = count + 1;
      if (empty) state->firstMiniFatSector = added;
      rc = UpdateHeaderMiniFat(state);
    }
    if (rc == kOk) {
      uint8_t fresh[kOleSectorSize];
      memset(fresh, 0xFF, sizeof(fresh));
      rc = OleWriteBlock(state, added + 1, fresh);
    }
    MemBlockFree(list);
    list = nullptr;
    if (rc == kOk) rc = MiniFatSectors(state, &list, &count);
  }
  HeldSector link = {kOleNoEntry, nullptr};
  uint32_t lastPlace = 0;
  if (rc == kOk) {
    rc = LinkFreeEntries(state, OleWords(list), 0, count, n, nullptr, &link, 0, start, &lastPlace);
  }
  if (rc == kOk) rc = source->Seek(0, 0);
  MemBlock piece = rc == kOk ? MemBlockAlloc(kOleMiniSectorSize) : nullptr;
  if (rc == kOk && piece == nullptr) rc = oleErrMemoryAllocationErr;
  uint32_t m = *start;
  for (uint32_t i = 0; i < n && rc == kOk; i++) {
    uint32_t bytes = i + 1 < n ? kOleMiniSectorSize : ((size - 1) % kOleMiniSectorSize) + 1;
    memset(OleBytes(piece), 0, kOleMiniSectorSize);
    uint32_t got = 0;
    rc = source->Read(bytes, OleBytes(piece), &got);
    if (rc == kOk) rc = OleWriteMiniSector(state, m, OleBytes(piece));
    if (rc == kOk && i + 1 < n) {
      if ((m >> 7) >= count) {
        rc = oleErrCorruptFile;
        break;
      }
      MemBlock block = nullptr;
      rc = OleReadBlock(state, OleWords(list)[m >> 7] + 1, &block);
      if (rc == kOk) m = EntryAt(block, m & 127);
      MemBlockFree(block);
    }
  }
  MemBlockFree(piece);
  MemBlockFree(list);
  return rc;
}

// Finds a free directory entry, growing the directory by one sector when there is none.
QRESULT FindFreeEntry(OleState* state, uint32_t* index) {
  for (uint32_t place = 0; place < state->dirCount; place++) {
    uint32_t sector = OleDirListAt(state, place);
    if (sector >= kOleSectorLimit) return oleErrCorruptFile;
    MemBlock block = nullptr;
    QRESULT rc = OleReadBlock(state, sector + 1, &block);
    if (rc != kOk) return rc;
    for (uint32_t slot = 0; slot < 4; slot++) {
      if (OleBytes(block)[slot * kOleDirEntrySize + 66] == kOleTypeUnused) {
        MemBlockFree(block);
        *index = place * 4 + slot;
        return kOk;
      }
    }
    MemBlockFree(block);
  }
  if (state->dirCount == 0) return oleErrNoDirChain;
  uint32_t added = 0;
  QRESULT rc = OleAllocateSectors(state, state->firstDirSector, 1, &added);
  if (rc != kOk) return rc;
  uint8_t zeros[kOleSectorSize] = {};
  rc = OleWriteBlock(state, added + 1, zeros);
  if (rc == kOk) rc = OleGrowBlock(&state->dirList, static_cast<int32_t>((state->dirCount + 1) * 4));
  if (rc != kOk) return rc;
  OleWords(state->dirList)[state->dirCount] = added;
  *index = state->dirCount * 4;
  state->dirCount++;
  return kOk;
}

QRESULT SetStorageChild(OleState* state, uint32_t storageIndex, uint32_t child) {
  OleDirEntry own;
  QRESULT rc = OleReadDirEntry(state, storageIndex, &own);
  if (rc != kOk) return rc;
  own.child = child;
  return OleWriteDirEntry(state, &own);
}

QRESULT CheckName(const char* name) {
  if (name == nullptr) return generalErrNULLPointer;
  uint32_t length = Length(name);
  if (length == 0 || length > 31) return generalErrInvalidParameter;
  return kOk;
}

}  // namespace

QRESULT OleCreateStorage(VFile* file, OleStorage* storage) {
  *storage = nullptr;
  MemBlock image = MemBlockAlloc(3 * kOleSectorSize);
  if (image == nullptr) return oleErrMemoryAllocationErr;
  uint8_t* p = OleBytes(image);
  memset(p, 0, 3 * kOleSectorSize);
  static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  memcpy(p, kSignature, 8);
  WriteLE16(0x003E, p + 24);
  WriteLE16(3, p + 26);
  WriteLE16(0xFFFE, p + 28);
  WriteLE16(9, p + 30);
  WriteLE16(6, p + 32);
  WriteLE32(1, p + 44);
  WriteLE32(1, p + 48);
  WriteLE32(kOleFixedCutoff, p + 56);
  WriteLE32(kOleEndOfChain, p + 60);
  WriteLE32(kOleEndOfChain, p + 68);
  WriteLE32(0, p + 76);
  for (uint32_t i = 1; i < kOleHeaderFatEntries; i++) WriteLE32(kOleFreeSector, p + 76 + i * 4);
  uint8_t* fat = p + kOleSectorSize;
  WriteLE32(kOleFatSector, fat);
  WriteLE32(kOleEndOfChain, fat + 4);
  for (uint32_t i = 2; i < kOleEntriesPerSector; i++) WriteLE32(kOleFreeSector, fat + i * 4);
  uint8_t* dir = p + 2 * kOleSectorSize;
  static const char kRootName[] = "Root Entry";
  for (uint32_t i = 0; kRootName[i] != 0; i++) dir[i * 2] = static_cast<uint8_t>(kRootName[i]);
  WriteLE16(22, dir + 64);
  dir[66] = kOleTypeRoot;
  for (uint32_t e = 0; e < 4; e++) {
    uint8_t* entry = dir + e * kOleDirEntrySize;
    WriteLE32(kOleNoEntry, entry + 68);
    WriteLE32(kOleNoEntry, entry + 72);
    WriteLE32(kOleNoEntry, entry + 76);
  }
  WriteLE32(kOleEndOfChain, dir + 116);
  // A file that did not take the image fails in the open that follows.
  if (file->Seek(0, 0) == kOk) file->Write(3 * kOleSectorSize, p, nullptr);
  file->Close();
  MemBlockFree(image);
  return OleOpenStorage(file, 1, storage);
}

QRESULT OleAllocateSectors(OleState* state, uint32_t chain, uint32_t n, uint32_t* first) {
  *first = kOleEndOfChain;
  OleDropFatCache(state);
  if (state->fatCount == 0) return oleErrInternal;
  uint32_t tableCount = state->fatCount;
  if (tableCount > OleFatTableLength(state)) return oleErrCorruptFile;
  Reserved reserved;
  QRESULT rc = BuildReserved(state, &reserved);
  if (rc != kOk) return rc;
  uint32_t found = 0;
  if (state->fatFreeHint > tableCount) state->fatFreeHint = tableCount;
  rc = CountFree(state, OleWords(state->fatTable), state->fatFreeHint, tableCount, n, &reserved,
                 &found);
  if (rc != kOk) return rc;
  if (found < n) {
    rc = OleGrowFat(state, n - found);
    if (rc != kOk) return rc;
  }
  HeldSector link = {kOleNoEntry, nullptr};
  uint32_t linkSlot = 0;
  if (chain != kOleEndOfChain) {
    // The end of the chain being extended; a chain longer than the FAT loops.
    uint64_t limit = uint64_t{state->fatCount} * kOleEntriesPerSector;
    uint32_t current = chain;
    for (uint64_t steps = 0;; steps++) {
      if (OleIsSpecial(current) || steps > limit) {
        Release(&link);
        return oleErrCorruptFile;
      }
      uint32_t place = current >> 7;
      if (link.block == nullptr || link.place != place) {
        Release(&link);
        uint32_t sector = 0;
        rc = OleFatSectorAt(state, place, &sector);
        if (rc == kOk) rc = OleReadBlock(state, sector + 1, &link.block);
        if (rc != kOk) return rc;
        link.place = place;
      }
      uint32_t next = EntryAt(link.block, current & 127);
      if (next == kOleEndOfChain) {
        linkSlot = current & 127;
        break;
      }
      current = next;
    }
  }
  uint32_t lastPlace = state->fatFreeHint;
  rc = LinkFreeEntries(state, OleWords(state->fatTable), state->fatFreeHint, state->fatCount, n,
                       &reserved, &link, linkSlot, first, &lastPlace);
  // Entries are taken lowest first, so none is left free before the last one taken.
  if (rc == kOk) state->fatFreeHint = lastPlace;
  return rc;
}

QRESULT OleGrowFat(OleState* state, uint32_t n) {
  OleDropFatCache(state);
  int64_t available = int64_t{state->extCount} * kOleExtensionEntries + kOleHeaderFatEntries -
                      int64_t{state->fatCount};
  if (available < 0) return oleErrCorruptFile;
  uint64_t e = 0;
  uint64_t f = 0;
  uint64_t previous = UINT64_MAX;
  for (;;) {
    f = (n + e + kOleExtensionEntries - 1) / kOleExtensionEntries;
    if (f == previous) break;
    previous = f;
    e = f > uint64_t(available)
            ? (f - available + kOleExtensionEntries - 1) / kOleExtensionEntries
            : 0;
  }
  if ((uint64_t{state->fatCount} + f) * kOleEntriesPerSector >= kOleSectorLimit) {
    return vfileErrOutOfStorageSpace;
  }
  if (e > 0) {
    uint32_t old = OleFatTableLength(state);
    uint32_t entries = static_cast<uint32_t>((state->extCount + e) * kOleExtensionEntries +
                                             kOleHeaderFatEntries);
    QRESULT rc = OleGrowBlock(&state->fatTable, static_cast<int32_t>(entries * 4));
    if (rc != kOk) return rc;
    for (uint32_t i = old; i < entries; i++) OleWords(state->fatTable)[i] = kOleFreeSector;
  }
  uint8_t sector[kOleSectorSize];
  memset(sector, 0xFF, sizeof(sector));
  WriteLE32(kOleFatSector, sector);
  uint32_t firstNew = state->fatCount;
  for (uint64_t k = 0; k < f; k++) {
    WriteLE32(k < e ? kOleExtensionSector : kOleFreeSector, sector + 4);
    uint32_t i = state->fatCount;
    OleWords(state->fatTable)[i] = i * kOleEntriesPerSector;
    QRESULT rc = OleWriteBlock(state, i * kOleEntriesPerSector + 1, sector);
    if (rc != kOk) return rc;
    state->fatCount++;
  }
  return OleWriteMasterTable(state, static_cast<uint32_t>(e), firstNew * kOleEntriesPerSector + 1,
                             kOleEntriesPerSector);
}

QRESULT OleWriteMasterTable(OleState* state, uint32_t e, uint32_t nextNew, uint32_t stride) {
  uint32_t target = state->extCount + e;
  if (e > 0 && (state->firstExtSector == kOleEndOfChain || state->firstExtSector == kOleFreeSector)) {
    state->firstExtSector = nextNew;
  }
  uint32_t* table = OleWords(state->fatTable);
  uint32_t tableLength = OleFatTableLength(state);
  uint32_t place = 0;
  uint32_t current = state->firstExtSector;
  QRESULT rc = kOk;
  while (current != kOleEndOfChain && current != kOleFreeSector) {
    if (OleIsSpecial(current) || current >= kOleSectorLimit - 1 || place >= target) {
      return oleErrCorruptFile;
    }
    rc = OleSeekExtending(state->file, 0, (current + 2) * kOleSectorSize);
    MemBlock block = nullptr;
    if (rc == kOk) rc = OleReadBlock(state, current + 1, &block);
    if (rc != kOk) return rc;
    uint32_t base = kOleHeaderFatEntries + place * kOleExtensionEntries;
    for (uint32_t i = 0; i < kOleExtensionEntries; i++) {
      SetEntry(block, i, base + i < tableLength ? table[base + i] : kOleFreeSector);
    }
    uint32_t link = EntryAt(block, kOleExtensionEntries);
    if (current == nextNew) {
      state->extCount++;
      if (state->extCount < target) {
        link = nextNew + stride;
        nextNew = link;
      } else {
        link = kOleFreeSector;
      }
    } else if ((link == kOleEndOfChain || link == kOleFreeSector) && state->extCount < target) {
      link = nextNew;
    }
    SetEntry(block, kOleExtensionEntries, link);
    rc = OleWriteBlock(state, current + 1, OleBytes(block));
    MemBlockFree(block);
    if (rc != kOk) return rc;
    place++;
    current = link;
  }
  MemBlock header = nullptr;
  rc = OleReadBlock(state, 0, &header);
  if (rc != kOk) return rc;
  uint8_t* h = OleBytes(header);
  WriteLE32(state->fatCount, h + 44);
  for (uint32_t i = 0; i < kOleHeaderFatEntries; i++) WriteLE32(table[i], h + 76 + i * 4);
  WriteLE32(state->extCount, h + 72);
  WriteLE32(state->firstExtSector, h + 68);
  rc = OleWriteBlock(state, 0, h);
  MemBlockFree(header);
  return rc;
}

QRESULT OleFreeChain(OleState* state, uint32_t start) {
  OleDropFatCache(state);
  HeldSector held = {kOleNoEntry, nullptr};
  uint32_t current = start;
  QRESULT rc = kOk;
  while (!OleIsSpecial(current)) {
    uint32_t place = current >> 7;
    uint32_t sector = 0;
    rc = OleFatSectorAt(state, place, &sector);
    if (rc != kOk) break;
    if (held.block == nullptr) {
      rc = OleReadBlock(state, sector + 1, &held.block);
      if (rc != kOk) break;
      held.place = place;
    }
    uint32_t next = EntryAt(held.block, current & 127);
    // A chain that runs into a FAT or extension sector must not free it.
    if (next == kOleFatSector || next == kOleExtensionSector) {
      rc = OleWriteBlock(state, sector + 1, OleBytes(held.block));
      break;
    }
    SetEntry(held.block, current & 127, kOleFreeSector);
    if (place < state->fatFreeHint) state->fatFreeHint = place;
    if (OleIsSpecial(next) || (next >> 7) != place) {
      rc = OleWriteBlock(state, sector + 1, OleBytes(held.block));
      Release(&held);
      if (rc != kOk) break;
    }
    current = next;
  }
  Release(&held);
  return rc;
}

QRESULT OleFreeMiniChain(OleState* state, uint32_t start) {
  OleDropFatCache(state);
  HeldSector held = {kOleNoEntry, nullptr};
  uint32_t heldSector = 0;
  uint32_t current = start;
  QRESULT rc = kOk;
  while (!OleIsSpecial(current)) {
    if (held.block == nullptr) {
      rc = OleMiniFatSectorAt(state, current >> 7, &heldSector);
      if (rc == kOk) rc = OleReadBlock(state, heldSector + 1, &held.block);
      if (rc != kOk) break;
      held.place = current >> 7;
    }
    uint32_t next = EntryAt(held.block, current & 127);
    SetEntry(held.block, current & 127, kOleFreeSector);
    if (OleIsSpecial(next) || (next & ~127u) != (current & ~127u)) {
      rc = OleWriteBlock(state, heldSector + 1, OleBytes(held.block));
      Release(&held);
      if (rc != kOk) break;
    }
    current = next;
  }
  Release(&held);
  return rc;
}

QRESULT OleWriteMiniSector(OleState* state, uint32_t m, const void* data) {
  uint32_t s = m >> 3;
  uint32_t have = (state->miniSize + kOleSectorSize - 1) / kOleSectorSize;
  uint32_t sector = state->miniStart;
  QRESULT rc = kOk;
  if (s < have) {
    uint32_t steps = 0;
    for (; steps < s; steps++) {
      if (sector == kOleEndOfChain) break;
      if (OleIsSpecial(sector)) return oleErrCorruptFile;
      rc = OleNextSector(state, &sector);
      if (rc != kOk) return rc;
    }
    if (sector == kOleEndOfChain) {
      // The chain is shorter than the size says: believe the chain.
      state->miniSize = steps * kOleSectorSize;
      have = steps;
    }
  }
  if (s >= have) {
    uint32_t added = 0;
    uint32_t tail = kOleEndOfChain;
    if (state->miniStart != kOleEndOfChain) {
      tail = state->miniStart;
    }
    rc = OleAllocateSectors(state, tail, s - have + 1, &added);
    if (rc != kOk) return rc;
    if (state->miniStart == kOleEndOfChain) state->miniStart = added;
    sector = added;
    rc = OleFollowChain(state, added, s - have, &sector);
    if (rc != kOk) return rc;
  }
  if (OleIsSpecial(sector) || sector >= kOleSectorLimit) return oleErrCorruptFile;
  if (m >= state->miniSize / kOleMiniSectorSize) {
    state->miniSize = (m + 1) * kOleMiniSectorSize;
    OleDirEntry root;
    rc = OleReadDirEntry(state, 0, &root);
    if (rc != kOk) return rc;
    root.start = state->miniStart;
    root.size = state->miniSize;
    rc = OleWriteDirEntry(state, &root);
    if (rc != kOk) return rc;
  }
  rc = OleSeekExtending(state->file, 0,
                        (sector + 1) * kOleSectorSize + (m & 7) * kOleMiniSectorSize);
  uint32_t written = 0;
  if (rc == kOk) rc = state->file->Write(kOleMiniSectorSize, data, &written);
  if (rc == kOk && written != kOleMiniSectorSize) rc = vfileErrEOF;
  return rc;
}

QRESULT OleWriteDirEntry(OleState* state, const OleDirEntry* entry) {
  if (entry->index / 4 >= state->dirCount) return oleErrCorruptFile;
  uint32_t sector = OleDirListAt(state, entry->index >> 2);
  if (sector >= kOleSectorLimit) return oleErrCorruptFile;
  MemBlock block = nullptr;
  QRESULT rc = OleReadBlock(state, sector + 1, &block);
  if (rc != kOk) return rc;
  uint8_t* p = OleBytes(block) + (entry->index & 3) * kOleDirEntrySize;
  for (uint32_t i = 0; i < 32; i++) {
    p[i * 2] = static_cast<uint8_t>(entry->name[i]);
    p[i * 2 + 1] = 0;
  }
  WriteLE16((Length(entry->name) + 1) * 2, p + 64);
  p[66] = entry->type;
  p[67] = entry->colour;
  WriteLE32(entry->left, p + 68);
  WriteLE32(entry->right, p + 72);
  WriteLE32(entry->child, p + 76);
  WriteLE32(entry->start, p + 116);
  WriteLE32(entry->size, p + 120);
  rc = OleWriteBlock(state, sector + 1, OleBytes(block));
  MemBlockFree(block);
  return rc;
}

QRESULT OleClearDirEntry(OleState* state, uint32_t index) {
  if (index / 4 >= state->dirCount) return oleErrCorruptFile;
  uint32_t sector = OleDirListAt(state, index >> 2);
  if (sector >= kOleSectorLimit) return oleErrCorruptFile;
  MemBlock block = nullptr;
  QRESULT rc = OleReadBlock(state, sector + 1, &block);
  if (rc != kOk) return rc;
  memset(OleBytes(block) + (index & 3) * kOleDirEntrySize, 0, kOleDirEntrySize);
  rc = OleWriteBlock(state, sector + 1, OleBytes(block));
  MemBlockFree(block);
  return rc;
}

QRESULT OleInsertDirEntry(OleState* state, OleDirEntry* entry, const char* name, uint32_t index) {
  // A descent longer than the directory has entries runs in a loop.
  uint32_t limit = state->dirCount * 4;
  for (uint32_t steps = 0; steps <= limit; steps++) {
    int order = CompareNames(name, entry->name);
    if (order == 0) return oleErrStreamWithSameNameExists;
    uint32_t* link = order < 0 ? &entry->left : &entry->right;
    if (*link == kOleNoEntry) {
      *link = index;
      return OleWriteDirEntry(state, entry);
    }
    uint32_t next = *link;
    QRESULT rc = OleReadDirEntry(state, next, entry);
    if (rc != kOk) return rc;
  }
  return oleErrCorruptFile;
}

QRESULT OleWriteStreamFromFile(OleStorage storage, const char* name, VFile* source) {
  QRESULT rc = CheckName(name);
  if (rc != kOk) return rc;
  OleStorageData* s = OleStorageOf(storage);
  OleState* state = OleStateOf(s->state);
  // Refused before anything is written, so that a clash leaves the file as it was.
  OleDirEntry existing;
  rc = OleFindEntry(storage, name, &existing);
  OleDropChildList(storage);
  if (rc == kOk) return oleErrStreamWithSameNameExists;
  if (rc != oleErrNotFound) return rc;

  uint32_t index = 0;
  rc = FindFreeEntry(state, &index);
  if (rc != kOk) return rc;
  OleDirEntry own;
  rc = OleReadDirEntry(state, s->entryIndex, &own);
  if (rc != kOk) return rc;
  if (own.child == kOleNoEntry) {
    own.child = index;
    rc = OleWriteDirEntry(state, &own);
  } else {
    OleDirEntry root;
    rc = OleReadDirEntry(state, own.child, &root);
    if (rc == kOk) rc = OleInsertDirEntry(state, &root, name, index);
  }
  if (rc != kOk) return rc;

  OleDirEntry entry;
  memset(&entry, 0, sizeof(entry));
  memcpy(entry.name, name, Length(name));
  entry.type = kOleTypeStream;
  entry.colour = 1;
  entry.left = kOleNoEntry;
  entry.right = kOleNoEntry;
  entry.child = kOleNoEntry;
  entry.start = kOleEndOfChain;
  entry.size = 0;
  entry.index = index;
  entry.storage = storage;
  rc = OleWriteDirEntry(state, &entry);
  if (rc != kOk) return rc;

  uint32_t size = 0;
  rc = source->Seek(2, 0);
  if (rc == kOk) rc = source->GetPosition(&size);
  if (rc != kOk) return rc;
  uint32_t start = kOleEndOfChain;
  if (size >= kOleFixedCutoff) {
    rc = WriteLarge(state, source, size, &start);
  } else if (size > 0) {
    rc = WriteMini(state, source, size, &start);
  }
  if (rc != kOk) return rc;
  entry.start = start;
  entry.size = size;
  return OleWriteDirEntry(state, &entry);
}

QRESULT OleDeleteStream(OleStorage storage, const char* name) {
  OleStorageData* s = OleStorageOf(storage);
  OleState* state = OleStateOf(s->state);
  QRESULT rc = OleBuildChildList(storage);
  if (rc != kOk) return rc;
  uint32_t count = s->childCount;
  uint32_t position = 0;
  OleDirEntry victim;
  for (; position < count; position++) {
    rc = OleReadDirEntry(state, OleWords(s->childList)[position], &victim);
    if (rc != kOk) break;
    if (EqualIgnoringCase(victim.name, name)) break;
  }
  if (rc == kOk && position == count) rc = oleErrNotFound;
  if (rc == kOk && victim.size >= kOleFixedCutoff) rc = OleFreeChain(state, victim.start);
  if (rc == kOk && victim.size > 0 && victim.size < kOleFixedCutoff) {
    rc = OleFreeMiniChain(state, victim.start);
  }
  if (rc == kOk) rc = OleClearDirEntry(state, victim.index);
  // The remaining children, relinked in list order as an unbalanced search tree.
  uint32_t first = kOleNoEntry;
  OleDirEntry firstEntry;
  for (uint32_t i = 0; i < count && rc == kOk; i++) {
    if (i == position) continue;
    OleDirEntry child;
    rc = OleReadDirEntry(state, OleWords(s->childList)[i], &child);
    if (rc != kOk) break;
    child.left = kOleNoEntry;
    child.right = kOleNoEntry;
    rc = OleWriteDirEntry(state, &child);
    if (rc != kOk) break;
    if (first == kOleNoEntry) {
      first = child.index;
      rc = SetStorageChild(state, s->entryIndex, first);
    } else {
      rc = OleReadDirEntry(state, first, &firstEntry);
      if (rc == kOk) rc = OleInsertDirEntry(state, &firstEntry, child.name, child.index);
    }
  }
  if (rc == kOk && first == kOleNoEntry) rc = SetStorageChild(state, s->entryIndex, kOleNoEntry);
  OleDropChildList(storage);
  return rc;
}
