/*
 * Turns the postfix token bytes of a BIFF formula into a formula of linked nodes.
 * formula_from_biff sets up a decoder and hands the token run to decode_run, which adds nodes to
 * the builder and keeps the indexes of pending operands on a stack; operators and functions pop
 * theirs and push the result. The branches of an IF are decoded by recursion on the same stack.
 * Array constants lie after the tokens, so a running offset moves through them in the order their
 * tokens appear. biff_array_data_length measures that trailing data without building anything.
 */
#include "sheet/formula/biff_decode.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/engine/wide_string.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/function_table.h"

namespace sheet {

namespace {

// Returned for a token, option or shape that is refused, and also when a token or array is cut
// short. Too few operands for an operator give kErrUnknown instead.
constexpr code_t kUnsupported = kSheetErrCalcList;  // 0x07371715

// Reads a little-endian word byte by byte, so p needs no alignment. The caller must have checked
// that both bytes exist.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// State shared by the whole decode, nested runs included. The stack holds node indexes rather than
// pointers, so an operand is named independently of where the nodes array lies.
struct decoder {
  void* book;
  const biff_externs* externs;
  void* sheet;
  const uint8_t* bytes;
  uint32_t token_length;
  // Starts at token_length and moves on only when read_array has read a whole constant.
  uint32_t extra;  // next array constant's offset
  uint32_t total_length;
  uint32_t row, col;
  formula_builder* b;
  std::vector<uint16_t> stack;
  uint8_t* unevaluable;
  // Counts the IF branches being decoded at the moment, which bounds the recursion by
  // kBiffMaxNesting.
  uint32_t depth;
  bool ended;  // a ptgExp ends the formula
};

code_t add(decoder& d, uint32_t kind, uint16_t* index) {
  code_t rc = formula_builder_add_node(d.b, kind, index);
  if (rc != kOk) return rc;
  return kOk;
}

// Adds a node and pushes its index as the newest operand. The address is taken after the add, so
// it points into the current nodes array. Operands of the new node must be popped before the call,
// or they would end up below it on the stack.
code_t push_new(decoder& d, uint32_t kind, formula_node** node) {
  uint16_t index;
  code_t rc = add(d, kind, &index);
  if (rc != kOk) return rc;
  d.stack.push_back(index);
  *node = &d.b->nodes[index];
  return kOk;
}

// A reference from a row field and a column field.
cell_ref make_ref(const decoder& d, uint16_t row, uint16_t colw, bool offsets) {
  // Bit 15 of the column field marks a relative row, bit 14 a relative column, and the low byte is
  // the column. A relative part is stored as a distance from the formula's cell. With offsets the
  // field already is that signed distance: row 0xFFFD gives -3. Without, it is a position: row
  // field 9 in a formula on row 12 also gives -3. An absolute part is kept as it is.
  cell_ref r{};
  r.row_rel = (colw & 0x8000) != 0;
  r.col_rel = (colw & 0x4000) != 0;
  uint8_t c = uint8_t(colw & 0xFF);
  if (r.row_rel) r.row = offsets ? int32_t(int16_t(row)) : int32_t(row) - int32_t(d.row);
  else r.row = row;
  if (r.col_rel) r.col = offsets ? int32_t(int8_t(c)) : int32_t(c) - int32_t(d.col);
  else r.col = c;
  return r;
}

// Succeeds only for an index inside the table whose entry has own equal to 1; otherwise out is
// left untouched.
bool extern_entry(const decoder& d, uint16_t index, const biff_extern_entry** out) {
  if (d.externs == nullptr || index >= d.externs->count) return false;
  const biff_extern_entry* e = &d.externs->entries[index];
  if (e->own != 1) return false;
  *out = e;
  return true;
}

// An entry that names sheets: references through the workbook's own no-sheet entry (the one
// external names use) cannot be resolved either.
bool sheet_entry(const decoder& d, uint16_t index, const biff_extern_entry** out) {
  return extern_entry(d, index, out) && (*out)->first != kRefSheetBook && (*out)->last != kRefSheetBook;
}

// Reads one array constant at d.extra: a byte with columns less one, a word with rows less one,
// then the elements, each led by a type byte. On failure d.extra stays put and the partly filled
// operand remains with its node.
code_t read_array(decoder& d, calc_operand* op) {
  uint32_t p = d.extra;
  if (p + 3 > d.total_length) return kUnsupported;
  uint32_t cols = uint32_t(d.bytes[p]) + 1;
  uint32_t rows = uint32_t(u16(d.bytes + p + 1)) + 1;
  p += 3;
  // Every element takes at least 4 bytes: refuse a shape the data cannot hold before allocating.
  if (rows > 0xFFFF || uint64_t(rows) * cols * 4 > d.total_length - p) return kUnsupported;
  // The row count is passed as 16 bits, so 65536 rows (a stored 0xFFFF) had to be refused above;
  // the cast would have made them 0.
  code_t rc = operand_init_array(op, uint16_t(rows), uint16_t(cols));
  if (rc != kOk) return rc;
  calc_value* elems = op->u.value.u.array.elems;
  for (uint32_t i = 0; i < rows * cols; i++) {
    if (p + 1 > d.total_length) return kUnsupported;
    uint8_t type = d.bytes[p++];
    calc_value& v = elems[i];
    if (type == 1) {
      if (p + 8 > d.total_length) return kUnsupported;
      v.kind = kValueNumber;
      std::memcpy(&v.u.d, d.bytes + p, 8);
      p += 8;
    } else if (type == 2) {
      // Text has a word with the character count and a flag byte whose low bit means two bytes per
      // character: 5 wide characters take 10 bytes after this header.
      if (p + 3 > d.total_length) return kUnsupported;
      uint32_t n = u16(d.bytes + p);
      bool wide = (d.bytes[p + 2] & 1) != 0;
      p += 3;
      uint32_t size = wide ? 2 * n : n;
      // Compares with what is left instead of adding to p; the check on the header keeps p within
      // total_length, so the subtraction cannot wrap.
      if (size > d.total_length - p) return kUnsupported;
      wchar* text = static_cast<wchar*>(std::malloc(sizeof(wchar) * (n + 1)));
      if (text == nullptr) return kErrMemory;
      for (uint32_t k = 0; k < n; k++) text[k] = wide ? wchar(u16(d.bytes + p + 2 * k)) : wchar(d.bytes[p + k]);
      text[n] = 0;
      p += size;
      v.kind = kValueText;
      v.u.text = text;
    } else if (type == 4 || type == 16) {
      // Both types fill eight bytes, of which only the first carries the value; all eight must be
      // passed over to reach the next element.
      if (p + 8 > d.total_length) return kUnsupported;
      if (type == 4) {
        v.kind = kValueBool;
        v.u.flag = d.bytes[p] != 0;
      } else {
        v.kind = kValueError;
        v.u.error = d.bytes[p];
      }
      p += 8;
    } else {
      return kUnsupported;
    }
  }
  // The next array token continues here, so array tokens have to be decoded in the order they are
  // stored.
  d.extra = p;
  return kOk;
}

// Builds a function node from the top operands. A function flagged with a fixed count uses the
// table's count even if the token brings its own; a negative count_from_token means the token has
// none.
code_t func_node(decoder& d, uint32_t number, int32_t count_from_token) {
  // Must come before the row lookup, as the number is read from the formula's bytes.
  if (number == kFuncExtensionNumber || number >= kBuiltinFuncCount) return kUnsupported;
  const builtin_func* row = builtin_func_row(number);
  uint32_t count;
  if ((row->flags & kFuncFixedCount) != 0) {
    count = uint32_t(row->class_count);
  } else if (count_from_token < 0) {
    return kUnsupported;  // ptgFunc names a function whose count the token does not carry
  } else {
    count = uint32_t(count_from_token);
  }
  // With fewer operands on the stack than the count asks for, the function takes those that are
  // there, so the pops below never run on an empty stack.
  if (count > d.stack.size()) count = uint32_t(d.stack.size());
  uint16_t* list = nullptr;
  uint16_t inline_args[kInlineArgs];
  if (count > kInlineArgs) {
    list = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * count));
    if (list == nullptr) return kErrMemory;
  } else {
    list = inline_args;
  }
  // The last argument is on top, so the list fills from its end: a stack ending in 7, 8, 9 with
  // count 3 gives 7, 8, 9 in argument order.
  for (uint32_t i = count; i-- > 0;) {
    list[i] = d.stack.back();
    d.stack.pop_back();
  }
  uint16_t index;
  code_t rc = add(d, kNodeFunction, &index);
  if (rc != kOk) {
    if (list != inline_args) std::free(list);
    return rc;
  }
  uint16_t* given = list;
  formula_node_set_function(&d.b->nodes[index], number, &given, count);
  // The call gets the address of given and may clear it. A heap list still set afterwards remains
  // ours to free; the inline array must never be freed.
  if (given != nullptr && given != inline_args) std::free(given);
  // A function without an implementation still gets its node; only the flag tells the caller that
  // the formula cannot be computed.
  if (!builtin_func_implemented(number)) *d.unevaluable = 1;
  d.stack.push_back(index);
  return kOk;
}

code_t decode_run(decoder& d, uint32_t pos, uint32_t end);

// Node kinds of the binary operator tokens 0x03 to 0x11 (0x10, union, is refused).
constexpr int32_t kBinaryKind[] = {kNodeAdd, kNodeSub, kNodeMul, kNodeDiv, kNodePow, kNodeConcat, kNodeLt,
                                   kNodeLe, kNodeEq, kNodeGe, kNodeGt, kNodeNe, kNodeIntersect, -1,
                                   kNodeRange};

// Decodes the tokens from pos up to end, leaving results on the shared stack. Operand bytes are
// checked against end, so a token may not stretch past its run.
code_t decode_run(decoder& d, uint32_t pos, uint32_t end) {
  // Gotos still to be passed over after a CHOOSE jump table. It is local, so the run of an IF
  // branch starts with 0.
  uint32_t choose_left = 0;
  while (pos < end && !d.ended) {
    uint8_t first = d.bytes[pos];
    if (first > 0x7F) {  // ends the whole formula, also from inside an IF branch
      d.ended = true;
      return kOk;
    }
    uint8_t base = first;
    // Folds the three operand classes of a token into one: 0x44 becomes 0x64 and then 0x24, and
    // 0x64 and 0x24 also end as 0x24.
    if (base & 0x40) base |= 0x20;
    base &= 0x3F;
    const uint8_t* t = d.bytes + pos + 1;
    uint32_t avail = end - pos - 1;
    auto need = [&](uint32_t n) { return avail >= n; };
    formula_node* n = nullptr;
    code_t rc = kOk;
    uint32_t size = 0;  // bytes after the first
    if (base >= 0x03 && base <= 0x11 && base != 0x10) {
      if (d.stack.size() < 2) return kErrUnknown;
      // The right operand was pushed last and so comes off first: for 5, 3, subtract, right is 3
      // and left is 5.
      uint16_t right = d.stack.back();
      d.stack.pop_back();
      uint16_t left = d.stack.back();
      d.stack.pop_back();
      if ((rc = push_new(d, uint32_t(kBinaryKind[base - 3]), &n)) != kOk) return rc;
      formula_node_set_binary(n, uint32_t(kBinaryKind[base - 3]), left, right);
    } else if (base >= 0x12 && base <= 0x14) {
      if (d.stack.empty()) return kErrUnknown;
      uint16_t operand = d.stack.back();
      d.stack.pop_back();
      static const uint32_t kinds[] = {kNodePlus, kNodeNeg, kNodePercent};
      if ((rc = push_new(d, kinds[base - 0x12], &n)) != kOk) return rc;
      formula_node_set_unary(n, kinds[base - 0x12], operand);
    } else {
      switch (base) {
        case 0x01: {  // ptgExp
          if (!need(4)) return kUnsupported;
          // The group is looked up by the row word and the low byte of the column word. Without a
          // sheet there is nowhere to look, and the formula is refused.
          shared_formula* group = d.sheet != nullptr ? sheet_find_shared_formula(d.sheet, u16(t), t[2]) : nullptr;
          if (group == nullptr) return kUnsupported;
          if ((rc = push_new(d, kNodeShared, &n)) != kOk) return rc;
          n->ref = group;
          if ((group->flags & 1) != 0) *d.unevaluable = 1;
          d.ended = true;
          return kOk;
        }
        // Parentheses add no node, since postfix order already fixes the grouping.
        case 0x15:
          break;
        case 0x16:
          // An omitted argument still needs a node, so that the function's operand count matches
          // the stack.
          if ((rc = push_new(d, kNodeMissing, &n)) != kOk) return rc;
          break;
        case 0x17: {
          if (!need(2)) return kUnsupported;
          uint32_t count = t[0];
          bool wide = (t[1] & 1) != 0;
          size = 2 + (wide ? 2 * count : count);
          if (!need(size)) return kUnsupported;
          wchar* text = nullptr;
          // An empty string keeps a null text and allocates nothing.
          if (count != 0) {
            text = static_cast<wchar*>(std::malloc(sizeof(wchar) * (count + 1)));
            if (text == nullptr) return kErrMemory;
            for (uint32_t k = 0; k < count; k++) text[k] = wide ? wchar(u16(t + 2 + 2 * k)) : wchar(t[2 + k]);
            text[count] = 0;
          }
          if ((rc = push_new(d, kNodeConstant, &n)) != kOk) {
            // Until formula_node_set_text gets it, the text belongs to no node and has to be freed
            // here.
            std::free(text);
            return rc;
          }
          formula_node_set_text(n, text);
          break;
        }
        case 0x19: {  // ptgAttr
          // Option bits are tested from the lowest up and the first hit decides. Bits 0x01 and
          // 0x40 have no effect beyond their three bytes being passed over.
          if (!need(3)) return kUnsupported;
          uint8_t option = t[0];
          uint16_t data = u16(t + 1);
          size = 3;
          if (option == 0) return kUnsupported;
          if (option & 0x01) {
          } else if (option & 0x02) {
            // A length of 0 leaves no branch to decode, so a constant with null text is pushed as
            // its operand.
            if (data == 0) {
              if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
              formula_node_set_text(n, nullptr);
            } else {
              uint32_t from = pos + 4;
              if (data > end - from) return kUnsupported;  // the branch leaves the run
              if (++d.depth > kBiffMaxNesting) return kUnsupported;
              size_t depth = d.stack.size();
              uint32_t before = d.b->desc.count;
              // Runs just the bytes of the branch. A goto at its end points beyond that run, which
              // simply ends the loop there; the outer run then resumes behind the branch.
              rc = decode_run(d, from, from + data);
              d.depth--;
              if (rc != kOk) return rc;
              // Puts the stack back to its height before the branch. In postfix order the root is
              // added last, so the newest node stands for the whole branch.
              d.stack.resize(depth);
              if (d.b->desc.count == before) return kUnsupported;  // an empty branch
              d.stack.push_back(uint16_t(d.b->desc.count - 1));
              // An end met inside the branch ends the outer runs too.
              if (d.ended) return kOk;
              pos = from + data;
              continue;
            }
          } else if (option & 0x04) {
            if (data == 0) return kUnsupported;
            // With data 3, two gotos are passed over and the third is followed, so that all the
            // choices are decoded one after another. The table of data + 1 words (8 bytes here) is
            // skipped unread.
            choose_left = data - 1u;
            size = 3 + 2u * (data + 1u);
            if (!need(size)) return kUnsupported;
          } else if (option & 0x08) {
            if (choose_left != 0) {
              choose_left--;
            } else {
              // A goto never goes back (below 3 it would loop) and never leaves the formula.
              if (data < 3) return kUnsupported;
              // A distance of 3 lands on the token right after this one. The limit is token_length
              // and not end, because a goto within a branch rightly points past its run.
              uint32_t target = pos + 4 + (data - 3u);
              if (target > d.token_length) return kUnsupported;
              pos = target;
              continue;
            }
          } else if (option & 0x10) {
            if ((rc = func_node(d, 4, 1)) != kOk) return rc;
          } else if (option & 0x40) {
          } else {
            return kUnsupported;
          }
          break;
        }
        case 0x1C:
          if (!need(1)) return kUnsupported;
          size = 1;
          if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
          formula_node_set_error(n, t[0]);
          break;
        case 0x1D:
          if (!need(1)) return kUnsupported;
          size = 1;
          if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
          n->kind = kNodeConstant;
          operand_init_bool(&n->operand, t[0] != 0);
          break;
        case 0x1E:
          if (!need(2)) return kUnsupported;
          size = 2;
          if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
          formula_node_set_int(n, u16(t));
          break;
        case 0x1F: {
          if (!need(8)) return kUnsupported;
          size = 8;
          double v;
          // The eight bytes may lie at an odd address, so they are copied instead of read through
          // a double pointer.
          std::memcpy(&v, t, 8);
          if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
          formula_node_set_number(n, v);
          break;
        }
        case 0x20: {
          if (!need(7)) return kUnsupported;
          // The seven bytes in the token are not used; the elements come from the data behind the
          // tokens.
          size = 7;
          if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
          n->kind = kNodeConstant;
          if ((rc = read_array(d, &n->operand)) != kOk) return rc;
          break;
        }
        case 0x21:
          if (!need(2)) return kUnsupported;
          size = 2;
          // The token carries no count, so func_node accepts only functions with a fixed one.
          if ((rc = func_node(d, u16(t), -1)) != kOk) return rc;
          break;
        case 0x22:
          if (!need(3)) return kUnsupported;
          size = 3;
          // The top bit of the count byte is not part of the count and is masked off.
          if ((rc = func_node(d, u16(t + 1), t[0] & 0x7F)) != kOk) return rc;
          break;
        case 0x23: {
          if (!need(4)) return kUnsupported;
          size = 4;
          uint16_t index = u16(t);
          name_record* record = index != 0 && d.book != nullptr ? book_name_at(d.book, index) : nullptr;
          // Index 0, a missing book and an index without a record are all refused.
          if (record == nullptr) return kUnsupported;
          if ((rc = push_new(d, kNodeName, &n)) != kOk) return rc;
          formula_node_set_name(n, index, record);
          break;
        }
        case 0x24:
        case 0x2C: {
          if (!need(4)) return kUnsupported;
          size = 4;
          cell_ref r = make_ref(d, u16(t), u16(t + 2), base == 0x2C);
          if ((rc = push_new(d, kNodeCellRef, &n)) != kOk) return rc;
          formula_node_set_cell_ref(n, &r);
          break;
        }
        case 0x25:
        case 0x2D: {
          if (!need(8)) return kUnsupported;
          size = 8;
          // Both rows come first and then both columns, so each corner pairs fields four bytes
          // apart.
          area_ref a{make_ref(d, u16(t), u16(t + 4), base == 0x2D), make_ref(d, u16(t + 2), u16(t + 6), base == 0x2D)};
          if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
          if ((rc = formula_node_set_area(n, &a)) != kOk) return rc;
          break;
        }
        // Only the length word is passed over; the tokens it covers follow and are decoded as
        // usual.
        case 0x29:
          if (!need(2)) return kUnsupported;
          size = 2;
          break;
        case 0x2A:
          if (!need(4)) return kUnsupported;
          size = 4;
          if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
          formula_node_set_error(n, 23);
          break;
        case 0x39: {
          if (!need(6)) return kUnsupported;
          size = 6;
          const biff_extern_entry* e = nullptr;
          // The reverse of sheet_entry: a name needs an entry whose two sheets are both
          // kRefSheetBook.
          if (!extern_entry(d, u16(t), &e) || e->first != kRefSheetBook || e->last != kRefSheetBook)
            return kUnsupported;
          uint16_t index = u16(t + 2);
          name_record* record = index != 0 && d.book != nullptr ? book_name_at(d.book, index) : nullptr;
          if (record == nullptr) return kUnsupported;
          if ((rc = push_new(d, kNodeExternName, &n)) != kOk) return rc;
          n->a = u16(t);
          n->b = index;
          n->ref = record;
          break;
        }
        case 0x3A: {
          if (!need(6)) return kUnsupported;
          size = 6;
          const biff_extern_entry* e = nullptr;
          cell_ref r = make_ref(d, u16(t + 2), u16(t + 4), false);
          // Three outcomes: an entry without usable sheets keeps the raw fields, a single sheet
          // gives a cell reference, and a span of sheets gives an area.
          if (!sheet_entry(d, u16(t), &e)) {
            if ((rc = push_new(d, kNodeRef3dUnresolved, &n)) != kOk) return rc;
            n->a = u16(t);
            n->b = u16(t + 2);
            n->word = u16(t + 4);
          } else if (e->first == e->last) {
            r.sheet = e->first;
            if ((rc = push_new(d, kNodeCellRef, &n)) != kOk) return rc;
            formula_node_set_cell_ref(n, &r);
          } else {
            // One cell across several sheets is an area whose corners differ only in their sheet.
            area_ref a{r, r};
            a.first.sheet = e->first;
            a.second.sheet = e->last;
            if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
            if ((rc = formula_node_set_area(n, &a)) != kOk) return rc;
          }
          break;
        }
        case 0x3B: {
          if (!need(10)) return kUnsupported;
          size = 10;
          const biff_extern_entry* e = nullptr;
          if (!sheet_entry(d, u16(t), &e)) {
            // Another workbook's area (or one through an entry without sheets): its fields
            // are kept, so that a save writes it back as it was read.
            if ((rc = push_new(d, kNodeArea3dUnresolved, &n)) != kOk) return rc;
            n->a = u16(t);
            n->b = u16(t + 2);
            // Last row in the low half, first column with its flag bits in the high half: row 9
            // and column 2 give 0x00020009.
            n->word = uint32_t(u16(t + 4)) | uint32_t(u16(t + 6)) << 16;
            n->argc = u16(t + 8);
          } else {
            if ((rc = push_new(d, kNodeConstant, &n)) != kOk) return rc;
            area_ref a{make_ref(d, u16(t + 2), u16(t + 6), false), make_ref(d, u16(t + 4), u16(t + 8), false)};
            a.first.sheet = e->first;
            a.second.sheet = e->last;
            if ((rc = formula_node_set_area(n, &a)) != kOk) return rc;
          }
          break;
        }
        case 0x3D: {
          if (!need(10)) return kUnsupported;
          size = 10;
          const biff_extern_entry* e = nullptr;
          if ((rc = push_new(d, kNodeArea3dError, &n)) != kOk) return rc;
          // Only the sheets are kept, or 0 and 0 if the entry names none; the row and column
          // fields are not read.
          if (sheet_entry(d, u16(t), &e)) formula_node_set_area3d(n, e->first, e->last);
          else formula_node_set_area3d(n, 0, 0);
          break;
        }
        default:
          return kUnsupported;
      }
    }
    // Steps over the first byte and its operands. The IF and goto cases set pos themselves and
    // continue past this.
    pos += 1 + size;
  }
  return kOk;
}

}  // namespace

// Walks the constants in the layout read_array expects and returns the bytes they take, or
// 0xFFFFFFFF if one is cut short or has an unknown type. For no arrays the result is 0.
uint32_t biff_array_data_length(const uint8_t* bytes, uint32_t length, uint32_t arrays) {
  uint32_t p = 0;
  for (uint32_t a = 0; a < arrays; a++) {
    if (p + 3 > length) return 0xFFFFFFFFu;
    uint64_t count = uint64_t(bytes[p] + 1u) * (uint32_t(u16(bytes + p + 1)) + 1u);
    p += 3;
    for (uint64_t i = 0; i < count; i++) {
      if (p >= length) return 0xFFFFFFFFu;
      uint8_t type = bytes[p++];
      uint32_t size = 8;
      if (type == 2) {
        if (p + 3 > length) return 0xFFFFFFFFu;
        uint32_t n = u16(bytes + p);
        // p is still at the text header, so its 3 bytes count too: 5 wide characters give 13.
        size = 3 + ((bytes[p + 2] & 1) != 0 ? 2 * n : n);
      } else if (type != 1 && type != 4 && type != 16) {
        return 0xFFFFFFFFu;
      }
      if (size > length - p) return 0xFFFFFFFFu;
      p += size;
    }
  }
  return p;
}

// On success out holds the formula and work is left empty for reuse. On failure both are cleared,
// the flag is 0 and the error is returned. Anything work held before the call is released first.
code_t formula_from_biff(void* book, const biff_externs* externs, void* sheet, const uint8_t* bytes,
                         uint32_t token_length, uint32_t total_length, uint32_t row, uint32_t col,
                         formula_builder* work, formula* out, uint8_t* unevaluable) {
  std::memset(out, 0, sizeof(*out));
  *unevaluable = 0;
  formula_builder_free(work);
  if (token_length > total_length) return kUnsupported;
  // token_length is given twice: as the end of the tokens and as the offset of the first array
  // constant.
  decoder d{book, externs, sheet, bytes, token_length, token_length, total_length, row, col, work, {},
            unevaluable, 0, false};
  code_t rc;
  try {
    rc = decode_run(d, 0, token_length);
  } catch (const std::bad_alloc&) {
    rc = kErrMemory;
  }
  if (rc == kOk) rc = formula_builder_finish(out, work);
  if (rc != kOk) {
    formula_builder_free(work);
    std::memset(out, 0, sizeof(*out));
    *unevaluable = 0;
    return rc;
  }
  // The nodes now belong to out. Detaching them keeps a later formula_builder_free on work from
  // releasing them under the finished formula.
  work->nodes = nullptr;
  work->desc = {sizeof(formula_node), 0, 0};
  return kOk;
}

}  // namespace sheet
