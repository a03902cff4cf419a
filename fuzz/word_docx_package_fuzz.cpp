// The package model's open over outside packages: the package check, the main part's name,
// the session copies of the known parts with the main relationships read, a reopening of the
// copies, and the session's files closed and deleted.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "word/docx/DXmlPackage.h"
#include "word/docx/DXmlWordSession.h"
#include "word/model/tests/StoreTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static word::testsupport::TempFolder folder("package_fuzz");
  static word::testsupport::TestBinding binding(folder.path() / "AppData");
  static const bool made = std::filesystem::create_directories(folder.path() / "AppData");
  (void)made;
  const std::filesystem::path path = folder.path() / "input.docx";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::u16string device;
  if (!host::ToDevicePath(path.string(), &device)) return 0;
  VFile file;
  if (file.SetPath(device.c_str()) != kOk) return 0;
  if (word::CheckWordPackage(&file) != kOk) return 0;
  word::DXmlPackageReader reader;
  if (reader.Open(&file) != kOk) return 0;
  char* name = nullptr;
  if (word::FindMainDocumentPart(reader.archive, &name) != kOk) return 0;
  word::DXmlWordSession session;
  session.Bind(&binding, "5");
  session.SetMainPartName(name);
  QRESULT result = session.ExtractPackage(&reader);
  if (result == kOk) result = session.CreateTableStream();
  reader.Close();
  session.CloseSessionFiles(0);
  if (result == kOk) session.ReopenSessionCopies();
  session.CloseSessionFiles(1);
  session.DeleteSessionFiles(0);
  return 0;
}
