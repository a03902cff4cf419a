// DJPGGraphicData: libjpeg glue: a source manager over an IQrnStream, an error manager that
// jumps back with the decode error, and conversion of scan lines to 32-bit pixels.
#include "pdf/reader/DJPGGraphicData.h"

#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "pdf/reader/FilterErrors.h"

namespace pdf {

namespace {

constexpr uint32_t kSourceBufferSize = 512;
// Progressive images keep every coefficient in memory; beyond this libjpeg fails the image
// (there is no backing store) instead of taking what a hostile header asks for.
constexpr long kMaxDecoderMemory = 256L << 20;

// manager has to stay the first member: the callbacks cast info->src back to StreamSource.
// position is the stream offset of the next fill, so it already lies past the bytes waiting in
// buffer.
struct StreamSource {
  jpeg_source_mgr manager;
  IQrnStream* stream;
  uint32_t position;
  JOCTET buffer[kSourceBufferSize];
};

// Nothing to prepare: Open leaves the buffer empty, so the first byte libjpeg wants calls
// FillInputBuffer.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Seeks before each read, so it does not matter if the stream was moved since the last fill.
boolean FillInputBuffer(j_decompress_ptr info) {
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  auto* source = reinterpret_cast<StreamSource*>(info->src);
  uint32_t got = 0;
  // Seek takes a signed offset, so a position above INT32_MAX is not tried. That case, a failed
  // seek and a failed read all leave got at 0 and end the image.
  if (source->position <= uint32_t(INT32_MAX) && source->stream->Seek(int32_t(source->position), 0) == kOk &&
      source->stream->Read(kSourceBufferSize, source->buffer, &got) != kOk) {
    got = 0;
  }
  if (got == 0) {
    // Truncated data ends as a short image, not as an error.
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = 2;
  } else {
    source->position += got;
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
  }
  // TRUE tells libjpeg that there is data; FALSE would suspend decoding, which the callers do not
  // handle by resuming.
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<StreamSource*>(info->src);
  // A skip past the buffer moves the next fill: with position 512, 100 bytes left and a count of
  // 300, the next fill reads from 712.
  if (size_t(count) > source->manager.bytes_in_buffer) {
    uint64_t target = uint64_t(source->position) + (size_t(count) - source->manager.bytes_in_buffer);
    // The limit lies above INT32_MAX, so the next fill supplies the end of image instead of
    // wrapping round to the start of the data.
    source->position = target > UINT32_MAX ? UINT32_MAX : uint32_t(target);
    source->manager.bytes_in_buffer = 0;
  } else {
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= size_t(count);
  }
}

// libjpeg requires that error_exit does not return. The cast relies on standard being the first
// member of ErrorManager, and the jump goes to the latest setjmp, in Open or ReadScanline.
void ErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<DJPGGraphicData::ErrorManager*>(info->err);
  std::longjmp(error->jump, 1);
}

// Drops libjpeg's warnings and trace messages, so damaged data that it can work around does not
// stop the image.
void EmitMessage(j_common_ptr, int) {}

void ResetErrorManager(j_common_ptr info) {
  info->err->num_warnings = 0;
  info->err->msg_code = 0;
}

}  // namespace

DJPGGraphicData::DJPGGraphicData() {
  std::memset(&decompress_, 0, sizeof decompress_);
  std::memset(&error_, 0, sizeof error_);
}

DJPGGraphicData::~DJPGGraphicData() {
  // Also frees the StreamSource, which comes from libjpeg's permanent pool. It runs before the
  // stream that this record points to is released.
  if (created_) jpeg_destroy_decompress(&decompress_);
  delete[] samples_;
  if (source_ != nullptr) source_->Release();
}

IGraphicData* DJPGGraphicData::AddRefGraphicData() {
  ++reference_count_;
  return this;
}

uint32_t DJPGGraphicData::Release() {
  // The count is copied because the member is gone after the delete.
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

// Every libjpeg call below sits between setjmp and a return: no object with a destructor lives
// in these frames, so the jump back skips nothing.
QRESULT DJPGGraphicData::Open(IQrnStream* source, int32_t color_transform) {
  if (source == nullptr) return generalErrInvalidParameter;
  // An object opens one stream only. A failure after the source is stored also rules out another
  // Open; a failed Seek does not.
  if (created_ || source_ != nullptr) return generalErrUnknownError;
  QRESULT result = source->Seek(0, 0);
  if (result != kOk) return result;
  source->AddRef();
  source_ = source;

  // jpeg_std_error fills in all the handlers, so the replacements have to follow it.
  decompress_.err = jpeg_std_error(&error_.standard);
  error_.standard.error_exit = ErrorExit;
  error_.standard.emit_message = EmitMessage;
  error_.standard.reset_error_mgr = ResetErrorManager;
  // Has to precede the first libjpeg call that can fail. The progress flags are members, so they
  // keep their values across the jump, as changed locals might not.
  if (setjmp(error_.jump) != 0) return graphicsErrJPEGDecode;
  jpeg_create_decompress(&decompress_);
  created_ = true;
  decompress_.mem->max_memory_to_use = kMaxDecoderMemory;

  // Pool memory goes with the decompressor, so no path out of Open has to free it.
  auto* manager = static_cast<StreamSource*>((*decompress_.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&decompress_), JPOOL_PERMANENT, sizeof(StreamSource)));
  manager->manager.init_source = InitSource;
  manager->manager.fill_input_buffer = FillInputBuffer;
  manager->manager.skip_input_data = SkipInputData;
  manager->manager.resync_to_restart = jpeg_resync_to_restart;
  manager->manager.term_source = TermSource;
  manager->manager.next_input_byte = nullptr;
  manager->manager.bytes_in_buffer = 0;
  manager->stream = source_;
  manager->position = 0;
  decompress_.src = &manager->manager;

  jpeg_read_header(&decompress_, TRUE);
  int components = decompress_.num_components;
  if (components != 1 && components != 3 && components != 4) return graphicsErrJPEGDecode;
  // An Adobe marker leaves libjpeg's own choice in force. Otherwise an unset color_transform means
  // YCbCr for three components and plain CMYK for four, while 0 turns the transform off and other
  // values turn it on. These fields must be set after jpeg_read_header, which fills in defaults,
  // and before decompression starts.
  if (!decompress_.saw_Adobe_marker && components > 1) {
    bool transform = color_transform == kTransformUnset ? components == 3 : color_transform != 0;
    if (components == 3) {
      decompress_.jpeg_color_space = transform ? JCS_YCbCr : JCS_RGB;
      decompress_.out_color_space = JCS_RGB;
    } else {
      decompress_.jpeg_color_space = transform ? JCS_YCCK : JCS_CMYK;
      decompress_.out_color_space = JCS_CMYK;
    }
  }
  decompress_.dct_method = JDCT_IFAST;
  // Supplies the output dimensions for the size check and the row buffer before
  // jpeg_start_decompress.
  jpeg_calc_output_dimensions(&decompress_);
  // The product is formed in 64 bits: 40000 x 40000 x 3 is 4800000000, above UINT32_MAX, and is
  // refused.
  if (uint64_t(decompress_.output_width) * decompress_.output_height * decompress_.output_components >
      UINT32_MAX) {
    return graphicsErrJPEGDecode;  // the decoded size must fit a stream position
  }
  samples_ = new (std::nothrow) uint8_t[size_t(decompress_.output_width) * 4];
  if (samples_ == nullptr) return generalErrMemoryError;
  jpeg_start_decompress(&decompress_);
  started_ = true;
  return kOk;
}

bool DJPGGraphicData::HasMoreRows() const {
  return started_ && decompress_.output_scanline < decompress_.output_height;
}

QRESULT DJPGGraphicData::ReadScanline(uint8_t* row) {
  // Set again for every row, since the jump point from Open is invalid once Open has returned.
  if (setjmp(error_.jump) != 0) return graphicsErrJPEGDecode;
  JSAMPROW rows[1] = {row};
  // The source never suspends, so a count of 0 means that the rows have run out.
  if (jpeg_read_scanlines(&decompress_, rows, 1) != 1) return dctErrRowBuffer;
  return kOk;
}

// On success the caller owns the new array; on failure *row stays null.
QRESULT DJPGGraphicData::ReadRow(QColor** row, const QColor* key) {
  if (!started_) return generalErrUnknownError;
  if (row == nullptr) return generalErrInvalidParameter;
  *row = nullptr;
  uint32_t width = decompress_.output_width;
  QColor* pixels = new (std::nothrow) QColor[width];
  if (pixels == nullptr) return generalErrMemoryError;
  QRESULT result = ReadScanline(samples_);
  if (result != kOk) {
    // A libjpeg error lands in ReadScanline, which returns normally, so this delete is reached.
    delete[] pixels;
    return result;
  }
  int components = decompress_.output_components;
  // From the last pixel back, so that the conversion could share the sample buffer.
  for (uint32_t x = width; x-- > 0;) {
    const uint8_t* s = samples_ + size_t(x) * components;
    QColor& p = pixels[x];
    if (components == 4) {
      // Four-component pixels keep their samples, the fourth one first, and are not compared with
      // the key.
      p = QColor{s[3], s[0], s[1], s[2]};
      continue;
    }
    p.red = s[0];
    p.green = components == 3 ? s[1] : s[0];
    p.blue = components == 3 ? s[2] : s[0];
    // The key must match exactly in all three colours; a one-component pixel is compared with its
    // grey value in each.
    p.flag = key != nullptr && p.red == key->red && p.green == key->green && p.blue == key->blue
                 ? 255
                 : 0;
  }
  *row = pixels;
  return kOk;
}

QRESULT DJPGGraphicData::ReadSamples(uint8_t* row) {
  if (!started_) return generalErrUnknownError;
  if (row == nullptr) return generalErrInvalidParameter;
  return ReadScanline(row);
}

// Rows can only be decoded in order, so skipped ones are decoded into samples_ and dropped.
// Skipping past the last row fails with dctErrRowBuffer.
QRESULT DJPGGraphicData::SkipRows(uint32_t count) {
  if (!started_) return generalErrUnknownError;
  for (uint32_t i = 0; i < count; ++i) {
    QRESULT result = ReadScanline(samples_);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DJPGGraphicData::GetInfo(int32_t* height, int32_t* width, int32_t* components) {
  if (!started_) return generalErrUnknownError;
  if (height != nullptr) *height = static_cast<int32_t>(decompress_.output_height);
  if (width != nullptr) *width = static_cast<int32_t>(decompress_.output_width);
  if (components != nullptr) *components = decompress_.output_components;
  return kOk;
}

}  // namespace pdf
