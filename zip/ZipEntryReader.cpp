/*
 * Delivers the plain bytes of one zip entry at a time. Open picks one of two ways: the library
 * decodes the entry itself, or the entry is opened raw and Read decrypts, inflates and sums it
 * here. The cipher keys, inflate state and remaining count carry over from one Read to the next,
 * so reading is strictly forward. A CRC mismatch shows only in the result of Close, which the
 * destructor discards.
 */
#include "zip/ZipEntryReader.h"

#include <algorithm>

namespace zip {

namespace {
constexpr uint32_t kInputChunk = 4096;
}

ZipEntryReader::~ZipEntryReader() { Close(); }

int ZipEntryReader::Open(unzFile file, const char* password) {
  Close();
  unz_file_info info{};
  int result = unzGetCurrentFileInfo(file, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (result != UNZ_OK) return result;
  if ((info.flag & 1u) == 0 || password == nullptr) {
    result = unzOpenCurrentFile(file);
    if (result == UNZ_OK) file_ = file;
    return result;
  }
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
    return UNZ_BADZIPFILE;
  }
  int method = 0;
  int level = 0;
  // The last argument asks for raw data: the library hands over the stored bytes, encryption
  // header included, without inflating them.
  result = unzOpenCurrentFile2(file, &method, &level, 1);
  if (result != UNZ_OK) return result;
  // Set before the header is read so that Close can release the entry on the failures below.
  file_ = file;
  decrypting_ = true;
  cipher_ = TraditionalCipher(password);
  uint8_t header[kEncryptionHeaderSize];
  uint32_t got = 0;
  while (got < kEncryptionHeaderSize) {
    int n = unzReadCurrentFile(file, header + got, kEncryptionHeaderSize - got);
    if (n < 0) return Close(), n;
    if (n == 0) return Close(), UNZ_BADZIPFILE;
    got += static_cast<uint32_t>(n);
  }
  if (!cipher_.DecryptHeader(header, TraditionalCipher::CheckByte(static_cast<uint32_t>(info.flag),
                                                                 static_cast<uint32_t>(info.crc),
                                                                 static_cast<uint32_t>(info.dosDate)))) {
    Close();
    return Z_DATA_ERROR;
  }
  expected_crc_ = static_cast<uint32_t>(info.crc);
  crc_ = 0;
  remaining_ = info.uncompressed_size;
  deflated_ = info.compression_method == Z_DEFLATED;
  if (deflated_) {
    stream_ = z_stream{};
    // Negative window bits select raw deflate, since zip entries carry no zlib header or trailer.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return Close(), UNZ_INTERNALERROR;
    inflating_ = true;
    input_.resize(kInputChunk);
  }
  return UNZ_OK;
}

int ZipEntryReader::ReadRaw(uint8_t* buffer, uint32_t count) {
  int n = unzReadCurrentFile(file_, buffer, count);
  if (n > 0) cipher_.Decrypt(buffer, static_cast<uint32_t>(n));
  return n;
}

int ZipEntryReader::Read(uint8_t* buffer, uint32_t count) {
  if (file_ == nullptr) return UNZ_PARAMERROR;
  if (!decrypting_) return unzReadCurrentFile(file_, buffer, count);
  // Never asks for more than the entry's stated size still allows, and a finished entry returns 0
  // without touching the library.
  count = static_cast<uint32_t>(std::min<uint64_t>(count, remaining_));
  if (count == 0) return 0;
  int delivered = 0;
  if (!deflated_) {
    delivered = ReadRaw(buffer, count);
    if (delivered <= 0) return delivered;
  } else {
    stream_.next_out = buffer;
    stream_.avail_out = count;
    // Runs until at least one byte comes out, because a chunk of input may yield none. Unused
    // input stays in stream_ for the next call.
    while (stream_.avail_out == count) {
      if (stream_.avail_in == 0) {
        int n = ReadRaw(input_.data(), kInputChunk);
        if (n < 0) return n;
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<uInt>(n);
      }
      uInt before_in = stream_.avail_in;
      int z = inflate(&stream_, Z_SYNC_FLUSH);
      if (z == Z_STREAM_END) break;
      if (z == Z_DATA_ERROR || z == Z_NEED_DICT) return Z_DATA_ERROR;
      if (z == Z_MEM_ERROR) return UNZ_INTERNALERROR;
      // The raw data has ended and inflate can make no progress; without this exit the loop would
      // repeat forever.
      if (z == Z_BUF_ERROR && before_in == 0) break;
    }
    delivered = static_cast<int>(count - stream_.avail_out);
  }
  crc_ = static_cast<uint32_t>(crc32(crc_, buffer, static_cast<uInt>(delivered)));
  remaining_ -= static_cast<uint32_t>(delivered);
  return delivered;
}

int ZipEntryReader::Close() {
  if (file_ == nullptr) return UNZ_OK;
  int result = unzCloseCurrentFile(file_);
  // The sum is comparable only once the whole entry was delivered, so closing early is not an
  // error. An empty entry has remaining_ 0 from the start and compares its initial sum, 0.
  if (decrypting_ && result == UNZ_OK && remaining_ == 0 && crc_ != expected_crc_) {
    result = UNZ_CRCERROR;
  }
  if (inflating_) inflateEnd(&stream_);
  inflating_ = false;
  decrypting_ = false;
  deflated_ = false;
  file_ = nullptr;
  return result;
}

}  // namespace zip
