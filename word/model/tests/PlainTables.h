// Plain models of the store's tables: vectors of positions, elements and strings that apply
// the same edits in the simplest way, and serialise to the bytes the tables must hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace word {
namespace plain {

// Positions and elements live in public vectors that the edit methods change in place, and
// serialising only walks them through PutWord and PutHalf, low byte first. Parallel vectors must
// therefore keep matching lengths and order after each edit. In the point, range and bookmark
// tables positions are written before any element data. Bookmarks pair starts with ends by id and
// turn their names into a StringTable. No method checks its arguments, so callers must pass
// positions and indices that fit the table.
inline void PutWord(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutHalf(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// A point plex: entries with a position and a stored element; the terminating position.
struct PointTable {
  std::vector<uint32_t> pos;
  std::vector<std::string> el;
  uint32_t end = 0;
  // When false, Bytes gives nothing at all, not even the terminator. DeleteText clears it with the
  // last entry.
  bool present = true;
  uint32_t stored = 0;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    if (!present) return out;
    for (uint32_t p : pos) PutWord(&out, p);
    PutWord(&out, end);
    for (const std::string& e : el) out.insert(out.end(), e.begin(), e.end());
    return out;
  }
  // An entry exactly at p moves with the text: inserting 5 at 20 turns 10, 20 into 10, 25. An
  // empty table keeps its old end.
  void InsertText(uint32_t p, uint32_t n) {
    if (pos.empty()) return;
    for (uint32_t& q : pos) {
      if (q >= p) q += n;
    }
    end += n;
  }
  // Entries in [a, b) go; one at b survives and lands on a. Deleting 20 to 40 from 10, 20, 40 with
  // end 101 leaves 10, 20 with end 81.
  void DeleteText(uint32_t a, uint32_t b) {
    if (pos.empty()) return;
    // Walking backwards keeps the indices still to be visited valid after an erase.
    for (size_t i = pos.size(); i-- > 0;) {
      if (pos[i] >= a && pos[i] < b) {
        pos.erase(pos.begin() + i);
        el.erase(el.begin() + i);
      }
    }
    for (uint32_t& q : pos) {
      if (q >= b) q -= b - a;
    }
    end -= b - a;
    if (pos.empty()) present = false;
  }
  // The binary search needs pos in ascending order. Among equal positions it gives the first, and
  // pos.size() if every entry lies below p.
  size_t FirstAt(uint32_t p) const {
    return std::lower_bound(pos.begin(), pos.end(), p) - pos.begin();
  }
};

// A range plex: count + 1 boundaries and count elements.
struct RangeTable {
  std::vector<uint32_t> b;
  std::vector<std::string> el;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (uint32_t p : b) PutWord(&out, p);
    for (const std::string& e : el) out.insert(out.end(), e.begin(), e.end());
    return out;
  }
  // The search leaves out the final boundary, so a p at or past it gives the last range. In 0, 10,
  // 30, 101 position 10 gives range 1. A p below b[0] would wrap the subtraction.
  size_t Holding(uint32_t p) const {
    return static_cast<size_t>(std::upper_bound(b.begin(), b.end() - 1, p) - b.begin()) - 1;
  }
  // A boundary at p stays, so text inserted there joins the range that starts at p.
  void InsertText(uint32_t p, uint32_t n) {
    for (uint32_t& q : b) {
      if (q > p) q += n;
    }
  }
  // The range holding last survives with its element and now starts at b[ra]. Deleting 5 to 15
  // from 0, 10, 30, 101 drops boundary 10 and the first element, giving 0, 20, 91.
  void DeleteText(uint32_t first, uint32_t last) {
    size_t ra = Holding(first);
    size_t rb = Holding(last);
    b.erase(b.begin() + ra + 1, b.begin() + rb + 1);
    el.erase(el.begin() + ra, el.begin() + rb);
    for (size_t k = ra + 1; k < b.size(); ++k) b[k] -= last - first;
  }
  void Split(uint32_t p) {
    size_t r = Holding(p);
    b.insert(b.begin() + r + 1, p);
    el.insert(el.begin() + r, el[r]);
  }
  // Range k keeps its element and takes over the span of range k - 1, so k must be at least 1.
  void Merge(size_t k) {
    b.erase(b.begin() + k);
    el.erase(el.begin() + k - 1);
  }
};

// A string table in either form, entries as stored (length prefix, text, extra data).
struct StringTable {
  bool wide = true;
  uint16_t extra = 0;
  std::vector<std::string> entries;
  bool present = true;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    if (!present) return out;
    // Only the wide form starts with this marker; the other starts directly with the count.
    if (wide) PutHalf(&out, 0xFFFF);
    PutHalf(&out, static_cast<uint16_t>(entries.size()));
    PutHalf(&out, extra);
    for (const std::string& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
  }
  // The length prefix counts 16-bit units, not bytes: "ab" becomes 02 00 61 00 62 00.
  static std::string WideEntry(const std::u16string& text, const std::string& extra_bytes = "") {
    std::string e;
    e.push_back(static_cast<char>(text.size()));
    e.push_back(static_cast<char>(text.size() >> 8));
    for (char16_t c : text) {
      e.push_back(static_cast<char>(c));
      e.push_back(static_cast<char>(c >> 8));
    }
    return e + extra_bytes;
  }
};

// Bookmarks: starts in start order (ties in the order added), ends in end order.
struct Bookmarks {
  struct Start {
    uint32_t pos;
    uint32_t id;
    uint16_t value;
  };
  struct End {
    uint32_t pos;
    uint32_t id;
  };
  std::vector<Start> starts;
  std::vector<End> ends;
  std::vector<std::u16string> names;  // by start
  uint32_t first_end = 0;
  uint32_t last_end = 0;
  bool present = true;
  uint32_t next_id = 1;

  // Looked up afresh on each use, so inserting or erasing ends leaves no stored index to correct.
  int16_t Partner(uint32_t id) const {
    for (size_t j = 0; j < ends.size(); ++j) {
      if (ends[j].id == id) return static_cast<int16_t>(j);
    }
    return -1;
  }
  uint32_t EndOf(size_t i) const { return ends[static_cast<size_t>(Partner(starts[i].id))].pos; }
  std::vector<uint8_t> FirstBytes() const {
    std::vector<uint8_t> out;
    if (!present) return out;
    for (const Start& s : starts) PutWord(&out, s.pos);
    PutWord(&out, first_end);
    for (const Start& s : starts) {
      PutHalf(&out, static_cast<uint16_t>(Partner(s.id)));
      PutHalf(&out, s.value);
    }
    return out;
  }
  std::vector<uint8_t> LastBytes() const {
    std::vector<uint8_t> out;
    if (!present) return out;
    for (const End& e : ends) PutWord(&out, e.pos);
    PutWord(&out, last_end);
    return out;
  }
  StringTable Names() const {
    StringTable t;
    t.present = present;
    for (const std::u16string& n : names) t.entries.push_back(StringTable::WideEntry(n));
    return t;
  }
  void Add(uint32_t s, uint32_t e, const std::u16string& name, uint32_t total) {
    // The first bookmark sets both terminators anew, because edits to an empty table do not
    // maintain them.
    if (!present || starts.empty()) {
      present = true;
      first_end = last_end = total + 2;
    }
    size_t i = 0;
    while (i < starts.size() && starts[i].pos <= s) ++i;
    size_t j = 0;
    while (j < ends.size() && ends[j].pos <= e) ++j;
    uint32_t id = next_id++;
    starts.insert(starts.begin() + i, Start{s, id, 0});
    names.insert(names.begin() + i, name);
    ends.insert(ends.begin() + j, End{e, id});
  }
  void Remove(size_t i) {
    uint32_t id = starts[i].id;
    ends.erase(ends.begin() + Partner(id));
    starts.erase(starts.begin() + i);
    names.erase(names.begin() + i);
    if (starts.empty()) present = false;
  }
  // Unlike in PointTable, a position exactly at p stays where it is.
  void InsertText(uint32_t p, uint32_t n) {
    if (!present || starts.empty()) return;
    for (Start& s : starts) {
      if (s.pos >= p + 1) s.pos += n;
    }
    for (End& e : ends) {
      if (e.pos >= p + 1) e.pos += n;
    }
    first_end += n;
    last_end += n;
  }
  void DeleteText(uint32_t a, uint32_t b) {
    if (!present || starts.empty()) return;
    for (size_t i = 0; i < starts.size();) {
      uint32_t s = starts[i].pos;
      if (s < a) {
        ++i;
        continue;
      }
      if (s > b) break;
      uint32_t e = EndOf(i);
      // For a deletion of 10 to 20, bookmark 10-20 goes and so does an empty one at 12, but an
      // empty one at 10 stays. An empty one at 0 goes when the deletion starts there.
      bool remove = (a <= s && e <= b && s != e) || (a < s && s == e && e < b) ||
                    (a == s && s == e && s == 0);
      if (remove) {
        // The next start has moved into slot i, so i is not advanced.
        Remove(i);
        continue;
      }
      ++i;
    }
    if (starts.empty()) {
      present = false;
      return;
    }
    // Survivors inside the deleted text collapse onto a: with 10 to 20 deleted, bookmark 15-25
    // becomes 10-15.
    for (Start& s : starts) {
      if (s.pos > a && s.pos <= b) {
        s.pos = a;
      } else if (s.pos > b) {
        s.pos -= b - a;
      }
    }
    for (End& e : ends) {
      if (e.pos > a && e.pos <= b) {
        e.pos = a;
      } else if (e.pos > b) {
        e.pos -= b - a;
      }
    }
    first_end -= b - a;
    last_end -= b - a;
  }
};

}  // namespace plain
}  // namespace word
