// DWinIStream: the system's IStream over one of the suite's streams.
#include "platformlib/DWinIStream.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"

namespace platformlib {

namespace {

// CopyTo moves the bytes through a buffer of at most this size, however many are asked for.
constexpr uint32_t kCopyChunk = 64 * 1024;

}  // namespace

// The creator owns the initial reference and gives it up through Release; the private destructor
// rules out a plain delete or a stack object.
DWinIStream::DWinIStream() = default;

DWinIStream::~DWinIStream() {
  if (stream_ != nullptr) stream_->Release();
}

// The new stream is referenced before the old one is released, so setting the same stream again
// cannot destroy it in between. Null detaches the current stream.
void DWinIStream::SetStream(IQrnStream* stream) {
  if (stream != nullptr) stream->AddRef();
  if (stream_ != nullptr) stream_->Release();
  stream_ = stream;
}

// A successful answer carries a reference the caller must release; an unsupported interface nulls
// the result.
HRESULT DWinIStream::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return static_cast<HRESULT>(generalErrNULLPointer);
  if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DWinIStream::AddRef() { return ++references_; }

ULONG DWinIStream::Release() {
  ULONG count = --references_;
  if (count == 0) delete this;
  return count;
}

// With no stream attached this succeeds with 0 bytes. A stream error becomes S_FALSE, with the
// count still passed on, so callers must look at the count as well as the result.
HRESULT DWinIStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (read != nullptr) *read = 0;
  if (stream_ == nullptr) return S_OK;
  uint32_t count = 0;
  QRESULT result = stream_->Read(size, buffer, &count);
  if (read != nullptr) *read = count;
  return result == kOk ? S_OK : S_FALSE;
}

HRESULT DWinIStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written != nullptr) *written = 0;
  if (stream_ == nullptr) return S_OK;
  uint32_t count = 0;
  QRESULT result = stream_->Write(size, buffer, &count);
  if (written != nullptr) *written = count;
  return result == kOk ? S_OK : S_FALSE;
}

// Translates the system's origins into the wrapped stream's 0, 1 and 2. Offsets are cut to their
// low 32 bits, as the suite's streams take no more.
HRESULT DWinIStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  if (stream_ == nullptr) return STG_E_INVALIDFUNCTION;
  QRESULT result;
  int32_t low = static_cast<int32_t>(move.LowPart);
  switch (origin) {
    case STREAM_SEEK_SET:
      result = stream_->Seek(low, 0);
      break;
    case STREAM_SEEK_CUR:
      if (move.QuadPart > 0) {
        result = stream_->Seek(low, 1);
      } else {
        // Zero and backward moves become absolute ones, so the wrapped stream is never given a
        // negative relative offset: at 100, a move of -30 seeks to 70.
        uint32_t here = 0;
        result = stream_->Tell(&here);
        if (result == kOk) {
          result = stream_->Seek(static_cast<int32_t>(here + static_cast<uint32_t>(low)), 0);
        }
      }
      break;
    case STREAM_SEEK_END: {
      // The suite's streams count an end-relative offset back from the end.
      uint64_t magnitude = move.QuadPart < 0 ? 0 - static_cast<uint64_t>(move.QuadPart)
                                             : static_cast<uint64_t>(move.QuadPart);
      // A move of -10 is passed as 10, which lands ten bytes before the end.
      result = stream_->Seek(static_cast<int32_t>(static_cast<uint32_t>(magnitude)), 2);
      break;
    }
    default:
      // An unknown origin rewinds to the start and is not refused.
      result = stream_->Seek(0, 0);
      break;
  }
  if (result != kOk) return STG_E_INVALIDFUNCTION;
  if (position != nullptr) {
    uint32_t here = 0;
    // Asks the stream where it ended up instead of computing it. A failure here is reported
    // although the move has already happened.
    if (stream_->Tell(&here) != kOk) return STG_E_INVALIDFUNCTION;
    position->QuadPart = here;
  }
  return S_OK;
}

HRESULT DWinIStream::SetSize(ULARGE_INTEGER size) {
  if (stream_ == nullptr || stream_->SetSize(size.LowPart) != kOk) return STG_E_INVALIDFUNCTION;
  return S_OK;
}

// Copies from the current position of this stream to that of the target. Only the low 32 bits of
// the count are used; a count of all ones therefore runs until the source is exhausted.
HRESULT DWinIStream::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                            ULARGE_INTEGER* written) {
  if (read != nullptr) read->QuadPart = 0;
  if (written != nullptr) written->QuadPart = 0;
  uint32_t left = count.LowPart;
  if (left == 0) return S_OK;
  if (target == nullptr || stream_ == nullptr) return STG_E_INVALIDPOINTER;
  std::vector<uint8_t> buffer;
  try {
    // Asking for 150000 bytes allocates 65536 and copies in chunks of 65536, 65536 and 18928.
    buffer.resize(left < kCopyChunk ? left : kCopyChunk);
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  uint64_t total_read = 0;
  uint64_t total_written = 0;
  HRESULT answer = S_OK;
  while (left > 0) {
    uint32_t chunk = left < buffer.size() ? left : static_cast<uint32_t>(buffer.size());
    uint32_t got = 0;
    QRESULT result = stream_->Read(chunk, buffer.data(), &got);
    total_read += got;
    ULONG put = 0;
    // Bytes that arrived along with a read error are still written and counted before the loop
    // stops.
    HRESULT wrote = got > 0 ? target->Write(buffer.data(), got, &put) : S_OK;
    total_written += put;
    // Compared with S_OK and not tested with FAILED, because S_FALSE, which Write in this class
    // returns on an error, must stop the copy too.
    if (result != kOk || wrote != S_OK) {
      answer = STG_E_INVALIDPOINTER;
      break;
    }
    if (got < chunk) break;  // the source has no more
    left -= chunk;
  }
  // Reached after a failure as well, so the caller learns how much was moved; running out of
  // source early still answers S_OK.
  if (read != nullptr) read->QuadPart = total_read;
  if (written != nullptr) written->QuadPart = total_written;
  return answer;
}

// Nothing is buffered in this class, as Write goes straight to the wrapped stream, so there is
// nothing to flush.
HRESULT DWinIStream::Commit(DWORD /*flags*/) { return S_OK; }

// Answers success but undoes nothing: earlier writes stay.
HRESULT DWinIStream::Revert() { return S_OK; }

HRESULT DWinIStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT DWinIStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT DWinIStream::Stat(STATSTG* /*stat*/, DWORD /*flags*/) { return STG_E_ACCESSDENIED; }

// Unsupported; the result is nulled so the caller is not left with a stale pointer.
HRESULT DWinIStream::Clone(IStream** clone) {
  if (clone != nullptr) *clone = nullptr;
  return E_NOTIMPL;
}

}  // namespace platformlib
