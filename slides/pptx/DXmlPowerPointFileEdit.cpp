// The change bracket of the package model: a change is one record of the generic change log
// and one step in the change log of every part it touches; undo and redo replay whole
// changes (a replace-all group as one) through every loaded part.
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlContentTypesPart.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"

namespace slides {

namespace {

enum : uint32_t {
  kStepBegin = 200,
  kStepEnd = 201,
  kStepFlush = 202,
  kStepReset = 203,
  kStepDropRedo = 204,
  kStepUndo = 205,
  kStepRedo = 206,
};

QRESULT ApplyStep(DDataObject* part, uint32_t kind) {
  if (part == nullptr) return kOk;
  uint8_t changed = 0;
  switch (kind) {
    case kStepBegin: return part->BeginStep();
    case kStepEnd: return part->EndStep();
    case kStepFlush: return part->FlushChangeFile();
    case kStepReset: return part->ClearChangeLog();
    case kStepDropRedo: return part->DropRedo();
    case kStepUndo: return part->Undo(&changed);
    case kStepRedo: return part->Redo(&changed);
    default: return kOk;
  }
}

QRESULT ApplyToSlidePart(DXmlSlidePart* part, uint32_t kind) {
  if (part == nullptr) return kOk;
  QRESULT rc = ApplyStep(part, kind);
  if (rc == kOk) rc = ApplyStep(part->relationships(), kind);
  return rc;
}

}  // namespace

QRESULT DXmlPowerPointFile::BroadcastChange(uint32_t kind) {
  QRESULT rc = ApplyStep(presentation_.get(), kind);
  if (rc == kOk) rc = ApplyStep(presentation_relationships_.get(), kind);
  if (rc == kOk) rc = ApplyStep(content_types_.get(), kind);
  if (rc == kOk && store_ != nullptr) {
    if (kind == kStepBegin) store_->ClearInsertedNames();
    if (kind == kStepEnd) rc = store_->WriteInsertedParts();
  }
  for (DXmlPowerPointSlide* slide : slides_) {
    if (rc != kOk) break;
    rc = ApplyToSlidePart(slide->slide_part(), kind);
    if (rc == kOk && slide->notes() != nullptr) rc = ApplyToSlidePart(slide->notes()->part(), kind);
  }
  for (DXmlPowerPointSlide* master : masters_) {
    if (rc != kOk) break;
    rc = ApplyToSlidePart(master->slide_part(), kind);
  }
  return rc;
}

QRESULT DXmlPowerPointFile::BeginChange(uint8_t kind) {
  if (!generic_open_) return generalErrNotInitialized;
  QRESULT rc = EndOpenChange();
  if (rc == kOk && generic_change_.CanRedo()) {
    rc = BroadcastChange(kStepDropRedo);
    if (rc == kOk) rc = generic_change_.DropRedo();
  }
  if (rc == kOk) rc = BroadcastChange(kStepBegin);
  if (rc == kOk) rc = generic_change_.BeginChange(kind);
  return rc;
}

QRESULT DXmlPowerPointFile::BeginChange() { return BeginChange(kChangeText); }

QRESULT DXmlPowerPointFile::EndChange() {
  if (!generic_open_) return generalErrNotInitialized;
  QRESULT rc = BroadcastChange(kStepEnd);
  if (rc == kOk) rc = generic_change_.EndChange();
  if (rc == kOk) rc = BroadcastChange(kStepFlush);
  if (rc == kOk) rc = generic_change_.Flush();
  return rc;
}

QRESULT DXmlPowerPointFile::EndOpenChange() {
  return generic_open_ && generic_change_.change_kind() != 0 ? EndChange() : kOk;
}

QRESULT DXmlPowerPointFile::Replay(bool undo) {
  if (!generic_open_) return kOk;
  QRESULT rc = EndOpenChange();
  if (rc != kOk) return rc;
  if (undo ? !generic_change_.CanUndo() : !generic_change_.CanRedo()) return kOk;
  DPresSelection unset{};
  unset.Clear();
  rc = SetSelection(unset);
  while (rc == kOk && (undo ? generic_change_.CanUndo() : generic_change_.CanRedo())) {
    rc = undo ? generic_change_.ReadForUndo() : generic_change_.ReadForRedo();
    if (rc != kOk) break;
    const uint8_t kind = generic_change_.change_kind();
    const DPresSelection selection =
        undo ? generic_change_.selection_before() : generic_change_.selection_after();
    rc = BroadcastChange(undo ? kStepUndo : kStepRedo);
    QRESULT ended = generic_change_.EndReplay();
    if (rc == kOk) rc = ended;
    if (rc == kOk && selection.IsSet()) rc = ApplySelection(selection);
    // A replace-all group is one step: it ends at its first change going back, at its last
    // going forward.
    const uint8_t last = undo ? kChangeGroupFirst : kChangeGroupLast;
    if (!(kind & kChangeGroupMember) || (kind & last)) break;
  }
  return rc;
}

QRESULT DXmlPowerPointFile::Undo() { return Replay(true); }

QRESULT DXmlPowerPointFile::Redo() { return Replay(false); }

}  // namespace slides
