// Part streams: read-only streams over the entries of real packages against python's zipfile,
// the window of a stored entry, reopening, and the edit stream's working copy and modified flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "common/tests/ZipCorpusListing.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/tests/PptxTestSupport.h"

using namespace slides;
using namespace pptxtest;
using ziptest::Lines;
using ziptest::Quote;
using ziptest::RunCommand;

namespace {

// Opening an entry that is not in the archive is expected to hand minizip's own end-of-list code
// through as a QRESULT, not to translate it into an application error.
constexpr QRESULT kZipNotFound = static_cast<QRESULT>(UNZ_END_OF_LIST_OF_FILE);

// An archive written by python's zipfile: a stored entry followed by a deflated one and a
// stored one, so that a stored window has bytes of its neighbour right behind it.
std::string MakeFixture(const std::filesystem::path& folder) {
  std::string path = (folder / "parts.zip").string();
  // A ZipInfo built by hand defaults to stored, so slide1 and the content types lie in the archive
  // byte for byte, while slide2 asks for deflate. slide1 is 7 + 5000 + 8 = 5015 bytes long and
  // slide2 is 7 + 80000 + 8 = 80015.
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "z.writestr(zipfile.ZipInfo('ppt/slides/slide1.xml'), b'<p:sld>' + b'x' * 5000 + b'</p:sld>')\n"
      "z.writestr('ppt/slides/slide2.xml', b'<p:sld>' + b'yz' * 40000 + b'</p:sld>', zipfile.ZIP_DEFLATED)\n"
      "z.writestr(zipfile.ZipInfo('[Content_Types].xml'), b'NEIGHBOUR')\n"
      "z.close()\n";
  int status = 0;
  RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path), &status);
  // An empty path stands for a failed script; SetUp turns it into a fatal failure, so no test body
  // runs without the archive.
  return status == 0 ? path : "";
}

// Must match what the script in MakeFixture writes for slide1, byte for byte; change both
// together. The same holds for Slide2 below.
const std::string kSlide1 = "<p:sld>" + std::string(5000, 'x') + "</p:sld>";

std::string Slide2() {
  std::string text = "<p:sld>";
  for (int i = 0; i < 40000; ++i) text += "yz";
  return text + "</p:sld>";
}

// Member order matters: platform_ takes its path from folder_, so folder_ has to be constructed
// first. Destruction runs the other way, so the archive reader goes before the folder and the
// platform it was used with.
class PartStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_path_ = MakeFixture(folder_.path());
    ASSERT_FALSE(archive_path_.empty()) << "python3 could not write the fixture";
    archive_ = std::make_unique<ArchiveReader>(archive_path_);
    ASSERT_NE(archive_->reader, nullptr);
  }
  testbinding::TempFolder folder_{"pptx_streams"};
  InflatingPlatform platform_{folder_.path()};
  std::string archive_path_;
  std::unique_ptr<ArchiveReader> archive_;
};

TEST_F(PartStreamTest, StoredWindowEndsAtTheEntry) {
  // Streams are created with new and given up through Release, because they are reference counted;
  // the count starts at one.
  auto* stream = new DXmlReadOnlyStream();
  ASSERT_EQ(stream->Open(&platform_, archive_->reader, &archive_->table.file,
                         "ppt/slides/slide1.xml"),
            kOk);
  ASSERT_NE(stream->file_stream(), nullptr) << "a stored entry is read without an inflater";
  uint32_t size = 0;
  ASSERT_EQ(stream->GetSize(&size), kOk);
  EXPECT_EQ(size, kSlide1.size());
  // The request of 100000 bytes is far larger than the 5015 of the entry, so a window that did not
  // stop at the entry's end would deliver the headers and data that follow it in the file.
  std::string bytes = ReadRest(stream, 100000);
  EXPECT_EQ(bytes, kSlide1) << "nothing of the next entry";
  // The out count may be left out; reading on at the end gives nothing.
  char byte = 0;
  EXPECT_EQ(stream->Read(1, &byte, nullptr), kOk);
  // Origin 2 counts from the end: -8 is the length of the closing tag, which puts the position at
  // 5007. The end must be that of the entry, not of the archive file.
  ASSERT_EQ(stream->Seek(-8, 2), kOk);
  EXPECT_EQ(ReadRest(stream), "</p:sld>");
  EXPECT_EQ(stream->IsModified(), 0);
  EXPECT_EQ(stream->IsWritable(), 0);
  uint32_t written = 5;
  EXPECT_NE(stream->Write(1, "a", &written), kOk) << "the window refuses writes";
  // AddRef and Release answer 0 and not the new count, so the count has to be read through
  // reference_count().
  EXPECT_EQ(stream->AddRef(), 0u);
  EXPECT_EQ(stream->reference_count(), 2u);
  EXPECT_EQ(stream->Release(), 0u);
  // Drops the last reference; the stream must not be used after this.
  EXPECT_EQ(stream->Release(), 0u);
}

TEST_F(PartStreamTest, DeflatedEntryInflatesToItsSizeAndNamesIgnoreCase) {
  auto* stream = new DXmlReadOnlyStream();
  ASSERT_EQ(stream->Open(&platform_, archive_->reader, &archive_->table.file,
                         "PPT/Slides/SLIDE2.xml"),
            kOk);
  EXPECT_EQ(stream->file_stream(), nullptr);
  // 999 does not divide 80015: after 80 full pieces, 95 bytes remain, so the last read is a short
  // one.
  std::string bytes = ReadRest(stream, 999);
  EXPECT_EQ(bytes.size(), Slide2().size());
  EXPECT_EQ(bytes, Slide2());
  // Goes back after the whole entry has been read, so bytes that were already inflated must be
  // available again. Offset 3 skips "<p:".
  ASSERT_EQ(stream->Seek(3, 0), kOk);
  EXPECT_EQ(ReadRest(stream).substr(0, 6), "sld>yz");
  stream->Release();
}

// The fixture with the CRC-32 of both slides changed in their local and central headers, as a
// damaged package has it; python's zipfile finds the first of them damaged.
TEST_F(PartStreamTest, DamagedEntriesReportTheirCrcAtTheirEnd) {
  const std::string damaged = (folder_.path() / "damaged.zip").string();
  // Only the checksums change; the data stays intact. The local header holds its CRC at offset 14
  // and the central one at 16. The central directory is found through the end record, and each
  // step over it adds the 46 fixed bytes and the lengths of name, extra field and comment. XOR
  // with a non-zero constant makes sure that the new value differs from the right one.
  const std::string script =
      "import sys, shutil, struct, zipfile\n"
      "shutil.copyfile(sys.argv[1], sys.argv[2])\n"
      "d = bytearray(open(sys.argv[2], 'rb').read())\n"
      "for zi in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "    if zi.filename.startswith('ppt/slides/'):\n"
      "        struct.pack_into('<I', d, zi.header_offset + 14, zi.CRC ^ 0x5A5A5A5A)\n"
      "eocd = d.rfind(b'PK\\x05\\x06')\n"
      "at = struct.unpack_from('<I', d, eocd + 16)[0]\n"
      "for i in range(struct.unpack_from('<H', d, eocd + 10)[0]):\n"
      "    n, e, c = struct.unpack_from('<HHH', d, at + 28)\n"
      "    if d[at + 46:at + 46 + n].startswith(b'ppt/slides/'):\n"
      "        crc = struct.unpack_from('<I', d, at + 16)[0]\n"
      "        struct.pack_into('<I', d, at + 16, crc ^ 0x5A5A5A5A)\n"
      "    at += 46 + n + e + c\n"
      "open(sys.argv[2], 'wb').write(d)\n"
      "print(zipfile.ZipFile(sys.argv[2]).testzip())\n";
  int status = 0;
  const std::string python = RunCommand(
      "/usr/bin/python3 -c " + Quote(script) + " " + Quote(archive_path_) + " " + Quote(damaged),
      &status);
  ASSERT_EQ(status, 0);
  // testzip stops at the first bad entry, so python's answer names slide1 alone although slide2 is
  // changed too.
  EXPECT_EQ(python, "ppt/slides/slide1.xml\n");
  ArchiveReader archive(damaged);
  ASSERT_NE(archive.reader, nullptr);
  // The content types entry lies outside ppt/slides/ and keeps its checksum. It is the control: in
  // the same archive it has to read to its end with kOk.
  const struct {
    const char* name;
    std::string bytes;
    QRESULT end;
  } cases[] = {{"ppt/slides/slide1.xml", kSlide1, static_cast<QRESULT>(UNZ_CRCERROR)},
               {"ppt/slides/slide2.xml", Slide2(), static_cast<QRESULT>(UNZ_CRCERROR)},
               {"[Content_Types].xml", "NEIGHBOUR", kOk}};
  for (const auto& c : cases) {
    // The sizes reach the end in different ways: 7 leaves a short last piece (5015 = 716 * 7 + 3),
    // 4096 splits slide1 into two reads, and 100000 takes any of the entries in one request.
    for (uint32_t piece : {7u, 4096u, 100000u}) {
      auto* stream = new DXmlReadOnlyStream();
      ASSERT_EQ(stream->Open(&platform_, archive.reader, &archive.table.file, c.name), kOk);
      // Everything but the last byte reads without complaint ...
      std::string head(c.bytes.size() - 1, '\0');
      uint32_t got = 0;
      EXPECT_EQ(stream->Read(uint32_t(head.size()), head.data(), &got), kOk) << c.name;
      EXPECT_EQ(got, head.size());
      // ... and the read that reaches the end reports the damage.
      ASSERT_EQ(stream->Seek(0, 0), kOk);
      QRESULT error = kOk;
      std::string bytes = ReadRest(stream, piece, &error);
      EXPECT_EQ(error, c.end) << c.name << " in pieces of " << piece;
      // Just a prefix is asked for, because the read that reports the damage may hand over fewer
      // bytes than the entry has.
      EXPECT_EQ(c.bytes.substr(0, bytes.size()), bytes) << c.name;
      stream->Release();
    }
  }
}

TEST_F(PartStreamTest, MissingEntryOpensNothing) {
  auto* stream = new DXmlReadOnlyStream();
  EXPECT_EQ(stream->Open(&platform_, archive_->reader, &archive_->table.file, "ppt/none.xml"),
            kZipNotFound);
  char byte;
  uint32_t got = 0;
  // A failed Open leaves the stream without a source. Reading then answers with an error code, and
  // the object can still be opened again or released.
  EXPECT_EQ(stream->Read(1, &byte, &got), lndmErrNULLPointer);
  // 256 characters is one more than the longest name that can be looked up. It is refused as a bad
  // parameter, which differs from the answer for a name that is not found.
  std::string long_name(256, 'a');
  EXPECT_EQ(stream->Open(&platform_, archive_->reader, &archive_->table.file, long_name.c_str()),
            static_cast<QRESULT>(UNZ_PARAMERROR));
  stream->Release();
}

TEST_F(PartStreamTest, ReopenWithoutArchiveOnlyCloses) {
  auto* stream = new DXmlReadOnlyStream();
  ASSERT_EQ(stream->Open(&platform_, archive_->reader, &archive_->table.file,
                         "ppt/slides/slide2.xml"),
            kOk);
  char bytes[4];
  uint32_t got = 0;
  ASSERT_EQ(stream->Read(4, bytes, &got), kOk);
  // Without a reader the name is not looked up: the call succeeds, the entry opened before is let
  // go, and the next read finds no source.
  ASSERT_EQ(stream->Reopen(&platform_, nullptr, nullptr, "ppt/slides/slide2.xml"), kOk);
  EXPECT_EQ(stream->Read(4, bytes, &got), lndmErrNULLPointer);
  // A new reader over the same file, as after the model reopened its zip.
  ArchiveReader again(archive_path_);
  // The same object moves from a deflated entry to a stored one in another reader. Reading starts
  // at the first byte, not at the position 4 reached before.
  ASSERT_EQ(stream->Reopen(&platform_, again.reader, &again.table.file, "ppt/slides/slide1.xml"),
            kOk);
  EXPECT_EQ(ReadRest(stream), kSlide1);
  stream->Release();
}

TEST_F(PartStreamTest, EditStreamWorkingCopyAndModifiedFlag) {
  // Open puts its last argument in front of the file name: "7" and "xmltmp200.qrn" give
  // 7xmltmp200.qrn in the session folder.
  std::filesystem::path copy = platform_.SessionFile("7xmltmp200.qrn");
  // The two passes differ in what Close with the delete flag does to the working copy: with
  // fixed_session 1 the file stays but is emptied, with 0 it is removed.
  for (uint32_t keeps : {1u, 0u}) {
    platform_.fixed_session = keeps;
    auto* stream = new DXmlEditStream();
    ASSERT_EQ(stream->Open(&platform_, "xmltmp200.qrn", "7"), kOk);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(stream->IsWritable(), 1);
    uint32_t n = 0;
    ASSERT_EQ(stream->Write(6, "<a/>xy", &n), kOk);
    EXPECT_EQ(stream->IsModified(), 1);
    // The flag is cleared before each of the following steps, so that each check shows the effect
    // of that one call.
    stream->SetModified(0);
    ASSERT_EQ(stream->Seek(0, 0), kOk);
    EXPECT_EQ(ReadRest(stream), "<a/>xy");
    EXPECT_EQ(stream->IsModified(), 0) << "reading leaves the flag alone";
    ASSERT_EQ(stream->Seek(4, 0), kOk);
    // Makes "<a/><b>xy" of nine bytes and moves the position past the new text. Had it stayed at
    // 4, a forward delete would take the "<" and the text checked below would come out
    // differently.
    ASSERT_EQ(stream->Insert(3, "<b>"), kOk);
    EXPECT_EQ(stream->IsModified(), 1);
    stream->SetModified(0);
    ASSERT_EQ(stream->Delete(1), kOk);
    EXPECT_EQ(stream->IsModified(), 1);
    stream->SetModified(0);
    ASSERT_EQ(stream->SetSize(6), kOk);
    EXPECT_EQ(stream->IsModified(), 1);
    ASSERT_EQ(stream->Seek(0, 0), kOk);
    EXPECT_EQ(ReadRest(stream), "<a/><b");
    // The fixture has no entry "x", yet the answer is kOk: an edit stream lives on its working
    // copy and does not need to find an entry in the archive.
    EXPECT_EQ(stream->Reopen(&platform_, archive_->reader, &archive_->table.file, "x"), kOk);
    ASSERT_EQ(stream->Close(&platform_, 1), kOk);
    EXPECT_EQ(stream->Read(1, &n, &n), lndmErrNULLPointer) << "closed";
    if (keeps) {
      ASSERT_TRUE(std::filesystem::exists(copy)) << "a binding that keeps files gets it emptied";
      EXPECT_EQ(std::filesystem::file_size(copy), 0u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(copy));
    }
    stream->Release();
  }
  // Without the delete flag the working copy stays as it is.
  auto* stream = new DXmlEditStream();
  // OpenPath takes the file name as it is, without a prefix. fixed_session is still 0 from the
  // second pass, the setting under which Close removed the file, so the flag of 0 given to Close
  // is what keeps this one.
  ASSERT_EQ(stream->OpenPath(&platform_, "kept.qrn"), kOk);
  uint32_t n = 0;
  ASSERT_EQ(stream->Write(3, "abc", &n), kOk);
  ASSERT_EQ(stream->Close(&platform_, 0), kOk);
  EXPECT_EQ(std::filesystem::file_size(platform_.SessionFile("kept.qrn")), 3u);
  stream->Release();
}

// Every entry of every package of the corpus read through a read-only stream equals what
// python's zipfile reads (size and CRC-32); damaged packages answer with codes.
class PartStreamCorpusTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PartStreamCorpusTest, EveryEntryReadsAsZipfileReadsIt) {
  std::error_code ec;
  // The overload with an error code answers false instead of throwing, so a machine without the
  // corpus skips the test.
  if (!std::filesystem::is_directory(ziptest::CorpusDir(), ec))
    GTEST_SKIP() << "corpus not found at " << ziptest::CorpusDir();
  std::vector<std::string> packages = ziptest::CorpusPackages(GetParam());
  if (packages.empty()) GTEST_SKIP() << "no packages in " << GetParam();
  std::map<std::string, std::string> theirs = ziptest::PythonListings(packages);
  testbinding::TempFolder folder{"pptx_corpus"};
  InflatingPlatform platform{folder.path()};
  size_t entries = 0, stored = 0, whole = 0, refused = 0;
  for (const std::string& package : packages) {
    // A package that python's result lacks gets an empty listing here, which counts as not
    // readable below.
    const std::string& listing = theirs[package];
    bool readable = !listing.empty() && listing != "BAD\n" &&
                    listing.find("ERROR") == std::string::npos;
    ArchiveReader archive(package);
    if (archive.reader == nullptr) {
      EXPECT_FALSE(readable) << package << " read by python, refused here";
      ++refused;
      continue;
    }
    // A name stored twice is found as its last entry.
    std::map<std::string, std::string> last;
    // A line holds the name in hex, a tab, the size, a tab and the CRC in hex. The map value keeps
    // the text from the first tab on, and lines without a tab are passed over.
    for (const std::string& line : Lines(listing)) {
      size_t tab = line.find('\t');
      if (tab != std::string::npos) last[ziptest::Unhex(line.substr(0, tab))] = line.substr(tab);
    }
    bool all = true;
    for (const auto& [name, line] : last) {
      size_t tab = 0;
      // Names above 255 characters are refused by the lookup, and names ending in a slash are
      // folders without content to compare.
      if (name.size() > 255 || name.empty() || name.back() == '/') continue;
      auto* stream = new DXmlReadOnlyStream();
      QRESULT result = stream->Open(&platform, archive.reader, &archive.table.file, name.c_str());
      QRESULT error = kOk;
      std::string bytes = result == kOk ? ReadRest(stream, 60000, &error) : "";
      if (result == kOk && stream->file_stream() != nullptr) ++stored;
      stream->Release();
      if (!readable) continue;  // only: no crash, no hang
      char want[64];
      unsigned long long size = 0;
      unsigned int crc = 0;
      std::sscanf(line.c_str() + tab + 1, "%llu\t%x", &size, &crc);
      // Both sides are printed in the same form, so a CRC with leading zeros compares equal
      // however python wrote it.
      std::snprintf(want, sizeof want, "%llu %08x", size, crc);
      char got[64];
      std::snprintf(got, sizeof got, "%zu %08x", bytes.size(), Crc(bytes));
      EXPECT_EQ(result, kOk) << package << " " << name;
      EXPECT_EQ(error, kOk) << package << " " << name;
      EXPECT_STREQ(got, want) << package << " " << name;
      all = all && result == kOk && std::string(got) == want;
      ++entries;
    }
    if (readable && all) ++whole;
  }
  std::printf("%s: %zu packages read whole (%zu entries, %zu stored), %zu refused\n", GetParam(),
              whole, entries, stored, refused);
}

// Each value names a folder of the corpus and becomes a test of its own, which is skipped by
// itself when the folder has no packages.
INSTANTIATE_TEST_SUITE_P(Corpus, PartStreamCorpusTest,
                         ::testing::Values("slideshow", "openxml4j", "document", "spreadsheet"));

}  // namespace
