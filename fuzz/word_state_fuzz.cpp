// The saved state of a word-processor session over hostile input: the input is the session's
// "SavedState.qrn", read back with its selection and view positions, its state word read and
// rewritten; the view position table is also read from the input's start.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/VFile.h"
#include "word/model/DSelection.h"
#include "word/model/DStoryMap.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/DWordState.h"
#include "word/model/tests/StoreTestSupport.h"

using namespace word;
using namespace word::testsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TempFolder folder("statefuzz");
  TestBinding binding(folder.path());
  std::filesystem::create_directories(binding.session_folder());
  {
    std::ofstream out(binding.SessionFile("5SavedState.qrn"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TestFib fib;
  for (uint32_t story = 0; story < 6; ++story) fib.lengths[story] = 40 + 13 * story;
  DStoryMap stories(&fib);
  DSelectionList selection;
  DDataObjectContext context;
  context.fib = &fib;
  context.story_map = &stories;
  context.platform = &binding;
  context.session_prefix = "5";
  context.fresh = 0;
  uint16_t word = 0;
  uint32_t current = 0;
  ReadSavedState("5", &binding, &word, &current);
  {
    DWordState state;
    if (state.Load(&context, &selection) == kOk) {
      DViewPositionTable views;
      state.ReadViewPositionTable(&views);
      state.OnChangeEnd();
      state.Undo();
      state.Flush();
    }
    state.CloseStorage(0);
  }
  WriteSavedState("5", &binding, kStateOpen);
  VFile file;
  if (binding.MakeTempFilePath(&file, "5SavedState.qrn") == kOk && file.Open(1) == kOk) {
    DViewPositionTable views;
    views.Read(&file, 0);
    file.Close();
  }
  return 0;
}
