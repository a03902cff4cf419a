/*
 * Holds the levels of a list in memory and moves them between the document's tables, the default
 * galleries and the format objects used for editing. Each level has two forms: a record with the
 * raw modifier bytes, and a paragraph and character format. Loading fills the records and then
 * derives the formats; default lists start from the formats, and ConvertFormatsToGrpprls must run
 * before their formatting is encoded. Encoding reads the records alone, so changes to the formats
 * have to be converted back first. The manager drives this through table pointers given to Init,
 * and its modifier provider is optional.
 */
#include "word/doc/DListFormat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DByteCache.h"
#include "word/model/ListNumbers.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- Default levels of the galleries, from the model base's tables.

struct DefaultLevel {
  // Characters 0 to 8 in the text are placeholders for the numbers of levels, not text to show;
  // BuildDefaultList copies it unchanged into the level record.
  std::u16string text;
  uint8_t nfc = 0;
  uint8_t jc = 0;
  DParaFormat para;
  DCharFormat chars;
};

// Any kind other than numbered or bulleted is treated as an outline. Numbered lists get no
// character format from the gallery, so d->chars stays as constructed, and bullets keep the left
// alignment set here.
QRESULT GetDefaultLevel(uint32_t kind, uint32_t style, uint32_t level, DefaultLevel* d) {
  char16_t text[kDefaultLevelTextSize] = {};
  uint32_t length = 0;
  int32_t nfc = kNumberDecimal;
  uint8_t jc = kLevelAlignLeft;
  QRESULT result = kOk;
  if (kind == kListKindNumbered) {
    result = DefaultNumberLevelText(style, level, &nfc, &jc, text, &length);
    if (result == kOk) result = DefaultNumberLevelIndent(style, level, &d->para);
  } else if (kind == kListKindBulleted) {
    nfc = kNumberBullet;
    result = DefaultBulletLevelText(style, level, text, &length);
    if (result == kOk) result = DefaultBulletLevelFormat(style, level, &d->para, &d->chars);
  } else {
    result = DefaultOutlineLevelText(style, level, &nfc, &jc, text, &length);
    if (result == kOk) result = DefaultOutlineLevelFormat(style, level, &d->para, &d->chars);
  }
  if (result != kOk) return result;
  // The reported length is capped at the buffer's size, so the copy cannot run past it.
  d->text.assign(text, std::min<uint32_t>(length, kDefaultLevelTextSize));
  d->nfc = static_cast<uint8_t>(nfc);
  d->jc = jc;
  return kOk;
}

}  // namespace

// ---- DListFormatWord ----

DListFormatWord::DListFormatWord() = default;
DListFormatWord::~DListFormatWord() = default;

void DListFormatWord::AddRef() { ++references_; }

// The release that brings the count to zero deletes the object, so the caller must not touch it
// afterwards. A release at zero is ignored.
void DListFormatWord::Release() {
  if (references_ == 0) return;
  if (--references_ == 0) delete this;
}

// Null, or a format of another class, compares as different.
bool DListFormatWord::IsSame(IListFormat* other) {
  auto* word_format = dynamic_cast<DListFormatWord*>(other);
  return word_format != nullptr && IsEqual(*word_format) == 1;
}

// The list owns the level and the returned pointer is borrowed. It stays valid while further
// levels are added, as the container moves the owning pointers and not the levels. Null means out
// of memory, with the list unchanged.
DListFormatWord::Level* DListFormatWord::AddLevel() {
  std::unique_ptr<Level> level(new (std::nothrow) Level());
  if (level == nullptr) return nullptr;
  try {
    levels_.push_back(std::move(level));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return levels_.back().get();
}

QRESULT DListFormatWord::GetNumberFormat(uint32_t level, uint8_t* nfc) const {
  // Passing null for nfc makes this a plain test of whether the level exists; the getters below
  // work the same way.
  if (level >= levels_.size()) return generalErrIndexOutOfRange;
  if (nfc != nullptr) *nfc = levels_[level]->record.nfc;
  return kOk;
}

// Compares the records, not the format objects, so an edited format counts only after
// ConvertFormatsToGrpprls. The linked style is not compared.
uint32_t DListFormatWord::IsEqual(const DListFormatWord& other) const {
  if (levels_.size() != other.levels_.size()) return 0;
  for (size_t i = 0; i < levels_.size(); ++i) {
    const DLevelRecord& a = levels_[i]->record;
    const DLevelRecord& b = other.levels_[i]->record;
    if (a.start_at != b.start_at || a.nfc != b.nfc || a.jc != b.jc || a.follow != b.follow ||
        a.text != b.text || a.chpx != b.chpx || a.papx != b.papx) {
      return 0;
    }
  }
  return 1;
}

// Builds the visible label by copying the level's text and replacing the placeholders with
// numbers. On a failure part way, the text already appended stays in the string.
QRESULT DListFormatWord::GetNumberText(uint32_t level, uint32_t n, VString* text) const {
  if (text == nullptr) return modelErrOutOfMemory;
  // Levels past the ninth use the ninth one's text; the check below then fails if the list has
  // fewer levels.
  if (level > 8) level = 8;
  text->Clear();
  if (level >= levels_.size()) return generalErrIndexOutOfRange;
  const DLevelRecord& record = levels_[level]->record;
  for (char16_t c : record.text) {
    QRESULT result = kOk;
    // Bullet characters in the private range 0xF000 to 0xF0FF are reduced to their low byte:
    // 0xF0B7 becomes 0xB7.
    if (record.nfc == kNfcBullet && (c & 0xFF00) == 0xF000) c = static_cast<char16_t>(c & 0xFF);
    if (c > 8) {
      result = text->AppendWideChar(static_cast<WCHAR>(c), kVStringUtf16LE);
    } else if (c < levels_.size()) {
      // The character is itself the index of the level whose number format and start value apply.
      // A placeholder for a level the list doesn't have adds nothing.
      const DLevelRecord& placeholder = levels_[c]->record;
      const int32_t nfc = placeholder.nfc == 0xFF ? -1 : placeholder.nfc;
      // The count n begins at 1, so the first item shows the start value itself: with start_at 5,
      // n = 1 gives 5 and n = 2 gives 6.
      result = FormatListNumber(placeholder.start_at + n - 1, nfc, text);
    }
    if (result != kOk) return result;
  }
  return kOk;
}

// The pointer is borrowed from the level. It is null until the formats have been built, and the
// next ConvertGrpprlsToFormats replaces the object behind it, so don't keep it across that call.
QRESULT DListFormatWord::GetLevelParagraphFormat(uint32_t level, const DParaFormat** format) const {
  if (level >= levels_.size()) return generalErrIndexOutOfRange;
  if (format != nullptr) *format = levels_[level]->para.get();
  return kOk;
}

QRESULT DListFormatWord::GetLevelCharacterFormat(uint32_t level, const DCharFormat** format) const {
  if (level >= levels_.size()) return generalErrIndexOutOfRange;
  if (format != nullptr) *format = levels_[level]->chars.get();
  return kOk;
}

// Reads kListLevels levels one after another from the cache's current position, so the caller must
// first seek to level 0. Levels are appended, so the format should be empty beforehand. After a
// failure the levels added so far remain, including the one being read.
QRESULT DListFormatWord::LoadLevels(DByteCache* cache) {
  if (cache == nullptr) return generalErrInvalidParameter;
  for (uint32_t i = 0; i < kListLevels; ++i) {
    Level* level = AddLevel();
    if (level == nullptr) return modelErrOutOfMemory;
    QRESULT result;
    try {
      result = DLvl::ReadWholeLevel(cache, cache->GetLimit(), &level->record);
    } catch (const std::bad_alloc&) {
      result = modelErrOutOfMemory;
    }
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DListFormatWord::GetLevelStyle(uint32_t level, uint16_t* style) const {
  if (level >= levels_.size()) return generalErrIndexOutOfRange;
  if (style != nullptr) *style = levels_[level]->record.style;
  return kOk;
}

// The style lives in the record but is not among the bytes EncodeLevels writes; LoadListFormat
// takes it from the list table.
QRESULT DListFormatWord::SetLevelStyle(uint32_t level, uint16_t style) {
  if (level >= levels_.size()) return generalErrIndexOutOfRange;
  levels_[level]->record.style = style;
  return kOk;
}

// Both formats of a level are built aside and swapped in once both conversions succeed, so a
// failing level keeps its old pair. Levels before it have already been replaced.
QRESULT DListFormatWord::ConvertGrpprlsToFormats(IListInfoProvider* provider) {
  if (provider == nullptr) return generalErrInvalidParameter;
  for (auto& level : levels_) {
    std::unique_ptr<DCharFormat> chars(new (std::nothrow) DCharFormat());
    std::unique_ptr<DParaFormat> para(new (std::nothrow) DParaFormat());
    if (chars == nullptr || para == nullptr) return modelErrOutOfMemory;
    const DLevelRecord& r = level->record;
    QRESULT result = provider->GetCharFormatOfModifiers(
        r.chpx.data(), static_cast<uint32_t>(r.chpx.size()), chars.get());
    if (result == kOk) {
      result = provider->GetParaFormatOfModifiers(r.papx.data(),
                                                  static_cast<uint32_t>(r.papx.size()), para.get());
    }
    if (result != kOk) return result;
    level->chars = std::move(chars);
    level->para = std::move(para);
  }
  return kOk;
}

QRESULT DListFormatWord::ConvertFormatsToGrpprls(IListInfoProvider* provider) {
  if (provider == nullptr) return generalErrInvalidParameter;
  // One buffer serves both conversions, so kMaxLevelChpx must not exceed kMaxLevelPapx.
  uint8_t buffer[kMaxLevelPapx];
  for (auto& level : levels_) {
    DLevelRecord& r = level->record;
    uint32_t length = 0;
    QRESULT result = kOk;
    try {
      // A level without a format object keeps the modifier bytes it already has.
      if (level->chars != nullptr) {
        result = provider->GetModifiersOfCharFormat(*level->chars, buffer, kMaxLevelChpx, &length);
        // The provider's length is capped at the limit it was given, so the copy stays inside the
        // buffer.
        if (result == kOk) r.chpx.assign(buffer, buffer + (length < kMaxLevelChpx ? length : kMaxLevelChpx));
      }
      if (result == kOk && level->para != nullptr) {
        result = provider->GetModifiersOfParaFormat(*level->para, buffer, kMaxLevelPapx, &length);
        if (result == kOk) r.papx.assign(buffer, buffer + (length < kMaxLevelPapx ? length : kMaxLevelPapx));
      }
    } catch (const std::bad_alloc&) {
      result = modelErrOutOfMemory;
    }
    if (result != kOk) return result;
  }
  return kOk;
}

// Writes each level as the fixed LVLF, the paragraph modifiers, the character modifiers, a 16-bit
// character count and the text. A reader finds each part from the sizes before it, so this order
// and the counts must agree with the bytes that follow.
QRESULT DListFormatWord::EncodeLevels(std::vector<uint8_t>* bytes) const {
  if (bytes == nullptr) return generalErrInvalidParameter;
  try {
    bytes->clear();
    for (const auto& level : levels_) {
      const DLevelRecord& r = level->record;
      // The LVL holds its modifier counts in a byte each.
      const size_t papx = r.papx.size() < 255 ? r.papx.size() : 255;
      const size_t chpx = r.chpx.size() < 255 ? r.chpx.size() : 255;
      uint8_t lvlf[kLvlfSize] = {};
      Put32(lvlf, r.start_at);
      lvlf[4] = r.nfc;
      // The alignment takes the low two bits, 0x08 stands for no restart and 0x10 is set on each
      // level: alignment 2 without restart gives 0x1A.
      lvlf[5] = static_cast<uint8_t>((r.jc & 3) | (r.no_restart ? 0x08 : 0) | 0x10);
      uint32_t placeholders = 0;
      for (size_t i = 0; i < r.text.size() && placeholders < 9; ++i) {
        // Records where the placeholders stand, counted from 1. The text {0, '.', 1, '.'} puts 1
        // in byte 6 and 3 in byte 7, and the unused slots stay zero. The limit of nine keeps the
        // slots clear of byte 15, which holds the follow value.
        if (r.text[i] <= 8) lvlf[6 + placeholders++] = static_cast<uint8_t>(i + 1);
      }
      lvlf[15] = r.follow;
      Put32(lvlf + 16, 360);  // dxaIndentSav
      // The capped sizes go in here, matching the number of bytes inserted below; the full sizes
      // would put a reader in the wrong place.
      lvlf[24] = static_cast<uint8_t>(chpx);
      lvlf[25] = static_cast<uint8_t>(papx);
      bytes->insert(bytes->end(), lvlf, lvlf + kLvlfSize);
      bytes->insert(bytes->end(), r.papx.begin(), r.papx.begin() + static_cast<ptrdiff_t>(papx));
      bytes->insert(bytes->end(), r.chpx.begin(), r.chpx.begin() + static_cast<ptrdiff_t>(chpx));
      // The count has two bytes, so the text is cut at 65535 UTF-16 units.
      const size_t count = r.text.size() < 0xFFFF ? r.text.size() : 0xFFFF;
      uint8_t word[2];
      Put16(word, static_cast<uint32_t>(count));
      bytes->insert(bytes->end(), word, word + 2);
      for (size_t i = 0; i < count; ++i) {
        Put16(word, r.text[i]);
        bytes->insert(bytes->end(), word, word + 2);
      }
    }
  } catch (const std::bad_alloc&) {
    return modelErrOutOfMemory;
  }
  return kOk;
}

QRESULT DListFormatWord::WriteLevels(DByteCache* cache) const {
  if (cache == nullptr) return generalErrInvalidParameter;
  std::vector<uint8_t> bytes;
  // All levels are encoded before the cache is touched, so a failure here leaves it unchanged.
  QRESULT result = EncodeLevels(&bytes);
  if (result == kOk) result = cache->InsertBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
  return result;
}

// ---- DListManagerWord ----

QRESULT DListManagerWord::Init(DLfo* overrides, DLst* lists, DLvl* levels, uint32_t document_base,
                               IListInfoProvider* provider) {
  // Keeps the pointers as given, without checking them. LoadListFormat tests the three tables
  // itself, and a null provider just leaves out the modifier conversions.
  overrides_ = overrides;
  lists_ = lists;
  levels_ = levels;
  document_base_ = document_base;
  provider_ = provider;
  return kOk;
}

DListFormatWord* DListManagerWord::CreateListFormat() { return new (std::nothrow) DListFormatWord(); }

// Appends kListLevels levels to the format, so it should be empty at the start. The values go into
// the record and the formats, while the record's modifier bytes stay empty until
// ConvertFormatsToGrpprls runs. A failure part way leaves the levels already added.
QRESULT DListManagerWord::BuildDefaultList(DListFormatWord* format, uint32_t style, uint32_t kind) {
  if (format == nullptr) return generalErrInvalidParameter;
  for (uint32_t l = 0; l < kListLevels; ++l) {
    DListFormatWord::Level* level = format->AddLevel();
    if (level == nullptr) return modelErrOutOfMemory;
    level->para.reset(new (std::nothrow) DParaFormat());
    level->chars.reset(new (std::nothrow) DCharFormat());
    if (level->para == nullptr || level->chars == nullptr) return modelErrOutOfMemory;
    if (provider_ != nullptr) {
      // An empty modifier list makes the provider fill in its base formats, on which the gallery's
      // values are then laid.
      QRESULT result = provider_->GetParaFormatOfModifiers(nullptr, 0, level->para.get());
      if (result == kOk) result = provider_->GetCharFormatOfModifiers(nullptr, 0, level->chars.get());
      if (result != kOk) return result;
    }
    DefaultLevel d;
    QRESULT result = GetDefaultLevel(kind, style, l, &d);
    if (result != kOk) return result;
    DLevelRecord& r = level->record;
    r.start_at = 1;
    r.jc = d.jc;
    r.nfc = d.nfc;
    r.text = d.text;
    // The format's form of a hanging first line: the first line's edge and the hang.
    DParaFormat* para = level->para.get();
    const int32_t left = d.para.left_indent_;
    // The field is unsigned, and the cast brings back the negative value that marks a hanging
    // indent.
    const int32_t first = static_cast<int32_t>(d.para.first_line_);
    if (first < 0) {
      para->left_indent_ = left + first;
      para->first_line_ = 0;
      para->hanging_ = static_cast<uint32_t>(-first);
    } else {
      para->left_indent_ = left;
      para->first_line_ = static_cast<uint32_t>(first);
      para->hanging_ = 0;
    }
    // All three are marked as specified even when zero, so that a zero counts as a set value and
    // not as a missing one.
    for (uint32_t attribute : {kParaLeftIndent, kParaFirstLine, kParaHanging}) {
      para->SetSpecified(attribute, true);
    }
    // The font name is the one thing taken from the gallery's character format; its other
    // attributes are not carried over.
    if (d.chars.IsSpecified(kCharFontName)) {
      result = level->chars->font_name_.Assign(d.chars.font_name_);
      if (result != kOk) return result;
      level->chars->SetSpecified(kCharFontName, true);
      level->chars->explicit_font_ = 1;
    }
  }
  format->SetListKind(kind);
  return kOk;
}

QRESULT DListManagerWord::BuildNumberedList(DListFormatWord* format, uint32_t style) {
  return BuildDefaultList(format, style, kListKindNumbered);
}

QRESULT DListManagerWord::BuildBulletedList(DListFormatWord* format, uint32_t style) {
  return BuildDefaultList(format, style, kListKindBulleted);
}

QRESULT DListManagerWord::BuildOutlineList(DListFormatWord* format, uint32_t style) {
  return BuildDefaultList(format, style, kListKindOutline);
}

// The steps depend on each other: the seek places the cache for LoadLevels, the levels must exist
// before SetLevelStyle accepts them, and the styles are looked up by the list's lsid, not by ilfo.
// Without a provider the levels have records but no format objects.
QRESULT DListManagerWord::LoadListFormat(DListFormatWord* format, uint32_t ilfo) {
  if (format == nullptr || levels_ == nullptr || overrides_ == nullptr || lists_ == nullptr) {
    return generalErrInvalidParameter;
  }
  QRESULT result = levels_->SeekToLevel(ilfo, 0);
  if (result == kOk) result = format->LoadLevels(levels_->GetCache());
  uint32_t lsid = 0;
  if (result == kOk) result = overrides_->GetLsid(ilfo, &lsid);
  for (uint32_t l = 0; l < kListLevels && result == kOk; ++l) {
    uint16_t style = 0x0FFF;
    result = lists_->GetLevelStyle(lsid, l, &style);
    if (result == kOk) result = format->SetLevelStyle(l, style);
  }
  if (result == kOk && provider_ != nullptr) result = format->ConvertGrpprlsToFormats(provider_);
  return result;
}

// In this and the three methods below, a format of another class turns into null in the cast and
// is refused with generalErrInvalidParameter.
QRESULT DListManagerWord::InitNumberedFormat(IListFormat* format, uint32_t style) {
  return BuildNumberedList(dynamic_cast<DListFormatWord*>(format), style);
}

QRESULT DListManagerWord::InitBulletFormat(IListFormat* format, uint32_t style) {
  return BuildBulletedList(dynamic_cast<DListFormatWord*>(format), style);
}

QRESULT DListManagerWord::InitOutlineFormat(IListFormat* format, uint32_t style) {
  return BuildOutlineList(dynamic_cast<DListFormatWord*>(format), style);
}

// The list value is used directly as the override index, ilfo.
QRESULT DListManagerWord::InitDocumentFormat(IListFormat* format, uint16_t list_value) {
  return LoadListFormat(dynamic_cast<DListFormatWord*>(format), list_value);
}

}  // namespace word
