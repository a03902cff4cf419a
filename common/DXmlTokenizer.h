// DXmlTokenizer: a pull tokenizer over XML bytes read through a callback.  Each token gives
// its kind, input byte offsets, element depth, text and attributes; no tree, no decoding.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

// Fills buffer with up to max_count next input bytes and stores how many in *count; a count
// of 0 means the input has ended.  A nonzero result ends the scan and is passed on.
typedef QRESULT (*DXmlReadCallback)(void* context, uint32_t max_count, uint8_t* buffer,
                                    uint32_t* count);

// Results of the tokenizer's own (a callback's codes are passed on besides these).
enum : QRESULT {
  xmlResultOk = 0,
  xmlResultNoMemory = 1,       // the token text or the attribute array cannot grow
  xmlResultEndOfInput = 2,     // the callback delivered 0 bytes: the normal end of a part
  xmlResultBadAttribute = 3,   // '=' followed by something other than whitespace or a quote
  xmlResultInputTooLarge = 4,  // offsets past 4 GiB cannot be given in 32 bits
};

enum : int32_t {
  xmlKindProcessing = 0,  // <? ... ?>: XML declaration, processing instruction
  xmlKindMarkup = 1,      // <! ... >: comment, document type, CDATA section
  xmlKindStartTag = 2,
  xmlKindText = 3,
  xmlKindEndTag = 4,
  xmlKindEmptyTag = 5,
};

struct DXmlAttribute {
  const char* name;
  uint32_t nameLength;
  const char* value;  // without its quotes, entity references as they stand
  uint32_t valueLength;
};

struct DXmlToken {
  int32_t kind;
  uint32_t start;  // input offset of the first byte (the '<' of a tag)
  uint32_t end;    // just after the '>' of a tag; at the '<' that ended a text
  int32_t depth;
  uint32_t textLength;
  const char* text;  // zero-terminated
  uint32_t attributeCount;
  const DXmlAttribute* attributes;  // null unless a start or empty-element tag
};

class DXmlTokenizer {
 public:
  static constexpr uint32_t kReadBlock = 1024;
  static constexpr uint32_t kTextStep = 4096;
  static constexpr uint32_t kAttributeStep = 10;

  DXmlTokenizer() { Init(); }
  ~DXmlTokenizer() { Free(); }
  DXmlTokenizer(const DXmlTokenizer&) = delete;
  DXmlTokenizer& operator=(const DXmlTokenizer&) = delete;

  // Every field zero (owns nothing afterwards: call it only on a freed tokenizer).
  void Init();
  // Binds the input and starts before the first token; 1 when the read buffer cannot be had.
  QRESULT Start(DXmlReadCallback callback, void* context);
  // Scans the next token.  Its text, names and values stay valid until the next call.
  QRESULT NextToken(DXmlToken* token);
  // After a start tag: reads up to the end tag that closes its element.  content_start is the
  // start of the first token read, end the offset just after that end tag (both optional).
  QRESULT SkipElement(uint32_t* content_start, uint32_t* end);
  void Free();

 private:
  enum State : uint32_t {
    kBetween = 0,
    kProcessing = 1,
    kMarkup = 2,
    kMarkupBracket = 3,
    kAfterLess = 4,
    kAttributes = 5,
    kAfterEquals = 6,
    kValue = 7,
    kEndTag = 8,
    kText = 9,
  };

  QRESULT Fill();
  // Room for count more bytes of token text; false when it cannot grow.
  bool Reserve(uint32_t count);
  bool Append(uint8_t byte);
  bool AddAttribute(uint32_t name_offset, uint32_t value_offset);
  void Complete(DXmlToken* token, int32_t kind);

  DXmlReadCallback callback_;
  void* context_;
  uint32_t state_;
  int32_t depth_;
  uint8_t pending_;
  uint8_t* buffer_;
  uint32_t buffer_offset_;
  uint32_t buffer_count_;
  uint32_t read_index_;
  char* text_;
  uint32_t text_capacity_;
  uint32_t text_length_;
  DXmlAttribute* attributes_;
  uint32_t attribute_capacity_;
  uint32_t attribute_count_;

  // Scan state of the tag being read: the element name's length, where the attribute name
  // being read starts, the quote of the open value, the last byte added in a tag.
  uint32_t name_length_;
  uint32_t attribute_start_;
  uint32_t value_start_;
  uint8_t quote_;
  uint8_t last_added_;
};

// The first attribute of a start or empty-element tag whose name has exactly the bytes of name
// (case counts); null when the tag has none of that name.  The value is not zero-terminated: it
// ends where the attribute's valueLength says.
const DXmlAttribute* FindXmlAttributeEntry(const DXmlToken* token, const char* name);
const char* FindXmlAttribute(const DXmlToken* token, const char* name);
