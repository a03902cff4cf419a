/*
 * Writes the RTF body first and puts the header in front of it at the end, because the font and
 * colour tables are known only once the body has used them. Begin clears both lists; the property
 * writers then number each font and colour on first use, and WriteHeader turns the lists into
 * tables in that same order. So Begin comes first, WriteHeader comes once and last, and the output
 * cursor has to stay at the end of the body in between.
 */
#include "word/model/DRtfWriter.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/DSttbf.h"
#include "word/model/IModel.h"

namespace word {

namespace {

bool SameItem(uintptr_t a, uintptr_t b) { return a == b; }

// Index of the first item equal to value, or the count when none is.
uint32_t FindItem(DItemList* list, uintptr_t value, bool (*equal)(uintptr_t, uintptr_t)) {
  uint32_t index = 0;
  for (auto* node = list->Head(); node != nullptr; node = node->next, ++index) {
    if (equal(node->item, value)) return index;
  }
  return index;
}

// A value not yet listed is appended, and the count from before is then its index: a third
// distinct value gets 2. Numbers already written stay valid because items are only added until the
// next Begin.
QRESULT IndexOf(DItemList* list, uintptr_t value, uint32_t* index) {
  const uint32_t found = FindItem(list, value, SameItem);
  if (found == list->Count()) {
    QRESULT result = list->Append(value);
    if (result != kOk) return result;
  }
  if (index != nullptr) *index = found;
  return kOk;
}

// Text as Windows-1252 bytes for RTF, with "\", "{" and "}" escaped, bytes of 128 and above
// as "\'hh" and anything without a Windows-1252 code as "\uN?" (N the signed 16-bit unit).
void AppendEscaped(const VString& text, std::string* out) {
  for (uint32_t i = 0, n = text.GetLength(); i < n; ++i) {
    const uint32_t c = text.GetCharAt(i);
    const uint8_t byte = UnicodeToAnsi(c, kVStringWindows1252);
    // UnicodeToAnsi gives "_" for a character without a code, so "_" from anything else means the
    // Unicode form is needed. Units above 32767 come out negative: 65313 is written as -223.
    if (byte == '_' && c != '_') {
      *out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
    } else if (byte == '\\' || byte == '{' || byte == '}') {
      *out += '\\';
      *out += static_cast<char>(byte);
    } else if (byte >= 128) {
      // Readers take RTF as 7-bit text: an 8-bit byte as itself is dropped by some.
      static const char kHex[] = "0123456789abcdef";
      *out += "\\'";
      *out += kHex[byte >> 4];
      *out += kHex[byte & 15];
    } else if (byte >= 32) {
      *out += static_cast<char>(byte);
    }
  }
}

}  // namespace

// The colour is 0xRRGGBB, so 0xFF8000 gives "\red255\green128\blue0;". The buffer must hold 40
// bytes, the limit passed here; the longest entry takes 26 with its terminator.
void FormatRtfColour(uint32_t colour, char* buffer) {
  std::snprintf(buffer, 40, "\\red%u\\green%u\\blue%u;", (colour >> 16) & 0xFF,
                (colour >> 8) & 0xFF, colour & 0xFF);
}

DRtfWriter::DRtfWriter() = default;
DRtfWriter::~DRtfWriter() = default;

QRESULT DRtfWriter::Begin(VFile* output, IModel* source) {
  if (output == nullptr) return generalErrInvalidParameter;
  output_ = output;
  source_ = source;
  colours_.RemoveAll();
  fonts_.RemoveAll();
  QRESULT result = output_->SeekTo(0);
  // Font 0 takes the first place, so it is \f0, the font that \deff0 names and that
  // WriteCharacterProperties leaves out.
  if (result == kOk) result = fonts_.Append(0);
  return result;
}

QRESULT DRtfWriter::Write(const char* text) {
  if (output_ == nullptr) return generalErrNotInitialized;
  return output_->Write(static_cast<uint32_t>(std::strlen(text)), text, nullptr);
}

QRESULT DRtfWriter::WriteNumber(const char* word, int32_t value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%d", word, value);
  return Write(buffer);
}

QRESULT DRtfWriter::OpenGroup() { return Write("{"); }
QRESULT DRtfWriter::CloseGroup() { return Write("}"); }

QRESULT DRtfWriter::WriteParagraphProperties(const DParaFormat& format) {
  QRESULT result = Write("\\pard");
  if (result != kOk) return result;
  switch (format.alignment_) {
    case 1: result = Write("\\qc"); break;
    case 2: result = Write("\\qr"); break;
    case 3:
    case 4: result = Write("\\qj"); break;
    default: break;
  }
  // The format keeps a hanging indent as the first line's left edge plus the hang; RTF gives
  // the other lines' edge and a negative first-line indent.
  const int32_t hanging = static_cast<int32_t>(format.hanging_);
  // A left edge of 360 with a hang of 360 and first_line_ 0 gives \li720 and \fi-360.
  const int32_t values[5] = {format.left_indent_ + hanging, format.right_indent_,
                             static_cast<int32_t>(format.first_line_) - hanging,
                             static_cast<int32_t>(format.space_before_),
                             static_cast<int32_t>(format.space_after_)};
  static const char* const kWords[5] = {"\\li", "\\ri", "\\fi", "\\sb", "\\sa"};
  for (int i = 0; i < 5 && result == kOk; ++i) {
    // \pard has reset these values to zero, so a zero needs no word.
    if (values[i] != 0) result = WriteNumber(kWords[i], values[i]);
  }
  uint32_t spacing = 240;
  uint8_t exact = 0;
  uint8_t at_least = 0;
  format.GetLineSpacing(&spacing, &exact, &at_least);
  if (result == kOk && spacing != 240) {
    // Neither flag set means a multiple of single spacing: 360 gives \sl360 with the multiple
    // words at 1, an exact 300 gives \sl-300 with them at 0.
    const bool multiple = exact == 0 && at_least == 0;
    // RTF gives an exact height as a negative one; "\slmult" for other readers.
    const int32_t value = exact != 0 ? -static_cast<int32_t>(spacing) : static_cast<int32_t>(spacing);
    result = WriteNumber("\\sl", value);
    if (result == kOk) result = Write(multiple ? "\\simult1\\slmult1" : "\\simult0\\slmult0");
  }
  return result;
}

// \plain resets the character properties, so only departures from the defaults follow, such as a
// size other than 24 half-points. No space ends the last word; the brace that opens the text group
// does that.
QRESULT DRtfWriter::WriteCharacterProperties(const DCharFormat& format) {
  std::string words = "\\plain";
  if (format.bold_) words += "\\b";
  if (format.italic_) words += "\\i";
  if (format.underline_ != 0) words += "\\ul" + std::to_string(format.underline_);
  if (format.size_ != 24) words += "\\fs" + std::to_string(format.size_);
  if (format.vertical_ == 2) words += "\\dn";
  if (format.vertical_ == 1) words += "\\up";
  if (format.all_caps_) words += "\\caps";
  if (format.small_caps_) words += "\\scaps";
  if (format.strike_) words += "\\strike";
  // "\striked1" is the standard word for other readers.
  if (format.double_strike_) words += "\\strikedl\\striked1";
  uint32_t index = 0;
  // Colour 0 stays with the default, the empty entry 0 of the colour table, and is never listed.
  if (format.colour_ != 0) {
    QRESULT result = GetColourIndex(format.colour_, &index);
    if (result != kOk) return result;
    words += "\\cf" + std::to_string(index);
  }
  uint32_t highlight = kNoHighlight;
  format.GetShading(&highlight, nullptr, nullptr, nullptr);
  if (highlight != kNoHighlight) {
    QRESULT result = GetColourIndex(highlight, &index);
    if (result != kOk) return result;
    // "\\highlight" is the word other readers take for it.
    words += "\\cb" + std::to_string(index) + "\\highlight" + std::to_string(index);
  }
  if (format.font_index_ != 0) {
    QRESULT result = GetFontIndex(format.font_index_, &index);
    if (result != kOk) return result;
    words += "\\f" + std::to_string(index);
  }
  return Write(words.c_str());
}

QRESULT DRtfWriter::WriteSpecialChar(uint8_t byte) {
  const char* word = "";
  switch (byte) {
    case 7:
    case 10:
    case 13: word = "\\par"; break;
    case 9: word = "\\tab"; break;
    case 11: word = "\\line"; break;
    case 12: word = "\\page"; break;
    case '\\': word = "\\\\"; break;
    case '{': word = "\\{"; break;
    case '}': word = "\\}"; break;
    default: break;
  }
  // The closing brace ends the control word; without it, \par followed by the letter "a" would
  // read as \para. A byte with no word here gives an empty group.
  std::string group = "{";
  group += word;
  group += "}";
  return Write(group.c_str());
}

// Works on a UTF-16 copy, so that the characters tested and escaped are Unicode values. "a", tab,
// "b" comes out as {a{\tab}b}.
QRESULT DRtfWriter::WriteGroupText(const VString& text) {
  VString wide;
  QRESULT result = wide.Assign(text);
  if (result == kOk && text.GetKind() != kVStringUtf16LE) result = wide.ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  std::string out = "{";
  const uint32_t n = wide.GetLength();
  uint32_t start = 0;
  // Runs of ordinary characters go out escaped in one piece; control characters as groups.
  auto flush = [&](uint32_t end) -> QRESULT {
    if (end > start) {
      VString piece;
      QRESULT r = piece.SetSubstring(wide, start, end - start);
      if (r != kOk) return r;
      AppendEscaped(piece, &out);
    }
    return kOk;
  };
  for (uint32_t i = 0; i < n && result == kOk; ++i) {
    const uint32_t c = wide.GetCharAt(i);
    if (c >= 32) continue;
    result = flush(i);
    // WriteSpecialChar writes straight to the output, so the text gathered before it has to go out
    // first to keep the order.
    if (result == kOk) result = Write(out.c_str());
    out.clear();
    if (result == kOk) result = WriteSpecialChar(static_cast<uint8_t>(c));
    start = i + 1;
  }
  if (result == kOk) result = flush(n);
  out += "}";
  if (result == kOk) result = Write(out.c_str());
  return result;
}

// Entry 0 of the table is the empty default, so the first colour listed is 1. The top byte is
// masked off, and colours that differ only there share an entry.
QRESULT DRtfWriter::GetColourIndex(uint32_t colour, uint32_t* index) {
  uint32_t found = 0;
  QRESULT result = IndexOf(&colours_, colour & 0xFFFFFF, &found);
  if (result == kOk && index != nullptr) *index = found + 1;
  return result;
}

QRESULT DRtfWriter::GetFontIndex(uint32_t font, uint32_t* index) {
  return IndexOf(&fonts_, font, index);
}

QRESULT DRtfWriter::BuildTables(std::string* out) {
  std::string& header = *out;
  header = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  uint32_t number = 0;
  for (auto* node = fonts_.Head(); node != nullptr; node = node->next, ++number) {
    DFontFamily family;
    VString name;
    // A font without a family still gets an entry, with an empty name, so that the numbers of
    // later fonts match the body.
    if (source_ != nullptr &&
        source_->GetFontFamily(static_cast<uint32_t>(node->item), &family) == kOk) {
      QRESULT result = name.Assign(family.name);
      if (result != kOk) return result;
    }
    header += "{\\f" + std::to_string(number) + "\\fnil\\fcharset0\\fprq0 ";
    std::string escaped;
    AppendEscaped(name, &escaped);
    // A ";" would end the entry early.
    for (char c : escaped) {
      if (c != ';') header += c;
    }
    header += ";}";
  }
  header += "}{\\colortbl;";
  char entry[40];
  for (auto* node = colours_.Head(); node != nullptr; node = node->next) {
    FormatRtfColour(static_cast<uint32_t>(node->item), entry);
    header += entry;
  }
  header += "}";
  return kOk;
}

// The cursor gives the body length. With a body of 500 bytes and a header of 120, the body moves
// to bytes 120 to 619, the header fills 0 to 119 and the closing brace goes to 620.
QRESULT DRtfWriter::WriteHeader() {
  if (output_ == nullptr) return generalErrNotInitialized;
  uint32_t body = 0;
  QRESULT result = output_->GetPosition(&body);
  if (result != kOk) return result;
  // The tables are built first and the body moved once by their exact length, so that no
  // font name, however long, can reach into the body.
  std::string header;
  try {
    result = BuildTables(&header);
  } catch (const std::bad_alloc&) {
    result = generalErrMemoryError;
  }
  const uint32_t length = static_cast<uint32_t>(header.size());
  // Cuts off whatever an older, longer file still holds after the body.
  if (result == kOk) result = output_->SetSize(body);
  if (result == kOk) result = output_->SeekTo(0);
  if (result == kOk && body > 0) result = output_->ShiftBytes(static_cast<int32_t>(length), body);
  if (result == kOk) result = output_->SeekTo(0);
  if (result == kOk) result = output_->Write(length, header.data(), nullptr);
  if (result == kOk) result = output_->SeekTo(length + body);
  // Closes the group that the header opened with {\rtf1.
  if (result == kOk) result = Write("}");
  return result;
}

}  // namespace word
