// Drawing one slide into an image: a bitmap canvas over the host's font manager, the model
// opened over the test binding in a folder of its own, the renderer attached to both.
#include "slides/ppt/tools/SlideImage.h"

#include <png.h>
#include <stdlib.h>

#include <memory>
#include <new>

#include "common/VFile.h"
#include "host/Host.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/DOleStreamStream.h"
#include "platformlib/VZlibStream.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPictureCache.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlideRendering.h"

namespace slides {
namespace slideimage {

namespace {

// Fonts are made for the device's screen.
constexpr uint32_t kScreenDpi = 192;

// A folder of its own in the temporary folder (TMPDIR, else /tmp); empty when none can be made.
std::string TemporaryFolder(const char* prefix) {
  // The form with an error code doesn't throw when TMPDIR names no usable folder, and /tmp is
  // taken instead.
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the name it chose over the six X's in place, so the pattern afterwards is the
  // path of the new folder.
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Holds what a drawing needs from the window system for as long as it lasts. A model or canvas
// that uses the fonts or the window has to be gone before this is destroyed.
struct Host {
  Host() {
    // A folder already set by the caller is used as it is. The member then stays empty, which
    // tells the destructor to leave both setting and folder alone.
    if (getenv("PENWICK_RUNTIME_DIR") == nullptr) runtime = TemporaryFolder("qrn-slideimage-");
    if (!runtime.empty()) setenv("PENWICK_RUNTIME_DIR", runtime.c_str(), 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"SlideImage";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, u"SlideImage", u"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 640,
                             nullptr, nullptr, nullptr, nullptr);
    fonts = new platformlib::DFontManagerWin32();
    fonts->Init(window, kScreenDpi);
  }
  // The fonts were set up with the window, so they go first. The window goes before its class,
  // because a class can't be unregistered while a window of it exists.
  ~Host() {
    fonts->Release();
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(u"SlideImage", nullptr);
    if (!runtime.empty()) {
      // The setting goes with the folder: a later drawing in this process that found it would
      // make the folder again and leave it behind.
      unsetenv("PENWICK_RUNTIME_DIR");
      std::error_code ignored;
      std::filesystem::remove_all(runtime, ignored);
    }
  }
  std::string runtime;  // the runtime folder made for this drawing, empty when not ours
  HWND window = nullptr;
  platformlib::DFontManagerWin32* fonts = nullptr;
};

// The tests' binding with the platform library's picture streams, as the program's binding
// gets them from the library's class factory.
class PicturePlatform : public testbinding::TestPlatform {
 public:
  using TestPlatform::TestPlatform;
  // A failed allocation comes back as an error code and a null stream, not as an exception. The
  // new stream is handed to the caller.
  QRESULT CreateZlibStream(IQrnInflateStream** stream) override {
    if (stream == nullptr) return generalErrInvalidParameter;
    *stream = new (std::nothrow) platformlib::VZlibStream();
    return *stream == nullptr ? lndmErrMemoryError : kOk;
  }
  QRESULT CreateOleStream(IQrnOleStreamStream** stream) override {
    if (stream == nullptr) return generalErrInvalidParameter;
    *stream = new (std::nothrow) platformlib::DOleStreamStream();
    return *stream == nullptr ? lndmErrMemoryError : kOk;
  }
};

// One opened document with its own folder. The model is given plain pointers to the file and the
// platform, so both live here beside it.
struct Session {
  Session() : folder(TemporaryFolder("qrn-slideimage-session-")) {
    platform = std::make_unique<PicturePlatform>(folder / "data");
  }
  // The body runs before the members are destroyed, so the model is released while its file and
  // platform still exist.
  ~Session() {
    if (model != nullptr) model->Release();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  QRESULT Open(const std::filesystem::path& document) {
    if (folder.empty()) return lndmErrFileNotRecognized;  // no folder for the session's files
    // The model works on a copy, which keeps the caller's document out of its reach. copy_file
    // doesn't overwrite, so a second Open on the same session fails here and leaves the first
    // model in place.
    const std::filesystem::path copy = folder / "doc.ppt";
    std::error_code error;
    std::filesystem::copy_file(document, copy, error);
    if (error) return lndmErrFileNotRecognized;
    std::u16string device;
    // Device paths use backslashes: /tmp/a/doc.ppt becomes \tmp\a\doc.ppt.
    for (char c : copy.string()) device += char16_t(c == '/' ? '\\' : c);
    file.SetPath(device.c_str());
    model = new DPowerPointFile();
    // If opening fails the model is kept, and the destructor releases it.
    return model->Open(&file, platform.get(), 0);
  }
  std::filesystem::path folder;
  std::unique_ptr<PicturePlatform> platform;
  VFile file;
  DPowerPointFile* model = nullptr;
};

// Takes over an array made with new[] and frees it after copying. Null gives an empty string
// whatever the count.
std::u16string Owned(char16_t* text, uint32_t count) {
  std::u16string s = text != nullptr ? std::u16string(text, count) : std::u16string();
  delete[] text;
  return s;
}

QRESULT ReadText(ISlide* slide, SlideImage* image) {
  int32_t count = 0;
  // Text boxes of the drawing become blocks when the shapes are first walked.
  QRESULT rc = slide->PrepareShapes();
  if (rc == kOk) rc = slide->GetTextBlockCount(&count);
  // The first failure ends the loop, and the blocks read up to then stay in the image.
  for (int32_t i = 0; rc == kOk && i < count; ++i) {
    char16_t* text = nullptr;
    uint32_t n = 0;
    rc = slide->GetText(uint32_t(i), &text, &n);
    if (rc == kOk) image->blocks.push_back(Owned(text, n));
  }
  if (rc != kOk) return rc;
  char16_t* notes = nullptr;
  uint32_t n = 0;
  rc = slide->GetNotesText(&notes, &n);
  if (rc == kOk) image->notes = Owned(notes, n);
  return rc;
}

// Reads the text first and draws only when the width is above 0, so a width of 0 gives text
// without pixels. Each step runs only if rc is still kOk, and the code falls through to the
// releases at the end.
QRESULT Render(Host* host, DPowerPointFile* model, uint32_t index, int32_t width,
               SlideImage* image) {
  int32_t id = 0;
  QRESULT rc = model->GetSlideIdAt(index, &id);
  ISlide* slide = nullptr;
  if (rc == kOk) rc = model->GetSlide(id, &slide);
  // No slide was obtained, so there is nothing to release yet.
  if (rc != kOk) return rc;
  rc = ReadText(slide, image);
  int32_t slide_width = 0, slide_height = 0;
  if (rc == kOk) rc = slide->GetSize(&slide_width, &slide_height);
  if (rc == kOk && width > 0) {
    if (slide_width <= 0 || slide_height <= 0) {
      rc = generalErrInvalidParameter;
    } else {
      image->width = width;
      // Keeps the slide's proportions, rounding down: width 960 for a 5760 by 4320 slide gives
      // 720. The product is made in 64 bits because it can exceed 32.
      image->height = int32_t(int64_t{width} * slide_height / slide_width);
      auto* canvas = new platformlib::DCanvasWin32();
      QRect bounds{0, 0, image->width, image->height};
      rc = canvas->Init(kCanvasBitmap, &bounds, host->fonts, host->window);
      QColor white{0, 255, 255, 255};
      if (rc == kOk) rc = canvas->SetForeColor(&white);
      // The background is filled before the slide is drawn, so places the slide leaves unpainted
      // come out white.
      if (rc == kOk) rc = canvas->FillRect(&bounds, 0);
      QColor black{0, 0, 0, 0};
      if (rc == kOk) rc = canvas->SetForeColor(&black);
      // Made even when an earlier step failed, so the cleanup below needs no conditions.
      auto* pictures = new DPictureCache();
      auto* renderer = new DPowerPointSlideRendering();
      if (rc == kOk) {
        rc = renderer->Attach(host->fonts, nullptr, pictures, model, slide);
      }
      if (rc == kOk) rc = renderer->SetCanvas(canvas, uint16_t(image->width),
                                               uint16_t(image->height));
      if (rc == kOk) rc = renderer->Draw();
      if (rc == kOk) {
        image->rgb.clear();
        std::vector<QColor> row(size_t(image->width));
        for (int32_t y = 0; y < image->height; ++y) {
          // Set again for each row, since the call gets a pointer to it and may change it.
          uint32_t n = uint32_t(image->width);
          canvas->ReadPixels(y, 0, &n, row.data());
          // Rows are stored top to bottom at three bytes a pixel with no padding, the layout
          // WritePng counts on.
          for (const QColor& c : row) image->rgb.insert(image->rgb.end(), {c.red, c.green, c.blue});
        }
      }
      // The renderer was attached to the picture cache and the canvas, so it goes before them.
      delete renderer;
      pictures->Release();
      canvas->Release();
    }
  }
  slide->Release();
  return rc;
}

}  // namespace

QRESULT RenderSlide(const std::filesystem::path& document, uint32_t index, int32_t width,
                    SlideImage* image) {
  // Declared before the session and therefore destroyed after it, so the model is gone before the
  // fonts and the window.
  Host host;
  Session session;
  QRESULT rc = session.Open(document);
  if (rc == kOk) rc = Render(&host, session.model, index, width, image);
  return rc;
}

// One host and one session serve all the slides, so the document is copied and opened once.
QRESULT RenderAllSlides(const std::filesystem::path& document, int32_t width,
                        std::vector<SlideImage>* images) {
  Host host;
  Session session;
  QRESULT rc = session.Open(document);
  int16_t count = 0;
  if (rc == kOk) rc = session.model->GetSlideCount(&count);
  for (int16_t i = 0; rc == kOk && i < count; ++i) {
    // The entry is added before drawing, so after a failure the last image may be incomplete. The
    // pointer to it is used for this call only, as the next addition may move the elements.
    images->emplace_back();
    rc = Render(&host, session.model, uint32_t(i), width, &images->back());
  }
  return rc;
}

bool WritePng(const std::filesystem::path& path, const SlideImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  // The stride of 0 tells libpng that the rows are packed, so rgb must hold width * height * 3
  // bytes.
  return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

}  // namespace slideimage
}  // namespace slides
