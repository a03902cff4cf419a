// The child of word_memory_bench: IModel::Load of one .doc, its first screen (4,000 characters
// with their runs and paragraphs), then every story read as a view reads it, a window of text
// at a time with the runs and paragraphs it holds. One process per document, so that its peak
// resident size is the document's alone. Prints "first_screen_kib PEAK" after the first screen
// and "characters N" at the end. With "whole" after the file, each story after the first screen
// is read by one IModel::GetText into one string instead.
#include <cstdio>
#include <cstring>
#include <string>

#include "word/doc/tests/ModelLoadSupport.h"
#include "common/VString.h"

using namespace word;

namespace {

// Peak resident size of this process so far (VmHWM).
long PeakKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// Reads [from, to) of the story: text in windows, every run and paragraph; false on a failure.
bool ReadSpan(IModel* model, uint32_t story, uint32_t from, uint32_t to, uint64_t* characters) {
  constexpr uint32_t kWindow = 4000;
  for (uint32_t at = from; at < to;) {
    const uint32_t count = to - at < kWindow ? to - at : kWindow;
    VString text;
    if (model->GetText(story, at, count, &text) != kOk) return false;
    *characters += text.GetLength();
    at += count;
  }
  for (uint32_t p = from; p < to;) {
    uint32_t s = 0, e = 0;
    PapRecord pap;
    if (model->GetParagraphAt(story, p, &s, &e, &pap) != kOk || e <= p) return false;
    for (uint32_t q = p; q < e && q < to;) {
      uint32_t rs = 0, re = 0;
      ChpRecord chp;
      if (model->GetRunAt(story, q, &rs, &re, &chp) != kOk || re <= q) return false;
      q = re;
    }
    p = e;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool whole = argc == 3 && std::strcmp(argv[2], "whole") == 0;
  if (argc != 2 && !whole) {
    std::fprintf(stderr, "usage: word_read_child FILE.doc [whole]\n");
    return 1;
  }
  doctest::LoadedModel loaded(argv[1]);
  if (loaded.result != kOk) {
    std::fprintf(stderr, "load: 0x%08X\n", static_cast<unsigned>(loaded.result));
    return 2;
  }
  IModel* model = loaded.model.get();
  uint32_t main_start = 0, main_end = 0;
  model->GetStoryRange(kStoryMain, &main_start, &main_end);
  uint64_t characters = 0;
  const uint32_t screen = main_end - main_start < 4000 ? main_end : main_start + 4000;
  if (!ReadSpan(model, kStoryMain, main_start, screen, &characters)) return 3;
  std::printf("first_screen_kib %ld\n", PeakKib());
  if (whole) {
    std::u16string text;
    for (uint32_t story = kStoryMain; story < kStoryNone; ++story) {
      uint32_t start = 0, end = 0;
      if (model->GetStoryRange(story, &start, &end) != kOk || end <= start) continue;
      if (loaded.StoryText(story, &text) != kOk) return 3;
      characters += text.size();
    }
    std::printf("characters %llu\n", static_cast<unsigned long long>(characters));
    return 0;
  }
  if (!ReadSpan(model, kStoryMain, screen, main_end, &characters)) return 3;
  for (uint32_t story = kStoryMain + 1; story < kStoryNone; ++story) {
    uint32_t start = 0, end = 0;
    if (model->GetStoryRange(story, &start, &end) != kOk || end <= start) continue;
    if (!ReadSpan(model, story, start, end, &characters)) return 3;
  }
  std::printf("characters %llu\n", static_cast<unsigned long long>(characters));
  return 0;
}
