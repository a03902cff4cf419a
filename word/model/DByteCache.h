// DByteCache: the write-back window through which a stored table is read and edited in its
// region of a shift stream.  A change of the region's size moves the rest of the stream at
// write-back and is announced on channel 2002 (a size message, then a shift message), so that
// the other regions of the stream move their bases.
#pragma once
#include <cstdint>
#include "common/DMessage.h"
#include "common/IQrnShiftStream.h"
#include "common/ResultCode.h"

class DListenerRegistry;

namespace word {

constexpr uint32_t kStoreChannel = 2002;
constexpr uint32_t kShiftMessageKind = 7;
constexpr uint32_t kSizeMessageKind = 8;

// Carries the sending region's base, the signed change of its size, its stream and owner id.
class DStoreNotifyMessage : public DMessage {
 public:
  DStoreNotifyMessage(uint32_t kind, IQrnShiftStream* stream, uint32_t owner)
      : DMessage(kind), stream(stream), owner_id(owner) {}
  uint32_t position = 0;
  int32_t distance = 0;
  IQrnShiftStream* stream;
  uint32_t owner_id;
};

class DSizeNotifyMessage : public DStoreNotifyMessage {
 public:
  DSizeNotifyMessage(IQrnShiftStream* stream, uint32_t owner)
      : DStoreNotifyMessage(kSizeMessageKind, stream, owner) {}
};

class DShiftNotifyMessage : public DStoreNotifyMessage {
 public:
  DShiftNotifyMessage(IQrnShiftStream* stream, uint32_t owner)
      : DStoreNotifyMessage(kShiftMessageKind, stream, owner) {}
};

class DByteCache {
 public:
  static constexpr uint32_t kOpen = 0x7fff7fff;
  static constexpr uint32_t kMaximumBufferSize = 40960;

  DByteCache();
  ~DByteCache();
  DByteCache(const DByteCache&) = delete;
  DByteCache& operator=(const DByteCache&) = delete;

  QRESULT Init(IQrnShiftStream* stream, DListenerRegistry* registry, uint32_t owner_id,
               uint32_t base, uint32_t limit, uint32_t buffer_size, uint32_t fill_percentage);

  // origin 0 from the base, 1 relative to the logical position, other from the base without
  // the in-window shortcut.
  QRESULT Seek(uint32_t origin, int32_t offset);
  QRESULT SetBase(uint32_t offset);
  // SetBase and FillWindow with one positioning of the stream: a clean window is let go
  // without moving the stream to its end first.
  QRESULT LoadBase(uint32_t offset);
  QRESULT SetLimit(uint32_t end_offset);
  void OnShift(uint32_t position, int32_t distance);

  QRESULT Read(void* buffer, uint32_t* count);
  QRESULT ReadBytes(void* buffer, uint32_t count);
  // Typed reads give vfileErrEOF when the region ends before the value does.
  QRESULT ReadUInt8(uint8_t* value);
  QRESULT ReadUInt16(uint16_t* value);
  QRESULT ReadUInt32(uint32_t* value);
  QRESULT ReadUInt32Pair(uint32_t* first, uint32_t* second);
  QRESULT Write(const void* buffer, uint32_t* count);
  QRESULT WriteBytes(const void* buffer, uint32_t count);
  QRESULT WriteUInt8(uint8_t value);
  QRESULT WriteUInt16(uint16_t value);
  QRESULT WriteUInt32(uint32_t value);

  QRESULT ResizeAtCursor(int32_t delta);
  QRESULT InsertBytes(uint32_t count, const void* bytes);
  QRESULT DeleteBytes(uint32_t count);
  QRESULT MoveBlock(int32_t distance, uint32_t count);

  QRESULT FlushWindow();
  // Writes the window back and forgets it: the next access reads the stream again (bytes it
  // held may since have been written through another cache).
  QRESULT DropWindow();
  QRESULT FillWindow();
  QRESULT SetBufferSize(uint32_t size);

  IQrnShiftStream* GetStream() const { return stream_; }
  uint32_t GetBase() const { return base_; }
  uint32_t GetLimit() const { return limit_; }
  uint32_t GetPosition() const { return window_start_ + cursor_; }
  uint32_t GetBufferSize() const { return buffer_size_; }
  uint32_t GetFillThreshold() const { return threshold_; }
  uint32_t GetOwnerId() const { return owner_id_; }
  // The region's length: the limit, or what the stream holds after the base.
  QRESULT GetRegionLength(uint32_t* length);

 private:
  QRESULT Broadcast(DStoreNotifyMessage* message, int32_t distance);
  QRESULT ShiftStreamTail(int32_t delta);
  QRESULT RegionEnd(uint64_t* end);
  void ResetWindowAt(uint32_t start);

  IQrnShiftStream* stream_;
  uint32_t base_;
  uint32_t limit_;
  uint8_t* buffer_;
  uint32_t buffer_size_;
  uint32_t fill_percentage_;
  uint32_t threshold_;
  uint32_t window_length_;
  uint32_t loaded_length_;
  uint32_t window_start_;
  uint32_t cursor_;
  uint8_t dirty_;
  uint8_t backward_;
  uint32_t owner_id_;
  uint32_t maximum_;
  DListenerRegistry* registry_;
  DSizeNotifyMessage* size_message_;
  DShiftNotifyMessage* shift_message_;
};

}  // namespace word
