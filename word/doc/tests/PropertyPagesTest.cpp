// Property pages read in place: every run of every page the bin tables name, the properties of
// the run holding each piece's text, and bin tables and pages that do not hold together.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "word/doc/DPx.h"
#include "word/doc/DSprm.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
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
