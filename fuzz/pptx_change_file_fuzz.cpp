// A part's change file, damaged at will: the input's first part is a script of changes that a
// part object makes (so the file starts out well formed), the rest patches bytes of the file;
// a new part object then loads over the same part and steps back and forth through whatever
// history the file holds.  Every step answers with a result code; nothing may overrun or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/tests/TestFiles.h"
#include "slides/pptx/DXmlCommonPart.h"
#include "slides/pptx/tests/PartSession.h"

using namespace slides;

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Next() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Input in{data, size};
  testfiles::TempFolder folder("pptx-change-fuzz");
  parttest::PartSession session(folder.path());
  if (!session.ok) return 0;
  DXmlGenericChange& log = session.log;
  parttest::FilePart file(folder.path() / "part.xml", testfiles::RandomBytes(3000, 7));
  IQrnShiftStream* stream = file.stream();
  {
    DXmlCommonPart part;
    DXmlPartDescriptor d = session.Descriptor(stream);
    if (part.Load(session.Context(&d, "ppt/slides/slide1.xml")) != kOk) return 0;
    const uint32_t changes = in.Next() % 12;
    for (uint32_t n = 0; n < changes; ++n) {
      if (log.CanRedo()) {
        log.DropRedo();
        part.DropRedo();
      }
      log.BeginChange(kChangeText);
      part.BeginStep();
      for (uint32_t e = in.Next() % 4; e > 0; --e) {
        uint32_t part_size = 0;
        stream->GetSize(&part_size);
        const uint32_t at = (in.Next() << 8 | in.Next()) % (part_size + 1);
        const uint32_t count = (in.Next() << 4) + in.Next() % 16;
        part.part_buffer()->Seek(0, int32_t(at));
        if (in.Next() % 2 == 0) {
          const parttest::Bytes bytes = testfiles::RandomBytes(count, at);
          part.InsertBytes(bytes.data(), count);
        } else {
          part.DeleteBytes(count < part_size - at ? count : part_size - at);
        }
      }
      part.EndStep();
      part.FlushChangeFile();
      log.EndChange();
      if (in.Next() % 4 == 0) {
        log.ReadForUndo();
        uint8_t changed = 0;
        part.Undo(&changed);
        log.EndReplay();
      }
    }
    part.Flush();
  }
  // The rest of the input: (offset, byte) patches of the change file.
  const std::filesystem::path change_file = session.store.PathOf(stream);
  if (!change_file.empty()) {
    parttest::Bytes bytes = session.store.Contents(stream);
    while (in.at + 3 <= in.size && !bytes.empty()) {
      const uint32_t offset = (in.Next() << 8 | in.Next()) % uint32_t(bytes.size());
      bytes[offset] = uint8_t(in.Next());
    }
    parttest::WriteFileBytes(change_file, bytes);
    // The store opens the damaged file afresh, as a resumed session would find it.
    if (session.store.Bind(stream, change_file, nullptr) != kOk) std::abort();
    DXmlCommonPart part;
    DXmlPartDescriptor d = session.Descriptor(stream);
    if (part.Load(session.Context(&d, "ppt/slides/slide1.xml")) != kOk) return 0;
    for (int round = 0; round < 3; ++round) {
      uint8_t changed = 0;
      for (int i = 0; i < 14; ++i) part.Undo(&changed);
      for (int i = 0; i < 14; ++i) part.Redo(&changed);
    }
    part.Flush();
  }
  return 0;
}
