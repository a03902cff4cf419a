/*
 * Decodes little-endian property records into format values and edits the tab stops held inside a
 * paragraph record. Each conversion first reads its record into a plain struct, then either
 * overwrites the format value or, when merging, compares field by field and marks the differences
 * as mixed. Merging therefore needs a value that an earlier call without merge has filled. The tab
 * functions share one binary search, which relies on the stored positions staying in ascending
 * order.
 */
#include "word/model/PropertyConversion.h"

#include <cstdlib>
#include <cstring>

#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/IResourceManager.h"

namespace word {

namespace {

uint16_t U16(const uint8_t* bytes, uint32_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
int16_t S16(const uint8_t* bytes, uint32_t offset) {
  return static_cast<int16_t>(U16(bytes, offset));
}
uint32_t U32(const uint8_t* bytes, uint32_t offset) {
  // Each byte is widened to unsigned before the shift; a top byte of 0x80 or more shifted by 24
  // would not fit a signed int.
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}
int32_t S32(const uint8_t* bytes, uint32_t offset) {
  return static_cast<int32_t>(U32(bytes, offset));
}
void Put16(uint8_t* bytes, uint32_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Entry 0 holds the same colour as entry 8. RgbToIco searches from 1, so it never answers 0, which
// the record readers treat as no colour given.
constexpr uint32_t kIcoColours[17] = {
    0xFFFFFF, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0xFFFF00, 0xFFFFFF,
    0x000080, 0x008080, 0x008000, 0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0,
};

// What a paragraph record gives, in the format value's terms.
struct ParaValues {
  uint32_t alignment;
  int32_t left, right;
  uint32_t first_line, hanging, before, after;
  uint32_t spacing;
  uint8_t exact, at_least;
  bool in_list;
  uint8_t level;
  uint32_t list;
};

// Gathers the raw fields into the terms the format value uses, so that the overwriting and the
// merging path of PapToParagraphFormat work from the same derived numbers.
ParaValues ReadPara(const PapRecord& record) {
  const uint8_t* b = record.bytes;
  ParaValues v{};
  v.alignment = b[kPapAlignment];
  v.right = S32(b, kPapRightIndent);
  const int32_t left = S32(b, kPapLeftIndent);
  const int32_t first = S32(b, kPapFirstLine);
  // The record has one signed first-line offset, the format value two unsigned ones. A negative
  // offset becomes a hanging indent, and the left indent moves to where the first line starts:
  // left 720 with first -360 gives left 360, first_line 0, hanging 360.
  if (first < 0) {
    // Wrapping 32-bit arithmetic: the record's values are outside input.
    v.left = static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(first));
    v.first_line = 0;
    // Subtracting from an unsigned zero negates even the lowest 32-bit value, which a signed
    // negation could not represent.
    v.hanging = 0u - static_cast<uint32_t>(first);
  } else {
    v.left = left;
    v.first_line = static_cast<uint32_t>(first);
    v.hanging = 0;
  }
  v.before = U32(b, kPapSpaceBefore);
  v.after = U32(b, kPapSpaceAfter);
  const int16_t amount = S16(b, kPapLineSpacing);
  const bool multiple = U16(b, kPapMultiple) == 1;
  // Widening to 32 bits first lets -32768 become 32768.
  v.spacing = static_cast<uint32_t>(std::abs(static_cast<int32_t>(amount)));
  // Without the multiple flag the sign picks the rule: -240 means exactly 240, while 240 or 0
  // means at least that much. With the flag, both exact and at_least stay 0.
  v.exact = !multiple && amount < 0 ? 1 : 0;
  v.at_least = !multiple && amount >= 0 ? 1 : 0;
  const uint16_t list = U16(b, kPapListIndex);
  v.in_list = list != 0;
  // The stored level is moved up by one, so a stored 0 becomes 1 and differs from the 0 that the
  // merge expects outside a list. It is filled in even when the record is in no list, so check
  // in_list before using it.
  v.level = static_cast<uint8_t>(b[kPapListLevel] + 1);
  v.list = list;
  return v;
}

struct CharValues {
  uint8_t bold, italic, strike, double_strike, small_caps, all_caps, vertical, underline;
  uint16_t font_index;
  uint32_t size, colour, highlight, foreground, background;
  uint16_t pattern;
};

// Unpacks the flag bits and settles each colour to one value, so the callers need not know that a
// record can give a colour directly or by index.
CharValues ReadChar(const ChpRecord& record) {
  const uint8_t* b = record.bytes;
  CharValues v{};
  const uint16_t flags = U16(b, kChpFlags);
  v.bold = flags & 1;
  v.italic = (flags >> 1) & 1;
  v.small_caps = (flags >> 5) & 1;
  v.all_caps = (flags >> 6) & 1;
  v.strike = (flags >> 10) & 1;
  v.double_strike = (U16(b, kChpFlags2) >> 2) & 1;
  v.font_index = static_cast<uint16_t>(S16(b, kChpFontIndex));
  v.size = U16(b, kChpSize);
  const uint16_t position = U16(b, kChpPositionColour);
  const uint32_t vertical = position & 7;
  // Three bits are stored but only 1 and 2 are accepted; other values count as normal position.
  v.vertical = vertical == 1 || vertical == 2 ? static_cast<uint8_t>(vertical) : 0;
  v.underline = static_cast<uint8_t>(S16(b, kChpUnderline));
  const uint32_t rgb = U32(b, kChpColour);
  const uint32_t ico = (position >> 8) & 0x1F;
  // A nonzero direct colour wins, then the index, then 0. With no direct colour, a word of 0x0600
  // gives index 6 and so 0xFF0000.
  v.colour = rgb != 0 ? rgb : ico != 0 ? IcoToRgb(ico) : 0;
  const uint16_t highlight = U16(b, kChpHighlight);
  // Bit 0x20 says whether a highlight is present and the low five bits give its index: 0x26
  // selects entry 6. An index above 16 comes back from IcoToRgb as 0.
  v.highlight = (highlight & 0x20) != 0 ? IcoToRgb(highlight & 0x1F) : kNoHighlight;
  const uint16_t shading = U16(b, kChpShadingWord);
  const uint32_t fg = U32(b, kChpShadingForeground);
  const uint32_t bg = U32(b, kChpShadingBackground);
  // The shading word packs the foreground index in its low five bits, the background index in the
  // next five and the pattern in the top six. For example, 0x0500 gives foreground 0, background 8
  // and pattern 1. The separate wider fields take precedence when nonzero.
  const uint32_t fg_ico = shading & 0x1F;
  const uint32_t bg_ico = (shading >> 5) & 0x1F;
  v.foreground = fg != 0 ? fg : fg_ico != 0 ? IcoToRgb(fg_ico) : 0;
  v.background = bg != 0 ? bg : bg_ico != 0 ? IcoToRgb(bg_ico) : 0xFFFFFF;
  const uint16_t pattern = U16(b, kChpShadingPattern);
  v.pattern = pattern != 0 ? pattern : static_cast<uint16_t>(shading >> 10);
  return v;
}

}  // namespace

// Without merge the record replaces the values; with merge this function assigns no value itself
// and only reports differences through SetMixed. A merge never clears a mark, so one differing
// record is enough to leave a field mixed.
void PapToParagraphFormat(const PapRecord& record, DParaFormat* format, bool merge) {
  if (format == nullptr) return;
  const ParaValues v = ReadPara(record);
  if (!merge) {
    // The whole-object assignment below would overwrite both masks, so they are saved here and put
    // back after it.
    const uint32_t specified = format->specified_;
    const uint32_t mixed = format->mixed_;
    *format = DParaFormat();
    format->specified_ = specified;
    format->mixed_ = mixed;
    format->alignment_ = v.alignment;
    format->right_indent_ = v.right;
    format->left_indent_ = v.left;
    format->first_line_ = v.first_line;
    format->hanging_ = v.hanging;
    format->space_before_ = v.before;
    format->space_after_ = v.after;
    format->SetLineSpacing(v.spacing, v.exact, v.at_least);
    // Outside a list, the two list fields keep what the fresh object gave them, because v.level is
    // not 0 for an ordinary level byte.
    if (v.in_list) {
      format->list_level_ = v.level;
      format->list_ = v.list;
    }
    return;
  }
  if (format->alignment_ != v.alignment) format->SetMixed(kParaAlignment, true);
  if (format->left_indent_ != v.left) format->SetMixed(kParaLeftIndent, true);
  // Both fields come from the same record offset, so they are marked together. Offsets of 360 and
  // -360 give the pairs 360/0 and 0/360.
  if (format->first_line_ != v.first_line || format->hanging_ != v.hanging) {
    format->SetMixed(kParaFirstLine, true);
    format->SetMixed(kParaHanging, true);
  }
  if (format->right_indent_ != v.right) format->SetMixed(kParaRightIndent, true);
  if (format->space_before_ != v.before) format->SetMixed(kParaSpaceBefore, true);
  if (format->space_after_ != v.after) format->SetMixed(kParaSpaceAfter, true);
  if (format->line_spacing_ != v.spacing || format->exact_ != v.exact ||
      format->at_least_ != v.at_least) {
    format->SetMixed(kParaLineSpacing, true);
  }
  if (v.in_list) {
    if (format->list_level_ != v.level) format->SetMixed(kParaListLevel, true);
    if (format->list_ != v.list) format->SetMixed(kParaList, true);
  } else {
    // Compared with 0 rather than v.level: ReadPara turns a level byte of 0 into 1 even without a
    // list, which would show up as a false difference.
    if (format->list_level_ != 0) format->SetMixed(kParaListLevel, true);
    if (format->list_ != 0) format->SetMixed(kParaList, true);
  }
}

// Works like PapToParagraphFormat, except that a merge also clears the on/off fields and the
// vertical position once they differ.
void ChpToCharacterFormat(const ChpRecord& record, DCharFormat* format, bool merge) {
  if (format == nullptr) return;
  const CharValues v = ReadChar(record);
  if (!merge) {
    format->Reset();
    format->font_index_ = v.font_index;
    format->size_ = v.size;
    format->bold_ = v.bold;
    format->italic_ = v.italic;
    format->strike_ = v.strike;
    format->double_strike_ = v.double_strike;
    format->small_caps_ = v.small_caps;
    format->all_caps_ = v.all_caps;
    format->underline_ = v.underline;
    format->vertical_ = v.vertical;
    format->colour_ = v.colour;
    format->highlight_ = v.highlight;
    format->shading_foreground_ = v.foreground;
    format->shading_background_ = v.background;
    format->shading_pattern_ = v.pattern;
    return;
  }
  if (format->font_index_ != v.font_index) format->SetMixed(kCharFontIndex, true);
  if (format->size_ != v.size) format->SetMixed(kCharSize, true);
  // Pointers to members let one loop apply the same compare, mark and clear steps to the six
  // on/off fields.
  struct Flag {
    uint8_t DCharFormat::*field;
    uint8_t value;
    uint32_t index;
  };
  const Flag flags[] = {
      {&DCharFormat::bold_, v.bold, kCharBold},
      {&DCharFormat::italic_, v.italic, kCharItalic},
      {&DCharFormat::strike_, v.strike, kCharStrike},
      {&DCharFormat::double_strike_, v.double_strike, kCharDoubleStrike},
      {&DCharFormat::small_caps_, v.small_caps, kCharSmallCaps},
      {&DCharFormat::all_caps_, v.all_caps, kCharAllCaps},
  };
  for (const Flag& flag : flags) {
    if (format->*flag.field != flag.value) {
      format->SetMixed(flag.index, true);
      // A mixed flag reads as off. After bold 1 meets bold 0 the field is 0; a third record with
      // bold 0 then compares equal, but the mark stays because nothing here removes it.
      format->*flag.field = 0;
    }
  }
  if (format->vertical_ != v.vertical) {
    // One field holds both positions, so any difference puts both marks in doubt.
    format->SetMixed(kCharSuperscript, true);
    format->SetMixed(kCharSubscript, true);
    format->vertical_ = 0;
  }
  if (format->underline_ != v.underline) format->SetMixed(kCharUnderline, true);
  if (format->colour_ != v.colour) format->SetMixed(kCharColour, true);
  // Highlight and shading share a single mixed mark; a difference in any of the four values sets
  // it.
  if (format->highlight_ != v.highlight || format->shading_foreground_ != v.foreground ||
      format->shading_background_ != v.background || format->shading_pattern_ != v.pattern) {
    format->SetMixed(kCharShading, true);
  }
}

// The bound check matters because the callers pass five-bit values, which reach 31, beyond the 17
// entries.
uint32_t IcoToRgb(uint32_t index) { return index <= 16 ? kIcoColours[index] : 0; }

// Picks the entry with the smallest sum of absolute channel differences. The strict comparison
// keeps the lower index on a tie.
uint32_t RgbToIco(uint32_t rgb) {
  uint32_t best = 1;
  uint32_t best_distance = 0xFFFFFFFF;
  for (uint32_t index = 1; index <= 16; ++index) {
    const uint32_t colour = kIcoColours[index];
    uint32_t distance = 0;
    bool near = true;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
      const int32_t a = static_cast<int32_t>((rgb >> shift) & 0xFF);
      const int32_t b = static_cast<int32_t>((colour >> shift) & 0xFF);
      const uint32_t d = static_cast<uint32_t>(std::abs(a - b));
      distance += d;
      if (d >= 33) near = false;
    }
    // White is penalised unless every channel is within 32 of it, so that light tints do not all
    // turn white. For 0xFFFFC0 the distance to white is 63, raised to 319, and index 16 wins with
    // 126.
    if (colour == 0xFFFFFF && !near) distance += 256;
    if (distance < best_distance) {
      best_distance = distance;
      best = index;
    }
  }
  return best;
}

namespace {

// The record's tab count, kept within the arrays whatever the record holds.
uint32_t TabCount(const uint8_t* bytes) {
  // The count is read as signed, so values from 0x8000 up are treated as no tabs.
  const int16_t count = S16(bytes, kPapTabCount);
  if (count <= 0) return 0;
  return count > static_cast<int16_t>(kMaxTabStops) ? kMaxTabStops : static_cast<uint32_t>(count);
}

}  // namespace

// On a hit, index is the tab's slot; on a miss, it is the slot where the position would have to be
// inserted to keep the order. AddTabStop depends on the second meaning.
bool FindTabStop(int16_t position, const PapRecord& record, uint32_t* index) {
  const uint8_t* b = record.bytes;
  const uint32_t count = TabCount(b);
  uint32_t at = 0;
  if (count != 0) {
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(count) - 1;
    int32_t middle = 0;
    while (low <= high) {
      middle = (low + high) / 2;
      const int16_t tab = S16(b, kPapTabPositions + 2 * static_cast<uint32_t>(middle));
      if (tab == position) {
        if (index != nullptr) *index = static_cast<uint32_t>(middle);
        return true;
      }
      if (tab < position) {
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    // The last slot probed borders the insertion point, so one comparison settles it. With tabs
    // 100, 200, 300 and position 250, the search ends on slot 2; 250 is not above 300, so the
    // answer is 2.
    const int16_t tab = S16(b, kPapTabPositions + 2 * static_cast<uint32_t>(middle));
    at = static_cast<uint32_t>(middle) + (position > tab ? 1 : 0);
  }
  if (index != nullptr) *index = at;
  return false;
}

// An existing tab at the position only changes its kind. A new one is dropped without notice when
// the record already holds kMaxTabStops.
void AddTabStop(int16_t position, uint8_t kind, PapRecord* record) {
  if (record == nullptr) return;
  uint8_t* b = record->bytes;
  uint32_t index = 0;
  if (FindTabStop(position, *record, &index)) {
    b[kPapTabKinds + index] = kind;
    return;
  }
  const uint32_t count = TabCount(b);
  if (count >= kMaxTabStops) return;
  // Positions and kinds are parallel arrays and must be shifted alike. The count is at most 63
  // here, so the shifted positions end by offset 50 + 2 * 64 = 178, where the kinds begin.
  std::memmove(b + kPapTabPositions + 2 * (index + 1), b + kPapTabPositions + 2 * index,
               2 * (count - index));
  std::memmove(b + kPapTabKinds + index + 1, b + kPapTabKinds + index, count - index);
  Put16(b, kPapTabPositions + 2 * index, static_cast<uint16_t>(position));
  b[kPapTabKinds + index] = kind;
  Put16(b, kPapTabCount, static_cast<uint16_t>(count + 1));
}

void RemoveTabStop(int16_t position, PapRecord* record) {
  if (record == nullptr) return;
  uint8_t* b = record->bytes;
  uint32_t index = 0;
  if (!FindTabStop(position, *record, &index)) return;
  const uint32_t count = TabCount(b);
  // Closes the gap in both arrays. Removing the last tab moves zero bytes, and the old entry
  // remains in place beyond the reduced count.
  std::memmove(b + kPapTabPositions + 2 * index, b + kPapTabPositions + 2 * (index + 1),
               2 * (count - index - 1));
  std::memmove(b + kPapTabKinds + index, b + kPapTabKinds + index + 1, count - index - 1);
  Put16(b, kPapTabCount, static_cast<uint16_t>(count - 1));
}

// Matches a lone character 13 only; the cell mark that SetBreakMarkText can write is not matched.
bool IsParagraphMarkText(const VString& text) {
  return text.GetLength() == 1 && text.GetCharAt(0) == 13;
}

QRESULT SetBreakMarkText(VString* text, uint32_t mark_kind, bool wide) {
  if (text == nullptr) return kOk;
  const char16_t mark = mark_kind == 1 ? 7 : 13;
  if (wide) {
    const WCHAR unit = static_cast<WCHAR>(mark);
    return text->SetWide(&unit, 1, kVStringUtf16LE);
  }
  const char narrow = static_cast<char>(mark);
  return text->SetNarrow(&narrow, 1, kVStringWindows1252);
}

QRESULT SetParagraphMarkText(VString* text, bool wide) { return SetBreakMarkText(text, 0, wide); }

// Showing the notice is best effort: a missing extender, missing resources or a failed string
// still returns kOk, and the user's answer is dropped.
QRESULT ShowUnavailableNotice(IPlatformModelExtender* extender) {
  if (extender == nullptr) return kOk;
  IResourceManager* resources = extender->GetResourceManager();
  if (resources == nullptr) return kOk;
  VString title, text;
  if (title.SetNarrow("Unavailable", kVStringNotSet, kVStringWindows1252) != kOk ||
      text.SetNarrow("This functionality is currently not available", kVStringNotSet,
                     kVStringWindows1252) != kOk) {
    return kOk;
  }
  uint32_t answer = 0;
  resources->MessageBox(kMessageBoxInformation, &title, text, kMessageBoxOk, &answer);
  return kOk;
}

}  // namespace word
