// DWinIStream: the system's IStream over one of the suite's streams, through which the
// imaging component reads BMP, JPEG and PNG pictures.
#pragma once

#include <cstdint>

#include "host/graphics/Imaging.h"

class IQrnStream;

namespace platformlib {

class DWinIStream final : public IStream {
 public:
  // Created with count 1, wrapping nothing until SetStream.
  DWinIStream();
  DWinIStream(const DWinIStream&) = delete;
  DWinIStream& operator=(const DWinIStream&) = delete;

  // Takes a reference to the stream (and drops the one it held).
  void SetStream(IQrnStream* stream);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                 ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** clone) override;

 private:
  ~DWinIStream();

  IQrnStream* stream_ = nullptr;
  ULONG references_ = 1;
};

}  // namespace platformlib
