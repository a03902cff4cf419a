// The text parts' story reader and character model.
#include "word/docx/DXmlDomainPart.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlElementPath.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlText.h"
#include "word/model/DPointPlex.h"
#include "word/model/DStoryMap.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// Token text is bounded by its length, not by a zero, so the lengths must agree before the bytes
// are compared; "w:p" therefore does not match "w:pPr". The prefix is compared literally as part
// of the name.
bool NameIs(const DXmlToken& token, const char* name) {
  size_t length = std::strlen(name);
  return token.text != nullptr && token.textLength == length && std::memcmp(token.text, name, length) == 0;
}

bool AttributeIs(const DXmlToken& token, const char* name, const char* value) {
  const DXmlAttribute* attribute = FindXmlAttributeEntry(&token, name);
  size_t length = std::strlen(value);
  return attribute != nullptr && attribute->valueLength == length && std::memcmp(attribute->value, value, length) == 0;
}

bool IsStart(const DXmlToken& token) { return token.kind == xmlKindStartTag; }
bool IsTag(const DXmlToken& token) { return token.kind == xmlKindStartTag || token.kind == xmlKindEmptyTag; }

// The code of an element that stands for one character inside a run, 0 for any other.
uint16_t SpecialCode(const DXmlToken& token) {
  struct Special {
    const char* name;
    uint16_t code;
  };
  static const Special kSpecials[] = {
      {"w:tab", 9},
      {"w:cr", 11},
      {"w:sym", 24},
      {"w:ptab", 25},
      {"w:noBreakHyphen", 30},
      {"w:softHyphen", 31},
      {"w:footnoteRef", 16},
      {"w:footnoteReference", 16},
      {"w:endnoteRef", 17},
      {"w:endnoteReference", 17},
      {"w:annotationRef", 18},
      {"w:commentReference", 18},
      {"w:pgNum", 15},
      {"w:dayShort", 15},
      {"w:dayLong", 15},
      {"w:monthShort", 15},
      {"w:monthLong", 15},
      {"w:yearShort", 15},
      {"w:yearLong", 15},
      {"w:separator", 15},
      {"w:continuationSeparator", 15},
  };
  // Breaks and field characters are settled before the table because their code depends on an
  // attribute. A "w:br" without a type, or with one other than page or column, is a line break,
  // 11.
  if (NameIs(token, "w:br")) {
    return AttributeIs(token, "w:type", "page") || AttributeIs(token, "w:type", "column") ? 12 : 11;
  }
  if (NameIs(token, "w:fldChar")) {
    if (AttributeIs(token, "w:fldCharType", "begin")) return 19;
    if (AttributeIs(token, "w:fldCharType", "separate")) return 20;
    if (AttributeIs(token, "w:fldCharType", "end")) return 21;
    // A field character of no known type still takes its place, as an inert special
    // character rather than a mark that would open or close a field.
    return 15;
  }
  for (const Special& special : kSpecials) {
    if (NameIs(token, special.name)) return special.code;
  }
  return 0;
}

// An "mc:Choice" the reader takes: every prefix it requires names drawing shapes, which are read
// as any "w:drawing" is (their text boxes hold "w:txbxContent"); another needs the fallback.
bool ChoiceUnderstood(const DXmlToken& token) {
  const DXmlAttribute* required = FindXmlAttributeEntry(&token, "Requires");
  if (required == nullptr) return false;
  static const char* const kKnown[] = {"wps", "wpg", "wpc", "wpi"};
  // The attribute is a list of prefixes separated by spaces, and one unknown prefix rejects the
  // whole choice: "wps wpg" is taken, "wps abc" is not. An empty or blank list leaves any false
  // and is rejected too.
  const char* p = required->value;
  const char* end = p + required->valueLength;
  bool any = false;
  while (p < end) {
    while (p < end && *p == ' ') ++p;
    const char* word = p;
    while (p < end && *p != ' ') ++p;
    if (p == word) break;
    const size_t length = static_cast<size_t>(p - word);
    bool known = false;
    for (const char* name : kKnown) known = known || (std::strlen(name) == length && std::memcmp(name, word, length) == 0);
    if (!known) return false;
    any = true;
  }
  return any;
}

// Markup compatibility: one branch of each "mc:AlternateContent" is read, inside a paragraph's
// runs and between the body's paragraphs and tables alike (bit n - 1 of taken_: the n-th open
// one has taken its branch; deeper than 32, none is read).
class Alternates {
 public:
  // Handles the token when it is markup compatibility's (skipping a branch not taken).
  QRESULT See(DXmlTokenizer* tokenizer, const DXmlToken& t, bool* handled) {
    *handled = true;
    if (XmlTokenIs(&t, xmlKindStartTag, "mc:AlternateContent")) {
      // The bit may still be set from an earlier alternate at the same depth. Without clearing it,
      // the second of two alternates in a row would have both its branches skipped.
      if (++open_ <= 32) taken_ &= ~(1u << (open_ - 1));
      return kOk;
    }
    if (XmlTokenIs(&t, xmlKindEndTag, "mc:AlternateContent")) {
      if (open_ > 0) --open_;
      return kOk;
    }
    const bool choice = XmlTokenIs(&t, xmlKindStartTag, "mc:Choice");
    if (!choice && !XmlTokenIs(&t, xmlKindStartTag, "mc:Fallback")) {
      *handled = XmlTokenIs(&t, xmlKindEndTag, "mc:Choice") || XmlTokenIs(&t, xmlKindEndTag, "mc:Fallback");
      return kOk;
    }
    // The bit is 0 for a branch outside any alternate or deeper than 32, and such a branch falls
    // through to the skip below. Otherwise the first acceptable branch wins: a choice requiring
    // "wps" sets the bit and the fallback after it is skipped, while a choice that is not
    // understood leaves the bit clear for the fallback.
    const uint32_t bit = open_ >= 1 && open_ <= 32 ? 1u << (open_ - 1) : 0;
    if (bit != 0 && (taken_ & bit) == 0 && (!choice || ChoiceUnderstood(t))) {
      taken_ |= bit;
      return kOk;
    }
    return tokenizer->SkipElement(nullptr, nullptr);
  }
  bool Inside() const { return open_ != 0; }

 private:
  uint32_t open_ = 0;
  uint32_t taken_ = 0;
};

bool IsObject(const DXmlToken& token) {
  return NameIs(token, "w:drawing") || NameIs(token, "w:pict") || NameIs(token, "w:object");
}

// Whitespace a plain "w:t" drops at its ends and turns into spaces between other characters.
bool IsXmlSpace(uint16_t code) { return code == 32 || code == 9 || code == 10; }

}  // namespace

// Judged from the tag alone, so any drawing, picture or object gives 1 here. ReadParagraph looks
// into the object's content and may give it 8 or 15 instead. 0 means that the element takes no
// position.
uint16_t DXmlDomainPart::CodeOfElement(const DXmlToken* token) { return IsObject(*token) ? 1 : SpecialCode(*token); }

DXmlDomainPart::DXmlDomainPart() = default;

DXmlDomainPart::~DXmlDomainPart() { delete[] text_; }

QRESULT DXmlDomainPart::Flush() { return FlushCache(); }

// The handles and the other parts are borrowed; the destructor frees just the text window. A
// second Init replaces the window's buffer and empties the caches, since their positions belong to
// the part that was open before.
QRESULT DXmlDomainPart::Init(const DXmlDomainHandles& handles, const DDataObjectContext* context,
                             uint32_t part_kind, DXmlStylesPart* styles, DXmlFontsPart* fonts,
                             DXmlNumbersPart* numbers, DXmlRelationshipPart* relationships,
                             DXmlByteCache* offsets, uint32_t story) {
  paragraphs_ = handles.paragraphs;
  model_ = handles.model;
  story_map_ = handles.story_map;
  text_box_anchors_ = handles.text_box_anchors;
  text_box_stories_ = handles.text_box_stories;
  styles_ = styles;
  fonts_ = fonts;
  numbers_ = numbers;
  relationships_ = relationships;
  offsets_ = offsets;
  story_ = story;
  QRESULT result = Open(context, part_kind);
  if (result != kOk) return result;
  delete[] text_;
  text_ = new (std::nothrow) char16_t[kTextCacheSize];
  if (text_ == nullptr) return docxErrOutOfMemory;
  ResetCaches();
  return kOk;
}

// Clearing the counts is enough, because lookups go no further than them. An empty text window,
// with both ends 0, cannot satisfy a request, as FillTextCache asks for at least one unit.
void DXmlDomainPart::ResetCaches() {
  text_first_ = 0;
  text_end_ = 0;
  table_count_ = 0;
  paragraph_count_ = 0;
  run_count_ = 0;
  field_marks_start_ = kNone;
  field_marks_.clear();
}

// Turns the one-unit codes that the reader puts in the text into character kinds. A tab, 9, is
// kind 6 and a paragraph mark, 13, is kind 3; the inert special character 15 is kind 0, and a code
// not listed, such as a letter, is kind 1.
uint32_t DXmlDomainPart::CharKindOf(uint16_t code) {
  switch (code) {
    case 1: return 15;
    case 7: return 5;
    case 8: return 16;
    case 9: return 6;
    case 11: return 4;
    case 12: return 8;
    case 13: return 3;
    case 15: return 0;
    case 16: return 18;
    case 17: return 19;
    case 18: return 20;
    case 19: return 21;
    case 20: return 22;
    case 21: return 23;
    case 24: return 17;
    case 25: return 7;
    case 30: return 11;
    case 31: return 10;
    case 32: return 2;
    default: return 1;
  }
}

namespace {

// The characters of one paragraph as they are counted: into the text window, to the locator,
// and the query position's token.
struct Emitter {
  DXmlParagraphContext* context;
  char16_t* text;
  uint32_t text_first;
  uint32_t tag_start;  // the paragraph tag's offset as the tokenizer gives offsets
  uint32_t position;

  // One call is one text position, so the window, the locator, the field scan and the query all
  // count alike. The query's offset is kept relative to the paragraph tag: a character at token
  // offset 340 in a paragraph whose tag is at 200 gives 140, which XmlOffsetOf adds to the
  // paragraph's stored offset.
  void Emit(uint16_t code, uint32_t offset, uint32_t length) {
    if ((context->flags & DXmlDomainPart::kRecordText) != 0 && text != nullptr && position >= text_first &&
        position - text_first < DXmlDomainPart::kTextCacheSize) {
      text[position - text_first] = code;
    }
    if (context->locator != nullptr) context->locator->OnCharacter(code, offset, length);
    if (context->field_scan != nullptr) context->field_scan->See(position, code);
    if (position == context->query) context->query_offset = offset - tag_start;
    ++position;
  }
};

// Decodes the bytes of a "w:t" or "w:instrText" text token.  Whitespace after the last other
// character is held back and dropped at the token's end unless space is preserved.
QRESULT DecodeRunText(const DXmlToken& token, bool preserve, Emitter* out) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(token.text);
  const uint32_t length = token.textLength;
  bool seen_other = false;
  struct Held {
    uint32_t offset;
    uint32_t length;
  };
  // Each held entry remembers its own bytes, because the whitespace may still turn out to be
  // trailing. Without preserve, "  a  b " gives four characters: a, two spaces and b.
  Held held[16];
  uint32_t held_count = 0;
  uint32_t held_from = 0;  // whitespace held past the array's room is kept as a run of bytes
  bool held_overflow = false;
  uint32_t i = 0;
  while (i < length) {
    const uint32_t start = i;
    uint32_t b = bytes[i];
    uint32_t code = 0;
    if (b < 0x80) {
      if (b == '&') {
        char16_t decoded = 0;
        i += DecodeXmlEntity(bytes + i, length - i, &decoded);
        code = decoded;
      } else {
        code = b;
        ++i;
      }
    } else {
      // The lead byte tells how many continuation bytes follow. For E2 82 AC, extra is 2 and the
      // code grows from 2 through 0x82 to 0x20AC.
      uint32_t extra = 0;
      if ((b & 0xE0) == 0xC0) {
        extra = 1;
        code = b & 0x1F;
      } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        code = b & 0x0F;
      } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
      } else if ((b & 0xFC) == 0xF8) {
        extra = 4;
      } else {
        return docxErrBadText;  // a continuation byte or 111111xx where a lead byte belongs
      }
      // The last byte needed is at i + extra, so it must lie inside the token. A three-byte
      // character at 10 needs a length of at least 13; a sequence cut short is refused rather than
      // read past the token.
      if (i + extra >= length) return docxErrBadText;
      for (uint32_t k = 1; k <= extra; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return docxErrBadText;
        code = (code << 6) | (bytes[i + k] & 0x3F);
      }
      // A character of four or more bytes does not fit one 16-bit unit. It takes a single position
      // as an underscore, so the text has no surrogate pairs.
      if (extra >= 3) code = '_';
      // The symbol fonts' private area maps back to the font's own codes.
      if (extra == 2 && (code & 0xFF00) == 0xF000) code &= 0xFF;
      i += extra + 1;
    }
    // A carriage return takes no position, whether it stands as a byte or comes from an entity,
    // and it does not end a stretch of held whitespace.
    if (code == 13) continue;
    if (IsXmlSpace(static_cast<uint16_t>(code))) {
      if (preserve) {
        // Preserved text keeps its whitespace one for one. A line feed becomes a space, while a
        // tab stays 9, the same code that "w:tab" gives.
        out->Emit(code == 10 ? 32 : static_cast<uint16_t>(code), token.start + start, i - start);
        continue;
      }
      if (!seen_other) continue;
      if (held_count < 16) {
        held[held_count++] = {start, i - start};
      } else if (!held_overflow) {
        held_overflow = true;
        held_from = start;
      }
      continue;
    }
    // Whitespace between other characters stays, one for one, as spaces.
    for (uint32_t h = 0; h < held_count; ++h) out->Emit(32, token.start + held[h].offset, held[h].length);
    // Past the sixteen held entries the whitespace is found again from the bytes. For twenty
    // spaces between two words, sixteen come from the array and four from this loop, so the count
    // of positions stays exact.
    if (held_overflow) {
      for (uint32_t k = held_from; k < start; ++k) {
        if (IsXmlSpace(bytes[k])) out->Emit(32, token.start + k, 1);
      }
    }
    held_count = 0;
    held_overflow = false;
    seen_other = true;
    out->Emit(static_cast<uint16_t>(code), token.start + start, i - start);
  }
  return kOk;
}

// An object's character: a picture, a text box, or anything else.  The tokenizer stands after
// the object's start tag and is left after its end tag.
QRESULT ReadObjectKind(DXmlTokenizer* tokenizer, uint16_t* code) {
  *code = 15;
  // The object's start tag has already been read, so the depth starts at 1 and the end tag that
  // brings it to 0 is the object's own. Text inside the object is passed over here: the whole
  // object is one character of the paragraph.
  const uint32_t depth_start = 1;
  uint32_t depth = depth_start;
  bool picture = false;
  bool text_box = false;
  while (depth > 0) {
    DXmlToken token;
    QRESULT result = tokenizer->NextToken(&token);
    if (result != kOk) return result;
    if (token.kind == xmlKindStartTag) {
      ++depth;
    } else if (token.kind == xmlKindEndTag) {
      --depth;
      continue;
    } else if (token.kind != xmlKindEmptyTag) {
      continue;
    }
    // Empty tags are tested as well, since an image reference often has no content. Both flags may
    // be set by one object; a text box then wins over a picture.
    if (NameIs(token, "w:txbxContent")) text_box = true;
    if (NameIs(token, "pic:pic") || NameIs(token, "a:blip") || NameIs(token, "v:imagedata")) picture = true;
  }
  *code = text_box ? 8 : picture ? 1 : 15;
  return kOk;
}

}  // namespace

// Walks from the paragraph's tag, already read by the caller, to its end and emits one unit per
// position. The context chooses what is done on the way: building table entries, filling the text
// window, collecting run properties, locating a position or scanning field marks. Every such use
// must count positions in the same way, or the paragraph table and the XML would no longer agree.
QRESULT DXmlDomainPart::ReadParagraph(DXmlParagraphContext* context) {
  DXmlToken* token = context->token;
  Emitter out{context, text_, text_first_, token->start, context->first};
  context->count = 0;
  context->query_offset = kNone;
  DXmlElementPath* locator = context->locator;
  const bool build = context->entry != nullptr;
  // References and text box anchors are gathered just while the main story, 0, is being built;
  // later reads of a paragraph must not append them again.
  const bool main_text = build && story_ == 0 && context->targets != nullptr;
  if (locator != nullptr) {
    QRESULT result = locator->OnToken(token);
    if (result != kOk) return result;
  }
  const bool collect = (context->flags & kCollectRuns) != 0;
  DXmlParagraphMap* runs_map = context->runs_map;
  // Every run kept with its direct properties, as they stand in the XML.
  auto keep_run = [&](uint32_t start, uint32_t end, const ChpRecord& direct, const ChpRecord& mask,
                      bool run_deleted) -> QRESULT {
    if (runs_map == nullptr) return kOk;
    // Growing the run list can throw, while the code around it reports failures by result code, so
    // the exception is turned into one here.
    try {
      runs_map->MutableRuns()->push_back({start, end, direct, mask, run_deleted});
    } catch (const std::bad_alloc&) {
      return docxErrOutOfMemory;
    }
    return kOk;
  };
  PapRecord paragraph_direct{};
  PapRecord paragraph_mask{};
  ChpRecord mark_direct{};
  ChpRecord mark_mask{};
  ChpRecord run_direct{};
  ChpRecord run_mask{};
  uint32_t run_first = 0;
  uint32_t runs_cached = 0;
  bool deleted = false;
  // A cached paragraph record comes first because its properties may have been skipped in this
  // walk, leaving the direct record empty. With neither a cached nor a direct style, kNoStyle lets
  // ResolveRunProperties take the default paragraph style.
  auto paragraph_style = [&]() -> uint32_t {
    uint32_t index = 0;
    if (FindCachedParagraph(context->first, &index) == kOk) return ReadLE16(paragraphs_cache_[index].record.bytes + kPapStyle);
    if (ReadLE16(paragraph_mask.bytes + kPapStyle) != 0) return ReadLE16(paragraph_direct.bytes + kPapStyle);
    return DXmlStylesPart::kNoStyle;
  };
  // At the paragraph's end: its mark's run and the paragraph's own record.
  auto collect_paragraph = [&](uint32_t mark) -> QRESULT {
    if (runs_map != nullptr) {
      runs_map->SetParagraphStyle(ReadLE16(paragraph_mask.bytes + kPapStyle) != 0
                                      ? ReadLE16(paragraph_direct.bytes + kPapStyle)
                                      : DXmlStylesPart::kNoStyle);
      QRESULT kept = keep_run(mark, mark + 1, mark_direct, mark_mask, false);
      if (kept != kOk) return kept;
    }
    if (!collect) return kOk;
    uint32_t index = 0;
    // The mark is a run of one position with properties of its own. It is looked up before it is
    // added because AddCachedRun does not check for duplicates.
    if (FindCachedRun(mark, &index) != kOk) {
      ChpRecord record{};
      QRESULT result = ResolveRunProperties(paragraph_style(), mark_direct, mark_mask, &record);
      if (result != kOk) return result;
      AddCachedRun(mark, mark + 1, record);
    }
    if (FindCachedParagraph(context->first, &index) != kOk) {
      PapRecord record{};
      QRESULT result = ResolveParagraphProperties(paragraph_direct, paragraph_mask, &record);
      if (result != kOk) return result;
      AddCachedParagraph(context->first, record);
    }
    return kOk;
  };
  // An empty paragraph tag still takes one position, its mark, and has no end tag to wait for.
  if (token->kind == xmlKindEmptyTag) {
    const uint32_t mark = out.position;
    out.Emit(13, token->start, token->end - token->start);
    context->count = out.position - context->first;
    return collect_paragraph(mark);
  }
  DXmlTokenizer* tokenizer = GetTokenizer();
  auto emit_tag = [&](uint16_t code, const DXmlToken& tag) { out.Emit(code, tag.start, tag.end - tag.start); };
  auto add_reference = [&](uint16_t code, const DXmlToken& tag) -> QRESULT {
    if (!main_text) return kOk;
    DXmlStoryTargets* targets = context->targets;
    DPointPlex* plex = nullptr;
    DGrowArray* ids = nullptr;
    if (NameIs(tag, "w:footnoteReference")) {
      plex = targets->footnote_references;
      ids = targets->footnote_ids;
    } else if (NameIs(tag, "w:endnoteReference")) {
      plex = targets->endnote_references;
      ids = targets->endnote_ids;
    } else if (NameIs(tag, "w:commentReference")) {
      plex = targets->comments;
      ids = targets->comment_ids;
    } else if (code == 8) {
      plex = targets->text_box_anchors;
    } else {
      return kOk;
    }
    // The reference character has just been emitted, so its position is one behind the counter.
    // The pair position, position + 1 bounds that one character.
    const uint32_t position = out.position - 1;
    if (plex != nullptr) {
      uint32_t positions[2] = {position, position + 1};
      QRESULT result = plex->AppendEntries(1, positions, nullptr);
      if (result != kOk) return result;
    }
    if (ids != nullptr) {
      const DXmlAttribute* id = FindXmlAttributeEntry(&tag, "w:id");
      // A missing id is entered as 0 rather than left out, so that the ids stay in step with the
      // reference positions.
      uint32_t value = id != nullptr ? static_cast<uint32_t>(ParseXmlDecimal(id->value, id->valueLength)) : 0;
      QRESULT result = ids->Append(value);
      if (result != kOk) return result;
    }
    return kOk;
  };

  Alternates alternates;

  bool in_run = false;
  bool in_text = false;
  bool preserve = false;
  for (;;) {
    // A field scan needs the characters up to its end only, unless it keeps the marks of all.
    if (context->field_scan != nullptr && context->field_scan->marks == nullptr &&
        out.position >= context->field_scan->end) {
      break;
    }
    DXmlToken t;
    QRESULT result = tokenizer->NextToken(&t);
    if (result != kOk) return result;
    // Compatibility tags are handled before anything else sees them. A branch not taken is skipped
    // whole, so its characters take no positions and are not counted twice beside those of the
    // branch that was read.
    if (!in_text && t.kind != xmlKindText) {
      bool handled = false;
      if ((result = alternates.See(tokenizer, t, &handled)) != kOk) return result;
      if (handled) continue;
    }
    if (t.kind == xmlKindEndTag && NameIs(t, "w:p") && !in_run) {
      if (locator != nullptr && (result = locator->OnToken(&t)) != kOk) return result;
      // The mark's position is taken before the end tag is emitted, since emitting moves the
      // counter on. The properties gathered for the mark belong to exactly this position.
      const uint32_t mark = out.position;
      emit_tag(13, t);
      if ((result = collect_paragraph(mark)) != kOk) return result;
      break;
    }
    if (in_run) {
      if (t.kind == xmlKindEndTag) {
        if (locator != nullptr && (result = locator->OnToken(&t)) != kOk) return result;
        if (in_text) {
          in_text = false;
        } else if (NameIs(t, "w:r") || NameIs(t, "w:p")) {
          in_run = false;
          // Up to 14 runs from the query position on are kept, so that a walk through the
          // paragraph's runs reads its XML about once per 14 runs, and the runs of the
          // characters just before it, so that a walk back (a word's start) reads it once too.
          if (out.position > run_first && (result = keep_run(run_first, out.position, run_direct, run_mask, deleted)) != kOk) {
            return result;
          }
          // A run is ahead when it ends after the query, so the run holding the query counts as
          // the first of those. A run before the query is kept when it ends less than kRunsBehind
          // positions away from it.
          const bool ahead = out.position > context->query;
          const bool near = ahead ? runs_cached < kRunsAhead : out.position + kRunsBehind > context->query;
          if (collect && out.position > run_first && near) {
            uint32_t index = 0;
            // When this run was in the cache, its "w:rPr" may have been skipped and run_direct is
            // then empty. The cached record is moved to the front instead of being resolved again
            // from nothing.
            if (FindCachedRun(run_first, &index) == kOk) {
              PromoteCachedRun(index);
            } else {
              ChpRecord record{};
              if ((result = ResolveRunProperties(paragraph_style(), run_direct, run_mask, &record)) != kOk) {
                return result;
              }
              // Deletion comes from the "w:del" around the run, not from the run's own properties,
              // so the flag is added once the styles and direct properties have been merged.
              if (deleted) WriteLE16(ReadLE16(record.bytes + kChpFlags) | kToggleDeleted, record.bytes + kChpFlags);
              AddCachedRun(run_first, out.position, record);
            }
            if (ahead) ++runs_cached;
          }
          // A paragraph end inside a run that never closed still ends the paragraph.
          if (NameIs(t, "w:p")) {
            const uint32_t mark = out.position;
            emit_tag(13, t);
            if ((result = collect_paragraph(mark)) != kOk) return result;
            break;
          }
        }
        continue;
      }
      if (t.kind == xmlKindText) {
        // Text between the tags of a run, such as indentation in the XML, is ignored; just that
        // inside "w:t" or "w:instrText" takes positions.
        if (in_text && (result = DecodeRunText(t, preserve, &out)) != kOk) return result;
        continue;
      }
      if (!IsTag(t) || in_text) continue;
      if ((collect || runs_map != nullptr) && IsStart(t) && NameIs(t, "w:rPr")) {
        uint32_t index = 0;
        // A map needs the direct properties of every run, so it reads them even when the run is
        // cached. A plain collecting walk skips what the cache already holds resolved.
        if (runs_map != nullptr || FindCachedRun(run_first, &index) != kOk) {
          if ((result = ReadRunProperties(tokenizer, styles_, fonts_, &run_direct, &run_mask)) != kOk) return result;
        } else if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) {
          return result;
        }
        continue;
      }
      if (IsStart(t) && (NameIs(t, "w:t") || NameIs(t, "w:instrText"))) {
        if (locator != nullptr && (result = locator->OnToken(&t)) != kOk) return result;
        in_text = true;
        preserve = AttributeIs(t, "xml:space", "preserve");
        continue;
      }
      if (IsObject(t)) {
        uint16_t code = 15;
        // The tokenizer moves past the object's end tag here, while t still describes its start
        // tag, so the character is placed at the start tag. An object with an empty tag has no
        // content to look at and stays 15.
        if (IsStart(t) && (result = ReadObjectKind(tokenizer, &code)) != kOk) return result;
        emit_tag(code, t);
        if ((result = add_reference(code, t)) != kOk) return result;
        continue;
      }
      const uint16_t code = SpecialCode(t);
      if (code != 0) {
        emit_tag(code, t);
        // Field marks are recorded while the story is built, with the position of the character
        // just emitted. Later reads of the same paragraph do not record them again.
        if (build && code >= 19 && code <= 21 && (result = RecordFieldMark(out.position - 1, code, context->targets)) != kOk) {
          return result;
        }
        if (code == 19) ++field_depth_;
        if (code == 21 && field_depth_ > 0) --field_depth_;
        if ((result = add_reference(code, t)) != kOk) return result;
      }
      // Every other element of a run, "w:rPr" and deleted text included, takes no position.
      if (IsStart(t) && (result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
      continue;
    }
    // Paragraph level.
    if (t.kind == xmlKindStartTag && NameIs(t, "w:r")) {
      if (locator != nullptr && (result = locator->OnToken(&t)) != kOk) return result;
      in_run = true;
      // The run's first position is also its key in the run cache. The records are cleared because
      // a run without "w:rPr" would otherwise take over the properties of the run before it.
      run_first = out.position;
      std::memset(&run_direct, 0, sizeof run_direct);
      std::memset(&run_mask, 0, sizeof run_mask);
      continue;
    }
    if (NameIs(t, "w:del")) {
      // The runs inside keep their positions and are marked deleted.
      if (t.kind == xmlKindStartTag) deleted = true;
      if (t.kind == xmlKindEndTag) deleted = false;
      continue;
    }
    if (NameIs(t, "w:fldSimple") || NameIs(t, "w:hyperlink")) {
      // Its start tag holds the begin and separator marks, its end tag the end mark.
      auto mark = [&](uint16_t code) -> QRESULT {
        emit_tag(code, t);
        return build ? RecordFieldMark(out.position - 1, code, context->targets) : kOk;
      };
      // A hyperlink around "ab" takes five positions: 19, 20, a, b and 21. An empty tag passes
      // both this test and the next, so it takes its three marks at once; the marks of one tag
      // share that tag's offset.
      if (IsTag(t)) {
        if ((result = mark(19)) != kOk || (result = mark(20)) != kOk) return result;
        ++field_depth_;
      }
      if (t.kind != xmlKindStartTag) {
        if ((result = mark(21)) != kOk) return result;
        if (field_depth_ > 0) --field_depth_;
      }
      continue;
    }
    if (build) {
      bool marker = false;
      if ((result = RecordMarker(context->targets, &t, out.position, &marker)) != kOk) return result;
      if (marker) continue;
    }
    if (t.kind == xmlKindStartTag && NameIs(t, "w:pPr")) {
      // While building, the properties are read just for the list the paragraph belongs to. They
      // are resolved through the styles first, so that numbering given by a style counts like
      // numbering on the paragraph itself.
      if (build) {
        PapRecord direct{};
        PapRecord mask{};
        if ((result = ReadParagraphProperties(tokenizer, styles_, fonts_, &direct, &mask, nullptr, nullptr)) != kOk) {
          return result;
        }
        PapRecord resolved{};
        if ((result = ResolveParagraphProperties(direct, mask, &resolved)) != kOk) return result;
        uint16_t numbering = 0;
        std::memcpy(&numbering, resolved.bytes + kPapListIndex, 2);
        context->entry->list_value = numbering;
        // The list level goes into the upper four bits and the flags below it are kept: level 2 on
        // an entry with flags 0 gives 0x20.
        context->entry->flags = static_cast<uint8_t>((context->entry->flags & 0x0F) |
                                                     ((resolved.bytes[kPapListLevel] & 0x0F) << 4));
        continue;
      }
      if (runs_map != nullptr) {
        if ((result = ReadParagraphProperties(tokenizer, styles_, fonts_, &paragraph_direct, &paragraph_mask,
                                              &mark_direct, &mark_mask)) != kOk) {
          return result;
        }
        continue;
      }
      if (collect) {
        uint32_t index = 0;
        // The properties element serves both the paragraph's record and its mark's run, at end -
        // 1, so it may be skipped when both are cached. Without a known end the mark cannot be
        // looked up and the element is read.
        const bool paragraph_cached = FindCachedParagraph(context->first, &index) == kOk;
        const bool mark_cached = context->end != kNone && FindCachedRun(context->end - 1, &index) == kOk;
        if (!paragraph_cached || !mark_cached) {
          if ((result = ReadParagraphProperties(tokenizer, styles_, fonts_, &paragraph_direct, &paragraph_mask,
                                                &mark_direct, &mark_mask)) != kOk) {
            return result;
          }
          continue;
        }
        // index comes from the second lookup, the mark's run. Moving it to the front keeps the
        // runs added later in this walk from pushing it out first.
        PromoteCachedRun(index);
      }
      if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
      continue;
    }
    if (t.kind == xmlKindStartTag &&
        (NameIs(t, "w:rPr") || NameIs(t, "w:sdtPr") || NameIs(t, "w:sdtEndPr"))) {
      // The wrappers' properties hold nothing that takes a position.
      if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
      continue;
    }
    // Wrappers ("w:ins", "w:smartTag", "w:customXml", "w:sdt" and its content) are read
    // through; empty range markers and other empty elements take no position.
  }
  // The count includes the paragraph mark. FillTextCache compares it with the length in the
  // paragraph table to notice XML that has changed underneath it.
  context->count = out.position - context->first;
  return kOk;
}

// Builds the record in layers, later ones winning: the document defaults, the paragraph's style,
// the list level and at last the direct properties. The list level has to come before the direct
// ones, or it would override an indent set on the paragraph itself.
QRESULT DXmlDomainPart::ResolveParagraphProperties(const PapRecord& direct, const PapRecord& mask,
                                                   PapRecord* record) {
  std::memset(record->bytes, 0, sizeof(record->bytes));
  uint16_t style = DXmlStylesPart::kNoStyle;
  if (styles_ != nullptr) {
    *record = styles_->GetDefaultParagraph();
    style = static_cast<uint16_t>(styles_->GetDefaultParagraphStyle());
  }
  uint16_t masked_style = 0;
  std::memcpy(&masked_style, mask.bytes + kPapStyle, 2);
  if (masked_style != 0) std::memcpy(&style, direct.bytes + kPapStyle, 2);
  if (styles_ != nullptr && style != DXmlStylesPart::kNoStyle) {
    QRESULT result = styles_->GetStyleProperties(style, record, nullptr);
    if (result != kOk) return result;
  }
  // Written after the style's properties are applied, so that the record names the paragraph's own
  // style whatever those layers left in the field.
  std::memcpy(record->bytes + kPapStyle, &style, 2);
  uint16_t numbering = 0;
  uint8_t level = record->bytes[kPapListLevel];
  std::memcpy(&numbering, record->bytes + kPapListIndex, 2);
  uint16_t masked_numbering = 0;
  std::memcpy(&masked_numbering, mask.bytes + kPapListIndex, 2);
  // The mask tells a numbering of 0 set on the paragraph from none set at all. A direct 0 replaces
  // the style's number, so no level is applied below.
  if (masked_numbering != 0) std::memcpy(&numbering, direct.bytes + kPapListIndex, 2);
  if (mask.bytes[kPapListLevel] != 0) level = direct.bytes[kPapListLevel];
  if (numbering != 0 && numbers_ != nullptr) {
    // A numbering id the numbering part does not know leaves the paragraph as it is.
    QRESULT result = numbers_->ApplyLevelParagraphProperties(numbering, level, record);
    if (result != kOk && result != docxErrNoSuchList) return result;
  }
  MergeParagraphProperties(record, direct, mask);
  return kOk;
}

// Turns the body, or another container, into table entries: one per paragraph and one per row end,
// with the XML offset of each appended in the same order, so one index serves both lists. The
// tokenizer must already have been started at start_offset, because token offsets count from there
// and start_offset is added to make them offsets in the part.
QRESULT DXmlDomainPart::ReadStory(uint32_t story, uint32_t start_offset, uint32_t byte_limit,
                                  const char* container, DXmlStoryTargets* targets, uint8_t* reached_end,
                                  uint32_t* stop_offset) {
  if (reached_end != nullptr) *reached_end = 0;
  if (stop_offset != nullptr) *stop_offset = start_offset;
  if (targets == nullptr || targets->paragraphs == nullptr || targets->offsets == nullptr ||
      targets->story_map == nullptr || targets->fib == nullptr) {
    return generalErrInvalidParameter;
  }
  // Entries are bounded by n + 1 positions, each one's end being the next one's start, hence the
  // extra element.
  std::unique_ptr<uint32_t[]> positions(new (std::nothrow) uint32_t[kEntryBlock + 1]);
  std::unique_ptr<DLvcElement[]> entries(new (std::nothrow) DLvcElement[kEntryBlock]);
  std::unique_ptr<uint32_t[]> rows(new (std::nothrow) uint32_t[kMaxTableDepth]);
  if (positions == nullptr || entries == nullptr || rows == nullptr) return docxErrOutOfMemory;
  story_ = story;
  // New entries continue at the end of the document positions known so far. The difference between
  // the last position and this one is later added to the story's length.
  const uint32_t first_position = targets->fib->GetTotalLength();
  uint32_t position = first_position;
  uint32_t buffered = 0;
  uint32_t depth = 0;
  positions[0] = position;
  bool first_token = true;
  uint32_t first_offset = 0;

  auto flush_entries = [&]() -> QRESULT {
    if (buffered == 0) return kOk;
    QRESULT result = targets->paragraphs->AppendEntries(buffered, positions.get(),
                                                        reinterpret_cast<const uint8_t*>(entries.get()));
    // The last boundary of the block is carried over as the first of the next one, so the entries
    // join without a gap.
    positions[0] = positions[buffered];
    buffered = 0;
    return result;
  };
  auto add_entry = [&](const DLvcElement& entry, uint32_t length) -> QRESULT {
    // A full block is written when the next entry arrives, not as soon as it fills. The latest
    // entry thus stays in memory, where a following "w:tc" end tag can still flag it.
    if (buffered == kEntryBlock) {
      QRESULT result = flush_entries();
      if (result != kOk) return result;
    }
    entries[buffered] = entry;
    position += length;
    positions[++buffered] = position;
    return kOk;
  };

  DXmlTokenizer* tokenizer = GetTokenizer();
  QRESULT result = kOk;
  bool ended = false;
  Alternates alternates;
  DXmlToken token;
  for (;;) {
    result = tokenizer->NextToken(&token);
    if (result != kOk) break;
    if (first_token) {
      first_offset = token.start;
      first_token = false;
    }
    if (token.kind == xmlKindEndTag && NameIs(token, container)) {
      ended = true;
      break;
    }
    bool compatibility = false;
    if ((result = alternates.See(tokenizer, token, &compatibility)) != kOk) break;
    if (compatibility) continue;
    if (IsTag(token) && NameIs(token, "w:p")) {
      // A read given a byte limit stops before a paragraph of the body's own, where it can
      // go on again from the paragraph's offset.
      if (byte_limit != 0 && depth == 0 && !alternates.Inside() && token.start >= first_offset + byte_limit) break;
      if ((result = targets->offsets->Append(token.start + start_offset)) != kOk) break;
      DLvcElement entry{static_cast<uint8_t>(depth), 0, 0, 0};
      DXmlParagraphContext context{};
      context.token = &token;
      context.first = position;
      context.end = kNone;
      context.query = kNone;
      context.targets = targets;
      context.entry = &entry;
      if ((result = ReadParagraph(&context)) != kOk) break;
      if (entry.list_value != 0) {
        uint32_t list = 0;
        // Different numberings may share one abstract list, so the list's id is what the search
        // below compares. A numbering that the numbers part does not know leaves list_id as it
        // was.
        if (numbers_ != nullptr && numbers_->GetAbstractNumId(entry.list_value, &list) == kOk) {
          entry.list_id = list;
        }
        if (targets->list_indexes != nullptr) {
          // The first paragraph of a list is flagged, and the id is remembered in the targets:
          // paragraphs of lists 3, 3, 5, 3 flag the first and the third.
          bool known = false;
          for (uint32_t i = 0; i < targets->list_indexes->Count() && !known; ++i) {
            uintptr_t value = 0;
            targets->list_indexes->GetAt(i, &value);
            known = value == entry.list_id;
          }
          if (!known) {
            if ((result = targets->list_indexes->Append(entry.list_id)) != kOk) break;
            entry.flags |= kLvcListStart;
          }
        }
      }
      if ((result = add_entry(entry, context.count)) != kOk) break;
      continue;
    }
    bool marker = false;
    if ((result = RecordMarker(targets, &token, position, &marker)) != kOk) break;
    if (marker) continue;
    if (NameIs(token, "w:tbl")) {
      if (token.kind == xmlKindStartTag) {
        // Row starts are kept per depth; a deeper table cannot be given its row marks.
        if (depth == kMaxTableDepth) {
          result = modelErrTableTooDeep;
          break;
        }
        ++depth;
      } else if (token.kind == xmlKindEndTag && depth > 0) {
        --depth;
      }
      continue;
    }
    if (NameIs(token, "w:tr") && depth > 0) {
      if (token.kind == xmlKindStartTag) {
        // The row's entry is added at its end tag but keeps the offset of its start tag, since
        // RowIsDeleted begins reading there. The slot for the depth holds the offset while nested
        // tables use deeper slots.
        rows[depth - 1] = token.start + start_offset;
      } else if (token.kind == xmlKindEndTag) {
        if ((result = targets->offsets->Append(rows[depth - 1])) != kOk) break;
        // A row end takes one position of its own and has no paragraph in the XML; when the text
        // is read, FillTextCache supplies code 7 for it.
        DLvcElement entry{static_cast<uint8_t>(depth), kLvcRowEnd, 0, 0};
        if ((result = add_entry(entry, 1)) != kOk) break;
      }
      continue;
    }
    if (token.kind == xmlKindEndTag && NameIs(token, "w:tc")) {
      // The cell's end takes no position. It is a flag on the last entry inside the cell, which
      // add_entry keeps buffered.
      if (buffered > 0) entries[buffered - 1].flags |= kEntryCellEnd;
      continue;
    }
    if (NameIs(token, "w:sdt") && targets->structure != nullptr) {
      if (token.kind == xmlKindStartTag) {
        targets->structure->OpenRange(position);
      } else if (token.kind == xmlKindEndTag) {
        if ((result = targets->structure->CloseRange(position)) != kOk) break;
      }
      continue;
    }
    // These elements hold properties, not story text, and are skipped whole, so that nothing
    // inside them is taken for a paragraph or a marker.
    if (token.kind == xmlKindStartTag &&
        (NameIs(token, "w:tblPr") || NameIs(token, "w:tblGrid") || NameIs(token, "w:trPr") ||
         NameIs(token, "w:tcPr") || NameIs(token, "w:sectPr") || NameIs(token, "w:sdtPr") ||
         NameIs(token, "w:sdtEndPr") || NameIs(token, "w:tblPrEx"))) {
      if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) break;
      continue;
    }
  }
  // Without the container's end tag the loop stopped either at the byte limit, with result still
  // kOk, or on an error. In both cases the stop offset is that of the last token; after the limit
  // it is the paragraph to go on from, which has not been added.
  if (!ended) {
    if (stop_offset != nullptr) *stop_offset = token.start + start_offset;
    if (result != kOk) return result;
  } else {
    if (reached_end != nullptr) *reached_end = 1;
    if (stop_offset != nullptr) *stop_offset = kEndOfBody;
  }
  if ((result = flush_entries()) != kOk) return result;
  targets->story_map->SetStory(story, nullptr);
  // The length is added to, not set, so a story read in several pieces grows by what each piece
  // appended.
  targets->story_map->AddToStoryLength(static_cast<int32_t>(position - first_position));
  // The story has grown and the tokenizer has moved on, so the text, runs and tables cached before
  // are dropped.
  ResetCaches();
  return kOk;
}

QRESULT DXmlDomainPart::StoryStart(uint32_t* start) {
  if (story_map_ == nullptr || paragraphs_ == nullptr || offsets_ == nullptr) return generalErrNotInitialized;
  story_map_->ToDocumentPosition(0, start);
  return kOk;
}

// Callers and caches count from the start of the current story, while the paragraph table uses
// document positions. With a story starting at 1000, position 25 is looked up as 1025, and an
// entry of 1020 to 1050 comes back as 20 to 50.
QRESULT DXmlDomainPart::ParagraphIndexOf(uint32_t position, uint32_t* index, uint32_t* start, uint32_t* end) {
  uint32_t story_start = 0;
  QRESULT result = StoryStart(&story_start);
  if (result != kOk) return result;
  if (position >= story_map_->GetStoryLength()) return modelErrNotInTable;
  if ((result = paragraphs_->FindIndex(position + story_start, index)) != kOk) return result;
  if ((result = paragraphs_->GetAt(*index, start, end, nullptr)) != kOk) return result;
  *start -= story_start;
  *end -= story_start;
  return kOk;
}

// The paragraph table and the offset list are filled in step by ReadStory, so the index found in
// the one is valid for the other.
QRESULT DXmlDomainPart::ParagraphEntryOf(uint32_t position, uint32_t* index, uint32_t* start, uint32_t* end,
                                         DLvcElement* element, uint32_t* offset) {
  QRESULT result = ParagraphIndexOf(position, index, start, end);
  if (result == kOk) result = paragraphs_->GetElement(*index, element);
  if (result == kOk) result = offsets_->GetAt(*index, offset);
  return result;
}

// A row mark has no paragraph to read: *row_mark is set and the context is left untouched, so its
// count means nothing then. Callers must test the mark before using what the context holds.
QRESULT DXmlDomainPart::ReadStoredParagraph(uint32_t index, uint32_t start, DXmlParagraphContext* context,
                                            uint8_t* row_mark) {
  DLvcElement element{};
  QRESULT result = paragraphs_->GetElement(index, &element);
  if (result != kOk) return result;
  *row_mark = (element.flags & kLvcRowEnd) != 0;
  if (*row_mark) return kOk;
  uint32_t offset = 0;
  if ((result = offsets_->GetAt(index, &offset)) != kOk) return result;
  ++paragraph_reads_;
  if ((result = StartReading(offset)) != kOk) return result;
  DXmlToken token;
  if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
  // The stored offset must point at a paragraph tag. Anything else means that the offsets and the
  // XML have come apart, and reading on would give positions to the wrong text.
  if (!IsTag(token) || !NameIs(token, "w:p")) return modelErrBadData;
  context->token = &token;
  context->first = start;
  result = ReadParagraph(context);
  // The token lives in this function, so the pointer to it is cleared before the context goes back
  // to the caller.
  context->token = nullptr;
  return result;
}

// On success the window holds at least the positions from position to position + count, counted in
// the current story. A count of 0 is treated as 1, so the position itself must still lie in the
// story. More than kTextCacheSize at once is refused, which is why GetText asks in pieces.
QRESULT DXmlDomainPart::FillTextCache(uint32_t position, uint32_t count) {
  if (text_ == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  const uint32_t story = story_map_->GetStory();
  const uint32_t length = story_map_->GetStoryLength();
  if (count == 0) count = 1;
  if (count > kTextCacheSize || position >= length || count > length - position) return modelErrNotInTable;
  if (text_story_ == story && text_first_ <= position && position + count <= text_end_) return kOk;
  const bool held = text_story_ == story && text_end_ > text_first_;
  uint32_t first = 0;
  uint32_t end = 0;
  // Where reading starts: the window's start, or the old end when the window moves on from it.
  uint32_t read_from = 0;
  if (held && position < text_first_) {
    // Moving back: the window ends where the old one began, as far as the request allows.
    end = std::max(position + count, std::min(text_first_, position + kTextCacheSize));
    // The window is filled backwards from its new end, so a walk towards the start finds the next
    // positions already there. If the window were 1000 units and began at 5000, a request for 4990
    // would give 4000 to 5000.
    first = end > kTextCacheSize ? end - kTextCacheSize : 0;
  } else {
    // Moving forward (or afresh): to the end of the paragraph holding the request's end.
    uint32_t index = 0;
    uint32_t paragraph_start = 0;
    uint32_t paragraph_end = 0;
    QRESULT result = ParagraphIndexOf(position + count - 1, &index, &paragraph_start, &paragraph_end);
    if (result != kOk) return result;
    // The end covers the request in any case: the count is at most the window's size, and the
    // paragraph is the one holding the request's last unit.
    end = std::min(position + kTextCacheSize, std::min(paragraph_end, length));
    first = end > kTextCacheSize ? end - kTextCacheSize : 0;
  }
  first = std::min(first, position);
  if (held && position >= text_first_ && position <= text_end_) {
    // Moving on from the window's end: the units it holds from the new start stay, and only
    // the paragraphs from the one holding its end are read, so that reading a story a piece at
    // a time reads each paragraph about once.
    first = std::max(first, text_first_);
    // The kept units move to the front of the same buffer, so source and target may overlap. This
    // has to happen while text_first_ still has its old value.
    std::memmove(text_, text_ + (first - text_first_), (text_end_ - first) * sizeof(char16_t));
    read_from = text_end_;
  } else {
    read_from = first;
  }
  text_story_ = story;
  // The window's start is set before any paragraph is read, because the emitter places units
  // relative to it. The end is set last, once the units up to it are really there.
  text_first_ = first;
  text_end_ = first;
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t paragraph_end = 0;
  QRESULT result = ParagraphIndexOf(read_from, &index, &start, &paragraph_end);
  while (result == kOk && start < end) {
    // A mapped paragraph gives its codes without its XML being read. The copy is cut to the window
    // on both sides, as a paragraph may begin before it or end after it.
    if (const DXmlParagraphMap* map = MapOf(index, start, paragraph_end)) {
      const uint32_t from = std::max(start, first);
      const uint32_t to = std::min(paragraph_end, first + kTextCacheSize);
      for (uint32_t p = from; p < to; ++p) text_[p - first] = map->CodeAt(p);
    } else {
    DXmlParagraphContext context{};
    context.end = paragraph_end;
    context.query = kNone;
    context.flags = kRecordText;
    uint8_t row_mark = 0;
    result = ReadStoredParagraph(index, start, &context, &row_mark);
    if (result != kOk) break;
    if (row_mark && start >= first) text_[start - first] = 7;
    if (!row_mark && context.count != paragraph_end - start) {
      // The XML no longer holds what the paragraph table says of it.
      result = modelErrBadData;
      break;
    }
    }
    if (paragraph_end >= end) break;
    ++index;
    uint32_t story_start = 0;
    StoryStart(&story_start);
    // The table gives document positions again, so both bounds are brought back to story positions
    // before the loop tests them.
    if ((result = paragraphs_->GetAt(index, &start, &paragraph_end, nullptr)) != kOk) break;
    start -= story_start;
    paragraph_end -= story_start;
  }
  if (result != kOk) {
    // Part of the buffer may already have been overwritten, so the window is emptied; the next
    // request then reads afresh.
    text_first_ = text_end_ = 0;
    return result;
  }
  text_end_ = end;
  return kOk;
}

// Copies in pieces of at most the window's size. The output needs room for count units and gets no
// terminating zero.
QRESULT DXmlDomainPart::GetText(uint32_t position, uint32_t count, char16_t* out) {
  while (count > 0) {
    const uint32_t chunk = std::min(count, kTextCacheSize);
    QRESULT result = FillTextCache(position, chunk);
    if (result != kOk) return result;
    const uint32_t available = std::min(chunk, text_end_ - position);
    std::memcpy(out, text_ + (position - text_first_), available * sizeof(char16_t));
    out += available;
    position += available;
    count -= available;
  }
  return kOk;
}

QRESULT DXmlDomainPart::GetCharKind(uint32_t position, uint32_t* kind, uint32_t* character_class) {
  QRESULT result = FillTextCache(position, 1);
  if (result != kOk) return result;
  const uint32_t k = CharKindOf(text_[position - text_first_]);
  if (kind != nullptr) *kind = k;
  // The class groups the kinds: spaces and tabs are 2, the ends of paragraphs, lines and rows 3,
  // page and column breaks 4, and letters 0. A tab goes from code 9 to kind 6 to class 2.
  if (character_class != nullptr) {
    *character_class = k == 2 || k == 6 || k == 7 ? 2 : k == 3 || k == 4 || k == 5 ? 3 : k == 8 || k == 9 ? 4 : 0;
  }
  return kOk;
}

// Carries the caches over an insertion of count units at position, so that typing need not read
// the paragraph again. New text inside the window or at either edge is put in place; if it does
// not fit, or no text is given, the window is emptied.
void DXmlDomainPart::ShiftCaches(uint32_t position, const char16_t* text, uint32_t count) {
  if (text_end_ > text_first_) {
    if (position >= text_first_ && position <= text_end_) {
      if (text_end_ - text_first_ + count < kTextCacheSize && text != nullptr) {
        const uint32_t at = position - text_first_;
        std::memmove(text_ + at + count, text_ + at, (text_end_ - position) * sizeof(char16_t));
        std::memcpy(text_ + at, text, count * sizeof(char16_t));
        text_end_ += count;
      } else {
        text_first_ = text_end_ = 0;
      }
    } else if (position < text_first_) {
      text_first_ += count;
      text_end_ += count;
    }
    text_end_ = std::min(text_end_, text_first_ + kTextCacheSize - 1);
  }
  for (uint32_t i = 0; i < run_count_; ++i) {
    // Text inserted on a border goes to the run before it. With runs 10 to 20 and 20 to 30,
    // inserting 3 at 20 gives 10 to 23 and 23 to 33.
    if (runs_[i].start >= position) runs_[i].start += count;
    if (runs_[i].end >= position) runs_[i].end += count;
  }
  for (uint32_t i = 0; i < paragraph_count_; ++i) {
    if (paragraphs_cache_[i].start >= position) paragraphs_cache_[i].start += count;
  }
  for (uint32_t i = 0; i < table_count_; ++i) {
    TableCacheEntry& entry = tables_[i];
    // An insertion exactly on a table's edge could belong to the table or to the text beside it,
    // so that entry is dropped instead of guessed at.
    if (entry.start == position || entry.end == position) {
      entry = TableCacheEntry{};
      continue;
    }
    if (entry.start > position) entry.start += count;
    if (entry.end > position) entry.end += count;
  }
}

QRESULT DXmlDomainPart::FindCachedParagraph(uint32_t start, uint32_t* index) const {
  for (uint32_t i = 0; i < paragraph_count_; ++i) {
    if (paragraphs_cache_[i].start == start) {
      *index = i;
      return kOk;
    }
  }
  *index = kNone;
  return modelErrNotInTable;
}

// Finds the run around any position, with the end excluded, unlike the paragraph lookup above,
// which needs the exact start. A miss sets the index to kNone.
QRESULT DXmlDomainPart::FindCachedRun(uint32_t position, uint32_t* index) const {
  for (uint32_t i = 0; i < run_count_; ++i) {
    if (runs_[i].start <= position && position < runs_[i].end) {
      *index = i;
      return kOk;
    }
  }
  *index = kNone;
  return modelErrNotInTable;
}

// The newest run goes to the front and, when the cache is full, the last one drops out. Indexes
// found earlier are shifted by this, so they must not be used afterwards.
void DXmlDomainPart::AddCachedRun(uint32_t start, uint32_t end, const ChpRecord& record) {
  const uint32_t kept = std::min(run_count_, kRunCacheSize - 1);
  std::memmove(runs_ + 1, runs_, kept * sizeof(RunCacheEntry));
  runs_[0] = {start, end, record};
  run_count_ = kept + 1;
}

void DXmlDomainPart::PromoteCachedRun(uint32_t index) {
  if (index == 0 || index >= run_count_) return;
  // The entry is copied out first, because the move writes over its slot. Afterwards it stands at
  // index 0, which is where GetRunProperties reads it.
  const RunCacheEntry entry = runs_[index];
  std::memmove(runs_ + 1, runs_, index * sizeof(RunCacheEntry));
  runs_[0] = entry;
}

void DXmlDomainPart::AddCachedParagraph(uint32_t start, const PapRecord& record) {
  const uint32_t kept = std::min(paragraph_count_, kParagraphCacheSize - 1);
  std::memmove(paragraphs_cache_ + 1, paragraphs_cache_, kept * sizeof(ParagraphCacheEntry));
  paragraphs_cache_[0] = {start, record};
  paragraph_count_ = kept + 1;
}

// Layers the run's properties, later ones winning: the default character, the paragraph's style,
// the run's own character style and the direct properties. Without a styles part just the direct
// ones count.
QRESULT DXmlDomainPart::ResolveRunProperties(uint32_t paragraph_style, const ChpRecord& direct, const ChpRecord& mask,
                                             ChpRecord* record) {
  std::memset(record->bytes, 0, sizeof(record->bytes));
  if (styles_ != nullptr) {
    *record = styles_->GetDefaultCharacter();
    if (paragraph_style == DXmlStylesPart::kNoStyle) paragraph_style = styles_->GetDefaultParagraphStyle();
    QRESULT result = kOk;
    if (paragraph_style != DXmlStylesPart::kNoStyle &&
        (result = styles_->GetStyleProperties(paragraph_style, nullptr, record)) != kOk) {
      return result;
    }
    if (ReadLE16(mask.bytes + kChpStyle) != 0 &&
        (result = styles_->GetStyleProperties(ReadLE16(direct.bytes + kChpStyle), nullptr, record)) != kOk) {
      return result;
    }
  }
  MergeRunProperties(record, direct, mask);
  SettleHighlight(record);
  return kOk;
}

// Outputs the caller does not want may be null and are read into scratch records. The others are
// cleared first, so a row mark, an empty paragraph or one without "w:pPr" returns kOk with nothing
// set.
QRESULT DXmlDomainPart::ReadDirectParagraphProperties(uint32_t start, PapRecord* direct, PapRecord* mask,
                                                      ChpRecord* mark_direct, ChpRecord* mark_mask) {
  PapRecord scratch_direct{};
  PapRecord scratch_mask{};
  ChpRecord scratch_mark{};
  ChpRecord scratch_mark_mask{};
  if (direct == nullptr) direct = &scratch_direct;
  if (mask == nullptr) mask = &scratch_mask;
  if (mark_direct == nullptr) mark_direct = &scratch_mark;
  if (mark_mask == nullptr) mark_mask = &scratch_mark_mask;
  std::memset(direct, 0, sizeof *direct);
  std::memset(mask, 0, sizeof *mask);
  std::memset(mark_direct, 0, sizeof *mark_direct);
  std::memset(mark_mask, 0, sizeof *mark_mask);
  uint32_t index = 0;
  uint32_t paragraph_start = 0;
  uint32_t paragraph_end = 0;
  DLvcElement element{};
  uint32_t offset = 0;
  QRESULT result = ParagraphEntryOf(start, &index, &paragraph_start, &paragraph_end, &element, &offset);
  if (result != kOk) return result;
  if ((element.flags & kLvcRowEnd) != 0) return kOk;
  if ((result = StartReading(offset)) != kOk) return result;
  ++property_reads_;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  if ((result = tokenizer->NextToken(&token)) != kOk) return result;
  if (!IsTag(token) || !NameIs(token, "w:p")) return modelErrBadData;
  if (token.kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    // Paragraph properties stand before the first run, so the search ends there and a long
    // paragraph is not read through to find that it has none.
    if ((token.kind == xmlKindStartTag && NameIs(token, "w:r")) || (token.kind == xmlKindEndTag && NameIs(token, "w:p"))) {
      return kOk;
    }
    if (token.kind == xmlKindStartTag && NameIs(token, "w:pPr")) {
      return ReadParagraphProperties(tokenizer, styles_, fonts_, direct, mask, mark_direct, mark_mask);
    }
  }
}

// The cache is searched by exact start, so the paragraph's first position has to be passed, not
// one inside it.
QRESULT DXmlDomainPart::GetParagraphProperties(uint32_t start, PapRecord* record) {
  uint32_t index = 0;
  if (FindCachedParagraph(start, &index) == kOk) {
    *record = paragraphs_cache_[index].record;
    return kOk;
  }
  PapRecord direct{};
  PapRecord mask{};
  QRESULT result = ReadDirectParagraphProperties(start, &direct, &mask, nullptr, nullptr);
  if (result == kOk) result = ResolveParagraphProperties(direct, mask, record);
  if (result != kOk) return result;
  AddCachedParagraph(start, *record);
  return kOk;
}

// Tries the cheapest source first: the run cache, then the paragraph's map, and at last the XML.
// The range returned is that of equal properties; GetRunRange narrows it further at field marks.
QRESULT DXmlDomainPart::GetRunProperties(uint32_t position, DRangePlex* range_plex, uint32_t* start, uint32_t* end,
                                         ChpRecord* record) {
  uint32_t index = 0;
  if (FindCachedRun(position, &index) != kOk) {
    uint32_t paragraph = 0;
    uint32_t paragraph_start = 0;
    uint32_t paragraph_end = 0;
    DLvcElement element{};
    uint32_t offset = 0;
    QRESULT result = ParagraphEntryOf(position, &paragraph, &paragraph_start, &paragraph_end, &element, &offset);
    if (result != kOk) return result;
    if ((element.flags & kLvcRowEnd) != 0) {
      // A row mark has the document defaults, deleted with a deleted row.
      uint8_t deleted = 0;
      // The stored offset of a row mark is its row's start tag, which is the token that
      // RowIsDeleted expects to read first.
      if ((result = StartReading(offset)) != kOk || (result = RowIsDeleted(&deleted)) != kOk) {
        return result;
      }
      *record = styles_ != nullptr ? styles_->GetDefaultCharacter() : ChpRecord{};
      if (deleted) WriteLE16(ReadLE16(record->bytes + kChpFlags) | kToggleDeleted, record->bytes + kChpFlags);
      *start = position;
      *end = position + 1;
      return kOk;
    }
    // A mapped paragraph's runs keep their direct properties: only the styles are resolved.
    const DXmlParagraphMap* map = MapOf(paragraph, paragraph_start, paragraph_end);
    const DXmlParagraphMap::Run* run = map != nullptr ? map->RunAt(position) : nullptr;
    if (run != nullptr) {
      ChpRecord resolved{};
      QRESULT resolving = ResolveRunProperties(map->ParagraphStyle(), run->direct, run->mask, &resolved);
      if (resolving != kOk) return resolving;
      if (run->deleted) WriteLE16(ReadLE16(resolved.bytes + kChpFlags) | kToggleDeleted, resolved.bytes + kChpFlags);
      AddCachedRun(run->start, run->end, resolved);
      *start = run->start;
      *end = run->end;
      *record = resolved;
      return kOk;
    }
    DXmlParagraphContext context{};
    context.end = paragraph_end;
    // The query makes ReadParagraph keep the runs around this position, so asking for neighbouring
    // runs next is mostly answered from the cache.
    context.query = position;
    context.flags = kCollectRuns;
    uint8_t row_mark = 0;
    ++property_reads_;
    if ((result = ReadStoredParagraph(paragraph, paragraph_start, &context, &row_mark)) != kOk) return result;
    if (FindCachedRun(position, &index) != kOk) {
      // Some positions lie outside every run, such as the marks of a "w:hyperlink" tag, and are
      // still missing after the read. They get the default character as a range of one, provided
      // that the range plex knows the position.
      uint32_t story_start = 0;
      StoryStart(&story_start);
      uint32_t found = 0;
      if (range_plex == nullptr || range_plex->FindIndex(position + story_start, &found) != kOk) return docxErrNoRun;
      *record = styles_ != nullptr ? styles_->GetDefaultCharacter() : ChpRecord{};
      *start = position;
      *end = position + 1;
      return kOk;
    }
  }
  PromoteCachedRun(index);
  *start = runs_[0].start;
  *end = runs_[0].end;
  *record = runs_[0].record;
  return kOk;
}

// The tokenizer must stand just before the row's start tag. "w:del" counts within "w:trPr" alone,
// since elsewhere in the row it marks deleted runs; the search therefore ends with the row's
// properties or at the first cell.
QRESULT DXmlDomainPart::RowIsDeleted(uint8_t* deleted) {
  *deleted = 0;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  QRESULT result = tokenizer->NextToken(&token);
  if (result != kOk) return result;
  if (token.kind != xmlKindStartTag || !NameIs(token, "w:tr")) return modelErrBadData;
  bool in_properties = false;
  for (;;) {
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    if (token.kind == xmlKindStartTag && NameIs(token, "w:trPr")) {
      in_properties = true;
    } else if (token.kind == xmlKindEndTag && NameIs(token, "w:trPr")) {
      return kOk;
    } else if (in_properties && IsTag(token) && NameIs(token, "w:del")) {
      *deleted = 1;
      return kOk;
    } else if (!in_properties && IsTag(token) && (NameIs(token, "w:tc") || NameIs(token, "w:tr"))) {
      return kOk;
    } else if (token.kind == xmlKindEndTag && NameIs(token, "w:tr")) {
      return kOk;
    }
  }
}

QRESULT DXmlDomainPart::GetRunRange(uint32_t position, DRangePlex* range_plex, DRangePlex* hidden_plex,
                                    uint32_t* start, uint32_t* end, uint8_t* selectable, uint32_t* flags) {
  *flags = 0;
  *selectable = 1;
  QRESULT result = FillTextCache(position, 1);
  if (result != kOk) return result;
  ChpRecord record{};
  if ((result = GetRunProperties(position, range_plex, start, end, &record)) != kOk) return result;
  uint32_t index = 0;
  uint32_t paragraph_start = 0;
  uint32_t paragraph_end = 0;
  if ((result = ParagraphIndexOf(position, &index, &paragraph_start, &paragraph_end)) != kOk) return result;
  // The field marks of the paragraph up to the run's end: the nearest one before the
  // position decides where the run starts and what it is, the next one where it ends.  A
  // paragraph longer than the text window is read once through its XML, not by moving the
  // window along it from its start (each move reads the paragraph again), and its marks are
  // kept for the next run asked for in it; one with more marks than are kept is read each time.
  DXmlFieldScan scan{position, *end};
  const uint32_t length = *end - paragraph_start;
  if (length <= kTextCacheSize) {
    char16_t text[kTextCacheSize];
    if ((result = GetText(paragraph_start, length, text)) != kOk) return result;
    for (uint32_t p = paragraph_start; p < *end; ++p) scan.See(p, text[p - paragraph_start]);
  } else if (const DXmlParagraphMap* map = MapOf(index, paragraph_start, paragraph_end)) {
    for (const auto& mark : map->FieldMarks()) {
      // The marks are in order of position, so the first one at or past the run's end finishes the
      // scan.
      if (mark.first >= *end) break;
      scan.See(mark.first, mark.second);
    }
  } else {
    if (field_marks_start_ == paragraph_start) {
      for (const auto& mark : field_marks_) {
        if (mark.first >= *end) break;
        scan.See(mark.first, mark.second);
      }
    } else {
      // The kept marks are given up before the read, so that a failed read, or one with too many
      // marks, does not leave a partial list that looks valid.
      field_marks_start_ = kNone;
      field_marks_.clear();
      // With a list to fill, ReadParagraph goes on to the paragraph's end instead of stopping at
      // the scan's end, so the list serves later runs of the same paragraph too.
      scan.marks = &field_marks_;
      DXmlParagraphContext context{};
      context.end = paragraph_end;
      context.query = kNone;
      context.field_scan = &scan;
      uint8_t row_mark = 0;
      if ((result = ReadStoredParagraph(index, paragraph_start, &context, &row_mark)) != kOk) return result;
      if (!scan.marks_overflow) field_marks_start_ = paragraph_start;
    }
  }
  // A position that is itself a field mark is a range of its own, one unit long, and cannot be
  // selected.
  if (scan.own == 19 || scan.own == 20 || scan.own == 21) {
    *start = position;
    *end = position + 1;
    *flags = kRunFieldCode;
    *selectable = 0;
    return kOk;
  }
  if (scan.nearest != kNone) {
    // Take a run of 10 to 30 with marks 19 at 12, 20 at 18 and 21 at 25. Position 14 gives 13 to
    // 18 as field code, not selectable; position 20 gives 19 to 25 as field result. After an end
    // mark the text is still a result if an outer field remains open.
    if (scan.nearest + 1 > *start) *start = scan.nearest + 1;
    if (scan.nearest_code == 19) {
      *flags |= kRunFieldCode;
      *selectable = 0;
    } else if (scan.nearest_code == 20 || scan.depth_after_nearest > 0) {
      *flags |= kRunFieldResult;
    }
  }
  if (scan.next != kNone) *end = scan.next;
  const uint16_t toggles = ReadLE16(record.bytes + kChpFlags);
  if ((toggles & kToggleDeleted) != 0) {
    *flags |= kRunDeleted;
    *selectable = 0;
  }
  if ((toggles & kToggleHidden) != 0) {
    *flags |= kRunHidden;
    uint32_t story_start = 0;
    StoryStart(&story_start);
    uint32_t found = 0;
    // Hidden text can be selected just where the hidden plex holds the position; without a plex it
    // cannot be.
    if (hidden_plex == nullptr || hidden_plex->FindIndex(position + story_start, &found) != kOk) *selectable = 0;
  }
  return kOk;
}

// The result is the offset in the part of the tag or text byte that gives the position its
// character. Text offsets point into the middle of a text token, at the character's own bytes.
QRESULT DXmlDomainPart::XmlOffsetOf(uint32_t position, uint32_t* offset) {
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  DLvcElement element{};
  uint32_t paragraph_offset = 0;
  QRESULT result = ParagraphEntryOf(position, &index, &start, &end, &element, &paragraph_offset);
  if (result != kOk) return result;
  // The map's offsets count from wherever its paragraph tag was when it was made. Taking their
  // difference and adding the current paragraph offset keeps the result right after the paragraph
  // has moved in the part.
  if (const DXmlParagraphMap* map = MapOf(index, start, end)) {
    *offset = paragraph_offset + (map->OffsetAt(position) - map->TagOffset());
    return kOk;
  }
  DXmlParagraphContext context{};
  context.end = end;
  context.query = position;
  uint8_t row_mark = 0;
  if ((result = ReadStoredParagraph(index, start, &context, &row_mark)) != kOk) return result;
  // A row mark's token is its row's start tag.
  *offset = row_mark ? paragraph_offset : paragraph_offset + (context.query_offset == kNone ? 0 : context.query_offset);
  return kOk;
}

}  // namespace word
