// PNG pictures through libpng: every colour type and depth expanded to 8-bit blue, green, red
// and alpha; errors leave the decoder by longjmp; sizes are checked before any row is read.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/graphics/ImagingReaders.h"

namespace host {
namespace {

// Decodes a PNG held in memory into 32-bit blue, green, red, alpha rows. ReadPngPicture checks the
// signature, creates the libpng structs inside a PngJob and calls Decode, where libpng draws its
// bytes through PngRead and writes straight into the picture's pixels. The at field counts the
// bytes consumed and stays within size. An error while decoding jumps to the setjmp in Decode; the
// PngJob destructor frees the structs on success and failure.
struct PngInput {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void PngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // Compared by subtraction, so that a huge count cannot overflow a sum. png_error does not
  // return, so the copy runs only when all the bytes are there.
  if (count > in->size - in->at) png_error(png, "truncated");
  std::memcpy(out, in->data + in->at, count);
  in->at += count;
}

void PngWarning(png_structp, png_const_charp) {}
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What a longjmp may skip lives here, outside the function that calls setjmp.
struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngInput input{};
  std::vector<png_bytep> rows;
  ~PngJob() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool Decode(PngJob& job, ImagingPicture* p, HRESULT* hr) {
  png_structp png = job.png;
  png_infop info = job.info;
  if (setjmp(png_jmpbuf(png))) {
    *hr = WINCODEC_ERR_BADIMAGE;
    return false;
  }
  png_set_read_fn(png, &job.input, PngRead);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_set_chunk_malloc_max(png, 8 << 20);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int color_type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                   png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Taken before png_read_update_info, which changes the info to describe the expanded output. A
  // palette of depth 2 is reported as 4 bits a pixel.
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    p->source_format = depth == 1   ? PixelFormat1bppIndexed
                       : depth <= 4 ? PixelFormat4bppIndexed
                                    : PixelFormat8bppIndexed;
  } else {
    p->source_format = has_alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  }
  *hr = AllocatePicture(static_cast<int>(std::min<png_uint_32>(width, 1u << 30)),
                        static_cast<int>(std::min<png_uint_32>(height, 1u << 30)), p);
  if (FAILED(*hr)) return false;

  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Adds an opaque alpha byte only where the picture has none; one expanded from tRNS or present
  // in the file is kept.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below are spaced 4 bytes a pixel, so a longer row would run over its
  // neighbour.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(p->width) * 4) {
    *hr = WINCODEC_ERR_BADIMAGE;
    return false;
  }
  job.rows.resize(p->height);
  for (int y = 0; y < p->height; ++y) {
    job.rows[y] = p->pixels.data() + static_cast<size_t>(y) * p->width * 4;
  }
  png_read_image(png, job.rows.data());
  // Reads on to the end chunk, so data cut off after the last row is still an error.
  png_read_end(png, nullptr);

  png_uint_32 res_x = 0, res_y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &res_x, &res_y, &unit) && unit == PNG_RESOLUTION_METER &&
      res_x > 0 && res_y > 0) {
    // Pixels per metre to pixels per inch: 11811 becomes about 300.
    p->dpi_x = res_x * 0.0254;
    p->dpi_y = res_y * 0.0254;
  }
  return true;
}

}  // namespace

HRESULT ReadPngPicture(const uint8_t* data, size_t size, ImagingPicture* p) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return WINCODEC_ERR_BADIMAGE;
  auto job = std::make_unique<PngJob>();
  job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (job->png == nullptr) return E_OUTOFMEMORY;
  job->info = png_create_info_struct(job->png);
  if (job->info == nullptr) return E_OUTOFMEMORY;
  job->input = PngInput{data, size, 0};
  HRESULT hr = S_OK;
  if (!Decode(*job, p, &hr)) {
    p->pixels.clear();
    return FAILED(hr) ? hr : WINCODEC_ERR_BADIMAGE;
  }
  p->format = ImageFormatPNG;
  p->alpha = false;
  // Goes by the pixels, not the colour type: a 32-bit ARGB picture whose alpha is 255 throughout
  // gets alpha = false, while its source_format stays as it was.
  for (size_t i = 3; i < p->pixels.size(); i += 4) {
    if (p->pixels[i] != 255) {
      p->alpha = true;
      break;
    }
  }
  return S_OK;
}

}  // namespace host
