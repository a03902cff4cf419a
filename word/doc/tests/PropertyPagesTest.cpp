// Property pages read in place: every run of every page the bin tables name, the properties of
// the run holding each piece's text, and bin tables and pages that do not hold together.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "word/doc/DPx.h"
#include "word/doc/DSprm.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/TextOracles.h"
#include "word/model/DChangeJournal.h"

namespace word {
namespace {

struct Counted {
  uint32_t grpprls = 0, clean = 0;
};

// Every run with stored properties, over every page, through the table's own reads.
QRESULT WalkTable(DPx* table, bool paragraph, Counted* counted) {
  for (uint32_t i = 0; i < table->GetEntryCount(); ++i) {
    uint32_t pn = 0;
    QRESULT result = table->ReadBinEntry(i, nullptr, nullptr, &pn);
    if (result != kOk) return result;
    if (table->LoadPage(pn) != kOk) continue;  // a page past the stream or one overfull
    for (uint32_t r = 0; r < table->GetRunCount(); ++r) {
      uint8_t properties[kMaximumProperties];
      uint32_t length = 0;
      if (table->GetRun(r, nullptr, nullptr, &length, properties) != kOk) continue;
      // No storage, or a paragraph block too short for its istd: no grpprl.  A stored block
      // of length 0 is an empty one.
      uint32_t offset = 0;
      if (table->GetRunStorage(r, &offset) != kOk || offset == 0 || (paragraph && length < 2)) continue;
      uint32_t skip = paragraph ? 2 : 0;
      DGrpprlWalk walk = WalkGrpprl(properties + skip, length - skip);
      ++counted->grpprls;
      counted->clean += walk.ends_inside ? 1 : 0;
    }
  }
  return kOk;
}

TEST(PropertyPagesTest, EveryRunOfEveryCorpusPageAndEveryPiecesRun) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  std::map<std::string, std::pair<uint32_t, uint32_t>> oracle;
  std::ifstream in(doctest::FixturePath("doc_sprms.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    uint32_t total = 0, clean = 0;
    std::getline(fields, name, '\t');
    fields >> total >> clean;
    oracle[name] = {total, clean};
  }
  int compared = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    doctest::Session session;
    if (doctest::OpenDocument(&session, path) != kOk) continue;
    DWordModel* model = session.model.get();
    DDataObjectContext context;
    context.fib = model->GetFib();
    context.registry = session.binding.GetListenerRegistry();
    context.table_stream = model->GetTableStream();
    DChpx chpx;
    DPapx papx;
    QRESULT chpx_result = chpx.Init(context, model->GetWordDocumentStream(), model->GetDataStream());
    QRESULT papx_result = papx.Init(context, model->GetWordDocumentStream(), model->GetDataStream());
    bool fuzzed = name.rfind("clusterfuzz", 0) == 0;
    if (!fuzzed) {
      EXPECT_EQ(kOk, chpx_result) << name;
      EXPECT_EQ(kOk, papx_result) << name;
    }
    if (chpx_result != kOk || papx_result != kOk) continue;
    Counted counted;
    ASSERT_EQ(kOk, WalkTable(&chpx, false, &counted)) << name;
    ASSERT_EQ(kOk, WalkTable(&papx, true, &counted)) << name;
    auto expected = oracle.find(name);
    ASSERT_NE(expected, oracle.end()) << name;
    EXPECT_EQ(expected->second, std::make_pair(counted.grpprls, counted.clean)) << name;
    ++compared;
    // The run holding the first character of each piece.
    doctest::LoadedText loaded;
    doctest::Load(&session, &loaded);
    if (loaded.result != kOk || fuzzed) continue;
    for (uint32_t i = 0; i < loaded.pieces.GetCount() && i < 2000; ++i) {
      uint32_t start = 0, end = 0, fc = 0;
      if (loaded.pieces.ReadPiece(i, &start, &end, &fc, nullptr, nullptr) != kOk || start == end) continue;
      uint32_t pn = 0, length = 0;
      uint8_t properties[kMaximumProperties];
      EXPECT_EQ(kOk, chpx.ReadPropertiesAt(fc, &pn, &length, properties)) << name << " piece " << i;
      EXPECT_EQ(kOk, papx.ReadPropertiesAt(fc, &pn, &length, properties)) << name << " piece " << i;
    }
  }
  EXPECT_GT(compared, 90);
}

class FixedCounter : public IEditCounter {
 public:
  uint32_t GetCurrentEditCount() override { return current; }
  uint32_t GetMaximumEditCount() override { return current; }
  uint32_t current = 0;
};

struct RunBytes {
  uint32_t start, end;
  std::vector<uint8_t> properties;
  bool operator==(const RunBytes& o) const {
    return start == o.start && end == o.end && properties == o.properties;
  }
};

std::vector<RunBytes> AllRuns(DPx* table) {
  std::vector<RunBytes> runs;
  for (uint32_t i = 0; i < table->GetEntryCount(); ++i) {
    uint32_t pn = 0;
    if (table->ReadBinEntry(i, nullptr, nullptr, &pn) != kOk || table->LoadPage(pn) != kOk) continue;
    for (uint32_t r = 0; r < table->GetRunCount(); ++r) {
      RunBytes run{};
      uint8_t p[kMaximumProperties];
      uint32_t length = 0;
      if (table->GetRun(r, &run.start, &run.end, &length, p) != kOk) continue;
      run.properties.assign(p, p + length);
      runs.push_back(run);
    }
  }
  return runs;
}

// Every page of every corpus document with two runs or more split in halves in one change: the
// runs read the same; undone, the bin tables' and pages' bytes are as loaded.
TEST(PropertyPagesTest, EveryCorpusPageSplitsAndJoinsAgain) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  int split = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    if (name.rfind("clusterfuzz", 0) == 0) continue;
    doctest::Session session;
    if (doctest::OpenDocument(&session, path) != kOk) continue;
    DWordModel* model = session.model.get();
    FixedCounter counter;
    DChangeJournal changes;
    changes.SetEditCounter(&counter);
    DDataObjectContext context;
    context.fib = model->GetFib();
    context.registry = session.binding.GetListenerRegistry();
    context.table_stream = model->GetTableStream();
    context.platform = &session.binding;
    context.change_journal = &changes;
    context.session_prefix = "5";
    std::vector<uint8_t> loaded_document = doctest::ReadWhole(model->GetWordDocumentStream()->GetFile());
    for (int which = 0; which < 2; ++which) {
      DChpx chpx;
      DPapx papx;
      DPx* table = which == 0 ? static_cast<DPx*>(&chpx) : &papx;
      if (table->Init(context, model->GetWordDocumentStream(), model->GetDataStream()) != kOk) continue;
      ASSERT_EQ(kOk, table->Flush());
      std::vector<uint8_t> loaded = doctest::ReadWhole(model->GetTableStream()->GetFile());
      std::vector<RunBytes> runs = AllRuns(table);
      changes.ResetRecord();
      changes.SetKind(1);
      counter.current = 0;
      ASSERT_EQ(kOk, table->OnChangeStart());
      for (uint32_t i = 0, n = table->GetEntryCount(); i < n && i < 200; ++i) {
        uint32_t pn = 0;
        ASSERT_EQ(kOk, table->ReadBinEntry(2 * i < table->GetEntryCount() ? 2 * i : 0, nullptr, nullptr, &pn));
        if (table->LoadPage(pn) != kOk || table->GetRunCount() < 2) continue;
        ASSERT_EQ(kOk, table->SplitPage(pn, kNone)) << name << " page " << pn;
        ++split;
      }
      ASSERT_EQ(kOk, table->OnChangeEnd());
      EXPECT_EQ(runs, AllRuns(table)) << name;
      counter.current = 1;
      ASSERT_EQ(kOk, table->Undo()) << name;
      EXPECT_EQ(runs, AllRuns(table)) << name;
      ASSERT_EQ(kOk, table->Flush());
      EXPECT_EQ(loaded, doctest::ReadWhole(model->GetTableStream()->GetFile())) << name;
      // The pages as loaded; pages taken since and given back may follow.
      std::vector<uint8_t> document = doctest::ReadWhole(model->GetWordDocumentStream()->GetFile());
      ASSERT_GE(document.size(), loaded_document.size());
      document.resize(loaded_document.size());
      EXPECT_EQ(loaded_document, document) << name;
      table->CloseStorage(1);
    }
    session.model->CloseSessionFiles(1);
  }
  EXPECT_GT(split, 100);
}

// A copy of the document whose bin table of FIB pair index (12 characters, 13 paragraphs) has
// had edit applied to its fcs and page numbers (n + 1 fcs, then n page numbers).
std::filesystem::path WithBinTable(const std::filesystem::path& source,
                                   const std::filesystem::path& target, uint32_t index,
                                   const std::function<void(uint32_t*, uint32_t*, uint32_t)>& edit) {
  const std::vector<uint8_t> word = doctest::ReadFileStream(source, "WordDocument");
  if (word.size() < 154 + 8 * 93) return {};
  const char* table_name = (ReadLE16(&word[10]) & 0x0200) != 0 ? "1Table" : "0Table";
  const uint32_t fc = ReadLE32(&word[154 + 8 * index]);
  const uint32_t n = (ReadLE32(&word[154 + 8 * index + 4]) - 4) / 8;
  const QRESULT result =
      doctest::WriteCopyWithStream(source, target, table_name, [&](std::vector<uint8_t>* table) {
        std::vector<uint32_t> words(2 * n + 1);
        for (uint32_t i = 0; i < words.size(); ++i) words[i] = ReadLE32(&(*table)[fc + 4 * i]);
        edit(words.data(), words.data() + n + 1, n);
        for (uint32_t i = 0; i < words.size(); ++i) {
          for (int b = 0; b < 4; ++b) (*table)[fc + 4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
        }
      });
  return result == kOk ? target : std::filesystem::path{};
}

// Each paragraph of the main story as start, end and its record's bytes, and each character's
// run record.
std::vector<std::vector<uint8_t>> ParagraphsAndRuns(IModel* model, uint32_t length) {
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t cp = 0; cp < length;) {
    uint32_t start = 0, end = 0;
    PapRecord pap;
    if (model->GetParagraphAt(0, cp, &start, &end, &pap) != kOk || end <= cp) return {};
    std::vector<uint8_t> row(pap.bytes, pap.bytes + sizeof pap.bytes);
    row.push_back(static_cast<uint8_t>(start));
    row.push_back(static_cast<uint8_t>(end));
    out.push_back(row);
    cp = end;
  }
  for (uint32_t cp = 0; cp < length; ++cp) {
    ChpRecord chp;
    if (model->GetRunAt(0, cp, nullptr, nullptr, &chp) != kOk) return {};
    out.emplace_back(chp.bytes, chp.bytes + sizeof chp.bytes);
  }
  return out;
}

// Bin tables whose fcs are half what their pages' runs say (so that no page's runs lie in its
// entry's range): the paragraphs and runs are those the pages give, as other readers find them
// (antiword reads the same text from both), the same as with the file's own table, keys typed
// at paragraph starts go in and the saved file reads as edited.  Pages out of order cannot give the paragraphs at all: the
// open refuses the file.
TEST(PropertyPagesTest, PagesGiveTheRunsWhenTheirBinTableDisagrees) {
  const struct {
    const char* name;
    bool corpus;
    uint32_t index;
  } kCases[] = {
      {"notes_fixture.doc", false, 13}, {"notes_fixture.doc", false, 12},
      {"61490.doc", true, 13},          {"Bug47286.doc", true, 13},
      {"Bug47286.doc", true, 12},
  };
  testsupport::TempFolder folder("docbinhalved");
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " pair " + std::to_string(c.index));
    const auto source = c.corpus ? doctest::CorpusDocument(c.name) : doctest::FixturePath(c.name);
    if (!std::filesystem::exists(source)) {
      std::printf("skipped %s: the corpus is not there\n", c.name);
      continue;
    }
    const auto halved = WithBinTable(source, folder.path() / ("halved-" + std::to_string(c.index) + c.name),
                                     c.index, [](uint32_t* fcs, uint32_t*, uint32_t n) {
                                       for (uint32_t i = 0; i <= n; ++i) fcs[i] /= 2;
                                     });
    ASSERT_FALSE(halved.empty());
    // antiword reads the same paragraphs from both.
    const std::string antiword = "antiword -w 0 ";
    EXPECT_EQ(doctest::oracles::RunTool(antiword + doctest::oracles::Quote(source.string())),
              doctest::oracles::RunTool(antiword + doctest::oracles::Quote(halved.string())));
    doctest::LoadedModel plain(source);
    ASSERT_EQ(kOk, plain.result);
    const uint32_t length = edittest::StoryLength(plain.model.get(), 0);
    const auto expected = ParagraphsAndRuns(plain.model.get(), length);
    ASSERT_FALSE(expected.empty());
    std::vector<std::vector<uint8_t>> edited;
    uint32_t edited_length = 0;
    {
      doctest::LoadedModel loaded(halved);
      ASSERT_EQ(kOk, loaded.result);
      EXPECT_TRUE(expected == ParagraphsAndRuns(loaded.model.get(), length));
      for (uint32_t cp : {0u, length / 2, length - 1}) {
        uint32_t start = 0;
        ASSERT_EQ(kOk, loaded.model->GetParagraphAt(0, cp, &start, nullptr, nullptr));
        ASSERT_EQ(kOk, edittest::Select(loaded.model.get(), 0, {{start, start}}));
        EXPECT_EQ(kOk, edittest::Type(loaded.model.get(), u"Quill")) << start;
      }
      edited_length = edittest::StoryLength(loaded.model.get(), 0);
      edited = ParagraphsAndRuns(loaded.model.get(), edited_length);
      ASSERT_FALSE(edited.empty());
      ASSERT_EQ(kOk, loaded.model->Save(0, 0));
    }
    // Saved, the table the pages gave reads again as it did.
    doctest::LoadedModel reopened(halved);
    ASSERT_EQ(kOk, reopened.result);
    EXPECT_TRUE(edited == ParagraphsAndRuns(reopened.model.get(), edited_length));
  }
  // Pages named out of their order: entry 0 names the second page and entry 1 the first.
  const auto swapped = WithBinTable(doctest::FixturePath("notes_fixture.doc"), folder.path() / "swapped.doc", 13,
                                    [](uint32_t*, uint32_t* pns, uint32_t n) {
                                      ASSERT_GE(n, 2u);
                                      std::swap(pns[0], pns[1]);
                                    });
  ASSERT_FALSE(swapped.empty());
  doctest::LoadedModel refused(swapped);
  EXPECT_EQ(modelErrBadData, refused.result);
}

TEST(PropertyPagesTest, BinTablesAndPagesThatDoNotHoldTogether) {
  // A WordDocument of two pages: page 1 has crun 200, whose entries overrun the page; a table
  // stream whose bin table names page 1 and page 9 (past the stream).
  std::vector<uint8_t> wd(1024, 0);
  wd[1024 - 1] = 200;
  std::vector<uint8_t> table;
  auto add32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (uint32_t v : {0u, 100u, 200u, 1u, 9u}) add32(v);
  DStream* document = new DStream();
  DStream* tables = new DStream();
  ASSERT_EQ(kOk, document->GetFile()->OpenTemp());
  ASSERT_EQ(kOk, tables->GetFile()->OpenTemp());
  uint32_t written = 0;
  document->Write(static_cast<uint32_t>(wd.size()), wd.data(), &written);
  tables->Write(static_cast<uint32_t>(table.size()), table.data(), &written);
  testsupport::TestFib fib;
  DListenerRegistry registry;
  registry.Init();
  DDataObjectContext context;
  context.fib = &fib;
  context.registry = &registry;
  context.table_stream = tables;
  {
    DChpx chpx;
    EXPECT_EQ(0x0737031Cu, chpx.Init(context, document, nullptr));  // no bin table
    DPapx papx;
    EXPECT_EQ(0x0737031Du, papx.Init(context, document, nullptr));
    fib.fc[12] = 0;
    fib.lcb[12] = 0x1000;  // past the table stream
    EXPECT_EQ(modelErrBadData, chpx.Init(context, document, nullptr));
    fib.lcb[12] = static_cast<uint32_t>(table.size());
    ASSERT_EQ(kOk, chpx.Init(context, document, nullptr));
    uint32_t pn = 0, length = 0;
    uint8_t properties[kMaximumProperties];
    EXPECT_EQ(modelErrBadData, chpx.ReadPropertiesAt(50, &pn, &length, properties));   // crun past its page
    EXPECT_EQ(modelErrBadData, chpx.ReadPropertiesAt(150, &pn, &length, properties));  // page 9
  }
  for (DStream* s : {document, tables}) {
    s->GetFile()->Close();
    s->GetFile()->Delete();
    s->Release();
  }
}

}  // namespace
}  // namespace word
