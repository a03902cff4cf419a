// The graphics module's own objects behind its handles: pixel surfaces, bitmaps, pens, brushes,
// regions, fonts and device contexts, and the drawing primitives the text and imaging code of
// the module uses to draw into a context (clipped, in the context's pixel format).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/graphics/Gdi.h"
#include "host/graphics/Region.h"

namespace host {

enum class GdiKind { Pen, Brush, Bitmap, Region, Font, Palette };

struct DcObject;

// The live handles of one kind: membership is checked under the table's lock, and the
// handles found lately are remembered so that one used call after call is checked without it.
// A handle is remembered only while the lock shows it live, and forgotten before it leaves.
template <class T>
class HandleTable {
 public:
  void Insert(T* item) {
    std::lock_guard<std::mutex> guard(lock_);
    live_.insert(item);
  }
  void Erase(T* item) {
    std::lock_guard<std::mutex> guard(lock_);
    const T* expected = item;
    recent_[Slot(item)].compare_exchange_strong(expected, nullptr);
    live_.erase(item);
  }
  bool Contains(T* item) {
    if (item == nullptr) return false;
    if (recent_[Slot(item)].load(std::memory_order_acquire) == item) return true;
    std::lock_guard<std::mutex> guard(lock_);
    if (live_.count(item) == 0) return false;
    recent_[Slot(item)].store(item, std::memory_order_release);
    return true;
  }

 private:
  static constexpr size_t kRecent = 16;
  static size_t Slot(const T* item) { return (reinterpret_cast<uintptr_t>(item) >> 4) % kRecent; }

  std::mutex lock_;
  std::unordered_set<T*> live_;
  std::atomic<const T*> recent_[kRecent] = {};
};

// Every object handle of the module points at one of these.  Stock objects live for the
// process and are never deleted.
struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  // What GetObjectW gives: the bytes written (or needed, with a null buffer); 0 on error.
  virtual int Describe(int size, void* buffer) const;

  GdiKind kind;
  bool stock = false;
  int selected = 0;  // contexts holding it selected; such an object is not deleted
};

// Registers a new object; the table owns it until DeleteObject.
HGDIOBJ RegisterGdiObject(GdiObject* object);
// The live object of a handle when it is of the kind asked for, else null (last error 6).
GdiObject* LookupGdiObject(HGDIOBJ handle, GdiKind kind);
GdiObject* LookupAnyGdiObject(HGDIOBJ handle);
template <class T>
T* LookupGdi(HGDIOBJ handle, GdiKind kind) {
  return static_cast<T*>(LookupGdiObject(handle, kind));
}

// ---- Pixels ----
// Formats of a surface.  Pixel values are the raw bits of one pixel (raster operations work
// on them bit by bit, as the platform does on the device's format).
enum class PixelFormat { Mono1, Rgb555, Rgb565, Bgr24, Bgrx32 };

struct Surface {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::Rgb565;
  int stride = 0;          // bytes per row in memory
  uint8_t* bits = nullptr;  // first row in memory
  bool top_down = true;    // false: the first row in memory is the bottom row
  // Monochrome surfaces: the colours of 0 and 1 (black and white unless a DIB colour table
  // says otherwise).
  COLORREF mono_colors[2] = {RGB(0, 0, 0), RGB(255, 255, 255)};
  // A device-dependent monochrome bitmap: blitted onto colour it paints its 0 bits in the
  // target context's text colour and its 1 bits in its background colour.
  bool device_mono = false;
  // Bumped on every change of the pixels through the module (the screen snapshot uses it).
  uint64_t* change_counter = nullptr;

  uint8_t* Row(int y) const {
    return bits + static_cast<ptrdiff_t>(top_down ? y : height - 1 - y) * stride;
  }
  int BitsPerPixel() const;
  // Raw value of the nearest colour this format can hold.
  uint32_t Encode(COLORREF color) const;
  // The colour of a raw value: channel bits at the top of each byte, the bits below 0.
  COLORREF Decode(uint32_t pixel) const;
  // Mask of the bits of one pixel.
  uint32_t PixelMask() const;
  uint32_t Get(int x, int y) const;
  void Put(int x, int y, uint32_t pixel);
  void Touch() const {
    if (change_counter != nullptr) ++*change_counter;
  }
};

// Bytes per row of a device-independent bitmap: rows padded to 4 bytes.
int DibStride(int width, int bits_per_pixel);
// The layout a bitmap header describes (everything but bits); the colour table or masks follow
// the header at header.biSize.  False (ERROR_INVALID_PARAMETER) for a header that is broken or
// a format the module does not draw.
bool DibLayout(const BITMAPINFO* info, UINT usage, Surface* out);
// Bytes of header and colour table or masks in front of the bits of a packed bitmap.
size_t DibHeaderBytes(const BITMAPINFOHEADER& header, UINT usage);
// The 1 x 1 monochrome bitmap every new memory context holds.
HBITMAP DefaultBitmap();

// Pixel memory from calloc, zero from the start: a large block comes from the system as zero
// pages, which take no memory until they are drawn on.
struct FreePixels {
  void operator()(uint8_t* bits) const { std::free(bits); }
};
using PixelStorage = std::unique_ptr<uint8_t, FreePixels>;

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(GdiKind::Bitmap) {}
  int Describe(int size, void* buffer) const override;

  Surface surface;
  PixelStorage storage;
  bool dib_section = false;
  BITMAPINFOHEADER header{};  // sections: the header they were made from
  DWORD masks[3] = {0, 0, 0};
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(GdiKind::Pen) {}
  int Describe(int size, void* buffer) const override;

  UINT style = PS_SOLID;
  int width = 1;  // 0 is kept as given; it draws one pixel wide
  COLORREF color = 0;
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(GdiKind::Brush) {}
  int Describe(int size, void* buffer) const override;

  UINT style = BS_SOLID;
  COLORREF color = 0;
  // Pattern brushes: the pattern's colours, row by row from the top.  A monochrome pattern
  // (from a 1-bit bitmap without colours) takes the context's text and background colours
  // for its 0 and 1 bits, marked in mono_bits.
  int pattern_width = 0;
  int pattern_height = 0;
  std::vector<COLORREF> pattern;
  std::vector<uint8_t> mono_bits;
  bool mono = false;
};

struct RegionObject : GdiObject {
  RegionObject() : GdiObject(GdiKind::Region) {}
  Region region;
};

// Fonts are made by the text module; the context only holds and hands back the handle.
struct FontObject : GdiObject {
  FontObject() : GdiObject(GdiKind::Font) {}
};

// The text module's stock font for an index (SYSTEM_FONT, ...), made on first use; null when
// it has none.
GdiObject* StockFont(int index);

// ---- Device contexts ----
enum class DcType { Memory, Window, Screen };

// What SaveDC keeps.
struct DcState {
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  UINT text_align = TA_LEFT | TA_TOP;
  int rop2 = R2_COPYPEN;
  int poly_fill_mode = ALTERNATE;
  POINT brush_org{0, 0};
  POINT position{0, 0};
  bool has_clip = false;
  Region clip;  // in the context's coordinates
};

struct DcObject {
  DcType type = DcType::Memory;
  HWND window = nullptr;
  DcState state;
  std::vector<DcState> saved;
  // Where the context's (0, 0) lies on its surface, and the part of the surface it may draw
  // on (the window's rectangle on the screen; the whole surface for memory contexts).
  POINT origin{0, 0};
  RECT visible{0, 0, 0, 0};
  // Window contexts: the parts of the visible rectangle that windows in front cover.
  std::vector<RECT> covered;
  bool paint = false;  // made by BeginPaint

  // The surface drawn on: the selected bitmap's, or the screen's.
  Surface* Target() const;
  // The rectangles of the surface that drawing may touch (surface coordinates, disjoint,
  // sorted by rows): the visible part cut by the clip region.  Empty: nothing is drawn.
  const std::vector<RECT>& Clip();
  void ClipChanged() { clip_valid = false; }

  std::vector<RECT> clip_rects;
  bool clip_valid = false;
};

// The live context of a handle, else null (last error 6).
DcObject* LookupDc(HDC dc);

// ---- The screen ----
// The device's screen (PENWICK_SCREEN=WIDTHxHEIGHT, default 480 x 640, 5-6-5), made on first use.
Surface* ScreenSurface();
// A window's rectangle on the screen; false for a window that is not a live local one.
bool WindowScreenRect(HWND window, RECT* rect);
// A screen pixel (5-6-5) as 0xRRGGBB, each channel's bits repeated into its low bits so that
// white stays white: the colours of the snapshot and of the desktop window.
uint32_t ScreenPixelRgb(uint32_t pixel);
// Copies the screen as 0xRRGGBB pixels, width x height, row by row; the change count of the
// screen at that moment through changes.
void CopyScreenRgb(std::vector<uint32_t>* pixels, int* width, int* height, uint64_t* changes);
// How many times the screen has been drawn on: changes when anything is drawn.
uint64_t ScreenChanges();
// Writes the screen to a PNG file now; false when it cannot be written.
bool WriteScreenPng(const std::string& path);
// The screen's resolution in dots per inch (PENWICK_DPI, else 192 for a screen 480 pixels or
// more across, else 96).
int ScreenDpi();

// ---- Drawing primitives (context coordinates, clipped, on the context's surface) ----
// Sets one pixel to a colour with the context's ROP2 when use_rop2, else plainly.
void DcPutPixel(DcObject& dc, int x, int y, COLORREF color, bool use_rop2 = false);
// Lays a colour over a pixel with coverage 0 (nothing) to 255 (the colour): each channel
// becomes (pixel * (255 - coverage) + color * coverage + 127) / 255.  For anti-aliased text.
void DcBlendPixel(DcObject& dc, int x, int y, COLORREF color, uint8_t coverage);
// Fills x0 .. x1 - 1 of row y with a colour (plain copy) under the clip.
void DcFillSpan(DcObject& dc, int y, int x0, int x1, COLORREF color);
// Copies a rectangle of a surface to (x, y) of the context with a ternary raster operation.
// Monochrome and colour meet as on the platform: a colour source becomes 1 where it has the
// source context's background colour (src_bk), a device monochrome source paints its 0 bits in
// the context's text colour and its 1 bits in its background colour.
void DcBlit(DcObject& dc, int x, int y, int width, int height, const Surface& source, int src_x,
            int src_y, DWORD rop, COLORREF src_bk);
// Fills a rectangle (context coordinates) with a brush object and a ternary raster operation
// (PATCOPY for a plain fill), aligned to the context's brush origin.
void DcFillRect(DcObject& dc, const RECT& rect, const BrushObject* brush, DWORD rop);
// The brush object selected into a context (null for the null brush).
const BrushObject* DcBrush(const DcObject& dc);

}  // namespace host
