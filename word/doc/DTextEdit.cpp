#include "word/doc/DTextEdit.h"

#include "common/GeneralErrors.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DTextObject.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DPlex.h"
#include "word/model/DStoryMap.h"

namespace word {

QRESULT InsertTextRun(DTextEditObjects* edit, uint32_t position, uint32_t story_position,
                      const std::u16string& text, uint32_t char_fc, uint32_t para_fc,
                      uint32_t* inserted, uint32_t continue_fc, uint32_t* fc_end) {
  if (inserted != nullptr) *inserted = 0;
  if (edit == nullptr || edit->pieces == nullptr || edit->text == nullptr) {
    return generalErrInvalidParameter;
  }
  if (text.empty()) return kOk;
  std::u16string rest = text;
  uint32_t cp = position;
  bool first_run = true;
  for (;;) {
    uint32_t fc = 0, written = 0;
    uint8_t done = 0, mark = 0;
    QRESULT result = edit->text->AppendText(&rest, &fc, &written, &done, &mark);
    if (result != kOk) return result;
    const uint32_t count = written / 2;
    const uint32_t end = fc + written;
    if (fc_end != nullptr && count != 0) *fc_end = end;
    // The new bytes' character run: the source run's properties for the first chunk, the
    // last run lengthened for the chunks after it.
    if (first_run && fc == continue_fc) first_run = false;
    if (edit->chpx != nullptr && count != 0) {
      result = first_run ? edit->chpx->AppendRun(end, char_fc) : edit->chpx->SetEndFc(end);
      if (result != kOk) return result;
      first_run = false;
    }
    // A paragraph run ends only behind a mark: readers take every run end that lies inside a
    // piece's text for the end of a paragraph.  Bytes without a mark are taken into the run of
    // the next mark appended, or, when they are the last, into the one the save adds past them.
    if (edit->papx != nullptr && mark) {
      result = edit->papx->AppendRun(end, para_fc);
      if (result != kOk) return result;
      // Text after the mark belongs to the paragraph that the split leaves behind it.
      para_fc = end - 2;
    }
    if (edit->lvcx != nullptr && count != 0) {
      result = edit->lvcx->SetEndFc(end);
      if (result != kOk) return result;
    }
    if (count != 0) {
      result = edit->pieces->InsertText(cp, fc, count, true, false);
      if (result != kOk) return result;
      if (edit->journal != nullptr) edit->journal->AddInserted(cp, count);
      cp += count;
    }
    // The text object keeps in rest what it did not write.
    if (done) break;
  }
  const uint32_t total = cp - position;
  for (DPlex* plex : edit->document_plexes) {
    QRESULT result = plex->ShiftFrom(position, static_cast<int32_t>(total));
    if (result != kOk) return result;
  }
  for (DPlex* plex : edit->story_plexes) {
    QRESULT result = plex->ShiftFrom(story_position, static_cast<int32_t>(total));
    if (result != kOk) return result;
  }
  if (edit->stories != nullptr) edit->stories->AddToStoryLength(static_cast<int32_t>(total));
  if (inserted != nullptr) *inserted = total;
  return kOk;
}

namespace {

// Backspacing over the last character the open record typed gives its bytes back: the runs end
// before it again and the text object writes the next character in its place.  Only the
// record's own text is taken back (the last `inserted` characters before where its text ends),
// so that an undo of the record never finds other text in those bytes.
QRESULT TakeBackTypedChar(DTextEditObjects* edit, uint32_t start, uint32_t end) {
  if (edit->journal == nullptr) return kOk;
  const DChangeRecord& record = edit->journal->GetRecord();
  if (record.start == kNoStart || record.inserted == 0) return kOk;
  const int64_t point = int64_t{record.start} + record.inserted - record.deleted;
  if (point != end || int64_t{start} < point - record.inserted) return kOk;
  uint32_t fc = 0;
  QRESULT result = edit->pieces->CpToFc(start, &fc);
  if (result != kOk) return result;
  DPx* tables[] = {edit->chpx, edit->papx, edit->lvcx};
  for (DPx* table : tables) {
    if (table != nullptr) result = table->RemoveLastChar(fc);
    if (result != kOk) return result;
  }
  if (edit->text != nullptr) edit->text->RetractLastChar(fc);
  return kOk;
}

}  // namespace

QRESULT DeleteTextRange(DTextEditObjects* edit, uint32_t start, uint32_t end,
                        uint32_t story_start, uint32_t story_end) {
  if (edit == nullptr || edit->pieces == nullptr || start > end || story_start > story_end ||
      end - start != story_end - story_start) {
    return generalErrInvalidParameter;
  }
  if (start == end) return kOk;
  QRESULT result = TakeBackTypedChar(edit, start, end);
  if (result == kOk) result = edit->pieces->DeleteRange(start, end, false);
  for (DPlex* plex : edit->document_plexes) {
    if (result == kOk) result = plex->DeleteRange(start, end);
  }
  for (DPlex* plex : edit->story_plexes) {
    if (result == kOk) result = plex->DeleteRange(story_start, story_end);
  }
  if (result != kOk) return result;
  if (edit->journal != nullptr) edit->journal->AddDeleted(start, end);
  if (edit->stories != nullptr) edit->stories->AddToStoryLength(-static_cast<int32_t>(end - start));
  return kOk;
}

}  // namespace word
