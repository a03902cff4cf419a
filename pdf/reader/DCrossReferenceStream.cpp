// DCrossReferenceStream: /Index, /W and the three entry types of cross-reference streams.
#include "pdf/reader/DCrossReferenceStream.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {

// Finds objects through a table of fixed-width binary entries held in a PDF stream. Load must run
// first: it turns /Index or /Size into subsections and /W into field widths. LookUpObject then
// uses both to compute where an entry lies, reads its fields with ReadField and passes the result
// to the manager, which fetches the object from the file or from an object stream.
QRESULT NumberItem(DArray* array, int32_t index, uint32_t* value) {
  ObjectRef item;
  // An index past the end skips GetItem and leaves item empty, so the type test below decides.
  // This is how an /Index with an odd number of items is handled.
  QRESULT result = index < array->GetCount() ? array->GetItem(index, item.Out()) : kOk;
  if (result != kOk) return result;
  if (item.Type() != kTypeNumber) return pdfErrBadXRef;
  return static_cast<DNumber*>(item.Get())->GetUInt(value);
}

}  // namespace

DCrossReferenceStream::DCrossReferenceStream() : entry_width_(0) {}

DCrossReferenceStream::~DCrossReferenceStream() = default;

QRESULT DCrossReferenceStream::Load(IQrnClassFactory* factory, DPDFFileStream* file,
                                    DPDFXRefManager* manager, DPDFParser* parser,
                                    int32_t offset) {
  QRESULT result = Init(factory, file, manager, parser, offset, nullptr, 0, 0, 0, 0);
  if (result != kOk) return result;
  ObjectRef index;
  if ((result = Lookup("/Index", index.Out(), 0)) != kOk) return result;
  if (index && index.Type() == kTypeArray) {
    auto* array = static_cast<DArray*>(index.Get());
    // Items come in pairs, first object number and count: [0 5 20 3] covers objects 0 to 4 and 20
    // to 22.
    for (int32_t i = 0; i < array->GetCount(); i += 2) {
      Subsection subsection = {0, 0};
      if ((result = NumberItem(array, i, &subsection.first)) != kOk ||
          (result = NumberItem(array, i + 1, &subsection.count)) != kOk) {
        return result;
      }
      subsections_.push_back(subsection);
    }
  } else {
    uint32_t size = 0;
    uint8_t found = 0;
    if ((result = GetUInt("/Size", &size, &found)) != kOk) return result;
    if (!found) return pdfErrBadXRef;
    // Without /Index the table is one run of entries for objects 0 to size - 1.
    subsections_.push_back({0, size});
  }
  ObjectRef widths;
  if ((result = Lookup("/W", widths.Out(), 0)) != kOk) return result;
  if (widths.Type() != kTypeArray) return pdfErrBadXRef;
  auto* array = static_cast<DArray*>(widths.Get());
  if (array->GetCount() < 3) return pdfErrBadXRef;
  entry_width_ = 0;
  for (int32_t i = 0; i < array->GetCount(); ++i) {
    uint32_t width = 0;
    if ((result = NumberItem(array, i, &width)) != kOk) return result;
    // ReadField gathers a field in a four-byte buffer and a 32-bit value, so wider fields are
    // refused here.
    if (width > 4) return pdfErrBadXRef;
    widths_.push_back(width);
    // Widths after the third are counted too: their fields are not read, but they are part of the
    // distance from one entry to the next.
    entry_width_ += width;
  }
  return kOk;
}

QRESULT DCrossReferenceStream::GetPrev(int32_t* offset) {
  if (offset == nullptr) return generalErrInvalidParameter;
  *offset = DPDFXRefManager::kNoOffset;
  uint32_t value = 0;
  uint8_t found = 0;
  QRESULT result = GetUInt("/Prev", &value, &found);
  // The mask keeps the offset from turning negative in the cast. Without /Prev the result stays
  // kNoOffset.
  if (result == kOk && found) *offset = static_cast<int32_t>(value & 0x7FFFFFFF);
  return result;
}

QRESULT DCrossReferenceStream::GetRoot(IObject** root) {
  if (root == nullptr) return generalErrInvalidParameter;
  // The stream itself is never encrypted, the catalog it names is an ordinary object.
  return Lookup("/Root", root, 1);
}

QRESULT DCrossReferenceStream::GetID(IObject** id) {
  if (id == nullptr) return generalErrInvalidParameter;
  return Lookup("/ID", id, 0);
}

QRESULT DCrossReferenceStream::GetEncrypt(IObject** encrypt) {
  if (encrypt == nullptr) return generalErrInvalidParameter;
  return Lookup("/Encrypt", encrypt, 0);
}

QRESULT DCrossReferenceStream::ReadField(int64_t position, uint32_t width, uint32_t* value) {
  *value = 0;
  // A field of no width reads as 0, so with /W [1 2 0] a type 1 entry has generation 0.
  if (width == 0) return kOk;
  uint8_t bytes[4] = {};
  uint32_t got = 0;
  if (position < 0 || position > INT32_MAX) return kOk;
  QRESULT result = ReadAt(static_cast<int32_t>(position), width, bytes, &got);
  if (result != kOk) return result;
  // The high byte comes first: bytes 01 2C give 300.
  for (uint32_t i = 0; i < width; ++i) *value = (*value << 8) | bytes[i];
  return kOk;
}

// kOk with a null object means that no usable entry was found, so callers have to test the object
// as well as the result.
QRESULT DCrossReferenceStream::LookUpObject(int32_t object_number, int32_t generation,
                                            IObject** object, uint8_t decrypt) {
  if (object == nullptr) return generalErrInvalidParameter;
  *object = nullptr;
  if (object_number < 0 || widths_.size() < 3) return kOk;
  const uint32_t n = static_cast<uint32_t>(object_number);
  uint64_t before = 0;
  for (const Subsection& subsection : subsections_) {
    // Subtracting first, once n is known not to be below it, avoids the overflow that first +
    // count could give.
    if (n >= subsection.first && n - subsection.first < subsection.count) {
      // The entries of all subsections lie end to end. With /Index [0 5 20 3] and /W [1 2 1],
      // object 21 is entry 5 + 1 = 6 and starts at byte 24; its fields are at 24, 25 and 27.
      int64_t at = static_cast<int64_t>((before + (n - subsection.first)) * entry_width_);
      // Without a type field every entry is of type 1.
      uint32_t kind = 1;
      uint32_t second = 0;
      uint32_t third = 0;
      // ReadField would set kind to 0 for a missing field, so it is not called and the default of
      // 1 stands.
      QRESULT result = widths_[0] == 0 ? kOk : ReadField(at, widths_[0], &kind);
      if (result == kOk) result = ReadField(at + widths_[0], widths_[1], &second);
      if (result == kOk) result = ReadField(at + widths_[0] + widths_[1], widths_[2], &third);
      if (result != kOk) return result;
      auto* manager = xref_;
      if (kind == 1) {
        // In a type 1 entry the second field is the file offset and the third the generation. A
        // different generation gives no object, and later subsections are not tried.
        if (third != static_cast<uint32_t>(generation)) return kOk;
        return manager->ReadObjectAt(static_cast<int32_t>(second & 0x7FFFFFFF), object_number,
                                     generation, object, decrypt);
      }
      // Here the second field is the number of the object stream and the third is passed on with
      // it; the generation asked for is not compared.
      if (kind == 2) {
        return manager->GetObjectFromObjectStream(static_cast<int32_t>(second & 0x7FFFFFFF),
                                                  third, decrypt, object);
      }
      return kOk;
    }
    // Entries of skipped subsections still take up space in the data, so they count towards the
    // position of later ones.
    before += subsection.count;
  }
  return kOk;
}

}  // namespace pdf
