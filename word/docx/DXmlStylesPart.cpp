// The styles part: the style index, the document defaults and style resolution.
#include "word/docx/DXmlStylesPart.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlText.h"

namespace word {

namespace {

// Marks a cache slot whose style could not be resolved. No lookup can match it, because
// GetStyleProperties turns away an index that is not below the style count.
constexpr uint32_t kNotCached = 0xFFFFFFFF;

// Length and bytes must both agree, so "paragraphs" does not pass for "paragraph". The raw
// attribute bytes are compared, without decoding entities.
bool ValueIs(const DXmlAttribute& attribute, const char* text) {
  size_t length = std::strlen(text);
  return attribute.valueLength == length && std::memcmp(attribute.value, text, length) == 0;
}

bool NameIs(const DXmlAttribute& attribute, const char* name) {
  size_t length = std::strlen(name);
  return attribute.nameLength == length && std::memcmp(attribute.name, name, length) == 0;
}

}  // namespace

DXmlStylesPart::DXmlStylesPart() {
  buffer_size_ = 8192;
  fill_percentage_ = 100;
}

DXmlStylesPart::~DXmlStylesPart() {
  // The second values here are style indexes, not owned texts, hence the false.
  FreeTextPairs(&ids_, false);
  std::free(cache_entries_);
}

// Both records are zeroed first, so a property not written here starts at 0. ReadDocDefaults later
// writes over these values when the part has the matching elements.
void DXmlStylesPart::SetBuiltInDefaults() {
  default_pap_ = {};
  default_chp_ = {};
  WriteLE16(kNoStyle, default_pap_.bytes + kPapStyle);
  WriteLE32(200, default_pap_.bytes + kPapSpaceAfter);
  WriteLE16(276, default_pap_.bytes + kPapLineSpacing);
  WriteLE16(1, default_pap_.bytes + kPapMultiple);
  WriteLE16(kNoStyle, default_chp_.bytes + kChpStyle);
  uint32_t font = fonts_ != nullptr ? fonts_->GetDefaultIndex() : 0;
  WriteLE16(font, default_chp_.bytes + kChpFontIndex);
  WriteLE16(font, default_chp_.bytes + kChpEastAsianFont);
  WriteLE16(22, default_chp_.bytes + kChpSize);
}

// The order matters: SetBuiltInDefaults asks fonts_ for the default font, and Read lays the part's
// own defaults over the built-in ones. A part of size 0 is not read, which leaves the built-in
// defaults and no styles.
QRESULT DXmlStylesPart::Load(const DDataObjectContext* context, const DXmlFontsPart* fonts) {
  fonts_ = fonts;
  SetBuiltInDefaults();
  QRESULT result = DXmlDataObject::Open(context, kPartKind);
  uint32_t size = 0;
  if (result == kOk) result = GetPartSize(&size);
  if (result == kOk && size != 0) result = Read();
  return result;
}

QRESULT DXmlStylesPart::AddStyleId(const char* id, uint32_t index) {
  return InsertTextPair(&ids_, id, index);
}

// The result 0 is also the index of the first style, so a caller cannot tell an unknown id from
// that one.
uint32_t DXmlStylesPart::FindStyleIndex(const char* id) const {
  uint32_t found = FindTextPair(&ids_, id);
  return found < ids_.Count() ? static_cast<uint32_t>(ids_.Data()[found].second) : 0;
}

// The table search needs a terminated text, so the bytes are copied. Up to 64 characters fit the
// stack buffer with their zero; from 65 on the copy comes from malloc. If that fails the result is
// 0, as for an unknown id.
uint32_t DXmlStylesPart::FindStyleIndex(const char* id, uint32_t length) const {
  if (id == nullptr) return 0;
  // An id of any length is looked up whole: a longer one cannot match a shorter id.
  char small[65];
  char* text = length < sizeof small ? small : static_cast<char*>(std::malloc(size_t{length} + 1));
  if (text == nullptr) return 0;
  std::memcpy(text, id, length);
  text[length] = 0;
  // A zero byte inside the id would cut it short: "Normal", a zero and "x" have length 8 but
  // strlen 6, and without this test they would match "Normal".
  uint32_t index = std::strlen(text) == length ? FindStyleIndex(text) : 0;
  if (text != small) std::free(text);
  return index;
}

// The table is ordered by id and not by index, so finding an index takes a walk through the
// entries.
QRESULT DXmlStylesPart::GetStyleId(uint32_t index, const char** id) const {
  const DPair* data = ids_.Data();
  for (uint32_t i = 0; i < ids_.Count(); ++i) {
    if (data[i].second == index) {
      *id = reinterpret_cast<const char*>(data[i].first);
      break;
    }
  }
  return kOk;
}

// Gives the style the next number, which is the count of offsets so far. A style without
// "w:styleId" gets no number and cannot be resolved; a repeated "w:styleId" attribute in the same
// tag is ignored.
QRESULT DXmlStylesPart::ReadStyleTag(const DXmlToken& token) {
  bool paragraph = false;
  bool is_default = false;
  bool normal = false;
  bool indexed = false;
  uint32_t index = offsets_.Count();
  QRESULT result = kOk;
  for (uint32_t i = 0; i < token.attributeCount && result == kOk; ++i) {
    const DXmlAttribute& attribute = token.attributes[i];
    if (NameIs(attribute, "w:styleId") && !indexed) {
      std::unique_ptr<char[]> id(new (std::nothrow) char[attribute.valueLength + 1]);
      if (id == nullptr) return docxErrOutOfMemory;
      std::memcpy(id.get(), attribute.value, attribute.valueLength);
      id[attribute.valueLength] = 0;
      result = AddStyleId(id.get(), index);
      // The offset is appended only once the id is in the table, so the number stored with the id
      // is the position of its offset. ResolveChain and GetNextStyle start reading at this offset.
      if (result == kOk) result = offsets_.Append(token.start);
      indexed = true;
      normal = ValueIs(attribute, "Normal");
    } else if (NameIs(attribute, "w:type")) {
      paragraph = ValueIs(attribute, "paragraph");
    } else if (NameIs(attribute, "w:default")) {
      is_default = ValueIs(attribute, "1");
    }
  }
  // Attributes may come in any order, so the default style is decided after the loop. A paragraph
  // style marked as default replaces an earlier choice, while "Normal" fills in only when none is
  // set: "Normal" at 0 and a marked style at 3 give 3, in either order.
  if (result != kOk || !indexed || !paragraph) return result;
  if (is_default) {
    default_paragraph_style_ = index;
  } else if (normal && default_paragraph_style_ == kNoStyle) {
    default_paragraph_style_ = index;
  }
  return kOk;
}

QRESULT DXmlStylesPart::Read() {
  QRESULT result = StartReading(0);
  DXmlToken token;
  while (result == kOk) {
    result = tokenizer_.NextToken(&token);
    if (result != kOk) break;
    if (XmlTokenIs(&token, xmlKindEndTag, "w:styles")) return kOk;
    if (XmlTokenIs(&token, xmlKindStartTag, "w:docDefaults")) {
      result = ReadDocDefaults();
    } else if (XmlTokenIs(&token, xmlKindStartTag, "w:latentStyles")) {
      result = tokenizer_.SkipElement(nullptr, nullptr);
    } else if (XmlTokenIs(&token, xmlKindStartTag, "w:style")) {
      result = ReadStyleTag(token);
      // Only the tag is read now; the style's content is read from its offset when the style is
      // resolved.
      if (result == kOk) result = tokenizer_.SkipElement(nullptr, nullptr);
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:style")) {
      result = ReadStyleTag(token);
    }
  }
  return result;
}

// Expects the "w:docDefaults" start tag to have been read. Children are consumed whole, which is
// why the first end tag seen at this level closes it.
QRESULT DXmlStylesPart::ReadDocDefaults() {
  DXmlToken token;
  for (;;) {
    QRESULT result = tokenizer_.NextToken(&token);
    if (result != kOk) return result;
    if (token.kind == xmlKindEndTag) return kOk;  // "</w:docDefaults>"
    bool start = token.kind == xmlKindStartTag;
    // The element's mere presence replaces the built-in values, 276 by 240 and 200 by 0, before
    // any "w:pPr" inside is read over them. An empty tag therefore changes the defaults as well.
    if (XmlTokenIs(&token, token.kind, "w:pPrDefault") && (start || token.kind == xmlKindEmptyTag)) {
      WriteLE16(240, default_pap_.bytes + kPapLineSpacing);
      WriteLE16(1, default_pap_.bytes + kPapMultiple);
      WriteLE32(0, default_pap_.bytes + kPapSpaceAfter);
    } else if (XmlTokenIs(&token, token.kind, "w:rPrDefault") &&
               (start || token.kind == xmlKindEmptyTag)) {
      WriteLE16(20, default_chp_.bytes + kChpSize);
    } else if (start) {
      result = tokenizer_.SkipElement(nullptr, nullptr);
      if (result != kOk) return result;
      continue;
    }
    if (!start) continue;
    bool paragraph = XmlTokenIs(&token, xmlKindStartTag, "w:pPrDefault");
    for (;;) {
      result = tokenizer_.NextToken(&token);
      if (result != kOk) return result;
      if (token.kind == xmlKindEndTag) break;
      if (token.kind != xmlKindStartTag) continue;
      if (paragraph && XmlTokenIs(&token, xmlKindStartTag, "w:pPr")) {
        result = ReadParagraphProperties(&tokenizer_, this, fonts_, &default_pap_, nullptr, nullptr,
                                         nullptr);
      } else if (!paragraph && XmlTokenIs(&token, xmlKindStartTag, "w:rPr")) {
        result = ReadRunProperties(&tokenizer_, this, fonts_, &default_chp_, nullptr);
      } else {
        result = tokenizer_.SkipElement(nullptr, nullptr);
      }
      if (result != kOk) return result;
    }
  }
}

QRESULT DXmlStylesPart::ResolveStyle(uint32_t index, PapRecord* pap, PapRecord* pap_mask,
                                     ChpRecord* chp, ChpRecord* chp_mask) {
  uint32_t count = offsets_.Count();
  if (index >= count) return kOk;
  // One bit for each style, zeroed: 10 styles take 10 / 8 + 1 = 2 bytes.
  std::unique_ptr<uint8_t[]> chain(new (std::nothrow) uint8_t[count / 8 + 1]());
  if (chain == nullptr) return docxErrOutOfMemory;
  return ResolveChain(index, pap, pap_mask, chp, chp_mask, chain.get(), 0);
}

// The base is resolved into the same records and masks when "w:basedOn" is met, and the style's
// own properties are then read over it. This relies on "w:basedOn" standing before "w:pPr" and
// "w:rPr", as the schema orders them.
QRESULT DXmlStylesPart::ResolveChain(uint32_t index, PapRecord* pap, PapRecord* pap_mask,
                                     ChpRecord* chp, ChpRecord* chp_mask, uint8_t* chain,
                                     uint32_t depth) {
  if (cache_ == nullptr || index >= offsets_.Count()) return kOk;
  // A chain that comes back to a style on it, or runs longer than any real one, ends here.
  if ((chain[index / 8] & (1u << (index % 8))) != 0 || depth >= kMaxChain) return kOk;
  // Style 10 sets bit 2 of byte 1.
  chain[index / 8] = static_cast<uint8_t>(chain[index / 8] | (1u << (index % 8)));
  // Every level reads with its own cursor and tokenizer, since the recursion for the base happens
  // while this level is in the middle of its element.
  Cursor cursor{cache_.get(), static_cast<uint32_t>(offsets_.Data()[index])};
  DXmlTokenizer tokenizer;
  QRESULT result = tokenizer.Start(ReadAtCallback, &cursor);
  DXmlToken token;
  if (result == kOk) result = tokenizer.NextToken(&token);
  // The style's own tag: an empty element has nothing to resolve.
  if (result != kOk || token.kind != xmlKindStartTag) return result == xmlResultEndOfInput ? kOk : result;
  while (result == kOk) {
    result = tokenizer.NextToken(&token);
    if (result != kOk || token.kind == xmlKindEndTag) break;
    if (XmlTokenIs(&token, xmlKindEmptyTag, "w:basedOn")) {
      const DXmlAttribute* value = FindXmlAttributeEntry(&token, "w:val");
      uint32_t base = value != nullptr ? FindStyleIndex(value->value, value->valueLength) : 0;
      // Depths 0 to 63 are read, so the style asked for and up to 63 bases contribute.
      result = ResolveChain(base, pap, pap_mask, chp, chp_mask, chain, depth + 1);
    } else if (XmlTokenIs(&token, xmlKindStartTag, "w:pPr")) {
      result = ReadParagraphProperties(&tokenizer, this, fonts_, pap, pap_mask, nullptr, nullptr);
    } else if (XmlTokenIs(&token, xmlKindStartTag, "w:rPr")) {
      result = ReadRunProperties(&tokenizer, this, fonts_, chp, chp_mask);
    } else if (token.kind == xmlKindStartTag) {
      result = tokenizer.SkipElement(nullptr, nullptr);
    }
  }
  return result;
}

QRESULT DXmlStylesPart::GetStyleProperties(uint32_t index, PapRecord* pap, ChpRecord* chp) {
  if (index >= offsets_.Count()) return kOk;
  if (cache_entries_ == nullptr) {
    cache_entries_ = static_cast<CacheEntry*>(std::calloc(kCacheSize, sizeof(CacheEntry)));
    if (cache_entries_ == nullptr) return docxErrOutOfMemory;
  }
  CacheEntry* entry = nullptr;
  for (uint32_t i = 0; i < cache_count_; ++i) {
    if (cache_entries_[i].index == index) {
      entry = &cache_entries_[i];
      break;
    }
  }
  QRESULT result = kOk;
  if (entry == nullptr) {
    // The newest style goes to the front and the one resolved longest ago drops off the end when
    // all 10 slots are full. A hit does not move its entry, so the order is that of resolving, not
    // of use.
    std::memmove(cache_entries_ + 1, cache_entries_, (kCacheSize - 1) * sizeof(CacheEntry));
    entry = &cache_entries_[0];
    std::memset(entry, 0, sizeof *entry);
    // Set before resolving, so that a failure leaves a slot no lookup finds; the index is written
    // only on success.
    entry->index = kNotCached;
    result = ResolveStyle(index, &entry->pap, &entry->pap_mask, &entry->chp, &entry->chp_mask);
    if (result == kOk) {
      entry->index = index;
      if (cache_count_ < kCacheSize) ++cache_count_;
    }
  }
  // Either record may be null to skip that half, though both are resolved and cached regardless.
  if (pap != nullptr) MergeParagraphProperties(pap, entry->pap, entry->pap_mask);
  if (chp != nullptr) MergeRunProperties(chp, entry->chp, entry->chp_mask);
  return result;
}

// A style without "w:next" is followed by itself, as is an empty style element. This moves the
// shared tokenizer_, so it must not be called while Read is under way.
QRESULT DXmlStylesPart::GetNextStyle(uint32_t index, uint32_t* next) {
  if (next == nullptr) return generalErrInvalidParameter;
  *next = index;
  if (cache_ == nullptr || index >= offsets_.Count()) return kOk;
  QRESULT result = StartReading(static_cast<uint32_t>(offsets_.Data()[index]));
  DXmlToken token;
  if (result == kOk) result = tokenizer_.NextToken(&token);
  if (result != kOk || token.kind != xmlKindStartTag) return result == xmlResultEndOfInput ? kOk : result;
  while (result == kOk) {
    result = tokenizer_.NextToken(&token);
    if (result != kOk || token.kind == xmlKindEndTag) break;
    if (XmlTokenIs(&token, xmlKindEmptyTag, "w:next")) {
      if (token.attributeCount != 0) {
        *next = FindStyleIndex(token.attributes[0].value, token.attributes[0].valueLength);
      }
      break;
    }
    // Nested elements are skipped whole, so the end tag that stops the loop is the style's own.
    if (token.kind == xmlKindStartTag) result = tokenizer_.SkipElement(nullptr, nullptr);
  }
  return result == xmlResultEndOfInput ? kOk : result;
}

}  // namespace word
