// The .xls model's globals over the corpus, against what python3-xlrd reads of the same files
// (tests/data/xls_globals.txt, made by make_xls_globals.py beside it), and on small cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_records.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

struct OracleBook {
  std::string name;
  std::vector<std::string> lines;
};

std::vector<OracleBook> ReadOracle() {
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xls_globals.txt");
  std::vector<OracleBook> books;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("file ", 0) == 0) {
      books.push_back({line.substr(5), {}});
      continue;
    }
    if (!books.empty()) books.back().lines.push_back(line);
  }
  return books;
}

std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return Unescape(rest);
}

// What the model reads, in the oracle's words; the differences as text.
std::string CompareBook(biff_book* b, const std::vector<std::string>& lines) {
  std::ostringstream diff;
  std::vector<std::string> names;
  std::map<uint32_t, std::string> formats;
  std::map<uint32_t, uint32_t> colours;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "datemode") {
      uint32_t v = 0;
      in >> v;
      if (v != b->date1904) diff << "datemode " << b->date1904 << " for " << v << "\n";
    } else if (kind == "sheet") {
      uint32_t i = 0, vis = 0;
      in >> i >> vis;
      names.push_back(Rest(in) + " " + std::to_string(vis));
    } else if (kind == "fmt") {
      uint32_t id = 0;
      in >> id;
      formats[id] = Rest(in);
    } else if (kind == "font") {
      uint32_t i, height, weight, italic, underline, colour, family, charset;
      in >> i >> height >> weight >> italic >> underline >> colour >> family >> charset;
      std::string name = Rest(in);
      const biff_font* f = biff_book_font(b, i);
      if (f == nullptr) {
        diff << "font " << i << " missing\n";
        continue;
      }
      std::ostringstream mine, theirs;
      mine << f->height << " " << f->weight << " " << ((f->style & kBiffFontItalic) ? 1 : 0) << " "
           << uint32_t(f->underline) << " " << f->color << " " << uint32_t(f->family) << " "
           << uint32_t(f->charset) << " " << Utf8(f->name);
      theirs << height << " " << weight << " " << italic << " " << underline << " " << colour << " " << family
             << " " << charset << " " << name;
      if (mine.str() != theirs.str()) diff << "font " << i << ": " << mine.str() << " for " << theirs.str() << "\n";
    } else if (kind == "colour") {
      uint32_t i = 0;
      std::string rgb;
      in >> i >> rgb;
      colours[i] = uint32_t(std::stoul(rgb, nullptr, 16));
    } else if (kind == "xfs") {
      uint32_t n = 0;
      in >> n;
      if (n != b->xfs.count) diff << "xfs " << b->xfs.count << " for " << n << "\n";
    }
  }
  // xlrd lists worksheets (and macro sheets) only, in BOUNDSHEET order.
  std::vector<std::string> mine;
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
    if (s->type == 0 || s->type == 1) mine.push_back(Utf8(s->name) + " " + std::to_string(s->visibility));
  }
  if (mine != names) {
    diff << "sheets:";
    for (auto& n : mine) diff << " [" << n << "]";
    diff << " for";
    for (auto& n : names) diff << " [" << n << "]";
    diff << "\n";
  }
  // Every FORMAT record as xlrd reads it (xlrd lists a built-in id only where the text differs
  // from its own).
  for (uint32_t i = 0; i < b->numfmts.count; ++i) {
    biff_numfmt* f = static_cast<biff_numfmt*>(chunk_array_at(&b->numfmts, i));
    auto it = formats.find(f->id);
    if (it != formats.end()) {
      if (Utf8(f->text) != it->second) diff << "fmt " << f->id << ": " << Utf8(f->text) << " for " << it->second << "\n";
      formats.erase(it);
    }
  }
  for (auto& [id, text] : formats)
    if (id >= 164) diff << "fmt " << id << " missing (" << text << ")\n";
  for (uint32_t i = 8; i < 64; ++i) {
    uint8_t c[4];
    book_palette_color(b, i, c);
    uint32_t rgb = uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
    uint8_t d[4];
    color_of_index(nullptr, 0, i, d);
    uint32_t expected = colours.count(i) ? colours[i] : (uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3]);
    if (rgb != expected) diff << "colour " << i << " " << std::hex << rgb << " for " << expected << std::dec << "\n";
  }
  return diff.str();
}

constexpr int kShards = 4;
// Files the model refuses by rule that xlrd reads, by shard.
const char* const kRefusals[kShards] = {
    "",
    "46904.xls 7371701\nbug_42794.xls 73700ff\n",
    "ex42564-21435.xls 73700ff\n",
    "28772.xls 73700ff\n",
};
class XlsGlobalsCorpus : public ::testing::TestWithParam<int> {};

TEST_P(XlsGlobalsCorpus, GlobalsReadAsXlrdReadsThem) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  std::vector<OracleBook> books = ReadOracle();
  ASSERT_FALSE(books.empty());
  int compared = 0;
  std::ostringstream refusals;
  for (size_t i = GetParam(); i < books.size(); i += kShards) {
    const OracleBook& ob = books[i];
    std::string path = (dir / ob.name.substr(0, ob.name.find(' '))).string();
    bool refused = ob.name.find(' ') != std::string::npos;
    XlsGlobals g(path);
    if (refused) {
      // xlrd refuses encrypted and damaged files and reads other BIFF versions its own way: the
      // model opens them or answers with a code, never a crash.
      continue;
    }
    // Refused by rule where xlrd reads on: a BIFF5-style "Book" stream, and a globals BOF that is
    // not the 16-byte BIFF8 one.
    if (g.rc == kSheetErrNoWorkbookStream || g.rc == kErrUnknown) {
      refusals << ob.name << " " << std::hex << g.rc << std::dec << "\n";
      continue;
    }
    if (g.rc != kOk) {
      ADD_FAILURE() << ob.name << " refused with " << std::hex << g.rc;
      continue;
    }
    std::string diff = CompareBook(g.book, ob.lines);
    EXPECT_EQ(diff, "") << ob.name;
    compared++;
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(refusals.str(), kRefusals[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsGlobalsCorpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace sheet_test
