/*
 * Makes random but repeatable edits to a store and, in step, to the plain model in doc. Step draws
 * a text insertion, a text deletion or an edit of the focus's table. Each edit opens a change,
 * runs its store calls while the result is kOk, and closes through Finish. The model is updated
 * even when the store fails, so the two agree only up to the first error. total_ follows the text
 * length and bounds the positions drawn, so it must change with each text edit.
 */
#include "word/model/tests/EditScript.h"

#include <algorithm>

namespace word {
namespace testsupport {

EditScript::EditScript(Focus focus, int32_t kind, uint32_t seed)
    : doc(seed), focus_(focus), kind_(kind), rng_(seed * 7919u + static_cast<uint32_t>(kind)) {}

std::string EditScript::Random(uint32_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng_() & 0xFF);
  return s;
}

QRESULT EditScript::Finish(StoreSession* s, QRESULT result) {
  // The hook runs while the change is still open, and also after a failed edit. EndChange runs
  // only on success, so the first error is the one returned.
  if (inside_bracket) inside_bracket();
  if (result == kOk) result = s->EndChange();
  return result;
}

std::map<uint32_t, std::vector<uint8_t>> StoredTables(StoreSession* session) {
  std::map<uint32_t, std::vector<uint8_t>> all;
  for (int32_t kind : SyntheticDocument::PointKinds()) all[kind] = session->TableBytes(kind);
  for (int32_t kind : SyntheticDocument::RangeKinds()) all[kind] = session->TableBytes(kind);
  for (uint32_t kind : {15u, 21u, 22u, 23u, 37u, 91u}) all[kind] = session->TableBytes(kind);
  return all;
}

QRESULT EditScript::Step(StoreSession* session, SyntheticObjects* objects) {
  uint32_t choice = rng_() % 100;
  if (choice < 30) return TextInsert(session, objects);
  // Draws 0 to 29 insert and 30 to 49 delete. At 200 characters or fewer the deletion draws fall
  // through to the focus's edit, which keeps total_ - 100 in TextDelete from wrapping below zero.
  if (choice < 50 && total_ > 200) return TextDelete(session, objects);
  switch (focus_) {
    case Focus::kPoint: return PointEdit(session, objects);
    case Focus::kRange: return RangeEdit(session, objects);
    case Focus::kStrings: return StringEdit(session, objects);
    case Focus::kBookmarks: return BookmarkEdit(session, objects);
  }
  return kOk;
}

QRESULT EditScript::TextInsert(StoreSession* s, SyntheticObjects* o) {
  uint32_t p = rng_() % (total_ - 1);
  uint32_t n = 1 + rng_() % 6;
  QRESULT result = s->BeginChange(0);
  s->NoteInserted(p, n);
  if (result == kOk) result = o->InsertText(p, n);
  result = Finish(s, result);
  // A text edit moves the positions of every point, range and bookmark table, not only those of
  // the focus.
  for (auto& [kind, t] : doc.points) t.InsertText(p, n);
  for (auto& [kind, t] : doc.ranges) t.InsertText(p, n);
  doc.bookmarks.InsertText(p, n);
  total_ += n;
  return result;
}

QRESULT EditScript::TextDelete(StoreSession* s, SyntheticObjects* o) {
  uint32_t a = rng_() % (total_ - 100);
  // With total_ at 201, a is at most 100 and b at most 160, so a deletion takes 1 to 60 characters
  // and stops short of the end of the text.
  uint32_t b = a + 1 + rng_() % 60;
  QRESULT result = s->BeginChange(0);
  s->NoteDeleted(a, b);
  if (result == kOk) result = o->DeleteText(a, b);
  result = Finish(s, result);
  for (auto& [kind, t] : doc.points) t.DeleteText(a, b);
  for (auto& [kind, t] : doc.ranges) t.DeleteText(a, b);
  doc.bookmarks.DeleteText(a, b);
  total_ -= b - a;
  return result;
}

QRESULT EditScript::PointEdit(StoreSession* s, SyntheticObjects* o) {
  plain::PointTable& t = doc.points[kind_];
  DPointPlex* plex = o->points[kind_].get();
  std::vector<uint8_t> memory(std::max<uint32_t>(plex->GetMemorySize(), 1));
  std::vector<uint8_t> old_memory(memory.size());
  uint32_t op = rng_() % 3;
  QRESULT result = s->BeginChange(1);
  if (op == 0 || t.pos.empty()) {
    uint32_t p = 0;
    // Drawing again until the position is unused keeps the positions distinct; this needs fewer
    // entries than total_ - 1, or the loop would not end.
    do {
      p = rng_() % (total_ - 1);
    } while (std::find(t.pos.begin(), t.pos.end(), p) != t.pos.end());
    std::string stored = Random(t.stored);
    plex->ConvertFromStored(reinterpret_cast<const uint8_t*>(stored.data()), memory.data());
    // What the conversions keep is what the store keeps.
    plex->ConvertToStored(memory.data(), reinterpret_cast<uint8_t*>(stored.data()));
    uint32_t index = static_cast<uint32_t>(t.FirstAt(p));
    // The first entry of a plex with neither entries nor a stored table goes in through
    // ReplayInsert; otherwise InsertAt is used. Both ways are logged by the same call below.
    if (result == kOk && plex->GetCount() == 0 && plex->GetTableLength() == 0) {
      result = plex->ReplayInsert(0, p, memory.data());
    } else if (result == kOk) {
      result = plex->InsertAt(index, p, memory.data());
    }
    if (result == kOk) result = plex->LogInsert(index, p, memory.data());
    if (!t.present) {
      t.present = true;
      // The end is set only when the table comes into being. With total_ at 500, kinds 16 and 40
      // end at 500 and the others at 501.
      t.end = kind_ == 16 || kind_ == 40 ? total_ : total_ + 1;
    }
    t.pos.insert(t.pos.begin() + index, p);
    t.el.insert(t.el.begin() + index, stored);
  } else if (op == 1) {
    uint32_t i = rng_() % t.pos.size();
    uint32_t p = 0;
    // The entry is read before it is removed, because LogDelete needs its position and element.
    if (result == kOk) result = plex->GetAt(i, &p, memory.data());
    if (result == kOk) result = plex->RemoveAt(i);
    if (result == kOk) result = plex->LogDelete(i, p, memory.data());
    // Once the last entry is gone the positions are reset and the model marks the table absent, so
    // the next edit must be an insertion that sets the end afresh.
    if (result == kOk && plex->GetCount() == 0) result = plex->ResetPositions();
    t.pos.erase(t.pos.begin() + i);
    t.el.erase(t.el.begin() + i);
    if (t.pos.empty()) t.present = false;
  } else {
    uint32_t i = rng_() % t.pos.size();
    std::string stored = Random(t.stored);
    plex->ConvertFromStored(reinterpret_cast<const uint8_t*>(stored.data()), memory.data());
    plex->ConvertToStored(memory.data(), reinterpret_cast<uint8_t*>(stored.data()));
    // The old element has to be fetched before SetDataAt overwrites it, since LogChange takes
    // both.
    if (result == kOk) result = plex->GetAt(i, nullptr, old_memory.data());
    if (result == kOk) result = plex->SetDataAt(i, memory.data());
    if (result == kOk) result = plex->LogChange(i, old_memory.data(), memory.data(), 0);
    t.el[i] = stored;
  }
  result = Finish(s, result);
  return result;
}

QRESULT EditScript::RangeEdit(StoreSession* s, SyntheticObjects* o) {
  plain::RangeTable& t = doc.ranges[kind_];
  DRangePlex* plex = o->ranges[kind_].get();
  std::vector<uint8_t> memory(std::max<uint32_t>(plex->GetMemorySize(), 1));
  uint32_t op = rng_() % 3;
  QRESULT result = s->BeginChange(1);
  // With fewer than two ranges there is nothing to merge, so the edit becomes a split.
  if (op == 0 || t.el.size() < 2) {
    uint32_t p = 0;
    do {
      // The split point lies from 1 to total_ - 2 and never on an existing boundary, so a split
      // does not ask for an empty range.
      p = 1 + rng_() % (total_ - 2);
    } while (std::find(t.b.begin(), t.b.end(), p) != t.b.end());
    if (result == kOk) result = plex->SplitAt(p);
    t.Split(p);
  } else if (op == 1) {
    // k starts at 1, so a range k - 1 always exists. Its end and element are read before the
    // removal because LogDelete takes them.
    uint32_t k = 1 + rng_() % (t.el.size() - 1);
    uint32_t end = 0;
    if (result == kOk) result = plex->GetAt(k - 1, nullptr, &end, memory.data());
    if (result == kOk) result = plex->RemoveAt(k);
    if (result == kOk) result = plex->LogDelete(k, end, memory.data());
    t.Merge(k);
  } else {
    uint32_t i = rng_() % t.el.size();
    std::string stored = Random(plex->GetStoredSize());
    plex->ConvertFromStored(reinterpret_cast<const uint8_t*>(stored.data()), memory.data());
    plex->ConvertToStored(memory.data(), reinterpret_cast<uint8_t*>(stored.data()));
    if (result == kOk) result = plex->ChangeElement(i, kNotSet, memory.data(), 0);
    t.el[i] = stored;
  }
  result = Finish(s, result);
  return result;
}

QRESULT EditScript::StringEdit(StoreSession* s, SyntheticObjects* o) {
  plain::StringTable& t = doc.strings[static_cast<uint32_t>(kind_)];
  DSttbf* table = o->Strings(static_cast<uint32_t>(kind_));
  QRESULT result = s->BeginChange(1);
  // An empty table forces an insertion, and kind 15 always keeps at least one entry.
  bool remove = (rng_() % 2) == 0 && !t.entries.empty() && !(kind_ == 15 && t.entries.size() == 1);
  if (remove) {
    uint32_t i = rng_() % t.entries.size();
    if (result == kOk) result = table->RemoveString(i, 1);
    t.entries.erase(t.entries.begin() + i);
    if (t.entries.empty()) {
      // An emptied table is reset and marked absent; the next insertion then has to create it
      // again before adding an entry.
      if (result == kOk) result = table->Reset();
      t.present = false;
    }
  } else {
    // With three entries the draw is 0 to 4 and 4 is cut to 3, so appending comes up twice as
    // often as any other place.
    uint32_t i = rng_() % (t.entries.size() + 2);
    if (i > t.entries.size()) i = static_cast<uint32_t>(t.entries.size());
    if (!t.present) {
      if (result == kOk) result = table->CreateEmptyTable(t.wide);
      t.present = true;
    }
    std::u16string name = u"N";
    for (uint32_t n = rng_() % 30; n > 0; --n) name += static_cast<char16_t>(u'a' + rng_() % 26);
    if (kind_ == 15) {
      std::string record = FontRecord(name);
      if (result == kOk) {
        // The model keeps the whole font record, while InsertEntry gets it without its first byte,
        // hence the size less one.
        result = table->InsertEntry(i, static_cast<uint32_t>(record.size() - 1),
                                    reinterpret_cast<const uint8_t*>(record.data()) + 1, 1);
      }
      t.entries.insert(t.entries.begin() + i, record);
    } else if (kind_ == 37) {
      std::string extra = Random(10);
      // The store is given only the 10 extra bytes; the model's entry pairs them with an empty
      // string.
      std::string entry = plain::StringTable::WideEntry(u"", extra);
      if (result == kOk) {
        result = table->InsertEntry(i, 10, reinterpret_cast<const uint8_t*>(extra.data()), 1);
      }
      t.entries.insert(t.entries.begin() + i, entry);
    } else {
      VString text;
      text.SetWide(name.data(), static_cast<uint32_t>(name.size()), kVStringUtf16LE);
      if (result == kOk) result = table->InsertString(i, text, 1);
      t.entries.insert(t.entries.begin() + i, plain::StringTable::WideEntry(name));
    }
  }
  result = Finish(s, result);
  return result;
}

QRESULT EditScript::BookmarkEdit(StoreSession* s, SyntheticObjects* o) {
  plain::Bookmarks& b = doc.bookmarks;
  DBkmkMgr* manager = o->bookmarks.get();
  uint32_t op = rng_() % 3;
  QRESULT result = s->BeginChange(1);
  if (op == 0 || b.starts.empty()) {
    uint32_t first = rng_() % (total_ - 1);
    // A bookmark spans 0 to 49 characters, so it may be empty, and its end is held to total_ - 1.
    uint32_t last = std::min<uint32_t>(total_ - 1, first + rng_() % 50);
    std::u16string name = u"Added";
    // The two letters count up with names_: 0 gives Addedaa, 1 Addedba and 27 Addedbb, so names
    // repeat only after 676 additions.
    name += static_cast<char16_t>(u'a' + names_ % 26);
    name += static_cast<char16_t>(u'a' + (names_ / 26) % 26);
    ++names_;
    VString text;
    text.SetWide(name.data(), static_cast<uint32_t>(name.size()), kVStringUtf16LE);
    if (result == kOk) result = manager->Add(first, last, text);
    b.Add(first, last, name, total_);
  } else if (op == 1) {
    uint32_t i = rng_() % b.starts.size();
    std::u16string name = u"Renamed";
    name += static_cast<char16_t>(u'A' + rng_() % 26);
    VString text;
    text.SetWide(name.data(), static_cast<uint32_t>(name.size()), kVStringUtf16LE);
    if (result == kOk) result = manager->Rename(i, text);
    b.names[i] = name;
  } else {
    uint32_t i = rng_() % b.starts.size();
    if (result == kOk) result = manager->Remove(i);
    b.Remove(i);
  }
  result = Finish(s, result);
  return result;
}

}  // namespace testsupport
}  // namespace word
