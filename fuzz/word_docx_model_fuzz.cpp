// The package model over outside packages: IModel::Load of the input as a .docx, then every
// query of the view and the model base at the first positions of every story (text, runs,
// paragraphs, cells, fields, characters, notes, comments, text boxes, pictures, lists), and
// a script of edits drawn from the input's bytes (typing, Enter, deleting, character and
// paragraph formats, new tables and rows, table and row deletions, a link) each followed by
// queries, all undone and redone, and the close,
// which leaves no session file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/IQrnStream.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/PathMapping.h"
#include "word/docx/DXmlWordModel.h"
#include "word/model/DCharFormat.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DParaFormat.h"
#include "word/model/DPictureRecord.h"
#include "word/model/DSelection.h"
#include "word/model/DSttbf.h"
#include "word/model/EditSupport.h"
#include "word/model/PropertyConversion.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

constexpr uint32_t kQueriedPositions = 300;
// Edits fall in the main story's last characters: undoing an edit replays it through the
// package store, which moves everything behind it segment by segment (minutes for an edit
// near the start of bug65649.docx's main part in the fuzz build); the same edits near a long
// story's end take the same paths in moments.
constexpr uint32_t kEditWindow = 4096;

// The queries at the story's positions [first, first + count), clamped to the story. The text
// is read whole (and past its end) from the story's start; around an edit only the queried
// positions' text is read, and past them, so that an edit in a long story costs no more than
// one in a short one.
void QueryStory(word::DXmlWordModel* model, uint32_t story, uint32_t first = 0,
                uint32_t count = kQueriedPositions) {
  uint32_t start = 0, end = 0;
  if (model->GetStoryRange(story, &start, &end) != kOk) return;
  const uint32_t last = std::min(end + 1, first + count);
  VString text;
  if (first == 0) {
    model->GetText(story, 0, end + 5, &text);
  } else {
    model->GetText(story, first, last - std::min(first, last) + 5, &text);
  }
  for (uint32_t p = first; p < last; ++p) {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    word::ChpRecord chp{};
    word::PapRecord pap{};
    word::TapRecord tap{};
    model->GetRunAt(story, p, &a, &b, &chp);
    model->GetParagraphAt(story, p, &a, &b, &pap);
    model->GetVisibilityAt(story, p, &a, &b, &c, &d);
    model->GetFieldExtentAt(story, p, &a, &b, &c);
    model->GetCharKindAt(story, p, &a, &b);
    model->GetBlockAt(story, p, 1, &a, &b, &c);
    model->GetTableRowAt(story, p, 1, &a, &b, &tap);
    model->GetTableCellAt(story, p, 1, &a, &b);
    model->GetWordRange(story, p, 1, &a, &b);
    VString mark;
    model->GetFootnoteMarkText(story, p, &mark);
    model->GetEndnoteMarkText(story, p, &mark);
    model->GetCommentMarkText(story, p, &mark);
    model->GetFootnoteTextRange(story, p, &a, &b);
    model->GetCommentReference(story, p, &a);
    model->GetShapeTextRange(story, p, &a, &b);
    model->GetTextBoxRange(story, p, &a, &b);
    model->GetTextBoxValue(story, p, &a);
    model->GetListNumberText(story, p, &mark, &a, &b);
    model->GetListNumberRunProperties(story, p, 0, &chp);
    word::DLinkTarget link;
    model->GetLinkAt(story, p, &link);
    word::DPictureRecord picture{};
    model->GetPictureAt(story, p, 0, &picture);
    if (picture.stream != nullptr) picture.stream->Release();
  }
}

// Edits at positions of the main story's last kEditWindow characters drawn from the input's
// bytes; each result is a code the model gives, never a crash.
void EditStory(word::DXmlWordModel* model, const uint8_t* data, size_t size) {
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  uint32_t edits = 0;
  for (int step = 0; step < 12; ++step) {
    uint32_t start = 0, end = 0;
    if (model->GetStoryRange(word::kStoryMain, &start, &end) != kOk || end == 0) break;
    const uint32_t window = std::min(end, kEditWindow);
    uint32_t a = end - window + next() % window;
    uint32_t b = std::min(end, a + next() % 24);
    const word::DSelectionPair pair{a, b};
    if (model->SetSelection(1, &pair, 1) != kOk) continue;
    VString text;
    word::DCharFormat bold;
    bold.bold_ = 1;
    bold.SetSpecified(word::kCharBold, true);
    word::DParaFormat centred;
    centred.alignment_ = 1;
    centred.SetSpecified(word::kParaAlignment, true);
    QRESULT result = kOk;
    switch (next() % 9) {
      case 0:
        text.SetWide(u"typed ", 6, kVStringUtf16LE);
        result = model->InsertText(&text, 0);
        break;
      case 1:
        text.SetWide(u"\r", 1, kVStringUtf16LE);
        result = model->InsertText(&text, 0);
        break;
      case 2:
        result = model->InsertText(nullptr, next() % 2 ? word::kInsertDeleteForward : 0);
        break;
      case 3:
        result = model->ApplyCharFormatToSelection(bold);
        break;
      case 4:
        result = model->ApplyParaFormatToSelection(centred);
        break;
      case 5:
        result = model->EditOutsideTable(1 + next() % 3, 1 + next() % 4);
        break;
      case 6: {
        uint32_t after = next() % 2;
        result = model->EditInsideTable(&after);
        break;
      }
      case 7:
        result = next() % 2 ? model->DeleteTableRows() : model->DeleteTable();
        break;
      default: {
        VString address;
        address.SetWide(u"http://a.b/", 11, kVStringUtf16LE);
        result = model->SetLinkAtSelection(address, address);
        break;
      }
    }
    if (result == kOk) ++edits;
    // The queries around the edit.
    QueryStory(model, word::kStoryMain, a > 4 ? a - 4 : 0, 40);
  }
  for (uint32_t i = 0; i < edits; ++i) model->Undo();
  for (uint32_t i = 0; i < edits; ++i) model->Redo();
  QueryStory(model, word::kStoryMain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static word::testsupport::TempFolder folder("model_fuzz");
  static word::testsupport::TestBinding binding(folder.path() / "AppData");
  static const bool made = std::filesystem::create_directories(folder.path() / "AppData");
  (void)made;
  const std::filesystem::path path = folder.path() / "input.docx";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::u16string device;
  if (!host::ToDevicePath(path.string(), &device)) return 0;
  VFile file;
  if (file.SetPath(device.c_str()) != kOk) return 0;
  word::DXmlWordModel model;
  if (model.Load(&file, &binding, 0, 1, nullptr, nullptr, 0) != kOk) return 0;
  for (uint32_t story = 0; story < word::kStoryNone; ++story) QueryStory(&model, story);
  uint32_t count = 0;
  model.GetFontCount(&count);
  for (uint32_t i = 0; i <= count; ++i) {
    word::DFontFamily family;
    model.GetFontFamily(i, &family);
  }
  EditStory(&model, data, size);
  model.Close();
  return 0;
}
