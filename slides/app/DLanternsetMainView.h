// DLanternsetMainView: the presentation program's main window.  It owns the window procedure,
// the two menu bars, the hidden text entry, the scroll bars the text views ask for, the slide
// show's timer and, from the first open request on, the document machinery (controller,
// platform binding, canvas manager, listener registry, timers, resources, blocker list, the
// clipboard's exchange file).  Keys, commands and system notifications become calls on the
// controller; a failure that reaches the window procedure ends in ShowError, which ends the
// program.
//
// DLanternsetMainView.cpp: window procedure, paint, keys, text entry, full screen, slide show,
// listener, scroll bars.  DLanternsetMainViewCommands.cpp: commands and menus.
// DLanternsetMainViewSettings.cpp: registry values, zoom, document record, clipboard, the open
// dialog and the error box.  DLanternsetMainViewDocument.cpp: the document's life cycle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/IListener.h"
#include "common/ITimerManagerCallback.h"
#include "common/VString.h"
#include "host/Host.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/IPresEditView.h"
#include "slides/app/IScrollbarManager.h"
#include "slides/ppt/DViewPosition.h"

class DListenerRegistry;
class DTimerManagerWin;
class VFile;

namespace slides {

class DImeComposition;
class DPresDocument;
class DWinCanvasManager;
class DWinPlatformExtender;
class DWinResourceManager;

inline constexpr const WCHAR* kLanternsetTitle = u"Penwickia";
inline constexpr const WCHAR* kLanternsetClass = u"LANTERNSET";

inline constexpr uint32_t kNotChosen = 0x7FFF7FFF;

// Menu bars and commands.
inline constexpr UINT kMainMenuBar = 122;
inline constexpr UINT kFindMenuBar = 488;
enum : UINT {
  kCmdZoomFirst = 50000,
  kCmdSlideFirst = 50100,
  kCmdExit = 0x8004,
  kCmdSelectMode = 0x800C,
  kCmdMainPopup = 0x800D,
  kCmdFullScreen = 0x8010,
  kCmdSlideShow = 0x8011,
  kCmdNextSlide = 0x9C62,
  kCmdPreviousSlide = 0x9C63,
  kCmdSendMail = 0x9C71,
  kCmdBeam = 0x9C73,
  kCmdFind = 0x9C91,
  kCmdFindNextMain = 0x9C92,
  kCmdIndent = 0x9CBF,
  kCmdOutdent = 0x9CC0,
  kCmdSlideOrder = 0xB04E,
  kCmdDeleteSlide = 0xB04F,
  kCmdNewSlide = 0xB051,
  kCmdDuplicateSlide = 0xB052,
  kCmdNewParagraph = 0xB053,
  kCmdFindNext = 0xB095,
  kCmdReplace = 0xB098,
  kCmdReplaceAll = 0xB09A,
  kCmdFindDone = 0xB09D,
  kCmdViewButton = 0xB0C4,
  kCmdAbout = 0xB0C7,
  kCmdFileTypes = 0xB0D4,
  kCmdSendZipped = 0xB0E6,
  kCmdNew = 0xE100,
  kCmdOpen = 0xE101,
  kCmdSave = 0xE103,
  kCmdSaveAs = 0xE104,
  kCmdCopy = 0xE122,
  kCmdCut = 0xE123,
  kCmdPaste = 0xE125,
  kCmdUndo = 0xE12B,
  kCmdRedo = 0xE12C,
};

// The message the controller's save answers when the model keeps the file as it was.
inline constexpr QRESULT kSaveKeptFile = 0x07372C30;
// The open's code that ends the program without a message of its own.
inline constexpr QRESULT kOpenEndsProgram = 0x07372C31;

class DLanternsetMainView : public IBackgroundDrawBlocker,
                            public IListener,
                            public IScrollbarManager,
                            public ITimerManagerCallback {
 public:
  DLanternsetMainView();
  virtual ~DLanternsetMainView();
  DLanternsetMainView(const DLanternsetMainView&) = delete;
  DLanternsetMainView& operator=(const DLanternsetMainView&) = delete;

  void SetModules(HINSTANCE instance, HINSTANCE resources, uint32_t device_model);
  void SetStartedWithoutDocument(bool flag) { started_without_document_ = flag ? 1 : 0; }
  void HoldStartLock(HANDLE lock) { start_lock_ = lock; }
  // Set by the window procedure at each call; the tests set it themselves.
  void SetMainWindow(HWND window) { main_window_ = window; }
  HWND MainWindow() const { return main_window_; }

  LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // IBackgroundDrawBlocker, IListener, ITimerManagerCallback.
  uint32_t AllowBackgroundDraw() override;
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  QRESULT OnTimer(uint32_t timer_id, uint32_t user_value) override;
  // IScrollbarManager.
  QRESULT GetScrollBarWidth(int32_t* width) override;
  QRESULT CreateScrollBar(uint32_t kind, const QRect& rect, uint32_t* id) override;
  QRESULT DestroyScrollBar(uint32_t id) override;
  QRESULT GetScrollBarRect(uint32_t id, QRect* rect) override;
  QRESULT MoveScrollBar(uint32_t id, const QRect& rect) override;
  QRESULT SetScrollBarPos(uint32_t id, int32_t position, int32_t page) override;
  QRESULT RedrawScrollBar(uint32_t id) override;
  QRESULT ReservedSlot7() override { return kOk; }
  QRESULT ReservedSlot8() override { return kOk; }
  int32_t GetPageValue() override { return 11; }

  // Settings, zoom, the document record, the clipboard, the open dialog, the error box.
  QRESULT LoadZoomLevels(uint32_t mode);
  QRESULT ApplyZoom(uint32_t index, uint32_t mode);
  void LoadViewSettings();
  void SaveViewSettings();
  QRESULT LoadCurrentDocument(WCHAR* path, uint32_t* id, uint32_t* checksum);
  QRESULT SaveCurrentDocument();
  QRESULT ClearCurrentDocument();
  // Stores the record of a new presentation held back at its open once it has a change to
  // recover; nothing is written while it has none.
  void StoreDeferredRecord();
  QRESULT CreateClipboardFile();
  QRESULT CopyToClipboard(VFile* file);
  QRESULT PasteFromClipboard(VFile* file);
  QRESULT ChooseFile(HWND owner);
  void ShowError(QRESULT code, uint32_t model_type);

  // The document's life cycle.
  QRESULT BuildMachinery();
  QRESULT OnOpenFileMessage();
  QRESULT OpenFile(const WCHAR* path);
  QRESULT OpenFileToOpen();
  QRESULT ResumeSession(uint32_t* answer);
  QRESULT NewDocument();
  QRESULT CloseDocument(uint8_t* cancelled, bool quiet);
  QRESULT SuspendOrClose(uint8_t* suspended);
  QRESULT SaveCommand(uint8_t* cancelled);
  QRESULT SaveInPlace();
  QRESULT SaveAs(uint8_t new_document, uint8_t* cancelled);
  QRESULT SaveBeforeSend(uint8_t* cancelled);
  QRESULT SendByMail();
  QRESULT SendZipByMail();
  QRESULT SendByBluetooth();
  QRESULT OnCardRemoved();
  void CleanTempFolder(int remove_folder);

  // Commands, menus, keys.
  QRESULT OnCommand(UINT id, bool* handled);
  QRESULT UpdateMenus(HMENU menu, UINT popup_id, bool* handled);
  QRESULT BuildSlideMenu(HMENU menu);
  QRESULT OnKeyDown(uint32_t key, LPARAM lparam, bool* handled);
  QRESULT OnKeyUp(uint32_t key);
  QRESULT OnChar(uint32_t character, LPARAM lparam, bool* handled);
  void ToggleSelectMode(int force);
  QRESULT ToggleFullScreen();
  QRESULT StartSlideShow();
  void StopSlideShowTimer();
  QRESULT UpdateViewButton(bool label_only);
  void ShowMenuBar(int which);
  void Paint();
  void BeginWaitCursor();
  void EndWaitCursor();

  bool IsDocumentOpen() const;
  bool ResumeRecordExists() const;
  DPresDocument* controller() const { return controller_; }
  const std::vector<uint16_t>& zoom_list() const { return zoom_list_; }
  uint32_t slide_zoom_index() const { return slide_zoom_index_; }
  uint32_t outline_zoom_index() const { return outline_zoom_index_; }
  bool no_predictive_text() const { return no_predictive_text_ != 0; }
  bool closing() const { return closing_ != 0; }
  bool full_screen() const { return full_screen_ != 0; }
  bool slide_show_running() const { return slide_show_running_ != 0; }
  bool select_mode() const { return select_mode_ != 0; }
  uint32_t current_id() const { return current_id_; }
  uint32_t current_checksum() const { return current_checksum_; }
  void SetCurrentIds(uint32_t id, uint32_t checksum) {
    current_id_ = id;
    current_checksum_ = checksum;
  }
  // The zoom class of the text views' slide markers for a zoom in thousandths.
  static uint32_t ZoomClassOf(int32_t zoom);

 private:
  void OnCreate(HWND window);
  void OnDestroy();
  void OnActivate(WPARAM wparam, LPARAM lparam);
  void ReleaseMachinery();
  void EndDocumentMachinery();
  // Counts the window procedures running, nested in message boxes and dialogs.
  struct DepthGuard {
    explicit DepthGuard(DLanternsetMainView* view) : view_(view) { ++view_->depth_; }
    ~DepthGuard();
    DLanternsetMainView* view_;
  };
  void StartAdvanceTimer();
  void EndSlideShow();
  void RefreshTextMirror();
  void HideTextMirror();
  void DropSelectionEditor();
  QRESULT OnScrollBar(HWND bar, uint32_t request, int32_t position);
  // The input method's current composition string of a control.
  static QRESULT GetImeComposition(HWND control, std::u16string* text);
  void Repaint();
  // While held, repaints only invalidate; the last release paints once what they asked for.
  struct RepaintHold {
    explicit RepaintHold(DLanternsetMainView* view, bool hold);
    ~RepaintHold();
    DLanternsetMainView* view_;
  };
  QRESULT OpenFileMessageSteps();
  QRESULT DragSlide(uint32_t direction, uint32_t count);
  QRESULT CheckBeforeCommand();
  QRESULT RunFind(UINT id);
  QRESULT ShowReplaceCount(int16_t count);
  QRESULT ResumeAfterRead(uint32_t* answer, const WCHAR* path);
  void SetDocumentFile(const WCHAR* path);
  void ReopenDocumentFileReadOnly();
  bool DocumentFileIsReadOnly() const;
  QRESULT DocumentPath(WCHAR* path) const;
  int Ask(UINT title, UINT text, UINT style);
  void SetWindowTitleToProgram();
  QRect ClientRect() const;

  std::vector<HWND> scroll_bars_;
  HINSTANCE instance_ = nullptr;
  HINSTANCE resources_ = nullptr;
  HWND menu_bar_ = nullptr;
  HWND main_window_ = nullptr;
  HWND text_entry_ = nullptr;
  WNDPROC text_entry_proc_ = nullptr;
  HWND main_bar_window_ = nullptr;
  HWND find_bar_window_ = nullptr;
  DPresDocument* controller_ = nullptr;
  DWinCanvasManager* canvases_ = nullptr;
  DWinPlatformExtender* platform_ = nullptr;
  DTimerManagerWin* timers_ = nullptr;
  VFile* document_file_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  DBackgroundDrawBlockerList* blockers_ = nullptr;
  uint32_t current_id_ = 0;
  uint32_t current_checksum_ = 0;
  DWinResourceManager* resource_manager_ = nullptr;
  VFile* clipboard_file_ = nullptr;
  DImeComposition* selection_editor_ = nullptr;
  HCURSOR saved_cursor_ = nullptr;
  uint32_t slide_zoom_index_ = kNotChosen;
  uint32_t outline_zoom_index_ = kNotChosen;
  VString find_text_;
  VString replace_text_;
  uint8_t open_dialog_ = 0;
  uint8_t select_mode_ = 0;
  uint8_t started_without_document_ = 0;
  uint8_t no_predictive_text_ = 0;
  uint8_t shift_down_ = 0;
  uint8_t edit_busy_ = 0;
  uint8_t closing_ = 0;
  uint8_t full_screen_ = 0;
  uint8_t slide_show_running_ = 0;
  uint8_t owned_dialog_active_ = 0;
  uint8_t registration_done_ = 0;
  uint8_t edit_control_enabling_ = 0;
  uint8_t new_document_ = 0;
  // The new presentation was written filled with its texts (the fill only places the caret).
  uint8_t new_document_filled_ = 0;
  // Set while the open new presentation's record is not yet stored (the registry holds none).
  uint8_t record_deferred_ = 0;
  uint8_t find_bar_shown_ = 0;
  uint32_t key_repeat_count_ = 0;
  std::vector<uint16_t> zoom_list_;
  uint32_t device_model_ = 0;
  uint32_t slide_show_timer_ = 0;
  int32_t input_mode_ = 0x7FFE7FFE;
  int32_t device_input_mode_ = -1;
  HANDLE start_lock_ = nullptr;
  uint32_t wait_depth_ = 0;
  uint32_t depth_ = 0;
  uint8_t end_pending_ = 0;
  uint32_t repaint_holds_ = 0;
  uint8_t repaint_pending_ = 0;
};

// The process's main-window object (null before its constructor and after WM_DESTROY).
DLanternsetMainView* GetLanternsetMainView();
LRESULT LanternsetMainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT LanternsetEditWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
ATOM RegisterMainWindowClass(HINSTANCE instance, const WCHAR* class_name);
// The slide title as a menu text: cut before its first control character; empty gives string
// 30.  generalErrInvalidParameter for a null text or module.
QRESULT SanitizeText(HINSTANCE module, const VString* text, VString* out);
// A slide's line in the slide menu and the slide-order list: its title made a menu text, after
// the number and ". " when numbered, cut to 259 characters.
QRESULT NumberedSlideTitle(HINSTANCE module, DPresDocument* controller, uint32_t slide,
                           uint32_t number, bool numbered, std::u16string* text);
// The module's string id with its first "%d" or "%s" replaced by argument; false without it.
bool FormatStringResource(HINSTANCE module, UINT id, const std::u16string& argument,
                          std::u16string* text);

int LanternsetWinMain(HINSTANCE instance, HINSTANCE previous, const WCHAR* command_line, int show);
int LanternsetInitInstance(HINSTANCE instance, int show, const WCHAR* command_line);

}  // namespace slides
