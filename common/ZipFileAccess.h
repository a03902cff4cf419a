// The zip layer's file-access table: minizip's seven file functions plus a truncate function,
// and the functions that bind the table to a VFile (the only file name accepted is "vfile:").
#pragma once

#include <minizip/ioapi.h>

#include "common/ResultCode.h"

class VFile;

namespace qrnzip {

// Sets the file's size; 0 on success, -1 on failure.
typedef int(ZCALLBACK* truncate_file_func)(voidpf context, voidpf stream, uLong size);

// minizip's table with truncate between the error function and the context.
struct ZipFileFuncs {
  open_file_func open;
  read_file_func read;
  write_file_func write;
  tell_file_func tell;
  seek_file_func seek;
  close_file_func close;
  testerror_file_func error;
  truncate_file_func truncate;
  voidpf context;
};

// The bound file (its path set, not open) and the result of the last call made through the
// table; 0xFFFFFFFF marks a request the layer refused. A file opened for reading is read
// through a window of it held here (the fields after the first two belong to the layer; they
// start zero).
struct ZipVFileContext {
  VFile* file = nullptr;
  QRESULT last_result = 0;
  uint8_t* window = nullptr;
  uint32_t window_start = 0;
  uint32_t window_length = 0;
  uint32_t position = 0;  // while reading through the window
};

constexpr QRESULT kZipRefused = 0xFFFFFFFF;

// The longest entry name the layer looks up, adds or renames to: names are read through
// 256-byte buffers, so longer ones are refused rather than cut.
constexpr size_t kZipMaxName = 255;
// The window of a file opened for reading.
constexpr uint32_t kZipReadWindow = 65536;

voidpf ZCALLBACK ZipVFileOpen(voidpf context, const char* name, int mode);
uLong ZCALLBACK ZipVFileRead(voidpf context, voidpf stream, void* buffer, uLong size);
uLong ZCALLBACK ZipVFileWrite(voidpf context, voidpf stream, const void* buffer, uLong size);
long ZCALLBACK ZipVFileTell(voidpf context, voidpf stream);
long ZCALLBACK ZipVFileSeek(voidpf context, voidpf stream, uLong offset, int origin);
int ZCALLBACK ZipVFileClose(voidpf context, voidpf stream);
int ZCALLBACK ZipVFileError(voidpf context, voidpf stream);
int ZCALLBACK ZipVFileTruncate(voidpf context, voidpf stream, uLong size);

void FillZipVFileFuncs(ZipFileFuncs* table, ZipVFileContext* context);

// minizip's own eight-word table from ours (truncate is the suite's addition).
inline zlib_filefunc_def ToMinizipFuncs(const ZipFileFuncs& table) {
  zlib_filefunc_def def;
  def.zopen_file = table.open;
  def.zread_file = table.read;
  def.zwrite_file = table.write;
  def.ztell_file = table.tell;
  def.zseek_file = table.seek;
  def.zclose_file = table.close;
  def.zerror_file = table.error;
  def.opaque = table.context;
  return def;
}

}  // namespace qrnzip
