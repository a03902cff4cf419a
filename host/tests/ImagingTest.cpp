// The imaging component: pictures decode to what ImageMagick decodes from the same files
// (fixtures and expected pixels in tests/data, made by make_fixtures.sh), the factory path the
// canvas takes (stream, information, bitmap at a size, pixel locks, drawing into a context),
// and broken or hostile pictures are refused without harm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/graphics/ImagingReaders.h"
#include "host/tests/GdiTesting.h"

namespace {

// Joins the source directory, a macro set by the build, with the fixture folder. Whether the file
// exists shows only when it is read.
std::string DataPath(const std::string& name) {
  return std::string(QRN_SOURCE_DIR) + "/host/tests/data/" + name;
}

// A file that cannot be opened gives an empty vector instead of an error, so callers have to
// notice emptiness themselves. Binary mode keeps the bytes unchanged.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Turns a host path into the UTF-16 form with backslashes that the factory takes: /a/b.jpg becomes
// \a\b.jpg. Each byte becomes one code unit, so this holds for ASCII paths only.
std::u16string DevicePath(const std::string& path) {
  std::u16string out;
  for (char c : path) out += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return out;
}

// An IStream over bytes in memory, as the suite's stream adapter presents one.
class MemoryStream final : public IStream {
 public:
  // Takes over the bytes, so the stream does not depend on the caller's vector.
  explicit MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // The three interfaces lie on one line of inheritance, so a single pointer serves them all.
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *object = this;
      // The pointer handed out is a reference of its own, which the receiver must release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is copied first because the member no longer exists after the deletion. It is a
    // plain integer, so the stream belongs to one thread at a time.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    // A read near the end is cut short: asking for 100 bytes with 20 left gives 20. At the end it
    // gives 0 and still S_OK, so the reader has to look at the count. The subtraction relies on
    // at_ not exceeding the size.
    size_t n = std::min<size_t>(size, data_.size() - at_);
    std::memcpy(buffer, data_.data() + at_, n);
    at_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  // The stream is read-only: writing, resizing and locking are refused with an error, while Commit
  // and Revert succeed because there is nothing to do.
  HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    long long base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? at_ : data_.size();
    long long to = base + move.QuadPart;
    // The target is computed as a signed number so that a move before the start shows as negative.
    // Standing exactly at the end is allowed, going beyond it is not, and a refused move leaves
    // the position unchanged.
    if (to < 0 || to > static_cast<long long>(data_.size())) return STG_E_INVALIDFUNCTION;
    at_ = static_cast<size_t>(to);
    if (position) position->QuadPart = at_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG*, DWORD) override { return STG_E_ACCESSDENIED; }
  HRESULT Clone(IStream** clone) override {
    *clone = nullptr;
    return E_NOTIMPL;
  }

 private:
  // A private destructor rules out stack objects and outside deletes, leaving Release as the way
  // to destroy a stream.
  ~MemoryStream() = default;
  std::vector<uint8_t> data_;
  // Stays between 0 and the data size; Seek and Read both keep it there.
  size_t at_ = 0;
  // The creator owns the first reference and gives it up with Release.
  ULONG refs_ = 1;
};

struct Fixture {
  const char* file;
  int tolerance;  // per channel, against ImageMagick's decoding
  // The format reported for the file, not that of the decoded pixels, which have four bytes each
  // whatever the source was.
  PixelFormatID format;
};
// BMP and PNG are lossless and must match exactly. JPEG decoders may round differently, so those
// rows allow a difference of 3 per channel. The grayscale fixtures are expected as 24-bit RGB
// rather than as an indexed format.
const Fixture kFixtures[] = {
    {"picture_core.bmp", 0, PixelFormat8bppIndexed},
    {"picture24.bmp", 0, PixelFormat24bppRGB},
    {"picture16.bmp", 0, PixelFormat16bppRGB565},
    {"picture8.bmp", 0, PixelFormat8bppIndexed},
    {"picture4.bmp", 0, PixelFormat4bppIndexed},
    {"picture1.bmp", 0, PixelFormat1bppIndexed},
    {"picture_rle8.bmp", 0, PixelFormat8bppIndexed},
    {"picture32a.bmp", 0, PixelFormat32bppARGB},
    {"picture.jpg", 3, PixelFormat24bppRGB},
    {"picture_progressive.jpg", 3, PixelFormat24bppRGB},
    {"picture_gray.jpg", 3, PixelFormat24bppRGB},
    {"picture.png", 0, PixelFormat24bppRGB},
    {"picture_alpha.png", 0, PixelFormat32bppARGB},
    {"picture_palette.png", 0, PixelFormat8bppIndexed},
    {"picture_gray.png", 0, PixelFormat24bppRGB},
    {"picture16.png", 0, PixelFormat24bppRGB},
    {"picture_interlaced.png", 0, PixelFormat32bppARGB},
};

// The largest difference of one channel between our decoding and ImageMagick's RGBA bytes.
int Difference(const host::ImagingPicture& picture, const std::vector<uint8_t>& rgba) {
  // Differing sizes give 1000, more than any channel difference (at most 255) and any tolerance in
  // the table, so they fail the comparison.
  if (rgba.size() != picture.pixels.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint8_t* p = picture.pixels.data() + i;
    // Decoded pixels are stored blue first while the expected bytes start with red, so they are
    // reordered before comparing.
    int ours[4] = {p[2], p[1], p[0], p[3]};
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(ours[c] - rgba[i + c]));
  }
  return worst;
}

TEST(ImagingTest, PicturesDecodeAsImageMagickDecodesThem) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    std::vector<uint8_t> data = ReadAll(DataPath(f.file));
    // Stops at a missing fixture here, where the cause is plain, instead of at a decoding error.
    ASSERT_FALSE(data.empty());
    host::ImagingPicture picture;
    ASSERT_EQ(host::ReadPicture(data.data(), data.size(), &picture), S_OK);
    EXPECT_EQ(picture.width, 13);
    EXPECT_EQ(picture.height, 7);
    EXPECT_EQ(picture.source_format, f.format);
    // The expected pixels lie beside the fixture under its full name plus .rgba. If that file is
    // missing, the sizes differ and the check fails as well.
    EXPECT_LE(Difference(picture, ReadAll(DataPath(std::string(f.file) + ".rgba"))), f.tolerance);
  }
}

// Little- and big-endian fields, and the CRC of PNG chunks.
void PutU32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The most significant byte goes first, as PNG stores its fields: 0x12345678 becomes 12 34 56 78.
// The four bytes must already exist in the vector.
void PutU32BE(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Computes the CRC bit by bit without a table, which is fast enough for the few header bytes it is
// used on.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied just for set bits without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A 4-bit run-length picture written top-down: runs, a literal run, a move and the end mark.
TEST(ImagingTest, RunLengthFourBitsTopDown) {
  // File header, info header and a full table of 16 colours make 118 bytes, and the compressed
  // data follows right behind them.
  std::vector<uint8_t> d(14 + 40 + 16 * 4, 0);
  d[0] = 'B', d[1] = 'M';
  // The offset of the pixel data is the present size, so it has to be written before the data is
  // appended.
  PutU32(d, 10, static_cast<uint32_t>(d.size()));
  PutU32(d, 14, 40);
  PutU32(d, 18, 6);
  PutU32(d, 22, static_cast<uint32_t>(-3));  // top-down
  d[26] = 1;
  d[28] = 4;
  PutU32(d, 30, 2);  // RLE4
  PutU32(d, 46, 3);  // three colours
  const uint8_t colours[3][4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};  // black, red, blue
  // Three of the sixteen colour slots are filled, blue first. The pixel offset still points behind
  // the full table.
  std::memcpy(d.data() + 54, colours, sizeof(colours));
  const uint8_t rle[] = {
      4, 0x12,           // row 0: 1 2 1 2
      0, 3, 0x21, 0x20,  // literal 2 1 2 (padded to 16 bits)
      0, 0,              // end of row
      0, 2, 2, 1,        // move right 2, down 1: row 2
      2, 0x11,           // 1 1 at x 2, 3
      0, 1,              // end of picture
  };
  // The run of 4 and the literal of 3 add up to 7 pixels in a row 6 wide, so the last one must be
  // dropped and not spill into row 1. After the end of row the position is (0, 1), and the move by
  // 2 and 1 leads to (2, 2).
  d.insert(d.end(), rle, rle + sizeof(rle));
  host::ImagingPicture picture;
  ASSERT_EQ(host::ReadPicture(d.data(), d.size(), &picture), S_OK);
  ASSERT_EQ(picture.width, 6);
  ASSERT_EQ(picture.height, 3);
  // Pixels take four bytes with blue at 0 and red at 2, in rows of 6 from the top down.
  auto red = [&](int x, int y) { return picture.pixels[(y * 6 + x) * 4 + 2]; };
  auto blue = [&](int x, int y) { return picture.pixels[(y * 6 + x) * 4]; };
  const char* expected[] = {"RBRBBR", "KKKKKK", "KKRRKK"};  // R index 1, B index 2, K unset
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      char c = expected[y][x];
      EXPECT_EQ(red(x, y), c == 'R' ? 255 : 0) << x << "," << y;
      EXPECT_EQ(blue(x, y), c == 'B' ? 255 : 0) << x << "," << y;
    }
  }
  // The same data cut before its end mark is refused.
  d.resize(d.size() - 2);
  // The pixels are all present, but without the end mark the data counts as incomplete.
  EXPECT_EQ(host::ReadPicture(d.data(), d.size(), &picture), WINCODEC_ERR_BADIMAGE);
}

TEST(ImagingTest, FactoryPathFromStreamToPixelsAndContext) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // A repeated initialisation returns S_FALSE but still counts, so it needs the CoUninitialize
  // that follows; the first one stays in force until the end of the test.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  IImagingFactory* factory = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IImagingFactory, reinterpret_cast<void**>(&factory)),
            S_OK);

  auto* stream = new MemoryStream(ReadAll(DataPath("picture_alpha.png")));
  IImage* image = nullptr;
  ASSERT_EQ(factory->CreateImageFromStream(stream, &image), S_OK);
  stream->Release();  // the image keeps what it needs
  ImageInfo info{};
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_TRUE(info.RawDataFormat == ImageFormatPNG);
  EXPECT_EQ(info.PixelFormat, PixelFormat32bppARGB);
  EXPECT_EQ(info.Width, 13u);
  EXPECT_EQ(info.Height, 7u);
  EXPECT_NE(info.Flags & ImageFlagsHasAlpha, 0u);

  // A bitmap at the picture's own size keeps its pixels; ARGB rows are blue first.
  IBitmapImage* bitmap = nullptr;
  ASSERT_EQ(factory->CreateBitmapFromImage(image, 13, 7, PixelFormat32bppARGB,
                                           InterpolationHintDefault, &bitmap),
            S_OK);
  BitmapData data{};
  // Right and bottom are exclusive, so this covers the whole 13 x 7 picture.
  RECT all{0, 0, 13, 7};
  ASSERT_EQ(bitmap->LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data), S_OK);
  EXPECT_EQ(data.Width, 13u);
  // 13 pixels of 4 bytes give rows of 52 bytes without padding.
  EXPECT_EQ(data.Stride, 52);
  std::vector<uint8_t> expected = ReadAll(DataPath("picture_alpha.png.rgba"));
  // The rows are valid only while the lock is held, so they are read before UnlockBits.
  const auto* rows = static_cast<const uint8_t*>(data.Scan0);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 13; ++x) {
      const uint8_t* p = rows + y * data.Stride + x * 4;
      const uint8_t* e = expected.data() + (y * 13 + x) * 4;
      ASSERT_EQ((std::vector<int>{p[2], p[1], p[0], p[3]}),
                (std::vector<int>{e[0], e[1], e[2], e[3]}));
    }
  }
  BitmapData second{};
  // A bitmap allows one lock at a time, and the refused attempt does not disturb the first, which
  // still unlocks normally.
  EXPECT_EQ(bitmap->LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &second), E_FAIL);
  ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);
  RECT outside{0, 0, 14, 7};
  // The lock was released just before, so the error comes from the rectangle, which is one column
  // wider than the bitmap.
  EXPECT_EQ(bitmap->LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data), E_INVALIDARG);

  IImage* as_image = nullptr;
  ASSERT_EQ(bitmap->QueryInterface(IID_IImage, reinterpret_cast<void**>(&as_image)), S_OK);
  // Starting from a non-null value shows that a refused query clears the pointer.
  void* nothing = &data;
  EXPECT_EQ(bitmap->QueryInterface(IID_IStream, &nothing), E_NOINTERFACE);
  EXPECT_EQ(nothing, nullptr);
  // The query added a reference, so both pointers are released.
  as_image->Release();
  bitmap->Release();

  // A scaled bitmap in another format: 26 x 14 in 5-6-5 repeats each pixel two by two.
  ASSERT_EQ(factory->CreateBitmapFromImage(image, 26, 14, PixelFormat16bppRGB565,
                                           InterpolationHintNearestNeighbor, &bitmap),
            S_OK);
  // A null rectangle locks the whole bitmap.
  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat16bppRGB565, &data), S_OK);
  rows = static_cast<const uint8_t*>(data.Scan0);
  uint16_t a, b;
  // Positions (10, 3) and (11, 2) halve to the same source pixel (5, 1), so both must hold the
  // same value. The expected value uses its colour alone, because 5-6-5 has no place for alpha.
  std::memcpy(&a, rows + 3 * data.Stride + 10 * 2, 2);
  std::memcpy(&b, rows + 2 * data.Stride + 11 * 2, 2);
  EXPECT_EQ(a, b);
  const uint8_t* e = expected.data() + (1 * 13 + 5) * 4;
  EXPECT_EQ(a, Pack565(RGB(e[0], e[1], e[2])));
  bitmap->UnlockBits(&data);
  bitmap->Release();
  // An indexed format is refused as the target of a conversion, although indexed files can be
  // read.
  EXPECT_EQ(factory->CreateBitmapFromImage(image, 10, 10, PixelFormat8bppIndexed,
                                           InterpolationHintDefault, &bitmap),
            E_INVALIDARG);

  // Drawn into a context, the picture is laid over the white canvas by its alpha.
  GdiCanvas canvas(20, 10);
  // The target is 13 wide and 7 high, the picture's own size, so each picture pixel meets one
  // canvas pixel and no scaling enters the comparison.
  RECT dst{2, 1, 15, 8};
  ASSERT_EQ(image->Draw(canvas.dc, &dst, nullptr), S_OK);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 13; ++x) {
      const uint8_t* px = expected.data() + (y * 13 + x) * 4;
      unsigned al = px[3];
      // Blends a channel over white, with 127 added to round to the nearest value: c = 0 at alpha
      // 128 gives (255 * 127 + 127) / 255 = 127. Packing to 5-6-5 comes after blending, since the
      // other order would lose bits too early.
      auto over = [al](unsigned c) { return (255 * (255 - al) + c * al + 127) / 255; };
      ASSERT_EQ(canvas.Raw(x + 2, y + 1), Pack565(RGB(over(px[0]), over(px[1]), over(px[2]))))
          << x << "," << y;
    }
  }
  EXPECT_EQ(canvas.Raw(0, 0), 0xFFFF);
  // The pixel at the exclusive corner of the target is the first one beyond it and must stay
  // white, as (0, 0) does.
  EXPECT_EQ(canvas.Raw(15, 8), 0xFFFF);
  image->Release();

  // From a file and from a buffer.
  std::u16string path = DevicePath(DataPath("picture.jpg"));
  ASSERT_EQ(factory->CreateImageFromFile(path.c_str(), &image), S_OK);
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_TRUE(info.RawDataFormat == ImageFormatJPEG);
  EXPECT_EQ(GetPixelFormatSize(info.PixelFormat), 24u);
  image->Release();
  std::u16string missing = DevicePath(DataPath("no-such-picture.png"));
  EXPECT_EQ(factory->CreateImageFromFile(missing.c_str(), &image), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  std::vector<uint8_t> bmp = ReadAll(DataPath("picture8.bmp"));
  // With BufferDisposalFlagNone the buffer stays the test's own, and the vector lives until after
  // the image is released.
  ASSERT_EQ(factory->CreateImageFromBuffer(bmp.data(), static_cast<UINT>(bmp.size()),
                                           BufferDisposalFlagNone, &image),
            S_OK);
  ASSERT_EQ(image->GetImageInfo(&info), S_OK);
  EXPECT_TRUE(info.RawDataFormat == ImageFormatBMP);
  image->Release();
  // The factory goes before the last CoUninitialize, while the component model is still running.
  factory->Release();
  CoUninitialize();
  // Two initialisations were matched by two CoUninitialize calls, so creating an object must fail
  // now.
  EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IImagingFactory, reinterpret_cast<void**>(&factory)),
            CO_E_NOTINITIALIZED);
}

TEST(ImagingTest, ComponentModelRefusesWhatItDoesNotServe) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // Asking for the other threading mode fails and does not count, so one CoUninitialize at the end
  // is enough.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  // The variable starts with its own address, a non-null value that the failed creation has to
  // clear.
  void* object = &object;
  // An interface id is passed where a class id belongs, so no class is found. The next call names
  // a real class but an interface it lacks, which is a different error.
  EXPECT_EQ(CoCreateInstance(IID_IImage, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IStream,
                             &object),
            E_NOINTERFACE);
  IImagingFactory* factory = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IBitmapImage* bitmap = nullptr;
  EXPECT_EQ(factory->CreateNewBitmap(0, 5, PixelFormat32bppARGB, &bitmap), E_INVALIDARG);
  // The width alone is too large here: at 40000 x 5 the area would still be small.
  EXPECT_EQ(factory->CreateNewBitmap(40000, 5, PixelFormat32bppARGB, &bitmap), E_INVALIDARG);
  // Written pixels come back through another format.
  ASSERT_EQ(factory->CreateNewBitmap(3, 2, PixelFormat24bppRGB, &bitmap), S_OK);
  BitmapData data{};
  // The lock uses another format than the bitmap's own, so the written rows have to be converted
  // when UnlockBits is called.
  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), S_OK);
  auto* rows = static_cast<uint8_t*>(data.Scan0);
  // Writes the bytes 10 20 30 40 (hex) to pixel (2, 1), the last of the bitmap: one stride down
  // and two 4-byte pixels in.
  for (int i = 0; i < 4; ++i) rows[data.Stride + 2 * 4 + i] = static_cast<uint8_t>(0x10 * (i + 1));
  ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);
  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data), S_OK);
  rows = static_cast<uint8_t*>(data.Scan0);
  // In 24 bits the same pixel starts 2 * 3 = 6 bytes into its row. Blue, green and red return
  // unchanged, not scaled by the alpha of 0x40, which has no place in this format.
  EXPECT_EQ(rows[data.Stride + 6], 0x10);
  EXPECT_EQ(rows[data.Stride + 7], 0x20);
  EXPECT_EQ(rows[data.Stride + 8], 0x30);
  bitmap->UnlockBits(&data);
  bitmap->Release();
  factory->Release();
  CoUninitialize();
}

// Pictures whose headers lie about their size, or that stop early, are refused.
TEST(ImagingTest, HostilePicturesGiveAnError) {
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> bmp = ReadAll(DataPath("picture24.bmp"));
  // Takes the picture by value and returns the edited copy, so the original stays intact for the
  // next case.
  auto with = [](std::vector<uint8_t> d, auto edit) {
    edit(d);
    return d;
  };
  // In a BMP the width lies at byte 18 and the height at 22. In the next case neither side is as
  // extreme, but 30000 * 30000 pixels of 4 bytes would need 3.6 billion bytes.
  cases.push_back({"bmp huge", with(bmp, [](auto& d) { PutU32(d, 18, 100000); PutU32(d, 22, 100000); })});
  cases.push_back({"bmp area", with(bmp, [](auto& d) { PutU32(d, 18, 30000); PutU32(d, 22, 30000); })});
  cases.push_back({"bmp negative width", with(bmp, [](auto& d) { PutU32(d, 18, 0xFFFFFFF0u); })});
  // 0x80000000 is the smallest signed 32-bit number. A negative height means top-down, but this
  // one has no positive counterpart in 32 bits.
  cases.push_back({"bmp top-down min", with(bmp, [](auto& d) { PutU32(d, 22, 0x80000000u); })});
  cases.push_back({"bmp header size", with(bmp, [](auto& d) { PutU32(d, 14, 0xFFFFFFFFu); })});
  cases.push_back({"bmp bits offset", with(bmp, [](auto& d) { PutU32(d, 10, 0x7FFFFFFFu); })});
  cases.push_back({"bmp bit count", with(bmp, [](auto& d) { d[28] = 7; })});
  cases.push_back({"bmp compression", with(bmp, [](auto& d) { PutU32(d, 30, 4); })});
  cases.push_back({"bmp truncated", std::vector<uint8_t>(bmp.begin(), bmp.begin() + bmp.size() / 2)});
  std::vector<uint8_t> pal = ReadAll(DataPath("picture8.bmp"));
  // A colour count of 0xFFFFFFFF times 4 bytes per colour does not fit in 32 bits, so a size
  // computed that way would wrap to a small number.
  cases.push_back({"bmp colours", with(pal, [](auto& d) { PutU32(d, 46, 0xFFFFFFFFu); PutU32(d, 10, 0xFFFFFF00u); })});
  std::vector<uint8_t> rle = ReadAll(DataPath("picture_rle8.bmp"));
  cases.push_back({"rle truncated", std::vector<uint8_t>(rle.begin(), rle.begin() + rle.size() - 40)});

  std::vector<uint8_t> png = ReadAll(DataPath("picture.png"));
  // IHDR: width at 16, height at 20, its CRC at 29 over bytes 12 .. 28.
  auto png_size = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> d = png;
    PutU32BE(d, 16, w);
    PutU32BE(d, 20, h);
    // The CRC covers the 4-byte chunk type and 13 bytes of data, 17 in all. Renewing it makes the
    // reader judge the size itself instead of stopping at a wrong checksum.
    PutU32BE(d, 29, Crc32(d.data() + 12, 17));
    return d;
  };
  cases.push_back({"png huge", png_size(100000, 100000)});
  cases.push_back({"png area", png_size(30000, 30000)});
  cases.push_back({"png zero", png_size(0, 7)});
  // Flips one bit of the width and leaves the CRC as it was, so the checksum must catch the
  // change.
  cases.push_back({"png bad crc", with(png, [](auto& d) { d[17] ^= 1; })});
  cases.push_back({"png truncated", std::vector<uint8_t>(png.begin(), png.begin() + png.size() - 30)});
  cases.push_back({"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)});

  std::vector<uint8_t> jpg = ReadAll(DataPath("picture.jpg"));
  // The search starts behind the two-byte start marker.
  size_t sof = 2;
  while (sof + 4 < jpg.size() && !(jpg[sof] == 0xFF && jpg[sof + 1] == 0xC0)) {
    // A segment is a two-byte marker followed by a big-endian length that includes its own two
    // bytes, so the next marker lies 2 + length further on.
    sof += 2 + (jpg[sof + 2] << 8 | jpg[sof + 3]);
  }
  // If no baseline frame header was found, the edits below would write outside the data, so the
  // test stops here.
  ASSERT_LT(sof + 9, jpg.size());
  // Behind the marker, the length and the precision byte come height at +5 and width at +7, high
  // byte first. 0xEA60 makes both 60000.
  cases.push_back({"jpeg huge", with(jpg, [&](auto& d) { d[sof + 5] = 0xEA; d[sof + 6] = 0x60; d[sof + 7] = 0xEA; d[sof + 8] = 0x60; })});
  cases.push_back({"jpeg zero", with(jpg, [&](auto& d) { d[sof + 5] = 0; d[sof + 6] = 0; })});
  cases.push_back({"jpeg truncated", std::vector<uint8_t>(jpg.begin(), jpg.begin() + jpg.size() * 2 / 3)});
  cases.push_back({"jpeg header only", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 4)});
  cases.push_back({"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}});
  cases.push_back({"empty", {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ImagingPicture picture;
    HRESULT hr = host::ReadPicture(c.data.data(), c.data.size(), &picture);
    // Any failure code will do, as the reason may differ between formats; the code is printed if a
    // picture was accepted.
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  }
}

// Every prefix and a run of byte flips of every fixture decodes or fails, never crashes.
TEST(ImagingTest, DamagedPicturesNeverCrash) {
  // A fixed seed repeats the same damage in each run, so a failure can be reproduced.
  std::mt19937 random(12345);
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    std::vector<uint8_t> data = ReadAll(DataPath(f.file));
    // The step grows with the file so that at most 97 prefixes are tried: a file of 970 bytes is
    // cut at every 11th byte, beginning with the empty prefix.
    for (size_t n = 0; n < data.size(); n += 1 + data.size() / 97) {
      host::ImagingPicture picture;
      // The result is ignored on purpose, since a prefix may still decode; what matters is that
      // the call returns.
      host::ReadPicture(data.data(), n, &picture);
    }
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> damaged = data;
      int flips = 1 + static_cast<int>(random() % 4);
      // Replaces whole bytes at random places. A new value may equal the old one, so some rounds
      // change fewer bytes than planned.
      for (int k = 0; k < flips; ++k) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      host::ImagingPicture picture;
      if (SUCCEEDED(host::ReadPicture(damaged.data(), damaged.size(), &picture))) {
        // Damaged data may still decode, but then the buffer must fit the reported size, because
        // callers index it by width and height. The cast makes the product size_t before it can
        // overflow.
        ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * picture.height * 4);
      }
    }
  }
}

}  // namespace
