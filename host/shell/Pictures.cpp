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

HRESULT ReadGifPicture(const uint8_t* data, size_t size, ImagingPicture* picture) {
  if (data == nullptr || size < 6 || std::memcmp(data, "GIF8", 4) != 0) {
    return WINCODEC_ERR_BADIMAGE;
  }
  MemoryInput input{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
  if (gif == nullptr) return WINCODEC_ERR_BADIMAGE;
  HRESULT result = WINCODEC_ERR_BADIMAGE;
  // DGifSlurp reads every image (and de-interlaces them); a damaged later image still leaves
  // the first one whole when it was read.
  int slurped = DGifSlurp(gif);
  if ((slurped == GIF_OK || gif->ImageCount > 0) && gif->ImageCount > 0) {
    const SavedImage& image = gif->SavedImages[0];
    const GifImageDesc& desc = image.ImageDesc;
    const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    int width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
    int height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
    bool whole = image.RasterBits != nullptr && colours != nullptr && desc.Width > 0 &&
                 desc.Height > 0;
    if (whole) result = AllocatePicture(width, height, picture);
    if (whole && result == S_OK) {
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
      // Every pixel keeps its palette colour, the transparent one included: callers draw the
      // picture with its key colour as transparent.
      for (int y = 0; y < desc.Height; ++y) {
        int row = desc.Top + y;
        if (row < 0 || row >= height) continue;
        for (int x = 0; x < desc.Width; ++x) {
          int column = desc.Left + x;
          if (column < 0 || column >= width) continue;
          int index = image.RasterBits[static_cast<size_t>(y) * desc.Width + x];
          if (index >= colours->ColorCount) continue;
          put((static_cast<size_t>(row) * width + column) * 4, colours->Colors[index]);
        }
      }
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
