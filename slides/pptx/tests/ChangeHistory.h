// The document's side of a change as the model drives it, for tests of part objects: the
// bracket, undo and redo sent to every loaded part of a session.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "slides/pptx/DXmlDataObject.h"
#include "slides/pptx/tests/PartSession.h"

namespace slides {
namespace parttest {

class ChangeHistory : public PartSession {
 public:
  explicit ChangeHistory(const std::filesystem::path& folder, bool reopen = false,
                         bool recovering = false)
      : PartSession(folder, reopen, recovering) {
    EXPECT_TRUE(ok);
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
