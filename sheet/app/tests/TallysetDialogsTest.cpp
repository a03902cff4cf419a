// The program's command dialogs end to end, headless on input scripts: each dialog driven by
// keys and soft keys on a copy of a workbook (.xls and .xlsx), the result saved and read back
// by python3-xlrd or python3-openpyxl (data/read_book.py); refused input keeps its dialog open
// with its message; the sort equals LibreOffice's sort of the same range (data/sort-reference.tsv,
// made by data/make_sort_keys.py); every dialog drawn at the three screen sizes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/ScriptRunning.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"
#include "sheet/app/tests/TallysetTestBooks.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

const std::string kData = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";
const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/";
// The chart wizard's kinds, 0 to 18.
constexpr uint32_t kChartKinds = 19;

// The script lines that press a key n times.
std::string Keys(const std::string& key, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += "key " + key + "\n";
  return lines;
}

// Each sheet's line of read_book.py: name -> "protection\trows".
std::map<std::string, std::string> ReadBook(const std::string& path, const std::string& what = "") {
  std::map<std::string, std::string> sheets;
  FILE* pipe = popen(("/usr/bin/python3 '" + kData + "read_book.py' '" + path + "' " + what + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return sheets;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) sheets[line.substr(0, tab)] = line.substr(tab + 1);
  }
  if (status != 0) sheets["(failed)"] = out;
  return sheets;
}

// The sheets' names in their order.
std::vector<std::string> SheetOrder(const std::string& path) {
  std::vector<std::string> names;
  FILE* pipe = popen(("/usr/bin/python3 '" + kData + "read_book.py' '" + path + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return names;
  char line[65536];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    names.push_back(text.substr(0, text.find('\t')));
  }
  pclose(pipe);
  return names;
}

// The rows of a sheet's line.
std::string Rows(const std::string& sheet_line) { return sheet_line.substr(sheet_line.find('\t') + 1); }

class TallysetDialogs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }
  // A copy of the workbook in the test's folder, opened, the script played; the program saves
  // (57603) before it quits.
  std::string RunOn(const std::string& source, const std::string& script, const std::string& screen = "",
                    const std::vector<std::string>& more_env = {}) {
    std::string ext = source.substr(source.rfind('.'));
    std::string copy = tmp_.Native("book" + ext);
    // Each run starts afresh: no journal, no document to resume.
    std::filesystem::remove_all(tmp_.Native("penwick"));
    std::filesystem::remove(tmp_.Native("registry.sqlite3"));
    tallyset_test::AnswerAssociationQuestion(tmp_.Native("registry.sqlite3"));
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    // The corpus's files are read-only; the copy is saved in place.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::string err;
    std::vector<std::string> env;
    if (!screen.empty()) env.push_back("PENWICK_SCREEN=" + screen);
    env.insert(env.end(), more_env.begin(), more_env.end());
    int rc = RunOnScript(tmp_, QRN_TALLYSET, {copy}, script + "command 57603\nidle\nquit\n", env, &err);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
    return copy;
  }
  TempFolder tmp_;
};

// LibreOffice's sorts of the fixture's table: case name -> its sorted rows.
std::map<std::string, std::string> SortReference() {
  std::map<std::string, std::string> cases;
  std::ifstream file(kData + "sort-reference.tsv");
  std::string line;
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    if (fields.size() == 4) cases[fields[0]] = fields[3];
  }
  return cases;
}

// The table A1:D13 under its bold header row, selected from A1 with Shift and the arrows; the
// sort dialog detects the header, and the keys are chosen in its lists (Tab between them).
TEST_F(TallysetDialogs, SortByOneToThreeKeysEqualsLibreOfficesSortInBothFormats) {
  std::map<std::string, std::string> reference = SortReference();
  ASSERT_EQ(reference.size(), 3u);
  struct Case {
    const char* name;
    std::string keys;  // moves in the dialog's lists, from the first key's column list
  } cases[] = {
      // Name descending.
      {"one-key", "key Tab\nkey Down\n"},
      // Group ascending, then Score descending.
      {"two-keys", "key Down\nkey Tab\nkey Tab\n" + Keys("Down", 4) + "key Tab\nkey Down\n"},
      // Group ascending, Level descending, Name ascending.
      {"three-keys", "key Down\nkey Tab\nkey Tab\n" + Keys("Down", 3) + "key Tab\nkey Down\nkey Tab\n" + Keys("Down", 1)},
  };
  std::string select = Keys("Shift+Down", 12) + Keys("Shift+Right", 3);
  for (const char* ext : {".xls", ".xlsx"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ext);
      std::string saved = RunOn(kData + "sort-keys" + ext, select + "command 45180\nexpect window Sort\n" + c.keys + "command 40005\n");
      std::map<std::string, std::string> book = ReadBook(saved);
      ASSERT_EQ(book.count("Scores"), 1u) << book["(failed)"];
      // The header row stays on top.
      EXPECT_EQ(Rows(book["Scores"]), "Name,Group,Level,Score|" + reference[c.name]);
    }
  }
}

TEST_F(TallysetDialogs, RowsAndColumnsAreInsertedAndDeletedByTheirCountsAndZeroIsRefused) {
  std::string corpus = kCorpus + "spreadsheet/46670_ref_airline.xls";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is absent";
  std::map<std::string, std::string> before = ReadBook(corpus);
  ASSERT_EQ(before.count("Sheet1"), 1u) << before["(failed)"];
  std::string script =
      // Go to B3; two rows inserted above it.
      "command 45193\nexpect window Go To\ntype B3\ncommand 40005\n"
      "command 45173\nexpect window Question\nanswer yes\nexpect window Insert Rows\nkey Backspace\ntype 2\ncommand 40005\n"
      // A column before B: 0 is refused (the dialog stays), then 1. (The dialog's title is the
      // command's, set over its template's caption.)
      "command 45174\nanswer yes\nexpect window Insert Columns\nkey Backspace\ntype 0\ncommand 40005\n"
      "expect window Insert Columns\nkey Backspace\ntype 1\ncommand 40005\n"
      // The question answered No: nothing happens.
      "command 45164\nexpect window Question\nanswer no\n"
      // Rows 10 to 12 selected: the delete dialog offers 3.
      "command 45193\ntype A10\ncommand 40005\nkey Shift+Down\nkey Shift+Down\n"
      "command 45164\nanswer yes\nexpect window Delete Rows\ncommand 40005\n"
      // Column F deleted (its preset count 1).
      "command 45193\ntype F1\ncommand 40005\ncommand 45165\nanswer yes\nexpect window Delete Columns\ncommand 40005\n";
  std::string saved = RunOn(corpus, script);
  std::map<std::string, std::string> after = ReadBook(saved);
  ASSERT_EQ(after.count("Sheet1"), 1u) << after["(failed)"];
  // The expected rows from the original's: two empty rows at row 3, an empty column B, rows
  // 10 to 12 of the result gone, then column F gone.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(Rows(before["Sheet1"]));
  std::string line;
  while (std::getline(lines, line, '|')) {
    std::vector<std::string> cells;
    std::istringstream parts(line + ",");
    std::string cell;
    while (std::getline(parts, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  std::vector<std::string> blank(rows[0].size(), "");
  rows.insert(rows.begin() + 2, 2, blank);
  for (auto& r : rows) r.insert(r.begin() + 1, "");
  rows.erase(rows.begin() + 9, rows.begin() + 12);
  for (auto& r : rows) r.erase(r.begin() + 5);
  std::string expected;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) expected += "|";
    for (size_t j = 0; j < rows[i].size(); ++j) expected += (j != 0 ? "," : "") + rows[i][j];
  }
  EXPECT_EQ(Rows(after["Sheet1"]), expected);
}

TEST_F(TallysetDialogs, ASheetIsInsertedAtTheEndBeforeAndAfterTheActiveSheet) {
  // Scores (active) and Notes; each new sheet becomes the active one.
  std::string script =
      "command 45175\nexpect window Question\nanswer yes\nexpect window Insert Sheet\nanswer 1670\ncommand 40005\n"
      "command 45175\nanswer yes\nanswer 1669\ncommand 40005\n"
      "command 45175\nanswer yes\ncommand 40005\n"
      // Cancelled: nothing.
      "command 45175\nanswer yes\ncommand 40007\n";
  for (const char* ext : {".xls", ".xlsx"}) {
    SCOPED_TRACE(ext);
    std::string saved = RunOn(kData + std::string("sort-keys") + ext, script);
    EXPECT_EQ(SheetOrder(saved), (std::vector<std::string>{"Sheet1", "Sheet2", "Scores", "Notes", "Sheet3"}));
  }
}

TEST_F(TallysetDialogs, BadSheetNamesAreRefusedWithTheirMessageAndAGoodOneIsStoredWithItsProtection) {
  std::string clear = Keys("End", 1) + Keys("Backspace", 32);
  std::string name31 = "Quarterly figures of the team A";  // 31 characters
  std::string script = "command 45181\nexpect window Format Sheet\n" + clear +
                       // A slash anywhere, an apostrophe first: the message, the dialog stays.
                       "type a/b\ncommand 40005\nexpect window Spreadsheet\nanswer ok\nexpect window Format Sheet\n" + clear +
                       "type 'quoted\ncommand 40005\nexpect window Spreadsheet\nanswer ok\n" + clear +
                       "command 40005\nexpect window Spreadsheet\nanswer ok\nexpect window Format Sheet\n" + clear +
                       "type " + name31 + "\nkey Tab\nkey Space\ncommand 40005\nexpect window Penwickia - book\n";
  std::string saved = RunOn(kData + "sort-keys.xlsx", script);
  std::map<std::string, std::string> book = ReadBook(saved);
  ASSERT_EQ(book.count(name31), 1u) << book["(failed)"] << book.begin()->first;
  EXPECT_EQ(book[name31].substr(0, 2), "1\t");  // protected
  EXPECT_EQ(book["Notes"].substr(0, 2), "0\t");
  saved = RunOn(kData + "sort-keys.xls", "command 45181\n" + clear + "type Renamed\ncommand 40005\n");
  EXPECT_EQ(SheetOrder(saved), (std::vector<std::string>{"Renamed", "Notes"}));
}

TEST_F(TallysetDialogs, FindSearchesEverySheetOrOneAndStartsAgainAfterAMiss) {
  // Each find's cell receives a mark, so that the saved book shows where the finds went.
  std::string script =
      // "score" in every sheet, case ignored: Scores!D1, then Notes!A1.
      "command 57636\nexpect window Find\ntype score\nanswer 1668\ncommand 40005\ntype found1\nkey Enter\n"
      "command 40082\ntype found2\nkey Enter\n"
      // None left: the miss is reported.
      "command 40082\nexpect window Not found\nanswer ok\n"
      // The active sheet only, back on Scores from C5: "9" is in D5 (93), D10 (90) and D12 (99).
      "command 50000\ncommand 45193\ntype C5\ncommand 40005\n"
      "command 57636\n" + Keys("End", 1) + Keys("Backspace", 8) + "type 9\nanswer 1680\ncommand 40005\ntype found3\nkey Enter\n"
      "command 40082\ntype found4\nkey Enter\n";
  std::string saved = RunOn(kData + "sort-keys.xls", script);
  std::map<std::string, std::string> book = ReadBook(saved);
  ASSERT_EQ(book.count("Scores"), 1u) << book["(failed)"];
  EXPECT_EQ(Rows(book["Notes"]), "found2");
  std::string scores = Rows(book["Scores"]);
  EXPECT_EQ(scores.substr(0, scores.find('|')), "Name,Group,Level,found1");
  EXPECT_NE(scores.find("|Bea,a,2,found3|"), std::string::npos) << scores;
  EXPECT_NE(scores.find("|Ron,c,2,found4|"), std::string::npos) << scores;
}

TEST_F(TallysetDialogs, GoToRefusesARangeWithItsMessageAndMovesToACell) {
  std::string script =
      "command 45193\nexpect window Go To\ntype A1:B2\ncommand 40005\nexpect window Go To\nanswer ok\n"
      "expect window Go To\n" + Keys("End", 1) + Keys("Backspace", 7) + "type c14\ncommand 40005\ntype here\nkey Enter\n";
  std::string saved = RunOn(kData + "sort-keys.xlsx", script);
  std::map<std::string, std::string> book = ReadBook(saved);
  std::string scores = Rows(book["Scores"]);
  EXPECT_EQ(scores.substr(scores.rfind('|') + 1), ",,here,") << scores;
}

// Insert function from the grid: the category chosen refills the function list, the first
// function of Maths and of Information and the first of all go into the formula bar with their
// first argument selected, so that typing replaces it.
TEST_F(TallysetDialogs, InsertFunctionPutsTheChosenFunctionInWithItsFirstArgumentSelected) {
  std::string script = "command 45193\ntype F2\ncommand 40005\n"
                       "command 45172\nexpect window Insert Function\nkey Shift+Tab\n" + Keys("Down", 3) +
                       "key Tab\ncommand 40005\ntype D2\nkey Enter\n"
                       "command 45172\nkey Shift+Tab\n" + Keys("Down", 9) + "key Tab\ncommand 40005\ntype D3\nkey Enter\n"
                       "command 45172\ncommand 40005\ntype D4\nkey Enter\n"
                       // Cancelled: the cell stays empty.
                       "command 45172\ncommand 40007\n";
  std::string saved = RunOn(kData + "sort-keys.xlsx", script);
  std::map<std::string, std::string> book = ReadBook(saved);
  std::vector<std::string> rows;
  std::istringstream lines(Rows(book["Scores"]));
  std::string line;
  while (std::getline(lines, line, '|')) rows.push_back(line);
  ASSERT_GE(rows.size(), 6u) << book["(failed)"];
  EXPECT_EQ(rows[1], "Kim,b,2,71,,=ABS(D2)");
  EXPECT_EQ(rows[2], "Ann,a,1,88,,=ERROR.TYPE(D3)");
  EXPECT_EQ(rows[3], "Joe,c,2,64,,=ABS(D4)");
  EXPECT_EQ(rows[4], "Bea,a,2,93,,");
}

// The cell contents editor: several lines typed with Enter are stored with line feeds; a formula
// cell opens on its formula, the value is shown and the formula again, and OK keeps it.
TEST_F(TallysetDialogs, TheCellContentsEditorStoresLinesWithLineFeeds) {
  std::string script = "command 45193\ntype A15\ncommand 40005\n"
                       "command 45170\nexpect window Cell Contents\ntype first line\nkey Enter\ntype second\ncommand 40005\n"
                       "command 45193\ntype B15\ncommand 40005\ntype =D2*2\nkey Enter\n"
                       "command 45193\ntype B15\ncommand 40005\n"
                       "command 45170\ncommand 45198\ncommand 45199\nkey End\ntype +1\ncommand 40005\n"
                       // Cancelled: the cell keeps its text.
                       "command 45193\ntype C15\ncommand 40005\ncommand 45170\ntype lost\ncommand 40007\n"
                       // A function inserted inside the editor, its argument typed over.
                       "command 45193\ntype D15\ncommand 40005\ncommand 45170\ntype x\nkey Backspace\n"
                       "command 45227\nexpect window Insert Function\ncommand 40005\ntype D2\ncommand 40005\n";
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    std::string saved = RunOn(kData + "sort-keys" + ext, script);
    std::string scores = Rows(ReadBook(saved)["Scores"]);
    std::string last = scores.substr(scores.rfind('|') + 1);
    // openpyxl reads the formula, xlrd its cached value.
    bool xlsx = ext == std::string(".xlsx");
    EXPECT_EQ(last, std::string("first line\\nsecond,") + (xlsx ? "=D2*2+1" : "143") + ",," + (xlsx ? "=ABS(D2)" : "71"))
        << scores;
  }
}

// Each category of the number format dialog with its options, applied to one cell each: the
// text LibreOffice's CSV export shows for the saved cell (its text as shown) equals the program's rendering of the
// cell in that format, which the dialog's sample is made by as well (value_display_text).
TEST_F(TallysetDialogs, NumberFormatsShowInLibreOfficeAsTheyAreDrawn) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is absent";
  struct Case {
    const char* value;
    std::string keys;  // from the category list, General selected
    const char* code;  // the number format openpyxl reads back
  } cases[] = {
      {"-1234.5", Keys("Down", 1) + "key Tab\n" + Keys("Down", 2) + "key Tab\nkey Space\nkey Tab\nkey Space\n",
       "#,##0.00;[Red]#,##0.00"},                                                                  // number, 2, separator, red
      {"-1234.5", Keys("Down", 1) + "key Tab\nkey Tab\nkey Tab\nkey Tab\nkey Space\n", "0_);(0)"},  // number, parentheses
      {"-1234.5", Keys("Down", 2) + "key Tab\n" + Keys("Down", 2), "$#,##0.00"},                 // currency "$", 2
      {"45000", Keys("Down", 3) + "key Tab\n" + Keys("Down", 3), "M/D/YYYY;@"},                     // date, 4th style
      {"0.5625", Keys("Down", 4), "h:mm AM/PM;@"},                                                 // time, first style
      {"0.125", Keys("Down", 5) + "key Tab\n" + Keys("Down", 1), "0.0%"},                          // percentage, 1
      {"-1234.5", Keys("Down", 6) + "key Tab\n" + Keys("Down", 2), "0.00E+00"},                    // scientific, 2
      {"71", Keys("Down", 7), "@"},                                                                // text
      {"71", "", "General"},                                                                       // General kept
  };
  std::string script;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string cell = "F" + std::to_string(i + 2);
    script += "command 45193\ntype " + cell + "\ncommand 40005\ntype " + cases[i].value + "\nkey Enter\n";
    script += "command 45193\ntype " + cell + "\ncommand 40005\ncommand 45178\nexpect window Number Format\n" +
              cases[i].keys + "command 40005\n";
  }
  std::string texts = tmp_.Native("texts.txt");
  std::string saved = RunOn(kData + "sort-keys.xlsx", script, "", {"TALLYSET_DRAWN_TEXTS=" + texts});
  std::string profile = tmp_.Native("lo-profile");
  std::string command = "cd '" + tmp_.Native() + "' && soffice --headless -env:UserInstallation=file://" + profile +
                        " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true' --outdir '" + tmp_.Native("csv") + "' '" + saved + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> csv;
  std::ifstream file(tmp_.Native("csv/book.csv"));
  for (std::string line; std::getline(file, line);) csv.push_back(line);
  ASSERT_GE(csv.size(), std::size(cases) + 1);
  std::string drawn = ReadWholeFile(texts);
  std::vector<std::string> codes;
  std::istringstream format_rows(Rows(ReadBook(saved, "formats")["Scores"]));
  for (std::string row; std::getline(format_rows, row, '|');) codes.push_back(row);
  ASSERT_GE(codes.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Column F of the CSV line (LibreOffice quotes a text holding a comma).
    std::string line = csv[i + 1], value;
    std::vector<std::string> fields;
    for (size_t at = 0; at <= line.size();) {
      if (at < line.size() && line[at] == '"') {
        size_t close = line.find('"', at + 1);
        fields.push_back(line.substr(at + 1, close - at - 1));
        at = close + 2;
      } else {
        size_t comma = line.find(',', at);
        if (comma == std::string::npos) comma = line.size();
        fields.push_back(line.substr(at, comma - at));
        at = comma + 1;
      }
    }
    ASSERT_GE(fields.size(), 6u) << line;
    // Column F, the row's last cell (codes hold commas themselves).
    const std::string& row = codes[i + 1];
    std::string code = std::string(",") + cases[i].code;
    EXPECT_TRUE(row.size() >= code.size() && row.compare(row.size() - code.size(), code.size(), code) == 0) << row;
    std::string shown = "\n5," + std::to_string(i + 1) + "," + fields[5] + "\n";
    EXPECT_NE(drawn.find(shown), std::string::npos) << "LibreOffice shows " << fields[5];
  }
}

// The cell format dialog: face, size, alignment, bold, underline, lock and both colours chosen
// (the colours in the picker, from its first swatch), read back by openpyxl and xlrd; a mixed
// bold cycled to clear takes bold from every cell; a fill none of the 40 colours is the picker's
// 41st swatch, selected, so that leaving and coming back to it changes nothing.
TEST_F(TallysetDialogs, CellFormatsAndPickedColoursAreReadBackByOpenpyxlAndXlrd) {
  std::string first_swatch = Keys("Left", 41);
  std::string script =
      "command 45193\ntype A2\ncommand 40005\nkey Shift+Down\nkey Shift+Right\n"
      "command 45179\nexpect window Format Cells\nkey Down\nkey Tab\n" + Keys("Down", 2) + "key Tab\n" + Keys("Down", 2) +
      "key Tab\nkey Space\nkey Tab\nkey Tab\nkey Space\nkey Tab\nkey Space\n"
      "key Tab\nkey Space\nexpect window Colour\n" + first_swatch + Keys("Right", 38) + "command 40005\n"
      "key Tab\nkey Space\n" + first_swatch + Keys("Right", 3) + "command 40005\ncommand 40005\n"
      // C1 bold and C2 not: the mixed box cycled by Enter to clear.
      "command 45193\ntype C1\ncommand 40005\nkey Shift+Down\ncommand 45179\n" + Keys("Tab", 3) + "key Enter\ncommand 40005\n"
      "";
  // The tinted cell of the second sheet: a solid fill whose background (333333, one of the 40)
  // differs from its colour, so the picker has to start from the foreground.
  std::string tinted =
      "command 50001\ncommand 45179\n" + Keys("Tab", 7) + "key Space\nkey Right\nkey Left\nkey Right\ncommand 40005\ncommand 40005\n";
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    std::string saved = RunOn(kData + "sort-keys" + ext, script + tinted);
    std::map<std::string, std::string> styles = ReadBook(saved, "styles");
    ASSERT_EQ(styles.count("Scores"), 1u) << styles["(failed)"];
    std::vector<std::vector<std::string>> cells;
    std::istringstream rows(Rows(styles["Scores"]));
    for (std::string row; std::getline(rows, row, '|');) {
      cells.emplace_back();
      std::istringstream parts(row);
      for (std::string cell; std::getline(parts, cell, ',');) cells.back().push_back(cell);
    }
    ASSERT_GE(cells.size(), 4u);
    const std::string chosen = "Courier/12/1/0/1/003300/CC99FF/center/0";
    for (int r : {1, 2})
      for (int c : {0, 1}) EXPECT_EQ(cells[r][c], chosen) << r << "," << c;
    EXPECT_EQ(cells[0][2], "Arial/10/0/0/0/000000/-/general/1");  // bold taken away
    EXPECT_EQ(cells[1][2], "Arial/10/0/0/0/000000/-/general/1");
    EXPECT_EQ(cells[0][1], "Arial/10/1/0/0/000000/-/general/1");  // outside the selections
    EXPECT_EQ(cells[3][0], "Arial/10/0/0/0/000000/-/general/1");
    EXPECT_EQ(Rows(styles["Notes"]), "Arial/10/0/0/0/000000/123456/general/1");
  }
}

// The tinted cell's solid fill (foreground 123456 over a background of 333333) on the screen: its
// pixels are the colour LibreOffice prints for it (its PDF of the package, rendered by pdftoppm).
TEST_F(TallysetDialogs, ASolidFillIsDrawnInTheColourLibreOfficePrints) {
  std::string png = tmp_.Native("tinted.png");
  RunOn(kData + "sort-keys.xlsx", "command 50001\nsnapshot " + png + "\n");
  int width = 0, height = 0;
  std::vector<uint8_t> screen;
  ASSERT_TRUE(ReadPng(png, &width, &height, &screen));
  std::string out = tmp_.Native("pdf");
  std::string command = "soffice --headless -env:UserInstallation=file://" + tmp_.Native("lo-profile") + " --convert-to pdf --outdir '" +
                        out + "' '" + kData + "sort-keys.xlsx' >/dev/null 2>&1 && pdftoppm -f 2 -l 2 -singlefile -r 72 '" + out +
                        "/sort-keys.pdf' '" + out + "/notes' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream ppm(out + "/notes.ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, depth = 0;
  ppm >> magic >> w >> h >> depth;
  ppm.get();
  ASSERT_EQ(magic, "P6");
  std::vector<uint8_t> page(size_t(w) * size_t(h) * 3);
  ppm.read(reinterpret_cast<char*>(page.data()), std::streamsize(page.size()));
  ASSERT_TRUE(ppm.good());
  // The page's most frequent colour other than white is the fill's.
  std::map<uint32_t, int> counts;
  for (size_t i = 0; i + 2 < page.size(); i += 3) ++counts[uint32_t(page[i]) << 16 | uint32_t(page[i + 1]) << 8 | page[i + 2]];
  counts.erase(0xFFFFFF);
  uint32_t printed = 0;
  int most = 0;
  for (const auto& c : counts)
    if (c.second > most) printed = c.first, most = c.second;
  EXPECT_EQ(printed, 0x123456u) << std::hex << printed;
  // The screen's 5-6-5 pixels: within a step of each channel.
  int near = 0;
  for (size_t i = 0; i + 2 < screen.size(); i += 3) {
    bool same = true;
    for (int k = 0; k < 3; ++k) same = same && std::abs(int(screen[i + size_t(k)]) - int((printed >> (16 - 8 * k)) & 0xFF)) <= 8;
    near += same;
  }
  EXPECT_GT(near, 400) << "pixels of " << std::hex << printed << " on the screen";
}

// A corpus package: the header box ticked by hand (its header row is not bold), the rows sorted
// under it, a sheet inserted after the active one; openpyxl reads both back.
TEST_F(TallysetDialogs, ACorpusPackageIsSortedUnderATickedHeaderAndGetsASheet) {
  std::string corpus = kCorpus + "spreadsheet/50867_with_table.xlsx";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is absent";
  // The book keeps A4 as its active cell.
  std::string script = "command 45193\ntype A1\ncommand 40005\n" + Keys("Shift+Down", 2) + Keys("Shift+Right", 2) +
                       "command 45180\nexpect window Sort\nkey Shift+Tab\nkey Space\ncommand 40005\n"
                       "command 45175\nanswer yes\nanswer 1669\ncommand 40005\n";
  std::string saved = RunOn(corpus, script);
  std::map<std::string, std::string> book = ReadBook(saved);
  ASSERT_EQ(book.count("Foglio1"), 1u) << book["(failed)"];
  EXPECT_EQ(Rows(book["Foglio1"]), "a,b,c|1,2,3|4,5,6");
  EXPECT_EQ(SheetOrder(saved), (std::vector<std::string>{"Foglio1", "Sheet1", "Foglio2", "Foglio3"}));
}

// Every dialog at 240x320, 320x240 and 480x640: snapshots for a person to look at
// (written into the folder QRN_KEEP_SNAPSHOTS names, else the test's own).
TEST_F(TallysetDialogs, EveryDialogIsDrawnAtTheThreeScreenSizes) {
  struct Dialog {
    const char* name;
    std::string open;  // the lines that open it
  } dialogs[] = {
      {"insert-rows", "command 45173\nanswer yes\n"},      {"insert-sheet", "command 45175\nanswer yes\n"},
      {"format-sheet", "command 45181\n"},                 {"find", "command 57636\n"},
      {"go-to", "command 45193\n"},                       {"insert-function", "command 45172\n"},
      {"sort", "key Shift+Down\nkey Shift+Down\nkey Shift+Down\nkey Shift+Right\ncommand 45180\n"},
      {"cell-contents", "command 45170\n"},            {"number-format", "command 45178\n"},
      {"cell-format", "command 45179\n"},               {"colour-picker", "command 50001\ncommand 45179\n" + Keys("Tab", 7) + "key Space\n"},
      {"chart-kind", "key Shift+Down\nkey Shift+Right\ncommand 45176\n"},
      {"chart-range", "command 45176\nanswer 1656\n"},
      {"chart-series", "key Shift+Down\nkey Shift+Right\ncommand 45176\ncommand 45243\n"},
      {"chart-titles", "command 45176\ncommand 45243\ncommand 45243\n"},
      {"chart-legend", "key Shift+Down\nkey Shift+Right\ncommand 45176\ncommand 45137\ncommand 45202\n"},
  };
  const char* keep = std::getenv("QRN_KEEP_SNAPSHOTS");
  for (const char* screen : {"240x320", "320x240", "480x640"}) {
    for (const Dialog& d : dialogs) {
      SCOPED_TRACE(std::string(d.name) + " " + screen);
      std::string png = (keep != nullptr ? std::string(keep) : tmp_.Native("")) + "/" + d.name + "-" + screen + ".png";
      RunOn(kData + "sort-keys.xls", d.open + "snapshot " + png + "\ncommand 40007\ncommand 40007\n", screen);
      EXPECT_TRUE(std::filesystem::exists(png));
    }
  }
}

// The charts LibreOffice reads in a saved workbook (data/read_charts.py): one a line, its fields
// split at tabs: sheet, plot kind, title, axis titles, series.
std::vector<std::vector<std::string>> ReadCharts(const std::string& path) {
  std::vector<std::vector<std::string>> charts;
  FILE* pipe = popen(("/usr/bin/python3 '" + kData + "read_charts.py' '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return charts;
  char line[65536];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    charts.emplace_back();
    std::istringstream parts(text + "\t");
    for (std::string field; std::getline(parts, field, '\t');) charts.back().push_back(field);
  }
  pclose(pipe);
  return charts;
}

bool HaveLibreOffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The wizard's script from the table Sales!B1:E5 of data/chart-data.xls (a bold header row over
// four months of four regions): the selection, then the wizard with the kind chosen in its list
// (from Column, the preset kind 2) and the title typed on the last page.
std::string ChartTableSelection() { return "command 45193\ntype B1\ncommand 40005\n" + Keys("Shift+Down", 4) + Keys("Shift+Right", 3); }
std::string InsertChart(uint32_t kind, const std::string& title) {
  return "command 50000\ncommand 45176\nexpect window Chart Type\n" + Keys("Up", 2) + Keys("Down", int(kind)) +
         "command 45243\nexpect window Chart Series\ncommand 45243\nexpect window Chart Titles\ntype " + title + "\ncommand 45137\n";
}

// Every kind of the list makes a chart sheet named after its title, whose plot LibreOffice reads
// as that kind over the table's four columns below the header row (a scatter chart's first
// column is the x values); both formats.
TEST_F(TallysetDialogs, EveryChartKindMakesAChartSheetLibreOfficeReadsInBothFormats) {
  if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is absent";
  const char* kinds[kChartKinds] = {
      "pieChart", "pie3DChart", "barChart/col/clustered", "bar3DChart/col/standard", "barChart/col/stacked",
      "bar3DChart/col/stacked", "barChart/col/percentStacked", "bar3DChart/col/percentStacked", "barChart/bar/clustered",
      "bar3DChart/bar/standard", "barChart/bar/stacked", "bar3DChart/bar/stacked", "barChart/bar/percentStacked",
      "bar3DChart/bar/percentStacked", "lineChart/standard", "lineChart/stacked", "stockChart", "stockChart", "scatterChart"};
  std::string script = ChartTableSelection();
  for (uint32_t k = 0; k < kChartKinds; ++k) {
    // High-low-close takes three series: its chart from the first three regions.
    if (k == 16) script += "command 50000\n" + ChartTableSelection() + "key Shift+Left\n";
    script += InsertChart(k, "K" + std::to_string(k));
    if (k == 16) script += "command 50000\n" + ChartTableSelection();
  }
  std::string columns;
  for (char col : std::string("BCDE"))
    columns += std::string(columns.empty() ? "" : "|") + "\"Series " + std::to_string(col - 'A') + "\";;Sales!$" + col + "$2:$" + col + "$5";
  const std::string scatter = "\"Series 1\";Sales!$B$2:$B$5;Sales!$C$2:$C$5|\"Series 2\";Sales!$B$2:$B$5;Sales!$D$2:$D$5|"
                              "\"Series 3\";Sales!$B$2:$B$5;Sales!$E$2:$E$5";
  for (const char* ext : {".xls", ".xlsx"}) {
    SCOPED_TRACE(ext);
    std::string saved = RunOn(kData + "chart-data" + ext, script);
    std::vector<std::vector<std::string>> charts = ReadCharts(saved);
    ASSERT_EQ(charts.size(), size_t(kChartKinds)) << (charts.empty() ? "" : charts[0][0]);
    for (uint32_t k = 0; k < kChartKinds; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(charts[k].size(), 5u);
      EXPECT_EQ(charts[k][0], "K" + std::to_string(k));
      // A 3-D chart of bars side by side: the package's plot says so ("clustered"), LibreOffice
      // takes the binary one as its default 3-D grouping.
      std::string kind = kinds[k];
      if ((k == 3 || k == 9) && std::string(ext) == ".xlsx") kind.replace(kind.rfind('/') + 1, std::string::npos, "clustered");
      EXPECT_EQ(charts[k][1], kind);
      EXPECT_EQ(charts[k][2], "K" + std::to_string(k));
      // A stock chart's series are its price lines: LibreOffice names them itself.
      if (k != 16 && k != 17) {
        EXPECT_EQ(charts[k][4], k == 18 ? scatter : columns);
      }
    }
    // The cells are as they were.
    EXPECT_EQ(Rows(ReadBook(saved)["Sales"]), "Month,North,South,East,West|Jan,10,40,25,30|Feb,20,30,35,15|Mar,30,20,15,5|Apr,40,10,45,20");
  }
}

// Pixels of the snapshot within a step of the colour (RRGGBB) in each channel (the screen is
// 5-6-5).
int PixelsOf(const std::string& png, const std::string& hex) {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  if (!ReadPng(png, &width, &height, &rgb)) return -1;
  uint32_t colour = uint32_t(std::stoul(hex, nullptr, 16));
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    bool same = true;
    for (int k = 0; k < 3; ++k) same = same && std::abs(int(rgb[i + size_t(k)]) - int((colour >> (16 - 8 * k)) & 0xFF)) <= 8;
    n += same;
  }
  return n;
}

std::string Clear() { return "key End\n" + Keys("BackSpace", 8); }

// The wizard's pages end to end: the range dialog lists the visible worksheets (the hidden one
// left out), refuses a range typed as a corner and corners the wrong way round, then takes the
// second sheet's A1:B3; the series turned to rows are named again, the first renamed and the
// second's emptied name taken back; the titles typed, kept over Back and Next.
TEST_F(TallysetDialogs, TheChartWizardsPagesChooseTheRangeOrientationNamesAndTitles) {
  if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is absent";
  std::string script = "command 45176\nexpect window Chart Type\nanswer 1656\nexpect window Chart Range\n"
                       // The sheet list from the first field: Sales, Other (Secret is hidden).
                       "key Shift+Tab\nkey Down\nkey Down\nkey Tab\n" + Clear() +
                       "type A1:B2\ncommand 40005\nexpect window Chart Range\nanswer ok\n" + Clear() + "type B3\nkey Tab\n" + Clear() +
                       "type A1\ncommand 40005\nexpect window Chart Range\nanswer ok\n" + Clear() + "type A1\nkey Tab\n" + Clear() +
                       "type B3\ncommand 40005\nexpect window Chart Type\n"
                       // Series in rows; the first named First, the second's name emptied.
                       "command 45243\nexpect window Chart Series\nkey Shift+Tab\nkey Up\nkey Tab\nkey Tab\n" + Clear() +
                       "type First\nkey Shift+Tab\nkey Down\nkey Tab\n" + Clear() + "key Shift+Tab\n"
                       "command 45243\nexpect window Chart Titles\ntype Totals\nkey Tab\ntype Months\nkey Tab\ntype Amount\n"
                       "command 45136\nexpect window Chart Series\ncommand 45243\nexpect window Chart Titles\ncommand 45137\n";
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    std::vector<std::vector<std::string>> charts = ReadCharts(RunOn(kData + "chart-data" + ext, script));
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0], (std::vector<std::string>{"Totals", "barChart/col/clustered", "Totals", "Months;Amount",
                                                   "\"First\";;Other!$A$1:$B$1|\"Series 2\";;Other!$A$2:$B$2|\"Series 3\";;Other!$A$3:$B$3"}));
  }
}

// A chart sheet made and then edited: another kind, a series renamed and a new title; an edit
// cancelled on the titles page changes nothing. Its legend shows each series' name beside a
// button of the colour the chart draws that series in.
TEST_F(TallysetDialogs, AnEditedChartKeepsItsChangesAndItsLegendShowsTheDrawnColours) {
  if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is absent";
  const std::string chart_png = tmp_.Native("chart.png"), legend_png = tmp_.Native("legend.png");
  std::string script = ChartTableSelection() + "command 45176\ncommand 45137\n"
                       "command 45201\nexpect window Chart Type\n" + Keys("Down", 2) +
                       "command 45243\nexpect window Chart Series\nkey Tab\n" + Clear() + "type North\n"
                       "command 45243\nexpect window Chart Titles\ntype Edited\ncommand 45137\n"
                       "command 45201\n" + Keys("Down", 4) + "command 45243\ncommand 45243\ntype Lost\ncommand 40007\n"
                       "snapshot " + chart_png + "\ncommand 45202\nexpect window Legend\nsnapshot " + legend_png + "\ncommand 40005\n";
  for (const char* ext : {".xls", ".xlsx"}) {
    SCOPED_TRACE(ext);
    std::string log = tmp_.Native("chart.log");
    std::filesystem::remove(log);
    std::string saved = RunOn(kData + "chart-data" + ext, script, "", {"TALLYSET_CHART_LOG=" + log});
    std::vector<std::vector<std::string>> charts = ReadCharts(saved);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0], (std::vector<std::string>{"Chart1", "barChart/col/stacked", "Edited", ";",
                                                   "\"North\";;Sales!$B$2:$B$5|\"Series 2\";;Sales!$C$2:$C$5|"
                                                   "\"Series 3\";;Sales!$D$2:$D$5|\"Series 4\";;Sales!$E$2:$E$5"}));
    // The legend: "legend NAME=RRGGBB|...", each colour on a button and in the chart's bars.
    std::string text = ReadWholeFile(log);
    size_t at = text.find("legend ");
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream entries(text.substr(at + 7, text.find('\n', at) - at - 7));
    std::vector<std::string> names;
    for (std::string entry; std::getline(entries, entry, '|');) {
      names.push_back(entry.substr(0, entry.find('=')));
      std::string colour = entry.substr(entry.find('=') + 1);
      // The 80 x 20 button inside its frame.
      EXPECT_GE(PixelsOf(legend_png, colour), 78 * 18) << entry;
      EXPECT_GE(PixelsOf(chart_png, colour), 200) << entry;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"North", "Series 2", "Series 3", "Series 4"}));
  }
}

// A corpus chart sheet edited: its title and its first series' name typed anew; the other
// series keeps its name's link to its cell, and the values their ranges, as LibreOffice reads
// the saved workbook.
TEST_F(TallysetDialogs, AnEditedCorpusChartKeepsTheLinksOfTheNamesLeftAlone) {
  if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is absent";
  const std::string corpus = kCorpus + "spreadsheet/44010-SingleChart.xls";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is absent";
  std::vector<std::vector<std::string>> before = ReadCharts(corpus);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(before[0][4], "auto_1!$C$1;;auto_1!$C$2:$C$10|auto_1!$D$1;;auto_1!$D$2:$D$10");
  // Graph2, the second sheet, is the chart sheet.
  std::string script = "command 50001\ncommand 45201\nexpect window Chart Type\ncommand 45243\nexpect window Chart Series\n"
                       "key Tab\n" + Clear() + Keys("BackSpace", 12) + "type First\ncommand 45243\nexpect window Chart Titles\n" +
                       Clear() + "type Renamed\ncommand 45137\n";
  std::vector<std::vector<std::string>> after = ReadCharts(RunOn(corpus, script));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], (std::vector<std::string>{"Graph2", "lineChart/standard", "Renamed", ";",
                                                "\"First\";;auto_1!$C$2:$C$10|auto_1!$D$1;;auto_1!$D$2:$D$10"}));
}

// A chart whose two series are the table's first and third columns (data/split-chart, made by
// make_split_chart.py) is not one block of cells: edit chart says so instead of opening the
// wizard, and the chart stays as LibreOffice read it; both formats.
TEST_F(TallysetDialogs, AChartWhoseSeriesAreNotOneBlockIsNotOpenedInTheWizard) {
  if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is absent";
  for (const char* ext : {".xls", ".xlsx"}) {
    SCOPED_TRACE(ext);
    std::vector<std::vector<std::string>> before = ReadCharts(kData + "split-chart" + ext);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0][4], "Sales!B1;Sales!$A$2:$A$5;Sales!$B$2:$B$5|Sales!D1;Sales!$A$2:$A$5;Sales!$D$2:$D$5");
    std::vector<std::vector<std::string>> after =
        ReadCharts(RunOn(kData + "split-chart" + ext, "command 55000\ncommand 45201\nexpect window Spreadsheet\nanswer ok\n"));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], before[0]);
  }
}

}  // namespace

namespace {

// A package's cell borders survive an edit and a save: python3-openpyxl reads the sides of
// data/bordered.xlsx's cells back as they were (top, left, bottom, right).
TEST_F(TallysetDialogs, APackagesCellBordersAreKeptByASave) {
  std::string saved = RunOn(kData + "bordered.xlsx", "command 45193\nexpect window Go To\ntype F20\ncommand 40005\ntype 5\nkey Enter\n");
  const std::string code =
      "import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;"
      "print(s['F20'].value,*['/'.join(str(getattr(s[c].border,k).style) for k in ('top','left','bottom','right')) "
      "for c in ('B2','B4','B6','C10','D10')])";
  EXPECT_EQ(tallyset_test::CommandOutput("/usr/bin/python3 -c \"" + code + "\" '" + saved + "' 2>&1"), "5 thin/thin/thin/thin thick/thick/None/thin thin/None/None/None None/None/thin/None None/None/thin/None\n");
}

}  // namespace

namespace {

// The value display of the cell contents editor: Show Value (45198) on B3 (=A3*2, 6 in
// data/commands.xls) shows the computed value read-only, so that typed keys change nothing and OK
// there stores nothing; Show Formula (45199) brings the formula back to edit.
TEST_F(TallysetDialogs, TheCellContentsEditorShowsAFormulasValueReadOnly) {
  const std::string go = "command 45193\nexpect window Go To\ntype B3\ncommand 40005\n";
  std::string saved = RunOn(kData + "commands.xls", go + "command 45170\nexpect window Cell Contents\ncommand 45198\n"
                                                         "type 9\ncommand 40005\n" +
                                                         go + "command 45170\ncommand 45198\ntype 9\ncommand 45199\n"
                                                         "key End\ntype +1\ncommand 40005\n");
  // xlrd reads the cached values: B3 is =A3*2+1 (7), not a typed 9.
  std::string data = Rows(ReadBook(saved)["Data"]);
  std::vector<std::string> rows;
  std::istringstream lines(data);
  std::string line;
  while (std::getline(lines, line, '|')) rows.push_back(line);
  ASSERT_GE(rows.size(), 3u) << data;
  EXPECT_EQ(rows[2], "3,7,,6") << data;
}

}  // namespace

namespace {

// A protected sheet refuses inserting and deleting rows and columns, formatting cells and sizing
// rows and columns with the protected-sheet message ("Protected Sheet") before any question or
// dialog, and the book stays as it was: data/locked.xlsx
// (make_locked_xlsx.py) and the corpus's protected worksheet.
TEST_F(TallysetDialogs, AProtectedSheetRefusesStructuralFormatAndSizingCommandsWithItsMessage) {
  const std::string refused = "expect window Protected Sheet\nanswer ok\n";
  const std::string script = "command 45173\n" + refused + "command 45174\n" + refused +  // insert rows, columns
                             "command 45164\n" + refused + "command 45165\n" + refused +  // delete rows, columns
                             "command 45179\n" + refused +                                // cell format
                             "command 45183\n" + refused + "command 45187\n" + refused;   // row height, width
  for (const std::string& book : {kData + "locked.xlsx", kCorpus + "spreadsheet/workbookProtection_worksheet_protected.xlsx"}) {
    if (!std::filesystem::exists(book)) {
      std::printf("skipped: %s is absent (the corpus)\n", book.c_str());
      continue;
    }
    SCOPED_TRACE(book);
    const auto before = ReadBook(book, "styles");
    const std::string saved = RunOn(book, script);
    EXPECT_EQ(ReadBook(saved, "styles"), before);
  }
}

}  // namespace
