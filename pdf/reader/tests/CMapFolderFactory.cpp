// CMapFolderFactory: the folder of CMap files as one resource stream.
#include "pdf/reader/tests/CMapFolderFactory.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "common/VFileErrors.h"

namespace pdftest {

// Presents a tree of CMap files as one read-only stream: a text index, then the files' bytes back
// to back. The constructor fixes the layout from names and sizes alone, and Read loads a file's
// contents when the position reaches it, keeping one file in memory at a time. Read and Seek share
// that position, and the factory makes a separate stream for each request of resource 0.
std::filesystem::path SystemCMapFolder() { return "/usr/share/poppler/cMap"; }

CMapFolderStream::CMapFolderStream(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) paths.push_back(it->path());
  }
  // Directory iteration has no specified order; sorting makes index and offsets repeatable.
  std::sort(paths.begin(), paths.end());
  // The index is written twice: the first time to learn its length, so that the offsets of
  // the files behind it are known.
  uint32_t index_size = 0;
  for (int pass = 0; pass < 2; ++pass) {
    index_ = "%!meta-cmap\nbeginmetacmap\n";
    files_.clear();
    uint32_t offset = index_size;
    for (const auto& path : paths) {
      auto size = static_cast<uint32_t>(std::filesystem::file_size(path, error));
      // A file whose size can't be read gets neither an index entry nor an offset range.
      if (error) continue;
      index_ += "begincmapinfo /CMapName /" + path.filename().string() + " /CMapOffset " +
                std::to_string(offset) + " /CMapLength " + std::to_string(size) +
                " endcmapinfo\n";
      files_.push_back({path, offset, size});
      offset += size;
    }
    index_ += "endmetacmap\n%%EOMetaFile\n";
    // Padding keeps the length of the second pass equal to the first.
    if (pass == 0) index_size = static_cast<uint32_t>(index_.size()) + 64;
    size_ = offset;
  }
  // Spaces fill the index up to index_size, the offset already written for the first file.
  index_.resize(index_size, ' ');
}

uint32_t CMapFolderStream::Release() {
  uint32_t count = --references_;
  if (count == 0) delete this;
  return count;
}

QRESULT CMapFolderStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (buffer == nullptr || read == nullptr) return generalErrInvalidParameter;
  *read = 0;
  auto* out = static_cast<char*>(buffer);
  while (*read < count && position_ < size_) {
    if (position_ < index_.size()) {
      uint32_t n = std::min<uint32_t>(count - *read, static_cast<uint32_t>(index_.size()) - position_);
      std::copy_n(index_.data() + position_, n, out + *read);
      *read += n;
      position_ += n;
      continue;
    }
    // Finds the last file starting at or before the position: with files at 1000 and 1200,
    // position 1150 finds 1200, steps back to 1000 and leaves 50 bytes to copy.
    auto file = std::upper_bound(files_.begin(), files_.end(), position_,
                                 [](uint32_t p, const File& f) { return p < f.offset; });
    if (file == files_.begin()) break;
    --file;
    int64_t which = file - files_.begin();
    if (which != loaded_) {
      std::ifstream in(file->path, std::ios::binary);
      loaded_bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // Forces the size recorded in the index, so a file that has since shrunk or cannot be opened
      // neither shifts later offsets nor lets the copy overrun the buffer.
      loaded_bytes_.resize(file->size, ' ');
      loaded_ = which;
    }
    uint32_t inside = position_ - file->offset;
    uint32_t n = std::min(count - *read, file->size - inside);
    if (n == 0) break;
    std::copy_n(loaded_bytes_.data() + inside, n, out + *read);
    *read += n;
    position_ += n;
  }
  // A short read still succeeds; end of file is reported only when bytes were asked for and none
  // came.
  return *read == 0 && count > 0 ? QRESULT{vfileErrEOF} : QRESULT{kOk};
}

QRESULT CMapFolderStream::Write(uint32_t, const void*, uint32_t*) { return streamErrReadOnly; }

QRESULT CMapFolderStream::Seek(int32_t offset, uint32_t origin) {
  int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : size_;
  int64_t target = base + offset;
  // The end itself is a valid target, and a refused seek leaves the position unchanged.
  if (target < 0 || target > size_) return vfileErrEOF;
  position_ = static_cast<uint32_t>(target);
  return kOk;
}

QRESULT CMapFolderStream::Tell(uint32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return kOk;
}

QRESULT CMapFolderStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  *size = size_;
  return kOk;
}

QRESULT CMapFolderStream::SetSize(uint32_t) { return streamErrReadOnly; }

QRESULT CMapFolderFactory::OpenResource(uint32_t index, IQrnStream** stream, int32_t) {
  if (stream == nullptr) return generalErrInvalidParameter;
  *stream = nullptr;
  // Success with a null stream means there is no such resource.
  if (index != 0 || !std::filesystem::is_directory(folder_)) return kOk;
  *stream = new CMapFolderStream(folder_);
  return kOk;
}

}  // namespace pdftest
