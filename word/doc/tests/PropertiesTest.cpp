// Character and paragraph properties through IModel::GetRunAt and IModel::GetParagraphAt, and
// the rows of top-level tables through IModel::GetTableRowAt and IModel::GetTableCellAt,
// compared character by character with python-docx reading LibreOffice's .docx of the same
// corpus files (data/doc_properties.txt, made by tests/doc_properties.py) and of a copy of a
// fast-saved one whose pieces carry one-sprm modifiers (data/prm0_properties.txt, made by
// tests/prm0_properties.py), where every attribute those set agrees.  Paragraphs are
// paired by their visible text; the agreement of each attribute over the paired characters is
// printed and held to the floor the table of this test states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "common/VString.h"
#include "word/doc/DPropertyRecords.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/TextOracles.h"
#include "word/model/DCharFormat.h"
#include "word/model/PropertyConversion.h"

namespace word {
namespace {

using doctest::LoadedModel;

enum Attribute {
  kBold, kItalic, kUnderline, kStrike, kCaps, kSmallCaps, kSize, kFont, kColour, kHighlight,
  kAlignment, kLeft, kRight, kFirstLine, kBefore, kAfter, kAttributeCount
};
const char* const kNames[kAttributeCount] = {
    "bold", "italic", "underline", "strike", "caps", "small caps", "size", "font", "colour",
    "highlight", "alignment", "left indent", "right indent", "first line", "space before",
    "space after"};

struct Paragraph {
  std::vector<std::string> values;          // alignment .. after
  std::u16string text;
  std::vector<std::vector<std::string>> chars;  // per character: bold .. highlight
};

std::u16string Unescape(const std::string& s) {
  std::u16string out;
  std::u16string wide = doctest::oracles::FromUtf8(s);
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == u'\\' && i + 1 < wide.size()) {
      ++i;
      out.push_back(wide[i] == u't' ? u'\t' : wide[i] == u'n' ? u'\n' : wide[i]);
    } else {
      out.push_back(wide[i]);
    }
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Oracle {
  std::vector<Paragraph> paragraphs;
  std::vector<std::vector<std::string>> rows;
};

std::map<std::string, Oracle> ReadOracle(const char* fixture = "doc_properties.txt") {
  std::map<std::string, Oracle> files;
  std::ifstream in(doctest::FixturePath(fixture));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    if (f.size() < 2 || f[1] == "X") continue;
    Oracle& o = files[f[0]];
    if (f[1] == "P" && f.size() >= 9) {
      o.paragraphs.push_back(Paragraph{{f.begin() + 3, f.begin() + 9}, u"", {}});
    } else if (f[1] == "R" && f.size() >= 14 && !o.paragraphs.empty()) {
      std::u16string text = Unescape(f[3]);
      std::vector<std::string> values(f.begin() + 4, f.begin() + 14);
      // LibreOffice writes a font's alternates after a semicolon.
      values[kFont] = Lower(values[kFont].substr(0, values[kFont].find(';')));
      if (values[kColour] == "000000") values[kColour] = "auto";
      for (char16_t c : text) {
        o.paragraphs.back().text.push_back(c);
        o.paragraphs.back().chars.push_back(values);
      }
    } else if (f[1] == "T") {
      o.rows.emplace_back(f.begin() + 2, f.end());
    }
  }
  return files;
}

std::string Hex(uint32_t rgb) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%06X", rgb & 0xFFFFFF);
  return buffer;
}

int32_t Get32(const uint8_t* b, uint32_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

// Our paragraphs of the main story: the visible characters (marks left out, a line break as
// "\n") with their properties.
QRESULT OurParagraphs(LoadedModel* loaded, std::vector<Paragraph>* out) {
  IModel* model = loaded->model.get();
  std::u16string raw;
  QRESULT result = loaded->StoryText(0, &raw);
  if (result != kOk) return result;
  uint32_t end = 0;
  model->GetStoryRange(0, nullptr, &end);
  for (uint32_t p = 0; p < end;) {
    uint32_t s = 0, e = 0;
    PapRecord pap;
    result = model->GetParagraphAt(0, p, &s, &e, &pap);
    if (result != kOk) return result;
    Paragraph paragraph;
    const uint8_t* b = pap.bytes;
    paragraph.values = {std::to_string(b[kPapAlignment] > 4 ? 0 : b[kPapAlignment]),
                        std::to_string(Get32(b, kPapLeftIndent)),
                        std::to_string(Get32(b, kPapRightIndent)),
                        std::to_string(Get32(b, kPapFirstLine)),
                        std::to_string(Get32(b, kPapSpaceBefore)),
                        std::to_string(Get32(b, kPapSpaceAfter))};
    const uint32_t last = std::min(e, end);
    for (uint32_t q = std::max(s, p); q < last;) {
      uint32_t vs = 0, ve = 0, shown = 0, reasons = 0;
      result = model->GetVisibilityAt(0, q, &vs, &ve, &shown, &reasons);
      if (result != kOk) return result;
      ve = std::min(ve, last);
      for (; q < ve; ++q) {
        char16_t c = raw[q];
        if (!shown || c == 13 || c == 7 || (c < 32 && c != 9 && c != 11)) continue;
        ChpRecord chp;
        result = model->GetRunAt(0, q, nullptr, nullptr, &chp);
        if (result != kOk) return result;
        DCharFormat format;
        ChpToCharacterFormat(chp, &format, false);
        VString name;
        uint32_t family = 0;
        std::string font;
        if (loaded->model->GetFontRecord(format.font_index_, &family, &name) == kOk) {
          for (uint32_t i = 0; i < name.GetLength(); ++i) font.push_back(static_cast<char>(name.GetCharAt(i)));
        }
        uint32_t highlight = kNoHighlight;
        format.GetShading(&highlight, nullptr, nullptr, nullptr);
        paragraph.text.push_back(c == 11 ? u'\n' : c);
        paragraph.chars.push_back(
            {std::to_string(format.bold_ != 0), std::to_string(format.italic_ != 0),
             std::to_string(format.underline_ != 0), std::to_string(format.strike_ != 0),
             std::to_string(format.all_caps_ != 0), std::to_string(format.small_caps_ != 0),
             std::to_string(format.size_), Lower(font),
             format.colour_ == 0 ? std::string("auto") : Hex(format.colour_),
             highlight == kNoHighlight ? "0" : "1"});
      }
    }
    out->push_back(std::move(paragraph));
    p = e;
  }
  return kOk;
}

// The cell counts of our top-level table rows, in order.
QRESULT OurRows(IModel* model, std::vector<std::vector<std::string>>* rows) {
  uint32_t end = 0;
  model->GetStoryRange(0, nullptr, &end);
  std::vector<std::string> table;
  uint32_t last_row_end = 0;
  for (uint32_t p = 0; p < end;) {
    uint32_t s = 0, e = 0;
    PapRecord pap;
    QRESULT result = model->GetParagraphAt(0, p, &s, &e, &pap);
    if (result != kOk) return result;
    if (pap.bytes[kPapInTable] != 0) {
      uint32_t rs = 0, re = 0;
      TapRecord row;
      result = model->GetTableRowAt(0, p, 1, &rs, &re, &row);
      if (result == kOk && re > last_row_end) {
        // The cells of the row, stepped through by the cell query.
        uint32_t cells = 0;
        for (uint32_t c = rs; c < re && cells < 100;) {
          uint32_t cs = 0, ce = 0;
          if (model->GetTableCellAt(0, c, 1, &cs, &ce) != kOk || ce <= c) break;
          ++cells;
          c = ce;
        }
        // The row mark's own cell is not a cell of the row.
        table.push_back(std::to_string(cells > 0 ? cells - 1 : 0));
        last_row_end = re;
      }
    } else if (!table.empty()) {
      rows->push_back(table);
      table.clear();
    }
    p = e;
  }
  if (!table.empty()) rows->push_back(table);
  return kOk;
}

std::u16string Trimmed(const std::u16string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
  while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t' || s[b - 1] == u'\n')) --b;
  return s.substr(a, b - a);
}

TEST(PropertiesTest, RunsParagraphsAndRowsAgreeWithLibreOfficesDocx) {
  std::map<std::string, Oracle> oracle = ReadOracle();
  ASSERT_FALSE(oracle.empty());
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  // Corpus files with piece modifiers of one sprm written into their pieces
  // (data/prm0_properties.txt, tests/prm0_properties.py).
  testsupport::TempFolder patched_folder("docprm0");
  std::map<std::string, std::filesystem::path> patched;
  for (const doctest::PatchedDocument& d : doctest::ReadPatchedDocuments("prm0_properties.txt")) {
    patched[d.name] = doctest::WritePatchedCopy(d, patched_folder.path());
    ASSERT_FALSE(patched[d.name].empty()) << d.name;
  }
  for (auto& [name, expected] : ReadOracle("prm0_properties.txt")) oracle[name] = expected;
  ASSERT_FALSE(patched.empty());
  uint64_t agree[kAttributeCount] = {}, compared[kAttributeCount] = {};
  uint32_t paired = 0, ours_total = 0, theirs_total = 0, rows_compared = 0, rows_agree = 0;
  for (const auto& [name, expected] : oracle) {
    SCOPED_TRACE(name);
    const bool is_patched = patched.count(name) != 0;
    LoadedModel loaded(is_patched ? patched[name] : doctest::CorpusDocument(name.c_str()));
    ASSERT_EQ(kOk, loaded.result);
    std::vector<Paragraph> ours;
    ASSERT_EQ(kOk, OurParagraphs(&loaded, &ours));
    uint64_t file_agree[kAttributeCount], file_compared[kAttributeCount];
    int shown[kAttributeCount] = {};
    std::copy(agree, agree + kAttributeCount, file_agree);
    std::copy(compared, compared + kAttributeCount, file_compared);
    ours_total += static_cast<uint32_t>(ours.size());
    theirs_total += static_cast<uint32_t>(expected.paragraphs.size());
    // Pair paragraphs of equal visible text in order, looking a few paragraphs ahead on
    // either side past those that only one side has.
    size_t i = 0, j = 0;
    const auto& theirs = expected.paragraphs;
    while (i < ours.size() && j < theirs.size()) {
      if (Trimmed(ours[i].text) != Trimmed(theirs[j].text)) {
        bool moved = false;
        for (size_t k = 1; k <= 4 && !moved; ++k) {
          if (j + k < theirs.size() && Trimmed(ours[i].text) == Trimmed(theirs[j + k].text)) {
            j += k;
            moved = true;
          } else if (i + k < ours.size() && Trimmed(ours[i + k].text) == Trimmed(theirs[j].text)) {
            i += k;
            moved = true;
          }
        }
        if (!moved) {
          ++i;
          ++j;
          continue;
        }
      }
      ++paired;
      for (int a = kAlignment; a < kAttributeCount; ++a) {
        ++compared[a];
        const bool same = ours[i].values[a - kAlignment] == theirs[j].values[a - kAlignment];
        agree[a] += same;
        if (!same && std::getenv("QRN_PROPERTIES_DIFF") != nullptr && shown[a]++ < 2) {
          std::printf("%s %s '%s' ours %s theirs %s\n", name.c_str(), kNames[a],
                      doctest::oracles::ToUtf8(ours[i].text.substr(0, 20)).c_str(),
                      ours[i].values[a - kAlignment].c_str(), theirs[j].values[a - kAlignment].c_str());
        }
      }
      // Characters: the trimmed texts are equal; pair them from their first non-blank.
      size_t oi = 0, tj = 0;
      while (oi < ours[i].text.size() && (ours[i].text[oi] == u' ' || ours[i].text[oi] == u'\t')) ++oi;
      while (tj < theirs[j].text.size() && (theirs[j].text[tj] == u' ' || theirs[j].text[tj] == u'\t')) ++tj;
      for (; oi < ours[i].text.size() && tj < theirs[j].text.size(); ++oi, ++tj) {
        for (int a = 0; a < kAlignment; ++a) {
          ++compared[a];
          const bool same = ours[i].chars[oi][a] == theirs[j].chars[tj][a];
          agree[a] += same;
          if (!same && std::getenv("QRN_PROPERTIES_DIFF") != nullptr && shown[a]++ < 2) {
            std::printf("%s %s '%s' ours %s theirs %s\n", name.c_str(), kNames[a],
                        doctest::oracles::ToUtf8(ours[i].text.substr(oi, 20)).c_str(),
                        ours[i].chars[oi][a].c_str(), theirs[j].chars[tj][a].c_str());
          }
        }
      }
      ++i;
      ++j;
    }
    // Where pieces carry one-sprm modifiers, every character attribute that they set agrees.
    // Alignment is not compared there: the model gives a piece's paragraph modifiers to the
    // paragraphs whose marks lie in the piece (MS-DOC's rule), LibreOffice also to those that
    // only begin in it (ob_is_prm0.doc: "Если представленный ...", "Во введении ...");
    // FastSaveFoldTest checks the paragraphs whose marks lie in the pieces.
    for (int a : {kBold, kItalic, kUnderline, kStrike, kCaps, kSmallCaps, kColour, kHighlight}) {
      if (!is_patched) break;
      const uint64_t n = compared[a] - file_compared[a];
      EXPECT_EQ(n, agree[a] - file_agree[a]) << kNames[a] << " of " << n;
    }
    if (std::getenv("QRN_PROPERTIES_BY_FILE") != nullptr) {
      std::printf("%s:", name.c_str());
      for (int a = 0; a < kAttributeCount; ++a) {
        std::printf(" %s %.3f", kNames[a], compared[a] - file_compared[a] == 0 ? 1.0 :
                    static_cast<double>(agree[a] - file_agree[a]) / (compared[a] - file_compared[a]));
      }
      std::printf("\n");
    }
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(kOk, OurRows(loaded.model.get(), &rows));
    // Rows compared table by table, row by row (cell counts).
    for (size_t t = 0; t < std::max(expected.rows.size(), rows.size()); ++t) {
      const size_t n = std::max(t < expected.rows.size() ? expected.rows[t].size() : 0,
                                t < rows.size() ? rows[t].size() : 0);
      for (size_t r = 0; r < n; ++r) {
        ++rows_compared;
        const bool same = t < expected.rows.size() && t < rows.size() &&
                          r < expected.rows[t].size() && r < rows[t].size() &&
                          expected.rows[t][r] == rows[t][r];
        rows_agree += same;
        if (!same) std::printf("%s table %zu row %zu: cells differ\n", name.c_str(), t, r);
      }
    }
  }
  std::printf("paragraphs paired %u of ours %u, LibreOffice's %u\n", paired, ours_total,
              theirs_total);
  // The floors: what the comparison measured when this test was written, less a point.  Where
  // the two differ (QRN_PROPERTIES_DIFF=1 prints examples, QRN_PROPERTIES_BY_FILE=1 each file):
  // - 53379.doc: runs of its "Hidden Text" paragraphs whose CHPX toggles (operand 0x81) the
  //   style's hidden, red, Arial 10 pt off and sets Times 11 pt italic; LibreOffice's .docx
  //   keeps the style and drops those direct properties (wvText shows the text as we do);
  // - list paragraphs: their level's indents are in the paragraph record here; LibreOffice
  //   writes them into numbering.xml, which python-docx does not resolve (left indent, first
  //   line);
  // - parentinvguid.doc: the table of contents' entries carry the Hyperlink character style
  //   (blue, underlined) in the field result, which LibreOffice's index drops; paragraphs of
  //   the document's defaults where LibreOffice supplies its own (Liberation Serif 12 pt);
  //   empty paragraphs' alignment and spacing.
  const double kFloor[kAttributeCount] = {0.99, 0.99, 0.90, 0.99, 0.99, 0.99, 0.90, 0.87, 0.90,
                                          0.99, 0.92, 0.81, 0.99, 0.83, 0.96, 0.94};
  for (int a = 0; a < kAttributeCount; ++a) {
    const double share = compared[a] == 0 ? 1.0 : static_cast<double>(agree[a]) / compared[a];
    std::printf("%-13s %.4f of %llu\n", kNames[a], share,
                static_cast<unsigned long long>(compared[a]));
    EXPECT_GE(share, kFloor[a]) << kNames[a];
  }
  // Paragraphs pair where both sides show the same text: list numbers, fields LibreOffice
  // writes otherwise (the table of contents) and paragraphs only one side has stay unpaired.
  EXPECT_GT(paired, theirs_total / 2);
  std::printf("rows agreeing %u of %u\n", rows_agree, rows_compared);
  EXPECT_GE(rows_agree * 100, rows_compared * 95);
}

}  // namespace
}  // namespace word
