// A slide or notes part made of the input (the first byte picks which) run through the text
// flattener of the outline and notes lists: nothing may crash, and the entries must be what the
// views can take: a slide's entry first, blocks that are text-block numbers or the two marks,
// every length at least 1, one entry for a notes page, a title handed over only with text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/pptx/DXmlTextFlattener.h"

using namespace slides;

namespace {

class InputStream : public IQrnStream {
 public:
  InputStream(const uint8_t* data, size_t size) : data_(data), size_(uint32_t(size)) {}
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    const uint32_t n = position_ < size_ ? std::min(count, size_ - position_) : 0;
    if (n != 0) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    *read = n;
    return kOk;
  }
  QRESULT Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT Seek(int32_t offset, uint32_t origin) override {
    const int64_t target = (origin == 1 ? position_ : origin == 2 ? size_ : 0) + int64_t(offset);
    if (target < 0 || target > size_) return generalErrInvalidParameter;
    position_ = uint32_t(target);
    return kOk;
  }
  QRESULT Tell(uint32_t* position) override {
    *position = position_;
    return kOk;
  }
  QRESULT GetSize(uint32_t* size) override {
    *size = size_;
    return kOk;
  }
  QRESULT SetSize(uint32_t) override { return generalErrNotImplemented; }

 private:
  const uint8_t* data_;
  uint32_t size_;
  uint32_t position_ = 0;
};

class TitleSink : public IXmlTitleCache {
 public:
  QRESULT SetTitle(uint32_t, const std::u16string& text) override {
    if (text.size() <= 1 || text.back() != 13) std::abort();
    return kOk;
  }
  QRESULT FindTitle(uint32_t, const std::u16string**) override { return 0x07372C07; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool notes = data[0] & 1;
  InputStream stream(data + 1, size - 1);
  TitleSink sink;
  DItemList list;
  {
    DXmlTextFlattener flattener;
    flattener.Init(256, 3, &stream, &sink,
                   notes ? DXmlTextFlattener::kModeNotes : DXmlTextFlattener::kModeSlide);
    const QRESULT rc = flattener.Flatten(&list);
    uint32_t count = 0;
    for (auto* node = list.Head(); node != nullptr; node = node->next, ++count) {
      const auto* e = reinterpret_cast<const DFlatEntry*>(node->item);
      if (e->length == 0 || e->slide_index != 3 || e->slide_id != 256) std::abort();
      if (notes && e->block != kFlatNotesBlock) std::abort();
      if (!notes && (e->block == kFlatNotesBlock || (count > 0 && e->block == kFlatNoTitleBlock)))
        std::abort();
    }
    if (rc == kOk && (count == 0 || (notes && count != 1))) std::abort();
    // The same flattener goes on with the next slide.
    flattener.Init(257, 4, &stream, nullptr, DXmlTextFlattener::kModeSlide);
    flattener.AddEmptyNotes(&list);
  }
  for (auto* node = list.Head(); node != nullptr; node = node->next)
    delete reinterpret_cast<DFlatEntry*>(node->item);
  list.RemoveAll();
  return 0;
}
