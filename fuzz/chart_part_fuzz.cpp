// DrawingML chart parts: any bytes read as a chart part end with a result code, never a crash
// or a runaway allocation (huge point counts, deep nesting, cut-off parts); the title reader of
// the chart list runs over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sheet/chart/drawingml_chart.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

using namespace sheet;
using namespace sheet_test;

namespace {

struct Book {
  TempDir dir;
  TestAllocator allocator;
  std::unique_ptr<TestFile> swap;
  engine_env env{};
  package_doc* doc = nullptr;
  Book() {
    swap = std::make_unique<TestFile>(dir.File("swap"));
    env = MakeEnv(&allocator, swap.get());
    if (LoadPackage(PlainBook({"Sheet1", "Data"}), env, &doc) != sheet::kOk) std::abort();
  }
};

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at;
  static QRESULT Read(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
    Input* in = static_cast<Input*>(context);
    size_t left = in->size - in->at;
    *count = uint32_t(left < n ? left : n);
    std::memcpy(buffer, in->data + in->at, *count);
    in->at += *count;
    return 0;
  }
};

code_t Restart(void* context) {
  auto* pair = static_cast<std::pair<DXmlTokenizer*, Input*>*>(context);
  pair->second->at = 0;
  return pair->first->Start(Input::Read, pair->second) == 0 ? sheet::kOk : kErrMemory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Book book;
  Input in{data, size, 0};
  {
    DXmlTokenizer tokenizer;
    std::pair<DXmlTokenizer*, Input*> context{&tokenizer, &in};
    Restart(&context);
    chart_entry entry{};
    chart_text title{};
    xlsx_chart_read_title(&tokenizer, Restart, &context, "xl/charts/chart1.xml", 1, &entry, &title);
    std::free(title.text);
    std::free(entry.part_ref);
  }
  in.at = 0;
  DXmlTokenizer tokenizer;
  tokenizer.Start(Input::Read, &in);
  chart c{};
  chart_init(&c, &book.env);
  c.sheet = book_sheet_at(book.doc, 0);
  chart_entry entry{};
  chart_color_callbacks colours{book.doc, book_named_color, nullptr, nullptr};
  xlsx_chart_read(&tokenizer, &c, &entry, &colours);
  chart_free_contents(&c);
  return 0;
}
