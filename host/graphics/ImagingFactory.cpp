// The imaging factory.  Pictures are read whole (at most kMaxPictureBytes) and decoded at once,
// so that a broken picture is refused when its image is made, not when it is drawn.
#include "host/graphics/ImagingFactory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "host/base/HostObject.h"
#include "host/files/PathMapping.h"
#include "host/graphics/ImagingBitmap.h"

namespace host {
namespace {

// Turns picture data from a stream, a file or a caller's memory into bitmap objects, and makes
// bitmaps that are blank, scaled or filled from a caller's rows. The picture sources gather their
// bytes and end in MakeImage, which decodes them; blank and scaled bitmaps build an ImagingPicture
// directly, and CreateBitmapFromBuffer starts from CreateNewBitmap. These methods clear the output
// pointer first and set it only on success. The limit here bounds stream and file input, not a
// caller's buffer.
constexpr size_t kMaxPictureBytes = size_t{256} << 20;

HRESULT MakeImage(const uint8_t* data, size_t size, IImage** image) {
  ImagingPicture picture;
  HRESULT hr = ReadPicture(data, size, &picture);
  if (FAILED(hr)) return hr;
  // Copied out because the next line moves the picture, and the order in which constructor
  // arguments are evaluated is not fixed.
  PixelFormatID format = picture.source_format;
  auto* made = new (std::nothrow) ImagingBitmap(std::move(picture), format);
  if (made == nullptr) return E_OUTOFMEMORY;
  *image = made;
  return S_OK;
}

}  // namespace

// A successful query adds a reference. CoCreateInstance then drops its own, so after a refused
// query the count goes from 1 to 0 and the factory is freed.
HRESULT ImagingFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IImagingFactory) {
    *object = static_cast<IImagingFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ImagingFactory::AddRef() { return ++refs_; }

ULONG ImagingFactory::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ImagingFactory::CreateImageFromStream(IStream* stream, IImage** image) {
  if (image == nullptr) return E_POINTER;
  *image = nullptr;
  if (stream == nullptr) return E_INVALIDARG;
  // From the stream's current position to its end.
  std::vector<uint8_t> data;
  uint8_t chunk[16384];
  for (;;) {
    ULONG read = 0;
    HRESULT hr = stream->Read(chunk, sizeof(chunk), &read);
    if (FAILED(hr)) return hr;
    // A stream that claims more bytes than it had room for would make the insert below read past
    // the end of chunk.
    if (read > sizeof(chunk)) return E_FAIL;
    if (data.size() + read > kMaxPictureBytes) return E_OUTOFMEMORY;
    data.insert(data.end(), chunk, chunk + read);
    // A short read with S_OK goes on; zero bytes or S_FALSE mean the end. The test comes after the
    // insert, so bytes delivered along with S_FALSE are kept.
    if (read == 0 || hr == S_FALSE) break;
  }
  return MakeImage(data.data(), data.size(), image);
}

HRESULT ImagingFactory::CreateImageFromFile(const WCHAR* file_name, IImage** image) {
  if (image == nullptr) return E_POINTER;
  *image = nullptr;
  std::string path;
  if (!ToNativePath(file_name, &path) || path.empty()) return E_INVALIDARG;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HRESULT_FROM_WIN32(errno == ENOENT ? MissingPathError(path) : ErrorFromErrno(errno));
  struct stat st;
  // Directories, pipes and devices are refused, since the buffer is sized from st_size before
  // reading. The size is checked before anything is allocated.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxPictureBytes) {
    close(fd);
    return E_INVALIDARG;
  }
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    close(fd);
    return E_OUTOFMEMORY;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // A file that shrank after fstat, or a read that failed, leaves done below the size; the zero
  // bytes behind it must not reach the decoder.
  data.resize(done);
  return MakeImage(data.data(), data.size(), image);
}

// A buffer that is too small, even one of 0 bytes, is left to ReadPicture, which refuses fewer
// than 4 bytes as a bad image.
HRESULT ImagingFactory::CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag,
                                              IImage** image) {
  if (image == nullptr) return E_POINTER;
  *image = nullptr;
  if (buffer == nullptr) return E_INVALIDARG;
  // The picture is decoded at once, so the buffer is never kept and its disposal is the
  // caller's.
  return MakeImage(static_cast<const uint8_t*>(buffer), size, image);
}

HRESULT ImagingFactory::CreateNewBitmap(UINT width, UINT height, PixelFormatID format,
                                        IBitmapImage** bitmap) {
  if (bitmap == nullptr) return E_POINTER;
  *bitmap = nullptr;
  if (!ImagingBitmap::Supported(format) || width == 0 || height == 0 ||
      width > kMaxPictureSide || height > kMaxPictureSide) {
    return E_INVALIDARG;
  }
  ImagingPicture picture;
  // The side limits alone do not bound the memory: 10000 x 10000 passes the test above, but its
  // 100,000,000 pixels exceed kMaxPicturePixels (33,554,432) and are refused here.
  HRESULT hr = AllocatePicture(static_cast<int>(width), static_cast<int>(height), &picture);
  if (FAILED(hr)) return hr;
  if ((format & PixelFormatAlpha) == 0) {
    // AllocatePicture zero-fills, which would read as fully transparent, so every fourth byte (3,
    // 7, 11 and on) is made opaque. Formats with alpha start out transparent black.
    for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
  }
  picture.source_format = format;
  auto* made = new (std::nothrow) ImagingBitmap(std::move(picture), format);
  if (made == nullptr) return E_OUTOFMEMORY;
  *bitmap = made;
  return S_OK;
}

HRESULT ImagingFactory::CreateBitmapFromImage(IImage* image, UINT width, UINT height,
                                              PixelFormatID format, InterpolationHint hint,
                                              IBitmapImage** bitmap) {
  if (bitmap == nullptr) return E_POINTER;
  *bitmap = nullptr;
  if (image == nullptr) return E_INVALIDARG;
  // Only images of this component can be read back.
  IBitmapImage* source_bitmap = nullptr;
  if (FAILED(image->QueryInterface(IID_IBitmapImage, reinterpret_cast<void**>(&source_bitmap)))) {
    return E_INVALIDARG;
  }
  auto* source = static_cast<ImagingBitmap*>(source_bitmap);
  const ImagingPicture& from = source->Picture();
  if (format == PixelFormatDontCare) format = PixelFormat32bppARGB;
  // A zero side takes the source's own, each side by itself: 0 x 50 from a 100 x 80 picture gives
  // 100 x 50, with no regard to proportions.
  if (width == 0) width = static_cast<UINT>(from.width);
  if (height == 0) height = static_cast<UINT>(from.height);
  HRESULT hr = S_OK;
  ImagingPicture scaled;
  if (!ImagingBitmap::Supported(format) || width > kMaxPictureSide || height > kMaxPictureSide) {
    hr = E_INVALIDARG;
  } else {
    hr = ScalePicture(from, static_cast<int>(width), static_cast<int>(height),
                      hint == InterpolationHintNearestNeighbor, &scaled);
  }
  // The reference is held until here because from points into the source bitmap; it is dropped on
  // success and failure alike.
  source_bitmap->Release();
  if (FAILED(hr)) return hr;
  if ((format & PixelFormatAlpha) == 0) {
    // Alpha is overwritten, not blended against a background; the colours, being straight, stay as
    // they are.
    for (size_t i = 3; i < scaled.pixels.size(); i += 4) scaled.pixels[i] = 255;
    scaled.alpha = false;
  }
  scaled.source_format = format;
  auto* made = new (std::nothrow) ImagingBitmap(std::move(scaled), format);
  if (made == nullptr) return E_OUTOFMEMORY;
  *bitmap = made;
  return S_OK;
}

HRESULT ImagingFactory::CreateBitmapFromBuffer(BitmapData* data, IBitmapImage** bitmap) {
  if (bitmap == nullptr) return E_POINTER;
  *bitmap = nullptr;
  if (data == nullptr || data->Scan0 == nullptr) return E_INVALIDARG;
  IBitmapImage* made = nullptr;
  HRESULT hr = CreateNewBitmap(data->Width, data->Height, data->PixelFormat, &made);
  if (FAILED(hr)) return hr;
  // The pixels are copied in through a write lock over the caller's rows.
  BitmapData rows = *data;
  hr = made->LockBits(nullptr, ImageLockModeWrite | ImageLockModeUserInputBuf, data->PixelFormat,
                      &rows);
  // The unlock runs only after a good lock, and its result counts too: failure of either releases
  // the new bitmap, and the caller keeps a null pointer.
  if (SUCCEEDED(hr)) hr = made->UnlockBits(&rows);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *bitmap = made;
  return S_OK;
}

// Not offered, but the output is still nulled so that a caller who ignores the result holds no
// stale pointer; a null output is accepted.
HRESULT ImagingFactory::CreateImageDecoder(IStream*, DecoderInitFlag, IImageDecoder** decoder) {
  if (decoder != nullptr) *decoder = nullptr;
  return E_NOTIMPL;
}

HRESULT ImagingFactory::CreateImageEncoderToStream(const CLSID*, IStream*,
                                                   IImageEncoder** encoder) {
  if (encoder != nullptr) *encoder = nullptr;
  return E_NOTIMPL;
}

HRESULT ImagingFactory::CreateImageEncoderToFile(const CLSID*, const WCHAR*,
                                                 IImageEncoder** encoder) {
  if (encoder != nullptr) *encoder = nullptr;
  return E_NOTIMPL;
}

HRESULT ImagingFactory::GetInstalledDecoders(UINT* count, ImageCodecInfo** decoders) {
  if (count != nullptr) *count = 0;
  if (decoders != nullptr) *decoders = nullptr;
  return E_NOTIMPL;
}

HRESULT ImagingFactory::GetInstalledEncoders(UINT* count, ImageCodecInfo** encoders) {
  if (count != nullptr) *count = 0;
  if (encoders != nullptr) *encoders = nullptr;
  return E_NOTIMPL;
}

HRESULT ImagingFactory::InstallImageCodec(const ImageCodecInfo*) { return E_NOTIMPL; }
HRESULT ImagingFactory::UninstallImageCodec(const WCHAR*, UINT) { return E_NOTIMPL; }

}  // namespace host
