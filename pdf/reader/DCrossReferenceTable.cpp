// DCrossReferenceTable: reading "xref" subsections, their entries and the trailer.
#include "pdf/reader/DCrossReferenceTable.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {
// Walks a classic cross-reference section once and later answers lookups by reading single entries
// straight from the file. Load checks the keyword, notes for each subsection its number range and
// where its entries begin, and binds the trailer dictionary without parsing it. LookUpObject then
// computes or steps to the wanted entry and passes the offset found there to the manager. The
// other getters ask the trailer, so they give their empty answers until Load has reached it.
constexpr int32_t kNotWhite = DPDFFileStream::kClassNotWhite;
// The shortest entry: ten offset digits, a space, five generation digits, a space, the kind
// and one line-end byte.
constexpr int32_t kShortEntry = 19;
}  // namespace

DCrossReferenceTable::DCrossReferenceTable()
    : factory_(nullptr), file_(nullptr), manager_(nullptr), parser_(nullptr), trailer_(nullptr) {}

DCrossReferenceTable::~DCrossReferenceTable() { Destroy(); }

// Only the trailer and the file hold references here; factory, manager and parser are plain
// pointers that must outlive the table's use. Nulling what was released lets the destructor run
// after an explicit call.
void DCrossReferenceTable::Destroy() {
  if (trailer_ != nullptr) trailer_->Release();
  trailer_ = nullptr;
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
  subsections_.clear();
}

// The search gets the position of the last byte of the shortest possible entry and goes on from
// there, so it passes over a second line-end byte if there is one. For an entry at 100 it is given
// 118 and finds the next at 119 or 120.
QRESULT DCrossReferenceTable::NextEntry(int32_t entry, int32_t* next) {
  uint8_t b = 0;
  return file_->ReadToken(kNotWhite, 0, entry + kShortEntry - 1, &b, next);
}

QRESULT DCrossReferenceTable::Load(IQrnClassFactory* factory, DPDFFileStream* file,
                                   DPDFXRefManager* manager, DPDFParser* parser,
                                   int32_t offset) {
  if (file == nullptr || parser == nullptr) return generalErrInvalidParameter;
  factory_ = factory;
  // Referenced before the old file is dropped, so loading from the same file again cannot free it
  // in between.
  file->AddRef();
  if (file_ != nullptr) file_->Release();
  file_ = file;
  manager_ = manager;
  parser_ = parser;
  uint8_t match = 0;
  QRESULT result = file_->MatchAt(offset, "xref", &match);
  if (result != kOk) return result;
  if (!match) return pdfErrBadXRef;
  uint8_t b = 0;
  int32_t p = 0;
  // offset + 3 is the f of the keyword, the last byte already consumed.
  if ((result = file_->ReadToken(kNotWhite, 0, offset + 3, &b, &p)) != kOk) return result;
  const int32_t size = file_->GetDataSize();
  // Each pass starts with b and p on the first non-white byte after the previous part: a t leads
  // to the trailer, anything else must be a subsection's first number.
  for (;;) {
    if (b == 't') {
      // Only the t of trailer is tested.
      int32_t start = 0;
      if ((result = file_->ReadToken(kNotWhite, 0, p + 6, &b, &start)) != kOk) return result;
      if (b != '<') return pdfErrSyntax;
      IObject* object = nullptr;
      if ((result = parser_->GetObject(kTypeDictionary, &object)) != kOk) return result;
      trailer_ = static_cast<DDictionary*>(object);
      // Init only binds the position, so a malformed trailer shows up at the first lookup, not
      // here. Keep is 0: values are read from the file at each request.
      return trailer_->Init(factory_, file_, manager_, parser_, start, 0, 0, 0, 1);
    }
    DNumber number;
    uint32_t first = 0;
    uint32_t count = 0;
    int32_t end = 0;
    if ((result = number.Parse(file_, p)) != kOk || (result = number.GetUInt(&first)) != kOk) {
      return result;
    }
    number.GetEndOffset(&end);
    if ((result = file_->ReadToken(kNotWhite, 0, end, &b, &p)) != kOk ||
        (result = number.Parse(file_, p)) != kOk || (result = number.GetUInt(&count)) != kOk) {
      return result;
    }
    number.GetEndOffset(&end);
    if ((result = file_->ReadToken(kNotWhite, 0, end, &b, &p)) != kOk) return result;
    // A count that the rest of the data cannot hold is a lie; refuse it before stepping.
    if (int64_t{count} * kShortEntry > int64_t{size} - p) return pdfErrBadXRef;
    // An empty subsection is recorded too, and LookUpObject skips it.
    Subsection subsection = {first, count, p, 1};
    for (uint32_t i = 0; i < count; ++i) {
      int32_t next = 0;
      if ((result = NextEntry(p, &next)) != kOk) return result;
      // One entry of another length, such as 19 bytes with a single line-end byte, turns position
      // arithmetic off for the whole subsection. Extra white space after the last entry does the
      // same, which only makes lookups slower.
      if (next != p + 20) subsection.uniform = 0;
      p = next;
    }
    subsections_.push_back(subsection);
    // NextEntry keeps the byte it found to itself, so b is read again for the test at the top of
    // the loop. Data that ends before a trailer is a syntax error.
    if ((result = file_->GetByte(p, &b, &match)) != kOk) return result;
    if (!match) return pdfErrSyntax;
  }
}

QRESULT DCrossReferenceTable::GetOffsetEntry(const char* key, int32_t* offset) {
  if (offset == nullptr) return generalErrInvalidParameter;
  *offset = DPDFXRefManager::kNoOffset;
  if (trailer_ == nullptr) return kOk;
  uint32_t value = 0;
  uint8_t found = 0;
  QRESULT result = trailer_->GetUInt(key, &value, &found);
  // Clearing the top bit keeps a stored value from turning negative and being mistaken for
  // kNoOffset.
  if (result == kOk && found) *offset = static_cast<int32_t>(value & 0x7FFFFFFF);
  return result;
}

QRESULT DCrossReferenceTable::GetPrev(int32_t* offset) { return GetOffsetEntry("/Prev", offset); }

QRESULT DCrossReferenceTable::GetXRefStm(int32_t* offset) {
  return GetOffsetEntry("/XRefStm", offset);
}

QRESULT DCrossReferenceTable::GetRoot(IObject** root) {
  if (root == nullptr) return generalErrInvalidParameter;
  *root = nullptr;
  return trailer_ != nullptr ? trailer_->Lookup("/Root", root, trailer_->GetDecryptFlag()) : kOk;
}

QRESULT DCrossReferenceTable::GetID(IObject** id) {
  if (id == nullptr) return generalErrInvalidParameter;
  *id = nullptr;
  // Read with decryption off, as for /Encrypt below: both are needed to set decryption up.
  return trailer_ != nullptr ? trailer_->Lookup("/ID", id, 0) : kOk;
}

QRESULT DCrossReferenceTable::GetEncrypt(IObject** encrypt) {
  if (encrypt == nullptr) return generalErrInvalidParameter;
  *encrypt = nullptr;
  return trailer_ != nullptr ? trailer_->Lookup("/Encrypt", encrypt, 0) : kOk;
}

QRESULT DCrossReferenceTable::LookUpObject(int32_t object_number, int32_t generation,
                                           IObject** object, uint8_t decrypt) {
  if (object == nullptr) return generalErrInvalidParameter;
  *object = nullptr;
  if (object_number < 0) return kOk;
  const uint32_t n = static_cast<uint32_t>(object_number);
  // The first subsection whose range holds the number decides; a free entry or another generation
  // there ends the search with a null object.
  for (const Subsection& subsection : subsections_) {
    // Subtracting instead of adding first and count avoids overflow. With first 5 and count 3,
    // object 7 gives 2 and is inside, object 8 gives 3 and is not.
    if (subsection.count == 0 || n < subsection.first || n - subsection.first >= subsection.count) {
      continue;
    }
    uint32_t index = n - subsection.first;
    int32_t entry = subsection.entries;
    QRESULT result = kOk;
    if (subsection.uniform) {
      // With first 10 and entries at 500, object 13 lies at 500 + 3 * 20 = 560.
      entry += static_cast<int32_t>(index * 20);
    } else {
      for (uint32_t i = 0; i < index && result == kOk; ++i) result = NextEntry(entry, &entry);
      if (result != kOk) return result;
    }
    uint8_t in_use = 0;
    // Within an entry the offset starts at 0, the generation at 11 and the kind at 17.
    if ((result = file_->ByteIs(entry + 17, 'n', &in_use)) != kOk || !in_use) return result;
    DNumber number;
    uint32_t value = 0;
    if ((result = number.Parse(file_, entry + 11)) != kOk ||
        (result = number.GetUInt(&value)) != kOk) {
      return result;
    }
    if (value != static_cast<uint32_t>(generation)) return kOk;
    if ((result = number.Parse(file_, entry)) != kOk || (result = number.GetUInt(&value)) != kOk) {
      return result;
    }
    return manager_->ReadObjectAt(static_cast<int32_t>(value & 0x7FFFFFFF), object_number,
                                  generation, object, decrypt);
  }
  return kOk;
}

}  // namespace pdf
