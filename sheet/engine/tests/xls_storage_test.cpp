// The storage chain under an .xls workbook: record ports and the extent stream, the compound
// file's streams, and the RC4 layer, over small stores and over the corpus's workbooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/extent_stream.h"
#include "sheet/engine/paged_stream.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/xls_crypt.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

// Reads the whole view in one call from offset 0 and expects the full count back. An empty stream
// asks for 0 bytes and must get 0.
std::string ViewBytes(xstream* x) {
  std::string out(xstream_size(x), '\0');
  code_t err = kOk;
  EXPECT_EQ(xstream_read(x, out.data(), uint32_t(out.size()), 0, &err), out.size());
  return out;
}

// Each test gets its own counting allocator and base store, so a zero in allocator_.used after
// xstream_close shows that the stream gave back what it took, its own struct included.
class ExtentFixture : public ::testing::Test {
 protected:
  // An empty base is passed as an empty port rather than a port over zero bytes, so that case runs
  // with no base at all. The bytes live in the fixture's store_, which outlasts the stream that
  // reads them.
  xstream* Open(const std::string& base) {
    store_.bytes = base;
    xstream_desc d{base.empty() ? stream_port{} : store_.Port(), stream_port{}, host_};
    xstream* x = nullptr;
    EXPECT_EQ(xstream_open(&d, &x), kOk);
    return x;
  }
  uint32_t Write(xstream* x, const std::string& s, uint32_t at) {
    code_t err = kOk;
    return xstream_write(x, s.data(), uint32_t(s.size()), at, &err);
  }
  TestAllocator allocator_;
  // Built from the address of allocator_, so allocator_ has to stay declared above it.
  host_allocator host_ = MakeRawAllocator(&allocator_);
  MemoryStore store_;
};

// The letters repeat every 26 bytes, so an offset tells its letter: 48 % 26 is 22, which makes
// bytes 48 to 51 "WXYZ".
std::string Hundred() {
  std::string s;
  for (int i = 0; i < 100; i++) s.push_back(char('A' + i % 26));
  return s;
}

// Four bytes at 48 cut the single extent 0..100 into base 0..48, memory 48..52 and base 52..100.
// The base already reads "WXYZ" there, so the lower-case write makes the view differ and the
// upper-case one brings the letters back.
TEST_F(ExtentFixture, OverwriteInsideABaseExtentSplitsItInThreeAndReusesTheBlock) {
  xstream* x = Open(Hundred());
  ASSERT_EQ(x->count, 1u);
  EXPECT_EQ(Write(x, "wxyz", 48), 4u);
  ASSERT_EQ(x->count, 3u);
  EXPECT_EQ(x->extents[0].start, 0u);
  EXPECT_EQ(x->extents[0].length, 48u);
  EXPECT_EQ(x->extents[1].start, 48u);
  // The top-level kind of an extent travels in its length field: the in-memory flag is or'ed into
  // the byte count, so code that needs the count has to mask it off.
  EXPECT_EQ(x->extents[1].length, 4u | kExtentInMemory);
  EXPECT_EQ(x->extents[2].start, 52u);
  // A base extent's source is an offset in the base. Nothing was inserted or removed, so it still
  // equals start.
  EXPECT_EQ(x->extents[2].source, 52u);
  // For a memory extent, source identifies its block instead of a base offset. The same value
  // after the second write shows that the bytes were replaced in place, with no new block.
  uintptr_t block = x->extents[1].source;
  EXPECT_EQ(Write(x, "WXYZ", 48), 4u);
  EXPECT_EQ(x->count, 3u);
  EXPECT_EQ(x->extents[1].source, block);
  std::string want = Hundred();
  want.replace(48, 4, "WXYZ");
  EXPECT_EQ(ViewBytes(x), want);
  EXPECT_EQ(store_.bytes, Hundred());  // the base is never written
  xstream_close(&x);
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(allocator_.used, 0u);
}

TEST_F(ExtentFixture, InsertDeleteAndGrowthShapes) {
  xstream* x = Open(Hundred());
  code_t err = kOk;
  // The three new bytes become a memory extent in front, and the base extent keeps its source but
  // moves to start 3.
  EXPECT_EQ(xstream_insert(x, "abc", 3, 0, &err), 3u);
  ASSERT_EQ(x->count, 2u);
  EXPECT_EQ(x->extents[0].length, 3u | kExtentInMemory);
  EXPECT_EQ(x->extents[1].start, 3u);
  // A delete over the whole memory extent frees it.
  EXPECT_EQ(xstream_delete(x, 0, 5), kOk);
  ASSERT_EQ(x->count, 1u);
  // The delete of 5 takes the 3 inserted bytes and then 2 from the base, so the remaining extent
  // begins at base offset 2.
  EXPECT_EQ(x->extents[0].source, 2u);
  EXPECT_EQ(ViewBytes(x), Hundred().substr(2));
  xstream_close(&x);
  EXPECT_EQ(allocator_.used, 0u);

  x = Open("");
  // Writing past the end of an empty stream fills the gap with zeros. Gap and data share one
  // extent: 10 zeros and 2 letters, size 12.
  EXPECT_EQ(Write(x, "hi", 10), 2u);
  ASSERT_EQ(x->count, 1u);
  EXPECT_EQ(ViewBytes(x), std::string(10, '\0') + "hi");
  EXPECT_EQ(xstream_set_size(x, 20), kOk);
  EXPECT_EQ(ViewBytes(x), std::string(10, '\0') + "hi" + std::string(8, '\0'));
  // Cutting to 11 keeps the 10 zeros and the "h". The read at offset 11 below is then exactly at
  // the end, which gives no bytes and the end-of-file code.
  EXPECT_EQ(xstream_set_size(x, 11), kOk);
  EXPECT_EQ(ViewBytes(x), std::string(10, '\0') + "h");
  char c;
  EXPECT_EQ(xstream_read(x, &c, 1, 11, &err), 0u);
  EXPECT_EQ(err, kErrEof);
  xstream_close(&x);
}

TEST_F(ExtentFixture, TableGrowsByHalfBeforeItFills) {
  xstream* x = Open(std::string(20000, 'q'));
  // The first one-byte write turns 1 extent into 3 and each later one adds 2, so the count is 2n +
  // 1 and reaches 4991 after 2495 writes. The step of 4 leaves three base bytes between writes,
  // which keeps the memory extents from touching.
  for (uint32_t i = 0; x->count < 4991; i++) ASSERT_EQ(Write(x, "z", 2 + i * 4), 1u);
  EXPECT_EQ(x->capacity, 5000u);
  // The loop's last write ended at 9979, so 19990 lies in the long base extent at the tail and
  // splits it again. The count only goes to 4993, yet the table must already have grown from 5000
  // to 7500.
  ASSERT_EQ(Write(x, "z", 19990), 1u);
  EXPECT_EQ(x->capacity, 7500u);
  xstream_close(&x);
}

// Random edits against a plain string; every operation is checked, and a refused allocation
// leaves the view as it was.
TEST_F(ExtentFixture, RandomEditsMatchAPlainBufferAndRefusalsChangeNothing) {
  // The fixed seed repeats the same edits on each run, so the round and step printed by a failed
  // size check lead back to the same operation.
  std::mt19937 rng(31);
  for (int round = 0; round < 20; round++) {
    std::string model(rng() % 3000, '\0');
    for (char& ch : model) ch = char(rng());
    xstream* x = Open(model);
    for (int step = 0; step < 300; step++) {
      uint32_t size = uint32_t(model.size());
      // Offsets run up to 19 past the end, to reach the zero-filled gap as well as edits inside
      // the data.
      uint32_t at = size == 0 ? 0 : rng() % (size + 20);
      std::string data(1 + rng() % 200, '\0');
      for (char& ch : data) ch = char(rng());
      // About one step in ten runs with allocation refused. An edit may still succeed then if it
      // needs no memory, so the cases below judge by the returned count and not by this flag.
      bool fail = rng() % 10 == 0;
      if (fail) allocator_.fail_in = 0;
      code_t err = kOk;
      switch (rng() % 4) {
        case 0: {
          uint32_t n = xstream_write(x, data.data(), uint32_t(data.size()), at, &err);
          // A write counts as done only when the full length comes back. Anything less must carry
          // the memory error, and the model is then left alone so that a partly applied edit shows
          // up as a difference.
          if (n == data.size()) {
            // The model repeats the gap rule by hand: with size 10, offset 25 and 4 bytes it is
            // padded with zeros to 25, stretched to 29, and then the data is laid over the last 4.
            if (at > model.size()) model.resize(at, '\0');
            if (model.size() < at + data.size()) model.resize(at + data.size(), '\0');
            model.replace(at, data.size(), data);
          } else {
            EXPECT_EQ(err, kErrMemory);
          }
          break;
        }
        case 1: {
          uint32_t n = xstream_insert(x, data.data(), uint32_t(data.size()), at, &err);
          if (n == data.size()) {
            // An insert past the end also pads with zeros first; std::string::insert would throw
            // for a position beyond the size.
            if (at > model.size()) model.resize(at, '\0');
            model.insert(at, data);
          } else {
            EXPECT_EQ(err, kErrMemory);
          }
          break;
        }
        case 2: {
          uint32_t n = rng() % 300;
          // std::string::erase clips a count that runs over the end but throws for a start beyond
          // it, so the model is touched only when the offset lies inside.
          if (xstream_delete(x, at, n) == kOk && at < model.size()) model.erase(at, n);
          break;
        }
        default: {
          uint32_t s = rng() % 4000;
          if (xstream_set_size(x, s) == kOk) model.resize(s, '\0');
        }
      }
      // Allocation has to work again before the next step, which decides afresh whether to refuse.
      allocator_.fail_in = -1;
      // Size and extent layout are checked after each step; the bytes themselves are compared
      // once, at the end of the round.
      ASSERT_EQ(xstream_size(x), model.size()) << round << " " << step;
      // Extents must tile the view without gaps or overlaps: each start plus its masked length is
      // the next start. Writing the bound as i + 1 < count keeps an empty table from wrapping the
      // unsigned subtraction.
      for (uint32_t i = 0; i + 1 < x->count; i++)
        ASSERT_EQ(x->extents[i].start + (x->extents[i].length & ~kExtentInMemory), x->extents[i + 1].start);
    }
    EXPECT_EQ(ViewBytes(x), model);
    xstream_close(&x);
    EXPECT_EQ(allocator_.used, 0u);
  }
}

TEST_F(ExtentFixture, RecordPortsReadAndWriteLittleEndianAndReportShortReads) {
  // The explicit length 8 is needed because the literal contains a zero byte. Bytes 09 08 give id
  // 0x0809 and 10 00 give length 16; the header is returned as stored, although only 4 bytes
  // follow it.
  xstream* x = Open(std::string("\x09\x08\x10\x00\x01\x02\x03\x04", 8));
  stream_port port = xstream_port(x);
  uint16_t id = 0, length = 0;
  ASSERT_EQ(strm_read_rec_header(&port, 0, &id, &length), kOk);
  EXPECT_EQ(id, 0x0809);
  EXPECT_EQ(length, 16);
  uint32_t v = 0;
  ASSERT_EQ(strm_read_u32_at(&port, 4, &v), kOk);
  EXPECT_EQ(v, 0x04030201u);
  // Only two bytes are left at offset 6, so a four-byte read must report the end instead of a
  // partial value.
  EXPECT_EQ(strm_read_u32_at(&port, 6, &v), kErrEof);
  // Offset 8 is the end of the stream, so this write makes it grow to 10 bytes through the port.
  ASSERT_EQ(strm_write_u16_at(&port, 8, 0xBEEF), kOk);
  uint16_t w = 0;
  ASSERT_EQ(strm_read_u16_at(&port, 8, &w), kOk);
  EXPECT_EQ(w, 0xBEEF);
  // Asking an extent port for its own kind must return that very port, not a copy.
  EXPECT_EQ(xstream_query(&port, kPortExtent), &port);
  MemoryStore target;
  stream_port out = target.Port();
  ASSERT_EQ(strm_copy_all(&out, &port, &host_), kOk);
  EXPECT_EQ(target.bytes, ViewBytes(x));
  allocator_.fail_all = true;  // the stack buffer serves
  target.bytes.clear();
  ASSERT_EQ(strm_copy_all(&out, &port, &host_), kOk);
  EXPECT_EQ(target.bytes, ViewBytes(x));
  allocator_.fail_all = false;
  xstream_close(&x);
}

// ---- compound files

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Owns a file with its container and root list for one scope. rc holds the first failure, and each
// later step runs only while it is kOk, so callers test rc before using root.
struct Opened {
  VFile file;
  cfb* container = nullptr;
  cfb_list* root = nullptr;
  code_t rc = kOk;
  // Mode 1 reads, 2 reads and writes.
  Opened(const std::string& path, host_allocator a, uint32_t create, uint32_t mode = 2) {
    std::u16string device = testfiles::DeviceName(path);
    file.SetPath(device.c_str());
    // A new file is opened in mode 2 whatever the mode argument says, since building the container
    // needs writing.
    if (create != 0) rc = file.Create();
    if (rc == kOk) rc = file.Open(create != 0 ? 2 : mode);
    if (rc == kOk) {
      cfb_desc d{&file, a, create};
      rc = cfb_open(&d, &container, &root);
    }
  }
  // The list goes before the container it came from, and the file goes last because members are
  // destroyed after this body. If the file could not be opened, both pointers are still null here.
  ~Opened() {
    cfb_list_free(root);
    cfb_close(container);
  }
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CompoundStorage, NewStreamsReadAsOlefileReadsThemAndDeletesLeaveTheOthers) {
  TestAllocator allocator;
  host_allocator a = MakeRawAllocator(&allocator);
  TempDir dir;
  std::string path = dir.File("made.xls");
  // Two sizes on purpose: compound files keep streams under 4096 bytes in the mini stream, so 5000
  // bytes and 11 bytes are stored in different ways.
  std::string big(5000, '\0'), small = "tiny stream";
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 7);
  {
    // The inner scope closes the container before olefile reads the file from disk.
    Opened o(path, a, 1);
    ASSERT_EQ(o.rc, kOk);
    // Starts at 9 so that the 0 expected below must come from the call.
    uint32_t count = 9;
    ASSERT_EQ(cfb_list_count(o.root, &count), kOk);
    EXPECT_EQ(count, 0u);
    const std::pair<const char*, std::string*> streams[] = {{"Workbook", &big}, {"Small", &small}, {"Third", &small}};
    for (auto [name, bytes] : streams) {
      cfb_stream* s = nullptr;
      ASSERT_EQ(cfb_create_stream(o.root, Wide(name).c_str(), &s), kOk);
      code_t err = kOk;
      // Written in two pieces, the second past the first (the stream grows).
      uint32_t half = uint32_t(bytes->size() / 2);
      // For the 11-byte stream half is 5, so 6 bytes go to offset 5 first and then 5 bytes to
      // offset 0.
      EXPECT_EQ(cfb_stream_write(s, bytes->data() + half, uint32_t(bytes->size()) - half, half, &err),
                bytes->size() - half);
      EXPECT_EQ(cfb_stream_write(s, bytes->data(), half, 0, &err), half);
      EXPECT_EQ(cfb_stream_size(s), bytes->size());
      ASSERT_EQ(cfb_stream_close(s), kOk);
    }
    cfb_stream* again = nullptr;
    EXPECT_EQ(cfb_create_stream(o.root, u"Workbook", &again), kOleErrSameName);
  }
  // An independent reader judges the result: olefile lists each top-level name with the number of
  // bytes it could really read, sorted so that the directory order doesn't matter.
  std::string listing = RunCommand("/usr/bin/python3 -c \"import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);"
                            "print(sorted((e[0],len(o.openstream(e).read())) for e in o.listdir()))\" '" + path + "'");
  EXPECT_EQ(listing, "[('Small', 11), ('Third', 11), ('Workbook', 5000)]\n");
  {
    // Reopened for reading and writing, since streams are deleted below.
    Opened o(path, a, 0);
    ASSERT_EQ(o.rc, kOk);
    cfb_entry e;
    ASSERT_EQ(cfb_find_entry(o.root, u"Workbook", &e), kOk);
    EXPECT_EQ(e.size, 5000u);
    EXPECT_EQ(cfb_find_entry(o.root, u"workbook", &e), kOleErrNotFound);  // names are exact
    cfb_stream* s = nullptr;
    ASSERT_EQ(cfb_stream_open(o.root, &e, &s), kOk);
    std::string back(5000, '\0');
    code_t err = kOk;
    EXPECT_EQ(cfb_stream_read(s, back.data(), 5000, 0, &err), 5000u);
    EXPECT_EQ(back, big);
    // Only 5 bytes lie between 4995 and the end at 5000: the read returns those together with the
    // end-of-file code.
    EXPECT_EQ(cfb_stream_read(s, back.data(), 10, 4995, &err), 5u);
    EXPECT_EQ(err, kErrEof);
    // Cleared because the short read above left its code in err.
    err = kOk;
    // A stream opened from an existing entry refuses writes; the writes above went to streams that
    // had just been created.
    EXPECT_EQ(cfb_stream_write(s, "x", 1, 0, &err), 0u);
    EXPECT_EQ(err, kOleErrNotImplemented);
    ASSERT_EQ(cfb_stream_close(s), kOk);
    EXPECT_EQ(cfb_delete_stream(o.root, u"Small"), kOk);
    EXPECT_EQ(cfb_delete_stream(o.root, u"Small"), kOleErrNotFound);
    cfb_entry root_entry;
    // Two entries are left in the root, so index 5 is out of range.
    EXPECT_EQ(cfb_get_entry(o.root, 5, &root_entry), kOleErrNotFound);
  }
  listing = RunCommand("/usr/bin/python3 -c \"import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);"
                "print(sorted((e[0],len(o.openstream(e).read())) for e in o.listdir()))\" '" + path + "'");
  EXPECT_EQ(listing, "[('Third', 11), ('Workbook', 5000)]\n");
  // Both Opened scopes have ended by now, so anything still counted would be a leak from creating,
  // reading or deleting.
  EXPECT_EQ(allocator.used, 0u);
}

TEST(CompoundStorage, NewContainerIs1536BytesAndABadSignatureIsRefused) {
  TestAllocator allocator;
  host_allocator a = MakeRawAllocator(&allocator);
  TempDir dir;
  std::string path = dir.File("empty.cfb");
  { Opened o(path, a, 1); ASSERT_EQ(o.rc, kOk); }
  // 1536 is three units of 512 bytes: the header and two sectors.
  EXPECT_EQ(std::filesystem::file_size(path), 1536u);
  std::string bytes = Slurp(path);
  bytes[0] = 'X';
  // The temporary stream is destroyed at the end of this statement, which flushes the changed
  // bytes before the file is opened again.
  std::ofstream(path, std::ios::binary) << bytes;
  Opened o(path, a, 0, 1);
  EXPECT_EQ(o.rc, kOleErrCorruptFile);
  // The Opened object is still alive here, so a zero means that the refused open released its own
  // memory without help from the destructor.
  EXPECT_EQ(allocator.used, 0u);
}

// ---- the chain over the corpus's workbooks

std::vector<std::filesystem::path> CorpusXls() {
  std::vector<std::filesystem::path> out;
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  // No directory gives an empty list, which callers treat as a reason to skip.
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".xls") out.push_back(e.path());
  // Directory order is unspecified. Sorting gives each workbook the same index, and so the same
  // shard, on each run over the same corpus.
  std::sort(out.begin(), out.end());
  return out;
}

// Walks the records of a stream: "offset id length" lines and "end SIZE" as the oracle prints.
std::string WalkRecords(stream_port* port) {
  // Steps from header to header without reading bodies. A tail shorter than 4 bytes is not listed,
  // while a last record whose body would run past the end still is. The step is at least 4, so a
  // zero length can't stall the loop.
  std::ostringstream out;
  uint32_t size = port->size(port->context);
  uint32_t pos = 0;
  while (pos + 4 <= size) {
    uint16_t id, length;
    if (strm_read_rec_header(port, pos, &id, &length) != kOk) break;
    out << pos << " " << id << " " << length << "\n";
    pos += 4 + length;
  }
  out << "end " << size << "\n";
  return out.str();
}

// Shard p takes workbooks p, p + 8, p + 16 and so on, so the shards together cover the list once
// and can run separately.
constexpr int kShards = 8;
class XlsChainCorpus : public ::testing::TestWithParam<int> {};

// Stacks the layers as container stream, paged stream, crypt layer and extent stream, each reading
// through the port of the one beneath. The record walk at the top must equal what the script
// prints from olefile, which checks that the whole chain passes bytes unchanged.
TEST_P(XlsChainCorpus, RecordsReadAsOlefileSeesThemAndEditsStayInTheView) {
  std::vector<std::filesystem::path> books = CorpusXls();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  std::string script = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xls_records.py";
  TestAllocator allocator;
  host_allocator a = MakeRawAllocator(&allocator);
  int checked = 0;
  for (size_t i = GetParam(); i < books.size(); i += kShards) {
    std::string path = books[i].string();
    std::string oracle = RunCommand("/usr/bin/python3 '" + script + "' '" + path + "' 2>/dev/null");
    // rfind with position 0 is a starts-with test: the script's output begins with "failed:" when
    // olefile could not read the file.
    bool oracle_reads = oracle.rfind("failed:", 0) != 0;
    Opened o(path, a, 0, 1);
    cfb_entry e{};
    code_t rc = o.rc;
    if (rc == kOk) rc = cfb_find_entry(o.root, u"Workbook", &e);
    // Older workbooks name the stream Book, so it is tried when Workbook is absent. Other errors
    // are kept as they are.
    if (rc == kOleErrNotFound) rc = cfb_find_entry(o.root, u"Book", &e);
    cfb_stream* s = nullptr;
    if (rc == kOk) rc = cfb_stream_open(o.root, &e, &s);
    if (rc != kOk) {
      // Refused with a compound-file code; olefile must refuse it too or find no workbook.
      EXPECT_TRUE((rc & 0xFFFFFF00u) == 0x07370200u || rc == kErrEof) << path << " " << std::hex << rc;
      // If olefile reads the file, the one acceptable reason to stop here is that neither stream
      // name was found.
      EXPECT_FALSE(oracle_reads && rc != kOleErrNotFound) << path << " " << std::hex << rc;
      continue;
    }
    stream_port cfbport = cfb_stream_port(s);
    // A stream whose chain is shorter than its size is refused when read whole; olefile then
    // sees fewer bytes than the entry claims, or refuses the file.
    std::string whole(cfb_stream_size(s), '\0');
    code_t err = kOk;
    if (cfb_stream_read(s, whole.data(), uint32_t(whole.size()), 0, &err) != whole.size()) {
      EXPECT_NE(err, kOk) << path;
      EXPECT_EQ(oracle.find("end " + std::to_string(whole.size()) + "\n"), std::string::npos) << path;
      cfb_stream_close(s);
      continue;
    }
    if (!oracle_reads) {  // olefile refuses some damaged files that the container still reads
      cfb_stream_close(s);
      continue;
    }
    pstream* paged = nullptr;
    ASSERT_EQ(pstream_open(&cfbport, &a, 4, &paged), kOk);
    stream_port pport = pstream_port(paged);
    crypt_stream* layer = nullptr;
    // No password is set in this test, so the layer stays unarmed and hands bytes through.
    // Encrypted workbooks therefore compare as stored, which is also how olefile sees them.
    ASSERT_EQ(crypt_stream_create(&pport, nullptr, &layer), kOk);
    stream_port cport = crypt_stream_port(layer);
    // The crypt port is the base and the second port is left empty, so edits are held in the
    // extent stream.
    xstream_desc d{cport, stream_port{}, a};
    xstream* x = nullptr;
    ASSERT_EQ(xstream_open(&d, &x), kOk);
    stream_port xport = xstream_port(x);
    EXPECT_EQ(WalkRecords(&xport), oracle) << path;
    // An edit in the middle: a record inserted after the first and one byte overwritten.
    uint32_t size = xstream_size(x);
    // Very small streams are left out so that the edits below have room.
    if (size > 40) {
      std::string before = ViewBytes(x);
      code_t err = kOk;
      // A complete record in little-endian form: id 0x002A, length 2, body 01 00.
      const char rec[6] = {0x2A, 0x00, 0x02, 0x00, 0x01, 0x00};
      uint16_t id, length;
      ASSERT_EQ(strm_read_rec_header(&xport, 0, &id, &length), kOk);
      // Just behind the first record, or at the end of the stream if that record claims more bytes
      // than there are.
      uint32_t at = std::min<uint32_t>(4 + length, size);
      ASSERT_EQ(xstream_insert(x, rec, 6, at, &err), 6u);
      before.insert(at, rec, 6);
      // size is the length before the insert, so size / 2 is well inside the grown view. 0x1234 is
      // stored low byte first, hence 0x34 and then 0x12 in the expected bytes.
      ASSERT_EQ(strm_write_u16_at(&xport, size / 2, 0x1234), kOk);
      before[size / 2] = 0x34;
      before[size / 2 + 1] = 0x12;
      EXPECT_EQ(ViewBytes(x), before) << path;
      EXPECT_EQ(xstream_delete(x, at, 6), kOk);
      // Only the size is compared after the delete, because the two overwritten bytes are still
      // changed.
      EXPECT_EQ(xstream_size(x), size);
    }
    // Closed from the top down, since each layer holds a port into the one below it.
    xstream_close(&x);
    crypt_stream_free(&layer);
    pstream_close(&paged);
    cfb_stream_close(s);
    checked++;
  }
  // Refused or damaged files don't count, so each shard needs at least one workbook that went
  // through the full comparison.
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsChainCorpus, ::testing::Range(0, kShards));

// ---- RC4

struct PlainPort {
  std::string bytes;
};

// Finds the encryption record, arms the layer, and then proves the key by following offsets: wrong
// handling of plain and encrypted parts would send a sheet offset somewhere other than a BOF
// record.
TEST(XlsCrypt, DefaultPasswordWorkbookDecryptsToRecordsWhoseSheetOffsetsHitBofRecords) {
  std::filesystem::path path = testcorpus::CorpusRoot() / "spreadsheet" / "50833.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not here";
  TestAllocator allocator;
  host_allocator a = MakeRawAllocator(&allocator);
  Opened o(path.string(), a, 0, 1);
  ASSERT_EQ(o.rc, kOk);
  cfb_entry e;
  ASSERT_EQ(cfb_find_entry(o.root, u"Workbook", &e), kOk);
  cfb_stream* s = nullptr;
  ASSERT_EQ(cfb_stream_open(o.root, &e, &s), kOk);
  stream_port lower = cfb_stream_port(s);
  crypt_stream* layer = nullptr;
  ASSERT_EQ(crypt_stream_create(&lower, nullptr, &layer), kOk);
  stream_port port = crypt_stream_port(layer);
  // Find FILEPASS with the layer unarmed.
  uint32_t pos = 0, size = cfb_stream_size(s);
  uint16_t id = 0, length = 0;
  while (pos + 4 <= size && strm_read_rec_header(&port, pos, &id, &length) == kOk && id != 0x2F) pos += 4 + length;
  // The search also stops at the end of the stream or on a failed read, so the id has to be
  // checked before pos is used.
  ASSERT_EQ(id, 0x2F);
  ASSERT_EQ(length, 54);
  uint8_t body[54];
  code_t err = kOk;
  ASSERT_EQ(crypt_stream_read(layer, body, 54, pos + 4, &err), 54u);
  ASSERT_EQ(body[0] | body[1] << 8, 1);  // RC4
  filepass_rc4 fp;
  // The 54 bytes are a 6-byte prefix and three 16-byte fields: salt at 6, verifier at 22, verifier
  // hash at 38, ending at 54.
  std::memcpy(fp.salt, body + 6, 16);
  std::memcpy(fp.verifier, body + 22, 16);
  std::memcpy(fp.verifier_hash, body + 38, 16);
  // A wrong password must leave the layer unarmed, so that the right one can be tried on the same
  // layer.
  EXPECT_EQ(crypt_stream_set_password(layer, u"wrong", &fp, pos, length), kSheetErrWrongPassword);
  EXPECT_EQ(layer->armed, 0u);
  ASSERT_EQ(crypt_stream_set_password(layer, u"VelvetSweatshop", &fp, pos, length), kOk);
  // Headers plain, bodies decrypted: every BOUNDSHEET's offset lands on a BOF record.
  int sheets = 0;
  for (uint32_t p = pos + 4 + length; p + 4 <= size;) {
    // Record headers are stored plain even after FILEPASS. The switch goes on for the header and
    // off again straight after, or the body would come back still encrypted.
    crypt_stream_set_plain_read(layer, 1);
    ASSERT_EQ(strm_read_rec_header(&port, p, &id, &length), kOk);
    crypt_stream_set_plain_read(layer, 0);
    // 0x0A is the EOF record, which ends the workbook globals; the sheets' own records follow it.
    if (id == 0x0A) break;
    if (id == 0x85) {
      // The stream offset of the sheet's BOF is left unencrypted by the format.
      crypt_stream_set_plain_read(layer, 1);
      uint32_t bof = 0;
      ASSERT_EQ(strm_read_u32_at(&port, p + 4, &bof), kOk);
      crypt_stream_set_plain_read(layer, 0);
      uint8_t rest[2];
      // This starts at p + 8, past the plain header and offset. The key stream goes by stream
      // position, so skipped bytes need no allowance.
      ASSERT_EQ(crypt_stream_read(layer, rest, 2, p + 8, &err), 2u);
      EXPECT_LE(rest[0], 2);  // visibility
      // Kept apart from id and length, because the step to the next record still needs the
      // BOUNDSHEET's own length.
      uint16_t bof_id = 0, bof_length = 0;
      crypt_stream_set_plain_read(layer, 1);
      ASSERT_EQ(strm_read_rec_header(&port, bof, &bof_id, &bof_length), kOk);
      crypt_stream_set_plain_read(layer, 0);
      EXPECT_EQ(bof_id, 0x0809);
      uint16_t version = 0;
      crypt_stream_set_plain_read(layer, 1);  // BOF bodies are left plain by the format
      ASSERT_EQ(strm_read_u16_at(&port, bof + 4, &version), kOk);
      crypt_stream_set_plain_read(layer, 0);
      // The first field of the BOF body; 0x0600 marks BIFF8.
      EXPECT_EQ(version, 0x0600);
      sheets++;
    }
    p += 4 + length;
  }
  EXPECT_GT(sheets, 0);
  crypt_stream_free(&layer);
  cfb_stream_close(s);
}

// Reads a protected workbook's stream through the layer record by record, headers, BOF bodies
// and the sheet offsets plain, and gives the plain stream; the password codes as the layer
// gives them (a wrong one may be followed by another try).
code_t DecryptWorkbook(const std::string& path, const std::vector<std::u16string>& passwords, std::string* plain) {
  TestAllocator allocator;
  host_allocator a = MakeRawAllocator(&allocator);
  Opened o(path, a, 0, 1);
  if (o.rc != kOk) return o.rc;
  cfb_entry e;
  if (code_t rc = cfb_find_entry(o.root, u"Workbook", &e); rc != kOk) return rc;
  cfb_stream* s = nullptr;
  if (code_t rc = cfb_stream_open(o.root, &e, &s); rc != kOk) return rc;
  stream_port lower = cfb_stream_port(s);
  crypt_stream* layer = nullptr;
  crypt_stream_create(&lower, nullptr, &layer);
  stream_port port = crypt_stream_port(layer);
  uint32_t size = cfb_stream_size(s);
  // Headers and bodies are appended at their full length, so an offset in the plain copy is the
  // same offset in the stream.
  plain->clear();
  code_t result = kOk;
  for (uint32_t p = 0; p + 4 <= size && result == kOk;) {
    uint16_t id, length;
    crypt_stream_set_plain_read(layer, 1);
    result = strm_read_rec_header(&port, p, &id, &length);
    std::string body(length, '\0');
    code_t err = kOk;
    // BOF and FILEPASS bodies are stored plain. Decrypting them would turn readable bytes into
    // noise.
    bool plain_body = id == 0x0809 || id == 0x2F;
    crypt_stream_set_plain_read(layer, plain_body ? 1 : 0);
    if (result == kOk && length != 0 && crypt_stream_read(layer, body.data(), length, p + 4, &err) != length) result = err;
    // The whole body was decrypted just above, which garbles the sheet offset because it is stored
    // plain. Its 4 bytes are read again as they stand and laid over the start of the body; the
    // length test keeps that inside the buffer.
    if (id == 0x85 && length >= 4) {
      crypt_stream_set_plain_read(layer, 1);
      crypt_stream_read(layer, body.data(), 4, p + 4, &err);
    }
    crypt_stream_set_plain_read(layer, 0);
    if (id == 0x2F && result == kOk) {
      // Accepts only the 54-byte RC4 form, with type word 1 and a 1 at byte 4. The casts matter
      // because a signed char of 0x80 or more would be sign-extended before the comparison.
      if (length != 54 || (uint8_t(body[0]) | uint8_t(body[1]) << 8) != 1 || uint8_t(body[4]) != 1) {
        result = kSheetErrEncryption;
        break;
      }
      filepass_rc4 fp;
      std::memcpy(fp.salt, body.data() + 6, 16);
      std::memcpy(fp.verifier, body.data() + 22, 16);
      std::memcpy(fp.verifier_hash, body.data() + 38, 16);
      // The result when the password list is empty; otherwise each try replaces it, and the loop
      // stops at the first that fits.
      result = kSheetErrWrongPassword;
      for (const std::u16string& pw : passwords) {
        result = crypt_stream_set_password(layer, pw.c_str(), &fp, p, length);
        if (result == kOk) break;
      }
    }
    // Written in the host's byte order, which matches the file's on a little-endian machine.
    plain->append(reinterpret_cast<const char*>(&id), 2);
    plain->append(reinterpret_cast<const char*>(&length), 2);
    plain->append(body);
    p += 4 + length;
  }
  crypt_stream_free(&layer);
  cfb_stream_close(s);
  return result;
}

TEST(XlsCrypt, PasswordsOpenLibreOfficesProtectedWorkbookAfterAWrongTry) {
  std::string path = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/protected.xls";
  std::string plain;
  // Differs from the right password only in the case of one letter, so passwords must be
  // case-sensitive.
  EXPECT_EQ(DecryptWorkbook(path, {u"Secret"}, &plain), kSheetErrWrongPassword);
  ASSERT_EQ(DecryptWorkbook(path, {u"wrong", u"secret"}, &plain), kOk);
  EXPECT_NE(plain.find("Protected text"), std::string::npos);
  EXPECT_NE(plain.find("Data"), std::string::npos);
  // The default password opens the corpus's RC4 workbook; XOR obfuscation is not RC4.
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  // The checks on the local workbook have already run, so a missing corpus skips only the rest.
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here";
  ASSERT_EQ(DecryptWorkbook((corpus / "50833.xls").string(), {u"VelvetSweatshop"}, &plain), kOk);
  // The password plays no part here: the FILEPASS record fails the test for the RC4 form before a
  // password is tried.
  EXPECT_EQ(DecryptWorkbook((corpus / "xor-encryption-abc.xls").string(), {u"abc"}, &plain), kSheetErrEncryption);
}

TEST(XlsCrypt, KeyStreamFollowsThePositionAcrossBlocksAndWritesLeaveTheCallersBytes) {
  MemoryStore store;
  // Zeros under a XOR cipher make an armed read return the bare key stream, so the comparisons
  // below compare key bytes directly.
  store.bytes = std::string(5000, '\0');
  stream_port lower = store.Port();
  crypt_stream* layer = nullptr;
  ASSERT_EQ(crypt_stream_create(&lower, nullptr, &layer), kOk);
  code_t err = kOk;
  uint8_t pass[16];
  ASSERT_EQ(crypt_stream_read(layer, pass, 16, 100, &err), 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pass), 16), std::string(16, '\0'));  // unarmed
  // Arm with a verifier made for "pw" and a salt of our own.
  filepass_rc4 fp{};
  for (int i = 0; i < 16; i++) fp.salt[i] = uint8_t(i * 17 + 3), fp.verifier[i] = uint8_t(i);
  {
    MD5Context probe;
    MD5Init(&probe);
    crypt_password_check(u"pw", fp.salt, fp.verifier, fp.verifier_hash, &probe);
    // Build the encrypted verifier and hash with the derived key the check computes.
    MD5Context h0c, derived;
    MD5Init(&h0c);
    const uint8_t pw[4] = {'p', 0, 'w', 0};
    // The password is hashed as UTF-16 little-endian without a terminator, so "pw" is the 4 bytes
    // 70 00 77 00.
    md5_update(&h0c, pw, 4);
    uint8_t h0[16];
    md5_final(&h0c, h0);
    MD5Init(&derived);
    // The derived key is the MD5 of 16 repeats of the first 5 hash bytes followed by the 16 salt
    // bytes, 336 bytes in all.
    for (int i = 0; i < 16; i++) md5_update(&derived, h0, 5), md5_update(&derived, fp.salt, 16);
    uint8_t key[16];
    md5_final(&derived, key);
    uint8_t verifier[16], hash[16];
    for (int i = 0; i < 16; i++) verifier[i] = uint8_t(0xA0 + i);
    MD5Context vh;
    MD5Init(&vh);
    // Hashed while the verifier is still plain; it is encrypted in place further down, and the
    // check compares against the hash of the decrypted value.
    md5_update(&vh, verifier, 16);
    md5_final(&vh, hash);
    RC4State rc4;
    crypt_block_key(0, &rc4, &derived);
    // Verifier and hash share one running RC4 state, so the hash uses key bytes 16 to 31.
    // Resetting the state between them, or swapping the two calls, would make the right password
    // fail.
    rc4_crypt(&rc4, verifier, 16);
    rc4_crypt(&rc4, hash, 16);
    std::memcpy(fp.verifier, verifier, 16);
    std::memcpy(fp.verifier_hash, hash, 16);
  }
  ASSERT_EQ(crypt_stream_set_password(layer, u"pw", &fp, 0, 50), kOk);
  EXPECT_EQ(crypt_stream_set_password(layer, u"pW", &fp, 0, 50), kSheetErrWrongPassword);
  // A FILEPASS at 0 with a 50-byte body ends at 0 + 4 + 50 = 54, where decryption begins. The
  // failed try just above has not moved it.
  EXPECT_EQ(layer->start, 54u);
  // Reads of any length; 10 bytes at 1020 equal the 4 + 6 read apart.
  std::vector<uint8_t> whole(3000), a(4), b(6), ten(10);
  // Covers 1000 to 4000, across the key changes at 1024, 2048 and 3072.
  ASSERT_EQ(crypt_stream_read(layer, whole.data(), 3000, 1000, &err), 3000u);
  ASSERT_EQ(crypt_stream_read(layer, ten.data(), 10, 1020, &err), 10u);
  ASSERT_EQ(crypt_stream_read(layer, a.data(), 4, 1020, &err), 4u);
  ASSERT_EQ(crypt_stream_read(layer, b.data(), 6, 1024, &err), 6u);
  // The long read began at 1000, so stream offset 1020 is index 20. The split into 4 and 6 falls
  // on the block edge at 1024, where a new key starts.
  EXPECT_EQ(std::vector<uint8_t>(whole.begin() + 20, whole.begin() + 30), ten);
  EXPECT_EQ(std::vector<uint8_t>(ten.begin(), ten.begin() + 4), a);
  EXPECT_EQ(std::vector<uint8_t>(ten.begin() + 4, ten.end()), b);
  // A read that begins before the start offset is passed through whole.
  std::vector<uint8_t> early(20);
  // The range 40 to 60 straddles the start at 54, yet even its last 6 bytes come back as the
  // store's zeros.
  ASSERT_EQ(crypt_stream_read(layer, early.data(), 20, 40, &err), 20u);
  EXPECT_EQ(early, std::vector<uint8_t>(20, 0));
  // Write then read back; the caller's buffer is left as it was, the store holds ciphertext.
  std::string text(2500, 'k');
  std::string copy = text;
  // From 900 to 3400, so the write itself crosses several key blocks.
  ASSERT_EQ(crypt_stream_write(layer, text.data(), uint32_t(text.size()), 900, &err), text.size());
  EXPECT_EQ(text, copy);
  EXPECT_NE(store.bytes.substr(900, 2500), text);
  std::string back(2500, '\0');
  ASSERT_EQ(crypt_stream_read(layer, back.data(), 2500, 900, &err), 2500u);
  EXPECT_EQ(back, text);
  crypt_stream_set_plain_read(layer, 1);
  ASSERT_EQ(crypt_stream_read(layer, back.data(), 4, 900, &err), 4u);
  // With plain reading on, the layer returns what the store holds, here the ciphertext of the text
  // just written.
  EXPECT_EQ(back.substr(0, 4), store.bytes.substr(900, 4));
  crypt_stream_set_plain_read(layer, 0);
  // A copied layer keeps the key.
  crypt_stream* again = nullptr;
  // No password is given to the second layer; it can read the text only with key and start offset
  // taken from the first.
  ASSERT_EQ(crypt_stream_create(&lower, layer, &again), kOk);
  ASSERT_EQ(crypt_stream_read(again, back.data(), 2500, 900, &err), 2500u);
  EXPECT_EQ(back, text);
  crypt_stream_free(&again);
  crypt_stream_free(&layer);
}

}  // namespace
}  // namespace sheet_test
