// The Word 97-2003 model over hostile input: the input, as a file, is checked, its protection
// read (an RC4 document is tried with one password), its streams copied into a session, its
// FIB read, every story's text read through the piece table, and the character and paragraph
// properties of every piece's first run found in the property pages, walked sprm by sprm and
// applied to the property records (huge paragraph blocks read from the Data stream); then the
// pages are edited: the first piece's run given new properties, every page split, the last run
// of each table appended to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/tests/TestFiles.h"
#include "word/doc/DPx.h"
#include "word/doc/DSprm.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/ModelErrors.h"

using namespace word;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testfiles::TempFile file("docfuzz");
  file.Write(std::vector<uint8_t>(data, data + size));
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
  session.model->CloseSessionFiles(1);
  return 0;
}
