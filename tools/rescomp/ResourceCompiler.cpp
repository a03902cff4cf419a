// qrn_rescomp SCRIPT OUTPUT [DEPFILE]: compiles a resource script (docs/resources.md) into the
// host's resource file.  Errors name the script, line and what is wrong, and leave no output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/controls/Controls.h"
#include "host/dialogs/DialogTemplate.h"
#include "host/resources/ResourceFile.h"

namespace {

using host::resources::Entry;
using Bytes = std::vector<uint8_t>;

// Tokenize puts a quoted text's contents in `value` and leaves `text` empty. A number keeps its
// spelling in `text` as well, which colour values rely on.
struct Token {
  enum Kind { Word, Number, Text } kind = Word;
  std::string text;      // a word as written, or a text's UTF-8 contents
  std::u16string value;  // a text's UTF-16 contents
  long long number = 0;
};

// Each line carries its own script name and number, so an error inside an included script points
// to that script.
struct Line {
  std::string file;
  int number = 0;
  std::vector<Token> tokens;
};

// Stops at the first error. No output exists by then, since main writes it only after the whole
// script has been compiled.
[[noreturn]] void Fail(const Line& line, const std::string& why) {
  std::fprintf(stderr, "%s:%d: %s\n", line.file.c_str(), line.number, why.c_str());
  std::exit(1);
}

// Leaves *i on the last byte of the character, so the caller steps past it. The bytes C3 A9 give
// 3, then (3 << 6) | 0x29 = 0xE9.
void AppendUtf8AsUtf16(const std::string& in, size_t* i, std::u16string* out, const Line& line) {
  unsigned char c = static_cast<unsigned char>(in[*i]);
  uint32_t code;
  int extra;
  if (c < 0x80) { code = c; extra = 0; }
  else if ((c & 0xE0) == 0xC0) { code = c & 0x1F; extra = 1; }
  else if ((c & 0xF0) == 0xE0) { code = c & 0x0F; extra = 2; }
  else if ((c & 0xF8) == 0xF0) { code = c & 0x07; extra = 3; }
  else Fail(line, "bad UTF-8 in a text");
  for (int k = 0; k < extra; ++k) {
    ++*i;
    // A sequence cut short by the end of the line is refused just like a wrong continuation byte.
    if (*i >= in.size() || (static_cast<unsigned char>(in[*i]) & 0xC0) != 0x80) {
      Fail(line, "bad UTF-8 in a text");
    }
    code = (code << 6) | (static_cast<unsigned char>(in[*i]) & 0x3F);
  }
  // Characters beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600 after the
  // subtraction, which gives D83D and DE00.
  if (code >= 0x10000) {
    code -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(code));
  }
}

// Splits a line into words, numbers and "texts" (escapes \" \\ \n \t \uXXXX); # starts a comment.
std::vector<Token> Tokenize(const std::string& in, const Line& line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
    // This is reached only between tokens, so a # inside quotes is ordinary text. In a bare word
    // it ends the word.
    if (c == '#') break;
    Token token;
    if (c == '"') {
      token.kind = Token::Text;
      ++i;
      bool closed = false;
      while (i < in.size()) {
        char d = in[i];
        if (d == '"') { closed = true; ++i; break; }
        if (d == '\\') {
          // A backslash as the last character leaves the loop with `closed` still false, which
          // reports the missing quote.
          if (++i >= in.size()) break;
          char e = in[i];
          if (e == 'n') token.value.push_back(u'\n');
          else if (e == 't') token.value.push_back(u'\t');
          else if (e == 'r') token.value.push_back(u'\r');
          else if (e == '"' || e == '\\') token.value.push_back(static_cast<char16_t>(e));
          else if (e == 'u' && i + 4 < in.size()) {
            // i stands on the 'u'. Adding 4 brings it to the last hex digit, and the common ++i
            // below moves past it.
            token.value.push_back(static_cast<char16_t>(std::stoul(in.substr(i + 1, 4), nullptr, 16)));
            i += 4;
          } else {
            Fail(line, "unknown escape in a text");
          }
          ++i;
          continue;
        }
        AppendUtf8AsUtf16(in, &i, &token.value, line);
        ++i;
      }
      if (!closed) Fail(line, "a text without its closing quote");
    } else {
      // Blanks and # were dealt with above, so the word has at least one character. A quote does
      // not end it: a"b is one word.
      size_t start = i;
      while (i < in.size() && in[i] != ' ' && in[i] != '\t' && in[i] != '\r' && in[i] != '#') ++i;
      token.text = in.substr(start, i - start);
      char* end = nullptr;
      // Base 0 reads 0x10 as 16, 010 as 8 and -1 as -1. The token counts as a number only if the
      // whole of it was consumed, so "A|0x10" stays a word.
      long long value = std::strtoll(token.text.c_str(), &end, 0);
      if (end != nullptr && *end == 0 && !token.text.empty()) {
        token.kind = Token::Number;
        token.number = value;
      }
    }
    tokens.push_back(token);
  }
  return tokens;
}

// Included lines are spliced in where the include stands, as if pasted there, so a language
// statement in an included script also applies to what follows the include. The depth limit ends
// scripts that include each other: the main script is depth 0, and depth 9 is refused.
void ReadScript(const std::filesystem::path& path, std::vector<Line>* lines,
                std::set<std::string>* files, int depth) {
  std::ifstream in(path);
  if (!in || depth > 8) {
    std::fprintf(stderr, "%s: cannot read the script\n", path.c_str());
    std::exit(1);
  }
  // Collects the names for the dependency file. A script included twice has its lines read twice
  // but is listed once.
  files->insert(std::filesystem::absolute(path).string());
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    Line line;
    line.file = path.string();
    line.number = ++number;
    line.tokens = Tokenize(text, line);
    // Lines with nothing on them are dropped after being counted. Later code can therefore use
    // tokens[0] without checking.
    if (line.tokens.empty()) continue;
    if (line.tokens[0].kind == Token::Word && line.tokens[0].text == "include") {
      if (line.tokens.size() != 2 || line.tokens[1].kind != Token::Text) Fail(line, "include \"file\"");
      std::string name(line.tokens[1].value.begin(), line.tokens[1].value.end());
      // A relative name is looked up beside the including script, not in the working directory.
      ReadScript(path.parent_path() / name, lines, files, depth + 1);
      continue;
    }
    lines->push_back(line);
  }
}

// The table is built on the first call and then shared. Names are not tied to a control class:
// ES_MULTILINE and LBS_NOREDRAW are the same bit, and nothing here checks that a style suits its
// control. Names whose value is 0, such as ES_LEFT, are accepted and add nothing.
const std::map<std::string, uint32_t>& StyleNames() {
  static const std::map<std::string, uint32_t> names = {
      {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD}, {"WS_VISIBLE", WS_VISIBLE},
      {"WS_DISABLED", WS_DISABLED}, {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
      {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER},
      {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL},
      {"WS_SYSMENU", WS_SYSMENU}, {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP},
      {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE}, {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME},
      {"WS_EX_CONTROLPARENT", WS_EX_CONTROLPARENT},
      {"DS_ABSALIGN", 0x01}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
      {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
      {"ES_LEFT", ES_LEFT}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT},
      {"ES_MULTILINE", ES_MULTILINE}, {"ES_UPPERCASE", ES_UPPERCASE},
      {"ES_LOWERCASE", ES_LOWERCASE}, {"ES_PASSWORD", ES_PASSWORD},
      {"ES_AUTOVSCROLL", ES_AUTOVSCROLL}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
      {"ES_NOHIDESEL", ES_NOHIDESEL}, {"ES_READONLY", ES_READONLY},
      {"ES_WANTRETURN", ES_WANTRETURN}, {"ES_NUMBER", ES_NUMBER},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
      {"BS_CHECKBOX", BS_CHECKBOX}, {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
      {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_3STATE", BS_3STATE},
      {"BS_AUTO3STATE", BS_AUTO3STATE}, {"BS_GROUPBOX", BS_GROUPBOX},
      {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON}, {"BS_OWNERDRAW", BS_OWNERDRAW},
      {"BS_LEFTTEXT", BS_LEFTTEXT}, {"BS_PUSHLIKE", BS_PUSHLIKE}, {"BS_MULTILINE", BS_MULTILINE},
      {"BS_NOTIFY", BS_NOTIFY},
      {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT},
      {"SS_ICON", SS_ICON}, {"SS_BLACKRECT", SS_BLACKRECT},
      {"SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP}, {"SS_BITMAP", SS_BITMAP},
      {"SS_NOPREFIX", SS_NOPREFIX}, {"SS_NOTIFY", SS_NOTIFY}, {"SS_CENTERIMAGE", SS_CENTERIMAGE},
      {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT}, {"LBS_NOREDRAW", LBS_NOREDRAW},
      {"LBS_MULTIPLESEL", LBS_MULTIPLESEL}, {"LBS_OWNERDRAWFIXED", LBS_OWNERDRAWFIXED},
      {"LBS_OWNERDRAWVARIABLE", LBS_OWNERDRAWVARIABLE}, {"LBS_HASSTRINGS", LBS_HASSTRINGS},
      {"LBS_USETABSTOPS", LBS_USETABSTOPS}, {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT},
      {"LBS_MULTICOLUMN", LBS_MULTICOLUMN}, {"LBS_WANTKEYBOARDINPUT", LBS_WANTKEYBOARDINPUT},
      {"LBS_EXTENDEDSEL", LBS_EXTENDEDSEL}, {"LBS_DISABLENOSCROLL", LBS_DISABLENOSCROLL},
      {"LBS_NOSEL", LBS_NOSEL},
      {"SBS_HORZ", SBS_HORZ}, {"SBS_VERT", SBS_VERT},
  };
  return names;
}

// "A|B|0x10": names and numbers joined by bars.
uint32_t Flags(const Token& token, const Line& line) {
  // A lone number arrives already converted. Joined forms arrive as a word, for instance
  // WS_GROUP|0x10, which gives 0x20010.
  if (token.kind == Token::Number) return static_cast<uint32_t>(token.number);
  uint32_t value = 0;
  std::stringstream parts(token.text);
  std::string part;
  while (std::getline(parts, part, '|')) {
    auto found = StyleNames().find(part);
    if (found != StyleNames().end()) {
      value |= found->second;
      continue;
    }
    char* end = nullptr;
    unsigned long number = std::strtoul(part.c_str(), &end, 0);
    // An empty part, as in "A||B", is an error and does not count as 0.
    if (part.empty() || *end != 0) Fail(line, "unknown style " + part);
    value |= static_cast<uint32_t>(number);
  }
  return value;
}

// Index 0 is the statement's own word, so fields start at 1. Both limits are inclusive, and Fail
// does not return, which is what lets callers narrow the result to 16 bits without losing
// anything.
long long Number(const Line& line, size_t index, long long low, long long high) {
  if (index >= line.tokens.size() || line.tokens[index].kind != Token::Number) {
    Fail(line, "a number is missing");
  }
  long long value = line.tokens[index].number;
  if (value < low || value > high) Fail(line, "a number out of range");
  return value;
}

// Returns a reference into the line's token, valid as long as the line is. An empty pair of quotes
// passes.
const std::u16string& Text(const Line& line, size_t index) {
  if (index >= line.tokens.size() || line.tokens[index].kind != Token::Text) {
    Fail(line, "a \"text\" is missing");
  }
  return line.tokens[index].value;
}

// Only a bare word matches, so a quoted "end" does not close a block.
bool Is(const Line& line, const char* word) {
  return line.tokens[0].kind == Token::Word && line.tokens[0].text == word;
}

// Writes the low byte first whatever the building machine's byte order: 0x1234 becomes 34 12. Bits
// above 16 are dropped.
void Put16(Bytes* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(Bytes* out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
// Ends the text with a zero unit, so an empty text still takes two bytes.
void PutText(Bytes* out, const std::u16string& text) {
  for (char16_t unit : text) Put16(out, unit);
  Put16(out, 0);
}
// Pads relative to the start of `out`, so the buffer must hold one resource from its first byte.
void Align4(Bytes* out) {
  while (out->size() % 4) out->push_back(0);
}

// Turns the lines into resources with a single cursor, pos_, shared by all statements. Run takes a
// statement's opening line, and block statements go on taking lines through Next until their own
// "end", so Run resumes right after the block. Run has to come before Write.
class Compiler {
 public:
  explicit Compiler(std::vector<Line> lines) : lines_(std::move(lines)) {}

  void Run() {
    while (pos_ < lines_.size()) {
      // The reference stays good while block methods move pos_, because lines_ does not change
      // after construction.
      const Line& line = lines_[pos_++];
      if (Is(line, "language")) language_ = static_cast<uint16_t>(Number(line, 1, 0, 0xFFFF));
      else if (Is(line, "string")) String(line);
      else if (Is(line, "dialog")) Dialog(line, false);
      else if (Is(line, "dialogex")) Dialog(line, true);
      else if (Is(line, "menu")) Menu(line);
      else if (Is(line, "menubar")) MenuBar(line);
      else if (Is(line, "bitmap")) Picture(line, host::resources::kTypeBitmap);
      else if (Is(line, "icon")) Picture(line, host::resources::kTypeIcon);
      else if (Is(line, "cursor")) Picture(line, host::resources::kTypeCursor);
      else Fail(line, "unknown statement " + line.tokens[0].text);
    }
  }

  bool Write(Bytes* out) { return host::resources::WriteResourceFile(entries_, blobs_, out); }

 private:
  // The duplicate check uses type and id but not language, so the same id cannot be given again in
  // a second language. It comes first, so that entries_ and blobs_ grow together.
  void Add(const Line& line, uint16_t type, long long id, Bytes data) {
    if (!seen_.insert({type, static_cast<uint16_t>(id)}).second) {
      Fail(line, "resource " + std::to_string(id) + " of type " + std::to_string(type) +
                     " is defined twice");
    }
    Entry entry;
    entry.type = type;
    entry.id = static_cast<uint16_t>(id);
    entry.language = language_;
    entries_.push_back(entry);
    blobs_.push_back(std::move(data));
  }

  // The opener is passed in so that a missing "end" is reported at the line that began the block,
  // not at the end of the script.
  const Line& Next(const Line& opener) {
    if (pos_ >= lines_.size()) Fail(opener, "no end for this block");
    return lines_[pos_++];
  }

  // string ID "text"
  void String(const Line& line) {
    long long id = Number(line, 1, 0, 0xFFFF);
    const std::u16string& text = Text(line, 2);
    if (text.size() > 0xFFFF) Fail(line, "a string too long");
    Bytes data;
    // The unit count comes first and there is no terminator: "Hi" is stored as 02 00 48 00 69 00.
    Put16(&data, static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) Put16(&data, unit);
    Add(line, host::resources::kTypeString, id, std::move(data));
  }

  // dialog ID X Y CX CY ... end
  void Dialog(const Line& line, bool extended) {
    long long id = Number(line, 1, 0, 0xFFFF);
    int16_t x = static_cast<int16_t>(Number(line, 2, -32768, 32767));
    int16_t y = static_cast<int16_t>(Number(line, 3, -32768, 32767));
    int16_t cx = static_cast<int16_t>(Number(line, 4, 0, 32767));
    int16_t cy = static_cast<int16_t>(Number(line, 5, 0, 32767));
    // These defaults hold when the block has no style, caption or font statement.
    uint32_t style = WS_POPUP | WS_VISIBLE | 0x40 /* DS_SETFONT */, ex_style = 0;
    std::u16string caption, face = u"Tahoma";
    uint16_t points = 8, weight = 400;
    struct Item {
      uint32_t style, ex_style;
      int16_t x, y, cx, cy;
      uint32_t id;
      uint16_t class_ordinal;
      std::u16string class_name, text;
    };
    std::vector<Item> items;
    // Settings and controls are only collected here and written after the loop, because the header
    // needs the item count. A font or caption line may therefore follow the controls.
    for (;;) {
      const Line& inner = Next(line);
      if (Is(inner, "end")) break;
      // A style statement replaces the default styles but keeps 0x40. The font fields are written
      // in any case, and a reader that did not see this bit would take them for the first control.
      if (Is(inner, "style")) style = Flags(inner.tokens.at(1), inner) | 0x40;
      else if (Is(inner, "exstyle")) ex_style = Flags(inner.tokens.at(1), inner);
      else if (Is(inner, "caption")) caption = Text(inner, 1);
      else if (Is(inner, "font")) {
        points = static_cast<uint16_t>(Number(inner, 1, 1, 72));
        face = Text(inner, 2);
        if (inner.tokens.size() > 3) weight = static_cast<uint16_t>(Number(inner, 3, 0, 1000));
      } else if (Is(inner, "control")) {
        // control CLASS ID ["text"] X Y CX CY [STYLE [EXSTYLE]]
        size_t k = inner.tokens.size() > 3 && inner.tokens[3].kind == Token::Text ? 4 : 3;
        // k is the index of X: 4 when a text follows the id, otherwise 3. In control BUTTON 1 "OK"
        // 10 10 50 14 the X is token 4.
        if (inner.tokens.size() < k + 4) Fail(inner, "control CLASS ID [\"text\"] X Y CX CY [STYLE]");
        Item item{};
        const Token& cls = inner.tokens[1];
        // A bare class name must be one of these, in capitals. Any other class is given in quotes
        // and stored by name, with class_ordinal left at 0.
        static const std::map<std::string, uint16_t> ordinals = {
            {"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}, {"LISTBOX", 0x83},
            {"SCROLLBAR", 0x84}};
        if (cls.kind == Token::Text) {
          item.class_name = cls.value;
        } else {
          auto found = ordinals.find(cls.text);
          if (found == ordinals.end()) Fail(inner, "unknown control class " + cls.text);
          item.class_ordinal = found->second;
        }
        // An id of -1 is allowed and is masked to the field's width: 0xFFFF in a plain dialog,
        // 0xFFFFFFFF in an extended one.
        item.id = static_cast<uint32_t>(Number(inner, 2, -1, extended ? 0x7FFFFFFF : 0xFFFF)) &
                  (extended ? 0xFFFFFFFFu : 0xFFFFu);
        if (k == 4) item.text = inner.tokens[3].value;
        item.x = static_cast<int16_t>(Number(inner, k, -32768, 32767));
        item.y = static_cast<int16_t>(Number(inner, k + 1, -32768, 32767));
        item.cx = static_cast<int16_t>(Number(inner, k + 2, 0, 32767));
        item.cy = static_cast<int16_t>(Number(inner, k + 3, 0, 32767));
        item.style = WS_CHILD | WS_VISIBLE;
        // Given styles are added to child and visible, so leaving out WS_VISIBLE does not hide a
        // control; the hidden statement does.
        if (inner.tokens.size() > k + 4) item.style |= Flags(inner.tokens[k + 4], inner);
        if (inner.tokens.size() > k + 5) item.ex_style = Flags(inner.tokens[k + 5], inner);
        if (inner.tokens.size() > k + 6) Fail(inner, "too many fields");
        items.push_back(item);
      } else if (Is(inner, "hidden")) {
        // It acts on the control just before it, so there has to be one.
        if (items.empty()) Fail(inner, "hidden follows the control it hides");
        items.back().style &= ~static_cast<uint32_t>(WS_VISIBLE);
      } else {
        Fail(inner, "unknown dialog statement " + inner.tokens[0].text);
      }
    }
    Bytes data;
    // The two forms differ in more than size. The extended one opens with version 1, the 0xFFFF
    // signature and a help id, and it puts the extended style ahead of the style; the plain one
    // has them the other way round.
    if (extended) {
      Put16(&data, 1);
      Put16(&data, 0xFFFF);
      Put32(&data, 0);
      Put32(&data, ex_style);
      Put32(&data, style);
    } else {
      Put32(&data, style);
      Put32(&data, ex_style);
    }
    Put16(&data, static_cast<uint32_t>(items.size()));
    for (int16_t v : {x, y, cx, cy}) Put16(&data, static_cast<uint16_t>(v));
    Put16(&data, 0);  // no menu
    Put16(&data, 0);  // the dialog class
    PutText(&data, caption);
    Put16(&data, points);
    // The plain form has no place for a weight, so a weight given in its font line has no effect.
    if (extended) {
      Put16(&data, weight);
      data.push_back(0);  // italic
      data.push_back(1);  // DEFAULT_CHARSET
    }
    PutText(&data, face);
    for (const Item& item : items) {
      // Each control starts on a 4-byte boundary, but the end of the last one is not padded.
      Align4(&data);
      if (extended) {
        Put32(&data, 0);
        Put32(&data, item.ex_style);
        Put32(&data, item.style);
      } else {
        Put32(&data, item.style);
        Put32(&data, item.ex_style);
      }
      for (int16_t v : {item.x, item.y, item.cx, item.cy}) Put16(&data, static_cast<uint16_t>(v));
      // The id takes four bytes in the extended form and two in the plain one.
      if (extended) Put32(&data, item.id);
      else Put16(&data, item.id);
      if (item.class_ordinal) {
        // 0xFFFF in place of the first character tells a reader that an ordinal follows and not a
        // name.
        Put16(&data, 0xFFFF);
        Put16(&data, item.class_ordinal);
      } else {
        PutText(&data, item.class_name);
      }
      PutText(&data, item.text);
      Put16(&data, 0);  // no creation data
    }
    // The bytes are parsed with the host's own reader, so a layout it cannot take stops the
    // compilation and does not wait for the dialog to be opened.
    host::dialogs::DialogTemplate check;
    if (!host::dialogs::ParseDialogTemplate(data.data(), data.size(), &check)) {
      Fail(line, "the dialog does not read back");
    }
    Add(line, host::resources::kTypeDialog, id, std::move(data));
  }

  // Items of a menu up to "end": item ID "text" [grayed] [checked], separator, popup "text".
  void MenuItems(const Line& opener, Bytes* out, int depth) {
    // Which item is last is known only at "end", so the place of the flags is kept for patching.
    // It is an offset because the buffer may move as it grows.
    struct Pending {
      size_t flags_at;
      uint16_t flags;
    };
    std::vector<Pending> items;
    for (;;) {
      const Line& inner = Next(opener);
      if (Is(inner, "end")) break;
      uint16_t flags = 0;
      size_t at = out->size();
      if (Is(inner, "item")) {
        // Flag words start after the id and the text, at token 3.
        for (size_t k = 3; k < inner.tokens.size(); ++k) {
          const std::string& word = inner.tokens[k].text;
          if (word == "grayed") flags |= 0x01;
          else if (word == "checked") flags |= 0x08;
          else Fail(inner, "unknown item flag " + word);
        }
        Put16(out, flags);
        Put16(out, static_cast<uint32_t>(Number(inner, 1, 0, 0xFFFF)));
        PutText(out, Text(inner, 2));
      } else if (Is(inner, "separator")) {
        // A separator has the same fields as an item, with id 0 and an empty text.
        flags = 0x800;
        Put16(out, flags);
        Put16(out, 0);
        PutText(out, u"");
      } else if (Is(inner, "popup")) {
        // A menu's items start at depth 0, so seven popups can be nested; below a menu bar button
        // they start at depth 1, which leaves six.
        if (depth > 6) Fail(inner, "menus nest too deep");
        flags = 0x10;
        // A popup has no id field: its text follows the flags, and its items come directly after
        // the text.
        Put16(out, flags);
        PutText(out, Text(inner, 1));
        // The nested call takes lines up to and including the popup's own "end" and marks its own
        // last item.
        MenuItems(inner, out, depth + 1);
      } else {
        Fail(inner, "unknown menu statement " + inner.tokens[0].text);
      }
      items.push_back({at, flags});
    }
    if (items.empty()) Fail(opener, "an empty menu");
    // The last item of a level carries the end mark.
    Pending last = items.back();
    // A grayed last item goes from 0x01 to 0x81, a popup from 0x10 to 0x90. The test above makes
    // sure that there is an item to mark.
    uint16_t marked = last.flags | 0x80;
    (*out)[last.flags_at] = static_cast<uint8_t>(marked);
    (*out)[last.flags_at + 1] = static_cast<uint8_t>(marked >> 8);
  }

  // menu ID ... end
  void Menu(const Line& line) {
    long long id = Number(line, 1, 0, 0xFFFF);
    Bytes data;
    // The menu header is two zero words, the version and the header size.
    Put16(&data, 0);
    Put16(&data, 0);
    MenuItems(line, &data, 0);
    Add(line, host::resources::kTypeMenu, id, std::move(data));
  }

  // menubar ID: buttons, each "button COMMAND "text"" (sends the command) or
  // "button COMMAND "text" popup" followed by the popup's items and "end".  Writes the menu
  // ID (a top-level item per button, the popups in place) and the bar record (RT_RCDATA ID).
  void MenuBar(const Line& line) {
    long long id = Number(line, 1, 0, 0xFFFF);
    Bytes menu, bar;
    Put16(&menu, 0);
    Put16(&menu, 0);
    // Offset and flags of the top-level items, kept so that the last one can get its end mark
    // after the loop.
    std::vector<std::pair<size_t, uint16_t>> tops;
    struct Button {
      uint16_t command, popup;
      std::u16string text;
    };
    std::vector<Button> buttons;
    uint16_t position = 0;
    for (;;) {
      const Line& inner = Next(line);
      if (Is(inner, "end")) break;
      if (!Is(inner, "button")) Fail(inner, "a menu bar holds buttons");
      // 0xFFFF in `popup` means that the button opens no popup.
      Button button{static_cast<uint16_t>(Number(inner, 1, 0, 0xFFFF)), 0xFFFF, Text(inner, 2)};
      size_t at = menu.size();
      bool popup = inner.tokens.size() > 3 && inner.tokens[3].text == "popup";
      if (popup) {
        // Each button makes one top-level item, so the button's position is also the index of its
        // popup in the menu. Its command goes into the bar record only.
        button.popup = position;
        Put16(&menu, 0x10);
        PutText(&menu, button.text);
        MenuItems(inner, &menu, 1);
        tops.emplace_back(at, 0x10);
      } else {
        Put16(&menu, 0);
        Put16(&menu, button.command);
        PutText(&menu, button.text);
        tops.emplace_back(at, 0);
      }
      ++position;
      buttons.push_back(button);
    }
    if (buttons.empty()) Fail(line, "a menu bar without buttons");
    // The end mark is set as in MenuItems. The check above ensures that tops has a last element.
    uint16_t marked = tops.back().second | 0x80;
    menu[tops.back().first] = static_cast<uint8_t>(marked);
    menu[tops.back().first + 1] = static_cast<uint8_t>(marked >> 8);
    // The record holds the id, the button count, then command, popup, text length and text for
    // each button. Id 5 with one plain button, command 7, "Go", gives 05 00 01 00 07 00 FF FF 02
    // 00 47 00 6F 00.
    Put16(&bar, static_cast<uint32_t>(id));
    Put16(&bar, static_cast<uint32_t>(buttons.size()));
    for (const Button& button : buttons) {
      Put16(&bar, button.command);
      Put16(&bar, button.popup);
      Put16(&bar, static_cast<uint32_t>(button.text.size()));
      for (char16_t unit : button.text) Put16(&bar, unit);
    }
    // The two resources can share an id because their types differ. A separate menu with this id
    // would be refused as a duplicate.
    Add(line, host::resources::kTypeMenu, id, std::move(menu));
    Add(line, host::resources::kTypeRcData, id, std::move(bar));
  }

  // bitmap ID WIDTH HEIGHT [HOTX HOTY], then "colour C RRGGBB" lines and WIDTH-character rows
  // of colour characters, top row first, then "end".
  void Picture(const Line& line, uint16_t type) {
    long long id = Number(line, 1, 0, 0xFFFF);
    int width = static_cast<int>(Number(line, 2, 1, 1024));
    int height = static_cast<int>(Number(line, 3, 1, 1024));
    int hot_x = 0, hot_y = 0;
    // Only a cursor takes a hot spot from the script, and it must lie inside the picture. An icon
    // keeps 0, 0.
    if (type == host::resources::kTypeCursor) {
      hot_x = static_cast<int>(Number(line, 4, 0, width - 1));
      hot_y = static_cast<int>(Number(line, 5, 0, height - 1));
    }
    std::map<char16_t, uint32_t> colours;
    std::vector<std::u16string> rows;
    for (;;) {
      const Line& inner = Next(line);
      if (Is(inner, "end")) break;
      if (Is(inner, "colour")) {
        const std::u16string& key = Text(inner, 1);
        if (key.size() != 1 || inner.tokens.size() < 3) Fail(inner, "colour \"C\" RRGGBB");
        // The spelling is read as hexadecimal even when the tokenizer took it for a number, so
        // 000080 keeps its meaning as a colour.
        colours[key[0]] = static_cast<uint32_t>(std::strtoul(inner.tokens[2].text.c_str(), nullptr, 16));
      } else if (inner.tokens[0].kind == Token::Text) {
        const std::u16string& row = inner.tokens[0].value;
        if (static_cast<int>(row.size()) != width) Fail(inner, "a row of the wrong width");
        for (char16_t c : row) {
          // A colour line has to stand above the first row that uses its character.
          if (!colours.count(c)) Fail(inner, "a colour without its colour line");
        }
        rows.push_back(row);
      } else {
        Fail(inner, "unknown picture statement " + inner.tokens[0].text);
      }
    }
    if (static_cast<int>(rows.size()) != height) Fail(line, "the picture has the wrong number of rows");
    // A 24-bit bottom-up packed bitmap.
    Bytes data;
    // Icons and cursors carry the hot spot in front of the bitmap header; a plain bitmap starts
    // with the header.
    if (type != host::resources::kTypeBitmap) {
      Put16(&data, static_cast<uint32_t>(hot_x));
      Put16(&data, static_cast<uint32_t>(hot_y));
    }
    // This is the 40-byte bitmap header: size, width, height, one plane, 24 bits, then six zero
    // fields, which adds up to 4 + 4 + 4 + 2 + 2 + 24.
    Put32(&data, 40);
    Put32(&data, static_cast<uint32_t>(width));
    Put32(&data, static_cast<uint32_t>(height));
    Put16(&data, 1);
    Put16(&data, 24);
    for (int k = 0; k < 6; ++k) Put32(&data, 0);
    // Rows were collected top first, so they are walked backwards to write the bottom row first.
    for (int y = height - 1; y >= 0; --y) {
      size_t start = data.size();
      for (char16_t c : rows[y]) {
        uint32_t rgb = colours[c];
        // Bytes go out as blue, green, red: FF8000 becomes 00 80 FF. The row is then padded to a
        // multiple of 4, so a width of 3 takes 12 bytes.
        data.push_back(static_cast<uint8_t>(rgb));
        data.push_back(static_cast<uint8_t>(rgb >> 8));
        data.push_back(static_cast<uint8_t>(rgb >> 16));
      }
      while ((data.size() - start) % 4) data.push_back(0);
    }
    Add(line, type, id, std::move(data));
  }

  std::vector<Line> lines_;
  // The next line to be read, by Run or by an open block.
  size_t pos_ = 0;
  // Given to resources added until a language statement changes it.
  uint16_t language_ = 0x0409;
  // Runs parallel to blobs_: the entry at an index describes the bytes at the same index.
  std::vector<Entry> entries_;
  std::vector<Bytes> blobs_;
  std::set<std::pair<uint16_t, uint16_t>> seen_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qrn_rescomp SCRIPT OUTPUT [DEPFILE]\n");
    return 2;
  }
  std::vector<Line> lines;
  std::set<std::string> files;
  ReadScript(argv[1], &lines, &files, 0);
  Compiler compiler(std::move(lines));
  compiler.Run();
  Bytes out;
  if (!compiler.Write(&out)) {
    std::fprintf(stderr, "%s: the resources do not fit one file\n", argv[1]);
    return 1;
  }
  // The finished file is parsed with the host's reader before anything is written to disk.
  host::resources::ResourceFile check;
  if (!check.Parse(out.data(), out.size())) {
    std::fprintf(stderr, "%s: the compiled file does not read back\n", argv[1]);
    return 1;
  }
  // Writing goes to a neighbouring temporary file, so a failed write leaves an earlier output as
  // it was. The inner block closes the stream before the rename.
  std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
      std::fprintf(stderr, "%s: cannot write\n", argv[2]);
      return 1;
    }
  }
  std::filesystem::rename(temporary, argv[2]);
  // One make rule naming the output and all the scripts read, so a change to an included script
  // triggers a rebuild.
  if (argc == 4) {
    std::ofstream dep(argv[3], std::ios::trunc);
    dep << argv[2] << ":";
    for (const std::string& file : files) dep << " " << file;
    dep << "\n";
  }
  return 0;
}
