// The clipboard's text as a program of the user puts and takes it, for the tests.
#pragma once

#include <cstring>
#include <string>

#include "host/Host.h"

inline bool PutClipboardText(const std::u16string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
  std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  bool put = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  return CloseClipboard() && put;
}

// "(none)" without text, "(closed)" when another opener holds the clipboard.
inline std::u16string TakeClipboardText() {
  std::u16string text = u"(none)";
  if (!OpenClipboard(nullptr)) return u"(closed)";
  if (auto* data = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT))) text = data;
  CloseClipboard();
  return text;
}
