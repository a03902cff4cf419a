// Generated .xls workbooks, one worksheet of 16 columns with its ROW blocks, DBCELLs and INDEX
// as a spreadsheet program writes them:
// - open plus reading every cell of 0.25, 0.5 and 1 million RK numbers (the largest under the
//   16 MB stream limit), beside python3-xlrd opening and reading the same file (timed inside
//   python, without its start-up); the cost per cell should stay flat;
// - a row inserted at the top of a sheet of 200,000 cells (numbers and blanks) and the cells
//   written back into the stream, which should take well under a second;
// - the open (recalculation included) of two formula-heavy corpus workbooks beside Gnumeric's
//   ssconvert --recalc of the same file, whole process, at or below whose time it should be.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_cell_write.h"
#include "sheet/formats/tests/biff_fixtures.h"
#include "sheet/formats/tests/xls_reading.h"
#include "sheet/formats/workbook_open.h"

namespace {

using namespace sheet;
using sheet::kOk;
using xls_test::Rec;
using xls_test::U16;
using xls_test::U32;
using Clock = std::chrono::steady_clock;

// The cell counts given to the benchmarks are multiples of 16, so cells / kCols loses nothing and
// the count of cells read can be checked exactly.
constexpr uint32_t kCols = 16;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The generated workbooks' folder, made on first use and removed at exit.
struct Folder {
  std::string path;
  Folder() {
    auto d = std::filesystem::temp_directory_path() / ("qrn-xls-cells-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    path = d.string();
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The function's static folder is created by the first call and destroyed at program exit, so
// every benchmark in the run shares the same generated files.
std::string Dir() {
  static const Folder folder;
  return folder.path;
}

// The workbook stream: the new workbook's globals with one BOUNDSHEET, then the worksheet.
// With blanks, odd columns hold BLANK records, else every cell is an RK integer.
std::string WorkbookStream(uint32_t cells, bool blanks) {
  // Takes the engine's own new workbook as a template, replaces its sheet entries with one, and
  // appends a worksheet built here. Offsets in the stream are absolute, so each size is worked out
  // before the record that needs it is written.
  std::string fresh;
  {
    xls_test::MemStream m("");
    std::vector<uint8_t> buffer(kBiffRecordBuffer);
    if (biff_write_new_workbook(nullptr, buffer.data(), m.s) != kOk) std::abort();
    fresh = m.Bytes();
  }
  // The template runs up to the first BOUNDSHEET; COUNTRY, SST, EXTSST and EOF follow the three.
  std::string head, tail;
  uint32_t p = 0, first_sheet = 0;
  while (p + 4 <= fresh.size()) {
    // Each record is a two-byte id and a two-byte length, low byte first, then the body. The casts
    // to uint8_t keep bytes above 0x7F from being sign-extended.
    uint16_t id = uint8_t(fresh[p]) | uint8_t(fresh[p + 1]) << 8;
    uint16_t length = uint8_t(fresh[p + 2]) | uint8_t(fresh[p + 3]) << 8;
    if (id == kRecBoundSheet) {
      // Zero can stand for "none seen yet" because the stream begins with a BOF record, so no
      // BOUNDSHEET lies at offset 0.
      if (first_sheet == 0) first_sheet = p;
    } else if (first_sheet != 0) {
      tail += fresh.substr(p, 4u + length);
      // The globals end at this EOF; stopping here keeps the template's own worksheets out of
      // tail.
      if (id == kRecEof) break;
    } else {
      head += fresh.substr(p, 4u + length);
    }
    p += 4u + length;
  }
  const std::string name = "Sheet1";
  // The record's header (4), the sheet's offset and two more bytes (6), the name's length and flag
  // bytes (2), then the name: 18 bytes for "Sheet1". It must match the record built below, because
  // bof, which is stored inside that record, is computed from it.
  const uint32_t boundsheet_size = 4 + 6 + 2 + uint32_t(name.size());
  const uint32_t bof = uint32_t(head.size() + boundsheet_size + tail.size());
  std::string globals = head + Rec(kRecBoundSheet, U32(bof) + std::string(2, '\0') + char(name.size()) + '\0' + name) + tail;

  const uint32_t rows = cells / kCols;
  // Rows go in blocks of 32, the last of which may be short: 15,625 rows make 489 blocks, the last
  // with 9 rows.
  const uint32_t blocks = (rows + 31) / 32;
  std::string sheet = xls_test::Bof(0x10);
  const uint32_t index_at = bof + uint32_t(sheet.size());
  // A header of 4 bytes, four 32-bit fields and one offset per block. INDEX comes before the
  // blocks it points to, so its size is fixed first, the body is built at the resulting offsets,
  // and INDEX itself is put together last.
  const uint32_t index_size = 4 + 16 + 4 * blocks;
  const std::string dimensions = Rec(0x0200, U32(0) + U32(rows) + U16(0) + U16(kCols) + U16(0));
  std::string body;
  std::vector<uint32_t> dbcells;
  const uint32_t body_at = index_at + index_size + uint32_t(dimensions.size());
  for (uint32_t k = 0; k < blocks; ++k) {
    const uint32_t first_row = k * 32, end_row = std::min(rows, first_row + 32);
    const uint32_t block_at = body_at + uint32_t(body.size());
    // All ROW records of a block come before its cells, hence two passes over the same rows.
    for (uint32_t r = first_row; r < end_row; ++r)
      body += Rec(kRecRow, U16(r) + U16(0) + U16(kCols) + U16(0x00FF) + U16(0) + U16(0) + U16(0x0100) + U16(0x000F));
    for (uint32_t r = first_row; r < end_row; ++r)
      for (uint32_t c = 0; c < kCols; ++c) {
        // An RK integer keeps its value in the upper 30 bits, with the low two bits set to 2. Row
        // 1, column 3 holds 19, stored as 19 << 2 | 2 = 78.
        if (blanks && c % 2 == 1) body += Rec(0x0201, U16(r) + U16(c) + U16(15));
        else body += Rec(0x027E, U16(r) + U16(c) + U16(15) + U32((r * kCols + c) << 2 | 2));
      }
    const uint32_t dbcell_at = body_at + uint32_t(body.size());
    dbcells.push_back(dbcell_at);
    // The first field is the distance back from this record to the block's first ROW; two bytes
    // for each row of the block follow.
    body += Rec(0x00D7, U32(dbcell_at - block_at) + std::string(2 * (end_row - first_row), '\0'));
  }
  std::string index = U32(0) + U32(0) + U32(rows) + U32(0);
  for (uint32_t d : dbcells) index += U32(d);
  sheet += Rec(kRecIndex, index) + dimensions + body;
  sheet += Rec(kRecWindow2, U16(0x06B6) + U16(0) + U16(0) + U16(64) + U16(0) + U16(0) + U32(0));
  sheet += Rec(kRecEof, "");
  return globals + sheet;
}

// A file already in the folder is reused, so the name has to carry everything that changes the
// contents: the cell count and whether there are blanks.
std::string Workbook(uint32_t cells, bool blanks) {
  std::string path = Dir() + "/cells-" + std::to_string(cells) + (blanks ? "-blanks" : "") + ".xls";
  if (!std::filesystem::exists(path) && !xls_test::WriteCompound(path, {{u"Workbook", WorkbookStream(cells, blanks)}}))
    std::abort();
  return path;
}

// An open workbook with the host it runs on. The order of the members matters: env is built from
// the addresses of allocator and swap, so both come before it. The destructor's body runs before
// the members are destroyed, so the book is freed while they still exist.
struct Opened {
  sheet_test::TestAllocator allocator;
  sheet_test::TestFile swap{Dir() + "/swap"};
  engine_env env = sheet_test::MakeEnv(&allocator, &swap);
  biff_book* book = nullptr;
  code_t Open(const std::string& path) {
    xls_test::DocumentPort doc(path);
    env.document = doc.port;
    void* opened = nullptr;
    code_t rc = workbook_file_open(&env, &opened, nullptr, 0, nullptr);
    // doc ends with this function, so its port is taken out of env, which lives on.
    env.document = stream_port{};
    book = static_cast<biff_book*>(opened);
    return rc;
  }
  // The array's elements are pointers to sheets, hence the double pointer; i must be below
  // sheets.count.
  biff_sheet* Sheet(uint32_t i) { return *static_cast<biff_sheet**>(chunk_array_at(&book->sheets, i)); }
  ~Opened() {
    if (book != nullptr) biff_book_free(book);
  }
};

// The script prints its own elapsed time, which leaves out the interpreter's start. Any failure
// gives -1: no pipe, no output, or a non-zero exit, as when xlrd cannot be imported.
double XlrdSeconds(const std::string& path) {
  std::string command =
      "/usr/bin/python3 -c \"import sys,time,xlrd\n"
      "t=time.perf_counter();b=xlrd.open_workbook(sys.argv[1]);n=0\n"
      "for s in b.sheets():\n"
      " for r in range(s.nrows):\n"
      "  for v in s.row_values(r):n+=1\n"
      "print(time.perf_counter()-t)\" '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[64] = {};
  bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  // pclose stands first in the condition so that the child is waited for whether or not a line was
  // read.
  if (pclose(pipe) != 0 || !got) return -1;
  return std::atof(line);
}

void BM_OpenAndReadEveryCell(benchmark::State& state) {
  const uint32_t cells = uint32_t(state.range(0));
  const std::string path = Workbook(cells, false);
  double seconds = 0, sum = 0;
  uint64_t read = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Opened o;
    if (o.Open(path) != kOk) std::abort();
    for (uint32_t i = 0; i < o.book->sheets.count; i++) {
      cell_iter it;
      cell_iter_init(&o.Sheet(i)->cells, &it);
      cell_handle h = nullptr;
      while (cell_iter_next(&h, &it) != nullptr) {
        if (h->content.kind == kOperandConstant && h->content.u.value.kind == kValueNumber) sum += h->content.u.value.u.d;
        ++read;
      }
    }
    // Taken before o is destroyed, so freeing the book is not part of the counters, though the
    // library's own time for the iteration includes it.
    seconds += Seconds(start);
  }
  benchmark::DoNotOptimize(sum);
  // Every cell must have been visited in every iteration; a reader that dropped some would
  // otherwise look fast.
  if (read != uint64_t(cells) * state.iterations()) std::abort();
  const double engine = seconds / double(state.iterations());
  state.counters["ns_per_cell"] = engine / cells * 1e9;
  state.counters["stream_MB"] = double(std::filesystem::file_size(path)) / (1 << 20);
  const double xlrd = XlrdSeconds(path);
  if (xlrd > 0) {
    state.counters["xlrd_ns_per_cell"] = xlrd / cells * 1e9;
    state.counters["engine_over_xlrd"] = engine / xlrd;
  } else {
    state.SkipWithError("python3-xlrd is not installed");
  }
}

// Gives book_stream_shift the void* context form that biff_write_sheet_cells takes; the book is
// passed right after it as that context.
code_t Shift(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

void BM_RowInsertAndWriteBack(benchmark::State& state) {
  const uint32_t cells = uint32_t(state.range(0));
  const std::string path = Workbook(cells, true);
  double insert = 0, write_back = 0;
  for (auto _ : state) {
    // The insert changes the book, so each iteration opens it anew; the open is left out of both
    // counters.
    Opened o;
    if (o.Open(path) != kOk) std::abort();
    biff_sheet* s = o.Sheet(0);
    auto start = Clock::now();
    if (biff_sheet_insert_rows(s, 1, 1, nullptr) != kOk) std::abort();
    insert += Seconds(start);
    start = Clock::now();
    biff_book* b = o.book;
    if (biff_write_sheet_cells(b, s, &b->host, b->record, &s->cells, b->stream, s->index_offset, Shift, b) != kOk ||
        strm_write_u32_at(b->stream, s->index_offset + 16, 0) != kOk)
      std::abort();
    write_back += Seconds(start);
  }
  state.counters["insert_s"] = insert / double(state.iterations());
  state.counters["write_back_s"] = write_back / double(state.iterations());
}

const char* const kCorpusBooks[] = {"57231_MixedGasReport.xls", "StringContinueRecords.xls"};

void BM_OpenCorpusBookBesideSsconvert(benchmark::State& state) {
  const std::string name = kCorpusBooks[state.range(0)];
  std::filesystem::path path = testcorpus::CorpusRoot() / "spreadsheet" / name;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  state.SetLabel(name);
  double seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Opened o;
    if (o.Open(path.string()) != kOk) std::abort();
    seconds += Seconds(start);
  }
  const double engine = seconds / double(state.iterations());
  state.counters["open_s"] = engine;
  if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) {
    state.SkipWithError("ssconvert (Debian's gnumeric) is not installed");
    return;
  }
  auto start = Clock::now();
  std::string command = "ssconvert --recalc '" + path.string() + "' '" + Dir() + "/out.csv' >/dev/null 2>&1";
  // When the conversion fails, the two ssconvert counters are simply absent and open_s still
  // stands.
  if (std::system(command.c_str()) == 0) {
    const double ssconvert = Seconds(start);
    state.counters["ssconvert_s"] = ssconvert;
    state.counters["open_over_ssconvert"] = engine / ssconvert;
  }
}

// The largest sheet has 62,500 rows, within the 16 bits of a row number. Its cells take 14 bytes
// each and its ROW records 20, about 15.25 million bytes together.
BENCHMARK(BM_OpenAndReadEveryCell)->Arg(250000)->Arg(500000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowInsertAndWriteBack)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCorpusBookBesideSsconvert)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
