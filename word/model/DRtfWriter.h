// DRtfWriter: writes formatted text as RTF into a file, one group per run of equal formatting.
// The groups come first; WriteHeader then puts the document header, the font table collected
// from the groups and the colour table in front of them and closes the document.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/ResultCode.h"

class VFile;
class VString;

namespace word {

class DCharFormat;
class DParaFormat;
class IModel;

class DRtfWriter {
 public:
  DRtfWriter() = default;
  ~DRtfWriter() = default;
  DRtfWriter(const DRtfWriter&) = delete;
  DRtfWriter& operator=(const DRtfWriter&) = delete;

  // Binds the file (rewound) and the model; the colour table starts with the automatic colour.
  QRESULT Begin(VFile* output, IModel* model);
  QRESULT OpenGroup();
  QRESULT CloseGroup();
  QRESULT WriteParagraphProperties(const DParaFormat& format);
  QRESULT WriteCharacterProperties(const DCharFormat& format);
  // The text as a group of its own: Windows-1252 where it has the character, \uN? elsewhere,
  // tabs, breaks and paragraph marks as control words, other control characters, backslash
  // and braces escaped.
  QRESULT WriteGroupText(const VString& text);
  QRESULT WriteHeader();

 private:
  QRESULT Put(const std::string& bytes);
  uint32_t ColourIndex(uint32_t colour);
  uint32_t FontIndex(const std::u16string& name);

  VFile* output_ = nullptr;
  IModel* model_ = nullptr;
  std::vector<uint32_t> colours_;
  std::vector<std::u16string> fonts_;
};

}  // namespace word
