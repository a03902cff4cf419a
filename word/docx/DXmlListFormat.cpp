// List formats of a package: default levels, levels loaded from the numbering part, number
// texts, equality; the list manager that makes them.
#include "word/docx/DXmlListFormat.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/Utilities.h"
#include "common/VString.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlProperties.h"
#include "word/model/ListNumbers.h"
#include "word/model/ModelErrors.h"
#include "word/model/PropertyConversion.h"

namespace word {

namespace {

// Room for the longest default level text of any gallery style.
constexpr uint32_t kDefaultTextUnits = 24;
// The default text helpers are handed the buffer without its size, so this check is what keeps
// their writes inside it.
static_assert(kDefaultTextUnits >= kDefaultLevelTextSize, "the default helpers' texts fit");

// Compares values, not pointers, so two separately made formats can be the same.
bool SameParagraph(const DParaFormat& a, const DParaFormat& b) {
  return a.alignment_ == b.alignment_ && a.left_indent_ == b.left_indent_ && a.right_indent_ == b.right_indent_ &&
         a.first_line_ == b.first_line_ && a.hanging_ == b.hanging_ && a.space_before_ == b.space_before_ &&
         a.space_after_ == b.space_after_ && a.style_ == b.style_ && a.line_spacing_ == b.line_spacing_ &&
         a.exact_ == b.exact_ && a.at_least_ == b.at_least_;
}

// vertical_ is compared only as "is 1" and "is 2", so two different values outside those count as
// equal. The font is compared by index; font_name_ takes no part.
bool SameCharacter(const DCharFormat& a, const DCharFormat& b) {
  return a.bold_ == b.bold_ && a.italic_ == b.italic_ && a.strike_ == b.strike_ &&
         a.double_strike_ == b.double_strike_ && a.small_caps_ == b.small_caps_ && a.all_caps_ == b.all_caps_ &&
         (a.vertical_ == 1) == (b.vertical_ == 1) && (a.vertical_ == 2) == (b.vertical_ == 2) &&
         a.underline_ == b.underline_ && a.colour_ == b.colour_ && a.size_ == b.size_ &&
         a.font_index_ == b.font_index_ && a.highlight_ == b.highlight_ &&
         a.shading_foreground_ == b.shading_foreground_ && a.shading_background_ == b.shading_background_ &&
         a.shading_pattern_ == b.shading_pattern_;
}

}  // namespace

// The three parts are borrowed and must outlive the format. Null styles or fonts are allowed and
// skip the steps that need them; without numbering, only loading from it fails. The reference
// count starts at 1, held by the creator.
DXmlListFormat::DXmlListFormat(const DXmlStylesPart* styles, const DXmlFontsPart* fonts, DXmlNumbersPart* numbering)
    : styles_(styles), fonts_(fonts), numbering_(numbering) {}

DXmlListFormat::~DXmlListFormat() { FreeLevels(); }

// The last release deletes the object, so a counted format must come from new. Created at 1, an
// AddRef makes 2; the first Release then leaves 1 and the second deletes.
void DXmlListFormat::Release() {
  if (references_ == 0) return;
  if (--references_ == 0) delete this;
}

// A null pointer or a format of another class fails the cast and counts as different.
bool DXmlListFormat::IsSame(IListFormat* other) {
  auto* list = dynamic_cast<DXmlListFormat*>(other);
  return list != nullptr && Equals(*list) == 1;
}

// Texts come from malloc or calloc and formats from new, hence the two ways of freeing. Zeroing
// each level afterwards makes a second call harmless and gives the fill methods a clean start.
void DXmlListFormat::FreeLevels() {
  for (DXmlListLevel& level : levels_) {
    std::free(level.text);
    delete level.paragraph;
    delete level.character;
    level = {};
  }
}

// The copy is made before the old text is freed, so a failed allocation keeps the old text, and
// the new text may even lie inside the old one. The added terminator is not counted in
// text_length. A null text is fine when the length is 0.
QRESULT DXmlListFormat::SetLevelText(uint32_t level, const char16_t* text, uint16_t length) {
  if (level >= kXmlListLevels) return modelErrNotInTable;
  char16_t* copy = static_cast<char16_t*>(std::malloc((size_t{length} + 1) * sizeof(char16_t)));
  if (copy == nullptr) return docxErrOutOfMemory;
  if (length != 0) std::memcpy(copy, text, length * sizeof(char16_t));
  copy[length] = 0;
  std::free(levels_[level].text);
  levels_[level].text = copy;
  levels_[level].text_length = length;
  return kOk;
}

// Creates only what is missing, so existing formatting is kept and the call can be repeated. After
// a failure, the formats already made stay with their levels and are freed with them.
QRESULT DXmlListFormat::MakeFormats() {
  for (DXmlListLevel& level : levels_) {
    if (level.paragraph == nullptr) level.paragraph = new (std::nothrow) DParaFormat();
    if (level.character == nullptr) level.character = new (std::nothrow) DCharFormat();
    if (level.paragraph == nullptr || level.character == nullptr) return docxErrOutOfMemory;
  }
  return kOk;
}

QRESULT DXmlListFormat::GetLevelNumberFormat(uint32_t level, uint8_t* format) const {
  if (level >= kXmlListLevels) return modelErrNotInTable;
  if (format != nullptr) *format = levels_[level].number_format;
  return kOk;
}

// The list keeps ownership: the pointer is good until the levels are filled again or the list goes
// away. It is null for a level that has no format yet. A null format argument only checks the
// level.
QRESULT DXmlListFormat::GetLevelParaFormat(uint32_t level, const DParaFormat** format) const {
  if (level >= kXmlListLevels) return modelErrNotInTable;
  if (format != nullptr) *format = levels_[level].paragraph;
  return kOk;
}

QRESULT DXmlListFormat::GetLevelCharFormat(uint32_t level, const DCharFormat** format) const {
  if (level >= kXmlListLevels) return modelErrNotInTable;
  if (format != nullptr) *format = levels_[level].character;
  return kOk;
}

QRESULT DXmlListFormat::GetLevelText(uint32_t level, uint32_t counter, VString* text) const {
  if (level > 8) level = 8;
  if (text == nullptr) return docxErrOutOfMemory;
  text->Clear();
  const DXmlListLevel& entry = levels_[level];
  // A level that was never filled has no text and gives an error, with the caller's string already
  // cleared.
  if (entry.text == nullptr) return docxErrOutOfMemory;
  for (uint16_t i = 0; i < entry.text_length; ++i) {
    char16_t unit = entry.text[i];
    QRESULT result = kOk;
    // Units 0 to 8 are level numbers, not characters. With level 0 starting at 1 and level 1 at 5,
    // the text {0, '.', 1} and counter 3 give the values 1+3-1 = 3 and 5+3-1 = 7, each written in
    // its own level's format. The one counter serves every placeholder.
    if (unit < kXmlListLevels) {
      const DXmlListLevel& placeholder = levels_[unit];
      // The stored byte cannot hold a negative number, so 255 is turned back into -1 for the
      // formatter.
      int32_t format = placeholder.number_format == 255 ? -1 : placeholder.number_format;
      result = FormatListNumber(placeholder.start + counter - 1, format, text);
    } else {
      result = text->AppendWideChar(static_cast<WCHAR>(unit), kVStringUtf16LE);
    }
    if (result != kOk) return result;
  }
  return kOk;
}

// Kind and source numbering id are left out, so a loaded list can equal one made from defaults.
// The first difference ends the comparison.
uint32_t DXmlListFormat::Equals(const DXmlListFormat& other) const {
  for (uint32_t i = 0; i < kXmlListLevels; ++i) {
    const DXmlListLevel& a = levels_[i];
    const DXmlListLevel& b = other.levels_[i];
    if (a.start != b.start || a.number_format != b.number_format || a.alignment != b.alignment ||
        a.suffix != b.suffix || a.restart != b.restart || a.text_length != b.text_length) {
      return 0;
    }
    // Lengths are known to be equal here. Two empty texts match even when one is null and the
    // other an allocated empty string.
    if (a.text_length != 0 && (a.text == nullptr || b.text == nullptr ||
                               std::memcmp(a.text, b.text, a.text_length * sizeof(char16_t)) != 0)) {
      return 0;
    }
    // Once both lists are known to have or lack each format alike, checking one pointer below is
    // enough before using both.
    if ((a.paragraph == nullptr) != (b.paragraph == nullptr) || (a.character == nullptr) != (b.character == nullptr)) {
      return 0;
    }
    if (a.paragraph != nullptr && !SameParagraph(*a.paragraph, *b.paragraph)) return 0;
    if (a.character != nullptr && !SameCharacter(*a.character, *b.character)) return 0;
  }
  return 1;
}

// Fills all nine levels in the same steps for each kind; only the helpers differ. An error stops
// at the failing level, leaving the earlier ones filled and the later ones zeroed, so the list
// should not be used after a failure.
QRESULT DXmlListFormat::InitDefaults(uint32_t kind, uint32_t style) {
  FreeLevels();
  kind_ = kind;
  source_ = 0;
  for (uint32_t i = 0; i < kXmlListLevels; ++i) {
    DXmlListLevel& level = levels_[i];
    level.start = 1;
    level.suffix = 0;
    level.restart = static_cast<uint8_t>(i);
    // The bullet helpers take no format or alignment argument, so both are set here. The other
    // kinds begin from the zeros FreeLevels left and get theirs from the text helper.
    if (kind == kBullets) {
      level.number_format = 23;
      level.alignment = 0;
    }
    level.text = static_cast<char16_t*>(std::calloc(kDefaultTextUnits, sizeof(char16_t)));
    level.paragraph = new (std::nothrow) DParaFormat();
    level.character = new (std::nothrow) DCharFormat();
    if (level.text == nullptr || level.paragraph == nullptr || level.character == nullptr) return docxErrOutOfMemory;
    // The document defaults go in first so that the helpers below can set the level's own indents
    // and formatting over them; the other order would overwrite those.
    if (styles_ != nullptr) {
      PapToParagraphFormat(styles_->GetDefaultParagraph(), level.paragraph, false);
      ChpToCharacterFormat(styles_->GetDefaultCharacter(), level.character, false);
    }
    uint32_t length = 0;
    int32_t format = level.number_format;
    QRESULT result = kOk;
    if (kind == kBullets) {
      result = DefaultBulletLevelFormat(style, i, level.paragraph, level.character);
      if (result == kOk) result = DefaultBulletLevelText(style, i, level.text, &length);
    } else if (kind == kNumbered) {
      result = DefaultNumberLevelIndent(style, i, level.paragraph);
      if (result == kOk) result = DefaultNumberLevelText(style, i, &format, &level.alignment, level.text, &length);
    } else {
      result = DefaultOutlineLevelFormat(style, i, level.paragraph, level.character);
      if (result == kOk) result = DefaultOutlineLevelText(style, i, &format, &level.alignment, level.text, &length);
    }
    if (result != kOk) return result;
    // The helpers work with a 32-bit format, while the level stores a byte: -1 becomes 255, which
    // GetLevelText turns back into -1.
    level.number_format = static_cast<uint8_t>(format);
    level.text_length = static_cast<uint16_t>(length < kDefaultTextUnits ? length : kDefaultTextUnits);
  }
  return kOk;
}

QRESULT DXmlListFormat::InitBullets(uint32_t style) { return InitDefaults(kBullets, style); }
QRESULT DXmlListFormat::InitNumbered(uint32_t style) { return InitDefaults(kNumbered, style); }
QRESULT DXmlListFormat::InitOutline(uint32_t style) { return InitDefaults(kOutline, style); }

// Rebuilds the levels from the numbering part. The kind and id are set before anything can fail,
// so after an error they already name the new source while some levels may be empty.
QRESULT DXmlListFormat::LoadFromNumbering(uint32_t numbering_id) {
  FreeLevels();
  kind_ = kLoaded;
  source_ = numbering_id;
  if (numbering_ == nullptr) return docxErrNoSuchList;
  for (uint32_t i = 0; i < kXmlListLevels; ++i) {
    const char16_t* text = nullptr;
    uint16_t length = 0;
    uint8_t block[28] = {};
    QRESULT result = numbering_->GetLevelInfo(numbering_id, i, &text, &length, block, nullptr);
    // Both records start from the document defaults, or zeros without styles, and the numbering
    // part applies the level's own properties on top. A failed step skips those after it.
    PapRecord pap = styles_ != nullptr ? styles_->GetDefaultParagraph() : PapRecord{};
    ChpRecord chp = styles_ != nullptr ? styles_->GetDefaultCharacter() : ChpRecord{};
    if (result == kOk) result = numbering_->ApplyLevelParagraphProperties(numbering_id, i, &pap);
    if (result == kOk) result = numbering_->ApplyLevelRunProperties(numbering_id, i, &chp);
    if (result != kOk) return result;
    DXmlListLevel& level = levels_[i];
    level.start = ReadLE32(block + kLevelStart);
    level.number_format = block[kLevelFormat];
    level.alignment = block[kLevelAlignment];
    level.suffix = block[kLevelSuffix];
    level.restart = static_cast<uint8_t>(ReadLE16(block + kLevelRestart));
    // The text pointer came from the numbering part, so the level takes its own copy.
    result = SetLevelText(i, text, length);
    if (result != kOk) return result;
    // Plain assignment leaks nothing, because FreeLevels cleared both pointers at the start.
    level.paragraph = new (std::nothrow) DParaFormat();
    level.character = new (std::nothrow) DCharFormat();
    if (level.paragraph == nullptr || level.character == nullptr) return docxErrOutOfMemory;
    PapToParagraphFormat(pap, level.paragraph, false);
    ChpToCharacterFormat(chp, level.character, false);
    // The record carries just a font index, so the name is looked up here and then converted to
    // Windows-1252. An index past the font table gives the default font's name.
    if (fonts_ != nullptr) {
      result = fonts_->GetFont(ReadLE16(chp.bytes + kChpFontIndex), nullptr, &level.character->font_name_);
      if (result == kOk) result = level.character->font_name_.ConvertTo(kVStringWindows1252);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

// Call before creating formats: each format copies these pointers when it is made, and a later
// Init does not reach those already handed out.
void DXmlListManager::Init(DXmlNumbersPart* numbering, const DXmlStylesPart* styles, const DXmlFontsPart* fonts) {
  numbering_ = numbering;
  styles_ = styles;
  fonts_ = fonts;
}

// Gives null when memory runs out. The caller owns the single reference and ends it with Release.
DXmlListFormat* DXmlListManager::CreateListFormat() {
  return new (std::nothrow) DXmlListFormat(styles_, fonts_, numbering_);
}

namespace {

// The interface also admits formats of other classes; for those, and for null, this gives null and
// the Init methods below answer modelErrNotInTable.
DXmlListFormat* AsXml(IListFormat* format) { return dynamic_cast<DXmlListFormat*>(format); }

}  // namespace

QRESULT DXmlListManager::InitNumberedFormat(IListFormat* format, uint32_t style) {
  DXmlListFormat* list = AsXml(format);
  return list != nullptr ? list->InitNumbered(style) : modelErrNotInTable;
}

QRESULT DXmlListManager::InitBulletFormat(IListFormat* format, uint32_t style) {
  DXmlListFormat* list = AsXml(format);
  return list != nullptr ? list->InitBullets(style) : modelErrNotInTable;
}

QRESULT DXmlListManager::InitOutlineFormat(IListFormat* format, uint32_t style) {
  DXmlListFormat* list = AsXml(format);
  return list != nullptr ? list->InitOutline(style) : modelErrNotInTable;
}

QRESULT DXmlListManager::InitDocumentFormat(IListFormat* format, uint16_t numbering_id) {
  DXmlListFormat* list = AsXml(format);
  return list != nullptr ? list->LoadFromNumbering(numbering_id) : modelErrNotInTable;
}

}  // namespace word
