// The input script's language: one command a line, words separated by blanks, # comments.
#include <charconv>
#include <cstring>

#include "host/script/InputScript.h"

namespace host {
namespace {

constexpr int kMaxCoordinate = 32767;
constexpr int kMaxMs = 600000;      // ten minutes
constexpr int kMaxDragMoves = 1000;
constexpr size_t kMaxSteps = 100000;
constexpr size_t kMaxLine = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words are views into line, without copies, so the text behind line must outlive them. A run
// of blanks counts as one separator, and blanks at the end give no empty word.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// What follows the first word and one blank, as written.
std::string_view Rest(std::string_view line) {
  // Skips the blanks before the first word, the word and a single blank. Further blanks belong to
  // the text: "type  hi" with two blanks gives " hi". A line of one word gives an empty view.
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  if (i < line.size()) ++i;
  return line.substr(i);
}

// Reads a whole word as a decimal number, or as hexadecimal after 0x: "0x1F" gives 31. The word
// must be used up to its end, so "12px" fails, as does a bare "0x". value is written only on
// success.
bool Number(std::string_view word, int low, int high, int* value) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  long parsed = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), parsed, base);
  if (ec != std::errc() || end != word.data() + word.size() || parsed < low || parsed > high) {
    return false;
  }
  *value = static_cast<int>(parsed);
  return true;
}

// Strict UTF-8 to UTF-16: no overlong forms, no surrogates, nothing above U+10FFFF.
bool Utf8ToUtf16(std::string_view text, std::u16string* out) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code;
    size_t length;
    if (c < 0x80) { code = c; length = 1; }
    else if ((c & 0xE0) == 0xC0) { code = c & 0x1F; length = 2; }
    else if ((c & 0xF0) == 0xE0) { code = c & 0x0F; length = 3; }
    else if ((c & 0xF8) == 0xF0) { code = c & 0x07; length = 4; }
    else return false;
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The least code for each length, indexed by length; a smaller one is an overlong form. The
    // bytes C0 80 decode to 0, which is below 0x80, and are refused.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    if (code >= 0x10000) {
      // Above 0xFFFF the code takes two units. U+1F600 leaves 0xF600: its upper ten bits, 0x3D,
      // give 0xD83D and its lower ten, 0x200, give 0xDE00.
      code -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return true;
}

// "Shift+A": keys pressed in this order.
bool Combination(std::string_view word, std::vector<const DeviceKey*>* keys, std::string* bad) {
  keys->clear();
  while (true) {
    // Searching from the second character also lets a plus end a combination: "Shift++" splits at
    // index 5 into "Shift" and "+", and each is then looked up.
    size_t plus = word.find('+', 1);  // a lone "+" is no key name, so never a separator first
    std::string_view name = word.substr(0, plus);
    const DeviceKey* key = FindDeviceKey(name);
    if (key == nullptr) {
      *bad = std::string(name);
      return false;
    }
    keys->push_back(key);
    if (plus == std::string_view::npos) return true;
    word.remove_prefix(plus + 1);
  }
}

struct NamedId {
  const char* name;
  UINT id;
};
// The platform's answers of message boxes and dialogs.
constexpr NamedId kAnswers[] = {{"ok", 1},    {"cancel", 2}, {"abort", 3}, {"retry", 4},
                                {"ignore", 5}, {"yes", 6},    {"no", 7}};

// Compares without regard to case, but lowers only a, so b must be given in lower case, as the
// commands and kAnswers are. Only ASCII letters are folded.
bool SameWord(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// One line into a step; false with the reason in error.
bool ParseLine(std::string_view line, ScriptStep* step, std::string* error) {
  // The line must hold at least one word, since w[0] is read unchecked; ParseInputScript skips
  // blank lines before it calls this.
  std::vector<std::string_view> w = Words(line);
  std::string_view command = w[0];
  size_t args = w.size() - 1;
  // Checks the argument count and words the error. A count check has to come before point and
  // one_key, which index w without testing that the word exists.
  auto need = [&](size_t low, size_t high) {
    if (args >= low && args <= high) return true;
    std::string range = low == high ? std::to_string(low)
                                    : std::to_string(low) + " to " + std::to_string(high);
    *error = "\"" + std::string(command) + "\" takes " + range + " argument" +
             (high == 1 ? "" : "s");
    return false;
  };
  auto point = [&](size_t at, int* x, int* y) {
    if (Number(w[at], -kMaxCoordinate, kMaxCoordinate, x) &&
        Number(w[at + 1], -kMaxCoordinate, kMaxCoordinate, y)) {
      return true;
    }
    *error = "bad point \"" + std::string(w[at]) + " " + std::string(w[at + 1]) + "\"";
    return false;
  };
  // Combination splits the word as it does for "key", so that "Shift+A" can be told from an
  // unknown name and gets its own message.
  auto one_key = [&](size_t at) {
    std::vector<const DeviceKey*> keys;
    std::string bad;
    if (!Combination(w[at], &keys, &bad) || keys.size() != 1) {
      *error = keys.size() > 1 ? "one key, not a combination" : "no key named \"" + bad + "\"";
      return false;
    }
    step->combos.push_back(keys);
    return true;
  };
  if (SameWord(command, "key")) {
    step->op = ScriptOp::kKeys;
    if (args == 0) return need(1, 1000);
    for (size_t i = 1; i < w.size(); ++i) {
      std::vector<const DeviceKey*> keys;
      std::string bad;
      if (!Combination(w[i], &keys, &bad)) {
        *error = "no key named \"" + bad + "\"";
        return false;
      }
      step->combos.push_back(keys);
    }
    return true;
  }
  if (SameWord(command, "down") || SameWord(command, "up")) {
    step->op = SameWord(command, "down") ? ScriptOp::kDown : ScriptOp::kUp;
    return need(1, 1) && one_key(1);
  }
  if (SameWord(command, "hold")) {
    step->op = ScriptOp::kHold;
    if (!need(2, 2) || !one_key(1)) return false;
    if (!Number(w[2], 1, kMaxMs, &step->count)) {
      *error = "bad duration \"" + std::string(w[2]) + "\"";
      return false;
    }
    return true;
  }
  if (SameWord(command, "softkey")) {
    // A soft key becomes an ordinary key press of one combination, so it needs no op of its own.
    step->op = ScriptOp::kKeys;
    int which = 0;
    if (!need(1, 1)) return false;
    if (!Number(w[1], 1, 2, &which)) {
      *error = "the soft keys are 1 and 2";
      return false;
    }
    step->combos.push_back({FindDeviceKey(which == 1 ? "SoftKey1" : "SoftKey2")});
    return true;
  }
  if (SameWord(command, "type")) {
    step->op = ScriptOp::kType;
    if (!Utf8ToUtf16(Rest(line), &step->text)) {
      *error = "the text is not UTF-8";
      return false;
    }
    if (step->text.empty()) {
      *error = "nothing to type";
      return false;
    }
    return true;
  }
  if (SameWord(command, "compose")) {
    step->op = ScriptOp::kCompose;
    if (w.size() < 2 || !(SameWord(w[1], "start") || SameWord(w[1], "text") || SameWord(w[1], "end"))) {
      *error = "compose start, compose text TEXT or compose end [TEXT]";
      return false;
    }
    // count tells the three forms apart: 0 for start, 1 for text, 2 for end.
    step->count = SameWord(w[1], "start") ? 0 : SameWord(w[1], "text") ? 1 : 2;
    const std::string_view rest = Rest(line);
    const size_t space = rest.find(' ');
    if (!Utf8ToUtf16(space == std::string_view::npos ? std::string_view() : rest.substr(space + 1), &step->text)) {
      *error = "the text is not UTF-8";
      return false;
    }
    return true;
  }
  if (SameWord(command, "tap")) {
    step->op = ScriptOp::kTap;
    return need(2, 2) && point(1, &step->x1, &step->y1);
  }
  if (SameWord(command, "drag")) {
    step->op = ScriptOp::kDrag;
    if (!need(4, 5) || !point(1, &step->x1, &step->y1) || !point(3, &step->x2, &step->y2)) {
      return false;
    }
    // Four moves, unless the optional fifth argument gives another number from 1 to 1000.
    step->count = 4;
    if (args == 5 && !Number(w[5], 1, kMaxDragMoves, &step->count)) {
      *error = "bad number of moves \"" + std::string(w[5]) + "\"";
      return false;
    }
    return true;
  }
  if (SameWord(command, "pen")) {
    if (!need(3, 3)) return false;
    if (SameWord(w[1], "down")) step->op = ScriptOp::kPenDown;
    else if (SameWord(w[1], "move")) step->op = ScriptOp::kPenMove;
    else if (SameWord(w[1], "up")) step->op = ScriptOp::kPenUp;
    else {
      *error = "pen down, pen move or pen up";
      return false;
    }
    return point(2, &step->x1, &step->y1);
  }
  if (SameWord(command, "answer") || SameWord(command, "command")) {
    step->op = SameWord(command, "answer") ? ScriptOp::kAnswer : ScriptOp::kCommand;
    if (!need(1, 1)) return false;
    int id = 0;
    for (const NamedId& named : kAnswers) {
      // Names count for "answer" only: "answer yes" gives id 6, while "command yes" goes on to
      // Number and fails. Both commands accept a number from 0 to 65535.
      if (step->op == ScriptOp::kAnswer && SameWord(w[1], named.name)) {
        step->id = named.id;
        return true;
      }
    }
    if (!Number(w[1], 0, 0xFFFF, &id)) {
      *error = "bad id \"" + std::string(w[1]) + "\"";
      return false;
    }
    step->id = static_cast<UINT>(id);
    return true;
  }
  if (SameWord(command, "device")) {
    if (!need(1, 1)) return false;
    if (SameWord(w[1], "card-removed")) step->op = ScriptOp::kCardRemoved;
    else if (SameWord(w[1], "hibernate")) step->op = ScriptOp::kHibernate;
    else if (SameWord(w[1], "low-memory")) step->op = ScriptOp::kLowMemory;
    else {
      *error = "device events are card-removed, hibernate and low-memory";
      return false;
    }
    return true;
  }
  if (SameWord(command, "idle") || SameWord(command, "quit")) {
    step->op = SameWord(command, "idle") ? ScriptOp::kIdle : ScriptOp::kQuit;
    return need(0, 0);
  }
  // This form must be tested before the plain "wait" below, which would try to read "file" as a
  // duration.
  if (SameWord(command, "wait") && args >= 1 &&
      (SameWord(w[1], "file") || SameWord(w[1], "gone") || SameWord(w[1], "filled"))) {
    step->op = ScriptOp::kWaitFile;
    step->file = SameWord(w[1], "file")   ? FileWait::kPresent
                 : SameWord(w[1], "gone") ? FileWait::kAbsent
                                          : FileWait::kFilled;
    step->count = kFileWaitMs;
    std::string_view rest = Rest(Rest(line));
    // An optional limit replaces the default in count. The word is taken as the keyword whenever
    // it stands third, so a path that begins with the word "within" needs a limit before it.
    if (args >= 2 && SameWord(w[2], "within")) {
      if (args < 3 || !Number(w[3], 1, kMaxMs, &step->count)) {
        *error = "bad duration after \"within\"";
        return false;
      }
      // For "wait file within 500 my log.txt" rest is "within 500 my log.txt"; dropping two more
      // words leaves the path "my log.txt", with count already 500.
      rest = Rest(Rest(rest));
    }
    step->path = std::string(rest);
    if (step->path.empty()) {
      *error = "wait " + std::string(w[1]) + " needs a file";
      return false;
    }
    return true;
  }
  if (SameWord(command, "wait")) {
    step->op = ScriptOp::kWait;
    if (!need(1, 1)) return false;
    if (!Number(w[1], 0, kMaxMs, &step->count)) {
      *error = "bad duration \"" + std::string(w[1]) + "\"";
      return false;
    }
    return true;
  }
  if (SameWord(command, "snapshot")) {
    step->op = ScriptOp::kSnapshot;
    // The path is the rest of the line as written, so a file name may hold blanks.
    step->path = std::string(Rest(line));
    if (step->path.empty()) {
      *error = "snapshot needs a file";
      return false;
    }
    return true;
  }
  if (SameWord(command, "expect")) {
    if (args >= 1 && SameWord(w[1], "pixel")) {
      step->op = ScriptOp::kExpectPixel;
      if (args != 4) {
        *error = "expect pixel X Y RRGGBB";
        return false;
      }
      if (!point(2, &step->x1, &step->y1)) return false;
      std::string_view hex = w[4];
      if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
      unsigned value = 0;
      auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
      // Exactly six digits, so the value holds red, green and blue from the high byte down:
      // "#FF8000" gives 0xFF8000. The end test refuses "0xFF00", where reading stops at the x.
      if (hex.size() != 6 || ec != std::errc() || end != hex.data() + hex.size()) {
        *error = "bad colour \"" + std::string(w[4]) + "\" (RRGGBB)";
        return false;
      }
      step->color = value;
      return true;
    }
    if (args >= 1 && SameWord(w[1], "window")) {
      step->op = ScriptOp::kExpectWindow;
      // The title is what follows the two words, blanks included, and an empty one is refused.
      if (!Utf8ToUtf16(Rest(Rest(line)), &step->text) || step->text.empty()) {
        *error = "expect window TITLE (UTF-8)";
        return false;
      }
      return true;
    }
    *error = "expect pixel or expect window";
    return false;
  }
  *error = "unknown command \"" + std::string(command) + "\"";
  return false;
}

}  // namespace

// Parses the whole script or nothing: the first bad line stops the work, empties steps and puts
// its number in error. On success error is left as it was.
bool ParseInputScript(std::string_view text, std::vector<ScriptStep>* steps, std::string* error) {
  steps->clear();
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline takes the rest; after a final newline nothing is left, so no
    // extra empty line is counted.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank lines and comments count too, so the number matches what an editor shows.
    ++number;
    // Accepts scripts with CRLF line ends; the carriage return would otherwise become part of the
    // last word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string reason;
    // Length and NUL are tested before comments are skipped, so these rules hold for comment lines
    // too.
    if (line.size() > kMaxLine) {
      reason = "line too long";
    } else if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
      reason = "a NUL character";
    } else {
      std::vector<std::string_view> words = Words(line);
      if (words.empty() || words[0][0] == '#') continue;
      if (steps->size() >= kMaxSteps) {
        reason = "too many lines";
      } else {
        ScriptStep step;
        step.line = number;
        if (ParseLine(line, &step, &reason)) {
          steps->push_back(std::move(step));
          continue;
        }
      }
    }
    *error = "line " + std::to_string(number) + ": " + reason;
    steps->clear();
    return false;
  }
  return true;
}

}  // namespace host
