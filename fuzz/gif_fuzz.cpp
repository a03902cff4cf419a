// libFuzzer target of the shell's GIF reader: the input is a GIF file, its first image decoded
// whole.  Seeds: the GIF pictures in host/tests/data (the corpus holds none).
#include <cstddef>
#include <cstdint>

#include "host/graphics/ImagingReaders.h"
#include "host/shell/Shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::ImagingPicture picture;
  if (SUCCEEDED(host::ReadGifPicture(data, size, &picture)) &&
      picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
    __builtin_trap();
  }
  return 0;
}
