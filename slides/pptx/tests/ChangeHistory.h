// The document's side of a change as the model drives it, for tests of part objects: the
// session's saved state and document-level change log in a test platform's session folder,
// the part store's change files, and the bracket, undo and redo sent to every loaded part.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/DXmlGenericChange.h"
#include "slides/pptx/DXmlDataObject.h"
#include "slides/pptx/DXmlLoadContext.h"
#include "slides/pptx/tests/PartTestSupport.h"

namespace slides {
namespace parttest {

class ChangeHistory {
 public:
  // A new session, or (reopen) the session left in the folder, in recovery when `recovering`.
  explicit ChangeHistory(const std::filesystem::path& folder, bool reopen = false,
                         bool recovering = false)
      : platform(folder), store(folder) {
    EXPECT_EQ(saved.Open(&platform, "1", reopen ? 0 : 1, 1), kOk);
    if (recovering) {
      EXPECT_EQ(saved.SetState(kStateRecovering), kOk);
    }
    EXPECT_EQ(log.Open(&platform, nullptr, &saved, "1", reopen ? 0 : 1), kOk);
  }
  ~ChangeHistory() {
    log.Close(0);
    saved.CloseFile(0);
  }

  DXmlPartDescriptor Descriptor(IQrnShiftStream* stream) {
    return DXmlPartDescriptor{0, 0, stream, log.CurrentStep(), 0, 0};
  }
  DXmlLoadContext Context(DXmlPartDescriptor* descriptor, const char* name) {
    return DXmlLoadContext{descriptor, &log, &store, name};
  }

  void Begin(const std::vector<DXmlDataObject*>& parts) {
    if (log.CanRedo()) {
      ASSERT_EQ(log.DropRedo(), kOk);
      for (DXmlDataObject* part : parts) ASSERT_EQ(part->DropRedo(), kOk);
    }
    ASSERT_EQ(log.BeginChange(kChangeText), kOk);
    for (DXmlDataObject* part : parts) ASSERT_EQ(part->BeginStep(), kOk);
  }
  void End(const std::vector<DXmlDataObject*>& parts) {
    for (DXmlDataObject* part : parts) ASSERT_EQ(part->EndStep(), kOk);
    for (DXmlDataObject* part : parts) ASSERT_EQ(part->FlushChangeFile(), kOk);
    ASSERT_EQ(log.EndChange(), kOk);
    ASSERT_EQ(log.Flush(), kOk);
  }
  // Each part's changed flag, in order.
  std::vector<uint8_t> Undo(const std::vector<DXmlDataObject*>& parts) {
    return Replay(parts, true);
  }
  std::vector<uint8_t> Redo(const std::vector<DXmlDataObject*>& parts) {
    return Replay(parts, false);
  }

  testbinding::TestPlatform platform;
  ChangeFiles store;
  DPptSavedState saved;
  DXmlGenericChange log;

 private:
  std::vector<uint8_t> Replay(const std::vector<DXmlDataObject*>& parts, bool undo) {
    std::vector<uint8_t> changed;
    EXPECT_EQ(undo ? log.ReadForUndo() : log.ReadForRedo(), kOk);
    for (DXmlDataObject* part : parts) {
      uint8_t flag = 0;
      EXPECT_EQ(undo ? part->Undo(&flag) : part->Redo(&flag), kOk);
      changed.push_back(flag);
    }
    EXPECT_EQ(log.EndReplay(), kOk);
    return changed;
  }
};

}  // namespace parttest
}  // namespace slides
