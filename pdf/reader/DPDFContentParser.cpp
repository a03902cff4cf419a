// DPDFContentParser: the pull loop over the content, operators and their payloads, inline
// images, comments and the operand converters.
#include "pdf/reader/DPDFContentParser.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/VFileStream.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DHexadecimalString.h"
#include "pdf/reader/DKeyWord.h"
#include "pdf/reader/DLiteralString.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/DPDFImageStream.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/IPDFCMapFactory.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {

// Pulls objects out of a page's content and turns operators into fixed-size records of plain
// words. ParseContent binds the current page, then gathers operands on the page's stack until a
// keyword arrives; BuildOperation converts them by operator number, and the stack is emptied.
// ParseInlineImage shares its place in the content with ParseContent through the page's content
// position, and a finished image becomes the same record as a drawn XObject. Some records own heap
// memory or a reference, which FreeOperation gives back by operator number, so a change of payload
// layout must be made in both.
struct OperatorEntry {
  const char* text;
  uint32_t number;
};

// The text is compared exactly, so b and B are different operators. Keywords absent from the
// table, BI among them, are classed as kOpUnknown; ParseContent spots BI by its text instead.
constexpr OperatorEntry kOperators[] = {
    {"b", kOp_b},     {"B", kOp_B},     {"b*", kOp_bStar}, {"B*", kOp_BStar}, {"BT", kOp_BT},
    {"c", kOp_c},     {"cm", kOp_cm},   {"CS", kOp_CS},    {"cs", kOp_cs},    {"Do", kOp_Do},
    {"ET", kOp_ET},   {"f", kOp_f},     {"F", kOp_F},      {"f*", kOp_fStar}, {"G", kOp_G},
    {"g", kOp_g},     {"h", kOp_h},     {"ID", kOp_ID},    {"K", kOp_K},      {"k", kOp_k},
    {"l", kOp_l},     {"m", kOp_m},     {"n", kOp_n},      {"q", kOp_q},      {"Q", kOp_Q},
    {"re", kOp_re},   {"RG", kOp_RG},   {"rg", kOp_rg},    {"s", kOp_s},      {"S", kOp_S},
    {"SC", kOp_SC},   {"sc", kOp_sc},   {"SCN", kOp_SCN},  {"scn", kOp_scn},  {"T*", kOp_TStar},
    {"Tc", kOp_Tc},   {"Td", kOp_Td},   {"TD", kOp_TD},    {"Tf", kOp_Tf},    {"Tj", kOp_Tj},
    {"TJ", kOp_TJ},   {"TL", kOp_TL},   {"Tm", kOp_Tm},    {"Ts", kOp_Ts},    {"Tw", kOp_Tw},
    {"Tz", kOp_Tz},   {"v", kOp_v},     {"W", kOp_W},      {"W*", kOp_WStar}, {"y", kOp_y},
    {"'", kOp_Quote}, {"\"", kOp_DoubleQuote},
};

// Operands that no operator takes are dropped beyond this depth, so that content made of
// operands alone cannot hold the whole content in memory.
constexpr uint32_t kMaxOperands = 10000;

bool IsContentWhite(uint8_t b) { return DPDFFileStream::IsWhite(b); }

// Both callers check IsString first, since whatever is not a literal string is cast to a
// hexadecimal one without a test.
const uint8_t* StringBytes(IObject* object, uint32_t* length) {
  if (object->GetType() == kTypeLiteralString) {
    *length = static_cast<DLiteralString*>(object)->GetLength();
    return static_cast<DLiteralString*>(object)->GetBytes();
  }
  *length = static_cast<DHexadecimalString*>(object)->GetLength();
  return static_cast<DHexadecimalString*>(object)->GetBytes();
}

// The caller frees the copy with delete[]. It has one byte more than length, for a closing zero
// that length does not count.
QRESULT CopyBytes(const uint8_t* bytes, uint32_t length, uint8_t** copy) {
  *copy = new (std::nothrow) uint8_t[size_t{length} + 1];
  if (*copy == nullptr) return generalErrMemoryError;
  if (length > 0) std::memcpy(*copy, bytes, length);
  (*copy)[length] = 0;
  return kOk;
}

}  // namespace

DPDFContentParser::DPDFContentParser() = default;

DPDFContentParser::~DPDFContentParser() = default;

// The page pointers are cleared so that the operand readers answer generalErrNotInitialized until
// Bind has set them.
QRESULT DPDFContentParser::Init(DPDFPageTree* tree, DPDFParser* parser,
                                IQrnClassFactory* factory) {
  if (tree == nullptr || parser == nullptr) return generalErrInvalidParameter;
  tree_ = tree;
  parser_ = parser;
  factory_ = factory;
  page_ = nullptr;
  content_ = nullptr;
  stack_ = nullptr;
  resources_ = nullptr;
  return kOk;
}

void DPDFContentParser::ClearStack() {
  if (page_ != nullptr) page_->ClearOperands();
}

// Does no range check: callers compare the index with Count first. Index 0 is the operand written
// first, because ParseContent appends in reading order; in "1 0 0 rg" it is the 1.
IObject* DPDFContentParser::Operand(uint32_t index) const {
  return reinterpret_cast<IObject*>(stack_->Data()[index]);
}

// Runs at the start of each ParseContent call, because loading another page would leave the
// pointers kept from the last one stale.
QRESULT DPDFContentParser::Bind() {
  if (tree_ == nullptr) return generalErrNotInitialized;
  DPDFPage* page = tree_->GetPage();
  if (page == nullptr) return generalErrNotInitialized;
  page_ = page;
  content_ = page->GetContentStream();
  stack_ = page->GetOperandStack();
  resources_ = page->GetPageResources();
  return kOk;
}

QRESULT DPDFContentParser::ReadContent(uint32_t page_number, uint32_t n,
                                       DGrowRecordArray* operations) {
  if (operations == nullptr) return generalErrInvalidParameter;
  if (tree_ == nullptr) return generalErrNotInitialized;
  QRESULT result = tree_->LoadPage(page_number);
  if (result != kOk) return result;
  return ParseContent(n, operations);
}

// The position is taken by value, so next may point at the caller's own position variable, as it
// does in ParseContent.
QRESULT DPDFContentParser::SkipWhite(int32_t position, int32_t* next) {
  int32_t size = content_ != nullptr ? content_->GetDataSize() : 0;
  while (position < size) {
    uint8_t b = 0;
    uint8_t present = 0;
    QRESULT result = content_->GetByte(position, &b, &present);
    if (result != kOk) return result;
    if (!present || !IsContentWhite(b)) break;
    ++position;
  }
  *next = position;
  return kOk;
}

QRESULT DPDFContentParser::SkipComment(int32_t position, int32_t* next) {
  if (next == nullptr) return generalErrInvalidParameter;
  int32_t size = content_ != nullptr ? content_->GetDataSize() : 0;
  while (position < size) {
    uint8_t b = 0;
    uint8_t present = 0;
    QRESULT result = content_->GetByte(position, &b, &present);
    if (result != kOk) return result;
    if (!present) {
      position = size;
      break;
    }
    ++position;
    if (b == '\r' || b == '\n') break;
  }
  return SkipWhite(position, next);
}

QRESULT DPDFContentParser::ReadAt(int32_t position, IObject** object) {
  uint8_t b = 0;
  uint8_t present = 0;
  QRESULT result = content_->GetByte(position, &b, &present);
  if (result != kOk) return result;
  result = parser_->ReadObject(position, content_, object, 1, 0, &b, present, 0, 0, 0);
  if (result != kOk) return result;
  // Success without an object becomes pdfErrSyntax, so callers can use the object after kOk
  // without a null test.
  return *object != nullptr ? kOk : QRESULT{pdfErrSyntax};
}

// Appends up to n records, fewer when the content ends or an error stops the loop; records
// appended before an error stay in the array. Unknown operators count towards n, the
// end-of-content record does not. The position goes back to the page after the loop, so that the
// next call goes on there.
QRESULT DPDFContentParser::ParseContent(uint32_t n, DGrowRecordArray* operations) {
  if (operations == nullptr) return generalErrInvalidParameter;
  QRESULT result = Bind();
  if (result != kOk) return result;
  int32_t size = static_cast<int32_t>(page_->GetContentSize());
  int32_t position = static_cast<int32_t>(page_->GetContentPosition());
  uint32_t appended = 0;
  while (appended < n) {
    if (position >= size) {
      result = operations->Append(kOpEndOfContent, 0, 0, 0, 0, 0, 0);
      parser_->ResetPool();
      break;
    }
    if ((result = SkipWhite(position, &position)) != kOk) break;
    if (position >= size) continue;
    uint8_t b = 0;
    uint8_t present = 0;
    if ((result = content_->GetByte(position, &b, &present)) != kOk) break;
    if (b == '%') {
      if ((result = SkipComment(position, &position)) != kOk) break;
      continue;
    }
    ObjectRef object;
    result = ReadAt(position, object.Out());
    int32_t end = 0;
    if (result == kOk) result = object->GetEndOffset(&end);
    if (result != kOk) {
      // A byte that begins no object, or an object that cannot be read, is stepped over so
      // that the next call goes on behind it.
      ++position;
      break;
    }
    // The end offset names the object's last byte, hence the end + 1 below. Raising it to at least
    // position makes each pass move on by one byte or more, so a bad offset cannot stall the loop.
    if (end < position) end = position;
    if (object.Type() != kTypeKeyWord) {
      if (stack_->Count() >= kMaxOperands) ClearStack();
      if ((result = stack_->Append(reinterpret_cast<uintptr_t>(object.Get()))) != kOk) break;
      // After a successful append the stack holds the reference, so the ObjectRef must let go;
      // after a failed one it still has the object to release.
      object.Detach();
      if ((result = SkipWhite(end + 1, &position)) != kOk) break;
      continue;
    }
    if ((result = SkipWhite(end + 1, &position)) != kOk) break;
    auto* keyword = static_cast<DKeyWord*>(object.Get());
    PDFOperation record = {};
    // Set before the operator is handled because ParseInlineImage takes its starting place, behind
    // BI, from the page and leaves its own end there.
    page_->SetContentPosition(static_cast<uint32_t>(position));
    result = BuildOperation(keyword, &record);
    if (result == kOk && std::strcmp(keyword->GetText(), "BI") == 0) {
      result = ParseInlineImage(end, &record);
      // An image without a decoder keeps the kOpUnknown record that BI was given, and the page
      // goes on.
      if (result == pdfErrNoDecoder) result = kOk;
      position = static_cast<int32_t>(page_->GetContentPosition());
    }
    if (result == kOk) result = operations->Append(record);
    // Nothing else would free the payload if the append failed. After a failed BuildOperation the
    // words are already zero, and this call frees nothing more.
    if (result != kOk) FreeOperation(&record);
    ClearStack();
    if (result != kOk) break;
    ++appended;
  }
  ClearStack();
  page_->SetContentPosition(static_cast<uint32_t>(position < 0 ? 0 : position));
  return result;
}

QRESULT DPDFContentParser::ClassifyOperator(const char* keyword, PDFOperation* record) {
  if (keyword == nullptr || record == nullptr) return generalErrInvalidParameter;
  record->words[0] = kOpUnknown;
  for (const auto& entry : kOperators) {
    if (std::strcmp(entry.text, keyword) == 0) {
      record->words[0] = entry.number;
      break;
    }
  }
  return kOk;
}

// A missing operand gives generalErrInvalidParameter, one of another type pdfErrSyntax.
QRESULT DPDFContentParser::OperandFloat(uint32_t index, float* value) {
  if (stack_ == nullptr) return generalErrNotInitialized;
  if (index >= stack_->Count()) return generalErrInvalidParameter;
  IObject* operand = Operand(index);
  if (operand == nullptr) return pdfErrSyntax;
  if (operand->GetType() != kTypeNumber) return pdfErrSyntax;
  return static_cast<DNumber*>(operand)->GetFloat(value);
}

QRESULT DPDFContentParser::OperandRounded(uint32_t index, int32_t* value) {
  float x = 0;
  QRESULT result = OperandFloat(index, &x);
  if (result != kOk) return result;
  // 2.5 has the fraction 0.5, becomes 3.5 and is cut to 3, while 2.4 is cut to 2. A negative value
  // has no positive fraction, so it is only cut towards zero: -2.7 gives -2.
  if (x - std::trunc(x) >= 0.5f) x += 1.0f;
  x = std::trunc(x);
  // Values beyond 32 bits stop at its limits.
  if (!(x > -2147483648.0f)) x = -2147483648.0f;
  // As a float, 2147483647 rounds to 2147483648, which does not fit int32_t; 2147483520 is the
  // largest float below that. A NaN fails the comparison above and has become the lower limit by
  // now.
  if (x >= 2147483647.0f) x = 2147483520.0f;
  *value = static_cast<int32_t>(x);
  return kOk;
}

QRESULT DPDFContentParser::OperandString(uint32_t index, uint8_t** bytes, uint32_t* length) {
  if (stack_ == nullptr) return generalErrNotInitialized;
  if (index >= stack_->Count()) return generalErrInvalidParameter;
  IObject* operand = Operand(index);
  if (operand == nullptr) return pdfErrSyntax;
  if (!operand->IsString()) return pdfErrSyntax;
  const uint8_t* source = StringBytes(operand, length);
  return CopyBytes(source, *length, bytes);
}

// Turns the TJ array into numbers and string copies: [(A) -120 (B)] gives a string, a number and a
// string. The list is handed out before it is filled, so after an error the caller may have a
// partial list to free.
QRESULT DPDFContentParser::BuildTextArray(TextArrayList** list_out) {
  *list_out = nullptr;
  if (stack_ == nullptr) return generalErrNotInitialized;
  if (stack_->Count() < 1) return generalErrInvalidParameter;
  IObject* operand = Operand(0);
  if (operand == nullptr) return pdfErrSyntax;
  if (operand->GetType() != kTypeArray) return pdfErrSyntax;
  auto* array = static_cast<DArray*>(operand);
  int32_t count = array->GetCount();
  auto* list = new (std::nothrow) TextArrayList{0, nullptr};
  if (list == nullptr) return generalErrMemoryError;
  // The () zeroes the elements, so bytes stays null for numbers and delete[] accepts it. An empty
  // array still gets one element, with count left at 0.
  list->items = new (std::nothrow) TextArrayElement[count > 0 ? count : 1]();
  if (list->items == nullptr) {
    delete list;
    return generalErrMemoryError;
  }
  *list_out = list;
  for (int32_t i = 0; i < count; ++i) {
    ObjectRef item;
    QRESULT result = array->GetItem(i, item.Out());
    if (result != kOk) return result;
    if (!item) return pdfErrSyntax;
    TextArrayElement& element = list->items[list->count];
    if (item.Type() == kTypeNumber) {
      element.kind = TextArrayElement::kNumber;
      static_cast<DNumber*>(item.Get())->GetFloat(&element.value);
    } else if (item->IsString()) {
      element.kind = TextArrayElement::kString;
      const uint8_t* bytes = StringBytes(item.Get(), &element.length);
      if ((result = CopyBytes(bytes, element.length, &element.bytes)) != kOk) return result;
    } else {
      return pdfErrSyntax;
    }
    // Raised only when the element is complete: if the third item fails, count is 2 and
    // FreeOperation visits just those two.
    ++list->count;
  }
  return kOk;
}

// The payload lies in words[1] to words[6], with p[0] being words[1]. Operators that reach the
// default case, such as q or an unknown one, keep zero words. Owned pointers are stored before the
// result is examined, so that the FreeOperation at the end can reach them after a failure.
QRESULT DPDFContentParser::BuildOperation(DKeyWord* keyword, PDFOperation* record) {
  if (keyword == nullptr || record == nullptr) return generalErrInvalidParameter;
  if (page_ == nullptr) return generalErrNotInitialized;
  *record = PDFOperation{};
  QRESULT result = ClassifyOperator(keyword->GetText(), record);
  if (result != kOk) return result;
  uintptr_t* p = record->words + 1;
  auto floats = [&](uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      float v = 0;
      QRESULT r = OperandFloat(i, &v);
      if (r != kOk) return r;
      p[i] = FloatWord(v);
    }
    return QRESULT{kOk};
  };
  auto rounded = [&](uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      int32_t v = 0;
      QRESULT r = OperandRounded(i, &v);
      if (r != kOk) return r;
      // Going through uint32_t avoids sign extension: -5 is stored as 4294967291, so a reader must
      // take the low 32 bits back as int32_t.
      p[i] = static_cast<uint32_t>(v);
    }
    return QRESULT{kOk};
  };
  switch (record->words[0]) {
    case kOp_c: result = rounded(6); break;
    case kOp_cm:
    case kOp_Tm: result = floats(6); break;
    case kOp_CS:
    case kOp_cs: {
      uint32_t code = 0;
      IndexedColourSpace* indexed = nullptr;
      result = resources_->ReadColourSpaceOperand(stack_, &code, &indexed);
      p[0] = code;
      p[1] = reinterpret_cast<uintptr_t>(indexed);
      break;
    }
    case kOp_Do: {
      IPDFImageStream* image = nullptr;
      result = resources_->FindImage(stack_, &image);
      // An XObject that cannot be read is left out; the page goes on.
      if (result != kOk && result != generalErrMemoryError) {
        if (image != nullptr) image->Release();
        image = nullptr;
        result = kOk;
      }
      // Zero here can mean an XObject that was left out, so the image must be tested before use.
      p[0] = reinterpret_cast<uintptr_t>(image);
      break;
    }
    case kOp_G:
    case kOp_g:
    case kOp_Tc:
    case kOp_TL:
    case kOp_Ts:
    case kOp_Tw:
    case kOp_Tz: result = floats(1); break;
    case kOp_K:
    case kOp_k: result = floats(4); break;
    case kOp_l:
    case kOp_m: result = rounded(2); break;
    case kOp_re:
    case kOp_v:
    case kOp_y: result = rounded(4); break;
    case kOp_RG:
    case kOp_rg: result = floats(3); break;
    case kOp_SC:
    case kOp_sc:
    case kOp_SCN:
    case kOp_scn: {
      uint32_t count = stack_->Count();
      if (record->words[0] == kOp_SCN || record->words[0] == kOp_scn) {
        // A pattern colour brings a name operand, as in /P1 scn. The record then keeps its
        // operator number with zero words, so p[4] is 0 too.
        for (uint32_t i = 0; i < count; ++i) {
          IObject* operand = Operand(i);
          if (operand == nullptr || operand->GetType() != kTypeNumber) return kOk;
        }
      }
      float v = 0;
      for (uint32_t i = 0; i < 3 && i < count && result == kOk; ++i) {
        if ((result = OperandFloat(i, &v)) == kOk) p[i] = FloatWord(v);
      }
      // The fourth value is stored only for exactly four operands: 0.1 0.2 0.3 0.4 sc fills p[0]
      // to p[3] and sets p[4] to 4. With five operands only p[0] to p[2] are filled, and p[4] is
      // 5.
      if (result == kOk && count == 4 && (result = OperandFloat(3, &v)) == kOk) p[3] = FloatWord(v);
      p[4] = count;
      break;
    }
    case kOp_Td:
    case kOp_TD: result = floats(2); break;
    case kOp_Tf: {
      DPDFFont* font = nullptr;
      float size = 0;
      // The operands are name then size, but the record holds size then font. FreeOperation leaves
      // the font alone, because the page keeps the fonts between calls.
      result = resources_->FindFont(stack_, &font);
      if (result == kOk) result = OperandFloat(1, &size);
      p[0] = FloatWord(size);
      p[1] = reinterpret_cast<uintptr_t>(font);
      break;
    }
    case kOp_Tj:
    case kOp_Quote: {
      uint8_t* bytes = nullptr;
      uint32_t length = 0;
      result = OperandString(0, &bytes, &length);
      p[0] = reinterpret_cast<uintptr_t>(bytes);
      p[1] = length;
      break;
    }
    case kOp_TJ: {
      TextArrayList* list = nullptr;
      result = BuildTextArray(&list);
      p[0] = reinterpret_cast<uintptr_t>(list);
      break;
    }
    case kOp_DoubleQuote: {
      uint8_t* bytes = nullptr;
      uint32_t length = 0;
      float aw = 0;
      float ac = 0;
      // The numbers precede the string in the content, but the string goes to p[0] and p[1] as for
      // Tj, so FreeOperation can treat these operators alike.
      result = OperandFloat(0, &aw);
      if (result == kOk) result = OperandFloat(1, &ac);
      if (result == kOk) result = OperandString(2, &bytes, &length);
      p[0] = reinterpret_cast<uintptr_t>(bytes);
      p[1] = length;
      p[2] = FloatWord(aw);
      p[3] = FloatWord(ac);
      break;
    }
    default: break;
  }
  if (result != kOk) FreeOperation(record);
  return result;
}

// Reads key and value pairs from behind BI up to ID, finds where the data ends, and only then
// builds the image. A dictionary that ends in another keyword, or unusable parameters, returns kOk
// with the record untouched, so ParseContent appends it as kOpUnknown.
QRESULT DPDFContentParser::ParseInlineImage(int32_t, PDFOperation* record) {
  if (record == nullptr) return generalErrInvalidParameter;
  if (page_ == nullptr) return generalErrNotInitialized;
  int32_t size = static_cast<int32_t>(page_->GetContentSize());
  int32_t position = static_cast<int32_t>(page_->GetContentPosition());
  PDFImageInfo info = {};
  ObjectRef filter;
  ObjectRef parms;
  // Moves both position and the page's content position behind the object read. After a read error
  // the page's position is one byte further on, so the next call does not meet the same byte
  // again.
  auto next_object = [&](ObjectRef* object, int32_t* end) {
    if (position >= size) return QRESULT{pdfErrSyntax};
    QRESULT r = ReadAt(position, object->Out());
    if (r == kOk) r = (*object)->GetEndOffset(end);
    if (r != kOk) {
      page_->SetContentPosition(static_cast<uint32_t>(position + 1));
      return r;
    }
    if (*end < position) *end = position;
    r = SkipWhite(*end + 1, &position);
    page_->SetContentPosition(static_cast<uint32_t>(position));
    return r;
  };
  ObjectRef object;
  int32_t end = 0;
  QRESULT result = next_object(&object, &end);
  while (result == kOk && object.Type() != kTypeKeyWord) {
    ObjectRef value;
    int32_t value_end = 0;
    if ((result = next_object(&value, &value_end)) != kOk) break;
    result = resources_->SetInlineImageParam(object.Get(), value.Get(), &info, &filter, &parms);
    if (result != kOk) break;
    // A value that is an operator ends the dictionary there.
    if (value.Type() == kTypeKeyWord) {
      *object.Out() = value.Detach();
      end = value_end;
      break;
    }
    result = next_object(&object, &end);
  }
  // Frees the tables gathered in info, which nothing else holds until SetImage has succeeded.
  auto give_up = [&](QRESULT code) {
    DPDFPageResources::FreeImageTables(&info);
    return code;
  };
  if (result != kOk) return give_up(result);
  if (std::strcmp(static_cast<DKeyWord*>(object.Get())->GetText(), "ID") != 0) return give_up(kOk);
  int32_t id_end = end;
  // id_end is the offset of the D. With D at 40, the white byte is at 41 and the data starts at
  // 42. For /A85 and /AHx it starts at 41, where a white byte does no harm because those encodings
  // ignore white space.
  int32_t data_start = id_end + 2;
  if (filter.Type() == kTypeName) {
    const char* name = static_cast<DName*>(filter.Get())->GetText();
    if (std::strcmp(name, "/A85") == 0 || std::strcmp(name, "/AHx") == 0) data_start = id_end + 1;
  }
  int32_t data_end = size;
  int32_t after = size;
  // Looks for a white byte with EI one or two bytes on; two covers CR LF. With CR at 100, LF at
  // 101 and EI at 102, data_end is 100 and after is 104. Without a match both stay at the end of
  // the content.
  for (int32_t p = id_end; p < size; ++p) {
    uint8_t b = 0;
    uint8_t present = 0;
    if ((result = content_->GetByte(p, &b, &present)) != kOk) return give_up(result);
    if (!present) break;
    if (b != ' ' && b != '\n' && b != '\r' && b != '\t') continue;
    uint8_t match = 0;
    int32_t at = p + 1;
    if ((result = content_->MatchAt(at, "EI", &match)) != kOk) return give_up(result);
    if (!match && (result = content_->MatchAt(at = p + 2, "EI", &match)) != kOk) {
      return give_up(result);
    }
    if (match) {
      data_end = p;
      after = at + 2;
      break;
    }
  }
  // Empty data puts the end before the start: with D at 40, a blank at 41 and EI at 42, data_end
  // is 41 and data_start 42, so both become 42. If the content stops right behind ID, the next
  // line brings the start back to size.
  if (data_end < data_start) data_end = data_start > size ? size : data_start;
  if (data_start > data_end) data_start = data_end;
  if ((result = SkipWhite(after, &position)) != kOk) return give_up(result);
  // The page moves behind EI before the parameters are judged, so an image that cannot be used is
  // skipped as a whole.
  page_->SetContentPosition(static_cast<uint32_t>(position));
  uint8_t usable = 0;
  if ((result = DPDFPageResources::ValidateImageParams(&info, &usable)) != kOk) {
    return give_up(result);
  }
  if (!usable) return give_up(kOk);
  IQrnStream* data = nullptr;
  DStream* stream = nullptr;
  VFileStream* window = nullptr;
  if (filter) {
    stream = new (std::nothrow) DStream();
    if (stream == nullptr) return give_up(generalErrMemoryError);
    result = stream->InitInline(factory_, filter.Get(), parms.Get(), content_, data_start,
                                data_end, &data);
  } else {
    window = new (std::nothrow) VFileStream();
    if (window == nullptr) return give_up(generalErrMemoryError);
    result = window->OpenRange(content_, static_cast<uint32_t>(data_start),
                               static_cast<uint32_t>(data_end), 0);
    data = window;
  }
  auto* image = result == kOk ? new (std::nothrow) DPDFImageStream() : nullptr;
  // A null image while result is still kOk can only be a failed allocation; earlier errors keep
  // their own code.
  if (result == kOk && image == nullptr) result = generalErrMemoryError;
  if (result == kOk) result = image->SetImage(&info, data);
  // The samples lie in the page's content file, which goes when another page is loaded.
  if (result == kOk) image->HoldFile(content_);
  if (result == kOk) {
    // From here on the record looks like that of a drawn XObject, and FreeOperation releases the
    // image by the same case.
    record->words[0] = kOp_Do;
    record->words[1] = reinterpret_cast<uintptr_t>(image);
  } else {
    DPDFPageResources::FreeImageTables(&info);
    if (image != nullptr) image->Release();
  }
  if (stream != nullptr) stream->Release();
  if (window != nullptr) window->Release();
  return result;
}

// The cases must match what BuildOperation stores. The payload is zeroed afterwards but words[0]
// stays, so a second call on the same record frees nothing twice.
void DPDFContentParser::FreeOperation(PDFOperation* operation) {
  if (operation == nullptr) return;
  uintptr_t* p = operation->words + 1;
  switch (operation->words[0]) {
    case kOp_Tj:
    case kOp_Quote:
    case kOp_DoubleQuote: delete[] reinterpret_cast<uint8_t*>(p[0]); break;
    case kOp_TJ: {
      auto* list = reinterpret_cast<TextArrayList*>(p[0]);
      if (list == nullptr) break;
      for (uint32_t i = 0; i < list->count; ++i) delete[] list->items[i].bytes;
      delete[] list->items;
      delete list;
      break;
    }
    case kOp_CS:
    case kOp_cs: {
      auto* indexed = reinterpret_cast<IndexedColourSpace*>(p[1]);
      if (indexed != nullptr) delete[] indexed->lookup;
      delete indexed;
      break;
    }
    case kOp_Do: {
      auto* image = reinterpret_cast<IPDFImageStream*>(p[0]);
      if (image != nullptr) image->Release();
      break;
    }
    default: break;
  }
  for (int i = 1; i < 7; ++i) operation->words[i] = 0;
}

void DPDFContentParser::FreeOperations(DGrowRecordArray* operations) {
  if (operations == nullptr) return;
  for (uint32_t i = 0; i < operations->Count(); ++i) FreeOperation(&operations->Data()[i]);
  operations->RemoveAll();
}

}  // namespace pdf
