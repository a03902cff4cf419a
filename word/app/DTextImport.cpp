/*
 * Converts a plain text file into a Word file the model can edit, and writes the model's main
 * story back out as plain text. ImportText builds the copy under a random name, and BindToSession
 * then moves it to a name made from the session's number. converted_name_ links these two calls,
 * so ImportText has to come first. ResumeSession only sets the names and paths again for a known
 * session. ExportText and CountUnmappable walk the story with the same piece loop and the same
 * conversion, and has_source_ tells ExportText whether source_ can be asked for its line breaks.
 */
#include "word/app/DTextImport.h"

#include <stdio.h>

#include <new>
#include <string>

#include "common/Utilities.h"
#include "common/VString.h"
#include "host/Host.h"
#include "word/app/DDocumentController.h"
#include "word/app/DPlatformExtenderWin.h"
#include "word/app/QuillsetErrors.h"
#include "word/doc/DWordBuilder.h"

namespace quillset {

namespace {

constexpr uint32_t kPieceLength = 512;

// The shown runs of the main story, at most 512 characters each, in order.
template <typename Visit>
QRESULT ForEachShownPiece(word::IModel* model, Visit visit) {
  uint32_t position = 0, end = 0;
  QRESULT result = model->GetStoryRange(0, &position, &end);
  // The mark that ends the story is the builder's, not a line break of the text.
  if (result == kOk && end > position) {
    VString last;
    result = model->GetText(0, end - 1, 1, &last);
    if (result == kOk && last.GetLength() == 1 && last.GetCharAt(0) == 13) --end;
  }
  while (result == kOk && position < end) {
    uint32_t start = 0, run_end = 0, visible = 0, reasons = 0;
    result = model->GetVisibilityAt(0, position, &start, &run_end, &visible, &reasons);
    if (result != kOk) break;
    // A run longer than one piece is looked up again from its middle, so its start is moved up to
    // position. A shown run of 1200 characters from 0 is visited as 0 to 512, 512 to 1024 and 1024
    // to 1200.
    if (start < position) start = position;
    if (run_end <= start) run_end = start + 1;  // a run that does not move on is one character
    uint32_t length = run_end - start < kPieceLength ? run_end - start : kPieceLength;
    if (start + length > end) length = end - start;
    // Position moves on before the visibility test, so that skipping a hidden piece cannot loop on
    // it forever.
    position = start + length;
    if (visible == 0) continue;
    VString text;
    result = model->GetText(0, start, length, &text);
    if (result == kOk) result = visit(&text);
  }
  return result;
}

// Whether Windows-1252 has the character (C1 controls count: the builder reads those bytes so).
bool InWindows1252(uint32_t c) {
  // These are the characters of Windows-1252 that lie above U+00FF in Unicode; the string's
  // closing zero ends the search.
  static const char16_t kHigh[] = u"\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039"
                                  u"\u0152\u017D\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122"
                                  u"\u0161\u203A\u0153\u017E\u0178";
  if (c <= 0xFF) return true;
  for (const char16_t* h = kHigh; *h != 0; ++h) {
    if (*h == c) return true;
  }
  return false;
}

// The text in Windows-1252, "_" for each character it lacks (the system's conversion would
// put "?"), and how many those were.
QRESULT ToWindows1252(const VString& text, VString* out, uint32_t* unmappable) {
  std::u16string wide;
  for (uint32_t i = 0; i < text.GetLength(); ++i) {
    uint32_t c = text.GetCharAt(i);
    // A surrogate pair is one character that Windows-1252 lacks.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.GetLength()) ++i;
    bool kept = InWindows1252(c);
    // The counter is added to and not set, so that it can sum many pieces; whoever owns it must
    // zero it first.
    if (!kept && unmappable != nullptr) ++*unmappable;
    // The replacement is done before ConvertTo, which then meets no character it lacks. U+0041
    // U+20AC U+0100 becomes "A", the euro sign and "_", with one counted.
    wide += kept ? static_cast<char16_t>(c) : u'_';
  }
  QRESULT result = out->SetWide(reinterpret_cast<const WCHAR*>(wide.data()),
                                static_cast<uint32_t>(wide.size()), kVStringUtf16LE);
  return result != kOk ? result : out->ConvertTo(kVStringWindows1252);
}

}  // namespace

QRESULT DTextImport::SetConvertedName(uint32_t number) {
  snprintf(converted_name_, sizeof(converted_name_), "%uTxt.qrn", number);
  return kOk;
}

QRESULT DTextImport::ImportText(VFile* text, VFile** converted) {
  if (text == nullptr || converted == nullptr) return kControllerErrMissingArgument;
  VFile* file = new (std::nothrow) VFile();
  *converted = file;
  if (file == nullptr) return kErrOutOfMemory;
  DPlatformExtenderWin* binding = controller_->binding();
  if (binding == nullptr) return kControllerErrMissingArgument;
  // Draws numbers until no file has the resulting name, so that the build does not write over an
  // existing copy. An error from setting the path or from the check ends the import.
  for (;;) {
    SetConvertedName(static_cast<uint32_t>(SeededRandom()));
    QRESULT result = binding->SetTempFilePath(file, converted_name_);
    uint8_t exists = 0;
    if (result == kOk) result = file->Exists(&exists);
    if (result != kOk) return result;
    if (exists == 0) break;
  }
  QRESULT result = text->Open(1);
  if (result != kOk) return result;
  {
    // The block ends the builder's life before the text file is closed, and that close happens
    // whether or not the build succeeded.
    word::DWordBuilder builder;
    result = builder.Build(file, text);
  }
  text->Close();
  if (result != kOk) return result;
  // The path is kept for the line break detection in ExportText; has_source_ turns true only once
  // source_ holds it.
  result = source_.SetPathFrom(*text);
  if (result == kOk) has_source_ = true;
  return result;
}

QRESULT DTextImport::BindToSession(VFile* converted) {
  word::IModel* model = controller_->model();
  DPlatformExtenderWin* binding = controller_->binding();
  if (model == nullptr || binding == nullptr || converted == nullptr) {
    return kControllerErrMissingArgument;
  }
  word::DSessionRecord session{};
  model->GetSession(&session);
  char name[32];
  // This pattern must match the one in SetConvertedName. The name is built apart because
  // converted_name_ still has to hold the old name for ReplaceTempFile.
  snprintf(name, sizeof(name), "%uTxt.qrn", session.number);
  QRESULT result = binding->ReplaceTempFile(converted_name_, name);
  if (result != kOk) return result;
  SetConvertedName(session.number);
  // The VFile still has the random name's path, so it is pointed at the new one before the model
  // is given the file.
  result = binding->SetTempFilePath(converted, converted_name_);
  if (result == kOk) result = model->SetFile(converted);
  return result;
}

// Converts nothing and hands nothing to the model: it sets the copy's path from the session's
// number and records the source, so that ExportText finds the same state as after an import.
QRESULT DTextImport::ResumeSession(VFile* text, const word::DSessionRecord& session,
                                   VFile* converted) {
  DPlatformExtenderWin* binding = controller_->binding();
  if (text == nullptr || converted == nullptr || binding == nullptr) {
    return kControllerErrMissingArgument;
  }
  SetConvertedName(session.number);
  QRESULT result = binding->SetTempFilePath(converted, converted_name_);
  if (result != kOk) return result;
  result = source_.SetPathFrom(*text);
  if (result == kOk) has_source_ = true;
  return result;
}

QRESULT DTextImport::WriteText(VFile* out, const char* line_break, uint32_t break_length) {
  return ForEachShownPiece(controller_->model(), [&](VString* text) {
    VString narrow;
    QRESULT r = ToWindows1252(*text, &narrow, nullptr);
    if (r != kOk) return r;
    const char* bytes = narrow.GetNarrow();
    uint32_t length = narrow.GetByteLength();
    uint32_t from = 0, written = 0;
    // The loop runs one step past the last byte to flush text that no mark ends. For "ab", 13,
    // "cd", i = 2 writes "ab" and a break, and i = 5 writes "cd" without one. An empty paragraph
    // writes only its break.
    for (uint32_t i = 0; i <= length && r == kOk; ++i) {
      if (i < length && bytes[i] != 13) continue;
      if (i > from) r = out->Write(i - from, bytes + from, &written);
      if (r == kOk && i < length) r = out->Write(break_length, line_break, &written);
      from = i + 1;
    }
    return r;
  });
}

QRESULT DTextImport::ExportText(VFile* target) {
  if (target == nullptr || controller_->model() == nullptr) return kControllerErrMissingArgument;
  uint32_t kind = static_cast<uint32_t>(DPlatformExtenderWin::GetNativeLineBreak());
  if (has_source_) {
    // The source is examined before anything is written, so its breaks are still the old ones when
    // the target is the same file.
    QRESULT result = controller_->DetectFileType(&source_, &kind);
    if (result != kOk) return result;
    if (kind == kKindUnknown) kind = static_cast<uint32_t>(DPlatformExtenderWin::GetNativeLineBreak());
  }
  // Any kind other than LF or CRLF gets a lone CR. The length below must agree with the string
  // chosen here.
  const char* line_break = kind == kKindTextLf ? "\n" : kind == kKindTextCrLf ? "\r\n" : "\r";
  uint32_t break_length = kind == kKindTextCrLf ? 2 : 1;
  WCHAR path[260] = {};
  QRESULT result = target->GetPathParts(path, nullptr);
  if (result != kOk) return result;
  DPlatformExtenderWin* binding = controller_->binding();
  if (binding == nullptr) return kControllerErrMissingArgument;
  // The text is written whole in the session folder and then copied over the target, which the
  // copy replaces in one step: a save cut short leaves the old file under its name and nothing
  // beside it (what it left in the session folder goes with the session).
  VFile fresh;
  result = binding->SetTempFilePath(&fresh, "Export.qrn");
  if (result == kOk) result = fresh.Create();
  if (result == kOk) result = fresh.Open(2);
  if (result == kOk) result = WriteText(&fresh, line_break, break_length);
  // The close runs after a failed write too, but its own error is reported only if nothing failed
  // earlier.
  QRESULT closed = fresh.Close();
  if (result == kOk) result = closed;
  if (result == kOk) {
    // The target is closed first because an open handle can make CopyFileW fail; FALSE lets the
    // copy replace an existing file.
    target->Close();
    if (!CopyFileW(fresh.GetPath(), path, FALSE)) {
      QRESULT error = GetLastError();
      // A failed copy that left no error code must still not be returned as success.
      result = error != 0 ? error : kErrAccessDenied;
    }
  }
  fresh.Delete();
  return result;
}

QRESULT DTextImport::CountUnmappable(uint32_t* count) {
  if (count == nullptr || controller_->model() == nullptr) return kControllerErrMissingArgument;
  *count = 0;
  return ForEachShownPiece(controller_->model(), [&](VString* text) {
    VString narrow;
    // The converted text is dropped and only the counter is kept. Sharing the conversion with
    // WriteText makes the count equal to the "_" put in by an export of the same story.
    return ToWindows1252(*text, &narrow, count);
  });
}

}  // namespace quillset
