// What the spreadsheet application hands the engine: its allocator, file ports, locale texts
// and a few system services. The application (or a test host) defines the Host* functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sheet/engine/result_codes.h"

namespace sheet {

// Alloc, free, realloc (the old block stays valid on failure), free-memory query, context.
struct host_allocator {
  void* (*alloc)(void* context, size_t size);
  void (*free)(void* context, void* block);
  void* (*realloc)(void* context, void* block, size_t size);
  uint64_t (*free_memory)();
  void* context;
};

// A file or layer reached by absolute offsets; see paged_stream.h for the layers.
struct stream_port {
  uint32_t (*read)(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error);
  uint32_t (*write)(void* context, const void* buffer, uint32_t n, uint32_t offset, code_t* error);
  uint32_t (*size)(void* context);
  code_t (*truncate)(void* context, uint32_t size);
  stream_port* (*query)(stream_port* port, uint32_t kind);
  void* context;
};

struct engine_env {
  stream_port document;
  stream_port second;
  stream_port swap;
  host_allocator allocator;
};

// What the application hands the edit session: the journal file's port, the allocator, the
// instance word and application context, and the callback that opens a document.
struct host_callbacks {
  stream_port journal;
  host_allocator allocator;
  void* instance;
  void* app_context;
  code_t (*open_document)(void* instance, const char16_t* path, void** workbook);
};

// The allocation hook record that the open workbook's cell store installs.
struct alloc_hook {
  void* context;
  void* (*alloc)(void* context, host_allocator* allocator, size_t size);
  void* (*realloc)(void* context, host_allocator* allocator, void* block, size_t size);
};

// Localized texts and settings; a null block or a null text means the built-in English one.
struct calc_locale {
  char16_t decimal_separator;
  char16_t group_separator;
  const char16_t* weekday_names[7][2];   // full, short; from Sunday
  const char16_t* month_names[12][3];    // full, short, initial
  const char16_t* default_sheet_names[3];
  const char16_t* sheet_prefix;
  const char16_t* chart_prefix;
  const char16_t* function_names[380];
  const char16_t* error_texts[7];        // #NULL! #DIV/0! #VALUE! #REF! #NAME? #NUM! #N/A
  const char16_t* true_text;
  const char16_t* false_text;
  char16_t time_separator;
  char16_t date_separator;
  int32_t date_order;                    // 1 d/m/y, 2 y/m/d, otherwise m/d/y
  int32_t hour24;
  int32_t currency_row;
};

void* HostAlloc(void* context, size_t size);
void* HostRealloc(void* context, void* block, size_t size);
uint64_t HostFreeMemory();
void HostSetAllocHook(const alloc_hook* hook);
uint32_t HostReadAt(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error);
uint32_t HostWriteAt(void* context, const void* buffer, uint32_t n, uint32_t offset, code_t* error);
uint32_t HostFileSize(void* context);
code_t HostTruncate(void* context, uint32_t size);
int HostIsPooledText(const char16_t* text);
void GetUnixTime(uint32_t* seconds);
// 1 when any cell of the rectangle (corners in either order) is locked on a protected sheet.
int controller_range_has_locked_cell(void* sheet, uint32_t first_col, uint32_t first_row,
                                     uint32_t last_col, uint32_t last_row);
// Local calendar time: second, minute, hour, day of the month, month 0-11, years since 1900,
// weekday (0 Sunday). One static record that the next call overwrites; a failed conversion
// leaves it as it was.
struct host_tm {
  int32_t second;
  int32_t minute;
  int32_t hour;
  int32_t day;
  int32_t month;
  int32_t year;
  int32_t weekday;
};
host_tm* UnixTimeToLocalTm(const uint32_t* seconds);
double ExpMinusOne(double x);

}  // namespace sheet
