// DPDFCMapFactory: embedded CMaps, the cache of predefined CMaps and the resource index.
#include "pdf/reader/DPDFCMapFactory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/VString.h"
#include "pdf/reader/DPDFCMap.h"
#include "pdf/reader/DPDFCMapTokenizer.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {
// Narrow copy of a name's text for comparison, Windows-1252.
QRESULT NarrowName(const VString& name, VString* narrow) {
  // Works on a copy, so the caller's name keeps its own encoding; only wide text needs converting.
  QRESULT result = narrow->Assign(name);
  if (result == kOk && IsWideKind(narrow->GetKind())) result = narrow->ConvertTo(kVStringWindows1252);
  return result;
}
}  // namespace

DPDFCMapFactory::DPDFCMapFactory() = default;

// Gives up the references held by the cache and the resource list. A CMap still held by a caller
// lives on, and keeps its stream through its own tokenizer.
DPDFCMapFactory::~DPDFCMapFactory() {
  FreeIndex();
  for (uint32_t i = 0; i < cache_.Count(); ++i) reinterpret_cast<DPDFCMap*>(cache_.Data()[i])->Release();
  for (uint32_t i = 0; i < resources_.Count(); ++i) {
    reinterpret_cast<IQrnStream*>(resources_.Data()[i])->Release();
  }
  if (index_tokenizer_ != nullptr) index_tokenizer_->Release();
  delete[] index_token_;
}

void DPDFCMapFactory::FreeIndex() {
  for (uint32_t i = 0; i < index_.Count(); ++i) {
    auto* entry = reinterpret_cast<IndexEntry*>(index_.Data()[i]);
    // The name comes from strdup and the entry from new, so each needs its matching release.
    std::free(entry->name);
    delete entry;
  }
  index_.RemoveAll();
}

int32_t DPDFCMapFactory::AddRef() {
  ++reference_count_;
  return 0;
}

int32_t DPDFCMapFactory::Release() {
  if (--reference_count_ == 0) delete this;
  return 0;
}

QRESULT DPDFCMapFactory::OpenResource(uint32_t, IQrnStream** stream, int32_t) {
  if (stream != nullptr) *stream = nullptr;
  return generalErrNotImplemented;
}

// The result is not cached: the caller gets the only reference. On failure *cmap is null and the
// partly built CMap is released.
QRESULT DPDFCMapFactory::ParseCMapStream(DStream* stream, DPDFCMap** cmap) {
  if (cmap == nullptr) return generalErrInvalidParameter;
  *cmap = nullptr;
  if (stream == nullptr) return generalErrNULLPointer;
  auto* made = new (std::nothrow) DPDFCMap();
  if (made == nullptr) return generalErrMemoryError;
  QRESULT result = made->InitFromStream(stream);
  if (result == kOk) result = made->Parse();
  if (result != kOk) {
    made->Release();
    return result;
  }
  *cmap = made;
  return kOk;
}

// Looks in the cache first, then in the index, which is loaded on first need. A CMap found in the
// index is parsed from its part of the resource stream and cached under the requested name, so
// later requests share one object.
QRESULT DPDFCMapFactory::GetPredefinedCMap(const VString& name, DPDFCMap** cmap) {
  if (cmap == nullptr) return generalErrInvalidParameter;
  *cmap = nullptr;
  VString wanted;
  QRESULT result = NarrowName(name, &wanted);
  if (result != kOk) return result;
  const char* text = wanted.GetNarrow();
  if (text == nullptr) return generalErrInvalidParameter;
  for (uint32_t i = 0; i < cache_.Count(); ++i) {
    auto* cached = reinterpret_cast<DPDFCMap*>(cache_.Data()[i]);
    VString cached_name;
    if ((result = cached->GetName(&cached_name)) != kOk) return result;
    if (cached_name.Equals(wanted, 1)) {
      // The cache keeps its own reference, so the caller needs another one to release.
      cached->AddRef();
      *cmap = cached;
      return kOk;
    }
  }
  // The index is loaded only while no resource stream is held; later calls go straight to the
  // search.
  if (resources_.Count() == 0) {
    if (index_token_ == nullptr) {
      // ReadIndex writes its tokens here, so the buffer must exist before LoadResource runs.
      index_token_ = new (std::nothrow) char[DPDFCMapTokenizer::kIndexTokenLimit]();
      if (index_token_ == nullptr) return generalErrMemoryError;
    }
    if ((result = LoadResource(0)) != kOk || (result = LoadResource(1)) != kOk) return result;
  }
  const IndexEntry* found = nullptr;
  for (uint32_t i = 0; i < index_.Count() && found == nullptr; ++i) {
    auto* entry = reinterpret_cast<const IndexEntry*>(index_.Data()[i]);
    // The comparison is byte for byte on narrow text, which is why the name was converted above.
    if (std::strcmp(entry->name, text) == 0) found = entry;
  }
  if (found == nullptr) return pdfErrFontAlert2;
  // The resource number is used as a position in resources_, so it is checked before the access.
  if (found->resource < 0 || static_cast<uint32_t>(found->resource) >= resources_.Count()) {
    return generalErrIndexOutOfRange;
  }
  auto* stream = reinterpret_cast<IQrnStream*>(resources_.Data()[found->resource]);
  auto* made = new (std::nothrow) DPDFCMap();
  if (made == nullptr) return generalErrMemoryError;
  // CMaps can share one stream because the tokenizer seeks to its own position before every read.
  result = made->Init(stream, found->offset, found->length, &wanted);
  if (result == kOk) result = made->Parse();
  // The cache takes over the reference the object was created with. If the append fails, that
  // reference is still ours and is released below.
  if (result == kOk) result = cache_.Append(reinterpret_cast<uintptr_t>(made));
  if (result != kOk) {
    made->Release();
    return result;
  }
  // This second reference belongs to the caller; without it, the caller's Release would destroy
  // the cached object.
  made->AddRef();
  *cmap = made;
  return kOk;
}

// Opens one resource stream, stores it and reads its index. The counter starts at -1, so the first
// stream gets number 0, the position it takes in resources_. ReadIndex copies that number into
// each entry.
QRESULT DPDFCMapFactory::LoadResource(uint32_t index) {
  ++resource_counter_;
  IQrnStream* stream = nullptr;
  QRESULT result = OpenResource(index, &stream, resource_counter_);
  if (result != kOk) {
    // A subclass may have set the stream even though it reports a failure.
    if (stream != nullptr) stream->Release();
    return result;
  }
  if (stream == nullptr) {
    // Nothing was added, so the number stays free for the next stream.
    --resource_counter_;
    return kOk;
  }
  // Once appended, the reference belongs to resources_ and the destructor releases it.
  if ((result = resources_.Append(reinterpret_cast<uintptr_t>(stream))) != kOk) {
    stream->Release();
    return result;
  }
  return ReadIndex(stream);
}

// Collects the entries between beginmetacmap and endmetacmap. Each begincmapinfo block gives one
// IndexEntry with a name, offset and length. Entries stored before an error stay in index_.
QRESULT DPDFCMapFactory::ReadIndex(IQrnStream* stream) {
  index_tokenizer_ = new (std::nothrow) DPDFCMapTokenizer();
  if (index_tokenizer_ == nullptr) return generalErrMemoryError;
  uint32_t size = 0;
  stream->GetSize(&size);
  char* token = index_token_;
  // The limit is the allocated size of index_token_, so a long token is cut instead of overrunning
  // it.
  QRESULT result = index_tokenizer_->Init(stream, 0, size, DPDFCMapTokenizer::kIndexTokenLimit);
  if (result == kOk) result = index_tokenizer_->SkipTo("beginmetacmap", token);
  while (result == kOk) {
    if ((result = index_tokenizer_->NextToken(token)) != kOk) break;
    if (std::strcmp(token, "endmetacmap") == 0) break;
    if (std::strcmp(token, "begincmapinfo") != 0) continue;
    // Offset and length stay 0 when the block does not give them.
    IndexEntry entry = {nullptr, 0, 0, resource_counter_};
    while ((result = index_tokenizer_->NextToken(token)) == kOk &&
           std::strcmp(token, "endcmapinfo") != 0) {
      bool name = std::strcmp(token, "/CMapName") == 0;
      bool offset = std::strcmp(token, "/CMapOffset") == 0;
      bool length = std::strcmp(token, "/CMapLength") == 0;
      if (!name && !offset && !length) continue;
      if ((result = index_tokenizer_->NextToken(token)) != kOk) break;
      if (name) {
        VString text;
        if ((result = DPDFCMapTokenizer::ParseText(token, &text)) != kOk) break;
        // If a block repeats /CMapName, the last one counts and the earlier copy is freed.
        std::free(entry.name);
        entry.name = strdup(text.GetNarrow() != nullptr ? text.GetNarrow() : "");
        if (entry.name == nullptr) result = generalErrMemoryError;
      } else if (offset) {
        DPDFCMapTokenizer::ParseNumber(token, &entry.offset);
      } else {
        DPDFCMapTokenizer::ParseNumber(token, &entry.length);
      }
      if (result != kOk) break;
    }
    // An entry without a name still needs an allocated string, because the lookup passes it to
    // strcmp.
    if (result == kOk && entry.name == nullptr) entry.name = strdup("");
    // The stored copy shares the name pointer, so the index owns the name once the append
    // succeeds.
    auto* stored = result == kOk && entry.name != nullptr ? new (std::nothrow) IndexEntry(entry)
                                                          : nullptr;
    if (stored == nullptr || (result = index_.Append(reinterpret_cast<uintptr_t>(stored))) != kOk) {
      // An earlier error is kept; only a failed allocation arrives here with kOk.
      if (result == kOk) result = generalErrMemoryError;
      std::free(entry.name);
      delete stored;
    }
  }
  index_tokenizer_->Release();
  index_tokenizer_ = nullptr;
  return result;
}

}  // namespace pdf
