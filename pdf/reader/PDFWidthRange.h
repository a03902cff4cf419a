// PDFWidthRange: a run of glyph widths of a font, keyed by the first character of the run.
#pragma once

#include <cstdint>

namespace pdf {

struct PDFWidthRange {
  uint32_t first;
  uint32_t count;
  int32_t* widths;  // count widths (new[]), or null for one width for the whole run
  int32_t single_width;
};

}  // namespace pdf
