// DPDFSecurityHandler: the password algorithms of the standard security handler (file key
// from a password, user and owner password tests, per-object keys) and the password prompt.
#include "pdf/reader/DPDFSecurityHandler.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/DPasswordMessage.h"
#include "common/GeneralErrors.h"
#include "common/RC4.h"
#include "common/VString.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/MD5Digest.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {

// Turns a password into an RC4 key and decides with it whether a document opens. SetUpSecurity
// calls ReadEncryption, which resets the state, loads the dictionary's values and tries the empty
// password; if that fails, it asks through the listener registry until a password fits, the
// request is cancelled, nobody answers or a call fails. Both password checks end in
// ComputeFileKey, which overwrites file_key_ even when the password then turns out wrong.
// GetObjectKey and DecryptBytes use whatever key was computed last, so they belong after a
// successful check.
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                  0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                  0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                  0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

void RC4Once(const uint8_t* key, uint32_t key_length, uint8_t* data, uint32_t length) {
  RC4State state;
  RC4Init(key, int32_t(key_length), &state);
  RC4Crypt(data, int32_t(length), &state);
}

// Revision 3 runs RC4 twenty times, with the key XOR 19 down to XOR 0 (or up, encrypting).
void RC4Twenty(const uint8_t* key, uint32_t key_length, uint8_t* data, uint32_t length,
               bool decrypt) {
  // Sized for the longest key, so key_length must not exceed 16. Each round derives its key afresh
  // from the caller's key, so the counters do not accumulate from round to round.
  uint8_t round_key[16];
  for (int i = 0; i < 20; ++i) {
    uint8_t counter = uint8_t(decrypt ? 19 - i : i);
    for (uint32_t k = 0; k < key_length; ++k) round_key[k] = key[k] ^ counter;
    RC4Once(round_key, key_length, data, length);
  }
}

}  // namespace

void DPDFSecurityHandler::PadPassword(const uint8_t* password, uint32_t length,
                                      uint8_t padded[32]) {
  // A 5-byte password is followed by the first 27 bytes of kPadding, an empty one becomes the
  // whole padding, and one of 32 bytes or more is cut to 32. The copy is skipped for length zero
  // because password may then be null.
  uint32_t n = length < 32 ? length : 32;
  if (n > 0) std::memcpy(padded, password, n);
  std::memcpy(padded + n, kPadding, 32 - n);
}

// Keeps the pointer to the ID, not a copy, so the bytes must stay alive for later password checks.
// key_length is in bytes and must fit the 16-byte key buffers. No file key is computed here; that
// takes a password check or ComputeFileKey.
void DPDFSecurityHandler::SetValues(uint8_t revision, uint32_t key_length, const uint8_t o[32],
                                    const uint8_t u[32], int32_t p, const uint8_t* id,
                                    uint32_t id_length) {
  revision_ = revision;
  key_length_ = key_length;
  std::memcpy(o_, o, 32);
  std::memcpy(u_, u, 32);
  p_ = p;
  id_ = id;
  id_length_ = id != nullptr ? id_length : 0;
}

void DPDFSecurityHandler::ComputeFileKey(const uint8_t* password, uint32_t length) {
  PadPassword(password, length, padded_password_);
  // The hashed message is the padded password (32 bytes), /O (32), /P (4) and then the file ID,
  // hence 68 plus the ID length.
  std::vector<uint8_t> input(68 + size_t(id_length_));
  std::memcpy(input.data(), padded_password_, 32);
  std::memcpy(input.data() + 32, o_, 32);
  // /P goes in low byte first whatever the machine's byte order: -4 gives FC FF FF FF. The cast to
  // unsigned keeps the sign out of the shifts.
  for (int i = 0; i < 4; ++i) input[64 + i] = uint8_t(uint32_t(p_) >> (8 * i));
  if (id_length_ > 0) std::memcpy(input.data() + 68, id_, id_length_);
  uint8_t digest[16];
  MD5Digest(input.data(), uint32_t(input.size()), digest);
  if (revision_ >= 3) {
    // Just the first key_length_ bytes are hashed again, so a 5-byte key feeds 5 bytes into each
    // of the 50 rounds. CheckOwnerPassword differs here: it rehashes all 16.
    for (int i = 0; i < 50; ++i) MD5Digest(digest, key_length_, digest);
  }
  std::memcpy(file_key_, digest, key_length_);
}

QRESULT DPDFSecurityHandler::CheckUserPassword(const uint8_t* password, uint32_t length,
                                               uint8_t* match) {
  if (match == nullptr || (password == nullptr && length != 0)) return generalErrInvalidParameter;
  ComputeFileKey(password, length);
  // Revision 2 goes forward: the padding encrypted with the file key must equal all 32 bytes of
  // /U.
  if (revision_ == 2) {
    uint8_t check[32];
    std::memcpy(check, kPadding, 32);
    RC4Once(file_key_, key_length_, check, 32);
    *match = std::memcmp(check, u_, 32) == 0;
    return kOk;
  }
  // Later revisions go backward: /U is decrypted and compared with the MD5 of the padding and the
  // file ID. A digest has 16 bytes, so the second half of /U takes no part in the comparison.
  std::vector<uint8_t> input(32 + size_t(id_length_));
  std::memcpy(input.data(), kPadding, 32);
  if (id_length_ > 0) std::memcpy(input.data() + 32, id_, id_length_);
  uint8_t expected[16];
  MD5Digest(input.data(), uint32_t(input.size()), expected);
  uint8_t u[32];
  std::memcpy(u, u_, 32);
  RC4Twenty(file_key_, key_length_, u, 32, true);
  *match = std::memcmp(u, expected, 16) == 0;
  return kOk;
}

// The owner password does not yield the file key directly. Its hash decrypts /O into the padded
// user password, which then goes through the user check, so a match leaves the same file key as
// the user password would.
QRESULT DPDFSecurityHandler::CheckOwnerPassword(const uint8_t* password, uint32_t length,
                                                uint8_t* match) {
  if (match == nullptr || (password == nullptr && length != 0)) return generalErrInvalidParameter;
  uint8_t key[16];
  PadPassword(password, length, padded_password_);
  MD5Digest(padded_password_, 32, key);
  if (revision_ >= 3) {
    for (int i = 0; i < 50; ++i) MD5Digest(key, 16, key);
  }
  // Decrypts a copy, because ComputeFileKey still needs o_ as it stands in the file.
  uint8_t user[32];
  std::memcpy(user, o_, 32);
  if (revision_ == 2) {
    RC4Once(key, key_length_, user, 32);
  } else {
    RC4Twenty(key, key_length_, user, 32, true);
  }
  // The recovered password is already 32 bytes long, so PadPassword copies it without adding
  // anything.
  return CheckUserPassword(user, 32, match);
}

// Copies key_length_ bytes, at most kMaxKeyLength once ReadEncryption has set the length, so a
// 16-byte buffer is enough.
QRESULT DPDFSecurityHandler::GetFileKey(uint8_t* key, uint32_t* length) const {
  if (key == nullptr || length == nullptr) return generalErrInvalidParameter;
  std::memcpy(key, file_key_, key_length_);
  *length = key_length_;
  return kOk;
}

void DPDFSecurityHandler::GetObjectKey(int32_t object_number, int32_t generation, uint8_t key[16],
                                       uint32_t* length) const {
  uint8_t input[kMaxKeyLength + 5];
  std::memcpy(input, file_key_, key_length_);
  uint32_t n = key_length_;
  // Three low bytes of the object number and two of the generation follow the file key, low byte
  // first. Object 300, generation 0 appends 2C 01 00 00 00. With a 5-byte file key, 10 bytes are
  // hashed and the object key is 10 bytes long; with a 16-byte one the length stops at 16.
  input[n] = uint8_t(object_number);
  input[n + 1] = uint8_t(object_number >> 8);
  input[n + 2] = uint8_t(object_number >> 16);
  input[n + 3] = uint8_t(generation);
  input[n + 4] = uint8_t(generation >> 8);
  uint8_t digest[16];
  MD5Digest(input, n + 5, digest);
  *length = n + 5 < 16 ? n + 5 : 16;
  std::memcpy(key, digest, *length);
}

void DPDFSecurityHandler::DecryptBytes(uint8_t* bytes, uint32_t length, int32_t object_number,
                                       int32_t generation) const {
  uint8_t key[16];
  uint32_t key_length = 0;
  GetObjectKey(object_number, generation, key, &key_length);
  RC4Once(key, key_length, bytes, length);
}

// Accepts a /CF dictionary with exactly one filter whose method is /V2. Anything else gives
// pdfErrEncryption, which ReadEncryption turns into the outcome kUnsupported; other errors are
// passed on.
QRESULT DPDFSecurityHandler::ReadCryptFilter(DDictionary* encrypt) {
  ObjectRef filters;
  QRESULT result = encrypt->Lookup("/CF", filters.Out(), 0);
  if (result != kOk) return result;
  if (!filters || filters.Type() != kTypeDictionary) return pdfErrEncryption;
  auto* dictionary = static_cast<DDictionary*>(filters.Get());
  int32_t count = 0;
  if ((result = dictionary->GetCount(&count)) != kOk) return result;
  if (count != 1) return pdfErrEncryption;
  ObjectRef filter;
  if ((result = dictionary->GetValueAt(0, filter.Out(), 0)) != kOk) return result;
  if (!filter || filter.Type() != kTypeDictionary) return pdfErrEncryption;
  ObjectRef method;
  if ((result = static_cast<DDictionary*>(filter.Get())->Lookup("/CFM", method.Out(), 0)) != kOk) {
    return result;
  }
  if (!method || method.Type() != kTypeName ||
      std::strcmp(static_cast<DName*>(method.Get())->GetText(), "/V2") != 0) {
    return pdfErrEncryption;
  }
  // Version 4 then shares the key and password steps of revision 3; /R is not read for it.
  revision_ = 3;
  return kOk;
}

QRESULT DPDFSecurityHandler::ReadEncryption(DDictionary* encrypt, const uint8_t* id,
                                            uint32_t id_length, uint32_t* outcome) {
  if (outcome == nullptr) return generalErrInvalidParameter;
  // Starts from a clean state, so no value of an earlier dictionary survives. Five bytes, or 40
  // bits, is the key length when /Length is absent.
  encrypted_ = 0;
  revision_ = 0;
  key_length_ = 5;
  std::memset(file_key_, 0, sizeof file_key_);
  std::memset(o_, 0, sizeof o_);
  std::memset(u_, 0, sizeof u_);
  p_ = 0;
  id_ = id;
  id_length_ = id != nullptr ? id_length : 0;
  *outcome = kNotEncrypted;
  if (encrypt == nullptr) return kOk;
  encrypted_ = 1;
  *outcome = kUnsupported;
  int32_t version = 0;
  uint8_t found = 0;
  QRESULT result = encrypt->GetInt("/V", &version, &found);
  if (result != kOk) return result;
  if (!found) return kOk;
  if (version == 1 || version == 2) {
    int32_t revision = 0;
    if ((result = encrypt->GetInt("/R", &revision, &found)) != kOk) return result;
    // A missing or out-of-range revision becomes 0, which the test after /O and /U reports as
    // unsupported instead of letting the cast to one byte wrap it to another revision.
    revision_ = found && revision > 0 && revision < 256 ? uint8_t(revision) : 0;
  } else if (version == 4) {
    result = ReadCryptFilter(encrypt);
    if (result == pdfErrEncryption) return kOk;
    if (result != kOk) return result;
  } else {
    return kOk;
  }
  // /Length in bits; a value that is not a number counts as absent.
  ObjectRef length;
  if ((result = encrypt->Lookup("/Length", length.Out(), 0)) != kOk) return result;
  if (length && length.Type() == kTypeNumber) {
    int32_t bits = 0;
    if (encrypt->GetInt("/Length", &bits, &found) == kOk && found) {
      // The key buffer holds 40 to 128 bits; other lengths are not supported.
      if (bits < 40 || bits > 128 || bits % 8 != 0) return kOk;
      // From bits to bytes: 40 gives 5 and 128 gives 16, the size of file_key_.
      key_length_ = uint32_t(bits) / 8;
    }
  }
  if ((result = encrypt->GetInt("/P", &p_, &found)) != kOk) return result;
  uint32_t got = 0;
  if ((result = encrypt->GetString("/O", o_, 32, &got, &found)) != kOk) return result;
  if (!found) return pdfErrSyntax;
  if ((result = encrypt->GetString("/U", u_, 32, &got, &found)) != kOk) return result;
  if (!found) return pdfErrSyntax;
  if (revision_ != 2 && revision_ != 3) return kOk;
  uint8_t match = 0;
  // A null password of length 0 is hashed as the bare padding. On a match the file key is already
  // in place, so kOpensWithEmpty needs no further step.
  if ((result = CheckUserPassword(nullptr, 0, &match)) != kOk) return result;
  *outcome = match ? kOpensWithEmpty : kPasswordNeeded;
  return kOk;
}

QRESULT DPDFSecurityHandler::SetUpSecurity(DDictionary* encrypt, const uint8_t* id,
                                           uint32_t id_length, DListenerRegistry* registry,
                                           uint32_t open_flags) {
  uint32_t outcome = kNotEncrypted;
  QRESULT result = ReadEncryption(encrypt, id, id_length, &outcome);
  if (result != kOk) return result;
  if (outcome == kNotEncrypted) return kOk;
  // Bit 0 of open_flags refuses every encrypted document, even one that the empty password would
  // open.
  if (outcome == kUnsupported || (open_flags & 1) != 0) return pdfErrEncryption;
  if (outcome == kOpensWithEmpty) return kOk;
  if (registry == nullptr) return pdfErrEncryption;

  auto* message = new (std::nothrow) DPasswordMessage();
  if (message == nullptr) return generalErrMemoryError;
  result = message->Init();
  // One message serves all attempts, so both answers are cleared before each broadcast. Cancelling
  // takes precedence over an answer, and a broadcast that nobody answers ends the loop instead of
  // repeating.
  while (result == kOk) {
    *message->answered = 0;
    *message->cancelled = 0;
    result = registry->Broadcast(kPasswordChannel, message);
    if (result != kOk) break;
    if (*message->cancelled) {
      result = pdfErrPasswordCancelled;
      break;
    }
    if (!*message->answered) {
      result = pdfErrEncryption;
      break;
    }
    char text[32];
    result = message->password->CopyNarrowTo(text, sizeof text, kVStringWindows1252);
    if (result != kOk) break;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    uint32_t length = uint32_t(std::strlen(text));
    uint8_t match = 0;
    // The owner reading is tried first, then the user one, which recomputes the file key from the
    // typed text. A match leaves the loop with result still kOk.
    if ((result = CheckOwnerPassword(bytes, length, &match)) != kOk || match) break;
    if ((result = CheckUserPassword(bytes, length, &match)) != kOk || match) break;
    // Set after a failed attempt, so the next broadcast can be told apart from the first request.
    message->retry = 1;
  }
  message->Release();
  return result;
}

}  // namespace pdf
