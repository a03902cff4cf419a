// Record edits through the model's parent interface, journalled as the model's own edits are:
// CString atoms (type 4026) inserted after the relocated Document's DocumentAtom, their bytes
// replaced and the atoms deleted, chosen from a seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/VFile.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace testsupport {

class RecordEditor {
 public:
  RecordEditor(DPowerPointFile* model, uint32_t seed) : model_(model), random_(seed) {}
  // The same edits go on over another model of the session (after a resume).
  void SetModel(DPowerPointFile* model) { model_ = model; }

  uint32_t Document() {
    uint32_t offset = 0;
    model_->LookupPersist(Le32(model_->user_edit() + 16), &offset, nullptr);
    return offset;
  }

  // The CString atoms directly inside the Document, in stream order.
  std::vector<uint32_t> Atoms() {
    std::vector<uint32_t> atoms;
    VFile* stream = nullptr;
    model_->GetWorkingStream(&stream);
    uint32_t document = Document(), length = 0;
    uint8_t found = 0;
    model_->FindTrackedRecord(document, &length, &found);
    for (uint32_t at = document + 8; at + 8 <= document + 8 + length;) {
      uint16_t type = 0;
      uint32_t child = 0;
      if (ReadRecordHeader(stream, at, nullptr, &type, &child) != kOk) break;
      if (type == kRtCString) atoms.push_back(at);
      at += 8 + child;
    }
    return atoms;
  }

  uint32_t AfterDocumentAtom() {
    VFile* stream = nullptr;
    model_->GetWorkingStream(&stream);
    uint32_t document = Document(), length = 0;
    ReadRecordHeader(stream, document + 8, nullptr, nullptr, &length);
    return document + 16 + length;
  }

  std::vector<uint8_t> Bytes(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = uint8_t(random_());
    return bytes;
  }

  QRESULT Insert(uint32_t at, const std::vector<uint8_t>& body) {
    QRESULT rc = model_->InsertRecord(at, 0, kRtCString, uint32_t(body.size()), body.data());
    if (rc == kOk) rc = model_->journal()->RecordChange(at, kLengthFromHeader, 1);
    return rc;
  }
  // Whether the step already holds the record that now stands at the offset: a record is
  // recorded once per step, as the model's edits do.
  bool Recorded(uint32_t at) {
    for (const DChangeEntry& e : model_->journal()->entries()) {
      if (e.offset == at && e.new_length != kNoRecord) return true;
    }
    return false;
  }
  QRESULT Replace(uint32_t at, uint32_t start, uint32_t removed,
                  const std::vector<uint8_t>& bytes) {
    QRESULT rc = Recorded(at) ? kOk : model_->journal()->RecordChange(at, kLengthFromHeader, 0);
    if (rc == kOk) {
      rc = model_->ReplaceRecordBytes(at, start, removed, uint32_t(bytes.size()), bytes.data(), 0,
                                      0);
    }
    return rc;
  }
  QRESULT Delete(uint32_t at) {
    QRESULT rc = Recorded(at) ? kOk : model_->journal()->RecordChange(at, kLengthFromHeader, 0);
    if (rc == kOk) rc = model_->DeleteRecord(at);
    return rc;
  }

  // One random edit: an insertion, a replacement inside an atom, or a deletion.
  QRESULT RandomEdit() {
    std::vector<uint32_t> atoms = Atoms();
    uint32_t choice = atoms.empty() ? 0 : random_() % 3;
    VFile* stream = nullptr;
    model_->GetWorkingStream(&stream);
    if (choice == 0) {
      uint32_t at = AfterDocumentAtom();
      // Never right behind a record the step holds: a shift at a record's end lengthens it
      // in the journal (as appending to its data does), so the model inserts records inside
      // the containers it records, not after atoms it records.
      if (!atoms.empty() && random_() % 2) {
        uint32_t pick = atoms[random_() % atoms.size()], length = 0;
        ReadRecordHeader(stream, pick, nullptr, nullptr, &length);
        if (!Recorded(pick)) at = pick + 8 + length;
      }
      return Insert(at, Bytes(2 * (1 + random_() % 20)));
    }
    uint32_t pick = atoms[random_() % atoms.size()], length = 0;
    ReadRecordHeader(stream, pick, nullptr, nullptr, &length);
    if (choice == 1) {
      uint32_t start = length == 0 ? 0 : random_() % (length + 1);
      uint32_t removed = random_() % (length - start + 1);
      return Replace(pick, start, removed, Bytes(random_() % 12));
    }
    return Delete(pick);
  }

  // One step of 1 to 3 random edits.
  QRESULT RandomStep() {
    QRESULT rc = model_->journal()->BeginStep(kStepText);
    uint32_t edits = 1 + random_() % 3;
    for (uint32_t i = 0; i < edits && rc == kOk; i++) rc = RandomEdit();
    if (rc == kOk) rc = model_->journal()->EndStep();
    return rc;
  }

  // The working stream as a later reader sees it: container lengths written, buffer flushed.
  std::vector<uint8_t> Working() { return WorkingBytes(model_); }

 private:
  DPowerPointFile* model_;
  std::mt19937 random_;
};

}  // namespace testsupport
}  // namespace slides
