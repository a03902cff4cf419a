// The chart dialogs: the chart wizard of insert chart and edit chart (three pages, each its own
// modal dialog: the kind with its preview and the source range, the series with their names,
// the titles), the small dialog that chooses the source range, and the legend of the chart
// shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sheet/app/TallysetDialogs.h"

namespace tallyset {

// The chart kinds of the wizard's list, 0 to 18, as the insert_chart and edit_chart records
// number them.
constexpr uint32_t kChartKindCount = 19;
constexpr uint32_t kChartKindScatter = 18;

// The settings fields the kind decides: type, the four option bits (the other bits of options
// kept) and the stock style.
void chart_kind_apply(uint32_t kind, sheet::chart_settings* settings);

// The default series names of a range: one a row (series in rows) or a column, one fewer for a
// scatter chart of two lines or more (its first line holds the x values); "Series N" from 1.
std::vector<std::u16string> chart_kind_series_names(uint32_t kind, const sheet::area_ref& range, bool in_rows);

// The source range's sheet (a visible worksheet) and corners, typed as two cells.
class CWM5ChartRangeDialog : public DialogOf<CWM5ChartRangeDialog> {
 public:
  CWM5ChartRangeDialog(HWND owner, HINSTANCE module) : DialogOf(owner, module, 350) {}
  void* GetSettings() override { return &range_; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;

 private:
  sheet::area_ref range_{};
};

class CWM5ChartWizard : public DialogOf<CWM5ChartWizard> {
 public:
  CWM5ChartWizard(HWND owner, HINSTANCE module, IErrorDisplay* errors) : DialogOf(owner, module, 293) {
    SetErrorDisplay(errors);
  }
  ~CWM5ChartWizard() override;
  void* GetSettings() override { return &settings_; }
  uint32_t Execute(controller* c, uint32_t* outcome) override;

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND) override { return false; }
  bool OnCommand(HWND dialog, int id, int code) override;
  bool OnColour(HWND control, HDC dc, HBRUSH* brush) override;
  UINT MenuBar() const override { return page_ == 2 ? 344 : 296; }
  void OnMenu(HMENU menu) override;

 private:
  bool InitKind(HWND dialog);
  bool InitSeries(HWND dialog);
  bool InitTitles(HWND dialog);
  void ShowKind(HWND dialog);
  void ShowRangeText(HWND dialog);
  void FillSeries(HWND dialog);
  void ShowSeries(HWND dialog);
  void StoreName(HWND dialog);
  void ReadTitles(HWND dialog);
  // Ends the page with the code after what it holds has been read back.
  void EndPage(HWND dialog, int code);
  void Rebuild();
  // A string of the module; a failure to load it is kept for the page's report.
  std::u16string Needed(UINT id);

  ChartWizardSettings settings_{};
  uint32_t failure_ = 0;
  uint32_t page_ = 0;
  uint32_t kind_ = 2;
  sheet::area_ref range_{};
  std::vector<std::u16string> names_;
  bool in_rows_ = false;
  std::u16string titles_[3];
  bool has_title_[3] = {false, false, false};
  int selected_ = -1;  // the series shown in the name field
  HBITMAP preview_ = nullptr;
  HBRUSH preview_brush_ = nullptr;
};

class CWM5ChartLegendDialog : public IChartLegendDisplay {
 public:
  explicit CWM5ChartLegendDialog(HINSTANCE module, HWND owner) : module_(module), owner_(owner) {}
  ~CWM5ChartLegendDialog() override;
  CWM5ChartLegendDialog(const CWM5ChartLegendDialog&) = delete;
  CWM5ChartLegendDialog& operator=(const CWM5ChartLegendDialog&) = delete;
  uint32_t Show(const sheet::chart_legend_list* entries) override;

 private:
  static INT_PTR Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  bool Build(HWND dialog);
  void FreeBrushes();

  static inline CWM5ChartLegendDialog* current_ = nullptr;
  HINSTANCE module_;
  HWND owner_;
  HWND menu_bar_ = nullptr;
  const sheet::chart_legend_list* entries_ = nullptr;
  std::vector<HWND> buttons_;
  std::vector<HBRUSH> brushes_;
};

}  // namespace tallyset
