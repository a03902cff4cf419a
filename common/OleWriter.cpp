// Compound files, writing side: creating an empty file, writing a whole stream from a VFile,
// deleting a stream; under them sector allocation, growth of the FAT and its master table,
// freeing chains, the mini stream and the directory's sibling trees.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/OleInternal.h"
#include "common/VFile.h"

namespace {

// Tree order: shorter names first, equal lengths byte by byte.
int CompareNames(const char* a, uint32_t la, const char* b, uint32_t lb) {
  // The length decides first, so "b" comes before "aa"; equal lengths compare as unsigned bytes,
  // case included. Lookup, insertion and relinking must share this order, or entries would land
  // where a search does not look.
  if (la != lb) return la < lb ? -1 : 1;
  return memcmp(a, b, la);
}

// Gives the map the order of the sibling trees, so that neighbours in the map are neighbours in
// tree order, which LinkEntry depends on.
struct NameOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareNames(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                        static_cast<uint32_t>(b.size())) < 0;
  }
};

}  // namespace

// A storage's children by name (the first in tree order where a damaged directory repeats one).
struct OleNameIndex {
  // The values are directory indexes.
  std::map<std::string, uint32_t, NameOrder> names;
  // emplace leaves an existing key alone, so a repeated name keeps its first index and still
  // counts as success; false means that memory ran out.
  bool Add(const std::string& name, uint32_t index) {
    try {
      names.emplace(name, index);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
};

// Keyed by the storage's directory index and not by its handle, so several handles on one storage
// share an index, and it outlives a substorage handle that is closed.
struct OleNameIndexes {
  std::map<uint32_t, OleNameIndex> byStorage;
};

namespace {

constexpr uint32_t kRunBytes = 34816;  // 68 sectors per write

// Entries are little-endian in the file, hence the conversion on every access.
uint32_t EntryAt(MemBlock block, uint32_t slot) { return ReadLE32(OleBytes(block) + slot * 4); }
// Changes the block in memory; the caller still has to write the sector.
void SetEntry(MemBlock block, uint32_t slot, uint32_t value) {
  WriteLE32(value, OleBytes(block) + slot * 4);
}

// Stops at 32, so a name field without a terminator is not read past its end, and CheckName sees
// 32 for any name that is too long.
uint32_t Length(const char* name) {
  uint32_t n = 0;
  while (n < 32 && name[n] != 0) n++;
  return n;
}

int CompareNames(const char* a, const char* b) { return CompareNames(a, Length(a), b, Length(b)); }

// Folds the letters A to Z; other bytes must match exactly. OleDeleteStream looks names up this
// way, while the clash check in OleWriteStreamFromFile is case-sensitive.
bool EqualIgnoringCase(const char* a, const char* b) {
  for (;; a++, b++) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Sectors of a table (FAT or mini FAT), held in memory while their entries are linked.
struct HeldSector {
  uint32_t place;  // position in the table's sector list; kOleNoEntry when none held
  // Owned by the holder until Release, or until it moves to another holder as in LinkFreeEntries.
  MemBlock block;
};

// Resetting both fields marks the holder empty, so the Release at the end of a function fits
// whatever path led there.
void Release(HeldSector* held) {
  MemBlockFree(held->block);
  held->block = nullptr;
  held->place = kOleNoEntry;
}

// Takes n free entries of a table whose sectors are sectors[0 .. count), lowest first, marks
// each the end of a chain and links each previous one to it; the first previous one is the
// given link point (place and slot) when there is one.  Every changed sector is written once
// per run of links inside it.
// The numbers taken go to taken when it is given (room for n).  For the FAT, the structure
// sectors are passed over.
QRESULT LinkFreeEntries(OleState* state, const uint32_t* sectors, uint32_t from, uint32_t count,
                        uint32_t n, bool fat, HeldSector* link, uint32_t linkSlot,
                        uint32_t* first, uint32_t* lastPlace, uint32_t* taken_out) {
  *first = kOleEndOfChain;
  // At most two sectors are held: link, with the entry that must point to the next number taken,
  // and current, the one being searched. Taking 3 entries where 5, 6 and 200 are free gives 5, 6,
  // 200, end: table sector 0 is written when 200 is linked, sector 1 after the last entry.
  uint32_t taken = 0;
  QRESULT rc = kOk;
  HeldSector current = {kOleNoEntry, nullptr};
  for (uint32_t place = from; place < count && taken < n && rc == kOk; place++) {
    *lastPlace = place;
    // The sector with the link point is used from memory, since the copy in the file may lack
    // changes already made to it.
    bool shared = link->block != nullptr && link->place == place;
    if (!shared) {
      if (sectors[place] >= kOleSectorLimit) {
        rc = oleErrCorruptFile;
        break;
      }
      // Block 0 is the header, so sector s is block s + 1.
      rc = OleReadBlock(state, sectors[place] + 1, &current.block);
      if (rc != kOk) break;
      current.place = place;
    }
    MemBlock block = shared ? link->block : current.block;
    bool changed = false;
    for (uint32_t slot = 0; slot < kOleEntriesPerSector && taken < n && rc == kOk; slot++) {
      if (EntryAt(block, slot) != kOleFreeSector) continue;
      uint32_t number = place * kOleEntriesPerSector + slot;
      if (fat && OleIsReserved(state, number)) continue;
      // Marked as an end at once, so the chain is closed after whichever entry turns out to be the
      // last.
      SetEntry(block, slot, kOleEndOfChain);
      changed = true;
      if (*first == kOleEndOfChain) *first = number;
      if (taken_out != nullptr) taken_out[taken] = number;
      if (link->block != nullptr) {
        SetEntry(link->block, linkSlot, number);
        if (!shared) {
          // Must be written before it is released, because the search may reach this sector later
          // and then reads it afresh. That happens when the tail's entry is in FAT sector 3 and
          // the first free entry in FAT sector 1.
          rc = OleWriteBlock(state, sectors[link->place] + 1, OleBytes(link->block));
          Release(link);
        }
      }
      if (!shared) {
        // This sector now holds the link point.
        *link = current;
        // The block now belongs to link; emptying current keeps it from being freed twice.
        current = {kOleNoEntry, nullptr};
        shared = true;
      }
      linkSlot = slot;
      taken++;
    }
    if (rc == kOk && taken == n) {
      // The last entry has no successor whose linking would write its sector, so that is done
      // here.
      rc = OleWriteBlock(state, sectors[link->place] + 1, OleBytes(link->block));
    }
    // A sector that gave no entry is let go; one that did has already moved into link.
    if (!changed && current.block != nullptr) Release(&current);
  }
  Release(&current);
  Release(link);
  // Callers count free entries beforehand, so running short means that count and table disagree.
  if (rc == kOk && taken < n) rc = oleErrInternal;
  return rc;
}

// Counts sector by sector and stops after the one that reaches n, so found may exceed n: with n =
// 1 and a wholly free sector it is 128. The tests match those of LinkFreeEntries, so that what is
// counted can also be taken.
QRESULT CountFree(OleState* state, const uint32_t* sectors, uint32_t from, uint32_t count,
                  uint32_t n, bool fat, uint32_t* found) {
  *found = 0;
  for (uint32_t place = from; place < count && *found < n; place++) {
    if (sectors[place] >= kOleSectorLimit) return oleErrCorruptFile;
    MemBlock block = nullptr;
    QRESULT rc = OleReadBlock(state, sectors[place] + 1, &block);
    if (rc != kOk) return rc;
    for (uint32_t slot = 0; slot < kOleEntriesPerSector; slot++) {
      if (EntryAt(block, slot) != kOleFreeSector) continue;
      if (fat && OleIsReserved(state, place * kOleEntriesPerSector + slot)) continue;
      (*found)++;
    }
    MemBlockFree(block);
  }
  return kOk;
}

// Reads, patches and writes back the header, so its other fields stay as they are. The two values
// must be set in state before the call.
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

// Takes the whole chain first and then copies in runs of consecutive sectors. 100000 bytes need
// 196 sectors; if these are consecutive they go out as 68, 68 and 60, the last run ending in 352
// zero bytes.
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
    // next runs one link ahead: when the loop below stops, current is the last sector of the run
    // and next is where the following run starts.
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
    // Tested before the multiplication below, so that the run's byte offsets stay within the file
    // size limit.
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

// The sectors the mini stream needs for mini sectors below count × 8 are in its list,
// growing the mini stream's chain at the end of what its size covers.
QRESULT CoverMiniSectors(OleState* state, uint32_t sectors) {
  OleWordList* list = &state->miniStreamList;
  // Counts in sectors of 8 mini sectors. A need of 3 with 2 in the list adds one sector behind the
  // second.
  if (sectors <= list->count) return kOk;
  // Where the chain broke, its continuation is unknown, so growing it is refused; mini sectors
  // that the list already covers remain usable.
  if (state->miniStreamFault != kOk) return state->miniStreamFault;
  // A chain shorter than the size says: believe the chain.
  if (list->count < (uint64_t{state->miniSize} + kOleSectorSize - 1) / kOleSectorSize) {
    state->miniSize = list->count * kOleSectorSize;
  }
  uint32_t tail = list->count > 0 ? OleListAt(list, list->count - 1) : kOleEndOfChain;
  uint32_t added = 0;
  QRESULT rc = OleAllocateSectors(state, tail, sectors - list->count, &added);
  if (rc != kOk) return rc;
  // An empty list has also brought miniSize to 0, so WriteMini goes on to store this start in the
  // root entry.
  if (list->count == 0) state->miniStart = added;
  uint32_t current = added;
  // Each new sector is written whole: the mini sectors written into it cover only a part, and
  // a new sector at the file's end would otherwise leave the file ending inside it.
  uint8_t zeros[kOleSectorSize] = {};
  while (rc == kOk && list->count < sectors) {
    if (OleIsSpecial(current)) return oleErrInternal;
    rc = OleListAppend(list, current);
    // Reserving the sector keeps later allocations and frees away from it, whatever its FAT entry
    // says.
    if (rc == kOk) rc = OleReserve(state, current);
    if (rc == kOk) rc = OleWriteBlock(state, current + 1, zeros);
    if (rc == kOk && list->count < sectors) rc = OleNextSector(state, &current);
  }
  return rc;
}

QRESULT WriteMini(OleState* state, VFile* source, uint32_t size, uint32_t* start) {
  if (state->miniFatFault != kOk) return state->miniFatFault;
  // size is 1 to 4095 here, so n is 1 to 64: taken has room for them, and one new mini FAT sector
  // with its 128 entries is enough.
  uint32_t n = (size + kOleMiniSectorSize - 1) / kOleMiniSectorSize;
  OleWordList* fat = &state->miniFatList;
  if (state->miniFatFreeHint > fat->count) state->miniFatFreeHint = fat->count;
  uint32_t found = 0;
  QRESULT rc = CountFree(state, fat->count > 0 ? OleWords(fat->block) : nullptr,
                         state->miniFatFreeHint, fat->count, n, false, &found);
  if (rc == kOk && found < n) {
    // One more mini FAT sector, linked behind the last one counted.
    uint32_t tail = fat->count > 0 ? OleListAt(fat, fat->count - 1) : kOleEndOfChain;
    uint32_t added = 0;
    rc = OleAllocateSectors(state, tail, 1, &added);
    if (rc == kOk) rc = OleReserve(state, added);
    if (rc == kOk) rc = OleListAppend(fat, added);
    if (rc == kOk) {
      // The count follows the chain as loaded, so a header that counted more sectors than the
      // chain has is brought into line too.
      state->miniFatCount = fat->count;
      if (fat->count == 1) state->firstMiniFatSector = added;
      rc = UpdateHeaderMiniFat(state);
    }
    if (rc == kOk) {
      uint8_t fresh[kOleSectorSize];
      // With every byte 0xFF, all 128 entries read as free.
      memset(fresh, 0xFF, sizeof(fresh));
      rc = OleWriteBlock(state, added + 1, fresh);
    }
  }
  uint32_t taken[kOleFixedCutoff / kOleMiniSectorSize];
  HeldSector link = {kOleNoEntry, nullptr};
  uint32_t lastPlace = state->miniFatFreeHint;
  if (rc == kOk) {
    rc = LinkFreeEntries(state, OleWords(fat->block), state->miniFatFreeHint, fat->count, n, false,
                         &link, 0, start, &lastPlace, taken);
  }
  if (rc != kOk) return rc;
  state->miniFatFreeHint = lastPlace;
  // Mini sector numbers are positions in the mini stream, so the highest decides how far it must
  // reach: number 17 needs 17 >> 3 = 2 as a list position, hence 3 sectors, and a size of 18 * 64
  // = 1152 bytes.
  uint32_t highest = *std::max_element(taken, taken + n);
  rc = CoverMiniSectors(state, (highest >> 3) + 1);
  if (rc == kOk && uint64_t{highest + 1} * kOleMiniSectorSize > state->miniSize) {
    state->miniSize = (highest + 1) * kOleMiniSectorSize;
    // Directory entry 0 holds the mini stream's start and size. It is rewritten when the size
    // grows; mini sectors reused below that size leave it alone.
    OleDirEntry root;
    rc = OleReadDirEntry(state, 0, &root);
    if (rc == kOk) {
      root.start = state->miniStart;
      root.size = state->miniSize;
      rc = OleWriteDirEntry(state, &root);
    }
  }
  // Cleared beforehand, so that the rest of the last mini sector goes out as zeros.
  uint8_t bytes[kOleFixedCutoff] = {};
  uint32_t got = 0;
  if (rc == kOk) rc = source->Seek(0, 0);
  if (rc == kOk) rc = source->Read(size, bytes, &got);
  // Mini sectors that lie one after another in the file are written together.
  for (uint32_t i = 0; i < n && rc == kOk;) {
    // Mini sector 17 is the second one in the sector at list position 2, so it lies at (sector +
    // 1) * 512 + 64.
    uint32_t sector = OleListAt(&state->miniStreamList, taken[i] >> 3);
    if (sector >= kOleSectorLimit) return oleErrCorruptFile;
    uint32_t offset = (sector + 1) * kOleSectorSize + (taken[i] & 7) * kOleMiniSectorSize;
    uint32_t run = 1;
    // A run stops at a multiple of 8 even when the numbers go on, since the mini stream's next
    // sector may lie elsewhere in the file. Numbers 6, 7, 8, 9 take two writes.
    while (i + run < n && taken[i + run] == taken[i + run - 1] + 1 && (taken[i + run] & 7) != 0) {
      run++;
    }
    rc = OleSeekExtending(state->file, 0, offset);
    uint32_t written = 0;
    if (rc == kOk) rc = state->file->Write(run * kOleMiniSectorSize, bytes + i * kOleMiniSectorSize, &written);
    if (rc == kOk && written != run * kOleMiniSectorSize) rc = vfileErrEOF;
    i += run;
  }
  return rc;
}

// Finds a free directory entry, growing the directory by one sector when there is none.
QRESULT FindFreeEntry(OleState* state, uint32_t* index) {
  // The hint counts entries while place counts sectors of four, so the first sector may be entered
  // part-way; the slots below the hint are skipped.
  for (uint32_t place = state->dirFreeHint / 4; place < state->dirCount; place++) {
    uint32_t sector = OleDirListAt(state, place);
    if (sector >= kOleSectorLimit) return oleErrCorruptFile;
    MemBlock block = nullptr;
    QRESULT rc = OleReadBlock(state, sector + 1, &block);
    if (rc != kOk) return rc;
    for (uint32_t slot = 0; slot < 4; slot++) {
      if (place * 4 + slot < state->dirFreeHint) continue;
      if (OleBytes(block)[slot * kOleDirEntrySize + 66] == kOleTypeUnused) {
        MemBlockFree(block);
        *index = place * 4 + slot;
        // Moves past the entry at once: in the file it still reads as unused until the caller
        // writes it, and the hint keeps it from being handed out again.
        state->dirFreeHint = *index + 1;
        return kOk;
      }
    }
    MemBlockFree(block);
  }
  // A new sector is linked behind the directory's last one, so a directory without sectors cannot
  // grow.
  if (state->dirCount == 0) return oleErrNoDirChain;
  uint32_t added = 0;
  QRESULT rc = OleAllocateSectors(state, OleDirListAt(state, state->dirCount - 1), 1, &added);
  if (rc == kOk) rc = OleReserve(state, added);
  if (rc != kOk) return rc;
  uint8_t zeros[kOleSectorSize] = {};
  // The entries of this sector that are not handed out now must read as unused.
  rc = OleWriteBlock(state, added + 1, zeros);
  if (rc == kOk) rc = OleGrowBlock(&state->dirList, static_cast<int32_t>((state->dirCount + 1) * 4));
  if (rc != kOk) return rc;
  // With 3 sectors so far, the new one holds entries 12 to 15; 12 is returned and the hint becomes
  // 13.
  OleWords(state->dirList)[state->dirCount] = added;
  *index = state->dirCount * 4;
  state->dirCount++;
  state->dirFreeHint = *index + 1;
  return kOk;
}

// A child while the tree is relinked: its new links are places in the node list.
struct TreeNode {
  OleDirEntry entry;
  // Kept apart from entry.left and entry.right, which still hold the links from the file, so that
  // OleDeleteStream can tell which ones changed.
  uint32_t left;
  uint32_t right;
};

// The storage's name index; null when it has none yet.
OleNameIndex* NamesOf(OleStorage storage) {
  // The pointer stays valid until the index is erased; adding indexes for other storages does not
  // move it.
  OleStorageData* s = OleStorageOf(storage);
  OleNameIndexes* all = OleStateOf(s->state)->names;
  if (all == nullptr) return nullptr;
  auto found = all->byStorage.find(s->entryIndex);
  return found != all->byStorage.end() ? &found->second : nullptr;
}

QRESULT BuildNameIndex(OleStorage storage) {
  OleStorageData* s = OleStorageOf(storage);
  OleState* state = OleStateOf(s->state);
  // An index that exists is complete, so the cost of reading the siblings falls on a storage's
  // first write.
  if (NamesOf(storage) != nullptr) return kOk;
  QRESULT rc = s->childList != nullptr ? kOk : OleBuildChildList(storage);
  if (rc != kOk) return rc;
  if (state->names == nullptr) state->names = new (std::nothrow) OleNameIndexes;
  if (state->names == nullptr) return oleErrMemoryAllocationErr;
  OleNameIndex* names = nullptr;
  try {
    // This creates an empty index, which NamesOf would take for a finished one; a failure while
    // filling it therefore removes it again below.
    names = &state->names->byStorage[s->entryIndex];
  } catch (const std::bad_alloc&) {
    return oleErrMemoryAllocationErr;
  }
  for (uint32_t i = 0; i < s->childCount && rc == kOk; i++) {
    OleDirEntry child;
    rc = OleReadDirEntry(state, OleWords(s->childList)[i], &child);
    if (rc == kOk && !names->Add(std::string(child.name, Length(child.name)), child.index)) {
      rc = oleErrMemoryAllocationErr;
    }
  }
  if (rc != kOk) OleFreeNameIndex(storage);
  return rc;
}

// Links a new entry into the storage's tree as a leaf.  In a search tree the leaf's place is
// below the name's neighbour in tree order (the right link of the one before it or the left
// link of the one after it, whichever is free), so no descent from the root is needed; a tree
// kept in another order is descended as before.
QRESULT LinkEntry(OleStorage storage, const std::string& name, uint32_t index) {
  OleStorageData* s = OleStorageOf(storage);
  OleState* state = OleStateOf(s->state);
  OleDirEntry own;
  QRESULT rc = OleReadDirEntry(state, s->entryIndex, &own);
  if (rc != kOk) return rc;
  // There is no tree yet, so the storage's own entry points at the new one.
  if (own.child == kOleNoEntry) {
    own.child = index;
    return OleWriteDirEntry(state, &own);
  }
  // The index must exist and must not hold name yet, or lower_bound would return the new entry as
  // its own neighbour.
  auto& names = NamesOf(storage)->names;
  auto after = names.lower_bound(name);
  // Of two names adjacent in order, one is an ancestor of the other in a search tree. If the later
  // one is below, it sits in the earlier one's right subtree and has no left link; otherwise the
  // earlier one has no right link. With d on top and b to its left, c goes to the right link of b.
  if (after != names.begin()) {
    OleDirEntry before;
    rc = OleReadDirEntry(state, std::prev(after)->second, &before);
    if (rc != kOk) return rc;
    if (before.right == kOleNoEntry) {
      before.right = index;
      return OleWriteDirEntry(state, &before);
    }
  }
  if (after != names.end()) {
    OleDirEntry next;
    rc = OleReadDirEntry(state, after->second, &next);
    if (rc != kOk) return rc;
    if (next.left == kOleNoEntry) {
      next.left = index;
      return OleWriteDirEntry(state, &next);
    }
  }
  // Both links being taken shows that the tree follows another order. The descent ends at a free
  // link, an equal name, or an error when it goes round a loop.
  OleDirEntry root;
  rc = OleReadDirEntry(state, own.child, &root);
  if (rc == kOk) rc = OleInsertDirEntry(state, &root, name.c_str(), index);
  return rc;
}

QRESULT CheckName(const char* name) {
  if (name == nullptr) return generalErrNULLPointer;
  uint32_t length = Length(name);
  // 31 characters and a terminator fill the 32 two-byte places of the name field.
  if (length == 0 || length > 31) return generalErrInvalidParameter;
  return kOk;
}

}  // namespace

// Builds an empty compound file in memory: the header in block 0, the FAT in sector 0 and the
// directory in sector 1. The file must be open for writing; it is closed and opened again by
// OleOpenStorage, so the handle is no different from one for an existing file in mode 1.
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
  // 9 and 6 are shifts: 1 << 9 is the 512-byte sector, 1 << 6 the 64-byte mini sector.
  WriteLE16(9, p + 30);
  WriteLE16(6, p + 32);
  WriteLE32(1, p + 44);
  WriteLE32(1, p + 48);
  WriteLE32(kOleFixedCutoff, p + 56);
  WriteLE32(kOleEndOfChain, p + 60);
  WriteLE32(kOleEndOfChain, p + 68);
  // The first master-table entry names sector 0, the FAT; the other 108 are free. One FAT sector
  // describes 128 sectors, after which OleGrowFat has to add more.
  WriteLE32(0, p + 76);
  for (uint32_t i = 1; i < kOleHeaderFatEntries; i++) WriteLE32(kOleFreeSector, p + 76 + i * 4);
  uint8_t* fat = p + kOleSectorSize;
  // The FAT describes itself: entry 0 marks sector 0 as a FAT sector, and entry 1 makes the
  // directory a chain of one sector.
  WriteLE32(kOleFatSector, fat);
  WriteLE32(kOleEndOfChain, fat + 4);
  for (uint32_t i = 2; i < kOleEntriesPerSector; i++) WriteLE32(kOleFreeSector, fat + i * 4);
  uint8_t* dir = p + 2 * kOleSectorSize;
  static const char kRootName[] = "Root Entry";
  for (uint32_t i = 0; kRootName[i] != 0; i++) dir[i * 2] = static_cast<uint8_t>(kRootName[i]);
  // (10 + 1) * 2: the field counts bytes and includes the terminator, as in OleWriteDirEntry.
  WriteLE16(22, dir + 64);
  dir[66] = kOleTypeRoot;
  // The unused entries get empty links as well, since a zero there would be a link to entry 0.
  for (uint32_t e = 0; e < 4; e++) {
    uint8_t* entry = dir + e * kOleDirEntrySize;
    WriteLE32(kOleNoEntry, entry + 68);
    WriteLE32(kOleNoEntry, entry + 72);
    WriteLE32(kOleNoEntry, entry + 76);
  }
  // The root's start is that of the mini stream, which is empty.
  WriteLE32(kOleEndOfChain, dir + 116);
  // A file that did not take the image fails in the open that follows.
  if (file->Seek(0, 0) == kOk) file->Write(3 * kOleSectorSize, p, nullptr);
  // Closed here because OleOpenStorage opens the file itself.
  file->Close();
  MemBlockFree(image);
  return OleOpenStorage(file, 1, storage);
}

QRESULT OlePrepareWrite(OleState* state) {
  if (state->writeReady) return kOk;
  // An earlier attempt may have failed half-way, so the lists start afresh; writeReady is set at
  // the very end for the same reason.
  OleListFree(&state->miniFatList);
  OleListFree(&state->miniStreamList);
  state->miniFatFault = kOk;
  state->miniStreamFault = kOk;
  uint32_t size = 0;
  QRESULT rc = state->file->GetSize(&size);
  if (rc != kOk) return rc;
  // A chain without repeats has no more sectors than the file holds, so reaching this count means
  // a loop.
  uint32_t blocks = size / kOleSectorSize + 1;
  // The mini FAT: at most as many sectors as the header counts.  A chain that goes round a
  // loop or breaks only fails the writes that need it.
  uint32_t current = state->firstMiniFatSector;
  while (state->miniFatList.count < state->miniFatCount && !OleIsSpecial(current)) {
    if (state->miniFatList.count >= blocks) {
      state->miniFatFault = oleErrCorruptFile;
      break;
    }
    rc = OleListAppend(&state->miniFatList, current);
    if (rc != kOk) return rc;
    QRESULT next = OleNextSector(state, &current);
    if (next != kOk) {
      state->miniFatFault = next;
      break;
    }
  }
  // A mini stream of size 0 is empty, whatever its start says; else its chain is believed as
  // far as its size reaches.
  if (state->miniSize == 0) state->miniStart = kOleEndOfChain;
  uint64_t need = (uint64_t{state->miniSize} + kOleSectorSize - 1) / kOleSectorSize;
  current = state->miniStart;
  while (state->miniStreamList.count < need && current != kOleEndOfChain) {
    // Within the reach of the size, a special value other than the end counts as damage; the mini
    // FAT loop above stops at one without recording a fault.
    if (OleIsSpecial(current) || state->miniStreamList.count >= blocks) {
      state->miniStreamFault = oleErrCorruptFile;
      break;
    }
    rc = OleListAppend(&state->miniStreamList, current);
    if (rc != kOk) return rc;
    QRESULT next = OleNextSector(state, &current);
    if (next != kOk) {
      state->miniStreamFault = next;
      break;
    }
  }
  // The smaller of the two counts keeps the loop inside the table when the header claims more FAT
  // sectors than it has places for.
  uint32_t fat = state->fatCount < OleFatTableLength(state) ? state->fatCount : OleFatTableLength(state);
  // The structure sectors are reserved before the first allocation or free, since both consult
  // these bits.
  for (uint32_t i = 0; i < fat && rc == kOk; i++) rc = OleReserve(state, OleWords(state->fatTable)[i]);
  const OleWordList* lists[] = {&state->extList, &state->miniFatList, &state->miniStreamList};
  for (const OleWordList* list : lists) {
    for (uint32_t i = 0; i < list->count && rc == kOk; i++) rc = OleReserve(state, OleListAt(list, i));
  }
  for (uint32_t i = 0; i < state->dirCount && rc == kOk; i++) rc = OleReserve(state, OleDirListAt(state, i));
  if (rc != kOk) return rc;
  state->miniFatFreeHint = 0;
  state->dirFreeHint = 0;
  state->writeReady = 1;
  return kOk;
}

QRESULT OleAllocateSectors(OleState* state, uint32_t tail, uint32_t n, uint32_t* first) {
  *first = kOleEndOfChain;
  QRESULT rc = OlePrepareWrite(state);
  if (rc != kOk) return rc;
  // From here on FAT sectors are changed through separate blocks, so a cached copy would go stale
  // and mislead OleNextSector.
  OleDropFatCache(state);
  if (state->fatCount == 0) return oleErrInternal;
  uint32_t tableCount = state->fatCount;
  if (tableCount > OleFatTableLength(state)) return oleErrCorruptFile;
  uint32_t found = 0;
  if (state->fatFreeHint > tableCount) state->fatFreeHint = tableCount;
  rc = CountFree(state, OleWords(state->fatTable), state->fatFreeHint, tableCount, n, true, &found);
  if (rc != kOk) return rc;
  // The FAT grows by the shortfall; the free entries already found are used as well.
  if (found < n) {
    rc = OleGrowFat(state, n - found);
    if (rc != kOk) return rc;
  }
  HeldSector link = {kOleNoEntry, nullptr};
  // The tail's entry is located by its number: for tail 300 that is FAT sector 300 >> 7 = 2, slot
  // 300 & 127 = 44. LinkFreeEntries takes over the block and frees it.
  if (tail != kOleEndOfChain) {
    uint32_t sector = 0;
    if (OleIsSpecial(tail)) return oleErrCorruptFile;
    rc = OleFatSectorAt(state, tail >> 7, &sector);
    if (rc == kOk) rc = OleReadBlock(state, sector + 1, &link.block);
    if (rc != kOk) return rc;
    link.place = tail >> 7;
  }
  uint32_t lastPlace = state->fatFreeHint;
  // The table's address and fatCount are read again here, since OleGrowFat may have moved the
  // block and raised the count.
  rc = LinkFreeEntries(state, OleWords(state->fatTable), state->fatFreeHint, state->fatCount, n,
                       true, &link, tail & 127, first, &lastPlace, nullptr);
  // Entries are taken lowest first, so none is left free before the last one taken.
  if (rc == kOk) state->fatFreeHint = lastPlace;
  return rc;
}

QRESULT OleGrowFat(OleState* state, uint32_t n) {
  OleDropFatCache(state);
  // The number of master-table places still empty; each new FAT sector uses one.
  int64_t available = int64_t{state->extCount} * kOleExtensionEntries + kOleHeaderFatEntries -
                      int64_t{state->fatCount};
  if (available < 0) return oleErrCorruptFile;
  uint64_t e = 0;
  uint64_t f = 0;
  uint64_t previous = UINT64_MAX;
  // The two counts depend on each other: a FAT sector offers 127 entries besides its own,
  // extension sectors use some of them, and more FAT sectors may need more extension sectors. With
  // 109 FAT sectors, no extension sector and n = 1, f is 1, e becomes 1, and f = (1 + 1 + 126) /
  // 127 is 1 again, so one of each is added.
  for (;;) {
    f = (n + e + kOleExtensionEntries - 1) / kOleExtensionEntries;
    if (f == previous) break;
    previous = f;
    e = f > uint64_t(available)
            ? (f - available + kOleExtensionEntries - 1) / kOleExtensionEntries
            : 0;
  }
  // Refused before the table or the file is touched.
  if ((uint64_t{state->fatCount} + f) * kOleEntriesPerSector >= kOleSectorLimit) {
    return vfileErrOutOfStorageSpace;
  }
  if (e > 0) {
    uint32_t old = OleFatTableLength(state);
    // The table has 109 places and 127 more for each extension sector, so the first one brings it
    // to 236. The new places are marked free.
    uint32_t entries = static_cast<uint32_t>((state->extCount + e) * kOleExtensionEntries +
                                             kOleHeaderFatEntries);
    QRESULT rc = OleGrowBlock(&state->fatTable, static_cast<int32_t>(entries * 4));
    if (rc != kOk) return rc;
    for (uint32_t i = old; i < entries; i++) OleWords(state->fatTable)[i] = kOleFreeSector;
  }
  uint8_t sector[kOleSectorSize];
  memset(sector, 0xFF, sizeof(sector));
  // A new FAT sector is placed at the first sector it describes, so its entry 0 stands for itself.
  // The one with index 109 goes to sector 109 * 128 = 13952.
  WriteLE32(kOleFatSector, sector);
  uint32_t firstNew = state->fatCount;
  for (uint64_t k = 0; k < f; k++) {
    // The first e new FAT sectors each have an extension sector directly behind them, marked here
    // in entry 1. OleWriteMasterTable fills those sectors, finding them by nextNew and stride.
    WriteLE32(k < e ? kOleExtensionSector : kOleFreeSector, sector + 4);
    uint32_t i = state->fatCount;
    OleWords(state->fatTable)[i] = i * kOleEntriesPerSector;
    QRESULT rc = OleWriteBlock(state, i * kOleEntriesPerSector + 1, sector);
    if (rc == kOk) rc = OleReserve(state, i * kOleEntriesPerSector);
    if (rc != kOk) return rc;
    // Raised one at a time, so that after a failure the count covers just the sectors written and
    // reserved.
    state->fatCount++;
  }
  return OleWriteMasterTable(state, static_cast<uint32_t>(e), firstNew * kOleEntriesPerSector + 1,
                             kOleEntriesPerSector);
}

QRESULT OleWriteMasterTable(OleState* state, uint32_t e, uint32_t nextNew, uint32_t stride) {
  // Rewrites the extension sectors and the header from the table in memory, also when e is 0 and
  // only the entries changed. nextNew is the first of the e new extension sectors, stride the
  // distance to the next.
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
    // The seek below uses current + 2, hence the limit less one; passing target places means that
    // the chain loops.
    if (OleIsSpecial(current) || current >= kOleSectorLimit - 1 || place >= target) {
      return oleErrCorruptFile;
    }
    // Goes to the end of this sector before it is read, since a new extension sector may lie
    // beyond what the file holds so far.
    rc = OleSeekExtending(state->file, 0, (current + 2) * kOleSectorSize);
    MemBlock block = nullptr;
    if (rc == kOk) rc = OleReadBlock(state, current + 1, &block);
    if (rc != kOk) return rc;
    uint32_t base = kOleHeaderFatEntries + place * kOleExtensionEntries;
    for (uint32_t i = 0; i < kOleExtensionEntries; i++) {
      SetEntry(block, i, base + i < tableLength ? table[base + i] : kOleFreeSector);
    }
    uint32_t link = EntryAt(block, kOleExtensionEntries);
    // A new sector carries no usable link yet, so one is set here: to the next new sector, as from
    // 13953 to 13953 + 128 = 14081, or to kOleFreeSector after the last, which this loop accepts
    // as an end.
    if (current == nextNew) {
      rc = OleListAppend(&state->extList, current);
      if (rc == kOk) rc = OleReserve(state, current);
      if (rc != kOk) {
        MemBlockFree(block);
        return rc;
      }
      state->extCount++;
      if (state->extCount < target) {
        link = nextNew + stride;
        nextNew = link;
      } else {
        link = kOleFreeSector;
      }
    } else if ((link == kOleEndOfChain || link == kOleFreeSector) && state->extCount < target) {
      // The old end of the chain gets the first new sector as its successor; without this the walk
      // would stop before reaching it.
      link = nextNew;
    }
    SetEntry(block, kOleExtensionEntries, link);
    rc = OleWriteBlock(state, current + 1, OleBytes(block));
    MemBlockFree(block);
    if (rc != kOk) return rc;
    place++;
    current = link;
  }
  // The header comes last, once the extension sectors it leads to are written.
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

QRESULT OleFreeChain(OleState* state, uint32_t start, uint32_t limit) {
  QRESULT rc = OlePrepareWrite(state);
  if (rc != kOk) return rc;
  OleDropFatCache(state);
  HeldSector held = {kOleNoEntry, nullptr};
  uint32_t current = start;
  // Freed entries hold kOleFreeSector, a special value, so a chain that loops back to one ends
  // there even before limit is reached.
  for (uint32_t freed = 0; freed < limit && !OleIsSpecial(current) && !OleIsReserved(state, current);) {
    uint32_t place = current >> 7;
    uint32_t sector = 0;
    rc = OleFatSectorAt(state, place, &sector);
    if (rc != kOk) break;
    // The FAT sector stays held while the links remain inside it. In the chain 130, 131, 260 the
    // first two share FAT sector 1, which is written once before FAT sector 2 is read.
    if (held.block == nullptr) {
      rc = OleReadBlock(state, sector + 1, &held.block);
      if (rc != kOk) break;
      held.place = place;
    }
    uint32_t next = EntryAt(held.block, current & 127);
    // A chain that runs into a FAT or extension sector must not free it.
    if (next == kOleFatSector || next == kOleExtensionSector) {
      // Entries of this sector freed earlier still have to reach the file; the current one keeps
      // its value.
      rc = OleWriteBlock(state, sector + 1, OleBytes(held.block));
      break;
    }
    SetEntry(held.block, current & 127, kOleFreeSector);
    freed++;
    // The hint promises that no earlier FAT sector has a free entry, so it must come down with
    // this one.
    if (place < state->fatFreeHint) state->fatFreeHint = place;
    bool last = freed == limit || OleIsSpecial(next) || OleIsReserved(state, next);
    if (last || (next >> 7) != place) {
      rc = OleWriteBlock(state, sector + 1, OleBytes(held.block));
      Release(&held);
      if (rc != kOk) break;
    }
    current = next;
  }
  Release(&held);
  return rc;
}

QRESULT OleFreeMiniChain(OleState* state, uint32_t start, uint32_t limit) {
  QRESULT rc = OlePrepareWrite(state);
  if (rc != kOk) return rc;
  OleDropFatCache(state);
  const OleWordList* fat = &state->miniFatList;
  HeldSector held = {kOleNoEntry, nullptr};
  uint32_t heldSector = 0;
  uint32_t current = start;
  for (uint32_t freed = 0; freed < limit && !OleIsSpecial(current);) {
    if (held.block == nullptr) {
      // The chain points past the mini FAT as loaded: either that broke off, and its own error is
      // passed on, or it ended sooner.
      if ((current >> 7) >= fat->count) {
        rc = state->miniFatFault != kOk ? state->miniFatFault : oleErrUnexpectedEOF;
        break;
      }
      heldSector = OleListAt(fat, current >> 7);
      if (heldSector >= kOleSectorLimit) {
        rc = oleErrCorruptFile;
        break;
      }
      rc = OleReadBlock(state, heldSector + 1, &held.block);
      if (rc != kOk) break;
      held.place = current >> 7;
    }
    uint32_t next = EntryAt(held.block, current & 127);
    // The mini stream keeps its size and sectors; the freed mini sectors are found again through
    // the mini FAT.
    SetEntry(held.block, current & 127, kOleFreeSector);
    freed++;
    if (held.place < state->miniFatFreeHint) state->miniFatFreeHint = held.place;
    // The masks compare which mini FAT sector two numbers belong to: 127 and 128 differ, 128 and
    // 255 do not.
    if (freed == limit || OleIsSpecial(next) || (next & ~127u) != (current & ~127u)) {
      rc = OleWriteBlock(state, heldSector + 1, OleBytes(held.block));
      Release(&held);
      if (rc != kOk) break;
    }
    current = next;
  }
  Release(&held);
  return rc;
}

QRESULT OleWriteDirEntry(OleState* state, const OleDirEntry* entry) {
  if (entry->index / 4 >= state->dirCount) return oleErrCorruptFile;
  uint32_t sector = OleDirListAt(state, entry->index >> 2);
  if (sector >= kOleSectorLimit) return oleErrCorruptFile;
  MemBlock block = nullptr;
  QRESULT rc = OleReadBlock(state, sector + 1, &block);
  if (rc != kOk) return rc;
  // Entry 13 is slot 1 of the sector at list position 3. The sector is read first so that its
  // other entries, and the parts of the record not set below, keep their values.
  uint8_t* p = OleBytes(block) + (entry->index & 3) * kOleDirEntrySize;
  // A name that reads as the record's, with a length field to match, is kept as it stands (its
  // characters may have high bytes that the record does not carry).
  uint32_t length = Length(entry->name);
  // The field counts bytes, two for each character and two for the terminator: 5 characters give
  // 12.
  bool same = ReadLE16(p + 64) == (length + 1) * 2;
  for (uint32_t i = 0; i < length && same; i++) same = p[i * 2] == static_cast<uint8_t>(entry->name[i]);
  if (!same) {
    for (uint32_t i = 0; i < 32; i++) {
      p[i * 2] = static_cast<uint8_t>(entry->name[i]);
      p[i * 2 + 1] = 0;
    }
    WriteLE16((length + 1) * 2, p + 64);
  }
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
  // Zeros clear the type as well, which makes the entry unused for FindFreeEntry. Links that lead
  // to it are not looked for; the caller has to relink the tree.
  memset(OleBytes(block) + (index & 3) * kOleDirEntrySize, 0, kOleDirEntrySize);
  rc = OleWriteBlock(state, sector + 1, OleBytes(block));
  MemBlockFree(block);
  if (index < state->dirFreeHint) state->dirFreeHint = index;
  return rc;
}

// entry comes in as the top of the tree and is overwritten with each entry on the way down. At the
// end it is the new leaf's parent, the one record written here; the leaf itself is the caller's to
// write.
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

void OleFreeNameIndex(OleStorage storage) {
  OleStorageData* s = OleStorageOf(storage);
  OleNameIndexes* all = OleStateOf(s->state)->names;
  // The next write to the storage builds the index again from the tree, so dropping it is the way
  // out whenever it may differ from the directory.
  if (all != nullptr) all->byStorage.erase(s->entryIndex);
}

void OleFreeNameIndexes(OleState* state) {
  // Done here because the header only declares the type, and delete needs its full definition.
  delete state->names;
  state->names = nullptr;
}

QRESULT OleWriteStreamFromFile(OleStorage storage, const char* name, VFile* source) {
  QRESULT rc = CheckName(name);
  if (rc != kOk) return rc;
  OleStorageData* s = OleStorageOf(storage);
  OleState* state = OleStateOf(s->state);
  rc = OlePrepareWrite(state);
  if (rc == kOk) rc = BuildNameIndex(storage);
  if (rc != kOk) return rc;
  // Refused before anything is written, so that a clash leaves the file as it was.
  std::string key(name, Length(name));
  if (NamesOf(storage)->names.count(key) != 0) return oleErrStreamWithSameNameExists;
  // The list will lack the entry about to be linked, so the next query has to collect it again.
  OleDropChildList(storage);

  uint32_t index = 0;
  rc = FindFreeEntry(state, &index);
  // LinkEntry looks for the neighbours of a name that is not yet in the index, so Add follows it.
  if (rc == kOk) rc = LinkEntry(storage, key, index);
  if (rc != kOk) {
    OleFreeNameIndex(storage);
    return rc;
  }
  // Running out of memory here costs the index alone; the stream is still written.
  if (!NamesOf(storage)->Add(key, index)) OleFreeNameIndex(storage);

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
  // Written as a finished, empty stream before any data: if the copying fails, the linked entry
  // still reads as a stream of size 0.
  rc = OleWriteDirEntry(state, &entry);
  if (rc != kOk) return rc;

  uint32_t size = 0;
  rc = source->Seek(2, 0);
  if (rc == kOk) rc = source->GetPosition(&size);
  if (rc != kOk) return rc;
  uint32_t start = kOleEndOfChain;
  // 4096 bytes and more take full sectors, 1 to 4095 go to the mini stream, and an empty source
  // keeps kOleEndOfChain as its start.
  if (size >= kOleFixedCutoff) {
    rc = WriteLarge(state, source, size, &start);
  } else if (size > 0) {
    rc = WriteMini(state, source, size, &start);
  }
  if (rc != kOk) return rc;
  // Start and size are set together once the data is in place, so the entry does not lead to a
  // chain that is still being filled.
  entry.start = start;
  entry.size = size;
  return OleWriteDirEntry(state, &entry);
}

QRESULT OleDeleteStream(OleStorage storage, const char* name) {
  OleStorageData* s = OleStorageOf(storage);
  OleState* state = OleStateOf(s->state);
  QRESULT rc = OlePrepareWrite(state);
  if (rc != kOk) return rc;
  // The tree is about to change, so the name index goes and the child list is collected anew from
  // the file.
  OleFreeNameIndex(storage);
  rc = OleBuildChildList(storage);
  if (rc != kOk) return rc;
  uint32_t count = s->childCount;
  std::vector<TreeNode> nodes;
  // count stands for not found, since no position in the list equals it.
  uint32_t position = count;
  OleDirEntry victim = {};
  for (uint32_t i = 0; i < count && rc == kOk; i++) {
    OleDirEntry child;
    rc = OleReadDirEntry(state, OleWords(s->childList)[i], &child);
    if (rc != kOk) break;
    // The first match in list order is deleted; a later name that differs only in case stays among
    // the nodes.
    if (position == count && EqualIgnoringCase(child.name, name)) {
      position = i;
      victim = child;
    } else {
      nodes.push_back({child, kOleNoEntry, kOleNoEntry});
    }
  }
  if (rc == kOk && position == count) rc = oleErrNotFound;
  // The sectors the size needs, no more: a chain may run on into sectors it does not own.
  if (rc == kOk && victim.size >= kOleFixedCutoff) {
    // 5000 bytes give a limit of (5000 + 511) / 512 = 10 sectors.
    rc = OleFreeChain(state, victim.start, (victim.size + kOleSectorSize - 1) / kOleSectorSize);
  }
  if (rc == kOk && victim.size > 0 && victim.size < kOleFixedCutoff) {
    rc = OleFreeMiniChain(state, victim.start,
                          (victim.size + kOleMiniSectorSize - 1) / kOleMiniSectorSize);
  }
  if (rc == kOk) rc = OleClearDirEntry(state, victim.index);
  // The remaining children, relinked in list order as an unbalanced search tree; only the
  // entries whose links change are written.
  for (size_t i = 1; i < nodes.size() && rc == kOk; i++) {
    // List order is the old tree's pre-order, and inserting a search tree's names in pre-order
    // gives the same tree back, so links change little beyond the deleted entry. With d, b, f in
    // the list and b deleted, d loses its left link and f stays as it is.
    size_t at = 0;
    for (size_t steps = 0;; steps++) {
      if (steps > nodes.size()) return oleErrInternal;
      // An equal name (a damaged directory) goes right, so that no entry is lost.
      uint32_t* link = CompareNames(nodes[i].entry.name, nodes[at].entry.name) < 0 ? &nodes[at].left
                                                                                 : &nodes[at].right;
      if (*link == kOleNoEntry) {
        *link = static_cast<uint32_t>(i);
        break;
      }
      at = *link;
    }
  }
  for (TreeNode& node : nodes) {
    if (rc != kOk) break;
    // The new links are places in nodes; the file needs directory indexes, and the comparison with
    // the old links needs them too.
    uint32_t left = node.left == kOleNoEntry ? kOleNoEntry : nodes[node.left].entry.index;
    uint32_t right = node.right == kOleNoEntry ? kOleNoEntry : nodes[node.right].entry.index;
    if (left == node.entry.left && right == node.entry.right) continue;
    node.entry.left = left;
    node.entry.right = right;
    rc = OleWriteDirEntry(state, &node.entry);
  }
  if (rc == kOk) {
    OleDirEntry own;
    rc = OleReadDirEntry(state, s->entryIndex, &own);
    // nodes[0] is where each insertion above began, so it is the top of the new tree; with no
    // children left the storage's child link becomes empty.
    uint32_t first = nodes.empty() ? kOleNoEntry : nodes[0].entry.index;
    if (rc == kOk && own.child != first) {
      own.child = first;
      rc = OleWriteDirEntry(state, &own);
    }
  }
  // The list still holds the deleted entry's index, so the next query must collect it again.
  OleDropChildList(storage);
  return rc;
}
