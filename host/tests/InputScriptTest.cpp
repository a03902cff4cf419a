// The input script: its language, and a test program driven by it end to end.
#include <png.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/desktop/DesktopWindow.h"
#include "host/script/InputScript.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"

namespace {

using host::ScriptOp;
using host::ScriptStep;

TEST(InputScriptLanguage, ParsesEveryCommand) {
  struct Case {
    const char* line;
    ScriptOp op;
  };
  const Case cases[] = {
      {"key PadDown", ScriptOp::kKeys},          {"key Shift+A Back  softkey1", ScriptOp::kKeys},
      {"down Shift", ScriptOp::kDown},           {"UP shift", ScriptOp::kUp},
      {"hold PadDown 900", ScriptOp::kHold},     {"type Hello, world", ScriptOp::kType},
      {"tap 10 20", ScriptOp::kTap},             {"drag 1 2 3 4", ScriptOp::kDrag},
      {"drag 1 2 3 4 10", ScriptOp::kDrag},      {"pen down 1 2", ScriptOp::kPenDown},
      {"pen move 1 2", ScriptOp::kPenMove},      {"pen up 1 2", ScriptOp::kPenUp},
      {"softkey 2", ScriptOp::kKeys},            {"answer 6", ScriptOp::kAnswer},
      {"answer Cancel", ScriptOp::kAnswer},      {"answer 0x9C40", ScriptOp::kAnswer},
      {"command 40005", ScriptOp::kCommand},     {"device card-removed", ScriptOp::kCardRemoved},
      {"device hibernate", ScriptOp::kHibernate}, {"device low-memory", ScriptOp::kLowMemory},
      {"idle", ScriptOp::kIdle},                 {"wait 250", ScriptOp::kWait},
      {"wait file /tmp/a b", ScriptOp::kWaitFile}, {"Wait Gone x", ScriptOp::kWaitFile},
      {"wait filled within 500 x", ScriptOp::kWaitFile},
      {"snapshot /tmp/a b.png", ScriptOp::kSnapshot},
      {"expect pixel 1 2 #FF0000", ScriptOp::kExpectPixel},
      {"expect window Penwickia - a.doc", ScriptOp::kExpectWindow}, {"quit", ScriptOp::kQuit},
      {"compose start", ScriptOp::kCompose},     {"compose text hel", ScriptOp::kCompose},
      {"compose end", ScriptOp::kCompose},       {"compose end hello", ScriptOp::kCompose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(host::ParseInputScript(std::string("# a comment\n\n") + c.line + "\r\n", &steps,
                                       &error))
        << error;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].op, c.op);
    EXPECT_EQ(steps[0].line, 3);
  }
}

TEST(InputScriptLanguage, KeepsTheArgumentsAsWritten) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(host::ParseInputScript(
      "key Shift+A PadUp\ntype  two  blanks \xC3\xA9\xF0\x9F\x98\x80\nanswer yes\n"
      "drag 5 6 -7 8 3\nexpect pixel 3 4 00ff80\nsnapshot out dir/x.png\nhold Back 1200\n",
      &steps, &error))
      << error;
  ASSERT_EQ(steps.size(), 7u);
  ASSERT_EQ(steps[0].combos.size(), 2u);
  ASSERT_EQ(steps[0].combos[0].size(), 2u);
  EXPECT_STREQ(steps[0].combos[0][0]->name, "Shift");
  EXPECT_STREQ(steps[0].combos[0][1]->name, "A");
  EXPECT_STREQ(steps[0].combos[1][0]->name, "PadUp");
  EXPECT_EQ(steps[1].text, u" two  blanks \u00E9\U0001F600");
  EXPECT_EQ(steps[2].id, 6u);
  EXPECT_EQ(steps[3].x2, -7);
  EXPECT_EQ(steps[3].count, 3);
  EXPECT_EQ(steps[4].color, 0x00FF80u);
  EXPECT_EQ(steps[5].path, "out dir/x.png");
  EXPECT_EQ(steps[6].count, 1200);
}

TEST(InputScriptLanguage, FileWaitsKeepTheirPathAndLimit) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(host::ParseInputScript("wait file out dir/x.png\nwait gone  y\nwait filled within 250 z z\n", &steps,
                                     &error))
      << error;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].file, host::FileWait::kPresent);
  EXPECT_EQ(steps[0].path, "out dir/x.png");
  EXPECT_EQ(steps[0].count, host::kFileWaitMs);
  EXPECT_EQ(steps[1].file, host::FileWait::kAbsent);
  EXPECT_EQ(steps[1].path, " y");  // the rest of the line after one blank, as written
  EXPECT_EQ(steps[2].file, host::FileWait::kFilled);
  EXPECT_EQ(steps[2].path, "z z");
  EXPECT_EQ(steps[2].count, 250);
}

TEST(InputScriptLanguage, RefusesBadLinesNamingTheLine) {
  const char* bad[] = {
      "dance",           "key",          "key NoSuchKey",      "key Shift+",
      "down Shift+A",    "hold PadDown", "hold PadDown -5",    "hold PadDown 9999999",
      "tap 1",           "tap 1 x",      "tap 1 99999",        "drag 1 2 3",
      "drag 1 2 3 4 0",  "pen hover 1 2", "softkey 3",          "answer maybe",
      "answer 70000",    "device flood", "wait",               "wait soon",
      "snapshot",        "expect pixel 1 2 red", "expect pixel 1 2 FFF", "expect window",
      "expect nothing",  "type",         "type \xC3(",          "type \xED\xA0\x80",
      "quit now",        "idle 5",         "compose",            "compose later",
      "wait file",       "wait gone ",     "wait filled within", "wait file within soon x",
      "wait file within 0 x", "wait file within 500",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(host::ParseInputScript(std::string("idle\n") + line + "\nquit\n", &steps, &error));
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    EXPECT_TRUE(steps.empty());
  }
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_FALSE(host::ParseInputScript(std::string("tap 1 2\0", 8), &steps, &error));
  EXPECT_FALSE(host::ParseInputScript(std::string(5000, 'x'), &steps, &error));
  EXPECT_TRUE(host::ParseInputScript("", &steps, &error));
  EXPECT_TRUE(steps.empty());
}

TEST(InputScriptLanguage, TheDocumentedExampleIsTheCommittedOneAndParses) {
  std::string doc = ReadWholeFile(std::string(QRN_SOURCE_DIR) + "/docs/input-script.md");
  size_t start = doc.find("```script\n");
  ASSERT_NE(start, std::string::npos);
  start += 10;
  std::string example = doc.substr(start, doc.find("```", start) - start);
  std::string committed = ReadWholeFile(std::string(QRN_SOURCE_DIR) + "/host/tests/data/example.script");
  // The committed copy (a fuzzing seed) has its own first comment line.
  EXPECT_EQ(committed.substr(committed.find('\n') + 1), example.substr(example.find('\n') + 1));
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_TRUE(host::ParseInputScript(example, &steps, &error)) << error;
  EXPECT_EQ(steps.size(), 14u);
}

TEST(InputScriptLanguage, TheKeyListNamesEveryKeyAndTheDesktopsKeysAsTheyAre) {
  std::string doc = ReadWholeFile(std::string(QRN_SOURCE_DIR) + "/docs/keys.md");
  for (const host::DeviceKey& key : host::DeviceKeys()) {
    std::string name = key.name;
    bool single = name.size() == 1;  // A to Z, 0 to 9
    EXPECT_TRUE(single || doc.find(name) != std::string::npos) << name;
  }
  // The desktop table, row by row, is the desktop window's own.
  size_t at = doc.find("| desktop key | device key |");
  ASSERT_NE(at, std::string::npos);
  at = doc.find('\n', doc.find('\n', at) + 1) + 1;  // past the rule
  for (const host::DesktopKey& key : host::DesktopKeys()) {
    std::string row = std::string("| ") + key.desktop + " | " + key.device + " |";
    EXPECT_EQ(doc.compare(at, row.size(), row), 0) << row;
    ASSERT_NE(host::FindDeviceKey(key.device), nullptr) << key.device;
    at = doc.find('\n', at) + 1;
  }
  EXPECT_NE(doc.compare(at, 2, "| "), 0) << "a key in docs/keys.md the window does not have";
}

// ---- The test program driven by a script ----

struct Logged {
  std::string name;
  unsigned long long wparam = 0, lparam = 0;
  unsigned long time = 0;
  long x = 0, y = 0;
  int async = -1;
};

std::vector<Logged> ReadLog(const std::string& path) {
  std::vector<Logged> out;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    Logged entry;
    words >> entry.name;
    if (entry.name == "exit") continue;
    words >> std::hex >> entry.wparam >> entry.lparam >> std::dec >> entry.time >> entry.x >>
        entry.y;
    if (!(words >> entry.async)) entry.async = -1;
    out.push_back(entry);
  }
  return out;
}

// The PNG's pixels as 0xRRGGBB.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  pixels->resize(static_cast<size_t>(*width) * *height);
  for (size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] = (bytes[3 * i] << 16) | (bytes[3 * i + 1] << 8) | bytes[3 * i + 2];
  }
  return true;
}

class ScriptedProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Ok()); }

  // Runs the test program on a script; its exit status, stderr in err.
  int Run(const std::string& script, const std::vector<std::string>& extra_env = {},
          const char* mode = nullptr, std::string* err = nullptr) {
    std::vector<std::string> args = {folder_.Native("log.txt")};
    if (mode != nullptr) args.push_back(mode);
    return RunOnScript(folder_, QRN_INPUT_PEER, args, script, extra_env, err);
  }

  std::vector<Logged> Log() { return ReadLog(folder_.Native("log.txt")); }

  TempFolder folder_;
};

TEST_F(ScriptedProgram, AHeadlessRunLoadsNoDesktopCode) {
  // The dynamic linker names every library it maps, those loaded at run time included.
  std::string err;
  ASSERT_EQ(Run("type a\nquit\n", {"LD_DEBUG=files"}, nullptr, &err), 0) << err;
  ASSERT_NE(err.find("file=libc.so"), std::string::npos) << "LD_DEBUG said nothing";
  EXPECT_EQ(err.find("libSDL2"), std::string::npos);
  EXPECT_EQ(err.find("libpenwick_desktop"), std::string::npos);
  EXPECT_EQ(err.find("libX11"), std::string::npos);
}

TEST_F(ScriptedProgram, KeysTextAndTapsArriveWithTheirMessagesCodesFlagsAndTimes) {
  std::string snapshot = folder_.Native("snap.png");
  ASSERT_EQ(Run("type Hi!\n"
                "key PadDown Down\n"
                "wait 30\n"
                "tap 110 220\n"
                "drag 50 60 90 60 2\n"
                "key Back SoftKey1\n"
                "snapshot " + snapshot + "\n"
                "expect pixel 110 220 FF0000\n"
                "expect window Penwickia\n"
                "quit\n"),
            0);
  std::vector<Logged> log = Log();
  struct Want {
    const char* name;
    unsigned long long wparam, lparam;
  };
  const Want want[] = {
      {"WM_KEYDOWN", 0x10, 0x002A0001}, {"WM_KEYDOWN", 'H', 0x00230001},
      {"WM_CHAR", 'H', 0x00230001},     {"WM_KEYUP", 'H', 0xC0230001},
      {"WM_KEYUP", 0x10, 0xC02A0001},   {"WM_KEYDOWN", 'I', 0x00170001},
      {"WM_CHAR", 'i', 0x00170001},     {"WM_KEYUP", 'I', 0xC0170001},
      {"WM_KEYDOWN", 0x10, 0x002A0001}, {"WM_KEYDOWN", '1', 0x00020001},
      {"WM_CHAR", '!', 0x00020001},     {"WM_KEYUP", '1', 0xC0020001},
      {"WM_KEYUP", 0x10, 0xC02A0001},
      // The pad's Down carries the extended flag; the keyboard's does not.
      {"WM_KEYDOWN", 0x28, 0x01500001}, {"WM_KEYUP", 0x28, 0xC1500001},
      {"WM_KEYDOWN", 0x28, 0x00500001}, {"WM_KEYUP", 0x28, 0xC0500001},
      // Client coordinates: the window is at (10, 20).
      {"WM_LBUTTONDOWN", 1, 0x00C80064}, {"WM_LBUTTONUP", 0, 0x00C80064},
      {"WM_LBUTTONDOWN", 1, 0x00280028}, {"WM_MOUSEMOVE", 1, 0x0028003C},
      {"WM_MOUSEMOVE", 1, 0x00280050},   {"WM_LBUTTONUP", 0, 0x00280050},
      // Back is the hot key 7 with its release; the left soft key the hot key 8.
      {"WM_HOTKEY", 7, 0x001B0000},      {"WM_HOTKEY", 7, 0x001B1000},
      {"WM_HOTKEY", 8, 0x00700000},      {"WM_KEYUP", 0x70, 0xC03B0001},
      {"WM_CLOSE", 0, 0},
  };
  ASSERT_EQ(log.size(), std::size(want));
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].name, want[i].name);
    EXPECT_EQ(log[i].wparam, want[i].wparam);
    EXPECT_EQ(log[i].lparam, want[i].lparam);
  }
  // Time stamps: never backwards; the tap comes after the wait of 30 ms.
  for (size_t i = 1; i < log.size(); ++i) EXPECT_GE(log[i].time, log[i - 1].time);
  EXPECT_GE(log[17].time - log[16].time, 30u);
  // The stylus's messages carry their screen point.
  EXPECT_EQ(log[17].x, 110);
  EXPECT_EQ(log[17].y, 220);
  EXPECT_EQ(log[21].x, 90);

  // The snapshot shows what the program drew: white window, red taps, typed text, green bars.
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(ReadPng(snapshot, &width, &height, &pixels));
  ASSERT_EQ(width, 480);
  ASSERT_EQ(height, 640);
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
  EXPECT_EQ(at(5, 5), 0x000000u);          // outside the window
  EXPECT_EQ(at(300, 300), 0xFFFFFFu);      // the window
  EXPECT_EQ(at(110, 220), 0xFF0000u);      // the tap
  EXPECT_EQ(at(50, 60), 0xFF0000u);        // the drag's start
  EXPECT_EQ(at(70, 60), 0x0000FFu);        // a move
  EXPECT_EQ(at(20, 505), 0x00A200u);       // the hot keys' bars (5-6-5 green 160)
  int dark = 0;                            // the typed text on the line at the top
  for (int y = 24; y < 44; ++y) {
    for (int x = 14; x < 60; ++x) dark += at(x, y) == 0 ? 1 : 0;
  }
  EXPECT_GT(dark, 20);
}

TEST_F(ScriptedProgram, HeldKeyRepeatsAtTheDevicesRateWithThePreviousStateBit) {
  // The program takes 700 ms over the first press: the repeats queue up meanwhile, each with
  // the time it was made, and the key shows down while it is held.
  ASSERT_EQ(Run("hold PadDown 1050\nquit\n", {}, "slow"), 0);
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), 9u);  // press, repeats at 500 .. 1000 ms, release, close
  EXPECT_EQ(log[0].lparam, 0x01500001u);
  EXPECT_EQ(log[0].async, 1);
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].name, "WM_KEYDOWN");
    EXPECT_EQ(log[i].lparam, 0x41500001u);
    EXPECT_EQ(log[i].time - log[0].time, static_cast<unsigned long>(500 + 100 * (i - 1)));
  }
  EXPECT_EQ(log[7].name, "WM_KEYUP");
}

TEST_F(ScriptedProgram, DeviceEventsAndAnswersReachTheWindows) {
  ASSERT_EQ(Run("device card-removed\ndevice hibernate\ndevice low-memory\nanswer yes\n"
                "command 40005\nquit\n"),
            0);
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].name, "WM_DEVICECHANGE");
  EXPECT_EQ(log[0].wparam, 0x8004u);
  EXPECT_EQ(log[1].name, "WM_HIBERNATE");
  EXPECT_EQ(log[2].name, "WM_HIBERNATE");
  EXPECT_EQ(log[3].name, "WM_COMMAND");
  EXPECT_EQ(log[3].wparam, 6u);  // BN_CLICKED (0) in the high word
  EXPECT_EQ(log[4].wparam, 40005u);
  EXPECT_EQ(log[5].name, "WM_CLOSE");
}

TEST_F(ScriptedProgram, AnswersReachTheControlOfTheModalWindowInFront) {
  // The script goes on inside the box's own loop: the answer is the click of its button 6, and
  // the stylus cannot reach the disabled window behind it.
  std::string err;
  ASSERT_EQ(Run("type m\nexpect window Question\ntap 30 40\nanswer yes\nanswer 7\ntap 30 40\nquit\n",
                {}, nullptr, &err),
            0)
      << err;
  std::string log = ReadWholeFile(folder_.Native("log.txt"));
  EXPECT_NE(log.find("answered 6 1\n"), std::string::npos) << log;  // lParam: the button
  EXPECT_EQ(log.find("answered 7"), std::string::npos) << log;      // the box was gone by then
  size_t first_tap = log.find("WM_LBUTTONDOWN");
  ASSERT_NE(first_tap, std::string::npos) << log;
  EXPECT_GT(first_tap, log.find("answered 6"));  // only the tap after the box had closed
  EXPECT_NE(err.find("line 3: no window of the program there"), std::string::npos) << err;
}

TEST_F(ScriptedProgram, WithoutStylusTapsReachNothing) {
  std::string err;
  ASSERT_EQ(Run("tap 110 220\nkey A\nexpect pixel 110 220 FFFFFF\nquit\n", {"PENWICK_TOUCH=0"},
                nullptr, &err),
            0);
  std::vector<Logged> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].name, "WM_KEYDOWN");
  EXPECT_NE(err.find("line 1: the device has no stylus"), std::string::npos) << err;
}

// A file wait holds the script until the file is there, gone or filled, whatever the time it
// takes; one whose file never comes ends the program saying so.
TEST_F(ScriptedProgram, FileWaitsHoldTheScriptUntilTheFileIsAsAsked) {
  const std::string mark = folder_.Native("mark");
  const std::string script = "type a\nwait file " + mark + "\ntype b\nwait filled " + mark + "\ntype c\nwait gone " +
                             mark + "\ntype d\nquit\n";
  int status = -9;
  std::string err;
  std::thread running([&] { status = Run(script, {}, nullptr, &err); });
  // Each step of the test waits for the character before the wait, then checks that the one
  // after it has not come, and only then does what the script waits for.
  auto chars = [&] {
    std::string typed;
    for (const Logged& entry : Log()) {
      if (entry.name == "WM_CHAR") typed += static_cast<char>(entry.wparam);
    }
    return typed;
  };
  auto await_chars = [&](const std::string& want) {
    for (int waited = 0; waited < 60000; waited += 10) {
      if (chars() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  bool a = await_chars("a");
  std::ofstream(mark).close();  // there, but empty
  bool b = a && await_chars("ab");
  std::ofstream(mark) << "x";
  bool c = b && await_chars("abc");
  std::filesystem::remove(mark);
  running.join();
  EXPECT_TRUE(a && b && c) << chars();
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(chars(), "abcd");
  EXPECT_EQ(Run("type a\nwait file within 50 " + mark + "\ntype b\nquit\n", {}, nullptr, &err), 3);
  EXPECT_NE(err.find("input script line 2: the file " + mark + " never appeared after 50 ms"), std::string::npos)
      << err;
  EXPECT_EQ(chars(), "a");
}

TEST_F(ScriptedProgram, FailedCheckOrBadScriptEndsTheProgramSayingWhy) {
  std::string err;
  EXPECT_EQ(Run("tap 110 220\nexpect pixel 110 220 00FF00\nquit\n", {}, nullptr, &err), 3);
  EXPECT_NE(err.find("input script line 2: pixel 110 220 is FF0000, not 00FF00"),
            std::string::npos)
      << err;
  EXPECT_EQ(Run("tap 110 220\nfly away\n", {}, nullptr, &err), 2);
  EXPECT_NE(err.find("line 2: unknown command \"fly\""), std::string::npos) << err;
  EXPECT_TRUE(Log().empty());  // refused before anything was played
  EXPECT_EQ(Run("expect window Nothing Like It\n", {}, nullptr, &err), 3);
  EXPECT_NE(err.find("line 1: no such window"), std::string::npos) << err;
}

}  // namespace
