// The office-art records of a document's drawing block (MS-ODRAW) as a tree of record objects
// rooted in DEscherLayer.  The tree keeps where each known record's data lies and its header;
// shape ids, properties, anchors and blip offsets are read from the byte cache when asked.
// Records are never written back.
#pragma once
#include <cstdint>

#include "common/DItemList.h"
#include "common/ResultCode.h"
#include "word/doc/DocErrors.h"

namespace word {

class DByteCache;

// docErrNoShape (DocErrors.h): a drawing record whose data runs past the end of its stream,
// or no shape of a sought id.
// No further record in a container (ends parsing without error).
constexpr QRESULT docErrNoFurtherRecord = 0x07370326;

enum : uint16_t {
  kRecordDggContainer = 0xF000,
  kRecordBstoreContainer = 0xF001,
  kRecordDgContainer = 0xF002,
  kRecordSpgrContainer = 0xF003,
  kRecordSpContainer = 0xF004,
  kRecordBse = 0xF007,
  kRecordSp = 0xF00A,
  kRecordOpt = 0xF00B,
  kRecordClientTextbox = 0xF00D,
  kRecordChildAnchor = 0xF00F,
};

constexpr uint16_t kBlipProperty = 0x104;
constexpr uint32_t kRecordHeaderSize = 8;
// Containers nest at most this deep; deeper ones are skipped with their contents.
constexpr uint32_t kMaximumRecordDepth = 16;

// x, y, width, height.
struct DRect32 {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// A shape anchor of the document (FSPA), in the plex element's memory form.
struct DShapeAnchor {
  uint32_t shape_id = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  uint16_t flags = 0;
  uint32_t textboxes = 0;
};
constexpr uint32_t kShapeAnchorMemorySize = 28;
void ReadShapeAnchor(const uint8_t* element, DShapeAnchor* anchor);
void WriteShapeAnchor(const DShapeAnchor& anchor, uint8_t* element);

class DShape {
 public:
  DShape() = default;
  virtual ~DShape() = default;
  DShape(const DShape&) = delete;
  DShape& operator=(const DShape&) = delete;
  // header: the first header word (version, instance, type); length: the data's length.
  virtual QRESULT Init(DByteCache* cache, uint32_t offset, uint32_t depth, uint32_t header,
                       uint32_t length);

  uint16_t GetType() const { return static_cast<uint16_t>(header_ >> 16); }
  uint16_t GetInstance() const { return static_cast<uint16_t>((header_ >> 4) & 0xFFF); }
  uint32_t GetOffset() const { return offset_; }
  uint32_t GetLength() const { return length_; }
  uint32_t GetDepth() const { return depth_; }

 protected:
  // Reads a 32-bit word at an offset inside the record's data (0x7370325 past its end).
  QRESULT ReadDataWord(uint32_t at, uint32_t* value) const;
  DByteCache* cache_ = nullptr;
  uint32_t offset_ = 0x7FFF7FFF;
  uint32_t header_ = 0;
  uint32_t length_ = 0;
  uint32_t depth_ = 0;
};

class DOPTShape : public DShape {
 public:
  // The value of the blip-index property among the instance-many (id, value) entries.
  virtual QRESULT FindBlipProperty(uint8_t* found, uint32_t* value);
};

class DBSEShape : public DShape {
 public:
  // The word 36 bytes into the data: the header of the blip stored in the record.
  virtual QRESULT GetEmbeddedBlipHeader(uint32_t* word);
  // foDelay: where the blip's data lies in the document stream.
  QRESULT GetDelayOffset(uint32_t* offset);
};

class DChildAnchorShape : public DShape {
 public:
  // left, top, right, bottom.
  QRESULT ReadBounds(int32_t* bounds);
};

class DSpShape : public DShape {
 public:
  virtual QRESULT GetShapeId(uint32_t* id);

 private:
  uint32_t shape_id_ = 0x7FFF7FFF;
};

class DContainer : public DShape {
 public:
  ~DContainer() override;
  QRESULT Init(DByteCache* cache, uint32_t offset, uint32_t depth, uint32_t header,
               uint32_t length) override;
  // A group or a shape container of that shape id (a match on a group's first shape
  // container gives the group); null when none is found.
  virtual QRESULT FindShape(uint32_t shape_id, DContainer** record);

  uint32_t GetChildCount() const { return children_.Count(); }
  DShape* GetChild(uint32_t index);
  // Whether a container of depth d takes a record of the type.
  static bool Accepts(uint32_t depth, uint16_t type);

 protected:
  DItemList children_;

 private:
  // The next record header at the cursor (docErrNoFurtherRecord at the end).
  QRESULT ReadNextHeader(uint32_t* cursor, uint32_t end, uint32_t stream_end, uint32_t* header,
                         uint32_t* length);
  static DShape* CreateRecord(uint16_t type);
};

class DCommonContainer : public DContainer {};

class DSpContainer : public DCommonContainer {
 public:
  virtual QRESULT GetBlipRef(uint8_t* found, uint32_t* value);
  virtual QRESULT HasTextbox(uint8_t* flag);
  virtual QRESULT GetTextboxShapeId(uint32_t* id);
  virtual QRESULT GetChildAnchor(DRect32* rect);
  // 0x7370325 when the container holds no shape record.
  virtual QRESULT GetShapeId(uint32_t* id);

 private:
  uint32_t shape_id_ = 0x7FFF7FFF;
};

class DSpgrContainer : public DCommonContainer {
 public:
  virtual QRESULT GetBlipRef(uint8_t* found, uint32_t* value);
  virtual QRESULT IsTextboxGroup(uint8_t* flag);
  virtual QRESULT GetTextboxShapeId(uint32_t* id);
  virtual QRESULT GetPictureAnchor(DRect32* rect);
};

class DBstoreContainer : public DContainer {
 public:
  // index counts from 1 over the store's BSE records; 0x7FFF7FFF when there is none.
  virtual QRESULT GetBlipOffset(uint32_t index, uint32_t* offset);
};

class DDggContainer : public DContainer {
 public:
  virtual QRESULT GetBlipOffset(uint32_t index, uint32_t* offset);
};

class DDgContainer : public DContainer {};

class DEscherLayer : public DContainer {
 public:
  QRESULT FindShape(uint32_t shape_id, DContainer** record) override;
  virtual QRESULT GetBlipOffset(uint32_t index, uint32_t* offset);
  virtual QRESULT GetBlipIndexOfShape(uint32_t shape_id, uint32_t* index);
  virtual QRESULT GetAnchorRect(const DShapeAnchor& anchor, DRect32* rect);
  virtual QRESULT FindEmbeddedBlipHeader(uint32_t* word);
};

}  // namespace word
