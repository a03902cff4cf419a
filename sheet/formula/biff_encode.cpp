/*
 * Turns a formula tree into one run of BIFF8 token bytes followed by the data of its array
 * constants. formula_to_biff picks a class mode, then encode_node walks the tree from its last
 * node, writing operands before their operator. All writers share one encoder: it holds the output
 * position, the base cell for relative references and the first fault, after which no more bytes
 * go out. Array constants leave a fixed-size token in the run and a pointer in the encoder, so
 * encode_array_data has to run after the walk. Lengths are handed out once both parts have
 * succeeded.
 */
#include "sheet/formula/biff_encode.h"

#include <cstring>
#include <vector>

#include "sheet/formula/function_table.h"

namespace sheet {

namespace {

// Class added to a token's base by class mode, thing encoded (0 reference, 1 value result,
// 2 array, 3 result class "v") and requested class (0 reference, 1 value, 2 array, 3 top).
constexpr uint8_t kClassTable[3][4][4] = {
    {{0x00, 0x20, 0x40, 0x20}, {0x20, 0x20, 0x20, 0x20}, {0x40, 0x20, 0x40, 0x20}, {0x00, 0x20, 0x40, 0x20}},
    {{0x00, 0x20, 0x40, 0x20}, {0x40, 0x20, 0x40, 0x20}, {0x40, 0x20, 0x40, 0x40}, {0x00, 0x40, 0x40, 0x00}},
    {{0x00, 0x40, 0x40, 0x00}, {0x40, 0x40, 0x40, 0x40}, {0x40, 0x40, 0x40, 0x40}, {0x00, 0x00, 0x00, 0x00}},
};
enum : uint32_t { kThingRef = 0, kThingValue = 1, kThingArray = 2, kThingV = 3 };

// An operand is written with a context of the operator's precedence less left_adj or right_adj,
// and an operator there gets a parenthesis token when its own precedence is not above that
// context. Subtraction {3, 1, 0} gives its left operand 2 and its right operand 3: (a-b)-c needs
// no parentheses since 3 > 2, while a-(b-c) keeps them since 3 <= 3.
struct op_info {
  uint8_t token;
  int32_t precedence;
  int32_t left_adj;
  int32_t right_adj;
};

// By node kind 0-11; unary and range operators below.
constexpr op_info kBinary[12] = {{0x0B, 1, 1, 0}, {0x0D, 1, 1, 0}, {0x09, 1, 1, 0}, {0x0C, 1, 1, 0},
                                 {0x0A, 1, 1, 0}, {0x0E, 1, 1, 0}, {0x03, 3, 1, 0}, {0x04, 3, 1, 0},
                                 {0x05, 4, 1, 0}, {0x06, 4, 1, 0}, {0x07, 5, 0, 1}, {0x08, 2, 1, 0}};

struct encoder {
  const biff_externs* externs;
  uint8_t* out;
  uint32_t size;
  uint32_t used;
  uint32_t base_row, base_col;
  uint32_t type;
  uint32_t mode;
  int force_3d;
  const formula* f;
  std::vector<const calc_value*> arrays;
  code_t fault;
  uint32_t depth;
};

// Subtracting on the right side cannot wrap because used stays at or below size, whereas used + n
// could overflow. After a fault it answers false to every request, so callers may go on writing
// without testing each put.
bool room(encoder& e, uint32_t n) {
  if (e.fault != kOk) return false;
  if (n > e.size - e.used) {
    e.fault = kErrInvalidParameter;
    return false;
  }
  return true;
}
void put8(encoder& e, uint32_t v) {
  if (room(e, 1)) e.out[e.used++] = uint8_t(v);
}
void put16(encoder& e, uint32_t v) {
  if (room(e, 2)) {
    e.out[e.used++] = uint8_t(v);
    e.out[e.used++] = uint8_t(v >> 8);
  }
}
void put_double(encoder& e, double v) {
  if (room(e, 8)) {
    std::memcpy(e.out + e.used, &v, 8);
    e.used += 8;
  }
}
void put_zeros(encoder& e, uint32_t n) {
  if (room(e, n)) {
    std::memset(e.out + e.used, 0, n);
    e.used += n;
  }
}

// The result is added to a base token. A reference (0x24) in a cell formula where a value is
// wanted takes kClassTable[0][0][1] = 0x20 and becomes 0x44.
uint8_t token_class(const encoder& e, uint32_t thing, uint32_t requested) {
  return kClassTable[e.mode][thing][requested & 3];
}

uint32_t letter_class(char c) {
  switch (c) {
    case 'R': return 0;
    case 'V': return 1;
    case 'A': return 2;
    case 'v': return 3;
    default: return 1;
  }
}

// Linear search for an entry of the workbook itself with exactly these two sheets. The 0 returned
// for a miss is also a valid index, so found has to be tested.
uint32_t extern_index(const encoder& e, uintptr_t first, uintptr_t last, bool* found) {
  *found = false;
  if (e.externs != nullptr)
    for (uint32_t i = 0; i < e.externs->count; i++) {
      const biff_extern_entry& x = e.externs->entries[i];
      if (x.own == 1 && x.first == first && x.last == last) {
        *found = true;
        return i;
      }
    }
  return 0;
}

// The entry of a 3-D reference's sheets; a reference the table has no entry for cannot be
// written (any index would name other sheets).
uint32_t required_extern_index(encoder& e, uintptr_t first, uintptr_t last) {
  bool found = false;
  uint32_t index = extern_index(e, first, last, &found);
  if (!found && e.fault == kOk) e.fault = kErrUnknown;
  return index;
}

// Relative parts are held as offsets: a shared formula keeps them, other types add the base cell.
// With base_row 10 an offset of -3 gives row 7; with base_col 1 an offset of -2 wraps to column
// 255. The column word also carries the flags 0x4000 for a relative column and 0x8000 for a
// relative row, so column 5 relative both ways is 0xC005.
void encode_address(encoder& e, const cell_ref& r, uint32_t* colw, uint32_t* row) {
  bool shared = e.type == kBiffSharedFormula;
  if (!r.row_rel || shared) *row = uint32_t(r.row) & 0xFFFF;
  else *row = (e.base_row + uint32_t(r.row)) & 0xFFFF;
  uint32_t c;
  if (!r.col_rel) c = uint32_t(r.col) & 0xFF;
  else if (shared) c = uint32_t(r.col) & 0xFF;
  else c = (e.base_col + uint32_t(r.col)) & 0xFF;
  if (r.col_rel) c |= 0x4000;
  if (r.row_rel) c |= 0x8000;
  *colw = c;
}

// last names the final sheet of a sheet range, or is 0 for a single sheet. The index is looked up
// before the token is put, so a missing entry leaves no half-written token behind.
void encode_cell_ref(encoder& e, const cell_ref& r, uintptr_t last, uint32_t requested) {
  uint32_t colw, row;
  encode_address(e, r, &colw, &row);
  if (r.sheet != kRefSheetSelf) {
    uint32_t index = required_extern_index(e, r.sheet, last != 0 ? last : r.sheet);
    put8(e, 0x3A + token_class(e, kThingRef, requested));
    put16(e, index);
  } else {
    put8(e, (e.type == kBiffSharedFormula ? 0x2C : 0x24) + token_class(e, kThingRef, requested));
  }
  put16(e, row);
  put16(e, colw);
}

void encode_area(encoder& e, const area_ref& a, uint32_t requested) {
  uint32_t c1, r1, c2, r2;
  encode_address(e, a.first, &c1, &r1);
  encode_address(e, a.second, &c2, &r2);
  if (a.first.sheet != kRefSheetSelf || a.second.sheet != kRefSheetSelf) {
    // A one-cell area with a sheet shrinks to a 3-D cell reference unless force_3d asks for the
    // area form. The relative flags are compared too, since an absolute 0 and an offset of 0 are
    // equal numbers that can mean different cells.
    bool same = a.first.row == a.second.row && a.first.col == a.second.col &&
                a.first.row_rel == a.second.row_rel && a.first.col_rel == a.second.col_rel;
    if (!e.force_3d && same) {
      encode_cell_ref(e, a.first, a.second.sheet != a.first.sheet ? a.second.sheet : 0, requested);
      return;
    }
    // A corner without a sheet takes the other corner's.
    uintptr_t first = a.first.sheet != kRefSheetSelf ? a.first.sheet : a.second.sheet;
    uintptr_t last = a.second.sheet != kRefSheetSelf ? a.second.sheet : a.first.sheet;
    uint32_t index = required_extern_index(e, first, last);
    put8(e, 0x3B + token_class(e, kThingRef, requested));
    put16(e, index);
  } else if (e.type == kBiffSharedFormula) {
    put8(e, 0x2D);
  } else {
    put8(e, 0x25 + token_class(e, kThingRef, requested));
  }
  put16(e, r1);
  put16(e, r2);
  put16(e, c1);
  put16(e, c2);
}

// Text is cut at 255 characters because its length is one byte, and a null pointer gives an empty
// string. One character above 0xFF makes the whole text two bytes a character; "AB" stays narrow
// and is 02 00 41 42.
void put_short_string(encoder& e, const wchar* text) {
  uint32_t n = 0;
  bool wide = false;
  for (; text != nullptr && text[n] != 0 && n < 255; n++) wide |= text[n] > 0xFF;
  put8(e, n);
  put8(e, wide ? 1 : 0);
  for (uint32_t i = 0; i < n; i++) {
    if (wide) put16(e, text[i]); else put8(e, text[i]);
  }
}

void encode_node(encoder& e, const formula_node* n, int32_t context, uint32_t requested);

void encode_operand(encoder& e, uint16_t index, int32_t context, uint32_t requested) {
  if (index >= e.f->count) {
    if (e.fault == kOk) e.fault = kErrNullPointer;
    return;
  }
  encode_node(e, &e.f->nodes[index], context, requested);
}

void encode_function(encoder& e, const formula_node* n, uint32_t requested) {
  const builtin_func* row = builtin_func_row(n->word);
  if (row == nullptr) {
    e.fault = kSheetErrCalcList;
    return;
  }
  uint32_t argc = n->argc;
  // A fixed function stops at class_count and any other at 126; arguments past the limit are not
  // written. A fixed one called with 2 of 3 arguments gets one missing-argument token, because its
  // own token has no count and a reader takes the number from its function table.
  bool fixed = (row->flags & kFuncFixedCount) != 0;
  uint32_t limit = fixed ? uint32_t(row->class_count) : 126;
  uint32_t count = argc < limit ? argc : limit;
  uint32_t letters = row->arg_classes != nullptr ? uint32_t(std::strlen(row->arg_classes)) : 0;
  for (uint32_t i = 0; i < count && e.fault == kOk; i++) {
    // Past the end of the letters the last one repeats: with "RV" a fourth argument is encoded as
    // V. A row without letters asks for values.
    uint32_t cls = letters == 0 ? 1 : letter_class(row->arg_classes[i < letters ? i : letters - 1]);
    encode_operand(e, formula_node_arg_index(n, i), 0, cls);
  }
  uint32_t written = count;
  for (; fixed && written < limit; written++) put8(e, 0x16);
  uint32_t thing = row->result_class == 'R' ? kThingRef : row->result_class == 'A' ? kThingArray
                   : row->result_class == 'v' ? kThingV : kThingValue;
  uint8_t cls = token_class(e, thing, requested);
  // A row not marked fixed carries its count: ptgFunc would lose it.
  if ((row->flags & kFuncVariableCount) != 0 || !fixed) {
    put8(e, 0x22 + cls);
    put8(e, written);
    put16(e, n->word);
  } else {
    put8(e, 0x21 + cls);
    put16(e, n->word);
  }
}

void encode_constant(encoder& e, const formula_node* n, uint32_t requested) {
  const calc_operand& op = n->operand;
  if (op.kind == kOperandArea) {
    if (op.u.area != nullptr) encode_area(e, *op.u.area, requested);
    return;
  }
  if (op.kind != kOperandConstant) return;
  const calc_value& v = op.u.value;
  switch (v.kind) {
    case kValueInt:
      // The integer token holds an unsigned 16-bit value, so 65535 is written as 1E FF FF while -1
      // and 65536 go out as doubles.
      if (v.u.i >= 0 && v.u.i <= 65535) {
        put8(e, 0x1E);
        put16(e, uint32_t(v.u.i));
      } else {
        put8(e, 0x1F);
        put_double(e, double(v.u.i));
      }
      break;
    case kValueNumber:
      put8(e, 0x1F);
      put_double(e, v.u.d);
      break;
    case kValueText:
      put8(e, 0x17);
      put_short_string(e, v.u.text);
      break;
    case kValueError:
      put8(e, 0x1C);
      put8(e, v.u.error);
      break;
    case kValueBool:
      put8(e, 0x1D);
      put8(e, v.u.flag ? 1 : 0);
      break;
    case kValueArray:
      // The token takes eight bytes whatever the array's size: the dimensions less one, then four
      // zeros. The elements follow after the whole run and are matched to their tokens by order
      // alone.
      put8(e, 0x20 + token_class(e, kThingArray, requested));
      put8(e, uint32_t(v.u.array.cols) - 1);
      put16(e, uint32_t(v.u.array.rows) - 1);
      put_zeros(e, 4);
      e.arrays.push_back(&v);
      break;
    default:  // empty: a missing argument keeps the operand's place
      put8(e, 0x16);
      break;
  }
}

// context is the binding strength around the node and requested the operand class its parent
// wants. An operator at or below context is followed by the 0x15 parenthesis token, which computes
// nothing but keeps the parentheses of the formula's text.
void encode_node(encoder& e, const formula_node* n, int32_t context, uint32_t requested) {
  if (e.fault != kOk) return;
  if (n == nullptr) {
    e.fault = kErrNullPointer;
    return;
  }
  if (++e.depth > 4000) {  // deeper than any run the decoder makes
    e.fault = kErrUnknown;
    return;
  }
  uint32_t operand_class = requested == 2 ? 2 : 1;
  switch (n->kind) {
    case kNodeEq: case kNodeGt: case kNodeLt: case kNodeGe: case kNodeLe: case kNodeNe:
    case kNodeAdd: case kNodeSub: case kNodeMul: case kNodeDiv: case kNodePow: case kNodeConcat:
    case kNodeRange: case kNodeIntersect: {
      op_info info = n->kind == kNodeRange ? op_info{0x11, 9, 1, 0}
                     : n->kind == kNodeIntersect ? op_info{0x0F, 8, 1, 0} : kBinary[n->kind];
      encode_operand(e, n->a, info.precedence - info.left_adj, operand_class);
      encode_operand(e, n->b, info.precedence - info.right_adj, operand_class);
      put8(e, info.token);
      if (info.precedence <= context) put8(e, 0x15);
      break;
    }
    case kNodeNeg: case kNodePlus: case kNodePercent: {
      uint8_t token = n->kind == kNodeNeg ? 0x13 : n->kind == kNodePlus ? 0x12 : 0x14;
      encode_operand(e, n->a, 7, 1);
      put8(e, token);
      if (7 <= context) put8(e, 0x15);
      break;
    }
    case kNodeFunction:
      encode_function(e, n, requested);
      break;
    case kNodeName:
      put8(e, 0x23 + token_class(e, kThingRef, requested));
      put16(e, n->a);
      put16(e, 0);
      break;
    case kNodeConstant:
      encode_constant(e, n, requested);
      break;
    case kNodeCellRef:
      encode_cell_ref(e, n->cref, 0, requested);
      break;
    case kNodeRef3dUnresolved:
      put8(e, 0x3A + token_class(e, kThingRef, requested));
      put16(e, n->a);
      put16(e, n->b);
      put16(e, n->word);
      break;
    case kNodeArea3dUnresolved:
      put8(e, 0x3B + token_class(e, kThingRef, requested));
      put16(e, n->a);
      put16(e, n->b);
      put16(e, uint16_t(n->word));
      put16(e, uint16_t(n->word >> 16));
      put16(e, uint16_t(n->argc));
      break;
    case kNodeExternName:
      put8(e, 0x39 + token_class(e, kThingRef, requested));
      put16(e, n->a);
      put16(e, n->b);
      put16(e, 0);
      break;
    case kNodeMissing:
      put8(e, 0x16);
      break;
    case kNodeShared: {
      const shared_formula* g = static_cast<const shared_formula*>(n->ref);
      if (g == nullptr) break;
      bool array = (g->flags & 1) != 0;
      // The cell holds just a pointer to the formula: the first cell of an array's range, or the
      // master cell of a shared formula. The column is put as one byte, so a zero fills the upper
      // half of its word.
      put8(e, 0x01);
      put16(e, array ? g->first_row : g->master_row);
      put8(e, array ? g->first_col : g->master_col);
      put8(e, 0);
      break;
    }
    case kNodeArea3dError: {
      bool found = false;
      uint32_t index = n->sheet1 != 0 && n->sheet2 != 0 ? extern_index(e, n->sheet1, n->sheet2, &found) : 0;
      if (found) {
        put8(e, 0x3D);
        put16(e, index);
        put_zeros(e, 8);
      } else {  // every operand keeps a token: a #REF! reference in its place
        put8(e, 0x2A + token_class(e, kThingRef, requested));
        put_zeros(e, 4);
      }
      break;
    }
    default:  // kinds without a token of their own still take an operand's place
      put8(e, 0x16);
      break;
  }
  e.depth--;
}

// Writes the arrays in the order their tokens were put. Number, boolean and error elements all
// take nine bytes, the last two padded with seven zeros; texts are always two bytes a character,
// whatever their content.
void encode_array_data(encoder& e) {
  for (const calc_value* v : e.arrays) {
    const value_array& a = v->u.array;
    put8(e, uint32_t(a.cols) - 1);
    put16(e, uint32_t(a.rows) - 1);
    for (uint32_t i = 0; i < uint32_t(a.rows) * a.cols; i++) {
      const calc_value& x = a.elems[i];
      switch (x.kind) {
        case kValueText: {
          uint32_t n = x.u.text != nullptr ? wstr_len(x.u.text) : 0;
          if (n > 0xFFFF) n = 0xFFFF;
          put8(e, 0x02);
          put16(e, n);
          put8(e, 0x01);
          for (uint32_t k = 0; k < n; k++) put16(e, x.u.text[k]);
          break;
        }
        case kValueBool:
          put8(e, 0x04);
          put8(e, x.u.flag ? 1 : 0);
          put_zeros(e, 7);
          break;
        case kValueError:
          put8(e, 0x10);
          put8(e, x.u.error);
          put_zeros(e, 7);
          break;
        case kValueInt:
          put8(e, 0x01);
          put_double(e, double(x.u.i));
          break;
        case kValueNumber:
          put8(e, 0x01);
          put_double(e, x.u.d);
          break;
        default:  // an empty element still takes its place: an empty text
          put8(e, 0x02);
          put16(e, 0);
          put8(e, 0x01);
      }
    }
  }
}

}  // namespace

code_t formula_to_biff(void*, const biff_externs* externs, uint8_t* buffer, uint32_t size,
                       uint32_t* token_length, uint32_t* total_length, uintptr_t, uint32_t base_row,
                       uint32_t base_col, const formula* f, uint32_t type, int force_3d) {
  *token_length = 0;
  *total_length = 0;
  if (f == nullptr || buffer == nullptr) return kErrNullPointer;
  // Cell and shared formulas use class mode 0, name formulas 2, and the array type and any other
  // value 1.
  uint32_t mode = (type == kBiffCellFormula || type == kBiffSharedFormula) ? 0 : type == kBiffNameFormula ? 2 : 1;
  encoder e{externs, buffer, size, 0, base_row, base_col, type, mode, force_3d, f, {}, kOk, 0};
  if (f->count == 0 || f->nodes == nullptr || (f->flags & kFormulaText) != 0) return kErrNullPointer;
  try {
    // The root is the last node. Context 0 lies below every precedence, so the outermost operator
    // never gets parentheses, and 3 asks for the top-level class. For A1+2 in a cell formula with
    // A1 relative the run is 44 00 00 00 C0 1E 02 00 03.
    encode_node(e, &f->nodes[f->count - 1], 0, 3);
    uint32_t tokens = e.used;
    if (e.fault == kOk) encode_array_data(e);
    if (e.fault != kOk) return e.fault;
    *token_length = tokens;
    *total_length = e.used;
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return kOk;
}

}  // namespace sheet
