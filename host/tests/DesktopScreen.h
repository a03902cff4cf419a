// A program's window on a test's Xvfb display, driven with xdotool and read back with
// ImageMagick's import: keys sent to it, and waits for what a step shows, on the screen (other
// pixels, the same in two screenshots in a row) or on disk, never for a time.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace desktoptest {

// Polls the test every 50 ms until it holds, for at most the limit; whether it held.
inline bool WaitUntil(const std::function<bool()>& test, int limit_ms = 20000) {
  for (int waited = 0; waited < limit_ms; waited += 50) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return test();
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DesktopScreen {
 public:
  // display ":N"; scratch: a folder of the test's for the screenshots.
  DesktopScreen(std::string display, std::string scratch) : display_(std::move(display)), scratch_(std::move(scratch)) {}

  // Waits for the visible window whose name is the title (a regular expression) and keeps its id.
  bool FindWindow(const std::string& title) {
    const std::string list = scratch_ + "/window.txt";
    if (std::system(X("timeout 20 xdotool search --sync --onlyvisible --name '" + title + "' >'" + list + "'").c_str()) != 0)
      return false;
    window_ = FileBytes(list);
    window_ = window_.substr(0, window_.find('\n'));
    return !window_.empty() && WaitUntil([&] { return !Pixels().empty(); });
  }
  // The keyboard goes to the window: a click on its top strip (the task bar, which takes no tap).
  bool Focus() { return Run("xdotool mousemove --window " + window_ + " 240 12 click 1"); }
  bool Keys(const std::string& keys) { return Run("xdotool key --delay 120 " + keys); }

  // The window's pixels (raw, so that equal screens give equal bytes); empty when import fails.
  std::string Pixels() {
    const std::string file = scratch_ + "/screen.rgb";
    if (!Run("import -window " + window_ + " 'rgb:" + file + "' 2>/dev/null")) return "";
    return FileBytes(file);
  }
  // Waits until the window shows other pixels than before, the same in two screenshots in a
  // row (a box passing over the screen on its way is not the result); those pixels or empty.
  std::string ChangedFrom(const std::string& before) {
    std::string now, last;
    bool changed = WaitUntil([&] {
      last = now;
      now = Pixels();
      return !now.empty() && now != before && now == last;
    });
    return changed ? now : "";
  }
  // Waits until two screenshots in a row are equal (the screen has settled); those pixels.
  std::string Settled() { return ChangedFrom(""); }
  // The window as a PNG, to be looked at.
  bool Shot(const std::string& png) { return Run("import -window " + window_ + " '" + png + "' 2>/dev/null"); }

  const std::string& window() const { return window_; }

 private:
  std::string X(const std::string& command) const { return "DISPLAY=" + display_ + " " + command; }
  bool Run(const std::string& command) const { return std::system(X(command).c_str()) == 0; }

  std::string display_, scratch_, window_;
};

// The attachments of the one mail in an outbox folder, as host/tests/data/eml_oracle.py reads
// the message: name and bytes each. Empty unless the folder holds exactly one .eml.
inline std::vector<std::pair<std::string, std::string>> OutboxAttachments(const std::string& outbox,
                                                                          const std::string& source_dir) {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::filesystem::path> messages;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(outbox, ignored))
    if (entry.path().extension() == ".eml") messages.push_back(entry.path());
  if (messages.size() != 1) return out;
  const std::string listing = messages[0].string() + ".txt";
  const std::string command = "/usr/bin/python3 '" + source_dir + "/host/tests/data/eml_oracle.py' '" +
                              messages[0].string() + "' >'" + listing + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return out;
  auto unhex = [](const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  };
  std::istringstream lines(FileBytes(listing));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ATTACHMENT ", 0) != 0) continue;
    std::istringstream words(line.substr(11));
    std::string name, bytes;
    words >> name >> bytes;
    out.emplace_back(unhex(name), unhex(bytes));
  }
  return out;
}

}  // namespace desktoptest
