// pptx_png PACKAGE SLIDE WIDTH OUT.png: draws slide SLIDE (counted from 1) of an Open XML
// presentation at WIDTH pixels into a PNG through the slide renderer, on a bitmap canvas over
// the host's font manager at the device's 192 dpi.
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/VZlibStream.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPictureCache.h"
#include "slides/ppt/DPowerPointSlideRendering.h"
#include "slides/pptx/DXmlPowerPointFile.h"

namespace {

class Platform : public slides::testbinding::TestPlatform {
 public:
  using TestPlatform::TestPlatform;
  QRESULT CreateZlibStream(IQrnInflateStream** stream) override {
    *stream = new platformlib::VZlibStream();
    return kOk;
  }
};

QRESULT Draw(slides::IModel* model, uint32_t index, int32_t width, HWND window,
             platformlib::DFontManagerWin32* fonts, std::vector<uint8_t>* rgb, int32_t* height) {
  int32_t id = 0;
  slides::ISlide* slide = nullptr;
  QRESULT rc = model->GetSlideIdAt(index, &id);
  if (rc == kOk) rc = model->GetSlide(id, &slide);
  if (rc != kOk) return rc;
  int32_t sw = 0, sh = 0;
  rc = slide->GetSize(&sw, &sh);
  if (rc == kOk && (sw <= 0 || sh <= 0)) rc = generalErrInvalidParameter;
  if (rc == kOk) {
    *height = int32_t(int64_t{width} * sh / sw);
    auto* canvas = new platformlib::DCanvasWin32();
    QRect bounds{0, 0, int16_t(width), int16_t(*height)};
    rc = canvas->Init(kCanvasBitmap, &bounds, fonts, window);
    QColor white{0, 255, 255, 255};
    if (rc == kOk) rc = canvas->SetForeColor(&white);
    if (rc == kOk) rc = canvas->FillRect(&bounds, 0);
    QColor black{0, 0, 0, 0};
    if (rc == kOk) rc = canvas->SetForeColor(&black);
    auto* pictures = new slides::DPictureCache();
    auto* renderer = new slides::DPowerPointSlideRendering();
    if (rc == kOk) rc = renderer->Attach(fonts, nullptr, pictures, model, slide);
    if (rc == kOk) rc = renderer->SetCanvas(canvas, uint16_t(width), uint16_t(*height));
    if (rc == kOk) rc = renderer->Draw();
    if (rc == kOk) {
      std::vector<QColor> row(static_cast<size_t>(width));
      for (int32_t y = 0; y < *height; ++y) {
        uint32_t n = uint32_t(width);
        canvas->ReadPixels(y, 0, &n, row.data());
        for (const QColor& c : row) rgb->insert(rgb->end(), {c.red, c.green, c.blue});
      }
    }
    delete renderer;
    pictures->Release();
    canvas->Release();
  }
  slide->Release();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pptx_png PACKAGE SLIDE WIDTH OUT.png\n");
    return 2;
  }
  const long index = std::strtol(argv[2], nullptr, 10);
  const long width = std::strtol(argv[3], nullptr, 10);
  if (index < 1 || width < 1 || width > 8192) return 2;
  slides::testbinding::TempFolder folder("pptx_png");
  setenv("PENWICK_RUNTIME_DIR", folder.path().c_str(), 1);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"PptxImage";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"PptxImage", u"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 640,
                                nullptr, nullptr, nullptr, nullptr);
  auto* fonts = new platformlib::DFontManagerWin32();
  fonts->Init(window, 192);
  Platform platform(folder.path() / "data");
  std::u16string device;
  VFile file;
  int status = 1;
  if (host::ToDevicePath(argv[1], &device) && file.SetPath(device.c_str()) == kOk) {
    auto* model = new slides::DXmlPowerPointFile();
    QRESULT rc = model->Open(&file, &platform, 0);
    std::vector<uint8_t> rgb;
    int32_t height = 0;
    if (rc == kOk) rc = Draw(model, uint32_t(index - 1), int32_t(width), window, fonts, &rgb, &height);
    if (rc != kOk) {
      std::fprintf(stderr, "pptx_png: %s: result 0x%08X\n", argv[1], unsigned(rc));
    } else {
      png_image png{};
      png.version = PNG_IMAGE_VERSION;
      png.width = png_uint_32(width);
      png.height = png_uint_32(height);
      png.format = PNG_FORMAT_RGB;
      status = png_image_write_to_file(&png, argv[4], 0, rgb.data(), 0, nullptr) != 0 ? 0 : 1;
    }
    model->Close();
    model->Release();
  }
  fonts->Release();
  DestroyWindow(window);
  unsetenv("PENWICK_RUNTIME_DIR");
  return status;
}
