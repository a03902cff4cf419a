// The compound file (OLE2 structured storage) under an .xls workbook, over the common
// compound-file code: the root storage's children, their streams offered as stream ports,
// new streams and deleting streams.
#pragma once

#include <cstdint>

#include "common/Ole.h"
#include "sheet/engine/host_services.h"

class VFile;

namespace sheet {

enum : code_t {
  kOleErrCorruptFile = 0x07370201,
  kOleErrUnexpectedEof = 0x07370202,
  kOleErrNotAStream = 0x07370204,
  kOleErrNotFound = 0x0737027E,
  kOleErrSameName = 0x07370281,
  kOleErrInternal = 0x073702FE,
  kOleErrNotImplemented = 0x073702FF,
};

// The file under the container is the host file that the application's file port stands on:
// open (for reading and writing when streams are to be created or deleted), or with only its
// path set under the create flag. The container closes it.
struct cfb_desc {
  VFile* file;
  host_allocator allocator;
  uint32_t create;  // 1: write a new empty container first
  uint32_t owns_file = 0;  // 1: made with new; the container deletes it when it closes
};

struct cfb {
  VFile* file;
  host_allocator allocator;
  uint32_t create;
  OleStorage root;
  uint32_t owns_file;
};

struct cfb_list {
  cfb* container;
  uint32_t storage;  // entry index of the storage (0: root)
  OleStorage handle;
};

struct cfb_entry {
  char16_t name[32];
  uint8_t type;  // 0 unused, 1 storage, 2 stream, 5 root
  uint8_t colour;
  uint32_t left;
  uint32_t right;
  uint32_t child;
  uint32_t start;
  uint32_t size;
  uint32_t index;
};

// An open stream: a stored one read through the container, or a new one whose bytes are held
// in memory until it is closed, when it is added to the container whole.
struct cfb_stream {
  cfb_list* list;
  OleStream stored;
  uint32_t size;
  uint32_t entry;
  uint8_t* content;  // new streams
  uint32_t room;
  char name[32];
};

code_t cfb_open(const cfb_desc* desc, cfb** out, cfb_list** root);
// Closes the container and its file; the code of writing what was left (a full volume).
code_t cfb_close(cfb* c);
void cfb_list_free(cfb_list* list);
code_t cfb_list_count(cfb_list* list, uint32_t* count);
code_t cfb_get_entry(cfb_list* list, uint32_t i, cfb_entry* out);
code_t cfb_find_entry(cfb_list* list, const char16_t* name, cfb_entry* out);
code_t cfb_stream_open(cfb_list* list, const cfb_entry* entry, cfb_stream** out);
code_t cfb_create_stream(cfb_list* list, const char16_t* name, cfb_stream** out);
code_t cfb_delete_stream(cfb_list* list, const char16_t* name);
uint32_t cfb_stream_read(void* stream, void* buffer, uint32_t n, uint32_t position, code_t* error);
uint32_t cfb_stream_write(void* stream, const void* buffer, uint32_t n, uint32_t position, code_t* error);
uint32_t cfb_stream_size(void* stream);
code_t cfb_stream_set_size(void* stream, uint32_t size);
// Closes the stream; a new stream is written into the container first (its code is returned).
code_t cfb_stream_close(cfb_stream* stream);
stream_port cfb_stream_port(cfb_stream* stream);

}  // namespace sheet
