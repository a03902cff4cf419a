// A word-processing package (.docx, .docm) loaded through the package model over a fresh
// session folder, with a complete view context on a screen as DocumentView has one for a
// binary document.
#pragma once

#include <filesystem>

#include "word/docx/DXmlWordModel.h"
#include "word/layout/tests/DocumentView.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word::viewtest {

struct PackageView {
  explicit PackageView(const std::filesystem::path& package, int32_t width = 480, int32_t height = 640,
                       uint32_t dpi = 192);
  ~PackageView();
  PackageView(const PackageView&) = delete;
  PackageView& operator=(const PackageView&) = delete;

  ViewScreen screen;
  testsupport::TempFolder folder;
  testsupport::TestBinding binding;
  DXmlWordModel model;
  DRenderEngine engine;
  DCallbackList state;
  DCursor caret;
  DViewCaretState caret_state;
  DViewContext context;
  TestWindow window;
  RecordingResources resources;
  QRESULT status = 0;
  bool loaded = false;
};

// Whether the file is a word-processing package by its name (.docx, .docm, either case).
bool IsPackage(const std::filesystem::path& path);

}  // namespace word::viewtest
