/*
 * Pulls the main stream and its table stream out of a compound file, and loads a document's tables
 * into a session. ReadDocumentStreams yields the raw bytes; DocumentTables::Load builds the tables
 * through the session's context and ends by handing the session those that loaded. ReadPlexEntries
 * then turns a plex into positions and hex text, in the stored form of its elements.
 */
#include "word/model/tests/DocumentFiles.h"

#include <strings.h>

#include <algorithm>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"

namespace word {
namespace testsupport {

namespace {

// Stream names compare without regard to case (some writers store them in lower case).  No
// stream is longer than the file that holds it: a size past that is damage, not a request.
bool ReadStream(OleStorage storage, const char* name, uint32_t file_size, std::vector<uint8_t>* bytes) {
  OleStream stream = nullptr;
  uint32_t count = 0;
  if (OleGetChildCount(storage, &count) != kOk) return false;
  for (uint32_t i = 0; i < count && stream == nullptr; ++i) {
    OleDirEntry entry;
    // An entry that cannot be read or is not a stream is passed over, so a storage with the wanted
    // name does not end the search.
    if (OleGetChildEntry(storage, i, &entry) != kOk || entry.type != kOleTypeStream) continue;
    if (strcasecmp(entry.name, name) != 0) continue;
    if (OleOpenStreamFromEntry(storage, 0, &entry, &stream) != kOk) return false;
  }
  if (stream == nullptr) return false;
  uint32_t size = OleGetStreamSize(stream);
  if (size > file_size) {
    OleCloseStream(stream);
    return false;
  }
  bytes->assign(size, 0);
  uint32_t read = 0;
  // An empty stream is not read at all: read stays 0, equals size, and the call succeeds with no
  // bytes.
  QRESULT result = size != 0 ? OleReadStream(stream, size, bytes->data(), &read) : kOk;
  OleCloseStream(stream);
  if (result != kOk || read != size) return false;
  return true;
}

}  // namespace

bool ReadDocumentStreams(const std::string& path, DocumentStreams* streams) {
  VFile file;
  std::u16string wide = OleWidePath(path);
  if (file.SetPath(wide.c_str()) != kOk) return false;
  uint32_t file_size = 0;
  // The file is opened here only to learn its size, the upper bound for both streams. It is closed
  // before OleOpenStorage gets the VFile, which stays alive until the storage is closed.
  if (file.Open(1) != kOk || file.GetSize(&file_size) != kOk) return false;
  file.Close();
  OleStorage storage = nullptr;
  if (OleOpenStorage(&file, 0, &storage) != kOk) return false;
  bool ok = ReadStream(storage, "WordDocument", file_size, &streams->word_document);
  if (ok && streams->word_document.size() >= 12) {
    // Byte 11 is the high byte of the little-endian flags at offset 10, so 0x02 here is bit
    // 0x0200, which selects the table stream: 0x12 gives 1Table, 0x10 gives 0Table.
    bool table1 = (streams->word_document[11] & 0x02) != 0;
    ok = ReadStream(storage, table1 ? "1Table" : "0Table", file_size, &streams->table);
  }
  OleCloseStorage(storage);
  return ok;
}

const std::map<int32_t, uint32_t>& DocumentPlexKinds() {
  static const std::map<int32_t, uint32_t> kinds = {
      {2, 2},   {3, 0},   {4, 30},  {5, 0},  {6, 12},  {11, 0}, {16, 2}, {17, 2}, {18, 2}, {19, 2},
      {22, 4},  {23, 0},  {40, 26}, {41, 26}, {42, 4}, {43, 0}, {46, 2}, {47, 0}, {48, 2}, {55, 2},
      {56, 22}, {57, 2},  {58, 22}, {59, 2}, {75, 6},  {76, 6}, {89, 4}, {90, 2}};
  return kinds;
}

bool IsRangeKind(int32_t kind) {
  switch (kind) {
    case 3: case 5: case 6: case 11: case 47: case 55: case 56: case 58: case 75: case 76:
    case 90:
      return true;
    default:
      return false;
  }
}

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char* const kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[bytes[i] >> 4]);
    s.push_back(kDigits[bytes[i] & 15]);
  }
  return s;
}

QRESULT ReadPlexEntries(DPlex* plex, std::vector<uint32_t>* positions,
                        std::vector<std::string>* elements) {
  // At least one byte is kept, so that data() points at real storage even when elements have size
  // 0.
  std::vector<uint8_t> memory(std::max<uint32_t>(plex->GetMemorySize(), 1));
  std::vector<uint8_t> stored(std::max<uint32_t>(plex->GetStoredSize(), 1));
  uint32_t count = plex->GetCount();
  auto* point = dynamic_cast<DPointPlex*>(plex);
  // A plex that is not a DPointPlex must be a DRangePlex, since range is used below without a
  // check.
  auto* range = dynamic_cast<DRangePlex*>(plex);
  // The extra pass at i == count fetches the terminator, so two entries give three positions but
  // two elements. A range plex has it as the end of its last range; an empty one adds no position,
  // while an empty point plex still adds one.
  for (uint32_t i = 0; i <= count; ++i) {
    uint32_t p = 0;
    QRESULT result = kOk;
    uint8_t* element = i < count && plex->GetStoredSize() != 0 ? memory.data() : nullptr;
    if (point != nullptr) {
      result = point->GetAt(i, &p, element);
    } else if (i < count) {
      result = range->GetAt(i, &p, nullptr, element);
    } else if (count != 0) {
      result = range->GetAt(count - 1, nullptr, &p, nullptr);
    }
    if (result != kOk) return result;
    if (count != 0 || point != nullptr) positions->push_back(p);
    if (element != nullptr && elements != nullptr) {
      plex->ConvertToStored(memory.data(), stored.data());
      elements->push_back(Hex(stored.data(), plex->GetStoredSize()));
    }
  }
  return kOk;
}

void DocumentTables::Load(StoreSession* session) {
  std::vector<DDataObject*> objects;
  for (auto [kind, size] : DocumentPlexKinds()) {
    if (kind == 22 || kind == 23) continue;
    std::unique_ptr<DPlex> plex;
    if (kind == 42 || kind == 43) {
      plex.reset(new DBkmk());
    } else if (IsRangeKind(kind)) {
      plex.reset(new DRangePlex());
    } else {
      plex.reset(new DPointPlex());
    }
    QRESULT result = plex->Load(&session->context, kind);
    plex_results[kind] = result;
    // The session gets borrowed pointers to loaded tables only. The maps own every table, refused
    // ones too, so this object must outlive the session's use of them.
    if (result == kOk) objects.push_back(plex.get());
    plexes[kind] = std::move(plex);
  }
  bookmarks.reset(new DBkmkMgr());
  bookmark_result = bookmarks->Load(&session->context, nullptr, 0);
  if (bookmark_result == kOk) objects.push_back(bookmarks.get());
  strings[15].reset(new DSttbfffn());
  strings[37].reset(new DSttbfAtnbkmk());
  strings[91].reset(new DSttbf());
  string_results[15] = static_cast<DSttbfffn*>(strings[15].get())->Init(&session->context);
  string_results[37] = strings[37]->Load(&session->context, 37);
  string_results[91] = strings[91]->Load(&session->context, 91);
  for (auto& [kind, table] : strings) {
    if (string_results[kind] == kOk) objects.push_back(table.get());
  }
  session->SetObjects(objects);
}

DSttbf* DocumentTables::StringTable(uint32_t kind) {
  // The names of kind 21 belong to the bookmark manager, not to strings. The answer is null before
  // Load or for a kind that is not held, but a table that was refused is still returned.
  if (kind == 21) return bookmarks != nullptr ? bookmarks->GetNames() : nullptr;
  auto found = strings.find(kind);
  return found != strings.end() ? found->second.get() : nullptr;
}

}  // namespace testsupport
}  // namespace word
