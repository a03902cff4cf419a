// A scripted model over the harness: a document in a fresh folder, the binding, the password
// answerer and the recorders registered, and helpers that read the session folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "host/files/Files.h"
#include "word/model/DWordState.h"
#include "word/model/ModelMessages.h"
#include "word/model/tests/ModelHarness.h"
#include "word/model/tests/ScriptedModel.h"

namespace word {
namespace testsupport {

struct ModelFixture {
  explicit ModelFixture(const std::u16string& text = u"Hello world\rSecond line\r",
                        const char* tag = "model")
      : folder(tag), binding(folder.path()) {
    document_path = folder.path() / "letter.scr";
    WriteScriptedDocument(document_path, text);
    document.SetPath(host::DevicePath(document_path.string()).c_str());
    DListenerRegistry* registry = binding.GetListenerRegistry();
    registry->Add(kPasswordChannel, &passwords);
    for (uint32_t channel : {2003u, 2004u, 2005u, 2006u}) registry->Add(channel, &recorder);
  }
  ~ModelFixture() {
    DListenerRegistry* registry = binding.GetListenerRegistry();
    registry->Remove(kPasswordChannel, &passwords);
    for (uint32_t channel : {2003u, 2004u, 2005u, 2006u}) registry->Remove(channel, &recorder);
  }

  std::unique_ptr<ScriptedWordModel> NewModel() {
    return std::unique_ptr<ScriptedWordModel>(new ScriptedWordModel());
  }
  // A fresh load of the document.
  std::unique_ptr<ScriptedWordModel> Loaded(uint32_t* flags_out = nullptr) {
    auto model = NewModel();
    uint32_t flags = 0;
    EXPECT_EQ(kOk, model->Load(&document, &binding, 0, 0, nullptr, &flags, 0));
    if (flags_out != nullptr) *flags_out = flags;
    return model;
  }

  // The session folder's file names, sorted.
  std::set<std::string> SessionFiles() const {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(binding.session_folder(), ignored)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  std::set<std::string> FilesOf(uint32_t session) const {
    const std::string prefix = std::to_string(session);
    std::set<std::string> names;
    for (const std::string& n : SessionFiles()) {
      if (n.compare(0, prefix.size(), prefix) == 0 && n.size() > prefix.size() &&
          !(n[prefix.size()] >= '0' && n[prefix.size()] <= '9')) {
        names.insert(n.substr(prefix.size()));
      }
    }
    return names;
  }
  // The state word and current count of a session's saved state, 0xFFFF without one.
  // Read from the bytes on storage, also while a model holds the file.
  uint16_t StateOf(uint32_t session, uint32_t* edits = nullptr) {
    std::error_code missing;
    const auto path = binding.SessionFile(std::to_string(session) + kSavedStateName);
    if (!std::filesystem::exists(path, missing)) return 0xFFFF;
    const std::vector<uint8_t> bytes = ReadHostFile(path);
    if (bytes.size() < 10) return 0xFFFE;
    if (edits != nullptr) {
      *edits = uint32_t{bytes[6]} | uint32_t{bytes[7]} << 8 | uint32_t{bytes[8]} << 16 |
               uint32_t{bytes[9]} << 24;
    }
    return static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  }
  void SetState(uint32_t session, uint16_t state) {
    const std::string prefix = std::to_string(session);
    ASSERT_EQ(kOk, WriteSavedState(prefix.c_str(), &binding, state));
  }

  TempFolder folder;
  HarnessBinding binding;
  std::filesystem::path document_path;
  VFile document;
  PasswordAnswerer passwords;
  MessageRecorder recorder;
};

}  // namespace testsupport
}  // namespace word
