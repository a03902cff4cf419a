// Text, number and colour helpers of the Open XML model: attribute numbers, character
// references, UTF-8 to UTF-16, RGB and hue/luminance/saturation on the 0 to 240 scale, the
// document's font table and picture-reference list, byte sources for the XML pull tokenizer,
// and the binding of a VFile to the zip layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/ResultCode.h"
#include "common/ZipFileAccess.h"

class IQrnStream;
class VFile;
struct DXmlToken;

namespace qrnzip {
struct UnzHandle;
}

namespace slides {

// Elements by namespace, as generators write them with or without a prefix: whether a start
// or empty-element tag is `local` of the namespace `uri`, unprefixed or with a prefix that the
// tag itself binds to `uri` (a package's root element declares its namespace); the prefix,
// empty when there is none, goes to *prefix.
bool XmlElementInNamespace(const DXmlToken& token, std::string_view uri, std::string_view local,
                           std::string_view* prefix);
// Whether a tag's name is prefix:local, or local when the prefix is empty.
bool XmlElementNamed(const DXmlToken& token, std::string_view prefix, std::string_view local);

// The plain value the converters answer for text that is not UTF-8 (not a result code).
constexpr QRESULT kXmlBadUtf8 = 4;

// Digits 0-9, then letters A-Z / a-z as 10 to 35; the first character that is no digit of the
// base ends the number. No sign, no overflow check; null or empty text gives 0.
uint32_t ParseUnsigned(const char* text, uint32_t base);
inline uint32_t ParseDecimal(const char* text) { return ParseUnsigned(text, 10); }
inline uint32_t ParseHex(const char* text) { return ParseUnsigned(text, 16); }

// The character reference at text ('&'), of which length bytes are available: the bytes it
// takes up to and including its ';' (all of them when there is none), and its unit when unit
// is given. Unknown references give '_'.
uint32_t DecodeEntity(const char* text, uint32_t length, char16_t* unit);

// Converts zero-terminated UTF-8 text with character references into a new zero-terminated
// UTF-16 buffer that belongs to the caller, also after kXmlBadUtf8 (the units up to the bad
// byte are kept). Characters beyond 16 bits become '_'.
QRESULT Utf8ToUtf16(const char* text, char16_t** out, uint32_t* length);

// Colours are 0x00BBGGRR; hue, luminance and saturation run from 0 to 240.
void RgbToHls(uint32_t color, int32_t* hue, int32_t* luminance, int32_t* saturation);
int32_t HueToRgb(int32_t m1, int32_t m2, int32_t hue);
uint32_t HlsToRgb(int32_t hue, int32_t luminance, int32_t saturation);

struct FontEntry {
  char16_t* name;  // zero-terminated, owned
  uint32_t length;
  uint32_t charset;
  uint32_t pitch_family;  // pitch in bits 0-1, family in bits 4-8
};

// The document's fonts; indexes into it are the font indexes of run formats.
struct FontTable {
  uint32_t count = 0;
  FontEntry* entries = nullptr;

  // The index of the entry with the same name (exact units; its charset stays, and so do its
  // pitch and family unless it had none), or of a new one at the end.
  QRESULT Add(const char* utf8_name, uint32_t charset, uint32_t pitch_family, uint32_t* index);
  // Gives entry index the pitch-and-family byte when it has none yet.
  void SetKindIfUnknown(uint32_t index, uint32_t pitch_family);
  QRESULT Get(uint32_t index, const char16_t** name, uint32_t* length, uint32_t* charset,
              uint32_t* pitch, uint32_t* family) const;
  void Free();
};

// Part names of the pictures the slides refer to, numbered by position.
struct PictureList {
  uint32_t count = 0;
  char** names = nullptr;

  QRESULT Add(const char* part_name, uint32_t* index);
  QRESULT Get(uint32_t index, const char** part_name) const;
  void Free();
};

// Byte sources of the XML pull tokenizer (DXmlReadCallback). The zip-entry source reads the
// current entry of a zip reader (context: qrnzip::UnzHandle*), answering the zip layer's
// negative values as errors; the part source reads through a part's buffered stream (context:
// DXmlPartBuffer*), the one every part reader uses; the stream source reads an IQrnStream.
QRESULT ZipEntrySource(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count);
QRESULT PartSource(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count);
QRESULT StreamSource(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count);

// The zip layer's file-function table over file, for archives opened under "vfile:".
void BindZipToFile(VFile* file, qrnzip::ZipVFileContext* record, qrnzip::ZipFileFuncs* table);

}  // namespace slides
