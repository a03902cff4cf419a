// The input script (PENWICK_INPUT=FILE): events and checks, one a line, played into the
// program's queue while it runs.  docs/input-script.md describes the language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/DeviceInput.h"

namespace host {

enum class ScriptOp {
  kKeys,      // key COMBO...: press and release each combination in turn
  kDown,      // down KEY
  kUp,        // up KEY
  kHold,      // hold KEY MS: press, auto-repeat, release after MS
  kType,      // type TEXT
  kCompose,   // compose start, compose text TEXT, compose end [TEXT]: the input method
  kTap,       // tap X Y
  kDrag,      // drag X1 Y1 X2 Y2 [STEPS]
  kPenDown,   // pen down X Y
  kPenMove,   // pen move X Y
  kPenUp,     // pen up X Y
  kAnswer,    // answer ID: the front window's control ID clicked
  kCommand,   // command ID: WM_COMMAND ID to the front window
  kCardRemoved,
  kHibernate,
  kLowMemory,
  kIdle,
  kWait,      // wait MS
  kWaitFile,  // wait file|gone|filled [within MS] PATH: until the file is there, gone, not empty
  kSnapshot,  // snapshot FILE
  kExpectPixel,
  kExpectWindow,
  kQuit,
};

// What a file wait waits for.
enum class FileWait { kPresent, kAbsent, kFilled };

// How long a file wait lasts unless the line says (within MS).
constexpr int kFileWaitMs = 60000;

struct ScriptStep {
  ScriptOp op = ScriptOp::kIdle;
  int line = 0;
  // kKeys: the combinations; kDown, kUp, kHold: one combination of one key.
  std::vector<std::vector<const DeviceKey*>> combos;
  std::u16string text;  // kType; kExpectWindow: the title
  std::string path;     // kSnapshot, kWaitFile
  FileWait file = FileWait::kPresent;  // kWaitFile
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int count = 0;        // kHold, kWait, kWaitFile: milliseconds; kDrag: moves between the ends
  UINT id = 0;          // kAnswer, kCommand
  uint32_t color = 0;   // kExpectPixel: 0xRRGGBB
};

// Parses a whole script.  False with "line N: what is wrong" in error for the first bad line.
bool ParseInputScript(std::string_view text, std::vector<ScriptStep>* steps, std::string* error);

// The device's auto-repeat of a held key: the first repeat after this delay, then at this rate.
constexpr int kRepeatDelayMs = 500;
constexpr int kRepeatIntervalMs = 100;

// Plays a parsed script: Idle runs, whenever the program is idle, the next lines, stopping after
// each line that gave the program something to do.  It answers how long the loop may wait
// before it wants to run again (-1: no limit; 0: at once).  A check that fails ends the
// program with exit status 3 after saying why on stderr.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}
  int Idle();
  bool Finished() const { return next_ >= steps_.size(); }

 private:
  // Runs one step; true when it gave the program something to do.
  bool Run(const ScriptStep& step);
  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  uint64_t resume_at_ = 0;  // a wait or a held key: nothing runs before this time
  uint64_t file_wait_ends_ = 0;  // the file wait in progress gives up at this time (0: none)
};

}  // namespace host
