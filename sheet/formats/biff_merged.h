// Merged ranges of a worksheet, read from its MERGEDCELLS records when asked for.
#pragma once

#include <cstdint>

#include "sheet/engine/containers.h"
#include "sheet/formats/biff_stream.h"

namespace sheet {

// As MERGEDCELLS stores a range: first row, last row, first column, last column.
struct biff_merge {
  uint16_t first_row;
  uint16_t last_row;
  uint16_t first_col;
  uint16_t last_col;
};

// Appends the ranges of every MERGEDCELLS record from offset to the substream's EOF (nested
// substreams are stepped over) to out, a step_array of biff_merge.
code_t biff_read_merged_cells(const engine_env* env, biff_stream* s, uint8_t* buffer, uint32_t offset,
                              step_array* out);

}  // namespace sheet
