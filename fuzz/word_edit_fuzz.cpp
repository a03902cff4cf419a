// Scripts of user actions on a Word 97-2003 document through IModel: the input is read as a
// script (keys typed, backspaces and forward deletions, paragraph marks and tabs, carets and
// ranges in the stories, ranges typed over, tables and table rows inserted, character formats)
// run on a copy of one of two LibreOffice-made fixtures (a table, a hyperlink and a bookmark;
// notes, comments and headers).  A key typed at an insertion point must leave exactly that
// character there, a backspace over a plain character must take exactly it, and a format must
// leave every text as it was.  After the script every step is
// undone and the stories must be the original's, every step redone and they must be the
// script's; saved and reopened, the document must read the same.  A difference traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/model/DCharFormat.h"
#include "word/model/DWordModelBase.h"
#include "word/model/EditSupport.h"

using namespace word;

namespace {

struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint32_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word() { return Byte() | Byte() << 8; }
};

void Check(bool ok, const char* what = "") {
  if (ok) return;
  std::fprintf(stderr, "word_edit_fuzz: %s\n", what);
  __builtin_trap();
}

void CheckResult(QRESULT result, const char* what) {
  if (result == kOk) return;
  std::fprintf(stderr, "word_edit_fuzz: %s answered 0x%X\n", what, static_cast<unsigned>(result));
  __builtin_trap();
}

// The story and the first range of the selection.
bool Caret(IModel* m, uint32_t* story, uint32_t* anchor, uint32_t* active) {
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  if (m->GetSelectionStory(story) != kOk || *story > 6) return false;
  if (m->GetSelection(*story, &count, &pairs) != kOk || count == 0) return false;
  *anchor = pairs[0];
  *active = pairs[1];
  return true;
}

// QRN_EDIT_TRACE set: each action is printed with the story, the selection and the text
// around it, to follow a failing script.
void Trace(uint32_t op, uint32_t story, uint32_t anchor, uint32_t active, const std::u16string& text) {
  static const bool on = std::getenv("QRN_EDIT_TRACE") != nullptr;
  if (!on) return;
  std::string around;
  for (uint32_t i = anchor > 8 ? anchor - 8 : 0; i < text.size() && i < anchor + 8; ++i) {
    around += text[i] >= 32 && text[i] < 127 ? static_cast<char>(text[i]) : '|';
  }
  std::fprintf(stderr, "op %u story %u [%u, %u) of %zu: \"%s\"\n", op, story, anchor, active,
               text.size(), around.c_str());
}

bool Plain(char16_t c) { return (c >= u'a' && c <= u'z') || c == u' '; }

// Every field begin has its end: a range typed over or deleted across a field's bounds may
// leave one open (the model keeps the marks the range did not take), and a deletion inside it
// then follows the field's rules.
bool FieldsWhole(const std::u16string& text) {
  int depth = 0;
  for (char16_t c : text) {
    if (c == 0x13) ++depth;
    if (c == 0x15 && --depth < 0) return false;
  }
  return depth == 0;
}

// A shown character of plain text (not a field code or result, hidden text or a deleted
// revision): a caret's deletion takes only such a character.
bool Shown(IModel* m, uint32_t story, uint32_t position) {
  uint32_t start = 0, end = 0, shown = 0, reasons = 0, plain = 0;
  return m->GetVisibilityAt(story, position, &start, &end, &shown, &reasons) == kOk && shown != 0 &&
         m->GetFieldExtentAt(story, position, &start, &end, &plain) == kOk && plain != 0;
}

void RunAction(IModel* m, Script* s) {
  const uint32_t op = s->Byte() % 11;
  uint32_t story = 0, anchor = 0, active = 0;
  const bool point = Caret(m, &story, &anchor, &active) && anchor == active;
  const std::u16string before = point ? edittest::EditedStories(m)[story] : std::u16string();
  Trace(op, story, anchor, active, before);
  switch (op) {
    case 0: {  // a key typed
      const char16_t key = static_cast<char16_t>(u'a' + s->Byte() % 27);
      const char16_t c = key > u'z' ? u' ' : key;
      if (edittest::Type(m, std::u16string(1, c)) != kOk || !point || anchor >= before.size()) break;
      std::u16string expected = before;
      expected.insert(anchor, 1, c);
      const std::u16string after = edittest::EditedStories(m)[story];
      if (after != expected) Trace(op, story, anchor, anchor, after);
      Check(after == expected, "the typed key");
      uint32_t now_story = 0, now_anchor = 0, now_active = 0;
      Check(Caret(m, &now_story, &now_anchor, &now_active) && now_story == story &&
            now_anchor == anchor + 1 && now_active == anchor + 1, "the caret after a key");
      break;
    }
    case 1:  // a backspace
    case 2: {  // a forward deletion
      const bool forward = op == 2;
      bool shown[3] = {};
      const uint32_t around = forward ? anchor : anchor - 1;
      for (uint32_t i = 0; i < 3 && point && around > 0; ++i) shown[i] = Shown(m, story, around - 1 + i);
      const QRESULT result = edittest::Type(m, u"", forward ? kInsertDeleteForward : 0);
      if (result != kOk || !point) break;
      // Only a plain shown character between plain shown ones is surely taken alone (the
      // model states before the edit, asked again: the deletion has been made).
      const uint32_t at = forward ? anchor : anchor - 1;
      if (anchor == 0 || at == 0 || at + 1 >= before.size() || !FieldsWhole(before)) break;
      bool alone = true;
      for (uint32_t p = at - 1; p <= at + 1; ++p) alone = alone && Plain(before[p]) && shown[p - (at - 1)];
      if (!alone) break;
      std::u16string expected = before;
      expected.erase(at, 1);
      const std::u16string after = edittest::EditedStories(m)[story];
      if (after != expected) Trace(op, story, at, at, after);
      Check(after == expected, "the deleted character");
      break;
    }
    case 3:
      edittest::Type(m, u"\r");
      break;
    case 4:
      edittest::Type(m, u"\t");
      break;
    case 5:
    case 6: {  // a caret or a range in a story with text, typed over or deleted
      const uint32_t target = s->Byte() % 7;
      const uint32_t length = edittest::StoryLength(m, target);
      if (length == 0) break;
      const uint32_t from = s->Word() % length;
      const uint32_t to = op == 5 ? from : std::min(length, from + s->Byte() % 40);
      if (edittest::Select(m, target, {{from, to}}) != kOk || op == 5) break;
      edittest::Type(m, s->Byte() & 1 ? u"over" : u"");
      break;
    }
    case 7:
      m->EditOutsideTable(s->Byte() % 3, s->Byte() % 4 + 1);
      break;
    case 8: {
      uint32_t after = s->Byte() & 1;
      m->EditInsideTable(&after);
      break;
    }
    case 9:
      edittest::Type(m, u"A longer run of typed words.");
      break;
    default: {  // a character format over the selection, which leaves every text as it was
      DCharFormat format;
      const uint32_t kind = s->Byte() % 3;
      if (kind == 0) {
        format.bold_ = 1;
        format.SetSpecified(kCharBold, true);
      } else if (kind == 1) {
        format.italic_ = 1;
        format.SetSpecified(kCharItalic, true);
      } else {
        format.size_ = 37;
        format.SetSpecified(kCharSize, true);
      }
      const edittest::Stories texts = edittest::EditedStories(m);
      m->ApplyCharFormatToSelection(format);
      Check(edittest::EditedStories(m) == texts, "a format kept the text");
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 400) return 0;
  static const char* const kFixtures[] = {"commands.doc", "notes_fixture.doc"};
  testsupport::TempFolder folder("docedit");
  const std::filesystem::path path = folder.path() / "doc.doc";
  std::filesystem::copy_file(doctest::FixturePath(kFixtures[data[0] & 1]), path);
  Script script{data + 1, size - 1};
  edittest::Stories edited;
  {
    doctest::LoadedModel loaded(path);
    CheckResult(loaded.result, "the load");
    IModel* m = loaded.model.get();
    const edittest::Stories original = edittest::EditedStories(m);
    edittest::Select(m, 0, {{0, 0}});
    while (script.More()) RunAction(m, &script);
    edited = edittest::EditedStories(m);
    int steps = 0;
    for (uint32_t undo = 1; steps < 1000; ++steps) {
      if (m->IsCommandAvailable(kCommandUndo, &undo) != kOk || !undo) break;
      CheckResult(m->Undo(), "an undo");
    }
    Check(edittest::EditedStories(m) == original, "undone to the original");
    for (int i = 0; i < steps; ++i) CheckResult(m->Redo(), "a redo");
    Check(edittest::EditedStories(m) == edited, "redone to the script's");
    CheckResult(m->Save(0, 0), "the save");
  }
  doctest::LoadedModel reopened(path);
  CheckResult(reopened.result, "the reopening");
  Check(edittest::EditedStories(reopened.model.get()) == edited, "reopened as saved");
  return 0;
}
