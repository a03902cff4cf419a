// The modal dialogs of the controller's commands: insert sheet, insert or delete rows and
// columns, sheet name and protection, find, go to, insert function and sort, each over its
// template of the language module with the OK and Cancel soft keys, and the calculation list
// shown after an open. The shell makes one object per command, the dispatcher fills its
// settings, runs it and reads the settings back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/dialogs/Dialogs.h"
#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"
#include "sheet/app/TallysetCommands.h"
#include "sheet/app/TallysetController.h"
#include "sheet/engine/format_categories.h"

namespace tallyset {

// What every command dialog shares: the owner, the module of its template and strings, the bold
// font of its labels, the menu bar, the error display it reports through and the controller it
// was run for.
class CommandDialog : public IDialogExecution {
 public:
  CommandDialog(HWND owner, HINSTANCE module, UINT template_id) : owner_(owner), module_(module), template_(template_id) {}
  ~CommandDialog() override;
  CommandDialog(const CommandDialog&) = delete;
  CommandDialog& operator=(const CommandDialog&) = delete;
  uint32_t Execute(controller* c, uint32_t* outcome) override;
  void SetErrorDisplay(IErrorDisplay* display) { errors_ = display; }

 protected:
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  virtual DLGPROC Procedure() = 0;
  // Fills the controls; false ends the dialog as cancelled.
  virtual bool OnInit(HWND dialog) = 0;
  // OK: true when the settings were written and the dialog ends.
  virtual bool OnOk(HWND dialog) = 0;
  // Other commands and notifications; true when handled.
  virtual bool OnCommand(HWND, int /*id*/, int /*code*/) { return false; }
  // Whether the Back key ends the dialog (else it deletes in the focused field).
  virtual bool BackCancels() const { return false; }
  // The colours of a static or button control: true with the brush to paint it with.
  virtual bool OnColour(HWND /*control*/, HDC /*dc*/, HBRUSH* /*brush*/) { return false; }
  // The menu bar resource of the soft keys (OK and Cancel unless a dialog has its own).
  virtual UINT MenuBar() const { return 121; }
  // A menu of the menu bar about to open.
  virtual void OnMenu(HMENU) {}
  void Bold(HWND dialog, std::initializer_list<int> ids);
  void Report(uint32_t code);
  std::u16string Text(HWND dialog, int id);
  std::u16string String(UINT id);

  HWND owner_;
  HINSTANCE module_;
  UINT template_;
  HWND menu_bar_ = nullptr;
  HFONT bold_ = nullptr;
  IErrorDisplay* errors_ = nullptr;
  controller* control_ = nullptr;
};

// The class's current instance receives its dialog procedure's messages.
template <class D>
class DialogOf : public CommandDialog {
 public:
  DialogOf(HWND owner, HINSTANCE module, UINT template_id) : CommandDialog(owner, module, template_id) {
    current_ = this;
  }
  ~DialogOf() override {
    if (current_ == this) current_ = nullptr;
  }

 protected:
  DLGPROC Procedure() override { return &Proc; }

 private:
  static INT_PTR Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return current_ != nullptr ? current_->Handle(dialog, message, wparam, lparam) : 0;
  }
  static inline DialogOf* current_ = nullptr;
};

class CWM5InsertSheetDialog : public DialogOf<CWM5InsertSheetDialog> {
 public:
  CWM5InsertSheetDialog(HWND owner, HINSTANCE module) : DialogOf(owner, module, 301) {}
  void* GetSettings() override { return &settings_; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, int code) override;
  bool BackCancels() const override { return true; }

 private:
  InsertSheetSettings settings_{};
  uint32_t position_ = 0;
};

class CWM5InsertRowColumnDialog : public DialogOf<CWM5InsertRowColumnDialog> {
 public:
  CWM5InsertRowColumnDialog(HWND owner, HINSTANCE module, bool rows, bool insert)
      : DialogOf(owner, module, 299), rows_(rows), insert_(insert) {}
  void* GetSettings() override { return &settings_; }
  // The question before the dialog: only Yes opens it.
  uint32_t Execute(controller* c, uint32_t* outcome) override;

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;

 private:
  CountSettings settings_{1};
  bool rows_;
  bool insert_;
};

class CWM5FormatSheetDialog : public DialogOf<CWM5FormatSheetDialog> {
 public:
  CWM5FormatSheetDialog(HWND owner, HINSTANCE module, IErrorDisplay* errors) : DialogOf(owner, module, 300) {
    SetErrorDisplay(errors);
  }
  void* GetSettings() override { return &settings_; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;

 private:
  SheetSettings settings_{};
};

class CWM5FindDialog : public DialogOf<CWM5FindDialog> {
 public:
  CWM5FindDialog(HWND owner, HINSTANCE module) : DialogOf(owner, module, 342) {}
  void* GetSettings() override { return &settings_; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, int code) override;

 private:
  FindSettings settings_{};
  uint32_t options_ = 0;
};

class CWM5GoDialog : public DialogOf<CWM5GoDialog> {
 public:
  CWM5GoDialog(HWND owner, HINSTANCE module, IErrorDisplay* errors) : DialogOf(owner, module, 1041) {
    SetErrorDisplay(errors);
  }
  void* GetSettings() override { return &settings_; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;

 private:
  GoToSettings settings_{};
};

class CWM5InsertFunctionDialog : public DialogOf<CWM5InsertFunctionDialog> {
 public:
  CWM5InsertFunctionDialog(HWND owner, HINSTANCE module) : DialogOf(owner, module, 302) {}
  // Loads the function texts: a string's failure, or 0.
  uint32_t Init();
  void* GetSettings() override { return &settings_; }
  // Whether the dialog was accepted (the shell then gives the formula bar the keys).
  bool accepted() const { return accepted_ != 0; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, int code) override;

 private:
  void FillFunctions(HWND dialog);
  FunctionSettings settings_{};
  std::vector<std::u16string> functions_;  // strings 371 to 481
  WCHAR chosen_[256] = {};
  uint8_t accepted_ = 0;
};

class CWM5SortDialog : public DialogOf<CWM5SortDialog> {
 public:
  CWM5SortDialog(HWND owner, HINSTANCE module) : DialogOf(owner, module, 297) {}
  void* GetSettings() override { return &settings_; }
  // Accepted, the wait cursor is put up for the sort; the cursor it replaced (null: none).
  uint32_t Execute(controller* c, uint32_t* outcome) override;
  HCURSOR saved_cursor() const { return saved_cursor_; }
  bool waiting() const { return waiting_; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, int code) override;

 private:
  void ShowRange(HWND dialog);
  void FillColumns(HWND dialog);
  SortSettings settings_{};
  SortSettings working_{};
  HCURSOR saved_cursor_ = nullptr;
  bool waiting_ = false;
};

// The number format of the selected cells by category and options, with a live sample of the
// first selected value; its settings have the cell format's shape with only the number format.
class CWM5NumberFormatDialog : public DialogOf<CWM5NumberFormatDialog> {
 public:
  CWM5NumberFormatDialog(HWND owner, HINSTANCE module) : DialogOf(owner, module, 220) {}
  ~CWM5NumberFormatDialog() override;
  // Loads the currency, date and time texts for the locale: a string's failure, or 0.
  uint32_t Init(const sheet::calc_locale* locale);
  void* GetSettings() override { return &settings_; }
  uint32_t Execute(controller* c, uint32_t* outcome) override;
  // The sample as shown, and its colour (flag, red, green, blue).
  const std::u16string& sample() const { return sample_text_; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND) override { return true; }
  bool OnCommand(HWND dialog, int id, int code) override;
  bool OnColour(HWND control, HDC dc, HBRUSH* brush) override;

 private:
  bool ReadSelection();
  void SetUpCategory(HWND dialog);
  void Rebuild(HWND dialog);
  void ShowSample(HWND dialog);
  CellFormatSettings settings_{};
  sheet::fmtcat_model model_{};
  std::u16string own_text_;
  bool has_own_ = false;
  std::u16string chosen_;
  std::vector<std::u16string> currencies_, dates_, times_;
  uint32_t category_ = 1;
  bool has_sample_ = false;
  bool sample_is_text_ = false;
  double sample_number_ = 0;
  std::u16string sample_source_;
  std::u16string sample_text_;
  uint8_t sample_colour_[4] = {};
  HBRUSH window_brush_ = nullptr;
};

// The font, size, style, alignment, protection and colours of the selected cells: what they
// have in common is shown, and only what the user changed is reported.
class CWM5CellFormatDialog : public DialogOf<CWM5CellFormatDialog> {
 public:
  CWM5CellFormatDialog(HWND owner, HINSTANCE module) : DialogOf(owner, module, 289) {}
  ~CWM5CellFormatDialog() override;
  void* GetSettings() override { return &settings_; }

 protected:
  bool OnInit(HWND dialog) override;
  bool OnOk(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, int code) override;
  bool OnColour(HWND control, HDC dc, HBRUSH* brush) override;

 private:
  bool ReadSelection();
  bool SetButtonColour(int which, const uint8_t colour[4]);
  CellFormatSettings settings_{};
  int face_ = -1, size_ = -1, align_ = -1;
  int bold_state_ = 0, italic_ = 0, underline_ = 0, locked_ = 0;  // 0 off, 1 on, 2 mixed
  uint8_t first_cell_colour_[4] = {}, first_text_colour_[4] = {};
  // What the buttons start with (white and black where the cells differ), and show.
  uint8_t initial_cell_colour_[4] = {}, initial_text_colour_[4] = {};
  uint8_t cell_colour_[4] = {}, text_colour_[4] = {};
  HBRUSH brushes_[2] = {nullptr, nullptr};
  WCHAR face_name_[32] = {};
};

// The colour picker: 40 fixed colours (the given one added as a 41st when it is none of them),
// chosen with the arrow keys. 1 when a colour was chosen (into colour), else 0.
int colour_picker_run(HINSTANCE module, HWND owner, uint8_t colour[4]);

// The full-screen editor of the active cell's contents: while it runs it is the controller's
// formula bar, so that the entry, formula and value-display logic works on its large field.
class CWM5CellContentsDialog : public IFormulaBar {
 public:
  CWM5CellContentsDialog(HWND owner, HINSTANCE module, IErrorDisplay* errors)
      : owner_(owner), module_(module), errors_(errors) {
    current_ = this;
  }
  ~CWM5CellContentsDialog() override;
  CWM5CellContentsDialog(const CWM5CellContentsDialog&) = delete;
  CWM5CellContentsDialog& operator=(const CWM5CellContentsDialog&) = delete;
  // Runs the dialog for the controller; what the user did shows in the controller's state.
  uint32_t Run(controller* c);

  uint32_t SetText(const WCHAR* text) override;
  const WCHAR* GetText() override;
  void SetSelection(uint32_t start, uint32_t end) override;
  void GetSelection(uint32_t* start, uint32_t* end) override;
  uint32_t Activate(int on) override;
  int IsActive() override { return active_; }
  uint32_t SetReadOnly(int editable) override;

 private:
  static INT_PTR Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  void OnMenu(HMENU menu);
  void OnCommand(HWND dialog, int id);
  HWND Field() const { return dialog_ != nullptr ? GetDlgItem(dialog_, 1681) : nullptr; }

  static inline CWM5CellContentsDialog* current_ = nullptr;
  HWND owner_;
  HINSTANCE module_;
  IErrorDisplay* errors_;
  controller* control_ = nullptr;
  HWND dialog_ = nullptr;
  HWND menu_bar_ = nullptr;
  std::u16string buffer_;
  int active_ = 0;
};

// The cells of the workbook's calculation list after an open, grouped under their sheets'
// names; nothing when the list is empty.
void controller_show_calc_list(controller* c, HINSTANCE module, HWND owner);
// The lines that dialog lists: "Sheet: NAME" (string 107) before each sheet's cells, each cell in
// A1 form. False without a list or without the string.
bool controller_calc_list_lines(controller* c, HINSTANCE module, std::vector<std::u16string>* lines);

}  // namespace tallyset

namespace tallyset {

// What the menu commands of the dispatcher need from the shell.
struct MenuCommandContext {
  controller* control = nullptr;
  HWND window = nullptr;
  HINSTANCE module = nullptr;
  IErrorDisplay* errors = nullptr;
};

// Runs the cell contents editor (45170) and puts the main formula bar back afterwards.
void RunCellContents(const MenuCommandContext& context, IFormulaBar* main_bar);
// Runs a menu or soft-key command of the controller's commands in navigation (with its dialog
// or question where it has one); false when the id is none of them.
bool RunMenuCommand(const MenuCommandContext& context, UINT id);
// The insert-function command of text and formula entry.
void RunInsertFunction(const MenuCommandContext& context);

}  // namespace tallyset
