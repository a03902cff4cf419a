// DPDFXRefManager: finding the newest section, following /Prev and /XRefStm, and object
// look-up across the sections.
#include "pdf/reader/DPDFXRefManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DCrossReferenceStream.h"
#include "pdf/reader/DCrossReferenceTable.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DHexadecimalString.h"
#include "pdf/reader/DIndirectObject.h"
#include "pdf/reader/DIndirectReference.h"
#include "pdf/reader/DLiteralString.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {
// Builds the list of cross-reference sections from the end of the file backward and answers object
// look-ups from it. Init loads the sections, then the file ID, then the security handler, in that
// order, because the ID comes from the newest section and the file key is hashed from the ID. A
// look-up walks sections_ from newest to oldest and takes the first object found. Objects packed
// in object streams go through a small cache that evicts by last use and is bounded by both count
// and bytes; reading such a stream starts another look-up, so the cache can change in the middle
// of a call.
constexpr int32_t kNotWhite = DPDFFileStream::kClassNotWhite;
// A chain longer than this is refused: no real file has so many updates.
constexpr size_t kMaxSections = 4096;
}  // namespace

DPDFXRefManager::DPDFXRefManager()
    : factory_(nullptr),
      file_(nullptr),
      parser_(nullptr),
      registry_(nullptr),
      open_flags_(0),
      id_(nullptr),
      id_length_(0),
      encrypted_(0),
      lookup_depth_(0),
      object_stream_bytes_(0),
      use_clock_(0) {}

DPDFXRefManager::~DPDFXRefManager() {
  // The sections must be freed before the lists are cleared, since sections_ holds plain pointers
  // and clearing it frees neither tables nor streams.
  Release();
  FreeLists();
}

QRESULT DPDFXRefManager::Init(IQrnClassFactory* factory, DPDFFileStream* file,
                              DPDFParser* parser, DListenerRegistry* registry,
                              uint32_t open_flags) {
  if (file == nullptr || parser == nullptr) return generalErrInvalidParameter;
  factory_ = factory;
  // The new reference is taken before the old one is dropped, so passing the file already held
  // cannot destroy it. The parser, factory and registry are just borrowed and must outlive their
  // use here.
  file->AddRef();
  if (file_ != nullptr) file_->Release();
  file_ = file;
  parser_ = parser;
  registry_ = registry;
  open_flags_ = open_flags;
  encrypted_ = 0;
  QRESULT result = LoadSections();
  if (result == kOk) result = LoadID();
  if (result == kOk) result = SetUpSecurity();
  return result;
}

// Can be called again, as the destructor does: the pointers are nulled once freed. The entries of
// sections_ stay in the list, empty, until FreeLists, and a look-up passes over them.
void DPDFXRefManager::Release() {
  DropObjectStreams(0, 0);
  for (Section& section : sections_) {
    delete section.table;
    if (section.stream != nullptr) section.stream->Release();
    section = {nullptr, nullptr};
  }
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
}

void DPDFXRefManager::FreeLists() {
  std::free(id_);
  id_ = nullptr;
  id_length_ = 0;
  sections_.clear();
  visited_.clear();
}

QRESULT DPDFXRefManager::FindEOF(int32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = DPDFFileStream::kUnknown;
  int32_t size = file_->GetDataSize();
  int32_t lowest = std::max(0, size - kEOFSearchRange);
  // Searches backward so that the last marker wins, as each update of a file appends its own. In a
  // file of 1000 bytes the first try is at 995. A file under 5 bytes skips the loop, and *position
  // stays kUnknown with kOk.
  for (int32_t p = size - 5; p >= lowest; --p) {
    uint8_t match = 0;
    QRESULT result = file_->MatchAt(p, "%%EOF", &match);
    if (result != kOk) return result;
    if (match) {
      *position = p;
      return kOk;
    }
  }
  return kOk;
}

QRESULT DPDFXRefManager::FindStartXRef(int32_t eof, int32_t* offset) {
  if (offset == nullptr) return generalErrInvalidParameter;
  if (eof == DPDFFileStream::kUnknown) return pdfErrNoHeader;
  uint8_t b = 0;
  int32_t last_digit = 0;
  int32_t white = 0;
  // Walks backward from the marker: first to the last digit of the offset, then to the white space
  // before the number. With the marker at 915 and the digits at 910 to 913, last_digit is 913,
  // white is 909 and parsing starts at 910.
  QRESULT result = file_->ReadToken(kNotWhite, 1, eof, &b, &last_digit);
  if (result == kOk) {
    result = file_->SkipToClass(DPDFFileStream::kClassWhite, 1, last_digit, &white);
  }
  if (result != kOk) return result;
  DNumber number;
  uint32_t value = 0;
  if ((result = number.Parse(file_, white + 1)) != kOk ||
      (result = number.GetUInt(&value)) != kOk) {
    return result;
  }
  // Compared as unsigned, which also ensures that the value fits int32_t in the cast below.
  if (value > static_cast<uint32_t>(file_->GetDataSize())) return pdfErrNoHeader;
  // The forward search begins after the position it is given, so one less than the value makes it
  // start at the value itself. White space there is skipped, and *offset is the first other
  // character.
  return file_->ReadToken(kNotWhite, 0, static_cast<int32_t>(value) - 1, &b, offset);
}

// Tests and records in one call: the first call for an offset answers false, later ones true. This
// is what stops loops through /Prev and /XRefStm.
bool DPDFXRefManager::Visited(int32_t offset) {
  if (std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) return true;
  visited_.push_back(offset);
  return false;
}

// Borrows an indirect object from the parser's pool just to read the header at the offset and
// learn where the body after it begins. It fails if the header cannot be read.
QRESULT DPDFXRefManager::GetBodyOffsetAt(int32_t offset, int32_t* body) {
  ObjectRef made;
  QRESULT result = parser_->GetObject(kTypeIndirectObject, made.Out());
  if (result != kOk) return result;
  auto* indirect = static_cast<DIndirectObject*>(made.Get());
  if ((result = indirect->Init(factory_, file_, this, parser_, offset)) != kOk) return result;
  return indirect->GetBodyOffset(body);
}

QRESULT DPDFXRefManager::LoadTable(int32_t offset, DCrossReferenceTable** table) {
  *table = new (std::nothrow) DCrossReferenceTable();
  if (*table == nullptr) return generalErrMemoryError;
  QRESULT result = (*table)->Load(factory_, file_, this, parser_, offset);
  // On failure the caller gets null, so it can test the pointer to learn whether there is anything
  // to keep or free.
  if (result != kOk) {
    delete *table;
    *table = nullptr;
  }
  return result;
}

QRESULT DPDFXRefManager::LoadStream(int32_t offset, DCrossReferenceStream** stream) {
  int32_t body = 0;
  // If this step fails *stream is not touched, so callers pass a pointer that is already null.
  QRESULT result = GetBodyOffsetAt(offset, &body);
  if (result != kOk) return result;
  *stream = new (std::nothrow) DCrossReferenceStream();
  if (*stream == nullptr) return generalErrMemoryError;
  result = (*stream)->Load(factory_, file_, this, parser_, body);
  if (result != kOk) {
    (*stream)->Release();
    *stream = nullptr;
  }
  return result;
}

// May fail with section->table already set, when the table loads but its stream does not. The
// caller then owns the table and must store or free it.
QRESULT DPDFXRefManager::LoadTableSection(int32_t offset, Section* section) {
  QRESULT result = LoadTable(offset, &section->table);
  if (result != kOk) return result;
  // A hybrid file's table names a stream of the objects that it lists only there.
  int32_t xref_stream = kNoOffset;
  result = section->table->GetXRefStm(&xref_stream);
  if (result == kOk && xref_stream != kNoOffset && !Visited(xref_stream)) {
    result = LoadStream(xref_stream, &section->stream);
  }
  return result;
}

QRESULT DPDFXRefManager::LoadLastSection(int32_t offset) {
  Section section = {nullptr, nullptr};
  uint8_t is_table = 0;
  QRESULT result = file_->MatchAt(offset, "xref", &is_table);
  if (result != kOk) return result;
  // Recorded for its effect alone, so that a /Prev pointing back to the newest section ends the
  // chain.
  Visited(offset);
  if (is_table) {
    result = LoadTableSection(offset, &section);
  } else {
    // Whatever stands at the offset must be an indirect object holding the stream.
    int32_t body = 0;
    // Checked ahead of LoadStream so that a bad start offset is reported as pdfErrNoHeader,
    // whatever error the header itself gave.
    if (GetBodyOffsetAt(offset, &body) != kOk) return pdfErrNoHeader;
    result = LoadStream(offset, &section.stream);
  }
  // Stored even when loading failed halfway, so that Release frees the part that was loaded.
  if (section.table != nullptr || section.stream != nullptr) sections_.push_back(section);
  if (result != kOk) return result;
  return sections_.empty() ? pdfErrNoHeader : kOk;
}

QRESULT DPDFXRefManager::LoadSections() {
  int32_t eof = 0;
  int32_t offset = 0;
  QRESULT result = FindEOF(&eof);
  if (result == kOk) result = FindStartXRef(eof, &offset);
  if (result == kOk) result = LoadLastSection(offset);
  if (result != kOk) return result;
  // Newest first: each section's /Prev (of its table, then of its stream) follows it.
  for (size_t i = 0; i < sections_.size(); ++i) {
    int32_t prevs[2] = {kNoOffset, kNoOffset};
    if (sections_[i].table != nullptr && (result = sections_[i].table->GetPrev(&prevs[0])) != kOk) {
      return result;
    }
    if (sections_[i].stream != nullptr &&
        (result = sections_[i].stream->GetPrev(&prevs[1])) != kOk) {
      return result;
    }
    for (int32_t prev : prevs) {
      // A /Prev back to a section already read ends the chain there.
      if (prev == kNoOffset || Visited(prev)) continue;
      if (sections_.size() >= kMaxSections) return pdfErrBadXRef;
      // Writers mix the two kinds along one chain: whichever stands at the offset is read.
      Section older = {nullptr, nullptr};
      uint8_t is_table = 0;
      if ((result = file_->MatchAt(prev, "xref", &is_table)) == kOk) {
        result = is_table ? LoadTableSection(prev, &older) : LoadStream(prev, &older.stream);
      }
      // This section is not in sections_ yet, so Release would not find it and its parts are freed
      // here.
      if (result != kOk) {
        delete older.table;
        if (older.stream != nullptr) older.stream->Release();
        return result;
      }
      sections_.push_back(older);
    }
  }
  return kOk;
}

QRESULT DPDFXRefManager::ReadObjectAt(int32_t offset, int32_t object_number, int32_t generation,
                                      IObject** object, uint8_t decrypt) {
  int32_t body = 0;
  QRESULT result = GetBodyOffsetAt(offset, &body);
  if (result != kOk) return result;
  // The object's number and generation go along because the decryption key of its strings depends
  // on them. Items are not kept and references are not handed out as such.
  return parser_->ReadObject(body, file_, object, 0, 0, nullptr, 0, object_number, generation,
                             decrypt);
}

void DPDFXRefManager::DropObjectStreams(size_t count, uint32_t bytes) {
  // Down to count streams of bytes in all, the least recently used first.
  while (!object_streams_.empty() &&
         (object_streams_.size() > count || object_stream_bytes_ > bytes)) {
    auto oldest = std::min_element(object_streams_.begin(), object_streams_.end(),
                                   [](const ObjectStream& a, const ObjectStream& b) {
                                     return a.last_use < b.last_use;
                                   });
    object_stream_bytes_ -= oldest->size;
    oldest->stream->Release();
    object_streams_.erase(oldest);
  }
}

QRESULT DPDFXRefManager::LoadObjectStream(int32_t number, uint8_t decrypt, ObjectStream* loaded) {
  ObjectRef found;
  // An object stream has generation 0, so the number is enough to find it. This look-up may itself
  // run through the cache.
  QRESULT result = LookUpObject(number, 0, found.Out(), decrypt);
  if (result != kOk) return result;
  if (found.Type() != kTypeStream) return pdfErrSyntax;
  auto* stream = static_cast<DStream*>(found.Get());
  uint32_t first = 0;
  uint32_t count = 0;
  uint8_t has_first = 0;
  uint8_t has_count = 0;
  if ((result = stream->GetUInt("/First", &first, &has_first)) != kOk ||
      (result = stream->GetUInt("/N", &count, &has_count)) != kOk) {
    return result;
  }
  if (!has_first) return pdfErrSyntax;
  DPDFFileStream* data = nullptr;
  if ((result = stream->GetDecodedFile(&data)) != kOk) return result;
  // The header: an object number and an offset from /First per object, read once.  Two
  // numbers take four bytes at the least; the header ends at the first that is not one.
  int32_t size = data->GetDataSize();
  uint32_t most = static_cast<uint32_t>(size / 4);
  // /N can lower the limit but not raise it. A decoded size of 100 allows at most 25 pairs, so a
  // huge /N costs nothing; without /N the limit alone applies.
  if (has_count && count < most) most = count;
  // The search looks after p, so -1 makes it begin at byte 0.
  int32_t p = -1;
  for (uint32_t pair = 0; pair < most; ++pair) {
    uint32_t offset = 0;
    bool read = true;
    for (int32_t half = 0; half < 2 && read; ++half) {
      uint8_t b = 0;
      int32_t at = 0;
      DNumber number_text;
      read = data->ReadToken(DPDFFileStream::kClassNotWhite, 0, p, &b, &at) == kOk &&
             at < size && number_text.Parse(data, at) == kOk &&
             number_text.GetEndOffset(&p) == kOk &&
             (half == 0 || number_text.GetUInt(&offset) == kOk);
    }
    if (!read) break;
    // Added in 64 bits, as two 32-bit values can overflow. With /First 20 and the header "11 0 12
    // 25", the offsets are 20 and 45. A position beyond the data is stored as -1 rather than left
    // out, because callers address objects by index and later entries must not shift.
    int64_t position = int64_t{first} + offset;
    loaded->offsets.push_back(position < size ? static_cast<int32_t>(position) : -1);
  }
  loaded->number = number;
  // The reference moves from found to the loaded entry, whose owner must release it. It is the
  // last step that matters for ownership, so on the earlier error returns loaded->stream is still
  // null.
  loaded->stream = static_cast<DStream*>(found.Detach());
  loaded->size = static_cast<uint32_t>(size);
  return kOk;
}

QRESULT DPDFXRefManager::GetObjectFromObjectStream(int32_t stream_number, uint32_t index,
                                                   uint8_t decrypt, IObject** object) {
  if (object == nullptr) return generalErrInvalidParameter;
  *object = nullptr;
  auto kept = std::find_if(object_streams_.begin(), object_streams_.end(),
                           [stream_number](const ObjectStream& entry) {
                             return entry.number == stream_number;
                           });
  if (kept == object_streams_.end()) {
    ObjectStream loaded = {stream_number, nullptr, {}, 0, 0};
    QRESULT result = LoadObjectStream(stream_number, decrypt, &loaded);
    if (result != kOk) return result;
    // A nested look-up may have kept the same stream meanwhile.
    kept = std::find_if(object_streams_.begin(), object_streams_.end(),
                        [stream_number](const ObjectStream& entry) {
                          return entry.number == stream_number;
                        });
    if (kept != object_streams_.end()) {
      // The copy already in the cache is used and the new reference is given back; otherwise the
      // same stream would be listed and counted twice.
      loaded.stream->Release();
    } else {
      // Makes room before the insertion: one place, and as many bytes as the new stream takes. A
      // stream as large as the byte limit or larger empties the cache and is then kept alone.
      DropObjectStreams(kObjectStreamsKept - 1,
                        loaded.size < kObjectStreamBytesKept ? kObjectStreamBytesKept - loaded.size
                                                             : 0);
      object_stream_bytes_ += loaded.size;
      object_streams_.push_back(std::move(loaded));
      // Looked up afresh, since dropping and appending entries invalidate the earlier iterator.
      kept = object_streams_.end() - 1;
    }
  }
  kept->last_use = ++use_clock_;
  // An index past the header, or an entry marked -1, means no such object: *object stays null and
  // the answer is kOk.
  if (index >= kept->offsets.size() || kept->offsets[index] < 0) return kOk;
  // Held for the parse, which may look up (and drop) other object streams.
  ObjectRef held(kept->stream);
  kept->stream->AddRef();
  return static_cast<DStream*>(held.Get())->ParseObjectAt(kept->offsets[index], object, 0);
}

QRESULT DPDFXRefManager::LookUpObject(DIndirectReference* reference, IObject** object,
                                      uint8_t decrypt) {
  if (reference == nullptr || object == nullptr) return generalErrInvalidParameter;
  return LookUpObject(reference->GetObjectNumber(), reference->GetGeneration(), object, decrypt);
}

QRESULT DPDFXRefManager::LookUpObject(int32_t object_number, int32_t generation,
                                      IObject** object, uint8_t decrypt) {
  if (object == nullptr) return generalErrInvalidParameter;
  *object = nullptr;
  // Look-ups nest, for instance when an object lies in an object stream that must be found first.
  // The limit turns a cycle of them into pdfErrSyntax instead of exhausting the stack.
  if (lookup_depth_ >= kMaxLookUpDepth) return pdfErrSyntax;
  ++lookup_depth_;
  QRESULT result = kOk;
  for (const Section& section : sections_) {
    if (section.table != nullptr) {
      result = section.table->LookUpObject(object_number, generation, object, decrypt);
      // Leaves by break, not return, so that lookup_depth_ is counted down on this path too. An
      // error ends the search without trying older sections; if no section has the object, the
      // answer is kOk with *object null.
      if (result != kOk || *object != nullptr) break;
    }
    if (section.stream != nullptr) {
      result = section.stream->LookUpObject(object_number, generation, object, decrypt);
      if (result != kOk || *object != nullptr) break;
    }
  }
  --lookup_depth_;
  return result;
}

// Asks the newest section and no older one, preferring its table over its stream when it has both.
// GetEncrypt and LoadID choose in the same way.
QRESULT DPDFXRefManager::GetRoot(IObject** root) {
  if (root == nullptr) return generalErrInvalidParameter;
  *root = nullptr;
  if (sections_.empty()) return generalErrIndexOutOfRange;
  const Section& newest = sections_.front();
  return newest.table != nullptr ? newest.table->GetRoot(root) : newest.stream->GetRoot(root);
}

QRESULT DPDFXRefManager::GetEncrypt(IObject** encrypt) {
  if (encrypt == nullptr) return generalErrInvalidParameter;
  *encrypt = nullptr;
  if (sections_.empty()) return generalErrIndexOutOfRange;
  const Section& newest = sections_.front();
  return newest.table != nullptr ? newest.table->GetEncrypt(encrypt)
                                 : newest.stream->GetEncrypt(encrypt);
}

QRESULT DPDFXRefManager::LoadID() {
  if (sections_.empty()) return generalErrIndexOutOfRange;
  std::free(id_);
  id_ = nullptr;
  id_length_ = 0;
  const Section& newest = sections_.front();
  ObjectRef id;
  QRESULT result = newest.table != nullptr ? newest.table->GetID(id.Out())
                                           : newest.stream->GetID(id.Out());
  // A missing ID is not an error: id_ stays null with length 0, and the key is then hashed without
  // it.
  if (result != kOk || id.Type() != kTypeArray) return result;
  auto* array = static_cast<DArray*>(id.Get());
  if (array->GetCount() < 1) return kOk;
  ObjectRef first;
  if ((result = array->GetItem(0, first.Out())) != kOk) return result;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (first.Type() == kTypeLiteralString) {
    bytes = static_cast<DLiteralString*>(first.Get())->GetBytes();
    length = static_cast<DLiteralString*>(first.Get())->GetLength();
  } else if (first.Type() == kTypeHexadecimalString) {
    bytes = static_cast<DHexadecimalString*>(first.Get())->GetBytes();
    length = static_cast<DHexadecimalString*>(first.Get())->GetLength();
  } else {
    return kOk;
  }
  // The bytes are copied because they belong to a string object that is let go on return, while
  // the security handler keeps the pointer it is given. One byte is requested for an empty string,
  // since malloc(0) may return null and would pass for a lack of memory.
  id_ = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
  if (id_ == nullptr) return generalErrMemoryError;
  std::memcpy(id_, bytes, length);
  id_length_ = length;
  return kOk;
}

// The bytes stay owned by the manager and are gone after FreeLists or another LoadID.
const uint8_t* DPDFXRefManager::GetID(uint32_t* length) const {
  if (length != nullptr) *length = id_length_;
  return id_;
}

QRESULT DPDFXRefManager::SetUpSecurity() {
  ObjectRef encrypt;
  QRESULT result = GetEncrypt(encrypt.Out());
  if (result != kOk) return result;
  // An /Encrypt that is null counts as absent and the document as plain. With any other value
  // encrypted_ is set before the type is checked, so it stays 1 even when opening fails.
  if (!encrypt || encrypt.Type() == kTypeNull) return kOk;
  encrypted_ = 1;
  if (encrypt.Type() != kTypeDictionary) return pdfErrEncryption;
  return security_.SetUpSecurity(static_cast<DDictionary*>(encrypt.Get()), id_, id_length_,
                                 registry_, open_flags_);
}

// Does not consult encrypted_, so the caller must decide whether the bytes are encrypted. It
// relies on the file key left by a successful SetUpSecurity.
QRESULT DPDFXRefManager::DecryptBytes(uint8_t* bytes, uint32_t length, int32_t object_number,
                                      int32_t generation) {
  if (bytes == nullptr && length != 0) return generalErrInvalidParameter;
  if (length > 0) security_.DecryptBytes(bytes, length, object_number, generation);
  return kOk;
}

}  // namespace pdf
