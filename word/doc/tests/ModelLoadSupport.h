// A binary document loaded through IModel::Load over a fresh session folder, with a listener
// that answers the password request once, and readers of its stories for the tests.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/IListener.h"
#include "common/IQrnClassFactory.h"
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

// A class factory over the statically linked platform library streams ('flst', 'zlst').
IQrnClassFactory* TestStreamFactory();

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

// Every query of IModel at every position of every story (at most limit positions a story):
// text, visibility, field extents, character kinds, runs, paragraphs, words, links, note and comment marks, ranges and references, symbols,
// pictures and list-number properties; at each paragraph's start rows and cells at two
// levels, cell indexes, blocks and display paragraphs; then every font and bookmark.  The result is the first
// failure of a query that answers for every position (text, visibility, kinds, runs,
// paragraphs); the others may refuse a position with a code.
QRESULT QueryEverywhere(IModel* model, uint32_t limit);

// Each main-story paragraph with its list number through IModel::GetListNumberText (empty
// outside lists).
struct NumberedParagraph {
  uint32_t start = 0, end = 0;
  PapRecord properties;
  std::u16string number;
};
QRESULT ListNumbersOfMainStory(LoadedModel* loaded, std::vector<NumberedParagraph>* paragraphs);

// Typed text in the main story of a model loaded through IModel::Load, inside the model base's
// change bracket, through the model's own record objects.
QRESULT TypeThroughModel(DWordModel* m, uint32_t cp, const std::u16string& text);

// A corpus document with bytes of its file replaced, as an oracle table describes it: lines
// "NAME X base FILE", "NAME X patch OFFSET HEX" and "NAME X piece INDEX ..." (the cases).
struct PatchedDocument {
  std::string name;
  std::string base;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> patches;
  std::vector<std::vector<std::string>> pieces;  // the fields after "piece"
};
std::vector<PatchedDocument> ReadPatchedDocuments(const char* fixture);
// The patched copy in the folder; empty when the corpus is not there.
std::filesystem::path WritePatchedCopy(const PatchedDocument& document,
                                       const std::filesystem::path& folder);

// The bytes of a compound file's stream (its name matched ignoring case); empty when the file
// or the stream cannot be read.
std::vector<uint8_t> ReadFileStream(const std::filesystem::path& path, const char* name);
// The file's stream (matched ignoring case) rewritten in place through the compound-file writer,
// under new_name when one is given: edit may change its bytes and size.
QRESULT RewriteFileStream(const std::filesystem::path& path, const char* name, const char* new_name,
                          const std::function<void(std::vector<uint8_t>*)>& edit);
// A copy of source at target whose stream edit has rewritten (as RewriteFileStream).
QRESULT WriteCopyWithStream(const std::filesystem::path& source, const std::filesystem::path& target,
                            const char* name, const std::function<void(std::vector<uint8_t>*)>& edit);

}  // namespace doctest
}  // namespace word
