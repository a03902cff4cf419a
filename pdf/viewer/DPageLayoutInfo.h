// DPageLayoutInfo: one page as the viewer lays it out.  The source side holds the page's text
// runs in content order, clipped to the page extent; the laid-out side what the page wrapper
// made of them (text, frame paths, scale items) in drawing order.  Characters share one text
// buffer; fonts, styles and path attributes are stored once per distinct value and referred
// to by 16-bit indexes.
#pragma once

#include <cstdint>

#include "pdf/viewer/DChunkedRecordList.h"
#include "pdf/viewer/IPageLayoutInfo.h"

namespace pdf {

class DPageLayoutInfo : public IPageLayoutInfo {
 public:
  // Stored text item, six words.
  struct StoredText {
    uint16_t start;
    uint16_t count;
    int32_t x;
    int32_t top;
    int32_t width;
    int32_t height;
    uint16_t font;
    uint16_t style;
  };
  struct StoredPath {
    QRect box;
    DPDFSubpathList* subpaths;
    uint32_t attributes;
  };
  struct StoredImage {
    int32_t words[5];
  };
  struct OrderEntry {
    int32_t kind;
    uint32_t index;
  };

  DPageLayoutInfo();
  ~DPageLayoutInfo() override;
  DPageLayoutInfo(const DPageLayoutInfo&) = delete;
  DPageLayoutInfo& operator=(const DPageLayoutInfo&) = delete;

  QRESULT GetExtent(QRect* extent) override;
  QRESULT GetSourceItem(uint32_t index, DPDFDisplayItem* item) override;
  uint32_t GetSourceItemCount() override;
  QRESULT GetLaidOutBounds(QRect* bounds) override;
  uint32_t GetLaidOutItemCount() override;
  QRESULT GetLaidOutItem(uint32_t index, DPDFDisplayItem* item) override;

  QRESULT Init();
  int32_t AddRef() { return ++reference_count_; }
  int32_t Release();
  QRESULT SetExtent(int32_t x, int32_t y, int32_t width, int32_t height);
  QRESULT SetLaidOutBounds(int32_t x, int32_t y, int32_t width, int32_t height);
  QRESULT AddSourceText(const char16_t* characters, uint32_t count, int32_t x, int32_t top,
                        int32_t width, int32_t height, DPDFFont* font,
                        const DPDFTextStyle* style);
  // The characters are already in the text buffer (the wrapper refers to source runs).
  QRESULT AddLaidOutText(const char16_t* characters, uint32_t count, int32_t x, int32_t top,
                         int32_t width, int32_t height, DPDFFont* font,
                         const DPDFTextStyle* style);
  // Takes over the path's subpaths and dash list.
  QRESULT AddLaidOutPath(DPDFPath* path);
  QRESULT AddScaleItem(const DPDFScaleItem* scale);
  void EmptyLaidOut();
  void EmptyAll();
  void EmptyAllAndFreeText();

  const char16_t* TextBuffer() const { return text_; }
  uint32_t TextCapacity() const { return capacity_; }
  uint32_t TextUsed() const { return used_; }
  uint32_t SourceFontCount() const { return source_.fonts.Count(); }
  uint32_t SourceStyleCount() const { return source_.styles.Count(); }
  uint32_t LaidOutAttributeCount() const { return laid_.attributes.Count(); }

 private:
  struct Side {
    DChunkedRecordList<DPDFFont*> fonts;
    DChunkedRecordList<DPDFTextStyle> styles;
    DChunkedRecordList<StoredText> texts;
    DChunkedRecordList<StoredPath> paths;
    DChunkedRecordList<DPDFPathAttributes> attributes;
    DChunkedRecordList<StoredImage> images;
    DChunkedRecordList<OrderEntry> order;
    void Empty();
  };

  static QRESULT FindOrAddFont(DChunkedRecordList<DPDFFont*>* fonts, DPDFFont* font,
                               uint16_t* index);
  static QRESULT FindOrAddStyle(DChunkedRecordList<DPDFTextStyle>* styles,
                                const DPDFTextStyle* style, uint16_t* index);
  QRESULT AddText(Side* side, uint32_t start, uint32_t count, int32_t x, int32_t top,
                  int32_t width, int32_t height, DPDFFont* font, const DPDFTextStyle* style);
  QRESULT ExpandItem(Side* side, uint32_t index, DPDFDisplayItem* item);
  QRESULT GrowText(uint32_t count);

  int32_t reference_count_ = 1;
  QRect extent_{};
  char16_t* text_ = nullptr;
  uint16_t used_ = 0;
  uint16_t capacity_ = 0;
  uint16_t growth_ = 500;
  Side source_;
  QRect laid_bounds_{};
  Side laid_;
  DChunkedRecordList<DPDFScaleItem> scales_;
};

}  // namespace pdf
