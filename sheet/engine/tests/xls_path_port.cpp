/*
 * Serves a stream port from a path alone: each read or size call takes the path from the port's
 * context, opens the file, does its one operation and closes it.
 */
#include "sheet/engine/tests/xls_path_port.h"

#include "common/VFile.h"
#include "sheet/formats/workbook_open.h"

namespace sheet_test {

namespace {

using sheet::code_t;

uint32_t ReadByPath(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  VFile f;
  uint32_t got = 0;
  code_t rc = f.SetPath(static_cast<const char16_t*>(context));
  if (rc == sheet::kOk) rc = f.Open(1);
  if (rc == sheet::kOk) rc = f.SeekTo(offset);
  if (rc == sheet::kOk && n != 0) rc = f.Read(n, buffer, &got);
  f.Close();
  // Success leaves *error untouched; a short read succeeds with its count, and only zero bytes for
  // a nonzero n becomes kErrEof.
  if (rc != sheet::kOk) *error = rc;
  else if (got == 0 && n != 0) *error = sheet::kErrEof;
  return rc == sheet::kOk ? got : 0;
}

uint32_t SizeByPath(void* context) {
  VFile f;
  uint32_t size = 0;
  // A file that can't be opened gives 0, like an empty one.
  if (f.SetPath(static_cast<const char16_t*>(context)) == sheet::kOk && f.Open(1) == sheet::kOk) f.GetSize(&size);
  f.Close();
  return size;
}

sheet::stream_port* PathQuery(sheet::stream_port* port, uint32_t kind) {
  return kind == sheet::kPortFilePath ? port : nullptr;
}

}  // namespace

PathPort::PathPort(const std::u16string& device_path, bool reads) : device(device_path) {
  if (reads) {
    port.read = ReadByPath;
    port.size = SizeByPath;
  }
  port.query = PathQuery;
  // Points into this object's own string, so the port is valid only while the PathPort lives and
  // device is unchanged.
  port.context = device.data();
}

}  // namespace sheet_test
