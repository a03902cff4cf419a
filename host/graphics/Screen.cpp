// The device's screen: a 5-6-5 bitmap of PENWICK_SCREEN's size that window contexts draw into,
// written to PENWICK_SNAPSHOT as a PNG when the program goes idle and when it exits.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/graphics/GdiObjects.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

struct Screen {
  Surface surface;
  PixelStorage bits;
  uint64_t changes = 0;
  uint64_t written = 0;  // the change count last written to the snapshot
  bool ever_written = false;
  std::mutex lock;
};

// Parses "WIDTHxHEIGHT"; false for anything else or sizes outside 1 .. 8192.
bool ParseSize(const char* text, int* width, int* height) {
  if (text == nullptr) return false;
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  long h = std::strtol(second, &end, 10);
  if (end == second || *end != '\0') return false;
  if (w < 1 || w > 8192 || h < 1 || h > 8192) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

void FlushAtExit() { GdiFlushSnapshot(); }

Screen& TheScreen() {
  // Kept alive past static destruction: the exit snapshot reads it.
  static Screen* screen = [] {
    auto* s = new Screen();
    int width = 480, height = 640;
    ParseSize(std::getenv("PENWICK_SCREEN"), &width, &height);
    s->surface.width = width;
    s->surface.height = height;
    s->surface.format = PixelFormat::Rgb565;
    s->surface.stride = DibStride(width, 16);
    // Black until drawn on; the pages are the system's zero pages until then.
    s->bits.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(s->surface.stride) * height, 1)));
    if (!s->bits) throw std::bad_alloc();
    s->surface.bits = s->bits.get();
    s->surface.change_counter = &s->changes;
    std::atexit(FlushAtExit);
    return s;
  }();
  return *screen;
}

// Writes the screen as an 8-bit RGB PNG; each channel's bits are repeated into the low bits so
// that white stays white.  Written to a temporary name and renamed, so a reader never sees
// half a file.
bool WritePng(const Surface& surface, const std::string& path) {
  std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(surface.width) * 3);
  // Set again after a longjmp from libpng's error handler, so kept in memory.
  volatile bool ok = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, surface.width, surface.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
      for (int x = 0; x < surface.width; ++x) {
        uint32_t rgb = ScreenPixelRgb(surface.Get(x, y));
        row[3 * x] = static_cast<uint8_t>(rgb >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(rgb);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  bool written = ok;
  if (std::fclose(file) != 0) written = false;
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) written = false;
  if (!written) std::remove(temporary.c_str());
  return written;
}

}  // namespace

Surface* ScreenSurface() { return &TheScreen().surface; }

uint32_t ScreenPixelRgb(uint32_t v) {
  uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
  return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

void CopyScreenRgb(std::vector<uint32_t>* pixels, int* width, int* height, uint64_t* changes) {
  Screen& screen = TheScreen();
  std::lock_guard<std::mutex> guard(screen.lock);
  const Surface& surface = screen.surface;
  *width = surface.width;
  *height = surface.height;
  *changes = screen.changes;
  pixels->resize(static_cast<size_t>(surface.width) * surface.height);
  for (int y = 0; y < surface.height; ++y) {
    for (int x = 0; x < surface.width; ++x) {
      (*pixels)[static_cast<size_t>(y) * surface.width + x] = ScreenPixelRgb(surface.Get(x, y));
    }
  }
}

uint64_t ScreenChanges() { return TheScreen().changes; }

bool WriteScreenPng(const std::string& path) {
  Screen& screen = TheScreen();
  std::lock_guard<std::mutex> guard(screen.lock);
  return WritePng(screen.surface, path);
}

int ScreenDpi() {
  const char* text = std::getenv("PENWICK_DPI");
  if (text != nullptr) {
    int dpi = std::atoi(text);
    if (dpi >= 48 && dpi <= 960) return dpi;
  }
  const Surface& s = TheScreen().surface;
  return std::min(s.width, s.height) >= 480 ? 192 : 96;
}

bool WindowScreenRect(HWND hwnd, RECT* rect) { return ScreenRectOf(hwnd, rect); }

}  // namespace host

void GdiFlushSnapshot() {
  const char* path = std::getenv("PENWICK_SNAPSHOT");
  if (path == nullptr || *path == '\0') return;
  host::Screen& screen = host::TheScreen();
  std::lock_guard<std::mutex> guard(screen.lock);
  // The first snapshot is written even of an untouched screen, so that one always exists.
  if (screen.ever_written && screen.written == screen.changes) return;
  if (host::WritePng(screen.surface, path)) {
    screen.written = screen.changes;
    screen.ever_written = true;
  }
}
