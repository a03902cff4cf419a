// Writing a journal record as its line, and releasing records.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/journal.h"

namespace sheet {

namespace {

// Where a line goes: the journal's stream at a running offset, or only a byte count.
struct Sink {
  // Null turns the sink into a counter: Put adds up lengths and touches no stream. No formatting
  // method looks at j, so a counted record and a written one go through identical steps and agree
  // in size.
  journal* j;
  // Byte position in the stream for the next unit; it moves on in step with written, two bytes per
  // unit.
  uint32_t offset;
  // Bytes accepted since the sink was made. After a failure it still tells how much went out
  // before.
  uint32_t written;
  // The first error sticks here: Put refuses everything after it, so callers may chain calls with
  // && and read rc once at the end.
  code_t rc;

  // Every method below ends up here, which makes it the one place that knows whether units are
  // written or merely counted. It returns false exactly when rc holds an error.
  bool Put(const wchar* units, uint32_t n) {
    if (rc != kOk) return false;
    if (n == 0) return true;
    if (j != nullptr) {
      uint8_t bytes[256];
      uint32_t done = 0;
      while (done < n) {
        // 128 units fill the 256-byte buffer, so 300 units go out as 128, 128 and 44.
        uint32_t k = n - done < 128 ? n - done : 128;
        for (uint32_t i = 0; i < k; ++i) {
          // Low byte first whatever the host's byte order: u'A' (0x0041) becomes 41 00.
          bytes[2 * i] = static_cast<uint8_t>(units[done + i]);
          bytes[2 * i + 1] = static_cast<uint8_t>(units[done + i] >> 8);
        }
        code_t err = kOk;
        uint32_t got = pstream_write(j->stream, bytes, 2 * k, offset, &err);
        // A short write fails the whole chunk: offset and written stay at the end of the last
        // complete chunk, even if some bytes of this one were taken.
        if (got < 2 * k) {
          // The stream may come up short and leave err at kOk; kErrUnknown stands in so that a
          // false return never goes with a kOk rc.
          rc = err != kOk ? err : kErrUnknown;
          return false;
        }
        offset += 2 * k;
        written += 2 * k;
        done += k;
      }
    } else {
      // The sum is taken in 64 bits because written is 32 bits wide and would otherwise wrap to a
      // small, plausible size.
      uint64_t total = uint64_t(written) + 2ull * n;
      if (total > UINT32_MAX) {
        rc = kErrUnknown;
        return false;
      }
      offset += 2 * n;
      written = static_cast<uint32_t>(total);
    }
    return true;
  }

  // Widens a plain string unit by unit, sending it on in batches of 64. An empty string, or one
  // whose length is a multiple of 64, ends in a Put of zero units, which succeeds unless an error
  // is already held.
  bool Ascii(const char* s) {
    wchar buf[64];
    uint32_t n = 0;
    while (*s != 0) {
      // Going through unsigned char keeps a byte above 127 from being sign-extended into a unit
      // such as 0xFFE9.
      buf[n++] = static_cast<wchar>(static_cast<unsigned char>(*s++));
      if (n == 64) {
        if (!Put(buf, n)) return false;
        n = 0;
      }
    }
    return Put(buf, n);
  }

  // The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes suffice.
  bool Int(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    return Ascii(buf);
  }

  // Writes text between double quotes. A negative length means the text ends at its zero unit, and
  // a null text gives an empty pair of quotes. Quotes and backslashes get a backslash in front,
  // and a line feed becomes a backslash and n, since a raw one would end the record's line early:
  // the three units a, quote, b are written as "a\"b".
  bool String(const wchar* text, int32_t length) {
    uint32_t n = text == nullptr ? 0 : length < 0 ? wstr_len(text) : static_cast<uint32_t>(length);
    wchar buf[130];
    uint32_t k = 0;
    buf[k++] = u'"';
    for (uint32_t i = 0; i < n; ++i) {
      wchar c = text[i];
      if (c == u'\n') {
        buf[k++] = u'\\';
        buf[k++] = u'n';
      } else if (c == u'"' || c == u'\\') {
        buf[k++] = u'\\';
        buf[k++] = c;
      } else {
        buf[k++] = c;
      }
      // One pass adds at most two units, so k enters at 125 or less and never passes 127 of the
      // 130 slots. After this check there is always room for the closing quote too.
      if (k >= 126) {
        if (!Put(buf, k)) return false;
        k = 0;
      }
    }
    buf[k++] = u'"';
    return Put(buf, k);
  }

  // Puts the range in quotes. The formatted text starts at buf + 1, and its returned length places
  // the closing quote, so it must fit the 22 units left between the two quotes.
  bool Range(const cell_range* r) {
    wchar buf[24];
    buf[0] = u'"';
    uint32_t n = range_format_a1(buf + 1, r);
    buf[1 + n] = u'"';
    return Put(buf, n + 2);
  }

  // A missing text is the bare word none, while a text that reads none comes out in quotes, so the
  // two stay apart. String alone would turn null into an empty text.
  bool TextOrNone(const wchar* text) { return text == nullptr ? Ascii("none") : String(text, -1); }

  // Gives entries such as idx 3 fbar "x", idx 4 fbar "y". The enclosing parentheses are the
  // caller's, and an empty list writes nothing, without touching its data pointer.
  bool CellTexts(const journal_list* l) {
    const journal_cell_text* e = static_cast<const journal_cell_text*>(l->data);
    for (uint32_t i = 0; i < l->desc.count; ++i) {
      if (i > 0 && !Ascii(", ")) return false;
      if (!Ascii("idx ") || !Int(e[i].idx) || !Ascii(" fbar ") || !String(e[i].fbar, -1))
        return false;
    }
    return true;
  }

  // Same layout as CellTexts with the entry's xf_idx added after the text.
  bool CellValues(const journal_list* l) {
    const journal_cell_value* e = static_cast<const journal_cell_value*>(l->data);
    for (uint32_t i = 0; i < l->desc.count; ++i) {
      if (i > 0 && !Ascii(", ")) return false;
      if (!Ascii("idx ") || !Int(e[i].idx) || !Ascii(" fbar ") || !String(e[i].fbar, -1) ||
          !Ascii(" xf_idx ") || !Int(e[i].xf_idx))
        return false;
    }
    return true;
  }

  // Each entry names its own sheet, unlike the other two lists, whose cells are located by idx
  // alone.
  bool SavedCells(const journal_list* l) {
    const journal_saved_cell* e = static_cast<const journal_saved_cell*>(l->data);
    for (uint32_t i = 0; i < l->desc.count; ++i) {
      if (i > 0 && !Ascii(", ")) return false;
      if (!Ascii("col ") || !Int(e[i].col) || !Ascii(" row ") || !Int(e[i].row) ||
          !Ascii(" sheet ") || !String(e[i].sheet, -1) || !Ascii(" fbar ") ||
          !String(e[i].fbar, -1))
        return false;
    }
    return true;
  }

  // The separator is a parameter because the lines differ: colours and xf lists use a comma and a
  // space, the sizes of delete_cells a bare comma. No values give "()", and values may then be
  // null.
  bool IntList(const int32_t* values, uint32_t count, const char* separator) {
    if (!Ascii("(")) return false;
    for (uint32_t i = 0; i < count; ++i)
      if ((i > 0 && !Ascii(separator)) || !Int(values[i])) return false;
    return Ascii(")");
  }

  // Writes the sheet name, an exclamation mark and the corners inside one pair of double quotes. A
  // name with a character from kSpecial also gets apostrophes, with its own apostrophes doubled:
  // Year's starts the text as "'Year''s'!, while Data starts it as "Data!.
  bool SheetRef(const wchar* name, uint32_t length, packed_cell_pos first, packed_cell_pos last) {
    static const char kSpecial[] = "'\" !${},%&+-#|()`~@^=;<>";
    bool quote = false;
    for (uint32_t i = 0; i < length && !quote; ++i)
      for (const char* s = kSpecial; *s != 0; ++s)
        if (name[i] == static_cast<wchar>(*s)) quote = true;
    // 31 name units, each doubled at worst, apostrophes, "!", corners and the two quotes.
    wchar buf[96];
    uint32_t k = 0;
    buf[k++] = u'"';
    if (quote) buf[k++] = u'\'';
    // Both callers clip length to 31, which brings k to 64 at most, so the 76 bound does not cut a
    // name short. It keeps room in buf for the corners should a longer length come in.
    for (uint32_t i = 0; i < length && k < 76; ++i) {
      wchar c = name[i];
      // A double quote in the name would close the outer quotes, so it takes a backslash; an
      // apostrophe is doubled on the next line instead, as it only clashes with the inner ones.
      if (c == u'"') buf[k++] = u'\\';
      if (c == u'\'' && quote) buf[k++] = u'\'';
      buf[k++] = c;
    }
    if (quote) buf[k++] = u'\'';
    buf[k++] = u'!';
    cell_range r{first, last};
    k += range_format_a1(buf + k, &r);
    buf[k++] = u'"';
    return Put(buf, k);
  }

  // Adds one word to a comma-separated run. A zero flag writes nothing and leaves first alone, so
  // the comma depends on what was really written: with only bold and locked set, the result is
  // "bold, locked".
  bool Keyword(int flag, const char* word, int* first) {
    if (flag == 0) return true;
    if (!*first && !Ascii(", ")) return false;
    *first = 0;
    return Ascii(word);
  }

  // Bytes 1 to 3 of color are written and byte 0 is left out, so {0, 255, 128, 0} after cell_color
  // gives "cell_color (255, 128, 0)".
  bool Color(int present, const uint8_t color[4], const char* word, int* first) {
    if (!present) return true;
    if (!Keyword(1, word, first) || !Ascii(" ")) return false;
    int32_t rgb[3] = {color[1], color[2], color[3]};
    return IntList(rgb, 3, ", ");
  }

  // Writes the old xf indexes of the range, then just those parts of the change that are set, in a
  // fixed order. A change to size 12 and bold ends in " to (font_size 12, bold)".
  bool Format(const journal_record* r) {
    const auto& f = r->u.format;
    const journal_format_change& c = f.change;
    if (!Ascii("format_cells in ")) return false;
    uint32_t n = f.sheet != nullptr ? wstr_len(f.sheet) : 0;
    // SheetRef's buffer is sized for 31 name units, so the clip has to come before the call.
    if (n > 31) n = 31;
    if (!SheetRef(f.sheet, n, f.first, f.last) || !Ascii(" from xf_index ")) return false;
    if (!IntList(static_cast<const int32_t*>(f.old_xf.data), f.old_xf.count, ", ")) return false;
    if (!Ascii(" to (")) return false;
    int first = 1;
    // The null test decides whether the property is mentioned at all; an empty but non-null text
    // is still written, as a pair of quotes. The keyword carries its own trailing space because
    // the value follows directly.
    if (c.number_format != nullptr &&
        (!Keyword(1, "number_format ", &first) || !String(c.number_format, -1)))
      return false;
    if (c.font != nullptr && (!Keyword(1, "font ", &first) || !String(c.font, -1))) return false;
    if (c.font_size != 0 && (!Keyword(1, "font_size ", &first) || !Int(c.font_size))) return false;
    if (!Keyword(c.bold, "bold", &first) || !Keyword(c.no_bold, "no_bold", &first) ||
        !Keyword(c.italic, "italic", &first) || !Keyword(c.no_italic, "no_italic", &first) ||
        !Keyword(c.underline, "underline", &first) ||
        !Keyword(c.no_underline, "no_underline", &first) ||
        !Color(c.cell_color_present, c.cell_color, "cell_color", &first) ||
        !Color(c.text_color_present, c.text_color, "text_color", &first) ||
        !Keyword(c.locked, "locked", &first) || !Keyword(c.unlocked, "unlocked", &first) ||
        !Keyword(c.halign_general, "halign_general", &first) ||
        !Keyword(c.halign_left, "halign_left", &first) ||
        !Keyword(c.halign_center, "halign_center", &first) ||
        !Keyword(c.halign_right, "halign_right", &first))
      return false;
    return Ascii(")");
  }

  // Both chart kinds share everything from the type number on; an edit puts the holder sheet and
  // the chart's index in front, and an insert does not write them.
  bool Chart(const journal_record* r) {
    const auto& c = r->u.chart;
    if (r->kind == kJournalEditChart) {
      if (!Ascii("edit_chart ") || !Ascii("sheet_holder ") || !String(c.holder, -1) ||
          !Ascii(" chart_idx ") || !Int(c.chart_idx) || !Ascii(" type "))
        return false;
    } else if (!Ascii("insert_chart type ")) {
      return false;
    }
    if (!Int(c.type) || !Ascii(" sheet ") || !String(c.sheet, -1) || !Ascii(" range ") ||
        !Range(&c.range) || !Ascii(" chart_title ") || !String(c.chart_title, -1) ||
        !Ascii(" x_axis_title ") || !String(c.x_title, -1) || !Ascii(" y_axis_title ") ||
        !String(c.y_title, -1) || !Ascii(" series_direction_is_row ") || !Int(c.by_row) ||
        !Ascii(" series_titles") || !Ascii(" ("))
      return false;
    // Titles are parted by a bare comma, as in ("a","b"), and no titles give "()".
    for (uint32_t i = 0; i < c.title_count; ++i)
      if ((i > 0 && !Ascii(",")) || !String(c.titles[i], -1)) return false;
    return Ascii(")");
  }

  // The record's text without its line feed.
  bool Record(const journal_record* r) {
    // This runs twice for each line written, first to count and then to write, so the text may
    // depend on the record alone. A false return means a Put failed and rc says why.
    switch (r->kind) {
      case kJournalOpenFile:
        return Ascii("open_file name ") && String(r->u.open_file.name, -1) &&
               Ascii(" modified ") && TextOrNone(r->u.open_file.modified);
      case kJournalUndo:
      case kJournalRedo:
        if (!Ascii(r->kind == kJournalUndo ? "undo" : "redo_undo")) return false;
        // A single step is implied: a count of 1 or less gives "undo", a count of 3 gives "undo
        // 3".
        return r->u.step.count > 1 ? Ascii(" ") && Int(r->u.step.count) : true;
      case kJournalClearCells:
        return Ascii("clear_cells sheet ") && String(r->u.clear.sheet, -1) && Ascii(" range ") &&
               Range(&r->u.clear.range) && Ascii(" (") && CellTexts(&r->u.clear.cells) &&
               Ascii(")");
      case kJournalEditCell: {
        // A null old_text is written as none, but a null new_text as an empty text, whatever
        // new_length holds.
        const auto& e = r->u.edit;
        return Ascii("edit_cell sheet ") && String(e.sheet, -1) && Ascii(" col ") && Int(e.col) &&
               Ascii(" row ") && Int(e.row) && Ascii(" from ") && TextOrNone(e.old_text) &&
               Ascii(" format ") && Int(e.old_format) && Ascii(" to ") &&
               String(e.new_text, e.new_text == nullptr ? 0 : e.new_length);
      }
      case kJournalRenameSheet:
        return Ascii("rename_sheet from ") && String(r->u.rename.old_name, -1) &&
               Ascii(" to ") && String(r->u.rename.new_name, -1);
      case kJournalInsertSheet:
        return Ascii("insert_sheet before ") && String(r->u.sheet_name.name, -1);
      case kJournalDeleteSheet:
        return Ascii("delete_sheet ") && String(r->u.sheet_name.name, -1);
      case kJournalInsertCells:
      case kJournalDeleteCells: {
        const auto& c = r->u.cells;
        bool insert = r->kind == kJournalInsertCells;
        // The column goes through a signed 16-bit value, so 0xFFFF prints as -1.
        if (!Ascii(insert ? "insert_cells into " : "delete_cells from ") || !String(c.sheet, -1) ||
            !Ascii(" col ") || !Int(static_cast<int16_t>(c.col)) || !Ascii(" row ") ||
            !Int(c.row) || !Ascii(" count ") || !Int(c.count))
          return false;
        // An insertion has nothing to restore, so its line ends with the count.
        if (insert) return true;
        if (!Ascii(" count_len ") || !Int(c.count_len) || !Ascii(" size_array ")) return false;
        // With a count of 1 sizes holds the number itself, otherwise a pointer to an array;
        // journal_record_free tests count to the same end. A count of zero or less gives "()" and
        // reads no array.
        if (c.count == 1 ? !IntList(&c.sizes.single, 1, ",")
                         : !IntList(c.sizes.array, c.count > 0 ? uint32_t(c.count) : 0, ","))
          return false;
        return Ascii(" values (") && CellValues(&c.cells) && Ascii(")");
      }
      case kJournalFitCol:
      case kJournalCellSize: {
        const auto& s = r->u.size;
        // A fitted column is always a column, so is_col matters for change_cell_size alone.
        if (r->kind == kJournalFitCol) {
          if (!Ascii("fit_col in ") || !String(s.sheet, -1) || !Ascii(" col ")) return false;
        } else if (!Ascii("change_cell_size in ") || !String(s.sheet, -1) ||
                   !Ascii(s.is_col != 0 ? " col " : " row ")) {
          return false;
        }
        return Int(s.index) && Ascii(" from ") && Int(s.from) && Ascii(" to ") && Int(s.to);
      }
      case kJournalCut:
      case kJournalCopy:
        return Ascii(r->kind == kJournalCut ? "cut2 from " : "copy2 from ") &&
               String(r->u.mark.sheet, -1) && Ascii(" ") && Range(&r->u.mark.range);
      case kJournalPasteCopy:
      case kJournalPasteCut: {
        const auto& p = r->u.paste;
        // The saved cells are written for a cut alone; a copied paste stops after the target's
        // cells.
        bool cut = r->kind == kJournalPasteCut;
        if (!Ascii(cut ? "paste_cut " : "paste_copy ") || !Ascii(" from ") ||
            !String(p.src_sheet, -1) || !Ascii(" ") || !Range(&p.src_range) || !Ascii(" (") ||
            !CellValues(&p.src_cells) || !Ascii(") into ") || !String(p.dst_sheet, -1) ||
            !Ascii(" ") || !Range(&p.dst_range) || !Ascii(" (") || !CellValues(&p.dst_cells) ||
            !Ascii(")"))
          return false;
        return cut ? Ascii(" saved") && Ascii(" (") && SavedCells(&p.saved) && Ascii(")") : true;
      }
      case kJournalFormatCells:
        return Format(r);
      case kJournalHideUnhide: {
        const auto& s = r->u.span;
        // Bit 0 of flags chooses hide and bit 1 chooses row. The freeze record uses the same span,
        // but there bit 0 chooses row.
        return Ascii("hide_unhide ") && Ascii((s.flags & 1) ? "\"hide\"" : "\"unhide\"") &&
               Ascii(" in ") && String(s.sheet, -1) && Ascii(" type ") &&
               Ascii((s.flags & 2) ? "\"row\"" : "\"col\"") && Ascii(" from ") && Int(s.from) &&
               Ascii(" to ") && Int(s.to);
      }
      case kJournalFreeze: {
        const auto& s = r->u.span;
        return Ascii("freeze_unfreeze in ") && String(s.sheet, -1) &&
               Ascii((s.flags & 1) ? " type \"row\" from " : " type \"col\" from ") &&
               Int(s.from) && Ascii(" to ") && Int(s.to);
      }
      case kJournalProtection:
        return Ascii("protection in ") && String(r->u.protection.sheet, -1) &&
               Ascii(" protect ") && Int(r->u.protection.protect);
      case kJournalSort: {
        const auto& s = r->u.sort;
        if (!Ascii("sort ") || !String(s.sheet, -1) || !Range(&s.range) || !Ascii(" (") ||
            !CellValues(&s.cells) || !Ascii(") ") || !Ascii("into ") || !Ascii("new_order ") ||
            !Ascii(" ("))
          return false;
        for (uint32_t i = 0; i < s.order_count; ++i)
          if ((i > 0 && !Ascii(",")) || !Int(s.order[i])) return false;
        return Ascii(")");
      }
      case kJournalInsertChart:
      case kJournalEditChart:
        return Chart(r);
      // An unlisted kind adds no text and counts as success, so its line is a lone line feed of 2
      // bytes.
      default:
        return true;
    }
  }
};

// The texts go first, because their pointers live in the array that grow_array_free releases. A
// null data pointer skips the loop whatever count says.
void FreeTextList(journal* j, journal_list* l) {
  journal_cell_text* e = static_cast<journal_cell_text*>(l->data);
  for (uint32_t i = 0; e != nullptr && i < l->desc.count; ++i) journal_text_free(j, e[i].fbar);
  grow_array_free(&l->desc, &l->data);
}

void FreeValueList(journal* j, journal_list* l) {
  journal_cell_value* e = static_cast<journal_cell_value*>(l->data);
  for (uint32_t i = 0; e != nullptr && i < l->desc.count; ++i) journal_text_free(j, e[i].fbar);
  grow_array_free(&l->desc, &l->data);
}

// A saved cell owns two texts, its sheet name and its contents.
void FreeSavedList(journal* j, journal_list* l) {
  journal_saved_cell* e = static_cast<journal_saved_cell*>(l->data);
  for (uint32_t i = 0; e != nullptr && i < l->desc.count; ++i) {
    journal_text_free(j, e[i].sheet);
    journal_text_free(j, e[i].fbar);
  }
  grow_array_free(&l->desc, &l->data);
}

}  // namespace

// Copies text into a zero-terminated block that the caller releases with journal_text_free. Null
// text gives an empty string, so a null result means just that memory ran out. Length works as in
// String, and 3 units take 8 bytes.
wchar* journal_text_dup(journal* j, const wchar* text, int32_t length) {
  uint32_t n = text == nullptr ? 0 : length < 0 ? wstr_len(text) : static_cast<uint32_t>(length);
  // The widening to size_t comes before the + 1, so the largest n cannot wrap to a tiny block.
  wchar* t = static_cast<wchar*>(j->allocator.alloc(j->allocator.context, (size_t(n) + 1) * 2));
  if (t == nullptr) return nullptr;
  if (n > 0) std::memcpy(t, text, size_t(n) * 2);
  t[n] = 0;
  return t;
}

// Takes blocks from this journal's allocator, as journal_text_dup makes them; memory from malloc
// must not come here.
void journal_text_free(journal* j, wchar* text) {
  if (text != nullptr) j->allocator.free(j->allocator.context, text);
}

// This and the journal_put functions below write one piece of a line at offset through a fresh
// Sink. They neither cut nor flush the stream, and they set written on failure as well, to the
// bytes that did go out.
code_t journal_put_int(journal* j, uint32_t offset, int32_t value, uint32_t* written) {
  Sink s{j, offset, 0, kOk};
  s.Int(value);
  *written = s.written;
  return s.rc;
}

code_t journal_put_string(journal* j, uint32_t offset, const wchar* text, int32_t length,
                          uint32_t* written) {
  Sink s{j, offset, 0, kOk};
  s.String(text, length);
  *written = s.written;
  return s.rc;
}

code_t journal_put_range(journal* j, uint32_t offset, const cell_range* range, uint32_t* written) {
  Sink s{j, offset, 0, kOk};
  s.Range(range);
  *written = s.written;
  return s.rc;
}

code_t journal_put_cell_texts(journal* j, uint32_t offset, const journal_list* list,
                              uint32_t* written) {
  Sink s{j, offset, 0, kOk};
  s.CellTexts(list);
  *written = s.written;
  return s.rc;
}

code_t journal_put_cell_values(journal* j, uint32_t offset, const journal_list* list,
                               uint32_t* written) {
  Sink s{j, offset, 0, kOk};
  s.CellValues(list);
  *written = s.written;
  return s.rc;
}

code_t journal_put_saved_cells(journal* j, uint32_t offset, const journal_list* list,
                               uint32_t* written) {
  Sink s{j, offset, 0, kOk};
  s.SavedCells(list);
  *written = s.written;
  return s.rc;
}

// The separator is fixed to a comma and a space: 1 and 2 give "(1, 2)", 6 units or 12 bytes.
code_t journal_put_int_list(journal* j, uint32_t offset, const int32_t* values, uint32_t count,
                            uint32_t* written) {
  Sink s{j, offset, 0, kOk};
  s.IntList(values, count, ", ");
  *written = s.written;
  return s.rc;
}

code_t journal_put_sheet_ref(journal* j, uint32_t offset, const wchar* name, uint32_t length,
                             packed_cell_pos first, packed_cell_pos last, uint32_t* written) {
  // Clipped to the 31 units that SheetRef's buffer is sized for.
  Sink s{j, offset, 0, kOk};
  s.SheetRef(name, length > 31 ? 31 : length, first, last);
  *written = s.written;
  return s.rc;
}

// Offset and first are both read and updated, so calls can be chained to build one list. With
// offset 100 and first already 0, "bold" goes out as ", bold" and leaves offset at 112; a zero
// flag changes neither.
code_t journal_put_keyword(journal* j, uint32_t* offset, int flag, const char* word,
                           uint32_t length, int* first) {
  (void)length;
  Sink s{j, *offset, 0, kOk};
  s.Keyword(flag, word, first);
  *offset = s.offset;
  return s.rc;
}

// Measures the line, line feed included, by running Record on a counting sink. An undo of one step
// is 5 units, so 10 bytes. UINT32_MAX can signal failure because real sizes are even.
uint32_t journal_record_size(const journal_record* record) {
  Sink s{nullptr, 0, 0, kOk};
  if (!s.Record(record) || !s.Ascii("\n")) return UINT32_MAX;
  return s.written;
}

code_t journal_write_record(journal* j, uint32_t offset, const journal_record* record) {
  // A line that would take the journal past what the paged stream holds is refused before
  // anything is written, so the journal keeps reading back whole.
  uint32_t size = journal_record_size(record);
  // Added in 64 bits, since offset plus size could wrap past the limit test.
  if (size == UINT32_MAX || uint64_t(offset) + size > kPagedStreamLimit) return kErrUnknown;
  Sink s{j, offset, 0, kOk};
  code_t rc = s.Record(record) && s.Ascii("\n") ? kOk : s.rc;
  // Whatever the journal held past the new line is cut off, so the line just written becomes the
  // last one. This comes before the flush, which gives the file the stream's size.
  if (rc == kOk) rc = pstream_truncate(j->stream, s.offset);
  if (rc == kOk) rc = pstream_flush(j->stream);
  if (rc != kOk) {
    // A line that did not reach the file is no line: the journal ends at the offset again, in
    // the page cache as in the file (else the next line would be read as its continuation, or
    // a later flush would write it after all). What lies before the offset is already in the
    // file, so writing the page back needs no new room on a full volume.
    if (journal_end(j) > offset) pstream_truncate(j->stream, offset);
    // The result is dropped on purpose: rc already holds the error that made the line fail, and
    // that is the one to report.
    pstream_flush(j->stream);
  }
  return rc;
}

// Releases what the record owns, not the record itself. Texts go back to the journal's allocator
// and the plain arrays to std::free, so whoever fills a record must allocate each from the
// matching side. The kind selects the live member of u and must still be the one the record was
// filled under.
void journal_record_free(journal* j, journal_record* r) {
  if (j == nullptr || r == nullptr) return;
  auto& u = r->u;
  switch (r->kind) {
    case kJournalOpenFile:
      journal_text_free(j, u.open_file.name);
      journal_text_free(j, u.open_file.modified);
      break;
    case kJournalRenameSheet:
      journal_text_free(j, u.rename.old_name);
      journal_text_free(j, u.rename.new_name);
      break;
    case kJournalClearCells:
      journal_text_free(j, u.clear.sheet);
      FreeTextList(j, &u.clear.cells);
      break;
    case kJournalEditCell:
      journal_text_free(j, u.edit.sheet);
      journal_text_free(j, u.edit.old_text);
      journal_text_free(j, u.edit.new_text);
      break;
    case kJournalInsertSheet:
    case kJournalDeleteSheet:
      journal_text_free(j, u.sheet_name.name);
      break;
    case kJournalInsertCells:
      journal_text_free(j, u.cells.sheet);
      break;
    case kJournalDeleteCells:
      journal_text_free(j, u.cells.sheet);
      // With a count of 1 sizes is a number, not a pointer, and must not be freed.
      if (u.cells.count > 1) std::free(u.cells.sizes.array);
      FreeValueList(j, &u.cells.cells);
      break;
    case kJournalFitCol:
    case kJournalCellSize:
      journal_text_free(j, u.size.sheet);
      break;
    case kJournalCut:
    case kJournalCopy:
      journal_text_free(j, u.mark.sheet);
      break;
    case kJournalPasteCopy:
    case kJournalPasteCut:
      journal_text_free(j, u.paste.src_sheet);
      journal_text_free(j, u.paste.dst_sheet);
      FreeValueList(j, &u.paste.src_cells);
      FreeValueList(j, &u.paste.dst_cells);
      // Released for both paste kinds, although Record writes this list for a cut alone.
      FreeSavedList(j, &u.paste.saved);
      break;
    case kJournalFormatCells:
      journal_text_free(j, u.format.sheet);
      chunk_array_free(&u.format.old_xf);
      journal_text_free(j, u.format.change.number_format);
      journal_text_free(j, u.format.change.font);
      break;
    case kJournalHideUnhide:
    case kJournalFreeze:
      journal_text_free(j, u.span.sheet);
      break;
    case kJournalProtection:
      journal_text_free(j, u.protection.sheet);
      break;
    case kJournalSort:
      journal_text_free(j, u.sort.sheet);
      FreeValueList(j, &u.sort.cells);
      std::free(u.sort.order);
      break;
    case kJournalInsertChart:
    case kJournalEditChart:
      journal_text_free(j, u.chart.holder);
      journal_text_free(j, u.chart.sheet);
      journal_text_free(j, u.chart.chart_title);
      journal_text_free(j, u.chart.x_title);
      journal_text_free(j, u.chart.y_title);
      // The title texts go before the array that points to them, and through the other allocator.
      for (uint32_t i = 0; u.chart.titles != nullptr && i < u.chart.title_count; ++i)
        journal_text_free(j, u.chart.titles[i]);
      std::free(u.chart.titles);
      break;
    // Undo and redo steps arrive here: they hold a count and own no memory.
    default:
      break;
  }
  // Clears the pointers just freed so that none stays behind in the record; kind is left as it
  // was.
  std::memset(&r->u, 0, sizeof r->u);
}

}  // namespace sheet
