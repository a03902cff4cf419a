// A new slide of the binary model: a title-and-body slide container built from the first
// master (its drawing with the group shape and the title and body text shapes, its colour
// scheme, the programmable tags' PowerPoint 10 name) appended to the working stream, and a
// slide-list entry with an empty title and body text, inserted after the active slide as one
// journal step.
#include <algorithm>
#include <memory>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/PptTextRecords.h"

namespace slides {

namespace {

constexpr uint16_t kRtColorScheme = 2032;
constexpr uint16_t kRtTextHeader = 3999;
constexpr uint16_t kRtOutlineTextRef = 3998;
constexpr uint16_t kRtPlaceholder = 3011;
constexpr uint16_t kRtFSPGR = 0xF009;
constexpr uint16_t kRtClientData = 0xF011;

// The slide container's header and its slide atom: layout title and body, placeholders title
// (13) and body (14), the master id written afterwards, no notes page, the master's objects,
// colour scheme and background.
constexpr uint8_t kNewSlideTemplate[40] = {
    0x0F, 0x00, 0xEE, 0x03, 0x24, 0x02, 0x00, 0x00, 0x02, 0x00, 0xEF, 0x03, 0x18, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x0B, 0x30};
constexpr uint32_t kSlideAtomRecordSize = 32;
constexpr uint32_t kTagsTemplateSize = 40;

// The programmable tags naming the slide's PowerPoint 10 extensions, without their data.
std::vector<uint8_t> TagsTemplate() {
  std::vector<uint8_t> out;
  AppendRecordHeader(&out, 0x000F, kRtProgTags, 32);
  AppendRecordHeader(&out, 0x000F, kRtProgBinaryTag, 24);
  AppendRecordHeader(&out, 0x0000, kRtCString, 16);
  for (char16_t c : u"___PPT10") {
    if (c != 0) AppendLe16(&out, uint16_t(c));
  }
  return out;
}

// The records directly inside the container at `offset`, each checked to lie inside it.
QRESULT ChildRecords(VFile* stream, uint32_t offset, std::vector<DRecordSpan>* out) {
  uint32_t length = 0;
  QRESULT rc = ReadRecordHeader(stream, offset, nullptr, nullptr, &length);
  if (rc != kOk) return rc;
  const uint64_t end = uint64_t{offset} + kRecordHeaderSize + length;
  for (uint64_t at = offset + kRecordHeaderSize; at + kRecordHeaderSize <= end;) {
    DRecordSpan r{0, 0, uint32_t(at), 0};
    rc = ReadRecordHeader(stream, r.offset, &r.ver_inst, &r.type, &r.length);
    if (rc != kOk) return rc;
    if (at + kRecordHeaderSize + r.length > end) return lndmErrBadContainerLength;
    out->push_back(r);
    at += kRecordHeaderSize + r.length;
  }
  return kOk;
}

// A whole record, header and data, appended to `out`.
QRESULT AppendWholeRecord(VFile* stream, const DRecordSpan& r, std::vector<uint8_t>* out) {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  QRESULT rc = ReadRecordData(stream, r.offset, &data, &length);
  if (rc != kOk) return rc;
  std::unique_ptr<uint8_t[]> owned(data);
  AppendRecordHeader(out, r.ver_inst, r.type, length);
  out->insert(out->end(), data, data + length);
  return kOk;
}

}  // namespace

QRESULT DPowerPointFile::CopyShapeForNewSlide(const DRecordSpan& shape, bool first_text,
                                              std::vector<uint8_t>* out, bool* is_group,
                                              bool* has_text, int32_t* text_type) {
  *is_group = false;
  *has_text = false;
  *text_type = -1;
  std::vector<DRecordSpan> records;
  QRESULT rc = ChildRecords(ppt_stream_, shape.offset, &records);
  if (rc != kOk) return rc;
  std::vector<uint8_t> body;
  for (const DRecordSpan& r : records) {
    if (r.type == kRtClientTextbox) {
      // The master's text stays behind: the box refers to the slide list's title (0) or body
      // (1) text instead.
      *has_text = true;
      std::vector<DRecordSpan> inside;
      rc = ChildRecords(ppt_stream_, r.offset, &inside);
      for (const DRecordSpan& t : inside) {
        if (rc != kOk || t.type != kRtTextHeader || t.length < 4 || *text_type >= 0) continue;
        uint32_t type = 0;
        rc = ppt_stream_->SeekTo(t.offset + kRecordHeaderSize);
        if (rc == kOk) rc = ppt_stream_->ReadUInt32(&type);
        *text_type = int32_t(type);
      }
      if (rc != kOk) return rc;
      AppendRecordHeader(&body, r.ver_inst, kRtClientTextbox, 12);
      AppendRecordHeader(&body, 0, kRtOutlineTextRef, 4);
      AppendLe32(&body, first_text ? 0 : 1);
    } else if (r.type == kRtClientData) {
      AppendRecordHeader(&body, 0x000F, kRtClientData, 16);
      AppendRecordHeader(&body, 0, kRtPlaceholder, 8);
      AppendLe32(&body, first_text ? 0 : 1);
      body.push_back(first_text ? 13 : 14);
      body.push_back(0);
      AppendLe16(&body, 0);
    } else {
      if (r.type == kRtFSPGR) *is_group = true;
      rc = AppendWholeRecord(ppt_stream_, r, &body);
      if (rc != kOk) return rc;
    }
  }
  AppendRecordHeader(out, shape.ver_inst, kRtSpContainer, uint32_t(body.size()));
  out->insert(out->end(), body.begin(), body.end());
  return kOk;
}

QRESULT DPowerPointFile::CopyShapeGroupForNewSlide(const DRecordSpan& group,
                                                   std::vector<uint8_t>* out, int* texts) {
  std::vector<DRecordSpan> records;
  QRESULT rc = ChildRecords(ppt_stream_, group.offset, &records);
  if (rc != kOk) return rc;
  std::vector<uint8_t> body;
  bool group_kept = false;
  int texts_kept = 0;
  for (const DRecordSpan& r : records) {
    if (r.type != kRtSpContainer) continue;
    std::vector<uint8_t> shape;
    bool is_group = false, has_text = false;
    int32_t type = -1;
    rc = CopyShapeForNewSlide(r, texts_kept == 0, &shape, &is_group, &has_text, &type);
    if (rc != kOk) return rc;
    // The group's own shape and the first two title or body shapes; the master's other
    // shapes (date, footer, number, pictures) are drawn through the master.
    const bool keep_group = is_group && !group_kept;
    const bool keep_text = !keep_group && has_text && texts_kept < 2 &&
                           (type == 0 || type == 1 || type == 5 || type == 6);
    if (!keep_group && !keep_text) continue;
    group_kept = group_kept || keep_group;
    texts_kept += keep_text ? 1 : 0;
    body.insert(body.end(), shape.begin(), shape.end());
  }
  AppendRecordHeader(out, group.ver_inst, kRtSpgrContainer, uint32_t(body.size()));
  out->insert(out->end(), body.begin(), body.end());
  *texts += texts_kept;
  return kOk;
}

QRESULT DPowerPointFile::InsertSlideListEntry(uint32_t persist_id, int32_t slide_id,
                                              size_t index) {
  uint32_t at = 0;
  if (index < slides_.size()) {
    at = slides_[index].persist_offset;
  } else {
    uint32_t length = 0;
    QRESULT rc = RecordLength(slides_list_, &length);
    if (rc != kOk) return rc;
    at = slides_list_ + kRecordHeaderSize + length;
  }
  QRESULT rc = InsertRecordsAt(at, SlideListEntryRecords(persist_id, slide_id));
  if (rc != kOk) return rc;
  return WriteTrackedLengths();
}

QRESULT DPowerPointFile::BuildNewSlide(std::vector<uint8_t>* out) {
  if (masters_.empty()) return lndmErrNoSlidePersistInfo;
  uint32_t master = 0;
  QRESULT rc = LookupPersist(masters_[0].persist.persist_id, &master, nullptr);
  if (rc == kOk) rc = WriteTrackedLengths();
  std::vector<DRecordSpan> records;
  if (rc == kOk) rc = ChildRecords(ppt_stream_, master, &records);
  if (rc != kOk) return rc;
  out->assign(std::begin(kNewSlideTemplate), std::end(kNewSlideTemplate));
  PutLe32(out->data() + 28, uint32_t(masters_[0].persist.slide_id));
  bool drawing = false, scheme = false, tags = false;
  int texts = 0;
  for (const DRecordSpan& r : records) {
    if (drawing && scheme && tags) break;
    if (r.type == kRtDrawing && !drawing) {
      // The drawing record by record, its shape group cut down to the new slide's shapes.
      drawing = true;
      std::vector<DRecordSpan> parts;
      std::vector<uint8_t> body;
      rc = ChildRecords(ppt_stream_, r.offset, &parts);
      for (size_t p = 0; rc == kOk && p < parts.size(); ++p) {
        if (parts[p].type != kRtDgContainer) {
          rc = AppendWholeRecord(ppt_stream_, parts[p], &body);
          continue;
        }
        std::vector<DRecordSpan> shapes;
        std::vector<uint8_t> dg;
        rc = ChildRecords(ppt_stream_, parts[p].offset, &shapes);
        for (size_t s = 0; rc == kOk && s < shapes.size(); ++s) {
          rc = shapes[s].type == kRtSpgrContainer
                   ? CopyShapeGroupForNewSlide(shapes[s], &dg, &texts)
                   : AppendWholeRecord(ppt_stream_, shapes[s], &dg);
        }
        AppendRecordHeader(&body, parts[p].ver_inst, kRtDgContainer, uint32_t(dg.size()));
        body.insert(body.end(), dg.begin(), dg.end());
      }
      if (rc != kOk) return rc;
      AppendRecordHeader(out, r.ver_inst, kRtDrawing, uint32_t(body.size()));
      out->insert(out->end(), body.begin(), body.end());
    } else if (r.type == kRtColorScheme && !scheme &&
               (r.ver_inst >> 4) != kColorSchemeListInstance) {
      scheme = true;
      rc = AppendWholeRecord(ppt_stream_, r, out);
    } else if (r.type == kRtProgTags && !tags) {
      tags = true;
      const std::vector<uint8_t> t = TagsTemplate();
      out->insert(out->end(), t.begin(), t.end());
    }
    if (rc != kOk) return rc;
  }
  // The slide list's new title and body text are shown only through the master's title and
  // body shapes: without both, typed text would be invisible, so no slide is made.
  if (texts < 2) return lndmErrTextBlockNotFound;
  // The length counts the slide atom and every record copied after it.
  PutLe32(out->data() + 4, uint32_t(out->size() - kRecordHeaderSize));
  static_assert(sizeof kNewSlideTemplate == kRecordHeaderSize + kSlideAtomRecordSize);
  static_assert(kTagsTemplateSize == kRecordHeaderSize + 32);
  return kOk;
}

QRESULT DPowerPointFile::InsertNewSlide() {
  if (journal_ == nullptr || ppt_stream_ == nullptr) return lndmErrNULLPointer;
  if (!has_slides_list_) return lndmErrNoSlidePersistInfo;
  const DPresSelection selection = selection_;
  const size_t index = selection.active_slide >= 0 && size_t(selection.active_slide) < slides_.size()
                           ? size_t(selection.active_slide) + 1
                           : slides_.size();
  std::vector<uint8_t> container;
  QRESULT rc = BuildNewSlide(&container);
  if (rc != kOk) return rc;
  rc = journal_->BeginStep(kStepNewSlide);
  if (rc != kOk) return rc;
  uint32_t at = 0;
  rc = ppt_stream_->GetSize(&at);
  if (rc == kOk) rc = ppt_stream_->SeekTo(at);
  if (rc == kOk) rc = ppt_stream_->Write(uint32_t(container.size()), container.data(), nullptr);
  const uint32_t persist_id = Le32(user_edit_ + 20) + 1;
  if (rc == kOk) rc = AddPersistEntry(at, persist_id);
  if (rc == kOk) rc = journal_->RecordChange(at, kLengthFromHeader, 1);
  if (rc == kOk) rc = journal_->SetPersistId(at, persist_id);
  if (rc == kOk) rc = TrackSlideRecords(at);
  int32_t largest = 0;
  for (const DSlideEntry& e : slides_) largest = std::max(largest, e.persist.slide_id);
  const int32_t slide_id = largest + 1 > 256 ? largest + 2 : 256;
  if (rc == kOk) rc = InsertSlideListEntry(persist_id, slide_id, index);
  if (rc == kOk) rc = ReadSlideTables();
  if (rc != kOk) return rc;
  SelectSlideStart(uint32_t(index));
  rc = journal_->BeginStep(0);
  if (rc == kOk && registry_ != nullptr) rc = registry_->Broadcast(kDataChannel, redraw_message_);
  return rc;
}

}  // namespace slides
