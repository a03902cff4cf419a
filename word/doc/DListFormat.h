// List formats of binary documents: DListFormatWord, the nine levels of one list as the view
// and the paragraph dialogs see them (number format, start, alignment, level text, the
// paragraph and character formats of each level) with the number text of a paragraph; and
// DListManagerWord, which creates, fills and loads them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/ResultCode.h"
#include "word/doc/DListTables.h"
#include "word/model/DCharFormat.h"
#include "word/model/DListManagerBase.h"
#include "word/model/DParaFormat.h"

class VString;

namespace word {

class DByteCache;

// What converts between a list level's modifier lists and its formats (the binary model).
class IListInfoProvider {
 public:
  virtual QRESULT GetParaFormatOfModifiers(const uint8_t* grpprl, uint32_t length,
                                           DParaFormat* format) = 0;
  virtual QRESULT GetCharFormatOfModifiers(const uint8_t* grpprl, uint32_t length,
                                           DCharFormat* format) = 0;
  // At most capacity bytes; length gets the bytes written.
  virtual QRESULT GetModifiersOfCharFormat(const DCharFormat& format, uint8_t* grpprl,
                                           uint32_t capacity, uint32_t* length) = 0;
  virtual QRESULT GetModifiersOfParaFormat(const DParaFormat& format, uint8_t* grpprl,
                                           uint32_t capacity, uint32_t* length) = 0;

 protected:
  ~IListInfoProvider() = default;
};

// List kinds.
enum : uint32_t {
  kListKindBulleted = 0,
  kListKindNumbered = 1,
  kListKindOutline = 2,
  kListKindNotSet = 3,
};

constexpr uint32_t kListLevels = 9;
constexpr uint8_t kNfcBullet = 23;
constexpr uint32_t kMaxLevelChpx = 255;
constexpr uint32_t kMaxLevelPapx = 488;

class DListFormatWord : public IListFormat {
 public:
  struct Level {
    DLevelRecord record;
    std::unique_ptr<DParaFormat> para;
    std::unique_ptr<DCharFormat> chars;
  };

  DListFormatWord();
  virtual ~DListFormatWord();
  DListFormatWord(const DListFormatWord&) = delete;
  DListFormatWord& operator=(const DListFormatWord&) = delete;

  // The reference count starts at 1; the release to 0 deletes the object.
  void AddRef() override;
  void Release() override;
  bool IsLevelDefined(uint32_t level) override { return level < levels_.size(); }
  bool IsSame(IListFormat* other) override;

  QRESULT GetNumberFormat(uint32_t level, uint8_t* nfc) const;
  // 1 when both hold as many levels, each with the same start, format, alignment, follow
  // character, text and modifier lists (fNoRestart and the level style aside).
  uint32_t IsEqual(const DListFormatWord& other) const;
  // The number text of a paragraph at a level (clamped to 8) whose number is n: the level
  // text with every placeholder c replaced by iStartAt(c) + n - 1 in level c's format.
  QRESULT GetNumberText(uint32_t level, uint32_t n, VString* text) const;
  QRESULT GetLevelParagraphFormat(uint32_t level, const DParaFormat** format) const;
  QRESULT GetLevelCharacterFormat(uint32_t level, const DCharFormat** format) const;
  QRESULT GetLevelText(uint32_t level, uint32_t counter, VString* text) const override {
    return GetNumberText(level, counter, text);
  }
  QRESULT GetLevelCharFormat(uint32_t level, const DCharFormat** format) const override {
    return GetLevelCharacterFormat(level, format);
  }
  uint32_t GetListKind() const { return kind_; }
  void SetListKind(uint32_t kind) { kind_ = kind; }

  // Nine LVLs from the cache's cursor.
  QRESULT LoadLevels(DByteCache* cache);
  QRESULT GetLevelStyle(uint32_t level, uint16_t* style) const;
  QRESULT SetLevelStyle(uint32_t level, uint16_t style);
  QRESULT ConvertGrpprlsToFormats(IListInfoProvider* provider);
  QRESULT ConvertFormatsToGrpprls(IListInfoProvider* provider);
  // Every level as an LVL: into bytes, or inserted at the cache's cursor.
  QRESULT EncodeLevels(std::vector<uint8_t>* bytes) const;
  QRESULT WriteLevels(DByteCache* cache) const;

  uint32_t GetLevelCount() const { return static_cast<uint32_t>(levels_.size()); }
  Level* GetLevel(uint32_t level) { return level < levels_.size() ? levels_[level].get() : nullptr; }
  // A new level record at the end; null when memory is short.
  Level* AddLevel();

 private:
  uint32_t references_ = 1;
  uint32_t kind_ = kListKindNotSet;
  std::vector<std::unique_ptr<Level>> levels_;
};

class DListManagerWord : public DListManagerBase {
 public:
  DListManagerWord() = default;
  ~DListManagerWord() override = default;

  QRESULT Init(DLfo* overrides, DLst* lists, DLvl* levels, uint32_t document_base,
               IListInfoProvider* provider);

  DListFormatWord* CreateListFormat();
  QRESULT BuildNumberedList(DListFormatWord* format, uint32_t style);
  QRESULT BuildBulletedList(DListFormatWord* format, uint32_t style);
  QRESULT BuildOutlineList(DListFormatWord* format, uint32_t style);
  // The nine levels of the list of an override (without the override's own levels), their
  // styles and formats.
  QRESULT LoadListFormat(DListFormatWord* format, uint32_t ilfo);

  IListFormat* CreateFormat() override { return CreateListFormat(); }
  QRESULT InitNumberedFormat(IListFormat* format, uint32_t style) override;
  QRESULT InitBulletFormat(IListFormat* format, uint32_t style) override;
  QRESULT InitOutlineFormat(IListFormat* format, uint32_t style) override;
  QRESULT InitDocumentFormat(IListFormat* format, uint16_t list_value) override;

 private:
  QRESULT BuildDefaultList(DListFormatWord* format, uint32_t style, uint32_t kind);

  DLfo* overrides_ = nullptr;
  DLst* lists_ = nullptr;
  DLvl* levels_ = nullptr;
  uint32_t document_base_ = 0;
  IListInfoProvider* provider_ = nullptr;
};

}  // namespace word
