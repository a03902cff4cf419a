// DPDFFileStream: byte access to PDF data counted from its "%PDF-" header, with the scanning
// primitives the parsers are built on; also temporary files holding decoded data.
#pragma once

#include <cstdint>

#include "common/GeneralErrors.h"
#include "common/VFile.h"

class IQrnStream;
class VFileStream;

namespace pdf {

class DPDFFileStream : public VFile {
 public:
  // Character classes and the masks that scans take.
  static constexpr int32_t kClassWhite = 1;
  static constexpr int32_t kClassDelimiter = 2;
  static constexpr int32_t kClassRegular = 4;
  static constexpr int32_t kClassNotWhite = -2;
  static constexpr int32_t kUnknown = 0x7FFF7FFF;
  static constexpr int32_t kHeaderSearchRange = 10000;
  static constexpr uint32_t kCopyChunk = 4096;
  static constexpr uint32_t kTempBufferSize = 2048;
  // Decoded copies larger than this are refused rather than filling the disk.
  static constexpr uint32_t kMaxCopySize = 256u << 20;

  static int32_t ClassOf(uint8_t byte);
  static bool IsWhite(uint8_t byte) { return ClassOf(byte) == kClassWhite; }
  static bool IsRegular(uint8_t byte) { return ClassOf(byte) == kClassRegular; }

  DPDFFileStream();
  ~DPDFFileStream() override;
  DPDFFileStream(const DPDFFileStream&) = delete;
  DPDFFileStream& operator=(const DPDFFileStream&) = delete;

  // Created with one reference; the last Release deletes the object.
  int32_t AddRef() { return ++reference_count_; }
  int32_t Release();
  int32_t GetRefCount() const { return reference_count_; }

  QRESULT Attach(VFile* source);
  QRESULT FindHeader(int32_t* header_offset);
  QRESULT SetBaseOffset(int32_t start);
  // The window over the PDF data, without a reference.
  QRESULT GetWindow(VFileStream** window);
  uint8_t IsTemporaryCopy() const { return temporary_copy_; }

  // to_first_error: a source that fails to decode part of the way gives what it decoded until
  // then, as if it ended there (a page's damaged content shows as far as it can be read).
  QRESULT CreateFromStream(IQrnStream* source, bool to_first_error = false);
  QRESULT AppendStream(IQrnStream* source, bool to_first_error = false);
  QRESULT CopyFromStream(IQrnStream* source, bool to_first_error = false);

  // Size of the data in the window.
  int32_t GetDataSize() const { return data_size_; }
  // Reads at a data position; short at the end of the data (not an error).
  QRESULT ReadAt(int32_t position, uint32_t count, void* buffer, uint32_t* read);
  // The byte at a data position; present is 0 outside the data.
  QRESULT GetByte(int32_t position, uint8_t* byte, uint8_t* present);

  QRESULT ReadToken(int32_t mask, uint8_t backwards, int32_t position, uint8_t* byte,
                    int32_t* found);
  // The first non-white-space byte after the position that is not inside a comment.
  QRESULT NextToken(int32_t position, uint8_t* byte, int32_t* found);
  QRESULT SkipToClass(int32_t mask, uint8_t backwards, int32_t position, int32_t* found);
  QRESULT MatchAt(int32_t position, const char* keyword, uint8_t* match);
  QRESULT ByteIs(int32_t position, uint8_t value, uint8_t* match);
  QRESULT FindLineEnd(int32_t position, int32_t* found);
  QRESULT NextLineStart(int32_t position, int32_t* found);
  // Appends the run of regular bytes at the position to text, the first `leading` bytes taken
  // whatever their class (a name's slash); last is the position of the run's last byte.
  template <typename Text>
  QRESULT ReadRegularRun(int32_t position, int32_t leading, Text* text, int32_t* last) {
    int32_t index = 0;
    for (;; ++index) {
      uint8_t b = 0;
      uint8_t present = 0;
      QRESULT result = GetByte(position + index, &b, &present);
      if (result != kOk) return result;
      if (!present || (index >= leading && !IsRegular(b))) break;
      if (!text->Append(b)) return generalErrMemoryError;
    }
    *last = position + index - 1;
    return kOk;
  }

 private:
  static constexpr int32_t kCacheSize = 512;

  QRESULT Scan(int32_t mask, uint8_t backwards, int32_t position, uint8_t* byte, int32_t* found);
  QRESULT FillCache(int32_t block);
  void DropCache() { cache_start_ = -1; cache_count_ = 0; }

  int32_t reference_count_;
  uint8_t temporary_copy_;
  VFileStream* window_;
  int32_t header_offset_;
  int32_t data_size_;
  // A block of the data, so that byte-wise scans do not go to the file for every byte.
  uint8_t cache_[kCacheSize];
  int32_t cache_start_;
  int32_t cache_count_;
};

}  // namespace pdf
