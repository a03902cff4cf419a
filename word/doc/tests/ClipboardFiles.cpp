/*
 * Carries copies and pastes through real files, since the model takes its clipboard as open files.
 * Each helper puts a file into the loaded model's folder, hands it over as a DClipboardFile and
 * closes it.
 */
#include "word/doc/tests/ClipboardFiles.h"

#include <fstream>
#include <sstream>

#include "common/VFile.h"
#include "host/files/Files.h"
#include "word/model/IModel.h"

namespace word {
namespace doctest {

namespace {

// A clipboard file in the model's folder holding the bytes, opened for reading and writing.
void OpenClipboardFile(LoadedModel* loaded, const char* name, const std::string& bytes,
                       VFile* file) {
  const auto path = loaded->folder.path() / name;
  { std::ofstream(path, std::ios::binary) << bytes; }
  file->SetPath(host::DevicePath(path.string()).c_str());
  file->Open(2);
}

}  // namespace

std::string CopyToBytes(LoadedModel* loaded, uint32_t format) {
  VFile file;
  OpenClipboardFile(loaded, "copy.dat", "", &file);
  const DClipboardFile output{format, &file};
  DCopyOutputs outputs{&output, 1};
  // A failed copy gives an empty string, just as a copy of no bytes does.
  if (loaded->model->CopySelection(&outputs) != kOk) return "";
  // Closed before the bytes are read back through a second stream.
  file.Close();
  std::ifstream in(loaded->folder.path() / "copy.dat", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

QRESULT PasteBytes(LoadedModel* loaded, const std::string& bytes, uint32_t format) {
  VFile file;
  OpenClipboardFile(loaded, "clipboard.dat", bytes, &file);
  const QRESULT result = loaded->model->Paste(DClipboardFile{format, &file});
  file.Close();
  return result;
}

std::u16string FromUtf16Bytes(const std::string& bytes) {
  std::u16string text;
  // Bytes are taken in pairs, low byte first: 41 00 is 'A'. An odd last byte is left out.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                         static_cast<uint8_t>(bytes[i + 1]) << 8));
  return text;
}

}  // namespace doctest
}  // namespace word
