// A scripted model whose main text can be edited through the replacement hook, with fields
// marked in the text itself (19 begin, 20 separator, 21 end), the text of the other stories
// readable, and a stand-in for the document controller's text entry.
#pragma once

#include <array>
#include <string>

#include "word/model/DImeComposition.h"
#include "word/model/tests/ModelFixture.h"

namespace word {
namespace testsupport {

class EditableModel : public ScriptedWordModel {
 public:
  // Texts of stories 1 to 6 (their lengths come from footnote_length and header_length; the
  // scripted story map has those two).
  std::array<std::u16string, 7> stories;
  uint32_t replacements = 0;  // calls of the replacement hook

  // The story range and text of the stories beside the main text.
  QRESULT GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) override;
  QRESULT GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) override;
  QRESULT GetCharAt(uint32_t position, char16_t* character) override;
  QRESULT GetFieldExtentAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                           uint32_t* plain) override;
  QRESULT ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range,
                       const VString* text, DDataChangeMessage* message, uint32_t flags) override;

  // Field marks rebuilt from the main text whenever a story is made current (HYPERLINK
  // fields type 88, others type 3); links read from the field code.
  QRESULT SelectStory(uint32_t story) override;
  QRESULT GetLinkAt(uint32_t story, uint32_t position, DLinkTarget* link) override;
  QRESULT GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) override;
  QRESULT InsertHyperlink(uint32_t start, uint32_t end, const VString& address,
                          uint32_t flag) override;
  QRESULT RemoveFieldAt(uint32_t begin, uint32_t keep, uint32_t reserved,
                        uint32_t* removed) override;
  QRESULT SaveLinkTextFormat(uint32_t, uint8_t** buffer, uint32_t* length) override;
  QRESULT RestoreLinkTextFormat(uint32_t, uint32_t, const uint8_t*, uint32_t) override;

  // Bookmark entries through the bookmark manager.
  QRESULT AddBookmarkEntry(uint32_t start, uint32_t end, const VString& name) override;
  QRESULT RenameBookmarkEntry(uint32_t index, const VString& name) override;
  QRESULT RemoveBookmarkEntry(uint32_t index) override;

  // Replaces the first selection pair by the text in an edit of its own and leaves a caret
  // after it, as the controller's text entry does.
  QRESULT TypeOverSelection(const std::u16string& text);
  // The selection of the current story as (start, end) pairs in story positions.
  std::vector<std::pair<uint32_t, uint32_t>> Selection();
  using ScriptedWordModel::MutableText;
};

// Selects in the main story.
void Select(EditableModel* model, std::initializer_list<std::pair<uint32_t, uint32_t>> pairs);

// The document controller's text entry over an editable model.
class ControllerStandIn : public IDocumentTextInput {
 public:
  explicit ControllerStandIn(EditableModel* model) : model_(model) {}
  QRESULT InsertText(const VString& text) override;
  QRESULT InsertPendingText() override;
  std::u16string pending;
  uint32_t insertions = 0;

 private:
  EditableModel* model_;
};

std::u16string UnitsOf(const VString& text);

}  // namespace testsupport
}  // namespace word
