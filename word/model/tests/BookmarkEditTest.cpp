// Bookmarks at the selection on the editable scripted model: added over the selection, a name
// that exists moved, renamed over another name, deleted; header bookmarks left alone; each an
// edit of its own with a data-change message.
#include <gtest/gtest.h>

#include "word/model/DBkmk.h"
#include "word/model/tests/EditableModel.h"

namespace word {
namespace testsupport {
namespace {

struct MarkFixture {
  MarkFixture() : f(u"one two three four\r", "marks") {
    model.stories[kStoryHeaders] = u"page header\r";
    model.header_length = 12;
    EXPECT_EQ(kOk, model.Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  }
  // name -> (story, start, end), in index order.
  std::vector<std::tuple<std::u16string, uint32_t, uint32_t, uint32_t>> Marks() {
    std::vector<std::tuple<std::u16string, uint32_t, uint32_t, uint32_t>> marks;
    uint32_t count = 0;
    model.GetBookmarkCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
      VString name;
      uint32_t story = 0, start = 0, end = 0;
      EXPECT_EQ(kOk, model.GetBookmarkName(i, &name, nullptr));
      EXPECT_EQ(kOk, model.GetBookmarkRange(i, &story, &start, &end));
      marks.emplace_back(UnitsOf(name), story, start, end);
    }
    return marks;
  }
  QRESULT Add(const char16_t* name) {
    VString v;
    v.SetWideZ(name, kVStringUtf16LE);
    return model.AddBookmark(v);
  }
  ModelFixture f;
  EditableModel model;
};

using Marks = std::vector<std::tuple<std::u16string, uint32_t, uint32_t, uint32_t>>;

TEST(BookmarkEdit, AddMovesAnExistingNameRenameAndDelete) {
  MarkFixture t;
  Select(&t.model, {{4, 7}});
  t.f.recorder.Clear();
  ASSERT_EQ(kOk, t.Add(u"second"));
  EXPECT_FALSE(t.model.IsEditOpen());
  EXPECT_EQ(1u, t.f.recorder.Count(2005, 14));
  Select(&t.model, {{14, 8}});
  ASSERT_EQ(kOk, t.Add(u"third word"));  // made a valid name
  EXPECT_EQ(t.Marks(), (Marks{{u"second", 0, 4, 7}, {u"third_word", 0, 8, 14}}));
  // The same name again moves it.
  Select(&t.model, {{0, 3}});
  ASSERT_EQ(kOk, t.Add(u"second"));
  EXPECT_EQ(t.Marks(), (Marks{{u"second", 0, 0, 3}, {u"third_word", 0, 8, 14}}));

  VString name;
  name.SetWideZ(u"renamed", kVStringUtf16LE);
  ASSERT_EQ(kOk, t.model.RenameBookmark(1, name));
  EXPECT_EQ(t.Marks(), (Marks{{u"second", 0, 0, 3}, {u"renamed", 0, 8, 14}}));
  // Renaming onto another bookmark's name replaces that bookmark.
  name.SetWideZ(u"second", kVStringUtf16LE);
  ASSERT_EQ(kOk, t.model.RenameBookmark(1, name));
  EXPECT_EQ(t.Marks(), (Marks{{u"second", 0, 8, 14}}));
  ASSERT_EQ(kOk, t.model.DeleteBookmark(0));
  EXPECT_TRUE(t.Marks().empty());
  EXPECT_EQ(modelErrNotInTable, t.model.DeleteBookmark(0));
}

TEST(BookmarkEdit, HeaderBookmarksAreLeftAlone) {
  MarkFixture t;
  VString name;
  name.SetWideZ(u"inheader", kVStringUtf16LE);
  ASSERT_EQ(kOk, t.model.GetBookmarkManager()->Add(19 + 5, 19 + 11, name));
  ASSERT_EQ(t.Marks(), (Marks{{u"inheader", kStoryHeaders, 5, 11}}));
  name.SetWideZ(u"other", kVStringUtf16LE);
  EXPECT_EQ(kOk, t.model.RenameBookmark(0, name));
  EXPECT_EQ(kOk, t.model.DeleteBookmark(0));
  EXPECT_EQ(t.Marks(), (Marks{{u"inheader", kStoryHeaders, 5, 11}}));
}

}  // namespace
}  // namespace testsupport
}  // namespace word
