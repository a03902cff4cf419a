// The list formats of both word models over outside bytes, as far as number texts: the first
// byte chooses the model.  The binary model: three 16-bit lengths, then a table stream of the
// list table (LSTFs), the level area behind it (LVLs) and the override table (LFOs); every
// level of the first overrides is read, a list format loaded from the levels, and number texts
// made at each level for small, large and wrapping counters.  The package model: the rest is a
// numbering part; the lists of the first numbering ids are loaded and their level texts made
// for the same counters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/doc/DListFormat.h"
#include "word/doc/DListTables.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlListFormat.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/tests/PartFixture.h"
#include "word/model/DByteCache.h"

namespace {

constexpr uint32_t kCounters[] = {0, 1, 2, 27, 3999, 4000, 0x7FFFFFFF, 0xFFFFFFFF};
constexpr uint32_t kListsTried = 8;

void BinaryLists(const uint8_t* data, size_t size) {
  if (size < 6) return;
  const uint32_t lst = data[0] | data[1] << 8;
  const uint32_t area = data[2] | data[3] << 8;
  const uint32_t lfo = data[4] | data[5] << 8;
  std::vector<uint8_t> table(data + 6, data + size);
  word::doctest::TableFixture fixture(table, "listfuzz");
  fixture.fib.fc[word::kFibPlfLst] = 0;
  fixture.fib.lcb[word::kFibPlfLst] = lst;
  fixture.fib.fc[word::kFibPlfLfo] = lst + area;
  fixture.fib.lcb[word::kFibPlfLfo] = lfo;
  word::DLst lists;
  word::DLvl levels;
  word::DLfo overrides;
  levels.Bind(&lists, &overrides);
  if (lists.Load(&fixture.context) != kOk || levels.Load(&fixture.context) != kOk ||
      overrides.Load(&fixture.context) != kOk) {
    return;
  }
  for (uint32_t ilfo = 1; ilfo <= kListsTried; ++ilfo) {
    auto* format = new word::DListFormatWord();
    bool any = false;
    for (uint32_t ilvl = 0; ilvl < word::kListLevels; ++ilvl) {
      word::DLevelRecord record;
      uint8_t overridden = 0;
      if (levels.ReadLevel(ilfo, ilvl, &record, &overridden) != kOk) break;
      word::DLevelSummary summary{};
      levels.ReadLevelSummary(ilfo, ilvl, &summary);
      word::DListFormatWord::Level* level = format->AddLevel();
      if (level == nullptr) break;
      level->record = record;
      any = true;
    }
    for (uint32_t level = 0; any && level <= word::kListLevels; ++level) {
      for (uint32_t counter : kCounters) {
        VString text;
        format->GetNumberText(level, counter, &text);
      }
    }
    format->Release();
    // The same levels as the model loads them, from the level area's cursor.
    if (levels.SeekToLevel(ilfo, 0) == kOk && levels.GetCache() != nullptr) {
      auto* loaded = new word::DListFormatWord();
      if (loaded->LoadLevels(levels.GetCache()) == kOk) {
        for (uint32_t counter : kCounters) {
          VString text;
          loaded->GetNumberText(counter % 9, counter, &text);
        }
      }
      loaded->Release();
    }
  }
}

void PackageLists(const uint8_t* data, size_t size) {
  const std::string numbering(reinterpret_cast<const char*>(data), size);
  word::testsupport::PartStore styles_store(
      "<w:styles><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
      "</w:docDefaults></w:styles>",
      "styles");
  word::testsupport::PartStore fonts_store("<w:fonts><w:font w:name=\"Symbol\"></w:font></w:fonts>", "fonts");
  word::testsupport::PartStore numbering_store(numbering, "numbering");
  if (styles_store.session->status() != kOk || fonts_store.session->status() != kOk ||
      numbering_store.session->status() != kOk) {
    return;
  }
  word::DXmlFontsPart fonts;
  word::DXmlStylesPart styles;
  word::DXmlNumbersPart numbers;
  if (fonts.Open(&fonts_store.session->context, nullptr, nullptr) != kOk ||
      styles.Load(&styles_store.session->context, &fonts) != kOk) {
    return;
  }
  if (numbers.Open(&numbering_store.session->context, &styles, &fonts) == kOk) {
    numbering_store.session->SetObjects({&numbers});
    word::DXmlListManager manager;
    manager.Init(&numbers, &styles, &fonts);
    for (uint32_t id = 0; id <= kListsTried; ++id) {
      word::DXmlListFormat* format = manager.CreateListFormat();
      if (format == nullptr) break;
      if (format->LoadFromNumbering(id) == kOk) {
        for (uint32_t level = 0; level <= word::kXmlListLevels; ++level) {
          for (uint32_t counter : kCounters) {
            VString text;
            format->GetLevelText(level, counter, &text);
          }
        }
      }
      format->Release();
    }
    numbering_store.session->SetObjects({});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    BinaryLists(data + 1, size - 1);
  } else {
    PackageLists(data + 1, size - 1);
  }
  return 0;
}
