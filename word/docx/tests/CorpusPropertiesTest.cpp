// Every body paragraph's and run's properties of every corpus package, read and stacked over the
// document defaults and the styles (paragraph style, character style, direct formatting), agree
// per attribute with python-docx walking the same style chains; the styles agree with
// python-docx's list of them.  The differences that remain are the documented ones, each
// counted under its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "common/VString.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlText.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/MemoryInput.h"
#include "word/docx/tests/PartFixture.h"

namespace word {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// Agreement counts per attribute name, kept over all packages, so one failing attribute is
// reported once with its totals instead of stopping the run. Check counts the comparison before it
// looks at the outcome, so differing is never above compared. At most four places per attribute
// are kept as examples, while the count of differences goes on.
struct Tally {
  std::map<std::string, uint32_t> compared;
  std::map<std::string, uint32_t> differing;
  std::map<std::string, std::vector<std::string>> examples;
  void Check(const std::string& attribute, bool same, const std::string& where) {
    ++compared[attribute];
    if (same) return;
    ++differing[attribute];
    if (examples[attribute].size() < 4) examples[attribute].push_back(where);
  }
};

// The fallback decides what a name outside the table means to the caller: 0 for tabs, leaders and
// underlines, which is also what "left" or no leader or underline gives.
int Code(const std::map<std::string, int>& table, const std::string& text, int fallback) {
  auto found = table.find(text);
  return found != table.end() ? found->second : fallback;
}

const std::map<std::string, int> kAlignments = {{"left", 0}, {"center", 1}, {"right", 2}, {"both", 3}, {"distribute", 4}};
// These codes fill the low three bits of a tab's kind byte, the leader codes the bits above them,
// as ExpectedTabs puts them together.
const std::map<std::string, int> kTabAlignments = {{"left", 0}, {"center", 1}, {"right", 2}, {"decimal", 3}, {"bar", 4}};
// Has no entry for the absence of a leader: such a name falls back to 0 in ExpectedTabs.
const std::map<std::string, int> kLeaders = {{"dot", 1}, {"hyphen", 2}, {"underscore", 3}, {"heavy", 4}, {"middleDot", 5}};
// The codes do not follow the order of the names, so a new entry needs the code the record holds.
// "none" is left to the fallback 0.
const std::map<std::string, int> kUnderlines = {
    {"single", 1}, {"words", 2}, {"double", 3}, {"thick", 6}, {"dotted", 4}, {"dottedHeavy", 20},
    {"dash", 7}, {"dashedHeavy", 23}, {"dotDash", 9}, {"dashDotHeavy", 25}, {"dotDotDash", 10},
    {"dashDotDotHeavy", 26}, {"wave", 11}, {"wavyHeavy", 27}, {"wavyDouble", 43}, {"dashLong", 39},
    {"dashLongHeavy", 55}};
// Writes the record's stops as "position:kind", joined by commas, the same form ExpectedTabs
// builds, so that two strings can be compared. Positions are signed 16-bit values, two bytes
// apart; kinds are single bytes in a parallel array.
std::string TabsOf(const PapRecord& pap) {
  std::string out;
  uint32_t count = ReadLE16(pap.bytes + kPapTabCount);
  // The count comes from the record, so it is also held to kMaxTabStops to keep the reads inside
  // the two arrays.
  for (uint32_t i = 0; i < count && i < kMaxTabStops; ++i) {
    if (!out.empty()) out += ",";
    out += std::to_string(ReadLE16S(pap.bytes + kPapTabPositions + 2 * i)) + ":" +
           std::to_string(pap.bytes[kPapTabKinds + i]);
  }
  // "-" is the oracle's word for no stops, which ExpectedTabs passes through unchanged.
  return out.empty() ? "-" : out;
}

// python-docx's "pos:val:leader" stops in our descriptor codes.
std::string ExpectedTabs(const std::string& text) {
  if (text == "-") return text;
  std::string out;
  std::stringstream stops(text);
  std::string stop;
  while (std::getline(stops, stop, ',')) {
    size_t a = stop.find(':');
    size_t b = stop.find(':', a + 1);
    // The shift binds before the "|": the alignment stays in the low bits and the leader starts at
    // bit 3. "720:right:dot" gives 2 | 1 << 3 = 10, so the stop becomes "720:10".
    int kind = Code(kTabAlignments, stop.substr(a + 1, b - a - 1), 0) | Code(kLeaders, stop.substr(b + 1), 0) << 3;
    if (!out.empty()) out += ",";
    out += stop.substr(0, a) + ":" + std::to_string(kind);
  }
  return out;
}

// Walks the main part with the tokenizer and builds each paragraph's and run's record by laying
// the layers over one another: document defaults, styles, direct formatting. Styles and fonts are
// borrowed and must outlive the reader.
class PackageReader {
 public:
  PackageReader(const std::string& document, DXmlStylesPart* styles, DXmlFontsPart* fonts)
      : text_(document), styles_(styles), fonts_(fonts) {
    // The tokenizer is handed the address of text_, so the reader has to stay where it was built
    // while it reads.
    tokenizer_.Start(ReadMemory, &text_);
  }
  // Walks the body's paragraphs and their runs, calling back with the stacked records.
  template <class OnParagraph, class OnRun>
  QRESULT Walk(OnParagraph on_paragraph, OnRun on_run) {
    DXmlToken token;
    QRESULT result = kOk;
    int32_t body_depth = -1;
    bool body_read = false;
    uint32_t paragraph = 0;
    while ((result = tokenizer_.NextToken(&token)) == kOk) {
      // body_read stays true after the body closes, so a second w:body is not entered.
      if (XmlTokenIs(&token, xmlKindStartTag, "w:body") && !body_read) {
        body_depth = token.depth;
        // The depth test admits direct children of the body only. Each one takes the next number,
        // which must keep step with python-docx's paragraph numbers.
        body_read = true;
      } else if (body_depth >= 0 && token.depth == body_depth + 1 && XmlTokenIs(&token, xmlKindStartTag, "w:p")) {
        result = ReadParagraph(paragraph++, token.depth, on_paragraph, on_run);
        // A paragraph written as an empty tag has no content and no end tag to read up to, but it
        // still takes a number. Its record is the defaults under the default paragraph style, and
        // it has no runs.
        if (result != kOk) break;
      } else if (body_depth >= 0 && token.depth == body_depth + 1 && XmlTokenIs(&token, xmlKindEmptyTag, "w:p")) {
        PapRecord pap = styles_->GetDefaultParagraph();
        uint32_t style = styles_->GetDefaultParagraphStyle();
        styles_->GetStyleProperties(style, &pap, nullptr);
        on_paragraph(paragraph++, style, pap);
      } else if (XmlTokenIs(&token, xmlKindEndTag, "w:body")) {
        body_depth = -1;  // python-docx reads the first body only
      } else if (body_depth >= 0 && token.depth == body_depth + 1 && token.kind == xmlKindStartTag) {
        // Skipping a table or another block whole keeps the paragraphs inside it out of the
        // numbering.
        result = tokenizer_.SkipElement(nullptr, nullptr);
        if (result != kOk) break;
      }
    }
    // Running out of input is how a complete walk ends, so it counts as success; other results go
    // to the caller.
    return result == xmlResultEndOfInput ? kOk : result;
  }

 private:
  // Reads one paragraph up to its end tag. on_paragraph is called once, before the first run's
  // on_run, or at the end when there are no runs.
  template <class OnParagraph, class OnRun>
  QRESULT ReadParagraph(uint32_t index, int32_t depth, OnParagraph on_paragraph, OnRun on_run) {
    PapRecord direct = {};
    // Nonzero where the paragraph itself gives a field, which tells a value of 0 given directly
    // from one not given at all.
    PapRecord mask = {};
    PapRecord pap = styles_->GetDefaultParagraph();
    uint32_t style = styles_->GetDefaultParagraphStyle();
    bool stacked = false;
    uint32_t run = 0;
    DXmlToken token;
    QRESULT result = kOk;
    // Fixes the paragraph's style and record on the first call; later calls do nothing. The order
    // matters: the style's properties go over the defaults, then the direct ones over both, so the
    // closest layer wins.
    auto stack = [&]() {
      if (stacked) return;
      stacked = true;
      if (ReadLE16(mask.bytes + kPapStyle) != 0) style = ReadLE16(direct.bytes + kPapStyle);
      styles_->GetStyleProperties(style, &pap, nullptr);
      MergeParagraphProperties(&pap, direct, mask);
      on_paragraph(index, style, pap);
    };
    while ((result = tokenizer_.NextToken(&token)) == kOk) {
      // Content between the tags lies deeper, so an end tag at the paragraph's own depth is its
      // own.
      if (token.kind == xmlKindEndTag && token.depth <= depth) break;
      if (token.kind != xmlKindStartTag) continue;
      // Paragraph properties count only until the record is stacked; a w:pPr after the first run
      // is skipped like other elements.
      if (XmlTokenIs(&token, xmlKindStartTag, "w:pPr") && !stacked) {
        result = ReadParagraphProperties(&tokenizer_, styles_, fonts_, &direct, &mask, nullptr, nullptr);
      } else if (XmlTokenIs(&token, xmlKindStartTag, "w:r")) {
        // Must come before ReadRun: it settles the style the run's characters start from, and the
        // run callback relies on the paragraph having been reported.
        stack();
        result = ReadRun(index, run++, style, token.depth, on_run);
      } else {
        // Wrappers are skipped with their contents, so runs inside them get no number; only runs
        // directly in the paragraph are counted.
        result = tokenizer_.SkipElement(nullptr, nullptr);
      }
      if (result != kOk) break;
    }
    // Reports a paragraph in which no run was met; otherwise it has no effect.
    stack();
    return result;
  }

  // Gathers the run's direct properties first and stacks them after its end tag. The character
  // layers go from general to specific: document defaults, paragraph style, character style,
  // direct formatting.
  template <class OnRun>
  QRESULT ReadRun(uint32_t paragraph, uint32_t index, uint32_t paragraph_style, int32_t depth, OnRun on_run) {
    ChpRecord direct = {};
    ChpRecord mask = {};
    DXmlToken token;
    QRESULT result = kOk;
    while ((result = tokenizer_.NextToken(&token)) == kOk) {
      if (token.kind == xmlKindEndTag && token.depth <= depth) break;
      if (XmlTokenIs(&token, xmlKindStartTag, "w:rPr")) {
        result = ReadRunProperties(&tokenizer_, styles_, fonts_, &direct, &mask);
      } else if (token.kind == xmlKindStartTag) {
        result = tokenizer_.SkipElement(nullptr, nullptr);
      }
      if (result != kOk) return result;
    }
    ChpRecord chp = styles_->GetDefaultCharacter();
    styles_->GetStyleProperties(paragraph_style, nullptr, &chp);
    // Stays kNoStyle when the run names no character style, so the callback can tell that case
    // from style 0.
    uint32_t run_style = DXmlStylesPart::kNoStyle;
    if (ReadLE16(mask.bytes + kChpStyle) != 0) {
      run_style = ReadLE16(direct.bytes + kChpStyle);
      styles_->GetStyleProperties(run_style, nullptr, &chp);
    }
    MergeRunProperties(&chp, direct, mask);
    on_run(paragraph, index, run_style, chp);
    return result;
  }

  std::string text_;
  DXmlTokenizer tokenizer_;
  DXmlStylesPart* styles_;
  DXmlFontsPart* fonts_;
};

// Gives "-" when the style has no id to hand, the oracle's own mark for a missing value, so ids
// compare as plain strings.
std::string IdOf(const DXmlStylesPart& styles, uint32_t index) {
  const char* id = nullptr;
  styles.GetStyleId(index, &id);
  return id != nullptr ? id : "-";
}

// Asks the oracle about all packages at once, then takes each package in turn: its parts are
// loaded, the style list is checked, and the walk's callbacks compare records with the oracle's
// lines. Differences go to the tally and fail only at the end.
TEST(CorpusPropertiesTest, PropertiesAndStylesAgreeWithPythonDocx) {
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  auto rels = testsupport::OracleLines("rels", packages);
  auto props = testsupport::OracleLines("props", packages);
  auto style_lines = testsupport::OracleLines("styles", packages);
  ASSERT_FALSE(props.empty()) << "python-docx (tools/setup installs python3-docx) gave nothing";
  Tally tally;
  uint32_t packages_compared = 0;
  for (const auto& package : packages) {
    const Lines& expected = props[package.string()];
    const Lines& rel_lines = rels[package.string()];
    if (expected.empty() || rel_lines.empty()) continue;  // python-docx refuses it (.docm, broken)
    SCOPED_TRACE(package.string());
    const std::string main = rel_lines[0][1];
    std::string fonts_name, styles_name;
    testsupport::StyleAndFontParts(rel_lines, &styles_name, &fonts_name);
    std::string document, fonts_bytes, styles_bytes;
    if (!testsupport::ExtractPart(package, main, &document)) continue;
    // A missing font table or styles part leaves the bytes empty, which the steps below allow for.
    testsupport::ExtractPart(package, fonts_name, &fonts_bytes);
    testsupport::ExtractPart(package, styles_name, &styles_bytes);
    testsupport::PartStore fonts_store(fonts_bytes, "fonts");
    testsupport::PartStore styles_store(styles_bytes, "styles");
    DXmlFontsPart fonts;
    // The fonts are opened first because loading the styles takes them. The open has to succeed
    // even for an empty font table.
    ASSERT_EQ(fonts.Open(&fonts_store.session->context, nullptr, nullptr), kOk);
    DXmlStylesPart styles;
    QRESULT loaded = styles.Load(&styles_store.session->context, &fonts);
    // A failed load is accepted only for a package without styles.
    ASSERT_TRUE(loaded == kOk || styles_bytes.empty()) << loaded;
    ++packages_compared;
    // Without a styles part python-docx reads styles of its own template: nothing to compare.
    if (styles_bytes.empty()) continue;

    // The styles as python-docx lists them: ids in document order, default paragraph style.
    uint32_t index = 0;
    for (const auto& line : style_lines[package.string()]) {
      if (line[0] == "style") {
        // Checked both ways: the id must lead to its place in the list, and that place must give
        // back the id.
        tally.Check("style id", styles.FindStyleIndex(line[1].c_str()) == index && IdOf(styles, index) == line[1],
                    package.filename().string() + " " + line[1]);
        ++index;
      } else if (line[0] == "default" && line[1] != "-") {
        tally.Check("default style", IdOf(styles, styles.GetDefaultParagraphStyle()) == line[1],
                    package.filename().string() + " " + line[1]);
      }
    }
    // Skipped when the oracle listed no styles for the package.
    if (index != 0) tally.Check("style count", styles.GetStyleCount() == index, package.filename().string());

    // Both maps point into the oracle's lines instead of copying them, so those lines must stay
    // unchanged until the walk is over.
    std::map<uint32_t, const std::vector<std::string>*> paragraphs;
    std::map<std::pair<uint32_t, uint32_t>, const std::vector<std::string>*> runs;
    for (const auto& line : expected) {
      if (line[0] == "p") paragraphs[std::atoi(line[1].c_str())] = &line;
      if (line[0] == "r") runs[{std::atoi(line[1].c_str()), std::atoi(line[2].c_str())}] = &line;
    }
    // Written by on_paragraph and read by on_run, which works because a paragraph is reported
    // before its runs. A paragraph with no entry reads as false, and its runs are left uncompared.
    std::map<uint32_t, bool> same_style;
    auto where = [&](uint32_t p, int r) {
      return package.filename().string() + " p" + std::to_string(p) + (r >= 0 ? " r" + std::to_string(r) : "");
    };
    auto on_paragraph = [&](uint32_t i, uint32_t style, const PapRecord& pap) {
      auto found = paragraphs.find(i);
      tally.Check("paragraph count", found != paragraphs.end(), where(i, -1));
      if (found == paragraphs.end()) return;
      const std::vector<std::string>& v = *found->second;
      // python-docx gives an unknown or mistyped style id the default style, the reader style 0.
      same_style[i] = IdOf(styles, style) == v[3] || (v[3] == "-" && style == DXmlStylesPart::kNoStyle);
      // v[2] is the style id the paragraph gives and v[3] the one python-docx ended up with. Where
      // those two differ, python-docx replaced the id, and another style on our side is no
      // disagreement.
      tally.Check("paragraph style", same_style[i] || (v[2] != "-" && v[2] != v[3]), where(i, -1));
      // Under different styles the inherited values differ as well, which would count one cause
      // under many attributes.
      if (!same_style[i]) return;
      const uint8_t* b = pap.bytes;
      // Names outside the table are not compared, so the fallback -1 is not reached here.
      if (v[4] != "-" && v[4] != "?" && kAlignments.count(v[4])) {
        tally.Check("jc", b[kPapAlignment] == Code(kAlignments, v[4], -1), where(i, -1));
      }
      // "-" and "?" stand for values the oracle cannot offer for comparison; they are passed over,
      // not read as 0.
      auto number = [&](const std::string& name, const std::string& text, int32_t ours) {
        if (text != "-" && text != "?") tally.Check(name, std::atoi(text.c_str()) == ours, where(i, -1) + " " + text + " vs " + std::to_string(ours));
      };
      number("ind left", v[5], static_cast<int32_t>(ReadLE32(b + kPapLeftIndent)));
      number("ind right", v[6], static_cast<int32_t>(ReadLE32(b + kPapRightIndent)));
      number("ind first", v[7], static_cast<int32_t>(ReadLE32(b + kPapFirstLine)));
      number("space before", v[8], static_cast<int32_t>(ReadLE32(b + kPapSpaceBefore)));
      number("space after", v[9], static_cast<int32_t>(ReadLE32(b + kPapSpaceAfter)));
      int16_t line = ReadLE16S(b + kPapLineSpacing);
      if (v[10] != "-" && v[10] != "?") {
        // The sign of the stored spacing is part of the rule, not of the size, so only magnitudes
        // are compared: -240 agrees with "240". The sign is looked at under lineRule.
        tally.Check("line", std::atoi(v[10].c_str()) == (line < 0 ? -line : line),
                    where(i, -1) + " " + v[10] + " vs " + std::to_string(line));
      }
      if (v[11] != "-" && v[11] != "?") {
        bool exact = v[11] == "exact";
        bool multiple = !exact && v[11] != "atLeast";
        // A rule other than "exact" and "atLeast" needs the multiple flag at 1, and those two need
        // it not to be 1. "exact" also needs a spacing that is not positive: -240 passes, 240
        // fails.
        tally.Check("lineRule", (ReadLE16(b + kPapMultiple) == 1) == multiple && (exact ? line <= 0 : true),
                    where(i, -1) + " " + v[11]);
      }
      // Unlike the numbers, "-" is compared here, since having no stops is itself a result that
      // TabsOf can give.
      if (v[12] != "?") tally.Check("tabs", TabsOf(pap) == ExpectedTabs(v[12]), where(i, -1) + " " + v[12] + " vs " + TabsOf(pap));
    };
    auto on_run = [&](uint32_t p, uint32_t r, uint32_t run_style, const ChpRecord& chp) {
      auto found = runs.find({p, r});
      tally.Check("run count", found != runs.end(), where(p, static_cast<int>(r)));
      if (found == runs.end() || !same_style[p]) return;
      const std::vector<std::string>& v = *found->second;
      // v[3] is the character style the run gives, v[4] the one python-docx used. On a mismatch
      // the run's other values are not compared, and it counts as agreement if python-docx had
      // replaced the id. Matching styles add nothing to this tally.
      if (v[3] != "-" && IdOf(styles, run_style) != v[4]) {
        tally.Check("run style", v[3] != v[4], where(p, static_cast<int>(r)));
        return;
      }
      const std::string at = where(p, static_cast<int>(r));
      const uint8_t* b = chp.bytes;
      uint32_t flags = ReadLE16(b + kChpFlags);
      auto toggle = [&](const std::string& name, const std::string& text, uint32_t bit) {
        // Texts other than "0" and "1" carry no clear on or off and are passed over.
        if (text == "0" || text == "1") tally.Check(name, ((flags & bit) != 0) == (text == "1"), at);
      };
      toggle("b", v[5], kToggleBold);
      toggle("i", v[6], kToggleItalic);
      if (v[7] != "-" && v[7] != "?") tally.Check("u", ReadLE16(b + kChpUnderline) == Code(kUnderlines, v[7], 0), at + " " + v[7]);
      toggle("strike", v[8], kToggleStrike);
      toggle("caps", v[9], kToggleCaps);
      if (v[10] != "-" && v[10] != "?") tally.Check("sz", std::to_string(ReadLE16(b + kChpSize)) == v[10], at);
      if (v[11] != "-" && v[11] != "?" && v[11] != "theme") {
        VString name;
        fonts.GetFont(ReadLE16(b + kChpFontIndex), nullptr, &name);
        std::string ours = testsupport::DecodeXmlText(name.GetNarrow() != nullptr ? name.GetNarrow() : "");
        VString fallback;
        fonts.GetFont(fonts.GetDefaultIndex(), nullptr, &fallback);
        bool known = false;
        // A typeface missing from the font table cannot be named by an index, so the default font
        // is expected in its place. Names are decoded before comparing, so that "A&amp;B" in the
        // XML equals "A&B".
        for (uint32_t k = 0; k < fonts.GetFontCount(); ++k) {
          VString each;
          fonts.GetFont(k, nullptr, &each);
          if (testsupport::DecodeXmlText(each.GetNarrow()) == v[11]) known = true;
        }
        std::string wanted = known ? v[11] : testsupport::DecodeXmlText(fallback.GetNarrow());
        tally.Check("font", ours == wanted, at + " " + v[11] + " vs " + ours);
      }
      if (v[12] != "-" && v[12] != "?") {
        // "auto" is expected as 0, the same value as "000000"; "FF0000" is read as hexadecimal
        // 0xFF0000.
        uint32_t colour = v[12] == "auto" ? 0 : static_cast<uint32_t>(std::strtoul(v[12].c_str(), nullptr, 16));
        tally.Check("color", ReadLE32(b + kChpColour) == colour, at + " " + v[12]);
      }
      if (v[13] != "-" && v[13] != "?") {
        uint32_t highlight = ReadLE16(b + kChpHighlight);
        // The given bit is expected even for "none", whose index is 0: a highlight switched off
        // directly or by a style differs from one not mentioned.
        tally.Check("highlight", highlight == static_cast<uint32_t>(testsupport::HighlightIndex(v[13]) | kHighlightGiven),
                    at + " " + v[13]);
      }
    };
    PackageReader reader(document, &styles, &fonts);
    EXPECT_EQ(reader.Walk(on_paragraph, on_run), kOk);
    fonts_store.session->SetObjects({});
    styles_store.session->SetObjects({});
  }
  std::string summary;
  for (const auto& [attribute, count] : tally.compared) {
    // Looking up an attribute without differences adds it to differing with 0, which is why the
    // next loop passes over zero counts. With 2 of 500 differing, "b" is summed up as "b 498/500".
    summary += attribute + " " + std::to_string(count - tally.differing[attribute]) + "/" + std::to_string(count) + "; ";
  }
  RecordProperty("agreement", summary);
  std::cout << "[ agreement ] " << summary << "\n";
  for (const auto& [attribute, count] : tally.differing) {
    if (count == 0) continue;
    std::string examples;
    for (const auto& e : tally.examples[attribute]) examples += "\n    " + e;
    ADD_FAILURE() << attribute << ": " << count << " of " << tally.compared[attribute] << " differ" << examples;
  }
  // Lower bounds on the work done: without them the test would also pass if the oracle or the walk
  // yielded next to nothing to compare.
  EXPECT_GT(packages_compared, 40u);
  EXPECT_GT(tally.compared["b"], 500u);
  EXPECT_GT(tally.compared["font"], 3000u);
}

}  // namespace
}  // namespace word
