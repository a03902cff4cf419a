// A suspended word-processor session reopened over hostile session files: a scripted document is
// loaded, edited and suspended; then one of its session files (chosen by the first byte) is
// replaced by the rest of the input and the session is opened again, recovering, discarding or
// asking for neither (the second byte); an open that succeeds is queried, saved and closed.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "common/VFile.h"
#include "host/files/Files.h"
#include "word/model/tests/ScriptedModel.h"

using namespace word;
using namespace word::testsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const char* const kFiles[] = {"SavedState.qrn", "GChange.qrn", "SelChange.qrn",
                                       "RSelChange.qrn", "Doc.qrn",     "Table.qrn",
                                       "Fib.qrn"};
  TempFolder folder("sessionfuzz");
  HarnessBinding binding(folder.path());
  const auto document_path = folder.path() / "letter.scr";
  WriteScriptedDocument(document_path, u"Hello world\rSecond line\r");
  VFile document;
  document.SetPath(host::DevicePath(document_path.string()).c_str());
  DSessionRecord record{0, 0};
  {
    ScriptedWordModel model;
    if (model.Load(&document, &binding, 0, 0, nullptr, nullptr, 0) != kOk) return 0;
    model.GetSession(&record);
    model.Type(0, u"ab");
    model.EndChange();
    model.Type(2, u"c", kEditFormat);
    if (model.SaveRecoveryState(nullptr) != kOk) return 0;
  }
  const std::string name = std::to_string(record.number) + kFiles[data[0] % 7];
  {
    std::ofstream out(binding.SessionFile(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  }
  ScriptedWordModel model;
  if (model.Open(&document, &binding, &record, nullptr, data[1] % 3) == kOk) {
    DDocumentStatistics counts{};
    model.GetDocumentStatistics(&counts);
    uint32_t start = 0, end = 0;
    model.GetDisplayParagraphAt(kStoryMain, 3, &start, &end);
    model.Type(1, u"d");
    model.Save(0, 0);
    model.Close();
  }
  return 0;
}
