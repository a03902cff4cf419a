/*
 * Builds a small PowerPoint file's document and user streams in memory, then copies them through
 * temporary files into a compound file. Records are appended front to back, so each offset is
 * noted as its record starts and used further on: slide offsets go into the persist directory, the
 * directory's offset into the user edit, and the user edit's offset into the user stream. A reader
 * follows that chain the other way. Containers whose size isn't known up front get length 0 first
 * and are patched once their children are in.
 */
#include "slides/ppt/tests/SyntheticPresentation.h"

#include <string>

#include "common/Ole.h"
#include "common/VFile.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace testsupport {

namespace {

// Patches the little-endian length at byte 4 of the 8-byte header at `at`, counting everything up
// to the stream's current end. Call it before anything that belongs after the container is
// appended.
void SetLength(std::vector<uint8_t>* out, size_t at) {
  uint32_t length = uint32_t(out->size() - at - 8);
  for (int i = 0; i < 4; i++) (*out)[at + 4 + i] = uint8_t(length >> (8 * i));
}

}  // namespace

SyntheticStreams MakeSyntheticPresentation(const SyntheticOptions& o) {
  SyntheticStreams s;
  std::vector<uint8_t>& d = s.document;
  AppendRecordHeader(&d, 0x000F, 1000, 0);
  // 40 bytes of body follow in either case; only the claimed length changes.
  AppendRecordHeader(&d, 0x0001, 1001, o.child_past_container ? 0x4000 : 40);
  AppendLe32(&d, 5760);  // slide size 10 x 7.5 inches
  AppendLe32(&d, 4320);
  AppendLe32(&d, 4320);
  AppendLe32(&d, 5760);
  AppendLe32(&d, 1);
  AppendLe32(&d, 2);
  for (int i = 0; i < 16; i++) d.push_back(0);
  size_t list = d.size();
  AppendRecordHeader(&d, 0x000F, 4080, 0);
  for (uint32_t i = 0; i < o.slides; i++) {
    AppendRecordHeader(&d, 0x0000, 1011, 20);
    // Persist ids start at 2 because id 1 is the Document; the directory below lists offsets in
    // this same order.
    AppendLe32(&d, 2 + i);
    AppendLe32(&d, 0);
    AppendLe32(&d, 0);
    AppendLe32(&d, 256 + i);
    AppendLe32(&d, 0);
  }
  SetLength(&d, list);
  std::vector<size_t> nests;
  for (uint32_t i = 0; i < o.nesting; i++) {
    nests.push_back(d.size());
    AppendRecordHeader(&d, 0x000F, 2000, 0);
  }
  // All nested containers end at the same byte, so with a nesting of 2 the outer length is 8 and
  // the inner 0.
  for (size_t k = nests.size(); k-- > 0;) SetLength(&d, nests[k]);
  if (o.fonts) {
    size_t environment = d.size();
    AppendRecordHeader(&d, 0x000F, 1010, 0);
    size_t collection = d.size();
    AppendRecordHeader(&d, 0x000F, 2005, 0);
    for (std::u16string face :
         {std::u16string(u"Arial"), std::u16string(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef")}) {
      AppendRecordHeader(&d, 0x0000, 4023, 68);
      // The name field is 32 UTF-16 units padded with zeros, so the second face leaves no room for
      // a terminator.
      for (int i = 0; i < 32; i++)
        AppendLe16(&d, i < int(face.size()) ? uint16_t(face[size_t(i)]) : 0);
      d.push_back(0xCC);  // character set
      d.push_back(0);
      d.push_back(0);
      d.push_back(0x22);  // pitch 2, family 2
    }
    SetLength(&d, collection);
    SetLength(&d, environment);
  }
  if (o.show_last != 0) {
    AppendRecordHeader(&d, 0x0001, 1025, 80);
    for (int i = 0; i < 8; i++) d.push_back(0);
    AppendLe16(&d, 32766);
    AppendLe16(&d, uint16_t(o.show_last));
    for (int i = 12; i < 76; i++) d.push_back(0);
    AppendLe16(&d, 4);  // the show uses its range
    AppendLe16(&d, 0);
  }
  // Only the header is written; the claimed bytes never follow.
  if (o.huge_length) AppendRecordHeader(&d, 0x0000, 4026, 0xFFFFFFF0u);
  AppendRecordHeader(&d, 0x0000, 1002, 0);  // EndDocumentAtom
  SetLength(&d, 0);
  if (o.huge_length) {
    // The Document's own length takes the claim in too, so only the child is out of bounds.
    uint32_t claimed = uint32_t(d.size() - 8);
    for (int i = 0; i < 4; i++) d[4 + i] = uint8_t(claimed >> (8 * i));
  }
  std::vector<uint32_t> slide_offsets;
  for (uint32_t i = 0; i < o.slides; i++) {
    slide_offsets.push_back(uint32_t(d.size()));
    AppendRecordHeader(&d, 0x000F, 1006, 32);
    AppendRecordHeader(&d, 0x0002, 1007, 24);
    AppendLe32(&d, 0);
    AppendLe32(&d, 0);
    AppendLe32(&d, 0);
    AppendLe32(&d, 0x80000000u);
    AppendLe32(&d, 0);
    AppendLe16(&d, 7);
    AppendLe16(&d, 0);
  }
  uint32_t directory = uint32_t(d.size());
  AppendRecordHeader(&d, 0x0000, 6002, 4 + 4 * (1 + o.slides));
  // The low 20 bits hold the first persist id and the bits above them the count: 3 slides give
  // 0x00400001, ids 1 to 4.
  AppendLe32(&d, 1 | ((1 + o.slides) << 20));
  // Id 1, the Document, starts at offset 0.
  AppendLe32(&d, 0);
  for (uint32_t offset : slide_offsets) AppendLe32(&d, offset);
  uint32_t edit = uint32_t(d.size());
  AppendRecordHeader(&d, 0x0000, 4085, 32);
  AppendLe32(&d, 256);
  AppendLe16(&d, 0x0300);
  d.push_back(0);
  d.push_back(3);
  AppendLe32(&d, o.loop_user_edits ? edit : 0);
  AppendLe32(&d, directory);
  AppendLe32(&d, 1);
  // The highest persist id in the directory.
  AppendLe32(&d, 1 + o.slides);
  AppendLe16(&d, 1);
  AppendLe16(&d, 0);
  AppendLe32(&d, 0);  // encrypt session persist id (not read)

  std::vector<uint8_t>& u = s.user;
  AppendRecordHeader(&u, 0x0000, 0x0FF6, 24);
  // Size of the fixed fields from here up to the name "test", whose length of 4 is written
  // separately below.
  AppendLe32(&u, 20);
  AppendLe32(&u, o.encrypted ? 0xF3D1C4DFu : 0xE391C05Fu);
  AppendLe32(&u, edit);
  AppendLe16(&u, 4);
  AppendLe16(&u, 0x03F4);
  u.push_back(3);
  u.push_back(0);
  AppendLe16(&u, 0);
  u.insert(u.end(), {'t', 'e', 's', 't'});
  return s;
}

bool WriteCompoundFile(const std::filesystem::path& path, const SyntheticStreams& streams) {
  std::filesystem::remove(path);
  { std::ofstream touch(path, std::ios::binary); }
  VFile file;
  std::u16string device = Device(path);
  if (file.SetPath(device.c_str()) != kOk || file.Open(2) != kOk) return false;
  OleStorage storage = nullptr;
  if (OleCreateStorage(&file, &storage) != kOk) return false;
  bool ok = true;
  struct Stream {
    const char* name;
    const std::vector<uint8_t>* bytes;
  };
  // At 5000 bytes this is above the compound format's 4096-byte cutoff, so it belongs in regular
  // sectors, not the mini stream.
  std::vector<uint8_t> keep(5000, 0x5A);
  for (Stream st : {Stream{"PowerPoint Document", &streams.document},
                    Stream{"Current User", &streams.user}, Stream{"Keep", &keep}}) {
    VFile source;
    // After one failure the remaining streams are skipped, but the loop still ends normally so
    // that the storage gets closed.
    ok = ok && source.OpenTemp() == kOk &&
         source.Write(uint32_t(st.bytes->size()), st.bytes->data(), nullptr) == kOk &&
         source.Seek(0, 0) == kOk && OleWriteStreamFromFile(storage, st.name, &source) == kOk;
  }
  // The close stands first so that it runs even when a stream failed.
  return OleCloseStorage(storage) == kOk && ok;
}

}  // namespace testsupport
}  // namespace slides
