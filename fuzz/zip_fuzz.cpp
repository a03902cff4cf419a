// libFuzzer target of the zip layer: the input is an archive, read entry by entry with name
// lookups, then edited in place (delete, rename, add) and read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ZipArchive.h"
#include "common/ZipReader.h"

namespace {

// Keeps an archive in a growable byte buffer and serves it to the zip code through file callbacks,
// so reading and editing need no disk. A first pass collects the entry names, which then choose
// what to delete and rename; closing the editor comes before the second pass reads the same
// buffer. The one position is shared by whatever has the buffer open, so the reader and the editor
// take turns.
struct Mem {
  std::vector<uint8_t> data;
  size_t position = 0;
};

Mem* M(voidpf s) { return static_cast<Mem*>(s); }
voidpf ZCALLBACK Open(voidpf context, const char*, int mode) {
  if (mode & ZLIB_FILEFUNC_MODE_CREATE) M(context)->data.clear();
  M(context)->position = 0;
  return context;
}
uLong ZCALLBACK Read(voidpf, voidpf s, void* b, uLong n) {
  Mem* m = M(s);
  // A seek may leave the position past the end, where the subtraction would wrap around; such a
  // read gives 0 bytes.
  size_t take = m->position >= m->data.size() ? 0 : std::min<size_t>(n, m->data.size() - m->position);
  if (take) std::memcpy(b, m->data.data() + m->position, take);
  m->position += take;
  return take;
}
uLong ZCALLBACK Write(voidpf, voidpf s, const void* b, uLong n) {
  Mem* m = M(s);
  if (m->position + n > (64u << 20)) return 0;  // keep the fuzzer's memory bounded
  // Writing past the end fills the gap with zeros: with 10 bytes held, position 20 and n 5, the
  // buffer grows to 25 and bytes 10 to 19 are zero.
  if (m->position + n > m->data.size()) m->data.resize(m->position + n);
  if (n) std::memcpy(m->data.data() + m->position, b, n);
  m->position += n;
  return n;
}
long ZCALLBACK Tell(voidpf, voidpf s) { return static_cast<long>(M(s)->position); }
long ZCALLBACK Seek(voidpf, voidpf s, uLong offset, int origin) {
  Mem* m = M(s);
  int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(m->position) : static_cast<int64_t>(m->data.size());
  // The offset arrives unsigned, so for origins 1 and 2 it is cast back to signed to allow
  // backward moves: -22 from the end of 100 bytes gives 78. A refused seek leaves the position as
  // it was.
  int64_t target = origin == 0 ? static_cast<int64_t>(offset) : base + static_cast<long>(offset);
  if (origin < 0 || origin > 2 || target < 0 || target > (64 << 20)) return -1;
  m->position = static_cast<size_t>(target);
  return 0;
}
int ZCALLBACK Close(voidpf, voidpf) { return 0; }
int ZCALLBACK Error(voidpf, voidpf) { return 0; }
int ZCALLBACK Truncate(voidpf, voidpf s, uLong size) {
  if (size > (64u << 20)) return -1;
  M(s)->data.resize(size);
  return 0;
}

qrnzip::ZipFileFuncs Funcs(Mem* m) { return {Open, Read, Write, Tell, Seek, Close, Error, Truncate, m}; }

// Reads every entry (a bounded number of bytes each); the names in archive order.
std::vector<std::string> ReadAll(Mem* m) {
  std::vector<std::string> names;
  qrnzip::ZipFileFuncs funcs = Funcs(m);
  qrnzip::UnzHandle* unz = qrnzip::unzOpen2("vfile:", &funcs);
  if (unz == nullptr) return names;
  qrnzip::unzBuildNameIndex(unz);
  char buffer[4096];
  int count = 0;
  for (int r = ::unzGoToFirstFile(unz->file); r == UNZ_OK && count < 200; r = ::unzGoToNextFile(unz->file), ++count) {
    unz_file_info info;
    char name[300];
    if (::unzGetCurrentFileInfo(unz->file, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // The name is not terminated when it fills the buffer, and size_filename is the full length in
    // the archive. A 500-byte name is therefore cut at index 299, the byte held back from the
    // call.
    name[std::min<size_t>(info.size_filename, sizeof name - 1)] = '\0';
    names.push_back(name);
    uint32_t offset, size;
    qrnzip::unzGetCurrentFileLocalInfo(unz, &offset, &size, nullptr);
    // The lookup by name moves the current entry, so the place is saved and restored; otherwise
    // the walk would go on from wherever the lookup landed, such as another entry of the same
    // name.
    unz_file_pos here;
    ::unzGetFilePos(unz->file, &here);
    qrnzip::unzLocateFile(unz, name, 2);
    ::unzGoToFilePos(unz->file, &here);
    if (::unzOpenCurrentFile(unz->file) == UNZ_OK) {
      // At most 64 reads of 4096 bytes, 256 KB per entry, so a highly compressed entry cannot hold
      // up the run. An error is negative and ends the loop too.
      for (int i = 0; i < 64 && ::unzReadCurrentFile(unz->file, buffer, sizeof buffer) > 0; ++i) {
      }
      ::unzCloseCurrentFile(unz->file);
    }
  }
  qrnzip::unzClose(unz);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mem m;
  m.data.assign(data, data + size);
  std::vector<std::string> names = ReadAll(&m);

  qrnzip::ZipFileFuncs funcs = Funcs(&m);
  qrnzip::ZipHandle* zip = qrnzip::zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, nullptr, &funcs);
  if (zip == nullptr) return 0;
  if (!names.empty()) qrnzip::zipDeleteEntry(zip, names[0].c_str());
  if (names.size() > 1) {
    // The name first grows by eight characters and then shrinks to one, so both directions of a
    // length change are run.
    qrnzip::zipRenameEntry(zip, names[1].c_str(), (names[1] + ".renamed").c_str());
    qrnzip::zipRenameEntry(zip, (names[1] + ".renamed").c_str(), "r");
  }
  // Negative window bits select raw deflate without the zlib header, the form zip entries hold.
  if (qrnzip::zipOpenNewFileInZip3(zip, "added.txt", nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                                   0) == ZIP_OK) {
    qrnzip::zipWriteInFileInZip(zip, data, static_cast<unsigned>(std::min<size_t>(size, 1000)));
    qrnzip::zipCloseFileInZip(zip);
  }
  qrnzip::zipClose(zip, nullptr);
  ReadAll(&m);
  return 0;
}
