// DPDFInterpreter: the page engine.  It pulls a page's operations from the document, keeps
// the graphics and text state, and turns the operations into text items of the page's layout
// info and into display items (text runs, images, paths) handed out in batches, at the
// viewer's resolution (144 pixels per inch: 2 device pixels per PDF unit).
#pragma once

#include <cstdint>

#include "common/DGrowRecordArray.h"
#include "common/DLinkedList.h"
#include "host/system/System.h"
#include "pdf/viewer/IPageEngine.h"
#include "pdf/viewer/PDFPageItems.h"

class DListenerRegistry;
class ICanvas;


namespace pdf {

struct TextArrayList;

class DPDFDocument;
class DPDFFont;
class DPageLayoutInfo;
class DPageProgressBar;

using MemoryStatusProc = void (*)(MEMORYSTATUS* status);

// The text methods use its matrices as six floats: four for scale and turn, then the shift in the
// last two. The current matrix is applied after the text matrix.
struct DPDFGraphicsState {
  float ctm[6];
  float tm[6];
  // Start of the current text line. ShowTextNextLine moves this one and copies it to tm, while
  // showing text advances tm only, so the next line still begins at the margin.
  float tlm[6];
  float tc;
  float tw;
  float tz;
  float tl;
  // Position in the interpreter's fonts_ list, not a font pointer. With -1, or an index past the
  // end of the list, ShowText leaves the text out.
  int32_t font_index;
  float tfs;
  float ts;
  float dash_phase;
  float line_width;
  int32_t line_cap;
  int32_t line_join;
  float miter_limit;
  QColor stroke;
  QColor fill;
};

class DPDFInterpreter : public IPageEngine {
 public:
  // Bounds that keep hostile content within memory: saved states, segments of one path and
  // width-scale cache entries beyond these are not kept.
  static constexpr uint32_t kMaxSavedStates = 4096;
  static constexpr uint32_t kMaxPathSegments = 1u << 17;
  static constexpr uint32_t kMaxWidthScales = 512;

  DPDFInterpreter();
  ~DPDFInterpreter() override;
  DPDFInterpreter(const DPDFInterpreter&) = delete;
  DPDFInterpreter& operator=(const DPDFInterpreter&) = delete;

  QRESULT Init(DPDFDocument* document, ICanvas* canvas, uint32_t resolution,
               DListenerRegistry* registry);
  // The word-wrap steps (borrowed); without them a word-wrap layout has no laid-out items.
  void SetWrapStep(IPageWrapStep* wrap) { wrap_ = wrap; }
  // Where memory status comes from (GlobalMemoryStatus unless set).
  void SetMemoryStatusProc(MemoryStatusProc proc) {
    memory_status_ = proc;
    memory_read_ = 0;
  }

  QRESULT LayoutPage(const PDFViewKey* key, DPageLayoutInfo** layout) override;
  QRESULT GetDisplayItems(const PDFViewKey* key, DPDFDisplayList** items) override;
  QRESULT GetNextLayoutItem(const PDFViewKey* key, DPDFDisplayItem* item) override;
  QRESULT OnLowMemory(uint8_t alert) override;

  QRESULT Execute(const uintptr_t* record);

  // ShowTextNextLine passes the same array as m2 and out, so the product has to be worked out
  // before out is written.
  static void MultiplyMatrix(const float* m1, const float* m2, float* out);
  static void TransformPoint(float x, float y, const float* m, float* ox, float* oy);
  void TransformToDevice(int32_t x, int32_t y, int32_t* dx, int32_t* dy) const;
  void RotatePoint(int32_t x, int32_t y, int32_t* rx, int32_t* ry) const;

  // Text and images.
  QRESULT SelectFont(float size, DPDFFont* font);
  // Takes over bytes, which must come from new[], and frees them on success and failure alike.
  QRESULT ShowText(uint8_t* bytes, uint32_t count);
  // Consumes the list, its item array and its strings, even when one of the strings fails.
  QRESULT ShowTextArray(TextArrayList* list);
  QRESULT ShowTextNextLine(uint8_t* bytes, uint32_t count);
  // Leaves the canvas with another font and zero spacing after measuring, so callers select their
  // font and spacing afterwards.
  QRESULT GetWidthScale(DPDFFont* font, int32_t height, float hs, float* scale);
  // Takes over the caller's reference to the image: it goes to the display item or is released.
  QRESULT DrawXObject(IPDFImageStream* image);

  const DPDFGraphicsState* State() const { return state_; }
  bool Degraded() const { return degraded_ != 0; }
  bool PageReadComplete() const { return page_read_complete_ != 0; }
  uint32_t WidthScaleCount() const { return width_scales_.Count(); }
  DPageProgressBar* ProgressBar() const { return progress_; }

 private:
  // One measured scale, found again by font height and font name. The entry holds its own
  // reference to the font, because the name is read through it at each lookup.
  struct WidthScaleEntry {
    DPDFFont* font;
    int32_t height;
    float scale;
  };

  QRESULT BeginPage(uint32_t page_number);
  QRESULT SetUpPageGeometry(uint32_t page_number);
  void SetPageMatrix();
  void SetLayoutExtent();
  QRESULT ReadWholePage(uint32_t page_number);
  QRESULT CheckMemory(uint32_t mode);
  QRESULT EndPass(QRESULT result);
  void ReadMemory(MEMORYSTATUS* status) const;
  void ResetPass();
  void ReleaseFonts();
  void ReleaseDisplayItems();
  void DiscardPath();
  void FreeBuffer(DGrowRecordArray* buffer, uint32_t from);
  QRESULT AppendItem(const DPDFDisplayItem& item);
  static void NewGraphicsState(DPDFGraphicsState* state);
  void SaveState();
  void RestoreState();
  void SetColor(bool stroking, uint32_t kind, const float* values);
  QRESULT PathBegin(int32_t x, int32_t y);
  QRESULT PathSegment(int32_t kind, const int32_t* points);
  QRESULT PathRect(int32_t x, int32_t y, int32_t w, int32_t h);
  void PathClose();
  void CloseSegments(DPDFSegmentList* segments);
  void GrowBox(int32_t x, int32_t y);
  QRESULT Paint(int32_t paint, int32_t non_zero, bool close);
  QRESULT AppendSubpath();
  bool QuarterTurn() const;
  QRESULT SelectDeviceFont(DPDFFont* font, int32_t height, float scale);
  QRESULT MeasureCharacter(char16_t character, int32_t* width);
  uint32_t ContentSize();
  uint32_t ContentPosition();

  DPDFDocument* document_ = nullptr;
  ICanvas* canvas_ = nullptr;
  // While this is 0, shown text is also added to the layout info. Once it is set, running the
  // operations again yields display items without adding the same text twice.
  uint8_t page_read_complete_ = 0;
  // When 0, operations run for their effects only: text still advances the text matrix, but no
  // display items are made and images are released.
  uint8_t collect_ = 0;
  uint32_t current_page_ = 0;
  PDFViewKey wrap_key_{};
  uint8_t wrap_key_valid_ = 0;
  IPageWrapStep* wrap_ = nullptr;
  uint32_t layout_counter_ = 0;
  DPageLayoutInfo* layout_ = nullptr;
  uint8_t degraded_ = 0;
  DListenerRegistry* registry_ = nullptr;
  DPageProgressBar* progress_ = nullptr;
  DGrowRecordArray operations_{100, 100};
  uint32_t read_position_ = 0;
  uint8_t content_started_ = 0;
  uint32_t per_read_ = 100;
  DPDFDisplayList items_;
  uint32_t batch_limit_ = 40;
  DPDFDisplayItem pending_{};
  uint8_t pending_set_ = 0;
  uint8_t item_added_ = 0;
  uint8_t alert_allowed_ = 1;
  // The text and image methods read through this without a null check, so a state must exist
  // before an operation runs.
  DPDFGraphicsState* state_ = nullptr;
  DLinkedList<DPDFGraphicsState*> saved_;
  uint32_t skipped_saves_ = 0;
  float resolution_ = 144.0f;
  // Device pixels per PDF unit: 144 / 72 = 2.
  float page_scale_ = 2.0f;
  QRect box_{};
  // Degrees in quarter turns of either sign, so 90 and -270 are handled alike. Text and images
  // treat other values as an upright page.
  int32_t rotation_ = 0;
  uint32_t stroke_kind_ = 0;
  uint32_t fill_kind_ = 0;
  int32_t point_x_ = 0;
  int32_t point_y_ = 0;
  DPDFPath* path_ = nullptr;
  DPDFSubpath* subpath_ = nullptr;
  uint32_t path_segments_ = 0;
  // Each entry added by SelectFont holds a reference. Graphics states refer to fonts by position,
  // so entries must not be removed or reordered while a state still uses them.
  DLinkedList<DPDFFont*> fonts_;
  DLinkedList<WidthScaleEntry> width_scales_;
  MemoryStatusProc memory_status_ = nullptr;
  static constexpr DWORD kMemoryReadInterval = 8;
  uint8_t memory_read_ = 0;
  DWORD memory_read_at_ = 0;
  uint64_t available_ = 0;
};

}  // namespace pdf
