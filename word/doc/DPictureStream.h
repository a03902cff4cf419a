// DPictureStream: a picture's bytes in a session copy, read through a file stream over that
// copy's own file.  The file's position is shared with the model's reads of the copy, so the
// stream keeps its own position and sets the file's before each read.  It reads the copy while
// the document is open; the caller releases it before the model closes.
#pragma once
#include <cstdint>

#include "common/IQrnStream.h"

namespace word {

class DPictureStream : public IQrnStream {
 public:
  // Takes a reference to the window stream (positions from its start); one reference for the
  // caller.
  explicit DPictureStream(IQrnStream* window);
  ~DPictureStream() override;
  DPictureStream(const DPictureStream&) = delete;
  DPictureStream& operator=(const DPictureStream&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  // Read-only: writes and size changes are refused.
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;

 private:
  IQrnStream* window_;
  uint32_t references_ = 1;
  uint32_t position_ = 0;
};

}  // namespace word
