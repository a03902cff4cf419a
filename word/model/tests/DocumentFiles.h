// Reading a Word 97-2003 document's WordDocument and table streams with the compound-file
// module, and loading every table of its table stream into a session.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "word/model/DBkmk.h"
#include "word/model/DPointPlex.h"
#include "word/model/DRangePlex.h"
#include "word/model/DSttbf.h"
#include "word/model/tests/StoreSession.h"

namespace word {
namespace testsupport {

struct DocumentStreams {
  std::vector<uint8_t> word_document;
  std::vector<uint8_t> table;
};

// False when the file is not a compound file with both streams.
bool ReadDocumentStreams(const std::string& path, DocumentStreams* streams);

// The plex kinds that have an fc/lcb pair, with their element sizes.
const std::map<int32_t, uint32_t>& DocumentPlexKinds();
bool IsRangeKind(int32_t kind);

// Positions (the terminator included) and stored elements in hex, as the store reads them.
QRESULT ReadPlexEntries(DPlex* plex, std::vector<uint32_t>* positions,
                        std::vector<std::string>* elements);
std::string Hex(const uint8_t* bytes, size_t n);

// Every table of a document's table stream, loaded kind by kind; a table that is refused
// keeps its result and the others load on.
struct DocumentTables {
  std::map<int32_t, std::unique_ptr<DPlex>> plexes;
  std::map<int32_t, QRESULT> plex_results;
  std::unique_ptr<DBkmkMgr> bookmarks;
  QRESULT bookmark_result = kOk;
  std::map<uint32_t, std::unique_ptr<DSttbf>> strings;  // 15, 37, 91
  std::map<uint32_t, QRESULT> string_results;

  void Load(StoreSession* session);
  DSttbf* StringTable(uint32_t kind);
};

}  // namespace testsupport
}  // namespace word
