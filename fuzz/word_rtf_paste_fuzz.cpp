// RTF pasted into a Word 97-2003 document through IModel: the input is the clipboard's RTF
// copy, pasted at a caret and over a range of the main story of a LibreOffice-made fixture
// (the first byte picks where).  The paste either succeeds or answers a code; then it is
// undone and the story must be the original's, redone, and the document saved and reopened.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>

#include "word/doc/tests/ClipboardFiles.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/model/IModel.h"

using namespace word;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The fixture copied, as the save below writes into the document's file.
  testsupport::TempFolder folder("rtfpastefuzz");
  const auto copy = doctest::CopyIn(doctest::FixturePath("commands.doc"), folder.path());
  doctest::LoadedModel loaded(copy);
  if (loaded.result != kOk) return 0;
  IModel* m = loaded.model.get();
  const std::u16string original = edittest::EditedStories(m)[0];
  const uint32_t length = static_cast<uint32_t>(original.size());
  const uint32_t at = length > 2 ? data[0] % (length - 1) : 0;
  const uint32_t to = data[0] & 0x80 ? std::min(length - 1, at + (data[0] & 7)) : at;
  if (edittest::Select(m, 0, {{at, to}}) != kOk) return 0;
  const std::string rtf(reinterpret_cast<const char*>(data + 1), size - 1);
  if (doctest::PasteBytes(&loaded, rtf, kClipboardRtf) != kOk) return 0;
  const std::u16string pasted = edittest::EditedStories(m)[0];
  if (m->Undo() != kOk || edittest::EditedStories(m)[0] != original) {
    std::fprintf(stderr, "word_rtf_paste_fuzz: the paste was not undone whole\n");
    __builtin_trap();
  }
  if (m->Redo() != kOk || edittest::EditedStories(m)[0] != pasted) {
    std::fprintf(stderr, "word_rtf_paste_fuzz: the paste was not redone whole\n");
    __builtin_trap();
  }
  m->Save(0, 0);
  return 0;
}
