// libFuzzer target of the imaging component's decoders: the input is a picture (BMP, JPEG or
// PNG, chosen by its signature as the factory chooses), decoded whole.  Seeds: the pictures
// in host/tests/data.
#include <cstddef>
#include <cstdint>

#include "host/graphics/ImagingReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::ImagingPicture picture;
  if (SUCCEEDED(host::ReadPicture(data, size, &picture)) &&
      picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
    __builtin_trap();
  }
  return 0;
}
