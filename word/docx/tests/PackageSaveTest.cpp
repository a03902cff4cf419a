// Saving the package model: a small package made with zip and every corpus package that opens,
// saved unedited and after a change made through the session copies, checked with unzip, Python's
// zip and XML readers and python-docx (tests/data/save_check.py); a content-types part without
// numbering or font-table overrides completed; a volume that fills during the save; saves in
// place killed at seeded moments.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/IQrnFileStream.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "host/files/PathMapping.h"
#include "word/docx/DPZFile.h"
#include "word/docx/DXmlPackage.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/DXmlWordModelSave.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/ModelTestSupport.h"
#include "word/docx/tests/PartFixture.h"
#include "word/model/DCharFormat.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DSelection.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

namespace fs = std::filesystem;

constexpr char kW[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
constexpr char kNumberingOverride[] =
    "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>";
constexpr char kFontsOverride[] =
    "<Override PartName=\"/word/fontTable.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>";

std::string ContentTypes(const std::string& overrides) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
         "PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>" +
         overrides + "</Types>";
}

// A package of two paragraphs with a picture and a settings part the model does not keep.
std::map<std::string, std::string> SmallPackage(bool with_lists) {
  std::map<std::string, std::string> files;
  std::string rels =
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "settings\" Target=\"settings.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "image\" Target=\"media/image1.png\"/>";
  if (with_lists) {
    rels +=
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "numbering\" Target=\"numbering.xml\"/>"
        "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "fontTable\" Target=\"fontTable.xml\"/>";
    files["word/numbering.xml"] = std::string("<?xml version=\"1.0\"?><w:numbering ") + kW + "/>";
    files["word/fontTable.xml"] = std::string("<?xml version=\"1.0\"?><w:fonts ") + kW + "/>";
  }
  files["[Content_Types].xml"] =
      ContentTypes(with_lists ? std::string(kNumberingOverride) + kFontsOverride : std::string());
  files["_rels/.rels"] =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
  files["word/_rels/document.xml.rels"] =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\">" +
      rels + "</Relationships>";
  files["word/document.xml"] = std::string("<?xml version=\"1.0\"?><w:document ") + kW +
                               "><w:body><w:p><w:r><w:t>Hello world</w:t></w:r></w:p>"
                               "<w:p><w:r><w:t>Second line</w:t></w:r></w:p></w:body></w:document>";
  files["word/settings.xml"] = std::string("<?xml version=\"1.0\"?><w:settings ") + kW + "/>";
  std::string picture("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; i < 3000; ++i) picture += static_cast<char>(i * 7919 % 251);
  files["word/media/image1.png"] = picture;
  return files;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class PackageSaveTest : public ::testing::Test {
 protected:
  PackageSaveTest() : binding_(folder_.path() / "AppData") { fs::create_directories(folder_.path() / "AppData"); }

  static void SetPath(VFile* file, const fs::path& path) {
    std::u16string device;
    ASSERT_TRUE(host::ToDevicePath(path.string(), &device));
    ASSERT_EQ(file->SetPath(device.c_str()), kOk);
  }

  QRESULT Load(const fs::path& package, testsupport::TestBinding* binding = nullptr) {
    model_.reset(new DXmlWordModel());
    VFile file;
    SetPath(&file, package);
    return model_->Load(&file, binding != nullptr ? binding : &binding_, 0, 1, nullptr, nullptr, 0);
  }

  QRESULT SaveInto(const fs::path& target) {
    VFile file;
    SetPath(&file, target);
    uint32_t saved = 0;
    QRESULT result = model_->SaveToFile(&file, 1, &saved);
    if (result == kOk) {
      // The package's identity, which the session keeps as its checksum.
      uint32_t written = 0;
      EXPECT_EQ(PackageChecksum(&file, &written), kOk);
      EXPECT_EQ(saved, written);
      EXPECT_GT(saved, 1u);
    }
    return result;
  }

  std::u16string Text() {
    VString text;
    EXPECT_EQ(model_->GetText(kStoryMain, 0, 0xFFFFFFFF, &text), kOk);
    return std::u16string(text.GetWide(), text.GetLength());
  }

  std::vector<std::string> WrittenEntries() { return testsupport::WrittenEntries(model_.get()); }

  // save_check.py's findings ("ok" when none); edited: the paragraphs may differ.
  std::string Check(const fs::path& original, const fs::path& saved, bool edited = false) {
    std::string command = "/usr/bin/python3 " + testsupport::Quote(std::string(QRN_SOURCE_DIR) +
                                                          "/word/docx/tests/data/save_check.py") +
                          (edited ? " --edited " : " ") + testsupport::Quote(original.string()) + " " +
                          testsupport::Quote(saved.string());
    for (const std::string& name : WrittenEntries()) command += " " + testsupport::Quote(name);
    std::string out;
    testsupport::RunCommand(command + " 2>&1", &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  static bool UnzipTests(const fs::path& package) {
    std::string out;
    return testsupport::RunCommand("unzip -tq " + testsupport::Quote(package.string()) + " 2>&1", &out);
  }

  testsupport::TempFolder folder_{"docxsave"};
  testsupport::TestBinding binding_;
  std::unique_ptr<DXmlWordModel> model_;
};

// Saved unedited into a copy and into the document's own file: the package tests whole, every
// entry the model does not keep keeps its stored bytes, the written parts are XML; the content
// types gain an Override for a numbering and a font table the model made (numbering first) and
// are left alone where both are there; the saved package opens with the same text.
TEST_F(PackageSaveTest, SavedUneditedKeepsOtherEntries) {
  for (bool with_lists : {false, true}) {
    SCOPED_TRACE(with_lists ? "with numbering and font table" : "without");
    const fs::path dir = folder_.path() / (with_lists ? "lists" : "plain");
    fs::create_directories(dir);
    const std::map<std::string, std::string> parts = SmallPackage(with_lists);
    const fs::path original = testsupport::ZipParts(dir, parts);
    ASSERT_FALSE(original.empty());
    const fs::path copy = dir / "copy.docx";
    fs::copy_file(original, copy);
    ASSERT_EQ(Load(copy), kOk);
    const std::u16string text = Text();
    ASSERT_EQ(SaveInto(copy), kOk);
    EXPECT_TRUE(UnzipTests(copy));
    EXPECT_EQ(Check(original, copy), "ok");
    std::string types;
    ASSERT_TRUE(testsupport::ExtractPart(copy, "[Content_Types].xml", &types));
    if (with_lists) {
      EXPECT_EQ(types, parts.at("[Content_Types].xml"));
    } else {
      EXPECT_EQ(types, ContentTypes(std::string(kNumberingOverride) + kFontsOverride));
    }
    // Saving twice gives the same package.
    const std::string once = ReadAll(copy);
    ASSERT_EQ(SaveInto(copy), kOk);
    EXPECT_EQ(Check(original, copy), "ok");
    ASSERT_EQ(model_->Close(), kOk);
    EXPECT_EQ(ReadAll(copy).size(), once.size());
    ASSERT_EQ(Load(copy), kOk);
    EXPECT_EQ(Text(), text);
    ASSERT_EQ(model_->Close(), kOk);
  }
}

// A change in the main part's store and in the styles copy reaches the saved package; the
// session copies are not changed by the save.
TEST_F(PackageSaveTest, ChangedCopiesAreSaved) {
  std::map<std::string, std::string> parts = SmallPackage(true);
  parts["word/styles.xml"] = std::string("<?xml version=\"1.0\"?><w:styles ") + kW + "></w:styles>";
  parts["word/_rels/document.xml.rels"].insert(
      parts["word/_rels/document.xml.rels"].find("</Relationships>"),
      "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "styles\" Target=\"styles.xml\"/>");
  const fs::path original = testsupport::ZipParts(folder_.path(), parts);
  ASSERT_FALSE(original.empty());
  const fs::path copy = folder_.path() / "copy.docx";
  fs::copy_file(original, copy);
  ASSERT_EQ(Load(copy), kOk);
  DPZFile* store = model_->GetSessionFiles()->GetPackageStore();
  const std::string& main = parts.at("word/document.xml");
  const size_t at = main.find("Hello");
  ASSERT_EQ(store->Seek(static_cast<int32_t>(at), 0), kOk);
  ASSERT_EQ(store->Write(5, "Howdy", nullptr), kOk);
  IQrnFileStream* styles = model_->GetSessionFiles()->GetPartStream(kStreamStyles);
  ASSERT_NE(styles, nullptr);
  const std::string& style_bytes = parts.at("word/styles.xml");
  ASSERT_EQ(styles->Seek(static_cast<int32_t>(style_bytes.size() - std::strlen("</w:styles>")), 0), kOk);
  const std::string inner = "<w:style w:styleId=\"Kept\"/>";
  ASSERT_EQ(styles->Insert(static_cast<uint32_t>(inner.size()), inner.data()), kOk);
  ASSERT_EQ(SaveInto(copy), kOk);
  EXPECT_TRUE(UnzipTests(copy));
  EXPECT_EQ(Check(original, copy), "ok");
  std::string saved_main, saved_styles;
  ASSERT_TRUE(testsupport::ExtractPart(copy, "word/document.xml", &saved_main));
  std::string expected_main = main;
  expected_main.replace(at, 5, "Howdy");
  EXPECT_EQ(saved_main, expected_main);
  ASSERT_TRUE(testsupport::ExtractPart(copy, "word/styles.xml", &saved_styles));
  EXPECT_NE(saved_styles.find("w:styleId=\"Kept\""), std::string::npos);
  ASSERT_EQ(model_->Close(), kOk);
  ASSERT_EQ(Load(copy), kOk);
  EXPECT_EQ(Text().substr(0, 5), u"Howdy");
  ASSERT_EQ(model_->Close(), kOk);
}

// A package with an encrypted entry the model does not keep: the save is refused with a code
// and the package stays as it was.
TEST_F(PackageSaveTest, EncryptedEntryIsRefused) {
  const fs::path original = testsupport::ZipParts(folder_.path(), SmallPackage(false));
  ASSERT_FALSE(original.empty());
  std::ofstream(folder_.path() / "secret.bin") << "kept under a password";
  std::string out;
  ASSERT_TRUE(testsupport::RunCommand("cd " + testsupport::Quote(folder_.path().string()) + " && zip -q -P pass " +
                                          testsupport::Quote(original.string()) + " secret.bin",
                                      &out));
  const std::string before = ReadAll(original);
  ASSERT_EQ(Load(original), kOk);
  EXPECT_EQ(SaveInto(original), docxErrEncryptedEntry);
  EXPECT_EQ(ReadAll(original), before);
  ASSERT_EQ(model_->Close(), kOk);
}

// One entry's check value spoiled in both of its headers.  An entry the model does not keep
// (the picture, the settings it only reads) is copied as it is stored: the package opens,
// takes an edit and saves, and the damaged entry keeps its stored bytes and check value.  An
// entry the model reads whole at a save (the content types) or needs at the open (the main
// part's relationships) refuses the open with the model's damaged-data code, before any edit.
TEST_F(PackageSaveTest, ADamagedEntryIsCopiedAsStoredOrRefusedAtTheOpen) {
  struct Case {
    const char* name;
    QRESULT open;
  };
  for (const Case& c : {Case{"word/media/image1.png", kOk}, Case{"word/settings.xml", kOk},
                        Case{"[Content_Types].xml", modelErrBadData},
                        Case{"word/_rels/document.xml.rels", modelErrBadData}}) {
    SCOPED_TRACE(c.name);
    const fs::path original = testsupport::ZipParts(folder_.path(), SmallPackage(false));
    ASSERT_FALSE(original.empty());
    std::string bytes = ReadAll(original);
    const std::string name = c.name;
    int spoiled = 0;
    for (const auto& [signature, name_at, crc_at] :
         {std::make_tuple(std::string("PK\x03\x04", 4), 30, 14), std::make_tuple(std::string("PK\x01\x02", 4), 46, 16)}) {
      for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
        if (bytes.compare(at + name_at, name.size(), name) != 0) continue;
        bytes[at + crc_at] = static_cast<char>(bytes[at + crc_at] ^ 0x5A);
        ++spoiled;
      }
    }
    ASSERT_EQ(spoiled, 2) << "the entry's two headers";
    std::ofstream(original, std::ios::binary | std::ios::trunc) << bytes;
    std::string tested;
    testsupport::RunCommand("unzip -t " + testsupport::Quote(original.string()) + " 2>&1", &tested);
    ASSERT_NE(tested.find("bad CRC"), std::string::npos) << tested;
    ASSERT_EQ(Load(original), c.open);
    if (c.open != kOk) {
      EXPECT_EQ(ReadAll(original), bytes);
      continue;
    }
    const DSelectionPair caret{0, 0};
    ASSERT_EQ(model_->SetSelection(1, &caret, 1), kOk);
    ASSERT_EQ(model_->InsertText(testsupport::WideText(u"Kept ").get(), 0), kOk);
    ASSERT_EQ(model_->Save(0, 0), kOk);
    ASSERT_EQ(model_->Close(), kOk);
    std::string main;
    testsupport::RunCommand("unzip -p " + testsupport::Quote(original.string()) + " word/document.xml", &main);
    EXPECT_NE(main.find("Kept Hello world"), std::string::npos) << main;
    std::string after;
    testsupport::RunCommand("unzip -t " + testsupport::Quote(original.string()) + " 2>&1", &after);
    const size_t line = after.find(name);
    ASSERT_NE(line, std::string::npos) << after;
    EXPECT_NE(after.find("bad CRC", line), std::string::npos) << "copied as stored: " << after;
  }
}

// The package's file deleted while the document is open: Save As writes the whole package
// (the picture and the settings, which only the package held, copied as stored) with the typed
// text, and so does a Save in place after a second deletion; the saved package opens again.
TEST_F(PackageSaveTest, APackageDeletedWhileOpenIsStillSavedWhole) {
  const fs::path original = testsupport::ZipParts(folder_.path(), SmallPackage(false));
  ASSERT_FALSE(original.empty());
  const fs::path opened = folder_.path() / "opened.docx";
  fs::copy_file(original, opened);
  ASSERT_EQ(Load(opened), kOk);
  const DSelectionPair caret{0, 0};
  ASSERT_EQ(model_->SetSelection(1, &caret, 1), kOk);
  ASSERT_EQ(model_->InsertText(testsupport::WideText(u"Kept ").get(), 0), kOk);
  ASSERT_TRUE(fs::remove(opened));
  const fs::path saved = folder_.path() / "saved as.docx";
  VFile target;
  SetPath(&target, saved);
  ASSERT_EQ(model_->SaveAs(&target, 0), kOk);
  EXPECT_FALSE(fs::exists(opened));
  EXPECT_TRUE(UnzipTests(saved));
  EXPECT_EQ(Check(original, saved, true), "ok");
  std::string main;
  ASSERT_TRUE(testsupport::ExtractPart(saved, "word/document.xml", &main));
  EXPECT_NE(main.find("Kept Hello world"), std::string::npos) << main;
  // The saved package goes too; the next edit is saved in place from the package held now.
  ASSERT_EQ(model_->SetSelection(1, &caret, 1), kOk);
  ASSERT_EQ(model_->InsertText(testsupport::WideText(u"Again ").get(), 0), kOk);
  ASSERT_TRUE(fs::remove(saved));
  ASSERT_EQ(model_->Save(0, 0), kOk);
  EXPECT_TRUE(UnzipTests(saved));
  EXPECT_EQ(Check(original, saved, true), "ok");
  ASSERT_EQ(model_->Close(), kOk);
  ASSERT_EQ(Load(saved), kOk);
  EXPECT_EQ(Text().substr(0, 22), u"Again Kept Hello world");
  ASSERT_EQ(model_->Close(), kOk);
}

// A save onto a volume that fills leaves the package byte for byte as it was and answers the
// storage-full code; the session goes on and saves once there is room again.  Runs in a child
// with a small tmpfs of its own; skipped where no mount namespace can be had.
enum : int { kNoVolume = 77 };

TEST_F(PackageSaveTest, FullVolumeLeavesThePackage) {
  const std::map<std::string, std::string> parts = SmallPackage(false);
  const fs::path original = testsupport::ZipParts(folder_.path(), parts);
  ASSERT_FALSE(original.empty());
  const fs::path volume = folder_.path() / "volume";
  fs::create_directories(volume);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=256k") != 0) {
      _exit(kNoVolume);
    }
    fs::create_directories(volume / "AppData");
    testsupport::TestBinding binding(volume / "AppData");
    const fs::path document = volume / "doc.docx";
    fs::copy_file(original, document);
    const std::string before = ReadAll(document);
    if (Load(document, &binding) != kOk) _exit(10);
    // Ballast until the room left cannot hold a second package.
    std::ofstream ballast(volume / "ballast", std::ios::binary);
    const std::string block(1024, 'x');
    for (int i = 0; i < 512 && ballast; ++i) ballast << block << std::flush;
    ballast.close();
    std::error_code error;
    fs::resize_file(volume / "ballast", fs::file_size(volume / "ballast") - 4096, error);
    VFile file;
    SetPath(&file, document);
    uint32_t saved = 0;
    const QRESULT result = model_->SaveToFile(&file, 1, &saved);
    if (result == kOk) _exit(11);
    if (result != vfileErrOutOfStorageSpace) {
      std::fprintf(stderr, "save on a full volume: 0x%x\n", result);
      _exit(12);
    }
    if (ReadAll(document) != before) _exit(13);
    fs::remove(volume / "ballast");
    if (model_->SaveToFile(&file, 1, &saved) != kOk) _exit(14);
    if (model_->Close() != kOk) _exit(15);
    model_.reset();
    _exit(UnzipTests(document) ? 0 : 16);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoVolume) GTEST_SKIP() << "no mount namespace for a small volume";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Saves in place killed at seeded moments: the document is always the old package or the new
// one, whole, and a model opens it.
TEST_F(PackageSaveTest, KilledSavesLeaveAWholePackage) {
  std::map<std::string, std::string> parts = SmallPackage(false);
  // A larger body, so that the save takes a while.
  std::string body;
  for (int i = 0; i < 4000; ++i) body += "<w:p><w:r><w:t>Paragraph " + std::to_string(i) + "</w:t></w:r></w:p>";
  parts["word/document.xml"] = std::string("<?xml version=\"1.0\"?><w:document ") + kW + "><w:body>" + body +
                               "</w:body></w:document>";
  const fs::path original = testsupport::ZipParts(folder_.path(), parts);
  ASSERT_FALSE(original.empty());
  const fs::path document = folder_.path() / "doc.docx";
  std::mt19937 random(5412);
  std::set<std::string> seen;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(document);
    fs::copy_file(original, document);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      if (Load(document) != kOk) _exit(3);
      // The main part changed, so that the new package differs from the old.
      DPZFile* store = model_->GetSessionFiles()->GetPackageStore();
      store->Seek(static_cast<int32_t>(parts["word/document.xml"].find("Paragraph 0")), 0);
      store->Write(9, "Changed 0", nullptr);
      if (write(ready[1], "x", 1) != 1) _exit(4);
      for (;;) {
        VFile file;
        SetPath(&file, document);
        uint32_t saved = 0;
        if (model_->SaveToFile(&file, 1, &saved) != kOk) _exit(5);
      }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(random() % 60000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended with " << WEXITSTATUS(status);
    ASSERT_TRUE(UnzipTests(document));
    std::string main;
    ASSERT_TRUE(testsupport::ExtractPart(document, "word/document.xml", &main));
    const bool old = main == parts["word/document.xml"];
    EXPECT_TRUE(old || main.find("Changed 0") != std::string::npos);
    seen.insert(old ? "old" : "new");
    ASSERT_EQ(Load(document), kOk);
    ASSERT_EQ(model_->Close(), kOk);
    model_.reset();
  }
}

// A model whose test makes one change bracket of the session's journal.
class ChangingModel : public DXmlWordModel {
 public:
  QRESULT Change() {
    QRESULT result = BeginChange(1, 1);
    return result == kOk ? EndChange() : result;
  }
};

// A session suspended with a journalled edit and opened again for a document changed since
// (its record's second value not 1), resuming: the open saves the session into the document,
// which then holds the edit and tests whole.
TEST_F(PackageSaveTest, OpenOfChangedDocumentSaves) {
  const std::map<std::string, std::string> parts = SmallPackage(false);
  const fs::path original = testsupport::ZipParts(folder_.path(), parts);
  ASSERT_FALSE(original.empty());
  const fs::path document = folder_.path() / "doc.docx";
  fs::copy_file(original, document);
  model_.reset(new ChangingModel());
  {
    VFile file;
    SetPath(&file, document);
    ASSERT_EQ(model_->Load(&file, &binding_, 0, 1, nullptr, nullptr, 0), kOk);
  }
  DPZFile* store = model_->GetSessionFiles()->GetPackageStore();
  ASSERT_EQ(store->Seek(static_cast<int32_t>(parts.at("word/document.xml").find("Hello")), 0), kOk);
  ASSERT_EQ(store->Write(5, "Howdy", nullptr), kOk);
  // The change counted as one edit of the session.
  ASSERT_EQ(static_cast<ChangingModel*>(model_.get())->Change(), kOk);
  DSessionRecord session{};
  model_->GetSession(&session);
  ASSERT_EQ(model_->SaveRecoveryState(nullptr), kOk);
  model_.reset();
  session.checksum = 2;
  model_.reset(new DXmlWordModel());
  VFile file;
  SetPath(&file, document);
  ASSERT_EQ(model_->Open(&file, &binding_, &session, nullptr, kOpenRecover), kOk);
  std::string main;
  ASSERT_TRUE(testsupport::ExtractPart(document, "word/document.xml", &main));
  EXPECT_NE(main.find("Howdy world"), std::string::npos);
  EXPECT_TRUE(UnzipTests(document));
  EXPECT_EQ(Text().substr(0, 11), u"Howdy world");
  ASSERT_EQ(model_->Close(), kOk);
}

// Every corpus package that opens, saved unedited into a copy: unzip tests it whole, the
// entries the model does not keep keep their stored bytes, the parts it writes are XML and
// python-docx (where installed) reads the same paragraphs; the saved copy opens again with the
// same main text.
TEST_F(PackageSaveTest, CorpusSavedUnedited) {
  const std::vector<fs::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  uint32_t saved_count = 0;
  std::vector<std::string> failures;
  for (const fs::path& package : packages) {
    const fs::path copy = folder_.path() / ("saved" + package.extension().string());
    fs::remove(copy);
    fs::copy_file(package, copy);
    // The corpus's files are read-only, and the host keeps a read-only document from being
    // replaced.
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    if (Load(copy) != kOk) {
      model_.reset();
      continue;
    }
    const std::u16string text = Text();
    const QRESULT result = SaveInto(copy);
    char code[32];
    std::snprintf(code, sizeof(code), "save failed: 0x%X", static_cast<unsigned>(result));
    std::string finding = result == kOk ? Check(package, copy) : code;
    if (result == kOk && !UnzipTests(copy)) finding += " unzip -t fails";
    model_->Close();
    if (result == kOk && Load(copy) == kOk) {
      if (Text() != text) finding += " text differs";
      model_->Close();
    } else if (result == kOk) {
      finding += " reopen fails";
    }
    model_.reset();
    ++saved_count;
    // QRN_KEEP_SAVED=DIR keeps the saved copies as DIR/FOLDER/NAME for tests/data/lo_text.py,
    // whose output over them is data/lo_saved_text.txt.
    if (const char* keep = std::getenv("QRN_KEEP_SAVED"); keep != nullptr && result == kOk) {
      const fs::path kept = fs::path(keep) / package.parent_path().filename() / package.filename();
      fs::create_directories(kept.parent_path());
      fs::copy_file(copy, kept, fs::copy_options::overwrite_existing);
    }
    if (finding != "ok") failures.push_back(package.filename().string() + ": " + finding);
  }
  EXPECT_GT(saved_count, 0u);
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// Scripted edits through IModel on copies of corpus packages, in three plain paragraphs one
// after another: a word typed into the first, made bold, Enter after it, a deletion from the
// second paragraph into the third, the first aligned right.  The story's text follows each
// step; undone to the start the main part holds the bytes as opened, redone the edited ones;
// saved, every written part is XML and every other entry keeps its stored bytes and check
// value; python-docx reads the word bold in a right-aligned paragraph, LibreOffice's text
// holds it, and the model reopened reads the text it held.
TEST_F(PackageSaveTest, CorpusPackagesEditedThroughTheModelAndSaved) {
  const fs::path corpus = testsupport::CorpusFolder();
  if (corpus.empty()) GTEST_SKIP() << "the corpus is absent";
  const char* const names[] = {"bug65649.docx", "61787.docx", "Styles.docx", "endnotes.docx",
                               "drawing.docx", "bug57031.docx", "heading123.docx"};
  auto wide = [](const char16_t* text) { return testsupport::WideText(text); };
  std::vector<fs::path> saved;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path original = corpus / "document" / name;
    const fs::path copy = folder_.path() / name;
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(Load(copy), kOk);
    std::u16string expected = Text();
    // Three paragraphs of the body in a row, each of eight characters or more and no marks.
    DLvc* paragraphs = model_->GetLevelCache();
    std::vector<uint32_t> starts;
    for (uint32_t i = 0; i < paragraphs->GetCount() && starts.size() < 3; ++i) {
      uint32_t s = 0, e = 0;
      DLvcElement element{};
      ASSERT_EQ(paragraphs->GetAt(i, &s, &e, reinterpret_cast<uint8_t*>(&element)), kOk);
      bool plain = element.level == 0 && (element.flags & kLvcRowEnd) == 0 && e <= expected.size() && e >= s + 9;
      for (uint32_t p = s; plain && p + 1 < e; ++p) plain = expected[p] >= 32;
      if (!plain) {
        starts.clear();
        continue;
      }
      starts.push_back(s);
    }
    ASSERT_EQ(starts.size(), 3u) << "no three plain paragraphs";
    const uint32_t a = starts[0];
    std::vector<std::string> steps = {testsupport::MainPartBytes(model_.get())};
    auto select = [&](uint32_t anchor, uint32_t active) {
      const DSelectionPair pair{anchor, active};
      ASSERT_EQ(model_->SetSelection(1, &pair, 1), kOk);
    };
    auto step = [&](const char* what) {
      SCOPED_TRACE(what);
      EXPECT_EQ(Text(), expected);
      steps.push_back(testsupport::MainPartBytes(model_.get()));
      EXPECT_NE(steps.back(), steps[steps.size() - 2]);
    };
    select(a + 3, a + 3);
    ASSERT_EQ(model_->InsertText(wide(u"Quill ").get(), 0), kOk);
    expected.insert(a + 3, u"Quill ");
    step("typed");
    DCharFormat bold;
    bold.bold_ = 1;
    bold.SetSpecified(kCharBold, true);
    select(a + 3, a + 8);
    ASSERT_EQ(model_->ApplyCharFormatToSelection(bold), kOk);
    step("bold");
    select(a + 9, a + 9);
    ASSERT_EQ(model_->InsertText(wide(u"\r").get(), 0), kOk);
    expected.insert(a + 9, u"\r");
    step("enter");
    const uint32_t from = starts[1] + 7 + 2;
    const uint32_t to = starts[2] + 7 + 3;
    select(from, to);
    ASSERT_EQ(model_->InsertText(nullptr, 0), kOk);
    expected.erase(from, to - from);
    step("deleted");
    DParaFormat right;
    right.alignment_ = 2;
    right.SetSpecified(kParaAlignment, true);
    select(a, a + 1);
    ASSERT_EQ(model_->ApplyParaFormatToSelection(right), kOk);
    step("right");
    testsupport::ExpectUndone(model_.get(), steps);
    testsupport::ExpectRedone(model_.get(), steps);
    EXPECT_EQ(Text(), expected);
    ASSERT_EQ(model_->Save(0, 0), kOk);
    EXPECT_EQ(Check(original, copy, true), "ok");
    const std::string read = "\n" + testsupport::EditOracle(copy);
    EXPECT_EQ(read.find("bad "), std::string::npos) << read;
    std::string first_half;
    for (uint32_t p = a; p < a + 9; ++p) first_half += static_cast<char>(expected[p] < 128 ? expected[p] : '?');
    if (first_half.find('?') == std::string::npos) {
      EXPECT_NE(read.find("\np 2 " + first_half + "\n"), std::string::npos) << read.substr(0, 2000);
    }
    EXPECT_NE(read.find("\nr b Quill\n"), std::string::npos) << read.substr(0, 2000);
    EXPECT_EQ(model_->Close(), kOk);
    ASSERT_EQ(Load(copy), kOk);
    EXPECT_EQ(Text(), expected);
    EXPECT_EQ(model_->Close(), kOk);
    model_.reset();
    saved.push_back(copy);
  }
  if (!testsupport::RunCommand("command -v soffice >/dev/null", nullptr)) GTEST_SKIP() << "LibreOffice is not installed";
  std::string command = "timeout 600 soffice -env:UserInstallation=file://" + (folder_.path() / "lo").string() +
                        " --headless --norestore --convert-to txt:Text --outdir " +
                        testsupport::Quote((folder_.path() / "text").string());
  for (const fs::path& copy : saved) command += " " + testsupport::Quote(copy.string());
  testsupport::RunCommand(command + " >/dev/null 2>&1", nullptr);
  for (const fs::path& copy : saved) {
    std::string text;
    ASSERT_TRUE(testsupport::RunCommand(
        "cat " + testsupport::Quote((folder_.path() / "text" / copy.stem()).string() + ".txt"), &text))
        << copy;
    EXPECT_NE(text.find("Quill"), std::string::npos) << copy;
  }
}

// LibreOffice's text conversion of the saved copies (data/lo_saved_text.txt, made by
// lo_text.py over the copies CorpusSavedUnedited keeps) gives the words of the packages they
// were saved from (data/lo_text.txt).
TEST(PackageSaveOracle, LibreOfficeReadsTheSameText) {
  auto read = [](const char* name) {
    std::map<std::string, std::string> lines;
    std::ifstream in(fs::path(QRN_SOURCE_DIR) / "word/docx/tests/data" / name);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t space = line.find(' ');
      lines[line.substr(0, space)] = line.substr(space + 1);
    }
    return lines;
  };
  const std::map<std::string, std::string> source = read("lo_text.txt");
  const std::map<std::string, std::string> saved = read("lo_saved_text.txt");
  ASSERT_FALSE(saved.empty());
  for (const auto& [key, words] : saved) {
    auto found = source.find(key);
    ASSERT_NE(found, source.end()) << key;
    EXPECT_EQ(words, found->second) << key;
  }
  // Every package LibreOffice reads was saved and read again.
  for (const auto& [key, words] : source) {
    if (words.rfind("0 ", 0) != 0) {
      EXPECT_EQ(saved.count(key), 1u) << key;
    }
  }
}

}  // namespace
}  // namespace word
