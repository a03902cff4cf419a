// A binary document loaded through IModel::Load over a fresh session folder, with a listener
// that answers the password request once, and readers of its stories for the tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/IListener.h"
#include "word/doc/DWordModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace doctest {

// Answers the first password request with the password, any later one not at all.
class PasswordAnswer : public IListener {
 public:
  explicit PasswordAnswer(std::u16string password) : password_(std::move(password)) {}
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  int asked = 0;

 private:
  std::u16string password_;
};

struct LoadedModel {
  explicit LoadedModel(const std::filesystem::path& path, const std::u16string& password = u"");
  ~LoadedModel();
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;
  // The story's whole text through IModel::GetText.
  QRESULT StoryText(uint32_t story, std::u16string* text);
  // The story's characters that IModel::GetVisibilityAt shows; characters hidden only for
  // reasons of the mask count as shown.
  QRESULT VisibleText(uint32_t story, std::u16string* text, uint32_t ignored = 0);
  // The story's text through a piece table and text object of their own over the same file.
  std::u16string PieceText(uint32_t story);

  std::filesystem::path path;
  testsupport::TempFolder folder;
  testsupport::TestBinding binding;
  PasswordAnswer answer;
  std::unique_ptr<DWordModel> model;
  QRESULT result = kOk;
};

}  // namespace doctest
}  // namespace word
