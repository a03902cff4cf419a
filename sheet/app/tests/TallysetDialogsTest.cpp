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

namespace {

const std::string kData = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";
const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/";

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

}  // namespace
