// The engine's host services for the program: memory from the C heap through the installed
// allocation hook, the free memory the device reports, and positioned reads and writes on
// host file handles.
#include "sheet/app/TallysetHost.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/files/Files.h"
#include "host/system/System.h"
#include "sheet/app/TallysetController.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/workbook_open.h"

namespace tallyset {

namespace {

// Backs the engine's callbacks with the C heap, Win32 file calls and the C clock. A file port
// carries a HostFile pointer as its context, and each read, write, size or truncate call takes the
// handle from it at that moment. Allocation and reallocation pass through the hook when one is
// set, while freeing goes straight to the C heap. The hook, its re-entry flag and the pool
// controller are shared process-wide state, set through small setters.
const sheet::alloc_hook* g_hook = nullptr;
// True while the hook runs, so an allocation the hook itself makes through HostAlloc or
// HostRealloc goes to the C heap instead of recursing.
bool g_in_hook = false;
const controller* g_pool_controller = nullptr;

// malloc(0) may return null, which would look like a memory shortage; one byte is asked for
// instead.
void* RawAlloc(void*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void RawFree(void*, void* block) { std::free(block); }
// A size of 0 could make realloc free the block and return null, so it becomes 1.
void* RawRealloc(void*, void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }

// Handed to the hook as its backing allocator; these entries bypass the hook.
sheet::host_allocator RawAllocator() {
  return sheet::host_allocator{RawAlloc, RawFree, RawRealloc, sheet::HostFreeMemory, nullptr};
}

// Answers a path query with a port whose context is the path text and whose functions stay empty.
// That port lives inside the HostFile, so it is valid only as long as the HostFile is.
sheet::stream_port* FileQuery(sheet::stream_port* port, uint32_t kind) {
  auto* file = static_cast<HostFile*>(port->context);
  if (kind != sheet::kPortFilePath || file == nullptr || file->path[0] == 0) return nullptr;
  file->path_port = sheet::stream_port{};
  file->path_port.context = file->path;
  return &file->path_port;
}

HANDLE Handle(void* context) { return static_cast<HostFile*>(context)->handle; }

}  // namespace

// Blocks from the hook are released by RawFree, so the hook must return blocks that std::free
// accepts.
sheet::host_allocator ProgramAllocator() {
  return sheet::host_allocator{sheet::HostAlloc, RawFree, sheet::HostRealloc, sheet::HostFreeMemory, nullptr};
}

// The port keeps the pointer, so the HostFile must outlive it. A HostFile with a path but no
// handle can still answer the path query; SaveWorkbook's target works this way.
sheet::stream_port FilePort(HostFile* file) {
  return sheet::stream_port{sheet::HostReadAt, sheet::HostWriteAt, sheet::HostFileSize, sheet::HostTruncate,
                            FileQuery, file};
}

// The old file is closed first, which clears its path, so the path argument must not point into
// the same HostFile.
bool OpenHostFile(HostFile* file, const WCHAR* path, DWORD creation, bool write, DWORD share) {
  CloseHostFile(file);
  DWORD access = write ? DWORD(GENERIC_READ | GENERIC_WRITE) : DWORD(GENERIC_READ);
  HANDLE handle = CreateFileW(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Only an existing file falls back to read-only; the swap and journal files, opened with
  // OPEN_ALWAYS, must be writable or the open fails.
  if (handle == INVALID_HANDLE_VALUE && write && creation == OPEN_EXISTING)
    handle = CreateFileW(path, GENERIC_READ, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  file->handle = handle;
  size_t length = 0;
  while (path[length] != 0 && length + 1 < 260) {
    file->path[length] = path[length];
    ++length;
  }
  file->path[length] = 0;
  return true;
}

void CloseHostFile(HostFile* file) {
  if (file->handle != INVALID_HANDLE_VALUE) CloseHandle(file->handle);
  // Resetting the handle makes a second close harmless.
  file->handle = INVALID_HANDLE_VALUE;
  file->path[0] = 0;
}

// Not owned. Shutdown sets null before destroying the controller, so no stale pointer stays here.
void SetPoolController(const controller* c) { g_pool_controller = c; }

}  // namespace tallyset

namespace sheet {

void* HostAlloc(void* context, size_t size) {
  if (tallyset::g_hook != nullptr && !tallyset::g_in_hook) {
    tallyset::g_in_hook = true;
    host_allocator raw = tallyset::RawAllocator();
    void* block = tallyset::g_hook->alloc(tallyset::g_hook->context, &raw, size);
    tallyset::g_in_hook = false;
    return block;
  }
  return tallyset::RawAlloc(context, size);
}

void* HostRealloc(void* context, void* block, size_t size) {
  if (tallyset::g_hook != nullptr && !tallyset::g_in_hook) {
    tallyset::g_in_hook = true;
    host_allocator raw = tallyset::RawAllocator();
    void* moved = tallyset::g_hook->realloc(tallyset::g_hook->context, &raw, block, size);
    tallyset::g_in_hook = false;
    return moved;
  }
  return tallyset::RawRealloc(context, block, size);
}

// What the process may still allocate: the virtual memory left in its slot, the figure that
// sizes cell lists, page caches and copy buffers (physical memory is shared by every program).
uint64_t HostFreeMemory() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return status.dwAvailVirtual;
}

// Only the pointer is kept, so the hook must stay alive until it is replaced; null returns to the
// plain C heap.
void HostSetAllocHook(const alloc_hook* hook) { tallyset::g_hook = hook; }

uint32_t HostReadAt(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  // Without this, an empty read would be reported as end of file below.
  if (n == 0) return 0;
  HANDLE h = tallyset::Handle(context);
  if (SetFilePointer(h, LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    *error = GetLastError();
    return 0;
  }
  DWORD got = 0;
  if (!ReadFile(h, buffer, n, &got, nullptr)) {
    *error = GetLastError();
    return 0;
  }
  // A short read is no error: asking for 100 bytes with 40 left returns 40, and only the next
  // read, getting 0, sets kErrEof.
  if (got == 0) *error = kErrEof;
  return got;
}

uint32_t HostWriteAt(void* context, const void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  HANDLE h = tallyset::Handle(context);
  if (SetFilePointer(h, LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    *error = GetLastError();
    return 0;
  }
  DWORD done = 0;
  if (!WriteFile(h, buffer, n, &done, nullptr)) {
    *error = GetLastError();
    return 0;
  }
  return done;
}

uint32_t HostFileSize(void* context) { return GetFileSize(tallyset::Handle(context), nullptr); }

code_t HostTruncate(void* context, uint32_t size) {
  HANDLE h = tallyset::Handle(context);
  // SetEndOfFile cuts or extends the file at the file pointer, so the pointer has to move first.
  if (SetFilePointer(h, LONG(size), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return GetLastError();
  return SetEndOfFile(h) ? 0 : GetLastError();
}

int HostIsPooledText(const char16_t* text) {
  return tallyset::controller_is_pool_text(tallyset::g_pool_controller, text);
}

void GetUnixTime(uint32_t* seconds) {
  if (seconds == nullptr) return;
  // A failed clock (-1) or a time past 32 bits is stored as 0.
  std::time_t now = std::time(nullptr);
  *seconds = now < 0 || now > std::time_t(UINT32_MAX) ? 0 : uint32_t(now);
}

host_tm* UnixTimeToLocalTm(const uint32_t* seconds) {
  // One static record serves every call, so a result lasts only until the next conversion. A null
  // argument or a failed conversion returns it unchanged.
  static host_tm record{};
  if (seconds == nullptr) return &record;
  std::time_t t = std::time_t(*seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return &record;
  // Fields keep the C library's bases: months from 0, years from 1900, so March 2024 gives 2 and
  // 124.
  record = host_tm{local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon, local.tm_year,
                   local.tm_wday};
  return &record;
}

// Keeps precision near 0: for 1e-20, exp(x) - 1 would round to 0.
double ExpMinusOne(double x) { return std::expm1(x); }

}  // namespace sheet

namespace sheet {

// Whether a rectangle of a protected sheet holds a locked cell (edits are refused there).
int controller_range_has_locked_cell(void* sheet, uint32_t first_col, uint32_t first_row, uint32_t last_col,
                                     uint32_t last_row) {
  // No sheet or no protection means nothing is refused. The call below takes rows before columns,
  // the reverse of this function's parameters.
  if (sheet == nullptr || !sheet_is_protected(sheet)) return 0;
  return tallyset::controller_range_any_locked(sheet, first_row, first_col, last_row, last_col);
}

}  // namespace sheet
