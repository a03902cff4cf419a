#include "sheet/engine/tests/xls_support.h"

#include <cstring>

#include "common/tests/TestFiles.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/wide_string.h"

namespace sheet_test {

using namespace sheet;
using sheet::kOk;

XlsGlobals::XlsGlobals(const std::string& path, const char16_t* password) {
  std::u16string device = testfiles::DeviceName(path);
  file.SetPath(device.c_str());
  rc = file.Open(1);
  if (rc != kOk) return;
  host_allocator a = MakeRawAllocator(&allocator);
  engine_env env{};
  env.allocator = a;
  book = static_cast<biff_book*>(a.alloc(a.context, sizeof(biff_book)));
  if (book == nullptr) {
    rc = kErrMemory;
    return;
  }
  std::memset(book, 0, sizeof(*book));
  rc = biff_book_setup(book, &env);
  if (rc == kOk && password != nullptr) {
    uint32_t n = wstr_len(password);
    book->password = static_cast<char16_t*>(a.alloc(a.context, (n + 1) * sizeof(char16_t)));
    if (book->password == nullptr) rc = kErrMemory;
    else std::memcpy(book->password, password, (n + 1) * sizeof(char16_t));
  }
  cfb_desc d{&file, a, 0};
  if (rc == kOk) rc = cfb_open(&d, &book->compound, &book->listing);
  if (rc == kOk) rc = book_find_biff_stream(book->listing, &book->workbook_stream);
  if (rc == kOk) {
    stream_port port = cfb_stream_port(book->workbook_stream);
    rc = biff_stream_open(&book->host, &port, cfb_stream_size(book->workbook_stream), nullptr, &book->stream);
  }
  if (rc == kOk) rc = biff_load_globals(book);
  if (rc == kOk && book->palette_count == 0) rc = biff_default_palette(book);
}

XlsGlobals::~XlsGlobals() { biff_book_free(book); }

std::string Utf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p) {
    uint32_t c = *p;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::u16string w;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char k = s[i + 1];
      if (k == 'u' && i + 5 < s.size()) {
        w += char16_t(std::stoul(s.substr(i + 2, 4), nullptr, 16));
        i += 5;
        continue;
      }
      if (k == 'x' && i + 3 < s.size()) {
        w += char16_t(std::stoul(s.substr(i + 2, 2), nullptr, 16));
        i += 3;
        continue;
      }
      if (k == 'U' && i + 9 < s.size()) {
        uint32_t c = uint32_t(std::stoul(s.substr(i + 2, 8), nullptr, 16)) - 0x10000;
        w += char16_t(0xD800 + (c >> 10));
        w += char16_t(0xDC00 + (c & 0x3FF));
        i += 9;
        continue;
      }
      static const char kFrom[] = "\\nrt'";
      static const char kTo[] = "\\\n\r\t'";
      if (const char* f = std::strchr(kFrom, k); f != nullptr && k != 0) {
        w += char16_t(kTo[f - kFrom]);
        ++i;
        continue;
      }
    }
    w += char16_t(uint8_t(s[i]));
  }
  return Utf8(w.c_str());
}

}  // namespace sheet_test
