// The formula printer: "=" and the expression, parentheses only where precedence needs them.
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/function_table.h"
#include "sheet/formula/typed_input.h"

namespace sheet {
namespace {

// Walks the nodes of a parsed formula and appends their text to one growing buffer.
// formula_to_text checks the formula, makes the buffer and calls print_node, which recurses
// through child and picks its branch by the op_table entry for the node's kind. Operators are
// written from that entry, while a switch handles calls, names, constants and references. The row
// and column passed down are the cell from which relative references are resolved. Each step
// returns a status, and the first failure ends the printing.
struct op_entry {
  const wchar* text;
  // Higher binds tighter. The lowest operator has 1, so context 0 puts no operator in parentheses.
  int32_t precedence;
  // Taken off the precedence to give the context of the left operand; right_adjust does the same
  // for the right. An adjustment of 1 lets an operand of equal precedence stand without
  // parentheses on that side.
  int32_t left_adjust;
  int32_t right_adjust;
  // Read for unary operators only: true writes the text before the operand, false after it, as
  // with "%".
  bool prefix;
  uint32_t cls;  // 0 binary, 1 unary, 2 other
};

// The index is the node kind, so the order of the entries must follow the kinds. Entries with null
// text and cls 2 are no operators and go to the switch in print_node.
const op_entry* op_table() {
  static const op_entry table[28] = {
      {u"=", 1, 1, 0, false, 0},  {u">", 1, 1, 0, false, 0},  {u"<", 1, 1, 0, false, 0},
      {u">=", 1, 1, 0, false, 0}, {u"<=", 1, 1, 0, false, 0}, {u"<>", 1, 1, 0, false, 0},
      {u"+", 3, 1, 0, false, 0},  {u"-", 3, 1, 0, false, 0},  {u"*", 4, 1, 0, false, 0},
      {u"/", 4, 1, 0, false, 0},  {u"^", 5, 0, 1, false, 0},  {u"&", 2, 1, 0, false, 0},
      {nullptr, 0, 0, 0, false, 2}, {nullptr, 0, 0, 0, false, 2}, {nullptr, 0, 0, 0, false, 2},
      {nullptr, 0, 0, 0, false, 2}, {u"-", 7, 0, 0, true, 1},   {u"+", 7, 0, 0, true, 1},
      {u"%", 6, 0, 0, false, 1},  {nullptr, 0, 0, 0, false, 2}, {nullptr, 0, 0, 0, false, 2},
      {u":", 9, 1, 0, false, 0},  {u" ", 8, 1, 0, false, 0},  {nullptr, 0, 0, 0, false, 2},
      {nullptr, 0, 0, 0, false, 2}, {nullptr, 0, 0, 0, false, 2}, {nullptr, 0, 0, 0, false, 2},
      {nullptr, 0, 0, 0, false, 2},
  };
  return table;
}

// Text with each quote character doubled; nothing else is escaped.
code_t append_doubling(wstrbuf* b, const wchar* s, wchar quote) {
  // Copies in runs that end with a quote. For "it's" the loop writes "it'" and the tail after it
  // writes "'s", which gives "it''s". A null text writes nothing.
  code_t rc = kOk;
  const wchar* run = s;
  for (const wchar* p = s; rc == kOk && p != nullptr && *p != 0; ++p) {
    if (*p != quote) continue;
    rc = wstrbuf_append_n(b, run, uint32_t(p - run + 1));
    run = p;  // the quote is written again as the start of the next run
  }
  if (rc == kOk && s != nullptr) rc = wstrbuf_append(b, run);
  return rc;
}

// Adds the enclosing quotes as well, so a null or empty text comes out as two quote characters.
code_t append_doubled(wstrbuf* b, const wchar* s, wchar quote) {
  wchar q[2] = {quote, 0};
  code_t rc = wstrbuf_append(b, q);
  if (rc == kOk) rc = append_doubling(b, s, quote);
  return rc == kOk ? wstrbuf_append(b, q) : rc;
}

const wchar* ref_error_text(const calc_locale* locale) { return error_code_text(kErrorRef, locale); }

// The name of a sheet a reference or a name holds; the markers below kRefSheetBook and the
// workbook itself are no sheet records and have none.
const wchar* held_sheet_name(uintptr_t sheet) {
  return sheet > kRefSheetBook ? sheet_name(reinterpret_cast<void*>(sheet)) : nullptr;
}

// The name is put in apostrophes whether or not it needs them, as in 'Data'!. With no name to
// print, the "!" is left out too and the result is still kOk.
code_t append_sheet_name(wstrbuf* b, uintptr_t sheet) {
  const wchar* name = held_sheet_name(sheet);
  if (name == nullptr) return kOk;
  code_t rc = append_doubled(b, name, u'\'');
  return rc == kOk ? wstrbuf_append(b, u"!") : rc;
}

// Row and column count from 0 here and the row from 1 in the text: row 4 and column 2 with only
// row_abs set give "C$5".
code_t append_cell(wstrbuf* b, uint32_t row, bool row_abs, uint32_t col, bool col_abs) {
  code_t rc = col_abs ? wstrbuf_append(b, u"$") : kOk;
  if (rc == kOk) rc = column_letters_append(b, col);
  if (rc == kOk && row_abs) rc = wstrbuf_append(b, u"$");
  if (rc == kOk) rc = wstrbuf_append_int(b, int32_t(row + 1));
  return rc;
}

// A relative row is an offset from the formula's row and wraps around the 65536 rows: offset -1 at
// row 0 gives 65535. The second "+ 65536" is needed because % keeps the sign of a negative sum.
uint32_t resolve_row(const cell_ref& c, uint32_t at) {
  if (!c.row_rel) return uint32_t(c.row);
  return uint32_t(((int64_t(c.row) + at) % 65536 + 65536) % 65536);
}
// Same rule on 256 columns: offset -2 at column 1 gives 255.
uint32_t resolve_col(const cell_ref& c, uint32_t at) {
  if (!c.col_rel) return uint32_t(c.col);
  return uint32_t(((int64_t(c.col) + at) % 256 + 256) % 256);
}

// Writes the sheet part first, then the corners in one of four forms: rows only, columns only, a
// single cell, or two cells with ":".
code_t print_area(wstrbuf* b, const area_ref* a, uint32_t row, uint32_t column,
                  const calc_locale* locale) {
  code_t rc = kOk;
  uintptr_t s1 = a->first.sheet, s2 = a->second.sheet;
  // The error text takes the place of the sheet name and the corners still follow, as in
  // "#REF!A1:B2".
  if (s1 == kRefSheetDeleted) {
    rc = wstrbuf_append(b, ref_error_text(locale));
  } else if (s1 != kRefSheetSelf) {
    // One sheet only, so a single name is enough; a span of two goes into one prefix such as
    // 'Jan:Mar'!.
    if (s2 == kRefSheetSelf || s2 == s1) {
      rc = append_sheet_name(b, s1);
    } else {
      const wchar* n1 = held_sheet_name(s1);
      const wchar* n2 = held_sheet_name(s2);
      if (n1 != nullptr && n2 != nullptr) {
        // Both names inside one pair of quotes, each with its apostrophes doubled.
        rc = wstrbuf_append(b, u"'");
        for (const wchar* n : {n1, n2}) {
          if (n == n2 && rc == kOk) rc = wstrbuf_append(b, u":");
          if (rc == kOk) rc = append_doubling(b, n, u'\'');
        }
        if (rc == kOk) rc = wstrbuf_append(b, u"'!");
      }
    }
  }
  if (rc != kOk) return rc;
  uint32_t r1 = resolve_row(a->first, row), r2 = resolve_row(a->second, row);
  uint32_t c1 = resolve_col(a->first, column), c2 = resolve_col(a->second, column);
  bool ra1 = !a->first.row_rel, ra2 = !a->second.row_rel;
  bool ca1 = !a->first.col_rel, ca2 = !a->second.col_rel;
  // Offsets that wrap, or corners given in reverse, can put the larger row first. The "$" flag
  // moves with its row: A$5 and B2 come out as "A2:B$5". Columns are ordered separately below.
  if (r1 > r2) {
    std::swap(r1, r2);
    std::swap(ra1, ra2);
  }
  if (c1 > c2) {
    std::swap(c1, c2);
    std::swap(ca1, ca2);
  }
  // All 256 columns print as rows only, such as "$1:3", and the column flags are lost. Tested
  // before the whole-column case, so an area covering the entire sheet prints as rows.
  if (c1 == 0 && c2 == 255) {
    if (ra1) rc = wstrbuf_append(b, u"$");
    if (rc == kOk) rc = wstrbuf_append_int(b, int32_t(r1 + 1));
    if (rc == kOk) rc = wstrbuf_append(b, ra2 ? u":$" : u":");
    if (rc == kOk) rc = wstrbuf_append_int(b, int32_t(r2 + 1));
    return rc;
  }
  if (r1 == 0 && r2 == 65535) {
    if (ca1) rc = wstrbuf_append(b, u"$");
    if (rc == kOk) rc = column_letters_append(b, c1);
    if (rc == kOk) rc = wstrbuf_append(b, ca2 ? u":$" : u":");
    if (rc == kOk) rc = column_letters_append(b, c2);
    return rc;
  }
  rc = append_cell(b, r1, ra1, c1, ca1);
  // A one-cell area prints as a single cell only if the flags agree as well. "$A1:A1" keeps both
  // corners, or the difference between them would be lost.
  if (rc == kOk && (c1 != c2 || r1 != r2 || ra1 != ra2 || ca1 != ca2)) {
    rc = wstrbuf_append(b, u":");
    if (rc == kOk) rc = append_cell(b, r2, ra2, c2, ca2);
  }
  return rc;
}

// Constants other than texts print as their edit texts.
code_t append_value_text(wstrbuf* b, void* sheet, const calc_value* v, const calc_locale* locale) {
  if (v->kind == kValueText) return append_doubled(b, v->u.text != nullptr ? v->u.text : u"", u'"');
  // The operand only borrows the value for the call, so it is not freed here.
  calc_operand op;
  op.kind = kOperandConstant;
  op.u.value = *v;
  value_edit_req req{};
  req.sheet = sheet;
  req.operand = &op;
  req.locale = locale;
  // Date serials depend on the workbook's date system, so the flag comes from the sheet's book.
  // Without a sheet the flag stays off.
  req.flags = sheet != nullptr && book_date1904(sheet_book(sheet)) ? uint32_t(kEdit1904) : 0u;
  code_t rc = value_edit_text(&req);
  if (rc != kOk) return rc;
  if (req.text == nullptr) return kOk;
  rc = wstrbuf_append(b, req.text);
  // The edit text belongs to this function once the call succeeds, and is freed even if the append
  // failed.
  std::free(req.text);
  return rc;
}

// An index outside the node array gives null, which print_node turns into kErrNullPointer instead
// of reading past the array.
const formula_node* child(const formula* f, uint32_t index) {
  return f != nullptr && f->nodes != nullptr && index < f->count ? &f->nodes[index] : nullptr;
}

code_t print_node(wstrbuf* b, void* sheet, uint32_t row, uint32_t column, const formula* f,
                  const formula_node* n, int32_t context, const calc_locale* locale,
                  uint32_t depth);

// Starts a whole formula at context 0. The depth carries on from the caller, so formulas held
// inside formulas count toward the same limit.
code_t print_root(wstrbuf* b, void* sheet, uint32_t row, uint32_t column, const formula* f,
                  const calc_locale* locale, uint32_t depth) {
  if (f == nullptr || !formula_is_parsed(f) || f->count == 0) return kErrUnknown;
  return print_node(b, sheet, row, column, f, formula_root(f), 0, locale, depth + 1);
}

// The context is the precedence demanded by the parent: an operator whose own precedence is not
// above it is put in parentheses. On failure the text already written stays in the buffer.
code_t print_node(wstrbuf* b, void* sheet, uint32_t row, uint32_t column, const formula* f,
                  const formula_node* n, int32_t context, const calc_locale* locale,
                  uint32_t depth) {
  if (n == nullptr) return kErrNullPointer;
  if (n->kind == kNodeArea3dUnresolved) return wstrbuf_append(b, ref_error_text(locale));
  // Must come before the table lookup, which has entries only for kinds 0 to 27.
  if (n->kind > 27 || n->kind == kNodeReserved) return kErrUnknown;
  // Bounds the recursion, so a very deep tree is refused before it can use up the stack.
  if (depth > kPrintMaxDepth) return kErrUnknown;
  const op_entry& op = op_table()[n->kind];
  code_t rc = kOk;
  if (op.cls == 0) {
    // For (A1+B1)*2 the "*" passes 4 - 1 = 3 to its left operand, and "+" with precedence 3 gets
    // parentheses. For A1-(B1-C1) the right operand gets 3 and keeps them, while the left one
    // would get 2 and need none.
    bool parens = context >= op.precedence;
    if (parens) rc = wstrbuf_append(b, u"(");
    if (rc == kOk)
      rc = print_node(b, sheet, row, column, f, child(f, n->a), op.precedence - op.left_adjust,
                      locale, depth + 1);
    if (rc == kOk) rc = wstrbuf_append(b, op.text);
    if (rc == kOk)
      rc = print_node(b, sheet, row, column, f, child(f, n->b), op.precedence - op.right_adjust,
                      locale, depth + 1);
    if (rc == kOk && parens) rc = wstrbuf_append(b, u")");
    return rc;
  }
  if (op.cls == 1) {
    bool parens = context >= op.precedence;
    if (parens) rc = wstrbuf_append(b, u"(");
    if (rc == kOk && op.prefix) rc = wstrbuf_append(b, op.text);
    // A sign under a sign reads back without parentheses ("--A1"): they would cost the parser
    // more nesting than the signs do.
    const formula_node* a = child(f, n->a);
    // With its own precedence as context, a "%" under a "%" gets parentheses, and so does a sum
    // under a sign: "-(A1+B1)".
    int32_t inner = op.precedence;
    // The kind is checked before op_table is indexed, since the child has not yet passed
    // print_node's own checks. Context 6 is below the signs' 7, so the inner sign stays bare.
    if (op.prefix && a != nullptr && a->kind <= 27 && a->kind != kNodeReserved && op_table()[a->kind].cls == 1 &&
        op_table()[a->kind].prefix)
      inner = op.precedence - 1;
    if (rc == kOk) rc = print_node(b, sheet, row, column, f, a, inner, locale, depth + 1);
    if (rc == kOk && !op.prefix) rc = wstrbuf_append(b, op.text);
    if (rc == kOk && parens) rc = wstrbuf_append(b, u")");
    return rc;
  }
  switch (n->kind) {
    case kNodeFunction: {
      // An unknown function number has no name to look up; its arguments are not printed.
      if (n->word >= kBuiltinFuncCount) return wstrbuf_append(b, u"?()");
      rc = wstrbuf_append(b, builtin_func_name(n->word, locale));
      if (rc == kOk) rc = wstrbuf_append(b, u"(");
      // Where the decimal separator is not a point, a comma between arguments could read as part
      // of a number, so ";" is used. No locale, or one without a separator, gives ",".
      const wchar* sep = locale != nullptr && locale->decimal_separator != 0 &&
                                 locale->decimal_separator != '.'
                             ? u";"
                             : u",";
      for (uint32_t i = 0; rc == kOk && i < n->argc; ++i) {
        if (i > 0) rc = wstrbuf_append(b, sep);
        // Context 0, because the separators already set each argument apart.
        if (rc == kOk)
          rc = print_node(b, sheet, row, column, f, child(f, formula_node_arg_index(n, i)), 0,
                          locale, depth + 1);
      }
      return rc == kOk ? wstrbuf_append(b, u")") : rc;
    }
    case kNodeName: {
      const name_record* rec = static_cast<const name_record*>(n->ref);
      if (rec == nullptr || rec->text == nullptr) return wstrbuf_append(b, error_code_text(kErrorName, locale));
      return wstrbuf_append(b, rec->text);
    }
    case kNodeConstant: {
      const calc_operand& o = n->operand;
      if (o.kind == kOperandArea) return print_area(b, o.u.area, row, column, locale);
      const calc_value* v = operand_value(&o);
      if (v == nullptr) return kErrUnknown;
      if (v->kind == kValueArray) {
        rc = wstrbuf_append(b, u"{");
        for (uint32_t r = 0; rc == kOk && r < v->u.array.rows; ++r) {
          if (r > 0) rc = wstrbuf_append(b, u";");
          for (uint32_t c = 0; rc == kOk && c < v->u.array.cols; ++c) {
            if (c > 0) rc = wstrbuf_append(b, u",");
            if (rc == kOk)
              rc = append_value_text(b, sheet, &v->u.array.elems[r * v->u.array.cols + c], locale);
          }
        }
        return rc == kOk ? wstrbuf_append(b, u"}") : rc;
      }
      return append_value_text(b, sheet, v, locale);
    }
    case kNodeCellRef: {
      const cell_ref& c = n->cref;
      // As in print_area, the cell is still written after the error text.
      if (c.sheet == kRefSheetDeleted) rc = wstrbuf_append(b, ref_error_text(locale));
      else if (c.sheet != kRefSheetSelf) rc = append_sheet_name(b, c.sheet);
      if (rc == kOk)
        rc = append_cell(b, resolve_row(c, row), !c.row_rel, resolve_col(c, column), !c.col_rel);
      return rc;
    }
    case kNodeEmbedded:
      return print_root(b, sheet, row, column, &n->sub, locale, depth);
    case kNodeRef3dUnresolved:
      return wstrbuf_append(b, ref_error_text(locale));
    case kNodeExternName: {
      const name_record* rec = static_cast<const name_record*>(n->ref);
      if (rec == nullptr || rec->text == nullptr) return wstrbuf_append(b, error_code_text(kErrorName, locale));
      // A name on a sheet that is gone reads as a reference to it does: #REF! and no "!".
      if (rec->sheet == kRefSheetDeleted) {
        rc = wstrbuf_append(b, ref_error_text(locale));
      } else if (rec->sheet != 0) {
        const wchar* s = held_sheet_name(rec->sheet);
        if (s != nullptr) rc = wstrbuf_append(b, s);
        if (rc == kOk) rc = wstrbuf_append(b, u"!");
      }
      return rc == kOk ? wstrbuf_append(b, rec->text) : rc;
    }
    // A left-out argument prints nothing, but the call's separators remain, as in IF(A1,,2).
    case kNodeMissing:
      return kOk;
    case kNodeShared:
      return print_root(b, sheet, row, column, formula_node_shared_formula(n), locale, depth);
    case kNodeArea3dError:
      return wstrbuf_append(b, locale != nullptr ? ref_error_text(locale) : u"#REF!");
    default:
      return kErrUnknown;
  }
}

}  // namespace

// Letters have no zero digit, so the columns of each shorter length are subtracted first. Column
// 26 becomes 0 with two letters, "AA"; 701 gives "ZZ" and 702 "AAA".
code_t column_letters_append(wstrbuf* b, uint32_t column) {
  uint32_t letters = 1;
  // 64 bits, because 26 to the 7th no longer fits in 32.
  uint64_t c = column, power = 26;
  while (c >= power) {
    c -= power;
    power *= 26;
    ++letters;
  }
  // A 32-bit column needs at most seven letters, which leaves room for the terminator.
  wchar out[8] = {};
  for (uint32_t i = letters; i > 0; --i) {
    out[i - 1] = static_cast<wchar>('A' + c % 26);
    c /= 26;
  }
  return wstrbuf_append(b, out);
}

// Appends one subtree to the caller's buffer without "=". Context 0 adds no outer parentheses;
// context 3 would enclose A1+B1 but not A1*B1.
code_t formula_print_node(wstrbuf* b, void* sheet, uint32_t row, uint32_t column,
                          const formula* f, const formula_node* node, int32_t context,
                          const calc_locale* locale) {
  return print_node(b, sheet, row, column, f, node, context, locale, 0);
}

// On success the caller owns the text in *out; on failure *out is null.
code_t formula_to_text(void* sheet, uint32_t row, uint32_t column, const formula* f, wchar** out,
                       const calc_locale* locale) {
  *out = nullptr;
  if (f == nullptr || !formula_is_parsed(f) || f->count == 0) return kErrUnknown;
  wstrbuf b;
  code_t rc = wstrbuf_init(&b);
  if (rc != kOk) return rc;
  const formula_node* root = formula_root(f);
  bool array = false;
  // Array formulas print as "{=...}".
  if (root->kind == kNodeShared && root->ref != nullptr &&
      (static_cast<const shared_formula*>(root->ref)->flags & 1) != 0) {
    const shared_formula* g = static_cast<const shared_formula*>(root->ref);
    array = true;
    // Relative references are resolved from the group's first cell, so every cell of the group
    // shows the same text. With the group starting in row 1, an offset of -1 gives row 0 even when
    // asked from row 2.
    row = g->first_row;
    column = g->first_col;
    rc = wstrbuf_append(&b, u"{");
  }
  if (rc == kOk) rc = wstrbuf_append(&b, u"=");
  if (rc == kOk) rc = print_node(&b, sheet, row, column, f, root, 0, locale, 0);
  if (rc == kOk && array) rc = wstrbuf_append(&b, u"}");
  if (rc != kOk) {
    wstrbuf_free(&b);
    return rc;
  }
  *out = wstrbuf_detach(&b);
  wstrbuf_free(&b);
  return *out != nullptr ? kOk : kErrMemory;
}

}  // namespace sheet
