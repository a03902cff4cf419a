/*
 * Draws slides of a presentation package into memory as RGB pixels and writes such an image as a
 * PNG. RenderSlides sets up what drawing needs (a runtime folder, a window, a font manager and a
 * platform), opens the model once and calls Draw for each wanted slide. Draw paints onto a bitmap
 * canvas and copies the pixels out row by row. The set-up is taken down in reverse order, with the
 * model released before the fonts and the window.
 */
#include "slides/pptx/tools/PptxImage.h"

#include <png.h>
#include <stdlib.h>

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

namespace slides {
namespace pptximage {

namespace {

// Adds a zlib-backed inflate stream to the test platform; compressed package parts cannot be read
// without one. The caller receives a newly allocated stream.
class Platform : public testbinding::TestPlatform {
 public:
  using TestPlatform::TestPlatform;
  QRESULT CreateZlibStream(IQrnInflateStream** stream) override {
    *stream = new platformlib::VZlibStream();
    return kOk;
  }
};

// Each step runs only if rc is still kOk, while the clean-up below runs either way. `width` has to
// fit int16_t because the canvas bounds are a QRect.
QRESULT Draw(IModel* model, uint32_t index, int32_t width, HWND window,
             platformlib::DFontManagerWin32* fonts, Image* image) {
  int32_t id = 0;
  ISlide* slide = nullptr;
  QRESULT rc = model->GetSlideIdAt(index, &id);
  if (rc == kOk) rc = model->GetSlide(id, &slide);
  if (rc != kOk) return rc;
  int32_t sw = 0, sh = 0;
  rc = slide->GetSize(&sw, &sh);
  if (rc == kOk && (sw <= 0 || sh <= 0)) rc = generalErrInvalidParameter;
  if (rc == kOk) {
    image->width = width;
    // The height keeps the slide's proportions: 960 pixels for a 4 by 3 slide give 720. The
    // product is taken in 64 bits because it could overflow 32.
    image->height = int32_t(int64_t{width} * sh / sw);
    if (image->height < 1) image->height = 1;
    if (image->height > 8192) image->height = 8192;
    auto* canvas = new platformlib::DCanvasWin32();
    QRect bounds{0, 0, int16_t(image->width), int16_t(image->height)};
    rc = canvas->Init(kCanvasBitmap, &bounds, fonts, window);
    // The canvas is filled with white so that places nothing is drawn on come out white. The pen
    // then goes back to black for the renderer.
    QColor white{0, 255, 255, 255};
    if (rc == kOk) rc = canvas->SetForeColor(&white);
    if (rc == kOk) rc = canvas->FillRect(&bounds, 0);
    QColor black{0, 0, 0, 0};
    if (rc == kOk) rc = canvas->SetForeColor(&black);
    auto* pictures = new DPictureCache();
    auto* renderer = new DPowerPointSlideRendering();
    if (rc == kOk) rc = renderer->Attach(fonts, nullptr, pictures, model, slide);
    if (rc == kOk) rc = renderer->SetCanvas(canvas, uint16_t(image->width), uint16_t(image->height));
    if (rc == kOk) rc = renderer->Draw();
    if (rc == kOk) {
      std::vector<QColor> row(static_cast<size_t>(image->width));
      for (int32_t y = 0; y < image->height; ++y) {
        // The count is passed by pointer, so it is set again for each row. Pixels are appended,
        // which means `image` must arrive with an empty rgb.
        uint32_t n = uint32_t(image->width);
        canvas->ReadPixels(y, 0, &n, row.data());
        for (const QColor& c : row) image->rgb.insert(image->rgb.end(), {c.red, c.green, c.blue});
      }
    }
    // The renderer goes before the picture cache and canvas it was attached to.
    delete renderer;
    pictures->Release();
    canvas->Release();
  }
  slide->Release();
  return rc;
}

}  // namespace

// The returned code tells about opening the package. A slide that fails to draw still gets its
// place in *images, has its code in *results and does not stop the rest.
QRESULT RenderSlides(const std::string& package, const std::vector<uint32_t>& slides,
                     int32_t width, std::vector<Image>* images, std::vector<QRESULT>* results) {
  testbinding::TempFolder folder("pptx_image");
  // The variable belongs to the whole process, so it is set only when absent and removed again at
  // the end.
  const bool own_runtime = getenv("PENWICK_RUNTIME_DIR") == nullptr;
  if (own_runtime) setenv("PENWICK_RUNTIME_DIR", folder.path().c_str(), 1);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"PptxImage";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"PptxImage", u"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 640,
                                nullptr, nullptr, nullptr, nullptr);
  auto* fonts = new platformlib::DFontManagerWin32();
  fonts->Init(window, 192);
  QRESULT rc = kOk;
  {
    // The inner block destroys the file and platform while the fonts, window and runtime folder
    // still exist.
    Platform platform(folder.path() / "data");
    std::u16string device;
    VFile file;
    if (!host::ToDevicePath(package, &device) || file.SetPath(device.c_str()) != kOk) {
      rc = lndmErrFileNotRecognized;
    } else {
      auto* model = new DXmlPowerPointFile();
      rc = model->Open(&file, &platform, 0);
      std::vector<uint32_t> wanted = slides;
      int16_t count = 0;
      if (rc == kOk && wanted.empty()) {
        model->GetSlideCount(&count);
        for (int16_t i = 0; i < count; ++i) wanted.push_back(uint32_t(i));
      }
      for (size_t i = 0; rc == kOk && i < wanted.size(); ++i) {
        images->emplace_back();
        // The pointer to the last image is used before the next emplace_back, which may move the
        // elements.
        const QRESULT drawn = Draw(model, wanted[i], width, window, fonts, &images->back());
        if (results != nullptr) results->push_back(drawn);
      }
      model->Close();
      model->Release();
    }
  }
  fonts->Release();
  DestroyWindow(window);
  UnregisterClassW(u"PptxImage", nullptr);
  if (own_runtime) unsetenv("PENWICK_RUNTIME_DIR");
  return rc;
}

// A row stride of 0 lets libpng take the rows as packed, width * 3 bytes, just as Draw appends
// them.
bool WritePng(const std::string& path, const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

}  // namespace pptximage
}  // namespace slides
