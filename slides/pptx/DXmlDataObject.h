// DXmlDataObject: a part object over its part's bytes.  The XML is never built into a tree:
// it is read with the pull tokenizer from remembered offsets through a buffered window over
// the part stream, and changed only by logged inserts and deletes of byte ranges, which undo
// and redo replay; part classes that remember offsets move them in OnShift.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/DXmlTokenizer.h"
#include "slides/pptx/DChangeLog.h"
#include "slides/pptx/DDataObject.h"
#include "slides/pptx/DXmlLoadContext.h"
#include "slides/pptx/DXmlPartBuffer.h"

namespace slides {

class DXmlDataObject : public DDataObject {
 public:
  static constexpr uint32_t kChunk = kRecordBufferSize;

  DXmlDataObject();
  ~DXmlDataObject() override;

  QRESULT BeginStep() override;
  QRESULT EndStep() override;
  QRESULT Undo(uint8_t* changed) override;
  QRESULT Redo(uint8_t* changed) override;
  QRESULT FlushChangeFile() override;
  QRESULT ClearChangeLog() override;
  QRESULT DropRedo() override;
  QRESULT Reserved10() override { return kOk; }

  // Binds the part to its descriptor's stream; a descriptor without a stream is a part
  // without bytes, which loads and then ignores edits and replays.
  virtual QRESULT Load(const DXmlLoadContext& context);
  // Logged edits at the part buffer's position.
  virtual QRESULT InsertBytes(const void* bytes, uint32_t count);
  virtual QRESULT DeleteBytes(uint32_t count);
  // delta bytes changed at position (negative for a removal of `removed` bytes).
  virtual QRESULT OnShift(uint32_t position, int32_t delta, uint32_t removed);

  DXmlPartBuffer* part_buffer() const { return part_buffer_; }
  DChangeLog* change_log() const { return change_log_; }

 protected:
  // Flush as the part classes over whole parts have it.
  QRESULT FlushPartBuffer();
  // Starts the tokenizer at the part buffer's position: token offsets count from there.
  QRESULT StartTokenizer();
  static bool TokenNameIs(const DXmlToken& token, std::string_view name) {
    return std::string_view(token.text, token.textLength) == name;
  }

  DXmlTokenizer tokenizer_;
  DChangeLog* change_log_ = nullptr;
  DXmlPartBuffer* part_buffer_ = nullptr;
  uint32_t buffer_capacity_ = DXmlPartBuffer::kDefaultCapacity;
  uint32_t fill_percentage_ = DXmlPartBuffer::kDefaultFillPercentage;
  uint8_t* scratch_ = nullptr;

 private:
  QRESULT Replay(uint8_t backward, uint8_t* changed);
};

}  // namespace slides
