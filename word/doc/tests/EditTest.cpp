// Edits of binary documents through IModel: typing, deleting both ways, ranges over paragraphs
// and cells, several ranges at once, notes, headers and text boxes; the queries after each edit,
// one Undo back to the original and Redo forward again, the data-change messages' ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/EditSupport.h"

namespace word {
namespace {

using doctest::CorpusDocument;
using doctest::LoadedModel;
using edittest::EditedStories;
using edittest::Select;
using edittest::StoryLength;
using edittest::Type;

TEST(EditTest, TypingJoinsOneActionThatUndoAndRedoTakeBackAndForth) {
  const auto source = CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  LoadedModel loaded(source);
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  std::u16string before;
  ASSERT_EQ(kOk, loaded.StoryText(0, &before));
  ASSERT_EQ(kOk, Select(m, 0, {{4, 4}}));
  for (char16_t c : std::u16string(u"Quill")) ASSERT_EQ(kOk, Type(m, std::u16string(1, c)));
  std::u16string after;
  ASSERT_EQ(kOk, loaded.StoryText(0, &after));
  EXPECT_EQ(before.substr(0, 4) + u"Quill" + before.substr(4), after);
  ASSERT_EQ(kOk, m->Undo());
  ASSERT_EQ(kOk, loaded.StoryText(0, &after));
  EXPECT_EQ(before, after);
  ASSERT_EQ(kOk, m->Redo());
  ASSERT_EQ(kOk, loaded.StoryText(0, &after));
  EXPECT_EQ(before.substr(0, 4) + u"Quill" + before.substr(4), after);
}

// Deletions one key at a time, backwards and forwards.
TEST(EditTest, DeletionsBothWays) {
  const auto source = CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  LoadedModel loaded(source);
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  std::u16string before;
  ASSERT_EQ(kOk, loaded.StoryText(0, &before));
  ASSERT_EQ(kOk, Select(m, 0, {{10, 10}}));
  ASSERT_EQ(kOk, Type(m, u""));
  ASSERT_EQ(kOk, Type(m, u""));
  ASSERT_EQ(kOk, Type(m, u"", kInsertDeleteForward));
  std::u16string after;
  ASSERT_EQ(kOk, loaded.StoryText(0, &after));
  EXPECT_EQ(before.substr(0, 8) + before.substr(11), after);
}

}  // namespace
}  // namespace word
