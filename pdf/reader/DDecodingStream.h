// DDecodingStream: what every decoding stream of the filter chain shares: the reference count,
// the source (one reference), the read position, reading through a window of decoded bytes,
// and the refusal of writing and resizing.
#pragma once

#include <cstdint>

#include "common/IQrnStreamStream.h"

namespace pdf {

class DDecodingStream : public IQrnStreamStream {
 public:
  DDecodingStream(const DDecodingStream&) = delete;
  DDecodingStream& operator=(const DDecodingStream&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  // Delivers decoded bytes from the position: moves the window forward with DecodeMore, and
  // goes back to the start with RestartDecoding when the position lies before the window.
  // Bytes decoded before a fault are delivered; the fault comes with the read that needs more.
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  // Origins 0 and 1; from the end is refused, since the end is known only once decoded.
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT Insert(uint32_t count, const void* bytes) override;
  QRESULT Delete(uint32_t count) override;

 protected:
  // not_implemented: the family's code for the refused operations.  The decoder passes itself
  // so that Read reaches its RestartDecoding and DecodeMore without virtual slots of their own
  // (the slots of a decoding stream are those of the stream interface and its own).
  template <class Decoder>
  DDecodingStream(QRESULT not_implemented, Decoder*)
      : not_implemented_(not_implemented),
        restart_(&RestartOf<Decoder>),
        decode_more_(&DecodeMoreOf<Decoder>) {}
  ~DDecodingStream() override;

  // Takes a reference to the new source (null allowed) and drops the old one.
  void HoldSource(IQrnStream* source);
  // Reads up to count source bytes at offset; *got is what came (0 at the end).
  QRESULT ReadSource(uint32_t offset, uint32_t count, void* buffer, uint32_t* got);

  // The input buffer of the decoders that read their source in pieces of kInputSize bytes.
  static constexpr uint32_t kInputSize = 512;
  bool AllocateInput();
  // Back to the first source byte, nothing buffered.
  void RewindInput();
  // The next piece of the source into the input buffer; input_count_ 0 at its end.
  QRESULT RefillInput();

  // Sets the window back to the first decoded byte (base and count 0 at the least).  A
  // decoder that reads through the window hides these two with its own.
  QRESULT RestartDecoding();
  // Replaces the window by the decoded bytes that follow it; *ended when there are none.
  QRESULT DecodeMore(bool* ended);
  // Empties the window and clears a kept fault; decoders call it when they start again.
  void ClearWindow();

  IQrnStream* source_ = nullptr;
  uint32_t position_ = 0;
  const QRESULT not_implemented_;
  // window_count_ decoded bytes at window_, the first of them decoded byte window_base_.
  const uint8_t* window_ = nullptr;
  uint32_t window_base_ = 0;
  uint32_t window_count_ = 0;
  uint8_t* input_ = nullptr;
  uint32_t input_index_ = 0;
  uint32_t input_count_ = 0;
  uint32_t source_offset_ = 0;  // source bytes before the next piece

 private:
  template <class Decoder>
  static QRESULT RestartOf(DDecodingStream* stream) {
    return static_cast<Decoder*>(stream)->RestartDecoding();
  }
  template <class Decoder>
  static QRESULT DecodeMoreOf(DDecodingStream* stream, bool* ended) {
    return static_cast<Decoder*>(stream)->DecodeMore(ended);
  }

  QRESULT (*const restart_)(DDecodingStream*);
  QRESULT (*const decode_more_)(DDecodingStream*, bool*);
  uint32_t reference_count_ = 1;
  bool last_window_ = false;  // DecodeMore said no bytes follow the window
  QRESULT fault_ = kOk;  // a decoding fault stays until the decoder starts again
};

}  // namespace pdf
