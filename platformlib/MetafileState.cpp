// MetafileState: defaults, coordinate mapping, world transforms, the object table and the
// saved-state stack of metafile playback.
#include "platformlib/MetafileState.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "platformlib/GraphicsErrors.h"

namespace platformlib {

// Sets drawing defaults and empties both tables. Members not assigned here keep their values:
// frame, the readers, the buffer, text_align and the two flags. The canvas pointer is just
// dropped, with no call on it.
void MetafileState::Reset() {
  canvas = nullptr;
  destination = {};
  mapping_mode = 8;
  background_color = 0x00FFFFFF;
  // Zeroing leaves the logical and viewport extents at 0, so UsesLogicalUnits stays false despite
  // mapping mode 8 until a picture sets them all. The window extents are divisors in the mapping,
  // hence 1024 rather than 0.
  savable = {};
  savable.window_ext_x = 1024;
  savable.window_ext_y = 1024;
  background_mode = 2;
  poly_fill_mode = 1;
  text_color = 0;
  brush = {1, 0, 0};
  pen = {0, 1.0, 1.0, 0};
  font = {};
  font.height = 12;
  font.width = 12;
  std::strcpy(font.face, "Times New Roman");
  scale_x = 1.0;
  scale_y = 1.0;
  objects.clear();
  saved.clear();
  building = {};
  path = {};
}

int32_t MetafileTruncate(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value > kMetafileCoordinateLimit) return static_cast<int32_t>(kMetafileCoordinateLimit);
  if (value < -kMetafileCoordinateLimit) return -static_cast<int32_t>(kMetafileCoordinateLimit);
  // Rounds toward zero: 1.7 gives 1 and -1.7 gives -1.
  return static_cast<int32_t>(value);
}

// Scales the offset from the window origin to the destination. With origin 0, extent 1024 and a
// destination at x 10 of width 512, x 256 gives 256 * 512 / 1024 + 10 = 138.
void MapWmfPoint(const MetafileState& state, double x, double y, double* out_x, double* out_y) {
  const MetafileSavable& s = state.savable;
  *out_x = (x - s.window_org_x) * state.destination.width / s.window_ext_x + state.destination.x;
  *out_y = (y - s.window_org_y) * state.destination.height / s.window_ext_y + state.destination.y;
}

void MapWmfPointDevice(const MetafileState& state, double x, double y, int32_t* out_x,
                       int32_t* out_y) {
  double dx, dy;
  MapWmfPoint(state, x, y, &dx, &dy);
  *out_x = MetafileTruncate(dx);
  *out_y = MetafileTruncate(dy);
}

// Order matters here: world transform, logical units to device pixels, scale, then window or frame
// to destination. The result is not clamped; MapEmfPointDevice does that.
void MapEmfPoint(const MetafileState& state, int32_t x, int32_t y, double* out_x, double* out_y) {
  const MetafileSavable& s = state.savable;
  // Only the low 16 bits count, read as signed, so 65535 maps as -1.
  double px = static_cast<int16_t>(x);
  double py = static_cast<int16_t>(y);
  double x1 = px, y1 = py;
  if (s.world_transform) {
    x1 = px * s.m11 + py * s.m21 + s.dx;
    y1 = px * s.m12 + py * s.m22 + s.dy;
  }
  double org_x = s.window_org_x, org_y = s.window_org_y;
  double ext_x = s.window_ext_x, ext_y = s.window_ext_y;
  // Logical units become recording-device pixels, which are measured against the frame, so the
  // frame replaces the window below. With both origins 0 and extents 1000 and 500, logical 200
  // becomes 100; a frame of width 400 at 0 and a destination of width 800 then give 200 at scale
  // 1.
  if (UsesLogicalUnits(state)) {
    x1 = (x1 - s.logical_org_x) * s.viewport_ext_x / s.logical_ext_x + s.viewport_org_x;
    y1 = (y1 - s.logical_org_y) * s.viewport_ext_y / s.logical_ext_y + s.viewport_org_y;
    org_x = state.frame.x;
    org_y = state.frame.y;
    ext_x = state.frame.width;
    ext_y = state.frame.height;
  }
  double x2 = x1 * state.scale_x;
  double y2 = y1 * state.scale_y;
  double x3 = (x2 - org_x) / ext_x * state.destination.width;
  double y3 = (y2 - org_y) / ext_y * state.destination.height;
  // Applied before the destination's corner is added, so the picture scales about that corner and
  // does not shift it.
  if (s.viewport_scaling) {
    x3 *= s.viewport_x;
    y3 *= s.viewport_y;
  }
  *out_x = state.destination.x + x3;
  *out_y = state.destination.y + y3;
}

void MapEmfPointDevice(const MetafileState& state, int32_t x, int32_t y, int32_t* out_x,
                       int32_t* out_y) {
  double dx, dy;
  MapEmfPoint(state, x, y, &dx, &dy);
  *out_x = MetafileTruncate(dx);
  *out_y = MetafileTruncate(dy);
}

// Lengths below a pixel still draw one pixel; only an exact 0 stays 0.
static double AtLeastOnePixel(double value) {
  if (value == 0.0) return 0.0;
  // Negative lengths, as from a mirrored axis, also end up as 1.
  if (std::isnan(value) || value < 1.0) return 1.0;
  return value;
}

bool UsesLogicalUnits(const MetafileState& state) {
  const MetafileSavable& s = state.savable;
  // The logical extents are divisors for the callers, and a 0 in any of the four means that the
  // picture has not set it.
  return (state.mapping_mode == 7 || state.mapping_mode == 8) && s.logical_ext_x != 0 &&
         s.logical_ext_y != 0 && s.viewport_ext_x != 0 && s.viewport_ext_y != 0;
}

// Follows the horizontal path of MapEmfPoint without origins or offsets, since a length has no
// position. Of the world transform only m11 counts.
double MapLengthX(const MetafileState& state, double length) {
  const MetafileSavable& s = state.savable;
  double v = length;
  if (s.world_transform) v *= s.m11;
  if (UsesLogicalUnits(state)) {
    v = v * s.viewport_ext_x / s.logical_ext_x * state.scale_x * state.destination.width /
        state.frame.width;
  } else {
    v = v * state.scale_x * state.destination.width / s.window_ext_x;
  }
  if (s.viewport_scaling) v *= s.viewport_x;
  return AtLeastOnePixel(v);
}

double MapLengthY(const MetafileState& state, double length) {
  const MetafileSavable& s = state.savable;
  double v = length;
  if (s.world_transform) v *= s.m22;
  if (UsesLogicalUnits(state)) {
    v = v * s.viewport_ext_y / s.logical_ext_y * state.scale_y * state.destination.height /
        state.frame.height;
  } else {
    v = v * state.scale_y * state.destination.height / s.window_ext_y;
  }
  if (s.viewport_scaling) v *= s.viewport_y;
  return AtLeastOnePixel(v);
}

// Points per logical unit: mode 2 is 72 / 254, and modes 4 and 5 are hundredths and thousandths of
// an inch, so 100 units of mode 4 are 72 points.
double MappingModeScale(const MetafileState& state) {
  switch (state.mapping_mode) {
    case 2: return 0.2834645669291339;  // 0.1 mm in points
    case 3: return 0.02834645669291339;
    case 4: return 0.72;
    case 5: return 0.072;
    case 6: return 0.05;  // twips
    default: return 1.0;
  }
}

// Changes only the matrix, not the world_transform flag that makes the mapping use it. Modes other
// than 1 to 3 leave it as it was.
void CombineWorldTransform(MetafileState* state, const double t[6], uint32_t mode) {
  MetafileSavable& s = state->savable;
  if (mode == 1) {
    s.m11 = 1; s.m12 = 0; s.m21 = 0; s.m22 = 1; s.dx = 0; s.dy = 0;
    return;
  }
  if (mode != 2 && mode != 3) return;
  // Row-vector matrices [[m11, m12, 0], [m21, m22, 0], [dx, dy, 1]].
  const double c[6] = {s.m11, s.m12, s.m21, s.m22, s.dx, s.dy};
  // The left factor acts on points first. With a current scale of 2 and a new dx of 5, mode 2
  // gives dx 10 and mode 3 gives 5. The copy in c is needed because s is overwritten while the
  // products are formed.
  const double* a = mode == 2 ? t : c;
  const double* b = mode == 2 ? c : t;
  s.m11 = a[0] * b[0] + a[1] * b[2];
  s.m12 = a[0] * b[1] + a[1] * b[3];
  s.m21 = a[2] * b[0] + a[3] * b[2];
  s.m22 = a[2] * b[1] + a[3] * b[3];
  s.dx = a[4] * b[0] + a[5] * b[2] + b[4];
  s.dy = a[4] * b[1] + a[5] * b[3] + b[5];
}

// Reuses the lowest free slot before growing, so deleted indexes come back. On failure the index
// is not written.
QRESULT AddMetafileObject(MetafileState* state, const MetafileObject& entry, uint32_t* index) {
  for (uint32_t i = 0; i < state->objects.size(); ++i) {
    if (state->objects[i].type == kMetafileObjectFree) {
      state->objects[i] = entry;
      *index = i;
      return kOk;
    }
  }
  if (state->objects.size() >= kMetafileMaxObjects) return generalErrIndexOutOfRange;
  try {
    state->objects.push_back(entry);
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  *index = static_cast<uint32_t>(state->objects.size() - 1);
  return kOk;
}

// A free slot also returns kOk, so callers need to check the entry's type.
QRESULT GetMetafileObject(const MetafileState& state, uint32_t index, MetafileObject* entry) {
  if (index >= state.objects.size()) return generalErrIndexOutOfRange;
  *entry = state.objects[index];
  return kOk;
}

QRESULT SetMetafileObject(MetafileState* state, uint32_t index, const MetafileObject& entry) {
  if (index >= state->objects.size()) return generalErrIndexOutOfRange;
  state->objects[index] = entry;
  return kOk;
}

QRESULT StoreMetafileObject(MetafileState* state, uint32_t index, const MetafileObject& entry) {
  if (index >= kMetafileMaxObjects) return generalErrIndexOutOfRange;
  if (index >= state->objects.size()) {
    try {
      // Skipped slots are zeroed and thus free: storing at 5 in an empty table leaves 0 to 4 for
      // AddMetafileObject.
      state->objects.resize(index + 1, MetafileObject{});
    } catch (const std::bad_alloc&) {
      return graphicsErrMemoryError;
    }
  }
  state->objects[index] = entry;
  return kOk;
}

QRESULT DeleteMetafileObject(MetafileState* state, uint32_t index) {
  if (index >= state->objects.size()) return generalErrIndexOutOfRange;
  // The slot is marked, not erased, so that later objects keep their indexes.
  state->objects[index].type = kMetafileObjectFree;
  return kOk;
}

void SelectMetafileObject(MetafileState* state, uint32_t index) {
  if (index >= state->objects.size()) return;
  const MetafileObject& o = state->objects[index];
  switch (o.type) {
    // The payload is copied, so deleting or replacing the slot later does not affect the current
    // pen.
    case kMetafileObjectPen: state->pen = o.pen; break;
    case kMetafileObjectBrush: state->brush = o.brush; break;
    case kMetafileObjectFont: state->font = o.font; break;
    default: break;
  }
}

void ClearMetafileObjects(MetafileState* state) { state->objects.clear(); }

QRESULT PushMetafileState(MetafileState* state) {
  try {
    state->saved.push_back(state->savable);
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  return kOk;
}

void PopMetafileState(MetafileState* state) {
  // A pop without a matching push zeroes everything savable, including the window extents, instead
  // of returning to the defaults of Reset.
  if (state->saved.empty()) {
    state->savable = {};
    return;
  }
  state->savable = state->saved.back();
  state->saved.pop_back();
}

void ClearMetafileStates(MetafileState* state) { state->saved.clear(); }

}  // namespace platformlib
