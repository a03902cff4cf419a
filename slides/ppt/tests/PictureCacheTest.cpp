// The renderer's keyed list and the shared picture cache: index bounds, the cursor's walk,
// keys made of index and size, and the cached files' lifetime.
#include <gtest/gtest.h>

#include <string>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "slides/ppt/DKeyedList.h"
#include "slides/ppt/DPictureCache.h"

namespace slides {
namespace {

// The list tests tell entries apart by the first word alone; the other four stay zero.
DWordMeasureEntry Word(uint32_t first) { return DWordMeasureEntry{{first, 0, 0, 0, 0}}; }

TEST(KeyedList, IndexBoundsAndNullOutput) {
  DKeyedList<DWordMeasureEntry> list;
  DWordMeasureEntry out{};
  EXPECT_EQ(list.GetAt(0, &out), generalErrIndexOutOfRange);
  for (uint32_t n = 0; n < 4; ++n) ASSERT_EQ(list.Append(Word(10 + n)), kOk);
  EXPECT_EQ(list.GetCount(), 4u);
  // Four entries have indexes 0 to 3, so 4 is the first index out of range.
  EXPECT_EQ(list.GetAt(4, &out), generalErrIndexOutOfRange);
  // Index 1 is valid here, so the error can only come from the null output.
  EXPECT_EQ(list.GetAt(1, nullptr), generalErrInvalidParameter);
  DKeyedList<DWordMeasureEntry>::Node* node = nullptr;
  EXPECT_EQ(list.Locate(4, &node), generalErrIndexOutOfRange);
  EXPECT_EQ(list.Locate(0, nullptr), generalErrInvalidParameter);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(KeyedList, GetAtAfterLocateWalksFromTheCursor) {
  DKeyedList<DWordMeasureEntry> list;
  for (uint32_t n = 0; n < 6; ++n) ASSERT_EQ(list.Append(Word(100 + n)), kOk);
  DKeyedList<DWordMeasureEntry>::Node* node = nullptr;
  // Locate also moves the cursor, which gives the next GetAt its starting point. CursorIndex
  // follows the entry last reached: 3, then 5, then 1.
  ASSERT_EQ(list.Locate(3, &node), kOk);
  EXPECT_EQ(node->item.words[0], 103u);
  EXPECT_EQ(list.CursorIndex(), 3u);
  DWordMeasureEntry out{};
  ASSERT_EQ(list.GetAt(5, &out), kOk);  // forward from the cursor
  EXPECT_EQ(out.words[0], 105u);
  EXPECT_EQ(list.CursorIndex(), 5u);
  ASSERT_EQ(list.GetAt(1, &out), kOk);  // before the cursor: from the head
  EXPECT_EQ(out.words[0], 101u);
  EXPECT_EQ(list.CursorIndex(), 1u);
}

// A temporary file with a little content, as a picture cache entry holds one.
VFile* TempFile(std::u16string* path) {
  // The caller owns the returned file until a cache accepts it. The path is copied out so that a
  // test can still look for the file once its object is gone.
  VFile* file = new VFile;
  EXPECT_EQ(file->OpenTemp(), kOk);
  uint32_t written = 0;
  EXPECT_EQ(file->Write(3, "abc", &written), kOk);
  *path = file->GetPath();
  return file;
}

// Asks through a separate VFile that is given only the path, so it works after the file's own
// object is deleted.
bool Exists(const std::u16string& path) {
  VFile probe;
  EXPECT_EQ(probe.SetPath(path.c_str()), kOk);
  uint8_t exists = 0;
  EXPECT_EQ(probe.Exists(&exists), kOk);
  return exists != 0;
}

TEST(PictureCache, KeysAreIndexAndSize) {
  DPictureCache* cache = new DPictureCache;
  std::u16string a, b, c;
  VFile* first = TempFile(&a);
  VFile* second = TempFile(&b);
  VFile* duplicate = TempFile(&c);
  ASSERT_EQ(cache->Add(7, 640, 480, first), kOk);
  ASSERT_EQ(cache->Add(7, 240, 180, second), kOk);  // another size: its own entry
  // A refused Add leaves the file with the caller, which must delete it; that also removes it from
  // disk.
  EXPECT_EQ(cache->Add(7, 640, 480, duplicate), generalErrItemAlreadyExists);
  delete duplicate;
  EXPECT_FALSE(Exists(c));
  EXPECT_EQ(cache->IndexOf(7, 240, 180), 1);
  EXPECT_EQ(cache->IndexOf(8, 640, 480), -1);
  // Starts as a non-null marker, never dereferenced, to show that a failed Find sets its output to
  // null.
  VFile* found = reinterpret_cast<VFile*>(1);
  EXPECT_EQ(cache->Find(7, 100, 100, &found), generalErrItemNotFound);
  EXPECT_EQ(found, nullptr);
  ASSERT_EQ(cache->Find(7, 640, 480, &found), kOk);
  EXPECT_EQ(found, first);
  EXPECT_EQ(cache->Remove(9, 640, 480), generalErrItemNotFound);
  EXPECT_EQ(cache->RemoveAt(2), generalErrIndexOutOfRange);
  // Remove deletes the file with its entry, so `first` and `found` dangle from here on. The 240 by
  // 180 entry moves from index 1 to 0.
  ASSERT_EQ(cache->Remove(7, 640, 480), kOk);
  EXPECT_FALSE(Exists(a));
  EXPECT_TRUE(Exists(b));
  EXPECT_EQ(cache->IndexOf(7, 240, 180), 0);
  EXPECT_EQ(cache->Release(), 0u);
  EXPECT_FALSE(Exists(b));
}

TEST(PictureCache, LastReleaseDeletesEveryCachedFile) {
  DPictureCache* cache = new DPictureCache;
  std::u16string paths[3];
  for (uint32_t n = 0; n < 3; ++n) ASSERT_EQ(cache->Add(n, 10, 10, TempFile(&paths[n])), kOk);
  // A new cache already holds one reference, so this makes two, and the first Release must leave
  // all three files in place.
  EXPECT_EQ(cache->AddRef(), 2u);
  EXPECT_EQ(cache->Release(), 1u);
  for (const std::u16string& path : paths) EXPECT_TRUE(Exists(path));
  EXPECT_EQ(cache->Release(), 0u);
  for (const std::u16string& path : paths) EXPECT_FALSE(Exists(path));
}

}  // namespace
}  // namespace slides
