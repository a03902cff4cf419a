// DTextImport: plain text edited through the binary model.  The text file is converted into a
// Word 97 file in the session folder ("NUMBERTxt.qrn", a random number while the model loads
// it, then the session's number), and a save writes the main story back into the text file
// with that file's own line breaks.
#pragma once

#include <cstdint>

#include "common/VFile.h"
#include "word/model/IModel.h"

namespace quillset {

class DDocumentController;

class DTextImport {
 public:
  explicit DTextImport(DDocumentController* controller) : controller_(controller) {}
  DTextImport(const DTextImport&) = delete;
  DTextImport& operator=(const DTextImport&) = delete;

  // A new VFile for the converted copy goes to *converted at once (the caller deletes it).
  QRESULT ImportText(VFile* text, VFile** converted);
  QRESULT BindToSession(VFile* converted);
  QRESULT ResumeSession(VFile* text, const word::DSessionRecord& session, VFile* converted);
  // The main story's shown text into target, paragraph marks as the source's line breaks.
  // The text goes to a new file beside the target, which then takes the target's name, so
  // that a failure never leaves the target half written.
  QRESULT ExportText(VFile* target);
  // How many characters of the main story Windows-1252 lacks (written as "_").
  QRESULT CountUnmappable(uint32_t* count);

  bool has_source() const { return has_source_; }
  const VFile& source() const { return source_; }
  const char* converted_name() const { return converted_name_; }

 private:
  QRESULT SetConvertedName(uint32_t number);
  QRESULT WriteText(VFile* out, const char* line_break, uint32_t break_length);

  DDocumentController* controller_;
  bool has_source_ = false;
  VFile source_;
  char converted_name_[32] = {};
};

}  // namespace quillset
