/*
 * Reduces document text and the output of outside converters to word counts that can be scored
 * against each other. Raw document text goes through Visible and then Words; a converter's output
 * is captured by RunTool, or read from a scratch file for wvText, decoded by FromUtf8 and split by
 * the same Words. Agreement then compares the two counts. Paths go into shell commands, so they
 * must pass through Quote first.
 */
#include "word/doc/tests/TextOracles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace word {
namespace doctest {
namespace oracles {

// Field instructions (between a field's begin and separator marks) dropped; optional hyphens
// and the anchors of pictures and drawn objects dropped, as they break no word; marks of
std::u16string Visible(const std::u16string& text) {
  std::u16string out;
  // One flag per open field, true until its separator. Text is hidden while any flag is true, so
  // the result of a field nested in another's instruction is dropped too. 0x13 "PAGE" 0x14 "7"
  // 0x15 leaves "7".
  std::vector<bool> in_instruction;
  for (char16_t c : text) {
    if (c == 0x13) {
      in_instruction.push_back(true);
      continue;
    }
    if (c == 0x14) {
      if (!in_instruction.empty()) in_instruction.back() = false;
      continue;
    }
    if (c == 0x15) {
      if (!in_instruction.empty()) in_instruction.pop_back();
      continue;
    }
    bool hidden = false;
    for (bool b : in_instruction) hidden = hidden || b;
    if (hidden) continue;
    if (c == 0x01 || c == 0x08 || c == 0x1F) continue;
    out.push_back(c < 0x20 ? u' ' : c);
  }
  return out;
}

std::map<std::u16string, int> Words(const std::u16string& text) {
  std::map<std::u16string, int> words;
  std::u16string word;
  auto flush = [&] {
    if (!word.empty()) ++words[word];
    word.clear();
  };
  for (char16_t c : text) {
    bool letter = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                  (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c < 0x2000 && c != 0xD7 && c != 0xF7) ||
                  c >= 0x3000;
    if (!letter) {
      flush();
      continue;
    }
    // Only A to Z are folded, so accented capitals keep their case and count as different words
    // from their small forms.
    word.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  }
  flush();
  return words;
}

std::u16string FromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    uint32_t c = b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three extra
    // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
    if (extra) c = b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
    i += 1 + extra;
    out.push_back(c < 0x10000 ? static_cast<char16_t>(c) : u'?');
  }
  return out;
}

std::string ToUtf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string WithoutPictureMarks(std::string text) {
  for (const char* mark : {"[pic]"}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.erase(at, std::strlen(mark));
    }
  }
  return text;
}

// Returns what the command prints, and an empty string if the pipe cannot be opened. The exit
// status is dropped, so a failed tool shows up only as missing text.
std::string RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) != 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

double Agreement(const std::map<std::u16string, int>& a, const std::map<std::u16string, int>& b) {
  int common = 0, total_a = 0, total_b = 0;
  for (const auto& [w, n] : a) {
    total_a += n;
    auto f = b.find(w);
    // Repeats count up to the smaller number. With {the 2, cat 1} against {the 1, cat 1, sat 1}, 2
    // words are common of 3, giving 0.667; two empty texts agree fully.
    if (f != b.end()) common += std::min(n, f->second);
  }
  for (const auto& [w, n] : b) total_b += n;
  int larger = std::max(total_a, total_b);
  return larger == 0 ? 1.0 : static_cast<double>(common) / larger;
}

std::string Quote(const std::string& path) {
  std::string q = "'";
  // A quote inside the path closes the string, adds an escaped quote and opens it again.
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}


std::string WvText(const std::string& path, const std::string& scratch_folder) {
  std::string out = (std::filesystem::path(scratch_folder) / "out.txt").string();
  RunTool("timeout 5 wvText " + Quote(path) + " " + Quote(out) + " > /dev/null 2>&1");
  std::ifstream in(out, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // The name is the same on each call, so a file left behind could be taken for the output of a
  // later run that wrote none.
  std::filesystem::remove(out);
  return text;
}

std::string Antiword(const std::string& path) {
  return WithoutPictureMarks(RunTool("antiword -m UTF-8.txt -w 0 " + Quote(path) + " 2>/dev/null"));
}

std::string Catdoc(const std::string& path) {
  return WithoutPictureMarks(RunTool("catdoc -d utf-8 -w " + Quote(path) + " 2>/dev/null"));
}

}  // namespace oracles
}  // namespace doctest
}  // namespace word
