// DWinMobResourceManager: the word processor's texts and message boxes.  String kinds and
// message numbers map to strings of the suite's language module; boxes are the system's, owned
// by the main window, with the wait cursor taken down while one is up.  It also picks the
// bitmaps of the view's placeholder pictures by the zoom's size class.
#pragma once

#include <cstdint>

#include "host/Host.h"
#include "word/layout/DWindowCaption.h"
#include "word/model/IResourceManager.h"


namespace quillset {

class DQuillsetMainView;

// One row of the message table: icon kind, title kind, text kind, buttons.
struct MessageTableRow {
  uint32_t icon;
  uint32_t title;
  uint32_t text;
  uint32_t buttons;
};

// The row of messages 1 to 9; false for any other number.
bool FindMessageTableRow(uint32_t number, MessageTableRow* row);
// The resource string of a string kind; 0 for kind 2 and kinds outside 1 to 24.
uint32_t StringOfKind(int32_t kind);

class DWinMobResourceManager : public word::IResourceManager, public word::IViewResources {
 public:
  DWinMobResourceManager() = default;
  virtual ~DWinMobResourceManager() = default;
  DWinMobResourceManager(const DWinMobResourceManager&) = delete;
  DWinMobResourceManager& operator=(const DWinMobResourceManager&) = delete;

  void Attach(HWND owner, HINSTANCE module, DQuillsetMainView* main_view) {
    owner_ = owner;
    module_ = module;
    main_view_ = main_view;
  }

  QRESULT GetString(int32_t kind, VString* text) override;
  QRESULT ShowMessage(uint32_t number, uint32_t* answer) override;
  QRESULT ShowTableMessage(const MessageTableRow& row, uint32_t* answer);
  // buttons 1: OK and Cancel, else OK alone; answer 1 for OK (or without Cancel), 2 for Cancel.
  QRESULT ShowMessageBox(uint32_t icon, const VString* title, const VString& text, uint32_t buttons,
                         uint32_t* answer);
  QRESULT GetPlaceholderBitmapId(int32_t placeholder, uint32_t* number) const;

  // The model's box and the view's notices (3 no footnotes, 4 no endnotes, 5 no comments: the
  // messages of those numbers).
  QRESULT MessageBox(uint32_t kind, const VString* title, const VString& text, uint32_t buttons,
                     uint32_t* result) override {
    return ShowMessageBox(kind, title, text, buttons, result);
  }
  QRESULT ShowNotice(int32_t kind, bool* shown) override;

  // 0 small (zoom 75 or less), 1 normal, 2 large (125 and above).
  void SetSizeClass(uint32_t size_class) { size_class_ = size_class; }
  uint32_t SizeClass() const { return size_class_; }
  HINSTANCE Module() const { return module_; }

 private:
  HWND owner_ = nullptr;
  HINSTANCE module_ = nullptr;
  uint32_t size_class_ = 1;
  DQuillsetMainView* main_view_ = nullptr;
};

}  // namespace quillset
