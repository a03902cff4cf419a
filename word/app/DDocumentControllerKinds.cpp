// The file kinds: what a file is decided from its content and, for plain text, its name; the
// extension alone never decides.
#include <cstring>
#include <new>

#include "common/EncryptedPackage.h"
#include "common/Ole.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "word/app/DDocumentController.h"
#include "word/app/DPlatformExtenderWin.h"
#include "word/app/QuillsetErrors.h"
#include "word/docx/DXmlPackage.h"

namespace quillset {

namespace {

// Decides a file's kind by running checks from the most specific to the loosest, stopping at the
// first that matches. DetectFileType tries the compound file or the package, then signatures in a
// sample of the first bytes, and finally DetectLineBreaks, which may read the whole file. The
// sample checks write kind only on a match, so kKindUnknown is what lets the next one run. The
// container checks close the file, so it has to be open again before the sample is read.
constexpr uint32_t kSampleSize = 128;
constexpr uint32_t kChunkSize = 10240;

bool BeginsWith(const uint8_t* sample, uint32_t length, const char* text) {
  size_t n = strlen(text);
  return length >= n && memcmp(sample, text, n) == 0;
}

// Whether text occurs wholly inside sample[from, length).
bool OccursFrom(const uint8_t* sample, uint32_t length, uint32_t from, const char* text) {
  size_t n = strlen(text);
  // Adding n to at, rather than subtracting it from length, avoids wrapping when the text is
  // longer than the sample. With length 10 and a 4-character text, at runs from 0 to 6.
  for (uint32_t at = from; at + n <= length; ++at) {
    if (memcmp(sample + at, text, n) == 0) return true;
  }
  return false;
}

// The name (last part of the path, in Windows-1252) ends with ".txt", in lower case.
bool IsTextNamed(VFile* file) {
  VString name;
  if (file->GetFileName(&name) != kOk || name.ConvertTo(kVStringWindows1252) != kOk) return false;
  const char* text = name.GetNarrow();
  uint32_t length = name.GetByteLength();
  // The length test keeps the pointer inside the name: "notes.txt" has 9 bytes, so the comparison
  // starts at offset 5. The match is exact, so "NOTES.TXT" does not count as text-named.
  return text != nullptr && length >= 4 && memcmp(text + length - 4, ".txt", 4) == 0;
}

}  // namespace

QRESULT DDocumentController::DetectFileType(VFile* file, uint32_t* kind) {
  if (file == nullptr || kind == nullptr) return kControllerErrMissingArgument;
  *kind = kKindUnknown;
  uint8_t was_open = 0;
  file->IsOpen(&was_open);
  QRESULT result = kOk;
  if (was_open == 0) result = file->Open(1);
  if (result != kOk) return result;
  uint32_t size = 0;
  result = file->GetSize(&size);
  if (result == kOk && OleIsCompoundFile(file)) {
    // The compound-file reader opens the file itself.
    file->Close();
    result = DetectCompoundDocument(file, kind);
    // Reached when no WordDocument stream with a known signature was found. A failure of the
    // encryption check counts as not encrypted and does not fail the detection.
    if (result == kOk && *kind == kKindUnknown) {
      uint8_t encrypted = 0;
      if (IsEncryptedPackage(file, &encrypted) == kOk && encrypted != 0) {
        *kind = kKindEncryptedPackage;
      }
    }
    // Only a compound file that is still unknown goes on to the sample checks, which need it open.
    if (result == kOk && *kind == kKindUnknown) result = file->Open(1);
  } else if (result == kOk) {
    result = DetectWordPackage(file, kind);
  }
  if (result == kOk && *kind == kKindUnknown) {
    bool text_named = IsTextNamed(file);
    uint8_t sample[kSampleSize] = {};
    // A 50-byte file gives length 50, so the checks never look at the unused tail of the buffer.
    uint32_t length = size < kSampleSize ? size : kSampleSize;
    uint32_t read = 0;
    QRESULT read_result = file->SeekTo(0);
    if (read_result == kOk && length > 0) read_result = file->Read(length, sample, &read);
    if (read_result == kFileErrEndOfFile) read_result = kOk;
    // A ".txt" name skips the markup and PDF checks, so a text file that starts with "{\rtf" stays
    // plain text. It also sets a failed sample read aside, since DetectLineBreaks reads the file
    // for itself.
    if (!text_named) {
      result = read_result;
      if (result == kOk) DetectRtf(sample, length, kind);
      if (result == kOk && *kind == kKindUnknown) DetectWordXml(sample, length, kind);
      if (result == kOk && *kind == kKindUnknown) DetectHtml(sample, length, kind);
      if (result == kOk && *kind == kKindUnknown) DetectPdf(sample, length, kind);
    }
    if (result == kOk && *kind == kKindUnknown) DetectUtf8Bom(sample, length, kind);
    if (result == kOk && *kind == kKindUnknown) result = DetectLineBreaks(file, kind, text_named);
  }
  if (was_open == 0) file->Close();
  return result;
}

QRESULT DDocumentController::DetectCompoundDocument(VFile* file, uint32_t* kind) {
  OleStorage storage = nullptr;
  QRESULT result = OleOpenStorage(file, 0, &storage);
  if (result != kOk) return result;
  OleStream stream = nullptr;
  // A compound file without this stream is no error: kind stays as it was and the caller tries
  // further.
  if (OleOpenStream(storage, "WordDocument", &stream) != kOk || stream == nullptr) {
    OleCloseStorage(storage);
    return kOk;
  }
  uint8_t magic[2] = {0, 0};
  uint32_t read = 0;
  if (OleReadStream(stream, 2, magic, &read) == kOk && read == 2) {
    // The signature is stored low byte first: bytes EC A5 become 0xA5EC.
    uint16_t value = static_cast<uint16_t>(magic[0] | (magic[1] << 8));
    if (value == 0xA5EC) *kind = kKindWord97;
    if (value == 0xA5DC) *kind = kKindWord95;
  }
  OleCloseStream(stream);
  OleCloseStorage(storage);
  return kOk;
}

QRESULT DDocumentController::DetectWordPackage(VFile* file, uint32_t* kind) {
  *kind = kKindUnknown;
  uint8_t was_open = 0;
  file->IsOpen(&was_open);
  if (was_open != 0) {
    QRESULT closed = file->Close();
    if (closed != kOk) return closed;
  }
  QRESULT result = word::CheckWordPackage(file);
  if (result == kOk) {
    *kind = kKindPackage;
  } else if (result == kErrNotSupported) {
    // Not being a Word package is an answer, not a failure; other errors end the detection.
    result = kOk;
  } else {
    return result;
  }
  // The check leaves its own buffer on the file; the detection reads it again from the start.
  uint8_t open_now = 0;
  file->IsOpen(&open_now);
  if (open_now != 0) file->Close();
  if (was_open != 0) result = file->Open(1);
  return result;
}

void DDocumentController::DetectRtf(const uint8_t* sample, uint32_t length, uint32_t* kind) {
  if (length >= 5 && BeginsWith(sample, length, "{\\rtf")) *kind = kKindRtf;
}

void DDocumentController::DetectWordXml(const uint8_t* sample, uint32_t length, uint32_t* kind) {
  // 18 is the 5 characters of "<?xml" plus the 13 of "Word.Document", the shortest sample that can
  // hold both.
  if (length >= 18 && BeginsWith(sample, length, "<?xml") &&
      OccursFrom(sample, length, 1, "Word.Document")) {
    *kind = kKindWordXml;
  }
}

void DDocumentController::DetectHtml(const uint8_t* sample, uint32_t length, uint32_t* kind) {
  static const char* const kMarks[] = {"HTML",  "html", "/TITLE", "/FONT",
                                       "/CENTER", "/HEAD", "DTD",   "dtd"};
  if (length < 8) return;
  for (const char* mark : kMarks) {
    // Matching is case-sensitive and works at any offset, so "<HTML>" and "<html>" are found but
    // "<Html>" alone is not.
    if (OccursFrom(sample, length, 0, mark)) {
      *kind = kKindHtml;
      return;
    }
  }
}

void DDocumentController::DetectPdf(const uint8_t* sample, uint32_t length, uint32_t* kind) {
  if (length >= 4 && BeginsWith(sample, length, "%PDF")) *kind = kKindPdf;
}

void DDocumentController::DetectUtf8Bom(const uint8_t* sample, uint32_t length, uint32_t* kind) {
  if (length >= 3 && sample[0] == 0xEF && sample[1] == 0xBB && sample[2] == 0xBF) {
    *kind = kKindUtf8Bom;
  }
}

// The first line break decides, and nothing after it is examined. In "ab\r\ncd" the 13 at index 2
// is followed by 10, giving kKindTextCrLf. A file with no break, even an empty one, keeps the
// platform's native kind. Unless the file is text-named, a control byte other than tab before the
// first break makes it unknown.
QRESULT DDocumentController::DetectLineBreaks(VFile* file, uint32_t* kind, bool text_named) {
  *kind = static_cast<uint32_t>(DPlatformExtenderWin::GetNativeLineBreak());
  uint8_t* chunk = new (std::nothrow) uint8_t[kChunkSize];
  if (chunk == nullptr) return kControllerErrOutOfMemory;
  uint32_t position = 0;
  QRESULT result = file->GetPosition(&position);
  if (result == kOk) result = file->SeekTo(0);
  bool decided = false;
  while (result == kOk && !decided) {
    uint32_t read = 0;
    result = file->Read(kChunkSize, chunk, &read);
    // End of file may come with bytes already read, so it is cleared and the byte count alone
    // tells whether anything is left to scan.
    if (result == kFileErrEndOfFile) result = kOk;
    if (result != kOk || read == 0) break;
    for (uint32_t i = 0; i < read && !decided; ++i) {
      uint8_t byte = chunk[i];
      if (byte == 10) {
        *kind = kKindTextLf;
        decided = true;
      } else if (byte == 13) {
        *kind = kKindTextCr;
        decided = true;
        uint8_t next = 0;
        // A carriage return in the chunk's last byte, index 10239 of a full one, has its successor
        // still in the file, so one more byte is read. At the end of the file it stands alone and
        // the kind stays kKindTextCr.
        if (i + 1 < read) {
          next = chunk[i + 1];
        } else {
          uint32_t more = 0;
          QRESULT peek = file->Read(1, &next, &more);
          if (peek == kFileErrEndOfFile || (peek == kOk && more == 0)) {
            next = 0;
          } else if (peek != kOk) {
            delete[] chunk;
            return peek;  // the position is not restored
          }
        }
        if (next == 10) *kind = kKindTextCrLf;
      } else if (byte < 32 && byte != 9 && !text_named) {
        *kind = kKindUnknown;
        decided = true;
      }
    }
  }
  delete[] chunk;
  QRESULT restored = file->SeekTo(position);
  // An error from the scan takes precedence over one from restoring the caller's position.
  return result != kOk ? result : restored;
}

}  // namespace quillset
