// Icons made of two bitmaps, and the shell's small and large icons of files and folders: a
// page for a file, a folder for a folder, drawn at the screen's icon sizes.
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "host/base/HostObject.h"
#include "host/files/PathMapping.h"
#include "host/resources/Resources.h"
#include "host/shell/Shell.h"

namespace host {
namespace {

// Makes icon handles out of a colour bitmap and a one-bit mask, and answers queries about a path
// with an icon drawn from a character grid. CreateIconIndirect stores private copies of the
// caller's bitmaps in a handle object, GetIconInfo hands out further copies, and DestroyIcon
// closes the handle. SHGetFileInfo settles whether a path counts as a folder or a file, then lets
// MakeShapeIcon draw it, which ends in CreateIconIndirect as well. Icons that belong to a module
// are not such objects: they are recognised through resources::IconBitmaps.
class IconObject : public HostObject {
 public:
  IconObject() : HostObject(ObjectKind::Other) {}
  // Also called directly by CreateIconIndirect when a copy failed, so either bitmap may still be
  // null here.
  bool Close() override {
    DeleteObject(colour);
    DeleteObject(mask);
    return true;
  }
  HBITMAP colour = nullptr;
  HBITMAP mask = nullptr;
  BOOL is_icon = TRUE;
  DWORD hot_x = 0;
  DWORD hot_y = 0;
};

// The cast turns an object of the same kind that is not an icon into null, so callers need only
// one test.
IconObject* FindIcon(HICON icon) {
  return dynamic_cast<IconObject*>(Lookup<HostObject>(icon, ObjectKind::Other));
}

// A copy of a bitmap, same size and format, through a blit.
HBITMAP CopyBitmap(HBITMAP source) {
  BITMAP info{};
  if (source == nullptr || GetObjectW(source, sizeof info, &info) == 0) return nullptr;
  // One-bit sources, such as masks, get a one-bit copy. Any other depth, or a failed CreateBitmap,
  // goes on to NewTopDownBitmap.
  HBITMAP copy = info.bmBitsPixel == 1 ? CreateBitmap(info.bmWidth, info.bmHeight, 1, 1, nullptr)
                                       : nullptr;
  if (copy == nullptr) {
    void* bits = nullptr;
    copy = NewTopDownBitmap(info.bmWidth, std::abs(info.bmHeight), &bits);
  }
  if (copy == nullptr) return nullptr;
  HDC from = CreateCompatibleDC(nullptr);
  HDC to = CreateCompatibleDC(nullptr);
  HGDIOBJ old_from = SelectObject(from, source);
  HGDIOBJ old_to = SelectObject(to, copy);
  BitBlt(to, 0, 0, info.bmWidth, std::abs(info.bmHeight), from, 0, 0, SRCCOPY);
  // A bitmap can be selected into only one device context at a time, so both are released before
  // the copy is handed on.
  SelectObject(from, old_from);
  SelectObject(to, old_to);
  DeleteDC(from);
  DeleteDC(to);
  return copy;
}

// The shapes on a 16 x 16 grid: 0 transparent, 1 outline, 2 fill, 3 accent.
const char* const kPage[16] = {
    "................", "...11111111.....", "...1222221311...", "...12222213311..",
    "...122222133331.", "...122222111111.", "...122222222221.", "...122222222221.",
    "...122222222221.", "...122222222221.", "...122222222221.", "...122222222221.",
    "...122222222221.", "...122222222221.", "...111111111111.", "................",
};
const char* const kFolder[16] = {
    "................", "................", ".111111.........", "13333331........",
    "1222222211111111", "1222222222222221", "1222222222222221", "1222222222222221",
    "1222222222222221", "1222222222222221", "1222222222222221", "1222222222222221",
    "1222222222222221", "1111111111111111", "................", "................",
};

// Draws the grid at any size by nearest cell and returns a new icon, or null when a bitmap cannot
// be made.
HICON MakeShapeIcon(const char* const shape[16], int size, COLORREF outline, COLORREF fill,
                    COLORREF accent) {
  void* bits = nullptr;
  HBITMAP colour = NewTopDownBitmap(size, size, &bits);
  // The mask: rows of whole 16-bit words, a set bit where the icon is transparent.
  size_t stride = static_cast<size_t>((size + 15) / 16 * 2);
  // For a size of 20 the stride is (20 + 15) / 16 * 2 = 4 bytes. All bits start at 0, opaque, and
  // only '.' cells set theirs.
  std::vector<uint8_t> mask_bits(stride * size, 0);
  if (colour == nullptr || bits == nullptr) {
    if (colour != nullptr) DeleteObject(colour);
    return nullptr;
  }
  auto* pixels = static_cast<uint8_t*>(bits);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // At size 32, pixel x = 5 reads column 5 * 16 / 32 = 2, so each cell covers two pixels each
      // way.
      char cell = shape[y * 16 / size][x * 16 / size];
      COLORREF value = cell == '1' ? outline : cell == '2' ? fill : cell == '3' ? accent : 0;
      uint8_t* pixel = pixels + (static_cast<size_t>(y) * size + x) * 4;
      // The bitmap's bytes run blue, green, red, the reverse of a COLORREF, which has red lowest.
      pixel[0] = GetBValue(value);
      pixel[1] = GetGValue(value);
      pixel[2] = GetRValue(value);
      pixel[3] = 0;
      // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of the row.
      if (cell == '.') mask_bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  ICONINFO info{TRUE, 0, 0, CreateBitmap(size, size, 1, 1, mask_bits.data()), colour};
  HICON icon = info.hbmMask != nullptr ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect took copies, so the two working bitmaps go whether or not it succeeded.
  DeleteObject(info.hbmMask);
  DeleteObject(colour);
  return icon;
}

}  // namespace
}  // namespace host

// The mask is required and the colour bitmap optional. The caller keeps ownership of both bitmaps
// passed in.
HICON CreateIconIndirect(ICONINFO* info) {
  if (info == nullptr || info->hbmMask == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* icon = new host::IconObject();
  icon->mask = host::CopyBitmap(info->hbmMask);
  icon->colour = info->hbmColor != nullptr ? host::CopyBitmap(info->hbmColor) : nullptr;
  icon->is_icon = info->fIcon;
  icon->hot_x = info->xHotspot;
  icon->hot_y = info->yHotspot;
  // A null colour copy is a failure only if a colour bitmap was given. The object has no handle
  // yet, so it is closed and deleted by hand.
  if (icon->mask == nullptr || (info->hbmColor != nullptr && icon->colour == nullptr)) {
    icon->Close();
    delete icon;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return host::RegisterHandle(icon);
}

// The bitmaps returned are copies that the caller has to delete; the icon keeps its own.
BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  host::IconObject* object = host::FindIcon(icon);
  if (info == nullptr) return host::ShellFail(ERROR_INVALID_PARAMETER);
  HBITMAP colour = nullptr, mask = nullptr;
  int width = 0, height = 0;
  if (object == nullptr && host::resources::IconBitmaps(icon, &colour, &mask, &width, &height)) {
    // An icon of a module (LoadIconW).
    *info = ICONINFO{TRUE, static_cast<DWORD>(width / 2), static_cast<DWORD>(height / 2),
                     host::CopyBitmap(mask), host::CopyBitmap(colour)};
    return TRUE;
  }
  if (object == nullptr) return host::ShellFail(ERROR_INVALID_HANDLE);
  info->fIcon = object->is_icon;
  info->xHotspot = object->hot_x;
  info->yHotspot = object->hot_y;
  info->hbmMask = host::CopyBitmap(object->mask);
  info->hbmColor = object->colour != nullptr ? host::CopyBitmap(object->colour) : nullptr;
  return TRUE;
}

BOOL DestroyIcon(HICON icon) {
  HBITMAP colour = nullptr, mask = nullptr;
  int width = 0, height = 0;
  // A module's icons are shared and stay.
  if (host::resources::IconBitmaps(icon, &colour, &mask, &width, &height)) return TRUE;
  // Checked first so that CloseHandle is not applied to a handle of some other object.
  if (host::FindIcon(icon) == nullptr) return host::ShellFail(ERROR_INVALID_HANDLE);
  return CloseHandle(icon);
}

DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFO* info, UINT size,
                        UINT flags) {
  if (path == nullptr || info == nullptr || size < sizeof(SHFILEINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string native;
  if (!host::ToNativePath(path, &native)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The file's own attributes, unless the caller's are to be used (or it is not there and
  // the caller gave some).
  struct stat st;
  // A file that is missing while the caller gave attributes passes both branches, and those
  // attributes stand.
  if ((flags & SHGFI_USEFILEATTRIBUTES) == 0 && ::stat(native.c_str(), &st) == 0) {
    attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  } else if ((flags & SHGFI_USEFILEATTRIBUTES) == 0 && attributes == 0) {
    SetLastError(host::MissingPathError(native));
    return 0;
  }
  bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->hIcon = nullptr;
  info->iIcon = folder ? 1 : 0;
  info->dwAttributes = attributes;
  if ((flags & SHGFI_DISPLAYNAME) != 0) {
    std::u16string_view whole(path);
    size_t slash = whole.find_last_of(u'\\');
    std::u16string_view name = slash == std::u16string_view::npos ? whole : whole.substr(slash + 1);
    // Leaves room for the terminator. A path ending in a backslash gives an empty name.
    size_t count = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::copy(name.begin(), name.begin() + count, info->szDisplayName);
    info->szDisplayName[count] = 0;
  }
  if ((flags & SHGFI_ICON) != 0) {
    int side = GetSystemMetrics((flags & SHGFI_SMALLICON) != 0 ? SM_CXSMICON : SM_CXICON);
    // Each call draws a new icon, which the caller releases with DestroyIcon.
    info->hIcon = folder ? host::MakeShapeIcon(host::kFolder, side, RGB(0x9C, 0x7A, 0x1E),
                                               RGB(0xFF, 0xD7, 0x5E), RGB(0xFF, 0xE8, 0xA0))
                         : host::MakeShapeIcon(host::kPage, side, RGB(0x60, 0x60, 0x60),
                                               RGB(0xFF, 0xFF, 0xFF), RGB(0xC8, 0xC8, 0xC8));
    if (info->hIcon == nullptr) return 0;
  }
  return 1;
}
