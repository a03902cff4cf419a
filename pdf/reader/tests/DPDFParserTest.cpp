// The object parser and the object model over small texts: kinds told apart by their first
// bytes, numbers, strings and their escapes, names, references, dictionaries and arrays.
#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DBoolean.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DIndirectReference.h"
#include "pdf/reader/DKeyWord.h"
#include "pdf/reader/DLiteralString.h"
#include "pdf/reader/DHexadecimalString.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace {

using namespace pdf;

constexpr int32_t kStart = 9;  // after "%PDF-1.4\n"

// A text after a header in a file of its own, read through a parser without cross references.
class ParsedText {
 public:
  // The header goes in front of the text, so positions given to Read count from the start of the
  // file, not of the text. temp_ is declared before file_ and parser_, so the file on disk exists
  // before it is attached and outlives both of them.
  explicit ParsedText(const std::string& text)
      : temp_("t.pdf", "%PDF-1.4\n" + text), file_(new DPDFFileStream()) {
    VFile source;
    std::u16string path;
    for (char c : temp_.Path().string()) path.push_back(static_cast<char16_t>(c));
    source.SetPath(path.c_str());
    attach_ = file_->Attach(&source);
    parser_.Init(nullptr, nullptr);
  }
  // The parser goes first, while the file stream it has read from is still held; temp_ follows
  // after this body.
  ~ParsedText() {
    parser_.Destroy();
    file_->Release();
  }
  // With keep set, "12 0 R" stays three separate tokens; with the default 0 it becomes one
  // reference. The caller has to look at the object as well as the result, since kOk can come with
  // an empty object.
  QRESULT Read(int32_t position, ObjectRef* out, uint8_t keep = 0, uint8_t unresolved = 1) {
    return parser_.ReadObject(position, file_, out->Out(), keep, unresolved, nullptr, 0, 0, 0, 0);
  }
  DPDFFileStream* File() { return file_; }
  QRESULT attach_;

 private:
  pdftest::TempFile temp_;
  DPDFFileStream* file_;
  DPDFParser parser_;
};

// Whatever is not a literal string is cast to a hexadecimal one, so callers must check the type
// first. The length is taken from the object, not from a terminator, so zero bytes would survive.
std::string StringOf(const ObjectRef& object) {
  if (object.Type() == kTypeLiteralString) {
    auto* s = static_cast<DLiteralString*>(object.Get());
    return std::string(reinterpret_cast<const char*>(s->GetBytes()), s->GetLength());
  }
  auto* s = static_cast<DHexadecimalString*>(object.Get());
  return std::string(reinterpret_cast<const char*>(s->GetBytes()), s->GetLength());
}

// An octal escape takes up to three digits and stops at the first other character: \053 and \53
// both give 0x2B, and \5b gives 0x05 followed by b. Balanced inner parentheses belong to the
// string, an odd last hex digit is filled up with zero (<414> gives 41 40), and the end of the
// file closes an open literal string. The expected "a\x05" "b" is split because C++ would
// otherwise read \x05b as one escape.
TEST(DPDFParserTest, StringsDecodeTheirEscapes) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"(a\\053b)", "a+b"},     {"(a\\53)", "a\x2B"},  {"(a\\5)", "a\x05"},
      {"(a\\5b)", "a\x05" "b"}, {"(a(b)c)", "a(b)c"},   {"(a\\)b)", "a)b"},
      {"(x\\ny\\t)", "x\ny\t"},  {"<41 42>", "\x41\x04\x20"}, {"<414>", "\x41\x40"},
      {"<>", ""},               {"(unterminated", "unterminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedText parsed(c.text);
    ObjectRef object;
    ASSERT_EQ(parsed.Read(kStart, &object), kOk);
    ASSERT_TRUE(object.Type() == kTypeLiteralString || object.Type() == kTypeHexadecimalString);
    EXPECT_EQ(StringOf(object), c.bytes);
  }
}

TEST(DPDFParserTest, ReferencesNeedTwoNumbersAndAStandaloneR) {
  // Offsets in the text: "1 0 RG" starts at 0, "12 0 R" at 7 and its R stands at 12.
  ParsedText parsed("1 0 RG 12 0 R");
  ObjectRef first;
  ASSERT_EQ(parsed.Read(kStart, &first), kOk);
  EXPECT_EQ(first.Type(), kTypeNumber) << "RG is an operator, not a reference";
  ObjectRef reference;
  ASSERT_EQ(parsed.Read(kStart + 7, &reference), kOk);
  ASSERT_EQ(reference.Type(), kTypeIndirectReference);
  EXPECT_EQ(static_cast<DIndirectReference*>(reference.Get())->GetObjectNumber(), 12);
  // The end offset names the last byte of the object, here the R itself, not the byte after it.
  int32_t end = 0;
  reference->GetEndOffset(&end);
  EXPECT_EQ(end, kStart + 12);
  ObjectRef kept;
  ASSERT_EQ(parsed.Read(kStart + 7, &kept, 1), kOk);
  EXPECT_EQ(kept.Type(), kTypeNumber) << "content keeps the three tokens apart";
}

TEST(DPDFParserTest, NumbersNamesKeywordsAndBooleans) {
  // Offsets in the text: + at 0, -5 at 1, a space at 3, /Type at 4, /Page at 9, /A#20B at 15,
  // truex at 22, BT at 32.
  ParsedText parsed("+-5 /Type/Page /A#20B truex -.5 BT");
  ObjectRef object;
  ASSERT_EQ(parsed.Read(kStart, &object), kOk);
  // A sign counts only at the front of a number, so the second sign ends the first number and
  // begins the next.
  EXPECT_STREQ(static_cast<DNumber*>(object.Get())->GetText(), "+");
  ASSERT_EQ(parsed.Read(kStart + 1, &object), kOk);
  EXPECT_STREQ(static_cast<DNumber*>(object.Get())->GetText(), "-5");
  ASSERT_EQ(parsed.Read(kStart + 4, &object), kOk);
  EXPECT_STREQ(static_cast<DName*>(object.Get())->GetText(), "/Type");
  ASSERT_EQ(parsed.Read(kStart + 9, &object), kOk);
  EXPECT_STREQ(static_cast<DName*>(object.Get())->GetText(), "/Page");
  ASSERT_EQ(parsed.Read(kStart + 15, &object), kOk);
  // Names keep their slash and their # escapes as written, so a comparison must use the raw
  // spelling.
  EXPECT_STREQ(static_cast<DName*>(object.Get())->GetText(), "/A#20B");
  ASSERT_EQ(parsed.Read(kStart + 22, &object), kOk);
  ASSERT_EQ(object.Type(), kTypeBoolean);
  EXPECT_EQ(static_cast<DBoolean*>(object.Get())->GetValue(), 1);
  int32_t end = 0;
  object->GetEndOffset(&end);
  EXPECT_EQ(end, kStart + 25) << "the x is left for the next token";
  ASSERT_EQ(parsed.Read(kStart + 32, &object), kOk);
  EXPECT_STREQ(static_cast<DKeyWord*>(object.Get())->GetText(), "BT");
  ObjectRef nothing;
  EXPECT_EQ(parsed.Read(kStart + 3, &nothing), kOk);
  EXPECT_FALSE(nothing) << "white space begins no object";
}

// Integers drop the fraction towards zero, so -5.9 gives -5. Larger values wrap to 32 bits:
// 4294967297 is 2^32 + 1 and gives 1 with kOk. A minus sign makes GetUInt fail while GetInt and
// GetFloat still work.
TEST(DPDFParserTest, NumberConversions) {
  struct Case {
    const char* text;
    QRESULT uint_result;
    uint32_t uint_value;
    int32_t int_value;
    float float_value;
  } cases[] = {
      {"-5.9", pdfErrSyntax, 0, -5, -5.9f}, {"+7", kOk, 7, 7, 7.0f},
      {"-5.25", pdfErrSyntax, 0, -5, -5.25f}, {"4294967297", kOk, 1, 1, 4294967297.0f},
      {".5", kOk, 0, 0, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DNumber number;
    ASSERT_EQ(number.SetText(c.text), kOk);
    uint32_t u = 0;
    int32_t i = 0;
    float f = 0;
    EXPECT_EQ(number.GetUInt(&u), c.uint_result);
    if (c.uint_result == kOk) {
      EXPECT_EQ(u, c.uint_value);
    }
    EXPECT_EQ(number.GetInt(&i), kOk);
    EXPECT_EQ(i, c.int_value);
    EXPECT_EQ(number.GetFloat(&f), kOk);
    EXPECT_FLOAT_EQ(f, c.float_value);
  }
}

// The two long keys share the slash, the 26 letters and the 0 and differ after that, so the lookup
// succeeds only because keys are cut before they are compared. The note before >> also has to be
// skipped as a comment.
TEST(DPDFParserTest, DictionariesFindTheFirstOfEqualKeysAndCutLongKeys) {
  ParsedText parsed(
      "<< /Type /First /Type /Second /ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 7 % note\n>>");
  ObjectRef object;
  ASSERT_EQ(parsed.Read(kStart, &object), kOk);
  ASSERT_EQ(object.Type(), kTypeDictionary);
  auto* dictionary = static_cast<DDictionary*>(object.Get());
  ObjectRef value;
  ASSERT_EQ(dictionary->Lookup("/Type", value.Out(), 0), kOk);
  EXPECT_STREQ(static_cast<DName*>(value.Get())->GetText(), "/First");
  int32_t number = 0;
  uint8_t found = 0;
  ASSERT_EQ(dictionary->GetInt("/ABCDEFGHIJKLMNOPQRSTUVWXYZ0XYZ", &number, &found), kOk);
  EXPECT_TRUE(found) << "keys agree in their first 27 characters";
  EXPECT_EQ(number, 7);
  // A missing key is not an error: Lookup returns kOk and leaves value empty, replacing the /First
  // it held. A key whose value has the wrong type does fail, as GetInt on a name shows.
  ASSERT_EQ(dictionary->Lookup("/Absent", value.Out(), 0), kOk);
  EXPECT_FALSE(value);
  EXPECT_EQ(dictionary->GetInt("/Type", &number, &found), pdfErrSyntax);
}

TEST(DPDFParserTest, BrokenContainersAreRefused) {
  struct Case {
    const char* text;
    QRESULT result;
  } cases[] = {
      {"<< /Key >>", pdfErrSyntax},
      {"<< 1 2 >>", pdfErrSyntax},
      {"[ 1 2", pdfErrSyntax},
      {"[ 1 ) ]", pdfErrSyntax},
      {"nul", pdfErrSyntax},
      {"trailer", pdfErrSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedText parsed(c.text);
    ObjectRef object;
    QRESULT result = parsed.Read(kStart, &object);
    // A dictionary may be handed out with kOk before its body is found to be broken. Asking for
    // its end offset must then bring out the error, so either step may report it.
    if (result == kOk && object.Type() == kTypeDictionary) {
      int32_t end = 0;
      result = object->GetEndOffset(&end);
    }
    EXPECT_EQ(result, c.result);
  }
}

// Each bracket opens another level of nesting, so the depth has to be bounded: 1000 levels end in
// a syntax error, while 50 must still parse. The limit lies somewhere between the two.
TEST(DPDFParserTest, DeepNestingIsRefusedNotOverflowed) {
  ParsedText parsed(std::string(1000, '[') + std::string(1000, ']'));
  ObjectRef object;
  EXPECT_EQ(parsed.Read(kStart, &object), pdfErrSyntax);
  ParsedText shallow(std::string(50, '[') + std::string(50, ']'));
  ASSERT_EQ(shallow.Read(kStart, &object), kOk);
  EXPECT_EQ(object.Type(), kTypeArray);
}

TEST(DPDFParserTest, KeptArraysResolveNothingAndCountTheirItems) {
  ParsedText parsed("[ 1 0 R (s) /N ]");
  ObjectRef object;
  ASSERT_EQ(parsed.Read(kStart, &object, 1), kOk);
  auto* array = static_cast<DArray*>(object.Get());
  // Valid indexes run from 0 to 4, so 5 is the first one refused, and (s) sits at index 3 after
  // the three tokens of the unresolved reference.
  EXPECT_EQ(array->GetCount(), 5) << "1, 0, R, (s), /N";
  ObjectRef item;
  EXPECT_EQ(array->GetItem(5, item.Out()), generalErrIndexOutOfRange);
  ASSERT_EQ(array->GetItem(3, item.Out()), kOk);
  EXPECT_EQ(item.Type(), kTypeLiteralString);
}

// GetObject hands out a new object with two references, the caller's and the pool's. After the
// caller's Release only the pool's is left, which marks the object as free, and the next request
// for the same type gets the same pointer back.
TEST(DPDFParserTest, PoolRecyclesReleasedObjects) {
  DPDFParser parser;
  ASSERT_EQ(parser.Init(nullptr, nullptr), kOk);
  IObject* first = nullptr;
  ASSERT_EQ(parser.GetObject(kTypeNumber, &first), kOk);
  EXPECT_EQ(first->GetRefCount(), 2) << "the pool holds one reference";
  first->Release();
  IObject* second = nullptr;
  ASSERT_EQ(parser.GetObject(kTypeNumber, &second), kOk);
  EXPECT_EQ(second, first);
  // More live objects than slots still work, outside the pool.
  std::vector<IObject*> held;
  // None of these is released inside the loop, so no slot becomes free again and the last requests
  // must be met without one. The caller's references are all given back before Destroy.
  for (int i = 0; i < DPDFParser::kPoolSize + 10; ++i) {
    IObject* object = nullptr;
    ASSERT_EQ(parser.GetObject(kTypeName, &object), kOk);
    held.push_back(object);
  }
  for (IObject* object : held) object->Release();
  second->Release();
  parser.Destroy();
}

}  // namespace
