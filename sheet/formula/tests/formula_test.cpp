/*
 * Checks formula trees built node by node, without the parser, and the table of built-in
 * functions. Add and Call put nodes into a formula_builder and return indices, which later nodes
 * use to name their operands; formula_builder_finish then turns the builder into a formula that is
 * read from its root. The tree tests cover renumbering, deep copies, the text form, reference
 * arithmetic and the search for unimplemented calls. The table test walks through the rows and
 * pins totals and single entries, so a change to the table has to be matched here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "sheet/formula/formula.h"
#include "sheet/formula/function_table.h"

namespace sheet {
namespace {

// Returns the new node's index, which callers turn into a pointer with formula_builder_node_at
// whenever they need the node. The check is an EXPECT because the fatal ASSERT form cannot be used
// in a function that returns a value.
uint16_t Add(formula_builder* b, uint32_t kind) {
  uint16_t i = 0;
  EXPECT_EQ(formula_builder_add_node(b, kind, &i), kOk);
  return i;
}

uint16_t Call(formula_builder* b, uint32_t number, const std::vector<uint16_t>& args) {
  uint16_t i = Add(b, kNodeFunction);
  // The extra byte keeps the size above zero for an empty argument list, where malloc could
  // otherwise return null. One argument asks for 1*2+1 = 3 bytes.
  uint16_t* list = static_cast<uint16_t*>(std::malloc(args.size() * sizeof(uint16_t) + 1));
  std::memcpy(list, args.data(), args.size() * sizeof(uint16_t));
  // The setter receives the address of list, so it can keep the buffer. If it does, it has to
  // clear list, or the free below would release memory the node still uses; free on a null pointer
  // does nothing.
  formula_node_set_function(formula_builder_node_at(b, i), number, &list, uint32_t(args.size()));
  std::free(list);
  return i;
}

TEST(FormulaTrees, RemovingANodeRenumbersTheOthers) {
  // "SUM(A1:B2) B1:C5": a name node left over from the function name is dropped and removed.
  formula_builder b;
  formula_builder_init(&b, 8);
  uint16_t name = Add(&b, kNodeName);
  uint16_t area = Add(&b, kNodeConstant);
  // The fields run sheet, row, column, then a relative flag for the row and one for the column.
  // Zero flags make this the absolute area A1:B2.
  area_ref a{{kRefSheetSelf, 0, 0, 0, 0}, {kRefSheetSelf, 1, 1, 0, 0}};
  ASSERT_EQ(formula_node_set_area(formula_builder_node_at(&b, area), &a), kOk);
  uint16_t sum = Call(&b, 4, {area});
  uint16_t second = Add(&b, kNodeConstant);
  area_ref a2{{kRefSheetSelf, 0, 1, 0, 0}, {kRefSheetSelf, 4, 2, 0, 0}};
  ASSERT_EQ(formula_node_set_area(formula_builder_node_at(&b, second), &a2), kOk);
  uint16_t cross = Add(&b, kNodeIntersect);
  formula_node_set_binary(formula_builder_node_at(&b, cross), kNodeIntersect, sum, second);
  // A node still in use cannot be removed.
  EXPECT_EQ(formula_builder_remove_node(&b, area), kErrUnknown);
  // The name node was added first, so taking it out moves the nodes behind it. Five nodes were
  // added and four remain, and the checks below follow the links from the root to show that each
  // index still leads to its operand.
  formula_builder_drop_node(&b, name);
  formula f{};
  ASSERT_EQ(formula_builder_finish(&f, &b), kOk);
  ASSERT_EQ(f.count, 4);
  const formula_node* root = formula_root(&f);
  EXPECT_EQ(root->kind, kNodeIntersect);
  EXPECT_EQ(formula_node_left(&f, root)->kind, kNodeFunction);
  EXPECT_EQ(formula_node_arg(&f, formula_node_left(&f, root), 0)->operand.u.area->second.row, 1);
  EXPECT_EQ(formula_node_right(&f, root)->operand.u.area->second.row, 4);
  area_ref out;
  // The root is an intersection and not a plain area, which is reported with a different code than
  // the text form further down.
  EXPECT_EQ(formula_root_area(&f, &out), kErrNotImplemented);
  formula_free(&f, 1);
}

TEST(FormulaTrees, ThirteenArgumentsOwnAListAndCopiesAreIndependent) {
  // Above kInlineArgs the argument indices live in a separate arg_list, and the copy must have a
  // list of its own.
  for (uint32_t n : {12u, 13u}) {
    formula_builder b;
    formula_builder_init(&b, 16);
    std::vector<uint16_t> args;
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t k = Add(&b, kNodeConstant);
      formula_node_set_text(formula_builder_node_at(&b, k), wstr_dup(u"t"));
      args.push_back(k);
    }
    Call(&b, 4, args);
    formula f{};
    ASSERT_EQ(formula_builder_finish(&f, &b), kOk);
    formula copy{};
    ASSERT_EQ(formula_copy(&copy, &f), kOk);
    const formula_node* root = formula_root(&copy);
    EXPECT_EQ(root->argc, n);
    if (n > kInlineArgs) {
      EXPECT_NE(root->arg_list, formula_root(&f)->arg_list);
    }
    EXPECT_NE(formula_node_arg(&copy, root, 0)->operand.u.value.u.text,
              formula_node_arg(&f, formula_root(&f), 0)->operand.u.value.u.text);
    // The source is freed before the copy's last argument is read, so storage shared between the
    // two would show up here.
    formula_free(&f, 1);
    EXPECT_EQ(std::u16string(formula_node_arg(&copy, root, n - 1)->operand.u.value.u.text), u"t");
    formula_free(&copy, 1);
  }
}

TEST(FormulaTrees, EmptyAndTextForms) {
  formula none{};
  // A zeroed formula has no nodes, and its root is null.
  EXPECT_EQ(formula_root(&none), nullptr);
  formula text{};
  text.flags = kFormulaText;
  text.text = wstr_dup(u"A1+1");
  area_ref out;
  EXPECT_EQ(formula_root_area(&text, &out), kErrUnknown);
  formula copy{};
  ASSERT_EQ(formula_copy(&copy, &text), kOk);
  EXPECT_EQ(std::u16string(copy.text), u"A1+1");
  formula_free(&text, 1);
  formula_free(&copy, 1);
  // A copy of an array member's text owns it (the group keeps its own).
  formula member{};
  member.flags = kFormulaText | kFormulaArrayMember;
  // This is a string literal, so member must never be passed to formula_free; the copy below can
  // be freed because its text is a duplicate.
  member.text = const_cast<wchar*>(u"{=B1:B3}");
  ASSERT_EQ(formula_copy(&copy, &member), kOk);
  formula_free(&copy, 1);  // frees the copy's text, not the group's
}

TEST(FormulaTrees, References) {
  uint32_t row = 0, col = 0;
  cell_ref left{kRefSheetSelf, 0, -1, 0, 1};
  // Resolving wraps round a grid of 256 columns and 65536 rows: column 0 with offset -1 gives 255,
  // and row 0 with offset -1 gives 65535.
  ref_resolve(&row, &col, &left, 0, 0);
  EXPECT_EQ(col, 255u);
  cell_ref up{kRefSheetSelf, -1, 0, 1, 0};
  ref_resolve(&row, &col, &up, 0, 0);
  EXPECT_EQ(row, 65535u);
  // The rectangle is row, column, row, column. Each pair is put in order by itself, so rows 9 and
  // 2 become 2 and 9, and columns 8 and 3 become 3 and 8.
  uint32_t rect[4] = {9, 8, 2, 3};
  range_normalize(rect);
  EXPECT_EQ(rect[0], 2u);
  EXPECT_EQ(rect[2], 9u);
  EXPECT_EQ(rect[1], 3u);
  uint16_t r16;
  uint8_t c8;
  cell_ref rel{kRefSheetSelf, 2, 3, 1, 1};
  // The base cell is packed with the column in the high half and the row in the low half: row 10+2
  // = 12, column 5+3 = 8.
  ref_resolve_packed(&rel, (5u << 16) | 10u, &r16, &c8);
  EXPECT_EQ(r16, 12);
  EXPECT_EQ(c8, 8);
}

TEST(FormulaTrees, CallsUnimplemented) {
  formula_builder b;
  formula_builder_init(&b, 4);
  uint16_t arg = Add(&b, kNodeConstant);
  formula_node_set_int(formula_builder_node_at(&b, arg), 1);
  uint16_t column = Call(&b, 9, {arg});  // COLUMN: no implementation
  uint16_t neg = Add(&b, kNodeNeg);
  formula_node_set_unary(formula_builder_node_at(&b, neg), kNodeNeg, column);
  formula f{};
  ASSERT_EQ(formula_builder_finish(&f, &b), kOk);
  // The call lies below a negation, so the search has to go down from the root to find it.
  EXPECT_TRUE(formula_calls_unimplemented(&f, formula_root(&f)));
  // The root is the last node, so the one just before it is the function call; changing its word
  // swaps the function without rebuilding the tree.
  formula_root(&f)[-1].word = 8;  // ROW
  EXPECT_FALSE(formula_calls_unimplemented(&f, formula_root(&f)));
  // No table row exists for 380, and a number without a row counts as unimplemented.
  formula_root(&f)[-1].word = 380;
  EXPECT_TRUE(formula_calls_unimplemented(&f, formula_root(&f)));
  formula_free(&f, 1);
}

TEST(FunctionTable, RowsCountsAndNames) {
  int implemented = 0, macros = 0, reserved = 0;
  for (uint32_t n = 0; n < kBuiltinFuncCount; ++n) {
    const builtin_func& r = builtin_func_table[n];
    implemented += r.impl != nullptr;
    macros += (r.flags & kFuncMacroCommand) != 0;
    reserved += (r.flags & kFuncReserved) != 0;
    if (r.flags & kFuncFixedCount) {
      EXPECT_EQ(r.min_args, r.max_args) << n;
      EXPECT_EQ(r.class_count, r.min_args) << n;
    }
    // Looking up a row's own name must lead back to that row, so no two names may clash. Row 255
    // is the exception and is not found by its name.
    EXPECT_EQ(builtin_func_find(r.name, wstr_len(r.name), nullptr), n == 255 ? -1 : int32_t(n)) << n;
  }
  EXPECT_EQ(implemented, 112);
  EXPECT_EQ(macros, 112);
  EXPECT_EQ(reserved, 7);
  EXPECT_EQ(builtin_func_table[255].flags, uint32_t(kFuncExtensionSlot));
  EXPECT_EQ(std::u16string(builtin_func_table[261].name), u"ERROR.TYPE");
  EXPECT_EQ(builtin_func_table[79].class_count, 2);
  // A row can have a class count and still no class string, so code that reads arg_classes has to
  // check the pointer first.
  EXPECT_EQ(builtin_func_table[79].arg_classes, nullptr);
  EXPECT_EQ(builtin_func_table[270].class_count, 1);
  EXPECT_STREQ(builtin_func_table[1].arg_classes, "VRR");
  EXPECT_EQ(builtin_func_table[29].result_class, uint32_t('R'));
  EXPECT_EQ(builtin_func_table[74].flags, 10u);
  EXPECT_EQ(builtin_func_find(u"sum", 3, nullptr), 4);
  EXPECT_FALSE(builtin_func_count_ok(4, 31));
  EXPECT_FALSE(builtin_func_count_ok(1, 1));
  EXPECT_FALSE(builtin_func_count_ok(53, 0));  // GOTO: a macro command
  EXPECT_FALSE(builtin_func_implemented(9));
  EXPECT_TRUE(builtin_func_implemented(8));
  EXPECT_EQ(builtin_func_row(380), nullptr);
  // A locale's name replaces the English one.
  static calc_locale locale{};
  locale.function_names[4] = u"SUMME";
  EXPECT_EQ(builtin_func_find(u"summe", 5, &locale), 4);
  // Once the locale names a function, its English name no longer finds it under that locale.
  EXPECT_EQ(builtin_func_find(u"SUM", 3, &locale), -1);
  calc_operand r;
  func_unimplemented(&r, nullptr, nullptr, 0);
  EXPECT_EQ(r.u.value.u.error, uint32_t(kErrorUnimplemented));
  EXPECT_EQ(builtin_status_error(kSheetErrDiv0), uint32_t(kErrorDiv0));
  EXPECT_EQ(builtin_status_error(kErrMemory), uint32_t(kErrorMemory));
  // A status without an error value of its own falls back to kErrorRead.
  EXPECT_EQ(builtin_status_error(0x12345), uint32_t(kErrorRead));
}

}  // namespace
}  // namespace sheet
