// A chart part made of the input, read for a slide as the presentation program reads it: the
// chart engine's reader over the part's text in memory, with the slide's colour functions and
// an allocator without a limit. Nothing may crash; every series' value lists are read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sheet/chart/chart_in_rect.h"
#include "sheet/engine/chart_record.h"
#include "sheet/engine/containers.h"
#include "sheet/engine/workbook.h"

namespace {

struct Text {
  const uint8_t* data;
  uint32_t size;
  uint32_t at;
};

QRESULT Read(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* t = static_cast<Text*>(context);
  const uint32_t n = wanted < t->size - t->at ? wanted : t->size - t->at;
  for (uint32_t i = 0; i < n; ++i) buffer[i] = t->data[t->at + i];
  t->at += n;
  *count = n;
  return 0;
}

void* Alloc(void*, size_t n) { return std::malloc(n); }
void Free(void*, void* p) { std::free(p); }
void* Resize(void*, void* p, size_t n) { return std::realloc(p, n); }
uint64_t NoLimit() { return ~uint64_t{0}; }
sheet::code_t Colour(void*, const char* name, uint8_t out[4]) {
  out[0] = 0;
  out[1] = name != nullptr && name[0] != 0 ? uint8_t(name[0]) : 0;
  out[2] = out[3] = 0x80;
  return sheet::kOk;
}
sheet::code_t Palette(void*, uint32_t index, uint8_t out[4]) {
  return sheet::wbrec_palette_color(nullptr, index, out);
}
int Date1904(void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  sheet::engine_env env{};
  env.allocator = sheet::host_allocator{Alloc, Free, Resize, NoLimit, nullptr};
  const sheet::chart_draw_request request{nullptr, Colour, Palette, Date1904, 100, 100, 72,
                                          {0, 0, 320, 240}};
  sheet::chart c{};
  Text text{data, uint32_t(size), 0};
  if (sheet::xlsx_chart_read_stream(&c, Read, &text, &env, &request) == sheet::kOk) {
    for (uint32_t i = 0; i < c.series.count; ++i) {
      auto* s = static_cast<sheet::chart_series*>(sheet::chunk_array_at(&c.series, i));
      for (uint32_t l = 0; l < s->lists.count; ++l) {
        auto* list = static_cast<sheet::chart_value_list*>(sheet::chunk_array_at(&s->lists, l));
        for (uint32_t p = 0; p < list->values.count; ++p) {
          if (sheet::chunk_array_at(&list->values, p) == nullptr) std::abort();
        }
      }
    }
  }
  sheet::chart_free_contents(&c);
  return 0;
}
