// DPageContentGenerator: turns the source text items of a page's layout info, in content
// order, into blocks in reading order: paragraphs, list items, column groups and table rows.
// It works on the items' boxes (device pixels), characters and fonts and on widths measured
// with the device font; every decision compares distances with tolerances that depend on the
// resolution and with the width of the letter "a" in the item's font.
#pragma once

#include <cstdint>

#include "common/DGrowableArray.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "pdf/viewer/IPageEngine.h"
#include "pdf/viewer/PDFPageItems.h"

class ICanvas;

namespace pdf {

class DPageLayoutInfo;
class DPageProgressBar;

// Block kinds.
enum : uint8_t {
  kBlockBuilding = 0,
  kBlockColumn = 1,     // shares its vertical band with a block at another x
  kBlockFullWidth = 2,
  kBlockTableCell = 3,
};

// Block flags.
enum : uint8_t {
  kBlockWrapped = 1,  // set on every block: the wrapper lays out blocks with this bit
  kBlockGrouped = 2,  // taken into a column group, or a table cell
};

struct ContentBlock {
  // Source item numbers of the layout info, in content order.
  DGrowableArray<uint32_t> items{20, 20};
  QRect box{};
  uint8_t list_flag = 0;  // begins with a list marker or a dotted-leader page number
  uint8_t kind = kBlockBuilding;
  uint8_t flags = kBlockWrapped;
  uint16_t row = 0;  // table cells: the row within its table, from 0
};

// The blocks of a page in reading order; the array holds them (see FreeContentBlocks).
using DContentBlockArray = DGrowableArray<ContentBlock*>;

// Deletes every block left in the array and empties it.
void FreeContentBlocks(DContentBlockArray* blocks);

class DPageContentGenerator {
 public:
  // Tolerances in device pixels, by resolution.
  struct Tolerances {
    int32_t gap;
    int32_t line;
    int32_t column;
    int32_t row;
  };

  // Ordering compares every block with every other one; a page of more blocks than this
  // (hostile or machine-made content) keeps its blocks in top-to-bottom order, full width.
  static constexpr uint32_t kMaxOrderedBlocks = 4096;
  // Walks over neighbouring items (wider gap, indented line, first word, end of line) look
  // at most this many items.
  static constexpr uint32_t kMaxWalk = 512;

  DPageContentGenerator() = default;
  ~DPageContentGenerator();
  DPageContentGenerator(const DPageContentGenerator&) = delete;
  DPageContentGenerator& operator=(const DPageContentGenerator&) = delete;

  // Stores the canvas (not owned) and picks the tolerances for the resolution.
  QRESULT SetResolution(ICanvas* canvas, uint32_t resolution);
  // Blocks of the layout info's source items, in reading order, appended to blocks; the
  // blocks then belong to the array's owner.  The key's words are not used.
  QRESULT Generate(const PDFViewKey* key, DPageLayoutInfo* layout, DContentBlockArray* blocks,
                   DPageProgressBar* progress);

  const Tolerances& GetTolerances() const { return tolerances_; }

  // Character tests the rules use (UTF-16 code values).
  static bool IsWhitespace(char16_t c);
  static bool IsSymbolBullet(char16_t c);
  static bool IsDash(char16_t c);
  static bool IsBulletLike(char16_t c);
  // Numbered, lettered, section-number, roman-numeral and bullet list markers.
  static bool IsListMarker(const char16_t* characters, uint32_t count);

 private:
  // A source text item as the rules read it; coordinates widened so that sums of clamped
  // pixel values cannot overflow.
  // A source text item as the rules read it; coordinates widened so that sums of clamped
  // pixel values cannot overflow.
  struct Item {
    const char16_t* characters;
    uint32_t count;
    int64_t x;
    int64_t y;
    int64_t width;
    int64_t height;
    DPDFFont* font;
    DPDFTextStyle style;
    uint8_t text;

    int64_t Right() const { return x + width; }
    int64_t Bottom() const { return y + height; }
    bool SingleSymbolBullet() const { return count == 1 && IsSymbolBullet(characters[0]); }
    bool AllWhitespace() const {
      for (uint32_t i = 0; i < count; ++i) {
        if (!IsWhitespace(characters[i])) return false;
      }
      return true;
    }
    // The last character that is not whitespace, or 0.
    char16_t LastVisible() const {
      for (uint32_t i = count; i > 0; --i) {
        if (!IsWhitespace(characters[i - 1])) return characters[i - 1];
      }
      return 0;
    }
  };
  struct Group;

  QRESULT ReadItems();
  const Item* ItemAt(uint32_t number) const;
  // Whether the block is one line: no taller than its tallest item and the line tolerance.
  bool OneLine(const ContentBlock& block) const;
  QRESULT SelectItemFont(const Item& item);
  QRESULT MeasureLetterWidth(const Item& item);
  QRESULT MeasureWidth(const Item& item, uint32_t start, uint32_t count, int32_t* width);
  QRESULT StartBlock(uint32_t number, const Item& item);
  QRESULT AddToBlock(uint32_t number, const Item& item);
  QRESULT CloseBlock();
  QRESULT ContinueBlock(uint32_t number, const Item& n);
  QRESULT JoinSameLine(const Item& p, uint32_t number, const Item& n);
  QRESULT JoinNextLine(const Item& p, uint32_t number, const Item& n);
  QRESULT WiderGap(const Item& p, uint32_t number, const Item& n, int64_t gap, bool* applies);
  QRESULT IndentedLine(uint32_t number, const Item& n, bool* applies);
  QRESULT FirstWordWidth(uint32_t number, const Item& n, int32_t* width);
  QRESULT LineEndedEarly(const Item& p, uint32_t number, const Item& n, bool* holds);
  QRESULT SeparateLineInOtherFont(const Item& p, uint32_t number, const Item& n, bool* holds);
  QRESULT OrderBlocks();
  QRESULT MarkColumns();
  QRESULT FindTables();
  QRESULT GroupColumns(DGrowableArray<Group*>* groups);
  int64_t Overlap(const ContentBlock& r, const ContentBlock& q) const;
  QRESULT CountSeparators(const ContentBlock& block, uint32_t* separators);
  void Forget();

  ICanvas* canvas_ = nullptr;
  DPageLayoutInfo* layout_ = nullptr;
  DContentBlockArray* output_ = nullptr;
  DContentBlockArray blocks_{40, 20};
  ContentBlock* current_ = nullptr;
  int32_t letter_width_ = 0;
  Tolerances tolerances_{6, 4, 6, 2};
  // The page's source items, read once per run (the layout info's lists are walked from
  // their start for every chunk not cached).
  DGrowableArray<Item> items_{256, 0};
  // The device font last selected on the canvas, and its "a".
  DPDFFont* selected_font_ = nullptr;
  int32_t selected_height_ = 0;
  float selected_scale_ = 0;
  int32_t selected_letter_ = -1;
};

}  // namespace pdf
