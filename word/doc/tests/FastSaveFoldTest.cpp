// Fast-saved documents opened through IModel::Load: the modifiers their pieces carry (a Prc
// entry of the CLX, or one sprm in the prm word itself) end up in the property pages, the
// pieces carry none afterwards, pieces that shared bytes have bytes of their own, and the text
// stays what the file's own pieces give.  LibreOffice's reading of the same files is compared in
// PropertiesTest (data/doc_properties.txt, data/prm0_properties.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"
#include "word/doc/DFib.h"
#include "word/doc/DFastSaveFold.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPropertyRecords.h"
#include "word/doc/DSprm.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/doc/tests/TextOracles.h"
#include "word/model/DCharFormat.h"
#include "word/model/PropertyConversion.h"

namespace word {
namespace {

using doctest::LoadedModel;

// Every piece without a modifier, no two pieces over the same bytes, the CLX holding only its
// piece table (its length in the FIB), and the text the file's own pieces give.
void ExpectFolded(LoadedModel* loaded) {
  DWordModel* m = loaded->model.get();
  DPieceTable* pieces = m->GetPieceTable();
  ASSERT_NE(nullptr, pieces);
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (uint32_t i = 0; i < pieces->GetCount(); ++i) {
    uint32_t fc_start = 0, fc_end = 0;
    DPcd pcd{};
    ASSERT_EQ(kOk, pieces->ReadPiece(i, nullptr, nullptr, &fc_start, &fc_end, &pcd));
    EXPECT_EQ(0, pcd.prm) << "piece " << i;
    if (fc_end > fc_start) ranges.emplace_back(fc_start, fc_end);
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "pieces share bytes at " << ranges[i].first;
  }
  DStream* table = m->GetTableStream();
  const uint32_t fc = m->GetFib()->GetFc(kClxKind);
  uint8_t head[5] = {};
  uint32_t read = 0;
  ASSERT_EQ(kOk, table->Seek(static_cast<int32_t>(fc), 0));
  ASSERT_EQ(kOk, table->Read(5, head, &read));
  ASSERT_EQ(5u, read);
  EXPECT_EQ(2, head[0]);
  const uint32_t plc = head[1] | head[2] << 8 | head[3] << 16 | static_cast<uint32_t>(head[4]) << 24;
  EXPECT_EQ(5 + plc, m->GetFib()->GetLcb(kClxKind));
  EXPECT_EQ(12 * pieces->GetCount() + 4, plc);
  std::u16string text;
  ASSERT_EQ(kOk, loaded->StoryText(0, &text));
  EXPECT_EQ(loaded->PieceText(0), text);
}

TEST(FastSaveFoldTest, FastSavedCorpusFilesOpenWithTheirModifiersInThePages) {
  // Both are fast-saved (fComplex): o_kurs.doc with 79 pieces naming Prc entries, ob_is.doc
  // with 33, each with a last piece over the bytes of an earlier one.
  for (const char* name : {"o_kurs.doc", "ob_is.doc"}) {
    SCOPED_TRACE(name);
    if (!std::filesystem::exists(doctest::CorpusDocument(name))) GTEST_SKIP() << "no corpus";
    LoadedModel loaded(doctest::CorpusDocument(name));
    ASSERT_EQ(kOk, loaded.result);
    ExpectFolded(&loaded);
  }
}

// A folded document saved and opened again: its pages carry what the pieces carried (nothing
// is folded twice: the pieces have no modifiers left), every run and paragraph reads as it did,
// and antiword reads the saved file.
TEST(FastSaveFoldTest, AFoldedDocumentSavedAndOpenedAgainReadsAsItDid) {
  const auto source = doctest::CorpusDocument("ob_is.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  testsupport::TempFolder out("docfoldsave");
  const auto saved = out.path() / "saved.doc";
  const std::u16string typed = u"Quillwort ";
  std::vector<std::vector<uint8_t>> runs, paragraphs;
  std::u16string before;
  {
    LoadedModel loaded(source);
    ASSERT_EQ(kOk, loaded.result);
    ASSERT_EQ(kOk, loaded.StoryText(0, &before));
    for (uint32_t cp = 0; cp < before.size(); cp += 7) {
      ChpRecord chp;
      PapRecord pap;
      ASSERT_EQ(kOk, loaded.model->GetRunAt(0, cp, nullptr, nullptr, &chp));
      ASSERT_EQ(kOk, loaded.model->GetParagraphAt(0, cp, nullptr, nullptr, &pap));
      runs.emplace_back(chp.bytes, chp.bytes + sizeof(chp.bytes));
      paragraphs.emplace_back(pap.bytes, pap.bytes + sizeof(pap.bytes));
    }
    // An edit, so that the save writes the session copies.
    ASSERT_EQ(kOk, doctest::TypeThroughModel(loaded.model.get(), 0, typed));
    VFile target;
    ASSERT_EQ(kOk, target.SetPath(OleWidePath(saved.string()).c_str()));
    ASSERT_EQ(kOk, loaded.model->SaveAs(&target, 0));
  }
  LoadedModel reopened(saved);
  ASSERT_EQ(kOk, reopened.result);
  ExpectFolded(&reopened);
  std::u16string after;
  ASSERT_EQ(kOk, reopened.StoryText(0, &after));
  ASSERT_EQ(typed + before, after);
  const uint32_t shift = static_cast<uint32_t>(typed.size());
  for (uint32_t k = 0, cp = 0; cp < before.size(); ++k, cp += 7) {
    ChpRecord chp;
    PapRecord pap;
    ASSERT_EQ(kOk, reopened.model->GetRunAt(0, cp + shift, nullptr, nullptr, &chp));
    ASSERT_EQ(kOk, reopened.model->GetParagraphAt(0, cp + shift, nullptr, nullptr, &pap));
    EXPECT_EQ(runs[k], std::vector<uint8_t>(chp.bytes, chp.bytes + sizeof(chp.bytes))) << cp;
    if (cp >= before.find(u'\r')) {
      // The first paragraph took the typed text; the others are as they were.
      EXPECT_EQ(paragraphs[k], std::vector<uint8_t>(pap.bytes, pap.bytes + sizeof(pap.bytes))) << cp;
    }
  }
  const std::string words =
      doctest::oracles::RunTool("antiword -w 0 " + doctest::oracles::Quote(saved.string()) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, words.find("Quillwort"));
}

// The attribute a case names, at a character or (alignment) at its paragraph.
std::string ValueAt(IModel* model, const std::string& attribute, uint32_t cp) {
  if (attribute == "alignment") {
    PapRecord pap;
    if (model->GetParagraphAt(0, cp, nullptr, nullptr, &pap) != kOk) return "error";
    return std::to_string(pap.bytes[kPapAlignment]);
  }
  ChpRecord chp;
  if (model->GetRunAt(0, cp, nullptr, nullptr, &chp) != kOk) return "error";
  DCharFormat f;
  ChpToCharacterFormat(chp, &f, false);
  uint32_t highlight = kNoHighlight;
  f.GetShading(&highlight, nullptr, nullptr, nullptr);
  if (attribute == "bold") return std::to_string(f.bold_ != 0);
  if (attribute == "italic") return std::to_string(f.italic_ != 0);
  if (attribute == "underline") return std::to_string(f.underline_);
  if (attribute == "strike") return std::to_string(f.strike_ != 0);
  if (attribute == "caps") return std::to_string(f.all_caps_ != 0);
  if (attribute == "small caps") return std::to_string(f.small_caps_ != 0);
  if (attribute == "colour") return std::to_string(f.colour_);
  if (attribute == "highlight") return std::to_string(highlight);
  return "unknown";
}

// What each case's sprm and operand give: bold, italic, strike, caps and small caps on,
// single underline (1), Word colour 6 (red, 0xFF0000 as red, green, blue), highlight 7
// (yellow), alignment 1 and 2 (centred, right).
std::string Expected(const std::string& attribute, const std::string& operand) {
  if (attribute == "colour") return std::to_string(0xFF0000);
  if (attribute == "highlight") return std::to_string(0xFFFF00);
  return operand;
}

TEST(FastSaveFoldTest, OneSprmModifiersShowOnTheirPiecesAndNowhereElse) {
  const std::vector<doctest::PatchedDocument> documents =
      doctest::ReadPatchedDocuments("prm0_properties.txt");
  ASSERT_FALSE(documents.empty());
  testsupport::TempFolder folder("docprm0fold");
  for (const doctest::PatchedDocument& d : documents) {
    SCOPED_TRACE(d.name);
    const auto path = doctest::WritePatchedCopy(d, folder.path());
    if (path.empty()) GTEST_SKIP() << "no corpus";
    LoadedModel patched(path);
    LoadedModel plain(doctest::CorpusDocument(d.base.c_str()));
    ASSERT_EQ(kOk, patched.result);
    ASSERT_EQ(kOk, plain.result);
    ExpectFolded(&patched);
    std::u16string text;
    ASSERT_EQ(kOk, patched.StoryText(0, &text));
    ASSERT_FALSE(d.pieces.empty());
    for (const std::vector<std::string>& c : d.pieces) {
      ASSERT_EQ(4u, c.size());
      const uint32_t index = static_cast<uint32_t>(std::stoul(c[0]));
      const std::string& operand = c[2];
      const std::string& attribute = c[3];
      SCOPED_TRACE("piece " + c[0] + " isprm " + c[1] + " " + attribute);
      uint32_t cp_start = 0, cp_end = 0;
      ASSERT_EQ(kOk, patched.model->GetPieceTable()->ReadPiece(index, &cp_start, &cp_end, nullptr,
                                                               nullptr, nullptr));
      ASSERT_LT(cp_start, cp_end);
      uint32_t checked = 0;
      for (uint32_t cp = cp_start; cp < cp_end; ++cp) {
        const bool mark = text[cp] == 13;
        if (attribute == "none") {
          // An isprm the model does not apply changes nothing.
          for (const char* a : {"bold", "italic", "underline", "colour", "alignment"}) {
            EXPECT_EQ(ValueAt(plain.model.get(), a, cp), ValueAt(patched.model.get(), a, cp)) << a;
          }
          ++checked;
        } else if (attribute == "alignment" ? mark : text[cp] >= 32) {
          EXPECT_EQ(Expected(attribute, operand), ValueAt(patched.model.get(), attribute, cp))
              << "cp " << cp;
          EXPECT_NE(ValueAt(plain.model.get(), attribute, cp),
                    ValueAt(patched.model.get(), attribute, cp)) << "cp " << cp;
          ++checked;
        }
      }
      EXPECT_GT(checked, 0u);
      // The character before the piece keeps what it had.
      if (attribute != "alignment" && cp_start > 0) {
        EXPECT_EQ(ValueAt(plain.model.get(), attribute, cp_start - 1),
                  ValueAt(patched.model.get(), attribute, cp_start - 1));
      }
    }
  }
}

// The CLX of a file as stored: the grpprl of each Prc entry, the pieces' cps and prms, and
// where in the table stream each prm lies.
struct StoredClx {
  std::string table_name;
  std::vector<std::vector<uint8_t>> entries;
  std::vector<uint32_t> cps;
  std::vector<uint16_t> prms;
  std::vector<size_t> prm_offsets;
};

StoredClx ReadStoredClx(const std::filesystem::path& path) {
  StoredClx clx;
  const std::vector<uint8_t> word = doctest::ReadFileStream(path, "WordDocument");
  if (word.size() < 154 + 8 * 34) return clx;
  clx.table_name = (ReadLE16(&word[10]) & 0x0200) != 0 ? "1Table" : "0Table";
  const std::vector<uint8_t> table = doctest::ReadFileStream(path, clx.table_name.c_str());
  size_t at = ReadLE32(&word[154 + 8 * kClxKind]);
  while (at + 3 <= table.size() && table[at] == 1) {
    const size_t length = ReadLE16(&table[at + 1]);
    if (at + 3 + length > table.size()) return {};
    clx.entries.emplace_back(table.begin() + at + 3, table.begin() + at + 3 + length);
    at += 3 + length;
  }
  if (at + 5 > table.size() || table[at] != 2) return {};
  const size_t n = (ReadLE32(&table[at + 1]) - 4) / 12;
  const size_t plc = at + 5;
  if (plc + 4 + 12 * n > table.size()) return {};
  for (size_t i = 0; i <= n; ++i) clx.cps.push_back(ReadLE32(&table[plc + 4 * i]));
  for (size_t i = 0; i < n; ++i) {
    clx.prm_offsets.push_back(plc + 4 * (n + 1) + 8 * i + 6);
    clx.prms.push_back(ReadLE16(&table[clx.prm_offsets.back()]));
  }
  return clx;
}

// A fast-saved document with eleven Prc entries and 143 pieces naming each of them thirteen
// times (data/fastsave_modifiers.doc, made by make_fastsave_fixture.py): every character takes
// the character sprms of its own piece's entry and every paragraph mark the paragraph sprms,
// over what the same file without modifiers gives; folding splits property pages, which moves
// the CLX behind the bin tables while the entries are read.
TEST(FastSaveFoldTest, EveryPieceTakesTheModifiersOfItsOwnEntry) {
  const std::filesystem::path fixture = doctest::FixturePath("fastsave_modifiers.doc");
  const StoredClx clx = ReadStoredClx(fixture);
  ASSERT_GE(clx.entries.size(), 8u);
  std::vector<int> named(clx.entries.size(), 0);
  for (uint16_t prm : clx.prms) {
    ASSERT_EQ(1, prm & 1);
    ASSERT_LT(prm >> 1, clx.entries.size());
    ++named[prm >> 1];
  }
  for (size_t i = 0; i < named.size(); ++i) EXPECT_GT(named[i], 0) << "entry " << i;
  testsupport::TempFolder folder("docfoldentries");
  const auto plain_path = folder.path() / "plain.doc";
  ASSERT_EQ(kOk, doctest::WriteCopyWithStream(fixture, plain_path, clx.table_name.c_str(),
                                              [&](std::vector<uint8_t>* table) {
                                                for (size_t at : clx.prm_offsets) {
                                                  (*table)[at] = (*table)[at + 1] = 0;
                                                }
                                              }));
  LoadedModel folded(fixture);
  LoadedModel plain(plain_path);
  ASSERT_EQ(kOk, folded.result);
  ASSERT_EQ(kOk, plain.result);
  ExpectFolded(&folded);
  std::u16string text, plain_text;
  ASSERT_EQ(kOk, folded.StoryText(0, &text));
  ASSERT_EQ(kOk, plain.StoryText(0, &plain_text));
  ASSERT_EQ(plain_text, text);
  ISprmInfoProvider* provider = plain.model->GetSprmInfoProvider();
  for (size_t k = 0; k < clx.prms.size(); ++k) {
    const std::vector<uint8_t>& entry = clx.entries[clx.prms[k] >> 1];
    SCOPED_TRACE("piece " + std::to_string(k) + " entry " + std::to_string(clx.prms[k] >> 1));
    for (uint32_t cp = clx.cps[k]; cp < clx.cps[k + 1] && cp < text.size(); ++cp) {
      ChpRecord chp, expected_chp;
      ASSERT_EQ(kOk, plain.model->GetRunAt(0, cp, nullptr, nullptr, &expected_chp));
      ASSERT_EQ(kOk, ApplyGrpprl(provider, entry.data(), static_cast<uint32_t>(entry.size()),
                                 nullptr, &expected_chp, nullptr));
      ASSERT_EQ(kOk, folded.model->GetRunAt(0, cp, nullptr, nullptr, &chp));
      ASSERT_EQ(0, std::memcmp(expected_chp.bytes, chp.bytes, sizeof chp.bytes)) << "cp " << cp;
      if (text[cp] != 13) continue;
      PapRecord pap, expected_pap;
      ASSERT_EQ(kOk, plain.model->GetParagraphAt(0, cp, nullptr, nullptr, &expected_pap));
      ASSERT_EQ(kOk, ApplyGrpprl(provider, entry.data(), static_cast<uint32_t>(entry.size()),
                                 &expected_pap, nullptr, nullptr));
      ASSERT_EQ(kOk, folded.model->GetParagraphAt(0, cp, nullptr, nullptr, &pap));
      ASSERT_EQ(0, std::memcmp(expected_pap.bytes, pap.bytes, sizeof pap.bytes)) << "cp " << cp;
    }
  }
}

// The same document edited as a user edits (a word typed at the start, one in the middle, a
// character deleted near the end), saved into its own file and opened again: the model reads
// the edited text with every character's properties as before the save, antiword and
// LibreOffice read the edits.
TEST(FastSaveFoldTest, AnEditedFastSavedDocumentSavesWhole) {
  testsupport::TempFolder folder("docfoldedit");
  const auto path = folder.path() / "fastsave.doc";
  std::filesystem::copy_file(doctest::FixturePath("fastsave_modifiers.doc"), path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::u16string edited;
  std::vector<std::vector<uint8_t>> runs;
  {
    LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    IModel* model = loaded.model.get();
    std::u16string before;
    ASSERT_EQ(kOk, loaded.StoryText(0, &before));
    ASSERT_EQ(kOk, edittest::Select(model, 0, {{0, 0}}));
    ASSERT_EQ(kOk, edittest::Type(model, u"Quillwort "));
    // In the middle, inside a bold piece (entry 0), where the typed word shows in every reader.
    const StoredClx clx = ReadStoredClx(path);
    uint32_t middle = 0;
    for (size_t k = 0; k < clx.prms.size() && middle == 0; ++k) {
      if (clx.cps[k] >= before.size() / 2 && clx.prms[k] >> 1 == 0) middle = clx.cps[k] + 2;
    }
    ASSERT_NE(0u, middle);
    ASSERT_EQ(kOk, edittest::Select(model, 0, {{middle, middle}}));
    ASSERT_EQ(kOk, edittest::Type(model, u"Penwickia "));
    const uint32_t late = static_cast<uint32_t>(before.size());
    ASSERT_EQ(kOk, edittest::Select(model, 0, {{late, late}}));
    ASSERT_EQ(kOk, edittest::Type(model, u""));
    ASSERT_EQ(kOk, loaded.StoryText(0, &edited));
    ASSERT_EQ(before.size() + 19, edited.size());
    for (uint32_t cp = 0; cp < edited.size(); ++cp) {
      ChpRecord chp;
      ASSERT_EQ(kOk, model->GetRunAt(0, cp, nullptr, nullptr, &chp));
      runs.emplace_back(chp.bytes, chp.bytes + sizeof chp.bytes);
    }
    ASSERT_EQ(kOk, model->Save(0, 0));
  }
  LoadedModel reopened(path);
  ASSERT_EQ(kOk, reopened.result);
  ExpectFolded(&reopened);
  std::u16string text;
  ASSERT_EQ(kOk, reopened.StoryText(0, &text));
  ASSERT_EQ(edited, text);
  for (uint32_t cp = 0; cp < text.size(); ++cp) {
    ChpRecord chp;
    ASSERT_EQ(kOk, reopened.model->GetRunAt(0, cp, nullptr, nullptr, &chp));
    ASSERT_EQ(runs[cp], std::vector<uint8_t>(chp.bytes, chp.bytes + sizeof chp.bytes)) << cp;
  }
  const std::string words = doctest::oracles::RunTool(
      "antiword -w 0 " + doctest::oracles::Quote(path.string()) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, words.find("Quillwort Paragraph 1")) << words.substr(0, 300);
  EXPECT_NE(std::string::npos, words.find("Penwickia")) << words.substr(0, 300);
  if (!doctest::oracles::Have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  doctest::ConvertSavedFiles({path}, folder.path(), {"txt:Text"});
  const std::string office = doctest::oracles::RunTool(
      "cat " + doctest::oracles::Quote((folder.path() / "saved0.txt").string()));
  EXPECT_NE(std::string::npos, office.find("Quillwort Paragraph 1")) << office.substr(0, 300);
  EXPECT_NE(std::string::npos, office.find("Penwickia")) << office.substr(0, 300);
}

TEST(FastSaveFoldTest, EveryKnownSingleSprmTakesAOneByteOperand) {
  // The indexes the model applies and what they name; all others name nothing.
  const struct {
    uint32_t isprm;
    uint16_t sprm;
  } kCases[] = {{4, 0x2602}, {5, 0x2461}, {12, 0x260A}, {24, 0x2416}, {85, 0x0835},
                {94, 0x2A3E}, {98, 0x2A42}, {104, 0x2A48}, {119, 0x2E00}, {120, 0x2640}};
  for (const auto& c : kCases) EXPECT_EQ(c.sprm, GetSinglePropertySprm(c.isprm)) << c.isprm;
  for (uint32_t isprm = 0; isprm < 128; ++isprm) {
    const uint16_t sprm = GetSinglePropertySprm(isprm);
    if (sprm == 0) continue;
    const DSprmParts parts = SplitSprmOpcode(sprm);
    EXPECT_TRUE(parts.sgc == 1 || parts.sgc == 2 || parts.sgc == 3) << isprm;
    const uint8_t operand[1] = {1};
    EXPECT_EQ(1u, GetSprmOperandLength(sprm, operand, parts.fixed, 1)) << isprm;
  }
  for (uint32_t isprm : {0u, 1u, 2u, 3u, 13u, 15u, 65u, 121u, 127u}) {
    EXPECT_EQ(0, GetSinglePropertySprm(isprm)) << isprm;
  }
}

}  // namespace
}  // namespace word
