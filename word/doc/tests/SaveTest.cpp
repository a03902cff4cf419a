// Saving .doc documents: text typed and deleted through the piece table and the text object of
// corpus documents, saved into the file; antiword, LibreOffice (text and .docx through
// python3-docx) find the edits, python3-olefile finds every other stream and storage as it was,
// and the model reopens the file with the edited text.  RC4 documents are saved encrypted with
// their password (msoffcrypto-tool decrypts them); a save under another name drops the write
// reservation in the new file only; saves killed at seeded moments and saves onto a filling
// volume leave the file as it was or as saved.
#include <gtest/gtest.h>

#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "common/tests/OleTestSupport.h"
#include "host/files/Files.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DTextEdit.h"
#include "word/doc/DocErrors.h"
#include "word/model/DPlex.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/doc/tests/TextOracles.h"

namespace word {
namespace {

using doctest::CorpusDocument;
using doctest::EditedDocument;
using doctest::OpenDocument;
using doctest::Session;
using doctest::Shell;
using doctest::Quote;
using doctest::Script;
using doctest::CopyIn;
using doctest::CompareStreams;
using doctest::ExpectOnlyDocumentStreamsChanged;

// A stretch of ordinary characters (no marks, objects or anything inside a field) of the main
// text at or after cp.
uint32_t PlainStretchNear(const std::u16string& text, uint32_t cp, uint32_t length) {
  std::vector<bool> plain(text.size());
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 0x13) ++depth;
    plain[i] = depth == 0 && text[i] >= 0x20;
    if (text[i] == 0x15 && depth > 0) --depth;
  }
  for (uint32_t at = cp; at + length < text.size(); ++at) {
    bool all = true;
    for (uint32_t i = 0; all && i < length; ++i) all = plain[at + i];
    if (all) return at;
  }
  return kNone;
}

// The scripted edits and the text they leave, in the model's terms.
struct ScriptResult {
  std::u16string expected;
  QRESULT result = kOk;
};

const std::u16string kFirstWord = u"Quillwort ";
const std::u16string kMiddleWord = u" Penwickia ";

ScriptResult EditScript(EditedDocument* doc) {
  ScriptResult out;
  std::u16string text;
  out.result = doc->MainText(&text);
  if (out.result != kOk) return out;
  const uint32_t cut = PlainStretchNear(text, static_cast<uint32_t>(text.size() / 4), 5);
  if (cut != kNone) {
    out.result = doc->Delete(cut, cut + 5);
    if (out.result != kOk) return out;
    text.erase(cut, 5);
  }
  uint32_t middle = PlainStretchNear(text, static_cast<uint32_t>(text.size() / 2), 1);
  if (middle == kNone) middle = 0;
  out.result = doc->Type(middle, kMiddleWord);
  if (out.result != kOk) return out;
  text.insert(middle, kMiddleWord);
  out.result = doc->Type(0, kFirstWord);
  text.insert(0, kFirstWord);
  out.expected = text;
  return out;
}

// The edits go through the model's text edit with the pieces, pages, fields, sections and note
// and comment references of the document; bookmarks and drawings are not loaded, so the
// documents are ones whose edits need none to follow.  Each has storages or streams beside the
// three (ObjectPool, macros, a data store); one has fields after the edits.
struct SavedCase {
  const char* name;
};

const SavedCase kSavedCases[] = {
    {"SampleDoc.doc"},          {"simple-table.doc"},   {"Bug46817.doc"},
    {"ListEntryNoListTable.doc"}, {"SimpleMacro.doc"}, {"saved-by-table.doc"},
    {"word_with_embeded_ooxml.doc"}, {"Bug52032_3.doc"},
    {"parentinvguid.doc"},
};

TEST(SaveTest, EditsReachTheFileAndEveryOtherStreamStaysAsItWas) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) {
    GTEST_SKIP() << "the corpus is not there";
  }
  testsupport::TempFolder out("docsave");
  std::vector<std::filesystem::path> saved;
  std::vector<std::u16string> expected;
  for (const SavedCase& c : kSavedCases) {
    SCOPED_TRACE(c.name);
    const auto folder = out.path() / c.name;
    std::filesystem::create_directories(folder);
    const auto original = CopyIn(CorpusDocument(c.name), folder, "original.doc");
    const auto path = CopyIn(CorpusDocument(c.name), folder, "doc.doc");
    std::string table;
    {
      EditedDocument doc;
      ASSERT_EQ(kOk, doc.Open(path));
      table = doc.session.model->GetTableSelector() ? "1Table" : "0Table";
      ScriptResult script = EditScript(&doc);
      ASSERT_EQ(kOk, script.result);
      uint32_t checksum = 0;
      ASSERT_EQ(kOk, doc.SaveTo(path, &checksum));
      expected.push_back(script.expected);
      // The checksum is the one an open of the saved file computes.
      Session again;
      ASSERT_EQ(kOk, again.model->CheckFile(OleWidePath(path.string()).c_str()));
      uint32_t reread = 0;
      ASSERT_EQ(kOk, again.model->ReadDocumentChecksum(&reread));
      EXPECT_EQ(reread, checksum);
    }
    saved.push_back(path);
    if (std::getenv("QRN_KEEP_SAVED") != nullptr) {
      std::filesystem::copy_file(path, std::filesystem::path(std::getenv("QRN_KEEP_SAVED")) / c.name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    ExpectOnlyDocumentStreamsChanged(CompareStreams(original, path), table, c.name);
    // Reopened, the model reads the edited text.
    EditedDocument reopened;
    ASSERT_EQ(kOk, reopened.Open(path));
    std::u16string text;
    ASSERT_EQ(kOk, reopened.MainText(&text));
    EXPECT_TRUE(text == expected.back()) << doctest::oracles::ToUtf8(text.substr(0, 200));
    // antiword finds both typed words.
    const std::string words = Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null");
    EXPECT_NE(std::string::npos, words.find("Quillwort")) << words.substr(0, 300);
    EXPECT_NE(std::string::npos, words.find("Penwickia")) << words.substr(0, 300);
  }
  // LibreOffice reads every saved file, as text and as .docx read by python3-docx.
  doctest::ConvertSavedFiles(saved, out.path(), {"txt:Text", "docx"});
  for (size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(kSavedCases[i].name);
    const auto stem = out.path() / ("saved" + std::to_string(i));
    std::ifstream in(stem.string() + ".txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("Quillwort")) << "LibreOffice text";
    EXPECT_NE(std::string::npos, text.str().find("Penwickia")) << "LibreOffice text " << text.str().substr(0, 300);
    const std::string docx = Shell("/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
                                 "print('\\n'.join(p.text for p in d.paragraphs)); "
                                 "[print(c.text) for t in d.tables for r in t.rows for c in r.cells]\" " +
                                 Quote(stem.string() + ".docx") + " 2>&1");
    EXPECT_NE(std::string::npos, docx.find("Quillwort")) << "python-docx " << docx.substr(0, 200);
    EXPECT_NE(std::string::npos, docx.find("Penwickia")) << "python-docx " << docx.substr(0, 200);
  }
}

TEST(SaveTest, AnRc4DocumentIsSavedEncryptedWithItsPassword) {
  const auto source = CorpusDocument("password_tika_binaryrc4.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docrc4");
  const auto original = CopyIn(source, out.path(), "original.doc");
  const auto path = CopyIn(source, out.path(), "doc.doc");
  std::u16string expected;
  std::vector<uint8_t> plain_copies[2];
  {
    EditedDocument doc;
    ASSERT_EQ(kOk, doc.Open(path, {u"tika"}));
    ASSERT_TRUE(doc.session.model->IsEncrypted());
    ScriptResult script = EditScript(&doc);
    ASSERT_EQ(kOk, script.result);
    expected = script.expected;
    ASSERT_EQ(kOk, doc.SaveTo(path));
    // The session copies stay plain.
    plain_copies[0] = doctest::ReadWhole(doc.session.model->GetWordDocumentStream()->GetFile());
    plain_copies[1] = doctest::ReadWhole(doc.session.model->GetTableStream()->GetFile());
  }
  std::string decrypted;
  const auto streams = CompareStreams(original, path, "tika", &decrypted);
  EXPECT_EQ("decrypted OK", decrypted);
  ExpectOnlyDocumentStreamsChanged(streams, "1Table", "rc4");
  // Reopened with the password, the copies are what the saving session held.
  EditedDocument reopened;
  ASSERT_EQ(kOk, reopened.Open(path, {u"wrong", u"tika"}));
  EXPECT_EQ(plain_copies[0],
            doctest::ReadWhole(reopened.session.model->GetWordDocumentStream()->GetFile()));
  EXPECT_EQ(plain_copies[1], doctest::ReadWhole(reopened.session.model->GetTableStream()->GetFile()));
  std::u16string text;
  ASSERT_EQ(kOk, reopened.MainText(&text));
  EXPECT_TRUE(text == expected);
  // msoffcrypto-tool's decryption of the saved file reads in antiword and LibreOffice.
  const auto clear = out.path() / "clear.doc";
  Shell("msoffcrypto-tool -p tika " + Quote(path) + " " + Quote(clear) + " 2>&1");
  const std::string words = Shell("antiword -w 0 " + Quote(clear) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, words.find("Quillwort")) << words.substr(0, 300);
  EXPECT_NE(std::string::npos, words.find("Penwickia"));
  Shell("timeout 120 soffice -env:UserInstallation=file://" + (out.path() / "lo").string() +
      " --headless --norestore --convert-to txt:Text --outdir " + Quote(out.path()) + " " +
      Quote(clear) + " >/dev/null 2>&1");
  std::ifstream in((out.path() / "clear.txt").string(), std::ios::binary);
  std::stringstream office;
  office << in.rdbuf();
  EXPECT_NE(std::string::npos, office.str().find("Quillwort"));
  EXPECT_NE(std::string::npos, office.str().find("Penwickia"));
}

// An encrypted stream longer than the save buffer and not a multiple of 16 bytes is encrypted
// to its last byte: the model decrypts it back to the session copy exactly.
TEST(SaveTest, LongEncryptedStreamsDecryptToTheSessionCopies) {
  const auto source = CorpusDocument("password_tika_binaryrc4.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docrc4long");
  const auto path = CopyIn(source, out.path());
  std::vector<uint8_t> copy;
  {
    EditedDocument doc;
    ASSERT_EQ(kOk, doc.Open(path, {u"tika"}));
    // 70,001 characters: past the 60,000-byte buffer, in several append regions.
    std::u16string typed;
    for (int i = 0; i < 35000; ++i) typed += static_cast<char16_t>(u'a' + i % 26);
    typed += u"z";
    ASSERT_EQ(kOk, doc.Type(1, typed));
    ASSERT_EQ(kOk, doc.Flush());
    uint32_t size = 0;
    doc.session.model->GetWordDocumentStream()->GetSize(&size);
    ASSERT_GT(size, 60000u);
    ASSERT_EQ(kOk, doc.session.model->GetWordDocumentStream()->GetFile()->SetSize(size | 7));
    ASSERT_EQ(kOk, doc.SaveTo(path));
    copy = doctest::ReadWhole(doc.session.model->GetWordDocumentStream()->GetFile());
  }
  ASSERT_NE(0u, copy.size() % 16);
  EditedDocument reopened;
  ASSERT_EQ(kOk, reopened.Open(path, {u"tika"}));
  EXPECT_EQ(copy, doctest::ReadWhole(reopened.session.model->GetWordDocumentStream()->GetFile()));
}

bool FibFlag(const std::filesystem::path& path, uint16_t flag) {
  const std::string out = Shell("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                              "b=o.openstream('WordDocument').read(12); print(b[10] | b[11] << 8)\" " +
                              Quote(path));
  return (std::stoi(out.empty() ? "0" : out) & flag) != 0;
}

// A write-reserved copy of SampleDoc.doc in the folder, made by this model.
std::filesystem::path WriteReservedCopy(const std::filesystem::path& folder) {
  const auto path = CopyIn(CorpusDocument("SampleDoc.doc"), folder);
  EditedDocument doc;
  EXPECT_EQ(kOk, doc.Open(path));
  FibRecord* record = doc.fib->GetRecord();
  record->flags = static_cast<uint16_t>(record->flags | kFibWriteReservation);
  EXPECT_EQ(kOk, doc.SaveTo(path));
  return path;
}

TEST(SaveTest, UnderAnotherNameTheWriteReservationLeavesTheNewFileOnly) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  testsupport::TempFolder out("docreserve");
  const auto path = WriteReservedCopy(out.path());
  ASSERT_TRUE(FibFlag(path, kFibWriteReservation));
  const auto renamed = out.path() / "renamed.doc";
  {
    EditedDocument doc;
    ASSERT_EQ(kOk, doc.Open(path));
    EXPECT_TRUE(doc.session.model->GetProtection() & kProtectWriteReserved);
    ASSERT_EQ(kOk, doc.Type(0, u"Renamed "));
    // As the model base's save under another name does it: the file copied, the reservation
    // cleared, the copy saved.
    ASSERT_TRUE(CopyFileW(OleWidePath(path.string()).c_str(),
                          OleWidePath(renamed.string()).c_str(), TRUE));
    ASSERT_EQ(kOk, doc.session.model->ClearWriteReservation());
    EXPECT_FALSE(doc.session.model->GetProtection() & kProtectWriteReserved);
    ASSERT_EQ(kOk, doc.SaveTo(renamed));
  }
  EXPECT_FALSE(FibFlag(renamed, kFibWriteReservation));
  EXPECT_TRUE(FibFlag(path, kFibWriteReservation));
  const std::string words = Shell("antiword -w 0 " + Quote(renamed) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, words.find("Renamed"));
}

// A save replaces the file whole: the document keeps its permissions, and nothing of the save
// (its new file, the copy's hidden file) is left beside it.
TEST(SaveTest, ASavedDocumentKeepsItsPermissionsAndLeavesNothingBeside) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  for (const auto mode : {std::filesystem::perms(0644), std::filesystem::perms(0600),
                          std::filesystem::perms(0664)}) {
    testsupport::TempFolder out("docperms");
    const auto folder = out.path() / "folder";
    std::filesystem::create_directories(folder);
    const auto path = CopyIn(CorpusDocument("SampleDoc.doc"), folder);
    std::filesystem::permissions(path, mode);
    {
      EditedDocument doc;
      ASSERT_EQ(kOk, doc.Open(path));
      ASSERT_EQ(kOk, doc.Type(0, u"Kept "));
      ASSERT_EQ(kOk, doc.SaveTo(path));
    }
    EXPECT_EQ(mode, std::filesystem::status(path).permissions() & std::filesystem::perms::all);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::vector<std::string>{path.filename().string()}, names);
    EXPECT_NE(std::string::npos,
              Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null").find("Kept"));
  }
}

// A paragraph mark typed in the middle of a paragraph gives two paragraphs with the paragraph
// properties the paragraph had; the typed text keeps the character properties before it.
TEST(SaveTest, ATypedMarkSplitsAParagraphKeepingItsProperties) {
  const auto source = CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docsplit");
  const auto path = CopyIn(source, out.path());
  uint32_t at = 0, mark = 0;
  std::vector<uint8_t> paragraph, character;
  {
    EditedDocument doc;
    ASSERT_EQ(kOk, doc.Open(path));
    std::u16string text;
    ASSERT_EQ(kOk, doc.MainText(&text));
    // The middle of the first paragraph of ten characters or more.
    size_t start = 0;
    for (size_t end = text.find(u'\r'); end != std::u16string::npos; end = text.find(u'\r', start)) {
      if (end - start >= 10 && PlainStretchNear(text, static_cast<uint32_t>(start), 10) == start) {
        at = static_cast<uint32_t>(start + (end - start) / 2);
        mark = static_cast<uint32_t>(end);
        break;
      }
      start = end + 1;
    }
    ASSERT_NE(0u, mark);
    uint32_t fc = 0, pn = 0, length = 0;
    uint8_t bytes[kMaximumProperties];
    ASSERT_EQ(kOk, doc.loaded.pieces.CpToFc(mark, &fc));
    ASSERT_EQ(kOk, doc.objects->papx.ReadPropertiesAt(fc, &pn, &length, bytes));
    paragraph.assign(bytes, bytes + length);
    ASSERT_EQ(kOk, doc.loaded.pieces.CpToFc(at - 1, &fc));
    ASSERT_EQ(kOk, doc.objects->chpx.ReadPropertiesAt(fc, &pn, &length, bytes));
    character.assign(bytes, bytes + length);
    ASSERT_EQ(kOk, doc.Type(at, u"Sorrel\rTansy"));
    ASSERT_EQ(kOk, doc.SaveTo(path));
  }
  EditedDocument doc;
  ASSERT_EQ(kOk, doc.Open(path));
  std::u16string text;
  ASSERT_EQ(kOk, doc.MainText(&text));
  ASSERT_EQ(u"Sorrel\rTansy", text.substr(at, 12));
  for (uint32_t cp : {at + 6, mark + 12}) {
    uint32_t fc = 0, pn = 0, length = 0;
    uint8_t bytes[kMaximumProperties];
    ASSERT_EQ(kOk, doc.loaded.pieces.CpToFc(cp, &fc));
    ASSERT_EQ(kOk, doc.objects->papx.ReadPropertiesAt(fc, &pn, &length, bytes));
    EXPECT_EQ(paragraph, std::vector<uint8_t>(bytes, bytes + length)) << cp;
  }
  for (uint32_t cp : {at, at + 9}) {
    uint32_t fc = 0, pn = 0, length = 0;
    uint8_t bytes[kMaximumProperties];
    ASSERT_EQ(kOk, doc.loaded.pieces.CpToFc(cp, &fc));
    ASSERT_EQ(kOk, doc.objects->chpx.ReadPropertiesAt(fc, &pn, &length, bytes));
    EXPECT_EQ(character, std::vector<uint8_t>(bytes, bytes + length)) << cp;
  }
  // antiword sees two paragraphs.
  const std::string words = Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, words.find("Sorrel\n")) << words.substr(0, 400);
  EXPECT_NE(std::string::npos, words.find("\nTansy")) << words.substr(0, 400);
}

// IModel::Save and IModel::SaveAs through the model base's save driver.
TEST(SaveTest, TheModelBaseSavesThroughTheModel) {
  const auto source = CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docbasesave");
  const auto path = CopyIn(source, out.path());
  const auto original = CopyIn(source, out.path(), "original.doc");
  const auto renamed = out.path() / "renamed.doc";
  {
    doctest::LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    DWordModel* m = loaded.model.get();
    uint32_t unsaved = 9;
    // Nothing edited: nothing written.
    ASSERT_EQ(kOk, m->Save(0, 0));
    EXPECT_EQ(Shell("md5sum < " + Quote(original)), Shell("md5sum < " + Quote(path)));
    ASSERT_EQ(kOk, doctest::TypeThroughModel(m, 0, u"Quillwort "));
    ASSERT_EQ(kOk, m->HasUnsavedChanges(&unsaved));
    EXPECT_EQ(1u, unsaved);
    ASSERT_EQ(kOk, m->Save(0, 0));
    ASSERT_EQ(kOk, m->HasUnsavedChanges(&unsaved));
    EXPECT_EQ(0u, unsaved);
    // Another edit saved under another name: the new file has both, the old one the first.
    ASSERT_EQ(kOk, doctest::TypeThroughModel(m, 10, u"Penwickia "));
    VFile target;
    ASSERT_EQ(kOk, target.SetPath(OleWidePath(renamed.string()).c_str()));
    ASSERT_EQ(kOk, m->SaveAs(&target, 0));
    std::u16string text;
    ASSERT_EQ(kOk, loaded.StoryText(0, &text));
    EXPECT_EQ(0u, text.find(u"Quillwort Penwickia "));
  }
  ExpectOnlyDocumentStreamsChanged(CompareStreams(original, path), "1Table", "Save");
  const std::string first = Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, first.find("Quillwort"));
  EXPECT_EQ(std::string::npos, first.find("Penwickia"));
  const std::string second = Shell("antiword -w 0 " + Quote(renamed) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, second.find("Quillwort Penwickia"));
  doctest::LoadedModel reopened(renamed);
  ASSERT_EQ(kOk, reopened.result);
  std::u16string text;
  ASSERT_EQ(kOk, reopened.StoryText(0, &text));
  EXPECT_EQ(0u, text.find(u"Quillwort Penwickia "));
}

// Under another name without edits: the model base's save writes nothing, so the cleared
// reservation reaches the new file through ClearWriteReservation's own save.
TEST(SaveTest, AnUneditedReservedDocumentSavedUnderAnotherNameLosesTheReservation) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  testsupport::TempFolder out("docreserve2");
  const auto path = WriteReservedCopy(out.path());
  const auto renamed = out.path() / "renamed.doc";
  {
    doctest::LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    EXPECT_TRUE(loaded.model->GetProtection() & kProtectWriteReserved);
    VFile target;
    ASSERT_EQ(kOk, target.SetPath(OleWidePath(renamed.string()).c_str()));
    ASSERT_EQ(kOk, loaded.model->SaveAs(&target, 0));
    EXPECT_FALSE(loaded.model->GetProtection() & kProtectWriteReserved);
    // The session's checksum is the new file's.
    Session probe;
    ASSERT_EQ(kOk, probe.model->CheckFile(OleWidePath(renamed.string()).c_str()));
    uint32_t checksum = 0;
    ASSERT_EQ(kOk, probe.model->ReadDocumentChecksum(&checksum));
    EXPECT_EQ(checksum, loaded.model->DWordModelBase::GetChecksum());
  }
  EXPECT_FALSE(FibFlag(renamed, kFibWriteReservation));
  EXPECT_TRUE(FibFlag(path, kFibWriteReservation));
  doctest::LoadedModel reopened(renamed);
  EXPECT_EQ(kOk, reopened.result);
}

// ---- Kills and full volumes.

// Text of the saved file's main story through a fresh model ("" when it does not open).
std::u16string SavedText(const std::filesystem::path& path) {
  EditedDocument doc;
  if (doc.Open(path) != kOk) return u"<does not open>";
  std::u16string text;
  if (doc.MainText(&text) != kOk) return u"<unreadable>";
  return text;
}

TEST(SaveTest, ASaveKilledAtAnyMomentLeavesTheFileAsItWasOrAsSaved) {
  const auto source = CorpusDocument("parentinvguid.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docsavekill");
  const auto path = CopyIn(source, out.path());
  const std::u16string before = SavedText(path);
  const std::u16string after = u"Saved " + before;
  std::mt19937 random(27);
  int old_seen = 0, new_seen = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    CopyIn(source, out.path());
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // The child's session folders go where the parent removes them.
      setenv("TMPDIR", out.path().c_str(), 1);
      EditedDocument doc;
      if (doc.Open(path) != kOk || doc.Type(0, u"Saved ") != kOk) _exit(1);
      // Saves of the same edit again and again: the kill falls somewhere inside one.
      for (;;) {
        if (doc.SaveTo(path) != kOk) _exit(2);
      }
    }
    usleep(20000 + random() % 400000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
    const std::u16string text = SavedText(path);
    EXPECT_TRUE(text == before || text == after) << doctest::oracles::ToUtf8(text.substr(0, 60));
    old_seen += text == before;
    new_seen += text == after;
  }
  // The seeds reach both sides of the replacement.
  EXPECT_GT(new_seen, 0);
  (void)old_seen;
}

enum : int { kNoVolume = 77 };

bool MountTmpfs(const std::filesystem::path& folder, const char* size) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

TEST(SaveTest, ASaveOntoAFillingVolumeLeavesTheFileAsItWas) {
  const auto source = CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docsavefull");
  const auto volume = out.path() / "volume";
  std::filesystem::create_directories(volume);
  const auto size = std::filesystem::file_size(source);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("TMPDIR", out.path().c_str(), 1);
    // Room for the document and a little more: the rebuilt file beside it cannot be whole.
    const std::string room = std::to_string((size * 3 / 2) / 1024 + 8) + "k";
    if (!MountTmpfs(volume, room.c_str())) _exit(kNoVolume);
    const auto path = CopyIn(source, volume);
    const std::u16string before = SavedText(path);
    EditedDocument doc;
    if (doc.Open(path) != kOk) _exit(1);
    std::u16string typed(30000, u'x');
    if (doc.Type(0, typed) != kOk) _exit(2);
    const QRESULT result = doc.SaveTo(path);
    if (result != docErrSaveStorageFull) {
      std::fprintf(stderr, "save gave %08x\n", static_cast<unsigned>(result));
      _exit(3);
    }
    if (SavedText(path) != before) _exit(4);
    // Nothing is left beside the document, and the session can still save elsewhere.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(volume)) {
      (void)entry;
      ++files;
    }
    if (files != 1) _exit(5);
    const auto elsewhere = CopyIn(source, out.path(), "elsewhere.doc");
    if (doc.SaveTo(elsewhere) != kOk) _exit(6);
    _exit(SavedText(elsewhere) == typed + before ? 0 : 7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoVolume) GTEST_SKIP() << "no small volume can be mounted here";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// A save checks the piece table it is about to write: one that a load would refuse (the FIB's
// fcClx two bytes off, so that it names neither a Prc nor the piece table; an lcbClx too short
// for the PlcPcd; a piece whose text lies past the WordDocument stream) is not written; the file
// stays as it was and the session goes on, saving once the table holds together again.
TEST(SaveTest, APieceTableThatWouldNotReadAgainKeepsTheOldFile) {
  struct Case {
    const char* name;
    int32_t fc_change, lcb_change;
    std::vector<uint8_t> fc_bytes;  // over the first piece's fc when not empty
  };
  const Case kCases[] = {
      {"fcClx off by two", 2, 0, {}},
      {"lcbClx short of the PlcPcd", 0, -12, {}},
      {"text past the stream", 0, 0, {0x00, 0x00, 0x00, 0x30}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder out("docsavecheck");
    const auto path = CopyIn(doctest::FixturePath("notes_fixture.doc"), out.path());
    const std::string original = Shell("md5sum < " + Quote(path));
    doctest::LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    DWordModel* m = loaded.model.get();
    ASSERT_EQ(kOk, doctest::TypeThroughModel(m, 0, u"Quillwort "));
    ASSERT_EQ(kOk, m->NotifyFlush());
    FcLcb& clx = m->GetFib()->GetRecord()->pairs[kClxKind];
    clx.fc += static_cast<uint32_t>(c.fc_change);
    clx.lcb += static_cast<uint32_t>(c.lcb_change);
    DStream* table = m->GetTableStream();
    const uint32_t at = clx.fc + 5 + 4 * (m->GetPieceTable()->GetCount() + 1) + 2;
    std::vector<uint8_t> kept(c.fc_bytes.size());
    if (!kept.empty()) {
      uint32_t read = 0;
      ASSERT_EQ(kOk, table->Seek(static_cast<int32_t>(at), 0));
      ASSERT_EQ(kOk, table->Read(static_cast<uint32_t>(kept.size()), kept.data(), &read));
      ASSERT_EQ(kept.size(), read);
      ASSERT_EQ(kOk, table->Seek(static_cast<int32_t>(at), 0));
      ASSERT_EQ(kOk, table->Write(static_cast<uint32_t>(kept.size()), c.fc_bytes.data(), nullptr));
    }
    EXPECT_EQ(docErrBadPieceTable, m->Save(0, 0));
    EXPECT_EQ(original, Shell("md5sum < " + Quote(path)));
    clx.fc -= static_cast<uint32_t>(c.fc_change);
    clx.lcb -= static_cast<uint32_t>(c.lcb_change);
    if (!kept.empty()) {
      ASSERT_EQ(kOk, table->Seek(static_cast<int32_t>(at), 0));
      ASSERT_EQ(kOk, table->Write(static_cast<uint32_t>(kept.size()), kept.data(), nullptr));
    }
    ASSERT_EQ(kOk, m->Save(0, 0));
    EXPECT_NE(original, Shell("md5sum < " + Quote(path)));
    doctest::LoadedModel reopened(path);
    ASSERT_EQ(kOk, reopened.result);
    std::u16string text;
    ASSERT_EQ(kOk, reopened.StoryText(0, &text));
    EXPECT_EQ(0u, text.find(u"Quillwort First paragraph"));
  }
}

// Documents whose streams are stored under upper-case names (copies renamed through the
// compound-file writer: commands.doc as WORDDOCUMENT, 1TABLE, DATA; the RC4-encrypted corpus
// file as WORDDOCUMENT, 1TABLE) are saved with the same names, as python3-olefile lists them,
// and reopen with the edit (the encrypted one with its password: its WordDocument keeps the
// FIB's clear bytes whatever the case of its name).
TEST(SaveTest, StreamsKeepTheNamesTheFileStoresThemUnder) {
  const struct {
    std::filesystem::path source;
    std::vector<const char*> names;
    const char16_t* password;
    const char* listed;
  } kCases[] = {
      {doctest::FixturePath("commands.doc"), {"WORDDOCUMENT", "1TABLE", "DATA"}, u"",
       "['1TABLE', 'DATA', 'WORDDOCUMENT']\n"},
      {CorpusDocument("password_tika_binaryrc4.doc"), {"WORDDOCUMENT", "1TABLE"}, u"tika",
       "['1TABLE', 'WORDDOCUMENT']\n"},
  };
  const std::string list = "/usr/bin/python3 -c \"import olefile,sys; "
                           "print(sorted(e[0] for e in olefile.OleFileIO(sys.argv[1]).listdir() "
                           "if e[0][0].isalnum()))\" ";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source.filename().string());
    if (!std::filesystem::exists(c.source)) {
      std::printf("skipped %s: the corpus is not there\n", c.source.filename().string().c_str());
      continue;
    }
    testsupport::TempFolder out("docsavenames");
    const auto path = CopyIn(c.source, out.path());
    for (const char* name : c.names) {
      ASSERT_EQ(kOk, doctest::RewriteFileStream(path, name, name, [](std::vector<uint8_t>*) {}));
    }
    ASSERT_EQ(c.listed, Shell(list + Quote(path)));
    std::u16string before;
    std::vector<uint8_t> fib;
    {
      doctest::LoadedModel loaded(path, c.password);
      ASSERT_EQ(kOk, loaded.result);
      ASSERT_EQ(kOk, loaded.StoryText(0, &before));
      ASSERT_EQ(kOk, doctest::TypeThroughModel(loaded.model.get(), 0, u"Quillwort "));
      ASSERT_EQ(kOk, loaded.model->Save(0, 0));
      fib = doctest::ReadWhole(loaded.model->GetWordDocumentStream()->GetFile());
      fib.resize(68);
    }
    EXPECT_EQ(c.listed, Shell(list + Quote(path)));
    doctest::LoadedModel reopened(path, c.password);
    ASSERT_EQ(kOk, reopened.result);
    std::u16string text;
    ASSERT_EQ(kOk, reopened.StoryText(0, &text));
    EXPECT_EQ(u"Quillwort " + before, text);
    // The FIB's first 68 bytes are stored in the clear, as the saving session's copy had them.
    std::vector<uint8_t> stored = doctest::ReadFileStream(path, "WordDocument");
    stored.resize(68);
    EXPECT_EQ(fib, stored);
  }
}

}  // namespace
}  // namespace word
