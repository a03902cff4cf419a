// Saving a package-model workbook as an .xlsx or .xlsm package: the XML output primitives every
// part writer uses, the part list of a save and the part writers the save driver calls.
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "sheet/formats/xlsx_package.h"
#include "sheet/formats/xlsx_read.h"

namespace qrnzip {
struct ZipHandle;
}

namespace sheet {

// The output buffer is flushed into the open zip entry past this many bytes.
constexpr uint32_t kXlsxFlushAt = 10000;

enum xlsx_write_mode : uint32_t { kWriteNew = 0, kWriteRewrite = 1, kWriteDrop = 2, kWriteCopy = 3 };

struct xlsx_writer;
struct xlsx_save_entry;

typedef code_t (*xlsx_prepare_fn)(xlsx_writer* w, xlsx_save_entry* entry, void* workbook, uint32_t* mode);
typedef code_t (*xlsx_writer_fn)(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);

// One part of the new package.
struct xlsx_save_entry {
  uint32_t kind;  // xlsx_part_kind
  uint32_t mode;  // xlsx_write_mode
  char* name;     // owned, no leading slash
  char* content_type;  // owned, or null: no Override
  xlsx_prepare_fn prepare;
  xlsx_writer_fn writer;
  char* rel_id;  // owned: the sheet's id in the workbook relationships
  uint32_t sheet_number;
  uint32_t chart_id;
  uint32_t drawing_sheet;
  uint32_t kept_refs;
};

// One string of the new shared-strings part.
struct xlsx_sst_entry {
  uint32_t hash;
  uint32_t uses;
  int32_t source_index;  // the pool position, -1 for a string only new cells hold
  wchar* text;           // owned copy of a new string; null for a pool string
};

// The writer context of one save.
struct xlsx_writer {
  engine_env env;
  bytebuf out;
  chunk_array parts;    // xlsx_save_entry
  chunk_array strings;  // xlsx_sst_entry
  uint32_t* string_slots;  // open-addressed table of string positions + 1
  uint32_t slot_mask;
  uint32_t sheet_number;
  uint32_t chart_id;
  uint32_t drawing_sheet;
  void* workbook;
  xlsx_package* source;  // null for a workbook made new
  qrnzip::ZipHandle* zip;
};

// ---- output primitives

// Appends "<name" and one attribute per "%x" conversion of the format ("/>" when empty, else
// ">"). Conversions: d int32; D int32, default; s text; S text, default; f double; F double,
// default; r four u32 (first column, first row, last column, last row); the values follow in
// pairs (name, value[, default]). 0x73700ff for any other format character.
code_t xml_write_start_tag(bytebuf* out, int empty, const char* name, const char* format, ...);
code_t xml_write_escaped(bytebuf* out, const char* text);
code_t xml_write_escaped_n(bytebuf* out, const char* text, uint32_t n);
// The UTF-16 text as UTF-8, escaped as element content.
code_t xml_write_wide(bytebuf* out, const wchar* text);
code_t xml_write_text(bytebuf* out, const char* text);
// UTF-16 to UTF-8 (surrogate pairs joined; control characters as "_xHHHH_"); null when out of
// memory.
char* xlsx_utf8_dup(const wchar* text);

struct xml_override {
  const char* name;
  const char* value;  // null: the attribute is removed
};
// Writes a token back as text; the overrides (ended by a null name) replace or add attributes.
code_t xml_write_token(const DXmlToken* token, bytebuf* out, const xml_override* overrides);
// The token and, for a start tag, everything up to its end tag.
code_t xml_copy_element(xlsx_writer* w, DXmlTokenizer* tokenizer, DXmlToken* token,
                        const xml_override* overrides);
code_t xlsx_write_flush(xlsx_writer* w);
// Sheet names quoted in a printed formula lose the quotes they do not need ('Sheet1'!A1 as
// Sheet1!A1), as package formulas write them.
void xlsx_unquote_sheet_names(wchar* text);
// A rewritten part's root start tag, with the namespaces the model's elements need.
code_t xlsx_write_root(bytebuf* out, const DXmlToken* root, const xml_override* extra);
inline code_t xlsx_write_flush_big(xlsx_writer* w) { return w->out.length > kXlsxFlushAt ? xlsx_write_flush(w) : kOk; }
// The next token of the source part (the end of the part is kErrNotFound).
code_t xlsx_next_token(DXmlTokenizer* tokenizer, DXmlToken* token);
// The next token inside an element being read: the part ending first is malformed (0x73700ff).
code_t xlsx_next_inside(DXmlTokenizer* tokenizer, DXmlToken* token);
// Copies every token that remains of the source part.
code_t xlsx_copy_rest(xlsx_writer* w, DXmlTokenizer* tokenizer, DXmlToken* token);

// The shortest decimal text that reads back as the same double ("1", "0.1", "1E+300" as
// "1e+300"); buffer of 32 bytes.
char* xlsx_number_text(char* buffer, double value);

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// ---- the save

// A port without a write callback that answers its path (kPortFilePath) is written through the
// path; the package then reads the new file through a handle of its own.
code_t xlsx_save(xlsx_package* package, void* workbook, stream_port* file);
void xlsx_save_close_file(xlsx_package* package);
// Lets go of the file the package reads (the handle a save by path keeps), so that the file can
// be renamed; the package reads nothing until xlsx_save_adopt_file gives it a file again.
void xlsx_save_release_file(xlsx_package* package);
// The package reads the file at path (a handle of its own) from now on.
code_t xlsx_save_adopt_file(xlsx_package* package, const char16_t* path);
code_t xlsx_part_rec_create(void* package, void** out, uint32_t is_chart_sheet);
int xlsx_part_rec_same_sheet(const void* a, const void* b);
xlsx_save_entry* xlsx_save_find(xlsx_writer* w, const char* name);
xlsx_save_entry* xlsx_save_find_sheet(xlsx_writer* w, uint32_t sheet_number);

// ---- part writers

// The source part byte for byte (nothing without a source).
code_t xlsx_copy_part(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
code_t xlsx_write_styles(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
code_t xlsx_write_workbook(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
code_t xlsx_write_shared_strings(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
code_t xlsx_write_calc_chain(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
code_t xlsx_write_sheet(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
code_t xlsx_write_comments(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
code_t xlsx_write_vml_notes(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
// A chart part: written whole for a chart made since the open, else from its source part.
code_t xlsx_write_chart(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
// The drawing of a new chart sheet: one absolute anchor whose frame names the chart as rId1.
code_t xlsx_write_drawing(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook);
code_t xlsx_save_collect_strings(xlsx_writer* w, void* workbook);
// The position of a text in the save's shared-string list (-1 when it is not there).
int32_t xlsx_save_string_index(xlsx_writer* w, const wchar* text);

}  // namespace sheet
