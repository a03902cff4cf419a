/*
 * Creates, copies, frees, converts, compares and combines the operands that formulas work on. An
 * operand is a constant, a formula with its cached value, or an area; operand_value reduces the
 * first two to a plain value and gives null for an area. Function arguments pass through ArgValue,
 * which narrows an area to one cell, and then through the value_coerce routines, while the
 * arithmetic operators turn both sides into grids of doubles first. Texts, array elements and area
 * references are heap memory owned by the operand. The operand_init routines overwrite without
 * freeing, so an operand in use must go through operand_free before it is set again.
 */
#include "sheet/formula/values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/cell_store.h"
#include "sheet/formula/formula.h"

namespace sheet {

namespace {

// Runs parallel to kErrorCodes, and a locale's error_texts use the same slots. The position also
// determines the number given by error_code_index, so the order of all three must stay the same.
const char16_t* const kErrorTexts[7] = {u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!",
                                        u"#NAME?", u"#NUM!", u"#N/A"};
const uint32_t kErrorCodes[7] = {0, 7, 15, 23, 29, 36, 42};
const wchar kEmptyText[1] = {0};

// Gives -1 for an unknown code, which error_code_index turns into 0 by adding one.
int ErrorSlot(uint32_t code) {
  for (int i = 0; i < 7; ++i)
    if (kErrorCodes[i] == code) return i;
  return -1;
}

// Allocated even though it is empty, because callers free the texts they get from the conversions.
wchar* EmptyText() {
  wchar* t = static_cast<wchar*>(std::malloc(sizeof(wchar)));
  if (t != nullptr) t[0] = 0;
  return t;
}

// An all-zero operand is an empty constant. The constructors below rely on that and set only what
// differs, and they do not release what the operand held before.
void Clear(calc_operand* op) { std::memset(op, 0, sizeof *op); }

// Reports a refusal twice, as a return code for the calling code and as a #VALUE! operand for the
// formula result. Callers that need only the code may pass a null err.
code_t Refuse(calc_operand* err) {
  if (err != nullptr) operand_init_error(err, kErrorValue);
  return kSheetErrValue;
}

void ReplaceDecimalPoint(wchar* text, const calc_locale* locale) {
  if (locale == nullptr || locale->decimal_separator == 0 || locale->decimal_separator == u'.') return;
  for (wchar* p = text; *p != 0; ++p)
    if (*p == u'.') *p = locale->decimal_separator;
}

}  // namespace

// ---- constructors

void operand_init_empty(calc_operand* op) { Clear(op); }

void operand_init_bool(calc_operand* op, int flag) {
  Clear(op);
  op->u.value.kind = kValueBool;
  op->u.value.u.flag = flag != 0 ? 1 : 0;
}

void operand_init_int(calc_operand* op, int32_t v) {
  Clear(op);
  op->u.value.kind = kValueInt;
  op->u.value.u.i = v;
}

void operand_init_number(calc_operand* op, double v) {
  Clear(op);
  op->u.value.kind = kValueNumber;
  op->u.value.u.d = v;
}

// Takes ownership of text. It must come from malloc or be a pooled text, since value_free releases
// it accordingly.
void operand_init_text(calc_operand* op, wchar* text) {
  Clear(op);
  op->u.value.kind = kValueText;
  op->u.value.u.text = text;
}

void operand_init_error(calc_operand* op, uint32_t code) {
  Clear(op);
  op->u.value.kind = kValueError;
  op->u.value.u.error = code;
}

// Both copies are shallow: the buffers of the formula and of the cached value now belong to op,
// and the caller must not free them as well.
void operand_init_formula(calc_operand* op, const formula* header, const calc_value* cached) {
  Clear(op);
  op->kind = kOperandFormula;
  op->u.formula.f = *header;
  if (cached != nullptr) op->u.formula.cached = *cached;
}

// The text is duplicated, but the cached value is taken over as it is. A null result means that
// the duplication failed; op is a formula with a null text in that case.
wchar* operand_init_formula_text(calc_operand* op, const calc_value* cached, const wchar* text,
                                 uint16_t flags) {
  Clear(op);
  op->kind = kOperandFormula;
  op->u.formula.f.flags = flags;
  op->u.formula.f.text = wstr_dup(text != nullptr ? text : kEmptyText);
  if (cached != nullptr) op->u.formula.cached = *cached;
  return op->u.formula.f.text;
}

// Keeps its own copy of the reference, so the caller's may go away. If memory runs out, op is left
// as an empty constant.
code_t operand_init_area(calc_operand* op, const area_ref* area) {
  Clear(op);
  area_ref* copy = static_cast<area_ref*>(std::malloc(sizeof(area_ref)));
  if (copy == nullptr) return kErrMemory;
  *copy = *area;
  op->kind = kOperandArea;
  op->u.area = copy;
  return kOk;
}

code_t operand_init_array(calc_operand* op, uint16_t rows, uint16_t cols) {
  Clear(op);
  size_t n = size_t(rows) * cols;
  // calloc makes the elements empty values from the start. At least one element is allocated, so a
  // null pointer means a lack of memory even for an array without cells.
  calc_value* elems = static_cast<calc_value*>(std::calloc(n ? n : 1, sizeof(calc_value)));
  if (elems == nullptr) return kErrMemory;
  op->u.value.kind = kValueArray;
  op->u.value.u.array = {rows, cols, elems};
  return kOk;
}

// ---- access and release

code_t operand_get_value(calc_operand* op, calc_value** out) {
  if (op->kind == kOperandConstant) *out = &op->u.value;
  else if (op->kind == kOperandFormula) *out = &op->u.formula.cached;
  else return kErrUnknown;
  return kOk;
}

// Null means that the operand has no value of its own, as with an area, so callers need to test
// for it.
const calc_value* operand_value(const calc_operand* op) {
  if (op->kind == kOperandConstant) return &op->u.value;
  if (op->kind == kOperandFormula) return &op->u.formula.cached;
  return nullptr;
}

void value_free(calc_value* v) {
  if (v->kind == kValueText) {
    // Pooled texts are not owned by the value and must not reach free. Clearing the pointer
    // afterwards makes a second call harmless.
    if (v->u.text != nullptr && !HostIsPooledText(v->u.text)) std::free(v->u.text);
    v->u.text = nullptr;
  } else if (v->kind == kValueArray) {
    size_t n = size_t(v->u.array.rows) * v->u.array.cols;
    for (size_t i = 0; v->u.array.elems != nullptr && i < n; ++i) value_free(&v->u.array.elems[i]);
    std::free(v->u.array.elems);
    v->u.array.elems = nullptr;
  }
}

// Releases what the operand owns but not the operand itself; operand_list_free does both. The kind
// stays as it was, so the operand has to be initialised before it is used again.
void operand_free(calc_operand* op) {
  if (op->kind == kOperandConstant) {
    value_free(&op->u.value);
  } else if (op->kind == kOperandFormula) {
    formula_free(&op->u.formula.f, 1);
    value_free(&op->u.formula.cached);
  } else if (op->kind == kOperandArea) {
    std::free(op->u.area);
    op->u.area = nullptr;
  }
}

// Makes a deep copy and overwrites dest without releasing it. On failure dest has the kind
// kValueEmpty and owns nothing, so it can be freed or dropped.
code_t value_copy(calc_value* dest, const calc_value* src) {
  *dest = *src;
  if (src->kind == kValueText) {
    if (src->u.text != nullptr) {
      dest->u.text = wstr_dup(src->u.text);
      if (dest->u.text == nullptr) {
        dest->kind = kValueEmpty;
        return kErrMemory;
      }
    }
  } else if (src->kind == kValueArray) {
    size_t n = size_t(src->u.array.rows) * src->u.array.cols;
    calc_value* elems = static_cast<calc_value*>(std::calloc(n ? n : 1, sizeof(calc_value)));
    if (elems == nullptr) {
      dest->u.array.elems = nullptr;
      dest->kind = kValueEmpty;
      return kErrMemory;
    }
    for (size_t i = 0; i < n; ++i) {
      code_t rc = value_copy(&elems[i], &src->u.array.elems[i]);
      // The failed element has already cleaned up after itself, so only the elements before it are
      // released.
      if (rc != kOk) {
        while (i-- > 0) value_free(&elems[i]);
        std::free(elems);
        dest->u.array.elems = nullptr;
        dest->kind = kValueEmpty;
        return rc;
      }
    }
    dest->u.array.elems = elems;
  }
  return kOk;
}

// Overwrites dest without freeing it. For constants, formulas and areas a failure leaves dest as
// an empty constant, never as a half-copied operand.
code_t operand_copy(calc_operand* dest, const calc_operand* src) {
  Clear(dest);
  if (src->kind == kOperandConstant) {
    return value_copy(&dest->u.value, &src->u.value);
  }
  if (src->kind == kOperandFormula) {
    dest->kind = kOperandFormula;
    dest->u.formula.extra = src->u.formula.extra;
    code_t rc = formula_copy(&dest->u.formula.f, &src->u.formula.f);
    if (rc != kOk) {
      Clear(dest);
      return rc;
    }
    rc = value_copy(&dest->u.formula.cached, &src->u.formula.cached);
    if (rc != kOk) {
      // The copied formula must be freed before Clear wipes the pointers to its memory.
      formula_free(&dest->u.formula.f, 1);
      Clear(dest);
    }
    return rc;
  }
  if (src->kind == kOperandArea) return operand_init_area(dest, src->u.area);
  dest->kind = src->kind;
  return kOk;
}

// Does nothing if the operand is not an array, the position lies outside it or src has no value.
// Callers get no sign of that.
void operand_array_set(calc_operand* array, uint32_t row, uint32_t col, const calc_operand* src) {
  if (array->kind != kOperandConstant || array->u.value.kind != kValueArray) return;
  value_array& a = array->u.value.u.array;
  if (row >= a.rows || col >= a.cols) return;
  const calc_value* v = operand_value(src);
  if (v == nullptr) return;
  calc_value* slot = &a.elems[size_t(row) * a.cols + col];
  // Copying first means that the old element survives a memory failure.
  calc_value copy;
  if (value_copy(&copy, v) != kOk) return;
  value_free(slot);
  *slot = copy;
}

// The lists own their operands, so both the contents and the operand structs are freed here.
// Entries with a null operand are skipped.
void operand_list_free(operand_list* lists, uint32_t n) {
  if (lists == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t k = 0; k < lists[i].count; ++k) {
      calc_operand* op = lists[i].items[k].operand;
      if (op != nullptr) {
        operand_free(op);
        std::free(op);
      }
    }
    std::free(lists[i].items);
  }
  std::free(lists);
}

namespace {

// Counts the cells between two corners on one axis. A relative corner is an offset from the
// evaluated cell at, so at matters only when exactly one corner is relative. With a = -2 relative,
// b = 10 absolute and at = 5, the first corner is 3 and d is 10 + 2 - 5 = 7, which gives 8 cells.
// Corners in reverse order give the same count.
uint32_t AreaExtent(int32_t a, uint8_t a_rel, int32_t b, uint8_t b_rel, int32_t at) {
  int64_t d = int64_t(b) - a;
  if (a_rel && !b_rel) d -= at;
  if (b_rel && !a_rel) d += at;
  if (d < 0) d = -d;
  return uint32_t(d + 1);
}

}  // namespace

// Only a constant array or an area spans more than one column. A formula counts as 1 even when its
// cached value is an array.
uint32_t operand_col_count(const calc_operand* op, uint32_t row, uint32_t col) {
  (void)row;
  if (op->kind == kOperandConstant && op->u.value.kind == kValueArray) return op->u.value.u.array.cols;
  if (op->kind == kOperandArea)
    return AreaExtent(op->u.area->first.col, op->u.area->first.col_rel, op->u.area->second.col,
                      op->u.area->second.col_rel, int32_t(col));
  return 1;
}

uint32_t operand_row_count(const calc_operand* op, uint32_t row, uint32_t col) {
  (void)col;
  if (op->kind == kOperandConstant && op->u.value.kind == kValueArray) return op->u.value.u.array.rows;
  if (op->kind == kOperandArea)
    return AreaExtent(op->u.area->first.row, op->u.area->first.row_rel, op->u.area->second.row,
                      op->u.area->second.row_rel, int32_t(row));
  return 1;
}

// ---- conversions

double value_to_number(const calc_value* v) {
  // Text gives 0 here and is not parsed; value_coerce_number is the routine that reads numbers
  // from text.
  switch (v->kind) {
    case kValueInt: return v->u.i;
    case kValueNumber: return v->u.d;
    case kValueBool: return v->u.flag ? 1.0 : 0.0;
    default: return 0.0;
  }
}

namespace {
// A double outside the int32_t range must not be cast, because the result would be undefined. Such
// values are clamped to the nearest limit and NaN becomes 0.
int32_t ToInt32(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}
}  // namespace

int32_t value_to_int(const calc_value* v) {
  switch (v->kind) {
    case kValueInt: return v->u.i;
    // math_trunc absorbs tiny rounding errors, so a computed 2.9999999999999996 gives 3 and not 2.
    case kValueNumber: return ToInt32(math_trunc(v->u.d));
    case kValueBool: return v->u.flag ? 1 : 0;
    default: return 0;
  }
}

double operand_to_number(const calc_operand* op) {
  const calc_value* v = operand_value(op);
  return v != nullptr ? value_to_number(v) : 0.0;
}

int32_t operand_to_int(const calc_operand* op) {
  const calc_value* v = operand_value(op);
  return v != nullptr ? value_to_int(v) : 0;
}

// The whole text must be a finite number: "12a" fails, and so does an empty text. *out is set only
// on success and may be null when the caller only wants to know whether the text is a number.
bool text_to_number(const wchar* text, double* out) {
  if (text == nullptr || text[0] == 0) return false;
  const wchar* end = nullptr;
  double v = 0;
  if (wstr_to_double(text, &end, &v, 0) != kOk) return false;
  if (end == nullptr || *end != 0) return false;
  // strtod reads "inf" and "nan"; a cell text of that kind is not a number.
  if (!std::isfinite(v)) return false;
  if (out != nullptr) *out = v;
  return true;
}

wchar* value_to_text(const calc_value* v, const calc_locale* locale) {
  switch (v->kind) {
    case kValueInt: {
      wchar* t = static_cast<wchar*>(std::malloc(16 * sizeof(wchar)));
      if (t == nullptr || wstr_sprintf(t, 16, "%d", v->u.i) != 0) {
        // This path also covers a failed malloc, where t is null and free does nothing.
        std::free(t);
        return nullptr;
      }
      return t;
    }
    case kValueNumber: {
      wchar* t = static_cast<wchar*>(std::malloc(32 * sizeof(wchar)));
      // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 comes out as
      // "0.3".
      if (t == nullptr || wstr_sprintf(t, 32, "%.15g", v->u.d) != 0) {
        std::free(t);
        return nullptr;
      }
      ReplaceDecimalPoint(t, locale);
      return t;
    }
    case kValueText: return v->u.text != nullptr ? wstr_dup(v->u.text) : EmptyText();
    case kValueError: return wstr_dup(error_code_text(v->u.error, locale));
    case kValueBool: return wstr_dup(bool_keyword_text(v->u.flag ? 0 : 1, locale));
    case kValueArray:
      if (v->u.array.rows != 0 && v->u.array.cols != 0) return value_to_text(&v->u.array.elems[0], locale);
      return EmptyText();
    default: return EmptyText();
  }
}

wchar* operand_to_text(const calc_operand* op, const calc_locale* locale) {
  const calc_value* v = operand_value(op);
  return v != nullptr ? value_to_text(v, locale) : EmptyText();
}

// Numbers the errors from 1 for #NULL! to 7 for #N/A; 0 means that the code is unknown.
uint32_t error_code_index(uint32_t code) { return uint32_t(ErrorSlot(code) + 1); }

// The result is a shared string that the caller must not free, which is why conversions duplicate
// it. A locale without its own text for a slot falls back to the built-in one.
const wchar* error_code_text(uint32_t code, const calc_locale* locale) {
  int slot = ErrorSlot(code);
  if (slot < 0) return u"#ERR!";
  if (locale != nullptr && locale->error_texts[slot] != nullptr) return locale->error_texts[slot];
  return kErrorTexts[slot];
}

// Matches an error text at the start of text and gives its length, or 0. Texts longer than
// available are passed over, so nothing is compared beyond that limit. A caller that needs the
// whole text to match must check what follows.
uint32_t error_text_parse(const wchar* text, uint32_t available, const calc_locale* locale,
                          uint32_t* code) {
  for (int i = 0; i < 7; ++i) {
    const wchar* t = error_code_text(kErrorCodes[i], locale);
    uint32_t len = wstr_len(t);
    if (len == 0 || len > available) continue;
    if (wstr_nicmp(text, t, len) == 0) {
      if (code != nullptr) *code = kErrorCodes[i];
      return len;
    }
  }
  return 0;
}

// Index 0 is the true keyword, the reverse of the stored flag, so callers pass flag ? 0 : 1.
const wchar* bool_keyword_text(uint32_t index, const calc_locale* locale) {
  if (index == 0) return locale != nullptr && locale->true_text != nullptr ? locale->true_text : u"TRUE";
  return locale != nullptr && locale->false_text != nullptr ? locale->false_text : u"FALSE";
}

wchar locale_group_separator(const calc_locale* locale) {
  wchar dec = locale != nullptr && locale->decimal_separator != 0 ? locale->decimal_separator : u'.';
  wchar grp = locale != nullptr && locale->group_separator != 0 ? locale->group_separator : u',';
  // When both separators are the same, the decimal one wins and grouping switches: a decimal comma
  // gives a full stop, any other decimal separator gives a comma.
  if (grp == dec) return dec == u',' ? u'.' : u',';
  return grp;
}

// ---- coercions

code_t value_coerce_number(const calc_value* v, calc_operand* err, double* out, uint32_t flags) {
  // The loop exists for arrays: an array is replaced by its first element, which then goes through
  // the same flags again.
  for (;;) {
    switch (v->kind) {
      case kValueInt: *out = v->u.i; return kOk;
      case kValueNumber: *out = v->u.d; return kOk;
      case kValueText:
        // This flag is tested before the refusal, so text counts as 0 when both are set.
        if (flags & kCoerceTextIsZero) {
          *out = 0.0;
          return kOk;
        }
        if (flags & kCoerceRefuseText) return Refuse(err);
        if (!text_to_number(v->u.text, out)) return Refuse(err);
        return kOk;
      // Without flags an error becomes its index, so #DIV/0! counts as 2. With kCoercePassError
      // the original error goes to err, and the separate return code lets callers tell it from a
      // refusal.
      case kValueError:
        if (flags & kCoercePassError) {
          if (err != nullptr) operand_init_error(err, v->u.error);
          return kSheetErrPassedOn;
        }
        *out = (flags & kCoerceErrorIsZero) ? 0.0 : double(error_code_index(v->u.error));
        return kOk;
      case kValueBool:
        if (flags & kCoerceRefuseBool) return Refuse(err);
        *out = v->u.flag ? 1.0 : 0.0;
        return kOk;
      case kValueArray:
        if (flags & kCoerceRefuseArray) return Refuse(err);
        if (v->u.array.rows == 0 || v->u.array.cols == 0 || v->u.array.elems == nullptr) {
          if (flags & kCoerceRefuseEmpty) return Refuse(err);
          *out = 0.0;
          return kOk;
        }
        v = &v->u.array.elems[0];
        continue;
      case kValueEmpty:
        if (flags & kCoerceRefuseEmpty) return Refuse(err);
        *out = 0.0;
        return kOk;
      // A kind unknown here returns kOk without setting *out, so callers should give it a value
      // beforehand.
      default: return kOk;
    }
  }
}

// The number rules, then truncation; a text that parses is first rounded down.
code_t value_coerce_int(const calc_value* v, calc_operand* err, int32_t* out, uint32_t flags) {
  // Finds the same element that value_coerce_number will reach through nested arrays. The rounding
  // below depends on the kind of that element and not on the kind of the array.
  const calc_value* e = v;
  while (e->kind == kValueArray && !(flags & kCoerceRefuseArray) && e->u.array.rows != 0 &&
         e->u.array.cols != 0 && e->u.array.elems != nullptr)
    e = &e->u.array.elems[0];
  if (e->kind > kValueArray) return kOk;
  double d = 0;
  code_t rc = value_coerce_number(v, err, &d, flags);
  if (rc != kOk) return rc;
  // Integers are taken as they are, without the detour through double and truncation.
  if (e->kind == kValueInt) {
    *out = e->u.i;
    return kOk;
  }
  // Text rounds down while numbers are cut toward zero: the text "-2.5" gives -3, the number -2.5
  // gives -2.
  if (e->kind == kValueText) d = std::floor(d);
  *out = ToInt32(math_trunc(d));
  return kOk;
}

// On success *out is a new string owned by the caller. A null *out together with kOk means that
// memory ran out; operand_arg_text turns this into an error.
code_t value_coerce_text(const calc_value* v, calc_operand* err, wchar** out, uint32_t flags,
                         const calc_locale* locale) {
  *out = nullptr;
  for (;;) {
    switch (v->kind) {
      case kValueInt:
      case kValueNumber:
        if (flags & kCoerceNumberEmptyText) {
          *out = EmptyText();
          return kOk;
        }
        *out = value_to_text(v, nullptr);  // always the full stop here
        return kOk;
      case kValueText: *out = v->u.text != nullptr ? wstr_dup(v->u.text) : EmptyText(); return kOk;
      case kValueError:
        if (flags & kCoercePassError) {
          if (err != nullptr) operand_init_error(err, v->u.error);
          return kSheetErrPassedOn;
        }
        *out = wstr_dup(error_code_text(v->u.error, locale));
        return kOk;
      case kValueBool:
        *out = (flags & kCoerceBoolEmptyText) ? EmptyText()
                                               : wstr_dup(bool_keyword_text(v->u.flag ? 0 : 1, locale));
        return kOk;
      case kValueArray:
        if (flags & kCoerceRefuseArray) return Refuse(err);
        if (v->u.array.rows == 0 || v->u.array.cols == 0 || v->u.array.elems == nullptr) {
          *out = EmptyText();
          return kOk;
        }
        v = &v->u.array.elems[0];
        continue;
      default: *out = EmptyText(); return kOk;
    }
  }
}

namespace {

// The value an argument stands for: its own, or the one cell of the evaluated row that an area
// narrows to. The handle (when one is taken) is released by the caller.
code_t ArgValue(const calc_operand* op, calc_operand* err, calc_context* ctx, uint32_t flags,
                cell_handle* cell, const calc_value** value) {
  // Static because its address is handed to the caller and must stay valid after the return.
  static const calc_value kEmpty = {};
  *cell = nullptr;
  if (op->kind != kOperandArea) {
    *value = operand_value(op);
    if (*value == nullptr) *value = &kEmpty;
    return kOk;
  }
  if (flags & kCoerceRefuseArea) return Refuse(err);
  code_t rc = operand_deref_cell(err, cell, op->u.area, ctx);
  if (rc != kOk) return rc;
  // No handle means that there is no cell at that place, which counts as an empty value.
  if (*cell == nullptr) {
    *value = &kEmpty;
    return kOk;
  }
  *value = operand_value(&(*cell)->content);
  // A cell whose own content is an area holds no value an argument can take.
  if (*value == nullptr) return Refuse(err);
  return kOk;
}

}  // namespace

code_t operand_arg_number(const calc_operand* op, calc_operand* err, double* out,
                          calc_context* ctx, uint32_t flags) {
  cell_handle cell = nullptr;
  const calc_value* v = nullptr;
  code_t rc = ArgValue(op, err, ctx, flags, &cell, &v);
  if (rc == kOk) rc = value_coerce_number(v, err, out, flags);
  // v may point into the cell, so the handle is held until the coercion is finished. The release
  // also runs when ArgValue failed.
  cell_handle_release(&cell);
  return rc;
}

code_t operand_arg_int(const calc_operand* op, calc_operand* err, int32_t* out,
                       calc_context* ctx, uint32_t flags) {
  cell_handle cell = nullptr;
  const calc_value* v = nullptr;
  code_t rc = ArgValue(op, err, ctx, flags, &cell, &v);
  if (rc == kOk) rc = value_coerce_int(v, err, out, flags);
  cell_handle_release(&cell);
  return rc;
}

code_t operand_arg_text(const calc_operand* op, calc_operand* err, wchar** out,
                        calc_context* ctx, uint32_t flags) {
  cell_handle cell = nullptr;
  const calc_value* v = nullptr;
  *out = nullptr;
  code_t rc = ArgValue(op, err, ctx, flags, &cell, &v);
  if (rc == kOk) {
    rc = value_coerce_text(v, err, out, flags, ctx != nullptr ? ctx->locale : nullptr);
    // The coercion reports a failed allocation only through the null pointer. It is turned into an
    // error operand and a return code here so that callers can rely on a text after kOk.
    if (rc == kOk && *out == nullptr) {
      if (err != nullptr) operand_init_error(err, kErrorMemory);
      rc = kErrMemory;
    }
  }
  cell_handle_release(&cell);
  return rc;
}

// Appends the array's numbers row by row. Values that are not numbers are skipped unless their
// flag is set, and nested arrays are always skipped. It stops at the first failure, and what was
// pushed before that stays in numbers.
code_t operand_array_collect_numbers(const calc_value* array, calc_operand* err,
                                     grow_array* numbers, void** holder, uint32_t flags) {
  if (array->kind != kValueArray) return kOk;
  size_t n = size_t(array->u.array.rows) * array->u.array.cols;
  for (size_t i = 0; i < n; ++i) {
    const calc_value* e = &array->u.array.elems[i];
    bool take = e->kind == kValueInt || e->kind == kValueNumber ||
                (e->kind == kValueEmpty && (flags & kCoerceCollectEmpty)) ||
                (e->kind == kValueText && (flags & kCoerceCollectText)) ||
                (e->kind == kValueError && (flags & kCoerceCollectError)) ||
                (e->kind == kValueBool && (flags & kCoerceCollectBool));
    if (!take) continue;
    double d = 0;
    code_t rc = value_coerce_number(e, err, &d, flags);
    if (rc != kOk) return rc;
    rc = grow_array_push(numbers, holder, &d);
    if (rc != kOk) {
      if (err != nullptr) operand_init_error(err, kErrorMemory);
      return rc;
    }
  }
  return kOk;
}

// ---- operators

namespace {

// One side of an operator as plain doubles. A scalar uses single with cells left null, so it needs
// no allocation; operand_arith frees cells.
struct Grid {
  uint32_t rows = 1, cols = 1;
  double single = 0;
  double* cells = nullptr;  // rows x cols when an array
  double At(uint32_t r, uint32_t c) const {
    if (cells == nullptr) return single;
    // A side of length 1 is repeated along the other operand: a 1 x 3 row and a 2 x 1 column
    // combine to 2 x 3, with row 0 and column 0 read again for each step.
    return cells[size_t(rows == 1 ? 0 : r) * cols + (cols == 1 ? 0 : c)];
  }
  // Whether (r, c) of a larger result lies past this grid (a side of 1 stretches).
  bool Outside(uint32_t r, uint32_t c) const {
    return (rows != 1 && r >= rows) || (cols != 1 && c >= cols);
  }
};

// 0 ok, else the error code for the whole result.
uint32_t ScalarOf(const calc_value* v, double* out) {
  switch (v->kind) {
    case kValueEmpty:
    case kValueInt:
    case kValueNumber:
    case kValueBool: *out = value_to_number(v); return 0;
    case kValueText: return text_to_number(v->u.text, out) ? 0u : uint32_t(kErrorValue);
    default: return kErrorValue;
  }
}

// Fills g from a scalar or an array and gives 0 or an error code. One unusable element fails the
// whole grid. On an error g->cells may already be allocated and stays in g, so the caller has to
// free it in either case.
uint32_t GridOf(const calc_value* v, Grid* g) {
  if (v->kind != kValueArray) return ScalarOf(v, &g->single);
  g->rows = v->u.array.rows;
  g->cols = v->u.array.cols;
  size_t n = size_t(g->rows) * g->cols;
  if (n == 0) return kErrorValue;
  g->cells = static_cast<double*>(std::malloc(n * sizeof(double)));
  if (g->cells == nullptr) return kErrorMemory;
  for (size_t i = 0; i < n; ++i) {
    const calc_value* e = &v->u.array.elems[i];
    if (e->kind == kValueArray) return kErrorValue;
    uint32_t rc = ScalarOf(e, &g->cells[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

// No spreadsheet value is infinite or not a number: such a sum, difference or product is #NUM!.
uint32_t Finite(double* out, double v) {
  *out = v;
  return std::isfinite(v) ? 0 : kErrorNum;
}

// The numbers 0 to 4 stand for add, subtract, multiply, divide and power. formula_eval_arith
// derives them from the node kind, so the order of cases must match that of the nodes.
uint32_t Apply(double a, double b, uint32_t op, double* out) {
  switch (op) {
    case 0: return Finite(out, a + b);
    case 1: return Finite(out, a - b);
    case 2: return Finite(out, a * b);
    case 3:
      if (b == 0) return kErrorDiv0;
      return Finite(out, a / b);
    case 4:
      // Zero to the power of zero or of a negative number is #NUM!. The check is needed because
      // pow gives 1 for 0 to the power of 0.
      if (a == 0 && b <= 0) return kErrorNum;
      *out = std::pow(a, b);
      // Also catches a negative base with a fractional exponent, such as -8 to the power of 0.5,
      // for which pow gives NaN.
      if (!std::isfinite(*out)) return kErrorNum;
      return 0;
    default: return kErrorNum;
  }
}

}  // namespace

// Both sides are copied into grids, combined cell by cell and only then written to result, which
// is overwritten without being freed. Any error code stored in e along the way becomes the whole
// result.
void operand_arith(calc_operand* result, const calc_value* left, const calc_value* right,
                   uint32_t operation) {
  Grid l, r;
  uint32_t e = GridOf(left, &l);
  if (e == 0) e = GridOf(right, &r);
  double* out = nullptr;
  uint8_t* outside = nullptr;
  uint32_t rows = 0, cols = 0;
  if (e == 0) {
    // Two real matrices must have the same shape: 2 x 3 with 3 x 2 is #N/A as a whole. If a side
    // is 1, the result takes the larger extents: 1 x 3 with 2 x 2 gives 2 x 3, whose third column
    // is #N/A because the second operand ends there.
    if ((l.rows != r.rows || l.cols != r.cols) && l.rows >= 2 && l.cols >= 2 && r.rows >= 2 &&
        r.cols >= 2) {
      e = kErrorNA;
    } else {
      rows = l.rows > r.rows ? l.rows : r.rows;
      cols = l.cols > r.cols ? l.cols : r.cols;
      out = static_cast<double*>(std::malloc(size_t(rows) * cols * sizeof(double)));
      outside = static_cast<uint8_t*>(std::calloc(size_t(rows) * cols, 1));
      if (out == nullptr || outside == nullptr) e = kErrorMemory;
      // Stops at the first failed element, so a single division by zero makes the whole result
      // #DIV/0! and not just its own cell.
      for (uint32_t i = 0; e == 0 && i < rows; ++i)
        for (uint32_t k = 0; e == 0 && k < cols; ++k) {
          // Elements past one side's grid are #N/A; nothing is read outside either grid.
          if (l.Outside(i, k) || r.Outside(i, k)) outside[size_t(i) * cols + k] = 1;
          else e = Apply(l.At(i, k), r.At(i, k), operation, &out[size_t(i) * cols + k]);
        }
    }
  }
  if (e != 0) {
    operand_init_error(result, e);
  } else if (rows == 1 && cols == 1) {
    // A 1 x 1 result becomes a plain number, even when both operands were arrays.
    operand_init_number(result, out[0]);
  } else if (rows > 0xFFFF || cols > 0xFFFF || operand_init_array(result, uint16_t(rows), uint16_t(cols)) != kOk) {
    operand_init_error(result, kErrorMemory);
  } else {
    for (size_t i = 0; i < size_t(rows) * cols; ++i) {
      calc_value* el = &result->u.value.u.array.elems[i];
      if (outside[i]) {
        el->kind = kValueError;
        el->u.error = kErrorNA;
      } else {
        el->kind = kValueNumber;
        el->u.d = out[i];
      }
    }
  }
  // Shared by the success and error paths; pointers that were never set are null, which free
  // accepts.
  std::free(outside);
  std::free(out);
  std::free(l.cells);
  std::free(r.cells);
}

namespace {
void ArithOperands(calc_operand* r, const calc_operand* a, const calc_operand* b, uint32_t op) {
  // Stands in for an operand without a value, such as an area. Its kind matches no case in
  // ScalarOf, so the result becomes #VALUE!.
  static const calc_value kNone = {99, {}};
  const calc_value* va = operand_value(a);
  const calc_value* vb = operand_value(b);
  operand_arith(r, va != nullptr ? va : &kNone, vb != nullptr ? vb : &kNone, op);
}
}  // namespace

void operand_add(calc_operand* r, const calc_operand* a, const calc_operand* b) { ArithOperands(r, a, b, 0); }
void operand_subtract(calc_operand* r, const calc_operand* a, const calc_operand* b) { ArithOperands(r, a, b, 1); }
void operand_multiply(calc_operand* r, const calc_operand* a, const calc_operand* b) { ArithOperands(r, a, b, 2); }
void operand_divide(calc_operand* r, const calc_operand* a, const calc_operand* b) { ArithOperands(r, a, b, 3); }
void operand_power(calc_operand* r, const calc_operand* a, const calc_operand* b) { ArithOperands(r, a, b, 4); }

void formula_eval_arith(calc_operand* r, const formula_node* node, const calc_operand* a,
                        const calc_operand* b) {
  // The subtraction below needs the node kinds from kNodeAdd to kNodePow to be consecutive and in
  // the order that Apply expects.
  if (node->kind < kNodeAdd || node->kind > kNodePow) {
    operand_init_error(r, kErrorNoOperation);
    return;
  }
  ArithOperands(r, a, b, node->kind - kNodeAdd);
}

void formula_eval_compare(calc_operand* r, const formula_node* node, const calc_operand* a,
                          const calc_operand* b) {
  if (node->kind > kNodeNe) {
    operand_init_error(r, kErrorNoOperation);
    return;
  }
  int c = operand_compare(a, b);
  bool t = false;
  switch (node->kind) {
    case kNodeEq: t = c == 0; break;
    case kNodeGt: t = c >= 1; break;
    case kNodeLt: t = c < 0; break;
    case kNodeGe: t = c >= 0; break;
    case kNodeLe: t = c <= 0; break;
    case kNodeNe: t = c != 0; break;
  }
  operand_init_bool(r, t);
}

// Treats numbers as equal when they differ only beyond about 15 digits. For 0.1 + 0.2 and 0.3 both
// exponents are 0 and the tolerance is 1e-14, far above their difference of about 5.6e-17. For
// numbers in the thousands the exponent is 3 and the tolerance grows to 1e-11.
bool number_equal_15_digits(double a, double b) {
  if (a == b) return true;
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  auto exponent = [](double x) { return x == 0 ? 0 : int(std::trunc(std::log10(std::fabs(x)))); };
  int ea = exponent(a), eb = exponent(b);
  if (ea != eb) return false;
  return std::fabs(a - b) < math_pow10(ea - 14);
}

int operand_compare(const calc_operand* left, const calc_operand* right) {
  static const calc_value kEmpty = {};
  // Reduces an operand to a single value: an array counts as its first element, while an array
  // without cells or an operand without a value counts as empty.
  auto take = [](const calc_operand* op) {
    const calc_value* v = operand_value(op);
    if (v == nullptr) return &kEmpty;
    if (v->kind == kValueArray)
      return v->u.array.rows && v->u.array.cols ? &v->u.array.elems[0] : &kEmpty;
    return v;
  };
  const calc_value* a = take(left);
  const calc_value* b = take(right);
  auto numeric = [](const calc_value* v) { return v->kind == kValueInt || v->kind == kValueNumber; };
  auto compare = [](double x, double y) { return number_equal_15_digits(x, y) ? 0 : (x > y ? 1 : -1); };
  if (numeric(a) && numeric(b)) return compare(value_to_number(a), value_to_number(b));
  // Next to a number an empty value counts as 0; next to a text it becomes an empty string further
  // down.
  if (numeric(a) && b->kind == kValueEmpty) return compare(value_to_number(a), 0);
  if (a->kind == kValueEmpty && numeric(b)) return compare(0, value_to_number(b));
  auto textual = [](const calc_value* v) {
    return v->kind == kValueText || v->kind == kValueBool || v->kind == kValueError || v->kind == kValueEmpty;
  };
  if (!textual(a) || !textual(b)) return -1;
  // Booleans and errors are compared by their words, so TRUE equals the text "TRUE". The null
  // locale keeps the outcome the same in every language setting.
  wchar* ta = value_to_text(a, nullptr);
  wchar* tb = value_to_text(b, nullptr);
  int c = wstr_cmp(ta, tb);
  std::free(ta);
  std::free(tb);
  return c;
}

// Joins the texts of both sides, where numbers follow the locale's decimal separator. r is written
// last and becomes an empty operand if memory runs out.
void operand_concat(calc_operand* r, const calc_operand* a, const calc_operand* b,
                    const calc_locale* locale) {
  static const calc_value kEmpty = {};
  auto take = [](const calc_operand* op) {
    const calc_value* v = operand_value(op);
    if (v == nullptr) return &kEmpty;
    if (v->kind == kValueArray)
      return v->u.array.rows && v->u.array.cols ? &v->u.array.elems[0] : &kEmpty;
    return v;
  };
  wchar* ta = value_to_text(take(a), locale);
  wchar* tb = value_to_text(take(b), locale);
  wchar* joined = nullptr;
  if (ta != nullptr && tb != nullptr) {
    uint32_t la = wstr_len(ta), lb = wstr_len(tb);
    joined = static_cast<wchar*>(std::malloc((size_t(la) + lb + 1) * sizeof(wchar)));
    if (joined != nullptr) {
      std::memcpy(joined, ta, la * sizeof(wchar));
      // The extra unit copies the terminator of the second text, which ends the joined one.
      std::memcpy(joined + la, tb, (size_t(lb) + 1) * sizeof(wchar));
    }
  }
  std::free(ta);
  std::free(tb);
  if (joined == nullptr) operand_init_empty(r);
  else operand_init_text(r, joined);
}

void operand_error_type(calc_operand* r, const calc_operand* op) {
  const calc_value* v = operand_value(op);
  // 0xFFFF is not an error code, so anything other than an error gets index 0 and ends as #N/A. A
  // real #DIV/0! gives 2.
  uint32_t code = v != nullptr && v->kind == kValueError ? v->u.error : 0xFFFF;
  uint32_t index = error_code_index(code);
  if (index == 0) operand_init_error(r, kErrorNA);
  else operand_init_int(r, int32_t(index));
}

// Bit 0 of the flags keeps the empty value. Otherwise a formula with an empty cached value is
// freed and replaced by the constant 0, so the formula itself is gone afterwards.
void operand_empty_to_zero(calc_operand* op, uint32_t eval_flags) {
  if (eval_flags & 1) return;
  bool empty = (op->kind == kOperandConstant && op->u.value.kind == kValueEmpty) ||
               (op->kind == kOperandFormula && op->u.formula.cached.kind == kValueEmpty);
  if (!empty) return;
  operand_free(op);
  operand_init_int(op, 0);
}

// ---- rounding

double math_nudge(double x) {
  // Moves x away from zero by two units in the last place of its mantissa, which frexp scales to
  // between 0.5 and 1. This lifts results that rounding left just below a whole number before
  // floor is applied. Zero, infinities and NaN have no mantissa to adjust and pass unchanged.
  if (x == 0 || !std::isfinite(x)) return x;
  int e = 0;
  double m = std::frexp(std::fabs(x), &e);
  m += 2.220446049250313e-16;
  double r = std::ldexp(m, e);
  return x < 0 ? -r : r;
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. For 1.005 * 100, stored as
// 100.49999999999999, adding 0.5 gives 100.99999999999999; the nudge lifts that just above 101,
// and floor gives 101 instead of 100.
double math_round(double x) {
  return x >= 0 ? std::floor(math_nudge(x + 0.5)) : -std::floor(math_nudge(0.5 - x));
}

// Cuts toward zero by working on the magnitude, so -2.7 gives -2. The nudge means that a value
// within a hair of the next whole number reaches it.
double math_trunc(double x) {
  return x >= 0 ? std::floor(math_nudge(x)) : -std::floor(math_nudge(-x));
}

double math_pow10(int32_t n) {
  static const double kTable[41] = {
      1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10,
      1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
      1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,
      1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20};
  // Small powers come from literals and so carry no error from repeated multiplication.
  if (n >= -20 && n <= 20) return kTable[n + 20];
  double base = n > 0 ? 10.0 : 0.1;
  // Widened before the sign changes, because the smallest int32_t has no positive counterpart.
  uint32_t k = n > 0 ? uint32_t(n) : uint32_t(-int64_t(n));
  // Beyond this exponent the result is already infinite or 0 in a double, so the cap changes
  // nothing.
  if (k > 1024) k = 1024;
  double result = 1.0;
  // Squares the base and multiplies in the powers whose bit is set: for n = 25, binary 11001, the
  // result is base^1 * base^8 * base^16.
  while (k != 0) {
    if (k & 1) result *= base;
    base *= base;
    k >>= 1;
  }
  return result;
}

}  // namespace sheet
