/*
 * Turns an RTF file into a stream of tokens: group openings and closings, formatting words with
 * their numbers, and pieces of text. Bytes come through a sliding window on the file. ReadRawToken
 * applies the lexical rules to them, and ReadNextToken gives the result meaning, dropping unwanted
 * groups, binary data and the fallback text after Unicode characters. Open must succeed before
 * tokens can be read. ReadFontTable and ReadColourTable consume the body of their table through
 * ReadToken and fill the lists that GetFontName and GetColour search.
 */
#include "word/doc/DRtfReader.h"

#include <cstring>
#include <new>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "word/doc/DocErrors.h"

namespace word {

namespace {

// Upper limit of one read from the file, and the size of the buffer that Open allocates.
constexpr uint32_t kWindowSize = 16384;
// Letters of a control word beyond this are read but not kept (RTF names have at most 32).
constexpr size_t kMaxWordLength = 32;

// Pairs a control word, without its backslash, with the kind reported to the caller. Names are
// compared exactly, so case matters.
struct KnownWord {
  const char* name;
  uint32_t kind;
};

// A word missing from this table, and not handled in ReadNextToken itself, is reported as
// kRtfUnknown. Several words may share a kind: "cell" ends a paragraph just as "par" does.
constexpr KnownWord kKnownWords[] = {
    {"par", kRtfPar},          {"cell", kRtfPar},         {"tab", kRtfTab},          {"line", kRtfLine},
    {"page", kRtfPage},        {"startbrace", kRtfStartBrace}, {"endbrace", kRtfEndBrace},
    {"plain", kRtfPlain},      {"b", kRtfBold},           {"i", kRtfItalic},
    {"ul", kRtfUnderline},     {"f", kRtfFont},           {"fs", kRtfFontSize},
    {"dn", kRtfDown},          {"up", kRtfUp},            {"nosupersub", kRtfNoSuperSub},
    {"caps", kRtfCaps},        {"scaps", kRtfSmallCaps},  {"strike", kRtfStrike},
    {"strikedl", kRtfDoubleStrike}, {"cf", kRtfColour},   {"cb", kRtfBackColour},
    {"pard", kRtfPard},        {"qc", kRtfCentre},        {"ql", kRtfLeft},
    {"qr", kRtfRight},         {"qj", kRtfJustify},       {"li", kRtfLeftIndent},
    {"ri", kRtfRightIndent},   {"fi", kRtfFirstIndent},   {"sb", kRtfSpaceBefore},
    {"sa", kRtfSpaceAfter},    {"sl", kRtfLineSpacing},   {"simult", kRtfLineMultiple},
    {"rtf", kRtfRtf},          {"fonttbl", kRtfFontTable}, {"colortbl", kRtfColourTable},
    {"red", kRtfRed},          {"green", kRtfGreen},      {"blue", kRtfBlue},
};

// Words that stand for one character.
struct CharacterWord {
  // For a control symbol such as "~" this is the symbol itself, because ReadRawToken stores that
  // byte as the token's name.
  const char* name;
  char16_t character;
};

constexpr CharacterWord kCharacterWords[] = {
    {"emdash", 0x2014}, {"endash", 0x2013},    {"lquote", 0x2018}, {"rquote", 0x2019},
    {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"bullet", 0x2022}, {"~", 0x00A0},
    {"_", 0x2011},
};

// Groups whose content is no body text: stepped over whole.
constexpr const char* kSkippedGroups[] = {
    "stylesheet", "info",    "pict",    "nonshppict", "header",  "headerl", "headerr",
    "headerf",    "footer",  "footerl", "footerr",    "footerf", "fldinst", "listtable",
    "listoverridetable", "revtbl", "rsidtbl", "xmlnstbl", "themedata", "latentstyles",
    "colorschememapping", "datastore", "pgdsctbl", "object", "filetbl",
};

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is no hex digit, which is how the "\'hh" loop knows where to stop.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Allocates without throwing, so that lack of memory comes back as an error code. The object is
// value-initialised: an int32_t starts at 0.
template <class T>
QRESULT MakeUnique(std::unique_ptr<T>* out) {
  out->reset(new (std::nothrow) T());
  return *out == nullptr ? generalErrMemoryError : kOk;
}

}  // namespace

// One lexical unit of the file.
struct DRtfReader::RawToken {
  // Control symbols and "\'hh" escapes are also kWord. For an escape, hex is set and the byte is
  // in text.
  enum Type { kOpen, kClose, kWord, kText } type = kText;
  std::string name;       // a control word's letters, or the symbol of a control symbol
  bool has_number = false;
  int32_t number = 0;
  std::string text;       // text bytes, or the byte of a "\'hh" escape
  bool hex = false;       // a "\'hh" escape
};

DRtfReader::DRtfReader() = default;

DRtfReader::~DRtfReader() { Clear(); }

// Returns the reader to its unopened state, tables included, so that one reader can open several
// files in turn.
void DRtfReader::Reset() {
  Clear();
  file_ = nullptr;
  size_ = 0;
  depth_ = 0;
  unicode_skip_ = 1;
  pending_skip_ = 0;
  window_.reset();
  window_start_ = window_length_ = window_at_ = 0;
}

// The font list stores owned VString pointers as plain integers, so its strings must be deleted
// here before the nodes go; RemoveAll sees nothing but numbers.
void DRtfReader::Clear() {
  for (auto* node = font_names_.Head(); node != nullptr; node = node->next) {
    delete reinterpret_cast<VString*>(node->item);
  }
  font_names_.RemoveAll();
  font_numbers_.RemoveAll();
  colours_.RemoveAll();
}

// The reader keeps the pointer but does not delete the file, which must therefore outlive all
// reading. If the window can't be allocated, file_ stays null and later reads return
// generalErrNotInitialized.
QRESULT DRtfReader::Open(VFile* file) {
  if (file == nullptr) return generalErrInvalidParameter;
  Reset();
  window_.reset(new (std::nothrow) uint8_t[kWindowSize]);
  if (window_ == nullptr) return generalErrMemoryError;
  file_ = file;
  QRESULT result = file_->GetSize(&size_);
  if (result == kOk) result = MoveTo(0);
  return result;
}

// Does no input itself. A position within the window, or just at its end, merely moves the index;
// any other position empties the window, and the next PeekByte loads from there. This makes short
// steps back cheap.
QRESULT DRtfReader::MoveTo(uint32_t position) {
  if (position >= window_start_ && position <= window_start_ + window_length_) {
    window_at_ = position - window_start_;
    return kOk;
  }
  window_start_ = position;
  window_length_ = 0;
  window_at_ = 0;
  return kOk;
}

// Delivers the next byte without consuming it, loading the next stretch of the file when the
// window is used up. The new stretch starts where the old one ended, which after a MoveTo outside
// the window is the requested position.
QRESULT DRtfReader::PeekByte(uint8_t* byte) {
  if (file_ == nullptr) return generalErrNotInitialized;
  if (window_at_ >= window_length_) {
    const uint32_t start = window_start_ + window_length_;
    if (start >= size_) return vfileErrEOF;
    const uint32_t count = size_ - start < kWindowSize ? size_ - start : kWindowSize;
    QRESULT result = file_->SeekTo(start);
    uint32_t read = 0;
    if (result == kOk) result = file_->Read(count, window_.get(), &read);
    // An end-of-file result may still come with bytes, so it is judged by the count read: with
    // none it is the end, otherwise the bytes are used.
    if (result != kOk && result != vfileErrEOF) return result;
    if (read == 0) return vfileErrEOF;
    window_start_ = start;
    window_length_ = read;
    window_at_ = 0;
  }
  *byte = window_[window_at_];
  return kOk;
}

QRESULT DRtfReader::ReadByte(uint8_t* byte) {
  QRESULT result = PeekByte(byte);
  if (result == kOk) ++window_at_;
  return result;
}

// Added in 64 bits because count comes from the file and could wrap a 32-bit position. A target
// past the end becomes the end, so the next read reports vfileErrEOF.
QRESULT DRtfReader::SkipBytes(uint32_t count) {
  const uint64_t target = uint64_t{Position()} + count;
  return MoveTo(target > size_ ? size_ : static_cast<uint32_t>(target));
}

// RTF's lexical rules: a control word is "\" and letters with an optional signed number,
// ended by a space (consumed) or any other byte (kept); a control symbol is "\" and one other
// byte; CR and LF are not text; text runs up to "\", braces or ";" (";" starting text).
QRESULT DRtfReader::ReadRawToken(RawToken* token) {
  *token = RawToken();
  uint8_t c = 0;
  QRESULT result = kOk;
  for (;;) {
    result = ReadByte(&c);
    if (result != kOk) return result;
    if (c != '\r' && c != '\n') break;
  }
  if (c == '{' || c == '}') {
    token->type = c == '{' ? RawToken::kOpen : RawToken::kClose;
    return kOk;
  }
  if (c == '\\') {
    token->type = RawToken::kWord;
    result = ReadByte(&c);
    if (result != kOk) return result;
    if (!IsLetter(c)) {
      // A backslash before a line break means "\par". Of a CR LF pair, the LF is then passed over
      // by the loop that starts the next token.
      if (c == '\r' || c == '\n') {
        token->name = "par";
        return kOk;
      }
      token->name.assign(1, static_cast<char>(c));
      if (c == '\'') {
        // "\'e9" gives 14 * 16 + 9 = 233. A byte that is no hex digit is only peeked at, so it is
        // left for the next token.
        int value = 0;
        for (int i = 0; i < 2; ++i) {
          uint8_t h = 0;
          result = PeekByte(&h);
          if (result != kOk || HexValue(h) < 0) break;
          ++window_at_;
          value = value * 16 + HexValue(h);
        }
        token->hex = true;
        token->text.assign(1, static_cast<char>(value));
      }
      return kOk;
    }
    while (IsLetter(c)) {
      if (token->name.size() < kMaxWordLength) token->name += static_cast<char>(c);
      result = ReadByte(&c);
      // The file may end right after a word. The word is complete, so it is returned, and the next
      // call reports the end.
      if (result == vfileErrEOF) return kOk;
      if (result != kOk) return result;
    }
    bool negative = false;
    if (c == '-') {
      uint8_t next = 0;
      if (PeekByte(&next) == kOk && IsDigit(next)) {
        negative = true;
        result = ReadByte(&c);
        if (result != kOk) return result;
      }
    }
    if (IsDigit(c)) {
      // Digits stop being added once the value reaches 0x80000000, so 64 bits can't overflow,
      // though the remaining digits are still consumed. For 99999999999 the value stops at
      // 9999999999 and is then cut to 2147483647.
      int64_t value = 0;
      token->has_number = true;
      while (IsDigit(c)) {
        if (value < 0x80000000LL) value = value * 10 + (c - '0');
        result = ReadByte(&c);
        if (result == vfileErrEOF) break;
        if (result != kOk) return result;
      }
      if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
      token->number = static_cast<int32_t>(negative ? -value : value);
      // Here c still holds the last digit and no delimiter was read, so nothing may be put back.
      if (result == vfileErrEOF) return kOk;
    }
    // The delimiter: a space belongs to the word, anything else to the next token.
    if (c != ' ') --window_at_;
    return kOk;
  }
  token->type = RawToken::kText;
  token->text += static_cast<char>(c);
  // Peeking leaves the ending byte for the next token. Since ";" ends a run but may begin one,
  // "a;b" comes as "a" and then ";b".
  for (;;) {
    result = PeekByte(&c);
    if (result == vfileErrEOF) return kOk;
    if (result != kOk) return result;
    if (c == '\\' || c == '{' || c == '}' || c == ';') return kOk;
    ++window_at_;
    if (c != '\r' && c != '\n') token->text += static_cast<char>(c);
  }
}

// Looks at the token after a "{" and then returns to where it was. ReadRawToken changes neither
// depth_ nor pending_skip_, so restoring the position is enough. A failed read answers false, and
// the caller's next read meets the same place again.
bool DRtfReader::StartsSkippedGroup() {
  const uint32_t at = Position();
  RawToken next;
  bool skip = false;
  if (ReadRawToken(&next) == kOk && next.type == RawToken::kWord) {
    // "\*" marks a destination that a reader may ignore if it does not know it; all such groups
    // are skipped here.
    if (next.name == "*") skip = true;
    for (const char* name : kSkippedGroups) {
      if (next.name == name) skip = true;
    }
  }
  MoveTo(at);
  return skip;
}

// Steps over the rest of a group whose "{" was read, nested groups included.
QRESULT DRtfReader::SkipGroup() {
  // Counts the group already opened. The escaped braces "\{" and "\}" arrive as kWord and so do
  // not disturb the count.
  uint64_t open = 1;
  RawToken token;
  while (open > 0) {
    QRESULT result = ReadRawToken(&token);
    if (result != kOk) return result;
    if (token.type == RawToken::kOpen) ++open;
    if (token.type == RawToken::kClose) --open;
    // The bytes after "\bin" are raw data that may contain braces or backslashes. They have to be
    // jumped over, or the count of open groups would go wrong.
    if (token.type == RawToken::kWord && token.name == "bin" && token.has_number &&
        token.number > 0) {
      result = SkipBytes(static_cast<uint32_t>(token.number));
      if (result != kOk) return result;
    }
  }
  return kOk;
}

// Public entry to the tokenizer. The optional outputs are cleared first, so a non-null text or
// number always belongs to this token. String growth can throw, and that is turned into an error
// code here.
QRESULT DRtfReader::ReadToken(uint32_t* kind, std::unique_ptr<VString>* text,
                              std::unique_ptr<int32_t>* number, uint32_t* progress) {
  if (kind == nullptr) return generalErrInvalidParameter;
  if (text != nullptr) text->reset();
  if (number != nullptr) number->reset();
  try {
    return ReadNextToken(kind, text, number, progress);
  } catch (const std::bad_alloc&) {
    return generalErrMemoryError;
  }
}

// Loops until there is something to report; input that yields nothing goes round again with
// continue. Cases that return have set their kind, while those that break out of the switch share
// the text code at the end.
QRESULT DRtfReader::ReadNextToken(uint32_t* kind, std::unique_ptr<VString>* text,
                                  std::unique_ptr<int32_t>* number, uint32_t* progress) {
  RawToken token;
  for (;;) {
    QRESULT result = ReadRawToken(&token);
    if (result != kOk) return result;
    // Multiplied in 64 bits, since position 50,000,000 times 100 no longer fits in 32.
    if (progress != nullptr) {
      *progress = size_ == 0 ? 100 : static_cast<uint32_t>(uint64_t{Position()} * 100 / size_);
    }
    std::u16string wide;
    switch (token.type) {
      case RawToken::kOpen:
        // A skipped group loses both its braces here, so it never touches depth_ and the caller
        // sees no part of it.
        if (StartsSkippedGroup()) {
          result = SkipGroup();
          if (result != kOk) return result;
          continue;
        }
        if (depth_ >= kRtfMaxNesting) return modelErrBadData;
        ++depth_;
        *kind = kRtfOpenGroup;
        return kOk;
      case RawToken::kClose:
        // An unmatched "}" is still reported, but the depth stays at 0.
        if (depth_ > 0) --depth_;
        *kind = kRtfCloseGroup;
        return kOk;
      case RawToken::kText:
        if (pending_skip_ > 0) {
          // Fallback text may be split over several tokens, so what is left to drop carries over.
          // With two pending, the text "?" uses up one and yields no token, and the next token
          // loses its first byte.
          const size_t drop = pending_skip_ < token.text.size() ? pending_skip_ : token.text.size();
          token.text.erase(0, drop);
          pending_skip_ -= static_cast<uint32_t>(drop);
          if (token.text.empty()) continue;
        }
        break;
      case RawToken::kWord:
        if (token.hex) {
          // An escape counts as one fallback character, whatever its byte.
          if (pending_skip_ > 0) {
            --pending_skip_;
            continue;
          }
          break;  // a text token of the one byte
        }
        if (token.name == "\\") {
          *kind = kRtfBackslash;
          return kOk;
        }
        if (token.name == "{" || token.name == "}") {
          *kind = token.name == "{" ? kRtfStartBrace : kRtfEndBrace;
          return kOk;
        }
        if (token.name == "bin") {
          if (token.has_number && token.number > 0) {
            result = SkipBytes(static_cast<uint32_t>(token.number));
            if (result != kOk) return result;
          }
          continue;
        }
        if (token.name == "uc") {
          if (token.has_number && token.number >= 0) {
            unicode_skip_ = static_cast<uint32_t>(token.number);
          }
          *kind = kRtfUnknown;
          return kOk;
        }
        if (token.name == "u" && token.has_number) {
          wide.assign(1, static_cast<char16_t>(token.number & 0xFFFF));
          pending_skip_ = unicode_skip_;
          break;
        }
        for (const CharacterWord& word : kCharacterWords) {
          if (token.name == word.name) wide.assign(1, word.character);
        }
        if (!wide.empty()) break;
        *kind = kRtfUnknown;
        for (const KnownWord& word : kKnownWords) {
          if (token.name == word.name) *kind = word.kind;
        }
        // The number stays null when the word had none, so a caller can tell "\b" (on) from "\b0"
        // (off).
        if (*kind != kRtfUnknown && token.has_number && number != nullptr) {
          result = MakeUnique(number);
          if (result != kOk) return result;
          **number = token.number;
        }
        return kOk;
    }
    // A text token, of single-byte text or of one UTF-16 character.
    *kind = kRtfText;
    // A caller that passes no text pointer still learns the kind, but the text itself is consumed
    // and lost.
    if (text == nullptr) return kOk;
    result = MakeUnique(text);
    if (result != kOk) return result;
    if (!wide.empty()) {
      result = (*text)->SetWide(wide.data(), static_cast<uint32_t>(wide.size()), kVStringUtf16LE);
    } else {
      result = (*text)->SetNarrow(token.text.data(), static_cast<uint32_t>(token.text.size()),
                                  kVStringWindows1252);
    }
    if (result != kOk) text->reset();
    return result;
  }
}

// Expects the table's opening brace to have been read already, and gathers names until the brace
// that closes it. Each name is filed under the number from the latest "\f" word.
QRESULT DRtfReader::ReadFontTable() {
  int64_t open = 0;
  uint32_t number = font_numbers_.Count();
  std::string name;
  std::unique_ptr<VString> text;
  std::unique_ptr<int32_t> value;
  auto add = [&]() -> QRESULT {
    // Names end at their ";"; spaces around them are no part of them.
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return kOk;
    std::unique_ptr<VString> entry(new (std::nothrow) VString());
    if (entry == nullptr) return generalErrMemoryError;
    QRESULT result = entry->SetNarrow(name.data() + first,
                                      static_cast<uint32_t>(name.size() - first),
                                      kVStringWindows1252);
    // The two lists are matched by position, so they must stay equally long. If the name can't be
    // added, the number just added is taken off again.
    if (result == kOk) result = font_numbers_.Append(number);
    if (result != kOk) return result;
    result = font_names_.Append(reinterpret_cast<uintptr_t>(entry.get()));
    if (result != kOk) {
      font_numbers_.RemoveAt(font_numbers_.Count() - 1);
      return result;
    }
    // Ownership passes to the list only now; on the earlier error returns, entry frees the string.
    entry.release();
    name.clear();
    return kOk;
  };
  for (;;) {
    const uint32_t at = Position();
    const uint32_t depth = depth_;
    uint32_t kind = 0;
    QRESULT result = ReadToken(&kind, &text, &value, nullptr);
    if (result != kOk) return result;
    if (kind == kRtfOpenGroup) {
      ++open;
      name.clear();
    } else if (kind == kRtfCloseGroup) {
      // This brace closes the table itself. Position and depth are put back to before it, so the
      // caller reads the closing brace as an ordinary token and its groups stay balanced.
      if (--open < 0) {
        depth_ = depth;
        return MoveTo(at);
      }
      // Catches a name that its group ends without a ";", as in "{\f2 Arial}". After a ";" the
      // name is already empty and nothing is added.
      result = add();
    } else if (kind == kRtfFont && value != nullptr && *value >= 0) {
      number = static_cast<uint32_t>(*value);
    } else if (kind == kRtfText && text != nullptr) {
      std::string bytes;
      // Text may be single-byte or UTF-16, depending on how it was written. Converting a copy lets
      // the pieces be joined in one std::string.
      VString copy;
      result = copy.Assign(*text);
      if (result == kOk) result = copy.ConvertTo(kVStringWindows1252);
      if (result == kOk && copy.GetNarrow() != nullptr) bytes = copy.GetNarrow();
      const size_t end = bytes.find(';');
      name += bytes.substr(0, end);
      if (end != std::string::npos && result == kOk) {
        result = add();
        ++number;
      }
    }
    if (result != kOk) return result;
  }
}

// Collects red, green and blue until a ";" stores them as one entry, whose place in the list is
// its colour number. Like ReadFontTable, it leaves the closing brace unread.
QRESULT DRtfReader::ReadColourTable() {
  uint32_t colour = 0;
  bool given = false;
  std::unique_ptr<VString> text;
  std::unique_ptr<int32_t> value;
  for (;;) {
    const uint32_t at = Position();
    const uint32_t depth = depth_;
    uint32_t kind = 0;
    QRESULT result = ReadToken(&kind, &text, &value, nullptr);
    if (result != kOk) return result;
    if (kind == kRtfCloseGroup) {
      depth_ = depth;
      return MoveTo(at);
    }
    if ((kind == kRtfRed || kind == kRtfGreen || kind == kRtfBlue) && value != nullptr) {
      const int shift = kind == kRtfRed ? 16 : kind == kRtfGreen ? 8 : 0;
      // Replaces one component and keeps the other two: red 255, green 128 and blue 0 build
      // 0xFF8000. The mask keeps a value above 255 from spilling into its neighbour.
      colour = (colour & ~(0xFFu << shift)) | ((static_cast<uint32_t>(*value) & 0xFF) << shift);
      given = true;
    } else if (kind == kRtfText && text != nullptr) {
      // Every ";" of the text ends one colour.
      for (uint32_t i = 0, n = text->GetLength(); i < n; ++i) {
        if (text->GetCharAt(i) != ';') continue;
        // An entry with no component means the automatic colour, typically the first:
        // ";\red255\green0\blue0;" stores kRtfAutoColour and then 0xFF0000.
        result = colours_.Append(given ? colour : kRtfAutoColour);
        if (result != kOk) return result;
        colour = 0;
        given = false;
      }
    }
  }
}

// Here n is the number the file gave the font, not an index, so numbers may have gaps and come in
// any order. Both lists are walked in step, and the first match wins if a number occurs twice.
QRESULT DRtfReader::GetFontName(uint32_t n, VString* name) {
  if (name == nullptr) return generalErrInvalidParameter;
  auto* number = font_numbers_.Head();
  for (auto* node = font_names_.Head(); node != nullptr && number != nullptr;
       node = node->next, number = number->next) {
    if (number->item == n) return name->Assign(*reinterpret_cast<VString*>(node->item));
  }
  return generalErrIndexOutOfRange;
}

// Unlike fonts, colours are found by their index in the table. On an error the caller's value is
// left untouched.
QRESULT DRtfReader::GetColour(uint32_t n, uint32_t* colour) {
  if (colour == nullptr) return generalErrInvalidParameter;
  if (n >= colours_.Count()) return generalErrIndexOutOfRange;
  uintptr_t item = 0;
  QRESULT result = colours_.GetAt(n, &item);
  if (result == kOk) *colour = static_cast<uint32_t>(item);
  return result;
}

}  // namespace word
