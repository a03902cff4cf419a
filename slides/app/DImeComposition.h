// The input method's view of the document: where the composition started (the block around the
// selection), the text composed so far, written into the document at the selection and kept
// selected so that the next change replaces it, and the block's text before the caret as the
// context the input method reads.  Every document access goes through the model and the
// document controller.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "slides/app/DPresSelection.h"

namespace slides {

class DPresDocument;
class IModel;

// A place in one text block: slide index, block (0x8000 the notes text), character offset.
struct DImePosition {
  int16_t slide;
  int16_t block;
  int32_t offset;
};

class DImeComposition {
 public:
  DImeComposition();
  DImeComposition(const DImeComposition&) = delete;
  DImeComposition& operator=(const DImeComposition&) = delete;

  uint32_t AddRef() { return ++ref_count_; }
  uint32_t Release();

  void Init(IModel* model, DPresDocument* controller);
  QRESULT HasSelection(uint8_t* flag);
  // The model's selection with its ends in document order; 0x07370004 when it is not set.
  QRESULT GetSelectionRange(DPresSelection* selection);
  // The whole block of the selection's start: offset 0 to the block's length.
  QRESULT GetContextRange(DImePosition* start, DImePosition* end);
  QRESULT SyncWithSelection();
  QRESULT UpdateComposition(const VString* text);
  QRESULT EndComposition();
  // The ordered selection with both offsets taken from the base offset.
  QRESULT GetCaretContext(DPresSelection* selection);
  // count characters of the base block from the base offset plus the position's offset, with
  // control characters as spaces.
  QRESULT GetTextBefore(const DImePosition& position, uint32_t count, VString* text);

  const DImePosition& GetBase() const { return base_; }
  bool IsComposing() const { return composing_ != 0; }
  const VString& GetText() const { return text_; }

 private:
  ~DImeComposition() = default;
  QRESULT ReadBlockText(int16_t slide, int16_t block, VString* text, uint32_t* length);
  void ClearBase();

  IModel* model_ = nullptr;
  DPresDocument* controller_ = nullptr;
  DImePosition base_;
  uint8_t composing_ = 0;
  VString text_;
  uint32_t ref_count_ = 1;
};

}  // namespace slides
