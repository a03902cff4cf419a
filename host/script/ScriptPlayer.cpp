// Plays an input script into the program: each line when the program is idle.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/graphics/GdiObjects.h"
#include "host/input/InputRouting.h"
#include "host/script/InputScript.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// Plays the parsed steps into the program, one group of events at a time. Idle is called when the
// program's loop has nothing to do; it hands steps to Run, which sends keys, pen events or
// messages or checks the screen, and stops after a step that gave the program work so that its
// effects are handled first. A wait or a held key sets resume_at_, before which Idle plays
// nothing, while a file wait keeps next_ in place and is polled. A failed check ends the process
// with status 3; a pen event that reaches no window only warns.
[[noreturn]] void Fail(const ScriptStep& step, const std::string& why) {
  std::fprintf(stderr, "input script line %d: %s\n", step.line, why.c_str());
  // _exit skips the usual flushing of stdio streams, so whatever the program has printed so far is
  // written out here.
  std::fflush(nullptr);
  _exit(3);
}

void Warn(const ScriptStep& step, const char* why) {
  std::fprintf(stderr, "input script line %d: %s\n", step.line, why);
}

std::string Hex(uint32_t rgb) {
  // Six digits and the terminating null fit because the mask drops the top byte.
  char text[8];
  std::snprintf(text, sizeof(text), "%06X", rgb & 0xFFFFFF);
  return text;
}

void Press(const std::vector<const DeviceKey*>& combo, DWORD time) {
  for (const DeviceKey* key : combo) SendKey(*key, true, time);
  // Released in reverse order, so in Ctrl+Shift+A the A goes up while both modifiers are still
  // down.
  for (auto it = combo.rbegin(); it != combo.rend(); ++it) SendKey(**it, false, time);
}

void Type(const std::u16string& text, DWORD time) {
  const DeviceKey* shift_key = FindDeviceKey("Shift");
  for (char16_t c : text) {
    bool shift = false;
    const DeviceKey* key = KeyForCharacter(c, &shift);
    // A character that no key of the device produces is sent as a character, without key events.
    if (key == nullptr) {
      SendCharacter(c, time);
      continue;
    }
    // Shift as the character needs it, whatever a script holds down.
    bool held = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (shift != held) SendKey(*shift_key, shift, time);
    SendKey(*key, true, time);
    SendKey(*key, false, time);
    // Puts Shift back as the script left it. With Shift held by a down line, typing "a" sends
    // Shift up, a down, a up, Shift down.
    if (shift != held) SendKey(*shift_key, held, time);
  }
}

bool Pen(const ScriptStep& step, PenAction action, int x, int y, DWORD time) {
  if (SendPen(action, x, y, time)) return true;
  Warn(step, HasStylus() ? "no window of the program there" : "the device has no stylus");
  return false;
}

// Every top-level window of this process gets the message, posted.
bool Broadcast(UINT message, WPARAM wparam) {
  return PostMessageW(HWND_BROADCAST, message, wparam, 0) != FALSE;
}

bool FileIsAsWanted(const ScriptStep& step) {
  struct stat info;
  // A failing stat counts as absent whatever the reason; a folder at the path counts as present.
  bool there = stat(step.path.c_str(), &info) == 0;
  switch (step.file) {
    case FileWait::kPresent: return there;
    case FileWait::kAbsent: return !there;
    case FileWait::kFilled: return there && info.st_size > 0;
  }
  return false;
}

std::string WaitFailure(const ScriptStep& step) {
  const char* what = step.file == FileWait::kAbsent   ? " is still there"
                     : step.file == FileWait::kFilled ? " is still absent or empty"
                                                      : " never appeared";
  return "the file " + step.path + what + " after " + std::to_string(step.count) + " ms";
}

}  // namespace

int ScriptPlayer::Idle() {
  uint64_t now = MonotonicMs();
  // Called before a wait is over, it plays nothing and answers the time left, cut to what an int
  // can hold.
  if (resume_at_ > now) return static_cast<int>(std::min<uint64_t>(resume_at_ - now, 0x7FFFFFFF));
  while (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_];
    if (step.op == ScriptOp::kWaitFile) {
      // Looked at again every few milliseconds until the file is as the line wants it.
      constexpr int kPollMs = 10;
      now = MonotonicMs();
      // The deadline is set at the first look only; later calls for the same line find it nonzero
      // and keep it.
      if (file_wait_ends_ == 0) file_wait_ends_ = now + static_cast<uint64_t>(step.count);
      if (!FileIsAsWanted(step)) {
        // The file is looked at before the clock, so one that turns up by the last poll still
        // passes, and a limit of 0 ms still gets one look.
        if (now >= file_wait_ends_) Fail(step, WaitFailure(step));
        // next_ has not moved, so the next call comes back to this same line.
        return kPollMs;
      }
      // Cleared so that the next file wait starts a deadline of its own.
      file_wait_ends_ = 0;
    }
    // Finished() therefore turns true once the last step is taken, even while its wait or held key
    // is still running.
    ++next_;
    if (Run(step)) {
      now = MonotonicMs();
      return resume_at_ > now ? static_cast<int>(std::min<uint64_t>(resume_at_ - now, 0x7FFFFFFF))
                              : 0;
    }
  }
  return -1;
}

bool ScriptPlayer::Run(const ScriptStep& step) {
  uint64_t now = MonotonicMs();
  // One time stamp serves the events sent directly by this step; only the low 32 bits are kept.
  DWORD time = static_cast<DWORD>(now);
  switch (step.op) {
    case ScriptOp::kKeys:
      for (const auto& combo : step.combos) Press(combo, time);
      return true;
    case ScriptOp::kDown:
    case ScriptOp::kUp:
      SendKey(*step.combos[0][0], step.op == ScriptOp::kDown, time);
      return true;
    case ScriptOp::kHold: {
      const DeviceKey& key = *step.combos[0][0];
      SendKey(key, true, time);
      uint64_t release = now + static_cast<uint64_t>(step.count);
      // Repeats are scheduled, not slept through, so the program keeps running meanwhile. A hold
      // of 750 ms repeats at 500, 600 and 700 and releases at 750; one of 500 ms has no repeat.
      for (uint64_t at = now + kRepeatDelayMs; at < release; at += kRepeatIntervalMs) {
        ScheduleKey(key, true, at);
      }
      ScheduleKey(key, false, release);
      resume_at_ = release;
      return true;
    }
    case ScriptOp::kType:
      Type(step.text, time);
      return true;
    case ScriptOp::kCompose:
      // For this step count is the stage: 0 starts, 1 updates the text, anything else ends with
      // the text.
      if (step.count == 0) StartComposition();
      else if (step.count == 1) UpdateComposition(step.text);
      else EndComposition(step.text);
      return true;
    case ScriptOp::kTap: {
      bool down = Pen(step, PenAction::kDown, step.x1, step.y1, time);
      if (down) SendPen(PenAction::kUp, step.x1, step.y1, time);
      return down;
    }
    case ScriptOp::kDrag: {
      if (!Pen(step, PenAction::kDown, step.x1, step.y1, time)) return false;
      // Multiplying before dividing makes the last move land exactly on the end: x from 10 to 50
      // in 4 steps gives 20, 30, 40, 50. With a count of 0 the loop, and so the division, is
      // skipped.
      for (int i = 1; i <= step.count; ++i) {
        int x = step.x1 + (step.x2 - step.x1) * i / step.count;
        int y = step.y1 + (step.y2 - step.y1) * i / step.count;
        SendPen(PenAction::kMove, x, y, time);
      }
      SendPen(PenAction::kUp, step.x2, step.y2, time);
      return true;
    }
    case ScriptOp::kPenDown: return Pen(step, PenAction::kDown, step.x1, step.y1, time);
    case ScriptOp::kPenMove: return Pen(step, PenAction::kMove, step.x1, step.y1, time);
    case ScriptOp::kPenUp: return Pen(step, PenAction::kUp, step.x1, step.y1, time);
    case ScriptOp::kAnswer:
    case ScriptOp::kCommand: {
      HWND front = FrontWindow();
      if (front == nullptr) Fail(step, "no window to take the command");
      // An answer is the click of the front window's control with that id (BN_CLICKED, 0, in
      // the high word); a command is a menu's or soft key's (high word 0, no control).
      HWND control = step.op == ScriptOp::kAnswer ? FindChildWithId(front, step.id) : nullptr;
      PostMessageW(front, WM_COMMAND, step.id, reinterpret_cast<LPARAM>(control));
      return true;
    }
    case ScriptOp::kCardRemoved: return Broadcast(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE);
    case ScriptOp::kLowMemory:
      // Set before the message is posted, so the state is already low when a window handles it.
      SetMemoryLow(true);
      return Broadcast(WM_HIBERNATE, 0);
    case ScriptOp::kHibernate: return Broadcast(WM_HIBERNATE, 0);
    case ScriptOp::kIdle:
    // Idle has already seen the file as wanted before it calls Run, so nothing is left to do.
    case ScriptOp::kWaitFile: return false;
    case ScriptOp::kWait:
      resume_at_ = now + static_cast<uint64_t>(step.count);
      return true;
    case ScriptOp::kSnapshot:
      if (!WriteScreenPng(step.path)) Fail(step, "cannot write " + step.path);
      return false;
    case ScriptOp::kExpectPixel: {
      const Surface* screen = ScreenSurface();
      // Checked before the surface is read, since Get is given these coordinates as they are.
      if (step.x1 < 0 || step.y1 < 0 || step.x1 >= screen->width || step.y1 >= screen->height) {
        Fail(step, "the point is off the screen");
      }
      uint32_t have = ScreenPixelRgb(screen->Get(step.x1, step.y1));
      if (have != step.color) {
        Fail(step, "pixel " + std::to_string(step.x1) + " " + std::to_string(step.y1) + " is " +
                       Hex(have) + ", not " + Hex(step.color));
      }
      return false;
    }
    case ScriptOp::kExpectWindow: {
      HWND found = FindWindowW(nullptr, step.text.c_str());
      if (found == nullptr || !FindLocalWindow(found)) Fail(step, "no such window");
      return false;
    }
    case ScriptOp::kQuit: {
      HWND main = MainWindow();
      // With a main window the program closes by its own WM_CLOSE handling; without one the
      // message loop is told to end.
      if (main != nullptr) PostMessageW(main, WM_CLOSE, 0, 0);
      else PostQuitMessage(0);
      return true;
    }
  }
  return false;
}

}  // namespace host
