/*
 * Gives the workbook code access to an OOXML zip. The minizip callbacks run over a paged stream on
 * the document's port, and a sorted index turns part names into zip positions. Parts are read by
 * name and offset through xlsx_package_read_part, which feeds the package's one tokenizer by way
 * of xml_stream_read; content types and relationships are scanned that way to find further parts.
 * The package holds the shared state: stream position, open entry, name buffer and cached part
 * names. Opening creates the package, indexes the zip, then hands it to the engine with its
 * callbacks.
 */
#include "sheet/formats/xlsx_package.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "sheet/formats/xlsx_drawings.h"
#include "sheet/formats/xlsx_read.h"
#include "sheet/formats/xlsx_write.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

namespace {

constexpr const char* kRelPrefix = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

xlsx_part_entry* Entry(xlsx_package* p, uint32_t i) { return static_cast<xlsx_part_entry*>(chunk_array_at(&p->index, i)); }

// ---- zip file access over a paged stream of the document's port

voidpf ZCALLBACK ZipOpen(voidpf opaque, const char*, int) {
  // The file name is ignored, since the port already stands for the file. Position and last_error
  // start afresh here. A port lacking write or truncate marks the package read-only, which later
  // makes ZipClose skip the flush.
  xlsx_package* p = static_cast<xlsx_package*>(opaque);
  pstream* s = nullptr;
  code_t rc = pstream_open(&p->port, &p->env.allocator, 1, &s);
  p->position = 0;
  p->last_error = rc;
  if (rc != kOk) return nullptr;
  p->read_only = p->port.write == nullptr || p->port.truncate == nullptr;
  p->paged = s;
  return s;
}

uLong ZCALLBACK ZipRead(voidpf opaque, voidpf stream, void* buffer, uLong n) {
  xlsx_package* p = static_cast<xlsx_package*>(opaque);
  code_t error = kOk;
  uint32_t got = pstream_read(stream, buffer, uint32_t(n), p->position, &error);
  // A short read at end of file is not a failure: the bytes got are returned and the position
  // moves by them. On another error the position stays where it was and last_error keeps the code
  // for ZipError.
  if (got < n && error != kOk && error != kErrEof) {
    p->last_error = error;
    return got;
  }
  p->position += got;
  return got;
}

uLong ZCALLBACK ZipWrite(voidpf opaque, voidpf stream, const void* buffer, uLong n) {
  xlsx_package* p = static_cast<xlsx_package*>(opaque);
  code_t error = kOk;
  uint32_t put = pstream_write(stream, buffer, uint32_t(n), p->position, &error);
  if (put < n && error != kOk) {
    p->last_error = error;
    return put;
  }
  p->position += put;
  return put;
}

long ZCALLBACK ZipTell(voidpf opaque, voidpf) { return long(static_cast<xlsx_package*>(opaque)->position); }

long ZCALLBACK ZipSeek(voidpf opaque, voidpf stream, uLong offset, int origin) {
  xlsx_package* p = static_cast<xlsx_package*>(opaque);
  uint64_t at;
  // Seeking 22 bytes back from the end of a 1000-byte file can arrive as offset 4294967274; the
  // sum 4294968274, cut to 32 bits, is 978.
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: at = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: at = uint64_t(p->position) + offset; break;
    case ZLIB_FILEFUNC_SEEK_END: at = uint64_t(pstream_size(stream)) + offset; break;
    default: return -1;
  }
  // minizip passes negative offsets as large unsigned ones: positions stay within 32 bits.
  p->position = uint32_t(at);
  return 0;
}

int ZCALLBACK ZipClose(voidpf opaque, voidpf stream) {
  xlsx_package* p = static_cast<xlsx_package*>(opaque);
  pstream* s = static_cast<pstream*>(stream);
  // The stream goes whether or not its pages could be written back (a document opened for
  // reading refuses the flush's truncation): the error is kept for the caller.
  code_t rc = p->read_only ? kOk : pstream_flush(s);
  pstream_close(&s);
  if (p->paged == stream) p->paged = nullptr;
  if (rc != kOk) {
    p->last_error = rc;
    return -1;
  }
  return 0;
}

int ZCALLBACK ZipError(voidpf opaque, voidpf) { return int(static_cast<xlsx_package*>(opaque)->last_error); }

int ZCALLBACK ZipTruncate(voidpf opaque, voidpf stream, uLong size) {
  xlsx_package* p = static_cast<xlsx_package*>(opaque);
  code_t rc = pstream_truncate(stream, uint32_t(size));
  if (rc != kOk) {
    p->last_error = rc;
    return -1;
  }
  return 0;
}

// Entry names are freed by hand because the array holds bare pointers. looked_up and open_entry
// point at those same names, so they are cleared with them, and the array is set up again ready
// for a new index.
void FreeIndex(xlsx_package* p) {
  for (uint32_t i = 0; i < p->index.count; ++i) std::free(Entry(p, i)->name);
  chunk_array_free(&p->index);
  chunk_array_setup(&p->index, &p->env.allocator, sizeof(xlsx_part_entry), 10, 0);
  p->looked_up = nullptr;
  p->open_entry = nullptr;
  p->read_position = 0;
}

// Part names are equal whatever the case of their ASCII letters (a package may name
// "xl/worksheets/Sheet1.xml" and its relationships "sheet1.xml.rels"); the index is sorted so.
int NameOrder(const char* a, const char* b) {
  // Only A to Z are folded, byte by byte. "Sheet1" and "sheet1" give 0, and a name that is a
  // prefix of the other sorts first. Folding also changes the order: '_' (95) comes before 'W',
  // which counts as 119.
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y || x == 0) return int(x) - int(y);
  }
}

// The index entry of a name, or -1.
int32_t FindEntry(xlsx_package* p, const char* name) {
  uint32_t low = 0, high = p->index.count;
  // The candidates are the entries from low up to but not including high. The search depends on
  // the index being sorted by NameOrder, the same comparison xlsx_package_index inserts with; an
  // empty index falls straight through to -1.
  while (low < high) {
    uint32_t mid = (low + high) / 2;
    int order = NameOrder(Entry(p, mid)->name, name);
    if (order == 0) return int32_t(mid);
    if (order < 0) low = mid + 1;
    else high = mid;
  }
  return -1;
}

code_t OpenReader(xlsx_package* p) {
  // The callback table must be filled first, as unzOpen2 opens and reads the archive through it at
  // once.
  xlsx_zip_io(p, &p->io);
  p->zip = qrnzip::unzOpen2("", &p->io);
  return p->zip != nullptr ? kOk : kErrUnknown;
}

}  // namespace

code_t xlsx_zip_result(int r) {
  // Running off the end of the list becomes "not found", which callers treat as an ordinary
  // outcome; other non-zero minizip results collapse into one code.
  if (r == UNZ_END_OF_LIST_OF_FILE) return kErrNotFound;
  return r != 0 ? 0x07371BFFu : kOk;
}

void xlsx_zip_io(xlsx_package* p, qrnzip::ZipFileFuncs* t) {
  t->open = ZipOpen;
  t->read = ZipRead;
  t->write = ZipWrite;
  t->tell = ZipTell;
  t->seek = ZipSeek;
  t->close = ZipClose;
  t->error = ZipError;
  t->truncate = ZipTruncate;
  // The callbacks get the package back as their opaque pointer, so it must stay at this address
  // while a zip opened with the table is open.
  t->context = p;
}

code_t xlsx_package_create(const engine_env* env, xlsx_package** out) {
  *out = nullptr;
  host_allocator al = env->allocator;
  xlsx_package* p = static_cast<xlsx_package*>(al.alloc(al.context, sizeof(xlsx_package)));
  if (p == nullptr) return kErrMemory;
  // Zeroing comes before anything that can fail, so that xlsx_package_free can run on a half-built
  // package. The index keeps a pointer to the allocator inside the package, which is why env is
  // copied in before the array is set up.
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->env = *env;
  p->port = env->document;
  chunk_array_setup(&p->index, &p->env.allocator, sizeof(xlsx_part_entry), 10, 0);
  p->tokenizer = new (std::nothrow) DXmlTokenizer;
  code_t rc = p->tokenizer != nullptr ? kOk : kErrMemory;
  if (rc == kOk) rc = wstrbuf_init(&p->input);
  if (rc == kOk) rc = wstrbuf_reserve(&p->input, 512);
  if (rc == kOk) rc = wstrbuf_init(&p->work);
  p->next_sheet = 1;
  p->next_chart = 1;
  // A port without read belongs to a new workbook: zip stays null, and xlsx_package_index and
  // xlsx_package_read_part then return at once.
  if (rc == kOk && p->port.read != nullptr) rc = OpenReader(p);
  if (rc != kOk) {
    xlsx_package_free(p);
    return rc;
  }
  *out = p;
  return kOk;
}

void xlsx_package_free(xlsx_package* p) {
  if (p == nullptr) return;
  // The zip goes before the owned file, because its stream reads through that file's handle.
  if (p->zip != nullptr) qrnzip::unzClose(p->zip);
  xlsx_save_close_file(p);
  for (uint32_t i = 0; i < p->index.count; ++i) std::free(Entry(p, i)->name);
  chunk_array_free(&p->index);
  for (char*& name : p->part_names) {
    std::free(name);
    name = nullptr;
  }
  bytebuf_free(&p->names);
  bytebuf_free(&p->sst_text);
  wstrbuf_free(&p->input);
  wstrbuf_free(&p->work);
  delete p->tokenizer;
  // The allocator lives inside the block being freed, so it is copied out first.
  host_allocator al = p->env.allocator;
  al.free(al.context, p);
}

code_t xlsx_package_index(xlsx_package* p) {
  if (p->zip == nullptr) return kOk;
  unzFile z = p->zip->file;
  code_t rc = xlsx_zip_result(unzGoToFirstFile(z));
  while (rc == kOk) {
    char name[256];
    unz_file_info info;
    rc = xlsx_zip_result(unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0));
    if (rc != kOk) break;
    // minizip leaves a name of 256 bytes or more unterminated: it is cut to the buffer.
    name[sizeof name - 1] = 0;
    unz_file_pos pos;
    rc = xlsx_zip_result(unzGetFilePos(z, &pos));
    if (rc != kOk) break;
    xlsx_part_entry e{cstr_dup(name), 0, uint32_t(pos.pos_in_zip_directory), uint32_t(pos.num_of_file)};
    if (e.name == nullptr) return kErrMemory;
    // Finds the first entry that does not sort below the new name and inserts there, which keeps
    // the array in the order FindEntry needs. Once the insert succeeds the index owns the name; on
    // failure it is freed here.
    uint32_t low = 0, high = p->index.count;
    while (low < high) {
      uint32_t mid = (low + high) / 2;
      if (NameOrder(Entry(p, mid)->name, e.name) < 0) low = mid + 1;
      else high = mid;
    }
    rc = chunk_array_insert(&p->index, low, &e);
    if (rc != kOk) {
      std::free(e.name);
      return rc;
    }
    int next = unzGoToNextFile(z);
    if (next == UNZ_END_OF_LIST_OF_FILE) return kOk;
    rc = xlsx_zip_result(next);
  }
  return rc;
}

code_t xlsx_package_reopen(xlsx_package* p, const stream_port* port) {
  // The old zip is closed while its port is still in place, and the index goes with it. Cached
  // part names and types_loaded are not touched here; xlsx_save clears them itself before it calls
  // this.
  if (p->zip != nullptr) qrnzip::unzClose(p->zip);
  p->zip = nullptr;
  FreeIndex(p);
  p->port = *port;
  p->env.document = *port;
  code_t rc = OpenReader(p);
  if (rc == kOk) rc = xlsx_package_index(p);
  return rc;
}

uint32_t xlsx_package_read_part(xlsx_package* p, const char* name, void* buffer, uint32_t n, uint32_t offset,
                                code_t* error) {
  *error = kOk;
  // A package without a zip, or a name the index lacks, gives 0 bytes with kOk, so a missing part
  // looks like an empty one. A part that ends early gives the bytes got with kErrEof.
  if (p->zip == nullptr) return 0;
  int32_t at = FindEntry(p, name);
  if (at < 0) return 0;
  xlsx_part_entry* e = Entry(p, uint32_t(at));
  unzFile z = p->zip->file;
  p->looked_up = e->name;
  // Inflating runs forward only, so an offset behind read_position means opening the entry again
  // from its start. Sequential reads of one part keep the entry open; switching between parts
  // costs a reopen and a skip each time.
  if (p->open_entry != e->name || offset < p->read_position) {
    if (p->open_entry != nullptr) unzCloseCurrentFile(z);
    p->open_entry = nullptr;
    unz_file_pos pos{e->directory_offset, e->number};
    code_t rc = xlsx_zip_result(unzGoToFilePos(z, &pos));
    unz_file_info info;
    if (rc == kOk) rc = xlsx_zip_result(unzGetCurrentFileInfo(z, &info, nullptr, 0, nullptr, 0, nullptr, 0));
    // The stated size is checked before the entry is opened; a part of exactly 134217728 bytes
    // still passes.
    if (rc == kOk && info.uncompressed_size > kXlsxPartLimit) rc = kErrUnknown;
    if (rc == kOk) rc = xlsx_zip_result(unzOpenCurrentFile(z));
    if (rc != kOk) {
      *error = rc;
      return 0;
    }
    p->open_entry = e->name;
    p->read_position = 0;
  }
  uint8_t scratch[4096];
  // Bytes before the offset are inflated and thrown away. From position 1000 to offset 10000 that
  // is 9000 bytes, in steps of up to 4095, 4095 and 810.
  while (p->read_position < offset) {
    uint32_t step = offset - p->read_position < 4095 ? offset - p->read_position : 4095;
    int got = unzReadCurrentFile(z, scratch, step);
    if (got <= 0) {
      // The entry ended (or broke) before the offset: an error, never data.
      unzCloseCurrentFile(z);
      p->open_entry = nullptr;
      *error = got < 0 ? 0x07371BFFu : kErrEof;
      return 0;
    }
    p->read_position += uint32_t(got);
  }
  uint32_t total = 0;
  while (total < n) {
    int got = unzReadCurrentFile(z, static_cast<uint8_t*>(buffer) + total, n - total);
    if (got < 0) {
      unzCloseCurrentFile(z);
      p->open_entry = nullptr;
      *error = 0x07371BFFu;
      return total;
    }
    if (got == 0) break;
    total += uint32_t(got);
  }
  // Falling short means the entry is used up, so it is closed and a later read starts afresh. A
  // read that ends exactly at the end leaves it open, and the next one gets 0 bytes and kErrEof.
  if (total < n) {
    unzCloseCurrentFile(z);
    p->open_entry = nullptr;
    *error = kErrEof;
    return total;
  }
  p->read_position += n;
  return total;
}

QRESULT xml_stream_read(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
  xlsx_part_stream* s = static_cast<xlsx_part_stream*>(context);
  code_t error = kOk;
  uint32_t got = xlsx_package_read_part(s->package, s->name, buffer, n, s->offset, &error);
  *count = 0;
  // The end of a part is reported as success with a smaller count, possibly 0. A real error gives
  // a count of 0 and leaves the offset unmoved.
  if (got < n && error != kOk && error != kErrEof) return error;
  s->offset += got;
  *count = got;
  return 0;
}

code_t xlsx_start_part(xlsx_package* p, xlsx_part_stream* stream, const char* name) {
  // The name is kept as a pointer, not copied, so both it and the stream must last until reading
  // is done. Starting a part takes over the package's one tokenizer, which ends any scan still
  // running on it.
  stream->package = p;
  stream->name = name;
  stream->offset = 0;
  QRESULT r = p->tokenizer->Start(xml_stream_read, stream);
  return r == 0 ? kOk : kErrMemory;
}

code_t xlsx_start_kind(xlsx_package* p, xlsx_part_stream* stream, uint32_t kind) {
  const char* name = nullptr;
  code_t rc = xlsx_content_type_part(p, kind, &name);
  return rc != kOk ? rc : xlsx_start_part(p, stream, name);
}

// ---- content types

namespace {

struct KindType {
  uint32_t kind;
  const char* type;
  const char* relationship;
};
// Looked up by position as well as searched: kKinds[kind] must be the row of that kind, so rows
// follow the order of xlsx_part_kind. A null relationship marks a kind for which
// xlsx_kind_relationship_type gives null.
const KindType kKinds[] = {
    {kPartStyles, "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml", "styles"},
    {kPartWorkbook, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", "officeDocument"},
    {kPartSharedStrings, "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
     "sharedStrings"},
    {kPartCalcChain, "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml", "calcChain"},
    {kPartWorksheet, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", "worksheet"},
    {kPartChartsheet, "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml", "chartsheet"},
    {kPartDialogsheet, "application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml", nullptr},
    {kPartTheme, "application/vnd.openxmlformats-officedocument.theme+xml", "theme"},
    {kPartComments, "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml", nullptr},
    {kPartChart, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml", "chart"},
    {kPartDrawing, "application/vnd.openxmlformats-officedocument.drawing+xml", "drawing"},
};
constexpr const char* kMacroMain = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";

// Each Override of "[Content_Types].xml" to visit(content type, part name); stops at the end
// tag of Types. A part that is missing or ends before that tag lists no workbook: not found.
template <typename Visit>
code_t ScanContentTypes(xlsx_package* p, bool need_types, Visit visit) {
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(p, &stream, "[Content_Types].xml");
  if (rc != kOk) return rc;
  DXmlToken t{};
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/Types");
  // Without need_types a failed search for Types is passed over, and the loop then reports
  // whatever the tokenizer gives next, such as kErrNotFound at the end of input.
  if (need_types && rc != kOk) return rc;
  for (;;) {
    QRESULT r = p->tokenizer->NextToken(&t);
    if (r == xmlResultEndOfInput) return kErrNotFound;
    if (r != 0) return code_t(r);
    if (t.kind == xmlKindEndTag && xml_name_is(&t, "Types")) return kOk;
    if (t.kind != xmlKindEmptyTag || !xml_name_is(&t, "Override")) continue;
    const char* type = FindXmlAttribute(&t, "ContentType");
    const char* name = FindXmlAttribute(&t, "PartName");
    if (type == nullptr || name == nullptr) continue;
    rc = visit(xlsx_content_type_kind(type), name);
    if (rc != kOk) return rc;
  }
}

}  // namespace

uint32_t xlsx_content_type_kind(const char* type) {
  // A macro-enabled workbook shares the plain workbook's kind. The way back through
  // xlsx_kind_content_type gives the plain type, so a caller that must keep the macro type has to
  // keep the string.
  if (std::strcmp(type, kMacroMain) == 0) return kPartWorkbook;
  for (const KindType& k : kKinds)
    if (std::strcmp(type, k.type) == 0) return k.kind;
  return kPartOther;
}

const char* xlsx_kind_content_type(uint32_t kind) {
  if (kind == kPartDialogsheet || kind == kPartComments || kind >= kPartOther) return nullptr;
  return kKinds[kind].type;
}

const char* xlsx_kind_relationship_type(uint32_t kind) {
  static char texts[11][96];
  if (kind >= kPartOther || kKinds[kind].relationship == nullptr) return nullptr;
  // Each text is built on first use and stays for the life of the program, so callers may hold the
  // pointer. The prefix has 68 characters and the longest suffix 14, which fits in 96 with the
  // terminator.
  if (texts[kind][0] == 0) std::snprintf(texts[kind], sizeof texts[kind], "%s%s", kRelPrefix, kKinds[kind].relationship);
  return texts[kind];
}

namespace {

// A part the content types do not name (a Default covers it) found through relationships: the
// workbook from the package's, the styles, strings and theme from the workbook's.
code_t FindByRelationship(xlsx_package* p, uint32_t kind) {
  const char* source = kind == kPartWorkbook ? "" : p->part_names[kPartWorkbook];
  if (source == nullptr) return kOk;
  char base[256];
  // Targets are relative to the source's folder: "xl/workbook.xml" gives n = 3 and base "xl/". A
  // folder too long for the buffer ends the search with no part found, not with an error.
  const char* slash = std::strrchr(source, '/');
  size_t n = slash != nullptr ? size_t(slash - source + 1) : 0;
  if (n >= sizeof base) return kOk;
  std::memcpy(base, source, n);
  base[n] = 0;
  char* copy = cstr_dup(source);
  if (copy == nullptr) return kErrMemory;
  xlsx_rel_filter f{nullptr, xlsx_kind_relationship_type(kind), nullptr, nullptr};
  code_t rc = xlsx_read_rels(p, copy, base, &f, 1);
  std::free(copy);
  if (rc == kOk && f.out_target != nullptr) {
    p->part_names[kind] = cstr_dup(f.out_target);
    if (p->part_names[kind] == nullptr) rc = kErrMemory;
  }
  rcstr_release(&f.out_target);
  return rc;
}

}  // namespace

bool xlsx_same_relationship_type(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return true;
  // Strict packages name the same relationships under another base URI.
  const char* sa = std::strrchr(a, '/');
  const char* sb = std::strrchr(b, '/');
  // Only the text from the last slash on is compared, so two different base URIs ending in
  // "/worksheet" match. A type without a slash matches only when the whole strings are equal.
  return sa != nullptr && sb != nullptr && std::strcmp(sa, sb) == 0;
}

code_t xlsx_content_type_part(xlsx_package* p, uint32_t kind, const char** out) {
  if (!p->types_loaded) {
    // The scan runs once and fills part_names for five kinds; asking for another kind gives
    // kErrNotFound. The strings handed to the visit belong to the current token, hence the copies,
    // and the last Override of a kind wins.
    code_t rc = ScanContentTypes(p, false, [p](uint32_t k, const char* name) -> code_t {
      if (k != kPartStyles && k != kPartWorkbook && k != kPartSharedStrings && k != kPartCalcChain &&
          k != kPartTheme)
        return kOk;
      char* copy = cstr_dup(name[0] == '/' ? name + 1 : name);
      if (copy == nullptr) return kErrMemory;
      std::free(p->part_names[k]);
      p->part_names[k] = copy;
      return kOk;
    });
    if (rc != kOk) return rc;
    p->types_loaded = 1;
    // The workbook must come first, because the other three are looked up in the relationships of
    // the workbook part found here.
    for (uint32_t k : {kPartWorkbook, kPartStyles, kPartSharedStrings, kPartTheme}) {
      if (p->part_names[k] != nullptr) continue;
      rc = FindByRelationship(p, k);
      if (rc != kOk) return rc;
    }
  }
  *out = kind < 11 ? p->part_names[kind] : nullptr;
  return *out != nullptr ? kOk : kErrNotFound;
}

code_t xlsx_count_drawings(xlsx_package* p) {
  // Starts at 1, so drawing_count is one more than the drawings listed: three drawings give 4, the
  // first number AddNewCharts tries.
  uint32_t count = 1;
  code_t rc = ScanContentTypes(p, true, [&count](uint32_t k, const char*) -> code_t {
    if (k == kPartDrawing) ++count;
    return kOk;
  });
  if (rc == kOk) p->drawing_count = count;
  return rc;
}

// ---- relationships

code_t xlsx_read_rels(xlsx_package* p, const char* source, const char* base, xlsx_rel_filter* filters,
                      uint32_t count) {
  const char* slash = std::strrchr(source, '/');
  uint32_t folder = slash != nullptr ? uint32_t(slash - source + 1) : 0;
  // "xl/workbook.xml" becomes "xl/_rels/workbook.xml.rels". The stream points into this shared
  // buffer, so nothing may build another name in p->names until the scan is over.
  p->names.length = 0;
  code_t rc = bytebuf_put(&p->names, source, folder);
  if (rc == kOk) rc = bytebuf_put_cstr(&p->names, "_rels/");
  if (rc == kOk) rc = bytebuf_put_cstr(&p->names, source + folder);
  if (rc == kOk) rc = bytebuf_put_cstr(&p->names, ".rels");
  if (rc != kOk) return rc;
  xlsx_part_stream stream;
  rc = xlsx_start_part(p, &stream, reinterpret_cast<const char*>(p->names.data));
  if (rc != kOk) return rc;
  DXmlToken t{};
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/Relationships/Relationship");
  if (rc == kErrNotFound) return kOk;
  uint32_t outstanding = count;
  while (rc == kOk) {
    const char* id = FindXmlAttribute(&t, "Id");
    const char* type = FindXmlAttribute(&t, "Type");
    const char* target = FindXmlAttribute(&t, "Target");
    for (uint32_t i = 0; i < count; ++i) {
      xlsx_rel_filter& f = filters[i];
      bool by_id = f.id != nullptr && id != nullptr && std::strcmp(f.id, id) == 0;
      bool by_type = f.type != nullptr && type != nullptr && xlsx_same_relationship_type(f.type, type);
      if (!by_id && !by_type) continue;
      if (outstanding > 0) --outstanding;
      // The type is reported only to a filter that did not ask by type. Outputs belong to the
      // caller, who must release them on failure too, since an error may come after some were
      // filled.
      if (f.type == nullptr && type != nullptr) {
        rcstr_release(&f.out_type);
        f.out_type = rcstr_dup(type);
        if (f.out_type == nullptr) return kErrMemory;
      }
      if (target != nullptr) {
        rcstr joined = nullptr;
        rc = xlsx_part_path_join(&joined, target, base);
        if (rc != kOk) return rc;
        rcstr_release(&f.out_target);
        f.out_target = joined;
      }
    }
    if (outstanding == 0) return kOk;
    rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "Relationship");
  }
  // Running out of relationships is success; a filter without a match simply keeps its null
  // outputs.
  return rc == kErrNotFound ? kOk : rc;
}

code_t xlsx_rels_target(xlsx_package* p, const char* source, const char* id, const char* base, rcstr* out) {
  xlsx_rel_filter f{id, nullptr, nullptr, nullptr};
  // A missing id gives kOk with a null target, so callers have to test both. The string handed out
  // is the caller's to release.
  code_t rc = xlsx_read_rels(p, source, base, &f, 1);
  rcstr_release(&f.out_type);
  if (rc != kOk) {
    rcstr_release(&f.out_target);
    f.out_target = nullptr;
  }
  *out = f.out_target;
  return rc;
}

// ---- opening

namespace {

void FreeDocument(package_doc* doc) {
  xlsx_package* p = static_cast<xlsx_package*>(doc->context);
  host_allocator al = p != nullptr ? p->env.allocator : host_allocator{};
  // The engine's record was built on the package's env and its parts refer to the package, so it
  // is freed first. The document block comes last, through the allocator copied out above.
  wbrec_free(doc);
  doc->rec = nullptr;
  xlsx_package_free(p);
  doc->context = nullptr;
  if (al.free != nullptr) al.free(al.context, doc);
}

code_t Loader(void* context, void* document, const wbrec_loader_table* table) {
  return xlsx_load_workbook(static_cast<xlsx_package*>(context), document, table);
}

code_t Save(void* context, void* document, void* output, workbook_rec*) {
  return xlsx_save(static_cast<xlsx_package*>(context), document, static_cast<stream_port*>(output));
}

int PartMatch(void*, void* part, const char* name) {
  const xlsx_part_rec* r = static_cast<const xlsx_part_rec*>(part);
  return r != nullptr && r->part_name != nullptr && name != nullptr && std::strcmp(r->part_name, name) == 0;
}

}  // namespace

xlsx_package* xlsx_doc_package(void* document) {
  package_doc* doc = static_cast<package_doc*>(document);
  return doc != nullptr ? static_cast<xlsx_package*>(doc->context) : nullptr;
}

code_t xlsx_doc_open(package_doc* doc, const engine_env* env, const calc_locale* locale, int create) {
  doc->model = 1;
  xlsx_package* p = nullptr;
  engine_env e = *env;
  // Clearing read in a private copy of env makes the package start without a zip, and leaves the
  // caller's env as it was.
  if (create) e.document.read = nullptr;
  code_t rc = xlsx_package_create(&e, &p);
  if (rc == kOk && !create) rc = xlsx_package_index(p);
  if (rc == kOk) {
    doc->context = p;
    doc->free = FreeDocument;
    wbrec_desc desc{p, kXlsxColumns, kXlsxRows, Loader, Save, PartMatch};
    shrec_ops ops{};
    ops.create_part = xlsx_part_rec_create;
    ops.load_part = xlsx_load_worksheet;
    ops.attach_part = xlsx_part_rec_set_sheet;
    ops.free_part = xlsx_part_rec_free;
    ops.load_chart_sheet = xlsx_load_chartsheet;
    ops.load_drawing_charts = xlsx_load_sheet_drawings;
    ops.load_chart = xlsx_load_chart;
    ops.add_chart_part = xlsx_add_chart_part;
    rc = wbrec_create(&p->env, locale, doc, create ? 1 : 0, &desc, &ops);
  }
  // The package may still be null here, which xlsx_package_free accepts. Clearing the fields
  // leaves a document that holds nothing, so OpenBook can free the bare block.
  if (rc != kOk) {
    xlsx_package_free(p);
    doc->context = nullptr;
    doc->free = nullptr;
    doc->rec = nullptr;
  }
  return rc;
}

namespace {

code_t OpenBook(const engine_env* env, const calc_locale* locale, void** out, int create) {
  *out = nullptr;
  host_allocator al = env->allocator;
  package_doc* doc = static_cast<package_doc*>(al.alloc(al.context, sizeof(package_doc)));
  if (doc == nullptr) return kErrMemory;
  std::memset(doc, 0, sizeof *doc);
  code_t rc = xlsx_doc_open(doc, env, locale, create);
  if (rc != kOk) {
    al.free(al.context, doc);
    return rc;
  }
  *out = doc;
  return kOk;
}

}  // namespace

code_t xlsx_book_open(const engine_env* env, const calc_locale* locale, void** out) {
  return OpenBook(env, locale, out, 0);
}

code_t xlsx_book_create(const engine_env* env, const calc_locale* locale, void** out) {
  return OpenBook(env, locale, out, 1);
}

}  // namespace sheet
