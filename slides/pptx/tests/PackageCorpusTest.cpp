// Every presentation package of the corpus opened into the Open XML model: each opens or is
// refused with the code the committed table gives; the slide count, every text block's text
// and paragraph levels and every notes text equal python's zipfile and ElementTree reading of
// the same parts; the slide counts equal the pages of LibreOffice's PDF export, hidden slides
// apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/ZipCorpusListing.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/tests/PackageModelSupport.h"

namespace slides {
namespace {

using pptxtest::Hex16;
using pptxtest::OpenedPackage;
using pptxtest::TakeText;

const std::string kSourceDir = QRN_SOURCE_DIR;

// Tells by the extension alone, and case counts: "a.PPTX" is no package name. The name must be
// longer than the extension, so a file called just ".pptx" is left out too.
bool IsPackageName(const std::string& name) {
  for (const char* ext : {".pptx", ".pptm", ".ppsx", ".ppsm", ".potx"}) {
    const size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// The corpus packages: presentations of slideshow/ and every package of openxml4j/.
std::vector<std::filesystem::path> CorpusPackages() {
  std::vector<std::filesystem::path> out;
  const std::filesystem::path root = ziptest::CorpusDir();
  std::error_code ec;
  for (const char* folder : {"slideshow", "openxml4j"}) {
    // With the error code passed in, a missing folder is skipped and does not throw. An absent
    // corpus therefore gives an empty list, on which the tests skip themselves.
    if (!std::filesystem::is_directory(root / folder, ec)) continue;
    for (const auto& e : std::filesystem::directory_iterator(root / folder)) {
      const std::string name = e.path().filename().string();
      if (std::string(folder) == "openxml4j" || IsPackageName(name)) out.push_back(e.path());
    }
  }
  // A directory is listed in no set order; sorting keeps the order of the failures and of the
  // oracle's arguments the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// The folder stays in the key, as in "slideshow/sample.pptx", so that files of the same name in
// the two folders keep rows of their own.
std::string Key(const std::filesystem::path& path) {
  return path.parent_path().filename().string() + "/" + path.filename().string();
}

// Splits each row at its first tab only: the value keeps any further tabs for the caller to split.
// A file that cannot be opened gives an empty map, which the callers assert against.
std::map<std::string, std::string> ReadTable(const std::string& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(kSourceDir + "/slides/pptx/tests/data/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    // A row without a tab is dropped, and a repeated key keeps its last row.
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

// Writes a result as the tables spell it, with eight upper-case hex digits. The longest text is
// ten characters and the terminator, so it fits the array.
std::string Code(QRESULT rc) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(rc));
  return text;
}

// What the model reads of a package, in the oracle's line format.
std::vector<std::string> ModelLines(const std::string& path, DXmlPowerPointFile* model) {
  std::vector<std::string> lines;
  int16_t count = 0;
  EXPECT_EQ(model->GetSlideCount(&count), kOk);
  // Each line has a kind letter, the path and then its own fields, parted by tabs. The path must
  // stay the second field, since the python lines are grouped by it.
  lines.push_back("P\t" + path + "\t" + std::to_string(count));
  for (int16_t i = 0; i < count; ++i) {
    int32_t id = 0;
    ISlide* slide = nullptr;
    QRESULT rc = model->GetSlideIdAt(uint32_t(i), &id);
    if (rc == kOk) rc = model->GetSlide(id, &slide);
    // A slide that cannot be had still gives its S line, with the code in place of the block
    // count, so the failure shows up as a difference from python's line. It gives no B or N lines.
    if (rc != kOk) {
      lines.push_back("S\t" + path + "\t" + std::to_string(i) + "\terror " + Code(rc));
      continue;
    }
    int32_t blocks = 0;
    slide->GetTextBlockCount(&blocks);
    lines.push_back("S\t" + path + "\t" + std::to_string(i) + "\t" + std::to_string(blocks));
    for (int32_t b = 0; b < blocks; ++b) {
      char16_t* text = nullptr;
      uint32_t n = 0;
      rc = slide->GetText(uint32_t(b), &text, &n);
      // TakeText copies the characters and frees the array, so it is called even when GetText
      // failed; a null pointer gives an empty text.
      const std::u16string s = TakeText(text, n);
      std::string levels;
      // The paragraphs are not counted beforehand: the loop asks for one after another until the
      // slide refuses the index. Three paragraphs at levels 0, 1 and 1 give "0,1,1".
      for (uint32_t p = 0; rc == kOk; ++p) {
        uint32_t length = 0;
        uint16_t level = 0;
        if (slide->GetParagraphFormat(uint32_t(b), -1, p, &length, &level, nullptr) != kOk) break;
        levels += (p ? "," : "") + std::to_string(level);
      }
      // Hex16 writes the low byte of each unit first, so a block holding "A" at level 0 ends in
      // "0", a tab and "4100". In hex, tabs and line breaks inside a text cannot split the line.
      lines.push_back("B\t" + path + "\t" + std::to_string(i) + "\t" + std::to_string(b) + "\t" +
                      (rc == kOk ? levels + "\t" + Hex16(s) : "error " + Code(rc)));
    }
    auto* xml = static_cast<DXmlPowerPointSlide*>(slide);
    // A slide without notes gives no N line at all, which differs from a slide whose notes are
    // empty: that one gives a line with an empty last field.
    if (xml->notes() != nullptr) {
      char16_t* text = nullptr;
      uint32_t n = 0;
      rc = slide->GetNotesText(&text, &n);
      lines.push_back("N\t" + path + "\t" + std::to_string(i) + "\t" +
                      (rc == kOk ? Hex16(TakeText(text, n)) : "error " + Code(rc)));
    }
    // Gives back the reference taken by GetSlide. It comes last because xml points to the same
    // object.
    slide->Release();
  }
  return lines;
}

// Checks the table both ways: a package without a row fails, and so does a row whose package was
// not met.
TEST(PackageCorpusTest, EveryPackageOpensOrIsRefusedWithItsCode) {
  const std::vector<std::filesystem::path> packages = CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "corpus not found at " << ziptest::CorpusDir();
  const std::map<std::string, std::string> expected = ReadTable("corpus_open.tsv");
  ASSERT_FALSE(expected.empty());
  std::set<std::string> seen;
  size_t opened = 0;
  for (const auto& path : packages) {
    OpenedPackage package(path.string());
    // When the probe succeeds with a kind other than 1, Result gives the kind itself, so a
    // password-protected package reads "0x00000002" here.
    const std::string got = Code(package.Result());
    seen.insert(Key(path));
    auto want = expected.find(Key(path));
    if (want == expected.end()) {
      ADD_FAILURE() << Key(path) << " is not in the table; it gives " << got;
      continue;
    }
    // Only the field up to the next tab is the code. Without a tab, find gives npos and the whole
    // value is compared.
    EXPECT_EQ(got, want->second.substr(0, want->second.find('\t'))) << Key(path);
    if (package.Result() == kOk) ++opened;
  }
  for (const auto& [key, value] : expected) EXPECT_TRUE(seen.count(key)) << key << " not found";
  // A floor on the opened packages: a table that agreed with a model refusing nearly everything
  // would still fail here.
  EXPECT_GT(opened, 50u);
}

TEST(PackageCorpusTest, TextsEqualWhatPythonReads) {
  const std::vector<std::filesystem::path> packages = CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "corpus not found at " << ziptest::CorpusDir();
  std::string command = "/usr/bin/python3 " +
                        ziptest::Quote(kSourceDir + "/slides/pptx/tests/oracles/pptx_text.py");
  // All the paths go into one command, so python is started once for the whole corpus.
  for (const auto& path : packages) command += " " + ziptest::Quote(path.string());
  std::map<std::string, std::vector<std::string>> theirs;
  for (const std::string& line : ziptest::Lines(ziptest::RunCommand(command))) {
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    // Takes the text between the first two tabs, or all after the first when there is no second.
    // In a line starting "S", tab, "/x/a.pptx", tab, a is 1 and b is 11, which gives the nine
    // characters from position 2.
    theirs[line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1)].push_back(line);
  }
  size_t compared_blocks = 0, compared_packages = 0;
  for (const auto& path : packages) {
    OpenedPackage package(path.string());
    if (package.Result() != kOk) continue;
    const std::vector<std::string>& want = theirs[path.string()];
    // The lookup above makes an empty entry for a path python printed nothing about, and want[0]
    // below needs at least one line.
    ASSERT_FALSE(want.empty()) << path;
    if (want[0][0] != 'P') continue;  // python cannot read it: see the open table
    const std::vector<std::string> got = ModelLines(path.string(), package.model);
    const size_t n = std::min(got.size(), want.size());
    size_t first = 0;
    while (first < n && got[first] == want[first]) ++first;
    // When one list is the beginning of the other, first stops at n and only the sizes differ; the
    // shorter side is then shown as "(none)". Only the first difference of a package is reported.
    if (first < n || got.size() != want.size()) {
      ADD_FAILURE() << Key(path) << " differs at line " << first << ":\n  model:  "
                    << (first < got.size() ? got[first] : "(none)") << "\n  python: "
                    << (first < want.size() ? want[first] : "(none)");
    }
    ++compared_packages;
    for (const std::string& line : got) compared_blocks += line[0] == 'B';
  }
  // These floors keep the test from passing when packages are skipped or yield hardly any text.
  EXPECT_GT(compared_packages, 40u);
  EXPECT_GT(compared_blocks, 500u);
}

TEST(PackageCorpusTest, SlideCountsEqualLibreOfficePages) {
  const std::vector<std::filesystem::path> packages = CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "corpus not found at " << ziptest::CorpusDir();
  const std::map<std::string, std::string> pages = ReadTable("libreoffice_pages.tsv");
  ASSERT_FALSE(pages.empty());
  size_t compared = 0;
  for (const auto& path : packages) {
    // This table is keyed by the bare file name, without the folder that Key puts before it.
    auto row = pages.find(path.filename().string());
    if (row == pages.end() || row->second[0] == '-') continue;  // not a presentation for LibreOffice
    OpenedPackage package(path.string());
    if (package.Result() != kOk) continue;  // refused: the open table says why
    const size_t tab = row->second.find('\t');
    // The value holds the pages, a tab and the hidden slides. A row with 12 and 2 asks the model
    // for 14 slides, since hidden ones count in the model but have no page in the export.
    const int lo_pages = std::stoi(row->second.substr(0, tab));
    const int hidden = std::stoi(row->second.substr(tab + 1));
    int16_t count = 0;
    ASSERT_EQ(package.model->GetSlideCount(&count), kOk);
    EXPECT_EQ(count - hidden, lo_pages) << path.filename() << " (" << hidden << " hidden)";
    ++compared;
  }
  EXPECT_GT(compared, 50u);
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Packages saved with a password are compound files: the probe names them for the controller
// to refuse; a compound file without the two streams, and a file of no known kind, are
// refused outright.
TEST(PackageCorpusTest, ProbeNamesEncryptedPackages) {
  // The expected outcome of a probe: its result and the kind it names, 1 for a package the model
  // opens, 2 for one saved with a password and 0 when it is refused.
  struct Case {
    const char* file;
    QRESULT result;
    uint32_t kind;
  };
  const Case cases[] = {
      {"document/bug53475-password-is-pass.docx", kOk, 2},
      {"spreadsheet/protected_passtika.xlsx", kOk, 2},
      {"slideshow/37625.ppt", lndmErrFileNotRecognized, 0},
      {"slideshow/sample.pptx", kOk, 1},
      {"slideshow/santa.wmf", lndmErrFileNotRecognized, 0},
  };
  for (const Case& c : cases) {
    const std::filesystem::path path = std::filesystem::path(ziptest::CorpusDir()) / c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not found";
    std::u16string device;
    VFile file;
    // VFile takes the path as the device names it, so the host path is mapped first.
    ASSERT_TRUE(host::ToDevicePath(path.string(), &device));
    ASSERT_EQ(file.SetPath(device.c_str()), kOk);
    // Reset for each case, so that a kind left over from the file before cannot pass for this
    // one's.
    uint32_t kind = 0;
    EXPECT_EQ(DXmlPowerPointFile::ProbePackage(&file, &kind), c.result) << c.file;
    EXPECT_EQ(kind, c.kind) << c.file;
  }
  uint32_t kind = 0;
  // A null file has to come back as an error code of its own and not as an unrecognized file.
  EXPECT_EQ(DXmlPowerPointFile::ProbePackage(nullptr, &kind), QRESULT(0x07370301));
}

}  // namespace
}  // namespace slides
