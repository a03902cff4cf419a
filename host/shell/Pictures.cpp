// The shell's picture loader: a picture file as a device-independent bitmap.  GIF through
// giflib (the first image, over the logical screen's background); BMP, JPEG and PNG through
// the imaging component's decoders.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/files/PathMapping.h"
#include "host/graphics/Gdi.h"
#include "host/graphics/ImagingReaders.h"
#include "host/shell/Shell.h"
#include "host/system/System.h"

namespace host {
namespace {

struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  size_t left = input->size - input->position;
  size_t take = count < 0 ? 0 : std::min(left, static_cast<size_t>(count));
  std::memcpy(out, input->data + input->position, take);
  input->position += take;
  return static_cast<int>(take);
}

}  // namespace

// One LZW code of at most 12 bits stands for at most 4096 pixels, so an image cannot hold
// more pixels than this many per byte of the file.
constexpr uint64_t kMaxPixelsPerGifByte = 4096 * 8 / 12 + 1;

HRESULT ReadGifPicture(const uint8_t* data, size_t size, ImagingPicture* picture) {
  if (data == nullptr || size < 6 || std::memcmp(data, "GIF8", 4) != 0) {
    return WINCODEC_ERR_BADIMAGE;
  }
  MemoryInput input{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
  if (gif == nullptr) return WINCODEC_ERR_BADIMAGE;
  HRESULT result = WINCODEC_ERR_BADIMAGE;
  // Records up to the first image; extensions before it are skipped.
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  while (DGifGetRecordType(gif, &record) == GIF_OK && record == EXTENSION_RECORD_TYPE) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
    while (block != nullptr && DGifGetExtensionNext(gif, &block) == GIF_OK) {
    }
    if (block != nullptr) break;
  }
  if (record == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK) {
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    int width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
    int height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
    // A frame reaching far beyond the logical screen, or with more pixels than the file's
    // bytes can code, is not a picture but a request for memory and time.
    uint64_t pixels = static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height);
    bool sound = colours != nullptr && desc.Width > 0 && desc.Height > 0 && desc.Left >= 0 &&
                 desc.Top >= 0 && desc.Left + desc.Width <= 4 * width + 64 &&
                 desc.Top + desc.Height <= 4 * height + 64 && pixels <= size * kMaxPixelsPerGifByte;
    if (sound) result = AllocatePicture(width, height, picture);
    if (sound && result == S_OK) {
      picture->format = ImageFormatGIF;
      picture->source_format = PixelFormat8bppIndexed;
      auto put = [picture](size_t at, const GifColorType& colour) {
        picture->pixels[at] = colour.Blue;
        picture->pixels[at + 1] = colour.Green;
        picture->pixels[at + 2] = colour.Red;
        picture->pixels[at + 3] = 0xFF;
      };
      // The logical screen's background where the image does not cover it.
      GifColorType background{0, 0, 0};
      if (gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        background = gif->SColorMap->Colors[gif->SBackGroundColor];
      }
      for (size_t i = 0; i < picture->pixels.size(); i += 4) put(i, background);
      // Rows come in the order of the four interlace passes when the image is interlaced.
      static constexpr int kPassStart[] = {0, 4, 2, 1};
      static constexpr int kPassStep[] = {8, 8, 4, 2};
      int passes = desc.Interlace ? 4 : 1;
      int first_column = desc.Left;
      int last_column = std::min(width, desc.Left + desc.Width);
      std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
      for (int pass = 0; pass < passes && result == S_OK; ++pass) {
        int step = desc.Interlace ? kPassStep[pass] : 1;
        for (int y = desc.Interlace ? kPassStart[pass] : 0; y < desc.Height; y += step) {
          if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) {
            result = WINCODEC_ERR_BADIMAGE;
            break;
          }
          int row = desc.Top + y;
          if (row >= height) continue;
          // Every pixel keeps its palette colour, the transparent one included: callers draw
          // the picture with its key colour as transparent.
          size_t at = (static_cast<size_t>(row) * width + first_column) * 4;
          for (int column = first_column; column < last_column; ++column, at += 4) {
            int index = line[column - desc.Left];
            if (index < colours->ColorCount) put(at, colours->Colors[index]);
          }
        }
      }
      if (result != S_OK) *picture = ImagingPicture{};
    }
  }
  DGifCloseFile(gif, &error);
  return result;
}

HFONT ShellFont() {
  static HFONT font = [] {
    LOGFONTW log_font{};
    HDC screen = GetDC(nullptr);
    log_font.lfHeight = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    log_font.lfWeight = 400;
    std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), log_font.lfFaceName);
    return CreateFontIndirectW(&log_font);
  }();
  return font;
}

HBITMAP NewTopDownBitmap(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  *bits = nullptr;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace host

HBITMAP SHLoadImageFile(LPCWSTR path) {
  std::string native;
  if (path == nullptr || !host::ToNativePath(path, &native)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::ifstream in(native, std::ios::binary);
  if (!in) {
    SetLastError(host::MissingPathError(native));
    return nullptr;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  host::ImagingPicture picture;
  HRESULT result = data.size() >= 4 && std::memcmp(data.data(), "GIF8", 4) == 0
                       ? host::ReadGifPicture(data.data(), data.size(), &picture)
                       : host::ReadPicture(data.data(), data.size(), &picture);
  if (result != S_OK) {
    SetLastError(result == E_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA);
    return nullptr;
  }
  void* bits = nullptr;
  HBITMAP bitmap = host::NewTopDownBitmap(picture.width, picture.height, &bits);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(bits, picture.pixels.data(), picture.pixels.size());
  return bitmap;
}
