// CMaps: tokens, code-space widths, the mapping sections and their order, the collection
// name, the predefined CMaps of a resource index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "pdf/reader/DPDFCMap.h"
#include "pdf/reader/DPDFCMapFactory.h"
#include "pdf/reader/DPDFCMapTokenizer.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/CMapFolderFactory.h"

namespace {

// A read-only stream over a string; the end of the data reads as vfileErrEOF.
class TextStream : public IQrnStream {
 public:
  explicit TextStream(std::string text) : text_(std::move(text)) {}
  uint32_t AddRef() override { return ++references_; }
  // The count is copied first, because the member is gone once the object has deleted itself.
  uint32_t Release() override {
    uint32_t count = --references_;
    if (count == 0) delete this;
    return count;
  }
  // Gives what is left, up to the count. With 10 bytes of text at position 8, a read of 4 returns
  // 2 bytes and kOk, and the next one returns 0 bytes and the end-of-data error. A read of 0 bytes
  // succeeds even at the end.
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    uint32_t n = position_ >= text_.size() ? 0 : std::min<uint32_t>(count, text_.size() - position_);
    std::memcpy(buffer, text_.data() + position_, n);
    position_ += n;
    *read = n;
    return n == 0 && count > 0 ? QRESULT{vfileErrEOF} : QRESULT{kOk};
  }
  QRESULT Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT Seek(int32_t offset, uint32_t origin) override {
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. The result
    // is not clamped; from a position beyond the end, Read reports end of data.
    position_ = static_cast<uint32_t>((origin == 0 ? 0 : origin == 1 ? position_ : text_.size()) + offset);
    return kOk;
  }
  QRESULT Tell(uint32_t* position) override {
    *position = position_;
    return kOk;
  }
  QRESULT GetSize(uint32_t* size) override {
    *size = static_cast<uint32_t>(text_.size());
    return kOk;
  }
  QRESULT SetSize(uint32_t) override { return generalErrNotImplemented; }

 private:
  std::string text_;
  uint32_t position_ = 0;
  // A new stream belongs to its creator, who has to release it once.
  uint32_t references_ = 1;
};

// Runs a CMap text through Init and Parse and keeps the map and the first error for the test. It
// owns one reference to the map and gives it back in the destructor, so it must not be copied.
struct Parsed {
  pdf::DPDFCMap* cmap = new pdf::DPDFCMap();
  QRESULT result = kOk;
  // With wrap set, the body needs just the sections under test; the usual prologue and endcmap are
  // put around it. Tests of missing keywords turn it off to pass the text as it is.
  explicit Parsed(const std::string& body, bool wrap = true) {
    auto* stream = new TextStream(wrap ? "/CIDInit /ProcSet findresource begin 12 dict begin "
                                         "begincmap " + body + " endcmap end end"
                                       : body);
    result = cmap->Init(stream, 0, 0, nullptr);
    stream->Release();
    // Parsing makes sense only after a successful Init, whose error would otherwise be
    // overwritten.
    if (result == kOk) result = cmap->Parse();
  }
  ~Parsed() { cmap->Release(); }
  uint32_t Lookup(uint32_t code) {
    // The start value differs from the 0 that an unmapped code gives, so a lookup that writes
    // nothing is noticed.
    uint32_t value = 0xFFFF;
    EXPECT_EQ(cmap->LookupCode(code, &value), kOk);
    return value;
  }
};

// A code space range, the bytes to decode in it, and the expected result with the number of bytes
// consumed, which is 0 when no code matches.
struct CodeLengthCase {
  const char* codespace;
  std::vector<uint8_t> bytes;
  QRESULT result;
  uint32_t length;
};

TEST(DPDFCMapTest, CodeLengthsComeFromTheBoundValues) {
  const CodeLengthCase cases[] = {
      {"<00> <FF>", {0x41, 0x42}, kOk, 1},
      {"<0000> <FFFF>", {0x41, 0x42}, kOk, 2},
      // Written with four digits, the bounds 0x0000 and 0x00FF are one-byte codes.
      {"<0000> <00FF>", {0x41, 0x42}, kOk, 1},
      {"<8140> <9FFC>", {0x81, 0x40}, kOk, 2},
      {"<8140> <9FFC>", {0x9F, 0xFC}, kOk, 2},
      {"<8140> <9FFC>", {0xA0, 0x40}, generalErrItemNotFound, 0},
      {"<8140> <9FFC>", {0x81, 0x3F}, generalErrItemNotFound, 0},
      // Bounds of 0 do not stall decoding: a one-byte range of the code 0.
      {"<00> <00>", {0x00, 0x01}, kOk, 1},
  };
  for (const auto& c : cases) {
    // Several cases share a code space, but a failure without this trace would not name any.
    SCOPED_TRACE(c.codespace);
    Parsed parsed(std::string("1 begincodespacerange ") + c.codespace + " endcodespacerange");
    ASSERT_EQ(parsed.result, kOk);
    uint32_t position = 0;
    uint32_t value = 0;
    EXPECT_EQ(parsed.cmap->Decode(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                  &position, &value),
              c.result);
    // The position moves by the length of the code found. For 0xA040, above the upper bound
    // 0x9FFC, and 0x813F, just below 0x8140, it must stay at 0.
    EXPECT_EQ(position, c.length);
  }
}

TEST(DPDFCMapTest, MappingSectionsAndTheirOrder) {
  Parsed parsed(
      "1 begincodespacerange <00> <FF> endcodespacerange "
      "2 beginbfchar <01> <0041> <02> <00660069> endbfchar "
      "1 beginbfrange <20> <7E> <0020> endbfrange "
      "1 begincidrange <30> <31> 1000 endcidrange "
      "1 beginbfrange <80> <82> [<0061> <0062> <0063>] endbfrange");
  ASSERT_EQ(parsed.result, kOk);
  EXPECT_EQ(parsed.Lookup(0x01), 0x41u);
  EXPECT_EQ(parsed.Lookup(0x02), 0xFB01u);  // the pair f, i is the ligature
  EXPECT_EQ(parsed.Lookup(0x20), 0x20u);
  EXPECT_EQ(parsed.Lookup(0x7E), 0x7Eu);
  // Code 0x31 lies in both <20> to <7E> and <30> to <31>. The second gives 1000 + 1, the first
  // would give 0x31.
  EXPECT_EQ(parsed.Lookup(0x31), 1001u);  // the cid range wins over the bf range
  EXPECT_EQ(parsed.Lookup(0x81), 0x62u);  // values listed one by one
  // The code is inside the code space but in none of the sections: the lookup still succeeds, with
  // the value 0.
  EXPECT_EQ(parsed.Lookup(0x90), 0u);
  // Decoding goes through the code space: one-byte codes, each code's value.
  const uint8_t bytes[] = {0x01, 0x31};
  // Decode advances this position itself. The first call leaves it at 1, so the second one reads
  // 0x31.
  uint32_t position = 0;
  uint32_t value = 0;
  ASSERT_EQ(parsed.cmap->Decode(bytes, 2, &position, &value), kOk);
  EXPECT_EQ(value, 0x41u);
  ASSERT_EQ(parsed.cmap->Decode(bytes, 2, &position, &value), kOk);
  EXPECT_EQ(value, 1001u);
}

TEST(DPDFCMapTest, CollectionNameAndEndOfData) {
  Parsed parsed("/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> def");
  ASSERT_EQ(parsed.result, kOk);
  VString name;
  ASSERT_EQ(parsed.cmap->GetCollectionName(&name), kOk);
  // The name is the registry and the ordering joined by a hyphen; the supplement is not part of
  // it.
  EXPECT_STREQ(name.GetNarrow(), "Adobe-GB1");
  // Without "endcmap" the parse ends with the stream's end-of-data error.
  Parsed cut("begincmap 1 beginbfchar <01> <0041> endbfchar", false);
  EXPECT_EQ(cut.result, vfileErrEOF);
  // Without begincmap the search for it runs to the end of the data and ends with the same error.
  Parsed none("no cmap here", false);
  EXPECT_EQ(none.result, vfileErrEOF);
}

TEST(DPDFCMapTest, LongTokensAreCutNotOverrun) {
  std::string long_name(500, 'x');
  Parsed parsed("/" + long_name + " 1 begincodespacerange <00> <FF> endcodespacerange");
  EXPECT_EQ(parsed.result, kOk);
  // The range behind the 500-character name is still found, so cutting the token does not upset
  // the tokens that follow it.
  EXPECT_EQ(parsed.cmap->GetCodeSpaceCount(), 1u);
}

TEST(DPDFCMapTest, NumbersAndTexts) {
  uint32_t value = 0;
  pdf::DPDFCMapTokenizer::ParseNumber("<0102030405>", &value);
  EXPECT_EQ(value, 0x02030405u);  // only the last four bytes count
  // A single hex digit makes no whole byte. The variable still holds the previous number, so the 0
  // must have been written by this call.
  pdf::DPDFCMapTokenizer::ParseNumber("<F>", &value);
  EXPECT_EQ(value, 0u);
  // A negative number is stored in the unsigned variable as its two's complement, which the cast
  // below turns back into -12.
  pdf::DPDFCMapTokenizer::ParseNumber("-12", &value);
  EXPECT_EQ(static_cast<int32_t>(value), -12);
  VString text;
  ASSERT_EQ(pdf::DPDFCMapTokenizer::ParseText("(Adobe)", &text), kOk);
  EXPECT_STREQ(text.GetNarrow(), "Adobe");
  // The same function takes a name as well as a string, and strips the slash or the parentheses.
  ASSERT_EQ(pdf::DPDFCMapTokenizer::ParseText("/Japan1", &text), kOk);
  EXPECT_STREQ(text.GetNarrow(), "Japan1");
}

// A factory whose one resource is an index of two CMaps in a string.
class StringFactory : public pdf::DPDFCMapFactory {
 public:
  explicit StringFactory(std::string resource) : resource_(std::move(resource)) {}
  // A resource that is absent is reported as success with a null stream. The request is counted
  // either way, which lets the tests see how often the factory asks. A stream handed out carries
  // one reference for the caller.
  QRESULT OpenResource(uint32_t index, IQrnStream** stream, int32_t) override {
    ++opened;
    *stream = index == 0 && !resource_.empty() ? new TextStream(resource_) : nullptr;
    return kOk;
  }
  int opened = 0;

 private:
  std::string resource_;
};

TEST(DPDFCMapFactoryTest, PredefinedCMapsFromTheIndexAreCached) {
  std::string first = "begincmap 1 begincodespacerange <00> <FF> endcodespacerange "
                      "1 beginbfchar <41> <0042> endbfchar endcmap";
  std::string second = "begincmap 1 begincodespacerange <00> <FF> endcodespacerange endcmap";
  std::string index_head = "beginmetacmap ";
  // The offset counts from the start of the whole resource, not from the end of the index.
  auto entry = [](const char* name, size_t offset, size_t length) {
    return std::string("begincmapinfo /CMapName /") + name + " /CMapOffset " +
           std::to_string(offset) + " /CMapLength " + std::to_string(length) + " endcmapinfo ";
  };
  // Fixed-width padding keeps the offsets computed before the index is complete right.
  std::string index = index_head + entry("One-H", 1000, first.size()) +
                      entry("Two-H", 1000 + first.size(), second.size()) + "endmetacmap ";
  // Pads the index with spaces so that the first CMap really starts at 1000 and the second right
  // behind it. The index has to be shorter than 1000 characters, since resize would cut a longer
  // one.
  index.resize(1000, ' ');
  auto* factory = new StringFactory(index + first + second + " %%EOMetaFile");
  VString name;
  name.SetNarrow("One-H", kVStringNotSet, kVStringWindows1252);
  pdf::DPDFCMap* a = nullptr;
  ASSERT_EQ(factory->GetPredefinedCMap(name, &a), kOk);
  uint32_t value = 0;
  a->LookupCode(0x41, &value);
  EXPECT_EQ(value, 0x42u);
  pdf::DPDFCMap* again = nullptr;
  ASSERT_EQ(factory->GetPredefinedCMap(name, &again), kOk);
  // The second request gets the same object and a reference of its own, which is why both pointers
  // are released at the end.
  EXPECT_EQ(a, again);
  EXPECT_EQ(factory->opened, 2);  // resources 0 and 1, once
  // Names are compared with their case: one-H is not One-H, and the failed request leaves the
  // pointer null.
  name.SetNarrow("one-H", kVStringNotSet, kVStringWindows1252);
  pdf::DPDFCMap* missing = nullptr;
  EXPECT_EQ(factory->GetPredefinedCMap(name, &missing), pdfErrFontAlert2);
  EXPECT_EQ(missing, nullptr);
  a->Release();
  again->Release();
  factory->Release();
}

TEST(DPDFCMapFactoryTest, WithoutResourcesEveryRequestAsksAgain) {
  auto* factory = new StringFactory("");
  VString name;
  name.SetNarrow("Adobe-GB1-UCS2", kVStringNotSet, kVStringWindows1252);
  pdf::DPDFCMap* cmap = nullptr;
  EXPECT_EQ(factory->GetPredefinedCMap(name, &cmap), pdfErrFontAlert2);
  EXPECT_EQ(factory->GetPredefinedCMap(name, &cmap), pdfErrFontAlert2);
  // A request tries resources 0 and 1, so two requests make four. The absence of a resource is not
  // remembered.
  EXPECT_EQ(factory->opened, 4);
  factory->Release();
}

TEST(DPDFCMapFactoryTest, SystemCMapsThroughTheFolderFactory) {
  // The test depends on CMap files installed on the system and is skipped where they are missing.
  if (!std::filesystem::exists(pdftest::SystemCMapFolder() / "Adobe-Japan1" / "90ms-RKSJ-H")) {
    GTEST_SKIP() << "poppler-data's CMaps are not installed";
  }
  auto* factory = new pdftest::CMapFolderFactory(pdftest::SystemCMapFolder());
  VString name;
  name.SetNarrow("90ms-RKSJ-H", kVStringNotSet, kVStringWindows1252);
  pdf::DPDFCMap* encoding = nullptr;
  ASSERT_EQ(factory->GetPredefinedCMap(name, &encoding), kOk);
  VString collection;
  encoding->GetCollectionName(&collection);
  EXPECT_STREQ(collection.GetNarrow(), "Adobe-Japan1");
  // Makes Adobe-Japan1-UCS2, the name of the CMap that leads from the CIDs of this collection to
  // Unicode.
  collection.AppendNarrow("-UCS2", kVStringWindows1252);
  pdf::DPDFCMap* to_unicode = nullptr;
  ASSERT_EQ(factory->GetPredefinedCMap(collection, &to_unicode), kOk);
  // Shift-JIS 0x82A0 is HIRAGANA LETTER A.
  const uint8_t bytes[] = {0x82, 0xA0};
  uint32_t position = 0;
  uint32_t cid = 0;
  // First step: the two bytes form one code, and its value is a CID, not a character.
  ASSERT_EQ(encoding->Decode(bytes, 2, &position, &cid), kOk);
  EXPECT_EQ(position, 2u);
  uint32_t unicode = 0;
  // Second step: the CID serves as the code in the other map. LookupCode takes the number
  // directly, with no bytes to split.
  to_unicode->LookupCode(cid, &unicode);
  EXPECT_EQ(unicode, 0x3042u);
  encoding->Release();
  to_unicode->Release();
  factory->Release();
}

}  // namespace
