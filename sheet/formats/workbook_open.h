// Opening a workbook file: a zip package goes to the package reader, an encrypted package in a
// compound file is refused, anything else is read as a BIFF8 workbook.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_stream.h"

namespace sheet {

enum : code_t {
  kSheetErrEncryptedPackage = 0x0737173C,
  // The package file, or the workbook stream of a compound file, is larger than the 16 MB the
  // engine's paged stream addresses.
  kSheetErrTooLarge = 0x07371740,
};

struct biff_book;

// The query kind a document port may answer with a port whose context is the file's path
// (zero-terminated UTF-16): the compound file is then opened on it. A port that answers no
// path is copied into a temporary file first.
constexpr uint32_t kPortFilePath = 4;

// Reads the cells and settings of sheet `index` into the workbook (worksheets; chart
// substreams are left at once).
code_t biff_load_sheet_cells(biff_book* book, uint32_t index);

code_t workbook_file_open(const engine_env* env, void** out, const calc_locale* locale, int new_package,
                          const char16_t* password);
code_t biff_write_new_workbook(const calc_locale* locale, uint8_t* buffer, biff_stream* s);
code_t biff_write_new_sheet(const engine_env* env, biff_stream* s, uint8_t* buffer, uint32_t offset,
                            uint16_t window_options, uint32_t* size, uint32_t* index_offset,
                            uint32_t* window2_offset, uint8_t kind);

}  // namespace sheet
