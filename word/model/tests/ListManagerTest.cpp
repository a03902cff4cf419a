// The list manager base over a scripted format manager: gallery counts and items, the
// document's distinct list formats collected lazily, references and failures.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "word/model/DListManagerBase.h"
#include "word/model/DLvc.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/LvcFixture.h"
#include "word/model/tests/StoreSession.h"

namespace word {
namespace testsupport {
namespace {

// Checks which formats DListManagerBase creates, keeps and releases, with a scripted manager
// behind its virtual hooks. The base gets an object from CreateFormat and has one of the Init
// hooks fill it; the hooks only note kind, style and group, so a test can read back which hook
// ran. Every format counts itself in its manager's live counter, which shows whether a failure or
// a skipped candidate left one behind. Formats of kind 3 come from the list values in a level
// cache, which the tests set before asking for them.
struct ScriptedFormat final : IListFormat {
  int* live;
  int references = 1;
  uint32_t kind = 99, style = 99;  // 3: from a document value
  uint32_t group = 0;              // formats of one group are the same
  explicit ScriptedFormat(int* counter) : live(counter) { ++*live; }
  void AddRef() override { ++references; }
  void Release() override {
    // The last release lowers the counter before the delete, because the pointer to it is a member
    // of the format being destroyed.
    if (--references == 0) {
      --*live;
      delete this;
    }
  }
  bool IsLevelDefined(uint32_t) override { return true; }
  bool IsSame(IListFormat* other) override {
    auto* o = static_cast<ScriptedFormat*>(other);
    // Document formats are all filled with kind 3 and style 0, so among them the group alone
    // decides.
    return o->kind == kind && o->group == group && o->style == style;
  }
  QRESULT GetLevelText(uint32_t, uint32_t, VString*) const override { return kOk; }
  QRESULT GetLevelCharFormat(uint32_t, const DCharFormat** format) const override {
    *format = nullptr;
    return kOk;
  }
};

struct ScriptedManager : DListManagerBase {
  int live = 0;
  int created = 0;
  bool fail_create = false;
  QRESULT fail_init = kOk;
  std::vector<uint32_t> groups;  // list value -> group
  std::vector<uint16_t> filled;
  IListFormat* CreateFormat() override {
    if (fail_create) return nullptr;
    ++created;
    return new ScriptedFormat(&live);
  }
  // The fields are written even when fail_init holds an error, so the base is left with a filled
  // format that it has to release itself.
  QRESULT Fill(IListFormat* f, uint32_t kind, uint32_t style) {
    static_cast<ScriptedFormat*>(f)->kind = kind;
    static_cast<ScriptedFormat*>(f)->style = style;
    return fail_init;
  }
  QRESULT InitNumberedFormat(IListFormat* f, uint32_t s) override { return Fill(f, 1, s); }
  QRESULT InitBulletFormat(IListFormat* f, uint32_t s) override { return Fill(f, 0, s); }
  QRESULT InitOutlineFormat(IListFormat* f, uint32_t s) override { return Fill(f, 2, s); }
  QRESULT InitDocumentFormat(IListFormat* f, uint16_t value) override {
    // Keeps the values in the order the base asks for them, which shows how far the collecting has
    // gone.
    filled.push_back(value);
    // A value past the end of groups is its own group, so with groups empty no two values are
    // equivalent.
    static_cast<ScriptedFormat*>(f)->group = value < groups.size() ? groups[value] : value;
    return Fill(f, 3, 0);
  }
};

// Gives the group, not the list value: a format made from value 5 in group 2 reads as 2.
uint16_t ValueOf(IListFormat* f) { return static_cast<uint16_t>(static_cast<ScriptedFormat*>(f)->group); }

// Paragraphs with the given list values (list identifier 100 + value) in a level cache.
struct ListFixture : LvcFixture {
  explicit ListFixture(const std::vector<uint16_t>& values) : LvcFixture(Paragraphs(values)) {}
  static std::vector<Paragraph> Paragraphs(const std::vector<uint16_t>& values) {
    std::vector<Paragraph> paragraphs;
    for (size_t i = 0; i < values.size(); ++i) {
      const uint16_t v = values[i];
      // Value 0 keeps list identifier 0 and stands for a paragraph without a list; value 7 gets
      // identifier 107.
      paragraphs.push_back({static_cast<uint32_t>(10 * (i + 1)), {0, 0, v, v == 0 ? 0u : 100u + v}});
    }
    return paragraphs;
  }
};


TEST(ListManagerTest, Galleries) {
  int live = 0;
  {
    ScriptedManager m;
    uint32_t count = 77;
    for (uint32_t kind = 0; kind < 3; ++kind) {
      count = 0;
      ASSERT_EQ(m.GetCount(kind, &count), kOk);
      EXPECT_EQ(count, 5u);
    }
    // Kind 4 is answered with kOk but writes no count, so 77 survives.
    count = 77;
    EXPECT_EQ(m.GetCount(4, &count), kOk);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(m.created, 0) << "counting the galleries creates nothing";
    // The pointer is never followed. Being non-null, it shows that GetItem itself writes null for
    // index 5, one past the gallery, and for the unknown kind 7.
    IListFormat* f = reinterpret_cast<IListFormat*>(1);
    ASSERT_EQ(m.GetItem(0, 5, &f), kOk);
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(m.GetItem(7, 0, &f), kOk);
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(m.GetItem(2, 4, &f), kOk);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(static_cast<ScriptedFormat*>(f)->kind, 2u);
    EXPECT_EQ(static_cast<ScriptedFormat*>(f)->style, 4u);
    // The manager keeps no reference to a gallery format, so the caller's release destroys it.
    EXPECT_EQ(static_cast<ScriptedFormat*>(f)->references, 1);
    f->Release();
    ASSERT_EQ(m.CreateItem(1, &f), kOk);
    EXPECT_EQ(static_cast<ScriptedFormat*>(f)->kind, 1u);
    EXPECT_EQ(static_cast<ScriptedFormat*>(f)->style, 0u);
    f->Release();
    ASSERT_EQ(m.CreateItem(0, &f), kOk);
    EXPECT_EQ(static_cast<ScriptedFormat*>(f)->kind, 0u);
    f->Release();
    // Failures: no format, and nothing left behind.
    m.fail_init = 0x7370999;
    // f still holds the pointer released above, so the null checked next was written by the
    // failing call.
    EXPECT_EQ(m.GetItem(1, 0, &f), 0x7370999);
    EXPECT_EQ(f, nullptr);
    // fail_init is still set, but creation comes first, so the out of memory error is the one
    // returned.
    m.fail_create = true;
    EXPECT_EQ(m.CreateItem(1, &f), modelErrOutOfMemory);
    EXPECT_EQ(m.live, 0);
    live = m.live;
  }
  EXPECT_EQ(live, 0);
}

TEST(ListManagerTest, DocumentFormatsOfEquivalentValues) {
  // Values 2, 5 and 7 (5 equivalent to 2), used by paragraphs in another order and repeated.
  ListFixture f({7, 0, 5, 5, 2, 7, 0});
  ScriptedManager m;
  m.SetLevelCache(&f.lvc);
  // The index is the list value: groups[5] is 2, which makes 5 equivalent to 2, while the other
  // values map to themselves.
  m.groups = {0, 1, 2, 3, 4, 2, 6, 7};
  IListFormat* format = nullptr;
  ASSERT_EQ(m.GetItem(3, 0, &format), kOk);
  ASSERT_NE(format, nullptr);
  // Item 0 is value 2 although the first paragraph uses 7, so values are taken in ascending order
  // and not in paragraph order.
  EXPECT_EQ(ValueOf(format), 2u);
  EXPECT_EQ(static_cast<ScriptedFormat*>(format)->references, 2) << "one kept, one given";
  EXPECT_EQ(m.filled, (std::vector<uint16_t>{2})) << "collected only as far as asked";
  format->Release();
  uint32_t count = 0;
  // The count needs the whole collection: 5 is filled, found the same as 2 and dropped, and 7 is
  // kept, so three fills give two formats.
  ASSERT_EQ(m.GetCount(3, &count), kOk);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(m.filled, (std::vector<uint16_t>{2, 5, 7}));
  ASSERT_EQ(m.GetItem(3, 1, &format), kOk);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(ValueOf(format), 7u);
  format->Release();
  ASSERT_EQ(m.GetItem(3, 2, &format), kOk);
  EXPECT_EQ(format, nullptr);
  EXPECT_EQ(m.live, 2) << "the two document formats; the skipped candidate was released";
  bool found = false;
  IListFormat* probe = nullptr;
  ASSERT_EQ(m.CreateFormatForValue(5, &probe), kOk);
  // The probe is a separate object of group 2, matched by IsSame against the format kept for value
  // 2 and not by its address.
  ASSERT_EQ(m.FindEquivalentFormat(probe, &found), kOk);
  EXPECT_TRUE(found);
  probe->Release();
}

TEST(ListManagerTest, NoListsAndFailures) {
  ListFixture f({0, 0});
  ScriptedManager m;
  m.SetLevelCache(&f.lvc);
  uint32_t count = 9;
  ASSERT_EQ(m.GetCount(3, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(m.created, 0);

  ListFixture g({3, 4});
  ScriptedManager failing;
  failing.SetLevelCache(&g.lvc);
  failing.fail_create = true;
  IListFormat* format = nullptr;
  EXPECT_EQ(failing.GetItem(3, 0, &format), modelErrOutOfMemory);
  EXPECT_EQ(format, nullptr);
  // The failed creation is not remembered: the next call tries again and gets as far as the init
  // error.
  failing.fail_create = false;
  failing.fail_init = 0x7370888;
  EXPECT_EQ(failing.GetCount(3, &count), 0x7370888);
  EXPECT_EQ(failing.live, 0);
}

}  // namespace
}  // namespace testsupport
}  // namespace word
