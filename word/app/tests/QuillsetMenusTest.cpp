// The main menu as it opens, over a scripted document state: items grayed, checked and renamed
// for read-only files, packages, tables and panes; the bookmark list with its gaps; and the
// word count's digit grouping.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "word/app/DBulletsNumberingDialog.h"
#include "word/app/DParagraphDialog.h"
#include "word/app/DWordCountDialog.h"
#include "word/app/DWordDialog.h"
#include "word/app/QuillsetMenus.h"

namespace {

using namespace quillset;

// Menu and dialog helpers are called directly, without starting the program: a fake answers the
// model's questions, a hand-built popup takes the changes, and the tests read back gray and check
// bits, ids and labels. A menu test sets the fake's answers and the document state first, then
// makes one call on a fresh menu, because the helpers change the menu in place. The dialog tests
// need no model: they work on bare list boxes, buffers and fonts and check what comes out. Tests
// that need the program's resources share one module, loaded on first use.
struct Bookmark {
  const char16_t* name;
  // Zero means the bookmark is listed; in the cases below 1, 2 and 4 go with bookmarks the menu
  // leaves out.
  uint32_t flags;
};

// Stands in for the document model: a test sets the public fields before the call, and the methods
// answer from them.
class FakeQueries final : public IMenuQueries {
 public:
  QRESULT IsActionAvailable(uint32_t kind, bool* available) override {
    // The error comes back before *available is written, so a caller has to look at the result
    // before it reads the flag.
    if (failing_kind == kind) return 0x7370A02;
    *available = actions.count(kind) != 0 && actions.at(kind);
    return kOk;
  }
  QRESULT HasStoryText(uint32_t story, bool* flag) override {
    *flag = with_text.count(story) != 0;
    return kOk;
  }
  QRESULT IsStoryWindowOpen(uint32_t story, bool* flag) override {
    *flag = open_windows.count(story) != 0;
    return kOk;
  }
  QRESULT IsTextBoxWindowOpen(bool* flag) override {
    *flag = text_box;
    return kOk;
  }
  QRESULT IsSplit(bool* flag) override {
    *flag = split;
    return kOk;
  }
  QRESULT GetBookmarkCount(uint32_t* count) override {
    *count = static_cast<uint32_t>(bookmarks.size());
    return kOk;
  }
  // The caller keeps index below the count from GetBookmarkCount, as the vector is indexed
  // directly.
  QRESULT GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) override {
    *flags = bookmarks[index].flags;
    return name->SetWideZ(bookmarks[index].name, kVStringUtf16LE);
  }

  // Here the bool counts: a kind that is absent or false is unavailable.
  std::map<uint32_t, bool> actions;
  // In this map and the next only the key counts, not the bool beside it: a story is without text,
  // or closed, when it is left out. Look with count, since [] would add the key.
  std::map<uint32_t, bool> with_text;
  std::map<uint32_t, bool> open_windows;
  bool text_box = false;
  bool split = false;
  std::vector<Bookmark> bookmarks;
  // 99 lies outside the kinds 0 to 8 that AllAvailable fills, so no query fails until a test names
  // one of them here.
  uint32_t failing_kind = 99;
};

// The main menu's popup as the resource module lays it out (positions 0 to 8).
class MainMenu {
 public:
  // The submenus are appended in order, so menus[i] is the popup at position i; tests rely on it
  // when they take menus[4] for the panes and menus[8] for the bookmarks. The labels are dummies,
  // so a renamed item stands out.
  MainMenu() {
    popup = CreatePopupMenu();
    const std::vector<std::vector<UINT>> submenus = {
        {kCmdNew, kCmdOpen, kCmdSave, kCmdSaveAs, kCmdSendMail, kCmdSendZipped, kCmdSendBluetooth},
        {kCmdUndo, kCmdRedo, kCmdCut, kCmdCopy, kCmdPaste, kCmdSelectAll, kCmdSelectMode},
        {kCmdFindReplace, kCmdFindNext},
        {kCmdFirstZoom},
        {kCmdComments, kCmdFootnotes, kCmdEndnotes, kCmdClosePanes, kCmdNextPane, kCmdSplit},
        {kCmdPageBreak, kCmdHyperlink, kCmdBookmark},
        {kCmdFont, kCmdParagraph, kCmdBullets, kCmdBookmarks, kCmdIndent, kCmdOutdent},
        {kCmdInsertTable, kCmdRowAbove, kCmdRowBelow, kCmdDeleteRows, kCmdDeleteTable, kCmdCompressTables},
        {kCmdGoStart, kCmdGoEnd}};
    for (const auto& items : submenus) {
      HMENU menu = CreatePopupMenu();
      for (UINT id : items) AppendMenuW(menu, MF_STRING, id, u"item");
      menus.push_back(menu);
      AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"menu");
    }
    bookmark_list = CreatePopupMenu();
    AppendMenuW(bookmark_list, MF_STRING, kCmdFirstBookmark, u"(none)");
    // The bookmark list hangs behind the two Go items and already holds one enabled "(none)" item,
    // which BuildBookmarkMenu has to gray or replace.
    AppendMenuW(menus[8], MF_POPUP, reinterpret_cast<UINT_PTR>(bookmark_list), u"Bookmark");
  }
  // DestroyMenu takes the submenus with it, the bookmark list included, so they must not be
  // destroyed again.
  ~MainMenu() { DestroyMenu(popup); }
  // A lookup by command also searches the submenus, so the top popup serves for any id. An id that
  // is not in the menu gives 0xFFFFFFFF, with all bits set, and so reads as grayed and checked.
  bool Grayed(UINT id) const { return (GetMenuState(popup, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
  bool Checked(UINT id) const { return (GetMenuState(popup, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
  std::u16string Text(UINT id) const {
    WCHAR text[64] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_TYPE;
    info.dwTypeData = text;
    // The room in text, terminator included: labels up to 63 characters come back whole.
    info.cch = 64;
    GetMenuItemInfoW(popup, id, FALSE, &info);
    return text;
  }

  HMENU popup = nullptr;
  HMENU bookmark_list = nullptr;
  std::vector<HMENU> menus;
};

// Every action available: what the state alone grays.
FakeQueries AllAvailable() {
  FakeQueries queries;
  // A kind above 8 would stay unavailable, because the fake answers false for a missing key.
  for (uint32_t kind = 0; kind <= 8; ++kind) queries.actions[kind] = true;
  return queries;
}

// The static keeps the result of the first call, a failed load's null included; the tests that
// need the module therefore assert it before they go on.
HINSTANCE Resources() {
  static HINSTANCE module =
      LoadLibraryW(host::DevicePath(std::string(QRN_PROGRAM_DIR) + "/Penwick.exe.0409.mui").c_str());
  return module;
}

TEST(QuillsetMenus, ReadOnlyKeepsCopyAndGraysEverythingThatChangesTheDocument) {
  MainMenu menu;
  FakeQueries queries = AllAvailable();
  DMenuState state;
  state.read_only = true;
  ASSERT_EQ(PrepareMainMenu(menu.popup, state, &queries), kOk);
  EXPECT_FALSE(menu.Grayed(kCmdCopy));
  EXPECT_FALSE(menu.Grayed(kCmdSelectAll));
  for (UINT id : {kCmdSave, kCmdSaveAs, kCmdUndo, kCmdRedo, kCmdCut, kCmdPaste, kCmdPageBreak,
                  kCmdHyperlink, kCmdBookmark, kCmdFont, kCmdParagraph, kCmdBullets, kCmdBookmarks,
                  kCmdIndent, kCmdOutdent, kCmdInsertTable, kCmdRowAbove, kCmdRowBelow,
                  kCmdDeleteRows, kCmdDeleteTable, kCmdCompressTables}) {
    EXPECT_TRUE(menu.Grayed(id)) << id;
  }
}

// Each case: the document's kind and the actions the model refuses, and what is grayed.
TEST(QuillsetMenus, ItemsFollowTheModelsActionsAndTheDocumentKind) {
  // The first two cases get the same answers from the model and differ only in document_kind: with
  // 1 the three commands that insert a table or rows are grayed, with 2 they are not. Items that a
  // case names in neither list are not checked.
  struct Case {
    const char* what;
    uint32_t kind;
    std::vector<uint32_t> refused;
    std::vector<UINT> grayed;
    std::vector<UINT> enabled;
  } cases[] = {
      {"a Word document inside a table", 2, {}, {}, {kCmdInsertTable, kCmdRowAbove, kCmdRowBelow, kCmdDeleteRows, kCmdDeleteTable}},
      {"a package inside a table", 1, {}, {kCmdInsertTable, kCmdRowAbove, kCmdRowBelow}, {kCmdDeleteRows, kCmdDeleteTable}},
      {"outside a table", 2, {kActionInTable}, {kCmdRowAbove, kCmdRowBelow, kCmdDeleteRows, kCmdDeleteTable}, {kCmdInsertTable}},
      {"nothing selected, nothing done", 2, {kActionUndo, kActionRedo, kActionCut, kActionCopy},
       {kCmdUndo, kCmdRedo, kCmdCut, kCmdCopy}, {kCmdPaste}},
      {"no link to make or edit", 2, {kActionInsertLink, kActionEditLink, kActionPageBreak},
       {kCmdHyperlink, kCmdPageBreak}, {kCmdBookmark}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainMenu menu;
    FakeQueries queries = AllAvailable();
    // Overwrites the true set by AllAvailable. Refusing kActionInTable, for example, grays the row
    // commands and Delete Table but leaves Insert Table enabled.
    for (uint32_t kind : c.refused) queries.actions[kind] = false;
    DMenuState state;
    state.document_kind = c.kind;
    ASSERT_EQ(PrepareMainMenu(menu.popup, state, &queries), kOk);
    for (UINT id : c.grayed) EXPECT_TRUE(menu.Grayed(id)) << id;
    for (UINT id : c.enabled) EXPECT_FALSE(menu.Grayed(id)) << id;
  }
}

TEST(QuillsetMenus, SelectModeCompressTablesAndBeam) {
  MainMenu menu;
  FakeQueries queries = AllAvailable();
  DMenuState state;
  state.select_mode = true;
  state.scroll_mode = true;
  state.compress_tables = true;
  ASSERT_EQ(PrepareMainMenu(menu.popup, state, &queries), kOk);
  EXPECT_TRUE(menu.Checked(kCmdSelectMode));
  // Check and gray are separate bits: with scroll mode also set, the item shows select mode as on
  // and yet cannot be chosen.
  EXPECT_TRUE(menu.Grayed(kCmdSelectMode));
  EXPECT_TRUE(menu.Checked(kCmdCompressTables));
  // No Bluetooth sender here: Beam is taken out.
  EXPECT_EQ(GetMenuState(menu.popup, kCmdSendBluetooth, MF_BYCOMMAND), 0xFFFFFFFFu);
}

TEST(QuillsetMenus, AFailingQueryStopsTheRestOfTheMenu) {
  MainMenu menu;
  FakeQueries queries = AllAvailable();
  queries.failing_kind = kActionCut;
  DMenuState state;
  // A menu prepared to its end would have Paste and Font grayed for a read-only file, so finding
  // them enabled below shows that the work stopped at Cut.
  state.read_only = true;
  // The query's own error code is handed through unchanged.
  EXPECT_EQ(PrepareMainMenu(menu.popup, state, &queries), 0x7370A02u);
  // Undo comes before Cut, and its gray stays: a failure does not take back what was already done.
  EXPECT_TRUE(menu.Grayed(kCmdUndo));
  // The Edit menu stopped at Cut, and the menus after it were not prepared.
  EXPECT_FALSE(menu.Grayed(kCmdPaste));
  EXPECT_FALSE(menu.Grayed(kCmdFont));
}

TEST(QuillsetMenus, PanesAreEnabledAndTheCloseItemNamedByWhatIsOpen) {
  ASSERT_NE(Resources(), nullptr);
  struct Case {
    const char* what;
    // Story numbers as the cases use them: 1 is footnotes, 3 comments, 4 endnotes.
    std::vector<uint32_t> open;
    bool split;
    bool text_box;
    std::u16string label;
  } cases[] = {
      {"nothing open", {}, false, false, u"Close Panes"},
      {"footnotes open", {1}, false, false, u"Close Footnotes"},
      {"comments and endnotes open: the last one names it", {3, 4}, false, false, u"Close Endnotes"},
      {"split", {}, true, false, u"Remove Split"},
      {"a text box", {1}, false, true, u"Close Text Box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainMenu menu;
    FakeQueries queries = AllAvailable();
    queries.with_text = {{1, true}, {3, true}};  // footnotes and comments, no endnotes
    for (uint32_t story : c.open) queries.open_windows[story] = true;
    queries.split = c.split;
    queries.text_box = c.text_box;
    DMenuState state;
    state.resources = Resources();
    // Only the panes submenu is passed in; the checks below still go through the whole popup,
    // which finds the ids inside it.
    ASSERT_EQ(UpdatePanesMenu(menu.menus[4], Resources(), &queries), kOk);
    // When several things are open one label wins: endnotes over comments, and a text box over
    // footnotes.
    EXPECT_EQ(menu.Text(kCmdClosePanes), c.label);
    const bool shown = !c.open.empty() || c.split || c.text_box;
    EXPECT_EQ(menu.Grayed(kCmdClosePanes), !shown);
    EXPECT_EQ(menu.Grayed(kCmdNextPane), !shown);
    // Footnotes and comments have text here, so their items are grayed just when their windows are
    // open. Endnotes have none, so their item is grayed even in the case where the window is open.
    EXPECT_EQ(menu.Grayed(kCmdFootnotes), queries.open_windows.count(1) != 0);
    EXPECT_EQ(menu.Grayed(kCmdComments), queries.open_windows.count(3) != 0);
    EXPECT_TRUE(menu.Grayed(kCmdEndnotes));  // an empty story
    EXPECT_EQ(menu.Grayed(kCmdSplit), c.split);
  }
}

TEST(QuillsetMenus, TheBookmarkListNumbersByTheModelsIndexSoHiddenOnesLeaveGaps) {
  ASSERT_NE(Resources(), nullptr);
  struct Case {
    std::vector<Bookmark> bookmarks;
    // An id is 50000 plus the bookmark's index in the model, not its place in the menu: "fourth"
    // has index 3 and gets 50003 although it is the second item shown. Subtracting 50000 thus
    // leads back to the model's bookmark.
    std::vector<UINT> ids;
    bool placeholder;  // nothing listed: one grayed item
  } cases[] = {
      {{{u"_Toc1", 1}, {u"second", 0}}, {50001}, false},
      {{{u"first", 0}, {u"", 2}, {u"note", 4}, {u"fourth", 0}}, {50000, 50003}, false},
      {{}, {50000}, true},
      {{{u"_Hidden", 1}}, {50000}, true},
  };
  for (const Case& c : cases) {
    MainMenu menu;
    FakeQueries queries = AllAvailable();
    queries.bookmarks = c.bookmarks;
    ASSERT_EQ(BuildBookmarkMenu(menu.menus[8], Resources(), &queries), kOk);
    // The exact count also shows that the "(none)" item from the constructor is gone once a real
    // bookmark is listed.
    ASSERT_EQ(GetMenuItemCount(menu.bookmark_list), static_cast<int>(c.ids.size()));
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(GetMenuItemID(menu.bookmark_list, static_cast<int>(i)), c.ids[i]);
      // A listed bookmark can be chosen; the placeholder, which was added enabled, must have been
      // grayed by the call.
      EXPECT_EQ(menu.Grayed(c.ids[i]), c.placeholder);
    }
    if (c.placeholder) {
      EXPECT_EQ(menu.Text(50000), u"(none)");
    }
  }
}

TEST(QuillsetWordCount, DigitsAreGroupedInThreesWithTheSeparator) {
  struct Case {
    const char16_t* number;
    char16_t separator;
    // Groups are counted from the right: 1234567 splits into 1, 234 and 567.
    const char16_t* grouped;
    QRESULT result;
  } cases[] = {
      {u"999", u',', u"999", kOk},
      {u"1000", u',', u"1,000", kOk},
      {u"1234567", u',', u"1,234,567", kOk},
      {u"1234567", u'.', u"1.234.567", kOk},
      {u"0", u',', u"0", kOk},
      {u"", u',', u"", kOk},
      {u"4294967295", u'\u00A0', u"4\u00A0294\u00A0967\u00A0295", kOk},
      {u"12345678901", u',', u"12345678901", 0x7370006},  // 11 digits and 3 separators: 14
  };
  for (const Case& c : cases) {
    DWordCountDialog dialog;
    dialog.SetThousandsSeparator(c.separator);
    // Zeroed, so the digits copied in stay terminated. GroupDigits works in place and needs the
    // spare room for its separators.
    WCHAR text[kGroupedDigits] = {};
    std::u16string number = c.number;
    for (size_t i = 0; i < number.size(); ++i) text[i] = number[i];
    EXPECT_EQ(dialog.GroupDigits(nullptr, text), c.result) << std::string(number.begin(), number.end());
    // Ten digits with 3 separators make 13 characters and pass; 14 are refused, and the digits
    // must then come back as they were.
    EXPECT_EQ(std::u16string(text), c.grouped);
  }
}

// The locale's separators and measurement system, by the language the device is set to.
TEST(QuillsetDialogConventions, LocaleValuesFollowTheSystemLocale) {
  struct Case {
    LCID language;
    char16_t decimal;
    char16_t thousands;
    // The first and last cases have the same separators and differ only here, so the measurement
    // system cannot be derived from the separators.
    bool metric;
  } cases[] = {{0x0409, u'.', u',', false}, {0x0407, u',', u'.', true}, {0x040C, u',', u'\u00A0', true},
               {0x0809, u'.', u',', true}};
  for (const Case& c : cases) {
    const DLocaleValues values = ReadLocaleValues(c.language);
    EXPECT_EQ(values.decimal, c.decimal) << c.language;
    EXPECT_EQ(values.thousands, c.thousands) << c.language;
    EXPECT_EQ(values.metric, c.metric) << c.language;
  }
  // The device's own locale: English (United States) unless set.
  EXPECT_EQ(ReadLocaleValues().decimal, u'.');
}

// A value the list lacks comes in at its sorted place (signed or unsigned as the list says)
// and is selected; a value it has is selected where it stands.
TEST(QuillsetDialogConventions, AValueAbsentFromAListIsInsertedInItsPlace) {
  // Without the LBS_SORT style LB_ADDSTRING appends, so the entries keep the order given and the
  // new entry's place is the work of SelectListValue alone.
  HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  auto fill = [&](std::initializer_list<int32_t> values) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (int32_t value : values) {
      const std::string text = std::to_string(value);
      const std::u16string label(text.begin(), text.end());
      const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
      // The cast through uint32_t widens with zeros instead of sign bits, so a value keeps to its
      // low 32 bits.
      SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(static_cast<uint32_t>(value)));
    }
  };
  struct Case {
    std::initializer_list<int32_t> entries;
    int32_t value;
    // Decides how the 32 bits are compared: -360 is below 0 when signed and goes to index 0, but
    // unsigned it is 4294966936, above 720, and goes to index 3.
    bool is_signed;
    int selected;
    int count;
  } cases[] = {
      {{16, 18, 20, 24, 28}, 24, false, 3, 5},   // present
      {{16, 18, 20, 24, 28}, 25, false, 4, 6},   // 12.5 points between 12 and 14
      {{16, 18, 20, 24, 28}, 200, false, 5, 6},  // above every entry: at the end
      {{0, 360, 720}, -360, true, 0, 4},         // a negative indent first when signed
      {{0, 360, 720}, -360, false, 3, 4},        // and last when unsigned
  };
  for (const Case& c : cases) {
    fill(c.entries);
    SelectListValue(list, static_cast<uint32_t>(c.value), u"new", c.is_signed);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), c.selected) << c.value;
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), c.count) << c.value;
    EXPECT_EQ(ReadListValue(list, 7), static_cast<uint32_t>(c.value)) << c.value;
  }
  // Minus one clears the selection; ReadListValue then returns its second argument, the fallback.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(ReadListValue(list, 7), 7u);
  DestroyWindow(list);
}

// Without the system font's description the bold label font is still made: sans serif, bold.
TEST(QuillsetDialogConventions, TheBoldLabelFontIsBoldAtTenPoints) {
  HFONT font = CreateBoldLabelFont(nullptr);
  ASSERT_NE(font, nullptr);
  LOGFONTW described{};
  ASSERT_NE(GetObjectW(font, sizeof(described), &described), 0);
  EXPECT_EQ(described.lfWeight, 700);
  // In a LOGFONTW a negative height asks for a character height, a positive one for a cell height.
  EXPECT_LT(described.lfHeight, 0);
  // The font belongs to the caller, who has to delete it.
  DeleteObject(font);
}

// The paragraph dialog's ready values and the entries it adds for other values, by the
// measurement system and the decimal separator.
TEST(QuillsetParagraphLists, ValuesAbsentFromTheReadyOnesComeInLabelledInTheirPlace) {
  HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  auto label = [&](int index) {
    WCHAR text[32] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return std::u16string(text);
  };
  struct Case {
    const char* what;
    bool metric;
    char16_t decimal;
    bool spacing;
    // In twentieths of a point, 1440 to the inch: 1000 / 1440 * 2.54 gives 1.76 cm, and -100 /
    // 1440 gives -0.07 inches. For spacing, 130 is 6.5 points, labelled "6 Pt" with the half
    // dropped.
    int32_t value;
    std::u16string before, added, after;
  } cases[] = {
      {"metric, comma", true, u',', false, 1000, u"1,5 cm", u"1,76 cm", u"2,0 cm"},
      {"inches", false, u'.', false, -100, u"-0.25\"", u"-0.07\"", u"0\""},
      {"metric, point", true, u'.', false, 709, u"0.5 cm", u"1.25 cm", u"1.5 cm"},
      {"spacing", false, u'.', true, 130, u"6 Pt", u"6 Pt", u"12 Pt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DParagraphDialog dialog;
    // Set before the lists are filled, so that the ready labels and the added one use the same
    // unit and decimal separator.
    dialog.SetUnits(c.metric, c.decimal);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    if (c.spacing) {
      dialog.FillSpacingList(list);
      dialog.SelectSpacingValue(static_cast<uint32_t>(c.value), list);
    } else {
      dialog.FillIndentList(list);
      dialog.SelectIndentValue(c.value, list);
    }
    const int selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    // Rules out both no selection, which is -1, and the first entry, so that selected - 1 below
    // names a real entry.
    ASSERT_GT(selected, 0);
    EXPECT_EQ(label(selected), c.added);
    EXPECT_EQ(ReadListValue(list, 0), static_cast<uint32_t>(c.value));
    // A ready value is selected where it stands, no entry added; another comes in between.
    const int ready = c.spacing ? 5 : 19;
    // 709 is itself a ready metric value, so the list stays at 19 entries; the other indents make
    // it 20, and the spacing value makes its 5 entries 6.
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), c.value == 709 ? ready : ready + 1);
    if (c.value != 709) {
      // For 130 the entry before carries the same label, "6 Pt"; only the values behind the two
      // tell them apart.
      EXPECT_EQ(label(selected - 1), c.before);
      EXPECT_EQ(label(selected + 1), c.after);
    }
  }
  DestroyWindow(list);
}

// A list level's font previews in the suite's own faces by its name's start, case counting.
TEST(QuillsetBulletsDialog, LevelFontsPreviewInTheSuitesFaces) {
  // "Wingdings 2" matches because it starts with "Wingdings", while "wingdings" does not match. A
  // name without a match, the empty one included, falls back to Thorndale AMT.
  struct Case {
    const char* font;
    std::u16string face;
  } cases[] = {{"Wingdings", u"Tressimarks"},      {"Wingdings 2", u"Tressimarks"},
               {"Symbol", u"Symbol MT"},           {"Courier New", u"Cumberland AMT"},
               {"Times New Roman", u"Thorndale AMT"}, {"wingdings", u"Thorndale AMT"},
               {"", u"Thorndale AMT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    VString name;
    ASSERT_EQ(name.SetNarrow(c.font, kVStringNotSet, kVStringWindows1252), 0u);
    EXPECT_EQ(std::u16string(ListPreviewFace(name)), c.face);
  }
}

}  // namespace

namespace {

// The items of a menu bar's popup (its second button) as "id text" lines, separators as "-".
std::string PopupItems(UINT bar) {
  // The menu's number travels in the pointer argument, the Win32 way of naming a resource by
  // integer.
  HMENU menu = LoadMenuW(Resources(), reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(bar)));
  // A text of its own instead of an empty string, so that a failed comparison tells a menu that
  // did not load from one without items.
  if (menu == nullptr) return "(no menu)";
  HMENU popup = GetSubMenu(menu, 1);
  std::string out;
  // A bar without a second popup gives null here; the loop is then skipped and the result is
  // empty.
  for (int i = 0; popup != nullptr && i < GetMenuItemCount(popup); ++i) {
    WCHAR text[64] = {};
    GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    std::u16string wide = text;
    UINT id = GetMenuItemID(popup, i);
    // An item without text is taken for a separator. Characters are narrowed one by one, which
    // keeps only plain ASCII labels intact.
    out += wide.empty() ? std::string("-\n") : std::to_string(id) + " " + std::string(wide.begin(), wide.end()) + "\n";
  }
  // The popup belongs to its bar and goes with it, so this has to wait until the items are read.
  DestroyMenu(menu);
  return out;
}

}  // namespace

// The find dialog's bar and the find bar list each command once, under the name of what it
// does: 45226 shows the find bar to replace match by match, 45209 replaces all.
TEST(QuillsetMenus, FindBarsListEachCommandOnce) {
  ASSERT_NE(Resources(), nullptr);
  // Comparing the whole text fixes the order as well, and fails on a doubled or missing item. The
  // two bars use different ids under the same label: Replace is 45226 here and 45208 in the other.
  EXPECT_EQ(PopupItems(486), "45226 Replace\n45209 Replace All\n45207 Cancel\n");
  EXPECT_EQ(PopupItems(488), "45208 Replace\n45210 Replace All\n-\n45213 Done\n");
}
