// Part streams: the stream object in front of a part's storage. DXmlReadOnlyStream reads a
// part straight out of a zip archive (a window of the archive file, inflated when the entry is
// deflated); DXmlEditStream holds a part's working copy in a temporary file of the session.
// Both forward the stream operations to one inner stream, so that the part store can change
// where a part lives without its readers noticing.
#pragma once

#include <cstdint>

#include "common/IQrnShiftStream.h"
#include "common/ResultCode.h"

class IQrnFileStream;
class IQrnInflateStream;
class VFile;

namespace qrnzip {
struct UnzHandle;
}

namespace slides {

class IPlatformExtender;

class DXmlStream : public IQrnShiftStream {
 public:
  DXmlStream() = default;
  ~DXmlStream() override;
  DXmlStream(const DXmlStream&) = delete;
  DXmlStream& operator=(const DXmlStream&) = delete;

  // Both answer 0, not the new count; Release destroys the object at 0.
  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT Insert(uint32_t count, const void* bytes) override;
  QRESULT Delete(uint32_t count) override;

  // Points a read-only stream at the entry name of archive again (after the archive reader
  // was reopened); without archive or file it only closes. Edit streams answer 0.
  virtual QRESULT Reopen(IPlatformExtender* factory, qrnzip::UnzHandle* archive, VFile* file,
                         const char* name) = 0;
  // Drops the inner stream; an edit stream also closes its working copy and, with
  // delete_file, removes it (empties it where the binding keeps its temporary files).
  virtual QRESULT Close(IPlatformExtender* platform, uint8_t delete_file) = 0;
  virtual void SetModified(uint8_t modified) = 0;
  virtual uint8_t IsModified() = 0;
  virtual uint8_t IsWritable() = 0;

  uint32_t reference_count() const { return reference_count_; }
  // The file stream inside, or none (no inner stream, or an inflating one).
  IQrnFileStream* file_stream() const { return file_inner_; }

 protected:
  // Takes over one reference of the stream.
  void SetInner(IQrnFileStream* stream);
  void SetInner(IQrnInflateStream* stream);
  void ReleaseInner();
  IQrnStream* inner() const;

 private:
  uint32_t reference_count_ = 1;
  // One of the two, or neither: the inner stream is a window of a file or an inflater.
  IQrnFileStream* file_inner_ = nullptr;
  IQrnInflateStream* inflate_inner_ = nullptr;
};

class DXmlReadOnlyStream : public DXmlStream {
 public:
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Reopen(IPlatformExtender* factory, qrnzip::UnzHandle* archive, VFile* file,
                 const char* name) override;
  QRESULT Close(IPlatformExtender* platform, uint8_t delete_file) override;
  void SetModified(uint8_t modified) override;
  uint8_t IsModified() override { return 0; }
  uint8_t IsWritable() override { return 0; }
  // The entry name of archive, whose file is file: located (ASCII case ignored), read
  // through a window of the file, inflated unless stored. Zip errors come back as they are.
  virtual QRESULT Open(IPlatformExtender* factory, qrnzip::UnzHandle* archive, VFile* file,
                       const char* name);

 private:
  // The CRC-32 of the bytes read so far in order from the start: the read that reaches the
  // entry's end answers UNZ_CRCERROR when it differs from the entry's.
  uint32_t expected_crc_ = 0;
  uint32_t entry_size_ = 0;
  uint32_t checked_ = 0;  // bytes from the start that the running CRC covers
  uint32_t crc_ = 0;
};

class DXmlEditStream : public DXmlStream {
 public:
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT Insert(uint32_t count, const void* bytes) override;
  QRESULT Delete(uint32_t count) override;
  QRESULT Reopen(IPlatformExtender* factory, qrnzip::UnzHandle* archive, VFile* file,
                 const char* name) override;
  QRESULT Close(IPlatformExtender* platform, uint8_t delete_file) override;
  void SetModified(uint8_t modified) override { modified_ = modified; }
  uint8_t IsModified() override { return modified_; }
  uint8_t IsWritable() override { return 1; }
  // The working copy prefix + name in the program's temporary folder, created empty and
  // opened read/write.
  virtual QRESULT Open(IPlatformExtender* platform, const char* name, const char* prefix);
  // The same with the name alone.
  QRESULT OpenPath(IPlatformExtender* platform, const char* name);

 private:
  uint8_t modified_ = 0;
};

}  // namespace slides
