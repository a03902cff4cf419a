// DXmlListFormat: the nine levels of a list of a package as the list dialogs and the numbering
// part handle them (number format, level text with placeholders, paragraph and character
// formatting per level), made from default levels or loaded from the numbering part.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"

namespace word {

class DXmlFontsPart;
class DXmlNumbersPart;
class DXmlStylesPart;

constexpr uint32_t kListLevels = 9;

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

class DXmlListFormat {
 public:
  enum : uint32_t {
    kBullets = 0,
    kNumbered = 1,
    kOutline = 2,
    kLoaded = 3,
  };

  DXmlListFormat(const DXmlStylesPart* styles, const DXmlFontsPart* fonts, DXmlNumbersPart* numbering);
  ~DXmlListFormat();
  DXmlListFormat(const DXmlListFormat&) = delete;
  DXmlListFormat& operator=(const DXmlListFormat&) = delete;

  uint32_t AddRef() { return ++references_; }
  uint32_t Release();

  uint32_t GetKind() const { return kind_; }
  uint32_t GetSourceNumberingId() const { return source_; }
  const DXmlListLevel& Level(uint32_t level) const { return levels_[level < kListLevels ? level : kListLevels - 1]; }
  // Replaces a level's text (units as Level() holds them); 0x73703FD when it cannot be had.
  QRESULT SetLevelText(uint32_t level, const char16_t* text, uint16_t length);
  DXmlListLevel* MutableLevel(uint32_t level) { return level < kListLevels ? &levels_[level] : nullptr; }
  void SetKind(uint32_t kind) { kind_ = kind; }
  void SetSourceNumberingId(uint32_t id) { source_ = id; }
  // Each level's formats made (empty) when missing; 0x73703FD when they cannot be had.
  QRESULT MakeFormats();

 private:
  void FreeLevels();

  uint32_t references_ = 1;
  uint32_t kind_ = kLoaded;
  DXmlListLevel levels_[kListLevels] = {};
  uint32_t source_ = 0;
  const DXmlStylesPart* styles_;
  const DXmlFontsPart* fonts_;
  DXmlNumbersPart* numbering_;
};

}  // namespace word
