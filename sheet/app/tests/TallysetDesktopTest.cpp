// The spreadsheet in the desktop window under Xvfb, driven by the keys xdotool sends: a corpus
// sheet shown, two presses of the right arrow scroll it by two columns; a number typed into a
// cell and stored by Enter; a dialog filled and accepted by the keys. Skipped, saying so, where
// Xvfb or xdotool is missing (and the first where the corpus is absent).
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/DesktopScreen.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

const std::string kBook = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/spreadsheet/46250.xls";

class TallysetDesktop : public desktoptest::DesktopFixture {
 protected:
  TallysetDesktop() : DesktopFixture({"Xvfb", "xdotool"}) {}
  void SetUp() override {
    DesktopFixture::SetUp();
    screen_.Use(display_, tmp_.Native());
  }
  void TearDown() override { desktoptest::Stop(&program_, SIGKILL); }

  // Waits (up to 20 s) until the texts the grid drew last satisfy the test.
  bool WaitForTexts(const std::function<bool(const std::string&)>& test) {
    return desktoptest::WaitUntil([&] { return test(ReadWholeFile(tmp_.Native("texts.txt"))); });
  }

  // Starts the program on the book in the desktop window, waits until the grid drew the text,
  // and gives the window the keyboard by a click on its task bar.
  // An input script (optional) plays first.
  void StartAndFocus(const std::string& book, const std::string& shown, const std::string& script = "") {
    std::vector<std::string> env = {"DISPLAY=" + display_, "PENWICK_SNAPSHOT=" + tmp_.Native("snap.png"),
                                    "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                    "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
                                    "XDG_DATA_HOME=" + tmp_.Native("data"), "TALLYSET_DRAWN_TEXTS=" + tmp_.Native("texts.txt")};
    if (!script.empty()) {
      std::ofstream(tmp_.Native("script.txt")) << script;
      env.push_back("PENWICK_INPUT=" + tmp_.Native("script.txt"));
    }
    tallyset_test::AnswerAssociationQuestion(tmp_.Native("registry.sqlite3"));
    program_ = desktoptest::Spawn({QRN_TALLYSET, book}, env, tmp_.Native("stderr.txt"));
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(screen_.FindWindow("^Tallyset$")) << ReadWholeFile(tmp_.Native("stderr.txt"));
    ASSERT_TRUE(WaitForTexts([&](const std::string& t) { return t.find(shown) != std::string::npos; }))
        << ReadWholeFile(tmp_.Native("stderr.txt"));
    ASSERT_TRUE(screen_.Focus(240, 20));
  }

  desktoptest::DesktopScreen screen_;
  pid_t program_ = -1;
};

// The arrows move the selection, not the view: from B2, the first cell of the merged B2:H2 where
// the workbook was saved, past the merge to I2 and back into it; the name box follows each step.
TEST_F(TallysetDesktop, ShowsTheSheetAndTheArrowKeysMoveTheSelection) {
  if (!std::filesystem::exists(kBook)) GTEST_SKIP() << "the corpus is absent";
  ASSERT_NO_FATAL_FAILURE(StartAndFocus(kBook, "1,5,Case Qty\n"));
  struct Step {
    const char* keys;
    const char* name_box;
  } steps[] = {
      {"Right", "bar,0,I2\n"},
      {"Right", "bar,0,J2\n"},
      {"Left", "bar,0,I2\n"},
      {"Left", "bar,0,B2\n"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(screen_.Xdotool(std::string("key ") + step.keys));
    EXPECT_TRUE(WaitForTexts([&](const std::string& t) {
      return t.find(step.name_box) != std::string::npos;
    })) << step.keys << ": " << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 300);
  }
  EXPECT_TRUE(std::filesystem::exists(tmp_.Native("snap.png")));
}

TEST_F(TallysetDesktop, ANumberTypedIntoACellIsStoredByEnter) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls", book);
  ASSERT_NO_FATAL_FAILURE(StartAndFocus(book, "2,0,text 0\n"));
  ASSERT_TRUE(screen_.Type("42", 150));
  EXPECT_TRUE(WaitForTexts([](const std::string& t) { return t.find("bar,1,42\n") != std::string::npos; }))
      << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 200);
  ASSERT_TRUE(screen_.Keys("Return", 150));
  // Stored in A1, and the active cell moved down to A2.
  EXPECT_TRUE(WaitForTexts([](const std::string& t) {
    return t.find("0,0,42\n") != std::string::npos && t.find("bar,0,A2\n") != std::string::npos;
  })) << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 200);
}

// A dialog under the desktop window: the script opens the go-to dialog and marks the moment with
// a snapshot; the keys xdotool sends type a cell into it and Return accepts it.
TEST_F(TallysetDesktop, TheGoToDialogTakesTheKeysOfTheDesktop) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls", book);
  std::string marker = tmp_.Native("dialog.png");
  ASSERT_NO_FATAL_FAILURE(StartAndFocus(book, "2,0,text 0\n", "command 45193\nexpect window Go To\nsnapshot " + marker + "\n"));
  ASSERT_TRUE(desktoptest::WaitUntil([&] { return std::filesystem::exists(marker); }))
      << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_TRUE(screen_.Type("B3", 150));
  ASSERT_TRUE(screen_.Keys("Return", 150));
  EXPECT_TRUE(WaitForTexts([](const std::string& t) { return t.find("bar,0,B3\n") != std::string::npos; }))
      << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 200);
}

// The chart wizard under the desktop window: the script selects the table and opens the wizard;
// the keys xdotool sends choose the stacked column kind, go on with the left soft key (F1) page
// by page, type the title and finish; the journal then holds the chart.
TEST_F(TallysetDesktop, TheChartWizardTakesTheKeysOfTheDesktop) {
  std::string book = tmp_.Native("chart-data.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/chart-data.xls", book);
  std::string marker = tmp_.Native("wizard.png");
  std::string script = "command 45193\ntype B1\ncommand 40005\n";
  for (int i = 0; i < 4; ++i) script += i < 3 ? "key Shift+Down\nkey Shift+Right\n" : "key Shift+Down\n";
  ASSERT_NO_FATAL_FAILURE(StartAndFocus(book, "0,0,Month\n", script + "command 45176\nexpect window Chart Type\nsnapshot " + marker + "\n"));
  ASSERT_TRUE(desktoptest::WaitUntil([&] { return std::filesystem::exists(marker); }))
      << ReadWholeFile(tmp_.Native("stderr.txt"));
  ASSERT_TRUE(screen_.Keys("Down Down F1 F1", 150));
  ASSERT_TRUE(screen_.Type("Desk", 150));
  ASSERT_TRUE(screen_.Keys("F1", 150));
  // The journal's lines are UTF-16: their ASCII as the test looks for it.
  auto journal = [&]() {
    std::string text;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_.Native()))
      if (e.path().filename() == "Tallyset_journal") {
        std::string bytes = ReadWholeFile(e.path().string());
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] == 0 ? bytes[i] : '?';
      }
    return text;
  };
  EXPECT_TRUE(desktoptest::WaitUntil([&] {
    return journal().find("insert_chart type 4 sheet \"Sales\" range \"B2:E5\" chart_title \"Desk\"") != std::string::npos;
  })) << journal();
}

}  // namespace
