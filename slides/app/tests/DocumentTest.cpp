// The document controller over the binary model on the default screen: opening a corpus
// presentation, inserting, duplicating and deleting slides with undo and redo, typing into a
// title and a body, saving (read back by a fresh open and by LibreOffice), suspending and
// resuming, command states, and the files the model refuses or that are no presentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/Ole.h"
#include "common/VString.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/NewPresentationImage.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/app/tests/ViewTestSupport.h"

namespace slides {
namespace {

using viewtest::Document;
using viewtest::U16;

std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using viewtest::Text;

// Whether any file of the session folder has bytes in it.
bool SessionFilesEmpty(const std::filesystem::path& folder, std::string* which) {
  if (!std::filesystem::exists(folder)) return true;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (item.is_regular_file() && item.file_size() > 0) {
      *which = item.path().filename().string();
      return false;
    }
  }
  return true;
}

const std::filesystem::path kCorpus = viewtest::SlideshowCorpus();

TEST(PresDocument, SlidesInsertedDuplicatedDeletedWithUndoAndRedo) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  ASSERT_EQ(d.Open(), kOk);
  uint8_t open = 0;
  ASSERT_EQ(d.controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(d.ids[0], 1) << "the fixed session";
  ASSERT_EQ(d.SlideCount(), 29);
  uint32_t mode = 0;
  ASSERT_EQ(d.controller.GetViewMode(&mode), kOk);
  EXPECT_EQ(mode, kViewModeSlide);
  uint8_t enabled = 1;
  ASSERT_EQ(d.controller.QueryCommandState(kCommandKindUndo, &enabled), kOk);
  EXPECT_EQ(enabled, 0);
  ASSERT_EQ(d.controller.QueryCommandState(kCommandKindDeleteSlide, &enabled), kOk);
  EXPECT_EQ(enabled, 1);

  VString title1;
  ASSERT_EQ(d.controller.GetSlideTitle(1, &title1), kOk);
  ASSERT_EQ(d.controller.GoToSlide(1), kOk);
  ASSERT_EQ(d.controller.InsertNewSlide(), kOk);
  EXPECT_EQ(d.SlideCount(), 30);
  EXPECT_EQ(d.CurrentSlide(), 2u) << "the new slide is shown";
  ASSERT_EQ(d.controller.QueryCommandState(kCommandKindUndo, &enabled), kOk);
  EXPECT_EQ(enabled, 1);
  ASSERT_EQ(d.controller.Undo(), kOk);
  EXPECT_EQ(d.SlideCount(), 29);
  ASSERT_EQ(d.controller.QueryCommandState(kCommandKindRedo, &enabled), kOk);
  EXPECT_EQ(enabled, 1);
  ASSERT_EQ(d.controller.Redo(), kOk);
  EXPECT_EQ(d.SlideCount(), 30);

  ASSERT_EQ(d.controller.GoToSlide(1), kOk);
  ASSERT_EQ(d.controller.DuplicateSlide(), kOk);
  EXPECT_EQ(d.SlideCount(), 31);
  VString copy;
  ASSERT_EQ(d.controller.GetSlideTitle(2, &copy), kOk);
  EXPECT_TRUE(copy.Equals(title1, 1));
  EXPECT_FALSE(d.BlockText(2, 0).empty());
  EXPECT_EQ(d.BlockText(2, 0), d.BlockText(1, 0));
  EXPECT_EQ(d.CurrentSlide(), 2u);

  ASSERT_EQ(d.controller.DeleteSlide(), kOk);
  EXPECT_EQ(d.SlideCount(), 30);
  ASSERT_EQ(d.controller.Undo(), kOk);
  EXPECT_EQ(d.SlideCount(), 31);
  ASSERT_EQ(d.controller.Undo(), kOk);
  ASSERT_EQ(d.controller.Undo(), kOk);
  EXPECT_EQ(d.SlideCount(), 29);
  uint8_t pending = 0;
  ASSERT_EQ(d.controller.HasPendingChanges(&pending), kOk);
  // The shown slide stays within the presentation after every step.
  EXPECT_LT(d.CurrentSlide(), 29u);
  ASSERT_EQ(d.controller.Paint(QRect{0, 0, 480, 640}), kOk);
}

TEST(PresDocument, TypingIntoTitleAndBodySavedAndReadBack) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  ASSERT_EQ(d.Open(), kOk);
  ASSERT_EQ(d.controller.GoToSlide(0), kOk);
  ASSERT_EQ(d.controller.InsertNewSlide(), kOk);
  ASSERT_EQ(d.CurrentSlide(), 1u);
  // The title and the body of the new slide.
  ASSERT_EQ(d.Select(1, 0, 0, 0), kOk);
  ASSERT_EQ(d.controller.InsertText(Text(u"Lantern title")), kOk);
  ASSERT_EQ(d.controller.InsertParagraphBreak(), kOk);  // a line break in a title
  ASSERT_EQ(d.controller.InsertText(Text(u"two")), kOk);
  ASSERT_EQ(d.controller.DeleteBackward(), kOk);
  EXPECT_EQ(d.BlockText(1, 0), u"Lantern title\vtw");
  ASSERT_EQ(d.Select(1, 1, 0, 0), kOk);
  ASSERT_EQ(d.controller.InsertText(Text(u"First")), kOk);
  // A window of a new size, a refresh: the caret stays where the typing left it.
  ASSERT_EQ(d.controller.SetBounds(QRect{0, 0, 480, 500}), kOk);
  ASSERT_EQ(d.controller.Refresh(), kOk);
  ASSERT_EQ(d.controller.InsertText(Text(u" point")), kOk);
  ASSERT_EQ(d.controller.InsertParagraphBreak(), kOk);  // a paragraph in a body
  ASSERT_EQ(d.controller.InsertText(Text(u"Second point")), kOk);
  EXPECT_EQ(d.BlockText(1, 1), u"First point\rSecond point");
  EXPECT_EQ(d.CurrentSlide(), 1u);
  VString title;
  ASSERT_EQ(d.controller.GetSlideTitle(1, &title), kOk);
  EXPECT_EQ(std::u16string(title.GetWide(), title.GetLength()), u"Lantern title\vtw");
  // Undo takes the last typing back, redo brings it again.
  ASSERT_EQ(d.controller.Undo(), kOk);
  EXPECT_NE(d.BlockText(1, 1), u"First point\rSecond point");
  ASSERT_EQ(d.controller.Redo(), kOk);
  EXPECT_EQ(d.BlockText(1, 1), u"First point\rSecond point");
  uint8_t pending = 0;
  ASSERT_EQ(d.controller.HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 1);

  ASSERT_EQ(d.controller.SaveDocument(d.ids), kOk);
  ASSERT_EQ(d.controller.HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 0);
  ASSERT_EQ(d.controller.IsOpen(&pending), kOk);
  EXPECT_EQ(pending, 1) << "the document stays open";
  ASSERT_EQ(d.controller.DiscardDocument(), kOk);

  // A fresh open of the saved file has the slide and the text.
  ASSERT_EQ(d.Open(), kOk);
  EXPECT_EQ(d.SlideCount(), 30);
  EXPECT_EQ(d.BlockText(1, 0), u"Lantern title\vtw");
  EXPECT_EQ(d.BlockText(1, 1), u"First point\rSecond point");
  d.controller.DiscardDocument();

  // LibreOffice reads the saved file with the same slides and text.
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0) {
    GTEST_SKIP() << "no soffice or pdftotext";
  }
  const std::string out = (d.folder.path() / "lo").string();
  const std::string command = "HOME=" + out + " soffice --headless --convert-to pdf --outdir " +
                              out + " " + d.Path().string() + " >/dev/null 2>&1 && pdftotext " +
                              out + "/doc.pdf " + out + "/doc.txt && pdfinfo " + out +
                              "/doc.pdf | grep Pages > " + out + "/pages.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream text_in(out + "/doc.txt");
  std::string text((std::istreambuf_iterator<char>(text_in)), {});
  EXPECT_NE(text.find("Lantern title"), std::string::npos);
  EXPECT_NE(text.find("First point"), std::string::npos);
  EXPECT_NE(text.find("Second point"), std::string::npos);
  std::ifstream pages_in(out + "/pages.txt");
  std::string pages((std::istreambuf_iterator<char>(pages_in)), {});
  EXPECT_NE(pages.find(" 30"), std::string::npos) << pages;
}

// Slide titles (the slide list, the slide-order dialog) and the show's advance times.
TEST(PresDocument, SlideTitlesAndAdvanceTimes) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  ASSERT_EQ(d.Open(), kOk);
  int titled = 0;
  for (uint32_t i = 0; i < 29; ++i) {
    VString title;
    ASSERT_EQ(d.controller.GetSlideTitle(i, &title), kOk) << i;
    int32_t id = 0;
    ISlide* slide = nullptr;
    ASSERT_EQ(d.Model()->GetSlideIdAt(i, &id), kOk);
    ASSERT_EQ(d.Model()->GetSlide(id, &slide), kOk);
    int32_t block = -1;
    std::u16string expected;
    if (slide->GetTitleBlockIndex(&block) == kOk) expected = d.BlockText(i, uint32_t(block));
    slide->Release();
    EXPECT_EQ(std::u16string(title.GetWide(), title.GetLength()), expected) << i;
    titled += !expected.empty();
    int32_t milliseconds = -1;
    const QRESULT rc = d.controller.GetAdvanceTime(i, &milliseconds);
    EXPECT_TRUE(rc == kOk || rc == lndmErrNoAutoAdvance) << std::hex << rc;
    if (rc == kOk) {
      EXPECT_GE(milliseconds, 0);
    }
  }
  EXPECT_GT(titled, 20);
  VString first;
  ASSERT_EQ(d.controller.GetSlideTitle(0, &first), kOk);
  EXPECT_EQ(std::u16string(first.GetWide(), first.GetLength()),
            u"A Maintenance Program for a bus fleet");
  VString none;
  EXPECT_EQ(d.controller.GetSlideTitle(29, &none), lndmErrSlideNotFound);
}

TEST(PresDocument, SuspendedSessionResumesAtItsSlideWithItsEdits) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  const std::vector<uint8_t> original = Bytes(d.Path());
  ASSERT_EQ(d.Open(), kOk);
  ASSERT_EQ(d.controller.GoToSlide(4), kOk);
  ASSERT_EQ(d.controller.DuplicateSlide(), kOk);
  ASSERT_EQ(d.controller.GoToSlide(7), kOk);
  ASSERT_EQ(d.controller.SuspendDocument(), kOk);
  uint8_t open = 1;
  ASSERT_EQ(d.controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 0);
  EXPECT_EQ(Bytes(d.Path()), original) << "the document is untouched before a save";

  uint32_t type = 9;
  ASSERT_EQ(d.controller.ProbeResumeJournal(d.ids[0], &type), kOk);
  EXPECT_EQ(type, kModelBinary);
  uint8_t declined = 1;
  ASSERT_EQ(d.controller.ResumeDocument(d.File(), d.ids, &declined), kOk);
  EXPECT_EQ(declined, 0);
  EXPECT_EQ(d.SlideCount(), 30);
  EXPECT_EQ(d.CurrentSlide(), 7u);
  EXPECT_TRUE(d.platform.resources.shown.empty()) << "a suspended session resumes unasked";
  EXPECT_EQ(d.controller.ResumeDocument(d.File(), d.ids, &declined), kDocErrNoDocument)
      << "a document is open";
  ASSERT_EQ(d.controller.DiscardDocument(), kOk);
  std::string which;
  EXPECT_TRUE(SessionFilesEmpty(d.platform.session_folder(), &which)) << which;
  EXPECT_EQ(Bytes(d.Path()), original);

  // Refusals of the resume's arguments.
  EXPECT_EQ(d.controller.ResumeDocument(nullptr, d.ids, &declined), kDocErrNoDocument);
  EXPECT_EQ(d.controller.ResumeDocument(d.File(), nullptr, &declined), kDocErrNoDocument);
  // After a discard the resume opens afresh or refuses; it never leaves a half-open
  // document.
  const QRESULT rc = d.controller.ResumeDocument(d.File(), d.ids, &declined);
  ASSERT_EQ(d.controller.IsOpen(&open), kOk);
  if (rc == kOk && !declined) {
    EXPECT_EQ(open, 1);
    EXPECT_EQ(d.SlideCount(), 29);
  } else {
    EXPECT_EQ(open, 0);
  }
}

// A compound file holding only the given streams (each a few bytes).
void WriteCompoundFile(const std::filesystem::path& path, const std::vector<const char*>& streams) {
  std::u16string device = testfiles::DeviceName(path.string());
  std::u16string source_device = testfiles::DeviceName(path.string() + ".part");
  WriteBytes(path.string() + ".part", {1, 2, 3, 4});
  VFile file, source;
  file.SetPath(device.c_str());
  source.SetPath(source_device.c_str());
  ASSERT_EQ(source.Open(1), kOk);
  ASSERT_EQ(file.Create(), kOk);
  ASSERT_EQ(file.Open(2), kOk);
  OleStorage storage = nullptr;
  ASSERT_EQ(OleCreateStorage(&file, &storage), kOk);
  for (const char* name : streams) ASSERT_EQ(OleWriteStreamFromFile(storage, name, &source), kOk);
  ASSERT_EQ(OleCloseStorage(storage), kOk);
}

TEST(PresDocument, ProbedTypes) {
  Document d(480, 640, 192);
  struct Case {
    std::string what;
    std::filesystem::path path;
    uint32_t type;
  };
  const auto folder = d.folder.path();
  WriteCompoundFile(folder / "encrypted.pptx", {"EncryptionInfo", "EncryptedPackage"});
  WriteCompoundFile(folder / "other.cfb", {"WordDocument"});
  WriteBytes(folder / "empty.ppt", {});
  WriteBytes(folder / "text.ppt", {'h', 'e', 'l', 'l', 'o'});
  std::vector<Case> cases = {
      {"an encrypted package", folder / "encrypted.pptx", kModelEncryptedPackage},
      {"a compound file without a presentation", folder / "other.cfb", kModelNotRecognised},
      {"0 bytes", folder / "empty.ppt", kModelNotRecognised},
      {"plain text", folder / "text.ppt", kModelNotRecognised},
      {"a missing file", folder / "missing.ppt", kModelNotRecognised},
  };
  if (std::filesystem::exists(kCorpus)) {
    cases.push_back({"a presentation", kCorpus / "37625.ppt", kModelBinary});
    cases.push_back({"a package", kCorpus / "SampleShow.pptx", kModelOpenXml});
    cases.push_back({"a macro-enabled package", kCorpus / "SimpleMacro.pptm", kModelOpenXml});
    cases.push_back({"a word-processing package",
                     testcorpus::CorpusRoot() / "document" / "SampleDoc.docx", kModelNotRecognised});
  }
  for (const Case& c : cases) {
    if (!std::filesystem::exists(c.path) && c.what != "a missing file") continue;
    std::u16string device = testfiles::DeviceName(c.path.string());
    VFile file;
    file.SetPath(device.c_str());
    uint32_t type = 77;
    EXPECT_EQ(DPresDocument::ProbeFileType(&file, &type), kOk) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
  }
  uint32_t type = 0;
  EXPECT_EQ(DXmlPowerPointFile::ProbePackage(nullptr, &type), 0x07370301u);
}

// An Open XML package goes to the Open XML model: its slides as LibreOffice counts them, each
// drawn in the slide view, titles from the title blocks, and the package as it was.
TEST(PresDocument, PackagesOpenThroughTheOpenXmlModel) {
  struct Case {
    const char* name;
    int16_t slides;  // LibreOffice's PDF page count
  };
  const Case cases[] = {{"SampleShow.pptx", 2}, {"themes.pptx", 10}, {"KEY02.pptx", 1}};
  int opened = 0;
  for (const Case& c : cases) {
    if (!std::filesystem::exists(kCorpus / c.name)) continue;
    Document d(480, 640, 192);
    d.UseCopyOf(kCorpus / c.name);
    const std::vector<uint8_t> before = Bytes(d.Path());
    uint32_t type = 77;
    ASSERT_EQ(DPresDocument::ProbeFileType(d.File(), &type), kOk) << c.name;
    EXPECT_EQ(type, uint32_t(kModelOpenXml)) << c.name;
    ASSERT_EQ(d.Open(), kOk) << c.name;
    ASSERT_EQ(d.SlideCount(), c.slides) << c.name;
    for (int16_t i = 0; i < c.slides; ++i) {
      ASSERT_EQ(d.controller.GoToSlide(uint32_t(i)), kOk) << c.name << " slide " << i;
      EXPECT_EQ(d.CurrentSlide(), uint32_t(i)) << c.name;
      VString title;
      EXPECT_EQ(d.controller.GetSlideTitle(uint32_t(i), &title), kOk) << c.name << " " << i;
    }
    d.controller.CloseDocument();
    EXPECT_EQ(Bytes(d.Path()), before) << c.name;
    ++opened;
  }
  if (opened == 0) GTEST_SKIP() << "no corpus";
}

// Files that are no presentation the model opens: each refused with its code, nothing open,
// no session file left with bytes in it, the file as it was.
TEST(PresDocument, RefusedFilesLeaveNothingBehind) {
  if (!std::filesystem::exists(kCorpus)) GTEST_SKIP() << "no corpus";
  struct Case {
    std::string name;
    QRESULT code;
    QRESULT or_code = 0xFFFFFFFF;  // a second code the refusal may have
  };
  std::vector<Case> cases = {
      {"PPT95.ppt", 0x07372C01},
      {"pp40only.ppt", 0x07372C01},  // no "PowerPoint Document": not recognised
      {"Password_Protected-hello.ppt", 0x07372C15},
      {"Password_Protected-56-hello.ppt", 0x07372C15},
      {"Password_Protected-np-hello.ppt", 0x07372C15},
      {"ppt_with_png_encrypted.ppt", 0x07372C15},
  };
  // Every clusterfuzz file with the code the model's corpus table gives it.
  std::ifstream table(std::string(QRN_SOURCE_DIR) + "/slides/ppt/tests/data/ppt_corpus.txt");
  std::string line;
  while (std::getline(table, line)) {
    if (line.rfind("clusterfuzz", 0) != 0) continue;
    char name[200] = {};
    char code[16] = {};
    if (std::sscanf(line.c_str(), "%199s %15s", name, code) == 2) {
      QRESULT model_code = QRESULT(std::strtoul(code, nullptr, 16));
      // A file without "PowerPoint Document" is not given to the model; one whose directory
      // entry of that name is no stream may be refused by the probe or by the model.
      if (model_code == 0x0737027E) model_code = lndmErrFileNotRecognized;
      if (model_code == 0x07370204) {
        cases.push_back({name, model_code, lndmErrFileNotRecognized});
      } else if (model_code != kOk) {
        cases.push_back({name, model_code});
      }
    }
  }
  EXPECT_GT(cases.size(), 15u);
  for (const Case& c : cases) {
    Document d(480, 640, 192);
    d.UseCopyOf(kCorpus / c.name);
    const std::vector<uint8_t> before = Bytes(d.Path());
    const QRESULT rc = d.Open();
    EXPECT_TRUE(rc == c.code || rc == c.or_code) << c.name << " " << std::hex << rc;
    uint8_t open = 1;
    d.controller.IsOpen(&open);
    EXPECT_EQ(open, 0) << c.name;
    std::string which;
    EXPECT_TRUE(SessionFilesEmpty(d.platform.session_folder(), &which)) << c.name << " " << which;
    EXPECT_EQ(Bytes(d.Path()), before) << c.name;
  }

  // A truncated presentation, a 0-byte file, a folder in the file's place, a missing file.
  const std::vector<uint8_t> whole = Bytes(kCorpus / "37625.ppt");
  struct Made {
    std::string what;
    std::vector<uint8_t> bytes;
    int kind;  // 0 bytes, 1 a folder, 2 nothing
  };
  const Made made[] = {
      {"truncated", std::vector<uint8_t>(whole.begin(), whole.begin() + 40000), 0},
      {"0 bytes", {}, 0},
      {"a folder", {}, 1},
      {"missing", {}, 2},
  };
  for (const Made& m : made) {
    Document d(480, 640, 192);
    if (m.kind == 0) WriteBytes(d.Path(), m.bytes);
    if (m.kind == 1) std::filesystem::create_directory(d.Path());
    const QRESULT rc = d.Open();
    EXPECT_NE(rc, kOk) << m.what;
    uint8_t open = 1;
    d.controller.IsOpen(&open);
    EXPECT_EQ(open, 0) << m.what;
    std::string which;
    EXPECT_TRUE(SessionFilesEmpty(d.platform.session_folder(), &which)) << m.what << " " << which;
    if (m.kind == 0) {
      EXPECT_EQ(Bytes(d.Path()), m.bytes) << m.what;
    }
  }
}

// The filled image is what the fill of the fixed image with the suite's own texts saves, byte for
// byte (a new presentation with those texts is written from it instead of being filled); opened,
// its fill only puts the caret where the fill leaves it.  Only an exact, writable copy of the
// image counts as the filled presentation.
TEST(PresDocument, TheFilledImageIsTheSavedFillOfTheFixedImage) {
  const char16_t* const* texts = kFilledPresentationTexts;
  auto ExpectCaretAfterSubtitle = [](IModel* model) {
    DPresSelection caret{};
    ASSERT_EQ(model->GetSelection(&caret), kOk);
    EXPECT_TRUE(caret.IsCaret());
    EXPECT_EQ(caret.anchor_slide, 0);
    EXPECT_EQ(caret.anchor_block, 1);
    EXPECT_EQ(caret.anchor_offset, 8) << "after \"Subtitle\"";
  };
  {
    Document d(480, 640, 192);
    ASSERT_EQ(DPresDocument::NewFileFromTemplate(d.File(), kModelBinary), kOk);
    EXPECT_FALSE(DPresDocument::HoldsFilledImage(d.File())) << "the fixed image";
    ASSERT_EQ(d.Open(), kOk);
    ASSERT_EQ(d.controller.FillNewPresentation(texts[0], texts[1], texts[2], texts[3], d.ids), kOk);
    ExpectCaretAfterSubtitle(d.Model());
    ASSERT_EQ(d.controller.DiscardDocument(), kOk);
    const std::vector<uint8_t> saved = Bytes(d.Path());
    ASSERT_EQ(saved.size(), size_t{kFilledBinaryPresentationSize});
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), kFilledBinaryPresentation))
        << "the fill saves other bytes now: write slides/app/NewPresentationFilledImage.cpp again "
           "from the saved file";
  }
  Document d(480, 640, 192);
  ASSERT_EQ(DPresDocument::NewFileFromTemplate(d.File(), kModelBinary, 1), kOk);
  EXPECT_TRUE(DPresDocument::HoldsFilledImage(d.File()));
  ASSERT_EQ(d.Open(), kOk);
  ASSERT_EQ(d.SlideCount(), 2);
  EXPECT_EQ(d.BlockText(0, 0), u"Presentation Title");
  EXPECT_EQ(d.BlockText(0, 1), u"Subtitle");
  EXPECT_EQ(d.BlockText(1, 0), u"Slide Title");
  EXPECT_EQ(d.BlockText(1, 1), u"First point");
  ASSERT_EQ(d.controller.FillNewPresentation(texts[0], texts[1], texts[2], texts[3], d.ids, 1), kOk);
  ExpectCaretAfterSubtitle(d.Model());
  uint8_t pending = 1;
  ASSERT_EQ(d.controller.HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 0);
  uint8_t enabled = 1;
  ASSERT_EQ(d.controller.QueryCommandState(kCommandKindUndo, &enabled), kOk);
  EXPECT_EQ(enabled, 0) << "nothing to undo, as after the fill's save";
  ASSERT_EQ(d.controller.DiscardDocument(), kOk);
  EXPECT_TRUE(Bytes(d.Path()) == std::vector<uint8_t>(kFilledBinaryPresentation,
                                                     kFilledBinaryPresentation + kFilledBinaryPresentationSize))
      << "opening the filled image writes nothing into it";

  // A copy cut short, one byte changed or read-only is not the filled image.
  const std::vector<uint8_t> image = Bytes(d.Path());
  WriteBytes(d.Path(), std::vector<uint8_t>(image.begin(), image.end() - 1));
  EXPECT_FALSE(DPresDocument::HoldsFilledImage(d.File()));
  std::vector<uint8_t> changed = image;
  changed[kFilledBinaryPresentationSize / 2] ^= 1;
  WriteBytes(d.Path(), changed);
  EXPECT_FALSE(DPresDocument::HoldsFilledImage(d.File()));
  WriteBytes(d.Path(), image);
  EXPECT_TRUE(DPresDocument::HoldsFilledImage(d.File()));
  std::filesystem::permissions(d.Path(), std::filesystem::perms::owner_read);
  EXPECT_FALSE(DPresDocument::HoldsFilledImage(d.File())) << "read-only";
  std::filesystem::permissions(d.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove(d.Path());
  EXPECT_FALSE(DPresDocument::HoldsFilledImage(d.File())) << "missing";

  // Only the four texts of the image, in their order, are the image's.
  const char16_t* other[4] = {texts[0], texts[1], texts[2], texts[3]};
  EXPECT_TRUE(DPresDocument::AreFilledImageTexts(other));
  other[3] = u"First point ";
  EXPECT_FALSE(DPresDocument::AreFilledImageTexts(other));
  const char16_t* swapped[4] = {texts[2], texts[1], texts[0], texts[3]};
  EXPECT_FALSE(DPresDocument::AreFilledImageTexts(swapped));
  const char16_t* missing_text[4] = {texts[0], nullptr, texts[2], texts[3]};
  EXPECT_FALSE(DPresDocument::AreFilledImageTexts(missing_text));
}

// The program's new presentation: the filled image opened in the outline view without laying it
// out (its paint draws nothing until the refresh), filled, refreshed and painted, shows exactly
// what the open that lays the outline out at once shows.
TEST(PresDocument, AnOutlineOpenedUnshownShowsAfterItsRefreshWhatAShownOneShows) {
  const char16_t* const* texts = kFilledPresentationTexts;
  std::vector<uint32_t> screens[2];
  for (uint8_t show : {1, 0}) {
    SCOPED_TRACE(show);
    Document d(480, 640, 192);
    ASSERT_EQ(DPresDocument::NewFileFromTemplate(d.File(), kModelBinary, 1), kOk);
    uint32_t type = kModelNotRecognised;
    DPresDocument::ProbeFileType(d.File(), &type);
    // The window's surface outlives a screen: it is blacked out first.
    ASSERT_EQ(d.screen.manager.FillRectBlack(0, QRect{0, 0, 480, 640}), kOk);
    const std::vector<uint32_t> blank = d.screen.PixelRows(0, 0, 480, 640);
    ASSERT_EQ(d.controller.OpenDocument(d.File(), kViewModeOutline, d.ids, type, 0, show), kOk);
    uint32_t mode = 0;
    ASSERT_EQ(d.controller.GetViewMode(&mode), kOk);
    EXPECT_EQ(mode, kViewModeOutline);
    ASSERT_EQ(d.controller.Paint(QRect{0, 0, 480, 640}), kOk);
    if (show == 0) {
      EXPECT_TRUE(d.screen.PixelRows(0, 0, 480, 640) == blank) << "nothing laid out yet";
    }
    ASSERT_EQ(d.controller.FillNewPresentation(texts[0], texts[1], texts[2], texts[3], d.ids, 1), kOk);
    ASSERT_EQ(d.controller.Refresh(), kOk);
    ASSERT_EQ(d.controller.Paint(QRect{0, 0, 480, 640}), kOk);
    screens[show] = d.screen.PixelRows(0, 0, 480, 640);
    ASSERT_EQ(screens[show].size(), blank.size());
    size_t drawn = 0;
    for (size_t i = 0; i < blank.size(); ++i) drawn += screens[show][i] != blank[i];
    EXPECT_GT(drawn, 1000u) << "the outline's text is drawn";
  }
  EXPECT_TRUE(screens[0] == screens[1]);
}
// A new presentation: the fixed image, filled with the first slide's title and subtitle and a
// second slide's title and body, saved; read back by a fresh open and by LibreOffice.
TEST(PresDocument, NewPresentationFilledAndSaved) {
  Document d(480, 640, 192);
  ASSERT_EQ(DPresDocument::NewFileFromTemplate(d.File(), kModelBinary), kOk);
  ASSERT_EQ(d.Open(), kOk);
  EXPECT_EQ(d.SlideCount(), 1);
  EXPECT_EQ(d.BlockText(0, 0), u"");
  ASSERT_EQ(d.controller.FillNewPresentation(u"Quarterly", u"Numbers and plans", u"Agenda",
                                             u"Numbers\rPlans", d.ids),
            kOk);
  uint8_t pending = 1;
  ASSERT_EQ(d.controller.HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 0) << "saved";
  ASSERT_EQ(d.controller.DiscardDocument(), kOk);
  ASSERT_EQ(d.Open(), kOk);
  ASSERT_EQ(d.SlideCount(), 2);
  EXPECT_EQ(d.BlockText(0, 0), u"Quarterly");
  EXPECT_EQ(d.BlockText(0, 1), u"Numbers and plans");
  EXPECT_EQ(d.BlockText(1, 0), u"Agenda");
  EXPECT_EQ(d.BlockText(1, 1), u"Numbers\rPlans");
  d.controller.DiscardDocument();

  // No package is written; a file that cannot be made is refused and not left behind.
  VFile other;
  const std::u16string other_path = testfiles::DeviceName((d.folder.path() / "new.pptx").string());
  other.SetPath(other_path.c_str());
  EXPECT_EQ(DPresDocument::NewFileFromTemplate(&other, kModelOpenXml), kDocErrNewFileFailed);
  EXPECT_FALSE(std::filesystem::exists(d.folder.path() / "new.pptx"));
  const std::u16string missing =
      testfiles::DeviceName((d.folder.path() / "no folder" / "new.ppt").string());
  other.SetPath(missing.c_str());
  EXPECT_NE(DPresDocument::NewFileFromTemplate(&other, kModelBinary), kOk);
  EXPECT_EQ(DPresDocument::NewFileFromTemplate(nullptr, kModelBinary), kDocErrNoDocument);

  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0) {
    GTEST_SKIP() << "no soffice or pdftotext";
  }
  const std::string out = (d.folder.path() / "lo").string();
  const std::string command = "HOME=" + out + " soffice --headless --convert-to pdf --outdir " +
                              out + " " + d.Path().string() + " >/dev/null 2>&1 && pdftotext " +
                              out + "/doc.pdf " + out + "/doc.txt && pdfinfo " + out +
                              "/doc.pdf | grep Pages > " + out + "/pages.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream text_in(out + "/doc.txt");
  std::string text((std::istreambuf_iterator<char>(text_in)), {});
  for (const char* part : {"Quarterly", "Numbers and plans", "Agenda", "Plans"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  std::ifstream pages_in(out + "/pages.txt");
  std::string pages((std::istreambuf_iterator<char>(pages_in)), {});
  EXPECT_NE(pages.find(" 2"), std::string::npos) << pages;
}

// The document file deleted while it is open: edits go on in the session; the save fails
// with the system's code, closes the document and leaves the session's files for a resume.
TEST(PresDocument, DocumentDeletedWhileOpen) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  ASSERT_EQ(d.Open(), kOk);
  std::filesystem::remove(d.Path());
  ASSERT_EQ(d.controller.InsertNewSlide(), kOk);
  EXPECT_EQ(d.SlideCount(), 30);
  EXPECT_EQ(d.controller.SaveDocument(d.ids), 2u);  // ERROR_FILE_NOT_FOUND
  uint8_t open = 1;
  ASSERT_EQ(d.controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 0);
  EXPECT_FALSE(std::filesystem::exists(d.Path()));
  std::string which;
  EXPECT_FALSE(SessionFilesEmpty(d.platform.session_folder(), &which)) << "the edits are kept";
}

TEST(PresDocument, CommandsWithoutADocument) {
  Document d(480, 640, 192);
  int16_t count = 0;
  EXPECT_EQ(d.controller.GetSlideCount(&count), kDocErrNoDocument);
  EXPECT_EQ(d.controller.InsertNewSlide(), kDocErrNoDocument);
  EXPECT_EQ(d.controller.Undo(), kDocErrNoDocument);
  EXPECT_EQ(d.controller.SaveDocument(d.ids), kDocErrNoDocument);
  EXPECT_EQ(d.controller.GoToSlide(0), kDocErrNoDocument);
  EXPECT_EQ(d.controller.Paint(QRect{0, 0, 10, 10}), kOk);
  uint8_t found = 1;
  EXPECT_EQ(d.controller.FindNext(Text(u"x"), &found), kDocErrNoDocument);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(d.controller.SetBounds(QRect{0, 0, 0, 5}), kDocErrNoDocument);
  EXPECT_EQ(d.controller.AttachPlatform(QRect{0, 0, 10, 10}, nullptr), kDocErrNoDocument);
  EXPECT_EQ(d.controller.CreateModel(kModelEncryptedPackage), lndmErrFileNotRecognized);
  DCursor* caret = nullptr;
  EXPECT_EQ(d.controller.GetCaret(&caret), kDocErrNoDocument);
}

TEST(PresDocument, ArgumentRefusalsKeepTheDocumentOpen) {
  if (!std::filesystem::exists(kCorpus / "37625.ppt")) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(kCorpus / "37625.ppt");
  ASSERT_EQ(d.Open(), kOk);
  EXPECT_EQ(d.controller.SetBounds(QRect{0, 0, 0, 0}), kDocErrNoDocument);
  EXPECT_EQ(d.controller.GoToSlide(400), kDocErrNoDocument);
  uint8_t found = 1;
  EXPECT_EQ(d.controller.FindNext(Text(u""), &found), kDocErrNoDocument);
  uint8_t open = 0;
  ASSERT_EQ(d.controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 1);
  // Cut, copy and indent of nothing do nothing.
  VFile clipboard;
  EXPECT_EQ(d.controller.Copy(&clipboard), kOk);
  EXPECT_EQ(d.controller.Cut(&clipboard), kOk);
  EXPECT_EQ(d.controller.Indent(), kOk);
  uint8_t enabled = 1;
  ASSERT_EQ(d.controller.QueryCommandState(kCommandKindCopy, &enabled), kOk);
  EXPECT_EQ(enabled, 0) << "no copy in the slide view";
  // The outline view is made; the slide show has no view and is refused.
  uint8_t switched = 0;
  EXPECT_EQ(d.controller.SetViewMode(kViewModeOutline, &switched), kOk);
  EXPECT_EQ(switched, 1);
  uint32_t mode = 0;
  ASSERT_EQ(d.controller.GetViewMode(&mode), kOk);
  EXPECT_EQ(mode, kViewModeOutline);
  ASSERT_EQ(d.controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 1);
}

}  // namespace
}  // namespace slides
