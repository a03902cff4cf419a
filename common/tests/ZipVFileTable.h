// A host file bound to the zip layer's VFile table, for the zip tests.
#pragma once

#include <string>

#include "common/VFile.h"
#include "common/ZipFileAccess.h"
#include "host/files/PathMapping.h"

namespace ziptest {

struct VFileTable {
  explicit VFileTable(const std::string& native_path) {
    std::u16string device;
    ok = host::ToDevicePath(native_path, &device) && file.SetPath(device.c_str()) == kOk;
    context = {&file, 0};
    qrnzip::FillZipVFileFuncs(&funcs, &context);
  }
  bool ok = false;
  VFile file;
  qrnzip::ZipVFileContext context;
  qrnzip::ZipFileFuncs funcs;
};

}  // namespace ziptest
