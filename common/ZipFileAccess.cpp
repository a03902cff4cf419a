// The zip layer's file-access functions over a VFile.
#include "common/ZipFileAccess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/VFile.h"

namespace qrnzip {

namespace {

// Lets minizip work on an already bound VFile through its callback table. ZipVFileOpen opens the
// context's file and returns it as the stream that the other callbacks get back. When the file is
// opened for reading only, a 64 KB window in the context answers the reads, and seek and tell then
// use the context's own position instead of the file's. Without a window, each read, seek and tell
// goes straight to the VFile. The outcome of a call is left in last_result, from where
// ZipVFileError hands it to minizip, so a context serves one open file at a time.
ZipVFileContext* Ctx(voidpf context) { return static_cast<ZipVFileContext*>(context); }

// Reads through the window. A miss moves it: onto the position, or, when the reads go
// backwards, so that it ends with the bytes asked for and holds those before them.
uLong WindowRead(ZipVFileContext* ctx, uint8_t* out, uint32_t size) {
  uint32_t at = ctx->position;
  // The end is summed in 64 bits: a position near 4 GB plus size would wrap in 32 bits and look
  // like a hit.
  if (at >= ctx->window_start && uint64_t{at} + size <= uint64_t{ctx->window_start} + ctx->window_length) {
    std::memcpy(out, ctx->window + (at - ctx->window_start), size);  // minizip's byte reads
    ctx->position += size;
    ctx->last_result = kOk;
    return size;
  }
  uint32_t file_size = 0;
  ctx->last_result = ctx->file->GetSize(&file_size);
  uint32_t done = 0;
  while (ctx->last_result == kOk && done < size) {
    at = ctx->position;
    if (at >= ctx->window_start && at < ctx->window_start + ctx->window_length) {
      uint32_t take = std::min(size - done, ctx->window_start + ctx->window_length - at);
      std::memcpy(out + done, ctx->window + (at - ctx->window_start), take);
      done += take;
      ctx->position += take;
      continue;
    }
    if (at >= file_size) {
      ctx->last_result = vfileErrEOF;
      break;
    }
    uint32_t start = at;
    uint64_t wanted_end = uint64_t{at} + (size - done);
    if (at < ctx->window_start) {
      // Going backwards, the window ends with the last byte wanted: 4 bytes at 80000 load 14468 up
      // to 80004, so the next reads just below 80000 are hits.
      start = wanted_end <= kZipReadWindow ? 0 : static_cast<uint32_t>(wanted_end - kZipReadWindow);
      // A request longer than the window would start past the position: 100000 bytes at 10 give
      // 34474, which is brought back to 10.
      start = std::min(start, at);
    }
    uint32_t length = std::min(kZipReadWindow, file_size - start);
    uint32_t got = 0;
    ctx->window_length = 0;
    ctx->last_result = ctx->file->SeekTo(start);
    if (ctx->last_result == kOk) ctx->last_result = ctx->file->Read(length, ctx->window, &got);
    // If the seek failed, got is still 0 and the window ends up empty, so the next read loads it
    // again.
    ctx->window_start = start;
    ctx->window_length = got;
    // A load that met the end of the file but brought some bytes counts as good, and the next
    // round copies them.
    if (ctx->last_result == vfileErrEOF && got > 0) ctx->last_result = kOk;
    // A file that shrank under the window: what it no longer holds is its end.
    if (ctx->last_result == kOk && start + got <= at) ctx->last_result = vfileErrEOF;
  }
  if (ctx->last_result == kOk && done < size) ctx->last_result = vfileErrEOF;
  return done;
}

}  // namespace

voidpf ZCALLBACK ZipVFileOpen(voidpf context, const char* name, int mode) {
  ZipVFileContext* ctx = Ctx(context);
  if (ctx == nullptr) return nullptr;
  if (name == nullptr || std::strcmp(name, "vfile:") != 0 || ctx->file == nullptr) {
    ctx->last_result = kZipRefused;
    return nullptr;
  }
  if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
    ctx->last_result = ctx->file->Create();
    if (ctx->last_result != kOk) return nullptr;
  }
  // Writing, alone or together with reading, opens with 2; only plain reading opens with 1 and
  // gets a window.
  uint32_t open_mode = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ ? 1 : 2;
  ctx->last_result = ctx->file->Open(open_mode);
  if (ctx->last_result != kOk) return nullptr;
  // minizip reads the directory a few bytes at a time and looks for the end records backwards
  // from the end: reading goes through a window. (A window that cannot be had only costs speed.)
  std::free(ctx->window);
  ctx->window = open_mode == 1 ? static_cast<uint8_t*>(std::malloc(kZipReadWindow)) : nullptr;
  ctx->window_start = ctx->window_length = ctx->position = 0;
  return ctx->file;
}

uLong ZCALLBACK ZipVFileRead(voidpf context, voidpf stream, void* buffer, uLong size) {
  ZipVFileContext* ctx = Ctx(context);
  // uLong can be 64 bits wide while a VFile counts in 32, so a larger size is refused instead of
  // being cut by the cast.
  if (stream == nullptr || size > UINT32_MAX) {
    if (ctx) ctx->last_result = kZipRefused;
    return 0;
  }
  if (ctx->window != nullptr) return WindowRead(ctx, static_cast<uint8_t*>(buffer), static_cast<uint32_t>(size));
  uint32_t read = 0;
  ctx->last_result = static_cast<VFile*>(stream)->Read(static_cast<uint32_t>(size), buffer, &read);
  return read;
}

uLong ZCALLBACK ZipVFileWrite(voidpf context, voidpf stream, const void* buffer, uLong size) {
  ZipVFileContext* ctx = Ctx(context);
  if (stream == nullptr || size > UINT32_MAX) {
    if (ctx) ctx->last_result = kZipRefused;
    return 0;
  }
  uint32_t written = 0;
  // The window is not updated here; a file opened for writing has none, so no old bytes can be
  // served later.
  ctx->last_result =
      static_cast<VFile*>(stream)->Write(static_cast<uint32_t>(size), buffer, &written);
  return written;
}

long ZCALLBACK ZipVFileTell(voidpf context, voidpf stream) {
  ZipVFileContext* ctx = Ctx(context);
  if (stream == nullptr) {
    if (ctx) ctx->last_result = kZipRefused;
    return -1;
  }
  uint32_t position = 0;
  ctx->last_result = static_cast<VFile*>(stream)->GetPosition(&position);
  // The file's own position stands where the last window load ended, so the caller is given the
  // layer's position instead.
  if (ctx->window != nullptr) position = ctx->position;
  return ctx->last_result == kOk ? static_cast<long>(position) : -1;
}

long ZCALLBACK ZipVFileSeek(voidpf context, voidpf stream, uLong offset, int origin) {
  ZipVFileContext* ctx = Ctx(context);
  if (stream == nullptr || origin < 0 || origin > 2) {
    if (ctx) ctx->last_result = kZipRefused;
    return -1;
  }
  auto* file = static_cast<VFile*>(stream);
  if (ctx->window != nullptr) {
    // Reading through the window: the position is the layer's own, within the file.
    uint32_t size = 0;
    file->GetSize(&size);
    int64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? ctx->position : size;
    // Offsets from the current place or the end are signed: in a file of 1000 bytes, the bits of
    // -22 from the end give 978.
    int64_t target = origin == ZLIB_FILEFUNC_SEEK_SET ? static_cast<int64_t>(offset)
                                                      : base + static_cast<long>(offset);
    // The end itself is a valid target. A refused seek leaves the position as it was.
    if (target < 0 || target > size) {
      ctx->last_result = vfileErrEOF;
      return -1;
    }
    ctx->position = static_cast<uint32_t>(target);
    ctx->last_result = kOk;
    return 0;
  }
  if (origin == ZLIB_FILEFUNC_SEEK_SET) {
    // A VFile holds at most 4 GB; a larger start offset cannot be reached.
    if (offset > UINT32_MAX) {
      ctx->last_result = kZipRefused;
      return -1;
    }
    ctx->last_result = file->SeekTo(static_cast<uint32_t>(offset));
  } else {
    // Relative offsets arrive as the bits of a signed long.
    long relative = static_cast<long>(offset);
    // This matters where long has 64 bits: the cast below would turn an offset outside the 32-bit
    // range into a different one.
    if (relative < INT32_MIN || relative > INT32_MAX) {
      ctx->last_result = kZipRefused;
      return -1;
    }
    ctx->last_result = file->Seek(static_cast<uint32_t>(origin), static_cast<int32_t>(relative));
  }
  return ctx->last_result == kOk ? 0 : -1;
}

int ZCALLBACK ZipVFileClose(voidpf context, voidpf stream) {
  ZipVFileContext* ctx = Ctx(context);
  if (stream == nullptr) {
    if (ctx) ctx->last_result = kZipRefused;
    return -1;
  }
  // Freed whether or not the close succeeds, and set to null so that the next open on this context
  // does not free it again.
  std::free(ctx->window);
  ctx->window = nullptr;
  ctx->last_result = static_cast<VFile*>(stream)->Close();
  return ctx->last_result == kOk ? 0 : -1;
}

int ZCALLBACK ZipVFileError(voidpf context, voidpf /*stream*/) {
  ZipVFileContext* ctx = Ctx(context);
  return ctx ? static_cast<int>(ctx->last_result) : -1;
}

int ZCALLBACK ZipVFileTruncate(voidpf context, voidpf stream, uLong size) {
  ZipVFileContext* ctx = Ctx(context);
  if (stream == nullptr || size > UINT32_MAX) {
    if (ctx) ctx->last_result = kZipRefused;
    return -1;
  }
  // minizip's own table has no slot for this function, so it is reached through ZipFileFuncs.
  ctx->last_result = static_cast<VFile*>(stream)->SetSize(static_cast<uint32_t>(size));
  return ctx->last_result == kOk ? 0 : -1;
}

// The table stores the context's address, and so does the minizip table made from it: the context
// must outlive both and the archives opened through them.
void FillZipVFileFuncs(ZipFileFuncs* table, ZipVFileContext* context) {
  table->open = ZipVFileOpen;
  table->read = ZipVFileRead;
  table->write = ZipVFileWrite;
  table->tell = ZipVFileTell;
  table->seek = ZipVFileSeek;
  table->close = ZipVFileClose;
  table->error = ZipVFileError;
  table->truncate = ZipVFileTruncate;
  table->context = context;
}

}  // namespace qrnzip
