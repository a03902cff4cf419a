/*
 * Handles the names that pass between disk paths, path lists and zip entries. Some functions cut a
 * path at its last separator, others step through zero-terminated lists, and the rest convert
 * entry names between their stored bytes and UTF-16 or make them fit for use on disk. Entry paths
 * are cut only at "/", disk paths at "\" as well. Nothing is shared between calls; results go to
 * the caller's objects, and those parameters that are tested for null give
 * generalErrInvalidParameter.
 */
#include "zip/ZipPaths.h"

#include "common/GeneralErrors.h"

namespace zip {

namespace {

// Bit 11 of an entry's general-purpose flag, which says that the name is stored in UTF-8.
constexpr uint16_t kLanguageEncodingFlag = 0x0800;

// Code page 437's characters for the bytes 0x80 to 0xFF (below them it is ASCII).
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint32_t WideLength(const WCHAR* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Index after the last separator among the first `length` characters; 0 when there is none.
uint32_t AfterLastSeparator(const WCHAR* text, uint32_t length, bool backslash_too) {
  // Counts down from length and looks at i - 1, so the unsigned index never passes below zero and
  // a length of 0 reads nothing.
  for (uint32_t i = length; i > 0; --i) {
    WCHAR c = text[i - 1];
    if (c == u'/' || (backslash_too && c == u'\\')) return i;
  }
  return 0;
}

}  // namespace

// The separator stays with the folder part: "a/b.txt" gives "a/" and "b.txt". A path ending in "/"
// gives an empty name, and one without "/" an empty folder part.
QRESULT SplitZipPath(const VString& entry_path, VString* folder_part, VString* name) {
  if (folder_part == nullptr || name == nullptr) return generalErrInvalidParameter;
  uint32_t length = entry_path.GetLength();
  uint32_t split = 0;
  for (uint32_t i = length; i > 0; --i) {
    if (entry_path.GetCharAt(i - 1) == u'/') {
      split = i;
      break;
    }
  }
  QRESULT result = folder_part->SetSubstring(entry_path, 0, split);
  if (result == kOk) result = name->SetSubstring(entry_path, split, length - split);
  return result;
}

QRESULT SplitArchivePath(const WCHAR* path, VString* folder_part, VString* name) {
  if (path == nullptr || folder_part == nullptr || name == nullptr) return generalErrInvalidParameter;
  uint32_t length = WideLength(path);
  uint32_t split = AfterLastSeparator(path, length, true);
  // A separator at the very start is not kept as a folder: "\x.zip" has split 1 and passes length
  // 0, while "\a\x.zip" has split 3 and keeps "\a\". The name starts after the separator in both
  // cases.
  QRESULT result = folder_part->SetWide(path, split > 1 ? split : 0, kVStringUtf16LE);
  if (result == kOk) result = name->SetWide(path + split, length - split, kVStringUtf16LE);
  return result;
}

uint32_t CountListPaths(const WCHAR* list) {
  uint32_t count = 0;
  // NextListPath gives null after the last path, which ends the loop; a null or empty list counts
  // 0.
  for (const WCHAR* p = list; p != nullptr && *p != 0; p = NextListPath(p)) ++count;
  return count;
}

const WCHAR* NextListPath(const WCHAR* path) {
  if (path == nullptr || *path == 0) return nullptr;
  // Steps over the path and its zero. This reads one character past that zero, so a list needs its
  // closing empty path: in "a", "b", "" the step from "b" lands on the empty one and gives null.
  const WCHAR* next = path + WideLength(path) + 1;
  return *next == 0 ? nullptr : next;
}

QRESULT GetFolderEntryName(const WCHAR* folder_path, VString* prefix) {
  if (folder_path == nullptr || prefix == nullptr) return generalErrInvalidParameter;
  uint32_t length = WideLength(folder_path);
  uint32_t end = length;
  // The trailing separator is left out of the search only, otherwise the name would come out empty
  // or as nothing but that separator. "\a\docs\" has length 8 and end 7, the search gives 3, and
  // the five characters from there are "docs\", with the separator kept for use as a prefix.
  if (end > 0 && (folder_path[end - 1] == u'\\' || folder_path[end - 1] == u'/')) --end;
  uint32_t start = AfterLastSeparator(folder_path, end, true);
  return prefix->SetWide(folder_path + start, length - start, kVStringUtf16LE);
}

QRESULT GetFileEntryName(const WCHAR* file_path, VString* name) {
  if (file_path == nullptr || name == nullptr) return generalErrInvalidParameter;
  uint32_t length = WideLength(file_path);
  // A path that ends in a separator gives an empty name, so folders belong in GetFolderEntryName.
  uint32_t start = AfterLastSeparator(file_path, length, true);
  return name->SetWide(file_path + start, length - start, kVStringUtf16LE);
}

bool MatchFolderName(const VString& a, const VString& b) { return a.Equals(b, 0); }

QRESULT SafeFileName(const VString& name, VString* safe) {
  if (safe == nullptr) return generalErrInvalidParameter;
  QRESULT result = safe->Assign(name);
  if (result != kOk) return result;
  // Converted first, so that the loop below tests and replaces UTF-16 characters whatever kind the
  // name came in.
  if (safe->GetKind() != kVStringUtf16LE) {
    result = safe->ConvertTo(kVStringUtf16LE);
    if (result != kOk) return result;
  }
  uint32_t length = safe->GetLength();
  bool only_dots = true;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t c = safe->GetCharAt(i);
    if (c != u'.') only_dots = false;
    switch (c) {
      case u'/': case u'\\': case u':': case u'*': case u'?':
      case u'"': case u'<': case u'>': case u'|':
        // One character replaces one, so the length and the loop's index stay valid: "a/b:c"
        // becomes "a_b_c".
        result = safe->SetCharAt(i, u'_');
        if (result != kOk) return result;
        break;
      default:
        break;
    }
  }
  // An empty name would leave the joined path naming the folder itself.
  if (length == 0) return safe->SetWide(u"_", 1, kVStringUtf16LE);
  // "." and ".." mean the folder itself and its parent, so they become "_" and "__"; a name such
  // as ".a" keeps its dot.
  if (only_dots && length <= 2) {
    for (uint32_t i = 0; i < length; ++i) {
      result = safe->SetCharAt(i, u'_');
      if (result != kOk) return result;
    }
  }
  return kOk;
}

QRESULT DecodeEntryName(const char* bytes, uint32_t length, uint16_t flags, VString* name) {
  // The flag decides how the bytes are read; without it each byte is one character, so the result
  // has as many characters as there were bytes.
  if ((flags & kLanguageEncodingFlag) != 0) {
    QRESULT result = name->SetNarrow(bytes, length, kVStringUtf8);
    return result == kOk ? name->ConvertTo(kVStringUtf16LE) : result;
  }
  std::u16string wide(length, u'\0');
  for (uint32_t i = 0; i < length; ++i) {
    // Made unsigned because char may be signed: byte 0x81 must give table index 1 (0x00FC), not a
    // negative value.
    auto byte = static_cast<unsigned char>(bytes[i]);
    wide[i] = byte < 0x80 ? static_cast<char16_t>(byte) : kCp437High[byte - 0x80];
  }
  return name->SetWide(wide.c_str(), length, kVStringUtf16LE);
}

QRESULT EncodeEntryName(const WCHAR* name, std::string* bytes, uint16_t* flags) {
  VString text;
  QRESULT result = text.SetWideZ(name, kVStringUtf16LE);
  if (result != kOk) return result;
  bool ascii = true;
  // One character of 0x80 or above turns the whole name to UTF-8 and sets the flag, so
  // DecodeEntryName reads it back the same way. Plain ASCII needs no flag, as its bytes mean the
  // same in both encodings.
  for (const WCHAR* c = name; *c != 0; ++c) ascii = ascii && *c < 0x80;
  *flags = ascii ? 0 : kLanguageEncodingFlag;
  if (!ascii) result = text.ConvertTo(kVStringUtf8);
  if (result != kOk) return result;
  if (ascii) {
    bytes->assign(name, name + std::char_traits<char16_t>::length(name));
  } else {
    // The byte length is needed here, since a character outside ASCII takes more than one byte in
    // UTF-8.
    bytes->assign(text.GetNarrow(), text.GetByteLength());
  }
  return kOk;
}

}  // namespace zip
