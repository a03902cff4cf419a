/*
 * Loads a package into the model and gathers what the tests compare: the model's own session
 * bytes, the entry names, and the readings of two outside programs. The undo and redo checks take
 * a list of main-part snapshots, move the model one step at a time and compare MainPartBytes with
 * the snapshot for that step.
 */
#include "word/docx/tests/ModelTestSupport.h"

#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/PathMapping.h"
#include "word/docx/DPZFile.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlPackage.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace testsupport {

QRESULT LoadPackage(DXmlWordModel* model, const std::filesystem::path& package, TestBinding* binding) {
  std::u16string device;
  VFile file;
  if (!host::ToDevicePath(package.string(), &device)) return generalErrInvalidParameter;
  QRESULT result = file.SetPath(device.c_str());
  return result == kOk ? model->Load(&file, binding, 0, 1, nullptr, nullptr, 0) : result;
}

std::string StreamBytes(IQrnStream* stream) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    uint32_t read = 0;
    // A failed read ends the loop just as the end of the stream does, so the caller gets the bytes
    // read so far and no error.
    if (stream->Read(sizeof buffer, buffer, &read) != kOk || read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

std::string MainPartBytes(DXmlWordModel* model) {
  EXPECT_EQ(model->GetStoryPart(kStoryMain)->Flush(), kOk);
  DPZFile* store = model->GetSessionFiles()->GetPackageStore();
  // StreamBytes reads from the current position, and an earlier call has left the store at its
  // end.
  EXPECT_EQ(store->Seek(0, 0), kOk);
  return StreamBytes(store);
}

std::vector<std::string> WrittenEntries(DXmlWordModel* model) {
  std::vector<std::string> names = {"[Content_Types].xml"};
  DXmlWordSession* session = model->GetSessionFiles();
  for (uint32_t part : {kPartMainDocument, kPartFootnotes, kPartEndnotes, kPartComments, kPartStyles,
                        kPartFontTable, kPartNumbering}) {
    const char* name = session->GetPartName(part);
    if (name == nullptr) continue;
    names.push_back(name);
    // The test is on the part number, so it depends on the order of the kPart constants.
    if (part <= kPartComments) {
      std::unique_ptr<char[]> relationships(MakeRelationshipsPartName(name));
      names.push_back(relationships.get());
    }
  }
  return names;
}

std::string EditOracle(const std::filesystem::path& package) {
  std::string out;
  // Standard error joins the output, so a Python traceback shows up in the compared text.
  RunCommand("/usr/bin/python3 " + Quote(std::string(QRN_SOURCE_DIR) + "/word/docx/tests/data/edit_oracle.py") + " " +
                 Quote(package.string()) + " 2>&1",
             &out);
  return out;
}

std::string LibreOfficeText(const std::filesystem::path& package, const std::filesystem::path& folder) {
  const std::filesystem::path out = folder / "lo_text";
  std::filesystem::create_directories(out);
  // A profile inside the folder keeps this run apart from any other LibreOffice instance of the
  // user.
  RunCommand("timeout 240 soffice -env:UserInstallation=file://" + (folder / "lo_profile").string() +
                 " --headless --norestore --convert-to txt:Text --outdir " + Quote(out.string()) + " " +
                 Quote(package.string()) + " >/dev/null 2>&1",
             nullptr);
  std::string text;
  RunCommand("cat " + Quote((out / package.stem()).string() + ".txt"), &text);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

void ExpectUndone(DXmlWordModel* model, const std::vector<std::string>& steps) {
  // Needs at least steps[0], as size() - 1 wraps on an empty list. With three steps, i runs 2, 1
  // and the bytes are compared with steps[1], then steps[0].
  for (size_t i = steps.size() - 1; i > 0; --i) {
    ASSERT_EQ(model->Undo(), kOk) << "undoing to " << i - 1;
    EXPECT_EQ(MainPartBytes(model), steps[i - 1]) << "undone to " << i - 1;
  }
}

void ExpectRedone(DXmlWordModel* model, const std::vector<std::string>& steps) {
  // Expects the model to stand at steps[0], where ExpectUndone leaves it.
  for (size_t i = 1; i < steps.size(); ++i) {
    ASSERT_EQ(model->Redo(), kOk) << "redoing to " << i;
    EXPECT_EQ(MainPartBytes(model), steps[i]) << "redone to " << i;
  }
}

std::unique_ptr<VString> WideText(const char16_t* text) {
  auto made = std::make_unique<VString>();
  made->SetWide(text, static_cast<uint32_t>(std::u16string(text).size()), kVStringUtf16LE);
  return made;
}

}  // namespace testsupport
}  // namespace word
