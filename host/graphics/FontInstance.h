// The object behind a font handle: the logical font it was made from and, from its first use,
// the face that serves it.
#pragma once

#include <memory>

#include "host/graphics/FontFace.h"
#include "host/graphics/GdiObjects.h"

namespace host {

struct FontInstance : FontObject {
  explicit FontInstance(const LOGFONTW& request) : log(request) {}
  // GetObjectW: the LOGFONTW (as many bytes of it as fit).
  int Describe(int size, void* buffer) const override;
  // The face, made on first use; null (with the last error) when none can serve the font.
  FontFace* Face();

  LOGFONTW log;
  std::unique_ptr<FontFace> face;
};

// The logical font of the stock system font.
LOGFONTW SystemLogFont();
// The face of the font selected into a context (the system font for a bare stock object);
// null with the last error.
FontFace* DcFontFace(DcObject& dc);

}  // namespace host
