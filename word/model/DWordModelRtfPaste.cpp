// An RTF clipboard file pasted at the selection: the reader's tokens drive a current character
// and paragraph format (saved and restored around groups) and insert the text, each piece
// given the formats current when it is inserted; a long paste shows progress and can be
// cancelled, which takes the whole paste back.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DParaFormat.h"
#include "word/model/DWordModelBase.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/IRtfReader.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// Runs a paste as one journalled change: the selection is recorded before and after it under the
// same edit number, and a loop over the reader's tokens edits in between. A token either inserts
// text through one of the small lambdas or alters only the current format pair, so an attribute
// reaches the document with a later insertion. Without a reader from CreateRtfReader the paste
// ends before a change is begun. The closing steps have a fixed order too: the change must be
// ended before a cancelled paste can be undone.
constexpr uint32_t kProgressSize = 10000;
// Counted in tokens, not bytes: with progress on, the platform is asked at token 100, 200 and so
// on.
constexpr uint32_t kProgressEvery = 100;
// Groups nested deeper than this end the paste (the formats saved per group stay bounded).
constexpr uint32_t kMaxPasteNesting = 256;
// Stands for "no colour of its own" while a colour token is handled; it is translated before it
// reaches a format.
constexpr uint32_t kAutomatic = 0x7FFF7FFF;

struct FormatPair {
  DCharFormat character;
  DParaFormat paragraph;
};

// The paragraph half is assigned directly, but copying the character half can fail, so the result
// must be checked before the copy is used.
QRESULT CopyPair(const FormatPair& from, FormatPair* to) {
  to->paragraph = from.paragraph;
  return to->character.Assign(from.character);
}

// An on/off attribute: on without a number or with one other than 0.
uint8_t OnOff(const std::unique_ptr<int32_t>& number) { return number == nullptr || *number != 0; }
// A missing number counts as 0. A negative one survives the round trip through unsigned: -360
// becomes 4294966936 here, and the cast back to int32_t at the indents gives -360 again.
uint32_t Twips(const std::unique_ptr<int32_t>& number) {
  return number == nullptr ? 0 : static_cast<uint32_t>(*number);
}

// Every attribute set by a control word is specified and unmixed.
void SetCharacter(DCharFormat* format, uint32_t attribute) {
  format->SetSpecified(attribute, true);
  format->SetMixed(attribute, false);
}
void SetParagraph(DParaFormat* format, uint32_t attribute) {
  format->SetSpecified(attribute, true);
  format->SetMixed(attribute, false);
}

}  // namespace

// There is no reader at this level: the pointer is cleared and PasteRtf passes the error on, with
// the document untouched.
QRESULT DWordModelBase::CreateRtfReader(std::unique_ptr<IRtfReader>* reader) {
  reader->reset();
  return generalErrNotImplemented;
}

// Allocations and the reader come first, so that their failure returns before the journal is
// involved. The loop then works on a single format pair, which starts as the selection's own
// formats; text that carries no formatting therefore blends in where it is pasted.
QRESULT DWordModelBase::PasteRtf(VFile* file) {
  std::unique_ptr<FormatPair> current(new (std::nothrow) FormatPair());
  std::unique_ptr<DCharFormat> plain(new (std::nothrow) DCharFormat());
  std::unique_ptr<DParaFormat> pard(new (std::nothrow) DParaFormat());
  if (current == nullptr || plain == nullptr || pard == nullptr) return modelErrOutOfMemory;
  std::unique_ptr<IRtfReader> reader;
  QRESULT result = CreateRtfReader(&reader);
  if (result != kOk) return result;
  if (reader == nullptr) return generalErrNotImplemented;

  // A change still open is closed first, so that the paste becomes a change of its own and undoing
  // it takes back nothing typed before.
  result = EndChangeIfOpen();
  if (result == kOk) result = BeginChange(kEditText, 1);
  const uint32_t edit = change_journal_->GetCurrentEditNumber();
  // Journal 0 takes the selection as it was before the edit; journal 1 takes the one after it, at
  // the end, under the same number.
  if (result == kOk) result = GetSelectionJournal(0)->Record(edit);
  if (result != kOk) return result;

  // The change to post starts at the selection the paste replaces; each insertion widens it.
  NoteSelectionRange(nullptr, false);
  const uint32_t story = selection_->GetStory();
  plain->Reset();
  // Read before PrepareRtfPaste, while the selection is still the one the user made.
  result = GetSelectionCharFormat(story, &current->character);
  if (result == kOk) result = GetSelectionParaFormat(story, &current->paragraph);
  if (result == kOk) result = PrepareRtfPaste();
  uint32_t size = 0;
  if (result == kOk) result = file->SeekTo(0);
  if (result == kOk) result = file->GetSize(&size);
  if (result != kOk) return result;
  // Strictly greater: 10000 bytes show no progress, 10001 do. BeginProgress is called either way
  // and is paired with EndProgress below.
  const uint8_t progress = size > kProgressSize;
  platform_->BeginProgress(progress);

  std::vector<std::unique_ptr<FormatPair>> saved;
  uint8_t stop = 0;
  uint32_t tokens = 0;
  // Inserts a text at the selection and gives it the current character format.
  auto insert = [&](const VString& text) {
    DSelectionPair pair{0, 0};
    QRESULT r = selection_->GetAt(0, &pair, 1);
    const uint32_t start = ToDocument(pair.anchor);
    if (r == kOk) r = InsertTextAtSelection(text);
    // The range is built from the start noted before the insertion: 5 units inserted at 120 are
    // formatted as 120 to 125. An empty text has no range to format.
    if (r == kOk && text.GetLength() != 0)
      r = ApplyCharFormat(current->character, {start, start + text.GetLength()});
    return r;
  };
  auto insert_unit = [&](char16_t unit) {
    VString text;
    QRESULT r = text.SetWide(&unit, 1, kVStringUtf16LE);
    return r != kOk ? r : insert(text);
  };
  auto apply_paragraph = [&]() {
    DSelectionPair range{};
    return ApplyParaFormatOverSelection(current->paragraph, &range);
  };

  result = reader->Open(file);
  while (result == kOk && !stop) {
    uint32_t kind = 0, percent = 0;
    std::unique_ptr<VString> text;
    std::unique_ptr<int32_t> number;
    result = reader->ReadToken(&kind, &text, &number, &percent);
    if (result != kOk) break;
    // Tokens are counted only while progress is shown, because the test short-circuits.
    if (progress && ++tokens % kProgressEvery == 0) {
      platform_->StepProgress(percent, &stop);
      // Leaves the result at kOk, which tells the code after the loop that the paste was cancelled
      // and not broken off by an error.
      if (stop) break;
    }
    // The references stay valid for the whole token: group ends change the current pair in place
    // and never replace it.
    DCharFormat& c = current->character;
    DParaFormat& p = current->paragraph;
    switch (kind) {
      case 0:
        // Converted before insert, which derives the formatted range from the text's length.
        if (text != nullptr) result = text->ConvertTo(kVStringUtf16LE);
        if (result == kOk && text != nullptr && text->GetLength() != 0) result = insert(*text);
        if (result == kOk) result = apply_paragraph();
        break;
      case 2:
        // Applied before the mark goes in, while the selection is still in the paragraph that
        // ends; afterwards it would fall on the next one.
        result = apply_paragraph();
        if (result == kOk) result = insert_unit(13);
        break;
      case 3: result = insert_unit(9); break;
      // Backslash and braces are RTF syntax, so literal ones arrive as tokens of their own.
      case 4: result = insert_unit(u'\\'); break;
      case 5: result = insert_unit(11); break;
      case 6: result = insert_unit(12); break;
      case 7: result = insert_unit(u'{'); break;
      case 8: result = insert_unit(u'}'); break;
      case 9: {
        if (saved.size() >= kMaxPasteNesting) {
          result = modelErrBadData;
          break;
        }
        std::unique_ptr<FormatPair> copy(new (std::nothrow) FormatPair());
        if (copy == nullptr) {
          result = modelErrOutOfMemory;
          break;
        }
        result = CopyPair(*current, copy.get());
        if (result == kOk) saved.push_back(std::move(copy));
        break;
      }
      case 10:
        // A closing group without an open one is ignored.
        if (!saved.empty()) {
          p.TakeDifferences(saved.back()->paragraph);
          result = c.TakeDifferences(saved.back()->character);
          // A font named inside the group ends with it, also where none was current before.
          if (saved.back()->character.font_name_.GetByteLength() == 0 &&
              c.font_name_.GetByteLength() != 0) {
            c.font_name_.Clear();
            c.SetSpecified(kCharFontName, false);
          }
          saved.pop_back();
          // What was inserted keeps the formats it was given: closing the outermost group
          // must not take the last paragraph's format back.
        }
        break;
      case 11: result = c.TakeDifferences(*plain); break;
      case 12: c.bold_ = OnOff(number); SetCharacter(&c, kCharBold); break;
      case 13: c.italic_ = OnOff(number); SetCharacter(&c, kCharItalic); break;
      case 14:
        // Keeps the number itself as the kind of underline, where the on/off attributes reduce
        // theirs to 0 or 1.
        c.underline_ = static_cast<uint8_t>(number == nullptr ? 1 : *number);
        SetCharacter(&c, kCharUnderline);
        break;
      case 15:
        if (number != nullptr) {
          // The format stores the name, since a font number has meaning only inside the pasted
          // RTF.
          result = reader->GetFontName(static_cast<uint32_t>(*number), &c.font_name_);
          if (result == kOk) SetCharacter(&c, kCharFontName);
        }
        break;
      case 16:
        // RTF gives sizes in half-points, so the default of 24 is 12 points.
        c.size_ = number == nullptr ? 24 : static_cast<uint32_t>(*number);
        SetCharacter(&c, kCharSize);
        break;
      case 17: c.vertical_ = 2; SetCharacter(&c, kCharSubscript); break;
      case 18: c.vertical_ = 1; SetCharacter(&c, kCharSuperscript); break;
      case 19:
        // One field holds both positions, so returning to 0 marks both attributes as specified;
        // either may have been on.
        c.vertical_ = 0;
        SetCharacter(&c, kCharSubscript);
        SetCharacter(&c, kCharSuperscript);
        break;
      case 20: c.all_caps_ = OnOff(number); SetCharacter(&c, kCharAllCaps); break;
      case 21: c.small_caps_ = OnOff(number); SetCharacter(&c, kCharSmallCaps); break;
      case 22: c.strike_ = OnOff(number); SetCharacter(&c, kCharStrike); break;
      case 23: c.double_strike_ = OnOff(number); SetCharacter(&c, kCharDoubleStrike); break;
      case 24:
      case 25: {
        uint32_t colour = kAutomatic;
        if (number != nullptr) result = reader->GetColour(static_cast<uint32_t>(*number), &colour);
        if (result != kOk) break;
        if (kind == 24) {
          // Automatic has two spellings in the format: 0 for the text and kNoHighlight for the
          // background.
          c.colour_ = colour == kAutomatic ? 0 : colour;
          SetCharacter(&c, kCharColour);
        } else {
          c.SetBackgroundColour(colour == kAutomatic ? kNoHighlight : colour);
          SetCharacter(&c, kCharShading);
        }
        break;
      }
      case 26: p.TakeDifferences(*pard); break;
      case 27: case 28: case 29: case 30: {
        static constexpr uint32_t kAlignments[] = {1, 0, 2, 3};
        // Kind 28 gives index 1 and so alignment 0; the four kinds must stay consecutive for this
        // lookup.
        p.alignment_ = kAlignments[kind - 27];
        SetParagraph(&p, kParaAlignment);
        break;
      }
      case 31: p.left_indent_ = static_cast<int32_t>(Twips(number)); SetParagraph(&p, kParaLeftIndent); break;
      case 32: p.right_indent_ = static_cast<int32_t>(Twips(number)); SetParagraph(&p, kParaRightIndent); break;
      case 33: p.first_line_ = Twips(number); SetParagraph(&p, kParaFirstLine); break;
      case 34: p.space_before_ = Twips(number); SetParagraph(&p, kParaSpaceBefore); break;
      case 35: p.space_after_ = Twips(number); SetParagraph(&p, kParaSpaceAfter); break;
      case 36: {
        uint32_t value = 0;
        uint8_t exact = 0, at_least = 0;
        p.GetLineSpacing(&value, &exact, &at_least);
        // Replaces only the amount and writes the two mode flags back as read; the next case does
        // the reverse and keeps the amount.
        p.SetLineSpacing(number == nullptr ? 240 : Twips(number), exact, at_least);
        SetParagraph(&p, kParaLineSpacing);
        break;
      }
      case 37: {
        uint32_t value = 0;
        uint8_t exact = 0, at_least = 0;
        p.GetLineSpacing(&value, &exact, &at_least);
        const bool exact_mode = number != nullptr && *number == 0;
        p.SetLineSpacing(value, exact_mode ? 1 : 0, 0);
        SetParagraph(&p, kParaLineSpacing);
        break;
      }
      case 39: result = reader->ReadFontTable(); break;
      case 40: result = reader->ReadColourTable(); break;
      default: break;  // other control words, "\rtf", colour components outside their table
    }
  }
  // The loop leaves with kOk only after a cancel; a paste read to its end leaves with vfileErrEOF.
  // Both close the change, and the result is overwritten so that the caller does not see the end
  // of file as an error.
  const bool ended = result == kOk || result == vfileErrEOF;
  if (ended) {
    result = GetSelectionJournal(1)->Record(edit);
    if (result == kOk) result = EndChange();
    if (result == kOk) result = PostDataChange();
  }
  platform_->EndProgress();
  // Undo works on the change just ended, so it comes after EndChange. A cancelled paste returns
  // what Undo returns.
  if (ended && result == kOk && stop) result = Undo();
  return result;
}

}  // namespace word
