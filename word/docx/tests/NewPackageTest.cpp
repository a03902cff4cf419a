// The new document's package: its three entries as zipinfo and unzip give them, the package
// check and the session copies of the open, python-docx's paragraphs and section, LibreOffice's
// page, and a target that cannot be made.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "word/docx/DPZFile.h"
#include "word/docx/DXmlNewPackage.h"
#include "word/docx/DXmlPackage.h"
#include "word/docx/DXmlWordSession.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// The assertions return from this helper alone, so it must be void, and the calling test runs on
// after a failure here.
void SetPath(VFile* file, const fs::path& path) {
  std::u16string device;
  ASSERT_TRUE(host::ToDevicePath(path.string(), &device));
  ASSERT_EQ(file->SetPath(device.c_str()), kOk);
}

class NewPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = folder_.path() / "new.docx";
    // Something there already: the package is written over it.
    std::ofstream(package_) << std::string(5000, 'x');
    VFile target;
    SetPath(&target, package_);
    DXmlPackageWriterContext writer;
    // A fatal failure in SetUp makes googletest skip the test body, so the tests below can rely on
    // a written package.
    ASSERT_EQ(WriteTextAsWordPackage(&writer, &target), kOk);
  }
  testsupport::TempFolder folder_{"newdocx"};
  fs::path package_;
};

TEST_F(NewPackageTest, ThreeDeflatedEntriesInOrder) {
  std::string listing;
  ASSERT_TRUE(RunCommand("unzip -Z -l " + Quote(package_.string()), &listing));
  // zipinfo's lines: permissions, version, system, size, kind, compressed, method, ... name.
  std::istringstream lines(listing);
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // Entry lines have at least ten words and start with the permissions; this drops the archive
    // header and the totals line.
    if (w.size() >= 10 && (w[0][0] == '-' || w[0][0] == '?')) {
      // Word 3 is the uncompressed size and word 6 the method. Cutting "defN" to three letters
      // leaves out the compression level, so the first entry becomes "438 def".
      entries.push_back({w.back(), w[3] + " " + w[6].substr(0, 3)});
    }
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"[Content_Types].xml", "438 def"}, {"_rels/.rels", "301 def"}};
  // Must be fatal, since entries[0] to entries[2] are indexed next.
  ASSERT_EQ(entries.size(), 3u) << listing;
  EXPECT_EQ(entries[0], expected[0]);
  EXPECT_EQ(entries[1], expected[1]);
  // Just the name is compared for the document part; its content is checked below through
  // ExtractPart.
  EXPECT_EQ(entries[2].first, "word/document.xml");
  std::string test;
  EXPECT_TRUE(RunCommand("unzip -tq " + Quote(package_.string()), &test)) << test;
  std::string document;
  ASSERT_TRUE(testsupport::ExtractPart(package_, "word/document.xml", &document));
  EXPECT_NE(document.find("<w:body><w:p></w:p><w:sectPr>"), std::string::npos);
  // The end tag is 13 characters long, so this also shows that nothing follows it.
  EXPECT_EQ(document.substr(document.size() - 13), "</w:document>");
}

TEST_F(NewPackageTest, OpensThroughThePackageCheck) {
  VFile file;
  SetPath(&file, package_);
  EXPECT_EQ(CheckWordPackage(&file), kOk);
  testsupport::TestBinding binding(folder_.path() / "AppData");
  fs::create_directories(folder_.path() / "AppData");
  DXmlPackageReader reader;
  ASSERT_EQ(reader.Open(&file), kOk);
  char* name = nullptr;
  ASSERT_EQ(FindMainDocumentPart(reader.archive, &name), kOk);
  DXmlWordSession session;
  // The session gets its binding and the main part's name before ExtractPackage, which copies the
  // parts out of the open reader.
  session.Bind(&binding, "3");
  session.SetMainPartName(name);
  EXPECT_STREQ(session.GetPartName(kPartMainDocument), "word/document.xml");
  ASSERT_EQ(session.ExtractPackage(&reader), kOk);
  // No relationships, styles, notes, font table or numbering: only the main part is copied.
  for (uint32_t i = 0; i < kPartStreamCount; ++i) EXPECT_EQ(session.GetPartStream(i), nullptr);
  uint32_t size = 0;
  ASSERT_EQ(session.GetPackageStore()->GetSize(&size), kOk);
  std::string document;
  ASSERT_TRUE(testsupport::ExtractPart(package_, "word/document.xml", &document));
  // The store holds the part unpacked: its size equals that of the bytes unzip extracts, not the
  // compressed size.
  EXPECT_EQ(size, document.size());
  EXPECT_EQ(session.CloseSessionFiles(1), kOk);
}

TEST_F(NewPackageTest, PythonDocxReadsOneEmptyParagraphOnALetterPage) {
  if (!RunCommand("/usr/bin/python3 -c 'import docx' 2>/dev/null", nullptr)) {
    GTEST_SKIP() << "python3-docx is not installed";
  }
  std::string out;
  // Prints the paragraph count, the first paragraph's text in quotes, then nine lengths in twips,
  // 1440 to the inch. 12240 by 15840 is 8.5 by 11 inches, the four margins are one inch, header
  // and footer distances half an inch, and the gutter 0.
  ASSERT_TRUE(RunCommand("/usr/bin/python3 -c \"import docx, sys; d = docx.Document(sys.argv[1]); "
                         "s = d.sections[0]; print(len(d.paragraphs), repr(d.paragraphs[0].text), "
                         "*[v.twips for v in (s.page_width, s.page_height, s.top_margin, "
                         "s.right_margin, s.bottom_margin, s.left_margin, s.header_distance, "
                         "s.footer_distance, s.gutter)])\" " +
                             Quote(package_.string()),
                         &out));
  EXPECT_EQ(out, "1 '' 12240 15840 1440 1440 1440 1440 720 720 0\n");
}

TEST_F(NewPackageTest, LibreOfficeLaysOutALetterPage) {
  if (!RunCommand("command -v soffice >/dev/null && command -v pdfinfo >/dev/null", nullptr)) {
    GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
  }
  const std::string office = "timeout 240 soffice -env:UserInstallation=file://" +
                             (folder_.path() / "lo").string() + " --headless --norestore ";
  // The result is not looked at here; without a PDF, pdfinfo fails in the assertion below.
  RunCommand(office + "--convert-to pdf --outdir " + Quote(folder_.path().string()) + " " +
                 Quote(package_.string()) + " >/dev/null 2>&1",
             nullptr);
  std::string info;
  ASSERT_TRUE(RunCommand("pdfinfo " + Quote((folder_.path() / "new.pdf").string()), &info));
  // The newline is part of the searched text, so a count such as 10 does not match.
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  // The same page in points, 20 twips each: 12240 / 20 = 612 and 15840 / 20 = 792.
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
}

TEST(NewPackageErrorsTest, NullArchiveAndUnmadeTarget) {
  EXPECT_EQ(WriteNewContentTypes(nullptr), 0x07370004u);
  EXPECT_EQ(WriteNewPackageRelationships(nullptr), 0x07370004u);
  EXPECT_EQ(WriteNewDocumentPart(nullptr), 0x07370004u);
  testsupport::TempFolder folder("newdocxerr");
  VFile target;
  // The parent folder does not exist, so no file can be created at this path. The error differs
  // from the one for a null archive.
  SetPath(&target, folder.path() / "missing-folder" / "new.docx");
  DXmlPackageWriterContext writer;
  EXPECT_EQ(WriteTextAsWordPackage(&writer, &target), 0x073700FFu);
}

// A write that fails half-way (a file-size limit in a child stands for a full volume) leaves
// the file it was to replace as it was and nothing beside it; with room the package is whole.
TEST(NewPackageErrorsTest, AFailedWriteLeavesTheTargetAsItWas) {
  testsupport::TempFolder folder("newdocxfull");
  const fs::path package = folder.path() / "new.docx";
  const std::string kept(5000, 'x');
  std::ofstream(package) << kept;
  // The limit is set in a child process because it would otherwise hold for the rest of the test
  // run.
  const pid_t child = fork();
  if (child == 0) {
    // With the signal ignored, a write past the limit returns an error; by default the signal
    // would end the process.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    // Reading the limit first keeps the hard limit, so that just the soft one is lowered.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 600;
    setrlimit(RLIMIT_FSIZE, &limit);
    VFile target;
    std::u16string device;
    if (!host::ToDevicePath(package.string(), &device) || target.SetPath(device.c_str()) != kOk) _exit(1);
    DXmlPackageWriterContext writer;
    // The child reports by exit code, as its googletest failures would not reach the parent: 0
    // means the write failed as wanted, 1 that the path could not be set, 2 that the write
    // succeeded. _exit also skips the exit handlers and buffers copied from the parent.
    _exit(WriteTextAsWordPackage(&writer, &target) == kOk ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status)) << "the write did not fail";
  std::ifstream in(package, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kept);
  int files = 0;
  // Adds one for each regular file, so a total of 1 is the target alone.
  for (const auto& entry : fs::directory_iterator(folder.path())) files += entry.is_regular_file();
  EXPECT_EQ(1, files) << "a staged file left beside the target";
  VFile target;
  SetPath(&target, package);
  DXmlPackageWriterContext writer;
  // The parent was not limited, so the same write to the same target now has room.
  ASSERT_EQ(WriteTextAsWordPackage(&writer, &target), kOk);
  std::string out;
  EXPECT_TRUE(RunCommand("unzip -tq " + Quote(package.string()) + " 2>&1", &out)) << out;
}

}  // namespace
}  // namespace word
