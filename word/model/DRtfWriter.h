// DRtfWriter: the RTF form of a selection for the clipboard.  The copy operation walks the
// selected text run by run and calls the writer for every run; the body goes into the output
// file as it comes, the fonts and colours the runs use are collected, and WriteHeader puts the
// header with the font and colour tables in front of the body at the end.
#pragma once
#include <cstdint>
#include <string>

#include "common/DItemList.h"
#include "common/ResultCode.h"

class VFile;
class VString;

namespace word {

class DCharFormat;
class DParaFormat;
class IModel;

class DRtfWriter {
 public:
  DRtfWriter();
  ~DRtfWriter();
  DRtfWriter(const DRtfWriter&) = delete;
  DRtfWriter& operator=(const DRtfWriter&) = delete;

  // Keeps both, moves the file to its start and makes font index 0 RTF font 0.
  QRESULT Begin(VFile* output, IModel* source);
  QRESULT OpenGroup();   // "{"
  QRESULT CloseGroup();  // "}"
  // "\pard" and the alignment, indents, spacing and line spacing that differ from the defaults.
  // A hanging indent goes out in RTF's form: "\li" the other lines' edge (left + hanging),
  // "\fi" the first line's offset from it (first line - hanging); an exact line height as a
  // negative "\sl".
  QRESULT WriteParagraphProperties(const DParaFormat& format);
  // "\plain" and the character formats that differ from the defaults.
  QRESULT WriteCharacterProperties(const DCharFormat& format);
  // "{" text "}" in Windows-1252: bytes of 128 and above as "\'hh", control bytes, "\", "{"
  // and "}" escaped, characters without a Windows-1252 code as "\uN?".
  QRESULT WriteGroupText(const VString& text);
  // "{" the word of a control byte "}"; an empty group for a byte without one.
  QRESULT WriteSpecialChar(uint8_t byte);
  // Once, after the body: header, font and colour tables in front, the closing "}" behind.
  QRESULT WriteHeader();

  // RTF numbers of a colour (0xRRGGBB, 1-based after the automatic entry) and of a model font
  // index (0-based), appended to their lists on first use.
  QRESULT GetColourIndex(uint32_t colour, uint32_t* index);
  QRESULT GetFontIndex(uint32_t font, uint32_t* index);

 private:
  QRESULT Write(const char* text);
  QRESULT WriteNumber(const char* word, int32_t value);
  QRESULT BuildTables(std::string* header);

  VFile* output_ = nullptr;
  IModel* source_ = nullptr;
  DItemList colours_;
  DItemList fonts_;
};

// "\red" R "\green" G "\blue" B ";" of a colour 0xRRGGBB, into a buffer of at least 40 bytes.
void FormatRtfColour(uint32_t colour, char* buffer);

}  // namespace word
