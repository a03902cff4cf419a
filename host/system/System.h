// Memory, time, code pages and case mapping of the device.
#pragma once

#include "host/base/Types.h"

// ---- Code pages (through iconv) ----
enum : UINT {
  CP_ACP = 0,  // the device's ANSI code page, Windows-1252
  CP_UTF16LE = 1200,
  CP_UTF16BE = 1201,
  CP_WINDOWS_1252 = 1252,
  CP_MACROMAN = 10000,
  CP_SHIFT_JIS = 932,
  CP_GBK = 936,
  CP_BIG5 = 950,
  CP_UTF8 = 65001,
};

enum : DWORD {
  MB_PRECOMPOSED = 0x1,
  MB_ERR_INVALID_CHARS = 0x8,
  WC_ERR_INVALID_CHARS = 0x80,
  WC_NO_BEST_FIT_CHARS = 0x400,
};

// Code pages served: 1252 (also CP_ACP), 10000, 932, 936, 950 and 65001.  1200 and 1201 are
// UTF-16 itself and, as on the platform, not served by these two calls.

// Code page to UTF-16.  length -1: up to and including the terminator (counted in the result).
// wide_size 0 asks for the size needed.  Returns the units written (or needed), 0 on failure
// with the last error: ERROR_INVALID_PARAMETER (unknown code page, null or overlapping
// buffers, length 0), ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER,
// ERROR_NO_UNICODE_TRANSLATION (invalid bytes with MB_ERR_INVALID_CHARS).
// Without that flag, invalid bytes become U+FFFD (UTF-8: one per maximal invalid subsequence)
// or '?' (other code pages, one per byte).  For UTF-8 the only flag allowed is
// MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                        int wide_size);
// UTF-16 to a code page.  A character the code page lacks (or a lone surrogate) becomes
// default_char, or '?' when default_char is null; *used_default is then TRUE (else FALSE).
// Surrogate pairs convert as one character.  No best-fit mapping is done, so
// WC_NO_BEST_FIT_CHARS is accepted and changes nothing.  For UTF-8, default_char and used_default
// must be null (ERROR_INVALID_PARAMETER otherwise) and a lone surrogate becomes U+FFFD, or fails
// with ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS, the only flag UTF-8 allows.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int length, LPSTR text,
                        int text_size, LPCSTR default_char, BOOL* used_default);
BOOL IsValidCodePage(UINT code_page);

// Case mapping of UTF-16 units, independent of the host's locale.  Only BMP units are mapped,
// and only to BMP units; surrogates are left as they are.  Both return length.
DWORD CharUpperBuffW(LPWSTR text, DWORD length);
DWORD CharLowerBuffW(LPWSTR text, DWORD length);

// ---- Time ----
// Milliseconds since the system started (wraps after 49.7 days).
DWORD GetTickCount();
// 100-nanosecond intervals since 1601-01-01 UTC.
void GetSystemTimeAsFileTime(LPFILETIME time);
void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time);
BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);
void Sleep(DWORD milliseconds);

// ---- Local memory ----
enum : UINT {
  LMEM_FIXED = 0x0,
  LMEM_MOVEABLE = 0x2,
  LMEM_ZEROINIT = 0x40,
  LPTR = LMEM_FIXED | LMEM_ZEROINIT,
  LHND = LMEM_MOVEABLE | LMEM_ZEROINIT,
};

// The block's address is its handle.  LocalReAlloc without LMEM_MOVEABLE never moves the block:
// it resizes in place or fails (null, ERROR_NOT_ENOUGH_MEMORY) leaving the block as it was.
// Room to grow in place: a block first asked below 64 KiB reaches about 1 MiB, a larger one
// 8 times its first size (at least 64 MiB).  LMEM_ZEROINIT also zeroes the grown part.
// LocalSize gives the size asked for.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
SIZE_T LocalSize(HLOCAL block);
// Null on success, the block when it could not be freed.
HLOCAL LocalFree(HLOCAL block);

typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

// PENWICK_MEMORY megabytes of physical memory (default 64), half of it as the process's address
// space; while host::MemoryLow() holds, at most 512 KiB of each is free.
void GlobalMemoryStatus(LPMEMORYSTATUS status);
namespace host {
// Whether the device is short of memory (the input side's low-memory event); false unless the
// input side is linked in.
bool MemoryLow();
}  // namespace host

// ---- Arithmetic ----
// number x numerator / denominator through a 64-bit product, rounded half away from zero;
// -1 when the denominator is 0 or the result does not fit in 32 bits.
int MulDiv(int number, int numerator, int denominator);
