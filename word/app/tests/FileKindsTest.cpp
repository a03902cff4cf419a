// File kinds: small files made for each rule and its edges, and every corpus file against the
// table that word/app/tests/file_kinds.py (a reader of its own over the same rules) wrote.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "host/tests/TempFolder.h"
#include "word/app/DDocumentController.h"

namespace {

using quillset::DDocumentController;

QRESULT KindOf(const std::string& path, uint32_t* kind, bool open_first = false) {
  VFile file;
  std::u16string device = host::DevicePath(path);
  QRESULT result = file.SetPath(device.c_str());
  if (result == kOk && open_first) result = file.Open(1);
  DDocumentController controller;
  if (result == kOk) result = controller.DetectFileType(&file, kind);
  uint8_t open = 0;
  file.IsOpen(&open);
  // A file closed on entry is closed again; one open on entry stays open.
  EXPECT_EQ(open != 0, open_first) << path;
  return result;
}

TEST(FileKinds, SmallFilesByTheRules) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string chunk_end(10239, 'a');
  struct Case {
    const char* name;
    std::string content;
    uint32_t kind;
  } cases[] = {
      {"empty.txt", "", 9},
      {"empty.doc", "", 9},
      {"lf.txt", "a\nb\r\n", 8},
      {"cr.txt", "a\rb\n", 7},
      {"crlf.txt", "a\r\nb\n", 9},
      {"none.txt", "no break at all \x80\xFF", 9},
      {"cr-last.txt", "a\r", 7},
      // A CR ending the first 10240-byte chunk, its LF in the next.
      {"chunk.txt", chunk_end + "\r\nb", 9},
      {"chunk-cr.txt", chunk_end + "\rb", 7},
      {"notes.txt", "{\\rtf1 not rich text}\n", 8},
      {"notes.rtf", "{\\rtf1 rich text}\n", 5},
      {"DATA.TXT", "a\x01" "b\n", 0},
      {"data.txt", "a\x01" "b\n", 8},
      {"tab.doc", "a\tb\n", 8},
      {"bom.txt", "\xEF\xBB\xBFtext\n", 10},
      {"page.htm", "<p>x</p><!-- /HEAD -->\n", 6},
      {"word.xml", "<?xml version=\"1\"?>Word.Document", 4},
      {"short.xml", "<?xml Word.Documen", 9},
      {"paper.bin", "%PDF-1.4\n", 11},
      {"x.txt", "%PDF-1.4\n", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(tmp.Native(c.name), std::ios::binary) << c.content;
    uint32_t kind = 99;
    ASSERT_EQ(KindOf(tmp.Native(c.name), &kind), kOk);
    EXPECT_EQ(kind, c.kind);
    uint32_t again = 99;
    ASSERT_EQ(KindOf(tmp.Native(c.name), &again, true), kOk);
    EXPECT_EQ(again, c.kind);
  }
}

TEST(FileKinds, MissingArgumentsAndFiles) {
  DDocumentController controller;
  uint32_t kind = 0;
  VFile file;
  EXPECT_EQ(controller.DetectFileType(nullptr, &kind), 0x07370A02);
  EXPECT_EQ(controller.DetectFileType(&file, nullptr), 0x07370A02);
  TempFolder tmp;
  EXPECT_NE(KindOf(tmp.Native("missing.doc"), &kind), kOk);
}

TEST(FileKinds, EveryCorpusFileAsTheTableSays) {
  const std::string corpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/";
  if (!std::filesystem::exists(corpus + "document")) GTEST_SKIP() << "the corpus is absent";
  std::ifstream table(std::string(QRN_SOURCE_DIR) + "/word/app/tests/data/corpus_kinds.txt");
  std::string line;
  int checked = 0;
  while (std::getline(table, line)) {
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string name = line.substr(0, tab);
    std::string expected = line.substr(tab + 1);
    SCOPED_TRACE(name);
    uint32_t kind = 99;
    QRESULT result = KindOf(corpus + name, &kind);
    if (expected == "damaged") {
      // Whatever the compound-file reader makes of it: a code, or no kind it opens.
      EXPECT_TRUE(result != kOk || kind == 0 || kind == 9) << kind;
    } else {
      EXPECT_EQ(result, kOk);
      EXPECT_EQ(std::to_string(kind), expected);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
