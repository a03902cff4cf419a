// The swap file: buffered writer and reader and the byte form of cell blocks, their cells,
// values and formulas. Private to one run; references are kept as indexes into a table of the
// run's objects.
#pragma once

#include <cstdint>

#include "sheet/engine/host_services.h"
#include "sheet/formula/formula.h"

namespace sheet {

struct cell_rec;

constexpr uint32_t kSwapBufferSize = 30000;

struct swap_reader {
  uint8_t buffer[kSwapBufferSize];
  uint32_t end;
  uint32_t pos;
  uint32_t offset;
  stream_port port;
  uint32_t limit;
  uint32_t left;  // bytes of the block record not yet taken
};

struct swap_writer {
  uint8_t buffer[kSwapBufferSize];
  uint32_t buffered;
  uint32_t offset;
  stream_port port;
};

struct swap_file {
  swap_reader reader;
  swap_writer writer;
  uint32_t end_of_file;
  // Objects that swapped nodes and references point at (name records, shared formulas, sheets):
  // the file holds their index here, never an address.
  void** refs;
  grow_array refs_desc;
};

code_t swap_create(const stream_port* port, swap_file** out);
void swap_close(swap_file** file);
code_t swap_save_block(swap_file* f, uint32_t* offset, const cell_rec* slots, uint32_t count);
code_t swap_load_block(swap_file* f, uint32_t offset, cell_rec* slots, uint32_t count);

uint32_t swap_cell_content_size(const calc_operand* op);
uint32_t swap_value_size(const calc_value* v);
uint32_t swap_formula_size(const formula* f);
uint32_t swap_node_size(const formula_node* n);

code_t swap_reserve(swap_writer* w, uint32_t n);
code_t swap_put_u16(swap_writer* w, uint16_t v);
code_t swap_put_u32(swap_writer* w, uint32_t v);
code_t swap_put_u64(swap_writer* w, uint64_t v);
code_t swap_put_value(swap_file* f, const calc_value* v);
code_t swap_put_cell_ref(swap_file* f, const cell_ref* r);
code_t swap_put_contents(swap_file* f, const calc_operand* op);
code_t swap_put_formula(swap_file* f, const formula* fm);
code_t swap_put_node(swap_file* f, const formula_node* n);

code_t swap_fill(swap_reader* r, uint32_t n);
code_t swap_get_u16(swap_reader* r, uint16_t* v);
code_t swap_get_u32(swap_reader* r, uint32_t* v);
code_t swap_get_u64(swap_reader* r, uint64_t* v);
code_t swap_get_value(swap_file* f, calc_value* v);
code_t swap_get_cell_ref(swap_file* f, cell_ref* r);
code_t swap_get_contents(swap_file* f, calc_operand* op);
code_t swap_get_formula(swap_file* f, formula* fm);
code_t swap_get_node(swap_file* f, formula_node* n);
code_t swap_get_cell(swap_file* f, cell_rec* cell);

}  // namespace sheet
