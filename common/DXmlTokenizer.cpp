// DXmlTokenizer: the byte-driven scanner.  Input comes in blocks of kReadBlock bytes; the
// token text holds the element name and then each attribute's name and value, each
// zero-terminated, so attribute records are filled in only when the tag is complete.
#include "common/DXmlTokenizer.h"

#include <cstdlib>
#include <cstring>

#include "common/GeneralErrors.h"

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next capacity of a block that holds count items and needs room for needed: steps of
// step while the block is small; past 64 steps it grows by half, so that a hostile tag with
// a huge attribute count or text does not cost copying the whole block at every step.
uint64_t Grown(uint64_t capacity, uint64_t needed, uint32_t step) {
  uint64_t increment = capacity >= 64ull * step ? capacity / 2 / step * step : step;
  uint64_t grown = capacity + increment;
  if (grown < needed) grown = (needed + step - 1) / step * step;
  return grown;
}

}  // namespace

void DXmlTokenizer::Init() {
  callback_ = nullptr;
  context_ = nullptr;
  state_ = kBetween;
  depth_ = 0;
  pending_ = 0;
  buffer_ = nullptr;
  buffer_offset_ = 0;
  buffer_count_ = 0;
  read_index_ = 0;
  text_ = nullptr;
  text_capacity_ = 0;
  text_length_ = 0;
  attributes_ = nullptr;
  attribute_capacity_ = 0;
  attribute_count_ = 0;
  name_length_ = 0;
  attribute_start_ = 0;
  value_start_ = 0;
  quote_ = 0;
  last_added_ = 0;
}

QRESULT DXmlTokenizer::Start(DXmlReadCallback callback, void* context) {
  callback_ = callback;
  context_ = context;
  state_ = kBetween;
  depth_ = -1;
  pending_ = 0;
  buffer_offset_ = 0;
  buffer_count_ = 0;
  read_index_ = 0;
  text_length_ = 0;
  attribute_count_ = 0;
  if (buffer_ == nullptr) {
    buffer_ = static_cast<uint8_t*>(std::malloc(kReadBlock));
    if (buffer_ == nullptr) return xmlResultNoMemory;
  }
  return xmlResultOk;
}

void DXmlTokenizer::Free() {
  std::free(buffer_);
  std::free(text_);
  std::free(attributes_);
  buffer_ = nullptr;
  text_ = nullptr;
  attributes_ = nullptr;
  text_capacity_ = 0;
  text_length_ = 0;
  attribute_capacity_ = 0;
  attribute_count_ = 0;
}

QRESULT DXmlTokenizer::Fill() {
  uint64_t next_offset = uint64_t{buffer_offset_} + buffer_count_;
  if (next_offset > UINT32_MAX) return xmlResultInputTooLarge;
  buffer_offset_ = static_cast<uint32_t>(next_offset);
  buffer_count_ = 0;
  read_index_ = 0;
  uint32_t got = 0;
  QRESULT result = callback_(context_, kReadBlock, buffer_, &got);
  if (result != xmlResultOk) return result;
  if (got == 0) return xmlResultEndOfInput;
  if (got > kReadBlock) return generalErrInvalidParameter;
  if (next_offset + got > UINT32_MAX) return xmlResultInputTooLarge;
  buffer_count_ = got;
  return xmlResultOk;
}

bool DXmlTokenizer::Reserve(uint32_t count) {
  uint64_t needed = uint64_t{text_length_} + count;
  if (needed <= text_capacity_) return true;
  uint64_t capacity = Grown(text_capacity_, needed, kTextStep);
  if (capacity > UINT32_MAX) capacity = UINT32_MAX;
  if (capacity < needed) return false;
  auto* grown = static_cast<char*>(std::realloc(text_, capacity));
  if (grown == nullptr) return false;
  text_ = grown;
  text_capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

bool DXmlTokenizer::Append(uint8_t byte) {
  if (text_length_ == text_capacity_ && !Reserve(1)) return false;
  text_[text_length_++] = static_cast<char>(byte);
  return true;
}

bool DXmlTokenizer::AddAttribute(uint32_t name_length, uint32_t value_length) {
  if (attribute_count_ == attribute_capacity_) {
    uint64_t capacity = Grown(attribute_capacity_, uint64_t{attribute_count_} + 1, kAttributeStep);
    if (capacity > UINT32_MAX / sizeof(DXmlAttribute)) return false;
    auto* grown = static_cast<DXmlAttribute*>(
        std::realloc(attributes_, capacity * sizeof(DXmlAttribute)));
    if (grown == nullptr) return false;
    attributes_ = grown;
    attribute_capacity_ = static_cast<uint32_t>(capacity);
  }
  // The pointers are set when the tag is complete: the text may still move.
  attributes_[attribute_count_++] = DXmlAttribute{nullptr, name_length, nullptr, value_length};
  return true;
}

void DXmlTokenizer::Complete(DXmlToken* token, int32_t kind) {
  token->kind = kind;
  switch (kind) {
    case xmlKindStartTag:
      token->depth = ++depth_;
      break;
    case xmlKindEndTag:
      token->depth = depth_--;
      break;
    case xmlKindText:
      token->depth = depth_;
      break;
    default:
      token->depth = depth_ + 1;
      break;
  }
  token->end = buffer_offset_ + read_index_ - pending_;
  token->text = text_;
  if (kind == xmlKindStartTag || kind == xmlKindEmptyTag) {
    token->textLength = name_length_;
    // Names and values follow the element name in order, each with its terminator.
    const char* at = text_ + name_length_ + 1;
    for (uint32_t i = 0; i < attribute_count_; ++i) {
      attributes_[i].name = at;
      at += attributes_[i].nameLength + 1;
      attributes_[i].value = at;
      at += attributes_[i].valueLength + 1;
    }
    token->attributeCount = attribute_count_;
    token->attributes = attributes_;
  } else {
    token->textLength = text_length_;
  }
}

QRESULT DXmlTokenizer::NextToken(DXmlToken* token) {
  if (buffer_ == nullptr || callback_ == nullptr) return generalErrNotInitialized;
  if (token == nullptr) return generalErrNULLPointer;
  token->start = buffer_offset_ + read_index_ - pending_;
  token->attributeCount = 0;
  token->attributes = nullptr;
  text_length_ = 0;
  attribute_count_ = 0;
  pending_ = 0;
  bool first_after_less = state_ == kAfterLess;
  int32_t kind = xmlKindStartTag;

  // A terminator that is not part of the token's length (text, end tags, <? and <!).
  auto terminate = [this]() {
    if (!Append(0)) return false;
    --text_length_;
    return true;
  };
  // Inside elements, text goes on after a comment or processing instruction; outside the
  // root, what follows them up to the next tag is not text.
  auto after_markup = [this]() { return depth_ >= 0 ? kText : kBetween; };
  // Ends a <? or <! token at its '>', the byte before it dropped when it closes the token.
  auto complete_markup = [&](bool drop_last) {
    if (drop_last) --text_length_;
    if (!terminate()) return false;
    state_ = after_markup();
    Complete(token, kind);
    return true;
  };
  auto text_ends_with = [this](char byte) {
    return text_length_ != 0 && text_[text_length_ - 1] == byte;
  };

  for (;;) {
    if (read_index_ == buffer_count_) {
      QRESULT result = Fill();
      if (result != xmlResultOk) return result;
    }

    // Runs of plain bytes are taken whole.
    if (state_ == kBetween || state_ == kText || state_ == kValue) {
      const uint8_t stop = state_ == kValue ? quote_ : '<';
      const uint8_t* from = buffer_ + read_index_;
      uint32_t left = buffer_count_ - read_index_;
      auto* hit = static_cast<const uint8_t*>(std::memchr(from, stop, left));
      uint32_t run = hit != nullptr ? static_cast<uint32_t>(hit - from) : left;
      if (state_ != kBetween && run != 0) {
        if (!Reserve(run)) return xmlResultNoMemory;
        std::memcpy(text_ + text_length_, from, run);
        text_length_ += run;
      }
      read_index_ += run;
      if (hit == nullptr) continue;
    }

    const uint8_t c = buffer_[read_index_++];
    switch (state_) {
      case kBetween:
        // c is '<'.
        token->start = buffer_offset_ + read_index_ - 1;
        state_ = kAfterLess;
        first_after_less = true;
        break;

      case kText:
        // c is '<'.
        state_ = kAfterLess;
        first_after_less = true;
        if (text_length_ != 0) {
          if (!terminate()) return xmlResultNoMemory;
          pending_ = 1;
          Complete(token, xmlKindText);
          return xmlResultOk;
        }
        break;

      case kAfterLess:
        if (first_after_less) {
          first_after_less = false;
          if (c == '?' || c == '!' || c == '/') {
            kind = c == '?' ? xmlKindProcessing : c == '!' ? xmlKindMarkup : xmlKindEndTag;
            state_ = c == '?' ? kProcessing : c == '!' ? kMarkup : kEndTag;
            break;
          }
          kind = xmlKindStartTag;
          last_added_ = 0;
        }
        // Any whitespace ends the name, as XML has it (a newline after the name is common).
        if (IsSpace(c) || c == '>') {
          if (c == '>' && text_ends_with('/')) {
            --text_length_;
            kind = xmlKindEmptyTag;
          }
          name_length_ = text_length_;
          if (!Append(0)) return xmlResultNoMemory;
          attribute_start_ = text_length_;
          if (c != '>') {
            state_ = kAttributes;
            break;
          }
          state_ = kText;
          Complete(token, kind);
          return xmlResultOk;
        }
        if (!Append(c)) return xmlResultNoMemory;
        last_added_ = c;
        break;

      case kAttributes:
        if (IsSpace(c)) break;
        if (c == '=') {
          if (!Append(0)) return xmlResultNoMemory;
          value_start_ = text_length_;
          state_ = kAfterEquals;
          break;
        }
        if (c == '>') {
          if (last_added_ == '/') kind = xmlKindEmptyTag;
          text_length_ = attribute_start_;  // a name without a value is dropped
          state_ = kText;
          Complete(token, kind);
          return xmlResultOk;
        }
        if (!Append(c)) return xmlResultNoMemory;
        last_added_ = c;
        break;

      case kAfterEquals:
        if (IsSpace(c)) break;
        if (c != '"' && c != '\'') return xmlResultBadAttribute;
        quote_ = c;
        state_ = kValue;
        break;

      case kValue: {
        // c is the closing quote.
        uint32_t value_length = text_length_ - value_start_;
        uint32_t name_length = value_start_ - 1 - attribute_start_;
        if (!Append(0) || !AddAttribute(name_length, value_length)) return xmlResultNoMemory;
        attribute_start_ = text_length_;
        last_added_ = 0;
        state_ = kAttributes;
        break;
      }

      case kProcessing:
        if (c == '>' && text_ends_with('?')) {
          return complete_markup(true) ? xmlResultOk : xmlResultNoMemory;
        }
        if (!Append(c)) return xmlResultNoMemory;
        break;

      case kMarkup: {
        // A comment ends only at "-->", so that a '>' inside it does not end it.
        bool comment = text_length_ >= 2 && text_[0] == '-' && text_[1] == '-';
        if (c == '>' && (!comment || (text_length_ >= 4 && text_ends_with('-') &&
                                      text_[text_length_ - 2] == '-'))) {
          return complete_markup(false) ? xmlResultOk : xmlResultNoMemory;
        }
        if (!Append(c)) return xmlResultNoMemory;
        if (c == '[' && !comment) state_ = kMarkupBracket;
        break;
      }

      case kMarkupBracket:
        if (c == '>' && text_ends_with(']')) {
          return complete_markup(true) ? xmlResultOk : xmlResultNoMemory;
        }
        if (!Append(c)) return xmlResultNoMemory;
        break;

      case kEndTag:
        if (c == '>') {
          // XML allows whitespace between an end tag's name and its '>'.
          while (text_length_ != 0 && IsSpace(static_cast<uint8_t>(text_[text_length_ - 1]))) {
            --text_length_;
          }
          if (!terminate()) return xmlResultNoMemory;
          state_ = kText;
          Complete(token, xmlKindEndTag);
          return xmlResultOk;
        }
        if (!Append(c)) return xmlResultNoMemory;
        break;
    }
  }
}

QRESULT DXmlTokenizer::SkipElement(uint32_t* content_start, uint32_t* end) {
  const int32_t depth = depth_;
  bool first = true;
  for (;;) {
    DXmlToken token;
    QRESULT result = NextToken(&token);
    if (result != xmlResultOk) return result;
    if (first) {
      if (content_start != nullptr) *content_start = token.start;
      first = false;
    }
    if (token.kind == xmlKindEndTag && token.depth <= depth) {
      if (end != nullptr) *end = token.end;
      return xmlResultOk;
    }
  }
}

const DXmlAttribute* FindXmlAttributeEntry(const DXmlToken* token, const char* name) {
  if (token == nullptr || name == nullptr || token->attributes == nullptr) return nullptr;
  size_t length = std::strlen(name);
  for (uint32_t i = 0; i < token->attributeCount; ++i) {
    const DXmlAttribute& attribute = token->attributes[i];
    if (attribute.nameLength == length && std::memcmp(attribute.name, name, length) == 0) {
      return &attribute;
    }
  }
  return nullptr;
}

const char* FindXmlAttribute(const DXmlToken* token, const char* name) {
  const DXmlAttribute* attribute = FindXmlAttributeEntry(token, name);
  return attribute != nullptr ? attribute->value : nullptr;
}
