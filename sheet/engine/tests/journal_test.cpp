/*
 * Checks the journal's text format, its parser, its undo and redo walks and its behavior when a
 * write is refused or fails, all against a store held in memory. The usual path is SampleRecord,
 * then Append, then journal_parse_record at the offset where the line began, with DescribeRecord
 * turning both records into comparable texts. Other tests skip the writer and put raw text in the
 * store with SetText, so that they can hold lines the writer would not produce. Offsets are in
 * bytes while Text() counts UTF-16 units, so the two differ by a factor of two throughout. Records
 * that own texts go back through journal_record_free on the journal whose allocator made them, and
 * Live() returning to 0 shows that nothing leaked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sheet/engine/journal.h"
#include "sheet/engine/tests/journal_support.h"

namespace sheet_test {
namespace {

using namespace sheet;

// Widens each byte to one UTF-16 unit without decoding UTF-8, so it is right only for ASCII text.
std::u16string U(const std::string& s) {
  std::u16string out;
  // Going through unsigned char keeps a byte such as 0xE4 from being sign-extended to 0xFFE4.
  for (unsigned char c : s) out += char16_t(c);
  return out;
}

// Every kind, with texts that need escaping and with empty and missing ones, reads back field
// for field, and the line is exactly one line of the file.
TEST(JournalRecords, EveryKindReadsBackFieldForField) {
  JournalHost h;
  for (uint32_t kind = 0; kind < kJournalKindCount; ++kind) {
    for (int variant = 0; variant < 2; ++variant) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " variant " + std::to_string(variant));
      journal_record w = SampleRecord(h.j(), kind, variant);
      // Taken before the append, this is the offset where the new line begins; the size check and
      // the parse both rely on it.
      uint32_t at = journal_end(h.j());
      ASSERT_TRUE(h.Append(w));
      // The computed size has to equal the bytes really added, since a caller can ask for it
      // without writing.
      EXPECT_EQ(journal_end(h.j()) - at, journal_record_size(&w));
      journal_record r;
      uint32_t end = 0;
      ASSERT_EQ(journal_parse_record(h.j(), at, &r, &end), kOk)
          << Utf8(h.Text().substr(at / 2));
      // The parse must stop right after the line feed, which here is also the end of the journal.
      EXPECT_EQ(end, journal_end(h.j()));
      std::vector<std::string> want = DescribeRecord(w), got = DescribeRecord(r);
      EXPECT_EQ(got, want);
      journal_record_free(h.j(), &w);
      journal_record_free(h.j(), &r);
    }
  }
  std::u16string text = h.Text();
  EXPECT_EQ(text.find(u'\r'), std::u16string::npos);
  size_t lines = 0;
  for (char16_t c : text) lines += c == u'\n';
  // A line break inside a text must be written as an escape; a raw one would push this count above
  // one line per record.
  EXPECT_EQ(lines, 2u * kJournalKindCount);
  EXPECT_EQ(h.Live(), 0u);
}

// The exact text of lines whose spacing is fixed.
TEST(JournalRecords, LinesAreWrittenExactly) {
  JournalHost h;
  // The texts are compared whole, so the spacing counts: two blanks after paste_copy and
  // paste_cut, none between sheet and range in sort. In format_cells the range D6:C5 keeps its
  // corners in the given order, and its 2 by 2 cells go with the four xf_index entries.
  struct Case {
    uint32_t kind;
    int variant;
    const char* text;
  } cases[] = {
      {kJournalUndo, 1, "undo\n"},
      {kJournalRedo, 0, "redo_undo 3\n"},
      {kJournalOpenFile, 1, "open_file name \"/My Documents/book \\\"1\\\".xlsx\" modified none\n"},
      {kJournalInsertSheet, 1, "insert_sheet before \"\"\n"},
      {kJournalCut, 1, "cut2 from \"S1\" \"A:C\"\n"},
      {kJournalCopy, 0, "copy2 from \"My Sheet\" \"B3:D7\"\n"},
      {kJournalInsertCells, 1, "insert_cells into \"S1\" col 2 row -1 count 1\n"},
      {kJournalDeleteCells, 1,
       "delete_cells from \"S1\" col 2 row -1 count 1 count_len 5 size_array (2304) values ()\n"},
      {kJournalCellSize, 1, "change_cell_size in \"S1\" row 7 from 2304 to -1\n"},
      {kJournalFreeze, 1, "freeze_unfreeze in \"S1\" type \"col\" from 2 to -1\n"},
      {kJournalHideUnhide, 0, "hide_unhide \"hide\" in \"My Sheet\" type \"row\" from 2 to 9\n"},
      {kJournalPasteCopy, 1,
       "paste_copy  from \"S1\" \"B3:D7\" () into \"Other\" \"A1\" ()\n"},
      {kJournalPasteCut, 1,
       "paste_cut  from \"S1\" \"B3:D7\" () into \"Other\" \"A1\" () saved ()\n"},
      {kJournalFormatCells, 1,
       "format_cells in \"S1!D6:C5\" from xf_index (15, -1, 0, 300) to (locked)\n"},
      {kJournalSort, 1,
       "sort \"S1\"\"B3:D7\" (idx 0 fbar \"\" xf_idx 15, idx 3 fbar \"3\" xf_idx 16) into "
       "new_order  (4,3,2,1)\n"},
      {kJournalInsertChart, 1,
       "insert_chart type 7 sheet \"S1\" range \"B3:D7\" chart_title \"\" x_axis_title \"\" "
       "y_axis_title \"y\" series_direction_is_row 0 series_titles ()\n"},
  };
  for (const Case& c : cases) {
    journal_record r = SampleRecord(h.j(), c.kind, c.variant);
    // Emptying the journal first leaves Text() holding this one line and nothing from the case
    // before.
    journal_truncate(h.j(), 0);
    ASSERT_TRUE(h.Append(r));
    EXPECT_EQ(Utf8(h.Text()), c.text);
    journal_record_free(h.j(), &r);
  }
  // A sheet name with a blank goes in apostrophes inside the format_cells reference.
  journal_record r = SampleRecord(h.j(), kJournalFormatCells, 0);
  journal_truncate(h.j(), 0);
  ASSERT_TRUE(h.Append(r));
  // Two layers of quoting meet here. The apostrophe in the sheet name is doubled for the
  // reference, then the quotes inside the text get a backslash. The single backslash of the number
  // format is likewise written as two.
  EXPECT_EQ(Utf8(h.Text()),
            "format_cells in \"'My \\\"Sheet''s\\\"'!D6:C5\" from xf_index (15, -1, 0, 300) to "
            "(number_format \"#,##0.00\\\\ [$€-40C]\", font \"Albany AMT\", font_size 240, bold, "
            "no_italic, underline, cell_color (255, 128, 0), text_color (0, 0, 0), unlocked, "
            "halign_center)\n");
  journal_record_free(h.j(), &r);
}

// Python reads the file as UTF-16LE without a byte-order mark, one record a line.
TEST(JournalRecords, PythonReadsTheFileAsLines) {
  TempDir dir;
  std::string path = dir.File("Tallyset_journal");
  std::vector<std::string> want;
  {
    JournalHost h;
    for (uint32_t kind = 0; kind < kJournalKindCount; ++kind) {
      journal_record r = SampleRecord(h.j(), kind, 0);
      ASSERT_TRUE(h.Append(r));
      journal_record_free(h.j(), &r);
    }
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // Python opens the file.
    std::ofstream(path, std::ios::binary) << h.store.bytes;
    std::string all = Utf8(h.Text());
    // Cuts at each line feed and leaves it out, to match what std::getline returns below.
    for (size_t p = 0, q; (q = all.find('\n', p)) != std::string::npos; p = q + 1)
      want.push_back(all.substr(p, q - p));
  }
  std::string script = dir.File("read.py");
  // The script fails by assertion, which gives a nonzero exit status. It checks for an even byte
  // count, no byte-order mark, a final line feed, no carriage return and a lower-case keyword at
  // the head of each line, then writes the lines back as UTF-8.
  std::ofstream(script) << R"(import re, sys
data = open(sys.argv[1], 'rb').read()
assert len(data) % 2 == 0 and not data.startswith(b'\xff\xfe')
text = data.decode('utf-16-le')
assert text.endswith('\n') and '\r' not in text
word = re.compile(r'^(open_file|undo|redo_undo|[a-z_]+2?) ')
out = open(sys.argv[2], 'w', encoding='utf-8')
for line in text.split('\n')[:-1]:
    assert word.match(line + ' '), line
    out.write(line + '\n')
)";
  std::string out = dir.File("lines.txt");
  std::string cmd = "python3 " + script + " " + path + " " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  EXPECT_EQ(got, want);
  // One line per record shows that the line break inside a sample text did not split its line.
  ASSERT_EQ(got.size(), size_t(kJournalKindCount));
  // Records were appended in order of kind, one line each, so the kind serves as the index. rfind
  // with position 0 matches only at the start, which makes this a prefix test. The line break in
  // the text shows up as a backslash and an n.
  EXPECT_EQ(got[kJournalSort].rfind("sort \"My Sheet\"\"B3:D7\" (idx 0 fbar \"Q\\\"uo\\\\te\\nline 'apos'\"", 0), 0u);
}

// The fuzz target's seeds are journals that the writer wrote: one of each kind and variant, and
// one with them all. QRN_WRITE_JOURNAL_SEEDS=1 writes them again after a change of the format.
TEST(JournalRecords, CommittedSeedsAreWhatTheWriterWrites) {
  std::string dir = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/journal/";
  // Only the presence of the variable counts, so any value, even 0, turns writing on.
  bool write = std::getenv("QRN_WRITE_JOURNAL_SEEDS") != nullptr;
  JournalHost all;
  for (uint32_t kind = 0; kind < kJournalKindCount; ++kind) {
    for (int variant = 0; variant < 2; ++variant) {
      JournalHost one;
      journal_record r = SampleRecord(one.j(), kind, variant);
      ASSERT_TRUE(one.Append(r));
      // The same record goes to both journals, but its texts belong to the allocator of "one" and
      // are released there.
      ASSERT_TRUE(all.Append(r));
      journal_record_free(one.j(), &r);
      std::string path = dir + "kind" + std::to_string(kind) + "_" + std::to_string(variant) + ".jnl";
      // Writing comes before reading, so a run that rewrites the seeds compares against the new
      // files.
      if (write) std::ofstream(path, std::ios::binary) << one.store.bytes;
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A seed file that does not exist reads as an empty string and fails here, with its path in
      // the message.
      EXPECT_EQ(bytes, one.store.bytes) << path;
    }
  }
  std::string path = dir + "all_kinds.jnl";
  if (write) std::ofstream(path, std::ios::binary) << all.store.bytes;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, all.store.bytes);
}

// One line of text and what the parser must make of it. The kind is looked at only when ok is
// true, and check has to equal a whole description entry, not a part of one.
struct ParseCase {
  const char* line;
  bool ok;
  uint32_t kind;
  const char* check;  // description entry that must be present, or null
};

// Lines as a damaged or hand-edited journal may hold them.
TEST(JournalParser, LinesReadOrRefused) {
  // Limits come from the range: A1:B2 has cells 0 to 3, so idx 4 is refused, and three rows refuse
  // both index 3 and a fourth entry in new_order. References print as row,column from zero, so A:C
  // is 0,0:65535,2. cut2 puts the corners of B2:A1 in order, while format_cells keeps them as
  // 1,1:0,0. An xf_idx of 70000 keeps its low 16 bits, 70000 - 65536 = 4464. A lone sign reads as
  // 0, but a 24-digit number is refused even though its value is 1. bold and no_bold have separate
  // flags, so naming both sets both.
  const ParseCase cases[] = {
      {"undo\n", true, kJournalUndo, "1"},
      {"undo 7\n", true, kJournalUndo, "7"},
      {"redo_undo 1\n", true, kJournalRedo, "1"},
      {"undo\r\n", false, 0, nullptr},
      {"delete_sheet \"S\"\r\n", false, 0, nullptr},
      {"delete_sheet \"S\" trailing words\n", true, kJournalDeleteSheet, "\"S\""},
      {"delete_sheet \"S\" sheet\n", false, 0, nullptr},
      {"delete_sheet \"open string\n", false, 0, nullptr},
      {"undo \"open\n", false, 0, nullptr},
      {"undo 99999999999\n", false, 0, nullptr},
      {"undo 0\n", false, 0, nullptr},
      {"redo_undo -2\n", false, 0, nullptr},
      {"undo 2147483647\n", true, kJournalUndo, "2147483647"},
      {"insert_cells into \"S\" col -2147483648 row 1 count 2\n", true, kJournalInsertCells, nullptr},
      {"insert_cells into \"S\" col -2147483649 row 1 count 2\n", false, 0, nullptr},
      {"insert_cells into \"S\" col 000000000000000000000001 row 1 count 2\n", false, 0, nullptr},
      {"insert_cells into \"S\" col + row - count 2\n", true, kJournalInsertCells, "0"},
      {"format_cell\n", false, 0, nullptr},
      {"change\n", false, 0, nullptr},
      {"series_titles_array\n", false, 0, nullptr},
      {"paste2 cut from \"A\" \"A1\" () into \"B\" \"C1\" ()\n", true, kJournalPasteCut, "n=0"},
      {"paste2 copy from \"A\" \"A1\" () into \"B\" \"C1\" ()\n", true, kJournalPasteCopy, nullptr},
      {"paste_cut from \"A\" \"A1\" () into \"B\" \"C1\" ()\n", false, 0, nullptr},
      {"format_cells in \"S!A1\" from xf_index (, 3) to (bold, locked, no_italic)\n", true,
       kJournalFormatCells, "100100100000"},
      {"format_cells in \"S!A1\" from xf_index (3) to (bold, no_bold, bold)\n", true,
       kJournalFormatCells, "110000000000"},
      {"format_cells in \"S!B2:A1\" from xf_index (1,2,3,4) to ()\n", true, kJournalFormatCells,
       "1,1:0,0"},
      {"format_cells in \"A1\" from xf_index (1) to ()\n", false, 0, nullptr},
      {"format_cells in \"S!A1:B2\" from xf_index (1) to ()\n", false, 0, nullptr},
      {"format_cells in \"S!#REF!\" from xf_index (1) to ()\n", false, 0, nullptr},
      {"cut2 from \"S\" \"B2:A1\"\n", true, kJournalCut, "0,0:1,1"},
      {"cut2 from \"S\" \"A:C\"\n", true, kJournalCut, "0,0:65535,2"},
      {"cut2 from \"S\" \"1:3\"\n", true, kJournalCut, "0,0:2,255"},
      {"cut2 from \"S\" \"A1 junk\"\n", false, 0, nullptr},
      {"cut2 from \"S\" \"#REF!\"\n", false, 0, nullptr},
      {"cut2 from \"S\" \"A65537\"\n", false, 0, nullptr},
      {"cut2 from \"S\" \"IW1\"\n", false, 0, nullptr},
      {"clear_cells sheet \"S\" range \"A1:B2\" (idx 3 fbar \"x\")\n", true, kJournalClearCells, "3\"x\""},
      {"clear_cells sheet \"S\" range \"A1:B2\" (idx 4 fbar \"x\")\n", false, 0, nullptr},
      {"clear_cells sheet \"S\" range \"A1:B2\" (idx 1 fbar \"x\",)\n", false, 0, nullptr},
      {"delete_cells from \"S\" col -1 row 2 count 3 count_len 2 size_array (1,2) values ()\n",
       false, 0, nullptr},
      {"delete_cells from \"S\" col -1 row 2 count 2 count_len 2 size_array (1,2) values "
       "(idx 3 fbar \"\" xf_idx 70000)\n",
       true, kJournalDeleteCells, "3\"\"/4464"},
      {"sort \"S\"\"A1:A3\" () into new_order (2,1,0)\n", true, kJournalSort, "order 2 1 0"},
      {"sort \"S\"\"A1:A3\" () into new_order (3,1,0)\n", false, 0, nullptr},
      {"sort \"S\"\"A1:A3\" () into new_order (0,1,2,0)\n", false, 0, nullptr},
      {"edit_cell sheet \"S\" col 0 row 0 from none format 0 to \"a\\nb\\\\c\\\"\"\n", true,
       kJournalEditCell, "a\nb\\c\""},
      {"edit_cell sheet \"S\" col 0 row 0 from \"\" format 0 to \"\"\n", true, kJournalEditCell, "\"\""},
      {"\t open_file \t name \"x\"modified \"y\"\n", true, kJournalOpenFile, "\"y\""},
      {"", false, 0, nullptr},
      {"\n", false, 0, nullptr},
      {"hide_unhide \"HIDE\" in \"S\" type \"row\" from 1 to 2\n", true, kJournalHideUnhide, "2"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    JournalHost h;
    h.SetText(U(c.line));
    journal_record r;
    uint32_t end = 0;
    code_t rc = journal_parse_record(h.j(), 0, &r, &end);
    if (!c.ok) {
      EXPECT_EQ(rc, kErrUnknown);
      // Nothing is freed on this path: a refused parse must itself release whatever it had
      // allocated before it gave up.
      EXPECT_EQ(h.Live(), 0u);
      continue;
    }
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(r.kind, c.kind);
    if (c.check != nullptr) {
      std::vector<std::string> d = DescribeRecord(r);
      bool seen = false;
      // The entry may stand anywhere in the description, so a case need not know the position of
      // its field.
      for (const std::string& e : d) seen = seen || e == c.check;
      EXPECT_TRUE(seen) << "no " << c.check;
    }
    journal_record_free(h.j(), &r);
    EXPECT_EQ(h.Live(), 0u);
  }
}

// A word that is no keyword is consumed, but the record ends there and not at the line feed.
TEST(JournalParser, WordThatIsNoKeywordEndsTheRecordAfterIt) {
  JournalHost h;
  h.SetText(u"undo later\nundo 2\n");
  journal_record r;
  uint32_t end = 0;
  ASSERT_EQ(journal_parse_record(h.j(), 0, &r, &end), kOk);
  // "undo later" is 10 units, or 20 bytes. The line feed takes bytes 20 and 21, so the next record
  // starts at 22 and a caller cannot simply go on from end.
  EXPECT_EQ(end, 20u);  // just after "later"
  ASSERT_EQ(journal_parse_record(h.j(), 22, &r, &end), kOk);
  EXPECT_EQ(r.u.step.count, 2);
}

// A list of 100,000 entries reads in linear time when it fits its range and is refused when it
// does not; either way nothing leaks.
TEST(JournalParser, LongListsReadWhenTheyFitTheirRange) {
  // Column CV is 3 * 26 + 22 = 100, so the range holds 100 * 1000 = 100,000 cells, exactly as many
  // as the list has entries.
  std::string line = "format_cells in \"S!A1:CV1000\" from xf_index (";
  for (int i = 0; i < 100000; ++i) line += (i ? ", " : "") + std::to_string(i);
  line += ") to (bold)\n";
  JournalHost h;
  h.SetText(U(line));
  journal_record r;
  // The end offset is optional; null is passed when the caller does not need it.
  ASSERT_EQ(journal_parse_record(h.j(), 0, &r, nullptr), kOk);
  EXPECT_EQ(r.u.format.old_xf.count, 100000u);
  journal_record_free(h.j(), &r);
  std::string bad = line;
  // Shrinks the range to A1:A1, one cell, so the same list is now far too long for it.
  bad.replace(bad.find("CV1000"), 6, "A1");
  h.SetText(U(bad));
  EXPECT_EQ(journal_parse_record(h.j(), 0, &r, nullptr), kErrUnknown);
  // Here only each idx is held to the range. All the entries name cell 0 of a one-cell range, and
  // such repeats are accepted without limiting the count to the number of cells.
  std::string values = "clear_cells sheet \"S\" range \"A1\" (";
  for (int i = 0; i < 100000; ++i) values += (i ? ", " : "") + std::string("idx 0 fbar \"v\"");
  h.SetText(U(values + ")\n"));
  ASSERT_EQ(journal_parse_record(h.j(), 0, &r, nullptr), kOk);
  EXPECT_EQ(r.u.clear.cells.desc.count, 100000u);
  journal_record_free(h.j(), &r);
  EXPECT_EQ(h.Live(), 0u);
}

// ---- navigation

TEST(JournalNavigation, HeadsOfLines) {
  // Reading a head is looser than a full parse. Any first word other than undo and redo_undo
  // counts as an ordinary line, with both flags and the count 0; that covers "undox", "undo"
  // followed by a carriage return, and an empty journal. After a real undo or redo_undo the rest
  // is strict: a blank must be followed by a nonzero number that fits, then by the line feed.
  // Without a number the count is 1.
  struct Case {
    const char16_t* text;
    code_t rc;
    int undo, redo, count;
  } cases[] = {
      {u"undo\n", kOk, 1, 0, 1},
      {u"undo 12\n", kOk, 1, 0, 12},
      {u"redo_undo\n", kOk, 0, 1, 1},
      {u"redo_undo 3\n", kOk, 0, 1, 3},
      {u"undo \n", kErrUnknown, 0, 0, 0},
      {u"undo 0\n", kErrUnknown, 0, 0, 0},
      {u"undo 00\n", kErrUnknown, 0, 0, 0},
      {u"undo 1x\n", kErrUnknown, 0, 0, 0},
      {u"undo 1111111111111111111111111111\n", kErrUnknown, 0, 0, 0},
      {u"undo 3", kErrUnknown, 0, 0, 0},
      {u"undox\n", kOk, 0, 0, 0},
      {u"undo\r\n", kOk, 0, 0, 0},
      {u"undo 2\r\n", kErrUnknown, 0, 0, 0},
      {u"edit_cell sheet \"S\"\n", kOk, 0, 0, 0},
      {u"", kOk, 0, 0, 0},
  };
  for (const Case& c : cases) {
    JournalHost h;
    h.SetText(c.text);
    // Starting from 9, a value no case expects, shows that the call sets all three outputs itself.
    int undo = 9, redo = 9;
    int32_t count = 9;
    EXPECT_EQ(journal_read_head(h.j(), 0, &undo, &redo, &count), c.rc) << Utf8(c.text);
    if (c.rc != kOk) continue;
    EXPECT_EQ(undo, c.undo) << Utf8(c.text);
    EXPECT_EQ(redo, c.redo) << Utf8(c.text);
    EXPECT_EQ(count, c.count) << Utf8(c.text);
  }
}

TEST(JournalNavigation, StepsBetweenLines) {
  JournalHost h;
  h.SetText(u"open_file name \"a\" modified none\nAAA\nB\n");
  // The first line is 33 units with its line feed, so the second starts at byte 66. "AAA" and its
  // line feed add 4 units, or 8 bytes, which puts the third at 74.
  uint32_t second = 66, third = 74;
  uint32_t at = second;
  EXPECT_EQ(journal_prev_line(h.j(), &at), kOk);
  EXPECT_EQ(at, 0u);
  // Byte 10 lies inside the first line. Stepping back from there is an error and is not rounded to
  // the line's start.
  at = 10;
  EXPECT_EQ(journal_prev_line(h.j(), &at), kErrUnknown);
  at = third;
  EXPECT_EQ(journal_prev_line(h.j(), &at), kOk);
  EXPECT_EQ(at, second);
  at = 0;
  EXPECT_EQ(journal_next_line(h.j(), &at), kOk);
  EXPECT_EQ(at, second);
  at = third;
  EXPECT_EQ(journal_next_line(h.j(), &at), kOk);
  EXPECT_EQ(at, journal_end(h.j()));
  // At the end there is no further line: the call reports kErrEof and leaves the offset where it
  // was.
  EXPECT_EQ(journal_next_line(h.j(), &at), kErrEof);
  EXPECT_EQ(at, journal_end(h.j()));
}

// Line starts by name for the undo and redo walks.
struct Lines {
  // Byte offset of each line, in the order given; two bytes per UTF-16 unit.
  std::vector<uint32_t> start;
  uint32_t end = 0;
  // Building one replaces the host's whole journal, so the offsets of an earlier Lines over the
  // same host no longer apply. Lines such as "A" are enough because the walks look only at the
  // heads.
  Lines(JournalHost& h, const std::vector<std::u16string>& lines) {
    std::u16string text;
    for (const auto& l : lines) {
      start.push_back(uint32_t(text.size() * 2));
      text += l + u"\n";
    }
    end = uint32_t(text.size() * 2);
    h.SetText(text);
  }
};

TEST(JournalNavigation, UndoAndRedoBalanceTheirCounts) {
  JournalHost h;
  // 0 open, 1 A, 2 B, 3 undo, 4 C
  Lines l(h, {u"open_file name \"x\" modified none", u"A", u"B", u"undo", u"C"});
  uint32_t found = 0, live = 0, redo = 0;
  ASSERT_EQ(journal_find_undo(h.j(), 0, &found), kOk);
  EXPECT_EQ(found, 0u);
  // Walking back from the end, C comes first and no later undo cancels it, so it is the next one
  // to undo.
  ASSERT_EQ(journal_find_undo(h.j(), l.end, &found), kOk);
  EXPECT_EQ(found, l.start[4]);  // C
  // Before C the walk meets the undo first, which uses up B, and so arrives at A.
  ASSERT_EQ(journal_find_undo(h.j(), l.start[4], &found), kOk);
  EXPECT_EQ(found, l.start[1]);  // A: B was undone
  // At the end nothing follows and nothing waits for redo, so both results are the end itself.
  ASSERT_EQ(journal_find_redo(h.j(), l.end, &live, &redo), kOk);
  EXPECT_EQ(live, l.end);
  EXPECT_EQ(redo, l.end);
  // Redo from A replays A and then C, never B.
  ASSERT_EQ(journal_find_redo(h.j(), l.start[1], &live, &redo), kOk);
  EXPECT_EQ(live, l.start[1]);
  // This offset is just after A. B and the undo that took it back cancel out, which leaves C as
  // the next line in force.
  ASSERT_EQ(journal_find_redo(h.j(), l.start[2], &live, &redo), kOk);
  EXPECT_EQ(live, l.start[4]);

  // The worked journal: A, B, undo, undo.
  Lines w(h, {u"open_file name \"x\" modified none", u"A", u"B", u"undo", u"undo"});
  ASSERT_EQ(journal_find_redo(h.j(), w.start[1], &live, &redo), kOk);
  // Both undo lines are spent on B and A, so no line after this point is still in force, and A is
  // the first one a redo would bring back.
  EXPECT_EQ(live, w.end);
  EXPECT_EQ(redo, w.start[1]);
  ASSERT_EQ(journal_find_undo(h.j(), w.start[1], &found), kOk);
  EXPECT_EQ(found, w.start[0]);  // only the open_file record, which undo refuses

  // After redo of A: a redo_undo line; redo from B finds B, undo from after A finds A.
  Lines r(h, {u"open_file name \"x\" modified none", u"A", u"B", u"undo", u"undo", u"redo_undo"});
  ASSERT_EQ(journal_find_redo(h.j(), r.start[2], &live, &redo), kOk);
  // The redo_undo gives back A only, so B is still the next to redo.
  EXPECT_EQ(redo, r.start[2]);
  ASSERT_EQ(journal_find_undo(h.j(), r.end, &found), kOk);
  // Going back from the end, redo_undo cancels the nearer undo, the other undo uses up B, and A
  // remains.
  EXPECT_EQ(found, r.start[1]);

  // A damaged head ends the walk with its code.
  Lines d(h, {u"open_file name \"x\" modified none", u"A", u"undo 0"});
  // A count of 0 is refused when the head is read, and the walk passes that code on without
  // guessing at a result.
  EXPECT_EQ(journal_find_undo(h.j(), d.end, &found), kErrUnknown);
}

// ---- the writer's failures

TEST(JournalWriter, OpenFileAtZeroLeavesOneLine) {
  JournalHost h;
  for (int i = 0; i < 50; ++i) {
    journal_record r = SampleRecord(h.j(), kJournalClearCells, 0);
    ASSERT_TRUE(h.Append(r));
    journal_record_free(h.j(), &r);
  }
  journal_record o = SampleRecord(h.j(), kJournalOpenFile, 0);
  // Writing at an offset drops all that followed it, so a write at 0 replaces the 50 lines with
  // this one.
  ASSERT_EQ(journal_write_record(h.j(), 0, &o), kOk);
  EXPECT_EQ(h.store.bytes.size(), journal_record_size(&o));
  journal_record_free(h.j(), &o);
}

TEST(JournalWriter, FailedWriteLeavesNoPartialLine) {
  JournalHost h;
  // Fill the cache page so that the next line crosses into the next page.
  std::u16string filler = u"open_file name \"" + std::u16string(32768 / 2 - 40, u'x') + u"\" modified none\n";
  h.SetText(filler);
  uint32_t before = journal_end(h.j());
  journal_record r = SampleRecord(h.j(), kJournalDeleteCells, 0);
  // A nonzero value makes the store's writes fail until it is set back to 0.
  h.store.fail_writes = 0x07370106;
  EXPECT_NE(journal_write_record(h.j(), before, &r), kOk);
  // After the failure the end must be back at its old place, or the next append would follow half
  // a line.
  EXPECT_EQ(journal_end(h.j()), before);
  h.store.fail_writes = 0;
  journal_record u = SampleRecord(h.j(), kJournalUndo, 0);
  ASSERT_TRUE(h.Append(u));
  // Opening again drops the cached page, so the parse below sees only what reached the store.
  h.Reopen();
  journal_record back;
  // Reads at the offset where the failed line began; remains of it would turn up here in place of
  // the undo.
  ASSERT_EQ(journal_parse_record(h.j(), before, &back, nullptr), kOk);
  EXPECT_EQ(back.kind, kJournalUndo);
  EXPECT_EQ(back.u.step.count, 3);
  journal_record_free(h.j(), &r);
}

// A line that would take the journal past 16 MB is refused before anything is written, so the
// journal always opens again.
TEST(JournalWriter, LinePastTheLimitIsRefusedUntouched) {
  JournalHost h;
  // With the 32 units around it, the name brings the line to 56 bytes short of the limit: too
  // little for the edit_cell line, but enough for a short undo.
  std::u16string big = u"open_file name \"" + std::u16string(kPagedStreamLimit / 2 - 60, u'n') +
                       u"\" modified none\n";
  h.SetText(big);
  uint32_t before = journal_end(h.j());
  journal_record r = SampleRecord(h.j(), kJournalEditCell, 0);
  EXPECT_EQ(journal_write_record(h.j(), before, &r), kErrUnknown);
  EXPECT_EQ(journal_end(h.j()), before);
  // The store is checked as well as the end offset, since bytes could have been written and only
  // the end put back.
  EXPECT_EQ(h.store.bytes.size(), size_t(before));
  journal_record_free(h.j(), &r);
  journal_record small{};
  small.kind = kJournalUndo;
  // A count of 1 is written as plain "undo", without a number: 5 units with the line feed, the 10
  // bytes expected below.
  small.u.step.count = 1;
  EXPECT_TRUE(h.Append(small));
  h.Reopen();
  ASSERT_NE(h.j(), nullptr);
  EXPECT_EQ(journal_end(h.j()), before + 10);
}

}  // namespace
}  // namespace sheet_test
