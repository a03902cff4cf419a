// Paragraph properties as the view asks them, through the main part's queries at each
// paragraph's start, against python-docx's effective values (its own walk of the style chains,
// the oracle CorpusPropertiesTest reads).  python-docx's paragraphs are the body's own, without
// table cells (ours at table level 0 are compared) or content controls (packages with them in
// their body are left out); runs pair off in paragraphs without wrappers when both read as
// many.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/PartFixture.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DLvc.h"

namespace word {
namespace {

const std::map<std::string, int> kAlignments = {{"left", 0}, {"center", 1}, {"right", 2}, {"both", 3}, {"distribute", 4}};

// Whether the paragraph at the offset holds runs in a wrapper: python-docx's runs are the
// paragraph's direct ones only, so its runs and ours pair off otherwise.
bool Wrapped(const std::string& document, uint32_t offset) {
  size_t close = document.find("</w:p>", offset);
  const std::string xml = document.substr(offset, close == std::string::npos ? std::string::npos : close - offset);
  for (const char* wrapper : {"<w:smartTag", "<w:hyperlink", "<w:fldSimple", "<w:ins", "<w:customXml", "<w:sdt"}) {
    if (xml.find(wrapper) != std::string::npos) return true;
  }
  return false;
}

TEST(CorpusQueriesTest, ParagraphQueriesAgreeWithPythonDocx) {
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  auto rels = testsupport::OracleLines("rels", packages);
  auto props = testsupport::OracleLines("props", packages);
  ASSERT_FALSE(props.empty()) << "python-docx (tools/setup installs python3-docx) gave nothing";
  std::map<std::string, uint32_t> compared;
  std::map<std::string, std::vector<std::string>> differing;
  uint32_t packages_compared = 0;
  for (const auto& package : packages) {
    const auto& expected = props[package.string()];
    const auto& rel_lines = rels[package.string()];
    if (expected.empty() || rel_lines.empty()) continue;  // python-docx refuses it
    SCOPED_TRACE(package.string());
    const std::string main = rel_lines[0][1];
    std::string fonts_name, styles_name;
    testsupport::StyleAndFontParts(rel_lines, &styles_name, &fonts_name);
    std::string document, fonts_bytes, styles_bytes;
    if (!testsupport::ExtractPart(package, main, &document)) continue;
    // Without a styles part python-docx reads styles of its own template.
    if (!testsupport::ExtractPart(package, styles_name, &styles_bytes) || styles_bytes.empty()) continue;
    testsupport::ExtractPart(package, fonts_name, &fonts_bytes);
    if (document.find("<w:sdt>") != std::string::npos || document.find("<w:sdt ") != std::string::npos) continue;
    std::vector<const std::vector<std::string>*> paragraphs;
    std::map<uint32_t, std::vector<const std::vector<std::string>*>> runs;
    for (const auto& line : expected) {
      if (line[0] == "p") paragraphs.push_back(&line);
      if (line[0] == "r") runs[std::atoi(line[1].c_str())].push_back(&line);
    }
    testsupport::StoryPart story(document, "w:body", 0, styles_bytes, "", fonts_bytes);
    if (story.result != kOk) continue;
    std::vector<testsupport::StoryPart::Entry> entries;
    for (const auto& entry : story.Entries()) {
      if (entry.element.level == 0 && (entry.element.flags & kLvcRowEnd) == 0) entries.push_back(entry);
    }
    if (entries.size() != paragraphs.size()) continue;  // a body python-docx reads otherwise
    ++packages_compared;
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::vector<std::string>& v = *paragraphs[i];
      if (v[2] != "-" && v[2] != v[3]) continue;  // an unknown style python-docx replaces
      PapRecord pap{};
      ASSERT_EQ(story.part.GetParagraphProperties(entries[i].start, &pap), kOk);
      const std::string at = package.filename().string() + " p" + std::to_string(i);
      auto check = [&](const std::string& name, bool same, const std::string& detail) {
        ++compared[name];
        if (same) return;
        auto& cases = differing[name];
        cases.push_back(cases.size() < 6 ? at + " " + detail : "");
      };
      const uint8_t* b = pap.bytes;
      if (kAlignments.count(v[4])) {
        check("jc", b[kPapAlignment] == kAlignments.at(v[4]), v[4] + " vs " + std::to_string(b[kPapAlignment]));
      }
      auto number = [&](const std::string& name, const std::string& text, int32_t ours) {
        if (text != "-" && text != "?") check(name, std::atoi(text.c_str()) == ours, text + " vs " + std::to_string(ours));
      };
      number("ind left", v[5], static_cast<int32_t>(ReadLE32(b + kPapLeftIndent)));
      number("ind right", v[6], static_cast<int32_t>(ReadLE32(b + kPapRightIndent)));
      number("ind first", v[7], static_cast<int32_t>(ReadLE32(b + kPapFirstLine)));
      number("space before", v[8], static_cast<int32_t>(ReadLE32(b + kPapSpaceBefore)));
      number("space after", v[9], static_cast<int32_t>(ReadLE32(b + kPapSpaceAfter)));
      int16_t line = ReadLE16S(b + kPapLineSpacing);
      number("line", v[10], line < 0 ? -line : line);

      // The runs as the queries cut them, up to the paragraph mark; compared in order when
      // python-docx reads as many (links, fields and wrappers cut ours or hide theirs; a run
      // without text is one of theirs and none of ours).
      std::vector<ChpRecord> ours;
      for (uint32_t position = entries[i].start; position + 1 < entries[i].end;) {
        uint32_t start = 0, end = 0;
        ChpRecord chp{};
        if (story.part.GetRunProperties(position, nullptr, &start, &end, &chp) != kOk || end <= position) break;
        ours.push_back(chp);
        position = end;
      }
      const auto& theirs = runs[static_cast<uint32_t>(i)];
      if (ours.size() != theirs.size() || Wrapped(document, entries[i].offset)) continue;
      for (size_t r = 0; r < ours.size(); ++r) {
        const std::vector<std::string>& w = *theirs[r];
        if (w[3] != "-" && w[3] != w[4]) continue;  // an unknown character style
        const uint8_t* c = ours[r].bytes;
        const std::string run_at = " r" + std::to_string(r);
        uint32_t flags = ReadLE16(c + kChpFlags);
        auto toggle = [&](const std::string& name, const std::string& text, uint32_t bit) {
          if (text == "0" || text == "1") check(name, ((flags & bit) != 0) == (text == "1"), run_at);
        };
        toggle("b", w[5], kToggleBold);
        toggle("i", w[6], kToggleItalic);
        if (w[7] == "none") check("u", ReadLE16(c + kChpUnderline) == 0, run_at);
        if (w[7] == "single") check("u", ReadLE16(c + kChpUnderline) == 1, run_at);
        toggle("strike", w[8], kToggleStrike);
        if (w[10] != "-" && w[10] != "?") check("sz", std::to_string(ReadLE16(c + kChpSize)) == w[10], run_at + " " + w[10]);
        if (w[12] != "-" && w[12] != "?") {
          uint32_t colour = w[12] == "auto" ? 0 : static_cast<uint32_t>(std::strtoul(w[12].c_str(), nullptr, 16));
          check("color", ReadLE32(c + kChpColour) == colour, run_at + " " + w[12]);
        }
      }
    }
  }
  std::string summary;
  for (const auto& [name, count] : compared) {
    const size_t wrong = differing.count(name) ? differing.at(name).size() : 0;
    summary += name + " " + std::to_string(count - wrong) + "/" + std::to_string(count) + "; ";
  }
  std::cout << "[ agreement ] " << packages_compared << " packages; " << summary << "\n";
  for (const auto& [name, cases] : differing) {
    std::string examples;
    for (const auto& e : cases) if (!e.empty()) examples += "\n    " + e;
    ADD_FAILURE() << name << ": " << cases.size() << " of " << compared[name] << " differ" << examples;
  }
  EXPECT_GT(packages_compared, 60u);
  EXPECT_GT(compared["sz"], 3000u);
  EXPECT_GT(compared["jc"], 800u);
}

}  // namespace
}  // namespace word
