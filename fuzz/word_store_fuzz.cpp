// The word processor's document store over hostile input.  A compound file: its Word 97-2003
// tables are loaded, walked, fixed up, edited and undone.  Anything else patches the journals of
// a short edit session (the first byte picks the journal, then an offset and the bytes written
// there, or a cut), which is then reopened at an edit number from the input, walked back and
// forth, and recovered from edit 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/tests/TestFiles.h"
#include "word/model/tests/DocumentFiles.h"
#include "word/model/tests/EditScript.h"

using namespace word;
using namespace word::testsupport;

namespace {

// Each stage gates the next: the streams, the fib, then the session over the table stream. A table
// that fails to load is skipped through its own result, and the others are still walked and
// edited.
void FuzzDocument(const uint8_t* data, size_t size) {
  testfiles::TempFile file("storefuzz");
  file.Write(std::vector<uint8_t>(data, data + size));
  DocumentStreams streams;
  if (!ReadDocumentStreams(file.native(), &streams)) return;
  TestFib fib;
  if (!fib.ReadFrom(streams.word_document)) return;
  TempFolder folder("storefuzz");
  StoreSession session(folder.path(), fib, streams.table);
  if (session.status() != kOk) return;
  DocumentTables tables;
  tables.Load(&session);
  for (auto& [kind, plex] : tables.plexes) {
    if (tables.plex_results[kind] != kOk) continue;
    std::vector<uint32_t> positions;
    ReadPlexEntries(plex.get(), &positions, nullptr);
  }
  for (uint32_t kind : {15u, 21u, 37u, 91u}) {
    DSttbf* table = tables.StringTable(kind);
    if (table == nullptr) continue;
    // The count comes from the input, so 64 caps the work for a table that claims many strings.
    for (uint32_t i = 0; i < table->GetCount() && i < 64; ++i) {
      VString text;
      table->GetString(i, &text);
    }
  }
  if (session.FixUp() != kOk) return;
  uint32_t total = session.fib.GetTotalLength();
  if (total < 4) return;
  // The place depends on the input's size and the text length alone, so a run can be repeated. The
  // check above keeps the modulus at 2 or more; a total of 10 gives places 0 to 7.
  uint32_t at = static_cast<uint32_t>(size * 2654435761u) % (total - 2);
  session.BeginChange(0);
  session.NoteInserted(at, 3);
  for (auto& [kind, plex] : tables.plexes) {
    if (tables.plex_results[kind] == kOk && plex->IsStoryPlex()) plex->ShiftFrom(at, 3);
  }
  if (tables.bookmark_result == kOk) tables.bookmarks->ShiftFrom(at, 3);
  session.EndChange();
  session.BeginChange(0);
  session.NoteDeleted(at / 2, at / 2 + 2);
  for (auto& [kind, plex] : tables.plexes) {
    if (tables.plex_results[kind] == kOk && plex->IsStoryPlex()) plex->DeleteRange(at / 2, at / 2 + 2);
  }
  if (tables.bookmark_result == kOk) tables.bookmarks->DeleteRange(at / 2, at / 2 + 2);
  session.EndChange();
  // Two changes were closed above, so this steps back over the deletion, then the insertion, and
  // forward over the insertion.
  session.Undo();
  session.Undo();
  session.Redo();
  session.FlushAll();
  session.messenger_.CloseAllStorage(1);
}

// Byte 0 holds the script's focus and kind in bits 0-1, the journal in bits 2-4 and the cut flag
// in bit 5: 0x26 means strings with kind 91, "gram.qrn", cut. Bytes 1-2 are the offset, low byte
// first, byte 3 the edit to resume at, byte 4 the undo count, and the patch starts at byte 5.
void FuzzJournals(const uint8_t* data, size_t size) {
  static const char* const kJournals[] = {"fndRef.qrn", "gram.qrn", "sttbfListNames.qrn", "bkf.qrn",
                                         "sttbfbkmk.qrn", "GChange.qrn", "bkl.qrn", "spl.qrn"};
  static const Focus kFocus[] = {Focus::kPoint, Focus::kRange, Focus::kStrings, Focus::kBookmarks};
  static const int32_t kKinds[] = {2, 90, 91, 22};
  if (size < 6) return;
  uint8_t selector = data[0];
  TempFolder folder("journalfuzz");
  EditScript script(kFocus[selector & 3], kKinds[selector & 3], 5);
  TestFib fib_after;
  uint32_t changes = 0;
  {
    StoreSession session(folder.path(), script.doc.fib, script.doc.table);
    SyntheticObjects objects;
    if (objects.Load(&session) != kOk) return;
    for (int i = 0; i < 8; ++i) script.Step(&session, &objects);
    session.FlushAll();
    session.FlushAllFiles();
    session.messenger_.CloseAllStorage(0);
    fib_after = session.fib;
    changes = session.state.current;
  }
  std::filesystem::path journal =
      folder.path() / "Quillset" / "Temp" / (std::string("1") + kJournals[(selector >> 2) & 7]);
  std::vector<uint8_t> bytes = ReadHostFile(journal);
  // The extra 1 lets the offset equal the journal's size, where a patch only appends, and keeps
  // the modulus above zero for an empty journal.
  uint32_t offset = (uint32_t{data[1]} | uint32_t{data[2]} << 8) % (bytes.size() + 1);
  if (selector & 0x20) {
    bytes.resize(offset);
  } else {
    // A patch running past the end grows the journal: 4 bytes at offset 8 of 10 overwrite two and
    // append two.
    for (size_t i = 5; i < size; ++i) {
      if (offset + i - 5 < bytes.size()) {
        bytes[offset + i - 5] = data[i];
      } else {
        bytes.push_back(data[i]);
      }
    }
  }
  {
    std::ofstream out(journal, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The range ends one past the last edit made, so an edit number the session never reached is
  // tried too: 8 changes give 0 to 9.
  uint32_t resume = data[3] % (changes + 2);
  {
    StoreSession session(folder.path(), fib_after, {}, "1", 0, resume, 0);
    if (session.status() == kOk) {
      SyntheticObjects objects;
      if (objects.Load(&session) == kOk) {
        for (int i = 0; i < data[4] % 12; ++i) session.Undo();
        for (int i = 0; i < 12; ++i) session.Redo();
        session.FlushAll();
      }
      session.messenger_.CloseAllStorage(0);
    }
  }
  // A recovery: a fresh copy of the table stream, the journals replayed from edit 0.
  SyntheticDocument doc(5);
  StoreSession session(folder.path(), doc.fib, doc.table, "1", 0, 0, 1);
  if (session.status() != kOk) return;
  // Set before the replay, so that Redo starts at edit 0 with all the script's changes ahead of
  // it.
  session.state.maximum = changes;
  session.state.current = 0;
  SyntheticObjects objects;
  if (objects.Load(&session) != kOk) return;
  for (uint32_t i = 0; i < changes; ++i) {
    if (session.Redo() != kOk) break;
  }
  session.FlushAll();
  session.messenger_.CloseAllStorage(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // The size is tested first so that the comparison stays inside the input.
  if (size >= 8 && std::memcmp(data, kSignature, 8) == 0) {
    FuzzDocument(data, size);
  } else {
    FuzzJournals(data, size);
  }
  return 0;
}
