// DPDFPageResources: what the content of the current page takes from its /Resources: loaded
// fonts by /Font name, image XObjects and inline images as image streams, and colour spaces
// as codes with an optional palette; alerts for what is not shown, once per document.
#pragma once

#include <cstdint>

#include "common/DGrowArray.h"
#include "common/DPairList.h"
#include "common/IPDFImageStream.h"
#include "common/ResultCode.h"

class DListenerRegistry;
class IQrnClassFactory;
class IQrnStream;

namespace pdf {

class DArray;
class DDictionary;
class DPDFFont;
class DPDFPage;
class DStream;
class IObject;
class IPDFCMapFactory;
class ObjectRef;
struct IndexedColourSpace;

// Colour space codes.
enum PDFColourSpace : uint32_t {
  kColourNone = 0,
  kColourGray = 1,
  kColourRGB = 2,
  kColourCMYK = 3,
  kColourIndexed = 4,
};

// Byte-wise order of two font-list pairs by their name texts.
int ComparePairNames(const char* const& name, const DPair& pair);

class DPDFPageResources {
 public:
  // Alert codes and the channel they go out on.
  static constexpr uint32_t kAlertChannel = 2002;
  static constexpr uint32_t kAlertFont = 0;
  static constexpr uint32_t kAlertFontMissing = 5;
  static constexpr uint32_t kAlertForm = 6;

  DPDFPageResources();
  ~DPDFPageResources();
  DPDFPageResources(const DPDFPageResources&) = delete;
  DPDFPageResources& operator=(const DPDFPageResources&) = delete;

  // The page whose resources are read from now on; the CMap factory and registry are
  // borrowed.
  void Bind(DPDFPage* page, IQrnClassFactory* factory, IPDFCMapFactory* cmaps,
            DListenerRegistry* registry);
  // Gives back the fonts and resource dictionaries of the page; the alert flags stay.
  void Release();

  // Tf: the font of operand 0, from the font list or loaded (borrowed, held by the list).
  QRESULT FindFont(DGrowArray* stack, DPDFFont** font);
  QRESULT LoadFont(const char* name, DPDFFont** font);
  // The font of that name in the /Resources of the page's ancestors; null when none has it.
  QRESULT FindAncestorFont(const char* name, ObjectRef* entry);
  static QRESULT SetFontName(DDictionary* dictionary, DPDFFont* font);

  // Do: a new image stream (one reference), or null when the XObject is no usable image.
  QRESULT FindImage(DGrowArray* stack, IPDFImageStream** image);
  QRESULT ReadImageXObject(DStream* stream, PDFImageInfo* info, IQrnStream** data,
                           uint8_t* usable);
  // indexed: the image's samples are palette indexes (one component) over the code's space.
  static QRESULT GetDecodeArray(DDictionary* image, float** decode, uint32_t code,
                                uint8_t indexed = 0);
  static QRESULT ReadDecodeArray(IObject* array, float** decode, uint32_t code,
                                 uint8_t indexed = 0);

  // Inline images: one key/value pair of the image dictionary.
  QRESULT SetInlineImageParam(IObject* key, IObject* value, PDFImageInfo* info,
                              ObjectRef* filter, ObjectRef* decode_parms);
  static QRESULT ValidateImageParams(PDFImageInfo* info, uint8_t* usable);
  static void FreeImageTables(PDFImageInfo* info);

  // CS and cs.
  QRESULT ReadColourSpaceOperand(DGrowArray* stack, uint32_t* code,
                                 IndexedColourSpace** indexed);
  QRESULT ResolveColourSpace(const char* name, uint32_t* code, IndexedColourSpace** indexed);
  static QRESULT ReadIndexedColourSpace(DArray* array, uint32_t* base, uint32_t* high_value,
                                        uint8_t** lookup);
  static QRESULT ReadICCComponents(DArray* array, uint32_t* code);

  uint32_t GetFontCount() const { return fonts_.Count(); }
  const uint8_t* GetAlertFlags() const { return alert_shown_; }

 private:
  QRESULT GetResourceDictionary(const char* key, DDictionary** dictionary);
  void SendAlert(uint32_t code, uint8_t* shown);

  DPDFPage* page_ = nullptr;
  IQrnClassFactory* factory_ = nullptr;
  IPDFCMapFactory* cmaps_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  DDictionary* font_dictionary_ = nullptr;
  DDictionary* xobject_dictionary_ = nullptr;
  // (name text, DPDFFont*), sorted by name; the names are the list's (malloc), one
  // reference on each font.
  DPairList fonts_;
  // Type 3 font, font alert 0, font alert 5, form XObject.
  uint8_t alert_shown_[4] = {};
};

}  // namespace pdf
