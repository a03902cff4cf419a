// Archives the writer makes, checked with Info-ZIP's unzip and python's zipfile.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "zip/DZipWriter.h"
#include "zip/ZipPaths.h"
#include "zip/tests/ZipTestSupport.h"

using namespace ziptest;

namespace {

// A path list from device paths.
std::u16string PathList(std::initializer_list<std::u16string> paths) {
  // Each path gets its own null and one more closes the list: \a and \b become \a, null, \b, null,
  // null. The null is added as a character because appending a literal would stop at it and add
  // nothing.
  std::u16string list;
  for (const auto& p : paths) {
    list += p;
    list += u'\0';
  }
  list += u'\0';
  return list;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  // The engine gets its callback before a test creates a writer on it, so entry starts and
  // progress are recorded from the first file.
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    engine_.SetCallback(&callback_);
    WriteFile(tmp_.Native("docs/a.txt"), SampleBytes(10000, 7));
    WriteFile(tmp_.Native("docs/Photos/p1.bin"), SampleBytes(4096, 8));
    WriteFile(tmp_.Native("docs/Photos/trip/p2.bin"), SampleBytes(100000, 9));
    WriteFile(tmp_.Native("docs/Photos/trip/empty.txt"), "");
    // WriteFile makes a folder just as the parent of a file, so the empty one needs its own
    // command.
    ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir -p docs/Photos/nothing"));
  }

  TempFolder tmp_;
  // Declared before the engine that is given its address, so it is destroyed after it.
  RecordingCallback callback_;
  zip::DZipArchive engine_;
};

TEST_F(ZipWriterTest, FoldersAndFilesPackIntoAnArchiveThatUnzipPasses) {
  zip::DZipWriter writer(&engine_);
  std::u16string list = PathList({tmp_.Device(u"docs\\Photos\\"), tmp_.Device(u"docs\\a.txt")});
  ASSERT_EQ(kOk, writer.CreateArchive(tmp_.Device(u"out.zip").c_str(), list.c_str()));
  EXPECT_EQ(0, Shell(tmp_.Native(), "unzip -tq out.zip > /dev/null"));
  // Relative paths below the folder, then the file; no folder entries (the empty folder
  // "nothing" is left out); deflated at level 1.
  EXPECT_EQ(0, Shell(tmp_.Native(), R"(python3 - <<'PY'
import zipfile
z = zipfile.ZipFile('out.zip')
names = sorted(i.filename for i in z.infolist())
assert names == ['Photos/p1.bin', 'Photos/trip/empty.txt', 'Photos/trip/p2.bin', 'a.txt'], names
assert z.infolist()[-1].filename == 'a.txt'
for i in z.infolist():
    assert i.compress_type == 8 and (i.flag_bits & 6) == 6, (i.filename, i.compress_type, i.flag_bits)
PY)"));
  // Compares the unpacked bytes with the sources; the empty folder is excluded because the archive
  // has no entry for it.
  EXPECT_EQ(0, Shell(tmp_.Native(), "mkdir ref && unzip -q out.zip -d ref && "
                                    "diff -r -x nothing ref/Photos docs/Photos && cmp ref/a.txt docs/a.txt"));
  // One start for each of the four files, the empty one included, and none for folders.
  EXPECT_EQ(callback_.started.size(), 4u);
  EXPECT_EQ(100u, callback_.progress.back());
  // The engine reads its own archive back.
  ASSERT_EQ(kOk, engine_.Open(tmp_.Device(u"out.zip").c_str()));
  std::vector<std::string> tree = ListTree(&engine_);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "a.txt 10000"), 1);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "Photos/trip/p2.bin 100000"), 1);
}

TEST_F(ZipWriterTest, FailuresLeaveNoArchive) {
  zip::DZipWriter writer(&engine_);
  // The missing file comes second, so the failure follows a path that can be read, and still no
  // out.zip may remain.
  std::u16string missing = PathList({tmp_.Device(u"docs\\a.txt"), tmp_.Device(u"docs\\gone.txt")});
  EXPECT_NE(kOk, writer.CreateArchive(tmp_.Device(u"out.zip").c_str(), missing.c_str()));
  EXPECT_NE(0, Shell(tmp_.Native(), "test -e out.zip"));

  // OnEntryStart now returns this code, which must stop the packing and come back unchanged from
  // CreateArchive.
  callback_.start_result = generalErrCanceled;
  std::u16string list = PathList({tmp_.Device(u"docs\\a.txt")});
  EXPECT_EQ(generalErrCanceled, writer.CreateArchive(tmp_.Device(u"out.zip").c_str(), list.c_str()));
  EXPECT_NE(0, Shell(tmp_.Native(), "test -e out.zip"));

  // The callback would still cancel at the first entry, so getting this code instead shows that
  // the missing target folder is noticed before an entry starts.
  EXPECT_EQ(generalErrMemoryError,
            writer.CreateArchive(tmp_.Device(u"no\\such\\folder\\out.zip").c_str(), list.c_str()));
}

// Each entry carries its file's modification time (local, to two seconds), as unzip and python
// read it; times before 1980, which the format cannot hold, become its first day.
TEST_F(ZipWriterTest, EntriesCarryTheFilesModificationTimes) {
  WriteFile(tmp_.Native("dated/old.txt"), "o");
  // 2107-12-31 23:59:58 is the last moment the zip time field can hold: its 7-bit year counts from
  // 1980, and 1980 + 127 is 2107. The seconds are even, so storing them in steps of two loses
  // nothing.
  ASSERT_EQ(0, Shell(tmp_.Native(), "touch -d '2021-03-04 05:06:08' docs/a.txt && "
                                    "touch -d '2107-12-31 23:59:58' docs/Photos/p1.bin && "
                                    "touch -d '1975-06-01 12:00:00' dated/old.txt"));
  zip::DZipWriter writer(&engine_);
  // p1.bin is listed as a file, so its entry has no Photos/ prefix. The python check does not
  // sort, so the entries must also follow the order of this list.
  std::u16string list = PathList({tmp_.Device(u"docs\\a.txt"), tmp_.Device(u"docs\\Photos\\p1.bin"),
                                  tmp_.Device(u"dated\\old.txt")});
  ASSERT_EQ(kOk, writer.CreateArchive(tmp_.Device(u"dated.zip").c_str(), list.c_str()));
  EXPECT_EQ(0, Shell(tmp_.Native(), R"(python3 - <<'PY'
import zipfile
got = [(i.filename, i.date_time) for i in zipfile.ZipFile('dated.zip').infolist()]
want = [('a.txt', (2021, 3, 4, 5, 6, 8)), ('p1.bin', (2107, 12, 31, 23, 59, 58)),
        ('old.txt', (1980, 1, 1, 0, 0, 0))]
assert got == want, got
PY)"));
  EXPECT_EQ(0, Shell(tmp_.Native(), "unzip -l dated.zip | grep -q '2021-03-04 05:06 *a.txt'"));
}

TEST(ZipPaths, SplitsAndNamesListItems) {
  struct Case {
    std::u16string path;
    std::string folder, name;
  };
  // The split falls after the last backslash, which stays with the folder, while a file directly
  // in the root gets an empty folder, not a lone backslash. The forward slash in x/y\z.zip is kept
  // as it is.
  for (const Case& c : {Case{u"\\My Documents\\a.txt", "\\My Documents\\", "a.txt"},
                        Case{u"\\a.txt", "", "a.txt"}, Case{u"a.txt", "", "a.txt"},
                        Case{u"x/y\\z.zip", "x/y\\", "z.zip"}}) {
    VString folder, name;
    ASSERT_EQ(kOk, zip::SplitArchivePath(c.path.c_str(), &folder, &name));
    EXPECT_EQ(c.folder, Utf8(folder));
    EXPECT_EQ(c.name, Utf8(name));
  }
  VString prefix;
  zip::GetFolderEntryName(u"\\My Documents\\Photos\\", &prefix);
  EXPECT_EQ("Photos\\", Utf8(prefix));
  zip::GetFileEntryName(u"\\My Documents\\a.txt", &prefix);
  EXPECT_EQ("a.txt", Utf8(prefix));
  std::u16string list = PathList({u"\\a", u"\\b\\", u"\\c"});
  EXPECT_EQ(3u, zip::CountListPaths(list.c_str()));
  EXPECT_EQ(0u, zip::CountListPaths(u"\0"));
  // Steps from \a to \b\; two more steps pass \c and reach the closing null, which gives a null
  // pointer, not an empty path.
  const WCHAR* second = zip::NextListPath(list.c_str());
  EXPECT_EQ(std::u16string(u"\\b\\"), std::u16string(second));
  EXPECT_EQ(nullptr, zip::NextListPath(zip::NextListPath(second)));
  struct Safe {
    std::u16string in;
    std::string out;
  };
  // Each forbidden character becomes one underscore, so the length is kept. The names . and .. are
  // replaced because they mean folders, and an empty name becomes a single underscore; three dots
  // or a leading dot are left alone.
  for (const Safe& s : {Safe{u"a:b*c?d\"e<f>g|h/i\\j", "a_b_c_d_e_f_g_h_i_j"}, Safe{u"..", "__"},
                        Safe{u".", "_"}, Safe{u"", "_"}, Safe{u"...", "..."}, Safe{u".x", ".x"}}) {
    VString in, out;
    in.SetWide(s.in.data(), static_cast<uint32_t>(s.in.size()), kVStringUtf16LE);
    ASSERT_EQ(kOk, zip::SafeFileName(in, &out));
    EXPECT_EQ(s.out, Utf8(out));
  }
}

// ASCII names are stored as they are, other names in UTF-8 with the language-encoding flag, so
// that python's zipfile (and the engine) read them back as they were.
TEST_F(ZipWriterTest, NamesBeyondAsciiAreUtf8WithTheFlag) {
  WriteFile(tmp_.Native("names/caf\u00e9.txt"), "1");
  WriteFile(tmp_.Native("names/\u65e5\u672c.txt"), "2");
  WriteFile(tmp_.Native("names/plain.txt"), "3");
  zip::DZipWriter writer(&engine_);
  std::u16string list = PathList({tmp_.Device(u"names\\")});
  ASSERT_EQ(kOk, writer.CreateArchive(tmp_.Device(u"names.zip").c_str(), list.c_str()));
  EXPECT_EQ(0, Shell(tmp_.Native(), R"(python3 - <<'PY'
import zipfile
z = zipfile.ZipFile('names.zip')
got = sorted((i.filename, i.flag_bits & 0x800) for i in z.infolist())
want = [('names/caf\u00e9.txt', 0x800), ('names/plain.txt', 0), ('names/\u65e5\u672c.txt', 0x800)]
assert got == want, got
PY)"));
  // Debian's unzip turns the names of archives made on FAT (as these are) from code page 437
  // whatever the flag says, so it checks the data only; python reads the names.
  EXPECT_EQ(0, Shell(tmp_.Native(), "unzip -tq names.zip > /dev/null"));
  ASSERT_EQ(kOk, engine_.Open(tmp_.Device(u"names.zip").c_str()));
  // All entries lie below names/, so that is folder 0 of the root, and the listing from inside it
  // has no prefix.
  ASSERT_EQ(kOk, engine_.EnterFolder(0));
  EXPECT_EQ(ListTree(&engine_), (std::vector<std::string>{"caf\u00e9.txt 1", "plain.txt 1", "\u65e5\u672c.txt 1"}));
}

}  // namespace
