// The package model's access to an .xlsx or .xlsm file: the zip reader over the document's
// port, the sorted part index, positioned part reads, content types, relationships, and the
// open that builds the package-model workbook.
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "common/ZipReader.h"
#include "sheet/engine/paged_stream.h"
#include "sheet/engine/workbook.h"

namespace sheet {

// A cell, merged range, used range or pane position past the engine's 256 columns and 65536
// rows.
constexpr code_t kSheetErrPackageLimits = 0x0737173B;
constexpr uint32_t kEngineColumns = 256;
constexpr uint32_t kEngineRows = 65536;

// A part whose stated unpacked size is past this is refused (a zip bomb) before it is read.
constexpr uint32_t kXlsxPartLimit = 128u << 20;

enum xlsx_part_kind : uint32_t {
  kPartStyles = 0,
  kPartWorkbook = 1,
  kPartSharedStrings = 2,
  kPartCalcChain = 3,
  kPartWorksheet = 4,
  kPartChartsheet = 5,
  kPartDialogsheet = 6,
  kPartTheme = 7,
  kPartComments = 8,
  kPartChart = 9,
  kPartDrawing = 10,
  kPartOther = 11,
};

struct xlsx_part_entry {
  char* name;
  uint32_t zero;
  uint32_t directory_offset;
  uint32_t number;
};

struct xlsx_package {
  engine_env env;
  stream_port port;  // the one the zip file access reads
  pstream* paged;
  uint8_t read_only;
  bytebuf names;     // relationships-part names are built here
  DXmlTokenizer* tokenizer;
  uint8_t no_formulas;
  wstrbuf input;
  wstrbuf work;
  qrnzip::ZipFileFuncs io;
  qrnzip::UnzHandle* zip;
  uint32_t position;
  uint32_t last_error;
  chunk_array index;  // xlsx_part_entry, ascending strcmp order of names
  const char* looked_up;
  const char* open_entry;
  uint32_t read_position;
  uint8_t types_loaded;
  char* part_names[11];
  uint32_t next_sheet;
  uint32_t next_chart;
  uint32_t drawing_count;
  bytebuf sst_text;
  uint32_t sst_count;
  void* owned_file;  // the file a save through a path wrote and the package now reads (closed with it)
};

// What a reader hands the tokenizer's read callback.
struct xlsx_part_stream {
  xlsx_package* package;
  const char* name;
  uint32_t offset;
};

struct xlsx_rel_filter {
  const char* id;
  const char* type;
  rcstr out_type;
  rcstr out_target;
};

code_t xlsx_zip_result(int minizip_result);
void xlsx_zip_io(xlsx_package* package, qrnzip::ZipFileFuncs* table);

code_t xlsx_package_create(const engine_env* env, xlsx_package** out);
void xlsx_package_free(xlsx_package* package);
code_t xlsx_package_index(xlsx_package* package);
code_t xlsx_package_reopen(xlsx_package* package, const stream_port* port);
uint32_t xlsx_package_read_part(xlsx_package* package, const char* name, void* buffer, uint32_t n,
                                uint32_t offset, code_t* error);
QRESULT xml_stream_read(void* context, uint32_t n, uint8_t* buffer, uint32_t* count);
// Starts the package's tokenizer on a part (the context must outlive the reading).
code_t xlsx_start_part(xlsx_package* package, xlsx_part_stream* stream, const char* name);
// The same on the part of a kind the content types name (kErrNotFound when none).
code_t xlsx_start_kind(xlsx_package* package, xlsx_part_stream* stream, uint32_t kind);

uint32_t xlsx_content_type_kind(const char* content_type);
const char* xlsx_kind_content_type(uint32_t kind);
const char* xlsx_kind_relationship_type(uint32_t kind);
code_t xlsx_content_type_part(xlsx_package* package, uint32_t kind, const char** out);
code_t xlsx_count_drawings(xlsx_package* package);

// Relationship types equal, or equal in their last segment (strict packages).
bool xlsx_same_relationship_type(const char* a, const char* b);
code_t xlsx_read_rels(xlsx_package* package, const char* source, const char* base, xlsx_rel_filter* filters,
                      uint32_t count);
code_t xlsx_rels_target(xlsx_package* package, const char* source, const char* id, const char* base,
                        rcstr* out);

// Opening: the package document (model word 1) over env's document port. A caller that must
// know the document before it is filled (the tests' text-pool check) allocates it zeroed and
// calls xlsx_doc_open; on failure the document is left empty for the caller to free.
code_t xlsx_doc_open(package_doc* doc, const engine_env* env, const calc_locale* locale, int create);
code_t xlsx_book_open(const engine_env* env, const calc_locale* locale, void** out);
code_t xlsx_book_create(const engine_env* env, const calc_locale* locale, void** out);
xlsx_package* xlsx_doc_package(void* document);

}  // namespace sheet
