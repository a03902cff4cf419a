// The zip layer's file-access functions over a VFile.
#include "common/ZipFileAccess.h"

#include <cstring>

#include "common/VFile.h"

namespace qrnzip {

namespace {

ZipVFileContext* Ctx(voidpf context) { return static_cast<ZipVFileContext*>(context); }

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
  uint32_t open_mode = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ ? 1 : 2;
  ctx->last_result = ctx->file->Open(open_mode);
  if (ctx->last_result != kOk) return nullptr;
  // minizip reads the directory a few bytes at a time: reading goes through a buffer. (A
  // buffer that cannot be had only costs speed.)
  if (open_mode == 1) ctx->file->SetBufferSize(kZipReadBuffer);
  return ctx->file;
}

uLong ZCALLBACK ZipVFileRead(voidpf context, voidpf stream, void* buffer, uLong size) {
  ZipVFileContext* ctx = Ctx(context);
  if (stream == nullptr || size > UINT32_MAX) {
    if (ctx) ctx->last_result = kZipRefused;
    return 0;
  }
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
  return ctx->last_result == kOk ? static_cast<long>(position) : -1;
}

long ZCALLBACK ZipVFileSeek(voidpf context, voidpf stream, uLong offset, int origin) {
  ZipVFileContext* ctx = Ctx(context);
  if (stream == nullptr || origin < 0 || origin > 2) {
    if (ctx) ctx->last_result = kZipRefused;
    return -1;
  }
  auto* file = static_cast<VFile*>(stream);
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
  ctx->last_result = static_cast<VFile*>(stream)->SetSize(static_cast<uint32_t>(size));
  return ctx->last_result == kOk ? 0 : -1;
}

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
