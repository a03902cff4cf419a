// DQuillsetMainView: the word processor's main window.  It owns the menu bar and the hidden
// text entry that takes every key, and, from the first open request on, the document
// machinery: the controller, the platform binding (canvas manager, listener registry, caret
// gate), the timer manager and the resource manager.  Its window procedure turns messages into
// the document's life cycle, text entry, scrolling and painting; every error a handler returns
// ends in ReportFatalError, which shows it once and closes the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/DGrowPairArray.h"
#include "common/IListener.h"
#include "common/VString.h"
#include "host/Host.h"
#include "word/layout/IScrollbarManager.h"
#include "word/model/IModel.h"

class DTimerManagerWin;
class VFile;
class DPasswordMessage;
namespace word {
class DImeComposition;
}  // namespace word

namespace quillset {

class DDocumentController;
class DPlatformExtenderWin;
class DWinCanvasManager;
class DWinMobResourceManager;

inline constexpr const WCHAR* kTitle = u"Penwickia";

// What the program was doing when a failure came, and the string that says what happened for
// a failure the error table does not name (591, 1215 and 1218 show the number too).
enum class FailedOperation { kOther, kOpening, kSaving, kSendingZipped };
UINT FailureText(QRESULT code, FailedOperation operation);

class DQuillsetMainView : public IListener, public word::IScrollbarManager {
 public:
  DQuillsetMainView();
  virtual ~DQuillsetMainView();
  DQuillsetMainView(const DQuillsetMainView&) = delete;
  DQuillsetMainView& operator=(const DQuillsetMainView&) = delete;

  void SetModules(HINSTANCE instance, HINSTANCE resources);
  void SetStartedWithoutFile(bool flag) { started_without_file_ = flag; }
  // The window the procedure sets at each call; the scroll-bar tests set it themselves.
  void SetMainWindow(HWND window) { main_window_ = window; }
  // The start lock of the single-instance rule, released once the window can be found.
  void HoldStartLock(HANDLE lock) { start_lock_ = lock; }
  LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT TextEntryProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  void ReportFatalError(QRESULT code, uint32_t detail);
  void Refresh(bool erase);
  void BeginBusy();
  void EndBusy();
  void ShowBusyCursor(bool show);
  QRESULT Paint();
  bool IsDocumentOpen() const;
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  // The caret gate's callback: 1 when the blink is left to the paint under way.
  uint32_t InvalidateCaret();

  // IScrollbarManager.
  QRESULT GetScrollbarWidth(int32_t* width) override;
  QRESULT CreateScrollbar(int32_t kind, const QRect* rect, uint32_t* id) override;
  QRESULT DestroyScrollbar(uint32_t id) override;
  QRESULT GetScrollbarRect(uint32_t id, QRect* rect) override;
  QRESULT MoveScrollbar(uint32_t id, const QRect* rect) override;
  QRESULT RedrawScrollbar(uint32_t id) override;
  QRESULT SetScrollbar(uint32_t id, int32_t position, int32_t page) override;
  QRESULT GetMinimumScrollbarHeight(int32_t* height) override;
  QRESULT AdjustScrollbarRect(QRect* rect) override;
  QRESULT GetThumbReserve(int32_t* reserve) override;

  DDocumentController* controller() const { return controller_; }

 private:
  // Opening, resuming and closing.
  QRESULT OnOpenFileMessage();
  QRESULT BuildDocumentMachinery();
  void ReleaseDocumentMachinery();
  QRESULT OpenDocumentFile(const WCHAR* path, bool defer_record = false);
  QRESULT OpenFileToOpen();
  QRESULT NewDocument();
  QRESULT CreateNewDocumentFile(WCHAR* path);
  QRESULT CloseDocument(bool* cancelled, bool do_not_ask);
  QRESULT CloseForExit(bool* kept);
  // Saving and sending; every cancelled flag may be null.
  QRESULT Save(bool* cancelled);
  QRESULT SaveInPlace(bool* cancelled);
  QRESULT SaveAs(bool delete_old_file, bool* cancelled);
  QRESULT ConfirmTextFormat(const uint32_t* kind, bool* cancelled);
  bool ConfirmUnmappableText();
  QRESULT EnsureSavedForSending(bool* cancelled);
  // Clipboard exchange.
  QRESULT OpenClipboardFiles();
  void CloseClipboardFiles();
  QRESULT CopyOrCut(bool copy);
  QRESULT Paste();
  QRESULT PutTextOnClipboard(VFile* file);
  QRESULT TakeTextFromClipboard(VFile* file, bool* changed);
  QRESULT SendByMail();
  QRESULT SendZippedByMail();
  QRESULT SendByBluetooth();
  bool IsDocumentFileReadOnly() const;
  // The document may not be changed: its file carries the read-only attribute, or the file
  // cannot be opened for writing (another user's file, a write-protected card).
  void UpdateReadOnly();
  void ReleaseReadLock();
  QRESULT TakeReadLock();
  void DeleteSessionFolder(bool remove_folder);
  // Deletes the session folder's files (and the folder when asked) whatever the record says.
  void EmptySessionFolder(bool remove_folder);
  bool IsRecoveryPending() const;
  QRESULT ReadRecoveryRecord(WCHAR* path, uint32_t* id, uint32_t* checksum) const;
  QRESULT WriteRecoveryRecord();
  void ClearRecoveryRecord();
  // Writes the record of a new document held back until there is something to recover.
  void WriteDeferredRecord();
  // Removes what a save cut short by the end of the process left in the folder it wrote into.
  void RemoveInterruptedSaveFiles();
  // The caret at the last save, kept with the session and put back when the session is
  // opened afresh from the saved file.
  void WriteSavedCaret();
  QRESULT RestoreSavedCaret(uint32_t session, const WCHAR* path);
  QRESULT ResumeRecoveredDocument(uint32_t* answer);
  QRESULT ResumeAfterQuestion(VFile* file);
  QRESULT ResumeKeepingCopy(VFile* file);
  void RestoreViewSettings();
  void StoreViewSettings();
  QRESULT LoadZoomLevels();
  void SetZoom(int32_t percent);
  void SetScrollMode(bool on);
  QRESULT OnStorageRemoved();
  QRESULT AskPassword(DPasswordMessage* message);
  QRESULT FollowLink(uint32_t action, int32_t position, const char16_t* address);
  int Ask(UINT title, UINT text, UINT style);

  // Commands and the main menu (DQuillsetMainViewCommands.cpp).
  QRESULT OnCommand(HWND window, WPARAM wparam, LPARAM lparam, bool* handled);
  QRESULT OnInitMenuPopup(HMENU menu, LPARAM lparam, bool* handled);
  QRESULT FindNext(HWND window);
  QRESULT ReplaceNext(HWND window);
  QRESULT ReplaceAll(HWND window);
  QRESULT EditHyperlink(HWND window);
  QRESULT OpenWithDialog(HWND window);
  QRESULT RunFindReplaceDialog(HWND window);
  QRESULT RunDialogCommand(HWND window, UINT command);
  void IsPaneShown(bool* shown);
  void ToggleSelectMode(bool force_off);
  // Runs the search (it sets the state it ends in) and, where it reached the end (1) or the
  // start (2), asks and runs it on; found nothing (3) says so.  The search ends when the user
  // stops it or nothing was found.
  QRESULT SearchOn(const std::function<QRESULT(uint32_t* state)>& search);
  void ShowReplaceCount(uint32_t count);
  void ShowFindMenuBar();
  // The menu bar of the resource as the one shown, the Back key taken over; false without.
  bool CreateMenuBar(UINT id);

  // Text entry and keys.
  QRESULT OnArrowKey(uint32_t key, uint32_t flags, bool* handled);
  QRESULT MoveByArrowKey(uint32_t key, bool* handled);
  QRESULT MoveToLineEdge(uint32_t key, bool* handled);
  QRESULT ScrollModeArrowKey(uint32_t key, bool* handled);
  QRESULT OnChar(uint32_t character);
  QRESULT SyncTextEntry();
  // The input method's composition string of the window's input context ("" when none).
  static std::u16string GetImeComposition(HWND window);
  void ResetTextEntry();
  // Before the main menu opens: a composition in progress is ended by the input method (the
  // entry disabled and enabled again), and the entry emptied.
  void EndCompositionForMenu();
  QRESULT OnPen(UINT message, LPARAM lparam);
  QRESULT OnScroll(HWND bar, bool horizontal, uint32_t code, int32_t thumb);

  // Counts the window procedures running, nested in questions and message boxes.
  struct DepthGuard {
    explicit DepthGuard(DQuillsetMainView* view) : view_(view) { ++view_->depth_; }
    ~DepthGuard();
    DQuillsetMainView* view_;
  };
  void EndDocumentMachinery();
  void OnCreate(HWND window);
  void OnDestroy();
  void ShowMainMenuBar();
  QRect DocumentRect() const;

  std::vector<HWND> scroll_bars_;
  HINSTANCE instance_ = nullptr;
  HINSTANCE resources_ = nullptr;
  HWND menu_bar_ = nullptr;
  HWND main_window_ = nullptr;
  HWND text_entry_ = nullptr;
  WNDPROC text_entry_proc_ = nullptr;
  bool typing_guard_ = false;
  bool characters_suppressed_ = false;
  // The controller's composition object while the text entry mirrors a composition.
  word::DImeComposition* composition_ = nullptr;
  bool no_predictive_text_ = false;
  DDocumentController* controller_ = nullptr;
  DWinCanvasManager* canvases_ = nullptr;
  DPlatformExtenderWin* binding_ = nullptr;
  DTimerManagerWin* timers_ = nullptr;
  VFile* document_file_ = nullptr;
  bool started_without_file_ = false;
  // The file of the pending session was missing at the start and the user went on without it:
  // its record stays for the start that finds the file again, and this run writes none.
  bool keep_pending_record_ = false;
  // A new document's record is not in the registry yet: it is written before the first input
  // that may change the document, so an unchanged new document writes and clears nothing.
  bool record_deferred_ = false;
  bool new_document_ = false;
  word::DSessionRecord session_{0, 0};
  uint32_t document_kind_ = 0;
  DWinMobResourceManager* resource_manager_ = nullptr;
  bool open_dialog_up_ = false;
  bool scroll_mode_ = true;
  HCURSOR saved_cursor_ = nullptr;
  bool busy_ = false;
  bool caret_blink_pending_ = false;
  bool caret_only_ = false;
  // A document is being opened: the window is painted whole once the open is done.
  bool opening_ = false;
  bool select_mode_ = false;
  bool shift_held_ = false;
  bool compress_tables_ = false;
  // The view settings as the registry holds them, read or written last (known false before).
  struct StoredViewSettings {
    bool known = false;
    uint32_t zoom = 0, scroll = 0;
    uint8_t no_predictive = 0, compress = 0;
  } stored_view_;
  UINT_PTR refresh_timer_ = 0;
  bool error_reported_ = false;
  bool owned_window_active_ = false;
  bool read_only_ = false;
  uint16_t* zoom_levels_ = nullptr;
  uint16_t zoom_level_count_ = 0;
  uint32_t zoom_index_ = 0x7FFF7FFF;
  uint32_t device_model_ = 0;
  int32_t portrait_input_mode_ = 0x7FFE7FFE;
  bool pen_down_ = false;
  HANDLE start_lock_ = nullptr;
  uint32_t depth_ = 0;
  // What the program is doing, for the words of a failure's message.
  FailedOperation operation_ = FailedOperation::kOther;
  bool release_pending_ = false;
  // The exchange files: (0, plain text), (1, RTF).
  DGrowPairArray clipboard_files_;
  // Finding: the texts and options the find dialog accepted last, and the find menu bar.
  VString find_text_;
  VString replace_text_;
  uint8_t find_option1_ = 0;
  uint8_t find_option2_ = 0;
  bool find_bar_shown_ = false;
};

// The string's text with its one "%s" or "%d" replaced by argument; false without the string.
bool FormatResourceString(HINSTANCE module, UINT id, const std::u16string& argument,
                          std::u16string* text);

// The current main view (null before its constructor and after WM_DESTROY).
DQuillsetMainView* GetMainView();
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT TextEntryWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int WinMain(HINSTANCE instance, HINSTANCE previous, const WCHAR* command_line, int show);

}  // namespace quillset
