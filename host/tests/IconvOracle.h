// iconv itself as the oracle of code-page tests: what it makes of a text, character by character.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

namespace iconv_oracle {

// The bytes of text in an iconv encoding, or nothing when a character has no encoding there.
inline std::optional<std::string> Encode(const char* encoding, const std::u16string& text) {
  iconv_t cd = iconv_open(encoding, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(text.size() * 4 + 16, '\0');
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  size_t in_left = text.size() * 2;
  char* o = out.data();
  size_t out_left = out.size();
  size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

inline std::optional<std::u16string> Decode(const char* encoding, const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-16LE", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::u16string out(bytes.size() + 16, u'\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* o = reinterpret_cast<char*>(out.data());
  size_t out_left = out.size() * 2;
  size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left / 2);
  return out;
}

// Each character (a surrogate pair being one) encoded on its own, fallback for the ones the
// encoding lacks: what a conversion with a default character should give.
inline std::string EncodeOrDefault(const char* encoding, const std::u16string& text,
                                   const std::string& fallback = "?") {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
    std::optional<std::string> bytes = Encode(encoding, text.substr(i, n));
    out += bytes ? *bytes : fallback;
    i += n - 1;
  }
  return out;
}

}  // namespace iconv_oracle
