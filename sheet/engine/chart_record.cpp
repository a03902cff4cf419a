#include "sheet/engine/chart_record.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/host_services.h"

namespace sheet {

void chart_init(chart* c, engine_env* env) {
  std::memset(c, 0, sizeof *c);
  chunk_array_setup(&c->axes, &env->allocator, sizeof(uint32_t) * 4, 4, 0);
  chunk_array_setup(&c->series, &env->allocator, sizeof(chart_series), 10, 0);
}

void chart_free_contents(chart* c) {
  for (uint32_t i = 0; i < c->series.count; ++i) {
    chart_series* s = static_cast<chart_series*>(chunk_array_at(&c->series, i));
    for (uint32_t k = 0; k < kSeriesFormulas; ++k)
      if (s->present[k]) formula_free(&s->formulas[k], 1);
    std::free(s->name);
  }
  chunk_array_free(&c->series);
  chunk_array_free(&c->axes);
  c->series.count = c->series.capacity = 0;
  c->axes.count = c->axes.capacity = 0;
  std::free(c->title);
  std::free(c->category_title);
  std::free(c->value_title);
  c->title = c->category_title = c->value_title = nullptr;
  c->series_count = 0;
}

}  // namespace sheet
