/*
 * Builds a document's tables from one random seed, as plain models and as the bytes of a table
 * stream, and opens the same tables as store objects. The constructor fills the models first, then
 * serialises them through Expected() and lays the results out in the stream while noting each
 * place in the FIB. Load() creates the store objects over a session and registers them there.
 * InsertText() and DeleteText() pass one edit to the position tables and the bookmarks, so a test
 * can make the same edit on the models and compare bytes. All random values come from a single
 * generator, so adding or moving a draw changes everything drawn after it.
 */
#include "word/model/tests/SyntheticDocument.h"

#include <algorithm>
#include <set>

namespace word {
namespace testsupport {

namespace {

std::string RandomBytes(std::mt19937* rng, uint32_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((*rng)() & 0xFF);
  return s;
}

// The element size comes from the store's own kind table, so the models cannot disagree with the
// store about it.
uint32_t StoredSize(int32_t kind) { return GetPlexKindInfo(kind).stored_size; }

// Kinds 16 and 40 close at 4000, the length of the text; the other point kinds close one position
// later, at 4001.
uint32_t PointEnd(int32_t kind) {
  return kind == 16 || kind == 40 ? kSyntheticText : kSyntheticText + 1;
}

}  // namespace

// The size byte leaves itself out: "Arial" gives 2 * 5 + 41 = 51 in a record of 52 bytes, made of
// 40 fixed bytes, 10 of name and 2 of terminator. Names over 107 characters would overflow that
// byte.
std::string FontRecord(const std::u16string& name) {
  std::string r(40, '\0');
  r[0] = static_cast<char>(2 * name.size() + 41);
  r[1] = 0x26;
  r[2] = static_cast<char>(0x90);
  r[3] = 0x01;
  for (char16_t c : name) {
    r.push_back(static_cast<char>(c));
    r.push_back(static_cast<char>(c >> 8));
  }
  r.push_back(0);
  r.push_back(0);
  return r;
}

// These kinds must match the keys of point_counts in the constructor, since Load() opens a plex
// for each kind listed here. RangeKinds() and range_counts are tied in the same way.
const std::vector<int32_t>& SyntheticDocument::PointKinds() {
  static const std::vector<int32_t> kinds = {2, 4, 16, 40, 46, 89};
  return kinds;
}

const std::vector<int32_t>& SyntheticDocument::RangeKinds() {
  static const std::vector<int32_t> kinds = {6, 55, 90, 97};
  return kinds;
}

SyntheticDocument::SyntheticDocument(uint32_t seed) {
  std::mt19937 rng(seed);
  fib.lengths[0] = kSyntheticText;
  const std::map<int32_t, uint32_t> point_counts = {{2, 30}, {4, 10}, {16, 40}, {40, 8}, {46, 12}, {89, 5}};
  for (auto [kind, n] : point_counts) {
    plain::PointTable t;
    t.stored = StoredSize(kind);
    // The set makes the positions distinct and ascending. They fall in 0 to 3998, below either
    // closing position.
    std::set<uint32_t> chosen;
    while (chosen.size() < n) chosen.insert(rng() % (kSyntheticText - 1));
    t.pos.assign(chosen.begin(), chosen.end());
    for (uint32_t i = 0; i < n; ++i) t.el.push_back(RandomBytes(&rng, t.stored));
    t.end = PointEnd(kind);
    points[kind] = t;
  }
  const std::map<int32_t, uint32_t> range_counts = {{6, 3}, {55, 50}, {90, 40}, {97, 6}};
  for (auto [kind, n] : range_counts) {
    plain::RangeTable t;
    // Ranges have to cover the text from its start, so 0 is fixed and the other starts are drawn
    // from 1 to 3998. The closing boundary makes one more boundary than elements: kind 6 has 3
    // elements and 4 boundaries.
    std::set<uint32_t> chosen = {0};
    while (chosen.size() < n) chosen.insert(1 + rng() % (kSyntheticText - 2));
    t.b.assign(chosen.begin(), chosen.end());
    t.b.push_back(kSyntheticText + 1);
    for (uint32_t i = 0; i < n; ++i) t.el.push_back(RandomBytes(&rng, StoredSize(kind)));
    ranges[kind] = t;
  }
  plain::StringTable fonts;
  fonts.wide = false;
  for (const char16_t* name : {u"Times New Roman", u"Symbol", u"Arial", u"Courier New"}) {
    std::string record = FontRecord(name);
    fonts.entries.push_back(record);
  }
  strings[15] = fonts;
  plain::StringTable notes;
  // Must equal the number of random bytes given to each entry below.
  notes.extra = 10;
  for (int i = 0; i < 3; ++i) {
    notes.entries.push_back(plain::StringTable::WideEntry(u"", RandomBytes(&rng, 10)));
  }
  strings[37] = notes;
  plain::StringTable lists;
  for (const char16_t* name : {u"Outline", u"Steps", u"Legal list"}) {
    lists.entries.push_back(plain::StringTable::WideEntry(name));
  }
  strings[91] = lists;
  for (int i = 0; i < 12; ++i) {
    uint32_t s = rng() % (kSyntheticText - 50);
    // A start of at most 3949 plus at most 39 ends at 3988, inside the text. The length can be 0,
    // which gives an empty bookmark.
    uint32_t e = s + rng() % 40;
    std::u16string name = u"Mark";
    name += static_cast<char16_t>(u'A' + i);
    bookmarks.Add(s, e, name, kSyntheticText);
  }
  // Lay the tables out in a shuffled order with gaps of marker bytes.
  std::map<uint32_t, std::vector<uint8_t>> all = Expected();
  std::vector<uint32_t> order;
  for (auto& [kind, bytes] : all) order.push_back(kind);
  // The standard leaves the algorithm of std::shuffle open, so the same seed can give another
  // layout with another library.
  std::shuffle(order.begin(), order.end(), rng);
  table.assign(64, 0xEE);
  for (uint32_t kind : order) {
    // The offset is taken before the table is appended. The gap of 5 to 11 bytes after it keeps
    // neighbouring tables from touching.
    fib.fc[kind] = static_cast<uint32_t>(table.size());
    fib.lcb[kind] = static_cast<uint32_t>(all[kind].size());
    table.insert(table.end(), all[kind].begin(), all[kind].end());
    table.insert(table.end(), 5 + rng() % 7, 0xEE);
  }
  fib.pair_count = 93;
}

// Serialises the models anew on each call, so edits made to them show in the result. The bookmarks
// fill three tables: names, first positions and last positions.
std::map<uint32_t, std::vector<uint8_t>> SyntheticDocument::Expected() const {
  std::map<uint32_t, std::vector<uint8_t>> all;
  for (auto& [kind, t] : points) all[kind] = t.Bytes();
  for (auto& [kind, t] : ranges) all[kind] = t.Bytes();
  for (auto& [kind, t] : strings) all[kind] = t.Bytes();
  all[21] = bookmarks.Names().Bytes();
  all[22] = bookmarks.FirstBytes();
  all[23] = bookmarks.LastBytes();
  return all;
}

// The first error is kept and stops further loading, but the objects are still created and
// registered, so no member is left null. The session gets raw pointers while ownership stays here.
// FixUp() runs last, after the whole list is registered.
QRESULT SyntheticObjects::Load(StoreSession* session) {
  std::vector<DDataObject*> objects;
  QRESULT result = kOk;
  for (int32_t kind : SyntheticDocument::PointKinds()) {
    auto& plex = points[kind];
    plex.reset(new DPointPlex());
    if (result == kOk) result = plex->Load(&session->context, kind);
    objects.push_back(plex.get());
  }
  for (int32_t kind : SyntheticDocument::RangeKinds()) {
    auto& plex = ranges[kind];
    plex.reset(new DRangePlex());
    if (result == kOk) result = plex->Load(&session->context, kind);
    objects.push_back(plex.get());
  }
  fonts.reset(new DSttbfffn());
  annotation_names.reset(new DSttbfAtnbkmk());
  list_names.reset(new DSttbf());
  bookmarks.reset(new DBkmkMgr());
  if (result == kOk) result = fonts->Init(&session->context);
  if (result == kOk) result = annotation_names->Load(&session->context, 37);
  if (result == kOk) result = list_names->Load(&session->context, 91);
  if (result == kOk) result = bookmarks->Load(&session->context, nullptr, 0);
  objects.push_back(fonts.get());
  objects.push_back(annotation_names.get());
  objects.push_back(list_names.get());
  objects.push_back(bookmarks.get());
  session->SetObjects(objects);
  if (result == kOk) result = session->FixUp();
  return result;
}

// Any kind other than 15 and 37 gives the list names, so a wrong kind goes unnoticed.
DSttbf* SyntheticObjects::Strings(uint32_t kind) {
  if (kind == 15) return fonts.get();
  if (kind == 37) return annotation_names.get();
  return list_names.get();
}

// After a failure the remaining tables are skipped and those already shifted stay shifted. The
// string tables hold no positions and are left out.
QRESULT SyntheticObjects::InsertText(uint32_t position, uint32_t count) {
  QRESULT result = kOk;
  for (auto& [kind, plex] : points) {
    if (result == kOk) result = plex->ShiftFrom(position, static_cast<int32_t>(count));
  }
  for (auto& [kind, plex] : ranges) {
    if (result == kOk) result = plex->ShiftFrom(position, static_cast<int32_t>(count));
  }
  if (result == kOk) result = bookmarks->ShiftFrom(position, static_cast<int32_t>(count));
  return result;
}

QRESULT SyntheticObjects::DeleteText(uint32_t first, uint32_t last) {
  QRESULT result = kOk;
  for (auto& [kind, plex] : points) {
    if (result == kOk) result = plex->DeleteRange(first, last);
  }
  for (auto& [kind, plex] : ranges) {
    if (result == kOk) result = plex->DeleteRange(first, last);
  }
  if (result == kOk) result = bookmarks->DeleteRange(first, last);
  return result;
}

}  // namespace testsupport
}  // namespace word
