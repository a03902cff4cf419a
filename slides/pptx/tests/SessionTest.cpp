// The package model's session: Save As and its target, the package digest as the check value,
// suspend and resume, recovery of an interrupted session (in a child that ends without closing
// anything), a read-only document and a full volume.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "slides/ppt/DViewPosition.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/tests/PackageModelSupport.h"
#include "slides/pptx/tests/SessionSupport.h"
#include "slides/pptx/tests/SyntheticPackage.h"

namespace slides {
namespace {

using namespace sessiontest;

TEST(ModelSession, SaveAsWritesTheNewNameWholeAndGoesOnThere) {
  testbinding::TempFolder folder{"pptx_saveas"};
  const std::string path = pptxtest::Package(Slides(3)).Write(folder.path());
  ASSERT_FALSE(path.empty());
  const std::string before = FileText(path);
  Session session(folder.path(), path);
  ASSERT_EQ(session.opened, kOk);
  ASSERT_EQ(Type(session.model, 1, u"Zq"), kOk);
  const auto target = folder.path() / "renamed.pptx";
  VFile file;
  ASSERT_TRUE(Bind(&file, target.string()));
  ASSERT_EQ(session.model->SaveAs(&file, 0), kOk);
  EXPECT_EQ(FileText(path), before) << "the old document is left as it was";
  EXPECT_TRUE(UnzipTests(target.string()));
  EXPECT_EQ(PythonSlideTexts(target.string()), (std::vector<std::string>{"s0", "Zqs1", "s2"}));
  // The session goes on with the new file: a further edit saves there.
  int32_t ids[2] = {};
  ASSERT_EQ(session.model->GetSessionIds(ids), kOk);
  uint32_t digest = 0;
  ASSERT_EQ(DXmlPowerPointFileDigest(target.string(), &digest), kOk);
  EXPECT_EQ(uint32_t(ids[1]), digest) << "the check value is the new file's digest";
  ASSERT_EQ(Type(session.model, 2, u"W"), kOk);
  ASSERT_EQ(session.model->Save(), kOk);
  EXPECT_EQ(PythonSlideTexts(target.string()), (std::vector<std::string>{"s0", "Zqs1", "Ws2"}));
  EXPECT_EQ(FileText(path), before);
  // With the flag the previous file goes.
  const auto third = folder.path() / "third.pptx";
  VFile third_file;
  ASSERT_TRUE(Bind(&third_file, third.string()));
  ASSERT_EQ(session.model->SaveAs(&third_file, 1), kOk);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(PythonSlideTexts(third.string()), (std::vector<std::string>{"s0", "Zqs1", "Ws2"}));
  EXPECT_TRUE(LeftoversIn(folder.path()).empty()) << LeftoversIn(folder.path());
}

// Typing still in the slide's buffer is a pending change (the Save command asks first).
TEST(ModelSession, TypedTextIsPendingAtOnce) {
  testbinding::TempFolder folder{"pptx_pending"};
  const std::string path = pptxtest::Package(Slides(2)).Write(folder.path());
  Session session(folder.path() / "app", path);
  ASSERT_EQ(session.opened, kOk);
  uint8_t pending = 1;
  ASSERT_EQ(session.model->HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 0);
  ASSERT_EQ(session.model->SetSelection(DPresSelection{1, 0, 1, 1, 0, 1}), kOk);
  const char16_t x = u'x';
  ASSERT_EQ(session.model->InsertText(&x, 1, 0), kOk);
  ASSERT_EQ(session.model->HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 1);
  ASSERT_EQ(session.model->Save(), kOk);
  EXPECT_EQ(PythonSlideTexts(path), (std::vector<std::string>{"s0", "sx1"}));
  ASSERT_EQ(session.model->HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 0);
}

TEST(ModelSession, TheCheckValueIsTheDigestOfTheParts) {
  testbinding::TempFolder folder{"pptx_digest"};
  const std::string one = pptxtest::Package(Slides(2)).Write(folder.path(), "one.pptx");
  auto edited = pptxtest::Package(Slides(2));
  // Same size, one letter changed.
  edited.parts["ppt/slides/slide2.xml"] = SlideWithText("t1");
  const std::string two = edited.Write(folder.path(), "two.pptx");
  ASSERT_EQ(std::filesystem::file_size(one), std::filesystem::file_size(two));
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(DXmlPowerPointFileDigest(one, &a), kOk);
  ASSERT_EQ(DXmlPowerPointFileDigest(two, &b), kOk);
  ASSERT_EQ(DXmlPowerPointFileDigest(one, &c), kOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  Session session(folder.path() / "app", one);
  ASSERT_EQ(session.opened, kOk);
  int32_t ids[2] = {};
  ASSERT_EQ(session.model->GetSessionIds(ids), kOk);
  EXPECT_EQ(uint32_t(ids[1]), a);
}

// Suspended with edits on more slides than the cache holds (some parts are in "archive.qrn",
// some open), resumed by a new model: every slide's bytes, the view position and the undo
// history come back, and the edits save.
TEST(ModelSession, SuspendThenResumeGivesTheSameBytesAndPlace) {
  testbinding::TempFolder folder{"pptx_suspend"};
  const std::string path = pptxtest::Package(Slides(8)).Write(folder.path());
  ASSERT_FALSE(path.empty());
  const std::filesystem::path app = folder.path() / "app";
  std::vector<std::string> bytes, original;
  int32_t ids[2] = {};
  DPresSelection selection{3, 0, 1, 3, 0, 2};
  {
    Session session(app, path);
    ASSERT_EQ(session.opened, kOk);
    original = SlideBytes(session.model);
    for (int16_t slide : {0, 6, 2, 7, 1, 5}) ASSERT_EQ(Type(session.model, slide, u"k"), kOk);
    ASSERT_EQ(Type(session.model, 6, u"mm"), kOk);
    ASSERT_EQ(session.model->SetSelection(selection), kOk);
    bytes = SlideBytes(session.model);
    ASSERT_EQ(session.model->GetSessionIds(ids), kOk);
    DViewPosition position;
    position.SetMode(kViewModeNotes);
    position.SetSlide(3);
    position.SetSelection(selection);
    ASSERT_EQ(session.model->Suspend(&position), kOk);
    session.Forget();
  }
  Session resumed(app);
  DViewPosition position;
  uint8_t handled = 1;
  ASSERT_EQ(resumed.Resume(path, ids, &position, &handled), kOk);
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(resumed.platform.resources.shown.empty()) << "a suspended session asks nothing";
  EXPECT_EQ(position.GetMode(), kViewModeNotes);
  EXPECT_EQ(position.GetSlide(), 3u);
  EXPECT_EQ(position.GetSelection()->anchor_slide, 3);
  EXPECT_EQ(position.GetSelection()->anchor_offset, 1u);
  EXPECT_EQ(position.GetSelection()->active_offset, 2u);
  EXPECT_TRUE(SlideBytes(resumed.model) == bytes) << Joined(ModelSlideTexts(resumed.model));
  // The undo history came along: back to the opening bytes, forward to the edits.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(resumed.model->Undo(), kOk) << i;
  EXPECT_TRUE(SlideBytes(resumed.model) == original) << Joined(ModelSlideTexts(resumed.model));
  for (int i = 0; i < 7; ++i) ASSERT_EQ(resumed.model->Redo(), kOk) << i;
  EXPECT_TRUE(SlideBytes(resumed.model) == bytes) << Joined(ModelSlideTexts(resumed.model));
  ASSERT_EQ(resumed.model->Save(), kOk);
  EXPECT_EQ(PythonSlideTexts(path), (std::vector<std::string>{"ks0", "ks1", "ks2", "s3", "s4",
                                                              "ks5", "mmks6", "ks7"}));
}

// A session that ends without a word (the child leaves through _exit): the next start asks
// message 8 and gets every committed change back with its undo; edits after a save come back
// on top of the saved file.
TEST(ModelSession, AnInterruptedSessionIsRecoveredWithItsUndo) {
  testbinding::TempFolder folder{"pptx_recover"};
  const std::string path = pptxtest::Package(Slides(7)).Write(folder.path());
  ASSERT_FALSE(path.empty());
  const std::filesystem::path app = folder.path() / "app";
  const std::string ids_file = (folder.path() / "ids").string();
  const std::string saved_before = FileText(path);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* session = new Session(app, path);
    if (session->opened != kOk) _exit(2);
    for (int16_t slide : {0, 5, 1, 6, 2}) {
      if (Type(session->model, slide, u"a") != kOk) _exit(3);
    }
    if (session->model->Save() != kOk) _exit(4);
    for (int16_t slide : {6, 3, 0, 4, 5, 1}) {
      if (Type(session->model, slide, u"b") != kOk) _exit(5);
    }
    // Typing left open: not a committed change.
    DPresSelection caret{2, 0, 0, 2, 0, 0};
    if (session->model->SetSelection(caret) != kOk) _exit(6);
    const char16_t z = u'z';
    if (session->model->InsertText(&z, 1, 0) != kOk) _exit(7);
    WriteIds(ids_file, session->model);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> saved{"as0", "as1", "as2", "s3", "s4", "as5", "as6"};
  EXPECT_EQ(PythonSlideTexts(path), saved);
  EXPECT_NE(FileText(path), saved_before);
  Session recovered(app);
  recovered.platform.resources.answers = {1};
  uint8_t handled = 1;
  ASSERT_EQ(recovered.Resume(path, ReadIds(ids_file).data(), nullptr, &handled), kOk);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(recovered.platform.resources.shown, std::vector<uint32_t>{kMessageRecoverEdits});
  const std::vector<std::string> edited{"bas0", "bas1", "as2", "bs3", "bs4", "bas5", "bas6"};
  EXPECT_EQ(ModelSlideTexts(recovered.model), edited);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(recovered.model->Undo(), kOk) << i;
  EXPECT_EQ(ModelSlideTexts(recovered.model), saved) << "undo reaches the saved state";
  uint32_t bits = 0;
  ASSERT_EQ(recovered.model->GetCommandState(kCommandUndo, &bits), kOk);
  EXPECT_EQ(bits, 0u);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(recovered.model->Redo(), kOk) << i;
  EXPECT_EQ(ModelSlideTexts(recovered.model), edited);
  ASSERT_EQ(recovered.model->Save(), kOk);
  EXPECT_EQ(PythonSlideTexts(path), edited);
  // The previous session's files are gone; the recovered one keeps its own.
  EXPECT_FALSE(std::filesystem::exists(recovered.platform.SessionFile("1changeArchive.qrn")));
}

TEST(ModelSession, ADocumentChangedSinceTheSessionAsksFirst) {
  testbinding::TempFolder folder{"pptx_changed"};
  const std::string path = pptxtest::Package(Slides(2)).Write(folder.path());
  const std::filesystem::path app = folder.path() / "app";
  int32_t ids[2] = {};
  {
    Session session(app, path);
    ASSERT_EQ(session.opened, kOk);
    ASSERT_EQ(Type(session.model, 0, u"x"), kOk);
    ASSERT_EQ(session.model->GetSessionIds(ids), kOk);
    ASSERT_EQ(session.model->Suspend(nullptr), kOk);
    session.Forget();
  }
  // Another program rewrites the document, one letter changed.
  auto other = pptxtest::Package(Slides(2));
  other.parts["ppt/slides/slide1.xml"] = SlideWithText("t0");
  std::filesystem::remove(path);
  ASSERT_EQ(other.Write(folder.path()), path);
  {
    Session refused(app);
    refused.platform.resources.answers = {2};
    uint8_t handled = 0;
    EXPECT_EQ(refused.Resume(path, ids, nullptr, &handled), kOk);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(refused.platform.resources.shown, std::vector<uint32_t>{kMessageFileChanged});
    refused.Forget();
  }
  Session fresh(app);
  fresh.platform.resources.answers = {1};
  uint8_t handled = 1;
  ASSERT_EQ(fresh.Resume(path, ids, nullptr, &handled), kOk);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(ModelSlideTexts(fresh.model), (std::vector<std::string>{"t0", "s1"}));
}

// Killed after a save had put the new package in place but before the program kept the new
// check value: the next start finds the document changed against the kept one, asks message
// 9, and OK opens the saved file, which holds every edit.
TEST(ModelSession, AKillRightAfterASaveAsksAndOpensTheSavedFile) {
  testbinding::TempFolder folder{"pptx_saved_kill"};
  const std::string path = pptxtest::Package(Slides(3)).Write(folder.path());
  const std::filesystem::path app = folder.path() / "app";
  const std::string ids_file = (folder.path() / "ids").string();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* session = new Session(app, path);
    if (session->opened != kOk || Type(session->model, 2, u"sv") != kOk) _exit(2);
    WriteIds(ids_file, session->model);
    if (session->model->Save() != kOk) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Session next(app);
  next.platform.resources.answers = {1};
  uint8_t handled = 1;
  ASSERT_EQ(next.Resume(path, ReadIds(ids_file).data(), nullptr, &handled), kOk);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(next.platform.resources.shown, std::vector<uint32_t>{kMessageFileChanged});
  EXPECT_EQ(ModelSlideTexts(next.model), (std::vector<std::string>{"s0", "s1", "svs2"}));
  uint32_t bits = 0;
  ASSERT_EQ(next.model->GetCommandState(kCommandUndo, &bits), kOk);
  EXPECT_EQ(bits, 0u) << "a fresh session of the saved file";
}

// A document the user may not write: the save says so, writes nothing anywhere and keeps the
// edits, which Save As then writes.
TEST(ModelSession, AReadOnlyDocumentRefusesTheSaveAndLosesNothing) {
  testbinding::TempFolder folder{"pptx_readonly"};
  const std::string path = pptxtest::Package(Slides(2)).Write(folder.path());
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove, ec);
  ASSERT_FALSE(ec);
  const std::string before = FileText(path);
  Session session(folder.path() / "app", path);
  ASSERT_EQ(session.opened, kOk);
  ASSERT_EQ(Type(session.model, 1, u"ro"), kOk);
  EXPECT_EQ(session.model->Save(), vfileErrInvalidOpenMode);
  EXPECT_EQ(FileText(path), before);
  EXPECT_TRUE(LeftoversIn(folder.path()).empty()) << LeftoversIn(folder.path());
  EXPECT_EQ(ModelSlideTexts(session.model), (std::vector<std::string>{"s0", "ros1"}));
  const auto target = folder.path() / "writable.pptx";
  VFile file;
  ASSERT_TRUE(Bind(&file, target.string()));
  ASSERT_EQ(session.model->SaveAs(&file, 0), kOk);
  EXPECT_EQ(PythonSlideTexts(target.string()), (std::vector<std::string>{"s0", "ros1"}));
  // The copy of a read-only file is the user's to write.
  EXPECT_EQ(Type(session.model, 0, u"w"), kOk);
  EXPECT_EQ(session.model->Save(), kOk);
  EXPECT_EQ(PythonSlideTexts(target.string()), (std::vector<std::string>{"ws0", "ros1"}));
}

// A save the free storage cannot hold is refused before anything is written; the edits stay.
TEST(ModelSession, TooLittleFreeStorageRefusesTheSave) {
  testbinding::TempFolder folder{"pptx_storage"};
  const std::string path = pptxtest::Package(Slides(2)).Write(folder.path());
  const std::string before = FileText(path);
  Session session(folder.path() / "app", path);
  ASSERT_EQ(session.opened, kOk);
  ASSERT_EQ(Type(session.model, 0, u"q"), kOk);
  // Room for one copy of the package but not for the copy and the new file together.
  session.platform.free_memory = uint32_t(before.size() * 3 / 2);
  EXPECT_EQ(session.model->Save(), lndmErrLowStorageCannotSave);
  EXPECT_EQ(FileText(path), before);
  const auto target = folder.path() / "other.pptx";
  VFile file;
  ASSERT_TRUE(Bind(&file, target.string()));
  EXPECT_EQ(session.model->SaveAs(&file, 0), lndmErrLowStorageCannotSave);
  EXPECT_FALSE(std::filesystem::exists(target));
  session.platform.free_memory = 0xFFFFFFFF;
  ASSERT_EQ(session.model->Save(), kOk);
  EXPECT_EQ(PythonSlideTexts(path), (std::vector<std::string>{"qs0", "s1"}));
}

// A real volume that fills: a small tmpfs of its own in a child's mount namespace (skipped
// where none can be had). The document is left as it was, the target of a Save As absent.
enum : int { kNoVolume = 77 };

TEST(ModelSession, AFullVolumeRefusesCleanly) {
  testbinding::TempFolder folder{"pptx_full"};
  const std::string original = pptxtest::Package(Slides(3)).Write(folder.path());
  ASSERT_FALSE(original.empty());
  const std::filesystem::path volume = folder.path() / "volume";
  std::filesystem::create_directories(volume);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=256k") != 0)
      _exit(kNoVolume);
    const std::string document = (volume / "deck.pptx").string();
    std::filesystem::copy_file(original, document);
    const std::string before = FileText(document);
    auto* session = new Session(volume / "app", document);
    if (session->opened != kOk) _exit(10);
    if (Type(session->model, 1, u"full") != kOk) _exit(11);
    // Ballast until the room left holds less than the copy and the new file.
    {
      std::ofstream ballast(volume / "ballast", std::ios::binary);
      const std::string block(1024, 'x');
      for (int i = 0; i < 512 && ballast; ++i) ballast << block << std::flush;
    }
    std::error_code error;
    std::filesystem::resize_file(volume / "ballast",
                                 std::filesystem::file_size(volume / "ballast") - 2 * 4096 -
                                     before.size(),
                                 error);
    const QRESULT saved = session->model->Save();
    if (saved != lndmErrLowStorageCannotSave && saved != vfileErrOutOfStorageSpace) {
      std::fprintf(stderr, "save on a full volume: 0x%x\n", saved);
      _exit(12);
    }
    if (FileText(document) != before) _exit(13);
    VFile target;
    if (!Bind(&target, (volume / "new.pptx").string())) _exit(14);
    const QRESULT saved_as = session->model->SaveAs(&target, 0);
    if (saved_as != lndmErrLowStorageCannotSave) {
      std::fprintf(stderr, "save as on a full volume: 0x%x\n", saved_as);
      _exit(15);
    }
    if (std::filesystem::exists(volume / "new.pptx")) _exit(16);
    std::filesystem::remove(volume / "ballast");
    if (session->model->Save() != kOk) _exit(17);
    if (PythonSlideTexts(document) != std::vector<std::string>{"s0", "fulls1", "s2"}) _exit(18);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoVolume) GTEST_SKIP() << "no mount namespace for a small volume";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace slides
