// The child of zip_read_bench: lists an archive (size, date, name) or writes every entry's
// bytes to standard output through the zip layer, as `unzip -l` and `unzip -p` do; one process
// per archive, linked as a small program of the suite would be.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/VFile.h"
#include "common/ZipFileAccess.h"
#include "common/ZipReader.h"
#include "host/files/PathMapping.h"

namespace {

// The child: lists (size, date, name) or writes every entry's bytes to standard output.
int Child(bool extract, const char* path) {
  std::u16string device;
  VFile file;
  if (!host::ToDevicePath(path, &device) || file.SetPath(device.c_str()) != kOk) return 2;
  qrnzip::ZipVFileContext context;
  context.file = &file;
  qrnzip::ZipFileFuncs funcs;
  qrnzip::FillZipVFileFuncs(&funcs, &context);
  qrnzip::UnzHandle* zip = qrnzip::unzOpen2("vfile:", &funcs);
  if (zip == nullptr) return 3;
  static char data[65536];
  uint64_t total = 0;
  int entries = 0;
  int result = ::unzGoToFirstFile(zip->file);
  while (result == UNZ_OK) {
    char name[1024];
    unz_file_info info;
    result = ::unzGetCurrentFileInfo(zip->file, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) break;
    if (extract) {
      result = ::unzOpenCurrentFile(zip->file);
      int got = 0;
      while (result == UNZ_OK && (got = ::unzReadCurrentFile(zip->file, data, sizeof data)) > 0) {
        fwrite(data, 1, static_cast<size_t>(got), stdout);
      }
      int closed = ::unzCloseCurrentFile(zip->file);  // checks the CRC
      if (result == UNZ_OK) result = got < 0 ? got : closed;
      if (result != UNZ_OK) break;
    } else {
      printf("%9lu  %04u-%02u-%02u %02u:%02u   %s\n", info.uncompressed_size,
             info.tmu_date.tm_year, info.tmu_date.tm_mon + 1, info.tmu_date.tm_mday,
             info.tmu_date.tm_hour, info.tmu_date.tm_min, name);
    }
    total += info.uncompressed_size;
    entries++;
    result = ::unzGoToNextFile(zip->file);
  }
  if (!extract) printf("%9llu                     %d files\n", static_cast<unsigned long long>(total), entries);
  qrnzip::unzClose(zip);
  return result == UNZ_END_OF_LIST_OF_FILE ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "--list") != 0 && strcmp(argv[1], "--extract") != 0)) {
    fprintf(stderr, "usage: zip_read_child --list|--extract ARCHIVE\n");
    return 1;
  }
  return Child(strcmp(argv[1], "--extract") == 0, argv[2]);
}
