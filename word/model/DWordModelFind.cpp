// Find and replace over the ordinary text of the body stories: fields are skipped, headers and
// footers are never searched.  A search runs from where the user stands to the end of the
// document and then, at once from a caret or on the next request after a selection, from the
// document's start up to where it began.
#include <algorithm>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelErrors.h"
#include "word/model/ModelMessages.h"
#include "word/model/TextQueries.h"

namespace word {

namespace {

constexpr uint32_t kChunkLength = 10240;
// A search reads from its start a first chunk this long and doubles it up to the chunk length
// while nothing is found: finding every match one by one then reads the text about once, not
// a whole chunk again after each match.
constexpr uint32_t kFirstChunkLength = 320;
// Upper limit of one GetText request in ReadVisibleText; a longer stretch of plain text is read as
// several pieces.
constexpr uint32_t kPieceLength = 511;
// A selection up to this many units may supply the find text itself; GetFindText treats a longer
// one as a range to search in.
constexpr uint32_t kLongestSelectedFindText = 512;
constexpr uint32_t kShowMatchValue = 3;

uint32_t UnitCount(const VString& text) { return text.GetLength(); }

// Whether a neighbour of a match continues its word: a word character, where a joining one
// (apostrophe, hyphen, full stop) counts only with a word character beyond it.
bool JoinsWord(uint32_t neighbour, uint32_t beyond) {
  uint32_t joining = 0;
  if (!IsWordCharacter(neighbour, &joining)) return false;
  if (!joining) return true;
  uint32_t ignored = 0;
  // In "don't" a match of "don" has the apostrophe as neighbour and the t beyond it, so its word
  // goes on. With a space beyond the apostrophe the match stands as a whole word.
  return IsWordCharacter(beyond, &ignored);
}

}  // namespace

// Appends one stretch of visible text, doubling the table from 16 entries when it is full. A
// failed allocation leaves the old table and its count as they were.
QRESULT DTextPieces::Add(uint32_t offset, uint32_t position, uint32_t length) {
  if (count_ == capacity_) {
    const uint32_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
    std::unique_ptr<DTextPiece[]> grown(new (std::nothrow) DTextPiece[capacity]);
    if (grown == nullptr) return modelErrOutOfMemory;
    std::copy(pieces_.get(), pieces_.get() + count_, grown.get());
    pieces_ = std::move(grown);
    capacity_ = capacity;
  }
  pieces_[count_++] = DTextPiece{offset, position, length};
  return kOk;
}

// Trims the text in place and sets plain to 1 when every unit left is 33 or above, so that no
// space, tab or control character remains inside. Text that is empty after trimming also counts as
// plain, so callers must test the length themselves.
QRESULT TrimAndCheckFindText(VString* text, uint32_t* plain) {
  QRESULT result = TrimLeadingSpaces(text);
  if (result == kOk) result = TrimTrailingSpaces(text);
  if (result != kOk) return result;
  uint32_t ok = 1;
  const uint32_t length = text->GetLength();
  for (uint32_t i = 0; i < length && ok; ++i) ok = text->GetCharAt(i) >= 33;
  if (plain != nullptr) *plain = ok;
  return kOk;
}

QRESULT DWordModelBase::ReadVisibleText(uint32_t position, uint32_t maximum, VString* text,
                                        DTextPieces* pieces) {
  pieces->Clear();
  QRESULT result = text->SetWide(u"", 0, kVStringUtf16LE);
  if (result != kOk) return result;
  if (story_map_ == nullptr) return generalErrNotInitialized;
  const uint32_t story = story_map_->StoryAt(position);
  result = SelectStory(story);
  if (result != kOk) return result;
  // The map gives a story's end and length, so the start is their difference: an end of 500 and a
  // length of 200 give 300.
  const uint32_t story_start = story_map_->StoryEnd(story) - story_map_->LengthOf(story);
  const uint32_t story_length = story_map_->GetStoryLength();
  uint32_t at = position >= story_start ? position - story_start : 0;
  uint32_t read = 0;
  while (at < story_length && read < maximum) {
    uint32_t run_start = 0, run_end = 0, plain = 0;
    result = GetFieldExtentAt(story, at, &run_start, &run_end, &plain);
    if (result != kOk) return result;
    if (run_end <= at) run_end = at + 1;  // always on
    // A field adds nothing to the text, so from here on text offsets and document positions drift
    // apart; the piece table is what relates them again.
    if (!plain) {
      at = run_end;
      continue;
    }
    const uint32_t count = std::min({run_end, story_length} ) - at;
    // With room for all of it, a run of 1200 units is read as 511, 511 and 178.
    const uint32_t piece = std::min({count, kPieceLength, maximum - read});
    VString part;
    result = GetText(story, at, piece, &part);
    if (result == kOk) result = part.ConvertTo(kVStringUtf16LE);
    if (result != kOk) return result;
    // Both counters advance by what was delivered, not by what was asked, so a short answer is
    // continued where it ended. An empty answer ends the read, as the loop would otherwise never
    // advance.
    const uint32_t got = std::min(UnitCount(part), piece);
    if (got == 0) break;
    VString clipped;
    result = clipped.SetSubstring(part, 0, got);
    if (result == kOk) result = text->Append(clipped);
    if (result == kOk) result = pieces->Add(read, story_start + at, got);
    if (result != kOk) return result;
    read += got;
    at += got;
  }
  return kOk;
}

// Turns an offset in the visible text into a document position. An offset where two pieces meet
// has two answers: with pieces of 5 units at 100 and more text at 120, offset 5 is 120 as the
// start of a match but 105 as the end of one. Offset 0 as an end, or the offset behind the last
// piece as a start, is not in the table.
QRESULT DWordModelBase::MapTextOffset(uint32_t offset, uint32_t end_flag,
                                      const DTextPieces& pieces, uint32_t* position) {
  for (uint32_t i = 0; i < pieces.GetCount(); ++i) {
    const DTextPiece& p = pieces[i];
    const bool inside = end_flag ? offset > p.offset && offset <= p.offset + p.length
                                 : offset >= p.offset && offset < p.offset + p.length;
    if (inside) {
      *position = p.position + (offset - p.offset);
      return kOk;
    }
  }
  return modelErrNotInTable;
}

// Turns the pending mode into the current one and sets the range that belongs to it. Modes other
// than the two handled here leave the range as it is. The pending mode is used up, so a second
// call without a new search in between does not repeat the range.
QRESULT DWordModelBase::PrepareFind(const VString& text) {
  find_.mode = find_.pending_mode;
  DSelectionPair pair{0, 0};
  QRESULT result = selection_ != nullptr ? selection_->GetAt(0, &pair, 1) : generalErrNotInitialized;
  uint32_t document_end = 0;
  if (result == kOk) result = GetFibValue(&document_end);
  if (result != kOk) return result;
  const uint32_t length = UnitCount(text);
  if (find_.mode == kFindFromSelection) {
    // The search backs up so far that the first possible match ends one unit beyond the selection.
    // With the selection ending at 50 and a text of 4 units it starts at 47. The comparison keeps
    // the unsigned subtraction from going below zero.
    const uint32_t start = pair.active + 1 > length ? pair.active + 1 - length : 0;
    find_.search_start = ToDocument(start);
    find_.search_end = document_end;
  } else if (find_.mode == kFindFromStart) {
    find_.search_start = 0;
    // The wrapped search must still reach matches that begin just before the place where the first
    // one started. With current at 100 and a text of 4 units the end is 103, so the last match
    // tried begins at 99. The sum is 64 bits wide so that it cannot wrap before it is cut to the
    // document's end.
    const uint64_t end = uint64_t{find_.current} + length - (length != 0 ? 1 : 0);
    find_.search_end = static_cast<uint32_t>(std::min<uint64_t>(document_end, end));
  }
  find_.pending_mode = kFindFinished;
  return kOk;
}

// Sets the search range and mode from the selection and, if text is given, supplies the text to
// look for. A short selection without inner spaces is itself the find text, and the search runs on
// from it to the document's end; another selection becomes the range to search, and a caret
// searches to the document's end. Pass null to set up the range alone.
QRESULT DWordModelBase::GetFindText(VString* text) {
  if (selection_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(selection_->GetStory());
  DSelectionPair pair{0, 0};
  if (result == kOk) result = selection_->GetAt(0, &pair, 1);
  if (result != kOk) return result;
  VString selected;
  uint32_t plain = 0;
  bool usable = false;
  if (pair.active - pair.anchor <= kLongestSelectedFindText) {
    result = GetSelectedText(&selected);
    if (result != kOk) return result;
    if (selected.GetLength() != 0) {
      result = TrimAndCheckFindText(&selected, &plain);
      if (result != kOk) return result;
      usable = plain != 0 && selected.GetLength() != 0;
    }
  }
  uint32_t document_end = 0;
  result = GetFibValue(&document_end);
  if (result != kOk) return result;
  // The starting point is kept in current as well, because search_start moves with every match
  // while PrepareFind needs the original place to end the wrapped search.
  find_.search_start = find_.current = ToDocument(pair.anchor);
  if (pair.anchor != pair.active) {
    find_.search_end = usable ? document_end : ToDocument(pair.active);
    find_.mode = usable ? kFindFromSelection : kFindInRange;
  } else {
    find_.search_end = document_end;
    find_.mode = kFindFromCaret;
  }
  if (text == nullptr) return kOk;
  // Without a usable selection the text last given to Find is offered again.
  return text->Assign(usable ? selected : find_text_);
}

QRESULT DWordModelBase::GetFindTextFromSelection(VString* text) { return GetFindText(text); }

// Starts or continues a search. When the previous one ran out with a further range pending, that
// range is set up first; otherwise FindNext goes on in the current range, or takes a new one from
// the selection if the last search has finished. An empty text returns at once and leaves status
// untouched.
QRESULT DWordModelBase::Find(const VString& text, uint32_t options, IFindProgress* progress,
                             uint32_t* status) {
  if (text.GetLength() == 0) return kOk;
  if (selection_ == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(selection_->GetStory());
  if (result == kOk) result = find_text_.Assign(text);
  if (result == kOk && (find_.pending_mode == kFindFromSelection ||
                        find_.pending_mode == kFindFromStart)) {
    result = PrepareFind(text);
  }
  return result != kOk ? result : FindNext(text, options, progress, status);
}

// Selects a match given in document positions. The conversion to story positions relies on
// ReadVisibleText having selected the story of the match. With kFindSelectDirectly the selection
// is just set; otherwise the change is posted and a message asks for the selection to be shown.
QRESULT DWordModelBase::SelectMatch(uint32_t start, uint32_t end, uint32_t options) {
  const DSelectionPair pair{ToStory(start), ToStory(end)};
  if (options & kFindSelectDirectly) return SetSelection(1, &pair, 0);
  QRESULT result = PostSelectionChange(story_map_->GetStory(), 1, &pair, 0, kNoWindowBound,
                                       kNoWindowBound);
  if (result != kOk) return result;
  DShowSelectionMessage* message = new (std::nothrow) DShowSelectionMessage();
  if (message == nullptr) return modelErrOutOfMemory;
  message->value = kShowMatchValue;
  result = registry_->Broadcast(kShowSelectionChannel, message);
  message->Release();
  return result;
}

// Searches from search_start to search_end, chunk by chunk, and selects the first match that
// qualifies. On success the mode is kept, so the next call resumes behind the match; on running
// out, the mode decides the status and which range is pending.
QRESULT DWordModelBase::FindNext(const VString& text, uint32_t options, IFindProgress* progress,
                                 uint32_t* status) {
  if (story_map_ == nullptr || selection_ == nullptr) return generalErrNotInitialized;
  uint32_t own_status = 0;
  if (status == nullptr) status = &own_status;
  QRESULT result = kOk;
  if (find_.mode == kFindFinished) result = GetFindText(nullptr);
  if (result != kOk) return result;
  uint32_t mode = find_.mode;
  // The mode is held in a local while the search runs. It is put back when a match is found; other
  // ends of the loop leave the state finished.
  find_.mode = kFindRunning;
  *status = kFindNotAnywhere;

  VString pattern;
  result = pattern.Assign(text);
  if (result == kOk) result = pattern.ConvertTo(kVStringUtf16LE);
  const uint32_t length = UnitCount(pattern);
  const int case_sensitive = (options & kFindMatchCase) ? 1 : 0;
  bool found = false;
  VString chunk;
  DTextPieces pieces;
  uint32_t position = find_.search_start;
  // A chunk has to hold more than one length of the text or the search would hardly advance: a
  // text of 400 units starts with 800, then 1600, 3200, 6400 and 10240.
  uint32_t chunk_size = std::max(kFirstChunkLength, 2 * length);
  // The position is compared first so that the unsigned subtraction cannot wrap. A remainder
  // shorter than the text cannot hold a match, and an empty pattern skips the loop.
  while (result == kOk && !found && length != 0 && position < find_.search_end &&
         find_.search_end - position >= length) {
    const uint32_t story = story_map_->StoryAt(position);
    const uint32_t story_end = story_map_->StoryEnd(story);
    if (!DStoryMap::IsBodyStory(story)) {
      // The step of at least one keeps the loop moving even where the story end does not lie
      // beyond the position.
      position = std::max(story_end, position + 1);
      continue;
    }
    const uint32_t asked = std::min({chunk_size, kChunkLength, find_.search_end - position});
    chunk_size = std::min(chunk_size * 2, kChunkLength);
    result = ReadVisibleText(position, asked, &chunk, &pieces);
    if (result != kOk) break;
    const uint32_t chunk_length = UnitCount(chunk);
    // Look for matches in the chunk, from its start.
    uint32_t from = 0;
    while (result == kOk && !found && from + length <= chunk_length) {
      VString rest;
      uint32_t index = kVStringNotSet;
      result = rest.SetSubstring(chunk, from, chunk_length - from);
      if (result == kOk) result = rest.Find(pattern, case_sensitive, &index);
      if (result != kOk || index == kVStringNotSet) break;
      const uint32_t match = from + index;
      // A candidate turned down below is followed by a try one unit later, so that an overlapping
      // match is not missed: "aa" in "aaa" is tried at 0 and at 1.
      from = match + 1;
      uint32_t start = 0, end = 0;
      result = MapTextOffset(match, 0, pieces, &start);
      // Start and end are mapped separately, so a match whose characters stand on both sides of a
      // field covers the field too.
      if (result == kOk) result = MapTextOffset(match + length, 1, pieces, &end);
      if (result != kOk) break;
      // The chunk counts visible units, so with fields skipped it can reach beyond search_end: 100
      // units read across a field of 30 span 130 positions. Later matches in the chunk end later
      // still, so the rest need not be tried.
      if (end > find_.search_end) break;
      if (options & kFindWholeWords) {
        // The units before and after the match, from the chunk or else the document.
        const uint32_t story_start = story_end - story_map_->LengthOf(story);
        // Offsets are signed because the two units before a match at offset 0 are at -1 and -2.
        // Inside the chunk a neighbour is the next visible character, with fields passed over; a
        // unit outside the story counts as 0.
        auto unit = [&](int64_t offset, int64_t document) -> uint32_t {
          if (offset >= 0 && offset < chunk_length) return chunk.GetCharAt(static_cast<uint32_t>(offset));
          char16_t c = 0;
          if (document < story_start || document >= story_end) return 0;
          return GetCharAt(static_cast<uint32_t>(document), &c) == kOk ? c : 0;
        };
        const int64_t m = match, n = match + length;
        if (JoinsWord(unit(m - 1, int64_t{start} - 1), unit(m - 2, int64_t{start} - 2)) ||
            JoinsWord(unit(n, end), unit(n + 1, int64_t{end} + 1))) {
          continue;
        }
      }
      // A match that is the selection itself is passed over, unless the search began at its end.
      DSelectionPair selected{0, 0};
      const bool have_selection = selection_->GetCount() == 1 &&
                                  selection_->GetAt(0, &selected, 1) == kOk &&
                                  selection_->GetStory() == story;
      const bool is_selection = have_selection && ToDocument(selected.anchor) == start &&
                                ToDocument(selected.active) == end;
      if (is_selection && find_.current != end) {
        // The range was nothing but this one match, so the search widens to the document's end and
        // goes on as one from a selection. The changed mode also decides the status reported when
        // nothing more is found.
        if (mode == kFindInRange) {
          mode = kFindFromSelection;
          result = GetFibValue(&find_.search_end);
        }
        continue;
      }
      result = SelectMatch(start, end, options);
      if (result != kOk) break;
      found = true;
      *status = kFindFound;
      // The next search may find a match overlapping this one. After a replacement
      // ReplaceSelectedMatch moves the start behind the new text instead.
      find_.search_start = start + 1;
    }
    if (result != kOk || found) break;
    // On past the chunk, keeping the characters that could begin a match, or to the next story.
    uint32_t next = story_end;
    if (chunk_length >= length && pieces.GetCount() != 0) {
      const DTextPiece& last = pieces[pieces.GetCount() - 1];
      const uint32_t chunk_end = last.position + last.length;
      // A chunk shorter than asked means that the story had no more visible text, so the search
      // goes on at the story's end.
      if (chunk_end < story_end && chunk_length == asked) {
        uint32_t keep = chunk_end;
        // The first offset at which a whole match no longer fitted is where the next chunk begins.
        // With 320 units and a text of 5 that is offset 316, so the last four are read again. A
        // text of one unit gives offset 320, which is in no piece, and the chunk's end is used.
        if (MapTextOffset(chunk_length - length + 1, 0, pieces, &keep) != kOk) keep = chunk_end;
        next = keep > position ? keep : chunk_end;
      }
    }
    position = std::max(next, position + 1);
    if (progress != nullptr && find_.search_end != 0) {
      uint8_t stop = 0;
      progress->Report(static_cast<float>(position) / static_cast<float>(find_.search_end), &stop);
      if (stop) {
        *status = kFindStopped;
        break;
      }
    }
  }
  if (result == kOk && found) {
    // The local mode is stored, not the one at entry, since a range may have been widened on the
    // way.
    find_.mode = mode;
    return kOk;
  }
  if (result == kOk && *status != kFindStopped) {
    switch (mode) {
      case kFindFromCaret:
        find_.pending_mode = kFindFromStart;
        result = PrepareFind(text);
        // The repeat goes one level deep: PrepareFind has set the mode to kFindFromStart, which
        // ends in the default case below.
        if (result == kOk) return FindNext(text, options, progress, status);
        break;
      case kFindInRange:
        *status = kFindNotInRange;
        // The next Find or prepared replace picks up the pending mode and goes on there. A range
        // leads to the rest of the document, and that in turn to the part from the document's
        // start.
        find_.pending_mode = kFindFromSelection;
        break;
      case kFindFromSelection:
        *status = kFindNotToEnd;
        find_.pending_mode = kFindFromStart;
        break;
      default:
        *status = kFindNotAnywhere;
        find_.pending_mode = kFindFinished;
        break;
    }
  }
  find_.mode = kFindFinished;
  return result;
}

// Replaces the selection if it is exactly a match of text. If it is not, that is no error: change
// stays 0, replaced stays kNone and the caller simply searches on. On success replaced holds the
// old extent in story positions, and change the growth in units.
QRESULT DWordModelBase::ReplaceSelectedMatch(const VString& text, const VString& replacement,
                                             uint32_t options, QRESULT* posted,
                                             DSelectionPair* replaced, int32_t* change) {
  *change = 0;
  *posted = kOk;
  replaced->anchor = replaced->active = kNone;
  if (selection_->GetCount() == 0) return kOk;
  QRESULT result = SelectStory(selection_->GetStory());
  DSelectionPair pair{0, 0};
  if (result == kOk) result = selection_->GetAt(0, &pair, 1);
  if (result != kOk) return result;
  const uint32_t length = UnitCount(text);
  if (pair.active - pair.anchor != length || length == 0) return kOk;
  VString selected;
  DTextPieces pieces;
  result = ReadVisibleText(ToDocument(pair.anchor), length, &selected, &pieces);
  if (result != kOk) return result;
  uint32_t end = 0;
  // Reading skips fields, so the mapped end shows whether the selection hides one. For a selection
  // from 10 to 14 with a field inside, four visible units end beyond 14, and nothing is replaced.
  if (UnitCount(selected) != length || MapTextOffset(length, 1, pieces, &end) != kOk ||
      end != ToDocument(pair.active) || !selected.Equals(text, (options & kFindMatchCase) ? 1 : 0)) {
    return kOk;
  }
  DSelectionPair document{ToDocument(pair.anchor), ToDocument(pair.active)};
  DSelectionPair story = pair;
  const uint32_t start = pair.anchor;
  if (options & kFindSelectDirectly) {
    // The record started here is not ended in this function; PreparedReplaceAll closes it when the
    // whole run is over, so its replacements share one edit.
    result = StartChangeRecord(kEditReplace);
    if (result == kOk) result = ReplaceRange(&document, &story, &replacement, nullptr, 0);
    if (result != kOk) return result;
  } else {
    // A single replacement is a complete change of its own: begun, applied, the caret set to its
    // start, ended and then posted. The result of posting goes to posted, so a failure there does
    // not stop the search that follows.
    result = BeginChange(kEditText, 1);
    if (result == kOk) NoteSelectionRange(&pair, true);
    if (result == kOk) result = ReplaceRange(&document, &story, &replacement, change_message_, 0);
    const DSelectionPair caret{start, start};
    if (result == kOk) result = SetSelection(1, &caret, 0);
    if (result == kOk) result = EndChange();
    if (result != kOk) return result;
    *posted = PostDataChange();
  }
  const int32_t difference =
      static_cast<int32_t>(UnitCount(replacement)) - static_cast<int32_t>(length);
  ++find_.replacements;
  const uint32_t replaced_start = ToDocument(start);
  // Starting behind the new text keeps the search from matching inside it; replacing "a" with "aa"
  // would otherwise never end.
  find_.search_start = replaced_start + UnitCount(replacement);
  // The range still to search moves with the text behind the replacement.
  const uint32_t replaced_end = replaced_start + length;
  // With a match from 50 to 55 replaced by 8 units, a search_end of 200 becomes 203. An end before
  // 55 stays where it is.
  if (find_.search_end >= replaced_end) {
    find_.search_end = static_cast<uint32_t>(static_cast<int32_t>(find_.search_end) + difference);
  }
  // The place where the search began moves in the same way, so that the wrapped search still ends
  // at the same text.
  if (find_.current >= replaced_end) {
    find_.current = static_cast<uint32_t>(static_cast<int32_t>(find_.current) + difference);
  }
  *replaced = DSelectionPair{start, start + length};
  *change = difference;
  return kOk;
}

// Replaces the selected match, if there is one, and selects the next. With no match selected the
// call is a plain search, so a user sees each match before it is replaced.
QRESULT DWordModelBase::ReplaceNext(const VString& text, const VString& replacement,
                                    uint32_t options, IFindProgress* progress, uint32_t* status,
                                    QRESULT* posted) {
  if (selection_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  QRESULT own_posted = kOk;
  if (posted == nullptr) posted = &own_posted;
  DSelectionPair replaced{};
  int32_t change = 0;
  QRESULT result = ReplaceSelectedMatch(text, replacement, options, posted, &replaced, &change);
  return result != kOk ? result : FindNext(text, options, progress, status);
}

// Alternates ReplaceSelectedMatch and FindNext until the status is no longer kFindFound, then
// restores the user's selection, adjusted to the changed text, and posts the data change once for
// the whole run.
QRESULT DWordModelBase::ReplaceAll(const VString& text, const VString& replacement,
                                   uint32_t options, IFindProgress* progress, uint32_t* status,
                                   QRESULT* posted) {
  if (selection_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  uint32_t own_status = 0;
  if (status == nullptr) status = &own_status;
  QRESULT own_posted = kOk;
  if (posted == nullptr) posted = &own_posted;
  find_.replacements = 0;
  const uint32_t kept_story = selection_->GetStory();
  const uint32_t kept_count = selection_->GetCount();
  std::unique_ptr<DSelectionPair[]> kept(new (std::nothrow) DSelectionPair[std::max(kept_count, 1u)]);
  if (kept == nullptr) return modelErrOutOfMemory;
  for (uint32_t i = 0; i < kept_count; ++i) selection_->GetAt(i, &kept[i], 0);

  // Matches are selected without posting, since these selections are mere steps between search and
  // replacement.
  options |= kFindSelectDirectly;
  QRESULT result = kOk;
  *status = kFindFound;
  while (result == kOk && *status == kFindFound) {
    DSelectionPair replaced{};
    int32_t change = 0;
    // The story is noted before FindNext can move the selection to another one. A change in a
    // different story does not shift the kept positions, which count from the start of their own.
    const uint32_t story = selection_->GetStory();
    result = ReplaceSelectedMatch(text, replacement, options, posted, &replaced, &change);
    if (result == kOk && change != 0 && story == kept_story) {
      for (uint32_t i = 0; i < kept_count; ++i) {
        for (uint32_t* end : {&kept[i].anchor, &kept[i].active}) {
          // Replacing 10 to 14 by six units moves a kept selection of 30 to 40 to 32 to 42. An end
          // before the old end of the match is not moved.
          if (*end >= replaced.active) *end = static_cast<uint32_t>(static_cast<int32_t>(*end) + change);
        }
      }
    }
    if (result == kOk) result = FindNext(text, options, progress, status);
  }
  if (result != kOk) return result;
  // SetSelection is given no story, so the one the kept positions belong to has to be selected
  // first.
  result = SelectStory(kept_story);
  if (result == kOk) result = SetSelection(kept_count, kept.get(), 0);
  if (result != kOk) return result;
  if (change_message_ != nullptr) {
    change_message_->edit_kind = kEditReplace;
    change_message_->flags |= 1;
  }
  *posted = PostDataChange();
  return kOk;
}

QRESULT DWordModelBase::EndReplace() { return EndChangeIfOpen(); }

// Sets up the range before a replacement; again is true for replace-all. A pending range is taken
// up by a single replacement, but by replace-all only while its edit is still open, since
// otherwise a new run starts from the selection.
QRESULT DWordModelBase::PrepareReplace(const VString& text, bool again) {
  DSelectionList* selection = GetSelectionList();
  if (selection == nullptr) return generalErrNotInitialized;
  QRESULT result = SelectStory(selection->GetStory());
  if (result != kOk) return result;
  const uint32_t pending = GetFindState().pending_mode;
  const bool prepare = pending == kFindFromSelection || pending == kFindFromStart;
  if (!again) return prepare ? PrepareFind(text) : kOk;
  if (replace_open_ && prepare) return PrepareFind(text);
  // A new replace-all: what was being typed ends, and the selection gives the range.
  result = EndChangeIfOpen();
  return result != kOk ? result : GetFindText(nullptr);
}

QRESULT DWordModelBase::PreparedReplaceNext(const VString& text, const VString& replacement,
                                            uint32_t options, IFindProgress* progress,
                                            uint32_t* status, QRESULT* posted) {
  QRESULT result = kOk;
  if (text.GetLength() != 0) {
    result = PrepareReplace(text, false);
    if (result == kOk) {
      // The qualified name runs this class's own ReplaceNext even where a derived class overrides
      // it.
      result = DWordModelBase::ReplaceNext(text, replacement, options, progress, status, posted);
    }
  }
  replace_open_ = false;
  return result;
}

QRESULT DWordModelBase::PreparedReplaceAll(const VString& text, const VString& replacement,
                                           uint32_t options, IFindProgress* progress,
                                           uint32_t* status, QRESULT* posted) {
  uint32_t own_status = kFindNotAnywhere;
  if (status == nullptr) status = &own_status;
  if (text.GetLength() == 0) return kOk;
  QRESULT result = PrepareReplace(text, true);
  if (result == kOk) {
    result = DWordModelBase::ReplaceAll(text, replacement, options, progress, status, posted);
  }
  // Stopped at the end of the range or of the text, it can go on in the same edit.
  if (result == kOk && (*status == kFindNotInRange || *status == kFindNotToEnd)) {
    replace_open_ = true;
    return kOk;
  }
  replace_open_ = false;
  // The edit is closed after a failure too, and the earlier error takes precedence over one from
  // closing.
  const QRESULT ended = EndChangeIfOpen();
  return result != kOk ? result : ended;
}

// Closes the edit that a replace-all left open for continuing. The flag and the find modes are
// reset even if closing fails, so no later call continues the old run.
QRESULT DWordModelBase::PreparedEndReplace() {
  QRESULT result = replace_open_ ? EndChangeIfOpen() : kOk;
  replace_open_ = false;
  ResetFindModes();
  return result;
}

}  // namespace word
