// A 480x640 5-6-5 section selected into a memory context: the device screen's format, for the
// drawing benchmarks.
#pragma once

#include <cstdint>

#include "host/Host.h"

// Provides a 16-bit bitmap of screen size that benchmarks can draw on through dc and read directly
// through bits. 480 x 640 pixels of 2 bytes make kScreenBytes 614400.
constexpr int kScreenWidth = 480, kScreenHeight = 640;
constexpr int64_t kScreenBytes = int64_t{kScreenWidth} * kScreenHeight * 2;

struct ScreenSection {
  ScreenSection() {
    // BI_BITFIELDS expects the three colour masks directly behind the header, hence the joint
    // struct.
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{};
    // The negative height makes the rows run from the top down.
    info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kScreenWidth, -kScreenHeight, 1, 16,
                                   BI_BITFIELDS, 0, 0, 0, 0, 0};
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                              &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~ScreenSection() {
    // A bitmap still selected into a context cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  ScreenSection(const ScreenSection&) = delete;
  ScreenSection& operator=(const ScreenSection&) = delete;

  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
  void* bits = nullptr;
};
