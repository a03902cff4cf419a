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
#include "platformlib/tests/MemoryStream.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/pptx/DXmlTextFlattener.h"

using namespace slides;

namespace {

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
  MemoryStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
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
