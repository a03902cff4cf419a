// MetafileState: the playback state that the WMF and EMF players share: current pen, brush and
// font, the object table, the window-to-destination mapping and its saved copies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/DFontSpec.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"

class ICanvas;
class IQrnStream;
struct GraphicRecord;

namespace platformlib {

class WmfHeaderReader;
class EmfHeaderReader;

// Object types of the table.
enum : uint32_t {
  kMetafileObjectFree = 0,
  kMetafileObjectPen = 1,
  kMetafileObjectBrush = 2,
  kMetafileObjectFont = 6,
};

struct MetafileBrush {
  int16_t style;  // 0 solid, 1 null, 2 hatched
  int16_t hatch;
  uint32_t color;  // 0x00BBGGRR
};

struct MetafilePen {
  int16_t style;  // low four bits: 0 solid .. 5 null, 6 inside frame, 8 alternate
  double width_x;
  double width_y;
  uint32_t color;
};

struct MetafileFont {
  int16_t height;
  int16_t width;
  int16_t escapement;
  int16_t orientation;
  int16_t weight;
  uint8_t italic;
  uint8_t underline;
  uint8_t strike_out;
  uint8_t char_set;
  uint8_t out_precision;
  uint8_t clip_precision;
  uint8_t quality;
  uint8_t pitch_and_family;
  char face[32];  // Windows-1252, zero-terminated
};

struct MetafileObject {
  uint32_t type;
  MetafilePen pen;
  MetafileBrush brush;
  MetafileFont font;
};

// What SaveDC and RestoreDC keep; pens, brushes, fonts and colours are not part of it.
struct MetafileSavable {
  int32_t window_org_x;
  int32_t window_org_y;
  int32_t window_ext_x;
  int32_t window_ext_y;
  double position_x;
  double position_y;
  bool viewport_scaling;
  double viewport_x;
  double viewport_y;
  bool world_transform;
  double m11, m12, m21, m22, dx, dy;
  // EMF logical units: when a picture sets both a window and a viewport extent, its
  // coordinates are logical units taken to device pixels of the recording device first.
  int32_t logical_org_x, logical_org_y;
  int32_t logical_ext_x, logical_ext_y;
  int32_t viewport_org_x, viewport_org_y;
  int32_t viewport_ext_x, viewport_ext_y;
};

// Figures of a polygon set or of a path, in canvas pixels: counts[i] points each, one after
// the other; closed[i] says whether figure i returns to its first point when stroked.
struct MetafileFigures {
  std::vector<QPoint> points;
  std::vector<uint32_t> counts;
  std::vector<uint8_t> closed;
  void Clear() {
    points.clear();
    counts.clear();
    closed.clear();
  }
};

// An EMF path: the figures drawn since EMR_BEGINPATH, kept until a fill or stroke uses them.
struct MetafilePath {
  bool bracket = false;  // between EMR_BEGINPATH and EMR_ENDPATH
  bool figure_open = false;  // the last figure takes further segments
  int32_t start_x = 0, start_y = 0;  // the open figure's first point, logical
  MetafileFigures figures;
};

// Points that one path or one curve record may hold after curves are flattened.
constexpr uint32_t kMetafileMaxPathPoints = 1u << 22;

struct MetafileState {
  ICanvas* canvas = nullptr;
  QRect destination{};
  uint32_t background_color = 0;
  uint32_t text_color = 0;
  int32_t mapping_mode = 0;
  int16_t poly_fill_mode = 0;
  int16_t background_mode = 0;
  MetafileBrush brush{};
  MetafilePen pen{};
  MetafileFont font{};
  double scale_x = 0;
  double scale_y = 0;
  QRect frame{};  // EMF: the header's frame, where logical mapping maps from
  std::vector<MetafileObject> objects;
  MetafileSavable savable{};
  std::vector<MetafileSavable> saved;
  WmfHeaderReader* wmf_reader = nullptr;
  EmfHeaderReader* emf_reader = nullptr;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t buffer_size = 0;
  uint16_t wmf_object_count = 0;
  uint16_t text_align = 0;
  bool canvas_state_saved = false;
  bool finished = false;
  MetafileObject building{};
  MetafilePath path;

  void Reset();
};

// The largest coordinate handed to the canvas; mapping results beyond it (or not numbers, from
// an extent of 0) are cut to it so that the canvas never walks an absurd range.
constexpr double kMetafileCoordinateLimit = 1 << 26;
int32_t MetafileTruncate(double value);

void MapWmfPoint(const MetafileState& state, double x, double y, double* out_x, double* out_y);
void MapWmfPointDevice(const MetafileState& state, double x, double y, int32_t* out_x,
                       int32_t* out_y);
void MapEmfPoint(const MetafileState& state, int32_t x, int32_t y, double* out_x, double* out_y);
void MapEmfPointDevice(const MetafileState& state, int32_t x, int32_t y, int32_t* out_x,
                       int32_t* out_y);
// EMF: window and viewport extents both set, in an anisotropic or isotropic mapping mode.
bool UsesLogicalUnits(const MetafileState& state);
double MapLengthX(const MetafileState& state, double length);
double MapLengthY(const MetafileState& state, double length);
double MappingModeScale(const MetafileState& state);
// transform: eM11, eM12, eM21, eM22, eDx, eDy; mode 1 identity, 2 left, 3 right multiply.
void CombineWorldTransform(MetafileState* state, const double transform[6], uint32_t mode);

// The index of the first free slot that now holds the entry (or the appended one);
// generalErrMemoryError when the table cannot grow.
QRESULT AddMetafileObject(MetafileState* state, const MetafileObject& entry, uint32_t* index);
QRESULT GetMetafileObject(const MetafileState& state, uint32_t index, MetafileObject* entry);
QRESULT SetMetafileObject(MetafileState* state, uint32_t index, const MetafileObject& entry);
// Stores the entry at the index, growing the table up to kMetafileMaxObjects.
QRESULT StoreMetafileObject(MetafileState* state, uint32_t index, const MetafileObject& entry);
QRESULT DeleteMetafileObject(MetafileState* state, uint32_t index);
// Copies the entry's payload into the current pen, brush or font; a free or missing slot
// selects nothing.
void SelectMetafileObject(MetafileState* state, uint32_t index);
void ClearMetafileObjects(MetafileState* state);
// Object handles are 16-bit in both formats; a table never grows past them.
constexpr uint32_t kMetafileMaxObjects = 65536;

// Drawing through the canvas (MetafileDrawing.cpp).  Colours reach the canvas as {0, r, g, b}.
QColor MetafileColor(uint32_t color_ref);
// A rectangle from two mapped corners, in either order.
QRect MetafileRectFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
QRESULT ApplyMetafileState(MetafileState* state, ICanvas* canvas);
// Selects the font of the request at a size given in canvas pixels: pictures give text sizes
// as lengths, which become points at the canvas's resolution.
QRESULT SetPictureFont(ICanvas* canvas, DFontSpec spec, double pixels);
QRESULT DrawMetafileRectangle(MetafileState* state, const QRect& rect, ICanvas* canvas);
QRESULT DrawMetafileEllipse(MetafileState* state, const QRect& rect, ICanvas* canvas);
QRESULT DrawMetafilePolygon(MetafileState* state, int32_t count, const QPoint* points,
                            ICanvas* canvas);
// The figures filled together with the state's polygon fill mode (so that inner figures can
// make holes), then outlined figure by figure as DrawMetafilePolygon does; with fill_only the
// pen is not used and only a solid brush's edge is drawn.
QRESULT DrawMetafileFigures(MetafileState* state, const MetafileFigures& figures,
                            bool fill_only, ICanvas* canvas);
// Each figure as a polyline in the pen colour, closed ones back to their first point.
QRESULT StrokeMetafileFigures(MetafileState* state, const MetafileFigures& figures,
                              ICanvas* canvas);
QRESULT DrawMetafileArc(MetafileState* state, const QRect& rect, const QPoint& first,
                        const QPoint& second, ICanvas* canvas);
QRESULT DrawMetafilePie(MetafileState* state, const QRect& rect, const QPoint& first,
                        const QPoint& second, ICanvas* canvas);
QRESULT DrawMetafileChord(MetafileState* state, const QRect& rect, const QPoint& first,
                          const QPoint& second, ICanvas* canvas);
// Text of single bytes (ISO-8859-1 code points) or UTF-16 units, drawn at the point in the
// text colour; bytes all below 0x80 may go as Windows-1252.
QRESULT DrawMetafileBytesText(MetafileState* state, const uint8_t* bytes, uint32_t count,
                              bool ascii_as_1252, const QPoint& point, ICanvas* canvas);
QRESULT DrawMetafileWideText(MetafileState* state, const uint8_t* units, uint32_t count,
                             const QPoint& point, ICanvas* canvas);
// A packed device-independent bitmap (information header, colours, bits) into the rectangle.
QRESULT DrawMetafileBitmap(MetafileState* state, const uint8_t* dib, uint32_t size,
                           const QRect& rect, ICanvas* canvas);
// Canvas text alignment from a metafile's alignment flags.
QRESULT SetMetafileTextAlign(MetafileState* state, uint32_t value, ICanvas* canvas);
// The drawing protocol that both players share: cancel, resuming at the saved position, the
// state kept in the record between steps, percent and the tear-down at 100.
typedef QRESULT (*MetafileOpenProc)(MetafileState* state, IQrnStream* stream,
                                    const QRect* destination, ICanvas* canvas);
typedef QRESULT (*MetafilePlayProc)(MetafileState* state, uint32_t* percent, bool play_all);
QRESULT RunMetafileDrawing(GraphicRecord* record, ICanvas* canvas, MetafileOpenProc open,
                           MetafilePlayProc play);
// A picture's size and depth from its header alone: opens the stream without a canvas, reads
// the size from the opened state with `size` and closes it again; the depth is always 8.
typedef void (*MetafileSizeProc)(const MetafileState& state, int32_t* width, int32_t* height);
QRESULT GetMetafileInfo(IQrnStream* stream, MetafileOpenProc open, MetafileSizeProc size,
                        int32_t* width, int32_t* height, int32_t* bits);
// Saves the canvas's state for the picture (restored by CloseMetafilePlayback), aligns text
// top-left and clips to the destination.
QRESULT BeginMetafileCanvas(MetafileState* state, ICanvas* canvas);
// Restores the canvas, frees buffer and reader, releases stream and canvas, empties the tables.
void CloseMetafilePlayback(MetafileState* state);

QRESULT PushMetafileState(MetafileState* state);
void PopMetafileState(MetafileState* state);
void ClearMetafileStates(MetafileState* state);

}  // namespace platformlib
