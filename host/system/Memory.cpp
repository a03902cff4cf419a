// Local memory blocks of the device and the memory status.  A block's address is its handle,
// and a block resized without LMEM_MOVEABLE must stay where it is, so every block sits at the
// start of address space it can grow into: small blocks in 1 MiB slots of a shared arena
// (pages are only backed once touched), large ones in a reservation of their own whose pages
// are committed as the block grows.  A header before the data keeps the sizes.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/system/System.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define QRN_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QRN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define QRN_ROOTS_ADD(p, n) __lsan_register_root_region(p, n)
#define QRN_ROOTS_REMOVE(p, n) __lsan_unregister_root_region(p, n)
#else
#define QRN_POISON(p, n) ((void)(p), (void)(n))
#define QRN_UNPOISON(p, n) ((void)(p), (void)(n))
#define QRN_ROOTS_ADD(p, n) ((void)(p), (void)(n))
#define QRN_ROOTS_REMOVE(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr uint64_t kBlockMagic = 0x4B434F4C4E574E50ull;  // marks a live block

enum BlockKind : uint64_t {
  kArena = 1,  // a slot of the small-block arena
  kLarge = 2,  // a reservation of its own
  kHeap = 3,   // malloc, when no arena could be mapped: grows only within malloc's slack
};

// From this size on a block gets a reservation of its own.
constexpr size_t kLargeBlock = 64 * 1024;
constexpr size_t kMinReservation = 64ull * 1024 * 1024;
constexpr size_t kReservationFactor = 8;
constexpr size_t kSlotBytes = 1024 * 1024;
constexpr size_t kArenaSlots = 4096;  // 4 GiB of address space per arena

struct alignas(16) BlockHeader {
  uint64_t magic;
  uint64_t kind;
  size_t size;       // the size the caller asked for
  size_t room;       // the size the block can reach in place
  size_t committed;  // data bytes that are readable and writable (large blocks grow it)
  size_t dirty;      // data bytes from here on to room are known to be zero
  size_t mapped;     // large: the reservation's length, header included
  size_t roots;      // data bytes the leak checker scans for pointers
};
static_assert(sizeof(BlockHeader) % 16 == 0, "the data must stay 16-byte aligned");

constexpr size_t kHeader = sizeof(BlockHeader);

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

char* DataOf(BlockHeader* header) { return reinterpret_cast<char*>(header) + kHeader; }

// ---- The small-block arena ----

class Arena {
 public:
  // A free slot, or null when no arena can be mapped.
  void* Take() {
    std::lock_guard<std::mutex> guard(lock_);
    if (free_.empty() && !Grow()) return nullptr;
    void* slot = free_.back();
    free_.pop_back();
    return slot;
  }

  void Give(void* slot) {
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(slot);
  }

 private:
  bool Grow() {
    if (failed_) return false;
    // Read-write from the start: a page costs memory only once it is touched, and the arena
    // stays one mapping however many blocks it holds.
    void* base = mmap(nullptr, kSlotBytes * kArenaSlots, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
      failed_ = true;
      return false;
    }
    free_.reserve(free_.size() + kArenaSlots);
    for (size_t i = kArenaSlots; i-- > 0;)
      free_.push_back(static_cast<char*>(base) + i * kSlotBytes);
    return true;
  }

  std::mutex lock_;
  std::vector<void*> free_;
  bool failed_ = false;
};

Arena& TheArena() {
  static auto* arena = new Arena();  // never destroyed: blocks may outlive static destructors
  return *arena;
}

// ---- Blocks ----

// The leak checker does not look into mapped memory by itself: the data of each block is
// handed to it, so that heap objects referred to only from a block are not taken for leaks.
void TrackRoots(BlockHeader* header, size_t bytes) {
  if (header->roots == bytes) return;
  if (header->roots != 0) QRN_ROOTS_REMOVE(DataOf(header), header->roots);
  header->roots = bytes;
  if (bytes != 0) QRN_ROOTS_ADD(DataOf(header), bytes);
}

// Keeps the sanitizer's view in step: the data is addressable, the rest of the touched pages
// is not, so that overruns are caught as with heap blocks.
void MarkAddressable(BlockHeader* header) {
  if (header->kind == kHeap) return;
  TrackRoots(header, header->size);
  size_t end =
      std::min(RoundUp(kHeader + std::max(header->size, header->dirty), PageSize()) - kHeader,
               header->committed);
  QRN_UNPOISON(DataOf(header), header->size);
  if (end > header->size) QRN_POISON(DataOf(header) + header->size, end - header->size);
}

BlockHeader* AllocateArena(size_t bytes) {
  void* slot = TheArena().Take();
  if (slot == nullptr) return nullptr;
  QRN_UNPOISON(slot, kHeader);
  auto* header = static_cast<BlockHeader*>(slot);
  // A slot used before keeps its first page; the pages after it were given back when freed.
  *header = BlockHeader{.magic = kBlockMagic,
                        .kind = kArena,
                        .size = bytes,
                        .room = kSlotBytes - kHeader,
                        .committed = kSlotBytes - kHeader,
                        .dirty = PageSize() - kHeader,
                        .mapped = 0,
                        .roots = 0};
  return header;
}

BlockHeader* AllocateHeap(size_t bytes) {
  void* memory = std::malloc(kHeader + std::max<size_t>(bytes, 1));
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<BlockHeader*>(memory);
  size_t usable = malloc_usable_size(memory) - kHeader;
  *header = BlockHeader{.magic = kBlockMagic,
                        .kind = kHeap,
                        .size = bytes,
                        .room = usable,
                        .committed = usable,
                        .dirty = usable,
                        .mapped = 0,
                        .roots = 0};
  return header;
}

BlockHeader* AllocateLarge(size_t bytes) {
  size_t need = kHeader + bytes;
  if (need > SIZE_MAX / kReservationFactor) return nullptr;
  size_t mapped = RoundUp(std::max(kMinReservation, need * kReservationFactor), PageSize());
  void* memory =
      mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  size_t committed = RoundUp(need, PageSize());
  if (mprotect(memory, committed, PROT_READ | PROT_WRITE) != 0) {
    munmap(memory, mapped);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(memory);
  *header = BlockHeader{.magic = kBlockMagic,
                        .kind = kLarge,
                        .size = bytes,
                        .room = mapped - kHeader,
                        .committed = committed - kHeader,
                        .dirty = 0,
                        .mapped = mapped,
                        .roots = 0};
  return header;
}

BlockHeader* Allocate(size_t bytes) {
  if (bytes > SIZE_MAX / 2) return nullptr;
  BlockHeader* header = nullptr;
  if (bytes >= kLargeBlock) {
    header = AllocateLarge(bytes);
  } else {
    header = AllocateArena(bytes);
    if (header == nullptr) header = AllocateHeap(bytes);
  }
  if (header != nullptr) MarkAddressable(header);
  return header;
}

// Gives back the whole pages past the data's first page boundary at or after `keep` bytes;
// they read as zero when touched again.
void ReleaseTail(BlockHeader* header, size_t keep) {
  if (header->kind == kHeap) return;
  char* base = reinterpret_cast<char*>(header);
  size_t from = RoundUp(kHeader + keep, PageSize());
  size_t to = RoundUp(kHeader + header->dirty, PageSize());
  if (to > from) {
    QRN_UNPOISON(base + from, to - from);
    madvise(base + from, to - from, MADV_DONTNEED);
    header->dirty = from - kHeader;
  }
  if (header->kind == kLarge && kHeader + header->committed > from) {
    mprotect(base + from, kHeader + header->committed - from, PROT_NONE);
    header->committed = from - kHeader;
  }
}

void Release(BlockHeader* header) {
  header->magic = 0;
  if (header->kind != kHeap) TrackRoots(header, 0);
  switch (header->kind) {
    case kHeap: std::free(header); return;
    case kLarge: {
      size_t mapped = header->mapped;
      QRN_UNPOISON(header, RoundUp(kHeader + std::max(header->size, header->dirty), PageSize()));
      munmap(header, mapped);
      return;
    }
    default: {
      ReleaseTail(header, 0);
      // The rest of the first page, header included, stays unreachable until the slot is
      // taken again, so that a use after free is caught.
      QRN_POISON(header, PageSize());
      TheArena().Give(header);
      return;
    }
  }
}

// Resizes without moving; false when the block has no room for that size.
bool ResizeInPlace(BlockHeader* header, size_t bytes, bool zero_init) {
  if (bytes > header->room) return false;
  if (bytes > header->committed) {
    size_t need = RoundUp(kHeader + bytes, PageSize());
    char* base = reinterpret_cast<char*>(header);
    size_t committed_end = kHeader + header->committed;
    if (mprotect(base + committed_end, need - committed_end, PROT_READ | PROT_WRITE) != 0) {
      return false;
    }
    header->committed = need - kHeader;
  }
  size_t old_size = header->size;
  header->size = bytes;
  MarkAddressable(header);
  if (bytes > old_size) {
    // Bytes at and past `dirty` are zero already.
    if (zero_init && header->dirty > old_size) {
      std::memset(DataOf(header) + old_size, 0, std::min(bytes, header->dirty) - old_size);
    }
    header->dirty = std::max(header->dirty, bytes);
  } else {
    ReleaseTail(header, bytes);
    MarkAddressable(header);
  }
  return true;
}

BlockHeader* HeaderOf(HLOCAL block) {
  if (block == nullptr || (reinterpret_cast<uintptr_t>(block) % 16) != 0) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeader);
  if (header->magic != kBlockMagic) return nullptr;
  return header;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~(LMEM_MOVEABLE | LMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BlockHeader* header = Allocate(bytes);
  if (header == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & LMEM_ZEROINIT) != 0) std::memset(DataOf(header), 0, std::min(bytes, header->dirty));
  header->dirty = std::max(header->dirty, bytes);
  return DataOf(header);
}

HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
  BlockHeader* header = HeaderOf(block);
  if (header == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((flags & ~(LMEM_MOVEABLE | LMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool zero_init = (flags & LMEM_ZEROINIT) != 0;
  if (ResizeInPlace(header, bytes, zero_init)) return block;
  if ((flags & LMEM_MOVEABLE) == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BlockHeader* moved = Allocate(bytes);
  if (moved == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  size_t kept = std::min(header->size, bytes);
  std::memcpy(DataOf(moved), block, kept);
  if (zero_init && moved->dirty > kept) {
    std::memset(DataOf(moved) + kept, 0, std::min(bytes, moved->dirty) - kept);
  }
  moved->dirty = std::max(moved->dirty, bytes);
  Release(header);
  return DataOf(moved);
}

SIZE_T LocalSize(HLOCAL block) {
  BlockHeader* header = HeaderOf(block);
  if (header == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return header->size;
}

HLOCAL LocalFree(HLOCAL block) {
  if (block == nullptr) return nullptr;
  BlockHeader* header = HeaderOf(block);
  if (header == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  Release(header);
  return nullptr;
}

// Whether the device is short of memory, as the input script's low-memory event makes it; the
// input side gives the real answer (this one is replaced where it is linked in).
__attribute__((weak)) bool host::MemoryLow() { return false; }

// The device's memory: PENWICK_MEMORY megabytes of physical memory (1 to 65536, default 64),
// a process slot of half that much address space, no page file.  What this process has on the
// heap is what is in use.
void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (status == nullptr) return;
  uint64_t megabytes = 64;
  if (const char* text = std::getenv("PENWICK_MEMORY"); text != nullptr && *text != 0) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (*end == 0 && value >= 1 && value <= 65536) megabytes = value;
  }
  uint64_t total = megabytes << 20;
  struct mallinfo2 heap = mallinfo2();
  uint64_t used = std::min<uint64_t>(heap.uordblks + heap.hblkhd, total);
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = static_cast<DWORD>(used * 100 / total);
  status->dwTotalPhys = total;
  status->dwAvailPhys = total - used;
  status->dwTotalPageFile = 0;
  status->dwAvailPageFile = 0;
  status->dwTotalVirtual = total / 2;
  status->dwAvailVirtual = total / 2 - std::min(used, total / 2);
  if (host::MemoryLow()) {
    // Short of memory: little of either is left.
    constexpr SIZE_T kLittle = 512 * 1024;
    status->dwAvailPhys = std::min<SIZE_T>(status->dwAvailPhys, kLittle);
    status->dwAvailVirtual = std::min<SIZE_T>(status->dwAvailVirtual, kLittle);
    status->dwMemoryLoad = static_cast<DWORD>(100 - status->dwAvailPhys * 100 / total);
  }
}
