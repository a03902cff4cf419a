// DImeComposition: ties the system's input method to the document.  It keeps where a
// composition stands (the start of the plain text around the selection, and its story),
// writes the composing text into the document as it changes, selected so that the next change
// replaces it, commits it at the end, and gives the plain text before the caret as context.
// Every document access goes through IModel and the document controller's text entry.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"

namespace word {

class IModel;

// The document controller's text entry: text inserted at the selection (a selected range is
// replaced), and the controller's own pending text inserted the same way.
class IDocumentTextInput {
 public:
  virtual QRESULT InsertText(const VString& text) = 0;
  virtual QRESULT InsertPendingText() = 0;

 protected:
  ~IDocumentTextInput() = default;
};

class DImeComposition {
 public:
  DImeComposition();
  ~DImeComposition();
  DImeComposition(const DImeComposition&) = delete;
  DImeComposition& operator=(const DImeComposition&) = delete;

  void Init(IModel* model, IDocumentTextInput* controller);
  QRESULT HasSelection(uint32_t* flag);
  QRESULT GetSelectionRange(uint32_t* start, uint32_t* end, uint32_t* story);
  QRESULT GetContextStart(uint32_t* start, uint32_t* end, uint32_t* story);
  QRESULT SyncWithSelection();
  QRESULT GetTextBefore(uint32_t offset, uint32_t count, VString* text);
  static QRESULT ReplaceControlChars(VString* text);
  QRESULT GetCaretContext(uint32_t* start_offset, uint32_t* end_offset);
  QRESULT UpdateComposition(const VString* text);
  QRESULT EndComposition();

  uint32_t GetPosition() const { return position_; }
  uint32_t GetStory() const { return story_; }
  bool IsComposing() const { return composing_ != 0; }
  const VString& GetText() const { return text_; }

 private:
  QRESULT ReadSelection(uint32_t* story, uint32_t* count, const uint32_t** pairs);
  QRESULT InsertComposition(const VString& text);
  void Reset();

  IModel* model_ = nullptr;
  IDocumentTextInput* controller_ = nullptr;
  uint32_t position_;
  uint32_t story_;
  uint8_t composing_ = 0;
  VString text_;
  uint32_t spare_ = 1;
};

}  // namespace word
