// Reads the current entry of an open unzip handle.  Entries without encryption go through
// the library as they are; encrypted ones are read raw from the library, decrypted with the
// traditional cipher, inflated and checked against their CRC-32 here (the library as Debian
// builds it has no decryption).
#pragma once

#include <minizip/unzip.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "zip/TraditionalCipher.h"

namespace zip {

class ZipEntryReader {
 public:
  ZipEntryReader() = default;
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Opens the current entry, decrypting with the password when one is given (an entry
  // without encryption ignores it).  Library results: 0, or -3 (Z_DATA_ERROR) when the
  // password's check byte does not match, -103 for a method other than stored or deflated,
  // other negative codes of the library.
  int Open(unzFile file, const char* password);
  // Bytes delivered (up to count), 0 at the end of the data, or a negative library code.
  int Read(uint8_t* buffer, uint32_t count);
  // Closes the entry: -105 (UNZ_CRCERROR) when all of it was read and its CRC-32 differs.
  int Close();

 private:
  int ReadRaw(uint8_t* buffer, uint32_t count);

  unzFile file_ = nullptr;
  bool decrypting_ = false;
  bool deflated_ = false;
  bool inflating_ = false;
  TraditionalCipher cipher_{nullptr};
  z_stream stream_{};
  std::vector<uint8_t> input_;
  uint32_t expected_crc_ = 0;
  uint32_t crc_ = 0;
  uint64_t remaining_ = 0;
};

}  // namespace zip
