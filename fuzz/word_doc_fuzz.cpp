// The Word 97-2003 model over hostile input: the input, as a file, is checked, its protection
// read (an RC4 document is tried with one password), its streams copied into a session, its
// FIB read, every story's text read through the piece table, and the character and paragraph
// properties of every piece's first run found in the property pages, walked sprm by sprm and
// applied to the property records (huge paragraph blocks read from the Data stream); then the
// pages are edited: the first piece's run given new properties, every page split, the last run
// of each table appended to.  The stylesheet (every style's names, blocks and base chain),
// the document properties, the list tables (every level of every override) and the field,
// note, comment, header and section plexes are read as well.  First the input is loaded whole
// through IModel::Load and every query of the model is asked at every position, and every story
// edited through IModel (typing, deleting, undo and redo).  Last, the session copies are saved back into the file
// (encrypted again for an RC4 document) and the saved file opened and its text read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/tests/OleTestSupport.h"
#include "common/tests/TestFiles.h"
#include "word/doc/DDocProperties.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DListTables.h"
#include "word/doc/DPx.h"
#include "word/doc/DSectionPlexes.h"
#include "word/doc/DStyleSheet.h"
#include "word/doc/DSprm.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/model/ModelErrors.h"

using namespace word;

namespace {

// Edits through IModel in every story with text: keys typed at its middle (a paragraph mark
// among them), a backspace, a range deleted, then undone and redone; the queries afterwards.
void EditEveryStory(IModel* m) {
  for (uint32_t story = 0; story < 7; ++story) {
    const uint32_t length = edittest::StoryLength(m, story);
    if (length == 0) continue;
    const uint32_t at = length / 2;
    if (edittest::Select(m, story, {{at, at}}) != kOk) continue;
    for (const char16_t* key : {u"a", u"b", u"\r", u"", u"\t"}) edittest::Type(m, key);
    if (edittest::Select(m, story, {{length / 4, at}}) == kOk) edittest::Type(m, u"");
    for (int i = 0; i < 3; ++i) m->Undo();
    for (int i = 0; i < 3; ++i) m->Redo();
  }
  doctest::QueryEverywhere(m, 500);
}

void ReadTables(doctest::Session* session) {
  DDataObjectContext context = doctest::TableContext(session);
  DListenerRegistry* registry = session->binding.GetListenerRegistry();
  registry->Add(kStoreChannel, session->model->GetFib());
  DStsh stsh;
  if (stsh.Load(context) == kOk) {
    uint32_t count = 0;
    stsh.GetStyleCount(&count);
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
      std::u16string name;
      stsh.GetStyleName(i, &name);
      static uint8_t papx[0x10000], chpx[0x10000], tapx[0x10000];
      uint32_t pl = 0, cl = 0, tl = 0;
      stsh.ReadStyle(i, &pl, papx, &cl, chpx, &tl, tapx);
      uint16_t chain[kMaximumStyleBases + 1];
      uint32_t length = 0;
      stsh.GetBaseChain(i, chain, &length);
    }
  }
  DDop dop;
  if (dop.Init(context) == kOk) dop.SetRevisionMarking(false);
  DLst lst;
  DLvl lvl;
  DLfo lfo;
  lvl.Bind(&lst, &lfo);
  if (lst.Load(&context) == kOk && lvl.Load(&context) == kOk && lfo.Load(&context) == kOk) {
    for (uint32_t ilfo = 0; ilfo <= lfo.GetCount() + 1 && ilfo < 2048; ++ilfo) {
      for (uint32_t l = 0; l < 10; ++l) {
        DLevelRecord level;
        lvl.ReadLevel(ilfo, l, &level, nullptr);
      }
    }
  }
  DSed sed;
  DHdd hdd;
  sed.SetHeaders(&hdd);
  if (hdd.Load(&context, 11) == kOk) {
    hdd.FixUpAfterLoad();
    for (uint32_t i = 0; i < hdd.GetCount() && i < 4096; ++i) hdd.GetAt(i, nullptr, nullptr, nullptr);
    for (uint32_t g = 0; hdd.HasGroup(g) && g < 1024; ++g) hdd.GetGroup(g, nullptr, nullptr, nullptr, nullptr);
  }
  if (sed.Load(&context, 6) == kOk) {
    for (uint32_t i = 0; i < sed.GetCount() && i < 4096; ++i) sed.GetAt(i, nullptr, nullptr, nullptr);
  }
  for (int32_t kind : {16, 17, 18, 19, 48, 57, 59}) {
    DFld fld;
    if (fld.Load(&context, kind) != kOk) continue;
    fld.FixUpAfterLoad();
    for (uint32_t i = 0; i < fld.GetCount() && i < 4096; ++i) {
      uint8_t mark[2];
      fld.GetAt(i, nullptr, mark);
    }
  }
  for (int32_t kind : {2, 46}) {
    DFndRef notes;
    if (notes.Load(&context, kind) == kOk) notes.FixUpAfterLoad();
  }
  DAndRef comments;
  if (comments.Init(&context, 0) == kOk) {
    comments.FixUpAfterLoad();
    uint8_t element[kAtrdMemorySize];
    for (uint32_t i = 0; i < comments.GetCount() && i < 4096; ++i) comments.GetAt(i, nullptr, element);
  }
  registry->Remove(kStoreChannel, session->model->GetFib());
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testfiles::TempFile file("docfuzz");
  file.Write(std::vector<uint8_t>(data, data + size));
  {
    // The whole load through IModel::Load, then every query at every position (the first
    // 3,000 of a story: the level-run queries walk their run, so a story costs its square).
    doctest::LoadedModel model(file.native(), u"tika");
    if (model.result == kOk) {
      doctest::QueryEverywhere(model.model.get(), 3000);
      EditEveryStory(model.model.get());
    }
  }
  doctest::Session session;
  if (doctest::OpenDocument(&session, file.native(), {u"tika"}) != kOk) return 0;
  doctest::LoadedText loaded;
  doctest::Load(&session, &loaded);
  if (loaded.result != kOk) return 0;
  std::u16string text;
  DFib* fib = session.model->GetFib();
  doctest::ReadRange(&loaded, 0, fib->GetTotalLength(), &text);
  DDataObjectContext context;
  context.fib = fib;
  context.registry = session.binding.GetListenerRegistry();
  context.table_stream = session.model->GetTableStream();
  DChpx chpx;
  DPapx papx;
  bool pages = chpx.Init(context, session.model->GetWordDocumentStream(), nullptr) == kOk &&
               papx.Init(context, session.model->GetWordDocumentStream(), nullptr) == kOk;
  doctest::DocumentProvider provider(session.model->GetDataStream(), 100, 20);
  doctest::FreshRecords records;
  uint32_t fc = 0, cp = 0;
  for (uint32_t i = 0; i < loaded.pieces.GetCount() && i < 4096; ++i) {
    if (loaded.pieces.ReadPiece(i, nullptr, nullptr, &fc, nullptr, nullptr) != kOk) continue;
    loaded.pieces.FcToCp(fc, &cp);
    if (!pages) continue;
    uint8_t properties[kMaximumProperties];
    uint32_t pn = 0, length = 0;
    if (chpx.ReadPropertiesAt(fc, &pn, &length, properties) == kOk) {
      WalkGrpprl(properties, length);
      ApplyGrpprl(&provider, properties, length, nullptr, &records.chp, nullptr);
    }
    if (papx.ReadPropertiesAt(fc, &pn, &length, properties) == kOk && length >= 2) {
      WalkGrpprl(properties + 2, length - 2);
      ApplyGrpprl(&provider, properties + 2, length - 2, &records.pap, nullptr, &records.tap);
    }
  }
  if (pages && loaded.pieces.GetCount() != 0 &&
      loaded.pieces.ReadPiece(0, nullptr, nullptr, &fc, nullptr, nullptr) == kOk) {
    const uint8_t bold[] = {0x35, 0x08, 1};
    const uint8_t paragraph[] = {0, 0, 0x03, 0x24, 1};
    bool done = false;
    for (int i = 0; i < 4 && !done; ++i) {
      if (chpx.SetPropertiesAt(fc, fc + 2, bold, 3, &done) != kOk) break;
    }
    done = false;
    for (int i = 0; i < 4 && !done; ++i) {
      if (papx.SetPropertiesAt(fc, paragraph, 5, &done) != kOk) break;
    }
    for (DPx* table : {static_cast<DPx*>(&chpx), static_cast<DPx*>(&papx)}) {
      for (uint32_t i = 0, n = table->GetEntryCount(); i < n && i < 64; ++i) {
        uint32_t pn = 0;
        if (table->ReadBinEntry(i, nullptr, nullptr, &pn) == kOk) table->SplitPage(pn, kNone);
      }
      uint32_t end = 0;
      if (table->ReadBinEntry(table->GetEntryCount() - 1, nullptr, &end, nullptr) == kOk) {
        table->AppendRun(end + 2, fc);
      }
    }
  }
  ReadTables(&session);
  VFile target;
  if (target.SetPath(OleWidePath(file.native()).c_str()) == kOk &&
      session.model->SaveToFile(&target, 1, nullptr) == kOk) {
    doctest::Session reopened;
    if (doctest::OpenDocument(&reopened, file.native(), {u"tika"}) == kOk) {
      doctest::LoadedText again;
      doctest::Load(&reopened, &again);
      if (again.result == kOk) {
        doctest::ReadRange(&again, 0, reopened.model->GetFib()->GetTotalLength(), &text);
      }
    }
    reopened.model->CloseSessionFiles(1);
  }
  session.model->CloseSessionFiles(1);
  return 0;
}
