/*
 * Opens a word-processing package for the view tests through a chain of steps that each run only
 * while status is still kOk, so the first failure stays in status for the test to check.
 */
#include "word/layout/tests/PackageView.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "common/VFile.h"
#include "host/files/PathMapping.h"

namespace word::viewtest {

PackageView::PackageView(const std::filesystem::path& package, int32_t width, int32_t height, uint32_t dpi)
    : screen(width, height, dpi), folder("packageview"), binding(folder.path()) {
  status = screen.status();
  VFile file;
  std::u16string device;
  if (status == kOk && !host::ToDevicePath(package.string(), &device)) status = 0x07370004;
  if (status == kOk) status = file.SetPath(device.c_str());
  if (status == kOk) status = model.Load(&file, &binding, 0, 1, nullptr, nullptr, 0);
  // Set before the context is bound, so the destructor also closes the model when the binding
  // fails.
  loaded = status == kOk;
  if (status == kOk) {
    status = BindViewContext(&screen, &model, &binding, &engine, &state, &caret, &caret_state, &resources,
                             &context, &window);
  }
}

PackageView::~PackageView() {
  if (loaded) model.Close();
}

bool IsPackage(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // std::tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".docx" || extension == ".docm";
}

}  // namespace word::viewtest
