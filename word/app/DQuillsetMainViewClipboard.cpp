// DQuillsetMainView: copy, cut and paste through the program's two exchange files, the copied
// text as UTF-16 with CR breaks and the same selection as RTF, kept open for the whole run.  Only
// the plain text reaches the system clipboard (CF_UNICODETEXT with CR LF); a paste takes the RTF
// while the clipboard still holds the text copied here, and the clipboard's text otherwise.
#include <new>
#include <string>

#include "common/VFile.h"
#include "frame/Paths.h"
#include "word/app/DDocumentController.h"
#include "word/app/DQuillsetMainView.h"
#include "word/app/QuillsetErrors.h"

namespace quillset {

namespace {

constexpr const WCHAR* kClipboardNames[] = {u"QRNPlainTextClipboard.tmp", u"QRNRTFClipboard.tmp"};

VFile* ExchangeFile(const DGrowPairArray& files, uint32_t kind) {
  DPair pair{};
  if (files.GetAt(kind, &pair) != kOk) return nullptr;
  return reinterpret_cast<VFile*>(pair.second);
}

}  // namespace

QRESULT DQuillsetMainView::OpenClipboardFiles() {
  if (clipboard_files_.Count() != 0) return kOk;
  WCHAR* folder = nullptr;
  GetAppDataFolder(u"Quillset\\", &folder);
  if (folder == nullptr) return kErrOutOfMemory;
  std::u16string base(folder);
  delete[] folder;
  if (!base.empty() && base.back() != u'\\') base += u'\\';
  for (uint32_t kind = 0; kind < 2; ++kind) {
    VFile* file = new (std::nothrow) VFile();
    if (file == nullptr) return kErrOutOfMemory;
    QRESULT result = file->SetPath((base + kClipboardNames[kind]).c_str());
    if (result == kOk) result = clipboard_files_.Append(DPair{kind, reinterpret_cast<uintptr_t>(file)});
    if (result != kOk) {
      delete file;
      return result;
    }
  }
  for (uint32_t kind = 0; kind < 2; ++kind) {
    VFile* file = ExchangeFile(clipboard_files_, kind);
    uint8_t exists = 0;
    QRESULT result = file->Exists(&exists);
    if (result == kOk && exists == 0) result = file->Create();
    if (result == kOk) result = file->Open(2);
    if (result != kOk) return result;
  }
  return kOk;
}

void DQuillsetMainView::CloseClipboardFiles() {
  for (uint32_t kind = 0; kind < clipboard_files_.Count(); ++kind) {
    VFile* file = ExchangeFile(clipboard_files_, kind);
    if (file == nullptr) continue;
    file->Close();
    delete file;
  }
  clipboard_files_.RemoveAll();
}

QRESULT DQuillsetMainView::CopyOrCut(bool copy) {
  if (controller_ == nullptr || clipboard_files_.Count() < 2) return kOk;
  BeginBusy();
  QRESULT result = copy ? controller_->CopySelection(&clipboard_files_)
                        : controller_->CutSelection(&clipboard_files_);
  if (result == kOk) result = PutTextOnClipboard(ExchangeFile(clipboard_files_, 0));
  EndBusy();
  return result;
}

QRESULT DQuillsetMainView::PutTextOnClipboard(VFile* file) {
  if (file == nullptr) return kOk;
  if (!OpenClipboard(main_window_)) return kOk;
  EmptyClipboard();
  uint32_t size = 0;
  QRESULT result = file->GetSize(&size);
  const uint32_t characters = size / 2;
  std::u16string text(characters, u'\0');
  auto* block = result == kOk ? static_cast<char16_t*>(LocalAlloc(LMEM_MOVEABLE, (size_t{characters} * 2 + 1) * 2))
                              : nullptr;
  if (result == kOk && block == nullptr) result = kErrOutOfMemory;
  uint32_t read = 0;
  if (result == kOk) result = file->SeekTo(0);
  if (result == kOk && characters != 0) result = file->Read(characters * 2, text.data(), &read);
  if (result == kOk) {
    // Each CR is followed by LF on the clipboard: at most one added per character.
    size_t at = 0;
    for (char16_t c : text) {
      block[at++] = c;
      if (c == u'\r') block[at++] = u'\n';
    }
    block[at] = 0;
    if (SetClipboardData(CF_UNICODETEXT, block) != nullptr) block = nullptr;
  }
  if (block != nullptr) LocalFree(block);
  CloseClipboard();
  return result;
}

QRESULT DQuillsetMainView::TakeTextFromClipboard(VFile* file, bool* changed) {
  *changed = false;
  if (file == nullptr || !OpenClipboard(main_window_)) return kOk;
  const auto* data = IsClipboardFormatAvailable(CF_UNICODETEXT)
                         ? static_cast<const char16_t*>(GetClipboardData(CF_UNICODETEXT))
                         : nullptr;
  if (data == nullptr) {
    CloseClipboard();
    return kOk;
  }
  std::u16string filtered;
  for (const char16_t* c = data; *c != 0; ++c) {
    if (*c != u'\n') filtered += *c;
  }
  uint32_t size = 0;
  QRESULT result = file->GetSize(&size);
  if (result == kOk) {
    *changed = filtered.size() != size / 2;
    if (!*changed && size != 0) {
      std::u16string held(size / 2, u'\0');
      uint32_t read = 0;
      result = file->SeekTo(0);
      if (result == kOk) result = file->Read(size & ~1u, held.data(), &read);
      *changed = result == kOk && held != filtered;
    }
  }
  if (result == kOk && *changed) {
    result = file->SetSize(0);
    if (result == kOk) result = file->SeekTo(0);
    uint32_t written = 0;
    if (result == kOk && !filtered.empty()) {
      result = file->Write(static_cast<uint32_t>(filtered.size() * 2), filtered.data(), &written);
    }
    if (result == kOk) result = file->FlushBuffer();
  }
  CloseClipboard();
  return result;
}

QRESULT DQuillsetMainView::Paste() {
  if (controller_ == nullptr || clipboard_files_.Count() < 2) return kOk;
  VFile* text = ExchangeFile(clipboard_files_, 0);
  VFile* rtf = ExchangeFile(clipboard_files_, 1);
  bool changed = false;
  QRESULT result = TakeTextFromClipboard(text, &changed);
  if (result == kOk && changed) result = rtf->SetSize(0);
  uint32_t rtf_size = 0;
  if (result == kOk) result = rtf->GetSize(&rtf_size);
  BeginBusy();
  if (result == kOk) {
    result = rtf_size != 0 ? controller_->Paste(DPair{1, reinterpret_cast<uintptr_t>(rtf)})
                           : controller_->Paste(DPair{0, reinterpret_cast<uintptr_t>(text)});
  }
  // The formatted paste's change reaches the view without the range it changed: the view is
  // laid out again around the selection, so that the screen shows the pasted text.
  if (result == kOk && rtf_size != 0) result = controller_->Refresh();
  EndBusy();
  return result;
}

}  // namespace quillset
