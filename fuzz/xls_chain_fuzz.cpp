// The storage chain of an .xls workbook over any bytes: opened as a compound file, its
// "Workbook" stream read through the paged stream, the RC4 layer (armed with the format's
// default password when a FILEPASS record asks for it) and the extent stream, record by record,
// with an insert, an overwrite and a delete in the view, which must read back as a plain buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/extent_stream.h"
#include "sheet/engine/paged_stream.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/xls_crypt.h"

using namespace sheet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  sheet_test::TestAllocator allocator;
  host_allocator a = sheet_test::MakeRawAllocator(&allocator);
  VFile file;
  if (OleTempFileWith(&file, data, uint32_t(size)) != 0) return 0;
  cfb_desc desc{&file, a, 0};
  cfb* container = nullptr;
  cfb_list* root = nullptr;
  if (cfb_open(&desc, &container, &root) != sheet::kOk) {
    file.Delete();
    return 0;
  }
  cfb_entry e;
  cfb_stream* s = nullptr;
  if (cfb_find_entry(root, u"Workbook", &e) == sheet::kOk && e.size < (8u << 20) &&
      cfb_stream_open(root, &e, &s) == sheet::kOk) {
    stream_port cport = cfb_stream_port(s);
    pstream* paged = nullptr;
    if (pstream_open(&cport, &a, 2, &paged) == sheet::kOk) {
      stream_port pport = pstream_port(paged);
      crypt_stream* layer = nullptr;
      crypt_stream_create(&pport, nullptr, &layer);
      stream_port rport = crypt_stream_port(layer);
      xstream_desc xd{rport, stream_port{}, a};
      xstream* x = nullptr;
      if (layer != nullptr && xstream_open(&xd, &x) == sheet::kOk) {
        stream_port xport = xstream_port(x);
        std::string model;
        uint32_t end = xstream_size(x);
        for (uint32_t p = 0; p + 4 <= end;) {
          uint16_t id, length;
          crypt_stream_set_plain_read(layer, 1);
          if (strm_read_rec_header(&xport, p, &id, &length) != sheet::kOk) break;
          crypt_stream_set_plain_read(layer, 0);
          std::string body(length, '\0');
          code_t err = sheet::kOk;
          if (xstream_read(x, body.data(), length, p + 4, &err) != length) break;
          if (id == 0x2F && length == 54 && layer->armed == 0) {
            filepass_rc4 fp;
            std::memcpy(fp.salt, body.data() + 6, 16);
            std::memcpy(fp.verifier, body.data() + 22, 16);
            std::memcpy(fp.verifier_hash, body.data() + 38, 16);
            crypt_stream_set_password(layer, u"VelvetSweatshop", &fp, p, length);
          }
          p += 4 + length;
        }
        crypt_stream_set_plain_read(layer, 0);
        // The view against a plain copy of what it holds (unencrypted streams: an armed layer
        // passes a read that begins before the encrypted part through whole, as saving needs).
        model.resize(layer->armed ? 0 : xstream_size(x));
        code_t err = sheet::kOk;
        if (xstream_read(x, model.data(), uint32_t(model.size()), 0, &err) == model.size() && model.size() > 16) {
          uint32_t at = uint32_t(size % model.size());
          xstream_insert(x, "INSERTED", 8, at, &err);
          model.insert(at, "INSERTED");
          strm_write_u32_at(&xport, uint32_t(model.size() / 2), 0xDEADBEEF);
          std::memcpy(model.data() + model.size() / 2, "\xEF\xBE\xAD\xDE", 4);
          xstream_delete(x, at / 2, 100);
          model.erase(at / 2, 100);
          std::string back(xstream_size(x), '\0');
          if (back.size() != model.size()) std::abort();
          if (xstream_read(x, back.data(), uint32_t(back.size()), 0, &err) != back.size() || back != model)
            std::abort();
        }
        xstream_close(&x);
      }
      crypt_stream_free(&layer);
      pstream_close(&paged);
    }
    cfb_stream_close(s);
  }
  cfb_list_free(root);
  cfb_close(container);
  file.Delete();
  if (allocator.used != 0) std::abort();
  return 0;
}
