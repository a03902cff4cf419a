// DPageContentGenerator: joining a page's text items into blocks (same line, next line, lists,
// hyphenated words, paragraphs) and ordering the blocks (columns, tables, column groups).
#include "pdf/viewer/ContentGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "common/DFontSpec.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/DPageProgressBar.h"
#include "pdf/viewer/PDFDeviceFont.h"

namespace pdf {

// A column group made by GroupColumns. The blocks are borrowed: OrderBlocks deletes the groups at
// its end but leaves the blocks they point to. The box is the union of the member boxes and grows
// with each block taken.
struct DPageContentGenerator::Group {
  DGrowableArray<ContentBlock*> blocks{10, 10};
  QRect box{};
};

namespace {

// Taking both values as 64 bits keeps the difference of two 32-bit coordinates from overflowing.
int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Two null fonts are the same and so are two fonts without a name, but a null never equals a real
// one. JoinNextLine compares names without regard to case, SeparateLineInOtherFont with it.
bool SameName(const DPDFFont* a, const DPDFFont* b, int case_sensitive) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->name == nullptr || b->name == nullptr) return a->name == b->name;
  return a->name->Equals(*b->name, case_sensitive);
}

// The font's style words: kind, pitch, italic and bold.
bool SameStyleWords(const DPDFFont* a, const DPDFFont* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->kind == b->kind && a->pitch == b->pitch && a->italic == b->italic &&
         a->bold == b->bold;
}

// The bound is written i + 1 < count because count - 1 would wrap round for an empty run.
bool Contains(const char16_t* characters, uint32_t count, char16_t first, char16_t second) {
  for (uint32_t i = 0; i + 1 < count; ++i) {
    if (characters[i] == first && characters[i + 1] == second) return true;
  }
  return false;
}

// One operand is widened before the addition, so a box near the 32-bit limit still gets a correct
// right edge.
int64_t BlockRight(const ContentBlock& block) { return int64_t{block.box.x} + block.box.width; }
int64_t BlockBottom(const ContentBlock& block) {
  return int64_t{block.box.y} + block.box.height;
}

}  // namespace

// Deletes the blocks that the array still holds. Null entries are harmless, and Generate and
// OrderBlocks rely on that: they null an entry once its block has gone to the caller's array.
void FreeContentBlocks(DContentBlockArray* blocks) {
  if (blocks == nullptr) return;
  for (uint32_t i = 0; i < blocks->Count(); ++i) delete blocks->Data()[i];
  blocks->RemoveAll();
}

DPageContentGenerator::~DPageContentGenerator() { Forget(); }

bool DPageContentGenerator::IsWhitespace(char16_t c) {
  return c == 32 || c == 13 || c == 9 || c == 10;
}

// None of these codes is in IsBulletLike, so IsListMarker returns false for such a character
// standing alone. JoinNextLine has its own first rule for them.
bool DPageContentGenerator::IsSymbolBullet(char16_t c) {
  switch (c) {
    case 134: case 135: case 153: case 167: case 169: case 174: case 182: return true;
    default: return false;
  }
}

bool DPageContentGenerator::IsDash(char16_t c) {
  switch (c) {
    case 45: case 150: case 151: case 173: case 8208: case 8210: case 8211: case 8212:
    case 8213:
      return true;
    default: return false;
  }
}

bool DPageContentGenerator::IsBulletLike(char16_t c) {
  switch (c) {
    case 1: case 2: case 45: case 127: case 149: case 150: case 151: case 173: case 183:
    case 8208: case 8210: case 8211: case 8212: case 8213: case 8226: case 8227: case 8259:
    case 8718: case 8729: case 9656: case 9702:
      return true;
    default: return false;
  }
}

// Runs the tests from the most specific form to plain bullets, and the first match wins. It
// decides whether JoinNextLine opens a new block and how wide a gap JoinSameLine accepts after the
// previous item.
bool DPageContentGenerator::IsListMarker(const char16_t* c, uint32_t count) {
  if (c == nullptr || count == 0) return false;
  uint32_t i = 0;
  while (i < count && c[i] == 32) ++i;
  if (i == count) return false;
  // The loop below needs no lower bound: c[i] is known not to be a space, so j stops at i at the
  // latest.
  uint32_t j = count - 1;
  while (c[j] == 32) --j;
  char16_t b = c[i], e = c[j];
  auto all = [c](uint32_t from, uint32_t to, bool (*test)(char16_t)) {
    for (uint32_t k = from; k < to; ++k) {
      if (!test(c[k])) return false;
    }
    return true;
  };
  // Numbered: (12), 12. 3) 12 7-
  if (b == u'(' && e == u')' && count > 2 && all(i + 1, j, IsDigit)) return true;
  // The last character may be any code up to '9', which lets in ')', '.' and '-' as well as
  // digits. For "12." i is 0 and j is 2, so '1' and '2' are checked as digits and '.' passes as
  // the end. A single digit has i == j and is left to the section test.
  if (i < j && b >= u'0' && e <= u'9' && all(i, j, IsDigit)) return true;
  // Lettered: (a) a) a.
  if (count == 3 && c[0] == u'(' && IsLetter(c[1]) && c[2] == u')') return true;
  if (count == 2 && IsLetter(c[0]) && (c[1] == u')' || c[1] == u'.')) return true;
  // Section number: 1.2.3, 20.1, a single digit.
  if (IsDigit(c[i])) {
    bool section = true;
    for (uint32_t k = i; k < count && section; ++k) {
      if (!IsDigit(c[k]) && c[k] != u'.') section = false;
      // Two dots in a row are a leader, not a section number, so "1..5" is refused.
      if (k > i && c[k] == u'.' && c[k - 1] == u'.') section = false;
    }
    for (uint32_t k = i; k < j && section;) {
      uint32_t end = k;
      while (end < j && c[end] != u'.') ++end;
      uint32_t digits = end - k;
      // A leading part of three or more digits, or one of two digits outside 10 to 20, rules the
      // run out, which keeps many decimal numbers from passing as sections: "20.1" is accepted,
      // "21.5" and "123.4" are not.
      if (digits > 2) section = false;
      if (digits == 2 && c[k] != u'1' && !(c[k] == u'2' && c[k + 1] == u'0')) section = false;
      k = end + 1;
    }
    if (section) return true;
  }
  // Roman numeral: (iv) (IV) IV.
  if (b == u'(' && e == u')' && j > i + 1) {
    // Only i, v and x count, in one case throughout: "(xiv)" passes, "(xl)" and "(iV)" do not. The
    // order of the letters is not checked.
    auto lower = [](char16_t x) { return x == u'i' || x == u'v' || x == u'x'; };
    auto upper = [](char16_t x) { return x == u'I' || x == u'V' || x == u'X'; };
    bool all_lower = true, all_upper = true;
    for (uint32_t k = i + 1; k < j; ++k) {
      all_lower = all_lower && lower(c[k]);
      all_upper = all_upper && upper(c[k]);
    }
    if (all_lower || all_upper) return true;
  }
  {
    // Only the start of the run is tested, so a whole heading such as "IV. Results" counts as a
    // marker, not just the numeral by itself.
    uint32_t k = 0;
    while (k < count && (c[k] == u'I' || c[k] == u'V' || c[k] == u'X')) ++k;
    if (k > 0 && k < count && c[k] == u'.') return true;
  }
  // Bullet: bullet-like characters, spaces between them allowed.
  char16_t last = 0;
  for (uint32_t k = count; k > 0; --k) {
    if (!IsWhitespace(c[k - 1])) {
      last = c[k - 1];
      break;
    }
  }
  // The last visible character turns away most text before the full scan. A run such as "a -" gets
  // past this test, and the loop below refuses it because of the 'a'.
  if (last == 0 || !IsBulletLike(last)) return false;
  for (uint32_t k = 0; k < count; ++k) {
    if (!IsBulletLike(c[k]) && c[k] != 32) return false;
  }
  return true;
}

// Must come before Generate, which refuses to run without a canvas. The canvas is borrowed and,
// like the tolerances, outlives Forget, so one call serves many pages. The tolerances are
// distances in layout units; a resolution not listed gets the default set.
QRESULT DPageContentGenerator::SetResolution(ICanvas* canvas, uint32_t resolution) {
  canvas_ = canvas;
  switch (resolution) {
    case 72: tolerances_ = {6, 3, 4, 2}; break;
    case 108: tolerances_ = {8, 3, 6, 2}; break;
    case 144: tolerances_ = {10, 5, 6, 2}; break;
    default: tolerances_ = {6, 4, 6, 2}; break;
  }
  return kOk;
}

// Drops the state of one page. It deletes any block still in current_ or blocks_, so a block given
// to the caller must have been nulled here first or it would be freed twice. The selected font is
// cleared too, because a font of a later page could lie at the same address and pass for the one
// already set.
void DPageContentGenerator::Forget() {
  layout_ = nullptr;
  output_ = nullptr;
  delete current_;
  current_ = nullptr;
  letter_width_ = 0;
  FreeContentBlocks(&blocks_);
  items_.RemoveAll();
  selected_font_ = nullptr;
}

// Makes one entry per source item, with an empty one for anything that is not text, so that an
// index into items_ is also the source item's number. The blocks store these numbers.
QRESULT DPageContentGenerator::ReadItems() {
  uint32_t count = layout_->GetSourceItemCount();
  for (uint32_t number = 0; number < count; ++number) {
    DPDFDisplayItem source{};
    QRESULT result = layout_->GetSourceItem(number, &source);
    if (result != kOk) return result;
    Item item{};
    if (source.kind == kItemText) {
      const DPDFTextItem& t = source.text;
      // Only the pointers to the characters and the font are copied, so the layout must keep them
      // valid until Forget. A null character pointer gets a count of 0, which keeps the loops over
      // the characters from reading through it.
      item = Item{t.characters, t.characters != nullptr ? t.count : 0, t.x, t.top, t.width,
                  t.height, t.font, t.style, 1};
    }
    if ((result = items_.Append(item)) != kOk) return result;
  }
  return kOk;
}

// Reads the items, joins them in content order into blocks, then orders the blocks into the
// caller's array. Blocks are appended without clearing that array, and the caller owns them after
// a failure as well as after success. The canvas is used only for measuring, and its state is put
// back at the end.
QRESULT DPageContentGenerator::Generate(const PDFViewKey* key, DPageLayoutInfo* layout,
                                        DContentBlockArray* blocks, DPageProgressBar* progress) {
  (void)key;
  if (layout == nullptr || blocks == nullptr) return generalErrInvalidParameter;
  if (canvas_ == nullptr) return generalErrNULLPointer;
  Forget();
  layout_ = layout;
  output_ = blocks;
  QRESULT result = canvas_->SaveState();
  // With no saved state there is nothing to restore, so this failure must return before the
  // RestoreState below.
  if (result != kOk) {
    Forget();
    return result;
  }
  // Widths are measured at 1 : 1, without spacing.
  canvas_->SetScale(1, 1);
  canvas_->SetCharSpacing(0);
  canvas_->SetWordSpacing(0);
  result = ReadItems();
  for (uint32_t number = 0; result == kOk && number < items_.Count(); ++number) {
    const Item& item = items_.Data()[number];
    if (item.text) {
      result = current_ == nullptr ? StartBlock(number, item) : ContinueBlock(number, item);
    }
    if (number % 4 == 0 && progress != nullptr) {
      progress->Update(kProgressWordWrap, 1, static_cast<int32_t>(number), false);
    }
  }
  // The last block is still in current_, and OrderBlocks looks only at blocks_.
  if (result == kOk) result = CloseBlock();
  if (result == kOk) result = OrderBlocks();
  // The state is restored after a failure too, and an earlier error takes precedence over one from
  // the restore.
  QRESULT restored = canvas_->RestoreState();
  if (result == kOk) result = restored;
  if (result != kOk) {
    // What was built so far goes to the caller, who frees it.
    if (current_ != nullptr && blocks->Append(current_) == kOk) current_ = nullptr;
    for (uint32_t i = 0; i < blocks_.Count(); ++i) {
      // Entries that OrderBlocks has already passed on are null, and skipping them keeps a block
      // from being listed twice. A block that cannot be appended stays here and is deleted by
      // Forget.
      ContentBlock* block = blocks_.Data()[i];
      if (block != nullptr && blocks->Append(block) == kOk) blocks_.Data()[i] = nullptr;
    }
  }
  Forget();
  return result;
}

// Sets the canvas font only when the font, height or width scale differs from the last one set,
// since runs of items in one font are common.
QRESULT DPageContentGenerator::SelectItemFont(const Item& item) {
  if (selected_font_ == item.font && selected_height_ == item.style.font_height &&
      selected_scale_ == item.style.width_scale) {
    return kOk;
  }
  // Cleared before SetFont, so that a failure does not leave the old font marked as selected while
  // the canvas may hold another.
  selected_font_ = nullptr;
  // An item without a font measures nothing (the interpreter gives every run one).
  if (item.font == nullptr) {
    selected_letter_ = 0;
    return kOk;
  }
  DFontSpec spec = DeviceFontRequest(item.font, item.style.font_height, item.style.width_scale);
  uint8_t exact = 0;
  QRESULT result = canvas_->SetFont(&spec, &exact);
  if (result != kOk) return result;
  selected_font_ = item.font;
  selected_height_ = item.style.font_height;
  selected_scale_ = item.style.width_scale;
  // A negative width means that the letter has not been measured in this font yet;
  // MeasureLetterWidth fills it in on demand.
  selected_letter_ = -1;
  return kOk;
}

// Measures part of an item in the item's own font, which it selects first, so calls for different
// items may be mixed freely. The caller must keep start + count within the item. Empty parts and
// items without a font measure 0.
QRESULT DPageContentGenerator::MeasureWidth(const Item& item, uint32_t start, uint32_t count,
                                            int32_t* width) {
  *width = 0;
  if (count == 0 || item.font == nullptr) return kOk;
  QRESULT result = SelectItemFont(item);
  if (result != kOk) return result;
  VString run;
  if ((result = run.SetWide(item.characters + start, count, kVStringUtf16LE)) != kOk) {
    return result;
  }
  return canvas_->MeasureTextRun(&run, 0, count, width);
}

// Sets letter_width_, the unit of the horizontal limits in the joining rules, to the width of an
// "a" in the item's font. Without a font it is 0, and limits such as 3 * aw shrink to 0 with it.
QRESULT DPageContentGenerator::MeasureLetterWidth(const Item& item) {
  QRESULT result = SelectItemFont(item);
  if (result != kOk) return result;
  if (item.font == nullptr) {
    letter_width_ = 0;
    return kOk;
  }
  if (selected_letter_ < 0) {
    static const char16_t kLetter[] = u"a";
    // A copy of the item keeps its font and style, so the SelectItemFont call inside MeasureWidth
    // finds the font already set and does not reset selected_letter_.
    Item letter = item;
    letter.characters = kLetter;
    letter.count = 1;
    int32_t width = 0;
    if ((result = MeasureWidth(letter, 0, 1, &width)) != kOk) return result;
    selected_letter_ = width;
  }
  letter_width_ = selected_letter_;
  return kOk;
}

// Moves the current block into blocks_. If the append fails, current_ keeps the block, and
// Generate can still give it to the caller.
QRESULT DPageContentGenerator::CloseBlock() {
  if (current_ == nullptr) return kOk;
  QRESULT result = blocks_.Append(current_);
  if (result != kOk) return result;
  current_ = nullptr;
  return kOk;
}

// Closes the block in progress before it makes the next. The old block moves to blocks_ and is not
// deleted, so a reference to it stays valid, but current_ now means the new one.
QRESULT DPageContentGenerator::StartBlock(uint32_t number, const Item& item) {
  QRESULT result = CloseBlock();
  if (result != kOk) return result;
  current_ = new (std::nothrow) ContentBlock();
  if (current_ == nullptr) return generalErrMemoryError;
  return AddToBlock(number, item);
}

QRESULT DPageContentGenerator::AddToBlock(uint32_t number, const Item& item) {
  if (current_ == nullptr) return generalErrNULLPointer;
  QRESULT result = current_->items.Append(number);
  if (result != kOk) return result;
  QRect box{static_cast<int32_t>(item.x), static_cast<int32_t>(item.y),
            static_cast<int32_t>(item.width), static_cast<int32_t>(item.height)};
  // The first item sets the box instead of being joined to it, so the box covers the block's items
  // and nothing more.
  if (current_->items.Count() == 1) {
    current_->box = box;
  } else {
    RectUnion(current_->box, box, &current_->box);
  }
  return kOk;
}

const DPageContentGenerator::Item* DPageContentGenerator::ItemAt(uint32_t number) const {
  return number < items_.Count() ? &items_.Data()[number] : nullptr;
}

// Compares the new item with the last item of the current block that is not blank, looking back at
// most kMaxWalk items; if all of those are blank, the last item itself is used. The letter width
// is that of the new item, not of the earlier one.
QRESULT DPageContentGenerator::ContinueBlock(uint32_t number, const Item& n) {
  QRESULT result = MeasureLetterWidth(n);
  if (result != kOk) return result;
  const DGrowableArray<uint32_t>& numbers = current_->items;
  if (numbers.Count() == 0) return generalErrInvalidParameter;
  const Item* p = ItemAt(numbers.Data()[numbers.Count() - 1]);
  for (uint32_t k = numbers.Count(), walked = 0; k > 0 && walked < kMaxWalk; --k, ++walked) {
    const Item* candidate = ItemAt(numbers.Data()[k - 1]);
    if (candidate != nullptr && !candidate->AllWhitespace()) {
      p = candidate;
      break;
    }
  }
  if (p == nullptr) return generalErrInvalidParameter;
  const int64_t line = tolerances_.line;
  // One level edge is enough, so small type that shares its bottom with larger type still counts
  // as the same line.
  if (Distance(n.Bottom(), p->Bottom()) < line || Distance(n.y, p->y) < line) {
    return JoinSameLine(*p, number, n);
  }
  return JoinNextLine(*p, number, n);
}

QRESULT DPageContentGenerator::JoinSameLine(const Item& p, uint32_t number, const Item& n) {
  // The space from the right edge of p to the left edge of n, negative when they overlap or n lies
  // further left.
  int64_t gap = n.x - p.x - p.width;
  int64_t aw = letter_width_;
  // An item wholly to the left of p and clearly back from it starts a block. Without this test its
  // negative gap would pass the next one.
  if (gap < -2 * int64_t{tolerances_.gap} && n.Right() < p.x) return StartBlock(number, n);
  // With a letter width of 5, a gap of 14 joins and one of 15 does not. After a list marker, gaps
  // up to and including 25 join, because the text of a list item is often set well in.
  if (gap < 3 * aw || (IsListMarker(p.characters, p.count) && gap <= 5 * aw)) {
    return AddToBlock(number, n);
  }
  return StartBlock(number, n);
}

// The rules are tried in order and the first that applies decides, so each one may count on those
// above it having failed. Moving a rule changes the result for items that fit more than one.
QRESULT DPageContentGenerator::JoinNextLine(const Item& p, uint32_t number, const Item& n) {
  const int64_t line = tolerances_.line;
  const int64_t gap_tolerance = tolerances_.gap;
  const int64_t aw = letter_width_;
  const ContentBlock& block = *current_;
  // The gap is negative when the lines overlap. The indent has no sign, so a line starting left of
  // the block counts like one starting right of it. A shortfall is positive when the new item ends
  // before the block does: 80 for a block ending at 500 and an item ending at 420.
  int64_t gap = n.y - p.Bottom();
  int64_t indent = Distance(block.box.x, n.x);
  int64_t shortfall = BlockRight(block) - n.Right();

  // 1. A symbol bullet and its text.
  if ((p.SingleSymbolBullet() || n.SingleSymbolBullet()) && Distance(p.y, n.y) < 2 * line) {
    return AddToBlock(number, n);
  }
  // 2. The new item starts above the previous one's bottom.
  if (gap < -line) return StartBlock(number, n);
  // 3. A word hyphenated across the lines.
  if (p.count > 0 && IsDash(p.characters[p.count - 1]) &&
      !(p.count > 1 && IsDash(p.characters[0])) && SameStyleWords(p.font, n.font) &&
      p.style.font_height == n.style.font_height && SameName(p.font, n.font, 0)) {
    // Text with a dash at both ends, such as "- 12 -", is not a broken word and does not get here.
    // A lone dash does, since the test of the first character needs a count above 1.
    return AddToBlock(number, n);
  }
  // 4. A list item, or a roman page number after a dotted leader.
  bool roman = n.count > 0;
  // A contents line such as "Preface ...." followed by "iv" is the case meant here. An empty item
  // is not roman.
  for (uint32_t k = 0; k < n.count && roman; ++k) {
    char16_t c = n.characters[k];
    roman = c == u'I' || c == u'V' || c == u'X' || c == u'i' || c == u'v' || c == u'x';
  }
  if (IsListMarker(n.characters, n.count) ||
      (roman && Contains(p.characters, p.count, u'.', u'.'))) {
    // The flag must be set after StartBlock, when current_ is the new block. Rule 11 reads it when
    // the following lines arrive.
    QRESULT result = StartBlock(number, n);
    if (result == kOk) current_->list_flag = 1;
    return result;
  }
  // 5. A gap of more than a line.
  if (static_cast<double>(gap) > 1.1 * static_cast<double>(n.height)) {
    // For an item 12 high the limit is 13.2, so a gap of 14 starts a block and a gap of 13 goes on
    // to the next rule.
    return StartBlock(number, n);
  }
  // 6. A gap wider than the line spacing around it.
  bool applies = false;
  QRESULT result = WiderGap(p, number, n, gap, &applies);
  if (result != kOk) return result;
  if (applies) return StartBlock(number, n);
  // 7. A line indented against both neighbours.
  if ((result = IndentedLine(number, n, &applies)) != kOk) return result;
  if (applies) return StartBlock(number, n);
  // 8. A change of font.
  bool same_name = SameName(p.font, n.font, 0);
  bool same_height = p.style.font_height == n.style.font_height;
  // A change of both name and height always starts a block. A change of just one is allowed while
  // the gap is at most half the height of the previous item: 6 for a height of 12.
  if (!((same_name || same_height) && ((same_name && same_height) || p.height / 2 >= gap))) {
    return StartBlock(number, n);
  }
  // 9. A short line.
  if (shortfall > 12 * aw) {
    int32_t w = 0;
    if ((result = FirstWordWidth(number, n, &w)) != kOk) return result;
    // Asks whether the first word of n would have fitted on the line before. With the block ending
    // at 500, a tolerance of 4 and a word of 30, a previous line ending at 480 was full (496 <
    // 510), so n continues the paragraph. One ending at 400 had room (430), so the paragraph was
    // over.
    if (BlockRight(block) - gap_tolerance < p.Right() + w && indent < 12 * aw) {
      return AddToBlock(number, n);
    }
    return StartBlock(number, n);
  }
  // 10. A line that begins where the block begins.
  if (indent <= gap_tolerance + 10 * aw) {
    // Starting level with the block is not enough to join: the line before may have closed a
    // paragraph, or this line may be a heading.
    bool holds = false;
    if ((result = LineEndedEarly(p, number, n, &holds)) != kOk) return result;
    if (holds) return StartBlock(number, n);
    if ((result = SeparateLineInOtherFont(p, number, n, &holds)) != kOk) return result;
    if (holds) return StartBlock(number, n);
    return AddToBlock(number, n);
  }
  // 11. The text of a list item.
  if (block.list_flag) {
    // Rule 10 has already taken the smaller indents, so this limit adds a little more room for
    // text that hangs to the right of its marker.
    if (indent > 14 * aw) return StartBlock(number, n);
    return AddToBlock(number, n);
  }
  return StartBlock(number, n);
}

QRESULT DPageContentGenerator::WiderGap(const Item& p, uint32_t number, const Item& n,
                                        int64_t gap, bool* applies) {
  *applies = false;
  if (n.SingleSymbolBullet()) return kOk;
  const DGrowableArray<uint32_t>& numbers = current_->items;
  bool found = false;
  int64_t g = 0;
  uint32_t walked = 0;
  // Starts at the item before the last. A block of one item begins with k at 0 and goes straight
  // to the look ahead.
  for (uint32_t k = numbers.Count() >= 2 ? numbers.Count() - 1 : 0; k > 0 && walked < kMaxWalk;
       --k, ++walked) {
    const Item* item = ItemAt(numbers.Data()[k - 1]);
    if (item == nullptr) return generalErrInvalidParameter;
    if (IsBulletLike(item->LastVisible())) continue;
    if (p.y - item->y >= item->height) {
      g = p.y - item->Bottom();
      found = true;
      break;
    }
  }
  // Used when the block has no earlier line to measure against, as when n would be its second
  // line.
  walked = 0;
  for (uint32_t k = number + 1; !found && k < items_.Count() && walked < kMaxWalk;
       ++k, ++walked) {
    const Item& item = items_.Data()[k];
    if (!item.text || IsBulletLike(item.LastVisible())) continue;
    if (item.y >= n.Bottom()) {
      g = item.y - n.Bottom();
      found = true;
    }
  }
  *applies = found && g + tolerances_.line < gap;
  return kOk;
}

// Applies when n stands at even distances between two lines that start level with each other,
// while n itself starts clearly to the side of both. It needs a neighbour on each side and does
// nothing without them.
QRESULT DPageContentGenerator::IndentedLine(uint32_t number, const Item& n, bool* applies) {
  *applies = false;
  const int64_t line = tolerances_.line;
  const DGrowableArray<uint32_t>& numbers = current_->items;
  const Item* last = ItemAt(numbers.Data()[numbers.Count() - 1]);
  if (last == nullptr) return generalErrInvalidParameter;
  const Item* above = ItemAt(numbers.Data()[0]);
  if (numbers.Count() > 1) {
    uint32_t walked = 0;
    for (uint32_t k = numbers.Count(); k > 0 && walked < kMaxWalk; --k, ++walked) {
      const Item* item = ItemAt(numbers.Data()[k - 1]);
      if (item != nullptr && Distance(item->Bottom(), last->Bottom()) >= line) {
        above = item;
        break;
      }
    }
  }
  const Item* below = nullptr;
  uint32_t walked = 0;
  for (uint32_t k = number + 1; k < items_.Count() && walked < kMaxWalk; ++k, ++walked) {
    const Item& item = items_.Data()[k];
    if (!item.text) continue;
    // The item must be on a lower line but start less than the line tolerance below the bottom of
    // n, so a line after a larger gap is not taken as a neighbour.
    if (item.Bottom() - n.Bottom() >= line && n.Bottom() - item.y < line) {
      below = &item;
      break;
    }
  }
  if (above == nullptr || below == nullptr) return kOk;
  // A marker normally stands to the left of its text, so an indent measured against one says
  // nothing about paragraphs.
  if (IsListMarker(above->characters, above->count) ||
      IsListMarker(below->characters, below->count)) {
    return kOk;
  }
  int64_t upper = n.Bottom() - above->Bottom();
  int64_t lower = below->Bottom() - n.Bottom();
  // One and a half letter widths, despite the name. With a letter width of 5 and neighbours at
  // 100, a line at 110 is indented (10 > 7.5) and one at 107 is not.
  double half_letter = 1.5 * static_cast<double>(letter_width_);
  *applies = upper > 0 && lower > 0 && upper >= above->height && lower >= n.height &&
             Distance(upper, lower) <= line &&
             Distance(below->x, above->x) <= tolerances_.gap / 2 &&
             static_cast<double>(Distance(n.x, above->x)) > half_letter &&
             static_cast<double>(Distance(n.x, below->x)) > half_letter;
  return kOk;
}

// Adds up the text before the first space, following the word into later items when it is split
// between runs: "Intro" followed directly by "duction to" gives the width of "Introduction". An
// item that begins with a space gives 0. Rules 9 and 10 use it to tell whether the word would have
// fitted on the line before.
QRESULT DPageContentGenerator::FirstWordWidth(uint32_t number, const Item& n, int32_t* width) {
  *width = 0;
  const int64_t line = tolerances_.line;
  const Item* item = &n;
  uint32_t k = number;
  int64_t total = 0;
  for (uint32_t walked = 0; walked < kMaxWalk; ++walked) {
    uint32_t space = 0;
    while (space < item->count && item->characters[space] != 32) ++space;
    int32_t w = 0;
    QRESULT result = MeasureWidth(*item, 0, space, &w);
    if (result != kOk) return result;
    total += w;
    if (space < item->count) break;
    // No space: the word goes on in an item that begins at this one's right on its line.
    const Item* next = nullptr;
    while (++k < items_.Count()) {
      if (items_.Data()[k].text) {
        next = &items_.Data()[k];
        break;
      }
    }
    // The next run must begin exactly at the right edge of this one; a gap of even one unit ends
    // the word.
    if (next == nullptr || next->x != item->Right() ||
        !(next->Bottom() - item->Bottom() < line || next->y - item->y < line)) {
      break;
    }
    item = next;
  }
  *width = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  return kOk;
}

// Tells whether the line of p stopped although the first word of n would still have fitted, which
// marks the end of a paragraph. The right end of the new line stands for the right margin.
QRESULT DPageContentGenerator::LineEndedEarly(const Item& p, uint32_t number, const Item& n,
                                              bool* holds) {
  *holds = false;
  const Item* end = &n;
  uint32_t walked = 0;
  for (uint32_t k = number + 1; k < items_.Count() && walked < kMaxWalk; ++k, ++walked) {
    const Item& item = items_.Data()[k];
    if (!item.text) continue;
    if (Distance(item.Bottom(), n.Bottom()) >= tolerances_.line) break;
    end = &item;
  }
  // With p ending at 300, the new line at 500 and a letter width of 5, d is 200 and passes the
  // limit of 40. A first word of 60 and a tolerance of 4 need 64, so the line did end early.
  int64_t d = end->Right() - p.Right();
  if (d <= 8 * int64_t{letter_width_}) return kOk;
  int32_t w = 0;
  QRESULT result = FirstWordWidth(number, n, &w);
  if (result != kOk) return result;
  *holds = d >= tolerances_.gap + w;
  return kOk;
}

QRESULT DPageContentGenerator::SeparateLineInOtherFont(const Item& p, uint32_t number,
                                                       const Item& n, bool* holds) {
  *holds = false;
  // Rule 8 has already let through a change of name or height with a small gap. This picks out
  // those that look like a line of their own, and a small difference in height under the same name
  // is not enough.
  if (SameName(p.font, n.font, 1) &&
      Distance(p.style.font_height, n.style.font_height) < 20) {
    return kOk;
  }
  const int64_t line = tolerances_.line;
  const int64_t gap_tolerance = tolerances_.gap;
  const ContentBlock& block = *current_;
  uint32_t walked = 0;
  for (uint32_t k = number + 1; k < items_.Count() && walked < kMaxWalk; ++k, ++walked) {
    const Item& item = items_.Data()[k];
    if (!item.text) continue;
    if (Distance(item.Bottom(), n.Bottom()) < line) {
      // Every item on the line of n must share its font, because a word in another font inside a
      // line does not make a heading.
      if (!SameName(item.font, n.font, 1) || item.style.font_height != n.style.font_height) {
        return kOk;  // a line of mixed fonts
      }
      continue;
    }
    // Here n sits right under the block and level with its left edge, and the item after its line
    // does not begin near the right end of n. Such a line stays with the block.
    if (Distance(n.y, BlockBottom(block)) < line && Distance(n.x, block.box.x) <= gap_tolerance &&
        Distance(item.x, n.Right()) > gap_tolerance) {
      return kOk;
    }
    break;
  }
  *holds = true;
  return kOk;
}

// Compares the box with the tallest item, since a block of several lines is higher than any one of
// them. With a tallest item of 12 and a tolerance of 6, a box of 18 is one line and a box of 24 is
// not.
bool DPageContentGenerator::OneLine(const ContentBlock& block) const {
  int64_t tallest = 0;
  for (uint32_t k = 0; k < block.items.Count(); ++k) {
    const Item* item = ItemAt(block.items.Data()[k]);
    if (item != nullptr) tallest = std::max(tallest, item->height);
  }
  return block.box.height <= tallest + tolerances_.line;
}

// The height of the band that both blocks share, or 0 if there is none. A block within the
// vertical extent of the other gets a fixed high value, so that a short block beside a tall column
// still counts: with a tolerance of 6, a block from 200 to 210 beside one from 100 to 400 gives 60
// and not 10.
int64_t DPageContentGenerator::Overlap(const ContentBlock& r, const ContentBlock& q) const {
  int64_t r_top = r.box.y, r_bottom = BlockBottom(r);
  int64_t q_top = q.box.y, q_bottom = BlockBottom(q);
  if ((q_top < r_top && q_bottom >= r_bottom) || (q_top > r_top && q_bottom <= r_bottom)) {
    return 10 * int64_t{tolerances_.line};
  }
  return std::max<int64_t>(0, std::min(r_bottom, q_bottom) - std::max(r_top, q_top));
}

// Sorts, classifies and passes the blocks to output_. A block must end up in just one of blocks_
// and output_, as both sides free what they hold, so pointers are nulled here on every path where
// they were handed over.
QRESULT DPageContentGenerator::OrderBlocks() {
  ContentBlock** sorted = blocks_.Data();
  uint32_t count = blocks_.Count();
  // Top to bottom, then left to right; equal positions keep their content order.
  std::stable_sort(sorted, sorted + count, [](const ContentBlock* a, const ContentBlock* b) {
    return a->box.y != b->box.y ? a->box.y < b->box.y : a->box.x < b->box.x;
  });
  // The passes below compare blocks pair by pair, so their cost grows with the square of the
  // count. A very crowded page keeps the plain order from top to bottom.
  if (count > kMaxOrderedBlocks) {
    for (uint32_t i = 0; i < count; ++i) {
      sorted[i]->kind = kBlockFullWidth;
      QRESULT result = output_->Append(sorted[i]);
      if (result != kOk) return result;
      sorted[i] = nullptr;
    }
    return kOk;
  }
  // The order of these passes matters. MarkColumns sets the kind of every block and would
  // overwrite table cells if it ran later. FindTables flags its cells as grouped, which keeps
  // GroupColumns from pulling them into a column.
  QRESULT result = MarkColumns();
  if (result == kOk) result = FindTables();
  DGrowableArray<Group*> groups(10, 10);
  if (result == kOk) result = GroupColumns(&groups);
  if (result == kOk) {
    // Groups left to right; a later group goes first only when clearly further left.
    Group** g = groups.Data();
    for (uint32_t i = 0; i < groups.Count(); ++i) {
      uint32_t least = i;
      for (uint32_t k = i + 1; k < groups.Count(); ++k) {
        // With a tolerance of 4, groups at 100 and 98 keep their order, while one at 90 moves
        // ahead of one at 100.
        if (int64_t{g[k]->box.x} < int64_t{g[least]->box.x} - tolerances_.gap) least = k;
      }
      std::swap(g[i], g[least]);
    }
    uint32_t next_block = 0, next_group = 0;
    auto skip_columns = [&]() {
      while (next_block < count && sorted[next_block]->kind == kBlockColumn) ++next_block;
    };
    skip_columns();
    // Merges two sequences by their tops: the groups, and the blocks outside columns. A group is
    // written out whole before anything else follows, which keeps each column's text together. At
    // equal tops the single block goes first.
    while (result == kOk && (next_block < count || next_group < groups.Count())) {
      if (next_group < groups.Count() &&
          (next_block >= count || g[next_group]->box.y < sorted[next_block]->box.y)) {
        Group* group = g[next_group++];
        for (uint32_t k = 0; k < group->blocks.Count() && result == kOk; ++k) {
          if (group->blocks.Data()[k]->kind == kBlockColumn) {
            result = output_->Append(group->blocks.Data()[k]);
          }
        }
      } else {
        result = output_->Append(sorted[next_block++]);
        skip_columns();
      }
    }
  }
  for (uint32_t i = 0; i < groups.Count(); ++i) delete groups.Data()[i];
  if (result != kOk) {
    // Blocks that did reach the output stay there; the rest are freed with the block array.
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t k = 0; k < output_->Count(); ++k) {
        if (output_->Data()[k] == sorted[i]) {
          sorted[i] = nullptr;
          break;
        }
      }
    }
    return result;
  }
  // The output now owns every block, so the pointers are dropped before Forget would free them.
  for (uint32_t i = 0; i < count; ++i) sorted[i] = nullptr;
  return kOk;
}

// A block is a column when at least one other block stands beside it, sharing a band of at least
// twice the line tolerance and starting at a clearly different x. It relies on the order by top
// made in OrderBlocks.
QRESULT DPageContentGenerator::MarkColumns() {
  ContentBlock** sorted = blocks_.Data();
  uint32_t count = blocks_.Count();
  const int64_t least = 2 * int64_t{tolerances_.line};
  std::unique_ptr<uint32_t[]> neighbours(new (std::nothrow) uint32_t[count + 1]());
  if (neighbours == nullptr) return generalErrMemoryError;
  // Blocks are sorted by top: a later block that starts below this one's bottom shares no
  // band with it, nor does any after it.
  for (uint32_t i = 0; i < count; ++i) {
    const ContentBlock& r = *sorted[i];
    for (uint32_t k = i + 1; k < count && sorted[k]->box.y <= BlockBottom(r); ++k) {
      const ContentBlock& q = *sorted[k];
      // Two one-line blocks at the same height are one line split at a wide gap (a justified
      // line of addresses under a title), not columns: they stay in their place in the page.
      if (Distance(q.box.y, r.box.y) <= tolerances_.line && OneLine(r) && OneLine(q)) continue;
      // With a line tolerance of 6, two blocks must share a height of 12. Each pair is met once,
      // so both sides are counted here.
      if (Overlap(r, q) >= least && Distance(q.box.x, r.box.x) > tolerances_.column) {
        ++neighbours[i];
        ++neighbours[k];
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    sorted[i]->kind = neighbours[i] == 0 ? kBlockFullWidth : kBlockColumn;
  }
  return kOk;
}

// Estimates the number of word breaks, by which FindTables tells running text from table cells.
// Besides each whitespace character, a jump to another place after a trailing space counts once
// more: "one " followed by "two" on the next line gives 2.
QRESULT DPageContentGenerator::CountSeparators(const ContentBlock& block, uint32_t* separators) {
  *separators = 0;
  const Item* previous = nullptr;
  for (uint32_t k = 0; k < block.items.Count(); ++k) {
    const Item* item = ItemAt(block.items.Data()[k]);
    if (item == nullptr) return generalErrInvalidParameter;
    for (uint32_t c = 0; c < item->count; ++c) {
      if (IsWhitespace(item->characters[c])) ++*separators;
    }
    if (previous != nullptr && previous->count > 0 &&
        IsWhitespace(previous->characters[previous->count - 1]) &&
        (Distance(item->x, previous->Right()) > 3 ||
         Distance(item->Bottom(), previous->Bottom()) > 3)) {
      ++*separators;
    }
    previous = item;
  }
  return kOk;
}

QRESULT DPageContentGenerator::FindTables() {
  ContentBlock** sorted = blocks_.Data();
  uint32_t count = blocks_.Count();
  if (count == 0) return kOk;
  // Rows: runs of blocks whose tops lie within the row tolerance of the run's first top.
  DGrowableArray<uint32_t> starts(16, 0);
  // Tops are compared with the first one of the row, not with the one before, so a slow drift
  // cannot stretch a row. With a tolerance of 2, tops of 100, 102 and 103 make two rows.
  int64_t position = sorted[0]->box.y;
  QRESULT result = starts.Append(0);
  for (uint32_t i = 1; i < count && result == kOk; ++i) {
    if (Distance(sorted[i]->box.y, position) > tolerances_.row) {
      position = sorted[i]->box.y;
      result = starts.Append(i);
    }
  }
  if (result != kOk) return result;
  uint32_t rows = starts.Count();
  if (rows < 2) return kOk;
  auto begin = [&](uint32_t r) { return starts.Data()[r]; };
  auto end = [&](uint32_t r) { return r + 1 < rows ? starts.Data()[r + 1] : count; };
  auto size = [&](uint32_t r) { return end(r) - begin(r); };
  auto top = [&](uint32_t r) {
    int64_t least = INT64_MAX;
    for (uint32_t i = begin(r); i < end(r); ++i) least = std::min<int64_t>(least, sorted[i]->box.y);
    return least;
  };
  auto bottom = [&](uint32_t r) {
    int64_t most = INT64_MIN;
    for (uint32_t i = begin(r); i < end(r); ++i) most = std::max(most, BlockBottom(*sorted[i]));
    return most;
  };
  const int64_t line = tolerances_.line;
  // The number of the row within its table. It goes back to 0 after any row that is not a table
  // row, and stops at the largest 16-bit value instead of wrapping.
  uint16_t run = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    bool table = size(r) >= 2;
    // A row that would open a table needs a row of two or more blocks after it. A later row needs
    // none, so the last row of a table still qualifies.
    if (table && (r == 0 || size(r - 1) == 1)) table = r + 1 < rows && size(r + 1) >= 2;
    for (uint32_t i = begin(r); table && i < end(r); ++i) {
      uint32_t separators = 0;
      if ((result = CountSeparators(*sorted[i], &separators)) != kOk) return result;
      if (separators > 20) table = false;
    }
    // Every cell of a row shares its band with as many other blocks.
    int64_t shared = -1;
    // The overlaps are counted over the whole page, not only within the row. In a row of three
    // cells each normally has two; if a side note overlaps just one of them, that cell has three
    // and the row is refused.
    for (uint32_t i = begin(r); table && i < end(r); ++i) {
      int64_t overlapping = 0;
      for (uint32_t k = 0; k < count; ++k) {
        if (k != i && Overlap(*sorted[i], *sorted[k]) > line) ++overlapping;
      }
      if (shared >= 0 && overlapping != shared) table = false;
      shared = overlapping;
    }
    if (table) {
      // Rows set far apart are not a table. An inner row fails only when both gaps exceed twice
      // its height: a row 12 high fails with gaps of 30 and 28 but stays with 30 and 20. The first
      // and last rows fail when their single gap exceeds their height.
      int64_t h = bottom(r) - top(r);
      bool has_above = r > 0, has_below = r + 1 < rows;
      int64_t above = has_above ? top(r) - bottom(r - 1) : 0;
      int64_t below = has_below ? top(r + 1) - bottom(r) : 0;
      if ((r == 0 && has_below && h < below) || (r + 1 == rows && has_above && h < above) ||
          (has_above && has_below && 2 * h < above && 2 * h < below)) {
        table = false;
      }
    }
    if (!table) {
      run = 0;
      continue;
    }
    for (uint32_t i = begin(r); i < end(r); ++i) {
      sorted[i]->kind = kBlockTableCell;
      sorted[i]->flags |= kBlockWrapped | kBlockGrouped;
      sorted[i]->row = run;
    }
    if (run < UINT16_MAX) ++run;
  }
  return kOk;
}

// Each column block not yet taken starts a group, and one pass down the page adds the blocks that
// continue it. A full-width block can be drawn in as well and then becomes a column, so
// OrderBlocks writes it with the group and not on its own.
QRESULT DPageContentGenerator::GroupColumns(DGrowableArray<Group*>* groups) {
  ContentBlock** sorted = blocks_.Data();
  uint32_t count = blocks_.Count();
  const int64_t column = tolerances_.column;
  for (uint32_t i = 0; i < count; ++i) {
    ContentBlock* first = sorted[i];
    if (first->kind != kBlockColumn || (first->flags & kBlockGrouped) != 0) continue;
    auto* group = new (std::nothrow) Group();
    if (group == nullptr) return generalErrMemoryError;
    // Once appended, the group belongs to the list and OrderBlocks deletes it, so only a failed
    // append frees it here.
    QRESULT result = groups->Append(group);
    if (result != kOk) {
      delete group;
      return result;
    }
    if ((result = group->blocks.Append(first)) != kOk) return result;
    group->box = first->box;
    first->flags |= kBlockGrouped;
    for (uint32_t k = 0; k < count; ++k) {
      ContentBlock* q = sorted[k];
      if ((q->flags & kBlockGrouped) != 0) continue;
      int64_t group_x = group->box.x;
      int64_t group_right = group_x + group->box.width;
      // A block must start below the group, or at most the line tolerance above its bottom edge.
      if (q->box.y < int64_t{group->box.y} + group->box.height - tolerances_.line) continue;
      int64_t f = Distance(q->box.x, group_x);
      int64_t e = Distance(BlockRight(*q), group_right);
      // Three ways to continue a column: the same left edge and not much wider; edges close on
      // both sides or ending inside; or a close right edge and a start inside. With a tolerance of
      // 4 and a group from 100 to 300, a block from 108 to 290 is taken by the second. One from
      // 100 to 420 fits none, being wider than 300 and ending 120 beyond the group.
      bool take =
          (f <= 1 && static_cast<double>(q->box.width) < 1.5 * group->box.width) ||
          (f < 3 * column && (e < 3 * column || BlockRight(*q) < group_right)) ||
          (e < 2 * column && q->box.x >= group_x);
      if (!take) continue;
      if ((result = group->blocks.Append(q)) != kOk) return result;
      // The box grows at once, so the blocks further down are judged against the widened column.
      RectUnion(group->box, q->box, &group->box);
      q->kind = kBlockColumn;
      q->flags |= kBlockGrouped;
    }
  }
  return kOk;
}

}  // namespace pdf
