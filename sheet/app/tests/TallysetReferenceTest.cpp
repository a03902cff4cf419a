// The program's commands against LibreOffice: each case's keys, soft keys and menu commands
// played headless on a copy of a fixture book (data/commands.xls, hidden-rows.xls, bordered.xls)
// and saved; LibreOffice does the same operations
// on the same workbook through python3-uno (data/lo_commands.py), and both saved files are
// compared cell by cell: values, formulas, row heights and column widths, hidden rows and
// columns, frozen panes and sheets.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "sheet/app/tests/TallysetTestBooks.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

const std::string kData = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";

std::string Keys(const std::string& key, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += "key " + key + "\n";
  return lines;
}
// Go To a cell, then the selection grown by Shift and the arrows.
std::string Select(const std::string& cell, int down = 0, int right = 0) {
  return "command 45193\nexpect window Go To\ntype " + cell + "\ncommand 40005\n" + Keys("Shift+Down", down) +
         Keys("Shift+Right", right);
}
std::string Enter(const std::string& text) { return "type " + text + "\nkey Enter\n"; }
std::string Times(const std::string& line, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += line;
  return lines;
}

// The message of a refused command, answered.
const std::string kRefused = "expect window Spreadsheet\nanswer ok\n";

struct Case {
  const char* name;
  std::string script;
  const char* book = "commands.xls";
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Undone to the start and once more ("There is nothing to undo."), redone to the end and once
      // more (nothing to redo), one undone again.
      {"undo-redo", Select("B14") + Enter("5") + Enter("x") + Enter("=B14*3") + Times("command 57643\n", 4) +
                        kRefused + Times("command 57644\n", 4) + kRefused + "command 57643\n"},
      {"cut-paste", Select("A1", 2, 1) + "command 57635\n" + Select("F2") + "command 57637\n"},
      {"copy-paste", Select("B1", 3) + "command 57634\n" + Select("E6") + "command 57637\n"},
      {"clear", Select("C1", 2, 1) + "command 57632\n"},
      // Row 3 and columns B and D hidden, then row 5; C1 to E1 (over D) unhidden, and A4 (over
      // the hidden row above it).
      {"hide-unhide", Select("A3") + "command 45184\n" + Select("B1") + "command 45188\n" + Select("D1") +
                          "command 45188\n" + Select("A5") + "command 45184\n" + Select("C1", 0, 1) +
                          "command 45189\n" + Select("A4") + "command 45185\n"},
      // Row 3 two steps of the guide (10 pixels) higher, column C four steps (20 pixels) wider.
      {"sizes", Select("A3") + "command 45183\n" + Keys("Down", 2) + "command 40005\n" + Select("C1") +
                    "command 45187\n" + Keys("Right", 4) + "command 40005\n"},
      {"delete-sheet", "command 50001\ncommand 45163\nexpect window Question\nanswer yes\n"},
      {"find-next", "command 57636\nexpect window Find\ntype find\ncommand 40005\n" + Enter("F1") +
                        "command 40082\n" + Enter("F2")},
      {"first-cell", Select("C4") + "command 45168\n" + Select("H30") + "command 45192\n" + Enter("first")},
      // data/hidden-rows.xls: rows 2 and 3 and column B hidden. Unhiding at A4 reaches over the
      // hidden rows above it; A1:C1 (Shift+Right passes over B) unhides B.
      {"unhide-rows-above", Select("A4") + "command 45185\n", "hidden-rows.xls"},
      {"unhide-columns-across", Select("A1", 0, 1) + "command 45189\n", "hidden-rows.xls"},
      // data/bordered.xls: C10:D10 merged; cutting part of it is refused and nothing changes.
      {"cut-merged", Select("D10") + "command 57635\n" + kRefused + Select("F1") + "command 57637\n" + kRefused,
       "bordered.xls"},
  };
  return cases;
}

TEST(TallysetReference, EachCommandSavesWhatLibreOfficeMakesOfTheSameOperations) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is absent";
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  std::map<std::string, std::string> pairs;  // book -> its cases' CASE=SAVED arguments
  for (const Case& c : Cases()) {
    // Each case starts afresh on its own copy: no journal, no document to resume.
    std::filesystem::remove_all(tmp.Native("penwick"));
    std::filesystem::remove(tmp.Native("registry.sqlite3"));
    tallyset_test::AnswerAssociationQuestion(tmp.Native("registry.sqlite3"));
    const std::string copy = tmp.Native(std::string(c.name) + ".xls");
    std::filesystem::copy_file(kData + c.book, copy, std::filesystem::copy_options::overwrite_existing);
    std::string err;
    int rc = RunOnScript(tmp, QRN_TALLYSET, {copy}, c.script + "command 57603\nidle\nquit\n", {}, &err);
    EXPECT_EQ(rc, 0) << c.name << ": " << err;
    pairs[c.book] += std::string(" '") + c.name + "=" + copy + "'";
  }
  std::string out;
  for (const auto& [book, cases] : pairs) {
    int status = -1;
    out += tallyset_test::CommandOutput("/usr/bin/python3 '" + kData + "lo_commands.py' check '" + kData + book + "'" + cases + " 2>/dev/null",
                  &status);
    EXPECT_EQ(status, 0) << book << ":\n" << out;
  }
  for (const Case& c : Cases())
    EXPECT_NE(out.find(std::string(c.name) + " ok\n"), std::string::npos) << c.name << ":\n" << out;
}

}  // namespace
