// DPDFSecurityHandler: the standard security handler of PDF with the RC4 cipher (revisions 2
// and 3, and version 4 with one RC4 crypt filter): which password opens a file, the file key,
// and the per-object keys with which strings and streams are decrypted.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class DListenerRegistry;

namespace pdf {

class DDictionary;

class DPDFSecurityHandler {
 public:
  // Outcomes of ReadEncryption.
  enum Outcome : uint32_t {
    kNotEncrypted = 1,
    kUnsupported = 2,
    kPasswordNeeded = 3,   // the empty user password fails
    kOpensWithEmpty = 4,
  };
  // The channel on which the password request goes to the viewer.
  static constexpr uint32_t kPasswordChannel = 2002;
  static constexpr uint32_t kMaxKeyLength = 16;

  DPDFSecurityHandler() = default;

  // encrypt: the newest trailer's /Encrypt, resolved (null when absent); id: the first /ID
  // string (kept by the caller while the handler lives).
  QRESULT ReadEncryption(DDictionary* encrypt, const uint8_t* id, uint32_t id_length,
                         uint32_t* outcome);
  // Decides whether the document may be read, asking for a password when needed.
  QRESULT SetUpSecurity(DDictionary* encrypt, const uint8_t* id, uint32_t id_length,
                        DListenerRegistry* registry, uint32_t open_flags);

  QRESULT CheckUserPassword(const uint8_t* password, uint32_t length, uint8_t* match);
  QRESULT CheckOwnerPassword(const uint8_t* password, uint32_t length, uint8_t* match);
  void ComputeFileKey(const uint8_t* password, uint32_t length);
  static void PadPassword(const uint8_t* password, uint32_t length, uint8_t padded[32]);
  QRESULT GetFileKey(uint8_t* key, uint32_t* length) const;
  // The RC4 key of one object's strings and streams: min(n + 5, 16) bytes.
  void GetObjectKey(int32_t object_number, int32_t generation, uint8_t key[16],
                    uint32_t* length) const;
  // RC4 over a string's bytes in place, with the object's key.
  void DecryptBytes(uint8_t* bytes, uint32_t length, int32_t object_number,
                    int32_t generation) const;

  uint8_t IsEncrypted() const { return encrypted_; }
  uint8_t GetRevision() const { return revision_; }
  uint32_t GetKeyLength() const { return key_length_; }

  // Values of the encryption dictionary, for tests and tools.
  void SetValues(uint8_t revision, uint32_t key_length, const uint8_t o[32], const uint8_t u[32],
                 int32_t p, const uint8_t* id, uint32_t id_length);

 private:
  QRESULT ReadCryptFilter(DDictionary* encrypt);

  uint8_t encrypted_ = 0;
  uint8_t revision_ = 0;
  uint32_t key_length_ = 5;
  uint8_t file_key_[kMaxKeyLength] = {};
  uint8_t o_[32] = {};
  uint8_t u_[32] = {};
  int32_t p_ = 0;
  uint8_t padded_password_[32] = {};
  const uint8_t* id_ = nullptr;
  uint32_t id_length_ = 0;
};

}  // namespace pdf
