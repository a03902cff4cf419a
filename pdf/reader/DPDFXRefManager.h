// DPDFXRefManager: the cross-reference sections of a PDF file, newest first along the /Prev
// chain, the trailer values the reader needs, and the answer to "which object is N G".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ResultCode.h"
#include "pdf/reader/DPDFSecurityHandler.h"

class DListenerRegistry;
class IQrnClassFactory;

namespace pdf {

class DCrossReferenceStream;
class DCrossReferenceTable;
class DIndirectReference;
class DPDFFileStream;
class DPDFParser;
class DStream;
class IObject;

class DPDFXRefManager {
 public:
  // No such offset (a missing /Prev or /XRefStm).
  static constexpr int32_t kNoOffset = -3;
  static constexpr int32_t kEOFSearchRange = 1025;
  // Object streams reached through object streams, deeper than this, are refused.
  static constexpr int32_t kMaxLookUpDepth = 16;
  // Open flag bit 0: refuse every encrypted document.
  static constexpr uint32_t kRefuseEncrypted = 1;

  DPDFXRefManager();
  ~DPDFXRefManager();
  DPDFXRefManager(const DPDFXRefManager&) = delete;
  DPDFXRefManager& operator=(const DPDFXRefManager&) = delete;

  QRESULT Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFParser* parser,
               DListenerRegistry* registry, uint32_t open_flags);
  // The object with one reference for the caller, or null (result 0) when no section lists
  // it in use with that generation.
  QRESULT LookUpObject(DIndirectReference* reference, IObject** object, uint8_t decrypt);
  QRESULT LookUpObject(int32_t object_number, int32_t generation, IObject** object,
                       uint8_t decrypt);
  QRESULT GetRoot(IObject** root);
  void Release();
  void FreeLists();

  // The newest trailer's /Encrypt, and the copy of the first /ID string.
  QRESULT GetEncrypt(IObject** encrypt);
  const uint8_t* GetID(uint32_t* length) const;
  uint8_t IsEncrypted() const { return encrypted_; }
  // Decrypts a string's bytes in place with the object's key.
  QRESULT DecryptBytes(uint8_t* bytes, uint32_t length, int32_t object_number,
                       int32_t generation);

  // Steps of Init, open for tests.
  QRESULT FindEOF(int32_t* position);
  QRESULT FindStartXRef(int32_t eof, int32_t* offset);
  QRESULT LoadLastSection(int32_t offset);
  QRESULT LoadSections();
  QRESULT LoadID();
  QRESULT SetUpSecurity();
  // The file key and the object keys of an encrypted document.
  const DPDFSecurityHandler& GetSecurityHandler() const { return security_; }
  int32_t GetSectionCount() const { return static_cast<int32_t>(sections_.size()); }

  // The object whose indirect-object header is at the offset, read with N, G and the flag.
  QRESULT ReadObjectAt(int32_t offset, int32_t object_number, int32_t generation,
                       IObject** object, uint8_t decrypt);
  // Object streams decoded and kept at once, at most, and their decoded bytes together.
  static constexpr size_t kObjectStreamsKept = 32;
  static constexpr uint32_t kObjectStreamBytesKept = 8u << 20;

  // Object k of the object stream with that number (null, result 0, when it lists none).
  // Decoded object streams are kept, with the offsets of their objects, within the bounds
  // above, the least recently used going first.
  QRESULT GetObjectFromObjectStream(int32_t stream_number, uint32_t index, uint8_t decrypt,
                                    IObject** object);
  int32_t GetObjectStreamsKept() const { return static_cast<int32_t>(object_streams_.size()); }

 private:
  struct ObjectStream {
    int32_t number;
    DStream* stream;  // one reference
    std::vector<int32_t> offsets;  // of object k in the decoded data
    uint32_t size;
    uint64_t last_use;
  };
  QRESULT LoadObjectStream(int32_t number, uint8_t decrypt, ObjectStream* loaded);
  void DropObjectStreams(size_t count, uint32_t bytes);

  struct Section {
    DCrossReferenceTable* table;
    DCrossReferenceStream* stream;
  };

  QRESULT GetBodyOffsetAt(int32_t offset, int32_t* body);
  QRESULT LoadTable(int32_t offset, DCrossReferenceTable** table);
  // A table and the stream its /XRefStm names.
  QRESULT LoadTableSection(int32_t offset, Section* section);
  QRESULT LoadStream(int32_t offset, DCrossReferenceStream** stream);
  bool Visited(int32_t offset);

  IQrnClassFactory* factory_;
  DPDFFileStream* file_;
  DPDFParser* parser_;
  DListenerRegistry* registry_;
  uint32_t open_flags_;
  std::vector<Section> sections_;
  std::vector<int32_t> visited_;
  uint8_t* id_;
  uint32_t id_length_;
  uint8_t encrypted_;
  int32_t lookup_depth_;
  std::vector<ObjectStream> object_streams_;
  uint32_t object_stream_bytes_;
  uint64_t use_clock_;
  DPDFSecurityHandler security_;
};

}  // namespace pdf
