// DPDFCMapFactory: parses embedded CMaps and serves predefined ones from the index of its
// resource streams, keeping every predefined CMap it made; OpenResource is the subclass's.
#pragma once

#include <cstdint>

#include "common/DGrowArray.h"
#include "pdf/reader/IPDFCMapFactory.h"

namespace pdf {

class DPDFCMapTokenizer;

class DPDFCMapFactory : public IPDFCMapFactory {
 public:
  DPDFCMapFactory();
  ~DPDFCMapFactory() override;
  DPDFCMapFactory(const DPDFCMapFactory&) = delete;
  DPDFCMapFactory& operator=(const DPDFCMapFactory&) = delete;

  int32_t AddRef() override;
  int32_t Release() override;
  QRESULT GetPredefinedCMap(const VString& name, DPDFCMap** cmap) override;
  QRESULT ParseCMapStream(DStream* stream, DPDFCMap** cmap) override;
  // No resources here: generalErrNotImplemented.
  QRESULT OpenResource(uint32_t index, IQrnStream** stream, int32_t number) override;

  uint32_t GetIndexCount() const { return index_.Count(); }

 private:
  struct IndexEntry {
    char* name;  // Windows-1252, zero-terminated
    uint32_t offset;
    uint32_t length;
    int32_t resource;
  };

  QRESULT LoadResource(uint32_t index);
  QRESULT ReadIndex(IQrnStream* stream);
  void FreeIndex();

  int32_t reference_count_ = 1;
  DPDFCMapTokenizer* index_tokenizer_ = nullptr;
  char* index_token_ = nullptr;
  DGrowArray index_;      // IndexEntry*
  DGrowArray cache_;      // DPDFCMap*, one reference each
  DGrowArray resources_;  // IQrnStream*, in resource-number order
  int32_t resource_counter_ = -1;
};

}  // namespace pdf
