// Resource modules and the resource calls over them.
#include "host/resources/Resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/base/HostObject.h"
#include "host/controls/WindowExtras.h"
#include "host/files/PathMapping.h"
#include "host/graphics/Fonts.h"
#include "host/graphics/GdiObjects.h"
#include "host/system/System.h"
#include "host/modules/ModuleText.h"
#include "host/resources/ResourceFile.h"

namespace host::resources {
namespace {

// A loaded resource file.  Its bytes never move, so addresses into them stay valid.
class ResourceModule : public HostObject {
 public:
  ResourceModule() : HostObject(ObjectKind::Resources) {}
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  ResourceFile file;
};

// A shared icon or cursor. It owns both bitmaps, so whoever gets them through IconBitmaps must not
// delete them. It has the same ObjectKind as ResourceModule, so code that looks up a handle of
// that kind must still test the class, as IconBitmaps does with dynamic_cast.
class IconObject : public HostObject {
 public:
  IconObject() : HostObject(ObjectKind::Resources) {}
  bool Close() override {
    DeleteObject(colour);
    DeleteObject(mask);
    return true;
  }
  HBITMAP colour = nullptr;
  HBITMAP mask = nullptr;
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
};

// The state shared by the resource calls, guarded by lock. The mutex is recursive because
// CloseResourceModule holds it while AsResourceModule takes it again.
struct Registry {
  std::recursive_mutex lock;
  std::vector<ResourceModule*> open;                    // resource-only modules
  // An entry is added after the first successful read and is not removed, so FileOf can return a
  // pointer into the module after it lets go of the lock.
  std::map<std::string, ResourceModule*> beside;        // X.res files, by path, kept
  // The key is the address of the resource's bytes with its type, so a name given as 100 and one
  // given as "#100" reach the same icon. The system's icons use a null address, with their id in
  // place of the type.
  std::map<std::pair<const void*, uint16_t>, HICON> icons;  // shared icons and cursors
};

// Allocated once and not deleted, so it can still be used while other static objects are destroyed
// at exit.
Registry& State() {
  static auto* state = new Registry();
  return *state;
}

// Reads and checks a resource file; null with the last error set.
ResourceModule* ReadModule(const std::string& path) {
  // Plain reads: a start reads the language module and the program's file before anything
  // else needs the C++ streams (whose first use sets up the locale).
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  // When the open failed, stat by path still tells an absent file from one that exists but cannot
  // be opened. If the call made here fails too, the mode becomes 0, which fails S_ISREG, so info
  // is not read uninitialised.
  if (fd < 0 ? stat(path.c_str(), &info) != 0 : fstat(fd, &info) != 0) info.st_mode = 0;
  if (fd < 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    // A file that is there but cannot be read is no module.
    SetLastError(S_ISREG(info.st_mode) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
    close(fd);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  auto module = std::make_unique<ResourceModule>();
  const size_t size = static_cast<size_t>(info.st_size);
  module->bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
  module->size = size;
  size_t done = 0;
  // One read may give fewer bytes than asked for, so the loop goes on until the size seen by fstat
  // is reached. If the file has shrunk meanwhile, read gives 0, done stays below size and the
  // module is refused.
  while (done < size) {
    const ssize_t n = read(fd, module->bytes.get() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != size || !module->file.Parse(module->bytes.get(), size)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return module.release();
}

// Finds an open resource-only module by comparing addresses, without following the handle, so null
// or a handle of another kind just gives null. The modules in beside are not searched.
ResourceModule* AsResourceModule(HANDLE handle) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  for (ResourceModule* module : State().open) {
    if (static_cast<HostObject*>(module) == handle) return module;
  }
  return nullptr;
}

// The resource file serving a handle: a resource-only module, the program's X.res for null,
// a library's X.res for its module handle.  Null with the last error set.
const ResourceFile* FileOf(HMODULE handle) {
  if (ResourceModule* module = AsResourceModule(handle)) return &module->file;
  // Otherwise the running program (null) or a loaded library; nothing else names a module.
  if (handle != nullptr && LookupHandle(handle, ObjectKind::Module) == nullptr) return nullptr;
  WCHAR name[MAX_PATH];
  DWORD saved = GetLastError();
  DWORD length = GetModuleFileNameW(handle, name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SetLastError(saved);
  std::string native;
  if (!ToNativePath(name, &native)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  std::string stem(modules::DropSuffix(native, handle == nullptr ? ".exe" : ".dll"));
  std::string path = stem + ".res";
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  // Only successful reads are remembered: while X.res is missing or damaged, each call that gets
  // here tries the file again.
  auto found = State().beside.find(path);
  if (found != State().beside.end()) return &found->second->file;
  ResourceModule* module = ReadModule(path);
  if (module == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  RegisterHandle(module);
  State().beside[path] = module;
  return &module->file;
}

// A resource name or type as a number: an ordinal, or the text "#NUMBER".
bool Ordinal(LPCWSTR name, uint16_t* value) {
  // Null has to be tested first, as IS_INTRESOURCE would accept it as the number 0.
  if (name == nullptr) return false;
  if (IS_INTRESOURCE(name)) {
    *value = static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(name));
    return true;
  }
  if (name[0] != u'#' || name[1] == 0) return false;
  uint32_t number = 0;
  for (const WCHAR* p = name + 1; *p; ++p) {
    // The limit is tested after each digit, so number cannot overflow: "#65535" passes, while
    // "#70000" reaches 7000, then 70000, and fails.
    if (*p < u'0' || *p > u'9' || (number = number * 10 + (*p - u'0')) > 0xFFFF) return false;
  }
  *value = static_cast<uint16_t>(number);
  return true;
}

// Resolves the module to its file, then the name to an entry in it. A failed FileOf keeps its own
// last error; a name that is no number or is not in the file gives ERROR_RESOURCE_NAME_NOT_FOUND.
// On success *file is the file that owns the entry, which callers need for Bytes.
const Entry* FindEntry(HMODULE module, LPCWSTR name, uint16_t type, const ResourceFile** file) {
  *file = FileOf(module);
  if (*file == nullptr) return nullptr;
  uint16_t id;
  const Entry* entry = Ordinal(name, &id) ? (*file)->Find(type, id) : nullptr;
  if (entry == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return entry;
}

// A new 24-bit bottom-up DIB section, or null.
HBITMAP NewSection(LONG width, LONG height) {
  BITMAPINFO target{};
  target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  target.bmiHeader.biWidth = width;
  target.bmiHeader.biHeight = height;
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = 24;
  target.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  return CreateDIBSection(nullptr, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// A 24-bit DIB section holding a packed bitmap's picture.
HBITMAP BitmapOfPacked(const uint8_t* packed, int* width, int* height) {
  const auto* info = reinterpret_cast<const BITMAPINFO*>(packed);
  LONG w = info->bmiHeader.biWidth, h = info->bmiHeader.biHeight;
  if (h < 0) h = -h;
  HBITMAP bitmap = NewSection(w, h);
  if (bitmap == nullptr) return nullptr;
  // Counts the 4-byte entries between the header and the pixels. With 4 bits a pixel and biClrUsed
  // 0 the table is full: 1 << 4 = 16 entries, so the pixels start 64 bytes after the header. Above
  // 8 bits there are only the three masks of BI_BITFIELDS, 12 bytes, or nothing.
  size_t colours = info->bmiHeader.biBitCount <= 8
                       ? (info->bmiHeader.biClrUsed ? info->bmiHeader.biClrUsed
                                                    : (1u << info->bmiHeader.biBitCount))
                       : (info->bmiHeader.biCompression == BI_BITFIELDS ? 3 : 0);
  const uint8_t* source = packed + info->bmiHeader.biSize + colours * 4;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, source, info, DIB_RGB_COLORS);
  // The bitmap must leave this device context before MakeIcon selects it into another, as a bitmap
  // can be selected into only one context at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  *width = w;
  *height = h;
  return bitmap;
}

// An icon of a 24-bit picture whose magenta pixels are transparent: the mask has 1 bits
// there and the colour bitmap black, as the platform's icons do.
std::unique_ptr<IconObject> MakeIcon(HBITMAP colour, int width, int height, int hot_x, int hot_y) {
  // The icon takes over colour here, so callers must not delete it afterwards.
  auto icon = std::make_unique<IconObject>();
  icon->colour = colour;
  icon->width = width;
  icon->height = height;
  icon->hot_x = hot_x;
  icon->hot_y = hot_y;
  icon->mask = CreateBitmap(width, height, 1, 1, nullptr);
  HDC colour_dc = CreateCompatibleDC(nullptr);
  HDC mask_dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old_colour = SelectObject(colour_dc, icon->colour);
  HGDIOBJ old_mask = SelectObject(mask_dc, icon->mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The test needs the exact colour, so a pixel of RGB(254, 0, 255) stays opaque. The result
      // is kept in clear because the pixel itself is turned black below.
      bool clear = GetPixel(colour_dc, x, y) == RGB(255, 0, 255);
      SetPixel(mask_dc, x, y, clear ? RGB(255, 255, 255) : RGB(0, 0, 0));
      if (clear) SetPixel(colour_dc, x, y, RGB(0, 0, 0));
    }
  }
  SelectObject(colour_dc, old_colour);
  SelectObject(mask_dc, old_mask);
  DeleteDC(colour_dc);
  DeleteDC(mask_dc);
  return icon;
}

// The system's message icons (IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK and the
// application icon), drawn once at the screen's resolution: a sign with its mark in white.
HICON SystemIcon(uint16_t id) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  // A null address keeps these keys apart from those of LoadIconOrCursor, and CloseResourceModule,
  // which drops icons by address range, leaves them alone.
  auto key = std::make_pair(static_cast<const void*>(nullptr), id);
  auto found = State().icons.find(key);
  if (found != State().icons.end()) return found->second;
  // 16 pixels at 96 dots an inch: a screen of 192 dots gives an icon of 32 by 32 pixels.
  int size = MulDiv(16, host::ScreenDpi(), 96);
  HBITMAP colour = NewSection(size, size);
  if (colour == nullptr) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, colour);
  RECT all{0, 0, size, size};
  HBRUSH clear = CreateSolidBrush(RGB(255, 0, 255));
  // The whole square is magenta first, so that MakeIcon makes transparent whatever the sign does
  // not cover.
  FillRect(dc, &all, clear);
  DeleteObject(clear);
  COLORREF sign = id == 32513 ? RGB(200, 0, 0) : id == 32515 ? RGB(230, 180, 0) : RGB(0, 70, 200);
  HBRUSH fill = CreateSolidBrush(sign);
  HPEN pen = CreatePen(PS_SOLID, 1, sign);
  HGDIOBJ old_brush = SelectObject(dc, fill);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  if (id == 32515) {
    POINT triangle[3] = {{size / 2, 0}, {size - 1, size - 1}, {0, size - 1}};
    Polygon(dc, triangle, 3);
  } else {
    Ellipse(dc, 0, 0, size, size);
  }
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(fill);
  DeleteObject(pen);
  const char16_t* mark = id == 32513 ? u"X" : id == 32514 ? u"?" : id == 32515 ? u"!" : u"i";
  LOGFONTW log_font{};
  log_font.lfHeight = -(size * 3 / 4);
  log_font.lfWeight = 700;
  log_font.lfPitchAndFamily = 0x20;
  HFONT font = CreateFontIndirectW(&log_font);
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, id == 32515 ? RGB(0, 0, 0) : RGB(255, 255, 255));
  SIZE extent{};
  GetTextExtentPoint32W(dc, mark, 1, &extent);
  TextOutW(dc, (size - extent.cx) / 2, (size - extent.cy) / 2 + (id == 32515 ? size / 10 : 0), mark, 1);
  SelectObject(dc, old_font);
  DeleteObject(font);
  SelectObject(dc, old);
  DeleteDC(dc);
  auto icon = MakeIcon(colour, size, size, size / 2, size / 2);
  HICON handle = RegisterHandle(icon.release());
  State().icons[key] = handle;
  return handle;
}

HICON LoadIconOrCursor(HINSTANCE instance, LPCWSTR name, uint16_t type) {
  const ResourceFile* file = nullptr;
  const Entry* entry = FindEntry(instance, name, type, &file);
  if (entry == nullptr) return nullptr;
  // The lock is held from the cache lookup to the insertion, so two threads asking for the same
  // resource get one handle.
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  auto key = std::make_pair(static_cast<const void*>(file->Bytes(*entry)), type);
  auto found = State().icons.find(key);
  if (found != State().icons.end()) return found->second;
  const uint8_t* bytes = file->Bytes(*entry);
  int width = 0, height = 0;
  // The resource starts with two 16-bit words, the hot spot's x and y, and the packed bitmap
  // follows at byte 4.
  HBITMAP colour = BitmapOfPacked(bytes + 4, &width, &height);
  if (colour == nullptr) return nullptr;
  auto icon = MakeIcon(colour, width, height, ReadU16(bytes), ReadU16(bytes + 2));
  HICON handle = RegisterHandle(icon.release());
  State().icons[key] = handle;
  return handle;
}

// Builds menu items from a template level; false when it is malformed.
bool BuildMenu(HMENU menu, const uint8_t* data, size_t size, size_t* pos, int depth) {
  if (depth > 8) return false;
  // The levels share pos: when a submenu has been read, it stands at the item after that submenu.
  // A level with no end mark within 1000 items is refused.
  for (int count = 0; count < 1000; ++count) {
    if (size - *pos < 2) return false;
    uint16_t flags = ReadU16(data + *pos);
    *pos += 2;
    uint16_t id = 0;
    bool popup = (flags & MF_POPUP) != 0;
    if (!popup) {
      if (size - *pos < 2) return false;
      id = ReadU16(data + *pos);
      *pos += 2;
    }
    std::u16string text;
    for (;;) {
      if (size - *pos < 2) return false;
      char16_t unit = static_cast<char16_t>(ReadU16(data + *pos));
      *pos += 2;
      if (unit == 0) break;
      text.push_back(unit);
    }
    UINT state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (popup) {
      HMENU sub = CreatePopupMenu();
      if (sub == nullptr || !BuildMenu(sub, data, size, pos, depth + 1) ||
          !AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(sub),
                       text.c_str())) {
        // A submenu belongs to its parent once AppendMenuW has taken it; here it was not taken, so
        // it must be destroyed separately.
        if (sub) DestroyMenu(sub);
        return false;
      }
    } else if ((flags & MF_SEPARATOR) || (id == 0 && text.empty())) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, MF_STRING | state, id, text.c_str());
    }
    // This bit marks the last item of its own level. A menu of one popup holding one command has
    // flags 0x90 for the popup and 0x80 for the command: the command ends the inner call, then the
    // popup's own flags end the outer one.
    if (flags & 0x80) return true;
  }
  return false;
}

}  // namespace

HMODULE LoadResourceModule(const std::string& native_path) {
  ResourceModule* module = ReadModule(native_path);
  if (module == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  State().open.push_back(module);
  return RegisterHandle(module);
}

// Takes the module off the open list, then closes its icons, and closes the module last because
// the loop still needs its byte range. A library's X.res is not in open, so its module is refused
// here.
bool CloseResourceModule(HMODULE handle) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  ResourceModule* module = AsResourceModule(handle);
  if (module == nullptr) return false;
  auto& open = State().open;
  open.erase(std::find(open.begin(), open.end(), module));
  // Icons made from it die with it.
  for (auto it = State().icons.begin(); it != State().icons.end();) {
    const uint8_t* at = static_cast<const uint8_t*>(it->first.first);
    if (at >= module->bytes.get() && at < module->bytes.get() + module->size) {
      CloseHandle(it->second);
      it = State().icons.erase(it);
    } else {
      ++it;
    }
  }
  CloseHandle(handle);
  return true;
}

// Accepts only the exact start of a resource, as LoadResource gives it; an address further inside
// is not found. Both module lists are searched entry by entry.
bool ResourceExtent(const void* address, const uint8_t** start, size_t* size) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  auto look = [&](ResourceModule* module) {
    for (const Entry& entry : module->file.entries()) {
      if (module->file.Bytes(entry) == address) {
        *start = module->file.Bytes(entry);
        *size = entry.size;
        return true;
      }
    }
    return false;
  };
  for (ResourceModule* module : State().open) {
    if (look(module)) return true;
  }
  for (auto& [path, module] : State().beside) {
    if (look(module)) return true;
  }
  return false;
}

bool IconBitmaps(HICON handle, HBITMAP* colour, HBITMAP* mask, int* width, int* height) {
  auto* object = host::Lookup<HostObject>(handle, ObjectKind::Resources);
  auto* icon = dynamic_cast<IconObject*>(object);
  if (icon == nullptr) return false;
  *colour = icon->colour;
  *mask = icon->mask;
  *width = icon->width;
  *height = icon->height;
  return true;
}

HCURSOR LoadModuleCursor(HINSTANCE instance, LPCWSTR name) {
  return LoadIconOrCursor(instance, name, kTypeCursor);
}

}  // namespace host::resources

using host::resources::Entry;
using host::resources::ResourceFile;

// The HRSRC is the address of the Entry in the file's own list, so it is good only while the
// module is loaded and the caller frees nothing.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  uint16_t type_number;
  if (!host::resources::Ordinal(type, &type_number)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const ResourceFile* file = nullptr;
  const Entry* entry = host::resources::FindEntry(module, name, type_number, &file);
  return const_cast<Entry*>(entry);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const ResourceFile* file = host::resources::FileOf(module);
  if (file == nullptr || resource == nullptr) {
    if (file != nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The handle is only compared with the entries' addresses, so one from another module is refused
  // with ERROR_INVALID_HANDLE instead of being followed.
  for (const Entry& entry : file->entries()) {
    if (&entry == resource) return const_cast<uint8_t*>(file->Bytes(entry));
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  const ResourceFile* file = host::resources::FileOf(module);
  if (file == nullptr) return 0;
  for (const Entry& entry : file->entries()) {
    if (&entry == resource) return entry.size;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  if (buffer == nullptr || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ResourceFile* file = nullptr;
  // MAKEINTRESOURCEW keeps 16 bits, so without this test id 65537 would fetch string 1.
  const Entry* entry = id > 0xFFFF ? nullptr
                                   : host::resources::FindEntry(instance, MAKEINTRESOURCEW(id),
                                                                host::resources::kTypeString, &file);
  if (entry == nullptr) {
    if (id > 0xFFFF) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (size == 0) *reinterpret_cast<const WCHAR**>(buffer) = nullptr;
    else buffer[0] = 0;
    return 0;
  }
  const uint8_t* bytes = file->Bytes(*entry);
  int length = host::resources::ReadU16(bytes);
  const auto* text = reinterpret_cast<const WCHAR*>(bytes + 2);
  SetLastError(ERROR_SUCCESS);
  if (size == 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = text;
    return length;
  }
  // One unit is kept for the terminator: a string of 10 units with size 5 copies 4 and returns 4,
  // and size 1 copies nothing.
  int count = std::min(length, size - 1);
  std::memcpy(buffer, text, count * sizeof(WCHAR));
  buffer[count] = 0;
  return count;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  const ResourceFile* file = nullptr;
  const Entry* entry = host::resources::FindEntry(instance, name, host::resources::kTypeBitmap, &file);
  if (entry == nullptr) return nullptr;
  int width, height;
  return host::resources::BitmapOfPacked(file->Bytes(*entry), &width, &height);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  uint16_t id;
  // These five numbers are served before the module is looked at, so a module's own icon with such
  // a number cannot be reached here. "#32513" works as well as IDI_HAND.
  if (host::resources::Ordinal(name, &id) && id >= 32512 && id <= 32516) {
    return host::resources::SystemIcon(id);  // the system's icons, whatever the instance
  }
  return host::resources::LoadIconOrCursor(instance, name, host::resources::kTypeIcon);
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  const ResourceFile* file = nullptr;
  const Entry* entry = host::resources::FindEntry(instance, name, host::resources::kTypeMenu, &file);
  if (entry == nullptr) return nullptr;
  const uint8_t* bytes = file->Bytes(*entry);
  HMENU menu = CreateMenu();
  // The second header word counts the extra header bytes after the first four; with 0 the items
  // start at byte 4.
  size_t pos = 4 + host::resources::ReadU16(bytes + 2);
  if (menu == nullptr || !host::resources::BuildMenu(menu, bytes, entry->size, &pos, 0)) {
    if (menu) DestroyMenu(menu);
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return menu;
}
