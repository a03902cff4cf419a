// Reads an .xls workbook through the record layer and readers alone (a small globals walk of
// the test's own: sheets, shared strings, date mode, FILEPASS), and gives what the xlrd oracle
// compares, as its lines: cells, columns, rows, merges, notes and strings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/VFile.h"
#include "sheet/engine/host_services.h"
#include "sheet/formats/biff_sheet_reader.h"
#include "sheet/formats/biff_stream.h"

namespace xls_test {

using sheet::code_t;

struct ReadSheet {
  std::u16string name;
  uint8_t visibility = 0;
  uint8_t type = 0;
  uint32_t bof = 0;
  uint32_t boundsheet = 0;
  sheet::biff_sheet_fields fields{};
  std::map<std::pair<uint32_t, uint32_t>, std::string> cells;  // (row, col) -> "kind\tvalue\txf"
  std::vector<std::string> rows, merges, notes;
};

struct ReadBook {
  uint32_t datemode = 0;
  uint32_t sst_offset = 0;
  std::vector<std::u16string> sst;
  std::vector<ReadSheet> sheets;
  std::vector<std::string> Lines(const std::string& key) const;
};

// Reads the workbook stream s: globals, every worksheet's cells, index repair, rows, merges,
// notes. password null: the format's default one.
code_t ReadStream(const sheet::engine_env* env, sheet::biff_stream* s, const char16_t* password, ReadBook* out);
// Opens the file's compound file and "Workbook" stream and reads it.
code_t ReadFile(const std::string& path, const char16_t* password, ReadBook* out);

// A document port over a file opened for shared reading, as the application opens documents;
// it answers the file's path (query kPortFilePath) unless told not to.
struct DocumentPort {
  std::u16string device;
  VFile file;
  sheet::stream_port named{};
  sheet::stream_port port{};
  explicit DocumentPort(const std::string& path, bool answers_path = true);
  DocumentPort(const DocumentPort&) = delete;
  DocumentPort& operator=(const DocumentPort&) = delete;
};

// Writes a compound file holding the named streams; false when a step fails.
bool WriteCompound(const std::string& path, const std::vector<std::pair<std::u16string, std::string>>& streams);

std::string Utf8(const std::u16string& text);
std::string Escape(const std::string& utf8);
// The first 16 hex digits of MD5 over the lines joined by "\n".
std::string Digest(const std::vector<std::string>& lines);

}  // namespace xls_test
