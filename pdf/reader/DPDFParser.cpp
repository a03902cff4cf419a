// DPDFParser: telling object kinds apart by their first bytes, and the object pool.
#include "pdf/reader/DPDFParser.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DBoolean.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DHexadecimalString.h"
#include "pdf/reader/DIndirectObject.h"
#include "pdf/reader/DIndirectReference.h"
#include "pdf/reader/DKeyWord.h"
#include "pdf/reader/DLiteralString.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNullObject.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {
// Reads one object at a file position: the first two bytes choose the type, an object of that type
// is taken from a pool, and it then parses itself. ReadObject guards the nesting depth and
// ReadObjectAt does the work, turning a dictionary into a stream or a number into a reference when
// the bytes behind it say so. The pool holds one reference on each of its objects, so a count of 1
// marks an object as idle and free for reuse. Init creates the pool; without it GetObject makes a
// new object for each request.
bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
}  // namespace

DPDFParser::DPDFParser() : factory_(nullptr), xref_(nullptr), pool_(nullptr), depth_(0) {}

DPDFParser::~DPDFParser() { Destroy(); }

// A second call replaces the factory and xref manager but keeps the pool. The slots start out
// null, which the pool methods read as empty.
QRESULT DPDFParser::Init(IQrnClassFactory* factory, DPDFXRefManager* xref) {
  factory_ = factory;
  xref_ = xref;
  if (pool_ == nullptr) {
    pool_ = new (std::nothrow) IObject*[kPoolSize]();
    if (pool_ == nullptr) return generalErrMemoryError;
  }
  return kOk;
}

// Null stands both for a type that has no class here and for failed allocation; GetObject reports
// either as generalErrMemoryError.
IObject* DPDFParser::CreateObject(int32_t type) {
  switch (type) {
    case kTypeBoolean: return new (std::nothrow) DBoolean();
    case kTypeNumber: return new (std::nothrow) DNumber();
    case kTypeLiteralString: return new (std::nothrow) DLiteralString();
    case kTypeHexadecimalString: return new (std::nothrow) DHexadecimalString();
    case kTypeName: return new (std::nothrow) DName();
    case kTypeArray: return new (std::nothrow) DArray();
    case kTypeDictionary: return new (std::nothrow) DDictionary();
    case kTypeStream: return new (std::nothrow) DStream();
    case kTypeNull: return new (std::nothrow) DNullObject();
    case kTypeIndirectObject: return new (std::nothrow) DIndirectObject();
    case kTypeIndirectReference: return new (std::nothrow) DIndirectReference();
    case kTypeKeyWord: return new (std::nothrow) DKeyWord();
    default: return nullptr;
  }
}

// Frees idle objects from slot 0 upwards, at most kPurgeCount of them, and returns the first slot
// freed, or -1 when all are in use. With idle objects in slots 3 and 7 and a limit of at least
// two, both go and 3 is returned. The pool must exist.
int32_t DPDFParser::Purge() {
  int32_t first = -1;
  int32_t purged = 0;
  for (int32_t i = 0; i < kPoolSize && purged < kPurgeCount; ++i) {
    if (pool_[i] != nullptr && pool_[i]->GetRefCount() == 1) {
      pool_[i]->Release();
      pool_[i] = nullptr;
      if (first < 0) first = i;
      ++purged;
    }
  }
  return first;
}

// The caller gets one reference of its own. An idle object of the type is preferred; a new one is
// made only after the whole pool was searched.
QRESULT DPDFParser::GetObject(int32_t type, IObject** object) {
  if (object == nullptr) return generalErrInvalidParameter;
  *object = nullptr;
  int32_t empty = -1;
  if (pool_ != nullptr) {
    for (int32_t i = 0; i < kPoolSize; ++i) {
      IObject* pooled = pool_[i];
      if (pooled == nullptr) {
        if (empty < 0) empty = i;
      } else if (pooled->GetType() == type && pooled->GetRefCount() == 1) {
        // Reset clears the previous value before reuse. The added reference brings the count to 2,
        // so the object is not handed out again until the caller releases it.
        pooled->Reset();
        pooled->AddRef();
        *object = pooled;
        return kOk;
      }
    }
  }
  IObject* created = CreateObject(type);
  if (created == nullptr) return generalErrMemoryError;
  if (pool_ != nullptr) {
    // Only a pool without an empty slot is purged. If nothing could be freed either, the new
    // object is handed out without being pooled and lives by the caller's reference alone.
    if (empty < 0) empty = Purge();
    if (empty >= 0) {
      created->AddRef();
      pool_[empty] = created;
    }
  }
  *object = created;
  return kOk;
}

// Objects that someone besides the pool still holds keep their contents.
void DPDFParser::ResetPool() {
  if (pool_ == nullptr) return;
  for (int32_t i = 0; i < kPoolSize; ++i) {
    if (pool_[i] != nullptr && pool_[i]->GetRefCount() == 1) pool_[i]->Reset();
  }
}

// Only the pool's own references are dropped, so an object still held elsewhere outlives the pool.
void DPDFParser::Destroy() {
  if (pool_ == nullptr) return;
  for (int32_t i = 0; i < kPoolSize; ++i) {
    if (pool_[i] != nullptr) pool_[i]->Release();
  }
  delete[] pool_;
  pool_ = nullptr;
}

// The object is parsed in full to learn where it ends. unresolved is set so that for 12 0 R the
// end is that of the reference in this file, not of the object it points to.
QRESULT DPDFParser::SkipObject(int32_t position, DPDFFileStream* file, int32_t* end) {
  if (file == nullptr || end == nullptr) return generalErrInvalidParameter;
  ObjectRef object;
  QRESULT result = ReadObject(position, file, object.Out(), 0, 1, nullptr, 0, 0, 0, 0);
  if (result != kOk) return result;
  // ReadObject can succeed without an object when the byte at the position starts none.
  if (!object) return generalErrMemoryError;
  return object->GetEndOffset(end);
}

QRESULT DPDFParser::ReadObject(int32_t position, DPDFFileStream* file, IObject** object,
                               uint8_t keep, uint8_t unresolved, const uint8_t*, uint32_t,
                               int32_t object_number, int32_t generation, uint8_t decrypt) {
  if (file == nullptr || object == nullptr) return generalErrInvalidParameter;
  // Containers nest and references resolve through this call; a file that nests or chains
  // without end is refused here instead of running the stack out.
  if (depth_ >= kMaxDepth) return pdfErrSyntax;
  // ReadObjectAt has many returns; counting around the one call keeps depth_ balanced on each of
  // them, errors included.
  ++depth_;
  QRESULT result =
      ReadObjectAt(position, file, object, keep, unresolved, object_number, generation, decrypt);
  --depth_;
  return result;
}

QRESULT DPDFParser::ReadObjectAt(int32_t position, DPDFFileStream* file, IObject** object,
                                 uint8_t keep, uint8_t unresolved, int32_t object_number,
                                 int32_t generation, uint8_t decrypt) {
  uint8_t b[3] = {};
  uint8_t present = 0;
  QRESULT result = file->GetByte(position, &b[0], &present);
  if (result == kOk && present) result = file->GetByte(position + 1, &b[1], &present);
  if (result != kOk) return result;
  // Comment lines may follow one another, so this repeats until another byte is found. position
  // moves along, and parsing below starts behind the comments.
  while (b[0] == '%') {
    int32_t line_end = 0;
    if ((result = file->FindLineEnd(position, &line_end)) != kOk ||
        (result = file->SkipToClass(DPDFFileStream::kClassNotWhite, 0, line_end, &position)) !=
            kOk) {
      return result;
    }
    b[0] = b[1] = 0;
    if ((result = file->GetByte(position, &b[0], &present)) != kOk) return result;
    if (!present) return vfileErrEOF;
    if ((result = file->GetByte(position + 1, &b[1], &present)) != kOk) return result;
  }
  int32_t type = kTypeNone;
  // Two letters are needed because operators share the first one: f followed by a space, or n
  // followed by a line end, must fall through to the keyword case. The rest of the word is left to
  // Parse.
  if ((b[0] == 't' && b[1] == 'r') || (b[0] == 'f' && b[1] == 'a')) {
    type = kTypeBoolean;
  } else if (b[0] == 'n' && b[1] == 'u') {
    type = kTypeNull;
  } else if (b[0] == '<') {
    // A doubled bracket opens a dictionary, while <48> is a hexadecimal string.
    type = b[1] == '<' ? kTypeDictionary : kTypeHexadecimalString;
  } else if (b[0] == '(') {
    type = kTypeLiteralString;
  } else if (b[0] == '+' || b[0] == '-' || b[0] == '.' || IsDigit(b[0])) {
    type = kTypeNumber;
  } else if (b[0] == '/') {
    type = kTypeName;
  } else if (b[0] == '[') {
    type = kTypeArray;
  } else if (DPDFFileStream::IsRegular(b[0])) {
    // This test has to come after the others, since letters and digits are regular bytes too.
    type = kTypeKeyWord;
  } else {
    // Success with *object left unwritten: the caller must start from null to tell this from a
    // real object.
    return kOk;
  }
  ObjectRef made;
  // On a later failure made drops its reference, and an object that is pooled becomes idle again.
  if ((result = GetObject(type, made.Out())) != kOk) return result;
  IObject* o = made.Get();
  switch (type) {
    case kTypeBoolean: result = static_cast<DBoolean*>(o)->Parse(file, position); break;
    case kTypeNull: result = static_cast<DNullObject*>(o)->Parse(file, position); break;
    case kTypeName: result = static_cast<DName*>(o)->Parse(file, position); break;
    case kTypeKeyWord: result = static_cast<DKeyWord*>(o)->Parse(file, position); break;
    case kTypeLiteralString:
      result = static_cast<DLiteralString*>(o)->Parse(file, xref_, position, object_number,
                                                      generation, decrypt);
      break;
    case kTypeHexadecimalString:
      result = static_cast<DHexadecimalString*>(o)->Parse(file, xref_, position, object_number,
                                                          generation, decrypt);
      break;
    case kTypeArray:
      result = static_cast<DArray*>(o)->Init(factory_, file, xref_, this, position, keep,
                                             object_number, generation, decrypt);
      break;
    case kTypeDictionary: {
      auto* dictionary = static_cast<DDictionary*>(o);
      result = dictionary->Init(factory_, file, xref_, this, position, keep, object_number,
                                generation, decrypt);
      // With keep set the dictionary is returned as it is, without looking for a stream behind it.
      if (result != kOk || keep) break;
      int32_t end = 0;
      uint8_t next = 0;
      uint8_t match = 0;
      if ((result = dictionary->GetEndOffset(&end)) != kOk ||
          (result = file->ReadToken(DPDFFileStream::kClassNotWhite, 0, end, &next, &end)) !=
              kOk ||
          (result = file->MatchAt(end, "stream", &match)) != kOk || !match) {
        break;
      }
      // The stream object takes the dictionary's place in made and starts again from the same
      // position, as it reads the dictionary part itself.
      if ((result = GetObject(kTypeStream, made.Out())) != kOk) return result;
      result = static_cast<DStream*>(made.Get())->Init(factory_, file, xref_, this, position,
                                                       b, 2, object_number, generation,
                                                       decrypt);
      break;
    }
    case kTypeNumber: {
      auto* number = static_cast<DNumber*>(o);
      result = number->Parse(file, position);
      // Only an unsigned whole number can begin a reference, so +1, -3 and .5 stop here. For 12 0
      // R the steps below find the digit 0, parse it, and then find R.
      if (result != kOk || keep || !IsDigit(b[0])) break;
      // N G R: a second number, then R not followed by a regular byte (RG is an operator).
      int32_t end = 0;
      uint8_t next = 0;
      number->GetEndOffset(&end);
      if ((result = file->ReadToken(DPDFFileStream::kClassNotWhite, 0, end, &next, &end)) !=
              kOk ||
          !IsDigit(next)) {
        break;
      }
      ObjectRef second;
      if ((result = GetObject(kTypeNumber, second.Out())) != kOk) return result;
      // A second number that does not parse is no error: result is still kOk and the first number
      // is returned alone.
      if (static_cast<DNumber*>(second.Get())->Parse(file, end) != kOk) break;
      second->GetEndOffset(&end);
      if ((result = file->ReadToken(DPDFFileStream::kClassNotWhite, 0, end, &next, &end)) !=
              kOk ||
          next != 'R') {
        break;
      }
      uint8_t after = 0;
      // ReadToken left end on the R, so this is the byte behind it. In [12 0 R] it is the bracket
      // and the reference stands; in 0 0 RG it is G and the result is the plain number 0.
      if ((result = file->GetByte(end + 1, &after, &present)) != kOk) break;
      if (present && DPDFFileStream::IsRegular(after)) break;
      if ((result = GetObject(kTypeIndirectReference, made.Out())) != kOk) return result;
      auto* reference = static_cast<DIndirectReference*>(made.Get());
      // The reference parses again from the first number. With unresolved set it is returned
      // itself; otherwise its target replaces it.
      if ((result = reference->Parse(file, position)) != kOk || unresolved) break;
      if (xref_ == nullptr) return generalErrNULLPointer;
      IObject* resolved = nullptr;
      // decrypt is passed on to the lookup. On this path *object is written even when the lookup
      // fails, and is null unless the lookup stored something.
      result = xref_->LookUpObject(reference, &resolved, decrypt);
      made.Reset();
      *object = resolved;
      return result;
    }
    default: break;
  }
  // An error leaves *object untouched, and made gives its object back.
  if (result != kOk) return result;
  *object = made.Detach();
  return kOk;
}

}  // namespace pdf
