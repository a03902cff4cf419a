// DWordModelBase: what the menus, dialogs and views ask about the selection: its text, its
// character, paragraph and list formats, the word around a position and a cell's index.
#include <algorithm>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "common/WordSeparator.h"
#include "word/model/DCharFormat.h"
#include "word/model/DListManagerBase.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DRtfWriter.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelErrors.h"
#include "word/model/TextQueries.h"

namespace word {

namespace {

constexpr uint32_t kSelectedTextLimit = 511;
// GetWordRange looks at most this far to either side, so a longer word is cut at the window's
// edge.
constexpr uint32_t kWordWindow = 100;
constexpr uint32_t kRtfPieceLimit = 512;

}  // namespace

// Takes only the first pair of the selection and leaves hidden text out. Without a selection the
// text is empty and the call succeeds.
QRESULT DWordModelBase::GetSelectedText(VString* text) {
  if (text == nullptr) return generalErrInvalidParameter;
  QRESULT result = text->SetWide(u"", 0, 1);
  if (result != kOk || selection_ == nullptr || selection_->GetCount() == 0) return result;
  const uint32_t story = selection_->GetStory();
  DSelectionPair pair{0, 0};
  result = selection_->GetAt(0, &pair, 1);
  uint32_t at = pair.anchor;
  while (result == kOk && at < pair.active && text->GetLength() < kSelectedTextLimit) {
    uint32_t end = 0;
    uint32_t visible = 0;
    result = GetVisibilityAt(story, at, nullptr, &end, &visible, nullptr);
    if (result != kOk) break;
    if (end <= at) end = at + 1;  // a range that does not move on is stepped over
    if (visible) {
      // Cut to the run, the selection and the room left. With at 100, end 700, active 650 and an
      // empty text, 550 are selected but 511 are taken.
      const uint32_t count = std::min(std::min(end, pair.active) - at,
                                      kSelectedTextLimit - text->GetLength());
      VString part;
      result = GetText(story, at, count, &part);
      if (result == kOk) result = text->Append(part);
    }
    at = end;
  }
  return result;
}

// Folds the paragraphs of all pairs into one format: the first fills it and the later ones are
// merged in, so differing attributes can show as mixed.
QRESULT DWordModelBase::GetSelectionParaFormat(uint32_t story, DParaFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  if (selection_ == nullptr || paragraph_buffer_ == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(story);
  bool first = true;
  for (uint32_t i = 0; result == kOk && i < selection_->GetCount(); ++i) {
    DSelectionPair pair{0, 0};
    result = selection_->GetAt(i, &pair, 1);
    uint32_t at = ToDocument(pair.anchor);
    const uint32_t end = ToDocument(pair.active);
    // Entered even when the pair is empty, so a bare caret reports the paragraph it stands in.
    while (result == kOk) {
      uint32_t paragraph_end = 0;
      result = GetParagraphProperties(at, nullptr, &paragraph_end, paragraph_buffer_.get());
      if (result != kOk) break;
      PapToParagraphFormat(*paragraph_buffer_, format, !first);
      first = false;
      // The end is exclusive: with paragraphs 0 to 50 and 50 to 80, a selection from 10 to 50
      // stops after the first. An end that does not move on also stops the walk, which could
      // otherwise loop forever.
      if (paragraph_end <= at || paragraph_end >= end) break;
      at = paragraph_end;
    }
  }
  return result;
}

// Merges the runs of all pairs as GetSelectionParaFormat does with paragraphs, but an empty pair
// needs its own rule, since it covers no run.
QRESULT DWordModelBase::GetSelectionCharFormat(uint32_t story, DCharFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  if (selection_ == nullptr) return generalErrNotInitialized;
  DLvc* cache = GetLevelCache();
  QRESULT result = SelectStory(story);
  bool first = true;
  ChpRecord run{};
  for (uint32_t i = 0; result == kOk && i < selection_->GetCount(); ++i) {
    DSelectionPair pair{0, 0};
    result = selection_->GetAt(i, &pair, 1);
    if (result != kOk) break;
    const uint32_t start = ToDocument(pair.anchor);
    const uint32_t end = ToDocument(pair.active);
    if (start == end) {
      uint32_t read = start;
      // Position 0 has nothing before it, and start - 1 would wrap around.
      if (start > 0) {
        uint32_t paragraph_start = 0;
        // The level cache and the paragraph lookup both give the paragraph's start; the cache is
        // used when there is one.
        if (cache != nullptr) {
          result = cache->GetAtPosition(start, &paragraph_start, nullptr, nullptr);
        } else {
          result = GetParagraphProperties(start, &paragraph_start, nullptr, nullptr);
        }
        if (result != kOk) break;
        // A caret takes the format of the character before it, unless that belongs to the previous
        // paragraph. In a paragraph starting at 30, a caret at 40 reads 39 and a caret at 30 reads
        // 30.
        if (paragraph_start != start) read = start - 1;
      }
      result = GetRunProperties(read, nullptr, nullptr, &run, 1);
      if (result != kOk) break;
      ChpToCharacterFormat(run, format, !first);
      first = false;
      continue;
    }
    uint32_t at = start;
    while (result == kOk && at < end) {
      uint32_t run_end = 0;
      result = GetRunProperties(at, nullptr, &run_end, &run, 1);
      if (result != kOk) break;
      ChpToCharacterFormat(run, format, !first);
      first = false;
      // Moves by at least one position, so a run that reports no progress cannot hang the loop.
      at = run_end > at ? run_end : at + 1;
    }
  }
  return result;
}

// Loads a window of text around the position and walks outwards from it to the nearest visible
// separators; a hidden separator does not divide a word. Either output pointer may be null, and
// that direction is then not searched.
QRESULT DWordModelBase::GetWordRange(uint32_t story, uint32_t position, uint32_t include_spaces,
                                     uint32_t* start, uint32_t* end) {
  QRESULT result = SelectStory(story);
  uint32_t story_start = 0;
  uint32_t story_end = 0;
  if (result == kOk) result = GetStoryRange(story, &story_start, &story_end);
  if (result != kOk) return result;
  // A position at or past the end is moved to the last character; in an empty story there is none
  // to move to.
  if (position >= story_end && position > story_start) position = story_end - 1;
  // Compared before subtracting, so a position near the start does not wrap. Position 250 in a
  // long story that starts at 0 gives a window from 150 to 350.
  const uint32_t from = position > story_start + kWordWindow ? position - kWordWindow : story_start;
  const uint32_t to = std::min(story_end, position + kWordWindow);
  VString window;
  result = GetText(story, from, to - from, &window);
  if (result != kOk) return result;
  const uint32_t length = window.GetLength();
  auto at = [&](uint32_t p) { return p - from < length ? window.GetCharAt(p - from) : 0u; };
  // The visibility of the run last asked for serves every separator inside it.
  uint32_t run_start = 1;
  // The range 1 to 0 contains no position, so the first separator has to ask for its visibility.
  uint32_t run_end = 0;
  uint32_t run_shown = 1;
  auto visible_separator = [&](uint32_t p, bool* stop) {
    *stop = false;
    // Checked first, so that ordinary characters cost no visibility lookup.
    if (!IsWordSeparator(at(p))) return kOk;
    QRESULT r = kOk;
    if (p < run_start || p >= run_end) {
      run_shown = 1;
      r = GetVisibilityAt(story, p, &run_start, &run_end, &run_shown, nullptr);
      // An answer that does not cover p still decides for p, but the range is emptied again so
      // that it is not reused for another position.
      if (r != kOk || p < run_start || p >= run_end) {
        run_start = 1;
        run_end = 0;
      }
    }
    *stop = run_shown != 0;
    return r;
  };
  if (start != nullptr) {
    uint32_t p = position;
    bool passed_other = false;
    while (p > from) {
      const uint32_t c = at(p - 1);
      // Spaces directly before the position are skipped, then the word before them is crossed. In
      // "one two " from position 8, the space at 7 is passed, then "two", and the space at 3 stops
      // the walk, so the start is 4.
      if (!passed_other && c == 32) {
        --p;
        continue;
      }
      // The first character that is not a space is taken without a separator test, so the walk
      // gets past punctuation next to the position.
      if (passed_other) {
        bool stop = false;
        result = visible_separator(p - 1, &stop);
        if (result != kOk) return result;
        if (stop) break;
      }
      passed_other = true;
      --p;
    }
    *start = std::min(p, position);
  }
  if (end != nullptr) {
    uint32_t p = position;
    while (p < to) {
      bool stop = false;
      result = visible_separator(p, &stop);
      if (result != kOk) return result;
      if (stop) break;
      ++p;
    }
    // Standing on a separator, the range covers that one character and is not empty.
    if (p == position) p = position + 1;
    if (include_spaces) {
      while (p < to && at(p) == 32) ++p;
    }
    *end = p;
  }
  return kOk;
}

QRESULT DWordModelBase::GetCellIndexAt(uint32_t story, uint32_t position, uint32_t level,
                                       uint32_t* index) {
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  return GetCellIndex(ToDocument(position), level, index);
}

// Sets levels[n] to 1 for each level n used by a list paragraph in the selection. The array is
// cleared before the cache and selection are checked, so it holds zeros if either is absent.
QRESULT DWordModelBase::GetSelectionListLevels(uint8_t levels[9]) {
  if (levels == nullptr) return generalErrInvalidParameter;
  std::fill(levels, levels + 9, 0);
  DLvc* cache = GetLevelCache();
  if (cache == nullptr || selection_ == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(selection_->GetStory());
  for (uint32_t i = 0; result == kOk && i < selection_->GetCount(); ++i) {
    DSelectionPair pair{0, 0};
    result = selection_->GetAt(i, &pair, 1);
    const uint32_t s = ToDocument(pair.anchor);
    const uint32_t e = ToDocument(pair.active);
    uint32_t first = 0;
    uint32_t last = 0;
    if (result == kOk) result = cache->FindIndex(s, &first);
    // The last position inside the selection is e - 1: from 10 to 50 looks up 49, so an element
    // starting at 50 is left out. A caret uses the element it stands in.
    if (result == kOk) result = e > s ? cache->FindIndex(e - 1, &last) : (last = first, kOk);
    for (uint32_t n = first; result == kOk && n <= last; ++n) {
      DLvcElement element{};
      result = cache->GetElement(n, &element);
      if (result == kOk && element.list_value != 0) {
        // The level sits above the low four bits: flags of 0x23 give level 2. The test below keeps
        // larger values from writing past the nine entries.
        const uint32_t level = element.flags >> 4;
        if (level < 9) levels[level] = 1;
      }
    }
  }
  return result;
}

// Searches backwards for the nearest paragraph in a list, beginning with the element before the
// one where the selection starts. A value of 0 with kOk means that there is none.
QRESULT DWordModelBase::GetPrecedingListValue(uint16_t* value) {
  if (value == nullptr) return generalErrInvalidParameter;
  *value = 0;
  DLvc* cache = GetLevelCache();
  if (cache == nullptr || selection_ == nullptr) return generalErrNotInitialized;
  DSelectionPair bounds{0, 0};
  QRESULT result = selection_->GetBounds(&bounds);
  uint32_t at = 0;
  // The selection may run backwards, so the smaller of its two ends is its start.
  if (result == kOk) result = cache->FindIndex(ToDocument(std::min(bounds.anchor, bounds.active)), &at);
  DLvcElement element{};
  // Tests before it decrements: an index of 3 visits 2, 1 and 0, and an index of 0 visits nothing,
  // without wrapping.
  for (uint32_t n = at; result == kOk && n-- > 0;) {
    result = cache->GetElement(n, &element);
    if (result == kOk && element.list_value != 0) {
      *value = element.list_value;
      break;
    }
  }
  return result;
}

// Yields the preceding list's value only if that list defines the asked level, otherwise 0. No
// preceding list, or a null manager, is also 0 and not an error.
QRESULT DWordModelBase::GetPreviousListIndex(uint32_t level, DListManagerBase* manager,
                                             uint16_t* index) {
  if (index == nullptr) return generalErrInvalidParameter;
  uint16_t value = 0;
  QRESULT result = GetPrecedingListValue(&value);
  *index = 0;
  if (result != kOk || value == 0 || manager == nullptr) return result;
  IListFormat* format = nullptr;
  result = manager->CreateFormatForValue(value, &format);
  if (result != kOk) return result;
  // Success without an object is treated as a failed allocation, as in the other callers of
  // CreateFormatForValue.
  if (format == nullptr) return modelErrOutOfMemory;
  if (format->IsLevelDefined(level)) *index = value;
  format->Release();
  return kOk;
}

// Sets the flag to 1 when the nearest list before the selection has the same format as the given
// one. With no list before it the flag stays 0 and the call succeeds.
QRESULT DWordModelBase::CanContinueList(IListFormat* format, DListManagerBase* manager,
                                        uint32_t* flag) {
  if (flag == nullptr || format == nullptr || manager == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  uint16_t value = 0;
  QRESULT result = GetPrecedingListValue(&value);
  if (result != kOk || value == 0) return result;
  IListFormat* preceding = nullptr;
  result = manager->CreateFormatForValue(value, &preceding);
  if (result != kOk) return result;
  if (preceding == nullptr) return modelErrOutOfMemory;
  *flag = format->IsSame(preceding) ? 1 : 0;
  preceding->Release();
  return kOk;
}

// On success the format can still be null, which means that the selection has no list or several
// different ones; mixed tells these apart. A format that is returned belongs to the caller, who
// has to release it. Both mixed and restart may be null.
QRESULT DWordModelBase::GetSelectionListFormat(IListFormat** format, uint32_t* mixed,
                                               uint32_t* restart) {
  if (format == nullptr) return generalErrInvalidParameter;
  *format = nullptr;
  if (selection_ == nullptr) return generalErrNotInitialized;
  const uint32_t story = selection_->GetStory();
  QRESULT result = SelectStory(story);
  DParaFormat paragraphs;
  if (result == kOk) result = GetSelectionParaFormat(story, &paragraphs);
  if (result == kOk && !paragraphs.IsMixed(kParaList) && paragraphs.list_ != 0) {
    DListManagerBase* manager = nullptr;
    result = CreateListManager(&manager);
    if (result == kOk && manager != nullptr) {
      result = manager->CreateFormatForValue(static_cast<uint16_t>(paragraphs.list_), format);
      if (result == kOk && *format == nullptr) result = modelErrOutOfMemory;
      // The manager goes before the format is handed out, so the format must stay usable without
      // it.
      delete manager;
    } else if (result == kOk) {
      result = modelErrOutOfMemory;
    }
  }
  if (result == kOk && restart != nullptr) {
    *restart = 0;
    DLvc* cache = GetLevelCache();
    DSelectionPair bounds{0, 0};
    uint32_t index = 0;
    DLvcElement element{};
    // A failed lookup here only leaves restart at 0; it does not fail the query, whose format is
    // already found.
    if (cache != nullptr && selection_->GetBounds(&bounds) == kOk &&
        cache->FindIndex(ToDocument(std::min(bounds.anchor, bounds.active)), &index) == kOk &&
        cache->GetElement(index, &element) == kOk) {
      *restart = (element.flags & kLvcListStart) != 0;
    }
  }
  if (mixed != nullptr) *mixed = paragraphs.IsMixed(kParaList) ? 1 : 0;
  return result;
}

// Splits the selection into pieces of uniform formatting and writes each visible piece as an RTF
// group of its own. One set of format objects and buffers serves all pieces, so each piece must
// refill them before writing.
QRESULT DWordModelBase::CopySelectionAsRtf(VFile* file) {
  if (file == nullptr) return generalErrInvalidParameter;
  if (selection_ == nullptr || paragraph_buffer_ == nullptr) return generalErrNotInitialized;
  std::unique_ptr<VString> text(new (std::nothrow) VString());
  std::unique_ptr<DParaFormat> paragraph(new (std::nothrow) DParaFormat());
  std::unique_ptr<DCharFormat> characters(new (std::nothrow) DCharFormat());
  std::unique_ptr<DRtfWriter> writer(new (std::nothrow) DRtfWriter());
  std::unique_ptr<ChpRecord> run(new (std::nothrow) ChpRecord);
  if (text == nullptr || paragraph == nullptr || characters == nullptr || writer == nullptr ||
      run == nullptr) {
    return modelErrOutOfMemory;
  }
  QRESULT result = writer->Begin(file, this);
  const uint32_t story = selection_->GetStory();
  while (result == kOk) {
    DSelectionPair pair{0, 0};
    result = selection_->Next(&pair);
    if (result != kOk) break;
    // Puts a pair selected backwards in order, since the walk only goes forward.
    if (pair.anchor > pair.active) std::swap(pair.anchor, pair.active);
    uint32_t at = pair.anchor;
    while (result == kOk && at < pair.active) {
      // Selected again for each piece, so that the conversions below do not depend on the story
      // left selected by calls made for the previous one.
      result = SelectStory(story);
      const uint32_t document = ToDocument(at);
      uint32_t paragraph_end = 0;
      uint32_t run_end = 0;
      uint32_t visible_end = 0;
      uint32_t visible = 1;
      if (result == kOk) {
        result = GetParagraphProperties(document, nullptr, &paragraph_end, paragraph_buffer_.get());
      }
      if (result == kOk) result = GetRunProperties(document, nullptr, &run_end, run.get(), 0);
      if (result == kOk) result = GetVisibilityAt(story, at, nullptr, &visible_end, &visible, nullptr);
      if (result != kOk) break;
      // The nearest limit wins, after paragraph and run ends are converted to story positions like
      // the rest. From 1000, with limits 1300, 1200, 1600, 1512 and 2000, the piece ends at 1200.
      uint32_t end = std::min({ToStory(paragraph_end), ToStory(run_end), visible_end,
                               at + kRtfPieceLimit, pair.active});
      if (end <= at) end = at + 1;  // a piece always moves on
      if (visible) {
        // Passing false starts the formats afresh, where the selection queries merge; a piece must
        // not show traces of the one before it.
        PapToParagraphFormat(*paragraph_buffer_, paragraph.get(), false);
        ChpToCharacterFormat(*run, characters.get(), false);
        // The font's name, where the format model can tell it.
        uint16_t ignored = 0;
        // An unknown font does not stop the copy: the name is emptied, which also removes the one
        // left from the previous piece.
        if (GetRunFontName(story, at, &characters->font_name_, &ignored) != kOk) {
          characters->font_name_.SetWide(u"", 0, 1);
        }
        // The group confines the properties to this piece, so the next one starts without them.
        result = writer->OpenGroup();
        if (result == kOk) result = writer->WriteParagraphProperties(*paragraph);
        if (result == kOk) result = writer->WriteCharacterProperties(*characters);
        if (result == kOk) result = GetText(story, at, end - at, text.get());
        if (result == kOk) result = writer->WriteGroupText(*text);
        if (result == kOk) result = writer->CloseGroup();
      }
      at = end;
    }
  }
  // Running out of pairs is the normal end of the loop, and the header is written only then. Its
  // result replaces the end code, so a complete copy returns kOk, while other errors go to the
  // caller unchanged.
  if (result == modelErrIterationEnd) result = writer->WriteHeader();
  return result;
}

}  // namespace word
