// The master's text styles: the TextMasterStyleAtom of a text type read into five paragraph and
// five character levels, a derived type laid over the style it derives from.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/VFile.h"
#include "slides/app/PresFormats.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/PptTextRecords.h"

namespace slides {

namespace {

// Answers which paragraph format, run format or list extension the main master gives a text type
// at a level. The getters go through LoadMasterStyle, which fills one cache, style_para_ and
// style_run_, for a single type at a time and refills it when another type is asked for. Merging
// rests on flags: LayOver copies a field only when the upper format's bit for it is set, so an
// unset field lets the one below show through. The atom offsets come from the master slide, which
// is therefore read once before the first lookup.
template <class Format>
void LayOver(const Format& over, Format* base);

// The bit decides, not the value: an alignment of 0 with kParaAlignment set replaces a 2 beneath
// it.
template <>
void LayOver(const DPresParaFormat& o, DPresParaFormat* b) {
  if (o.flags & kParaBulletFlags) b->bullet_flags = o.bullet_flags;
  if (o.flags & kParaBulletChar) b->bullet_char = o.bullet_char;
  if (o.flags & kParaBulletFont) b->bullet_font = o.bullet_font;
  if (o.flags & kParaBulletSize) b->bullet_size = o.bullet_size;
  if (o.flags & kParaBulletColour) b->bullet_colour = o.bullet_colour;
  if (o.flags & kParaAlignment) b->alignment = o.alignment;
  if (o.flags & kParaLineSpacing) b->line_spacing = o.line_spacing;
  if (o.flags & kParaSpaceBefore) b->space_before = o.space_before;
  if (o.flags & kParaSpaceAfter) b->space_after = o.space_after;
  if (o.flags & kParaLeftMargin) b->left_margin = o.left_margin;
  if (o.flags & kParaIndent) b->indent = o.indent;
  b->flags |= o.flags;
}

template <>
void LayOver(const DPresRunFormat& o, DPresRunFormat* b) {
  if (o.flags & kRunStyle) b->style = o.style;
  if (o.flags & kRunSize) b->size = o.size;
  if (o.flags & kRunColour) b->colour = o.colour;
  if (o.flags & kRunFont) b->font = o.font;
  if (o.flags & kRunEastAsianFont) b->east_asian_font = o.east_asian_font;
  if (o.flags & kRunSymbolFont) b->symbol_font = o.symbol_font;
  b->flags |= o.flags;
}

}  // namespace

// Works on copies of level - 1 and lays the level's own fields over them, so own values win and
// only gaps are filled. The level has to be 1 or more, and levels are completed in ascending order
// so that a value can travel from 0 down to 4.
void DPowerPointFile::CompleteFromLevelAbove(uint32_t level) {
  DPresParaFormat para = style_para_[level - 1];
  DPresRunFormat run = style_run_[level - 1];
  LayOver(style_para_[level], &para);
  LayOver(style_run_[level], &run);
  style_para_[level] = para;
  style_run_[level] = run;
}

// Lays the atom over whatever the cache holds without clearing it, which is how a second call puts
// a derived type over its base. A parse error can leave the cache half changed; LoadMasterStyle
// then marks it as not loaded.
QRESULT DPowerPointFile::ReadTextMasterStyle(uint32_t offset) {
  uint16_t ver_inst = 0;
  QRESULT rc = ReadRecordHeader(ppt_stream_, offset, &ver_inst, nullptr, nullptr);
  uint8_t* raw = nullptr;
  uint32_t length = 0;
  if (rc == kOk) rc = ReadRecordData(ppt_stream_, offset, &raw, &length);
  if (rc != kOk) return rc;
  std::unique_ptr<uint8_t[]> data(raw);
  if (length < 2) return kOk;
  // Capped at the five slots of the cache: a stored count of 9 reads five levels.
  const uint32_t levels = std::min<uint32_t>(Le16(raw), 5);
  // The instance, above the low four bits, is the text type. For types over 4 each stored level
  // starts with two extra bytes, skipped below.
  const bool numbered = (ver_inst >> 4) > 4;
  uint32_t at = 2;
  for (uint32_t level = 0; level < 5; ++level) {
    if (level >= levels) {
      // An atom with fewer levels: each further level is the one before.
      if (level > 0) CompleteFromLevelAbove(level);
      continue;
    }
    if (numbered) at += 2;
    DPresParaFormat para{};
    DPresRunFormat run{};
    uint32_t size = 0;
    // Data that ends early is no error; the levels not reached keep what the cache already held.
    if (at >= length) break;
    rc = ParseMasterParagraphLevel(raw + at, length - at, &para, &size);
    if (rc != kOk) return rc;
    at += size;
    if (at >= length) {
      LayOver(para, &style_para_[level]);
      break;
    }
    rc = ParseMasterCharacterLevel(raw + at, length - at, &run, &size);
    if (rc != kOk) return rc;
    at += size;
    LayOver(para, &style_para_[level]);
    LayOver(run, &style_run_[level]);
  }
  return kOk;
}

QRESULT DPowerPointFile::LoadMasterStyle(uint32_t type) {
  if (type > 8) return lndmErrInvalidStyleIndex;
  if (!master_styles_asked_) {
    // The main master reports its style atoms when its container is first read.
    master_styles_asked_ = true;
    if (!masters_.empty()) {
      ISlide* master = nullptr;
      int32_t ignored = 0;
      if (GetSlide(masters_[0].persist.slide_id, &master) == kOk) {
        // The id is dropped. The call is made because it reads the master's container, and that
        // passes the style atoms' offsets to this file.
        master->GetMasterId(&ignored);
        master->Release();
      }
    }
  }
  if (int32_t(type) == loaded_style_type_) return kOk;
  std::memset(style_para_, 0, sizeof style_para_);
  std::memset(style_run_, 0, sizeof style_run_);
  loaded_style_type_ = int32_t(type);
  // Types 5, 7 and 8 build on 1, and 6 on 0. For type 7 the atom of type 1 is read first and that
  // of 7 over it; type 2 is its own base and is read once.
  const uint32_t base = (type == 5 || type == 7 || type == 8) ? 1 : type == 6 ? 0 : type;
  QRESULT rc = kOk;
  if (base != type && master_style_[base] != 0) rc = ReadTextMasterStyle(master_style_[base]);
  if (rc == kOk && master_style_[type] != 0) rc = ReadTextMasterStyle(master_style_[type]);
  if (rc != kOk) {
    // No type equals -1, so the next call reads again instead of taking a half-filled cache.
    loaded_style_type_ = -1;
    return rc;
  }
  // Level by level: what a level leaves unset (line spacing, sizes, bullets ...) is the level
  // above it.
  for (uint32_t level = 1; level < 5; ++level) CompleteFromLevelAbove(level);
  return rc;
}

QRESULT DPowerPointFile::GetMasterParagraphStyle(uint32_t type, uint32_t level,
                                                 DPresParaFormat* format) {
  if (format == nullptr) return lndmErrNULLPointer;
  QRESULT rc = LoadMasterStyle(type);
  // Deeper levels share the last one: level 7 gets the format of level 4.
  if (rc == kOk) *format = style_para_[std::min<uint32_t>(level, 4)];
  return rc;
}

QRESULT DPowerPointFile::GetMasterRunStyle(uint32_t type, uint32_t level,
                                           DPresRunFormat* format) {
  if (format == nullptr) return lndmErrNULLPointer;
  QRESULT rc = LoadMasterStyle(type);
  if (rc == kOk) *format = style_run_[std::min<uint32_t>(level, 4)];
  return rc;
}

// The master's extension style of a text type and level, zero when it gives none; the body
// types without a record of their own take the body's, the centred title the title's.
QRESULT DPowerPointFile::GetMasterStyleExtension(uint32_t type, uint32_t level,
                                                 uint8_t record[16]) {
  if (record == nullptr) return lndmErrNULLPointer;
  std::memset(record, 0, 16);
  // Also rejects a type above 8 before it is used as an index below.
  QRESULT rc = LoadMasterStyle(type);
  if (rc != kOk) return rc;
  const uint32_t base = (type == 5 || type == 7 || type == 8) ? 1 : type == 6 ? 0 : type;
  const uint32_t offset = master_style9_[type] != 0 ? master_style9_[type] : master_style9_[base];
  if (offset == 0) return kOk;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  rc = ReadRecordData(ppt_stream_, offset, &data, &length);
  if (rc != kOk) return rc;
  DParaExtension e{};
  bool found = false;
  rc = data != nullptr ? MasterExtensionLevel(data, length, std::min<uint32_t>(level, 4), &e,
                                              &found)
                       : kOk;
  delete[] data;
  if (rc == kOk && found) std::memcpy(record, &e, sizeof e);
  return rc;
}

}  // namespace slides
