// The cell store: fixed-size cell records, 500 to a block, swapped to the swap file when
// memory runs short; per-sheet cell lists of positions in row-then-column order.
#pragma once

#include <cstdint>

#include "sheet/engine/containers.h"
#include "sheet/engine/host_services.h"
#include "sheet/formula/formula.h"

namespace sheet {

struct swap_file;

enum : uint8_t {
  kCellRich = 0x01,
  kCellEdited = 0x02,
  kCellChanged = 0x04,
};

struct cell_rec {
  uint32_t col;
  uint32_t row;
  uint16_t xf;
  uint8_t flags;
  uint8_t refs;  // 0 free slot, 1 live, each held handle adds 1
  uint32_t chain_next_sheet;
  uint32_t chain_next_cell;
  calc_operand content;
};

constexpr uint32_t kBlockCells = 500;
constexpr uint32_t kInlineBlocks = 100;
constexpr uint32_t kNoSwapOffset = 0xFFFFFFFF;
constexpr uint8_t kMaxCellRefs = 255;  // 1 live + 254 handles

struct cell_block {
  uint8_t swapped;
  uint8_t lru;
  uint16_t count;
  cell_rec* buffer;
  uint32_t swap_offset;
  cell_block* next;
  cell_block* prev;
  uint32_t index;  // position of the descriptor in the store's table
  uint32_t aged;   // the store's ageing count when lru was last brought up to date
};

constexpr uint32_t kLruValues = 255;

struct cell_store {
  swap_file* swap;
  host_allocator* allocator;
  cell_block inline_blocks[kInlineBlocks];
  uint16_t inline_count;
  cell_block* head;
  cell_block* tail;
  cell_block* current;
  // Descriptors past the inline ones, by index - 100 (general heap).
  cell_block** extra;
  grow_array extra_desc;
  // The use order's bookkeeping, so that a load costs the same whatever the number of blocks:
  // ageings are counted and applied to a block's lru when it is next read; blocks per lru value
  // and the last of them in use order; adjacent pairs out of ascending order (while there are
  // none, a block's new place is the last block of its new or old value).
  uint32_t ages;
  uint32_t descents;
  uint32_t lru_count[kLruValues];
  cell_block* lru_last[kLruValues];
};

// A cell's place: the index of its block's descriptor and its slot (8 bytes a cell).
struct cell_pos {
  uint32_t block;
  uint16_t slot;
  uint16_t row_hint;  // the cell's row as the list last knew it (kNoRowHint: none): searches
                      // go by it without loading cells, and check what they find
};

constexpr uint16_t kNoRowHint = 0xFFFF;

struct cell_list {
  cell_store* store;
  chunk_array positions;
  uint8_t hints_off;  // a cell past the rows a hint holds: searches load every cell they compare
  uint32_t lookups;   // searches since the hints were last set
};

struct cell_iter {
  cell_list* list;
  int64_t pos;
  code_t error;  // the load's code when a step ended at a block that could not be brought back
};

// The cell lookup result of sheet_get_cell_info.
enum : uint32_t {
  kInfoHandle = 0x01,
  kInfoNumberFormat = 0x02,
  kInfoFont = 0x04,
  kInfoFormat = 0x08,
  kInfoFill = 0x10,
  kInfoCellExists = 0x20,
};

struct cell_info {
  uint32_t flags;
  cell_handle cell;
  const wchar* numfmt_text;
  uint16_t numfmt_id;
  const void* font;
  uint8_t font_color[4];
  uint16_t xf;
  uint8_t align;
  uint16_t prot;
  uint8_t fill_pattern;
  uint8_t bottom_border;
  // The other sides' line styles, as the bottom's (request 0x08); the grid draws them.
  uint8_t top_border;
  uint8_t left_border;
  uint8_t right_border;
  uint8_t pattern_color[4];
  uint8_t back_color[4];
};

code_t cell_store_create(swap_file* swap, host_allocator* allocator, cell_store** out);
code_t cell_store_new_cell(cell_store* store, cell_pos* out, const cell_rec* rec);
code_t cell_store_load(cell_store* store, const cell_pos* pos, cell_rec** out);
void cell_store_free(cell_store** store);
cell_block* cell_store_block(cell_store* store, uint32_t index);
// A block's use counter with the ageings since it was last read applied.
uint8_t cell_block_lru(cell_store* store, cell_block* block);

// An allocation request that reports its success.
struct alloc_request {
  bool (*run)(void* context);
  void* context;
};
code_t cell_store_swap_out(cell_store* store, host_allocator* allocator, alloc_request* request);
void* cell_store_alloc(void* store, host_allocator* allocator, size_t size);
void* cell_store_realloc(void* store, host_allocator* allocator, void* block, size_t size);

code_t cell_list_init(const engine_env* host, cell_store* store, cell_list* list);
uint32_t cell_list_count(const cell_list* list);
uint32_t cell_list_find(cell_list* list, uint32_t col, uint32_t row);
cell_handle cell_list_get(cell_handle* out, cell_list* list, uint32_t pos);
// cell_list_get telling "no cell" (0, *out null past the end) from a block that cannot be
// brought back (the load's code): what writes the cells out must not read the one as the other.
code_t cell_list_read(cell_handle* out, cell_list* list, uint32_t pos);
// cell_list_lookup with the same distinction: kOk and *out null when no cell stands there,
// the load's code when a block the search or the cell lies in cannot be brought back (a search
// read as position 0 would put a new cell at the list's start). *at, when asked for, is the
// cell's position or the one a new cell there takes.
code_t cell_list_fetch(cell_handle* out, cell_list* list, uint32_t col, uint32_t row, uint32_t* at = nullptr);
cell_handle cell_list_lookup(cell_handle* out, cell_list* list, uint32_t col, uint32_t row);
// Loads the block of every cell of the list once: 0, or the code of the first that cannot be
// brought back. An edit that changes cells as it walks them asks first, so that it fails before
// anything changed.
code_t cell_list_check(cell_list* list);
code_t cell_list_insert(cell_list* list, uint32_t pos, const cell_rec* rec);
code_t cell_list_remove(cell_list* list, uint32_t pos);
void cell_list_free(cell_list* list);
void cell_iter_init(cell_list* list, cell_iter* it);
cell_handle cell_iter_next(cell_handle* out, cell_iter* it);
cell_handle cell_iter_prev(cell_handle* out, cell_iter* it);

// Handles: a copy adds a reference (refused once the count is full), release subtracts one.
code_t cell_handle_copy(cell_handle src, cell_handle* dest);
void cell_handle_release(cell_handle* handle);
cell_handle* cell_info_drop_handle(cell_info* info);
void cell_info_init(cell_info* info);

// Cell-record helpers (each sets the changed flag).
code_t cell_set_result(cell_handle cell, const formula* header, const calc_value* value);
void cell_set_formula(cell_handle cell, const formula* header);
void cell_set_operand(cell_handle cell, calc_operand* op);

}  // namespace sheet
