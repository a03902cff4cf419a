// The .xls chart writer and editor round trip: a new workbook gets cells and a chart sheet from
// settings the input gives; the chart is read back, edited in place with a second set of
// settings, read back again and fixed for a row or column edit. Every step ends with a result
// code, the chart substream stays well formed (one EOF, BEGIN and END paired) and nothing stays
// allocated.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sheet/engine/cell_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_chart_write.h"
#include "sheet/formats/workbook_open.h"

using namespace sheet;

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

struct Settings {
  chart_settings s{};
  std::vector<std::u16string> names;
  std::vector<wchar*> pointers;
  std::u16string title, x_title, y_title;
};

std::u16string Text(Input& in) {
  std::u16string t;
  for (uint8_t n = in.Byte() % 8; n > 0; --n) t += char16_t(in.Byte() % 3 == 0 ? 0x3B1 + in.Byte() % 20 : 'a' + in.Byte() % 26);
  return t;
}

void Fill(Input& in, void* sheet, Settings* out) {
  chart_settings& s = out->s;
  s.type = in.Byte() % 5;
  s.options = in.Byte() & 0x0F;
  s.stock = in.Byte() % 3;
  int first_row = in.Byte() % 20, rows = 1 + in.Byte() % 12;
  int first_col = in.Byte() % 10, cols = 1 + in.Byte() % 6;
  uintptr_t word = reinterpret_cast<uintptr_t>(sheet);
  s.range.first = cell_ref{word, first_row, first_col, 0, 0};
  s.range.second = cell_ref{word, first_row + rows - 1, first_col + cols - 1, 0, 0};
  s.by_columns = in.Byte() & 1;
  for (uint8_t n = in.Byte() % 8; n > 0; --n) out->names.push_back(Text(in));
  if (in.Byte() & 1) out->names.push_back(std::u16string(300, u'n'));
  for (auto& n : out->names) out->pointers.push_back(n.data());
  s.names = out->pointers.data();
  s.name_count = uint16_t(out->names.size());
  out->title = Text(in);
  out->x_title = Text(in);
  out->y_title = Text(in);
  s.title = out->title.data();
  s.x_title = out->x_title.data();
  s.y_title = out->y_title.data();
}

// One EOF after the BOF and BEGIN/END paired, read from the stream.
void CheckSubstream(biff_book* b, uint32_t bof) {
  int depth = 0;
  uint32_t size = b->stream->size(b->stream->context);
  for (uint32_t at = bof;;) {
    uint16_t id = 0, length = 0;
    if (at >= size || biff_read_record_header(b->stream, at, &id, &length) != kOk) __builtin_trap();
    if (id == kRecBegin) depth++;
    if (id == kRecEnd && --depth < 0) __builtin_trap();
    if (id == kRecEof) break;
    at += 4 + length;
  }
  if (depth != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static sheet_test::TempDir dir;
  static sheet_test::TestFile swap(dir.File("swap"));
  sheet_test::TestAllocator allocator;
  allocator.cap = 64u << 20;
  engine_env env = sheet_test::MakeEnv(&allocator, &swap);
  void* book = nullptr;
  if (workbook_file_open(&env, &book, nullptr, 0, nullptr) != kOk) {
    if (book != nullptr) book_free(book);
    return 0;
  }
  biff_book* b = biff_book_of(book);
  void* sheet = book_sheet_at(book, 0);
  Input in{data, size};
  // Cells the charts read: numbers, texts and formulas.
  for (uint8_t n = in.Byte() % 32; n > 0 && b != nullptr; --n) {
    uint32_t col = in.Byte() % 16, row = in.Byte() % 32;
    calc_operand op{};
    uint8_t kind = in.Byte() % 3;
    if (kind == 0) {
      operand_init_number(&op, double(int8_t(in.Byte())) / 4);
    } else if (kind == 1) {
      wchar* t = static_cast<wchar*>(std::malloc(2 * sizeof(wchar)));
      if (t == nullptr) break;
      t[0] = u'x';
      t[1] = 0;
      operand_init_text(&op, t);
    } else {
      operand_init_error(&op, kErrorDiv0);
    }
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = &op;
    sheet_set_cell_value(sheet, col, row, &req, nullptr);
  }
  auto first = std::make_unique<Settings>();
  Fill(in, sheet, first.get());
  if (book_insert_chart_sheet(book, &first->s, nullptr) == kOk) {
    biff_sheet* chart_sheet = static_cast<biff_sheet*>(book_active_sheet(book));
    CheckSubstream(b, chart_sheet->bof_offset);
    chart c{};
    if (biff_sheet_load_chart(chart_sheet, -1, &c) == kOk) chart_free_contents(&c);
    auto second = std::make_unique<Settings>();
    Fill(in, sheet, second.get());
    if (book_edit_chart(book, &second->s, -1) == kOk) CheckSubstream(b, chart_sheet->bof_offset);
    chart again{};
    if (biff_sheet_load_chart(chart_sheet, -1, &again) == kOk) chart_free_contents(&again);
    sheet_edit edit{1u + in.Byte() % 4, sheet, 0, 0, in.Byte() % 24u, 1u + in.Byte() % 6u, nullptr, 0};
    if (biff_book_adjust_charts(b, &edit) == kOk) CheckSubstream(b, chart_sheet->bof_offset);
  }
  book_free(book);
  if (allocator.used != 0) __builtin_trap();
  return 0;
}
