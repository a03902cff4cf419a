// What the controller's tests share: a formula bar held in memory, and a controller over the
// edit session of a workbook file opened through the tests' host (journal in a temporary
// folder).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sheet/app/TallysetController.h"
#include "sheet/app/tests/TallysetTestBooks.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"

namespace tallyset_test {

class MemoryBar : public tallyset::IFormulaBar {
 public:
  uint32_t SetText(const WCHAR* text) override {
    text_ = text != nullptr ? text : u"";
    return 0;
  }
  const WCHAR* GetText() override { return text_.c_str(); }
  void SetSelection(uint32_t start, uint32_t end) override {
    start_ = start;
    end_ = end;
  }
  void GetSelection(uint32_t* start, uint32_t* end) override {
    *start = start_;
    *end = end_;
  }
  uint32_t Activate(int on) override {
    active_ = on;
    ++activations_;
    return 0;
  }
  int IsActive() override { return active_; }
  uint32_t SetReadOnly(int editable) override {
    editable_ = editable;
    return 0;
  }

  std::u16string text_;
  uint32_t start_ = 0, end_ = 0;
  int active_ = 0, editable_ = 1, activations_ = 0;
};

// A controller whose workbook is the file at a native path, opened as kPath.
class ControllerBook : public ::testing::Test {
 protected:
  void Open(const std::string& native) {
    tallyset::controller_destroy(&c_);
    host_.documents().AddFile(kPath, native);
    callbacks_ = host_.Callbacks();
    ASSERT_EQ(tallyset::controller_create(&c_, nullptr, &callbacks_, 0), 0u);
    tallyset::controller_set_formula_bar(c_, &bar_);
    ASSERT_EQ(sheet::journal_session_open(&callbacks_, &c_->session), 0u);
    ASSERT_EQ(sheet::cmd_open_file(c_->session, kPath, nullptr), 0u);
    c_->workbook = c_->session->workbook;
    ASSERT_NE(c_->workbook, nullptr);
  }
  void TearDown() override {
    // The workbook belongs to the controller, which frees it with the session.
    tallyset::controller_destroy(&c_);
  }
  // The journal's lines, as ASCII.
  std::string Journal() { return JournalAscii(host_.JournalPath()); }

  static constexpr const char16_t* kPath = u"/My Documents/lo-table.xls";
  sheet_test::TempDir dir_;
  sheet_test::EditHost host_{dir_.path()};
  sheet::host_callbacks callbacks_{};
  tallyset::controller* c_ = nullptr;
  MemoryBar bar_;
};

}  // namespace tallyset_test
