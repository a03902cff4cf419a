#include "zip/ZipPaths.h"

#include "common/GeneralErrors.h"

namespace zip {

namespace {

uint32_t WideLength(const WCHAR* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Index after the last separator among the first `length` characters; 0 when there is none.
uint32_t AfterLastSeparator(const WCHAR* text, uint32_t length, bool backslash_too) {
  for (uint32_t i = length; i > 0; --i) {
    WCHAR c = text[i - 1];
    if (c == u'/' || (backslash_too && c == u'\\')) return i;
  }
  return 0;
}

}  // namespace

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
  QRESULT result = folder_part->SetWide(path, split > 1 ? split : 0, kVStringUtf16LE);
  if (result == kOk) result = name->SetWide(path + split, length - split, kVStringUtf16LE);
  return result;
}

uint32_t CountListPaths(const WCHAR* list) {
  uint32_t count = 0;
  for (const WCHAR* p = list; p != nullptr && *p != 0; p = NextListPath(p)) ++count;
  return count;
}

const WCHAR* NextListPath(const WCHAR* path) {
  if (path == nullptr || *path == 0) return nullptr;
  const WCHAR* next = path + WideLength(path) + 1;
  return *next == 0 ? nullptr : next;
}

QRESULT GetFolderEntryName(const WCHAR* folder_path, VString* prefix) {
  if (folder_path == nullptr || prefix == nullptr) return generalErrInvalidParameter;
  uint32_t length = WideLength(folder_path);
  uint32_t end = length;
  if (end > 0 && (folder_path[end - 1] == u'\\' || folder_path[end - 1] == u'/')) --end;
  uint32_t start = AfterLastSeparator(folder_path, end, true);
  return prefix->SetWide(folder_path + start, length - start, kVStringUtf16LE);
}

QRESULT GetFileEntryName(const WCHAR* file_path, VString* name) {
  if (file_path == nullptr || name == nullptr) return generalErrInvalidParameter;
  uint32_t length = WideLength(file_path);
  uint32_t start = AfterLastSeparator(file_path, length, true);
  return name->SetWide(file_path + start, length - start, kVStringUtf16LE);
}

bool MatchFolderName(const VString& a, const VString& b) { return a.Equals(b, 0); }

QRESULT SafeFileName(const VString& name, VString* safe) {
  if (safe == nullptr) return generalErrInvalidParameter;
  QRESULT result = safe->Assign(name);
  if (result != kOk) return result;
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
        result = safe->SetCharAt(i, u'_');
        if (result != kOk) return result;
        break;
      default:
        break;
    }
  }
  if (length == 0) return safe->SetWide(u"_", 1, kVStringUtf16LE);
  if (only_dots && length <= 2) {
    for (uint32_t i = 0; i < length; ++i) {
      result = safe->SetCharAt(i, u'_');
      if (result != kOk) return result;
    }
  }
  return kOk;
}

}  // namespace zip
