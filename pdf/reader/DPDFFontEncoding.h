// DPDFFontEncoding: how a font's string bytes become Unicode: the text kind of simple
// encodings, the /Differences runs, and the ToUnicode, encoding and CID-to-Unicode CMaps.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/base/Types.h"

class VString;

namespace pdf {

class DDictionary;
class DPDFCMap;
class IObject;
class IPDFCMapFactory;
struct PDFWidthRange;

class DPDFFontEncoding {
 public:
  enum Subtype : int32_t { kSubtypeOther = 0, kType0 = 1, kType1 = 2, kTrueType = 3, kType3 = 4 };
  enum DecodeMode : int32_t { kModePlain = 0, kModeCMaps = 2, kModeToUnicode = 3 };
  static constexpr uint32_t kWorkBufferSize = 1032;

  DPDFFontEncoding();
  ~DPDFFontEncoding();
  DPDFFontEncoding(const DPDFFontEncoding&) = delete;
  DPDFFontEncoding& operator=(const DPDFFontEncoding&) = delete;

  int32_t AddRef() { return ++reference_count_; }
  int32_t Release();

  QRESULT Load(DDictionary* font, IPDFCMapFactory* factory);
  // The width ranges of /Widths or of the descendant's /W, re-keyed by Unicode; the caller
  // owns the array (new[]) and each range's widths (new[]).
  QRESULT ReadWidths(DDictionary* font, DDictionary* descriptor, PDFWidthRange** ranges,
                     uint32_t* count, int32_t* missing_width);
  QRESULT Decode(VString* text, const uint8_t* bytes, uint32_t count);
  // The character a code maps to through the ToUnicode CMap, the differences or a built-in
  // encoding; 0 when none.
  uint32_t MapCode(uint32_t code);
  // A mapped value as Unicode: taken as is for UTF-16 text, else a byte of the text kind.
  uint32_t ConvertValue(uint32_t value) const;

  int32_t GetSubtype() const { return subtype_; }
  int32_t GetDecodeMode() const { return decode_mode_; }
  int32_t GetTextKind() const { return text_kind_; }
  int32_t GetScript() const { return script_; }
  const uint8_t* GetDifferences() const { return differences_; }
  uint32_t GetDifferencesSize() const { return differences_size_; }

 private:
  QRESULT BuildDifferences(IObject* array);
  QRESULT LoadCIDToUnicode(IPDFCMapFactory* factory);
  QRESULT EnsureWork(uint32_t units);
  QRESULT DecodeCMaps(VString* text, const uint8_t* bytes, uint32_t count);
  QRESULT DecodeToUnicode(VString* text, const uint8_t* bytes, uint32_t count);
  QRESULT DecodeUtf16(VString* text, const uint8_t* bytes, uint32_t count);
  QRESULT DecodeDifferences(VString* text, const uint8_t* bytes, uint32_t count);
  // Appends the UTF-16 of a run of text-kind bytes to the work buffer at *used.
  QRESULT AppendRun(const uint8_t* bytes, uint32_t count, uint32_t* used);
  void ScanScript(const VString& text);

  int32_t reference_count_ = 1;
  int32_t subtype_ = kSubtypeOther;
  int32_t decode_mode_ = kModePlain;
  int32_t text_kind_ = 0;
  int32_t script_ = 1;
  uint8_t script_scanned_ = 0;
  uint8_t* differences_ = nullptr;
  uint32_t differences_size_ = 0;
  // The built-in encoding of the Symbol and ZapfDingbats fonts (Unicode by code), where no base
  // encoding is named.
  const uint16_t* built_in_ = nullptr;
  uint8_t* work_ = nullptr;
  uint32_t work_size_ = 0;
  DPDFCMap* to_unicode_ = nullptr;
  DPDFCMap* encoding_cmap_ = nullptr;
  DPDFCMap* cid_to_unicode_ = nullptr;

  friend class DPDFFont;
};

}  // namespace pdf
