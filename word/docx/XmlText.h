// Character-level XML helpers of the package model (entity references in, escaped UTF-8 out),
// the growable byte buffers all XML text is assembled in, pair-array insertion and the
// tokenizer's read callback over a stream.
#pragma once

#include <cstdint>
#include <string>

#include "common/DGrowArray.h"

#include "common/DGrowPairArray.h"
#include "common/DXmlTokenizer.h"
#include "common/ResultCode.h"

class IQrnStream;

namespace word {

// An encoded character with its escape and terminating zero fits in this many bytes.
constexpr uint32_t kXmlCharBufferSize = 7;

// Called at an '&': gives the character of the reference and returns the bytes it takes (up
// to and including the first ';', else every available byte).  Unknown references, and
// numeric ones (decimal or hexadecimal) outside one UTF-16 unit, give '_'.
uint32_t DecodeXmlEntity(const uint8_t* bytes, uint32_t available, char16_t* character);

// Writes one character as XML text, escaped, zero-terminated, into out (kXmlCharBufferSize
// bytes); control characters become '_', and in attribute mode both quote characters are
// escaped too.  *length (optional) gets the bytes before the zero.
void EncodeXmlChar(char16_t character, uint8_t* out, uint32_t* length, bool attribute);

// A byte buffer is a heap block reallocated to exactly its length on every change (null when
// empty, not zero-terminated).  When it cannot grow the block is freed, *buffer is null and
// 0x73703FD returned; 0x7370004 for an offset past the end.
QRESULT InsertBufferBytes(uint32_t offset, const uint8_t* bytes, uint32_t count, uint8_t** buffer,
                          uint32_t* length);
// Puts prefix before and suffix after the whole content, with one reallocation.
QRESULT WrapBuffer(const uint8_t* prefix, uint32_t prefix_length, const uint8_t* suffix,
                   uint32_t suffix_length, uint8_t** buffer, uint32_t* length);

// Inserts a pair before index (at the end when index equals the count), growing by the
// array's rule; 0x7370004 for an index past the count, 0x7370001 when it cannot grow.
QRESULT InsertPairAt(DGrowPairArray* array, uint32_t index, uintptr_t first, uintptr_t second);

// Pair arrays whose first words are owned zero-terminated texts kept in byte order: the index
// before which a new text goes (after equal ones), and the index of a text (binary search),
// or count when it is not there.
uint32_t TextPairUpperBound(const DGrowPairArray* array, const char* text);
uint32_t FindTextPair(const DGrowPairArray* array, const char* text);
// Inserts {copy of text, second} at its place; 0x73703FD when the copy cannot be had.
QRESULT InsertTextPair(DGrowPairArray* array, const char* text, uintptr_t second);
// Frees the first words' texts (and, with both, the second words') and empties the array.
void FreeTextPairs(DGrowPairArray* array, bool both);

// XML text with its entity and character references decoded, appended as UTF-8.
void AppendXmlText(const char* text, uint32_t length, std::string* out);
// Frees the texts of an array of owned zero-terminated texts (null ones allowed) and empties it.
void FreeMarkerIds(DGrowArray* ids);

// Whether a token is of that kind with exactly that element name.
bool XmlTokenIs(const DXmlToken* token, int32_t kind, const char* name);
// A start or empty-element tag of that name.
bool XmlTagIs(const DXmlToken* token, const char* name);

// Package parts (relationships, content types) keep their elements in one namespace, which
// generators write unprefixed or with a prefix their root element binds.  The namespaces:
extern const char kXmlRelationshipsNamespace[];
extern const char kXmlContentTypesNamespace[];
// For a root start tag: its name without the prefix into *local and the prefix into *prefix
// (empty when none); false when the prefix is not bound to `uri` on the tag itself.
bool XmlPackageRoot(const DXmlToken* token, const char* uri, std::string* prefix,
                    std::string* local);
// Whether a token is of that kind and named prefix:local (local alone for an empty prefix).
bool XmlTokenIsIn(const DXmlToken* token, int32_t kind, const std::string& prefix,
                  const char* local);
// prefix:local, or local alone for an empty prefix: an element name to write.
std::string XmlPrefixedName(const std::string& prefix, const char* local);
// Whether the tag has the attribute with exactly that (undecoded) value.
bool XmlAttributeIs(const DXmlToken* token, const char* name, const char* value);
// UTF-8 text with the markup characters and the double quote escaped, for text or attributes.
std::string EscapeXmlText(const char* text);

// The tokenizer's read callback over an IQrnStream (the context): a read that meets the end
// of the stream is a short read, which the tokenizer takes as the end of input.
QRESULT ReadXmlFromStream(void* stream, uint32_t count, uint8_t* buffer, uint32_t* read);

}  // namespace word
