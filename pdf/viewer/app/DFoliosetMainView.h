// DFoliosetMainView: the PDF viewer's main window: its window procedure, the engine built on
// every open, the road from a requested file to a shown first page, the menu commands, zoom
// lists, keys and pen, the go-to-page dialog, and the alerts, password requests and error
// messages that reach the user.
#pragma once

#include <vector>

#include <cstdint>

#include "common/IListener.h"
#include "common/ResultCode.h"
#include "frame/QrnPlatformLibDLL.h"
#include "frame/Settings.h"
#include "host/Host.h"

class DListenerRegistry;
class DPasswordMessage;
class DTimerManagerWin;
class ICanvas;
class IMessage;
class IQrnClassFactory;
class VFile;

namespace pdf {
class DFoliosetClassFactory;
class DPDFActionManager;
}  // namespace pdf

namespace folioset {

inline constexpr const WCHAR* kTitle = u"Penwickia";
inline constexpr uint32_t kIndexNotSet = 0x7FFF7FFF;
// The main window's timer for a held arrow key, and the wait before it scrolls again.
inline constexpr UINT_PTR kKeyRepeatTimer = 1;
inline constexpr UINT kKeyRepeatDelayMs = 50;

// Commands of the menu bar 123.
enum : UINT {
  kCmdExit = 32772,
  kCmdOpen = 40048,
  kCmdMail = 40049,
  kCmdBluetooth = 40051,
  kCmdPageView = 40052,
  kCmdWordWrap = 40053,
  kCmdFirstPage = 40054,
  kCmdLastPage = 40055,
  kCmdGoToPage = 40056,
  kCmdZoomMenu = 40057,
  kCmdNextPage = 45245,
  kCmdPreviousPage = 45246,
  kCmdSaveCopy = 45250,
  kCmdAbout = 45257,
  kCmdFileTypes = 45268,
  kCmdMailZipped = 45286,
  kCmdMenu = 32781,
  kCmdZoomFirst = 60000,
};

// The engine and the document state of the open document, held aside while the next file
// is opened: the document comes back when the next one cannot be shown.
struct HeldEngine {
  DTimerManagerWin* timer_manager = nullptr;
  IQrnClassFactory* class_factory = nullptr;
  pdf::DFoliosetClassFactory* factory_wrapper = nullptr;
  DListenerRegistry* registry = nullptr;
  pdf::DPDFActionManager* action_manager = nullptr;
  ICanvas* canvas = nullptr;
  VFile* document_file = nullptr;
  uint16_t* zoom_levels = nullptr;
  uint16_t zoom_level_count = 0;
  uint32_t document_open = 0;
  uint32_t warn_once = 1;
  uint32_t page_count = 0;
  uint32_t current_page = 0;
  uint32_t page_zoom_index = kIndexNotSet;
  uint32_t wrap_zoom_index = kIndexNotSet;
  RECT window_rect{};
  WCHAR title[kPathCharacters] = {};
};

class DFoliosetMainView : public IListener {
 public:
  DFoliosetMainView();
  virtual ~DFoliosetMainView();
  DFoliosetMainView(const DFoliosetMainView&) = delete;
  DFoliosetMainView& operator=(const DFoliosetMainView&) = delete;

  void SetInstance(HINSTANCE instance, HINSTANCE resources);
  // The start's single-instance lock, let go once the main window exists (WM_CREATE), before
  // the start's question can keep the next start waiting.
  void HoldStartLock(HANDLE lock) { start_lock_ = lock; }
  LRESULT WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  QRESULT OpenRequestedFile();
  QRESULT OpenDocument(const WCHAR* path);
  QRESULT CreateEngine();
  QRESULT CreateCanvas();
  QRESULT CreateActionManager();
  QRESULT ShowDocument();
  QRESULT CloseDocument();
  void ReleaseEngine();
  QRESULT OnPaint(const RECT* paint);
  QRESULT CheckDocumentPresent();

  // Commands, zoom and messages.
  int ShowMessage(UINT title, UINT text, UINT style);
  void ReportError(QRESULT result);
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  QRESULT OnAppMessage(IMessage* message);
  QRESULT AskPassword(DPasswordMessage* request);
  void OnCommand(HWND window, WPARAM wparam, LPARAM lparam, bool* handled);
  void OnInitMenuPopup(HMENU menu, LPARAM lparam, bool* handled);
  QRESULT LoadZoomList();
  void MenuZoomItems(HMENU menu, uint32_t check, uint32_t enable);
  QRESULT ApplyZoom(uint32_t level, bool repaint_first);
  QRESULT GoToPage(uint32_t page);
  QRESULT SetViewMode(uint32_t mode);
  void OnKeyDown(WPARAM key, LPARAM lparam, bool* handled);
  void HandleKey(WPARAM key, LPARAM lparam, bool from_pad, bool* handled);
  QRESULT ScrollByKey(WPARAM key, LPARAM lparam, uint32_t direction);
  // The held-key timer is due: a key still down scrolls again.
  void OnKeyRepeatTimer();
  QRESULT OnPen(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
  QRESULT OnFileOpen(HWND window);
  void SaveCopy();
  void MailDocument();
  void MailDocumentZipped();
  void SendDocumentByBluetooth();

  HWND MainWindow() const { return main_window_; }
  void SetMainWindow(HWND window) { main_window_ = window; }
  bool DocumentOpen() const { return document_open_ != 0; }
  uint32_t CurrentPage() const { return current_page_; }
  pdf::DPDFActionManager* ActionManager() const { return action_manager_; }

 private:
  void RepaintWindow(bool erase);
  uint32_t& CurrentZoomIndex();
  QRESULT DocumentPath(WCHAR* path);
  void RunGoToPageDialog();
  // Exchanges the engine and document fields with the held ones.
  void SwapEngine(HeldEngine* held);
  // Closes and destroys the held document's engine.
  void DiscardHeld(HeldEngine* held);

  HINSTANCE instance_ = nullptr;
  HINSTANCE resources_ = nullptr;
  HWND menu_bar_ = nullptr;
  HWND main_window_ = nullptr;
  VFile* document_file_ = nullptr;
  HCURSOR saved_cursor_ = nullptr;
  RECT window_rect_{};
  uint8_t open_dialog_running_ = 0;
  uint32_t document_open_ = 0;
  uint32_t warn_once_ = 1;
  QrnPlatformLibDLL platform_;
  IQrnClassFactory* class_factory_ = nullptr;
  pdf::DFoliosetClassFactory* factory_wrapper_ = nullptr;
  DTimerManagerWin* timer_manager_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  pdf::DPDFActionManager* action_manager_ = nullptr;
  ICanvas* canvas_ = nullptr;
  uint16_t* zoom_levels_ = nullptr;
  uint16_t zoom_level_count_ = 0;
  uint32_t key_repeat_count_ = 0;
  // The arrow key the held-key timer waits on (0: none).
  WPARAM repeat_key_ = 0;
  uint32_t page_count_ = 0;
  uint32_t current_page_ = 0;
  uint32_t page_zoom_index_ = kIndexNotSet;
  uint32_t wrap_zoom_index_ = kIndexNotSet;
  // Engine calls in progress that wait on the user (alerts, password prompts): the engine is
  // not taken down under them.
  uint32_t engine_depth_ = 0;
  HANDLE start_lock_ = nullptr;
  // A requested open came while an engine call waited on the user: it runs after that call.
  uint8_t open_pending_ = 0;
  // The main window is gone: nothing more is shown or asked.
  uint8_t closing_ = 0;
  // A message box or dialog was shown while the engine drew: the window is drawn again.
  uint8_t redraw_after_message_ = 0;
  // Alerts the engine raised while drawing, shown once the drawing is on the screen (the
  // window's message kAlertsMessage).
  static constexpr UINT kAlertsMessage = WM_APP + 3;
  std::vector<uint32_t> pending_alerts_;
  uint8_t showing_alerts_ = 0;
  void ShowPendingAlerts();
};

// The process's main view, which the registered window procedure serves.
DFoliosetMainView* GetMainView();

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);


ATOM RegisterMainWindowClass(HINSTANCE instance, const WCHAR* class_name);
int InitInstance(HINSTANCE instance, int show, const WCHAR* command_line);
int WinMain(HINSTANCE instance, HINSTANCE previous, const WCHAR* command_line, int show);

}  // namespace folioset
