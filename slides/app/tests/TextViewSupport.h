// Helpers of the text-view engine's tests: a scripted presentation (slides of typed text blocks
// with paragraph levels, bullets and notes), a flattener over it, and a canvas manager of fixed
// character widths that records what is drawn.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/VString.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DPresSelection.h"
#include "slides/app/DViewBlock.h"
#include "slides/app/IModel.h"
#include "slides/app/testbinding/StubModel.h"
#include "slides/app/testbinding/TestPlatform.h"

namespace slides {
namespace texttest {

// Paragraphs inside text are separated by u'\r', so n returns make n + 1 paragraphs, and a text
// ending in a return has an empty last paragraph.
struct ScriptBlock {
  int32_t type;
  std::u16string text;
  // May be shorter than the paragraph count: GetParagraphFormat gives level 0 to each paragraph
  // past its end.
  std::vector<uint16_t> levels;  // one per paragraph; empty: level 0 for all
  std::u16string bullet;         // the character bullet of every paragraph, or none
};

struct ScriptSlide {
  std::vector<ScriptBlock> blocks;
  std::u16string notes;
};

// Answers straight from the script it points at, without copying it, so a change to a block's
// text, levels or notes shows in the next call. The script has to outlive this object and stay at
// the same address.
class ScriptSlideObject : public testbinding::StubSlide {
 public:
  explicit ScriptSlideObject(ScriptSlide* script) : script_(script) {}
  // The first block of either title type wins. Without one the index becomes -1 and the call
  // fails, so callers can test either.
  QRESULT GetTitleBlockIndex(int32_t* index) override {
    for (size_t i = 0; i < script_->blocks.size(); ++i) {
      if (script_->blocks[i].type == kTextTypeTitle ||
          script_->blocks[i].type == kTextTypeCentreTitle) {
        *index = int32_t(i);
        return kOk;
      }
    }
    *index = -1;
    return lndmErrTextBlockNotFound;
  }
  QRESULT GetTextBlockCount(int32_t* count) override {
    *count = int32_t(script_->blocks.size());
    return kOk;
  }
  QRESULT GetTextType(uint32_t block, int32_t* type) override {
    if (block >= script_->blocks.size()) return lndmErrInvalidTextBlockIndex;
    *type = script_->blocks[block].type;
    return kOk;
  }
  QRESULT GetText(uint32_t block, char16_t** text, uint32_t* count) override {
    if (block >= script_->blocks.size()) return lndmErrInvalidTextBlockIndex;
    return Copy(script_->blocks[block].text, text, count);
  }
  // The run number is the paragraph's index, found by walking the text from its start. Lengths
  // count the end character, even for the last paragraph, which has none in the text: "ab\rc"
  // gives run 0 length 3 and run 1 length 2, one more in total than the text's size. The format
  // argument is left untouched.
  QRESULT GetParagraphFormat(uint32_t block, int32_t, uint32_t run, uint32_t* length,
                             uint16_t* level, DPresParaFormat*) override {
    if (block >= script_->blocks.size()) return lndmErrInvalidTextBlockIndex;
    const ScriptBlock& b = script_->blocks[block];
    // Without this check the loop would report an empty block as one run of length 1.
    if (b.text.empty()) return lndmErrInvalidTextLength;
    // Paragraph runs: each paragraph with its end character.
    uint32_t at = 0, index = 0;
    // The comparison includes the text's size so that a final return still yields its empty
    // paragraph: for "a\r" run 1 starts at 2 and has length 1.
    while (at <= b.text.size()) {
      size_t cr = b.text.find(u'\r', at);
      uint32_t end = cr == std::u16string::npos ? uint32_t(b.text.size()) + 1 : uint32_t(cr) + 1;
      if (index == run) {
        *length = end - at;
        *level = index < b.levels.size() ? b.levels[index] : 0;
        return kOk;
      }
      at = end;
      ++index;
    }
    // Reached when run is past the last paragraph.
    return lndmErrInvalidTextLength;
  }
  QRESULT GetBulletText(uint32_t block, int32_t, uint32_t offset, VString* text,
                        uint8_t* is_character) override {
    const ScriptBlock& b = script_->blocks[block];
    // No bullet on an empty paragraph other than the block's first.
    bool empty = offset < b.text.size() ? b.text[offset] == u'\r' : true;
    // The offset is taken as a paragraph's first character, since landing on a return is what
    // marks the paragraph as empty. In "a\r\rb" offset 2 gets no bullet and offset 3 does; offset
    // 0 keeps its bullet even when the block has no text.
    if (b.bullet.empty() || (empty && offset > 0)) {
      text->SetWide(u"", 0, kVStringUtf16LE);
      *is_character = 0;
      return kOk;
    }
    text->SetWide(b.bullet.data(), uint32_t(b.bullet.size()), kVStringUtf16LE);
    *is_character = b.bullet.size() == 1 ? 1 : 0;
    return kOk;
  }
  QRESULT HasNotesText(uint8_t* has) override {
    *has = script_->notes.empty() ? 0 : 1;
    return kOk;
  }
  QRESULT GetNotesText(char16_t** text, uint32_t* count) override {
    return Copy(script_->notes, text, count);
  }

 private:
  // The count leaves out the terminating zero. A null text pointer asks for the count alone;
  // otherwise the caller receives a new[] array that nothing here keeps, so releasing it with
  // delete[] is the caller's job.
  static QRESULT Copy(const std::u16string& from, char16_t** text, uint32_t* count) {
    *count = uint32_t(from.size());
    if (text != nullptr) {
      *text = new char16_t[from.size() + 1];
      from.copy(*text, from.size());
      (*text)[from.size()] = 0;
    }
    return kOk;
  }
  ScriptSlide* script_;
};

// Owns both the script and the slide objects that point into it. Slides may be edited in place,
// but adding or removing them after construction could move the elements and leave those pointers
// dangling, and would put the two vectors out of step.
class ScriptModel : public testbinding::StubModel {
 public:
  explicit ScriptModel(std::vector<ScriptSlide> script) : slides(std::move(script)) {
    // Iterates by reference because the address of the vector's own element is stored.
    for (ScriptSlide& s : slides) objects_.emplace_back(&s);
    selection.Clear();
  }
  QRESULT GetSlideCount(int16_t* count) override {
    *count = int16_t(slides.size());
    return kOk;
  }
  // Slide ids are the index plus 256, so slide 0 is 256 and slide 2 is 258. GetSlide reverses this
  // and ScriptFlattener builds the same ids; the three must change together.
  QRESULT GetSlideIdAt(uint32_t index, int32_t* id) override {
    if (index >= slides.size()) return lndmErrSlideNotFound;
    *id = int32_t(index) + 256;
    return kOk;
  }
  QRESULT GetSlide(int32_t id, ISlide** slide) override {
    // An id below 256 turns into a huge unsigned index (255 gives 4294967295), so the single bound
    // check below rejects it too.
    uint32_t index = uint32_t(id - 256);
    if (index >= objects_.size()) return lndmErrSlideNotFound;
    *slide = &objects_[index];
    return kOk;
  }
  QRESULT SetSelection(const DPresSelection& s) override {
    selection = s;
    // Counts every call, including one that sets the same selection again.
    ++selection_sets;
    return kOk;
  }
  QRESULT GetSelection(DPresSelection* s) override {
    *s = selection;
    return kOk;
  }
  // Grows outwards from the offset in both directions while it meets word characters. In "ab cd"
  // offset 1 gives 0 to 2, or 0 to 3 with trailing set. Offset 2, on the space, gives the same
  // word because the character before it belongs to one; between two spaces the range starts out
  // empty. The slide argument is an index here, not an id.
  QRESULT GetWordRange(uint16_t slide, uint16_t block, uint32_t offset, uint8_t trailing,
                       uint32_t* start, uint32_t* end) override {
    const std::u16string& t = block == uint16_t(kFlatNotesBlock)
                                  ? slides[slide].notes
                                  : slides[slide].blocks[block].text;
    auto is_word = [](char16_t c) { return c != u' ' && c != u'\r' && c != u'\t' && c != 11; };
    // An offset past the end is treated as the end of the text.
    uint32_t s = std::min<uint32_t>(offset, uint32_t(t.size()));
    uint32_t e = s;
    while (s > 0 && is_word(t[s - 1])) --s;
    while (e < t.size() && is_word(t[e])) ++e;
    // Only spaces are taken in, so the range never runs over a return into the next paragraph.
    if (trailing) {
      while (e < t.size() && t[e] == u' ') ++e;
    }
    *start = s;
    *end = e;
    return kOk;
  }

  std::vector<ScriptSlide> slides;
  DPresSelection selection{};
  uint32_t selection_sets = 0;

 private:
  std::vector<ScriptSlideObject> objects_;
};

// The outline's or the notes' flat space over a scripted presentation: every block of every
// slide (a slide with no blocks has its empty title line), or every slide's notes.
class ScriptFlattener : public DPowerPointFlattener {
 public:
  // All entries are added here, in slide order, which is why Attach and Build have nothing to do.
  // Text lengths are read once, so a script edited later needs a new flattener.
  ScriptFlattener(uint32_t kind, const ScriptModel& model) : DPowerPointFlattener(kind) {
    for (size_t s = 0; s < model.slides.size(); ++s) {
      const ScriptSlide& slide = model.slides[s];
      // Each slide gets one notes entry, of length 0 when it has no notes.
      if (kind == kFlattenerNotes) {
        AddEntry(int32_t(s) + 256, uint16_t(s), kFlatNotesBlock, kNoColumnNumber,
                 uint32_t(slide.notes.size()));
        continue;
      }
      if (slide.blocks.empty()) {
        AddEntry(int32_t(s) + 256, uint16_t(s), kFlatNoTitleBlock, kNoColumnNumber, 0);
      }
      // Column numbers restart on each slide and count only half and quarter bodies: a title
      // followed by two half bodies gets none, 1 and 2.
      uint32_t column = 0;
      for (size_t b = 0; b < slide.blocks.size(); ++b) {
        uint32_t number = kNoColumnNumber;
        if (slide.blocks[b].type == kTextTypeHalfBody ||
            slide.blocks[b].type == kTextTypeQuarterBody) {
          number = ++column;
        }
        AddEntry(int32_t(s) + 256, uint16_t(s), uint16_t(b), number,
                 uint32_t(slide.blocks[b].text.size()));
      }
    }
  }
  QRESULT Attach(IModel*) override { return kOk; }
  QRESULT Build(IModel*) override { return kOk; }
  QRESULT GetParagraphStart(uint32_t, uint32_t*) override { return 0x07372AFE; }
};

// Fixed metrics: every character 10 pixels wide but spaces (4) and 'i' (3); the cell is 20
// high with 4 below the baseline at 10 points, 12 with 2 at 6 points; picture 1 is 12 x 10.
// Black fills, text and copies are recorded.
class FixedCanvas : public DCanvasManager {
 public:
  // These values stay as set, since InitLayoutMetrics does nothing. The line height equals the
  // cell height that GetFontMetrics reports from 10 points up.
  FixedCanvas() {
    metrics_.lineUnit = 1;
    metrics_.lineHeight = 20;
    metrics_.gapWidth = 6;
    metrics_.pixelsPerInch = 96;
    metrics_.pixelsPerHalfInch = 48;
    metrics_.margin = 4;
    metrics_.valid = 1;
  }
  QRESULT InitLayoutMetrics(int32_t, int32_t) override { return kOk; }
  QRESULT GetTextEncoding(int32_t* encoding) override {
    *encoding = kVStringUtf16LE;
    return kOk;
  }
  int32_t GetBufferWidth() override { return 480; }
  int32_t GetBufferHeight() override { return 640; }
  QRESULT SetBufferSize(int32_t, int32_t) override { return kOk; }
  QRESULT SetFont(uint32_t, uint32_t points, uint32_t style, uint8_t) override {
    points_ = points;
    style_ = style;
    return kOk;
  }
  QRESULT SetTextColour(uint32_t) override { return kOk; }
  QRESULT SetFillColour(uint32_t) override { return kOk; }
  QRESULT GetFontMetrics(int32_t* height, int32_t* descent) override {
    *height = points_ >= 10 ? 20 : 12;
    *descent = points_ >= 10 ? 4 : 2;
    return kOk;
  }
  QRESULT MeasureChar(const VString& text, uint32_t index, int32_t* width) override {
    // Repeated measurements of the same character count again, so a test can tell whether widths
    // were measured anew.
    ++measured;
    kinds.insert(text.GetKind());
    // With these widths "hi a" measures 10 + 3 + 4 + 10 = 27.
    uint32_t c = text.GetCharAt(index);
    *width = c == ' ' ? 4 : c == 'i' ? 3 : 10;
    return kOk;
  }
  QRESULT GetBitmapSize(uint32_t, int32_t* width, int32_t* height) override {
    *width = 12;
    *height = 10;
    return kOk;
  }
  QRESULT GetClipRect(uint32_t, QRect* rect) override {
    *rect = QRect{0, 0, 480, 640};
    return kOk;
  }
  QRESULT SetClipRect(uint32_t, const QRect&) override { return kOk; }
  // Logs one string per call as selector, text and position, with a final "b" when the lowest
  // style bit is set: "0:ab@4,16b". Each character is narrowed to a char, so the log is readable
  // for plain ASCII text only.
  QRESULT DrawText(uint32_t selector, const VString& text, uint32_t first, uint32_t count,
                   int32_t x, int32_t y) override {
    std::string s;
    for (uint32_t i = first; i < first + count; ++i) s += char(text.GetCharAt(i));
    kinds.insert(text.GetKind());
    drawn.push_back(std::to_string(selector) + ":" + s + "@" + std::to_string(x) + "," +
                    std::to_string(y) + (style_ & 1 ? "b" : ""));
    return kOk;
  }
  QRESULT DrawLine(uint32_t, DCanvasPoint, DCanvasPoint) override { return kOk; }
  QRESULT FillRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT FrameRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT FillSelectionRect(uint32_t, const QRect& r) override {
    selections.push_back(r);
    return kOk;
  }
  QRESULT FillRectWhite(uint32_t, const QRect&) override { return kOk; }
  // Logged as "1>1 0,20,480x620@0,0": canvases, source corner and size, then destination.
  QRESULT CopyRect(uint32_t from, uint32_t to, const QRect& source, DCanvasPoint at) override {
    copies.push_back(std::to_string(from) + ">" + std::to_string(to) + " " +
                     std::to_string(source.x) + "," + std::to_string(source.y) + "," +
                     std::to_string(source.width) + "x" + std::to_string(source.height) + "@" +
                     std::to_string(at.x) + "," + std::to_string(at.y));
    return kOk;
  }
  QRESULT DrawBitmap(uint8_t, uint32_t picture, DCanvasPoint at) override {
    // Shares the list with the text, so the order of pictures and text is kept.
    drawn.push_back("picture" + std::to_string(picture) + "@" + std::to_string(at.x) + "," +
                    std::to_string(at.y));
    return kOk;
  }
  QRESULT Reserved() override { return kOk; }
  QRESULT GetFontManager(IQrnFontManager**) override { return kOk; }
  QRESULT GetCanvas(ICanvas**, uint8_t, int32_t, int32_t) override { return kOk; }
  QRESULT GetFitSize(int32_t*, int32_t*) override { return kOk; }

  std::vector<std::string> drawn;
  std::vector<std::string> copies;
  std::vector<QRect> selections;
  uint32_t measured = 0;
  // The encodings of every text measured or drawn.
  std::set<int32_t> kinds;

 private:
  // Starting at 10 points gives the 20-high cell before any SetFont call.
  uint32_t points_ = 10;
  uint32_t style_ = 0;
};

// The tests' binding answering with a canvas manager.
class CanvasPlatform : public testbinding::TestPlatform {
 public:
  // The canvas manager is only borrowed and must outlive the platform.
  CanvasPlatform(const std::filesystem::path& data, DCanvasManager* canvases)
      : testbinding::TestPlatform(data), canvases_(canvases) {
    blockers.state = 2;
    blockers.enabled = 1;
  }
  DCanvasManager* GetCanvasManager() override { return canvases_; }

 private:
  DCanvasManager* canvases_;
};

// What the pane does to scroll one block that fills it: the pixels of both canvases move by the
// amount, both viewports follow, the trailing edge hides and the leading edge shows.  Gives what
// the leading edge filled.
template <class Block>
QRESULT ScrollBlockContent(Block* block, DCanvasManager* canvases, int32_t amount,
                           int32_t* filled) {
  *filled = 0;
  if (amount == 0) return kOk;
  for (uint32_t which = 0; which < 2; ++which) {
    const DBlockViewport v = which == 0 ? block->window_viewport() : block->buffer_viewport();
    // The height that stays visible after the move. When the amount is at least the viewport's
    // height nothing is left to copy, and the copy is skipped.
    const int32_t moved = v.height - (amount > 0 ? amount : -amount);
    if (moved > 0) {
      // With top 0 and height 100, an amount of 10 copies the 90 rows from 10 up to 0, and -10
      // copies the 90 rows from 0 down to 10.
      QRect source{v.left, amount > 0 ? v.top + amount : v.top, v.width, moved};
      DCanvasPoint at{v.left, amount > 0 ? v.top : v.top - amount};
      QRESULT rc = canvases->CopyRect(which, which, source, at);
      if (rc != kOk) return rc;
    }
  }
  // The viewports move only after both copies, which were worked out from their old positions.
  QRESULT rc = block->Translate(1, 0, -amount);
  if (rc == kOk) rc = block->Translate(0, 0, -amount);
  // Each edge gets its own in-out amount, so what the trailing edge writes cannot mix with the
  // result. The edge flag swaps with the scroll direction. After a failure the remaining steps are
  // skipped and filled may still hold the plain amount, so check the return code first.
  int32_t trailing = amount, leading = amount;
  if (rc == kOk) rc = block->ScrollEdge(amount > 0 ? 0 : 1, &trailing, amount);
  if (rc == kOk) rc = block->ScrollEdge(amount > 0 ? 1 : 0, &leading, amount);
  *filled = leading;
  return rc;
}

}  // namespace texttest
}  // namespace slides
