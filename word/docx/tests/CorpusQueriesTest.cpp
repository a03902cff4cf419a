// Paragraph and run properties as the view asks them of IModel (the model the application makes
// for a package): at each paragraph's start, and run by run to its mark, in the main story (the
// body's paragraphs, those of table cells and of content controls) and in the footnote, endnote
// and comment stories (the notes the main text refers to, in the order of the references),
// against python-docx's effective values (its own walk of the style chains, the oracle
// CorpusPropertiesTest reads).  Runs pair off with python-docx's (every run of the paragraph's
// own text, in wrappers too) by their texts; the mark's properties against the same chain under
// the paragraph properties' own run properties.  data/query_differences.txt
// says why the values that are not compared, or are compared otherwise, are so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "common/VString.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/ModelTestSupport.h"
#include "word/docx/tests/PartFixture.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kAlignments = {{"left", 0}, {"center", 1}, {"right", 2}, {"both", 3}, {"distribute", 4}};
// The columns of the oracle's "p" and "r" lines (package_oracle.py story).
enum : size_t {
  kParagraphStyleGiven = 2, kParagraphStyle, kJc, kLeft, kRight, kFirst, kBefore, kAfter, kLine, kLineRule, kTabs,
  kLevel, kList, kListLeft, kListRight, kListFirst,
  kRunStyleGiven = 3, kRunStyle, kBold, kItalic, kUnderline, kStrike, kCaps, kSize, kFont, kColour, kHighlight,
  kVertAlign, kRaised, kTypeface, kRunText, kRunColumns
};

// A run's text as the pairing compares it: without spaces and control characters (the story's
// marks and special characters, which the oracle's texts do not hold).
std::string Visible(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c > u' ') out += testsupport::Utf8(c);
  }
  return out;
}

std::string Visible(const std::string& utf8) {
  std::string out;
  for (char c : testsupport::OutsideThePlaneAsUnderscore(utf8)) {
    if (static_cast<unsigned char>(c) > ' ') out += c;
  }
  return out;
}

// A typeface as the XML gives it (entity references decoded).
std::string NameOf(const VString& name) {
  return testsupport::DecodeXmlText(name.GetNarrow() != nullptr ? name.GetNarrow() : "");
}

struct Tally {
  std::map<std::string, uint32_t> compared;
  std::map<std::string, std::vector<std::string>> differing;
  void Check(const std::string& name, bool same, const std::string& detail) {
    ++compared[name];
    if (same) return;
    auto& cases = differing[name];
    cases.push_back(cases.size() < 6 ? detail : "");
  }
};

class CorpusQueriesTest : public ::testing::Test {
 protected:
  CorpusQueriesTest() : binding_(folder_.path() / "AppData") { fs::create_directories(folder_.path() / "AppData"); }

  testsupport::TempFolder folder_{"queries"};
  testsupport::TestBinding binding_;
};

TEST_F(CorpusQueriesTest, ParagraphAndRunQueriesThroughTheModelAgreeWithPythonDocx) {
  std::vector<fs::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  auto rels = testsupport::OracleLines("rels", packages);
  auto story_lines = testsupport::OracleLines("story", packages);
  ASSERT_FALSE(story_lines.empty()) << "python-docx (tools/setup installs python3-docx) gave nothing";
  Tally tally;
  uint32_t packages_compared = 0;
  std::map<uint32_t, uint32_t> stories_compared;
  uint32_t raised_runs = 0;
  uint32_t list_paragraphs = 0;
  uint32_t unpaired_paragraphs = 0;
  uint32_t unknown_typefaces = 0;
  std::vector<std::string> read_otherwise;
  for (const auto& package : packages) {
    const auto& expected = story_lines[package.string()];
    const auto& rel_lines = rels[package.string()];
    if (expected.empty() || rel_lines.empty()) continue;  // python-docx refuses it
    SCOPED_TRACE(package.string());
    std::string fonts_name, styles_name;
    testsupport::StyleAndFontParts(rel_lines, &styles_name, &fonts_name);
    std::string styles_bytes;
    // Without a styles part python-docx reads styles of its own template.
    if (!testsupport::ExtractPart(package, styles_name, &styles_bytes) || styles_bytes.empty()) continue;
    // The oracle's lines by story: the main story's, then those after each "s" line.
    struct StoryLines {
      std::vector<const std::vector<std::string>*> paragraphs;
      std::map<uint32_t, std::vector<const std::vector<std::string>*>> runs;
      std::map<uint32_t, const std::vector<std::string>*> marks;
    };
    std::map<uint32_t, StoryLines> by_story;
    uint32_t current = kStoryMain;
    for (const auto& line : expected) {
      if (line[0] == "s" && line.size() == 2) {
        current = static_cast<uint32_t>(std::stoul(line[1]));
        continue;
      }
      StoryLines& lines = by_story[current];
      if (line[0] == "p" && line.size() > kListFirst) lines.paragraphs.push_back(&line);
      if (line[0] == "r" && line.size() == kRunColumns) lines.runs[std::atoi(line[1].c_str())].push_back(&line);
      if (line[0] == "mark" && line.size() == kRunColumns) lines.marks[std::atoi(line[1].c_str())] = &line;
    }

    auto model = std::make_unique<DXmlWordModel>();
    if (testsupport::LoadPackage(model.get(), package, &binding_) != kOk) continue;
    ++packages_compared;
    // The font table's typefaces: a name it does not hold gives the default font.
    DXmlFontsPart* fonts = model->GetFontsPart();
    std::set<std::string> known;
    for (uint32_t k = 0; k < fonts->GetFontCount(); ++k) {
      VString each;
      fonts->GetFont(k, nullptr, &each);
      known.insert(NameOf(each));
    }
    VString fallback;
    fonts->GetFont(fonts->GetDefaultIndex(), nullptr, &fallback);
    const std::string default_face = NameOf(fallback);

    // One run's values (or the mark's, under the prefix) against python-docx's line.
    auto check_run = [&](const std::vector<std::string>& w, const ChpRecord& record, const std::string& run_at,
                         const std::string& prefix) {
      if (w[kRunStyleGiven] != "-" && w[kRunStyleGiven] != w[kRunStyle]) return;  // an unknown character style
      const uint8_t* c = record.bytes;
      uint32_t flags = ReadLE16(c + kChpFlags);
      auto toggle = [&](const std::string& name, const std::string& text, uint32_t bit) {
        if (text == "0" || text == "1") tally.Check(prefix + name, ((flags & bit) != 0) == (text == "1"), run_at);
      };
      toggle("b", w[kBold], kToggleBold);
      toggle("i", w[kItalic], kToggleItalic);
      if (w[kUnderline] == "none") tally.Check(prefix + "u", ReadLE16(c + kChpUnderline) == 0, run_at);
      if (w[kUnderline] == "single") tally.Check(prefix + "u", ReadLE16(c + kChpUnderline) == 1, run_at);
      toggle("strike", w[kStrike], kToggleStrike);
      toggle("caps", w[kCaps], kToggleCaps);
      if (w[kSize] != "-" && w[kSize] != "?") {
        tally.Check(prefix + "sz", std::to_string(ReadLE16(c + kChpSize)) == w[kSize], run_at + " " + w[kSize]);
      }
      if (w[kColour] != "-" && w[kColour] != "?") {
        uint32_t colour = w[kColour] == "auto" ? 0 : static_cast<uint32_t>(std::strtoul(w[kColour].c_str(), nullptr, 16));
        tally.Check(prefix + "color", ReadLE32(c + kChpColour) == colour, run_at + " " + w[kColour]);
      }
      // The view shows a highlight when the given bit is set, in the colour of the index.
      const uint32_t highlight = ReadLE16(c + kChpHighlight);
      if (w[kHighlight] == "-") {
        tally.Check(prefix + "no highlight", (highlight & kHighlightGiven) == 0, run_at);
      } else {
        const uint32_t index = static_cast<uint32_t>(testsupport::HighlightIndex(w[kHighlight]));
        // "none" and unknown names show none.
        tally.Check(prefix + "highlight", highlight == (index != 0 ? index | kHighlightGiven : 0u),
                    run_at + " " + w[kHighlight] + " vs " + std::to_string(highlight));
      }
      // The view reads superscript 1 and subscript 2 in the position's low three bits.
      const uint32_t vertical = ReadLE16(c + kChpPositionColour) & 7;
      const std::string& align = w[kVertAlign];
      tally.Check(prefix + (align == "superscript" || align == "subscript" ? "vertAlign" : "baseline"),
                  vertical == (align == "superscript" ? 1u : align == "subscript" ? 2u : 0u), run_at + " " + align);
      if (w[kRaised] != "-" && std::atoi(w[kRaised].c_str()) != 0) ++raised_runs;
      // The typeface the view gets for the run's font index.
      DFontFamily family;
      ASSERT_EQ(model->GetFontFamily(ReadLE16(c + kChpFontIndex), &family), kOk);
      const std::string face = NameOf(family.name);
      const std::string& given = w[kTypeface];
      const bool held = given != "-" && known.count(given) != 0;
      if (given != "-" && !held) ++unknown_typefaces;
      const std::string wanted = held ? given : default_face;
      tally.Check(prefix + (w[kFont] == "theme" ? "theme font" : "font"), face == wanted, run_at + " " + given + " vs " + face);
    };

    for (const auto& [story, lines] : by_story) {
      // The story's paragraphs as the paragraph table has them (at document positions), row
      // marks left out.
      struct Paragraph {
        uint32_t start, end, level;
      };
      std::vector<Paragraph> ours;
      uint32_t length = 0;
      ASSERT_EQ(model->GetStoryRange(story, nullptr, &length), kOk);
      uint32_t first = 0;
      for (uint32_t s = 0; s < story; ++s) first += model->GetStoryMap()->LengthOf(s);
      DLvc* lvc = model->GetLevelCache();
      for (uint32_t i = 0; i < lvc->GetCount(); ++i) {
        uint32_t s = 0, e = 0;
        DLvcElement element{};
        ASSERT_EQ(lvc->GetAt(i, &s, &e, reinterpret_cast<uint8_t*>(&element)), kOk);
        if (e > first + length) break;
        if (s >= first && (element.flags & kLvcRowEnd) == 0) ours.push_back({s - first, e - first, element.level});
      }
      const std::string where = package.filename().string() + " s" + std::to_string(story);
      if (ours.size() != lines.paragraphs.size()) {  // a story python-docx reads otherwise
        read_otherwise.push_back(where + " " + std::to_string(ours.size()) + " vs " + std::to_string(lines.paragraphs.size()));
        continue;
      }
      ++stories_compared[story];
      VString text;
      ASSERT_EQ(model->GetText(story, 0, length, &text), kOk);
      const std::u16string story_text(text.GetWide(), text.GetLength());
      for (size_t i = 0; i < ours.size(); ++i) {
        const std::vector<std::string>& v = *lines.paragraphs[i];
        const std::string at = where + " p" + std::to_string(i);
        tally.Check("level", std::to_string(ours[i].level) == v[kLevel], at + " " + v[kLevel]);
        // An unknown style, which python-docx replaces.
        if (v[kParagraphStyleGiven] != "-" && v[kParagraphStyleGiven] != v[kParagraphStyle]) continue;
        PapRecord pap{};
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model->GetParagraphAt(story, ours[i].start, &start, &end, &pap), kOk);
        tally.Check("paragraph bounds", start == ours[i].start && end == ours[i].end, at);
        const uint8_t* b = pap.bytes;
        if (kAlignments.count(v[kJc])) {
          tally.Check("jc", b[kPapAlignment] == kAlignments.at(v[kJc]),
                      at + " " + v[kJc] + " vs " + std::to_string(b[kPapAlignment]));
        }
        auto number = [&](const std::string& name, const std::string& text, int32_t value) {
          if (text == "-" || text == "?") return;
          tally.Check(name, std::atoi(text.c_str()) == value, at + " " + text + " vs " + std::to_string(value));
        };
        // A list level's indents lie over the style's (python-docx does not read numbering: the
        // oracle lays the level's over the chain where it finds the level plainly).
        if (v[kList] == "1") {
          ++list_paragraphs;
          number("list ind left", v[kListLeft], static_cast<int32_t>(ReadLE32(b + kPapLeftIndent)));
          number("list ind right", v[kListRight], static_cast<int32_t>(ReadLE32(b + kPapRightIndent)));
          number("list ind first", v[kListFirst], static_cast<int32_t>(ReadLE32(b + kPapFirstLine)));
        } else {
          number("ind left", v[kLeft], static_cast<int32_t>(ReadLE32(b + kPapLeftIndent)));
          number("ind right", v[kRight], static_cast<int32_t>(ReadLE32(b + kPapRightIndent)));
          number("ind first", v[kFirst], static_cast<int32_t>(ReadLE32(b + kPapFirstLine)));
        }
        number("space before", v[kBefore], static_cast<int32_t>(ReadLE32(b + kPapSpaceBefore)));
        number("space after", v[kAfter], static_cast<int32_t>(ReadLE32(b + kPapSpaceAfter)));
        int16_t line = ReadLE16S(b + kPapLineSpacing);
        number("line", v[kLine], line < 0 ? -line : line);

        // The runs as the model cuts them, up to the paragraph mark, paired in order with
        // python-docx's runs by their visible texts: all of them when the texts agree one by
        // one, else those with visible text (a run of python-docx's that holds no character, or
        // one the model cuts at a special character, leaves the others unpaired otherwise).
        std::vector<std::pair<ChpRecord, std::string>> records;
        for (uint32_t position = ours[i].start; position + 1 < ours[i].end;) {
          ChpRecord chp{};
          if (model->GetRunAt(story, position, &start, &end, &chp) != kOk || end <= position) break;
          // Asked again at the run's last character, the same run answers.
          ChpRecord again{};
          uint32_t start_again = 0, end_again = 0;
          ASSERT_EQ(model->GetRunAt(story, end - 1, &start_again, &end_again, &again), kOk);
          tally.Check("run bounds", start_again == start && end_again == end &&
                                        std::equal(chp.bytes, chp.bytes + kChpRecordSize, again.bytes),
                      at + " at " + std::to_string(position));
          records.push_back({chp, Visible(story_text.substr(start, end - start))});
          position = end;
        }
        std::vector<std::pair<const std::vector<std::string>*, std::string>> theirs;
        const auto found = lines.runs.find(static_cast<uint32_t>(i));
        if (found != lines.runs.end()) {
          for (const auto* run : found->second) theirs.push_back({run, Visible((*run)[kRunText])});
        }
        auto pairs_off = [](const auto& a, const auto& b) {
          if (a.size() != b.size()) return false;
          for (size_t r = 0; r < a.size(); ++r) {
            if (a[r].second != b[r].second) return false;
          }
          return true;
        };
        auto without_empty = [](auto runs) {
          runs.erase(std::remove_if(runs.begin(), runs.end(), [](const auto& run) { return run.second.empty(); }), runs.end());
          return runs;
        };
        if (!pairs_off(records, theirs)) {
          records = without_empty(records);
          theirs = without_empty(theirs);
        }
        if (pairs_off(records, theirs)) {
          for (size_t r = 0; r < records.size(); ++r) {
            check_run(*theirs[r].first, records[r].first, at + " r" + std::to_string(r), "");
          }
        } else {
          ++unpaired_paragraphs;
        }
        // The paragraph mark, as the view asks it for an empty paragraph's line.
        ChpRecord mark{};
        ASSERT_EQ(model->GetRunAt(story, ours[i].end - 1, &start, &end, &mark), kOk);
        const auto theirs_mark = lines.marks.find(static_cast<uint32_t>(i));
        if (theirs_mark != lines.marks.end()) check_run(*theirs_mark->second, mark, at + " mark", "mark ");
      }
    }
    EXPECT_EQ(model->Close(), kOk);
  }
  std::string summary;
  for (const auto& [name, count] : tally.compared) {
    const size_t wrong = tally.differing.count(name) ? tally.differing.at(name).size() : 0;
    summary += name + " " + std::to_string(count - wrong) + "/" + std::to_string(count) + "; ";
  }
  std::cout << "[ agreement ] " << packages_compared << " packages, " << stories_compared[kStoryFootnotes]
            << " footnote, " << stories_compared[kStoryEndnotes] << " endnote, " << stories_compared[kStoryAnnotations]
            << " comment stories; " << summary << "\n";
  std::cout << "[ counts ] list paragraphs: " << list_paragraphs
            << "; paragraphs whose runs do not pair off: " << unpaired_paragraphs
            << "; raised or lowered runs (w:position, which the record does not carry): " << raised_runs << "\n";
  std::cout << "[ default font ] typefaces the font table does not hold: " << unknown_typefaces << "\n";
  std::string otherwise;
  for (const auto& name : read_otherwise) otherwise += " " + name + ";";
  std::cout << "[ read otherwise ] " << read_otherwise.size() << ":" << otherwise << "\n";
  for (const auto& [name, cases] : tally.differing) {
    std::string examples;
    for (const auto& e : cases) if (!e.empty()) examples += "\n    " + e;
    ADD_FAILURE() << name << ": " << cases.size() << " of " << tally.compared[name] << " differ" << examples;
  }
  EXPECT_GT(stories_compared[kStoryMain], 60u);
  EXPECT_GT(stories_compared[kStoryFootnotes] + stories_compared[kStoryEndnotes] + stories_compared[kStoryAnnotations], 5u);
  EXPECT_GT(tally.compared["sz"], 3000u);
  EXPECT_GT(tally.compared["jc"], 800u);
}

}  // namespace
}  // namespace word
