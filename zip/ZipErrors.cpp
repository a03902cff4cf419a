#include "zip/ZipErrors.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include "common/VFileErrors.h"
#include "host/base/Types.h"
#include "platformlib/ZlibErrors.h"

namespace zip {

// The text that says what a failure was.  The libraries' negative codes: -105 a CRC that does
// not match and -3 data that does not inflate are the entry's data; the others (-103 a damaged
// directory and the like) the archive's.
uint32_t ErrorTextNumber(QRESULT result) {
  switch (result) {
    case ERROR_SHARING_VIOLATION:
      return 368;
    case vfileErrOutOfStorageSpace:
    case ERROR_DISK_FULL:
      return 636;
    case zipErrNotAnArchive:
      return 1060;
    case zipErrEmptyArchive:
      return 1061;
    case static_cast<QRESULT>(UNZ_CRCERROR):
    case static_cast<QRESULT>(Z_DATA_ERROR):
      return 1062;
    case zlibErrInflateError:
      return 369;
    default:
      return static_cast<int32_t>(result) < 0 ? 369 : 1027;
  }
}

}  // namespace zip
