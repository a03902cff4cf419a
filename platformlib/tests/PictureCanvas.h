// PictureCanvas: a white bitmap canvas from the library's factory for picture tests, its pixels
// read back, a mean difference per channel between two of them, and PPM dumps to look at.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/GraphicRecord.h"
#include "common/ICanvas.h"
#include "common/Utilities.h"
#include "host/Host.h"
#include "platformlib/DPlatformLibFactory.h"
#include "platformlib/tests/MemoryStream.h"

namespace picture_test {

#ifdef QRN_SOURCE_DIR
inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/platformlib/tests/data/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

// The font manager needs a host window; one hidden window serves every canvas of the process.
inline HWND HostWindow() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      return DefWindowProcW(w, m, wp, lp);
    };
    wc.lpszClassName = u"PictureCanvasHost";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"PictureCanvasHost", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  return window;
}

class PictureCanvas {
 public:
  // The factory's font manager is the process's one, made at the first canvas's resolution:
  // canvases of another resolution are made after the others are gone.
  PictureCanvas(int32_t width, int32_t height, uint32_t dpi = 72)
      : width_(width), height_(height) {
    QRect bounds{0, 0, width, height};
    factory_.SetHost(HostWindow());
    factory_.SetDisplayDpi(dpi);
    factory_.CreateCanvas(&canvas_, kCanvasBitmap, &bounds);
    if (canvas_) Clear();
  }
  ~PictureCanvas() {
    if (canvas_) canvas_->Release();
  }
  ICanvas* get() const { return canvas_; }
  void Clear() {
    int16_t solid = kCanvasFillSolid, pattern = 0, no_pen = 0;
    QColor white{0, 255, 255, 255};
    canvas_->SaveState();
    canvas_->SetFillStyle(&solid, &pattern);
    canvas_->SetPenStyle(&no_pen, 0, 0);
    canvas_->SetForeColor(&white);
    QRect all{0, 0, width_, height_};
    canvas_->FillRect(&all, 0);
    canvas_->RestoreState();
  }
  std::vector<QColor> Pixels() const {
    std::vector<QColor> out(static_cast<size_t>(width_) * height_);
    for (int32_t y = 0; y < height_; ++y) {
      uint32_t count = static_cast<uint32_t>(width_);
      canvas_->ReadPixels(y, 0, &count, out.data() + static_cast<size_t>(y) * width_);
    }
    return out;
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  platformlib::DPlatformLibFactory factory_;
  ICanvas* canvas_ = nullptr;
  int32_t width_, height_;
};

// A picture of the kind (0: sniffed) drawn from its bytes through the canvas's DrawGraphic.
inline QRESULT DrawPictureBytes(ICanvas* canvas, int32_t kind, const std::string& bytes,
                                QRect destination) {
  MemoryStream* stream = new MemoryStream(bytes);
  GraphicRecord record{};
  record.kind = kind;
  record.stream = stream;
  record.destination = &destination;
  QRESULT result = canvas->DrawGraphic(&record);
  stream->Release();
  return result;
}

inline double MeanDifference(const std::vector<QColor>& a, const std::vector<QColor>& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(a[i].red - b[i].red) + std::abs(a[i].green - b[i].green) +
           std::abs(a[i].blue - b[i].blue);
  return sum / (3.0 * a.size());
}

// With QRN_PICTURE_DUMP set to a folder, the pixels go there as NAME.ppm to be looked at.
inline void Dump(const std::string& name, const std::vector<QColor>& pixels, int32_t width,
                 int32_t height) {
  const char* folder = std::getenv("QRN_PICTURE_DUMP");
  if (!folder) return;
  std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (const QColor& c : pixels) out << c.red << c.green << c.blue;
}

}  // namespace picture_test
