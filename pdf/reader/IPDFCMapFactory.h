// IPDFCMapFactory: where fonts get their CMaps: parsed from CMap streams of the PDF file, or
// predefined ones by name from resource streams that a platform's subclass opens.
#pragma once

#include <cstdint>

#include "common/IQrnClassFactory.h"
#include "common/ResultCode.h"

class IQrnStream;
class VString;

namespace pdf {

class DPDFCMap;
class DStream;

// The class code under which a class factory hands out the CMap factory, as an
// IPDFCMapFactory* with one reference for the caller.
constexpr uint32_t kClassCMapFactory = QrnClassCode('c', 'm', 'a', 'p');

class IPDFCMapFactory {
 public:
  // Both answer 0; the last Release destroys the factory.
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // The CMap with one reference for the caller.
  virtual QRESULT GetPredefinedCMap(const VString& name, DPDFCMap** cmap) = 0;
  virtual QRESULT ParseCMapStream(DStream* stream, DPDFCMap** cmap) = 0;
  virtual ~IPDFCMapFactory() = default;
  // Resource stream number index (0 or 1) with one reference, or none; number is the
  // stream's place among the opened resources.
  virtual QRESULT OpenResource(uint32_t index, IQrnStream** stream, int32_t number) = 0;
};

}  // namespace pdf
