// libFuzzer target of the WMF, EMF and PICT players: the input drawn by each into a small
// bitmap canvas, at once and in steps; any outcome but a crash, hang or leak is fine.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/GraphicRecord.h"
#include "platformlib/EmfPlayer.h"
#include "platformlib/PictPlayer.h"
#include "platformlib/WmfPlayer.h"
#include "platformlib/tests/MemoryStream.h"
#include "platformlib/tests/PictureCanvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static picture_test::PictureCanvas* canvas = new picture_test::PictureCanvas(64, 64);
  if (!canvas->get()) return 0;
  typedef QRESULT (*Draw)(GraphicRecord*, ICanvas*);
  const Draw players[] = {platformlib::DrawWmfPicture, platformlib::DrawEmfPicture,
                          platformlib::DrawPictPicture};
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (Draw draw : players) {
    for (uint8_t incremental : {0, 1}) {
      MemoryStream* stream = new MemoryStream(bytes);
      QRect destination{0, 0, 64, 64};
      GraphicRecord record{};
      record.stream = stream;
      record.destination = &destination;
      record.incremental = incremental;
      int calls = 0;
      QRESULT result;
      do {
        // A long drawing in steps is cancelled part-way, so that path is fuzzed too.
        if (incremental && ++calls == 200) record.cancel = 1;
        result = draw(&record, canvas->get());
      } while (incremental && result == kOk && record.percent < 100);
      stream->Release();
    }
  }
  return 0;
}
