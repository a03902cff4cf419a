// JPEG pictures through libjpeg (version 62): errors leave the decoder by longjmp, a picture
// that ends early is an error rather than grey rows, and sizes are checked before decoding.
#include <csetjmp>
#include <algorithm>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "host/graphics/ImagingReaders.h"

namespace host {
namespace {

// Decodes a JPEG held in memory into 32-bit blue, green, red, alpha rows. ReadJpegPicture sets up
// libjpeg with the handlers here and calls Decode, which reads the header, allocates the picture,
// converts row by row and takes over the resolution. A libjpeg error during decoding jumps back to
// the setjmp in Decode, which reports a bad image, and the caller then frees the decoder. The cast
// in JpegFail needs base to stay the first member of JpegErrors.
struct JpegErrors {
  jpeg_error_mgr base;
  jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Warnings pass, except the one that says the data ended before the picture did.
void JpegMessage(j_common_ptr cinfo, int level) {
  // Negative levels are warnings, the others trace messages. libjpeg would otherwise put an end
  // marker in place of the absent data and carry on.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegFail(cinfo);
}

// libjpeg's own handler would print to stderr.
void JpegSilence(j_common_ptr) {}

// Everything a longjmp may skip lives here, outside the function that calls setjmp.
struct JpegJob {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  std::vector<uint8_t> row;
};

bool Decode(JpegJob& job, const uint8_t* data, size_t size, ImagingPicture* p, HRESULT* hr) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.errors.jump)) {
    *hr = WINCODEC_ERR_BADIMAGE;
    return false;
  }
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    *hr = WINCODEC_ERR_BADIMAGE;
    return false;
  }
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but neither into RGB, so the last step to RGB is done below.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  *hr = AllocatePicture(static_cast<int>(std::min<JDIMENSION>(cinfo.image_width, 1u << 30)),
                        static_cast<int>(std::min<JDIMENSION>(cinfo.image_height, 1u << 30)), p);
  if (FAILED(*hr)) return false;
  jpeg_start_decompress(&cinfo);
  // The loop writes p->width pixels a row from 3 or 4 bytes each, so the decoder must agree on
  // those sizes.
  if (cinfo.output_width != static_cast<JDIMENSION>(p->width) ||
      cinfo.output_height != static_cast<JDIMENSION>(p->height) ||
      cinfo.output_components != (cmyk ? 4 : 3)) {
    *hr = WINCODEC_ERR_BADIMAGE;
    return false;
  }
  job.row.resize(static_cast<size_t>(p->width) * cinfo.output_components);
  bool inverted = cmyk && cinfo.saw_Adobe_marker;  // Adobe writes CMYK inverted
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {job.row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
      *hr = WINCODEC_ERR_BADIMAGE;
      return false;
    }
    uint8_t* out = p->pixels.data() + static_cast<size_t>(y) * p->width * 4;
    const uint8_t* in = job.row.data();
    for (int x = 0; x < p->width; ++x, out += 4) {
      if (cmyk) {
        unsigned c = in[x * 4], m = in[x * 4 + 1], yy = in[x * 4 + 2], k = in[x * 4 + 3];
        // From here on 255 means no ink, so a colour is the product of its own value and k,
        // rounded: c = 128 and k = 200 give (25600 + 127) / 255 = 100 for red.
        if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
        out[0] = static_cast<uint8_t>((yy * k + 127) / 255);
        out[1] = static_cast<uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<uint8_t>((c * k + 127) / 255);
      } else {
        out[0] = in[x * 3 + 2];
        out[1] = in[x * 3 + 1];
        out[2] = in[x * 3];
      }
      out[3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  // Unit 1 is dots per inch; unit 2 is dots per centimetre, so 118 becomes 299.72. For anything
  // else the default of 96 stays.
  if (cinfo.density_unit == 1 && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    p->dpi_x = cinfo.X_density;
    p->dpi_y = cinfo.Y_density;
  } else if (cinfo.density_unit == 2 && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    p->dpi_x = cinfo.X_density * 2.54;
    p->dpi_y = cinfo.Y_density * 2.54;
  }
  return true;
}

}  // namespace

HRESULT ReadJpegPicture(const uint8_t* data, size_t size, ImagingPicture* p) {
  if (data == nullptr || size < 4) return WINCODEC_ERR_BADIMAGE;
  auto job = std::make_unique<JpegJob>();
  job->cinfo.err = jpeg_std_error(&job->errors.base);
  job->errors.base.error_exit = JpegFail;
  job->errors.base.emit_message = JpegMessage;
  job->errors.base.output_message = JpegSilence;
  jpeg_create_decompress(&job->cinfo);
  // Coefficient buffers of progressive pictures are bounded by the picture's size.
  job->cinfo.mem->max_memory_to_use = 256L << 20;
  HRESULT hr = S_OK;
  bool ok = Decode(*job, data, size, p, &hr);
  // Runs after a failed decode too, as the jump ends inside Decode and not past this line.
  jpeg_destroy_decompress(&job->cinfo);
  if (!ok) {
    p->pixels.clear();
    return FAILED(hr) ? hr : WINCODEC_ERR_BADIMAGE;
  }
  p->format = ImageFormatJPEG;
  p->source_format = PixelFormat24bppRGB;
  p->alpha = false;
  return S_OK;
}

}  // namespace host
