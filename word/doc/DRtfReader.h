// DRtfReader: RTF text (the clipboard file the paste operation hands it) as a stream of
// tokens: text, braces and control words with their numbers, and the font and colour tables
// of the file, so that "\f" and "\cf"/"\cb" numbers can be resolved.  It knows the writer's
// own words ("\startbrace", "\endbrace", "\simult", "\strikedl") and a subset of standard
// RTF; everything else is an unknown control word.  A table cell's end ("\cell") comes as a
// paragraph end, so that pasted cells stay apart.  Groups that carry no body text (those
// starting with "\*", the style sheet, the document information, pictures, headers and
// footers) are stepped over whole, so that the caller sees the body alone.
#pragma once
#include <cstdint>
#include <memory>

#include "common/DItemList.h"
#include "common/ResultCode.h"
#include "word/model/IRtfReader.h"

class VFile;
class VString;

namespace word {

// Token kinds.
enum : uint32_t {
  kRtfText = 0,
  kRtfUnknown = 1,
  kRtfPar = 2,
  kRtfTab = 3,
  kRtfBackslash = 4,  // "\\"
  kRtfLine = 5,
  kRtfPage = 6,
  kRtfStartBrace = 7,  // "\startbrace" or "\{": a literal "{"
  kRtfEndBrace = 8,    // "\endbrace" or "\}": a literal "}"
  kRtfOpenGroup = 9,
  kRtfCloseGroup = 10,
  kRtfPlain = 11,
  kRtfBold = 12,
  kRtfItalic = 13,
  kRtfUnderline = 14,
  kRtfFont = 15,
  kRtfFontSize = 16,
  kRtfDown = 17,
  kRtfUp = 18,
  kRtfNoSuperSub = 19,
  kRtfCaps = 20,
  kRtfSmallCaps = 21,
  kRtfStrike = 22,
  kRtfDoubleStrike = 23,
  kRtfColour = 24,
  kRtfBackColour = 25,
  kRtfPard = 26,
  kRtfCentre = 27,
  kRtfLeft = 28,
  kRtfRight = 29,
  kRtfJustify = 30,
  kRtfLeftIndent = 31,
  kRtfRightIndent = 32,
  kRtfFirstIndent = 33,
  kRtfSpaceBefore = 34,
  kRtfSpaceAfter = 35,
  kRtfLineSpacing = 36,
  kRtfLineMultiple = 37,  // "\simult"
  kRtfRtf = 38,
  kRtfFontTable = 39,
  kRtfColourTable = 40,
  kRtfRed = 41,
  kRtfGreen = 42,
  kRtfBlue = 43,
};

// The automatic colour of a colour table entry without components.
constexpr uint32_t kRtfAutoColour = 0x7FFF7FFF;
// Groups nested deeper than this are refused (modelErrBadData).
constexpr uint32_t kRtfMaxNesting = 512;

class DRtfReader : public IRtfReader {
 public:
  DRtfReader();
  ~DRtfReader() override;
  DRtfReader(const DRtfReader&) = delete;
  DRtfReader& operator=(const DRtfReader&) = delete;

  // Clears the whole state (the tables included).
  void Reset();
  // Keeps the file, reads its size and moves to its start.
  QRESULT Open(VFile* file) override;
  // The next token.  A text token gives kind 0 and its text; a known control word with a
  // number gives the number; progress is the position in percent of the file.  The end of
  // the file is vfileErrEOF.
  QRESULT ReadToken(uint32_t* kind, std::unique_ptr<VString>* text,
                    std::unique_ptr<int32_t>* number, uint32_t* progress) override;
  // After "\fonttbl" / "\colortbl": consume the table up to (not including) its closing "}".
  QRESULT ReadFontTable() override;
  QRESULT ReadColourTable() override;
  // The font of "\f" number n; the colour of "\cf"/"\cb" number n.  0x7370005 when the file
  // names no such font or colour, 0x7370004 without an out pointer.
  QRESULT GetFontName(uint32_t n, VString* name) override;
  QRESULT GetColour(uint32_t n, uint32_t* colour) override;
  // Deletes the font names and frees both lists.
  void Clear();

  uint32_t GetDepth() const { return depth_; }

 private:
  struct RawToken;
  QRESULT ReadNextToken(uint32_t* kind, std::unique_ptr<VString>* text,
                        std::unique_ptr<int32_t>* number, uint32_t* progress);
  QRESULT ReadRawToken(RawToken* token);
  QRESULT ReadByte(uint8_t* byte);
  QRESULT PeekByte(uint8_t* byte);
  uint32_t Position() const { return window_start_ + window_at_; }
  QRESULT MoveTo(uint32_t position);
  QRESULT SkipGroup();
  QRESULT SkipBytes(uint32_t count);
  bool StartsSkippedGroup();

  VFile* file_ = nullptr;
  uint32_t size_ = 0;
  uint32_t depth_ = 0;
  std::unique_ptr<uint8_t[]> window_;  // the bytes read ahead of the position
  uint32_t window_start_ = 0;
  uint32_t window_length_ = 0;
  uint32_t window_at_ = 0;
  uint32_t unicode_skip_ = 1;  // "\ucN": fallback characters after "\uN"
  uint32_t pending_skip_ = 0;
  DItemList font_names_;    // VString* of the fonts, in table order
  DItemList font_numbers_;  // their "\f" numbers
  DItemList colours_;
};

}  // namespace word
