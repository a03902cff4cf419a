// The number texts of the list paragraphs of corpus documents against LibreOffice's text
// export of the same documents (data/list_numbers_lo.txt, made by tests/list_numbers_oracle.py).
// A paragraph's list and level come from its own modifiers or its style's; its number counts
// the paragraphs of its list override at its level since the last one at a shallower level.
// Levels whose text names other levels' numbers, and levels without a number (bullets), are not
// compared: the number text of a level takes one number for all its placeholders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/doc/DListFormat.h"
#include "word/doc/DListTables.h"
#include "word/doc/DPx.h"
#include "word/doc/DSprm.h"
#include "word/doc/DStyleSheet.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/FileHelpers.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/model/IModel.h"

namespace word {
namespace {

constexpr uint16_t kSprmPIlfo = 0x460B;
constexpr uint16_t kSprmPIlvl = 0x260A;

struct ListRef {
  int32_t ilfo = -1;  // -1: not given
  int32_t ilvl = -1;
};

// The list and level a grpprl gives.
void FindList(const uint8_t* grpprl, uint32_t length, ListRef* ref) {
  uint32_t at = 0;
  while (length >= 2 && at + 2 <= length) {
    const uint16_t opcode = static_cast<uint16_t>(grpprl[at] | grpprl[at + 1] << 8);
    const DSprmParts parts = SplitSprmOpcode(opcode);
    const uint32_t available = length - at - 2;
    const uint32_t size = GetSprmOperandLength(opcode, grpprl + at + 2, parts.fixed, available);
    if (size > available) return;
    if (opcode == kSprmPIlfo && size >= 2 && ref->ilfo < 0) {
      ref->ilfo = static_cast<int16_t>(grpprl[at + 2] | grpprl[at + 3] << 8);
    }
    if (opcode == kSprmPIlvl && size >= 1 && ref->ilvl < 0) ref->ilvl = grpprl[at + 2];
    at += 2 + size;
  }
}

struct Outcome {
  int agree = 0;
  int differ = 0;
  int skipped = 0;
};

std::map<std::string, std::vector<std::u16string>> LibreOfficeLines() {
  std::map<std::string, std::vector<std::u16string>> files;
  std::istringstream in(doctest::ReadFileBytes(doctest::FixturePath("list_numbers_lo.txt")));
  std::vector<std::u16string>* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("= ", 0) == 0) {
      current = &files[line.substr(2)];
      continue;
    }
    if (current == nullptr) continue;
    VString text;
    text.SetNarrow(line.data(), static_cast<uint32_t>(line.size()), kVStringUtf8);
    std::u16string wide;
    for (uint32_t i = 0; i < text.GetLength(); ++i) wide += static_cast<char16_t>(text.GetCharAt(i));
    current->push_back(wide);
  }
  return files;
}

// A paragraph's text as shown: field instructions and marks, and objects, left out.
std::u16string Shown(const std::u16string& text) {
  std::u16string out;
  std::vector<bool> in_instruction;
  for (char16_t c : text) {
    if (c == 0x13) {
      in_instruction.push_back(true);
    } else if (c == 0x14) {
      if (!in_instruction.empty()) in_instruction.back() = false;
    } else if (c == 0x15) {
      if (!in_instruction.empty()) in_instruction.pop_back();
    } else if (c >= 32 || c == 9) {
      if (in_instruction.empty() || !in_instruction.back()) out += c;
    }
  }
  return out;
}

std::u16string Trim(const std::u16string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == u' ' || text[a] == u'\t' || text[a] == 0xA0)) ++a;
  while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t' || text[b - 1] == 0xA0)) --b;
  return text.substr(a, b - a);
}

Outcome CompareDocument(const std::string& name, const std::vector<std::u16string>& lines) {
  Outcome outcome;
  doctest::Session session;
  if (doctest::OpenDocument(&session, doctest::CorpusDocument(name.c_str())) != kOk) return outcome;
  doctest::LoadedText loaded;
  doctest::Load(&session, &loaded);
  if (loaded.result != kOk) return outcome;
  DFib* fib = session.model->GetFib();
  std::u16string text;
  if (doctest::ReadRange(&loaded, 0, fib->GetMainTextLength(), &text) != kOk) return outcome;
  DDataObjectContext context = doctest::TableContext(&session);
  DListenerRegistry* registry = session.binding.GetListenerRegistry();
  registry->Add(kStoreChannel, fib);
  DLst lst;
  DLvl lvl;
  DLfo lfo;
  lvl.Bind(&lst, &lfo);
  DStsh styles;
  DPapx papx;
  const bool ready = lst.Load(&context) == kOk && lvl.Load(&context) == kOk &&
                     lfo.Load(&context) == kOk && styles.Load(context) == kOk &&
                     papx.Init(context, session.model->GetWordDocumentStream(),
                               session.model->GetDataStream()) == kOk;
  DListManagerWord manager;
  manager.Init(&lfo, &lst, &lvl, 0, nullptr);
  std::map<uint32_t, std::unique_ptr<DListFormatWord, void (*)(DListFormatWord*)>> formats;
  std::map<uint32_t, std::vector<uint32_t>> counters;  // per override, per level
  static uint8_t buffer[0x10000];
  size_t cursor = 0;
  uint32_t start = 0;
  for (uint32_t cp = 0; ready && cp < text.size(); ++cp) {
    if (text[cp] != 13 && text[cp] != 7) continue;
    const std::u16string paragraph = Trim(Shown(text.substr(start, cp - start)));
    start = cp + 1;
    uint32_t fc = 0, pn = 0, length = 0;
    if (loaded.pieces.CpToFc(cp, &fc) != kOk) continue;
    if (papx.ReadPropertiesAt(fc, &pn, &length, buffer) != kOk || length < 2) continue;
    ListRef ref;
    FindList(buffer + 2, length - 2, &ref);
    uint16_t chain[kMaximumStyleBases + 1];
    uint32_t chain_length = 0;
    if (ref.ilfo < 0 || ref.ilvl < 0) {
      styles.GetBaseChain(buffer[0] | buffer[1] << 8, chain, &chain_length);
    }
    for (uint32_t i = 0; i < chain_length; ++i) {
      uint32_t style_length = 0;
      if (styles.ReadStyle(chain[i], &style_length, buffer, nullptr, nullptr, nullptr, nullptr) != kOk ||
          style_length < 2) {
        continue;
      }
      FindList(buffer + 2, style_length - 2, &ref);
    }
    if (ref.ilfo <= 0 || static_cast<uint32_t>(ref.ilfo) > lfo.GetCount()) continue;
    const uint32_t ilfo = static_cast<uint32_t>(ref.ilfo);
    const uint32_t level = ref.ilvl < 0 ? 0 : static_cast<uint32_t>(ref.ilvl) > 8 ? 8 : ref.ilvl;
    auto found = formats.find(ilfo);
    if (found == formats.end()) {
      DListFormatWord* format = manager.CreateListFormat();
      if (manager.LoadListFormat(format, ilfo) != kOk) {
        format->Release();
        continue;
      }
      found = formats.emplace(ilfo, std::unique_ptr<DListFormatWord, void (*)(DListFormatWord*)>(
                                        format, [](DListFormatWord* f) { f->Release(); })).first;
      counters[ilfo].assign(9, 0);
    }
    std::vector<uint32_t>& count = counters[ilfo];
    ++count[level];
    for (uint32_t l = level + 1; l < 9; ++l) count[l] = 0;
    DListFormatWord* format = found->second.get();
    const DLevelRecord& record = format->GetLevel(level)->record;
    bool own_only = record.nfc != kNfcBullet && record.nfc != 0xFF;
    bool placeholder = false;
    for (char16_t c : record.text) {
      if (c <= 8 && c != level) own_only = false;
      if (c == level) placeholder = true;
    }
    own_only = own_only && placeholder;
    if (!own_only || paragraph.empty()) {
      ++outcome.skipped;
      continue;
    }
    VString number;
    format->GetNumberText(level, count[level], &number);
    std::u16string wide;
    for (uint32_t i = 0; i < number.GetLength(); ++i) wide += static_cast<char16_t>(number.GetCharAt(i));
    // The paragraph's line: the number, the follow character and the paragraph's first words.
    const std::u16string head = paragraph.substr(0, 10);
    bool agreed = false;
    for (size_t l = cursor; l < lines.size(); ++l) {
      const std::u16string& line = lines[l];
      if (line.rfind(wide, 0) != 0) continue;
      if (Trim(line.substr(wide.size())).rfind(Trim(head), 0) != 0) continue;
      agreed = true;
      cursor = l + 1;
      break;
    }
    if (!agreed && std::getenv("QRN_LIST_DEBUG") != nullptr && outcome.differ < 4) {
      std::string n8, p8, l8;
      for (char16_t c : wide) n8 += c < 128 ? static_cast<char>(c) : '?';
      for (char16_t c : head) p8 += c < 128 ? static_cast<char>(c) : '?';
      for (size_t l = cursor; l < lines.size() && l < cursor + 2; ++l) {
        for (char16_t c : lines[l]) l8 += c < 128 ? static_cast<char>(c) : '?';
        l8 += " | ";
      }
      std::printf("  %s ilfo %u level %u n %u: [%s] [%s] lines: %s\n", name.c_str(), ilfo, level,
                  count[level], n8.c_str(), p8.c_str(), l8.c_str());
    }
    ++(agreed ? outcome.agree : outcome.differ);
  }
  registry->Remove(kStoreChannel, fib);
  return outcome;
}

TEST(ListNumbersTest, CorpusListParagraphsNumberAsLibreOfficeExportsThem) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  const auto files = LibreOfficeLines();
  int agree = 0, differ = 0, skipped = 0;
  for (const auto& [name, lines] : files) {
    const Outcome o = CompareDocument(name, lines);
    EXPECT_EQ(0, o.differ) << name << " (QRN_LIST_DEBUG=1 prints the first differences)";
    agree += o.agree;
    differ += o.differ;
    skipped += o.skipped;
  }
  // Every compared paragraph of the 36 documents agrees; the others have levels that name
  // other levels' numbers or no number at all.  (The fast-saved o_kurs.doc and ob_is.doc, whose
  // piece tables the test's reader once failed to read through a half-filled window, give 7
  // and 68 of these.)
  EXPECT_EQ(275, agree);
  EXPECT_EQ(0, differ);
  EXPECT_EQ(760, skipped);
}

uint16_t Get16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

struct ModelOutcome {
  int agree = 0;
  int differ = 0;
  int bullets = 0;  // levels of bullets or of no number
  int empty = 0;    // list paragraphs without text, which the export leaves unnumbered
};

// Every main-story paragraph's number through IModel::GetListNumberText, matched in order
// against the export's lines: a line that starts with the number and then the paragraph's
// first words.
ModelOutcome CompareThroughModel(const std::string& name, const std::vector<std::u16string>& lines) {
  ModelOutcome outcome;
  doctest::LoadedModel loaded(doctest::CorpusDocument(name.c_str()));
  if (loaded.result != kOk) return outcome;
  std::u16string story;
  std::vector<doctest::NumberedParagraph> paragraphs;
  if (loaded.StoryText(kStoryMain, &story) != kOk) return outcome;
  EXPECT_EQ(kOk, doctest::ListNumbersOfMainStory(&loaded, &paragraphs)) << name;
  size_t cursor = 0;
  for (const doctest::NumberedParagraph& numbered : paragraphs) {
    const std::u16string& wide = numbered.number;
    if (wide.empty()) continue;
    const uint32_t start = numbered.start, end = numbered.end;
    const PapRecord& pap = numbered.properties;
    DListLevelEntry entry{};
    EXPECT_EQ(kOk, loaded.model->GetListLevelEntry(Get16(pap.bytes + kPapListIndex),
                                                   pap.bytes[kPapListLevel], &entry))
        << name << " at " << start;
    const bool named = entry.number_format != kNfcBullet && entry.number_format != 0xFF;
    const std::u16string paragraph =
        Trim(Shown(story.substr(start, end > start ? end - start - 1 : 0)));
    if (!named) {
      ++outcome.bullets;
      continue;
    }
    if (paragraph.empty()) {
      ++outcome.empty;
      continue;
    }
    const std::u16string head = Trim(paragraph.substr(0, 10));
    bool agreed = false;
    for (size_t l = cursor; l < lines.size() && !agreed; ++l) {
      const std::u16string& line = lines[l];
      if (line.rfind(wide, 0) != 0) continue;
      if (Trim(line.substr(wide.size())).rfind(head, 0) != 0) continue;
      agreed = true;
      cursor = l + 1;
    }
    if (!agreed && std::getenv("QRN_LIST_DEBUG") != nullptr && outcome.differ < 4) {
      std::printf("  %s at %u: [%s] [%s] next: [%s]\n", name.c_str(), start, Narrow(wide).c_str(),
                  Narrow(head).c_str(), cursor < lines.size() ? Narrow(lines[cursor]).c_str() : "");
    }
    ++(agreed ? outcome.agree : outcome.differ);
  }
  return outcome;
}

TEST(ListNumbersTest, ModelNumberTextsOfCorpusListParagraphsAreLibreOfficeExports) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  const auto files = LibreOfficeLines();
  // Bug52311.doc numbers two headings through a second override of its outline list whose
  // level 2 starts at 99: LibreOffice counts that override's paragraphs apart ("2.99",
  // "2.99.1") and the list's own paragraphs after them go on from before ("2.4"); the level
  // cache counts every paragraph of one list together from the list's first paragraph, so
  // those three get "2.4", "2.4.1" and "2.6".
  const std::map<std::string, int> exceptions = {{"Bug52311.doc", 3}};
  ModelOutcome total;
  for (const auto& [name, lines] : files) {
    const ModelOutcome o = CompareThroughModel(name, lines);
    total.agree += o.agree;
    total.differ += o.differ;
    total.bullets += o.bullets;
    total.empty += o.empty;
    const auto known = exceptions.find(name);
    EXPECT_EQ(known == exceptions.end() ? 0 : known->second, o.differ)
        << name << " (QRN_LIST_DEBUG=1 prints the first differences)";
  }
  // Every numbered paragraph of the 36 documents but those three agrees, levels whose text
  // names other levels' numbers ("2.3.1") among them; bullets are not compared.
  EXPECT_EQ(371, total.agree);
  EXPECT_EQ(3, total.differ);
  EXPECT_EQ(654, total.bullets);
  EXPECT_EQ(0, total.empty);
}

// A level that starts at 2^32 - 16 in roman and letter formats: the numbers a document's
// paragraphs get stay short texts (decimal once the letters would run past the bound), and
// the count wraps at 2^32 as the 32-bit start value does.
TEST(ListNumbersTest, StartValuesNear32BitsGiveBoundedNumberTexts) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  const std::vector<doctest::PatchedDocument> documents =
      doctest::ReadPatchedDocuments("list_start_patches.txt");
  ASSERT_EQ(2u, documents.size());
  testsupport::TempFolder folder("liststart");
  for (const doctest::PatchedDocument& d : documents) {
    SCOPED_TRACE(d.name);
    const auto path = doctest::WritePatchedCopy(d, folder.path());
    ASSERT_FALSE(path.empty());
    doctest::LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    std::vector<doctest::NumberedParagraph> paragraphs;
    ASSERT_EQ(kOk, doctest::ListNumbersOfMainStory(&loaded, &paragraphs));
    std::vector<std::u16string> numbers;
    for (const doctest::NumberedParagraph& paragraph : paragraphs) {
      if (!paragraph.number.empty()) numbers.push_back(paragraph.number);
    }
    // The three list paragraphs: 4294967280 to 4294967282, each followed by the period.
    ASSERT_EQ(3u, numbers.size());
    for (const std::u16string& n : numbers) {
      EXPECT_LE(n.size(), 16u) << Narrow(n);
      EXPECT_EQ(u'.', n.back()) << Narrow(n);
    }
    if (d.name == "start_roman.doc") {
      EXPECT_EQ(u"4294967280.", numbers[0]);
      EXPECT_EQ(u"4294967282.", numbers[2]);
    } else {
      EXPECT_EQ(u"4294967280.", numbers[0]) << "a letter repeated 165 million times is not shown";
    }
  }
}

}  // namespace
}  // namespace word
