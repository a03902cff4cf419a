// Text functions over UTF-16 texts: positions and lengths count code units, comparisons are by
// unit, case changes touch the ASCII letters only.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/cell_store.h"
#include "sheet/formula/function_library.h"
#include "sheet/formula/typed_input.h"

namespace sheet {
namespace {

// Reads arguments as heap-allocated UTF-16 texts, builds a new text or number from them, and
// stores it in the result operand. func_arg_text hands out texts that the function must free on
// every exit, unless it passes one on through Owned. Text copies a slice, Owned takes over a
// finished buffer, and Builder joins pieces whose total length is not fixed beforehand. Positions
// given by users count from 1 and are turned into offsets from 0 only after their range check.
constexpr uint32_t kMaxRepeat = 32767;

// The text argument rule: errors propagate; the text is the caller's to free.

// A new text of n units from s (the result owns it); 0x105 when out of memory.
calc_operand* Text(calc_operand* result, const wchar* s, uint32_t n) {
  // The copy is made before the old result is released, so s may point into a text that result
  // still holds.
  wchar* t = wstr_dup_n(s, n);
  if (t == nullptr) return func_error(result, kErrorMemory);
  operand_free(result);
  operand_init_text(result, t);
  return result;
}

// Takes over t without copying, so the caller must not free it. A null t is reported as out of
// memory, which lets an allocation's outcome be passed straight in.
calc_operand* Owned(calc_operand* result, wchar* t) {
  if (t == nullptr) return func_error(result, kErrorMemory);
  operand_free(result);
  operand_init_text(result, t);
  return result;
}

// A text buffer of known size, grown as needed.
struct Builder {
  // capacity counts units and includes one for the terminator, which length leaves out. The text
  // has no terminator until Detach adds it.
  wchar* data = nullptr;
  uint32_t length = 0, capacity = 0;
  bool failed = false;
  void Add(const wchar* s, uint32_t n) {
    if (failed || n == 0) return;
    // The extra unit keeps room for the terminator. Doubling saves reallocations: after 10 units
    // in a capacity of 11, adding 3 needs 14, so 22 is taken.
    if (length + n + 1 > capacity) {
      uint32_t want = capacity * 2 > length + n + 1 ? capacity * 2 : length + n + 1;
      wchar* grown = static_cast<wchar*>(std::realloc(data, want * sizeof(wchar)));
      // realloc leaves the old block in place when it fails, so data still owns it. The flag makes
      // later calls do nothing, so no piece can follow a lost one.
      if (grown == nullptr) {
        failed = true;
        return;
      }
      data = grown;
      capacity = want;
    }
    std::memcpy(data + length, s, n * sizeof(wchar));
    length += n;
  }
  wchar* Detach() {
    if (failed) {
      std::free(data);
      return nullptr;
    }
    // If nothing was added there is no buffer yet; one unit is allocated so that an empty text is
    // a real string and not null.
    if (data == nullptr) data = static_cast<wchar*>(std::malloc(sizeof(wchar)));
    if (data == nullptr) return nullptr;
    data[length] = 0;
    wchar* d = data;
    // Clearing data hands ownership to the caller and leaves the destructor nothing to free.
    // length and capacity keep their values, so a builder must not be added to after this.
    data = nullptr;
    return d;
  }
  ~Builder() { std::free(data); }
};

calc_operand* LeftRight(calc_operand* result, calc_context* ctx, const calc_operand* args,
                        uint32_t count, bool left) {
  wchar* t = nullptr;
  // One unit is taken when the second argument is left out.
  int32_t n = 1;
  if (!func_arg_text(result, ctx, &args[0], &t)) return result;
  if (count > 1 && !func_arg_int(result, ctx, &args[1], &n)) {
    std::free(t);
    return result;
  }
  if (n < 0) {
    std::free(t);
    return func_error(result, kErrorValue);
  }
  uint32_t len = wstr_len(t);
  // Asking for more than the text holds gives the whole text. For "sheet" and n = 2, k is 2, so
  // the left side gives "she" cut to "sh" and the right side starts at offset 3 and gives "et".
  uint32_t k = uint32_t(n) < len ? uint32_t(n) : len;
  Text(result, left ? t : t + (len - k), k);
  std::free(t);
  return result;
}

calc_operand* Mapped(calc_operand* result, calc_context* ctx, const calc_operand* args,
                     void (*map)(wchar* t)) {
  wchar* t = nullptr;
  if (!func_arg_text(result, ctx, &args[0], &t)) return result;
  // map edits the buffer in place, so it may keep or shorten the text but never lengthen it. The
  // same buffer then becomes the result.
  map(t);
  return Owned(result, t);
}

bool Upper(wchar c) { return c >= u'A' && c <= u'Z'; }
bool Lower(wchar c) { return c >= u'a' && c <= u'z'; }

void ToLower(wchar* t) {
  for (; *t; ++t)
    if (Upper(*t)) *t = wchar(*t + 32);
}

void ToUpper(wchar* t) {
  for (; *t; ++t)
    if (Lower(*t)) *t = wchar(*t - 32);
}

void ToProper(wchar* t) {
  // True while the previous unit was an ASCII letter. Anything else ends the run, so "heLLO 2nd"
  // becomes "Hello 2Nd".
  bool in_run = false;
  for (; *t; ++t) {
    bool letter = Upper(*t) || Lower(*t);
    if (letter && !in_run && Lower(*t)) *t = wchar(*t - 32);
    else if (letter && in_run && Upper(*t)) *t = wchar(*t + 32);
    in_run = letter;
  }
}

void Trim(wchar* t) {
  // out never gets ahead of p, so the text can be compacted in its own buffer.
  wchar* out = t;
  const wchar* p = t;
  while (*p == u' ') ++p;
  while (*p) {
    if (*p == u' ') {
      while (*p == u' ') ++p;
      // A run of spaces shrinks to one, written only if more text follows; this also drops
      // trailing spaces. "  a  b " becomes "a b".
      if (*p) *out++ = u' ';
      continue;
    }
    *out++ = *p++;
  }
  *out = 0;
}

}  // namespace

calc_operand* func_len(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  wchar* t = nullptr;
  if (!func_arg_text(result, ctx, &args[0], &t)) return result;
  // The length is taken before the text is freed, and the result is stored as an integer.
  uint32_t n = wstr_len(t);
  std::free(t);
  operand_free(result);
  operand_init_int(result, int32_t(n));
  return result;
}

calc_operand* func_left(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return LeftRight(result, ctx, args, count, true);
}

calc_operand* func_right(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  return LeftRight(result, ctx, args, count, false);
}

calc_operand* func_mid(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  wchar* t = nullptr;
  int32_t start = 0, n = 0;
  if (!func_arg_text(result, ctx, &args[0], &t)) return result;
  if (!func_arg_int(result, ctx, &args[1], &start) || !func_arg_int(result, ctx, &args[2], &n)) {
    std::free(t);
    return result;
  }
  if (start < 1 || n < 0) {
    std::free(t);
    return func_error(result, kErrorValue);
  }
  // The range check above keeps start - 1 from wrapping when it becomes unsigned.
  uint32_t len = wstr_len(t), from = uint32_t(start - 1);
  if (from > len) from = len;
  // The rest of the text is compared with n, instead of adding n to from, so a large n cannot
  // overflow. For "sheet" with start 4 and n 10, from is 3 and k is 2, giving "et"; a start past
  // the end gives an empty text.
  uint32_t k = len - from < uint32_t(n) ? len - from : uint32_t(n);
  Text(result, t + from, k);
  std::free(t);
  return result;
}

calc_operand* func_rept(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  wchar* t = nullptr;
  int32_t n = 0;
  if (!func_arg_text(result, ctx, &args[0], &t)) return result;
  if (!func_arg_int(result, ctx, &args[1], &n)) {
    std::free(t);
    return result;
  }
  uint32_t len = wstr_len(t);
  // The product is formed in 64 bits so that it cannot wrap below the limit. With 3 units, 10922
  // repeats make 32766 and pass, while 10923 make 32769 and fail.
  if (n < 0 || uint64_t(len) * uint32_t(n) > kMaxRepeat) {
    std::free(t);
    return func_error(result, kErrorValue);
  }
  Builder b;
  for (int32_t i = 0; i < n; ++i) b.Add(t, len);
  std::free(t);
  return Owned(result, b.Detach());
}

calc_operand* func_concatenate(calc_operand* result, calc_context* ctx, calc_operand* args,
                               uint32_t count) {
  Builder b;
  for (uint32_t i = 0; i < count; ++i) {
    wchar* t = nullptr;
    // An early return leaves the partial text to the Builder's destructor.
    if (!func_arg_text(result, ctx, &args[i], &t)) return result;
    b.Add(t, wstr_len(t));
    std::free(t);
  }
  return Owned(result, b.Detach());
}

calc_operand* func_exact(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  wchar* a = nullptr;
  wchar* b = nullptr;
  if (!func_arg_text(result, ctx, &args[0], &a)) return result;
  if (!func_arg_text(result, ctx, &args[1], &b)) {
    std::free(a);
    return result;
  }
  // Compares unit by unit, so case matters, unlike in the heading lookup of the database
  // functions.
  bool same = wstr_cmp(a, b) == 0;
  std::free(a);
  std::free(b);
  operand_free(result);
  operand_init_bool(result, same ? 1 : 0);
  return result;
}

calc_operand* func_lower(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Mapped(result, ctx, args, ToLower);
}

calc_operand* func_upper(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Mapped(result, ctx, args, ToUpper);
}

calc_operand* func_proper(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Mapped(result, ctx, args, ToProper);
}

calc_operand* func_trim(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Mapped(result, ctx, args, Trim);
}

calc_operand* func_replace(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  wchar* old_text = nullptr;
  wchar* new_text = nullptr;
  int32_t start = 0, n = 0;
  if (!func_arg_text(result, ctx, &args[0], &old_text)) return result;
  if (!func_arg_int(result, ctx, &args[1], &start) || !func_arg_int(result, ctx, &args[2], &n) ||
      !func_arg_text(result, ctx, &args[3], &new_text)) {
    // new_text is fetched last, so only old_text needs freeing when one of these reads fails.
    std::free(old_text);
    return result;
  }
  if (start < 1 || n < 0) {
    std::free(old_text);
    std::free(new_text);
    return func_error(result, kErrorValue);
  }
  uint32_t len = wstr_len(old_text);
  // A start past the end is pulled back to the end, which makes the replacement an append.
  uint32_t s = uint32_t(start - 1) < len ? uint32_t(start - 1) : len;
  Builder b;
  b.Add(old_text, s);
  b.Add(new_text, wstr_len(new_text));
  // The 64-bit sum keeps a large n from wrapping; when it reaches the end there is no tail. For
  // "abcdef" with start 3, n 2 and "X", s is 2 and the tail starts at 4, giving "abXef".
  if (uint64_t(s) + uint32_t(n) < len) b.Add(old_text + s + n, len - s - uint32_t(n));
  std::free(old_text);
  std::free(new_text);
  return Owned(result, b.Detach());
}

calc_operand* func_substitute(calc_operand* result, calc_context* ctx, calc_operand* args,
                              uint32_t count) {
  wchar* text = nullptr;
  wchar* old_text = nullptr;
  wchar* new_text = nullptr;
  int32_t instance = 0;
  // The reads stop at the first failure. The pointers start as null, so the cleanup can free all
  // three whichever read failed.
  bool ok = func_arg_text(result, ctx, &args[0], &text) && func_arg_text(result, ctx, &args[1], &old_text) &&
            func_arg_text(result, ctx, &args[2], &new_text) &&
            (count < 4 || func_arg_int(result, ctx, &args[3], &instance));
  if (!ok) {
    std::free(text);
    std::free(old_text);
    std::free(new_text);
    return result;
  }
  uint32_t len = wstr_len(text), old_len = wstr_len(old_text), new_len = wstr_len(new_text);
  Builder b;
  // An empty old_text must not reach the loop: it would match everywhere and i += old_len would
  // never advance. A negative instance also returns the text unchanged.
  if (len == 0 || old_len == 0 || instance < 0) {
    b.Add(text, len);
  } else {
    int32_t seen = 0;
    uint32_t i = 0;
    while (i < len) {
      // The length test comes first so that memcmp does not read past the end.
      bool here = len - i >= old_len && std::memcmp(text + i, old_text, old_len * sizeof(wchar)) == 0;
      if (here) ++seen;
      // Instance 0, also the default, replaces every match. Scanning resumes after the matched
      // text, so inserted text is not searched again.
      if (here && instance == 0) {
        b.Add(new_text, new_len);
        i += old_len;
      } else if (here && seen == instance) {
        b.Add(new_text, new_len);
        b.Add(text + i + old_len, len - i - old_len);
        break;
      } else {
        b.Add(text + i, 1);
        ++i;
      }
    }
  }
  std::free(text);
  std::free(old_text);
  std::free(new_text);
  return Owned(result, b.Detach());
}

calc_operand* func_find(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  wchar* find = nullptr;
  wchar* within = nullptr;
  int32_t start = 1;
  bool ok = func_arg_text(result, ctx, &args[0], &find) && func_arg_text(result, ctx, &args[1], &within) &&
            (count < 3 || func_arg_int(result, ctx, &args[2], &start));
  if (!ok) {
    std::free(find);
    std::free(within);
    return result;
  }
  uint32_t flen = wstr_len(find), wlen = wstr_len(within);
  // -1 means not found, since real positions start at 1.
  int32_t at = -1;
  if (flen == 0) {
    at = start;
  } else if (start >= 1 && uint32_t(start) <= wlen) {
    // i + flen <= wlen keeps the comparison inside the text. Searching "banana" for "an" from 3
    // begins at offset 2, matches at offset 3 and answers 4, counted from the start of the whole
    // text.
    for (uint32_t i = uint32_t(start - 1); i + flen <= wlen; ++i)
      if (std::memcmp(within + i, find, flen * sizeof(wchar)) == 0) {
        at = int32_t(i + 1);
        break;
      }
  }
  std::free(find);
  std::free(within);
  if (at < 0 && flen != 0) return func_error(result, kErrorValue);
  operand_free(result);
  operand_init_int(result, at);
  return result;
}

calc_operand* func_t(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  cell_handle held = nullptr;
  const calc_value* v = nullptr;
  uint32_t error = 0;
  int found = func_single_value(&args[0], ctx, &held, &v, &error);
  if (found == 2) {
    cell_handle_release(&held);
    return func_error(result, error);
  }
  if (found == 0 && v->kind == kValueError) {
    // The code is copied out before the release, because v may point into the held cell.
    uint32_t code = v->u.error;
    cell_handle_release(&held);
    return func_error(result, code);
  }
  // Anything that is not a text, such as a number or a boolean, gives an empty text.
  const wchar* t = found == 0 && v->kind == kValueText && v->u.text != nullptr ? v->u.text : u"";
  Text(result, t, wstr_len(t));
  // Released only after Text has made its copy, as t may lie inside the cell.
  cell_handle_release(&held);
  return result;
}

namespace {

// A value as VALUE takes it: numbers as they are, errors propagated, empty 0, else #VALUE!.
calc_operand* ValueNumber(calc_operand* result, const calc_value* v) {
  switch (v->kind) {
    case kValueInt:
    case kValueNumber: return func_number(result, value_to_number(v));
    case kValueError: return func_error(result, v->u.error);
    case kValueEmpty: return func_number(result, 0);
    default: return func_error(result, kErrorValue);
  }
}

}  // namespace

calc_operand* func_value(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  ctx->result_format = nullptr;
  if (args[0].kind == kOperandArea) return func_error(result, kErrorValue);
  const calc_value* v = func_plain_value(&args[0]);
  // Values other than texts need no parsing and are settled by ValueNumber directly.
  if (v->kind != kValueText) return ValueNumber(result, v);
  const wchar* t = v->u.text != nullptr ? v->u.text : u"";
  if (t[0] == u'=') return func_error(result, kErrorValue);
  // Read as typed input is read, so that every form a cell accepts is accepted here.
  value_input in{};
  code_t rc = value_parse_input(ctx->sheet, ctx->column, ctx->row, nullptr, t, wstr_len(t),
                                ctx->locale, &in, nullptr);
  // Only the content of the parsed input is used, so the format is freed at once, on success and
  // failure alike.
  std::free(in.format);
  // Input that parsed but carries a report is refused too, and its content still has to be freed.
  if (rc != kOk || in.report.kind != 0) {
    operand_free(&in.content);
    return func_error(result, kErrorValue);
  }
  // Goes through ValueNumber again, so input that reads as something other than a number, such as
  // a boolean, gets the same treatment as a direct argument. The content is freed afterwards
  // because the value is read from it.
  ValueNumber(result, func_plain_value(&in.content));
  operand_free(&in.content);
  return result;
}

}  // namespace sheet
