// IRtfReader: what the RTF paste reads a clipboard file through: tokens (text, braces and
// control words with their numbers) and the file's font and colour tables.  The format model
// supplies the reader (DWordModelBase::CreateRtfReader).  Token kinds:
//   0 text, 1 another control word, 2 "\par", 3 "\tab", 4 "\\", 5 "\line", 6 "\page",
//   7 "\startbrace", 8 "\endbrace", 9 "{", 10 "}", 11 "\plain", 12 "\b", 13 "\i", 14 "\ul",
//   15 "\f", 16 "\fs", 17 "\dn", 18 "\up", 19 "\nosupersub", 20 "\caps", 21 "\scaps",
//   22 "\strike", 23 "\strikedl", 24 "\cf", 25 "\cb", 26 "\pard", 27 "\qc", 28 "\ql",
//   29 "\qr", 30 "\qj", 31 "\li", 32 "\ri", 33 "\fi", 34 "\sb", 35 "\sa", 36 "\sl",
//   37 "\simult", 38 "\rtf", 39 "\fonttbl", 40 "\colortbl", 41 "\red", 42 "\green", 43 "\blue".
#pragma once
#include <cstdint>
#include <memory>

#include "common/ResultCode.h"

class VFile;
class VString;

namespace word {

class IRtfReader {
 public:
  virtual ~IRtfReader() = default;
  // Keeps the file, reads its size and moves to its start.
  virtual QRESULT Open(VFile* file) = 0;
  // The next token; progress is the file position in percent.  The end of the file gives
  // vfileErrEOF.
  virtual QRESULT ReadToken(uint32_t* kind, std::unique_ptr<VString>* text,
                            std::unique_ptr<int32_t>* number, uint32_t* progress) = 0;
  // After "\fonttbl" or "\colortbl": the table, up to its closing brace (left unread).
  virtual QRESULT ReadFontTable() = 0;
  virtual QRESULT ReadColourTable() = 0;
  // A font or colour of the tables (0x7FFF7FFF: automatic); 0x7370005 for one not there.
  virtual QRESULT GetFontName(uint32_t index, VString* name) = 0;
  virtual QRESULT GetColour(uint32_t index, uint32_t* colour) = 0;
};

}  // namespace word
