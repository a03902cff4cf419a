// Compound files, reading side: recognising and opening a file as a root storage, the child
// list of a storage, and opening, reading and seeking streams.
#include <cstring>

#include "common/GeneralErrors.h"
#include "common/OleInternal.h"
#include "common/VFile.h"

namespace {

// Opens a compound file as a root storage and serves its directory and stream contents from there.
// OleOpenStorage loads the header into one shared OleState; substorages and streams borrow a
// pointer to it, and closing the root frees it, so the root has to be closed last. A storage's
// children are collected from the sibling tree into a list on first use, and lookups by name or
// position read directory entries through that list. OleReadStream picks mini sectors or full
// sectors by stream size. A seek merely sets the position and leaves the chain walk to the next
// read.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// List capacities in handles are block sizes divided by this.
constexpr uint32_t kSlotSize = sizeof(MemBlock);

// Reads count bytes at a file offset without ever growing the file; vfileErrEOF when the file
// holds fewer.
QRESULT ReadAt(OleState* state, uint64_t offset, uint32_t count, uint8_t* out, uint32_t* got) {
  *got = 0;
  // The size check comes before the seek, so an offset past the end is refused instead of sought;
  // it also keeps the cast to int32_t in range, as files are limited to 2^31 - 1 bytes. An offset
  // equal to the size passes, and Read decides the outcome.
  uint32_t size = 0;
  QRESULT rc = state->file->GetSize(&size);
  if (rc != kOk) return rc;
  if (offset > size) return vfileErrEOF;
  rc = state->file->Seek(0, static_cast<int32_t>(offset));
  if (rc == kOk) rc = state->file->Read(count, out, got);
  return rc;
}

// Stores a stream handle in the first null slot, so slots emptied by OleCloseStream are used again
// and other handles keep theirs. count is the number of handles in use, not the length of the
// list.
QRESULT OleHandleListAdd(MemBlock* list, uint32_t* count, MemBlock value) {
  if (*count == 0) {
    MemBlockFree(*list);
    *list = MemBlockAlloc(4 * kSlotSize);
    if (*list == nullptr) return oleErrMemoryAllocationErr;
    memset(MemBlockData(*list), 0, 4 * kSlotSize);
    OleSetSlot(*list, 0, value);
    *count = 1;
    return kOk;
  }
  uint32_t capacity = static_cast<uint32_t>(MemBlockSize(*list)) / kSlotSize;
  if (*count > capacity) return oleErrInternal;
  if (*count == capacity) {
    // No slot is free, so four more are added; OleGrowBlock zeroes new bytes, which makes the
    // slots after the new handle null. With 4 of 4 in use the list grows to 8 slots and the handle
    // goes into slot 4.
    QRESULT rc = OleGrowBlock(list, static_cast<int32_t>((capacity + 4) * kSlotSize));
    if (rc != kOk) return rc;
    OleSetSlot(*list, capacity, value);
    (*count)++;
    return kOk;
  }
  for (uint32_t i = 0; i < capacity; i++) {
    if (OleSlotAt(*list, i) == nullptr) {
      OleSetSlot(*list, i, value);
      (*count)++;
      return kOk;
    }
  }
  // The count promised a free slot but none is null: count and list disagree.
  return oleErrInternal;
}

// Appends to a packed word list that grows by 16 words when full. OleCollectSiblings uses it both
// for the child list and as the push of its stack, where lowering the count is the pop.
QRESULT AppendIndex(MemBlock* list, uint32_t* count, uint32_t index) {
  uint32_t capacity = static_cast<uint32_t>(MemBlockSize(*list)) / 4;
  if (*count == capacity) {
    QRESULT rc = OleGrowBlock(list, static_cast<int32_t>((capacity + 16) * 4));
    if (rc != kOk) return rc;
  }
  OleWords(*list)[(*count)++] = index;
  return kOk;
}

// Pre-order walk of the sibling tree below first, left subtrees before right ones; each entry
// is taken once.
QRESULT OleCollectSiblings(OleStorageData* s, OleState* state, uint32_t first) {
  // Four 128-byte entries fit a 512-byte sector, so valid directory indexes lie below dirCount *
  // 4; seen holds one bit for each.
  uint32_t entries = state->dirCount * 4;
  MemBlock seen = MemBlockAlloc(static_cast<int32_t>(entries / 8 + 1));
  MemBlock stack = MemBlockAlloc(64 * 4);
  QRESULT rc = (seen == nullptr || stack == nullptr) ? oleErrMemoryAllocationErr : kOk;
  uint32_t depth = 0;
  auto push = [&](uint32_t index) -> QRESULT {
    if (index == kOleNoEntry) return kOk;
    // A link outside the directory, or back to an entry already taken (a loop, or a subtree
    // shared with another link), is cut there; what the tree holds besides stays readable.
    if (index >= entries) return kOk;
    uint8_t* bits = OleBytes(seen);
    if (bits[index >> 3] & (1u << (index & 7))) return kOk;
    // Marked when pushed, not when popped, so an index cannot be on the stack twice and the walk
    // ends after at most entries steps.
    bits[index >> 3] |= static_cast<uint8_t>(1u << (index & 7));
    return AppendIndex(&stack, &depth, index);
  };
  if (rc == kOk) {
    memset(MemBlockData(seen), 0, static_cast<size_t>(MemBlockSize(seen)));
    // The storage's own entry counts as seen, so a link back to it cannot make it its own child.
    if (s->entryIndex < entries) OleBytes(seen)[s->entryIndex >> 3] |= 1u << (s->entryIndex & 7);
    rc = push(first);
  }
  while (rc == kOk && depth > 0) {
    uint32_t index = OleWords(stack)[--depth];
    rc = AppendIndex(&s->childList, &s->childCount, index);
    OleDirEntry entry;
    if (rc == kOk) rc = OleReadDirEntry(state, index, &entry);
    // The stack gives back the last index pushed, so right goes in before left to have the left
    // subtree listed first. An entry 5 with left 3 and right 8 gives the list 5, 3, 8. The child
    // link is not followed, since it leads into another storage's tree.
    if (rc == kOk) rc = push(entry.right);
    if (rc == kOk) rc = push(entry.left);
  }
  MemBlockFree(seen);
  MemBlockFree(stack);
  return rc;
}

// Reads piece by piece, as consecutive mini sectors of a stream need not be neighbours in the
// file. At position 100 with 100 bytes wanted, index is 1 and offset 36, giving pieces of 28, 64
// and 8 bytes. got and position advance together after each piece, so a failure leaves both at the
// last piece that arrived.
QRESULT ReadMini(OleStreamData* s, OleState* state, uint32_t want, uint8_t* out, uint32_t* got) {
  uint32_t index = s->position >> 6;
  uint32_t offset = s->position & 63;
  // No chain of distinct mini sectors is longer than the mini FAT has entries.
  uint64_t longest = uint64_t{state->miniFatCount} * kOleEntriesPerSector;
  while (*got < want) {
    if (index >= longest) return oleErrCorruptFile;
    uint32_t fileOffset = 0;
    // The cursor keeps the mini sector of the previous piece, so a sequential read can go on from
    // there instead of walking from startSector again.
    QRESULT rc = OleMiniSectorOffsetFrom(state, s->startSector, index, &s->miniCursor,
                                         &fileOffset);
    if (rc != kOk) return rc;
    uint32_t piece = kOleMiniSectorSize - offset;
    if (piece > want - *got) piece = want - *got;
    uint32_t delivered = 0;
    rc = ReadAt(state, uint64_t{fileOffset} + offset, piece, out + *got, &delivered);
    // A piece the file cannot deliver whole counts as not delivered.
    if (rc != kOk) return rc;
    *got += piece;
    s->position += piece;
    offset = 0;
    index++;
  }
  return kOk;
}

// The run index of a stream: (step, sector) pairs.
uint32_t RunStep(const OleStreamData* s, uint32_t run) { return OleListAt(&s->runs, run * 2); }
uint32_t RunSector(const OleStreamData* s, uint32_t run) { return OleListAt(&s->runs, run * 2 + 1); }

// The sector of a step below known.
uint32_t KnownSector(const OleStreamData* s, uint32_t step) {
  // Needs step < known. Run 0 starts at step 0, so RunStep(low) <= step holds from the outset and
  // through the search. For the chain 10, 11, 12, 40, 41 the runs are (0, 10) and (3, 40); step 4
  // finds run 1 and gives 40 + (4 - 3) = 41.
  uint32_t low = 0, high = s->runs.count / 2;  // the last run starting at or before step
  while (high - low > 1) {
    uint32_t mid = (low + high) / 2;
    if (RunStep(s, mid) <= step) low = mid; else high = mid;
  }
  return RunSector(s, low) + (step - RunStep(s, low));
}

// Records the sector of step known (a special value is never recorded).
QRESULT Learn(OleStreamData* s, uint32_t sector) {
  if (OleIsSpecial(sector)) return kOk;
  // The sector continues the last run, so raising known is enough; a contiguous stream takes a
  // single pair however long it is.
  if (s->known > 0 && KnownSector(s, s->known - 1) + 1 == sector) {
    s->known++;
    return kOk;
  }
  QRESULT rc = OleListAppend(&s->runs, s->known);
  if (rc == kOk) rc = OleListAppend(&s->runs, sector);
  if (rc != kOk) return rc;
  s->known++;
  return kOk;
}

// The sector steps steps along the stream's chain, as OleFollowChainInFile finds it, going on
// from what earlier walks learnt: a seek costs the same wherever it lands.
QRESULT StreamSectorAt(OleStreamData* s, OleState* state, uint32_t steps, uint32_t* out) {
  // Step 0 needs no walk: the start sector is returned even when it is a special value, which
  // ReadSectors then handles.
  if (steps == 0) {
    *out = s->startSector;
    return kOk;
  }
  if (s->known == 0) {
    QRESULT rc = Learn(s, s->startSector);
    if (rc != kOk) return rc;
  }
  if (steps < s->known) {
    *out = KnownSector(s, steps);
    return kOk;
  }
  // Goes on from the last learnt sector. A start sector with a special value was not learnt, so
  // known is still 0 and the loop reports it on its first pass.
  uint32_t current = s->known > 0 ? KnownSector(s, s->known - 1) : s->startSector;
  uint32_t size = 0;
  if (state->file->GetSize(&size) != kOk) size = 0;
  for (uint32_t done = s->known > 0 ? s->known - 1 : 0; done < steps; done++) {
    // Tested before the link is followed. The sector reached by the last step is returned
    // untested, and the read from it decides.
    if (!OleIsSpecial(current) && (uint64_t{current} + 1) * kOleSectorSize >= size) {
      return vfileErrEOF;
    }
    if (current == kOleEndOfChain) return oleErrUnexpectedEOF;
    if (OleIsSpecial(current)) return oleErrCorruptFile;
    QRESULT rc = OleNextSector(state, &current);
    if (rc != kOk) return rc;
    // done + 1 is the step of the sector just found; learning it only when it is the next one
    // missing keeps the index free of gaps.
    if (done + 1 == s->known) {
      rc = Learn(s, current);
      if (rc != kOk) return rc;
    }
  }
  *out = current;
  return kOk;
}

// Reads in runs of physically consecutive sectors.  *atEnd is set when the chain was already
// used up before anything could be read.
QRESULT ReadSectors(OleStreamData* s, OleState* state, uint32_t want, uint8_t* out, uint32_t* got,
                    bool* atEnd) {
  *atEnd = false;
  // Holds the sector at position, kOleEndOfChain, or 0 as a request for a fresh walk. A stream
  // that really starts in sector 0 takes that walk too and gets its start sector back at step 0.
  uint32_t current = s->currentSector;
  if (current == kOleEndOfChain) {
    *atEnd = true;
    return kOk;
  }
  uint32_t offset = s->position & 511;
  // No chain of distinct sectors is longer than the FAT has entries: one that is loops.
  uint64_t longest = uint64_t{state->fatCount < OleFatTableLength(state)
                                  ? state->fatCount
                                  : OleFatTableLength(state)} *
                     kOleEntriesPerSector;
  if ((s->position >> 9) >= longest) return oleErrCorruptFile;
  uint32_t fileSize = 0;
  if (state->file->GetSize(&fileSize) != kOk) fileSize = 0;
  if (current == 0) {
    QRESULT rc = StreamSectorAt(s, state, s->position >> 9, &current);
    if (rc != kOk) return rc;
    s->currentSector = current;
  }
  while (*got < want) {
    if (current == kOleEndOfChain) break;
    if (OleIsSpecial(current)) {
      s->currentSector = 0;
      return oleErrCorruptFile;
    }
    // A run is gathered first and then read with one call. Position 100 with 1500 bytes wanted on
    // sectors 10 to 13 gives pieces of 412, 512, 512 and 64, read together at 11 * 512 + 100 =
    // 5732.
    uint64_t runOffset = (uint64_t{current} + 1) * kOleSectorSize + offset;
    uint32_t runLength = 0;
    QRESULT linkFailure = kOk;
    bool more = true;
    while (more) {
      uint32_t piece = kOleSectorSize - offset;
      if (piece > want - *got - runLength) piece = want - *got - runLength;
      runLength += piece;
      // The request ends inside this sector, so current stays on it for the next read.
      if (offset + piece < kOleSectorSize) {
        offset += piece;
        break;
      }
      offset = 0;
      bool rest = *got + runLength < want;
      if (rest && ((s->position + runLength) >> 9) >= longest) {
        current = 0;
        linkFailure = oleErrCorruptFile;
        break;
      }
      uint32_t previous = current;
      uint32_t step = (s->position + runLength) >> 9;
      QRESULT rc = OleNextSector(state, &current);
      // Learnt only as a walk would find it: a sector the file does not hold ends the walk.
      // (Nothing learnt yet: this read began at the start, so the previous sector is the first.)
      if (rc == kOk && step == (s->known == 0 ? 1 : s->known) &&
          (uint64_t{previous} + 1) * kOleSectorSize < fileSize) {
        if (s->known == 0) rc = Learn(s, s->startSector);
        if (rc == kOk && s->known == step) rc = Learn(s, current);
      }
      if (rc != kOk || (OleIsSpecial(current) && current != kOleEndOfChain)) {
        // A damaged link: the run so far is still read; the failure counts only when this read
        // needs sectors beyond it.
        current = 0;
        if (rest) linkFailure = rc != kOk ? rc : oleErrCorruptFile;
        break;
      }
      // A jump in the chain ends the run; the outer loop starts another at current with offset 0.
      more = rest && current == previous + 1;
    }
    s->currentSector = current;
    uint32_t delivered = 0;
    QRESULT rc = ReadAt(state, runOffset, runLength, out + *got, &delivered);
    *got += delivered;
    s->position += delivered;
    if (rc != kOk) {
      // The current sector ran ahead of a short read: walk the chain again next time.
      s->currentSector = 0;
      return rc;
    }
    // Reported after the run was read, so got and position include its bytes.
    if (linkFailure != kOk) return linkFailure;
  }
  return kOk;
}

}  // namespace

// The file has to be open already, and its position is left changed. A file that is too short or
// cannot be read counts as no compound file; no error is passed on.
bool OleIsCompoundFile(VFile* file) {
  uint8_t bytes[8];
  uint32_t got = 0;
  if (file->Seek(0, 0) != kOk) return false;
  if (file->Read(8, bytes, &got) != kOk || got != 8) return false;
  return memcmp(bytes, kSignature, 8) == 0;
}

// Modes other than 0 and 1 skip the open and use the file as it stands. Once past the open, a
// failure closes the file again and leaves *storage null.
QRESULT OleOpenStorage(VFile* file, uint32_t mode, OleStorage* storage) {
  *storage = nullptr;
  QRESULT rc = kOk;
  if (mode == 0) rc = file->Open(1);
  if (mode == 1) rc = file->Open(2);
  if (rc != kOk) return rc;
  MemBlock state = OleAllocRecord(sizeof(OleState));
  MemBlock handle = OleAllocRecord(sizeof(OleStorageData));
  if (state == nullptr || handle == nullptr) rc = oleErrMemoryAllocationErr;
  if (rc == kOk) {
    memset(OleStateOf(state), 0, sizeof(OleState));
    if (!OleIsCompoundFile(file)) rc = oleErrCorruptFile;
  }
  if (rc == kOk) rc = OleLoadHeader(file, mode, OleStateOf(state));
  if (rc != kOk) {
    if (state != nullptr) OleFreeStateContents(OleStateOf(state));
    MemBlockFree(state);
    MemBlockFree(handle);
    file->Close();
    return rc;
  }
  OleStorageData* s = OleStorageOf(handle);
  memset(s, 0, sizeof(*s));
  // The memset left entryIndex at 0, which marks this handle as the root and so as the owner of
  // state.
  s->state = state;
  *storage = handle;
  return kOk;
}

// Streams must be closed before their storage, because OleCloseStream reaches back into its open
// list.
QRESULT OleCloseStorage(OleStorage storage) {
  if (storage == nullptr) return generalErrNULLPointer;
  OleStorageData* s = OleStorageOf(storage);
  MemBlockFree(s->childList);
  MemBlockFree(s->openList);
  QRESULT rc = kOk;
  // Entry 0 is the root; a substorage closes without touching the shared state or the file.
  if (s->entryIndex == 0) {
    OleState* state = OleStateOf(s->state);
    OleFreeStateContents(state);
    rc = state->file->Close();
    MemBlockFree(s->state);
  }
  MemBlockFree(storage);
  return rc;
}

// A null childList means not built, so the next OleGetChildCount collects it again. The writer
// calls this after changes to the tree.
void OleDropChildList(OleStorage storage) {
  OleStorageData* s = OleStorageOf(storage);
  MemBlockFree(s->childList);
  s->childList = nullptr;
  s->childCount = 0;
}

// The storage's own entry holds the top of the sibling tree in its child link. Without children
// the list is still allocated, with count 0, so later queries do not rebuild it; after a failure
// it is dropped, lest a partial list pass for a complete one.
QRESULT OleBuildChildList(OleStorage storage) {
  OleStorageData* s = OleStorageOf(storage);
  OleState* state = OleStateOf(s->state);
  OleDropChildList(storage);
  s->childList = MemBlockAlloc(128 * 4);
  if (s->childList == nullptr) return oleErrMemoryAllocationErr;
  OleDirEntry own;
  QRESULT rc = OleReadDirEntry(state, s->entryIndex, &own);
  if (rc == kOk && own.child != kOleNoEntry) rc = OleCollectSiblings(s, state, own.child);
  if (rc != kOk) OleDropChildList(storage);
  return rc;
}

QRESULT OleGetChildCount(OleStorage storage, uint32_t* count) {
  OleStorageData* s = OleStorageOf(storage);
  if (s->childList == nullptr) {
    QRESULT rc = OleBuildChildList(storage);
    if (rc != kOk) return rc;
  }
  *count = s->childCount;
  return kOk;
}

// position follows the order of OleCollectSiblings, not the names. Setting entry->storage ties the
// entry to this handle, which the open calls check.
QRESULT OleGetChildEntry(OleStorage storage, uint32_t position, OleDirEntry* entry) {
  uint32_t count = 0;
  QRESULT rc = OleGetChildCount(storage, &count);
  if (rc != kOk) return rc;
  if (position >= count) return generalErrIndexOutOfRange;
  OleStorageData* s = OleStorageOf(storage);
  rc = OleReadDirEntry(OleStateOf(s->state), OleWords(s->childList)[position], entry);
  if (rc == kOk) entry->storage = storage;
  return rc;
}

// Compares exactly, case included, and reads one directory entry for each child passed. If a
// damaged directory repeats a name, the first in list order wins.
QRESULT OleFindEntry(OleStorage storage, const char* name, OleDirEntry* entry) {
  uint32_t count = 0;
  QRESULT rc = OleGetChildCount(storage, &count);
  if (rc != kOk) return rc;
  OleStorageData* s = OleStorageOf(storage);
  for (uint32_t i = 0; i < count; i++) {
    OleDirEntry found;
    rc = OleReadDirEntry(OleStateOf(s->state), OleWords(s->childList)[i], &found);
    if (rc != kOk) return rc;
    if (strcmp(found.name, name) == 0) {
      found.storage = storage;
      *entry = found;
      return kOk;
    }
  }
  return oleErrNotFound;
}

QRESULT OleOpenSubStorage(OleStorage storage, const OleDirEntry* entry, OleStorage* sub) {
  *sub = nullptr;
  if (entry->type != kOleTypeStorage) return generalErrInvalidParameter;
  // Compares handles, not directory indexes: an entry obtained through another handle on the same
  // storage is refused too.
  if (entry->storage != storage) return oleErrNotFound;
  // Index 0 is the root: a storage entry there is a damaged directory.
  if (entry->index == 0) return oleErrCorruptFile;
  MemBlock handle = OleAllocRecord(sizeof(OleStorageData));
  if (handle == nullptr) return oleErrMemoryAllocationErr;
  OleStorageData* s = OleStorageOf(handle);
  memset(s, 0, sizeof(*s));
  s->state = OleStorageOf(storage)->state;
  s->entryIndex = entry->index;
  *sub = handle;
  return kOk;
}

QRESULT OleOpenStream(OleStorage storage, const char* name, OleStream* stream) {
  return OleOpenStreamMode(storage, 0, name, stream);
}

QRESULT OleOpenStreamMode(OleStorage storage, uint32_t mode, const char* name,
                          OleStream* stream) {
  OleDirEntry entry;
  QRESULT rc = OleFindEntry(storage, name, &entry);
  if (rc != kOk) return rc;
  return OleOpenStreamFromEntry(storage, mode, &entry, stream);
}

QRESULT OleOpenStreamFromEntry(OleStorage storage, uint32_t mode, const OleDirEntry* entry,
                               OleStream* stream) {
  *stream = nullptr;
  if (entry->type != kOleTypeStream) return oleErrNotAStream;
  if (entry->storage != storage) return oleErrNotFound;
  OleStorageData* s = OleStorageOf(storage);
  // Mode 1 needs a file that was itself opened in mode 1.
  if (!(mode == 0 || (mode == 1 && OleStateOf(s->state)->mode == 1))) return oleErrOpenMode;
  MemBlock handle = OleAllocRecord(sizeof(OleStreamData));
  if (handle == nullptr) return oleErrMemoryAllocationErr;
  QRESULT rc = OleHandleListAdd(&s->openList, &s->openCount, handle);
  if (rc != kOk) {
    MemBlockFree(handle);
    return rc;
  }
  OleStreamData* d = OleStreamOf(handle);
  memset(d, 0, sizeof(*d));
  d->state = s->state;
  d->entryIndex = entry->index;
  d->storage = storage;
  d->startSector = entry->start;
  d->position = 0;
  // At position 0 the start sector is the current one, so a first sequential read needs no walk.
  d->currentSector = entry->start;
  d->size = entry->size;
  *stream = handle;
  return kOk;
}

// A read at or past the end succeeds with zeros and *read 0, so callers tell the end by *read and
// not by the result.
QRESULT OleReadStream(OleStream stream, uint32_t count, void* buffer, uint32_t* read) {
  uint32_t ignored = 0;
  if (read == nullptr) read = &ignored;
  *read = 0;
  if (count == 0) return kOk;
  OleStreamData* s = OleStreamOf(stream);
  OleState* state = OleStateOf(s->state);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (s->position >= s->size) {
    memset(out, 0, count);
    return kOk;
  }
  uint32_t want = count < s->size - s->position ? count : s->size - s->position;
  uint32_t got = 0;
  bool atEnd = false;
  // The stream's size says where its data lies: below 4096 bytes in the mini stream, the same
  // limit by which OleWriteStreamFromFile chooses.
  QRESULT rc = s->size < kOleFixedCutoff ? ReadMini(s, state, want, out, &got)
                                           : ReadSectors(s, state, want, out, &got, &atEnd);
  *read = got;
  if (atEnd) {
    memset(out, 0, count);
    return kOk;
  }
  // The end of the file ends the read early, as the end of the stream does.
  if (rc == vfileErrEOF) rc = kOk;
  if (rc != kOk) return rc;
  // What the chain or the file could not supply becomes zeros, while *read keeps the count of real
  // bytes; OleCopyStreamToFile depends on that difference.
  memset(out + got, 0, want - got);
  return kOk;
}

// Targets beyond the size are accepted, and reads there give zeros. Going back past the start is
// refused, as with -10 from position 4. The negation is done in 64 bits because the lowest int32_t
// has no positive counterpart.
QRESULT OleSeekStream(OleStream stream, uint32_t origin, int32_t offset) {
  OleStreamData* s = OleStreamOf(stream);
  uint32_t target = 0;
  if (origin == 0) {
    target = static_cast<uint32_t>(offset);
  } else if (origin == 1 || origin == 2) {
    uint32_t base = origin == 1 ? s->position : s->size;
    if (offset < 0 && uint32_t(-int64_t{offset}) > base) return oleErrSeekBounds;
    target = static_cast<uint32_t>(int64_t{base} + offset);
  } else {
    return oleErrSeekBounds;
  }
  s->position = target;
  s->currentSector = 0;
  return kOk;
}

uint32_t OleTellStream(OleStream stream) { return OleStreamOf(stream)->position; }

uint32_t OleGetStreamSize(OleStream stream) { return OleStreamOf(stream)->size; }

QRESULT OleCloseStream(OleStream stream) {
  if (stream == nullptr) return generalErrNULLPointer;
  OleStorageData* s = OleStorageOf(OleStreamOf(stream)->storage);
  if (s->openList != nullptr) {
    uint32_t capacity = static_cast<uint32_t>(MemBlockSize(s->openList)) / kSlotSize;
    for (uint32_t i = 0; i < capacity; i++) {
      if (OleSlotAt(s->openList, i) == stream) {
        OleSetSlot(s->openList, i, nullptr);
        s->openCount--;
        break;
      }
    }
    // OleHandleListAdd starts a new list whenever the count is 0, so the old one can go with its
    // last handle.
    if (s->openCount == 0) {
      MemBlockFree(s->openList);
      s->openList = nullptr;
    }
  }
  OleListFree(&OleStreamOf(stream)->runs);
  MemBlockFree(stream);
  return kOk;
}

// Clears the caller's variable whatever the result, so a second call gives generalErrNULLPointer
// instead of using a freed handle.
QRESULT OleCloseStreamRef(OleStream* stream) {
  QRESULT rc = OleCloseStream(*stream);
  *stream = nullptr;
  return rc;
}
