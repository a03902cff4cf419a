// DWordModel: the queries of the view and the application over the record objects: stories and
// their text, visibility, character kinds, runs and paragraphs with their property records,
// table rows and cells, fonts, note and comment marks, symbols and the four cached ranges.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DDocProperties.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DListTables.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DSectionPlexes.h"
#include "word/doc/DStyleSheet.h"
#include "word/doc/DTextObject.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DWordModelProviders.h"
#include "word/doc/DocErrors.h"
#include "word/doc/DRtfReader.h"
#include "word/doc/IShapeAnchors.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DRangePlex.h"
#include "word/model/DStoryMap.h"
#include "word/model/DSttbf.h"

namespace word {

namespace {

// Answers questions about text, formatting and structure by position. Most queries select a story,
// map its position to a document position and go through the piece table to the file offset where
// text and properties are found. Properties are built in layers: style chain, list level, then the
// modifiers of the text itself. Four cached ranges serve repeated queries: text and visibility are
// kept in story positions and dropped when the story changes, runs and paragraphs in document
// positions. Selecting a story is a lasting side effect, and later calls that use the current
// story depend on it.
constexpr uint32_t kTextCacheChars = 512;  // 1024 bytes
constexpr uint32_t kTextBlockChars = 16384;  // a long text read, block by block
constexpr uint32_t kStyleBuffer = 0x10000;

// A buffer for one style's modifiers (a block is at most 65,535 bytes).  Only the bytes a style
// read writes are read again, so it is not cleared: clearing touched 64 KiB at every style.
std::unique_ptr<uint8_t[]> NewStyleBuffer() {
  // The nothrow form gives null instead of an exception; callers test for it and return
  // docErrOutOfMemory.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kStyleBuffer]);
}

uint16_t Get16(const uint8_t* b, uint32_t at) {
  // Low byte first, read byte by byte so that the offset need not be aligned: bytes 34 12 give
  // 0x1234.
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Whether a reference plex has an entry at the position itself, and its index: the plex's
// "found" means an entry at or after the position, which its terminating position always is.
bool ReferenceAt(DPointPlex* refs, uint32_t position, uint32_t* index) {
  uint8_t found = 0;
  uint32_t i = 0, at = 0;
  // With references at 5 and 20, a search for 10 finds index 1 at position 20, which is not 10, so
  // the answer is false. The index test comes before GetAt and shuts out the terminating position.
  if (refs == nullptr || refs->FindFirstAt(position, &found, &i) != kOk || !found ||
      i >= refs->GetCount() || refs->GetAt(i, &at, nullptr) != kOk || at != position) {
    return false;
  }
  if (index != nullptr) *index = i;
  return true;
}

// A number in a note-number format: 0 decimal, 1 and 2 upper and lower roman, 3 and 4 upper
// and lower letters, 5 ordinal; -1 nothing; anything else decimal.
void AppendNumber(uint32_t number, int32_t format, std::u16string* out) {
  if (format == -1) return;
  auto decimal = [&](uint32_t n) {
    std::u16string digits;
    // The loop body runs before the test, so 0 yields the digit "0" and not an empty string.
    do {
      digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
      n /= 10;
    } while (n != 0);
    out->append(digits);
  };
  switch (format) {
    case 1:
    case 2: {
      // Numbers outside 1 to 3999 are written in decimal in the roman formats.
      if (number == 0 || number >= 4000) {
        decimal(number);
        return;
      }
      static const struct {
        uint32_t value;
        const char* text;
      } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"},
                    {50, "l"},   {40, "xl"},  {10, "x"},  {9, "ix"},   {5, "v"},   {4, "iv"},
                    {1, "i"}};
      // The values descend and include the subtractive pairs, so taking the largest that fits
      // gives the usual form: 1994 becomes m, cm, xc, iv. Reordering the table would break this.
      for (const auto& r : kRoman) {
        while (number >= r.value) {
          for (const char* c = r.text; *c != 0; ++c) {
            out->push_back(static_cast<char16_t>(format == 1 ? *c - 'a' + 'A' : *c));
          }
          number -= r.value;
        }
      }
      return;
    }
    case 3:
    case 4: {
      // Zero has no letter and must leave here, because number - 1 below would wrap around.
      if (number == 0) return;
      const char16_t letter =
          static_cast<char16_t>((format == 3 ? u'A' : u'a') + (number - 1) % 26);
      // The letter is repeated rather than carried to a second place: 26 gives z, 27 gives aa, 28
      // gives bb and 53 gives aaa.
      out->append((number - 1) / 26 + 1, letter);
      return;
    }
    case 5: {
      decimal(number);
      const uint32_t tens = number % 100;
      const uint32_t ones = number % 10;
      const char* suffix = "th";
      // 11, 12 and 13 keep "th" in each hundred, so 111 gives 111th while 121 gives 121st.
      if (tens < 11 || tens > 13) {
        if (ones == 1) suffix = "st";
        if (ones == 2) suffix = "nd";
        if (ones == 3) suffix = "rd";
      }
      for (const char* c = suffix; *c != 0; ++c) out->push_back(static_cast<char16_t>(*c));
      return;
    }
    default:
      decimal(number);
  }
}

QRESULT SetText(VString* text, const std::u16string& value) {
  // A null string is accepted, so a text query can be made for its result code alone.
  if (text == nullptr) return kOk;
  return text->SetWide(value.data(), static_cast<uint32_t>(value.size()), kVStringUtf16LE);
}

}  // namespace

// Returns from the method that uses it, not just from the block. The do/while wrapper makes it a
// single statement that takes a semicolon. It goes first in a query, before the piece table, story
// map or paragraph plex is touched.
#define QRN_NEED_LOADED                                         \
  do {                                                          \
    if (pieces_ == nullptr || GetStoryMap() == nullptr || lvc_ == nullptr) \
      return generalErrNotInitialized;                          \
  } while (0)

void DWordModel::ForgetCaches(uint32_t mask) {
  // Each bit drops one cache: 1 text, 2 visibility, 4 run, 8 paragraph. A start of kNone is what
  // marks a cache as empty, and the readers test it before they compare positions.
  if (mask & 0x1) {
    text_cache_.clear();
    text_cache_start_ = text_cache_end_ = kNone;
  }
  if (mask & 0x2) display_start_ = display_end_ = kNone;
  if (mask & 0x4) run_start_ = run_end_ = kNone;
  if (mask & 0x8) paragraph_start_ = paragraph_end_ = kNone;
}

QRESULT DWordModel::ForgetCachedRanges() {
  ForgetCaches(0xF);
  return kOk;
}

QRESULT DWordModel::GetFibValue(uint32_t* value) {
  // The value is the total text length; it is set to 0 even when the call fails for want of a
  // header.
  if (value != nullptr) *value = fib_ != nullptr ? fib_->GetTotalLength() : 0;
  return fib_ != nullptr ? kOk : generalErrNULLPointer;
}

QRESULT DWordModel::SelectStory(uint32_t story) {
  DStoryMap* stories = GetStoryMap();
  if (stories == nullptr) return generalErrNotInitialized;
  if (story >= kStoryCount) return generalErrInvalidParameter;
  uint8_t changed = 0;
  stories->SetStory(story, &changed);
  // The text and visibility caches are keyed by story position, so the same numbers would mean
  // other text after a change. The run and paragraph caches are keyed by document position and
  // stay valid.
  if (changed) ForgetCaches(0x3);
  // The field plex is selected on each call, also when the story was already the current one.
  return SelectFieldPlex(story);
}

// The text of document positions [cp, cp + count) through the pieces.
static QRESULT ReadDocumentText(DPieceTable* pieces, DTextObject* text, uint32_t cp,
                                uint32_t count, std::u16string* out) {
  out->clear();
  const uint32_t to = cp + count;
  while (cp < to) {
    // Each turn handles the part of the range that lies in one piece, because the file offset and
    // the character width can change at a piece boundary.
    uint32_t cs = 0, ce = 0, fs = 0;
    DPcd pcd{};
    QRESULT result = pieces->ReadPieceAt(cp, &cs, &ce, &fs, nullptr, &pcd);
    if (result != kOk) return result;
    const uint32_t last = std::min(ce, to);
    // A piece that ends at or before the position would make no progress and keep the loop running
    // for ever, so it is reported as a bad table.
    if (last <= cp) return docErrBadPieceTable;
    const uint32_t unit = IsPieceUnicode(pcd) ? 2 : 1;
    std::u16string part;
    // Offsets and lengths are in bytes here. For a two-byte piece that starts at character 100 and
    // offset 2048, character 110 is read from 2048 + 10 * 2 = 2068.
    result = text->ReadText(fs + (cp - cs) * unit, (last - cp) * unit, unit == 2, &part);
    if (result != kOk) return result;
    out->append(part);
    cp = last;
  }
  return kOk;
}

QRESULT DWordModel::GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) {
  QRN_NEED_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  uint32_t length = GetStoryMap()->GetStoryLength();
  // Outside the main text the last character of the story is left out: a length of 50 gives the
  // range 0 to 49. An empty story stays at 0 rather than wrapping.
  if (story != kStoryMain && length > 0) --length;
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = length;
  return kOk;
}

QRESULT DWordModel::GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) {
  QRN_NEED_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t length = GetStoryMap()->GetStoryLength();
  // A position equal to the length is allowed and gives empty text; only one beyond it is an
  // error.
  if (position > length) return docErrOutsideStory;
  // Clipping by subtraction, after the test above, keeps position + count within the story and
  // free of overflow.
  count = std::min(count, length - position);
  // The cache answers only when it holds the whole range; a partial overlap is read again.
  if (text_cache_start_ != kNone && position >= text_cache_start_ &&
      position + count <= text_cache_end_) {
    return SetText(text, text_cache_.substr(position - text_cache_start_, count));
  }
  std::u16string read;
  // A null string takes the ordinary path below instead, since there is nothing to append blocks
  // to. This path leaves the text cache as it was.
  if (count > kTextBlockChars && text != nullptr) {
    // A long range reaches the caller's string a block at a time: beside the text asked for,
    // one block is held, however long the story.
    text->Clear();
    VString block;
    for (uint32_t done = 0; done < count;) {
      const uint32_t n = std::min(count - done, kTextBlockChars);
      result = ReadDocumentText(pieces_, text_, ToDocument(position + done), n, &read);
      if (result == kOk) result = SetText(&block, read);
      if (result == kOk) result = text->Append(block);
      // A failed block discards the ones before it, so the caller never receives a truncated text
      // as if it were complete.
      if (result != kOk) {
        text->Clear();
        return result;
      }
      done += n;
    }
    return kOk;
  }
  result = ReadDocumentText(pieces_, text_, ToDocument(position), count, &read);
  if (result != kOk) return result;
  // A longer result is not kept, and the earlier entry stays, still true for its own range.
  if (read.size() <= kTextCacheChars) {
    text_cache_ = read;
    text_cache_start_ = position;
    text_cache_end_ = position + static_cast<uint32_t>(read.size());
  }
  return SetText(text, read);
}

QRESULT DWordModel::GetCharAt(uint32_t position, char16_t* character) {
  QRN_NEED_LOADED;
  DStoryMap* stories = GetStoryMap();
  // Takes a document position, unlike GetText, and works with whichever story is current without
  // selecting one.
  const uint32_t story = stories->GetStory();
  uint32_t in_story = 0;
  stories->ToStoryPosition(position, &in_story, 0);
  if (story < kStoryCount && text_cache_start_ != kNone && in_story >= text_cache_start_ &&
      in_story < text_cache_end_ && ToDocument(in_story) == position) {
    *character = text_cache_[in_story - text_cache_start_];
    return kOk;
  }
  if (position >= fib_->GetTotalLength()) return docErrOutsideStory;
  std::u16string read;
  if (story < kStoryCount && ToDocument(in_story) == position && in_story < stories->GetStoryLength()) {
    // A window of the story around the position, so that a walk character by character,
    // forward or back, reads each piece once.
    const uint32_t from = in_story > kTextCacheChars / 4 ? in_story - kTextCacheChars / 4 : 0;
    // A quarter of the window lies before the position and the rest from it onward: position 1000
    // in a long story loads 872 to 1384.
    const uint32_t count = std::min(kTextCacheChars, stories->GetStoryLength() - from);
    QRESULT result = ReadDocumentText(pieces_, text_, ToDocument(from), count, &read);
    if (result != kOk) return result;
    text_cache_ = read;
    text_cache_start_ = from;
    text_cache_end_ = from + static_cast<uint32_t>(read.size());
    // The read can come back shorter than the window, so the position is tested again before it
    // indexes the cache.
    if (in_story >= text_cache_end_) return docErrOutsideStory;
    *character = text_cache_[in_story - from];
    return kOk;
  } else {
    // A position outside the current story is read alone and not cached, because the cache can
    // only name positions of the current story.
    QRESULT result = ReadDocumentText(pieces_, text_, position, 1, &read);
    if (result != kOk) return result;
  }
  if (read.empty()) return docErrOutsideStory;
  *character = read[0];
  return kOk;
}

// ---- Styles.

QRESULT DWordModel::ComputeStyle(uint32_t istd, PapRecord* pap, ChpRecord* chp) {
  // Both records start from defaults and are filled together, as a style's paragraph and character
  // modifiers are read in one call.
  InitPapRecord(pap);
  ResetCharacterRecord(chp);
  uint16_t chain[1 + kMaximumStyleBases] = {};
  uint32_t length = 0;
  if (stsh_->GetBaseChain(istd, chain, &length) != kOk || length == 0) {
    // A chain that loops or runs past 11 bases ends at the style itself.
    chain[0] = static_cast<uint16_t>(istd);
    length = 1;
  }
  // A base of another kind (a paragraph style on a character style, which other writers
  // leave) is no base: the chain ends before it.
  uint32_t kind = 0;
  if (stsh_->GetStyleKind(istd, &kind) == kOk) {
    // The chain holds the style itself at index 0 and its bases after it. The first base whose
    // kind differs or cannot be read cuts off that base and the ones behind it.
    for (uint32_t k = 1; k < length; ++k) {
      uint32_t base_kind = 0;
      if (stsh_->GetStyleKind(chain[k], &base_kind) != kOk || base_kind != kind) {
        length = k;
        break;
      }
    }
  }
  std::unique_ptr<uint8_t[]> papx = NewStyleBuffer(), chpx = NewStyleBuffer();
  if (papx == nullptr || chpx == nullptr) return docErrOutOfMemory;
  // Counts down from the farthest base to the style itself, so that a nearer style overrides what
  // it inherits: with a length of 3 the order is 2, 1, 0.
  for (uint32_t k = length; k-- > 0;) {
    uint32_t pl = 0, cl = 0, tl = 0;
    QRESULT result = stsh_->ReadStyle(chain[k], &pl, papx.get(), &cl, chpx.get(), &tl, nullptr);
    // A style that cannot be read is passed over, and the rest of the chain still counts.
    if (result != kOk) continue;
    // The first two bytes of the paragraph block are not modifiers, so a block of two bytes or
    // fewer has nothing to apply.
    if (pl > 2) {
      result = ApplyGrpprl(sprm_provider_, papx.get() + 2, pl - 2, pap, nullptr, nullptr);
      if (result != kOk) return result;
    }
    if (cl > 0) {
      result = ApplyGrpprl(sprm_provider_, chpx.get(), cl, nullptr, chp, nullptr);
      if (result != kOk) return result;
    }
  }
  // Written after the chain, so that the record names the requested style whatever the modifiers
  // left there. Low byte first: 0x0102 is stored as 02 01.
  pap->bytes[kPapStyle] = static_cast<uint8_t>(istd);
  pap->bytes[kPapStyle + 1] = static_cast<uint8_t>(istd >> 8);
  // A style's list numbering adds the level's paragraph modifiers.
  const uint16_t ilfo = Get16(pap->bytes, kPapListIndex);
  // List index 0 means no list. The level's modifiers come after those of the whole chain and so
  // win over the style's own paragraph settings.
  if (ilfo != 0 && levels_ != nullptr) {
    std::vector<uint8_t> grpprl;
    if (levels_->GetLevelParagraphGrpprl(ilfo, pap->bytes[kPapListLevel], &grpprl) == kOk &&
        !grpprl.empty()) {
      QRESULT result = ApplyGrpprl(sprm_provider_, grpprl.data(),
                                   static_cast<uint32_t>(grpprl.size()), pap, nullptr, nullptr);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

QRESULT DWordModel::GetStyleParagraph(uint32_t istd, PapRecord* pap) {
  // The style sheet keeps computed records, and a style is worked out only when it has none yet.
  if (stsh_->GetParagraphFormat(istd, pap)) return kOk;
  ChpRecord chp;
  QRESULT result = ComputeStyle(istd, pap, &chp);
  if (result != kOk) return result;
  // ComputeStyle yields both records, so both are stored, and a later GetStyleCharacter for the
  // same style need not repeat the work.
  stsh_->SetParagraphFormat(istd, *pap);
  stsh_->SetCharacterFormat(istd, chp);
  return kOk;
}

QRESULT DWordModel::GetStyleCharacter(uint32_t istd, ChpRecord* chp) {
  // The mirror of GetStyleParagraph: it fills both stored records from one computation as well.
  if (stsh_->GetCharacterFormat(istd, chp)) return kOk;
  PapRecord pap;
  QRESULT result = ComputeStyle(istd, &pap, chp);
  if (result != kOk) return result;
  stsh_->SetParagraphFormat(istd, pap);
  stsh_->SetCharacterFormat(istd, *chp);
  return kOk;
}

// ---- Paragraphs.

QRESULT DWordModel::ReadParagraphRecord(uint32_t mark_cp, PapRecord* pap) {
  uint32_t cs = 0, ce = 0, fs = 0;
  DPcd pcd{};
  QRESULT result = pieces_->ReadPieceAt(mark_cp, &cs, &ce, &fs, nullptr, &pcd);
  if (result != kOk) return result;
  // A paragraph's properties are looked up by the file offset of its last character, so the
  // position passed in must be that of the mark.
  const uint32_t fc = fs + (mark_cp - cs) * (IsPieceUnicode(pcd) ? 2 : 1);
  uint8_t papx[kMaximumProperties];
  uint32_t length = 0;
  result = papx_->ReadPropertiesAt(fc, nullptr, &length, papx);
  // With no stored run the paragraph gets plain defaults, without even the modifiers of style 0.
  if (result == docErrNoRun) {
    InitPapRecord(pap);
    return kOk;
  }
  if (result != kOk) return result;
  uint32_t count = 0;
  stsh_->GetStyleCount(&count);
  uint32_t istd = length >= 2 ? Get16(papx, 0) : 0;
  // A style index beyond the sheet falls back to style 0, as does a block too short to hold an
  // index.
  if (istd >= count) istd = 0;
  const uint8_t* own = papx + 2;
  const uint32_t own_length = length >= 2 ? length - 2 : 0;
  uint8_t table_bytes[8] = {};
  // The second pass is for modifiers that switch the style. There is no third, so two styles that
  // name each other cannot loop.
  for (int pass = 0; pass < 2; ++pass) {
    result = GetStyleParagraph(istd, pap);
    if (result != kOk) return result;
    // Taking the new style's record overwrote the table placement found in the first pass, so
    // those eight bytes are put back before the modifiers are applied again.
    if (pass == 1) std::memcpy(pap->bytes + kPapInTable, table_bytes, sizeof(table_bytes));
    // The list the paragraph's own modifiers select adds its level's modifiers first.
    PapRecord probe = *pap;
    // The list is known only once the paragraph's modifiers have run, yet the level's modifiers
    // must lie beneath them. This trial run on a copy finds the list and level; its other results
    // are discarded.
    result = ApplyGrpprl(sprm_provider_, own, own_length, &probe, nullptr, nullptr);
    if (result != kOk) return result;
    const uint16_t ilfo = Get16(probe.bytes, kPapListIndex);
    // A list that the style already selects was added in ComputeStyle, so only a different one is
    // applied here.
    if (ilfo != 0 && ilfo != Get16(pap->bytes, kPapListIndex) && levels_ != nullptr) {
      std::vector<uint8_t> grpprl;
      if (levels_->GetLevelParagraphGrpprl(ilfo, probe.bytes[kPapListLevel], &grpprl) == kOk &&
          !grpprl.empty()) {
        result = ApplyGrpprl(sprm_provider_, grpprl.data(), static_cast<uint32_t>(grpprl.size()),
                             pap, nullptr, nullptr);
        if (result != kOk) return result;
      }
    }
    // Now the real application, on top of style and list level, so the paragraph's own settings
    // win.
    result = ApplyGrpprl(sprm_provider_, own, own_length, pap, nullptr, nullptr);
    if (result != kOk) return result;
    const uint32_t changed = Get16(pap->bytes, kPapStyle);
    // Stops when the style is unchanged, when the new index is not in the sheet, or after the
    // second pass.
    if (pass == 1 || changed == istd || changed >= count) break;
    // The modifiers chose another style: again from it, keeping the table placement.
    std::memcpy(table_bytes, pap->bytes + kPapInTable, sizeof(table_bytes));
    istd = changed;
  }
  return kOk;
}

QRESULT DWordModel::GetParagraphProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                           PapRecord* properties) {
  QRN_NEED_LOADED;
  // Positions here are document positions, and the cached range excludes its end.
  if (paragraph_start_ == kNone || position < paragraph_start_ || position >= paragraph_end_) {
    uint32_t s = 0, e = 0;
    QRESULT result = lvc_->GetAtPosition(position, &s, &e, nullptr);
    if (result != kOk) return result;
    const uint32_t total = fib_->GetTotalLength();
    // The plex can reach past the text, so the end is clipped first: an end of 120 in a text of
    // 100 gives mark 99. The zero test avoids wrapping below 0.
    const uint32_t mark = std::min(e, total) > 0 ? std::min(e, total) - 1 : 0;
    result = ReadParagraphRecord(mark, &paragraph_record_);
    if (result != kOk) return result;
    paragraph_start_ = s;
    paragraph_end_ = e;
  }
  if (start != nullptr) *start = paragraph_start_;
  if (end != nullptr) *end = paragraph_end_;
  if (properties != nullptr) *properties = paragraph_record_;
  return kOk;
}

// ---- Runs.

QRESULT DWordModel::ComputeRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                         ChpRecord* chp, bool pending) {
  uint32_t fs = 0, fe = 0, cs = 0, ce = 0;
  // Yields two ranges: the run in file offsets, used to read its modifiers, and the same stretch
  // in document positions, used for the range returned.
  QRESULT result = FindCharacterRun(position, &fs, &fe, &cs, &ce);
  bool no_run = false;
  if (result == docErrNoEntry) {
    // Text that no character page covers has its paragraph's style properties alone.
    no_run = true;
    // The range is held to one character, so the next position is looked up afresh.
    cs = position;
    ce = position + 1;
    result = kOk;
  }
  if (result != kOk) return result;
  uint32_t ps = 0, pe = 0;
  PapRecord pap;
  result = GetParagraphProperties(position, &ps, &pe, &pap);
  if (result != kOk) return result;
  uint8_t grpprl[kMaximumProperties];
  uint32_t length = 0;
  if (pending) {
    uint8_t bytes[kPendingPropertiesSize];
    uint32_t count = 0;
    // Pending properties take the place of the run's stored modifiers; they are not added to them.
    // With none waiting, the flag is cleared and the stored modifiers are read as usual.
    if (chpx_->GetPendingProperties(bytes, &count) == kOk && count != 0) {
      std::memcpy(grpprl, bytes, count);
      length = count;
      pending = true;
    } else {
      pending = false;
    }
  }
  if (!pending && !no_run) {
    result = chpx_->ReadPropertiesAt(fs, nullptr, &length, grpprl);
    if (result == docErrNoRun) length = 0;
    else if (result != kOk) return result;
  }
  const uint32_t paragraph_style = Get16(pap.bytes, kPapStyle);
  uint32_t count = 0;
  stsh_->GetStyleCount(&count);
  uint32_t character_style = kNone;
  // The run's modifiers can name a character style, which must lie beneath them but is known only
  // after they were applied. If the record names style 10 and the modifiers name 15, the first
  // pass ends with 15, the second applies 15 under the modifiers and stops. Four passes bound a
  // chain that keeps changing.
  for (int pass = 0; pass < 4; ++pass) {
    // Each pass starts again from the paragraph style, so nothing of a character style tried
    // before remains.
    result = GetStyleCharacter(paragraph_style, chp);
    if (result != kOk) return result;
    const uint32_t named = character_style == kNone ? Get16(chp->bytes, kChpStyle) : character_style;
    chp->bytes[kChpStyle] = static_cast<uint8_t>(named);
    chp->bytes[kChpStyle + 1] = static_cast<uint8_t>(named >> 8);
    // Style 10 and indexes beyond the sheet add no modifiers of their own.
    if (named != 10 && named < count) {
      uint16_t chain[1 + kMaximumStyleBases] = {};
      uint32_t links = 0;
      if (stsh_->GetBaseChain(named, chain, &links) != kOk || links == 0) {
        chain[0] = static_cast<uint16_t>(named);
        links = 1;
      }
      std::unique_ptr<uint8_t[]> chpx = NewStyleBuffer();
      if (chpx == nullptr) return docErrOutOfMemory;
      for (uint32_t k = links; k-- > 0;) {
        uint32_t stk = 0;
        // Styles of another kind are skipped one by one, and their bases still count; ComputeStyle
        // instead cuts the chain at such a base.
        if (stsh_->GetStyleKind(chain[k], &stk) != kOk || stk != 2) continue;
        uint32_t pl = 0, cl = 0, tl = 0;
        if (stsh_->ReadStyle(chain[k], &pl, nullptr, &cl, chpx.get(), &tl, nullptr) != kOk) continue;
        if (cl > 0) {
          result = ApplyGrpprl(sprm_provider_, chpx.get(), cl, nullptr, chp, nullptr);
          if (result != kOk) return result;
        }
      }
    }
    // The run's own modifiers go last and win over both styles.
    result = ApplyGrpprl(sprm_provider_, grpprl, length, nullptr, chp, nullptr);
    if (result != kOk) return result;
    const uint32_t now = Get16(chp->bytes, kChpStyle);
    if (now == named || now >= count) break;
    character_style = now;
  }
  // The properties hold only where run and paragraph overlap: a run of 40 to 90 in a paragraph of
  // 60 to 80 gives 60 to 80.
  if (start != nullptr) *start = std::max(cs, ps);
  if (end != nullptr) *end = std::min(ce, pe);
  return kOk;
}

QRESULT DWordModel::GetRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                     ChpRecord* properties, uint32_t flag) {
  QRN_NEED_LOADED;
  const bool pending = flag != 0;
  // A request for pending properties neither reads nor fills the cache, because its answer does
  // not describe the stored text.
  if (pending || run_start_ == kNone || position < run_start_ || position >= run_end_) {
    ChpRecord chp;
    uint32_t s = 0, e = 0;
    QRESULT result = ComputeRunProperties(position, &s, &e, &chp, pending);
    if (result != kOk) return result;
    if (pending) {
      if (start != nullptr) *start = s;
      if (end != nullptr) *end = e;
      if (properties != nullptr) *properties = chp;
      return kOk;
    }
    run_start_ = s;
    // Keeps the cached range at least one character long.
    run_end_ = std::max(e, s + 1);
    run_record_ = chp;
  }
  if (start != nullptr) *start = run_start_;
  if (end != nullptr) *end = run_end_;
  if (properties != nullptr) *properties = run_record_;
  return kOk;
}

// ---- Visibility and fields.

QRESULT DWordModel::GetVisibilityAt(uint32_t story, uint32_t position, uint32_t* start,
                                    uint32_t* end, uint32_t* visible, uint32_t* reasons) {
  QRN_NEED_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  if (display_start_ == kNone || position < display_start_ || position >= display_end_) {
    uint32_t s = 0, e = 0;
    ChpRecord chp;
    result = GetRunAt(story, position, &s, &e, &chp);
    if (result != kOk) return result;
    // The range is widened where needed so that it contains the position asked for; the cache test
    // relies on that.
    s = std::min(s, position);
    e = std::max(e, position + 1);
    uint32_t shown = 1;
    // The reasons are bits: 1 a field's code or marks, 2 a field's result, and 4, 8 and 0x10 for
    // three flags of the run. Bit 2 alone does not hide text.
    uint32_t why = 0;
    const uint16_t flags = Get16(chp.bytes, kChpFlags);
    const uint32_t doc = ToDocument(position);
    char16_t c = 0;
    if (flags & 0x200) {
      result = GetCharAt(doc, &c);
      if (result != kOk) return result;
      if (c == 1) {
        DPictureRecord picture{};
        // A special character 1 without a usable picture is hidden with no reason bit set, so a
        // caller must look at the visible value too.
        if (FindPicture(story, position, 0, false, &picture) != kOk || picture.kind == 0) shown = 0;
        // The lookup can hand over a stream even though only the kind is wanted here, and it must
        // be released.
        if (picture.stream != nullptr) picture.stream->Release();
      }
    }
    // The field marks around the position cut the range and decide between code and result.
    IFieldMarks* marks = fields_[story] != nullptr ? &field_marks_ : nullptr;
    if (marks != nullptr && marks->GetMarkCount() != 0) {
      const uint32_t n = marks->GetMarkCount();
      uint32_t low = 0, high = n;
      // Finds the first mark after the position. With marks at 5, 12 and 30 and position 12, low
      // ends at 2, and the mark at or before the position is low - 1.
      while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        uint32_t at = 0;
        uint8_t element[2] = {};
        result = marks->GetMark(mid, &at, element);
        if (result != kOk) return result;
        if (at <= doc) low = mid + 1;
        else high = mid;
      }
      // low: the first mark after the position.
      if (low < n) {
        uint32_t at = 0;
        uint8_t element[2] = {};
        // Marks hold document positions, while the range is in story positions, hence the
        // conversion. Visibility can change at the next mark, so the range stops there.
        if (marks->GetMark(low, &at, element) == kOk) e = std::min(e, ToStory(at));
      }
      if (low > 0) {
        uint32_t at = 0;
        uint8_t element[2] = {};
        result = marks->GetMark(low - 1, &at, element);
        if (result != kOk) return result;
        const uint8_t mark = element[0] & 0x1F;
        // The mark character itself is hidden, in a range of its own of one character.
        if (at == doc) {
          shown = 0;
          why |= 0x1;
          s = position;
          e = position + 1;
        } else {
          s = std::max(s, ToStory(at) + 1);
          // The nearest mark before the position tells where it lies: after a begin mark in the
          // code, after a separator in the result. After an end mark that is not nested the text
          // lies outside any field and gets no reason.
          if (mark == kFieldBegin) {
            shown = 0;
            why |= 0x1;
          } else if (mark == kFieldSeparator) {
            why |= 0x2;
          } else if (mark == kFieldEnd && (element[0] & kFieldNested) != 0) {
            // Inside the enclosing field: its code or its result.
            DFieldExtent field{};
            result = FindFieldAt(doc, &field);
            if (result != kOk) return result;
            // A field without a separator has no result, so everything inside it counts as code.
            if (field.begin != kNone && (field.separator == kNone || doc < field.separator)) {
              shown = 0;
              why |= 0x1;
            } else {
              why |= 0x2;
            }
          }
        }
      }
    }
    if (flags & 0x4) {
      shown = 0;
      why |= 0x4;
    }
    // Text with flag 0x80 is hidden unless bit 0x4 of the document's flag is set; without document
    // properties it is hidden too.
    if ((flags & 0x80) && (dop_ == nullptr || (dop_->flag & 0x4) == 0)) {
      bool comment_reference = false;
      if (flags & 0x200) {
        // The character may have been read above already; 0 means that it has not.
        if (c == 0) GetCharAt(doc, &c);
        if (c == 5) {
          // A comment reference stays visible despite the flag, but only where a comment really
          // refers to this position or inside the comment story.
          comment_reference = story == kStoryAnnotations || ReferenceAt(comment_refs_, doc, nullptr);
        }
      }
      if (!comment_reference) {
        shown = 0;
        why |= 0x8;
      }
    }
    if (flags & 0x10) {
      shown = 0;
      why |= 0x10;
    }
    // These are story positions, which is why SelectStory forgets them when the story changes.
    display_start_ = s;
    display_end_ = std::max(e, s + 1);
    display_shown_ = shown;
    display_reasons_ = why;
  }
  if (start != nullptr) *start = display_start_;
  if (end != nullptr) *end = display_end_;
  if (visible != nullptr) *visible = display_shown_;
  if (reasons != nullptr) *reasons = display_reasons_;
  return kOk;
}

QRESULT DWordModel::GetFieldExtentAt(uint32_t story, uint32_t position, uint32_t* start,
                                     uint32_t* end, uint32_t* plain) {
  QRN_NEED_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t length = GetStoryMap()->GetStoryLength();
  // At or past the end the answer is a range of one character at the end, not plain, with success
  // rather than an error.
  if (position >= length) {
    if (start != nullptr) *start = length;
    if (end != nullptr) *end = length + 1;
    if (plain != nullptr) *plain = 0;
    return kOk;
  }
  uint32_t s = 0, e = 0, shown = 1, why = 0;
  result = GetVisibilityAt(story, position, &s, &e, &shown, &why);
  if (result != kOk) return result;
  if (why & 0x3) {
    DFieldExtent field{};
    result = FindFieldAt(ToDocument(position), &field);
    if (result != kOk) return result;
    // The outermost field: while the one found is nested, again from before its begin.
    for (int guard = 0; guard < 64 && field.begin != kNone && field.begin > 0; ++guard) {
      DFieldExtent outer{};
      result = FindFieldAt(field.begin - 1, &outer);
      if (result != kOk) return result;
      // A field that ends earlier than this one does not enclose it. From a field at 10 to 20,
      // position 9 may find one at 5 to 30, which is taken, while one ending at 9 stops the climb.
      if (outer.begin == kNone || outer.end < field.end) break;
      field = outer;
    }
    if (field.begin != kNone) {
      s = ToStory(field.begin);
      // The extent covers both outer marks, so the end is one past the end mark.
      e = ToStory(field.end) + 1;
    }
  }
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  // Plain means visible and outside any field: a field result is shown but has reason 2, so it
  // gives 0.
  if (plain != nullptr) *plain = why == 0 ? shown : 0;
  return kOk;
}

QRESULT DWordModel::GetWordRange(uint32_t story, uint32_t position, uint32_t include_spaces,
                                 uint32_t* start, uint32_t* end) {
  QRN_NEED_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t length = GetStoryMap()->GetStoryLength();
  if (position >= length) return docErrOutsideStory;
  // Converts story positions for GetCharAt, which expects document positions.
  auto at = [&](uint32_t p, uint32_t* c) {
    char16_t ch = 0;
    QRESULT r = GetCharAt(ToDocument(p), &ch);
    *c = ch;
    return r;
  };
  uint32_t c = 0;
  result = at(position, &c);
  if (result != kOk) return result;
  uint32_t s = position, e = position + 1;
  // A word is looked for at most this far on either side.
  constexpr uint32_t kLongestWord = 1024;
  // A position on a character that is not part of a word gives that character alone.
  if (IsWordCharacter(c, nullptr)) {
    while (s > 0 && position - s < kLongestWord) {
      uint32_t p = 0;
      // A character that cannot be read ends the word and is not passed on as an error.
      if (at(s - 1, &p) != kOk || !IsWordCharacter(p, nullptr)) break;
      --s;
    }
    while (e < length && e - position < kLongestWord) {
      uint32_t p = 0;
      if (at(e, &p) != kOk || !IsWordCharacter(p, nullptr)) break;
      ++e;
    }
  }
  if (include_spaces) {
    // Only spaces after the word are taken, not tabs or those before it. In "cat  sat", position 1
    // gives 0 to 3, or 0 to 5 with spaces. The limit is doubled because the word may already have
    // used up the first half.
    while (e < length && e - position < 2 * kLongestWord) {
      uint32_t p = 0;
      if (at(e, &p) != kOk || p != u' ') break;
      ++e;
    }
  }
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return kOk;
}

QRESULT DWordModel::GetCharKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                                  uint32_t* flags) {
  QRN_NEED_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t length = GetStoryMap()->GetStoryLength();
  if (position >= length) return docErrOutsideStory;
  // In the other stories the character before the last one is reported as a paragraph end without
  // being read: position 48 in a story of 50.
  if (story != kStoryMain && position + 2 == length) {
    ClassifyCharacter(13, false, false, kind, flags);
    return kOk;
  }
  const uint32_t doc = ToDocument(position);
  char16_t c = 0;
  result = GetCharAt(doc, &c);
  if (result != kOk) return result;
  bool special = false;
  // Only these low characters can have a special meaning, so ordinary text is spared the costlier
  // look at the run properties.
  if (c < 42 && c != u' ' && c != 13 && c != 9) {
    ChpRecord chp;
    result = GetRunProperties(doc, nullptr, nullptr, &chp, 0);
    if (result != kOk) return result;
    special = (Get16(chp.bytes, kChpFlags) & 0x200) != 0;
  }
  bool endnote = false;
  if (special) {
    // The flag alone is not enough: a special character must have its object, or it is reported
    // with kind 0 and no flags.
    switch (c) {
      case 1: {
        DPictureRecord picture{};
        // A picture of kind 7 makes the character an ordinary one, reported with kind 0.
        if (FindPicture(story, position, 0, false, &picture) == kOk && picture.kind == 7) special = false;
        if (picture.stream != nullptr) picture.stream->Release();
        if (!special) {
          if (kind != nullptr) *kind = 0;
          if (flags != nullptr) *flags = 0;
          return kOk;
        }
        break;
      }
      case 2: {
        // Inside a note story the character marks the note itself, so no reference is looked for.
        // In other stories one must exist at this very position.
        const bool foot = story == kStoryFootnotes || ReferenceAt(footnote_refs_, doc, nullptr);
        endnote = story == kStoryEndnotes ||
                  ReferenceAt(endnote_refs_, doc, nullptr);
        if (!foot && !endnote) {
          if (kind != nullptr) *kind = 0;
          if (flags != nullptr) *flags = 0;
          return kOk;
        }
        break;
      }
      case 5: {
        const bool comment = story == kStoryAnnotations || ReferenceAt(comment_refs_, doc, nullptr);
        if (!comment) {
          if (kind != nullptr) *kind = 0;
          if (flags != nullptr) *flags = 0;
          return kOk;
        }
        break;
      }
      case 8: {
        // Anchors are sought in the main text and the headers alone; elsewhere character 8 gets
        // kind 0.
        const bool drawn = (story == kStoryMain || story == kStoryHeaders) &&
                           shape_anchors_ != nullptr &&
                           shape_anchors_->HasAnchorAt(story, position);
        if (!drawn) {
          if (kind != nullptr) *kind = 0;
          if (flags != nullptr) *flags = 0;
          return kOk;
        }
        break;
      }
      default:
        break;
    }
  }
  ClassifyCharacter(c, special, endnote, kind, flags);
  return kOk;
}

// ---- Tables.

QRESULT DWordModel::GetRowProperties(uint32_t position, uint32_t level, uint32_t* start,
                                     uint32_t* end, TapRecord* row) {
  QRN_NEED_LOADED;
  uint32_t s = 0, e = 0;
  QRESULT result = lvc_->FindParagraphRun(position, level, &s, &e);
  if (result != kOk) return result;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  // A caller that passes no record wants the range alone and is spared the property lookup.
  if (row == nullptr) return kOk;
  // Set to defaults before the early returns below, so the record is valid when the row has no
  // modifiers.
  InitTapRecord(row);
  if (e == 0) return kOk;
  // The row's properties are attached to the last character of the run. The test above keeps the
  // subtraction from wrapping at an end of 0.
  const uint32_t mark = std::min(e, fib_->GetTotalLength()) - 1;
  uint32_t cs = 0, ce = 0, fs = 0;
  DPcd pcd{};
  result = pieces_->ReadPieceAt(mark, &cs, &ce, &fs, nullptr, &pcd);
  if (result != kOk) return result;
  const uint32_t fc = fs + (mark - cs) * (IsPieceUnicode(pcd) ? 2 : 1);
  std::unique_ptr<uint8_t[]> papx(new (std::nothrow) uint8_t[kMaximumProperties]);
  if (papx == nullptr) return docErrOutOfMemory;
  uint32_t length = 0;
  result = papx_->ReadPropertiesAt(fc, nullptr, &length, papx.get());
  if (result == docErrNoRun) return kOk;
  if (result != kOk) return result;
  // Skips the leading two-byte style index; only the row record is passed, so the row's modifiers
  // alone fill it.
  if (length <= 2) return kOk;
  return ApplyGrpprl(sprm_provider_, papx.get() + 2, length - 2, nullptr, nullptr, row);
}

// Tells whether a paragraph closes a cell at exactly this depth; one nested deeper never closes an
// outer cell. Read failures count as no, so the walks in GetCellRange need no error handling here.
bool DWordModel::ParagraphEndsCell(uint32_t index, uint32_t depth) {
  uint32_t s = 0, e = 0;
  DLvcElement element{};
  if (lvc_->GetAt(index, &s, &e, reinterpret_cast<uint8_t*>(&element)) != kOk) return false;
  if (element.level != depth || e == 0) return false;
  const uint32_t mark = std::min(e, fib_->GetTotalLength()) - 1;
  char16_t c = 0;
  if (GetCharAt(mark, &c) != kOk) return false;
  if (c == 7) return true;
  // A cell at depth 2 or more can end in an ordinary paragraph mark, which only the paragraph
  // record tells apart from other paragraphs.
  if (c != 13 || depth < 2) return false;
  PapRecord pap;
  if (GetParagraphProperties(mark, nullptr, nullptr, &pap) != kOk) return false;
  return pap.bytes[kPapInnerTableCell] != 0;
}

QRESULT DWordModel::GetCellRange(uint32_t position, uint32_t level, uint32_t* start,
                                 uint32_t* end) {
  QRN_NEED_LOADED;
  uint32_t index = 0;
  QRESULT result = lvc_->FindIndex(position, &index);
  if (result != kOk) return result;
  // A paragraph shallower than the depth lies in no cell of it.
  DLvcElement own{};
  result = lvc_->GetElement(index, &own);
  if (result != kOk) return result;
  // Depth 0 is text outside tables, so it has no cell either.
  if (own.level < level || level == 0) return docErrNoEntry;
  if (start != nullptr) {
    uint32_t first = index;
    // Goes back until the paragraph before belongs to another cell or leaves the table. With
    // paragraphs A, B, C, D at one depth, where B and D end cells, starting at C stops there, and
    // the forward walk reaches D.
    while (first > 0) {
      DLvcElement element{};
      if (lvc_->GetElement(first - 1, &element) != kOk) break;
      if (element.level < level || ParagraphEndsCell(first - 1, level)) break;
      --first;
    }
    result = lvc_->GetAt(first, start, nullptr, nullptr);
    if (result != kOk) return result;
  }
  if (end != nullptr) {
    uint32_t last = index;
    const uint32_t count = lvc_->GetCount();
    // Forward to the paragraph that ends the cell, not past the table's end.
    while (!ParagraphEndsCell(last, level) && last + 1 < count) {
      DLvcElement next{};
      // A shallower paragraph, or one that cannot be read, ends the cell at the paragraph reached
      // so far.
      if (lvc_->GetElement(last + 1, &next) != kOk || next.level < level) break;
      ++last;
    }
    result = lvc_->GetAt(last, nullptr, end, nullptr);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordModel::IsRowEndAt(uint32_t position, uint32_t* flag) {
  QRN_NEED_LOADED;
  if (flag == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  char16_t c = 0;
  QRESULT result = GetCharAt(position, &c);
  if (result != kOk) return result;
  // Character 7 sets the flag at any depth, without a look at the paragraph record.
  if (c == 7) {
    *flag = 1;
    return kOk;
  }
  if (c != 13) return kOk;
  DLvcElement element{};
  uint32_t index = 0;
  result = lvc_->FindIndex(position, &index);
  if (result == kOk) result = lvc_->GetElement(index, &element);
  // An ordinary paragraph mark can qualify only in a nested table, at depth 2 or more.
  if (result != kOk || element.level < 2) return result;
  PapRecord pap;
  result = GetParagraphProperties(position, nullptr, nullptr, &pap);
  if (result == kOk) *flag = pap.bytes[kPapInnerTableCell] != 0;
  return result;
}

QRESULT DWordModel::GetCellIndexAt(uint32_t story, uint32_t position, uint32_t level,
                                   uint32_t* index) {
  QRN_NEED_LOADED;
  uint32_t row_start = 0;
  QRESULT result = GetTableRowAt(story, position, level, &row_start, nullptr, nullptr);
  if (result != kOk) return result;
  uint32_t cell_start = 0;
  result = GetTableCellAt(story, position, level, &cell_start, nullptr);
  uint32_t n = 0;
  // Counts the cells to the left by stepping to the character before each cell's start. With the
  // row at 100 and cells at 100, 110 and 125, position 130 goes 125, 110, 100 and gives index 2.
  // The bound keeps bad ranges from running on.
  while (result == kOk && cell_start > row_start && n < 0xFFFF) {
    ++n;
    result = GetTableCellAt(story, cell_start - 1, level, &cell_start, nullptr);
  }
  if (index != nullptr) *index = n;
  return result;
}

// ---- Fonts.

QRESULT DWordModel::GetFontCount(uint32_t* count) {
  // Without a font table the count is 0 and the call still succeeds, whereas GetFontRecord reports
  // an error.
  if (count != nullptr) *count = fonts_ != nullptr ? (fonts_->GetCount() & 0xFFFF) : 0;
  return kOk;
}

QRESULT DWordModel::GetFontRecord(uint32_t font, uint32_t* family, VString* name) {
  if (fonts_ == nullptr) return generalErrNotInitialized;
  DFontFamily record;
  QRESULT result = fonts_->GetFontFamily(font, &record);
  if (result != kOk) return result;
  if (family != nullptr) *family = record.family;
  if (name != nullptr) result = name->Assign(record.name);
  return result;
}

QRESULT DWordModel::GetFontFamily(uint32_t font, DFontFamily* family) {
  // With no record to fill, the call just tells whether the font can be read.
  if (family == nullptr) return GetFontRecord(font, nullptr, nullptr);
  uint32_t kind = 0;
  QRESULT result = GetFontRecord(font, &kind, &family->name);
  family->family = static_cast<uint8_t>(kind);
  return result;
}

// ---- Notes and comments.

QRESULT DWordModel::NoteMarkText(uint32_t story, uint32_t position, bool endnote, VString* text) {
  QRN_NEED_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t doc = ToDocument(position);
  uint32_t index = 0;
  // In a note story the position lies within a note's text, so the text plex gives the index.
  // Elsewhere the position must be that of a reference. Both ways give the same index, as
  // references and texts run in parallel.
  if (story == kStoryFootnotes || story == kStoryEndnotes) {
    DRangePlex* texts = endnote ? endnote_texts_ : footnote_texts_;
    uint32_t in_story = position;
    result = texts->FindIndex(in_story, &index);
  } else {
    if (!ReferenceAt(endnote ? endnote_refs_ : footnote_refs_, doc, &index)) result = docErrNoEntry;
  }
  if (result != kOk) return result;
  const uint16_t start = dop_ != nullptr ? (endnote ? dop_->endnote_start : dop_->footnote_start)
                                         : kDopUnset;
  const uint16_t format = dop_ != nullptr ? (endnote ? dop_->endnote_format : dop_->footnote_format)
                                          : kDopUnset;
  std::u16string mark;
  // The index counts from 0, so the third footnote with a start of 5 is number 7, and without a
  // set start the first note is 1. With no format set, endnotes use lower roman and footnotes
  // decimal: the second endnote reads "ii".
  AppendNumber(index + (start == kDopUnset ? 1u : start),
               format == kDopUnset ? (endnote ? 2 : 0) : static_cast<int16_t>(format), &mark);
  return SetText(text, mark);
}

QRESULT DWordModel::GetFootnoteMarkText(uint32_t story, uint32_t position, VString* text) {
  return NoteMarkText(story, position, false, text);
}

QRESULT DWordModel::GetEndnoteMarkText(uint32_t story, uint32_t position, VString* text) {
  return NoteMarkText(story, position, true, text);
}

QRESULT DWordModel::GetCommentMarkText(uint32_t story, uint32_t position, VString* text) {
  QRN_NEED_LOADED;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  uint32_t index = 0;
  // In the comment story the text plex gives the index, elsewhere the reference at the position;
  // the label is then read from the reference's element either way.
  if (story == kStoryAnnotations) {
    result = comment_texts_->FindIndex(position, &index);
  } else {
    if (!ReferenceAt(comment_refs_, ToDocument(position), &index)) result = docErrNoEntry;
  }
  uint8_t element[kAtrdMemorySize] = {};
  if (result == kOk) result = comment_refs_->GetAt(index, nullptr, element);
  if (result != kOk) return result;
  std::u16string mark = u"[";
  // The element starts with a character count, followed by two-byte characters. The count is
  // capped at 9, so a bad value cannot lead the loop far. A count of 2 with A and B gives "[AB]".
  const uint32_t count = std::min<uint32_t>(Get16(element, 0), 9);
  for (uint32_t i = 0; i < count; ++i) mark.push_back(static_cast<char16_t>(Get16(element, 2 + 2 * i)));
  mark.push_back(u']');
  return SetText(text, mark);
}

namespace {

// Where the text of the reference at a main-text position lies in its story, and back.
QRESULT TextRangeOfReference(DWordModelBase* model, DPointPlex* refs, DRangePlex* texts,
                             uint32_t story, uint32_t reference, uint32_t* start, uint32_t* end) {
  if (refs == nullptr || texts == nullptr) return generalErrNotInitialized;
  // The reference is a main-text position, so that story is selected for the search.
  QRESULT result = model->SelectStory(kStoryMain);
  if (result != kOk) return result;
  uint32_t index = 0;
  if (!ReferenceAt(refs, reference, &index)) result = docErrNoEntry;
  uint32_t s = 0, e = 0;
  // The entry with the same index in the text plex belongs to the reference, so the two plexes
  // must be kept in step.
  if (result == kOk) result = texts->GetAt(index, &s, &e, nullptr);
  if (result != kOk) return result;
  // Leaves the story of the text selected, as the positions returned are positions in it.
  result = model->SelectStory(story);
  if (start != nullptr) *start = s;
  // The last character of the stored range is left out: 30 to 42 is returned as 30 to 41. An empty
  // range is left as it is.
  if (end != nullptr) *end = e > s ? e - 1 : e;
  return result;
}

QRESULT ReferenceOfText(DWordModelBase* model, DPointPlex* refs, DRangePlex* texts,
                        uint32_t story, uint32_t position, uint32_t* reference) {
  if (refs == nullptr || texts == nullptr) return generalErrNotInitialized;
  // The reverse way leaves the note or comment story selected, although the position it returns
  // belongs to the main text.
  QRESULT result = model->SelectStory(story);
  if (result != kOk) return result;
  uint32_t index = 0;
  result = texts->FindIndex(position, &index);
  uint32_t at = 0;
  if (result == kOk) result = refs->GetAt(index, &at, nullptr);
  if (result == kOk && reference != nullptr) *reference = at;
  return result;
}

}  // namespace

// The first argument, the story, is ignored in this and the five methods below, because a
// reference is taken to lie in the main text.
QRESULT DWordModel::GetFootnoteTextRange(uint32_t, uint32_t reference, uint32_t* start,
                                         uint32_t* end) {
  return TextRangeOfReference(this, footnote_refs_, footnote_texts_, kStoryFootnotes, reference,
                              start, end);
}
QRESULT DWordModel::GetEndnoteTextRange(uint32_t, uint32_t reference, uint32_t* start,
                                        uint32_t* end) {
  return TextRangeOfReference(this, endnote_refs_, endnote_texts_, kStoryEndnotes, reference,
                              start, end);
}
QRESULT DWordModel::GetCommentTextRange(uint32_t, uint32_t reference, uint32_t* start,
                                        uint32_t* end) {
  return TextRangeOfReference(this, comment_refs_, comment_texts_, kStoryAnnotations, reference,
                              start, end);
}
QRESULT DWordModel::GetFootnoteReference(uint32_t, uint32_t position, uint32_t* reference) {
  return ReferenceOfText(this, footnote_refs_, footnote_texts_, kStoryFootnotes, position,
                         reference);
}
QRESULT DWordModel::GetEndnoteReference(uint32_t, uint32_t position, uint32_t* reference) {
  return ReferenceOfText(this, endnote_refs_, endnote_texts_, kStoryEndnotes, position,
                         reference);
}
QRESULT DWordModel::GetCommentReference(uint32_t, uint32_t position, uint32_t* reference) {
  return ReferenceOfText(this, comment_refs_, comment_texts_, kStoryAnnotations, position,
                         reference);
}

// ---- Symbols, tabs, story units.

QRESULT DWordModel::GetRunFontName(uint32_t story, uint32_t position, VString* name,
                                   uint16_t* value) {
  ChpRecord chp;
  QRESULT result = GetRunAt(story, position, nullptr, nullptr, &chp);
  if (result != kOk) return result;
  // The name receives the run's symbol character and the value its symbol font, not the name of
  // the run's font.
  char16_t symbol = Get16(chp.bytes, kChpSymbolCharacter);
  // Symbols stored in the range 0xF000 to 0xF0FF are brought down to their low byte: 0xF0B7 gives
  // 0xB7.
  if ((symbol & 0xFF00) == 0xF000) symbol &= 0x00FF;
  if (value != nullptr) *value = Get16(chp.bytes, kChpSymbolFont);
  if (name != nullptr) return name->SetWide(&symbol, 1, kVStringUtf16LE);
  return kOk;
}

QRESULT DWordModel::QueryRunValues(uint32_t, uint32_t, uint32_t* first, uint32_t* second) {
  // Both values are 0 for every position; the story and position are not used.
  if (first != nullptr) *first = 0;
  if (second != nullptr) *second = 0;
  return kOk;
}

QRESULT DWordModel::GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) {
  QRN_NEED_LOADED;
  DStoryMap* stories = GetStoryMap();
  // The story is not a parameter, so the caller must have selected the one the position belongs
  // to.
  const uint32_t story = stories->GetStory();
  uint32_t s = 0, e = stories->GetStoryLength();
  QRESULT result = kOk;
  switch (story) {
    case kStoryMain:
      // The main text is a single unit, so the range set above, the whole story, stands.
      break;
    case kStoryFootnotes:
      result = footnote_texts_->GetAtPosition(position, &s, &e, nullptr);
      break;
    case kStoryEndnotes:
      result = endnote_texts_->GetAtPosition(position, &s, &e, nullptr);
      break;
    case kStoryAnnotations:
      result = comment_texts_->GetAtPosition(position, &s, &e, nullptr);
      break;
    case kStoryHeaders: {
      // The header's range as stored, its final mark included.
      uint32_t index = 0;
      result = headers_->FindIndex(position, &index);
      // The qualified name calls the base class's GetAt directly, whatever version the class of
      // headers_ has.
      if (result == kOk) result = headers_->DRangePlex::GetAt(index, &s, &e, nullptr);
      break;
    }
    default:
      // The remaining stories hold text boxes, whose ranges the shape anchors know.
      if (shape_anchors_ == nullptr) return docErrNoShape;
      result = shape_anchors_->GetTextboxRangeAt(story, position, &s, &e);
      // The text box's final mark belongs to it.
      if (result == kOk) ++e;
      break;
  }
  if (result != kOk) return result;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return kOk;
}

QRESULT DWordModel::SetSelection(uint32_t count, const DSelectionPair* pairs, uint32_t flag) {
  DSelectionList* list = GetSelectionList();
  if (list == nullptr) return generalErrNotInitialized;
  list->Clear();
  list->SetStory(GetStoryMap() != nullptr ? GetStoryMap()->GetStory() : kStoryMain);
  // A count of 0 or null pairs simply leaves the selection empty.
  for (uint32_t i = 0; i < count && pairs != nullptr; ++i) {
    QRESULT result = list->Add(pairs[i].anchor, pairs[i].active);
    if (result != kOk) return result;
  }
  QRESULT result = kOk;
  // A selection the user makes ends the typing in progress; while the input method composes,
  // the composition goes on in a record of its own.
  if (flag) {
    if (IsComposing()) {
      if (IsEditOpen()) result = StartChangeRecord(kEditText);
    } else {
      result = EndChangeIfOpen();
    }
  }
  // Properties waiting for the next typed text belong to the old place, so they are dropped on
  // each change of selection, whatever the flag.
  if (chpx_ != nullptr) chpx_->ClearPendingProperties();
  return result;
}

// ---- Styles and lists.

QRESULT DWordModel::GetNextStyle(uint32_t style, uint32_t* next) {
  if (stsh_ == nullptr) return generalErrNotInitialized;
  return stsh_->GetNextStyle(style, next);
}

QRESULT DWordModel::GetListFormat(uint32_t list_index, uint32_t flag, uint32_t level,
                                  uint32_t keep, DParaFormat* format) {
  if (format == nullptr) return generalErrInvalidParameter;
  // Index 0 or missing list tables leave the format untouched and count as success.
  if (list_index == 0 || overrides_ == nullptr || lists_ == nullptr) return kOk;
  uint32_t lsid = 0;
  // The index leads to the override's list id, and the id with the level to the style linked to
  // that level.
  QRESULT result = overrides_->GetLsid(list_index, &lsid);
  uint16_t style = kNoStyle;
  if (result == kOk) result = lists_->GetLevelStyle(lsid, level, &style);
  if (result != kOk) return result;
  format->style_ = style;
  if (style != kNoStyle) format->SetSpecified(kParaStyle, true);
  format->list_ = list_index;
  // A level with a linked style marks list and level as specified whatever the caller's flags say.
  if (flag != 0 || style != kNoStyle) format->SetSpecified(kParaList, true);
  // Levels count from 0 in the tables and from 1 in the format, so level 0 is stored as 1.
  format->list_level_ = static_cast<uint8_t>(level + 1);
  if (keep != 0 || style != kNoStyle) format->SetSpecified(kParaListLevel, true);
  return kOk;
}

QRESULT DWordModel::GetListNumberRunProperties(uint32_t story, uint32_t position, uint32_t level,
                                               ChpRecord* properties) {
  QRN_NEED_LOADED;
  if (properties == nullptr) return generalErrInvalidParameter;
  QRESULT result = SelectStory(story);
  if (result != kOk) return result;
  uint32_t s = 0, e = 0;
  PapRecord pap;
  result = GetParagraphProperties(ToDocument(position), &s, &e, &pap);
  if (result != kOk) return result;
  // A list number takes its look from the paragraph's mark, not from the first character of its
  // text.
  const uint32_t mark = std::min(e, fib_->GetTotalLength()) - 1;
  result = GetRunProperties(mark, nullptr, nullptr, properties, 0);
  if (result != kOk) return result;
  // Flag 0x20 and the underline of the mark are removed before the level's modifiers are applied,
  // so that the level can still set them for its number.
  properties->bytes[kChpFlags] &= static_cast<uint8_t>(~0x20);
  properties->bytes[kChpUnderline] = 0;
  properties->bytes[kChpUnderline + 1] = 0;
  const uint16_t ilfo = Get16(pap.bytes, kPapListIndex);
  if (ilfo != 0 && levels_ != nullptr) {
    std::vector<uint8_t> grpprl;
    // The level comes from the caller; only the list is taken from the paragraph's record.
    if (levels_->GetLevelCharacterGrpprl(ilfo, level, &grpprl) == kOk && !grpprl.empty()) {
      result = ApplyGrpprl(sprm_provider_, grpprl.data(), static_cast<uint32_t>(grpprl.size()),
                           nullptr, properties, nullptr);
    }
  }
  return result;
}


QRESULT DWordModel::CreateRtfReader(std::unique_ptr<IRtfReader>* reader) {
  // The caller's pointer owns the new reader; a failed allocation leaves it null.
  reader->reset(new (std::nothrow) DRtfReader());
  return *reader != nullptr ? kOk : docErrOutOfMemory;
}

// ---- Drawings and text boxes, through the shape manager.

QRESULT DWordModel::GetShapeKindAt(uint32_t story, uint32_t position, uint32_t* kind) {
  // This and the three methods below need the shape anchors and report docErrNoShape without them.
  if (shape_anchors_ == nullptr) return docErrNoShape;
  return shape_anchors_->GetShapeKindAt(story, position, kind);
}
QRESULT DWordModel::GetShapeTextRange(uint32_t story, uint32_t position, uint32_t* start,
                                      uint32_t* end) {
  if (shape_anchors_ == nullptr) return docErrNoShape;
  return shape_anchors_->GetTextboxRangeOfAnchor(story, position, start, end);
}
QRESULT DWordModel::GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* start,
                                    uint32_t* end) {
  if (shape_anchors_ == nullptr) return docErrNoShape;
  return shape_anchors_->GetTextboxRangeAt(story, position, start, end);
}
QRESULT DWordModel::GetTextBoxValue(uint32_t story, uint32_t position, uint32_t* value) {
  if (shape_anchors_ == nullptr) return docErrNoShape;
  // The value names the box for GetLinkedTextRange, which finds a box by its shape.
  return shape_anchors_->GetTextboxShapeIdAt(story, position, value);
}
QRESULT DWordModel::GetLinkedTextRange(uint32_t story, uint32_t value, uint32_t* start,
                                       uint32_t* end) {
  // The range is emptied first, so without shape anchors the answer is an empty range and success,
  // not an error as in the methods above.
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  if (shape_anchors_ == nullptr) return kOk;
  return shape_anchors_->GetTextboxRangeOfShape(story, value, start, end);
}
QRESULT DWordModel::HasTextBoxText(uint32_t story, uint32_t value, uint32_t* flag) {
  uint32_t s = 0, e = 0;
  QRESULT result = GetLinkedTextRange(story, value, &s, &e);
  // A failed lookup gives 0 in the flag as well, and the result code tells the two cases apart.
  if (flag != nullptr) *flag = result == kOk && e > s;
  return result;
}

#undef QRN_NEED_LOADED

}  // namespace word
