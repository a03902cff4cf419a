// libFuzzer target of the library's picture decoders and the drawing front end.  The first
// byte picks the path and its options; the rest is the picture: a device-independent bitmap
// drawn (stretched, tiled or in steps) into a small canvas, a BMP file decoded row by row, a
// PICT pixel-map record read through the PICT reader, or a PDF raster picture (a 12-byte
// description, palette and samples).  Seeds: the fixtures in platformlib/tests/data/pictures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platformlib/DBMPGraphicData.h"
#include "platformlib/DPDFGraphicData.h"
#include "platformlib/DPictGraphicData.h"
#include "platformlib/PictureDrawing.h"
#include "platformlib/SniffGraphicKind.h"
#include "platformlib/tests/PictureTesting.h"
#include "platformlib/tests/PixelCanvas.h"

using namespace platformlib;

namespace {

void DrainRows(IGraphicData* decoder) {
  int32_t height = 0, width = 0;
  decoder->GetInfo(&height, &width, nullptr);
  // Drawing reads at most twice the destination's rows; a few hundred cover every path.
  for (int32_t y = 0; y < height && y < 256; y++) {
    QColor* row = nullptr;
    QColor key = {0, 255, 255, 255};
    if (decoder->ReadRow(&row, (y & 1) ? &key : nullptr) != kOk) break;
    delete[] row;
  }
}

void DrawDib(uint8_t options, const std::string& bytes) {
  auto* stream = new MemoryStream(bytes);
  auto* canvas = new PixelCanvas(24, 16);
  QRect destination = {(options & 8) ? -5 : 2, 1, 3 + (options >> 4) * 3, 2 + (options >> 5) * 5};
  GraphicRecord record{};
  record.kind = kGraphicKindDib;
  record.stream = stream;
  record.destination = &destination;
  record.mode = (options & 4) ? kGraphicModeTile : kGraphicModeStretch;
  record.orientation = options & 1;
  record.incremental = (options >> 1) & 1;
  QRESULT result = DrawDibPicture(&record, canvas);
  for (int calls = 0; result == kOk && record.percent < 100 && calls < 200; calls++) {
    if (calls == 5 && (options & 0x40)) record.cancel = 1;
    result = DrawDibPicture(&record, canvas);
  }
  if (record.percent < 100) __builtin_trap();
  canvas->Release();
  stream->Release();
}

void DecodeBmpFile(const std::string& bytes) {
  auto* stream = new MemoryStream(bytes);
  auto* decoder = new DBMPGraphicData();
  if (decoder->Open(stream, true) == kOk && decoder->ReadPalette(nullptr) == kOk) {
    DrainRows(decoder);
  }
  decoder->Release();
  stream->Release();
}

void DecodePictPixMap(uint8_t options, const std::string& bytes) {
  auto* stream = new MemoryStream(bytes);
  PictReader reader;
  if (reader.Open(stream) == kOk) {
    auto* decoder = new DPictGraphicData();
    QRESULT result = decoder->Open(options & 8, options & 16, options & 32, options & 64, &reader);
    if (result == kOk) {
      DrainRows(decoder);
      decoder->SkipRemainingRows();
    } else if (result == graphicsErrUnsupportedDepth) {
      decoder->SkipAllRows();
    }
    decoder->Release();
    uint16_t opcode = 0;
    for (int i = 0; i < 64 && reader.ReadOpcode(&opcode) == kOk && opcode != 0xFF; i++) {
    }
  }
  stream->Release();
}

void DecodeRaster(const std::string& bytes) {
  if (bytes.size() < 12) return;
  auto byte = [&bytes](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  PDFImageInfo info{};
  info.width = byte(0) | (byte(1) << 8);
  info.height = byte(2) | (byte(3) << 8);
  info.bits_per_component = byte(4);
  info.color_space = byte(5);
  info.base_color_space = byte(6);
  info.image_mask = byte(8) & 1;
  std::vector<float> decode = {static_cast<float>(byte(9) & 1),
                               static_cast<float>((byte(9) >> 1) & 1)};
  // The viewer hands over a palette of highest index + 1 entries; make one that size.
  const uint32_t entry = info.base_color_space == kPDFImageCMYK  ? 4
                         : info.base_color_space == kPDFImageRGB ? 3
                                                                 : 1;
  info.highest_index = byte(7);
  std::vector<uint8_t> palette((info.highest_index + 1) * entry);
  for (size_t i = 0; i < palette.size() && 12 + i < bytes.size(); i++) palette[i] = byte(12 + i);
  auto* stream = new picturetest::TestImageStream(info, bytes.substr(12), decode, palette);
  auto* canvas = new PixelCanvas(20, 20);
  QRect destination = {0, 0, 7 + byte(10) % 20, 3 + byte(11) % 20};
  GraphicRecord record{};
  record.kind = kGraphicKindPdfRaster;
  record.stream = stream;
  record.destination = &destination;
  DrawRasterPicture(&record, canvas);
  canvas->Release();
  stream->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    auto* stream = new MemoryStream(bytes);
    SniffGraphicKind(stream);
    stream->Release();
  }
  switch (options & 3) {
    case 0:
      DrawDib(options, bytes);
      break;
    case 1:
      DecodeBmpFile(bytes);
      break;
    case 2:
      DecodePictPixMap(options, bytes);
      break;
    default:
      DecodeRaster(bytes);
      break;
  }
  return 0;
}
