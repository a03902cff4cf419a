// Copy and paste through plain-text clipboard files on the editable scripted model: document
// order whatever the selection's order, hidden text left out, the text-cleaning rule, pieces of
// 511 units, several pairs pasted into, one user action.
#include <gtest/gtest.h>

#include <fstream>

#include "common/GeneralErrors.h"
#include "word/model/tests/EditableModel.h"

namespace word {
namespace testsupport {
namespace {

// Runs copy and paste on a model filled from a given text, with real files standing for the
// clipboard. A test sets hidden ranges before it calls Load, then makes files with Clipboard,
// which writes the initial bytes through the host and only then opens the path as a VFile. The
// fixture owns those files, so the returned pointers last as long as it does. Copied flushes the
// file before asking for its size, then reads it from the start and joins byte pairs, low byte
// first.
struct ClipFixture {
  explicit ClipFixture(const std::u16string& text) : f(text, "clip") {}
  void Load() { ASSERT_EQ(kOk, model.Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0)); }
  // A clipboard file in the fixture's folder, opened for writing.
  VFile* Clipboard(const char* name, const std::vector<uint8_t>& bytes = {}) {
    const auto path = f.folder.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files.emplace_back(new VFile());
    VFile* file = files.back().get();
    file->SetPath(host::DevicePath(path.string()).c_str());
    EXPECT_EQ(kOk, file->Open(2));
    return file;
  }
  std::u16string Copied(VFile* file) {
    file->FlushBuffer();
    uint32_t size = 0;
    file->GetSize(&size);
    std::vector<uint8_t> bytes(size);
    file->SeekTo(0);
    uint32_t got = 0;
    if (size != 0) file->Read(size, bytes.data(), &got);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
  }
  QRESULT Copy(VFile* file, uint32_t format = kClipboardText) {
    const DClipboardFile output{format, file};
    DCopyOutputs outputs{&output, 1};
    return model.CopySelection(&outputs);
  }
  ModelFixture f;
  EditableModel model;
  std::vector<std::unique_ptr<VFile>> files;
};

// Low byte first, the order in which Copied joins them again.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// The pair 0 to 9 covers "One two t" and loses the hidden "two ", leaving "One t"; it comes out
// first although it was selected second. The result is 14 units where the file held 22, so a copy
// must also cut off the old contents.
TEST(Clipboard, CopiesComeOutInDocumentOrderWithoutHiddenText) {
  ClipFixture t(u"One two three\rfour five\r");
  t.model.hidden = {{4, 8}};  // "two "
  t.Load();
  VFile* file = t.Clipboard("copy.txt", Utf16Bytes(u"old clipboard contents"));
  // A caret copies nothing and leaves the file alone.
  Select(&t.model, {{3, 3}});
  ASSERT_EQ(kOk, t.Copy(file));
  EXPECT_EQ(t.Copied(file), u"old clipboard contents");
  // Two pairs selected from the end towards the start.
  Select(&t.model, {{23, 14}, {9, 0}});
  ASSERT_EQ(kOk, t.Copy(file));
  EXPECT_EQ(t.Copied(file), u"One t" u"four five");
  Select(&t.model, {{0, 24}});
  ASSERT_EQ(kOk, t.Copy(file));
  EXPECT_EQ(t.Copied(file), u"One three\rfour five\r");
  // Unknown formats leave their file empty.
  ASSERT_EQ(kOk, t.Copy(file, 9));
  EXPECT_EQ(t.Copied(file), u"");
}

// Codes 11, 7, 12 and U+2029 become paragraph marks and code 1 an underscore, while tab and code
// 30 stay. Each unit gives exactly one unit.
TEST(Clipboard, CopiedTextIsCleaned) {
  // The literal is split after some escapes because a hex escape takes in every hex digit that
  // follows: \x07 directly before d would be read as \x07d.
  ClipFixture t(u"a\tb\vc\x07" u"d\x01" u"e\x0c" u"f\x2029g\x1e" u"h\r");
  t.Load();
  VFile* file = t.Clipboard("clean.txt");
  Select(&t.model, {{0, 17}});
  ASSERT_EQ(kOk, t.Copy(file));
  EXPECT_EQ(t.Copied(file), u"a\tb\rc\rd_e\rf\rg\x1eh\r");
}

TEST(Clipboard, PastedTextReplacesTheSelectionInOneUserAction) {
  ClipFixture t(u"Hello world\r");
  t.Load();
  VFile* file = t.Clipboard("paste.txt", Utf16Bytes(u"big\x01 wide"));
  Select(&t.model, {{6, 11}});
  ASSERT_EQ(kOk, t.model.Paste(DClipboardFile{kClipboardText, file}));
  EXPECT_EQ(t.model.Text(), u"Hello big_ wide\r");
  // The 9 pasted units start at 6, so the caret ends at 15.
  EXPECT_EQ(t.model.Selection(), (std::vector<std::pair<uint32_t, uint32_t>>{{15, 15}}));
  EXPECT_FALSE(t.model.IsEditOpen());
  // An empty file and unknown formats do nothing.
  VFile* empty = t.Clipboard("empty.txt");
  ASSERT_EQ(kOk, t.model.Paste(DClipboardFile{kClipboardText, empty}));
  ASSERT_EQ(kOk, t.model.Paste(DClipboardFile{5, file}));
  EXPECT_EQ(t.model.Text(), u"Hello big_ wide\r");
  // A known format without a file is an error, unlike an unknown format, which is ignored.
  EXPECT_EQ(generalErrInvalidParameter, t.model.Paste(DClipboardFile{kClipboardText, nullptr}));
}

// The 511 letters take 1022 bytes and fill the first piece; the single byte left over becomes a
// unit of its own in the second. The caret ends at 1 + 511 + 1 = 513.
TEST(Clipboard, AFileOf1023BytesIsPastedInTwoPiecesInOrder) {
  ClipFixture t(u"[]\r");
  t.Load();
  std::u16string text;
  for (int i = 0; i < 511; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
  std::vector<uint8_t> bytes = Utf16Bytes(text);
  bytes.push_back('Z');  // the 1023rd byte: one unit of its own
  VFile* file = t.Clipboard("odd.txt", bytes);
  Select(&t.model, {{1, 1}});
  // Loading may already have counted replacements, so only the difference is checked.
  const uint32_t replacements = t.model.replacements;
  ASSERT_EQ(kOk, t.model.Paste(DClipboardFile{kClipboardText, file}));
  EXPECT_EQ(t.model.Text(), u"[" + text + u"Z]\r");
  EXPECT_EQ(2u, t.model.replacements - replacements);
  EXPECT_EQ(t.model.Selection(), (std::vector<std::pair<uint32_t, uint32_t>>{{513, 513}}));
}

// Both pairs lose their text, but only the one at 0 receives "XY", whichever was selected first.
TEST(Clipboard, PastingIntoTwoPairsFillsTheLowerOne) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    ClipFixture t(u"aaa bbb ccc\r");
    t.Load();
    VFile* file = t.Clipboard("two.txt", Utf16Bytes(u"XY"));
    if (reversed) {
      Select(&t.model, {{8, 11}, {0, 3}});
    } else {
      Select(&t.model, {{0, 3}, {8, 11}});
    }
    ASSERT_EQ(kOk, t.model.Paste(DClipboardFile{kClipboardText, file}));
    EXPECT_EQ(t.model.Text(), u"XY bbb \r");
    EXPECT_EQ(t.model.Selection(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}}));
  }
}

// Nothing flushes or rewinds the file between the two calls, so Paste must find what Copy wrote
// without help.
TEST(Clipboard, CopyThenPasteElsewhere) {
  ClipFixture t(u"alpha beta\rgamma\r");
  t.Load();
  VFile* file = t.Clipboard("round.txt");
  Select(&t.model, {{0, 6}});
  ASSERT_EQ(kOk, t.Copy(file));
  Select(&t.model, {{11, 11}});
  ASSERT_EQ(kOk, t.model.Paste(DClipboardFile{kClipboardText, file}));
  EXPECT_EQ(t.model.Text(), u"alpha beta\ralpha gamma\r");
}

}  // namespace
}  // namespace testsupport
}  // namespace word
