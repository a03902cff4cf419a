// The zip program: browses an archive in an owner-drawn list, extracts entries, folders and the
// whole archive, and in list mode packs paths into a new archive.
#pragma once

#include <string>

#include "common/DLinkedList.h"
#include "common/VString.h"
#include "host/Host.h"
#include "zip/DZipArchive.h"
#include "zip/ZipCommandLine.h"
#include "zip/ZipExtract.h"

namespace zip {

class DBundlesetApp : public IZipEngineCallback, public IExtractObserver, public IReplaceQuestion {
 public:
  DBundlesetApp(HINSTANCE instance, HMODULE resources);
  ~DBundlesetApp();
  DBundlesetApp(const DBundlesetApp&) = delete;
  DBundlesetApp& operator=(const DBundlesetApp&) = delete;

  QRESULT Init();
  LRESULT WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HWND MainWindow() const { return main_window_; }
  void SetMainWindow(HWND window) { main_window_ = window; }

  void OpenArchive(const WCHAR* path, bool hand_over);
  void CreateArchive(const ZipCommandLine& parsed);
  // A start that packs its command line's list (-zip, -zipS) and ends: it asks no question
  // of its own (the file-association check waits for a start a person sees).
  void SetPackingOnly(bool packing) { packing_only_ = packing; }

  QRESULT AskPassword(DZipEntry* entry, uint32_t retry, uint8_t* cancelled, char** password) override;
  QRESULT OnEntryStart(const VString& name) override;
  QRESULT OnProgress(uint32_t percent) override;
  void OnExtractEntry(const VString& name) override;
  bool ReplaceExistingFile(const std::u16string& path) override;
  void OnNameClash(const std::u16string& wanted, const std::u16string& used) override;
  bool AllowReplace(const std::u16string& path) override;

 private:
  struct ItemData {
    HBITMAP colour;
    HBITMAP mask;
    uint32_t size;
  };

  LRESULT OnCreate(HWND window);
  void Refresh();
  void AddItem(const WCHAR* name, HBITMAP colour, HBITMAP mask, uint32_t size);
  void DrawItem(const DRAWITEMSTRUCT* draw);
  void PaintBand(HWND window);
  void BeginBusy(const std::u16string& text);
  void EndBusy();
  LRESULT OnKey(WPARAM key);
  QRESULT Activate(int selection);
  QRESULT ExtractSelected();
  QRESULT ExtractAllCommand();
  QRESULT ExtractTree(bool whole, uint32_t folder_index, const std::u16string& target, bool made);
  QRESULT OpenEntry(uint32_t index);
  void CloseArchive();
  void DeleteTempFiles();
  void ShowError(QRESULT result);
  int Ask(UINT text, UINT caption, const std::u16string& fill, UINT style);
  void SetButtons(bool enabled);
  void ShowMenuBar(bool shown);
  std::u16string Text(UINT id) const;

  HINSTANCE instance_;
  HMODULE resources_;
  HFONT bold_font_ = nullptr;
  // The status line and the progress band, sized by the screen's resolution (their pixel
  // sizes are those of a 96-dpi screen): their fonts, heights and the list's two heights.
  HFONT status_font_ = nullptr;
  HFONT band_font_ = nullptr;
  int status_height_ = 24;
  int band_height_ = 20;
  HWND main_window_ = nullptr;
  HWND status_ = nullptr;
  HWND list_ = nullptr;
  uint32_t folder_count_ = 0;
  uint32_t entry_count_ = 0;
  HBRUSH face_brush_ = nullptr;
  HBRUSH highlight_brush_ = nullptr;
  HPEN frame_pen_ = nullptr;
  uint32_t percent_ = 0;
  uint32_t shown_percent_ = UINT32_MAX;  // the percent the band last drew
  DWORD painted_at_ = 0;                 // tick count of that drawing
  DWORD looked_at_ = 0;                  // tick count of the last look for a close request
  bool closing_ = false;                 // the window was closed during an operation
  std::u16string progress_text_;
  bool modal_ = false;
  bool packing_only_ = false;
  bool busy_ = false;
  bool enter_ = true;
  bool buttons_enabled_ = false;
  bool keep_existing_ = false;  // a replacement question was answered "keep every file"
  bool name_clashed_ = false;   // an extraction numbered a name taken on disk
  HWND menu_bar_ = nullptr;  // the shell menu bar 102
  DWORD save_to_documents_ = 0;
  DLinkedList<std::u16string*> delete_list_;
  DZipArchive engine_;
};

// The registered window procedure of class "BUNDLESET": every message to the application object.
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

int WinMain(HINSTANCE instance, const WCHAR* command_line, int show);

}  // namespace zip
