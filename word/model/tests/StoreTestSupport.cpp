/*
 * Gives the store tests their surroundings: a temporary folder, a platform binding that places
 * session files under an application data folder, and a FIB held in plain arrays. TestFib is
 * filled from a document's bytes by ReadFrom and then kept current by Receive, which follows the
 * store's size and shift messages as tables grow and move.
 */
#include "word/model/tests/StoreTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/DTimerManagerWin.h"
#include "common/VFile.h"
#include "host/Host.h"
#include "word/model/DByteCache.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace testsupport {

TempFolder::TempFolder(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qrn_" + tag +
                        "_XXXXXX";
  // mkdtemp replaces the six X characters inside the string itself, so the pattern must be
  // writable. On failure the path stays empty and the destructor removes nothing.
  char* made = mkdtemp(pattern.data());
  path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

TestBinding::TestBinding(const std::filesystem::path& application_data)
    : session_folder_(application_data / "Quillset" / "Temp") {
  registry_.Init();
}

ITimerManager* TestBinding::GetTimerManager() {
  // One timer manager is shared by all bindings and outlives each of them.
  static DTimerManagerWin manager;
  return &manager;
}

// Only sets the path on the file. CreateDirectoryW makes a single level, so the parent comes
// before "Temp"; its result is ignored because the folder usually exists already.
QRESULT TestBinding::MakeTempFilePath(VFile* file, const char* name) {
  if (file == nullptr || name == nullptr) return kPlatformErrNullArgument;
  // The folders "Quillset\" and "Temp\" are made when missing.
  std::filesystem::path quillset = session_folder_.parent_path();
  std::u16string folder = host::DevicePath(quillset.string());
  CreateDirectoryW(folder.c_str(), nullptr);
  std::u16string temp = host::DevicePath(session_folder_.string());
  CreateDirectoryW(temp.c_str(), nullptr);
  std::u16string path = temp + u"\\";
  // Going through uint8_t keeps a byte above 0x7F from being sign-extended: 0xE9 becomes U+00E9,
  // not U+FFE9.
  for (const char* c = name; *c != 0; ++c) path.push_back(static_cast<char16_t>(static_cast<uint8_t>(*c)));
  return file->SetPath(path.c_str());
}

// Asks about the application data folder, two levels above the session folder, and caps the answer
// at 32 bits: 5 GiB free is reported as 0xFFFFFFFF.
QRESULT TestBinding::GetFreeStorage(uint32_t, uint32_t* free_bytes) {
  if (free_bytes == nullptr) return kPlatformErrNullArgument;
  ULARGE_INTEGER available{};
  std::u16string folder = host::DevicePath(session_folder_.parent_path().parent_path().string());
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return GetLastError();
  *free_bytes = available.QuadPart > 0xFFFFFFFFull ? 0xFFFFFFFFu
                                                   : static_cast<uint32_t>(available.QuadPart);
  return kOk;
}

TestFib::TestFib() {
  std::memset(fc, 0, sizeof(fc));
  std::memset(lcb, 0, sizeof(lcb));
  std::memset(lengths, 0, sizeof(lengths));
}

namespace {

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

}  // namespace

// Walks the FIB's counted blocks, since each count decides where the next block starts. With csw
// 14 and cslw 22 the long words start at 64, the pair count is at 152 and the first pair at 154. A
// false return can leave some members already changed.
bool TestFib::ReadFrom(const std::vector<uint8_t>& doc) {
  if (doc.size() < 34 || U16(doc, 0) != 0xA5EC) return false;
  nfib = U16(doc, 2);
  uint16_t flags = U16(doc, 0x0A);
  encrypted = (flags & 0x0100) != 0;
  table1 = (flags & 0x0200) != 0;
  size_t at = 32;
  uint16_t csw = U16(doc, at);
  at += 2 + 2u * csw;
  if (at + 2 > doc.size()) return false;
  uint16_t cslw = U16(doc, at);
  size_t lw = at + 2;
  at = lw + 4u * cslw;
  // The highest word read below is index 10, so at least 11 are needed.
  if (cslw < 11 || at + 2 > doc.size()) return false;
  // FibRgLw97: ccpText 3, ccpFtn 4, ccpHdd 5, ccpAtn 7, ccpEdn 8, ccpTxbx 9, ccpHdrTxbx 10.
  static const int kStoryWords[7] = {3, 4, 5, 7, 8, 9, 10};
  for (int s = 0; s < 7; ++s) lengths[s] = U32(doc, lw + 4u * kStoryWords[s]);
  uint16_t pairs = U16(doc, at);
  at += 2;
  if (at + 8u * pairs > doc.size()) return false;
  // Pairs beyond kPairCount are dropped; with fewer, the remaining entries keep their earlier
  // values.
  pair_count = pairs < kPairCount ? pairs : kPairCount;
  for (uint32_t k = 0; k < pair_count; ++k) {
    fc[k] = U32(doc, at + 8u * k);
    lcb[k] = U32(doc, at + 8u * k + 4);
  }
  return true;
}

uint32_t TestFib::GetTotalLength() {
  uint32_t total = 0;
  for (uint32_t length : lengths) total += length;
  return total;
}

bool TestFib::HasSubStories() {
  for (int s = 1; s < 7; ++s) {
    if (lengths[s] != 0) return true;
  }
  return false;
}

// With tables at 100 (length 20) and 120 (length 8), a size message at 110 with distance 6 makes
// the first 26 long, and a shift message with the same values moves the second to 126.
QRESULT TestFib::Receive(uint32_t, IMessage* message) {
  auto* notice = static_cast<DStoreNotifyMessage*>(message);
  if (message->GetType() == kSizeMessageKind) {
    for (uint32_t k = 0; k < kPairCount; ++k) {
      if (lcb[k] != 0 && fc[k] <= notice->position && notice->position < fc[k] + lcb[k]) {
        lcb[k] = static_cast<uint32_t>(int64_t{lcb[k]} + notice->distance);
      }
    }
  } else if (message->GetType() == kShiftMessageKind) {
    for (uint32_t k = 0; k < kPairCount; ++k) {
      // The offsets of these five entries are left alone by shifts, though a size message can
      // still change their lengths.
      if (k == 63 || k == 64 || k == 77 || k == 78 || k == 79) continue;
      // Strictly greater: a table that starts exactly at the position stays where it is.
      if (fc[k] > notice->position) fc[k] = static_cast<uint32_t>(int64_t{fc[k]} + notice->distance);
    }
  }
  return kOk;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
}  // namespace word
