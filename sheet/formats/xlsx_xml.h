// Reading the XML parts of a package without a tree: path search over the pull tokenizer,
// attribute readers, character-data decoding, A1 references and relationship-target joining.
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "sheet/engine/wide_string.h"

namespace sheet {

// Range record of a parsed reference: first row, first column, last row, last column (0-based).
enum : uint32_t { kRefFirstRow = 0, kRefFirstCol = 1, kRefLastRow = 2, kRefLastCol = 3 };

constexpr uint32_t kXlsxColumns = 16384;
constexpr uint32_t kXlsxRows = 1048576;

// Moves to the element the path names ("/a/b[@x=%s]/c" absolute, "b/c" from the token's
// element). 0 found (token holds it), kErrNotFound, kErrUnknown for a malformed path.
code_t xml_find_path(void* context, DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t* equal,
                     const char* path, ...);
// Reads up to the end tag of each named element, innermost first ("t/si").
code_t xml_leave_path(void* context, DXmlTokenizer* tokenizer, DXmlToken* token, const char* path);
// After a start tag: reads up to the end tag that closes its element.
code_t xml_skip_element(DXmlTokenizer* tokenizer, uint32_t* start, uint32_t* end);

// One comparison of a path step's predicate list.
struct xml_comparison {
  const char* attribute;  // null: position()
  uint32_t attribute_length;
  uint32_t op;            // 0 "=", 1 "<", 2 ">", 3 "<=", 4 ">="
  int integer;            // "%d" rather than "%s"
  uint32_t number;
  const char* text;
};
int xml_path_step_match(const DXmlToken* token, const xml_comparison* list, uint32_t count, uint32_t position,
                        uint8_t* equal);

// Attribute readers: 0, or kErrNotFound with the output untouched.
code_t xml_attr_int(const DXmlToken* token, const char* name, uint32_t* out);
code_t xml_attr_double(const DXmlToken* token, const char* name, double* out);
code_t xml_attr_rgb(const DXmlToken* token, const char* name, uint8_t out[4]);
// base 10 or 16: leading blanks, a sign, digits up to the first other character; an
// unsigned overflow gives 0xFFFFFFFF.
uint32_t cstr_to_long(const char* text, int base);

// Character data: entity and character references resolved, carriage returns dropped, line
// feeds kept or (fold) made blanks. The output never needs more units than the input has bytes
// (plus the terminator).
void xml_decode_text(const char* source, uint32_t length, char* dest, int fold);
void xml_decode_text_wide(const char* source, uint32_t length, wchar* dest, int fold);
code_t xml_text_to_string(const char* source, uint32_t length, vstr* out, int fold, int narrow);
// The next token must be character data (else kErrNotFound): decoded into out.
code_t xml_read_text(DXmlTokenizer* tokenizer, vstr* out, uint32_t unused, int fold, int narrow);
code_t xml_escape_text(const char* text, vstr* out);

// Column letters: the count read (0 when none or past "XFD").
uint32_t xlsx_column_parse(const char* text, uint32_t length, uint32_t* column);
// "A1" or "A1:B2" into a range record; parts that do not parse are left as they were.
void xlsx_cell_ref_parse(const char* text, uint32_t range[4]);
char* xlsx_format_row_number(char* buffer, uint32_t row);
char* xlsx_format_range(char* buffer, uint32_t first_col, uint32_t first_row, uint32_t last_col, uint32_t last_row);
// A relationship's target joined to its source's folder; a target that begins with "/" is
// taken from the package root.
code_t xlsx_part_path_join(rcstr* out, const char* target, const char* base);

// A token's name is the text, or (for a text without prefix) has it as its local part.
bool xml_name_is(const DXmlToken* token, const char* name);
bool xml_local_name_is(const char* text, uint32_t length, const char* name, uint32_t n);

}  // namespace sheet
