#include "word/model/DRtfWriter.h"

#include <algorithm>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"

namespace word {

namespace {

constexpr uint32_t kAutomaticColour = 0x7FFF7FFF;

std::string Number(const char* word, int64_t value) {
  return std::string(word) + std::to_string(value);
}

// A name as it stands in the font table: Windows-1252, the table's delimiters escaped.
std::string FontName(const std::u16string& name) {
  std::string out;
  for (char16_t c : name) {
    const uint8_t b = UnicodeToAnsi(c, kVStringWindows1252);
    if (c < 32 || c == ';' || c == '{' || c == '}' || c == '\\') continue;
    if (b >= 0x80) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\'";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

QRESULT DRtfWriter::Begin(VFile* output, IModel* model) {
  if (output == nullptr) return generalErrInvalidParameter;
  output_ = output;
  model_ = model;
  colours_.assign(1, kAutomaticColour);
  fonts_.clear();
  return output_->SeekTo(0);
}

QRESULT DRtfWriter::Put(const std::string& bytes) {
  if (output_ == nullptr) return generalErrNotInitialized;
  if (bytes.empty()) return kOk;
  return output_->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), nullptr);
}

QRESULT DRtfWriter::OpenGroup() { return Put("{"); }
QRESULT DRtfWriter::CloseGroup() { return Put("}"); }

uint32_t DRtfWriter::ColourIndex(uint32_t colour) {
  auto at = std::find(colours_.begin(), colours_.end(), colour);
  if (at != colours_.end()) return static_cast<uint32_t>(at - colours_.begin());
  colours_.push_back(colour);
  return static_cast<uint32_t>(colours_.size() - 1);
}

uint32_t DRtfWriter::FontIndex(const std::u16string& name) {
  auto at = std::find(fonts_.begin(), fonts_.end(), name);
  if (at != fonts_.end()) return static_cast<uint32_t>(at - fonts_.begin());
  fonts_.push_back(name);
  return static_cast<uint32_t>(fonts_.size() - 1);
}

QRESULT DRtfWriter::WriteParagraphProperties(const DParaFormat& format) {
  static const char* const kAlignments[] = {"\\ql", "\\qc", "\\qr", "\\qj", "\\qj"};
  std::string words = "\\pard";
  words += kAlignments[std::min<uint32_t>(format.alignment_, 4)];
  words += Number("\\li", format.left_indent_);
  words += Number("\\ri", format.right_indent_);
  const int64_t first = format.hanging_ != 0 ? -int64_t{format.hanging_} : int64_t{format.first_line_};
  words += Number("\\fi", first);
  words += Number("\\sb", format.space_before_);
  words += Number("\\sa", format.space_after_);
  uint32_t spacing = 0;
  uint8_t exact = 0;
  uint8_t at_least = 0;
  format.GetLineSpacing(&spacing, &exact, &at_least);
  if (exact) {
    words += Number("\\sl-", spacing) + "\\simult0";
  } else if (at_least) {
    words += Number("\\sl", spacing) + "\\simult0";
  } else {
    words += Number("\\sl", spacing) + "\\simult1";
  }
  return Put(words + " ");
}

QRESULT DRtfWriter::WriteCharacterProperties(const DCharFormat& format) {
  std::string words = "\\plain";
  const WCHAR* name = format.font_name_.GetWide();
  if (name != nullptr && format.font_name_.GetLength() != 0) {
    words += Number("\\f", FontIndex(std::u16string(name, format.font_name_.GetLength())));
  }
  if (format.size_ != 0) words += Number("\\fs", format.size_);
  if (format.bold_) words += "\\b";
  if (format.italic_) words += "\\i";
  if (format.underline_) words += "\\ul";
  if (format.strike_) words += "\\strike";
  if (format.double_strike_) words += "\\strikedl";
  if (format.small_caps_) words += "\\scaps";
  if (format.all_caps_) words += "\\caps";
  if (format.vertical_ == 1) words += "\\up6";
  if (format.vertical_ == 2) words += "\\dn6";
  if (format.colour_ != 0) words += Number("\\cf", ColourIndex(format.colour_));
  const uint32_t background = format.GetEffectiveBackground();
  if (background != kNoHighlight && background != 0xFFFFFF) {
    words += Number("\\cb", ColourIndex(background));
  }
  return Put(words + " ");
}

QRESULT DRtfWriter::WriteGroupText(const VString& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "{";
  const uint32_t length = text.GetLength();
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t c = text.GetCharAt(i);
    if (c == 13) {
      out += "\\par ";
    } else if (c == 9) {
      out += "\\tab ";
    } else if (c == 11) {
      out += "\\line ";
    } else if (c == 12) {
      out += "\\page ";
    } else if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32) {
      out += "\\'";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c < 128) {
      out += static_cast<char>(c);
    } else {
      const uint8_t b = UnicodeToAnsi(c, kVStringWindows1252);
      if (AnsiToUnicode(b, kVStringWindows1252) == c) {
        out += "\\'";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      } else {
        // Signed 16-bit as RTF counts it, with "?" for readers that skip it.
        out += Number("\\u", static_cast<int16_t>(c)) + "?";
      }
    }
  }
  out += "}";
  return Put(out);
}

QRESULT DRtfWriter::WriteHeader() {
  if (output_ == nullptr) return generalErrNotInitialized;
  std::string header = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  for (size_t i = 0; i < fonts_.size(); ++i) {
    header += Number("{\\f", static_cast<int64_t>(i)) + " " + FontName(fonts_[i]) + ";}";
  }
  header += "}{\\colortbl;";
  for (size_t i = 1; i < colours_.size(); ++i) {
    const uint32_t c = colours_[i];
    header += Number("\\red", (c >> 16) & 0xFF) + Number("\\green", (c >> 8) & 0xFF) +
              Number("\\blue", c & 0xFF) + ";";
  }
  header += "}";
  uint32_t size = 0;
  QRESULT result = output_->GetSize(&size);
  if (result == kOk) result = output_->SeekTo(size);
  if (result == kOk) result = Put("}");
  if (result == kOk) result = output_->SeekTo(0);
  if (result == kOk) {
    result = output_->InsertBytes(header.data(), static_cast<uint32_t>(header.size()));
  }
  return result;
}

}  // namespace word
