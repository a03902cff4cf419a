// Local memory blocks of the device and the memory status.  A block's address is its handle;
// a header before the data keeps the size asked for and the room the block has, so that a
// block can grow in place: small blocks use the slack malloc gives, large ones sit at the
// start of a reservation of address space whose pages are committed as the block grows.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/system/System.h"

namespace {

constexpr uint64_t kBlockMagic = 0x4B434F4C4E574E50ull;  // marks a live block
constexpr uint32_t kSmall = 1;
constexpr uint32_t kLarge = 2;
// From this size on a block gets a reservation of its own.
constexpr size_t kLargeBlock = 64 * 1024;
constexpr size_t kMinReservation = 64ull * 1024 * 1024;
constexpr size_t kReservationFactor = 8;

struct alignas(16) BlockHeader {
  uint64_t magic;
  uint64_t kind;
  size_t size;          // the size the caller asked for
  size_t capacity;      // small: bytes usable after the header; large: bytes committed after it
  size_t reserved = 0;  // large: the whole reservation, header included
};
static_assert(sizeof(BlockHeader) % 16 == 0, "the data must stay 16-byte aligned");

constexpr size_t kHeader = sizeof(BlockHeader);

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

BlockHeader* HeaderOf(HLOCAL block) {
  if (block == nullptr || (reinterpret_cast<uintptr_t>(block) % 16) != 0) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeader);
  if (header->magic != kBlockMagic) return nullptr;
  return header;
}

void* DataOf(BlockHeader* header) { return reinterpret_cast<char*>(header) + kHeader; }

BlockHeader* AllocateSmall(size_t bytes) {
  void* memory = std::malloc(kHeader + std::max<size_t>(bytes, 1));
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<BlockHeader*>(memory);
  *header = BlockHeader{kBlockMagic, kSmall, bytes, malloc_usable_size(memory) - kHeader};
  return header;
}

BlockHeader* AllocateLarge(size_t bytes) {
  size_t need = kHeader + bytes;
  if (need > SIZE_MAX / kReservationFactor) return nullptr;
  size_t reserved = RoundUp(std::max(kMinReservation, need * kReservationFactor), PageSize());
  void* memory = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  size_t committed = RoundUp(need, PageSize());
  if (mprotect(memory, committed, PROT_READ | PROT_WRITE) != 0) {
    munmap(memory, reserved);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(memory);
  *header = BlockHeader{kBlockMagic, kLarge, bytes, committed - kHeader, reserved};
  return header;
}

BlockHeader* Allocate(size_t bytes) {
  if (bytes > SIZE_MAX - kHeader - PageSize()) return nullptr;
  return bytes >= kLargeBlock ? AllocateLarge(bytes) : AllocateSmall(bytes);
}

void Release(BlockHeader* header) {
  header->magic = 0;
  if (header->kind == kLarge) {
    munmap(header, header->reserved);
  } else {
    std::free(header);
  }
}

// Resizes without moving; false when the block has no room for that size.  Pages a large
// block no longer needs are given back, and read as zero when committed again.
bool ResizeInPlace(BlockHeader* header, size_t bytes) {
  if (header->kind == kSmall) {
    if (bytes > header->capacity) return false;
    header->size = bytes;
    return true;
  }
  if (bytes > header->reserved - kHeader) return false;
  size_t committed = kHeader + header->capacity;
  size_t need = RoundUp(kHeader + bytes, PageSize());
  char* base = reinterpret_cast<char*>(header);
  if (need > committed) {
    if (mprotect(base + committed, need - committed, PROT_READ | PROT_WRITE) != 0) return false;
  } else if (need < committed) {
    madvise(base + need, committed - need, MADV_DONTNEED);
    mprotect(base + need, committed - need, PROT_NONE);
  }
  header->capacity = need - kHeader;
  header->size = bytes;
  return true;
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
  // Fresh pages of a reservation are zero already.
  if ((flags & LMEM_ZEROINIT) != 0 && header->kind == kSmall) std::memset(DataOf(header), 0, bytes);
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
  size_t old_size = header->size;
  // Bytes below this mark may hold old data; beyond it a large block's pages are fresh.
  size_t dirty_end = header->kind == kLarge ? header->capacity : SIZE_MAX;
  if (ResizeInPlace(header, bytes)) {
    if ((flags & LMEM_ZEROINIT) != 0 && bytes > old_size) {
      std::memset(static_cast<char*>(block) + old_size, 0, std::min(bytes, dirty_end) - old_size);
    }
    return block;
  }
  if ((flags & LMEM_MOVEABLE) == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BlockHeader* moved = Allocate(bytes);
  if (moved == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(DataOf(moved), block, std::min(old_size, bytes));
  if ((flags & LMEM_ZEROINIT) != 0 && bytes > old_size && moved->kind == kSmall) {
    std::memset(static_cast<char*>(DataOf(moved)) + old_size, 0, bytes - old_size);
  }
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

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (status == nullptr) return;
  struct sysinfo info {};
  sysinfo(&info);
  uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
  uint64_t total = info.totalram * unit;
  uint64_t available = (info.freeram + info.bufferram) * unit;
  // MemAvailable counts the page cache that can be dropped: the truer figure.
  if (FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kib;
    while (std::fgets(line, sizeof line, meminfo) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        available = kib * 1024;
        break;
      }
    }
    std::fclose(meminfo);
  }
  available = std::min(available, total);
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = total != 0 ? static_cast<DWORD>((total - available) * 100 / total) : 0;
  status->dwTotalPhys = total;
  status->dwAvailPhys = available;
  status->dwTotalPageFile = info.totalswap * unit;
  status->dwAvailPageFile = info.freeswap * unit;
  // The address space a process may use: the user half of a 64-bit space, 128 TiB.
  status->dwTotalVirtual = static_cast<SIZE_T>(1) << 47;
  status->dwAvailVirtual = status->dwTotalVirtual;
}
