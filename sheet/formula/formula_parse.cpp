// The formula text parser: a lexer that reads references through the reference-text parser and
// a precedence-climbing parser over the formula grammar. Syntax errors fill the report.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/ref_text.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/function_table.h"
#include "sheet/formula/typed_input.h"

namespace sheet {
namespace {

// Turns formula text into a tree of builder nodes in one pass, keeping one token of lookahead. Lex
// makes the nodes for constants, texts and references as it reads them, and the grammar methods,
// from Level down to Primary, join them by index under operator and call nodes. Operands therefore
// come before their parents, and the root of a complete parse is the last node added. A refusal
// travels up as kNoNode. The first specific report made on the way is kept, and if there is none,
// the reader position and the parentheses supply one.
enum TokenKind : uint32_t {
  kTokEnd, kTokIntersect, kTokIdent, kTokString, kTokConst, kTokRef, kTokGe, kTokLe, kTokNe,
  kTokListSep, kTokLexErr, kTokChar,
};

// Index 0 is a real node, so the top value stands for "no node". In the lists that List builds,
// the same value marks an entry left empty.
constexpr uint16_t kNoNode = 0xFFFF;

// When Lex returns a constant, text or reference token, its node is already in the builder, and
// the grammar methods just pass the index on.
struct Token {
  uint32_t kind = kTokEnd;
  wchar ch = 0;            // kTokChar
  uint16_t node = kNoNode; // constant, reference, string nodes
  uint32_t start = 0;
  uint32_t end = 0;
  const wchar* text = nullptr;  // identifier characters
  uint32_t length = 0;
};

bool is_blank(wchar c) { return c == ' ' || (c >= 9 && c <= 13); }

bool is_special_unicode(wchar c) {
  return c == 0x00AC || c == 0x2215 || c == 0x2227 || c == 0x2228 || c == 0x2260 || c == 0x2264 ||
         c == 0x2265;
}

// Tells whether blanks before this character are mere spacing. The 0 case stands for the end of
// the text, so trailing blanks do not start an intersection. An opening parenthesis is left out,
// so in "A1 (B1)" the blank is an intersection.
bool ends_operand(wchar c) {
  switch (c) {
    case 0: case '"': case '#': case '%': case '&': case '\'': case ')': case '*': case '+':
    case ',': case '-': case '/': case ';': case '<': case '=': case '>': case '^':
      return true;
    default:
      return is_special_unicode(c);
  }
}

// Blanks after these characters are skipped at once. Otherwise the blank in "1+ A1" would reach
// the next Lex call and come back as an intersection where an operand belongs. A closing
// parenthesis is left out, so "(A1:B2) B1:C3" still intersects.
bool swallows_blanks(wchar c) {
  switch (c) {
    case '"': case '%': case '&': case '\'': case '(': case '*': case '+': case '-': case '/':
    case '<': case '=': case '>': case '^':
      return true;
    default:
      return is_special_unicode(c);
  }
}

bool is_name_char(wchar c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // The multiplication and division signs sit among the accented Latin letters in Unicode and are
  // cut out of that range.
  if (c >= 0x00C0 && c <= 0x00FF) return c != 0x00D7 && c != 0x00F7;
  return (c >= 0x0100 && c <= 0x024F) || (c >= 0x0260 && c <= 0x2C6C) ||
         (c >= 0x2C74 && c <= 0x2C77) || c == 0xA721 || (c >= 0x1E00 && c <= 0x1E9B) ||
         (c >= 0x1EA0 && c <= 0x1EF9);
}

class Parser {
 public:
  // The sheet may be null. Then there is no book either, and Identifier skips the lookup of
  // defined names.
  Parser(const wchar* text, const calc_locale* locale, void* sheet, uint32_t column, uint32_t row,
         parse_report* report)
      : t_(text), n_(wstr_len(text)), locale_(locale), sheet_(sheet),
        book_(sheet != nullptr ? sheet_book(sheet) : nullptr), column_(column), row_(row),
        report_(report) {
    decimal_ = locale != nullptr && locale->decimal_separator != 0 ? locale->decimal_separator
                                                                   : u'.';
    formula_builder_init(&b_, 16);
  }
  ~Parser() { formula_builder_free(&b_); }

  // Parses the whole text; the root node or kNoNode on refusal.
  uint16_t Run() {
    // Loads the first token. From here on each grammar method starts with tok_ on its first token
    // and leaves it on the first token it did not use.
    Next();
    uint16_t root = Expr();
    if (root == kNoNode) return kNoNode;
    // Expr stops quietly at a token it cannot continue with, so leftover text such as the ")" in
    // "1)" is caught here.
    if (tok_.kind != kTokEnd) return kNoNode;
    return root;
  }

  formula_builder* builder() { return &b_; }
  uint32_t reader() const { return pos_; }

 private:
  // The first report wins. Call depends on this: it reports an unknown name before reading the
  // arguments, so an error inside them does not replace it.
  void Report(uint32_t kind, uint32_t start, uint32_t end) {
    if (report_->kind != kParseOk) return;
    report_->kind = kind;
    report_->start = start;
    report_->end = end;
  }

  void SkipBlanks() {
    while (pos_ < n_ && is_blank(t_[pos_])) ++pos_;
  }

  uint16_t NewNode(uint32_t kind) {
    uint16_t i = kNoNode;
    if (formula_builder_add_node(&b_, kind, &i) != kOk) return kNoNode;
    return i;
  }
  formula_node* Node(uint16_t i) { return formula_builder_node_at(&b_, i); }

  void Next() {
    tok_ = Token();
    Lex(&tok_);
  }

  // Tells a quoted sheet name from a quoted text by trying the reference parser. It does not move
  // pos_, so the caller can still lex the same characters.
  bool QuotedReferenceAhead() {
    if (pos_ >= n_ || t_[pos_] != '\'') return false;
    uint32_t consumed = 0, found = 0;
    parsed_ref r;
    if (ref_parse(book_, t_ + pos_, static_cast<int32_t>(n_ - pos_), &consumed, &found, &r) != kOk)
      return false;
    ref_free(&r);
    return found != 0;
  }

  // Returns false with pos_ unmoved when the text is no reference, so Lex can try other forms.
  // Once a reference is recognised it returns true even if its node cannot be made; the token is
  // then kTokLexErr and no other form is tried.
  bool LexReference(Token* k) {
    uint32_t consumed = 0, found = 0;
    parsed_ref r;
    if (ref_parse(book_, t_ + pos_, static_cast<int32_t>(n_ - pos_), &consumed, &found, &r) !=
        kOk)
      return false;
    // A result that still carries a sheet name is not taken, because the code below finds sheets
    // by index alone.
    bool ok = found != 0 && !((r.kind >= kRefOneSheet && r.first_name_length != 0) ||
                              (r.kind == kRefSheetRange && r.second_name_length != 0));
    if (!ok) {
      ref_free(&r);
      return false;
    }
    cell_ref first{}, second{};
    uintptr_t s1 = kRefSheetSelf, s2 = kRefSheetSelf;
    // An error corner or sheet marks both ends as deleted. In a sheet range an error in the second
    // corner alone marks just the second end.
    if (r.kind == kRefSheetError || (r.first.flags & kRefCornerError) != 0) {
      s1 = s2 = kRefSheetDeleted;
    } else if (r.kind == kRefOneSheet) {
      s1 = s2 = reinterpret_cast<uintptr_t>(book_sheet_at(book_, uint32_t(r.first_index)));
    } else if (r.kind == kRefSheetRange) {
      s1 = reinterpret_cast<uintptr_t>(book_sheet_at(book_, uint32_t(r.first_index)));
      s2 = (r.second.flags & kRefCornerError) != 0
               ? kRefSheetDeleted
               : reinterpret_cast<uintptr_t>(book_sheet_at(book_, uint32_t(r.second_index)));
    }
    auto corner = [this](cell_ref* c, const ref_corner& rc, uintptr_t sheet) {
      c->sheet = sheet;
      c->row_rel = (rc.flags & kRefRowRelative) != 0;
      c->col_rel = (rc.flags & kRefColRelative) != 0;
      // A relative corner is stored as its distance from the formula's cell, an absolute one as
      // its position. With the formula in row 4, a relative row 6 becomes 2, a relative row 1
      // becomes -3, and an absolute row 6 stays 6.
      c->row = c->row_rel ? int32_t(rc.row) - int32_t(row_) : int32_t(rc.row);
      c->col = c->col_rel ? int32_t(rc.col) - int32_t(column_) : int32_t(rc.col);
    };
    corner(&first, r.first, s1);
    corner(&second, r.area ? r.second : r.first, s2);
    // A reference to one sheet is added as a pair with the same index twice, a sheet range as its
    // two end indexes.
    if (r.kind >= kRefOneSheet && book_ != nullptr)
      book_extern_sheet_add(book_, uint32_t(r.first_index),
                            uint32_t(r.kind == kRefSheetRange ? r.second_index : r.first_index));
    ref_free(&r);
    k->start = pos_;
    pos_ += consumed;
    k->end = pos_;
    k->kind = kTokRef;
    // An area whose corners agree in position, relative flags and sheet becomes a plain cell
    // reference, so "A1:A1" gives the same node kind as "A1". "A1:$A$1" stays an area because the
    // flags differ.
    bool same = first.row == second.row && first.col == second.col &&
                first.row_rel == second.row_rel && first.col_rel == second.col_rel &&
                (second.sheet == kRefSheetSelf || second.sheet == first.sheet);
    k->node = NewNode(same ? kNodeCellRef : kNodeConstant);
    if (k->node == kNoNode) {
      k->kind = kTokLexErr;
      return true;
    }
    if (same) {
      formula_node_set_cell_ref(Node(k->node), &first);
    } else {
      area_ref a{first, second};
      if (formula_node_set_area(Node(k->node), &a) != kOk) k->kind = kTokLexErr;
    }
    return true;
  }

  // A quoted text; a doubled quote stands for one quote, a backslash is plain.
  void LexString(Token* k) {
    wchar q = t_[pos_];
    uint32_t start = pos_;
    // The first pass finds the closing quote and counts the characters to keep, so the buffer can
    // be allocated at its exact size. For "a""b" it ends with count 3 and p on the last quote.
    uint32_t p = pos_ + 1, count = 0;
    bool closed = false;
    while (p < n_) {
      if (t_[p] == q) {
        if (p + 1 < n_ && t_[p + 1] == q) {
          p += 2;
          ++count;
          continue;
        }
        closed = true;
        break;
      }
      ++p;
      ++count;
    }
    if (!closed) {
      Report(kParseOpenText, start, n_);
      pos_ = n_;
      k->kind = kTokLexErr;
      return;
    }
    wchar* text = static_cast<wchar*>(std::malloc((size_t(count) + 1) * sizeof(wchar)));
    uint16_t node = text != nullptr ? NewNode(kNodeConstant) : kNoNode;
    if (node == kNoNode) {
      std::free(text);
      pos_ = p + 1;
      k->kind = kTokLexErr;
      return;
    }
    uint32_t w = 0;
    for (uint32_t i = start + 1; i < p; ++i) {
      text[w++] = t_[i];
      // The first pass stopped at the first single quote, so a quote met here is the first of a
      // pair. It has been copied, and its twin is skipped.
      if (t_[i] == q) ++i;
    }
    text[w] = 0;
    formula_node_set_text(Node(node), text);
    pos_ = p + 1;
    // Blanks after a text are dropped here, so they do not turn into an intersection token.
    SkipBlanks();
    k->kind = kTokString;
    k->node = node;
  }

  // Tries a whole number first and falls back to a double. Digits followed by the decimal
  // separator or by "e" go straight to the double.
  void LexNumber(Token* k) {
    uint32_t start = pos_, p = pos_;
    while (p < n_ && t_[p] >= '0' && t_[p] <= '9') ++p;
    bool plain = !(p < n_ && (t_[p] == decimal_ || t_[p] == 'e' || t_[p] == 'E'));
    if (plain && p > start) {
      int32_t v = 0;
      wchar digits[16];
      // The buffer holds 15 digits and the terminator. Longer runs, and runs that wstr_to_int
      // refuses, fall through and are read as doubles.
      if (p - start < 16) {
        std::memcpy(digits, t_ + start, (p - start) * sizeof(wchar));
        digits[p - start] = 0;
        if (wstr_to_int(digits, nullptr, &v) == kOk) {
          uint16_t node = NewNode(kNodeConstant);
          pos_ = p;
          if (node == kNoNode) {
            k->kind = kTokLexErr;
            return;
          }
          formula_node_set_int(Node(node), v);
          k->kind = kTokConst;
          k->node = node;
          return;
        }
      }
    }
    // The span a double can take: digits, the separator, digits, an exponent.
    uint32_t q = start;
    while (q < n_ && t_[q] >= '0' && t_[q] <= '9') ++q;
    if (q < n_ && t_[q] == decimal_) {
      ++q;
      while (q < n_ && t_[q] >= '0' && t_[q] <= '9') ++q;
    }
    if (q < n_ && (t_[q] == 'e' || t_[q] == 'E')) {
      uint32_t e = q + 1;
      if (e < n_ && (t_[e] == '+' || t_[e] == '-')) ++e;
      // The exponent joins the span only if a digit follows it. In "1e5" the span is all three
      // characters; in "1e" it is just the "1", and the "e" is left for the next token.
      if (e < n_ && t_[e] >= '0' && t_[e] <= '9') {
        q = e;
        while (q < n_ && t_[q] >= '0' && t_[q] <= '9') ++q;
      }
    }
    uint32_t len = q - start;
    wchar* span = static_cast<wchar*>(std::malloc((size_t(len) + 1) * sizeof(wchar)));
    double v = 0;
    const wchar* end = nullptr;
    if (span != nullptr) {
      std::memcpy(span, t_ + start, len * sizeof(wchar));
      span[len] = 0;
    }
    // A number past the doubles' range (1e999) has no value a cell could hold.
    if (span == nullptr || wstr_to_double(span, &end, &v, decimal_ == ',') != kOk ||
        !std::isfinite(v)) {
      Report(kParseBadNumber, start, q);
      std::free(span);
      pos_ = q;
      k->kind = kTokLexErr;
      return;
    }
    // The length used must be worked out before the span is freed, since end points into it. If
    // the conversion took nothing, the whole span is skipped so that the reader still moves
    // forward.
    uint32_t taken = static_cast<uint32_t>(end - span);
    std::free(span);
    pos_ = start + (taken > 0 ? taken : len);
    uint16_t node = NewNode(kNodeConstant);
    if (node == kNoNode) {
      k->kind = kTokLexErr;
      return;
    }
    formula_node_set_number(Node(node), v);
    k->kind = kTokConst;
    k->node = node;
  }

  void Lex(Token* k) {
    uint32_t before = pos_;
    SkipBlanks();
    k->start = pos_;
    // Blanks before a quoted sheet name are an intersection too: the printer quotes every
    // sheet name, so "'S'!A:A 'S'!1:1" must read back.
    if (pos_ > before && (!ends_operand(pos_ < n_ ? t_[pos_] : 0) || QuotedReferenceAhead())) {
      // pos_ already stands past the blanks, so the next call sees none and reads the operand
      // itself.
      k->kind = kTokIntersect;
      return;
    }
    if (pos_ >= n_) {
      k->kind = kTokEnd;
      return;
    }
    wchar c = t_[pos_];
    if (c == ':' || c == '!') {
      ++pos_;
      SkipBlanks();
      k->kind = kTokChar;
      k->ch = c;
      return;
    }
    // The semicolon separates entries in each locale, the comma just where the decimal separator
    // is a point. With a decimal comma, "1,5" is one number and "1;5" two entries.
    if (c == ';' || (c == ',' && decimal_ == '.')) {
      ++pos_;
      SkipBlanks();
      k->kind = kTokListSep;
      return;
    }
    // References go before numbers, texts and names because they can begin like any of them: "1:1"
    // like a number, "'S'!A1" like a quoted text, "A1" like a name.
    if (LexReference(k)) return;
    if (c == decimal_) {
      if (pos_ + 1 < n_ && t_[pos_ + 1] >= '0' && t_[pos_ + 1] <= '9') {
        LexNumber(k);
        return;
      }
      ++pos_;
      k->kind = kTokChar;
      k->ch = c;
      return;
    }
    if (c >= '0' && c <= '9') {
      LexNumber(k);
      return;
    }
    if (c == '"' || c == '\'') {
      LexString(k);
      return;
    }
    if (c == '#') {
      uint32_t code = 0;
      uint32_t len = error_text_parse(t_ + pos_, n_ - pos_, locale_, &code);
      if (len == 0) {
        ++pos_;
        k->kind = kTokLexErr;
        return;
      }
      pos_ += len;
      uint16_t node = NewNode(kNodeConstant);
      if (node == kNoNode) {
        k->kind = kTokLexErr;
        return;
      }
      formula_node_set_error(Node(node), code);
      k->kind = kTokConst;
      k->node = node;
      return;
    }
    if (is_name_char(c) || c == '_' || c == '$') {
      uint32_t p = pos_;
      while (p < n_ && (is_name_char(t_[p]) || t_[p] == '_' || t_[p] == '$' || t_[p] == '.')) ++p;
      k->kind = kTokIdent;
      // Points into the formula text, not to a copy. Call and Identifier subtract t_ from it to
      // get the position for a report.
      k->text = t_ + pos_;
      k->length = p - pos_;
      pos_ = p;
      return;
    }
    ++pos_;
    if (c == '<' && pos_ < n_ && (t_[pos_] == '=' || t_[pos_] == '>')) {
      k->kind = t_[pos_] == '=' ? kTokLe : kTokNe;
      ++pos_;
      SkipBlanks();
      return;
    }
    if (c == '>' && pos_ < n_ && t_[pos_] == '=') {
      k->kind = kTokGe;
      ++pos_;
      SkipBlanks();
      return;
    }
    k->kind = kTokChar;
    k->ch = c;
    if (swallows_blanks(c)) SkipBlanks();
  }

  bool IsChar(wchar c) const { return tok_.kind == kTokChar && tok_.ch == c; }

  // The binary operator of the current token: its node kind and level (1 loosest), or 0.
  uint32_t BinaryLevel(uint32_t* kind) const {
    switch (tok_.kind) {
      case kTokGe: *kind = kNodeGe; return 1;
      case kTokLe: *kind = kNodeLe; return 1;
      case kTokNe: *kind = kNodeNe; return 1;
      case kTokChar: break;
      default: return 0;
    }
    switch (tok_.ch) {
      case '=': *kind = kNodeEq; return 1;
      case '<': *kind = kNodeLt; return 1;
      case '>': *kind = kNodeGt; return 1;
      case '&': *kind = kNodeConcat; return 2;
      case '+': *kind = kNodeAdd; return 3;
      case '-': *kind = kNodeSub; return 3;
      case '*': *kind = kNodeMul; return 4;
      case '/': *kind = kNodeDiv; return 4;
      case '^': *kind = kNodePow; return 5;
      default: return 0;
    }
  }

  uint16_t Binary(uint16_t left, uint32_t kind, uint16_t right) {
    uint16_t i = NewNode(kind);
    if (i != kNoNode) formula_node_set_binary(Node(i), kind, left, right);
    return i;
  }

  uint16_t Expr() { return Level(1); }

  // Operators of level min and tighter; "^" is right-associative, the others left.
  uint16_t Level(uint32_t min) {
    // This return leaves depth_ raised. The callers pass kNoNode up to the top, so no more parsing
    // follows that would need the count.
    if (++depth_ > kParseMaxNesting) return kNoNode;
    uint16_t left = Postfix();
    uint32_t kind = 0, level = 0;
    while (left != kNoNode && (level = BinaryLevel(&kind)) >= min && level != 0) {
      Next();
      // A right side read one level tighter groups to the left: "2-3-4" becomes (2-3)-4. For "^"
      // the right side is read at the same level, so "2^3^2" becomes 2^(3^2).
      uint16_t right = level == 5 ? Level(5) : Level(level + 1);
      if (right == kNoNode) {
        left = kNoNode;
        break;
      }
      left = Binary(left, kind, right);
    }
    --depth_;
    return left;
  }

  // Prefix signs bind tighter than "%", which binds tighter than "^".
  uint16_t Postfix() {
    uint16_t e = Prefix();
    while (e != kNoNode && IsChar('%')) {
      Next();
      uint16_t i = NewNode(kNodePercent);
      if (i != kNoNode) formula_node_set_unary(Node(i), kNodePercent, e);
      e = i;
    }
    return e;
  }

  // Signs are applied before Level sees a "^", so "-2^2" is (-2)^2, which is 4. Each sign recurses
  // once and counts toward the nesting limit, as parentheses do.
  uint16_t Prefix() {
    if (!IsChar('-') && !IsChar('+')) return Intersections();
    uint32_t kind = IsChar('-') ? kNodeNeg : kNodePlus;
    if (++depth_ > kParseMaxNesting) return kNoNode;
    Next();
    uint16_t e = Prefix();
    --depth_;
    if (e == kNoNode) return kNoNode;
    uint16_t i = NewNode(kind);
    if (i != kNoNode) formula_node_set_unary(Node(i), kind, e);
    return i;
  }

  uint16_t Intersections() {
    uint16_t left = Primary();
    while (left != kNoNode && tok_.kind == kTokIntersect) {
      // Steps over the blank token to the operand behind it. Intersections group to the left and
      // bind tighter than signs.
      Next();
      uint16_t right = Primary();
      if (right == kNoNode) return kNoNode;
      left = Binary(left, kNodeIntersect, right);
    }
    return left;
  }

  // A list of entries up to ")"; the missing marker for an empty entry.
  bool List(uint16_t** items, uint32_t* count, grow_array* desc) {
    for (;;) {
      uint16_t entry = kNoNode;
      // A separator or ")" where an entry should begin leaves the marker in place: "1,,2)" gives
      // three entries with the middle one missing. A bare ")" gives one missing entry, not zero,
      // and both callers allow for that.
      if (tok_.kind != kTokListSep && !IsChar(')')) {
        entry = Expr();
        if (entry == kNoNode) return false;
      }
      void* data = *items;
      code_t rc = grow_array_push(desc, &data, &entry);
      *items = static_cast<uint16_t*>(data);
      // The caller's pointer is updated before this test because the caller frees the list on
      // failure as well as on success.
      if (rc != kOk) return false;
      if (tok_.kind != kTokListSep) break;
      Next();
    }
    *count = desc->count;
    if (!IsChar(')')) return false;
    Next();
    return true;
  }

  uint16_t Parens() {
    uint16_t* items = nullptr;
    grow_array desc{sizeof(uint16_t), 0, 0};
    uint32_t count = 0;
    uint16_t result = kNoNode;
    bool ok = List(&items, &count, &desc);
    if (ok) {
      // By now the ")" has been consumed and tok_ is the token after it, so the reported span ends
      // there and starts two characters earlier. For "()" that is 0 to 2.
      if (count == 0 || (count == 1 && items[0] == kNoNode))
        Report(kParseEmptyParens, tok_.start >= 2 ? tok_.start - 2 : 0, tok_.start);
      else if (count > 1)
        Report(kParseParenList, tok_.start >= 2 ? tok_.start - 2 : 0, tok_.start);
      else
        result = items[0];
    }
    void* data = items;
    grow_array_free(&desc, &data);
    return result;
  }

  uint16_t Call(const wchar* name, uint32_t length) {
    int32_t number = builtin_func_find(name, length, locale_);
    if (number < 0) Report(kParseNotValid, uint32_t(name - t_), uint32_t(name - t_) + length);
    uint16_t* items = nullptr;
    grow_array desc{sizeof(uint16_t), 0, 0};
    uint32_t count = 0;
    uint16_t result = kNoNode;
    if (List(&items, &count, &desc) && number >= 0) {
      // List gives one missing entry for "()", so a call such as "NOW()" is turned back into zero
      // arguments before the count is checked.
      if (count == 1 && items[0] == kNoNode) count = 0;
      const builtin_func* row = builtin_func_row(uint32_t(number));
      bool missing = false;
      for (uint32_t i = 0; i < count; ++i) missing = missing || items[i] == kNoNode;
      if (int64_t(count) < row->min_args) {
        Report(kParseFewArgs, reader_at_token(), reader_at_token());
      } else if (int64_t(count) > row->max_args) {
        Report(kParseManyArgs, reader_at_token(), reader_at_token());
      } else if (!missing) {
        result = NewNode(kNodeFunction);
        if (result != kNoNode) {
          formula_node_set_function(Node(result), uint32_t(number), &items, count);
          // A list taken over by the node is no longer ours.
          if (count > kInlineArgs) desc = {sizeof(uint16_t), 0, 0};
        }
      }
    }
    // Still frees the list when it fits in kInlineArgs entries, when parsing failed or when no
    // node was made.
    void* data = items;
    grow_array_free(&desc, &data);
    return result;
  }

  // Where the reader stood when the current token was read.
  uint32_t reader_at_token() const { return tok_.start; }

  // Column letters and a row number past the sheet's 256 columns or 65,536 rows.
  static bool BeyondTheSheet(const wchar* name, uint32_t length) {
    uint32_t i = 0, letters = 0, digits = 0;
    uint64_t col = 0, row = 0;
    if (i < length && name[i] == '$') ++i;
    for (; i < length && letters < 8; ++i, ++letters) {
      wchar c = name[i] >= 'a' && name[i] <= 'z' ? wchar(name[i] - 'a' + 'A') : name[i];
      if (c < 'A' || c > 'Z') break;
      // Letters count in base 26 from A = 1: "IV" is 9*26+22 = 256, the last column, and "IW" is
      // 257. The caps of 8 letters and 12 digits keep both values well inside 64 bits.
      col = col * 26 + (c - 'A' + 1);
    }
    if (i < length && name[i] == '$') ++i;
    for (; i < length && name[i] >= '0' && name[i] <= '9' && digits < 12; ++i, ++digits)
      row = row * 10 + (name[i] - '0');
    // The whole name must have the shape of a cell. Anything left over, or a missing part, makes
    // it an ordinary name.
    if (letters == 0 || digits == 0 || i != length) return false;
    return col > 256 || row > 65536;
  }

  uint16_t Identifier(const wchar* name, uint32_t length) {
    wchar* text = wstr_dup_len(name, length);
    if (text == nullptr) return kNoNode;
    // TRUE and FALSE (localized), error literals and numbers are constants.
    calc_operand constant;
    operand_init_empty(&constant);
    if (value_parse_simple(text, locale_, &constant)) {
      std::free(text);
      uint16_t node = NewNode(kNodeConstant);
      // The node takes over the operand by plain assignment, so it must be freed here just when
      // there is no node.
      if (node != kNoNode) Node(node)->operand = constant;
      else operand_free(&constant);
      return node;
    }
    uint32_t index = 0;
    name_record* rec = book_ != nullptr ? book_find_name(book_, text, &index) : nullptr;
    std::free(text);
    if (rec == nullptr) {
      // A name can look like a cell past the edges ("ARRAY1"); only an undefined one is refused so.
      if (BeyondTheSheet(name, length))
        Report(kParseNotValid, uint32_t(name - t_), uint32_t(name - t_) + length);
      return kNoNode;
    }
    uint16_t node = NewNode(kNodeName);
    if (node != kNoNode) formula_node_set_name(Node(node), uint16_t(index), rec);
    return node;
  }

  uint16_t Primary() {
    switch (tok_.kind) {
      case kTokConst:
      case kTokString:
      case kTokRef: {
        // The token's fields are copied before Next, which resets tok_.
        uint16_t node = tok_.node;
        bool ref = tok_.kind == kTokRef;
        Next();
        // A range between calls or a call and a reference is refused.
        if (ref && IsChar(':')) return kNoNode;
        return node;
      }
      case kTokIdent: {
        const wchar* name = tok_.text;
        uint32_t length = tok_.length;
        Next();
        // True only if the parenthesis touches the name. A blank between them lexes as an
        // intersection, and the name is then looked up as a defined name.
        if (IsChar('(')) {
          if (++depth_ > kParseMaxNesting) return kNoNode;
          Next();
          uint16_t r = Call(name, length);
          --depth_;
          if (r != kNoNode && IsChar(':')) return kNoNode;
          return r;
        }
        if (IsChar('!')) return kNoNode;  // sheet-qualified names
        return Identifier(name, length);
      }
      case kTokChar:
        if (tok_.ch == '(') {
          if (++depth_ > kParseMaxNesting) return kNoNode;
          Next();
          uint16_t r = Parens();
          --depth_;
          return r;
        }
        if (tok_.ch == '{') {
          // Array constants are not read in formula text.
          while (tok_.kind != kTokEnd && tok_.kind != kTokLexErr && !IsChar('}')) Next();
          if (IsChar('}')) Report(kParseArrayConstant, pos_, pos_);
          return kNoNode;
        }
        // An operator where an operand belongs; a stray ")" is left to the parentheses' count.
        if (tok_.ch != ')') Report(kParseUnexpected, tok_.start, tok_.start + 1);
        return kNoNode;
      default:
        return kNoNode;
    }
  }

  const wchar* t_;
  uint32_t n_;
  // Stands after tok_, not at it, because the lookahead token has already been read.
  uint32_t pos_ = 0;
  const calc_locale* locale_;
  void* sheet_;
  void* book_;
  // The cell that holds the formula; relative references are stored as offsets from it.
  uint32_t column_;
  uint32_t row_;
  parse_report* report_;
  wchar decimal_;
  formula_builder b_;
  Token tok_;
  // One count shared by Level, Prefix, calls and parentheses, so mixed nesting meets a single
  // limit that bounds the recursion.
  uint32_t depth_ = 0;
};

// The report of a refusal that set none: an early stop, or the parentheses, or the end.
void report_by_position(const wchar* t, uint32_t reader, parse_report* report) {
  uint32_t n = wstr_len(t);
  // The reader is past the last token read, so the position reported is the character after that
  // token: "1)2" stops on ")" and reports 2 to 3. "1)" has been read to its end and goes on to the
  // parentheses count.
  if (reader < n) {
    *report = {kParseUnexpected, reader, reader + 1};
    return;
  }
  uint32_t open = 0, first_open = 0;
  for (uint32_t i = 0; i < n; ++i) {
    wchar c = t[i];
    // Parentheses inside quotes are text and must not be counted. A quote that is not closed ends
    // the scan, and what was counted so far decides.
    if (c == '"' || c == '\'') {
      uint32_t j = i + 1;
      while (j < n && t[j] != c) j += t[j] == '\\' ? 2 : 1;
      if (j >= n) break;
      i = j;
    } else if (c == '(') {
      // Remembers the parenthesis that last raised the count from zero. In "(1)+(2" the first pair
      // closes, so the one at 4 is reported.
      if (open++ == 0) first_open = i;
    } else if (c == ')') {
      if (open == 0) {
        *report = {kParseUnopenedParen, i, i + 1};
        return;
      }
      --open;
    }
  }
  if (open > 0) {
    *report = {kParseUnclosedParen, first_open, first_open};
    return;
  }
  *report = {kParseEndsEarly, reader, reader};
}

}  // namespace

code_t formula_parse_text(const wchar* text, const calc_locale* locale, void* sheet,
                          uint32_t column, uint32_t row, parse_report* report, formula* out) {
  *report = {0, 0, 0};
  if (text == nullptr) return kErrUnknown;
  Parser p(text, locale, sheet, column, row, report);
  uint16_t root = p.Run();
  formula_builder* b = p.builder();
  // Checks that the root is the last node added, the order that bottom-up building gives: "1+2"
  // makes nodes 0 and 1 for the numbers and root 2, with a count of 3.
  if (root == kNoNode || root + 1u != b->desc.count) {
    if (report->kind == kParseOk) report_by_position(text, p.reader(), report);
    // A syntax error still returns kOk and leaves out untouched, so callers must check
    // report->kind before using the formula.
    return kOk;
  }
  code_t rc = formula_builder_finish(out, b);
  report->kind = kParseOk;
  return rc;
}

}  // namespace sheet
