// The localized texts of the engine from the suite's language module: names in the block's
// order, function names, error and truth texts, and the separators of the user's locale.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "host/modules/Modules.h"
#include "sheet/app/TallysetTexts.h"

namespace {

using namespace tallyset;

TEST(TallysetTexts, TheLanguageModuleFillsEveryTextInItsPlace) {
  // The module is looked for in the program's own folder, so the path is built from QRN_TALLYSET's
  // parent. DevicePath then gives LoadLibraryW the path in the form it takes.
  std::string native = (std::filesystem::path(QRN_TALLYSET).parent_path() / "Penwick.exe.0409.mui").string();
  HMODULE module = LoadLibraryW(host::DevicePath(native).c_str());
  ASSERT_NE(module, nullptr) << native;
  sheet::calc_locale block{};
  ASSERT_EQ(LoadUiStrings(&block, module), 0u);
  EXPECT_EQ(std::u16string(block.weekday_names[0][0]), u"Sunday");
  // The first index is the day or month counted from 0, the second the form of the name: 0 the
  // full one, 1 the short one, and for months 2 a single letter. So [6][1] is "Sat" and [11][2] is
  // December's "D".
  EXPECT_EQ(std::u16string(block.weekday_names[6][1]), u"Sat");
  EXPECT_EQ(std::u16string(block.month_names[0][0]), u"January");
  EXPECT_EQ(std::u16string(block.month_names[11][2]), u"D");
  EXPECT_EQ(std::u16string(block.default_sheet_names[2]), u"Sheet3");
  EXPECT_EQ(std::u16string(block.sheet_prefix), u"Sheet");
  EXPECT_EQ(std::u16string(block.chart_prefix), u"Chart");
  EXPECT_EQ(std::u16string(block.function_names[0]), u"COUNT");
  EXPECT_EQ(std::u16string(block.function_names[4]), u"SUM");
  // Names are sampled far apart in the table, so a text left out or added on the way shifts this
  // one and fails here.
  EXPECT_EQ(std::u16string(block.function_names[379]), u"RTD");
  EXPECT_EQ(std::u16string(block.error_texts[0]), u"#NULL!");
  EXPECT_EQ(std::u16string(block.error_texts[6]), u"#N/A");
  EXPECT_EQ(std::u16string(block.true_text), u"TRUE");
  EXPECT_EQ(std::u16string(block.false_text), u"FALSE");
  // English (United States): "." and ",", month/day/year, a 12-hour clock.
  EXPECT_EQ(block.decimal_separator, u'.');
  EXPECT_EQ(block.group_separator, u',');
  EXPECT_EQ(block.date_separator, u'/');
  EXPECT_EQ(block.time_separator, u':');
  EXPECT_EQ(block.date_order, 0);
  EXPECT_EQ(block.hour24, 0);
  FreeUiStrings(&block);
  // Freeing must also reset the pointers to null, sampled here from two arrays and a single text.
  EXPECT_EQ(block.weekday_names[0][0], nullptr);
  EXPECT_EQ(block.function_names[379], nullptr);
  EXPECT_EQ(block.false_text, nullptr);
  FreeLibrary(module);
}

TEST(TallysetTexts, WithoutAModuleEveryTextIsEmpty) {
  sheet::calc_locale block{};
  // A null module still counts as success: the pointers are set, to empty strings, so callers can
  // read them without a null check.
  ASSERT_EQ(LoadUiStrings(&block, nullptr), 0u);
  ASSERT_NE(block.month_names[4][1], nullptr);
  EXPECT_EQ(block.month_names[4][1][0], u'\0');
  EXPECT_EQ(block.true_text[0], u'\0');
  FreeUiStrings(&block);
}

}  // namespace
