// What IModel::Load and a whole story's text hold in memory as the document grows: documents of
// many short paragraphs (DWordBuilder's, from generated text) are loaded and read with every
// heap block watched through the sanitizer's allocation hooks. No block of the load grows with
// the document (the paragraph cache is written to the table stream as it is found), and a
// whole story read holds no block larger than the text it hands back. The figures of whole
// processes are bench/word_memory_bench's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "common/VString.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/SavedFileChecks.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its allocator interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#define QRN_WATCH_BLOCKS 1
#endif

namespace word {
namespace {

#ifdef QRN_WATCH_BLOCKS
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void OnMalloc(const volatile void*, size_t size) {
  if (!watching.load(std::memory_order_relaxed)) return;
  size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}

void OnFree(const volatile void*) {}

// The largest heap block taken while it is alive.
class LargestBlock {
 public:
  LargestBlock() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)installed;
    largest = 0;
    watching = true;
  }
  ~LargestBlock() { watching = false; }
  size_t Bytes() const { return largest.load(); }
};

// The largest block a load may take: the buffer the streams are copied into the session
// through (60,000 bytes), with room.
constexpr size_t kLargestBuffer = 65536;

// n paragraphs of "Line NNNNN".
std::string ShortParagraphs(uint32_t n) {
  std::string text;
  text.reserve(n * 12);
  for (uint32_t i = 0; i < n; ++i) text += "Line " + std::to_string(10000 + i % 90000) + "\r\n";
  return text;
}
#endif

TEST(LoadMemoryTest, NoBlockGrowsWithTheDocument) {
#ifndef QRN_WATCH_BLOCKS
  GTEST_SKIP() << "the heap is watched through AddressSanitizer's hooks (tools/test's build)";
#else
  testsupport::TempFolder folder("docmemory");
  struct Measured {
    size_t load = 0;
    size_t text = 0;
  };
  // A short document and one ten times as long: the long one's paragraph cache alone is
  // 12 bytes for each of its 200,000 paragraphs.
  Measured measured[2];
  const uint32_t sizes[2] = {20000, 200000};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(sizes[k]);
    const std::string name = "short" + std::to_string(sizes[k]);
    const std::string text = ShortParagraphs(sizes[k]);
    ASSERT_EQ(kOk, doctest::BuildDocument(folder.path(), name, &text));
    std::unique_ptr<doctest::LoadedModel> loaded;
    {
      LargestBlock block;
      loaded = std::make_unique<doctest::LoadedModel>(folder.path() / (name + ".doc"));
      measured[k].load = block.Bytes();
    }
    ASSERT_EQ(kOk, loaded->result);
    IModel* m = loaded->model.get();
    uint32_t end = 0;
    ASSERT_EQ(kOk, m->GetStoryRange(kStoryMain, nullptr, &end));
    // Every paragraph from the cache: the first, one in the middle, the last.
    for (uint32_t i : {0u, sizes[k] / 2 + 7, sizes[k] - 1}) {
      uint32_t s = 0, e = 0;
      PapRecord pap;
      ASSERT_EQ(kOk, m->GetParagraphAt(kStoryMain, i * 11 + 3, &s, &e, &pap));
      EXPECT_EQ(i * 11, s);
      EXPECT_EQ(i * 11 + 11, e);
    }
    VString whole;
    {
      LargestBlock block;
      ASSERT_EQ(kOk, m->GetText(kStoryMain, 0, end, &whole));
      measured[k].text = block.Bytes();
    }
    EXPECT_EQ(end, whole.GetLength());
    EXPECT_EQ(u'L', whole.GetCharAt(end - 12));  // the last "Line", then its mark and the final one
    // Beside the text handed back (two bytes a character and a terminator), nothing as large.
    EXPECT_LE(measured[k].text, 2 * static_cast<size_t>(end) + 2);
  }
  // Ten times the paragraphs, the same blocks: none larger than the buffers of the session
  // copies and the byte caches.
  for (const Measured& m : measured) EXPECT_LE(m.load, kLargestBuffer);
#endif
}

// A fast-saved document whose second piece shows 799,700 bytes of the first's again
// (tests/make_shared_piece.py over a document of DWordBuilder's): the load gives the piece bytes
// of its own, a block at a time, and the text reads as the two pieces give it.
TEST(LoadMemoryTest, ASharedPieceIsCopiedABlockAtATime) {
#ifndef QRN_WATCH_BLOCKS
  GTEST_SKIP() << "the heap is watched through AddressSanitizer's hooks (tools/test's build)";
#else
  if (!OleHaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed (tools/setup)";
  testsupport::TempFolder folder("docsharedpiece");
  // 1,000 paragraphs of 1,100 characters with their marks (few enough paragraph pages for the
  // table stream to keep room after its CLX for a second piece).
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::string(1099, static_cast<char>('a' + i % 26)) + "\r\n";
  ASSERT_EQ(kOk, doctest::BuildDocument(folder.path(), "shared", &text));
  const auto path = folder.path() / "shared.doc";
  const uint32_t second = 1100 * 727;  // whole paragraphs
  doctest::Shell(doctest::Script("make_shared_piece.py") + " " + doctest::Quote(path) + " " +
                 std::to_string(second));
  std::unique_ptr<doctest::LoadedModel> loaded;
  size_t load = 0;
  {
    LargestBlock block;
    loaded = std::make_unique<doctest::LoadedModel>(path);
    load = block.Bytes();
  }
  ASSERT_EQ(kOk, loaded->result);
  DPieceTable* pieces = loaded->model->GetPieceTable();
  ASSERT_EQ(2u, pieces->GetCount());
  uint32_t first_end = 0, second_start = 0;
  ASSERT_EQ(kOk, pieces->ReadPiece(0, nullptr, nullptr, nullptr, &first_end, nullptr));
  ASSERT_EQ(kOk, pieces->ReadPiece(1, nullptr, nullptr, &second_start, nullptr, nullptr));
  EXPECT_LE(first_end, second_start) << "the pieces still share bytes";
  // The document's text (with its final mark): the first piece's characters, then the text's
  // first ones again.
  const uint32_t n = static_cast<uint32_t>(text.size() / 1101 * 1100 + 1);
  std::u16string expected;
  for (char c : text) {
    if (c != '\n') expected.push_back(static_cast<char16_t>(c));
  }
  expected += u"\r";
  ASSERT_EQ(n, expected.size());
  expected = expected.substr(0, n - second) + expected.substr(0, second);
  std::u16string story;
  ASSERT_EQ(kOk, loaded->StoryText(kStoryMain, &story));
  EXPECT_TRUE(story == expected) << story.size() << " characters, " << expected.size() << " expected";
  EXPECT_LE(load, kLargestBuffer);
#endif
}

}  // namespace
}  // namespace word
