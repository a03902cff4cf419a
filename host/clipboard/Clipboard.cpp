// The clipboard: one text shared by the user's processes through the runtime folder, or the
// desktop's clipboard when the desktop window has connected it.
#include "host/clipboard/Clipboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "host/system/System.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// The stored form: this magic, the owner window (8 bytes), then the text's UTF-16 units
// (little-endian, no terminator).
constexpr char kMagic[8] = {'P', 'W', 'C', 'L', 'I', 'P', '0', '1'};
// Counted in bytes: SetClipboardData holds a block's LocalSize against it, and ReadStore adds the
// 16 bytes of the header.
constexpr size_t kLimit = 64u << 20;  // the most text the clipboard holds

// What this process knows of the clipboard; the text itself lies in the store file. The public
// functions take the lock, and the helpers that receive a State expect it to be held already. The
// mutex orders threads of this process, while the flock on lock_fd keeps other processes from
// opening the clipboard.
struct State {
  std::mutex lock;
  int lock_fd = -1;  // held (flock) while this process has the clipboard open
  // May be null while the clipboard is open, so lock_fd and not this field tells whether it is
  // open.
  HWND opener = nullptr;
  // Stays readable after CloseClipboard; the next successful open, or the next GetClipboardData
  // that finds text, frees it.
  HLOCAL given = nullptr;  // the last block GetClipboardData handed out
  const DesktopClipboard* desktop = nullptr;
  // The desktop's text as this process last saw or left it: a different text was copied there
  // by a desktop program since.
  bool desktop_known = false;
  std::string desktop_seen;
};

State& TheState() {
  static auto* state = new State();
  return *state;
}

bool ClipboardPath(const char* name, std::string* path) {
  std::string dir;
  if (!RuntimeDir(&dir)) return false;
  *path = dir + "/" + name;
  return true;
}

struct Content {
  bool has_text = false;
  HWND owner = nullptr;
  std::u16string text;
};

// Gives the stored text, or content without text when the file fails the checks. A file of exactly
// 16 bytes is an empty text, which still counts as having text.
Content ReadStore() {
  Content content;
  std::string path;
  if (!ClipboardPath("clipboard", &path)) return content;
  std::string data = ReadSmallFile(path, kLimit + 16);
  // The header is 16 bytes and each unit 2, so a whole file has an even size: "ab" takes 20 bytes.
  if (data.size() < 16 || std::memcmp(data.data(), kMagic, 8) != 0 || data.size() % 2 != 0) {
    return content;
  }
  uint64_t owner;
  std::memcpy(&owner, data.data() + 8, 8);
  content.owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(owner));
  content.has_text = true;
  for (size_t i = 16; i + 1 < data.size(); i += 2) {
    // Without the unsigned casts a byte of 0x80 or more would be sign-extended and spoil the other
    // half of the unit.
    content.text.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                 (static_cast<unsigned char>(data[i + 1]) << 8)));
  }
  return content;
}

bool WriteStore(HWND owner, const std::u16string* text) {
  std::string path;
  if (!ClipboardPath("clipboard", &path)) return false;
  // No text is stored as no file, so a file that is already gone counts as success.
  if (text == nullptr) return unlink(path.c_str()) == 0 || errno == ENOENT;
  std::string data(kMagic, 8);
  auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner));
  data.append(reinterpret_cast<const char*>(&value), 8);
  for (char16_t unit : *text) {
    data.push_back(static_cast<char>(unit & 0xFF));
    data.push_back(static_cast<char>(unit >> 8));
  }
  return InRuntimeDir([&](const std::string& dir) {
    return WriteFileAtomically(dir + "/clipboard", data);
  });
}

std::string ToUtf8(const std::u16string& text) {
  if (text.empty()) return "";
  // The first call only measures and the second fills. A failed measurement gives an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  if (text.empty()) return u"";
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                 0);
  std::u16string out(static_cast<size_t>(std::max(size, 0)), u'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  }
  return out;
}

void PutOnDesktop(State& state, const std::string& text) {
  state.desktop->put(text);
  // Remembering our own text keeps Present from taking it for a fresh copy made by a desktop
  // program.
  state.desktop_known = true;
  state.desktop_seen = text;
}

// The clipboard's present content.  With the desktop's clipboard connected, the newer of the two
// holds: what a desktop program copied since this process last looked, else what the user's
// processes put in the store (which the desktop then gets too).
Content Present(State& state) {
  Content stored = ReadStore();
  if (state.desktop == nullptr) return stored;
  std::string text;
  bool has = state.desktop->get(&text);
  // On the first look after connecting, any text on the desktop wins over the store, since nothing
  // has been seen yet.
  if (has && (!state.desktop_known || text != state.desktop_seen)) {
    state.desktop_known = true;
    state.desktop_seen = text;
    Content content;
    content.has_text = true;
    content.text = ToDeviceLineEnds(FromUtf8(text));
    // The store is rewritten only when the text differs. The owner is null because the text came
    // from no window of the suite.
    if (!stored.has_text || stored.text != content.text) WriteStore(nullptr, &content.text);
    return content;
  }
  if (stored.has_text) {
    std::string out = ToUtf8(ToDesktopLineEnds(stored.text));
    // The desktop shows nothing newer here, so the store wins. If the desktop still holds "A" as
    // last seen and another process has stored "B", "B" is put on the desktop.
    if (!has || out != text) PutOnDesktop(state, out);
  }
  return stored;
}

bool OpenedHere(State& state) {
  if (state.lock_fd >= 0) return true;
  SetLastError(ERROR_ACCESS_DENIED);  // the clipboard is not open
  return false;
}

void FreeGiven(State& state) {
  if (state.given != nullptr) LocalFree(state.given);
  state.given = nullptr;
}

}  // namespace

std::u16string ToDeviceLineEnds(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a line feed without a carriage return before it gets one: "a\nb" becomes "a\r\nb",
    // while "a\r\nb" stays as it is.
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out.push_back(u'\r');
    out.push_back(text[i]);
  }
  return out;
}

std::u16string ToDesktopLineEnds(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a carriage return only when a line feed follows; a lone one is kept.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The pointer is kept, not copied, so the table must outlive the connection. Null, or a table
// lacking get or put, disconnects.
void ConnectDesktopClipboard(const DesktopClipboard* desktop) {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.desktop = desktop != nullptr && desktop->get != nullptr && desktop->put != nullptr
                      ? desktop
                      : nullptr;
  state.desktop_known = false;
}

}  // namespace host

BOOL OpenClipboard(HWND owner) {
  host::State& state = host::TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.lock_fd >= 0) {
    // Repeated opens are not counted: a single CloseClipboard ends them all.
    if (state.opener == owner) return TRUE;  // open already for this window
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int fd = -1;
  host::InRuntimeDir([&fd](const std::string& dir) {
    // Close-on-exec matters for the lock: a flock lasts until every descriptor of the open file is
    // closed, so a started program that inherited it would keep the clipboard locked.
    fd = open((dir + "/clipboard.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0;
  });
  // Does not wait: if another process has the clipboard open, the call fails at once and the
  // caller may try again.
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  state.lock_fd = fd;
  state.opener = owner;
  host::FreeGiven(state);
  return TRUE;
}

BOOL CloseClipboard() {
  host::State& state = host::TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!host::OpenedHere(state)) return FALSE;
  close(state.lock_fd);  // also lets the lock go
  state.lock_fd = -1;
  state.opener = nullptr;
  return TRUE;
}

// With a desktop connected, the empty text is also recorded as seen, so Present does not bring it
// back as a new copy.
BOOL EmptyClipboard() {
  host::State& state = host::TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!host::OpenedHere(state)) return FALSE;
  // An empty clipboard owned by the opener: its text is gone until it puts new text.
  if (state.desktop != nullptr) PutOnDesktop(state, "");
  return host::WriteStore(state.opener, nullptr) ? TRUE : FALSE;
}

// On success the block has been copied and freed, so the returned handle only signals success and
// must not be read. On failure the block still belongs to the caller.
HANDLE SetClipboardData(UINT format, HANDLE data) {
  host::State& state = host::TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!host::OpenedHere(state)) return nullptr;
  if (format != CF_UNICODETEXT || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T bytes = LocalSize(data);
  if (bytes == 0 || bytes > host::kLimit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto* units = static_cast<const WCHAR*>(data);
  std::u16string text;
  // Stops at the first zero or at the end of the block, so a missing terminator is harmless: an
  // 8-byte block of 'a', 'b', 0, 'x' gives "ab".
  for (SIZE_T i = 0; i < bytes / sizeof(WCHAR) && units[i] != 0; ++i) text.push_back(units[i]);
  if (!host::WriteStore(state.opener, &text)) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  if (state.desktop != nullptr) {
    host::PutOnDesktop(state, host::ToUtf8(host::ToDesktopLineEnds(text)));
  }
  LocalFree(data);  // the clipboard owns the block now
  return data;
}

// The clipboard keeps ownership of the returned block, so callers must copy what they need and not
// free it. A missing text or another format gives null without setting the last error.
HANDLE GetClipboardData(UINT format) {
  host::State& state = host::TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!host::OpenedHere(state)) return nullptr;
  host::Content content = host::Present(state);
  if (format != CF_UNICODETEXT || !content.has_text) return nullptr;
  host::FreeGiven(state);
  // One unit more than the text for the terminator, so even an empty text gets a valid block.
  HLOCAL block = LocalAlloc(LMEM_FIXED, (content.text.size() + 1) * sizeof(WCHAR));
  if (block == nullptr) return nullptr;
  auto* units = static_cast<WCHAR*>(block);
  std::copy(content.text.begin(), content.text.end(), units);
  units[content.text.size()] = 0;
  state.given = block;
  return block;
}

// Works without opening the clipboard, but is more than a query: Present may update the store or
// the desktop on the way.
BOOL IsClipboardFormatAvailable(UINT format) {
  host::State& state = host::TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  return format == CF_UNICODETEXT && host::Present(state).has_text ? TRUE : FALSE;
}

// Takes no lock here, because the function it calls locks the same non-recursive mutex.
int CountClipboardFormats() { return IsClipboardFormatAvailable(CF_UNICODETEXT) ? 1 : 0; }

// Null when there is no stored text, or when the present text was just taken from the desktop.
HWND GetClipboardOwner() {
  host::State& state = host::TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  return host::Present(state).owner;
}
