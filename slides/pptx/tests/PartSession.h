// A session for part objects in tests and fuzz targets: the test platform's session folder
// with the saved state and the document-level change log, and the part store's change files.
#pragma once

#include <filesystem>

#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/DXmlGenericChange.h"
#include "slides/pptx/DXmlLoadContext.h"
#include "slides/pptx/tests/PartTestSupport.h"

namespace slides {
namespace parttest {

class PartSession {
 public:
  // A new session, or (reopen) the session left in the folder, in recovery when `recovering`.
  explicit PartSession(const std::filesystem::path& folder, bool reopen = false,
                       bool recovering = false)
      : platform(folder), store(folder) {
    ok = saved.Open(&platform, "1", reopen ? 0 : 1, 1) == kOk &&
         (!recovering || saved.SetState(kStateRecovering) == kOk) &&
         log.Open(&platform, nullptr, &saved, "1", reopen ? 0 : 1) == kOk;
  }
  ~PartSession() {
    log.Close(0);
    saved.CloseFile(0);
  }
  PartSession(const PartSession&) = delete;
  PartSession& operator=(const PartSession&) = delete;

  // A part's descriptor as the model fills it when it loads the part now.
  DXmlPartDescriptor Descriptor(IQrnShiftStream* stream) {
    return DXmlPartDescriptor{0, 0, stream, log.CurrentStep(), 0, 0};
  }
  DXmlLoadContext Context(DXmlPartDescriptor* descriptor, const char* name) {
    return DXmlLoadContext{descriptor, &log, files, name};
  }

  bool ok = false;
  testbinding::TestPlatform platform;
  ChangeFiles store;
  // The change files the parts are loaded with: the stand-in, or a part store.
  IXmlChangeFiles* files = &store;
  DPptSavedState saved;
  DXmlGenericChange log;
};

}  // namespace parttest
}  // namespace slides
