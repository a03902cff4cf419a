// DXmlListFormat: the nine levels of a list of a package as the list dialogs and the numbering
// part handle them (number format, level text with placeholders, paragraph and character
// formatting per level), filled with default bullet, numbered or outline levels over the
// document defaults, or loaded from the numbering part.  DXmlListManager makes and fills them
// for the format-neutral list manager.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "word/model/DCharFormat.h"
#include "word/model/DListManagerBase.h"
#include "word/model/DParaFormat.h"

class VString;

namespace word {

class DXmlFontsPart;
class DXmlNumbersPart;
class DXmlStylesPart;

constexpr uint32_t kXmlListLevels = 9;

struct DXmlListLevel {
  uint32_t start;
  uint8_t number_format;  // 0 decimal, 1-4 Roman and letters, 5 ordinal, 23 bullet, 255 none
  uint8_t alignment;      // 0 left, 1 centre, 2 right
  uint8_t suffix;         // 0 tab, 1 space, 2 nothing
  uint8_t restart;
  char16_t* text;         // units 0 to 8 stand for the numbers of levels 0 to 8
  uint16_t text_length;
  DParaFormat* paragraph;
  DCharFormat* character;
};

class DXmlListFormat : public IListFormat {
 public:
  enum : uint32_t {
    kBullets = 0,
    kNumbered = 1,
    kOutline = 2,
    kLoaded = 3,
  };

  DXmlListFormat(const DXmlStylesPart* styles, const DXmlFontsPart* fonts, DXmlNumbersPart* numbering);
  virtual ~DXmlListFormat();
  DXmlListFormat(const DXmlListFormat&) = delete;
  DXmlListFormat& operator=(const DXmlListFormat&) = delete;

  void AddRef() override { ++references_; }
  // A count already at 0 stays 0; the release that leaves none deletes the format.
  void Release() override;
  bool IsLevelDefined(uint32_t level) override { return level < kXmlListLevels; }
  bool IsSame(IListFormat* other) override;

  // 0x737030E for a level of 9 or more.
  QRESULT GetLevelNumberFormat(uint32_t level, uint8_t* format) const;
  QRESULT GetLevelParaFormat(uint32_t level, const DParaFormat** format) const;
  QRESULT GetLevelCharFormat(uint32_t level, const DCharFormat** format) const override;
  // The number text at a level (8 when larger) for the counter: each placeholder k as level
  // k's start + counter - 1 in level k's format.
  QRESULT GetLevelText(uint32_t level, uint32_t counter, VString* text) const override;
  // 1 when all nine levels agree.
  uint32_t Equals(const DXmlListFormat& other) const;

  QRESULT InitBullets(uint32_t style);
  QRESULT InitNumbered(uint32_t style);
  QRESULT InitOutline(uint32_t style);
  QRESULT LoadFromNumbering(uint32_t numbering_id);

  uint32_t GetKind() const { return kind_; }
  uint32_t GetReferences() const { return references_; }
  uint32_t GetSourceNumberingId() const { return source_; }
  const DXmlListLevel& Level(uint32_t level) const {
    return levels_[level < kXmlListLevels ? level : kXmlListLevels - 1];
  }
  DXmlListLevel* MutableLevel(uint32_t level) { return level < kXmlListLevels ? &levels_[level] : nullptr; }
  // Replaces a level's text; 0x73703FD when it cannot be had.
  QRESULT SetLevelText(uint32_t level, const char16_t* text, uint16_t length);
  void SetKind(uint32_t kind) { kind_ = kind; }
  void SetSourceNumberingId(uint32_t id) { source_ = id; }
  // Each level's formats made (empty) when missing; 0x73703FD when they cannot be had.
  QRESULT MakeFormats();

 private:
  QRESULT InitDefaults(uint32_t kind, uint32_t style);
  void FreeLevels();

  uint32_t references_ = 1;
  uint32_t kind_ = kLoaded;
  DXmlListLevel levels_[kXmlListLevels] = {};
  uint32_t source_ = 0;
  const DXmlStylesPart* styles_;
  const DXmlFontsPart* fonts_;
  DXmlNumbersPart* numbering_;
};

class DXmlListManager : public DListManagerBase {
 public:
  DXmlListManager() = default;
  ~DXmlListManager() override = default;

  void Init(DXmlNumbersPart* numbering, const DXmlStylesPart* styles, const DXmlFontsPart* fonts);
  DXmlListFormat* CreateListFormat();

  IListFormat* CreateFormat() override { return CreateListFormat(); }
  QRESULT InitNumberedFormat(IListFormat* format, uint32_t style) override;
  QRESULT InitBulletFormat(IListFormat* format, uint32_t style) override;
  QRESULT InitOutlineFormat(IListFormat* format, uint32_t style) override;
  QRESULT InitDocumentFormat(IListFormat* format, uint16_t numbering_id) override;

 private:
  DXmlNumbersPart* numbering_ = nullptr;
  const DXmlStylesPart* styles_ = nullptr;
  const DXmlFontsPart* fonts_ = nullptr;
};

}  // namespace word
