// A message box and a dialog of the resource module, answered and typed into by an input script
// (PENWICK_INPUT) end to end: the test program host/tests/peer/DialogScriptPeer.cpp.
#include <string>

#include <gtest/gtest.h>

#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"

namespace {

// Runs the program on the script; its exit status, its log and its stderr.
int RunScript(const TempFolder& folder, const std::string& script, std::string* log,
              std::string* err) {
  int status = RunOnScript(folder, QRN_DIALOG_SCRIPT_PEER, {folder.Native("log.txt")}, script,
                           {"PENWICK_PROGRAM_DIR=" QRN_PROGRAM_DIR}, err);
  *log = ReadWholeFile(folder.Native("log.txt"));
  return status;
}

TEST(ScriptedDialog, TheScriptAnswersTheMessageBoxAndFillsTheDialog) {
  struct Case {
    const char* what;
    const char* script;
    const char* log;  // the program's whole log
  };
  const Case cases[] = {
      // The answer clicks the box's button (the main window's edit has the focus back after
      // the box and after the dialog); the typed keys reach the edit, which has the focus
      // (the dialog's first control that takes it); Shift held over Left selects the last
      // letter, which the next letter replaces.  Tab and Shift+Tab go round the controls (the
      // edit reached again has all its text selected), Space checks the check box that has the
      // focus, and the tap reaches the check box under the stylus inside the dialog.
      {"answers, keys and a tap",
       "expect window Question\n"
       "answer yes\n"
       "expect window Classic\n"
       "type Hello\n"
       "key Shift+Left\n"
       "type p!\n"
       "key Tab\n"
       "key Space\n"
       "key Shift+Tab\n"
       "key End\n"
       "type ?\n"
       "tap 250 225\n"
       "answer ok\n",
       "box 6 focus 1\nok Hellp!? 1 1\ndialog 1 focus 1\n"},
      // No, and the dialog's Cancel: the dialog's procedure never sees OK.
      {"no and cancel", "answer no\ntype abc\nanswer cancel\n", "box 7 focus 1\ndialog 2 focus 1\n"},
      // Keys alone: Enter takes the box's default button (Yes) and the dialog's (OK); Back in
      // the edit deletes a letter rather than closing the dialog.
      {"keys alone", "key Enter\ntype abcd\nkey Backspace\nkey Enter\n",
       "box 6 focus 1\nok abc 0 0\ndialog 1 focus 1\n"},
      // Taps on the disabled owner, beside the box and beside the dialog, reach nothing: the box
      // stays up and the edit keeps the focus.
      {"taps that reach nothing", "tap 5 630\nanswer yes\ntap 470 630\ntype x\nanswer ok\n",
       "box 6 focus 1\nok x 0 0\ndialog 1 focus 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string log, err;
    EXPECT_EQ(RunScript(folder, c.script, &log, &err), 0) << err;
    EXPECT_EQ(log, c.log) << err;
  }
}

TEST(ScriptedDialog, AFailedCheckInsideTheDialogEndsTheProgram) {
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  std::string log, err;
  // The box is answered; the dialog's title is not the one expected: exit status 3, the dialog
  // never ended.
  EXPECT_EQ(RunScript(folder, "answer yes\nexpect window Nothing Like It\nanswer ok\n", &log, &err),
            3);
  EXPECT_EQ(log, "box 6 focus 1\n");
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
}

}  // namespace
