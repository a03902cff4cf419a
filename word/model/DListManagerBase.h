// IListManager: the list formats offered where the user picks or inspects a list: three galleries
// of five formats and the distinct list formats the document uses.  DListManagerBase does what
// does not depend on the file format; the format's manager creates and fills the formats.
#pragma once
#include <cstdint>

#include "common/DItemList.h"
#include "common/ResultCode.h"

class VString;

namespace word {

class DCharFormat;
class DLvc;

// A list format (up to nine levels), made by the format model; created with one reference.
class IListFormat {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual bool IsLevelDefined(uint32_t level) = 0;
  virtual bool IsSame(IListFormat* other) = 0;
  // The level's text (level 8 when larger) with each number placeholder filled for the
  // counter, as a paragraph numbered counter at that level shows it.
  virtual QRESULT GetLevelText(uint32_t level, uint32_t counter, VString* text) const = 0;
  // The level's character format, which the list format keeps (null when it has none).
  virtual QRESULT GetLevelCharFormat(uint32_t level, const DCharFormat** format) const = 0;

 protected:
  ~IListFormat() = default;
};

// Kinds of list managers' items.
enum : uint32_t {
  kListGalleryBullet = 0,
  kListGalleryNumbered = 1,
  kListGalleryOutline = 2,
  kListDocumentFormats = 3,
};
constexpr uint32_t kListGallerySize = 5;

class IListManager {
 public:
  virtual ~IListManager() = default;
  virtual QRESULT GetCount(uint32_t kind, uint32_t* count) = 0;
  virtual QRESULT GetItem(uint32_t kind, uint32_t index, IListFormat** format) = 0;
  virtual QRESULT CreateItem(uint32_t numbered, IListFormat** format) = 0;
};

class DListManagerBase : public IListManager {
 public:
  DListManagerBase() = default;
  ~DListManagerBase() override;
  DListManagerBase(const DListManagerBase&) = delete;
  DListManagerBase& operator=(const DListManagerBase&) = delete;

  QRESULT GetCount(uint32_t kind, uint32_t* count) override;
  QRESULT GetItem(uint32_t kind, uint32_t index, IListFormat** format) override;
  QRESULT CreateItem(uint32_t numbered, IListFormat** format) override;
  // Filled by the format's manager.
  virtual IListFormat* CreateFormat() = 0;
  virtual QRESULT InitNumberedFormat(IListFormat* format, uint32_t style) = 0;
  virtual QRESULT InitBulletFormat(IListFormat* format, uint32_t style) = 0;
  virtual QRESULT InitOutlineFormat(IListFormat* format, uint32_t style) = 0;
  virtual QRESULT InitDocumentFormat(IListFormat* format, uint16_t list_value) = 0;

  QRESULT CreateFormatForValue(uint16_t list_value, IListFormat** format);
  QRESULT FindEquivalentFormat(IListFormat* format, bool* found);
  void SetLevelCache(DLvc* levels) { levels_ = levels; }

 protected:
  // Collects document formats until one stands at the index; format (optional) gets the last
  // one appended when it does, else null.
  QRESULT EnsureDocumentFormats(uint32_t index, IListFormat** format);

 private:
  QRESULT CreateGalleryFormat(uint32_t kind, uint32_t style, IListFormat** format);
  DLvc* levels_ = nullptr;
  bool values_collected_ = false;
  DItemList list_values_;
  uint32_t next_value_ = 0;
  DItemList document_formats_;
};

}  // namespace word
