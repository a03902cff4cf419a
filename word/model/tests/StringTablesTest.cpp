// String tables and the list-object journal: the two forms, appends past the count, exact
// name comparison, the removal and undo of the only entry, the journal's bytes, kinds without a
// journal, and the font table's defaults and additions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/GeneralErrors.h"
#include "word/model/DSttbf.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/PlainTables.h"
#include "word/model/tests/StoreSession.h"
#include "word/model/tests/SyntheticDocument.h"

namespace word {
namespace testsupport {
namespace {

std::unique_ptr<VString> MakeText(const std::u16string& text) {
  std::unique_ptr<VString> v(new VString());
  v->SetWide(text.data(), static_cast<uint32_t>(text.size()), kVStringUtf16LE);
  return v;
}
// The temporary owner lives until the end of the full expression, so the string can be passed to a
// call but a reference kept beyond that statement would dangle.
#define Text(t) (*MakeText(t))

// Wraps one table in marker bytes, two before it and three after, so that it starts at offset 2 of
// the stream and ends short of the stream's end. The fc/lcb pair has to be filled in before the
// session is built, because the session is given the FIB in its constructor.
struct TableFixture {
  TempFolder folder{"sttb"};
  TestFib fib;
  std::unique_ptr<StoreSession> session;
  TableFixture(uint32_t kind, const std::vector<uint8_t>& bytes) {
    fib.fc[kind] = 2;
    fib.lcb[kind] = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> stream(2 + bytes.size() + 3, 0xEE);
    std::copy(bytes.begin(), bytes.end(), stream.begin() + 2);
    session.reset(new StoreSession(folder.path(), fib, stream));
  }
};

TEST(StringTableTest, HeadersOfBothForms) {
  // The leading 0xFF 0xFF selects the 16-bit form. Then come the count 2, two bytes of zero for
  // the extra data, and entries with two-byte lengths: 1 for "a", 2 for "bc".
  TableFixture wide(91, {0xFF, 0xFF, 2, 0, 0, 0, 1, 0, 'a', 0, 2, 0, 'b', 0, 'c', 0});
  DSttbf names;
  ASSERT_EQ(kOk, names.Load(&wide.session->context, 91));
  EXPECT_TRUE(names.IsWide());
  EXPECT_EQ(2u, names.GetCount());
  VString text;
  ASSERT_EQ(kOk, names.GetString(1, &text));
  EXPECT_TRUE(text.Equals(Text(u"bc"), 1));
  EXPECT_EQ(generalErrInvalidParameter, names.GetString(0, nullptr));
  // Without the 0xFF 0xFF the first word is the count itself, and each length and character takes
  // one byte. The last byte, 0xE9, becomes U+00E9 only through the Windows-1252 conversion below.
  TableFixture narrow(91, {2, 0, 0, 0, 1, 'x', 3, 'y', 'z', 0xE9});
  DSttbf small;
  ASSERT_EQ(kOk, small.Load(&narrow.session->context, 91));
  EXPECT_FALSE(small.IsWide());
  ASSERT_EQ(kOk, small.GetString(1, &text));
  EXPECT_EQ(kVStringWindows1252, text.GetKind());
  ASSERT_EQ(kOk, text.ConvertTo(kVStringUtf16LE));
  EXPECT_TRUE(text.Equals(Text(u"yz\u00E9"), 1));
}

TEST(StringTableTest, InsertingPastTheCountAppendsAndNamesCompareExactly) {
  TableFixture f(91, {0xFF, 0xFF, 1, 0, 0, 0, 1, 0, 'a', 0});
  DSttbf names;
  ASSERT_EQ(kOk, names.Load(&f.session->context, 91));
  // Position 40 is far past the single entry, so the string lands at index 1, directly after "a",
  // and no empty entries fill the distance.
  ASSERT_EQ(kOk, names.InsertString(40, Text(u"Zed"), 0));
  ASSERT_EQ(kOk, names.Flush());
  plain::StringTable expected;
  expected.entries = {plain::StringTable::WideEntry(u"a"), plain::StringTable::WideEntry(u"Zed")};
  EXPECT_EQ(expected.Bytes(), f.session->TableBytes(91));
  uint32_t index = 0;
  ASSERT_EQ(kOk, names.FindString(Text(u"Zed"), &index));
  EXPECT_EQ(1u, index);
  // A difference in case alone is a miss. This is a plain string table, yet a miss is reported
  // with the bookmark error code.
  EXPECT_EQ(modelErrNoBookmark, names.FindString(Text(u"zed"), &index));
  EXPECT_EQ(generalErrInvalidParameter, names.FindString(Text(u"a"), nullptr));
}

// The header takes 6 bytes and each entry 4, so keeping 10 table bytes behind the 2 marker bytes
// leaves "a" whole and nothing of "b".
TEST(StringTableTest, FindStringPassesReadFailuresUp) {
  TableFixture f(91, {0xFF, 0xFF, 2, 0, 0, 0, 1, 0, 'a', 0, 1, 0, 'b', 0});
  DSttbf names;
  ASSERT_EQ(kOk, names.Load(&f.session->context, 91));
  // The table's bytes vanish from under the store: the stream is cut after the first entry.
  ASSERT_EQ(kOk, f.session->stream->SetSize(2 + 10));
  uint32_t index = 0;
  // The search has to get past "a" and read the lost entry. That failure must stay distinct from
  // the not-found code, or a caller would take a damaged table for one without the name.
  QRESULT result = names.FindString(Text(u"b"), &index);
  EXPECT_NE(kOk, result);
  EXPECT_NE(modelErrNoBookmark, result);
}

TEST(StringTableTest, TheOnlyEntryRemovedAndUndoneGetsANewBodyOfItsForm) {
  TableFixture f(21, {0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 'o', 0, 'k', 0});
  DSttbfBkmk names;
  ASSERT_EQ(kOk, names.Load(&f.session->context, 21));
  f.session->SetObjects({&names});
  ASSERT_EQ(kOk, f.session->BeginChange(1));
  ASSERT_EQ(kOk, names.RemoveString(0, 1));
  ASSERT_EQ(kOk, names.Reset());
  ASSERT_EQ(kOk, f.session->EndChange());
  EXPECT_TRUE(f.session->change_message.flags & kChangeBookmarks);
  ASSERT_EQ(kOk, f.session->FlushAll());
  // Removing the last entry leaves a length of zero, not a six-byte header with a count of 0. Undo
  // therefore has no header to extend and must write one again in the 16-bit form.
  EXPECT_EQ(0u, f.session->fib.lcb[21]);
  // The journal: one group with one removal record in the 16-bit form at offset 6.
  f.session->FlushAllFiles();
  // The journal is read through the file system and not through the store, which is why the files
  // are flushed first.
  std::vector<uint8_t> journal = ReadHostFile(f.session->binding.SessionFile("1sttbfbkmk.qrn"));
  std::vector<uint8_t> expected;
  plain::PutWord(&expected, 0);
  plain::PutWord(&expected, 1);
  // The first 10 is the size of what follows it: four bytes of offset (6, just past the table
  // header) and six bytes of entry. The size and the leading 3 come again in reverse order at the
  // end, and the words around the record mirror each other in the same way.
  expected.insert(expected.end(), {3, 10, 0, 6, 0, 0, 0, 2, 0, 'o', 0, 'k', 0, 10, 0, 3});
  plain::PutWord(&expected, 1);
  plain::PutWord(&expected, 0);
  EXPECT_EQ(expected, journal);
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(kOk, f.session->FlushAll());
  std::vector<uint8_t> restored = {0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 'o', 0, 'k', 0};
  EXPECT_EQ(restored, f.session->TableBytes(21));
  ASSERT_EQ(kOk, f.session->Redo());
  ASSERT_EQ(kOk, f.session->FlushAll());
  EXPECT_EQ(0u, f.session->fib.lcb[21]);
}

// The insertion happens inside a change, but with no journal there is nothing to take back: Undo
// still returns kOk and the count stays 1.
TEST(StringTableTest, AKindWithoutAJournalNameNeverJournals) {
  TableFixture f(52, {0xFF, 0xFF, 0, 0, 0, 0});
  DSttbf captions;
  ASSERT_EQ(kOk, captions.Load(&f.session->context, 52));
  f.session->SetObjects({&captions});
  ASSERT_EQ(kOk, f.session->BeginChange(1));
  ASSERT_EQ(kOk, captions.InsertString(0, Text(u"x"), 1));
  ASSERT_EQ(kOk, f.session->EndChange());
  EXPECT_EQ(nullptr, captions.GetJournal());
  ASSERT_EQ(kOk, f.session->Undo());
  EXPECT_EQ(1u, captions.GetCount());
}

TEST(FontTableTest, ANewDocumentGetsFourFontsOfWeight190) {
  TempFolder folder("ffn");
  TestFib fib;
  StoreSession session(folder.path(), fib, std::vector<uint8_t>(5, 0xEE));
  DSttbfffn fonts;
  ASSERT_EQ(kOk, fonts.Init(&session.context));
  ASSERT_EQ(4u, fonts.GetCount());
  // The FIB names no font table here, so the new one is placed at the end of the 5-byte stream.
  EXPECT_EQ(5u, session.fib.fc[15]);
  const char16_t* const names[] = {u"Times New Roman", u"Symbol", u"Arial", u"Courier"};
  for (uint32_t i = 0; i < 4; ++i) {
    std::string bytes;
    ASSERT_EQ(kOk, fonts.ReadEntryBytes(i, &bytes));
    // 0xBE is 190, the low byte of the weight. The font added further down holds 0x90 0x01
    // instead, which is 0x0190 or 400.
    EXPECT_EQ(0xBE, static_cast<uint8_t>(bytes[2]));
    DFontFamily family;
    ASSERT_EQ(kOk, fonts.GetFontFamily(i, &family));
    EXPECT_TRUE(family.name.Equals(Text(names[i]), 1));
  }
  uint32_t index = 99;
  ASSERT_EQ(kOk, fonts.FindOrAddFont("Arial", &index));
  EXPECT_EQ(2u, index);
  ASSERT_EQ(kOk, fonts.FindOrAddFont("Unheard Of", &index));
  EXPECT_EQ(3u, index);  // Courier stands in
  EXPECT_EQ(4u, fonts.GetCount());
  ASSERT_EQ(kOk, fonts.FindOrAddFont("Wingdings", &index));
  EXPECT_EQ(4u, index);
  std::string added;
  ASSERT_EQ(kOk, fonts.ReadEntryBytes(4, &added));
  // The first byte counts the bytes after itself: 2 * 9 for the letters of Wingdings plus 41 makes
  // 59.
  EXPECT_EQ(2 * 9 + 41, static_cast<uint8_t>(added[0]));
  EXPECT_EQ(0x90, static_cast<uint8_t>(added[2]));
  EXPECT_EQ(0x01, static_cast<uint8_t>(added[3]));
  EXPECT_EQ(2, added[4]);
}

TEST(FontTableTest, WithoutCourierAnUnknownNameAddsCourierOnceAndLongNamesAreHandled) {
  plain::StringTable fonts;
  fonts.wide = false;
  fonts.entries = {FontRecord(u"Arial")};
  TableFixture f(15, fonts.Bytes());
  DSttbfffn table;
  ASSERT_EQ(kOk, table.Init(&f.session->context));
  uint32_t index = 0;
  // With no Courier to stand in, the first unknown name adds it at index 1. The second unknown
  // name finds it there, so the count stops at 2.
  ASSERT_EQ(kOk, table.FindOrAddFont("Nowhere", &index));
  EXPECT_EQ(1u, index);
  ASSERT_EQ(kOk, table.FindOrAddFont("Elsewhere", &index));
  EXPECT_EQ(1u, index);
  EXPECT_EQ(2u, table.GetCount());
  // A name longer than the record buffers of fixed size.
  std::string name(100, 'q');
  ASSERT_EQ(kOk, table.FindOrAddFont(name.c_str(), &index));
  EXPECT_EQ(1u, index);
  // In a record of its own this name would need a size of 2 * 200 + 41 = 441, more than the one
  // size byte can hold, while 100 letters give 241 and fit. Both names end at the Courier entry.
  std::string too_long(200, 'q');
  ASSERT_EQ(kOk, table.FindOrAddFont(too_long.c_str(), &index));
  EXPECT_EQ(1u, index);
}

}  // namespace
}  // namespace testsupport
}  // namespace word
