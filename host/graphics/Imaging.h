// The device's component model as the imaging component needs it (GUIDs, IUnknown, IStream,
// CoInitializeEx / CoCreateInstance / CoUninitialize) and the imaging component itself: the
// factory, images decoded from BMP, JPEG and PNG pictures, and bitmap images with pixel access.
// Interfaces are abstract classes whose operations stand in the platform's slot order.
#pragma once

#include "host/base/Types.h"
#include "host/graphics/Gdi.h"

// ---- Component model ----
typedef struct _GUID {
  // Fields of 4, 2, 2 and 8 bytes make 16 bytes with no padding between them.
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, IID, CLSID;
// Identifiers travel by reference, and GUID, IID and CLSID are one type, so the compiler does not
// notice a class identifier passed where an interface identifier belongs.
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Compares by value, since each source file that includes these constants has its own copies and
// their addresses say nothing about equality.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// The sign bit decides: 0x80004005 read as a signed number is negative and so a failure, while
// S_FALSE (1) counts as success. Test results with these macros rather than against S_OK, or an
// S_FALSE is taken for an error.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The failure codes are written as unsigned literals because they exceed the signed 32-bit range;
// the cast keeps their bits and makes them negative, which FAILED relies on.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
// A picture whose data is broken or of a kind no decoder reads.
constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);

// An error number of the system as a result code.
inline HRESULT HRESULT_FROM_WIN32(DWORD error) {
  // Keeps the low 16 bits and puts the system facility above them: error 14 becomes 0x8007000E,
  // which is E_OUTOFMEMORY, and error 87 (0x57) becomes E_INVALIDARG. Zero has to be singled out,
  // or success would turn into the failure 0x80070000.
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

// Threading modes for CoInitializeEx; a thread keeps the mode of its first call.
enum : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
};
enum : DWORD { CLSCTX_INPROC_SERVER = 0x1 };

// Interface identifiers are what QueryInterface compares its argument with, so a changed digit
// makes the interface unobtainable.
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE,
                                       {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Root of the interfaces below. Its three operations take the first three slots of each derived
// table, so their order is part of the binary contract and nothing virtual may be put before them.
class IUnknown {
 public:
  // The pointer goes out untyped, so an implementation must convert itself to the interface asked
  // for before storing it. An object with several interface bases has a different address for each
  // of them. A successful call also hands the caller a reference to release.
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  // Gives back the count that is left; after a result of zero the pointer must not be used again.
  virtual ULONG Release() = 0;

 protected:
  // Being protected and not virtual, the destructor stops a delete through an interface pointer at
  // compile time and adds no slot to the table.
  ~IUnknown() = default;  // objects go with their last Release
};

class ISequentialStream : public IUnknown {
 public:
  // The number of bytes moved comes back separately, because a stream can end before size bytes
  // are read.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

// Origins for Seek: the start, the current position or the end of the stream.
enum : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
// With STATFLAG_NONAME, Stat leaves the name out, which spares the caller a string to free.
enum : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };
enum : DWORD { STGTY_STREAM = 2 };

typedef struct tagSTATSTG {
  LPWSTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

// Its operations follow the three of IUnknown and the two of ISequentialStream, so Seek stands in
// the sixth slot. A new operation in either base would shift them.
class IStream : public ISequentialStream {
 public:
  // The move is signed so that it can go backwards from the current position or the end, while the
  // resulting position is unsigned.
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                         ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** clone) = 0;

 protected:
  ~IStream() = default;
};

// One component model per thread, counted: S_OK for the first call, S_FALSE for the next
// ones, RPC_E_CHANGED_MODE for another threading mode.
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Balances one successful CoInitializeEx on the same thread, and a call that returned S_FALSE
// needs its own as well.
void CoUninitialize();
// Serves CLSID_ImagingFactory (in-process, no aggregation) on a thread that initialised the
// component model (CO_E_NOTINITIALIZED otherwise).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object);

// ---- Imaging ----
typedef INT PixelFormatID;
// A format is a packed number: the low byte tells formats apart, the next byte holds the bits per
// pixel and the bits above are the flags listed first. In 0x0026200A, 0x20 means 32 bits and 0x26
// joins the canonical, alpha and GDI flags. Code here takes the pixel size and the alpha property
// straight from these bits, so a new value must follow the same layout.
enum : PixelFormatID {
  PixelFormatIndexed = 0x00010000,
  PixelFormatGDI = 0x00020000,
  PixelFormatAlpha = 0x00040000,
  PixelFormatPAlpha = 0x00080000,
  PixelFormatCanonical = 0x00200000,
  // Undefined and DontCare are both zero; LockBits takes zero as a request for the bitmap's own
  // format.
  PixelFormatUndefined = 0,
  PixelFormatDontCare = 0,
  PixelFormat1bppIndexed = 0x00030101,
  PixelFormat4bppIndexed = 0x00030402,
  PixelFormat8bppIndexed = 0x00030803,
  // Five bits for each colour use 15 bits, yet the size byte is 0x10, as a pixel still takes 16
  // bits in memory.
  PixelFormat16bppRGB555 = 0x00021005,
  PixelFormat16bppRGB565 = 0x00021006,
  PixelFormat24bppRGB = 0x00021808,
  PixelFormat32bppRGB = 0x00022009,
  PixelFormat32bppARGB = 0x0026200A,
  // The flag byte 0x0E holds both the alpha and the premultiplied bit, so a test for alpha alone
  // finds this format too.
  PixelFormat32bppPARGB = 0x000E200B,
};
// Bits per pixel of a format.
inline UINT GetPixelFormatSize(PixelFormatID format) { return (format >> 8) & 0xFF; }

// Raw data formats.
constexpr GUID ImageFormatMemoryBMP = {0xB96B3CAA, 0x0728, 0x11D3,
                                       {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// The raw format identifiers differ from one another only in Data1.
constexpr GUID ImageFormatBMP = {0xB96B3CAB, 0x0728, 0x11D3,
                                 {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatJPEG = {0xB96B3CAE, 0x0728, 0x11D3,
                                  {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatPNG = {0xB96B3CAF, 0x0728, 0x11D3,
                                 {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatGIF = {0xB96B3CB0, 0x0728, 0x11D3,
                                 {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// This names the class to create and goes to CoCreateInstance; the identifiers after it name
// interfaces to ask an object for.
constexpr CLSID CLSID_ImagingFactory = {0x327ABDA8, 0x072B, 0x11D3,
                                        {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr IID IID_IImagingFactory = {0x327ABDA7, 0x072B, 0x11D3,
                                     {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr IID IID_IImage = {0x327ABDA9, 0x072B, 0x11D3,
                            {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr IID IID_IBitmapImage = {0x327ABDAA, 0x072B, 0x11D3,
                                  {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// Bits that are joined in ImageInfo::Flags, so test them with a mask and not for equality.
enum : UINT {
  ImageFlagsNone = 0,
  ImageFlagsHasAlpha = 0x0002,
  ImageFlagsColorSpaceRGB = 0x0010,
  ImageFlagsColorSpaceGRAY = 0x0040,
  ImageFlagsHasRealDPI = 0x1000,
  ImageFlagsHasRealPixelSize = 0x2000,
  ImageFlagsReadOnly = 0x00010000,
};

// LockBits needs at least one of read and write. The third bit only says that the caller brings
// the buffer, so on its own it is refused.
enum : UINT {
  ImageLockModeRead = 0x0001,
  ImageLockModeWrite = 0x0002,
  ImageLockModeUserInputBuf = 0x0004,
};

// The values count up from zero in this order, which makes the order part of the interface.
typedef enum { InterpolationHintDefault, InterpolationHintNearestNeighbor,
               InterpolationHintBilinear, InterpolationHintAveraging,
               InterpolationHintBicubic } InterpolationHint;

// Goes with CreateImageFromBuffer and says how the buffer handed over is to be released, if at
// all.
typedef enum { BufferDisposalFlagNone, BufferDisposalFlagGlobalFree,
               BufferDisposalFlagCoTaskMemFree, BufferDisposalFlagUnmapView } BufferDisposalFlag;

typedef enum { DecoderInitFlagNone = 0, DecoderInitFlagNoBlock = 1,
               DecoderInitFlagBuiltIn1st = 2 } DecoderInitFlag;

typedef struct tagImageInfo {
  // Holds ImageFormatMemoryBMP for a bitmap that did not come out of an encoded picture.
  GUID RawDataFormat;
  PixelFormatID PixelFormat;
  UINT Width;
  UINT Height;
  UINT TileWidth;
  UINT TileHeight;
  double Xdpi;
  double Ydpi;
  UINT Flags;
} ImageInfo;

// Filled by LockBits and handed back to UnlockBits. With ImageLockModeUserInputBuf it is also
// input: Stride and Scan0 then describe the caller's buffer.
typedef struct tagBitmapData {
  UINT Width;
  UINT Height;
  // Bytes from one row to the next, padding included. It is signed, as a buffer stored bottom-up
  // has a negative stride.
  LONG Stride;
  PixelFormatID PixelFormat;
  // The first row of the locked rectangle, not of the whole bitmap. UnlockBits recognises its lock
  // by this pointer, so it must come back unchanged.
  void* Scan0;
  UINT_PTR Reserved;
} BitmapData;

// Served by no operation here; declared for the slots that name them.
struct ColorPalette;
struct ImageCodecInfo;
class IImageSink;
class IImageDecoder;
class IImageEncoder;

// IImage and IBitmapImage both derive from IUnknown, but not from each other. An object offering
// both has two separate interface pointers, and QueryInterface is the way from one to the other.
class IImage : public IUnknown {
 public:
  // In hundredths of a millimetre.
  virtual HRESULT GetPhysicalDimension(SIZE* size) = 0;
  virtual HRESULT GetImageInfo(ImageInfo* info) = 0;
  virtual HRESULT SetImageFlags(UINT flags) = 0;
  // Draws the image (or the part src names, in hundredths of a millimetre) scaled into dst,
  // laying pictures with alpha over what the context holds.
  virtual HRESULT Draw(HDC dc, const RECT* dst, const RECT* src) = 0;
  virtual HRESULT PushIntoSink(IImageSink* sink) = 0;
  // The thumbnail is a new object whose reference belongs to the caller.
  virtual HRESULT GetThumbnail(UINT width, UINT height, IImage** thumbnail) = 0;

 protected:
  ~IImage() = default;
};

class IBitmapImage : public IUnknown {
 public:
  virtual HRESULT GetSize(SIZE* size) = 0;
  virtual HRESULT GetPixelFormatID(PixelFormatID* format) = 0;
  // Rows of rect (the whole bitmap when null) in format: 16-bit 5-6-5 and 5-5-5, 24-bit RGB
  // and 32-bit RGB, ARGB and premultiplied ARGB (blue first in memory).
  virtual HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format,
                           BitmapData* data) = 0;
  // Changes made under a write lock reach the bitmap only here, so a lock that is not closed loses
  // them.
  virtual HRESULT UnlockBits(const BitmapData* data) = 0;
  virtual HRESULT GetPalette(ColorPalette** palette) = 0;
  virtual HRESULT SetPalette(const ColorPalette* palette) = 0;

 protected:
  ~IBitmapImage() = default;
};

// Objects handed out through the last parameters carry a reference that the caller releases. The
// order of the operations is fixed, so those without an implementation still need their slot.
class IImagingFactory : public IUnknown {
 public:
  virtual HRESULT CreateImageFromStream(IStream* stream, IImage** image) = 0;
  virtual HRESULT CreateImageFromFile(const WCHAR* file_name, IImage** image) = 0;
  virtual HRESULT CreateImageFromBuffer(const void* buffer, UINT size,
                                        BufferDisposalFlag disposal, IImage** image) = 0;
  virtual HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID format,
                                  IBitmapImage** bitmap) = 0;
  virtual HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height,
                                        PixelFormatID format, InterpolationHint hint,
                                        IBitmapImage** bitmap) = 0;
  virtual HRESULT CreateBitmapFromBuffer(BitmapData* data, IBitmapImage** bitmap) = 0;
  virtual HRESULT CreateImageDecoder(IStream* stream, DecoderInitFlag flags,
                                     IImageDecoder** decoder) = 0;
  virtual HRESULT CreateImageEncoderToStream(const CLSID* clsid, IStream* stream,
                                             IImageEncoder** encoder) = 0;
  virtual HRESULT CreateImageEncoderToFile(const CLSID* clsid, const WCHAR* file_name,
                                           IImageEncoder** encoder) = 0;
  virtual HRESULT GetInstalledDecoders(UINT* count, ImageCodecInfo** decoders) = 0;
  virtual HRESULT GetInstalledEncoders(UINT* count, ImageCodecInfo** encoders) = 0;
  virtual HRESULT InstallImageCodec(const ImageCodecInfo* codec) = 0;
  virtual HRESULT UninstallImageCodec(const WCHAR* name, UINT flags) = 0;

 protected:
  ~IImagingFactory() = default;
};
