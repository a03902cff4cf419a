// DPDFPageResources: fonts, image XObjects, inline image dictionaries and colour spaces of
// the current page's resources.
#include "pdf/reader/DPDFPageResources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/DAlertMessage.h"
#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DBoolean.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DHexadecimalString.h"
#include "pdf/reader/DLiteralString.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/DPDFImageStream.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/PDFOperation.h"

namespace pdf {

namespace {

// Finds the fonts, images and colour spaces that content operators name and turns their PDF
// objects into DPDFFont, DPDFImageStream and PDFImageInfo data. Bind has to come first, as the
// page it stores leads to the resources; the /Font and /XObject dictionaries are then cached until
// Release. Loaded fonts stay in a list sorted by name, so a later use finds the same object.
// XObject and inline images share the readers for /Decode and Indexed palettes, whose tables
// belong to the PDFImageInfo until an image takes them over or FreeImageTables deletes them. Much
// that cannot be shown is skipped with kOk, and some font and form problems raise an alert once
// per flag.
bool IsDictionaryKind(int32_t type) { return type == kTypeDictionary || type == kTypeStream; }

// Null stands for both a missing object and one that is not a name, so callers need a single test.
// The text belongs to the object and keeps its leading slash.
const char* NameText(const IObject* object) {
  return object != nullptr && object->GetType() == kTypeName
             ? static_cast<const DName*>(object)->GetText()
             : nullptr;
}

bool NameIs(const IObject* object, const char* name) {
  const char* text = NameText(object);
  return text != nullptr && std::strcmp(text, name) == 0;
}

// Indexed and unknown codes give 0, which callers take as having no component count of their own.
uint32_t Components(uint32_t code) {
  switch (code) {
    case kColourGray: return 1;
    case kColourRGB: return 3;
    case kColourCMYK: return 4;
    default: return 0;
  }
}

// Device names of the three base colour spaces, and their inline abbreviations.
uint32_t DeviceCode(const char* name, bool abbreviations) {
  // Callers pass the result of NameText straight in, so null is an ordinary input here.
  if (name == nullptr) return kColourNone;
  if (std::strcmp(name, "/DeviceGray") == 0) return kColourGray;
  if (std::strcmp(name, "/DeviceRGB") == 0) return kColourRGB;
  if (std::strcmp(name, "/DeviceCMYK") == 0) return kColourCMYK;
  // The short forms are accepted for an inline image's /CS and for the base of an Indexed space,
  // but not for names found elsewhere.
  if (abbreviations) {
    if (std::strcmp(name, "/G") == 0) return kColourGray;
    if (std::strcmp(name, "/RGB") == 0) return kColourRGB;
    if (std::strcmp(name, "/CMYK") == 0) return kColourCMYK;
  }
  return kColourNone;
}

// Does no range check, so callers test Count first. The object stays owned by the stack.
IObject* StackItem(DGrowArray* stack, uint32_t index) {
  return reinterpret_cast<IObject*>(stack->Data()[index]);
}

}  // namespace

// The search in FindFont and the insertion in LoadFont both use this order; if they differed, the
// binary search would miss fonts already loaded.
int ComparePairNames(const char* const& name, const DPair& pair) {
  return std::strcmp(name, reinterpret_cast<const char*>(pair.first));
}

DPDFPageResources::DPDFPageResources() = default;

DPDFPageResources::~DPDFPageResources() { Release(); }

// Release runs first because the cached dictionaries and fonts belong to the page bound before;
// the same font name may mean another font on the next page. The pointers stored here are
// borrowed.
void DPDFPageResources::Bind(DPDFPage* page, IQrnClassFactory* factory, IPDFCMapFactory* cmaps,
                             DListenerRegistry* registry) {
  Release();
  page_ = page;
  factory_ = factory;
  cmaps_ = cmaps;
  registry_ = registry;
}

// Gives back the cached dictionaries and the loaded fonts but leaves the alert flags alone, so an
// alert is not repeated on the next page.
void DPDFPageResources::Release() {
  if (font_dictionary_ != nullptr) font_dictionary_->Release();
  font_dictionary_ = nullptr;
  if (xobject_dictionary_ != nullptr) xobject_dictionary_->Release();
  xobject_dictionary_ = nullptr;
  // The pairs hold plain integers, so the list cannot free what they point to. The name came from
  // strdup and needs free, the font has one reference to release.
  for (auto* node = fonts_.Head(); node != nullptr; node = node->next) {
    std::free(reinterpret_cast<char*>(node->item.first));
    reinterpret_cast<DPDFFont*>(node->item.second)->Release();
  }
  fonts_.RemoveAll();
}

// Each flag lets one alert through. It is set before the broadcast, and also when there is no
// registry or no memory, so the attempt is not repeated.
void DPDFPageResources::SendAlert(uint32_t code, uint8_t* shown) {
  if (*shown) return;
  *shown = 1;
  if (registry_ == nullptr) return;
  auto* message = new (std::nothrow) DAlertMessage(code);
  if (message == nullptr) return;
  registry_->Broadcast(kAlertChannel, message);
  message->Release();
}

// Fills the cache slot on first use and returns at once afterwards. No resources at all gives
// generalErrNULLPointer, while an absent or unusable entry gives pdfErrSyntax; LoadFont depends on
// that difference.
QRESULT DPDFPageResources::GetResourceDictionary(const char* key, DDictionary** dictionary) {
  if (*dictionary != nullptr) return kOk;
  DDictionary* resources = page_ != nullptr ? page_->GetResources() : nullptr;
  if (resources == nullptr) return generalErrNULLPointer;
  ObjectRef value;
  QRESULT result = resources->Lookup(key, value.Out(), resources->GetDecryptFlag());
  if (result != kOk) return result;
  if (!IsDictionaryKind(value.Type())) return pdfErrSyntax;
  *dictionary = static_cast<DDictionary*>(value.Detach());
  return kOk;
}

// The font's name is the lowest operand on the stack. The font returned is borrowed from the list
// and gets no extra reference, so it lasts until Release unless the caller adds one. kOk with a
// null font means that it could not be loaded.
QRESULT DPDFPageResources::FindFont(DGrowArray* stack, DPDFFont** font) {
  if (stack == nullptr || font == nullptr) return generalErrInvalidParameter;
  *font = nullptr;
  if (stack->Count() < 1) return generalErrInvalidParameter;
  IObject* operand = StackItem(stack, 0);
  if (operand == nullptr) return pdfErrSyntax;
  const char* name = NameText(operand);
  if (name == nullptr) return pdfErrSyntax;
  uint32_t index = 0;
  if (fonts_.BinarySearch<const char*>(ComparePairNames, name, &index)) {
    DPair pair = {};
    QRESULT result = fonts_.GetAt(index, &pair);
    if (result != kOk) return result;
    *font = reinterpret_cast<DPDFFont*>(pair.second);
    return kOk;
  }
  QRESULT result = LoadFont(name, font);
  // Only lack of memory is passed on as an error. Since a failed font is not put in the list, its
  // next use tries to load it again, and the flag keeps the alert from repeating.
  if (result == kOk || result == generalErrMemoryError) return result;
  // A font that cannot be loaded at all (not in the resources, not a dictionary, an object
  // that cannot be read): its alert once, and the page goes on without it.
  SendAlert(kAlertFont, &alert_shown_[1]);
  *font = nullptr;
  return kOk;
}

// Uses the name object the font already has and makes one only when there is none. The font holds
// it from then on, even if reading the name fails.
QRESULT DPDFPageResources::SetFontName(DDictionary* dictionary, DPDFFont* font) {
  if (dictionary == nullptr || font == nullptr) return generalErrNULLPointer;
  if (font->name == nullptr) {
    font->name = new (std::nothrow) VString();
    if (font->name == nullptr) return generalErrMemoryError;
  }
  return DPDFFont::ReadFontName(dictionary, font->name);
}

// Begins at the page's /Parent, since LoadFont has already tried the page's resources. kOk with an
// empty entry means that no ancestor has the font.
QRESULT DPDFPageResources::FindAncestorFont(const char* name, ObjectRef* entry) {
  DDictionary* page = page_ != nullptr ? page_->GetPageDictionary() : nullptr;
  if (page == nullptr) return kOk;
  ObjectRef node;
  QRESULT result = page->Lookup("/Parent", node.Out(), page->GetDecryptFlag());
  // The climb ends on an error, on a hit, at a node that is no dictionary, or at the depth limit,
  // which stops /Parent links that form a circle.
  for (int32_t depth = 0; result == kOk && depth < DPDFPage::kMaxTreeDepth && !*entry &&
                          IsDictionaryKind(node.Type());
       ++depth) {
    auto* dictionary = static_cast<DDictionary*>(node.Get());
    ObjectRef resources;
    ObjectRef fonts;
    result = dictionary->Lookup("/Resources", resources.Out(), dictionary->GetDecryptFlag());
    if (result == kOk && IsDictionaryKind(resources.Type())) {
      auto* held = static_cast<DDictionary*>(resources.Get());
      result = held->Lookup("/Font", fonts.Out(), held->GetDecryptFlag());
    }
    if (result == kOk && IsDictionaryKind(fonts.Type())) {
      auto* held = static_cast<DDictionary*>(fonts.Get());
      // A node whose /Font lacks the name does not end the search. This goes further than the
      // inherited /Resources lookup, which takes the nearest dictionary whole and so hides fonts
      // defined higher up.
      result = held->Lookup(name, entry->Out(), held->GetDecryptFlag());
    }
    ObjectRef parent;
    // After a hit the parent stays empty, so the node becomes empty too and the loop ends.
    if (result == kOk && !*entry) {
      result = dictionary->Lookup("/Parent", parent.Out(), dictionary->GetDecryptFlag());
    }
    *node.Out() = parent.Detach();
  }
  return result;
}

// Finds the font's dictionary, loads the font, names it and stores it in the sorted list. The list
// owns the result; the caller gets a borrowed pointer. An error means that nothing was stored.
QRESULT DPDFPageResources::LoadFont(const char* name, DPDFFont** font_out) {
  if (name == nullptr || font_out == nullptr) return generalErrInvalidParameter;
  *font_out = nullptr;
  QRESULT result = GetResourceDictionary("/Font", &font_dictionary_);
  ObjectRef entry;
  if (result == kOk) {
    result = font_dictionary_->Lookup(name, entry.Out(), font_dictionary_->GetDecryptFlag());
  } else if (result == pdfErrSyntax) {
    result = kOk;  // no /Font of the page's own
  }
  // A page with no resources, neither its own nor inherited, leaves here with
  // generalErrNULLPointer.
  if (result != kOk) return result;
  // A page whose own resources lack the font may rely on an ancestor's.
  if (!entry && (result = FindAncestorFont(name, &entry)) != kOk) return result;
  // A name found nowhere leaves the entry empty and fails this test as well, which FindFont turns
  // into an alert.
  if (!IsDictionaryKind(entry.Type())) return pdfErrSyntax;
  auto* dictionary = static_cast<DDictionary*>(entry.Get());
  // The list needs its own copy of the name, because the operand it came from is released when the
  // operand stack is cleared.
  char* copy = strdup(name);
  auto* font = new (std::nothrow) DPDFFont();
  if (copy == nullptr || font == nullptr) {
    std::free(copy);
    delete font;
    return generalErrMemoryError;
  }
  result = font->Load(dictionary, cmaps_);
  // This result does not reject the font: it raises its own alert, and the font is stored like one
  // that loaded without trouble.
  if (result == pdfErrFontAlert2) {
    SendAlert(kAlertFontMissing, &alert_shown_[2]);
  } else if (result == generalErrMemoryError) {
    std::free(copy);
    font->Release();
    return result;
  } else if (result != kOk) {
    // A font whose own data is damaged (a broken CMap, a bad width table) is a font problem
    // like any other: it is used as far as it loaded, and the page goes on.
    SendAlert(kAlertFont, &alert_shown_[1]);
  }
  if ((result = SetFontName(dictionary, font)) == kOk) {
    // The insertion point keeps the list in name order, which the binary search needs. Once
    // InsertAt succeeds, the list owns both the copied name and the font's first reference.
    uint32_t at = fonts_.FindSortedIndex<const char*>(copy, ComparePairNames);
    result = fonts_.InsertAt(at, DPair{reinterpret_cast<uintptr_t>(copy),
                                       reinterpret_cast<uintptr_t>(font)});
  }
  // Reached when naming or inserting failed; the list holds neither pointer then, so both are
  // given back here.
  if (result != kOk) {
    std::free(copy);
    font->Release();
    return result;
  }
  // A Type 3 font is stored and returned all the same, only with an alert. That alert has a flag
  // of its own, so it can still appear after one for a damaged font. A failing lookup is ignored,
  // as the font is already in the list.
  ObjectRef subtype;
  if (dictionary->Lookup("/Subtype", subtype.Out(), dictionary->GetDecryptFlag()) == kOk &&
      NameIs(subtype.Get(), "/Type3")) {
    SendAlert(kAlertFont, &alert_shown_[0]);
  }
  *font_out = font;
  return kOk;
}

// There are three outcomes: an error, kOk with a null image when the object is to be skipped, and
// kOk with an image whose one reference belongs to the caller.
QRESULT DPDFPageResources::FindImage(DGrowArray* stack, IPDFImageStream** image) {
  if (stack == nullptr || image == nullptr) return generalErrInvalidParameter;
  *image = nullptr;
  QRESULT result = GetResourceDictionary("/XObject", &xobject_dictionary_);
  if (result != kOk) return result;
  if (stack->Count() < 1) return generalErrInvalidParameter;
  IObject* operand = StackItem(stack, 0);
  if (operand == nullptr) return pdfErrSyntax;
  if (operand->GetType() != kTypeName) return pdfErrSyntax;
  const char* name = NameText(operand);
  if (name == nullptr || *name == 0) return pdfErrSyntax;
  ObjectRef value;
  if ((result = xobject_dictionary_->Lookup(name, value.Out(),
                                            xobject_dictionary_->GetDecryptFlag())) != kOk) {
    return result;
  }
  // A name that the resources lack is an error, whereas an entry of another type than a stream is
  // skipped without one.
  if (!value) return pdfErrSyntax;
  if (value.Type() != kTypeStream) return kOk;
  PDFImageInfo info = {};
  IQrnStream* data = nullptr;
  uint8_t usable = 0;
  result = ReadImageXObject(static_cast<DStream*>(value.Get()), &info, &data, &usable);
  if (result == pdfErrNoDecoder) {
    // A filter without a decoder: no image, and the page goes on.
    result = kOk;
    usable = 0;
  }
  // The reader may have filled the decode array or palette before it gave up, so they are freed on
  // both paths. No sample stream is left over, because it is handed out only together with usable.
  if (result != kOk || !usable) {
    FreeImageTables(&info);
    return result;
  }
  auto* made = new (std::nothrow) DPDFImageStream();
  if (made == nullptr) {
    FreeImageTables(&info);
    return generalErrMemoryError;
  }
  // On success the image owns the decode array and the palette, so info must not be freed after
  // this.
  if ((result = made->SetImage(&info, data)) != kOk) {
    FreeImageTables(&info);
    made->Release();
    return result;
  }
  // The samples are read from the document's file, which the image may outlive.
  made->HoldFile(static_cast<DStream*>(value.Get())->GetFile());
  *image = made;
  return kOk;
}

// Fills info step by step and sets usable only at the very end. kOk with usable 0 means an object
// that is not shown, an error one that is malformed or unreadable. The caller must pass a zeroed
// info, since existing tables are deleted on replacement, and must free its tables whenever the
// image is not used.
QRESULT DPDFPageResources::ReadImageXObject(DStream* stream, PDFImageInfo* info,
                                            IQrnStream** data, uint8_t* usable) {
  if (stream == nullptr || info == nullptr || data == nullptr || usable == nullptr) {
    return generalErrInvalidParameter;
  }
  *usable = 0;
  *data = nullptr;
  uint8_t decrypt = stream->GetDecryptFlag();
  ObjectRef type;
  QRESULT result = stream->Lookup("/Type", type.Out(), decrypt);
  if (result != kOk) return result;
  // /Type may be left out, but one that names something else, or is not a name, rules the object
  // out.
  if (type) {
    const char* text = NameText(type.Get());
    if (text == nullptr || NarrowCompareN(text, "/XObject", 9, 0) != 0) return kOk;
  }
  ObjectRef subtype;
  if ((result = stream->Lookup("/Subtype", subtype.Out(), decrypt)) != kOk) return result;
  // Forms are not drawn: the first one raises an alert, and each is skipped.
  if (NameIs(subtype.Get(), "/Form")) {
    SendAlert(kAlertForm, &alert_shown_[3]);
    return kOk;
  }
  if (!NameIs(subtype.Get(), "/Image")) return kOk;
  ObjectRef mask;
  if ((result = stream->Lookup("/ImageMask", mask.Out(), decrypt)) != kOk) return result;
  info->image_mask =
      mask.Type() == kTypeBoolean && static_cast<DBoolean*>(mask.Get())->GetValue() ? 1 : 0;
  ObjectRef interpolate;
  if ((result = stream->Lookup("/Interpolate", interpolate.Out(), decrypt)) != kOk) return result;
  info->interpolate = interpolate.Type() == kTypeBoolean &&
                      static_cast<DBoolean*>(interpolate.Get())->GetValue() ? 1 : 0;
  const char* sizes[2] = {"/Width", "/Height"};
  uint32_t* targets[2] = {&info->width, &info->height};
  // Both sizes are required and must be numbers. A negative one becomes 0, as the fields are
  // unsigned and -1 would otherwise turn into 4294967295.
  for (int i = 0; i < 2; ++i) {
    ObjectRef value;
    if ((result = stream->Lookup(sizes[i], value.Out(), decrypt)) != kOk) return result;
    if (!value) return pdfErrSyntax;
    if (value.Type() != kTypeNumber) return pdfErrSyntax;
    int32_t v = 0;
    static_cast<DNumber*>(value.Get())->GetInt(&v);
    *targets[i] = v < 0 ? 0 : static_cast<uint32_t>(v);
  }
  ObjectRef bits;
  if ((result = stream->Lookup("/BitsPerComponent", bits.Out(), decrypt)) != kOk) return result;
  // An explicit depth must be a number. Without one, a stencil mask gets the single bit it must
  // have.
  if (bits) {
    if (bits.Type() != kTypeNumber) return pdfErrSyntax;
    int32_t v = 0;
    static_cast<DNumber*>(bits.Get())->GetInt(&v);
    info->bits_per_component = v < 0 ? 0 : static_cast<uint32_t>(v);
  } else if (info->image_mask) {
    info->bits_per_component = 1;
  } else {
    // JPX data may leave the depth to its own header; such an image is not shown.
    return kOk;
  }
  // A stencil mask has one bit per sample, so one with another depth is skipped.
  if (info->image_mask && info->bits_per_component != 1) return kOk;
  ObjectRef space;
  if ((result = stream->Lookup("/ColorSpace", space.Out(), decrypt)) != kOk) return result;
  uint32_t code = kColourNone;
  // Only the full device names count here. Any other name leaves the code at kColourNone, and the
  // image is skipped further down.
  if (space.Type() == kTypeName) {
    code = DeviceCode(NameText(space.Get()), false);
  } else if (space.Type() == kTypeArray) {
    auto* array = static_cast<DArray*>(space.Get());
    ObjectRef family;
    if (array->GetCount() > 0 && (result = array->GetItem(0, family.Out())) != kOk) return result;
    if (NameIs(family.Get(), "/ICCBased")) {
      if ((result = ReadICCComponents(array, &code)) != kOk) return result;
    } else if (NameIs(family.Get(), "/CalRGB")) {
      // Calibrated spaces are treated as the device space with the same number of components, and
      // the calibration values are not read.
      code = kColourRGB;
    } else if (NameIs(family.Get(), "/DeviceGray") || NameIs(family.Get(), "/CalGray")) {
      code = kColourGray;
    } else if (NameIs(family.Get(), "/Indexed")) {
      uint32_t base = 0;
      uint32_t high = 0;
      uint8_t* lookup = nullptr;
      // The table returned is owned here. It either moves to info, after which the local pointer
      // is null, or is deleted at the end of the branch when the space cannot be used.
      if ((result = ReadIndexedColourSpace(array, &base, &high, &lookup)) != kOk) return result;
      if (base != kColourNone) {
        info->base_color_space = base;
        if (high > 0 && lookup != nullptr) {
          code = kColourIndexed;
          info->highest_index = high;
          delete[] info->palette;
          info->palette = lookup;
          lookup = nullptr;
        }
      }
      delete[] lookup;
    }
  } else if (!space) {
    // Without /ColorSpace only a stencil mask is usable; JPX data carries its own.
    if (!info->image_mask) return kOk;
    // A stencil mask has one component, so it is described as grey.
    code = kColourGray;
  }
  info->color_space = code;
  // Spaces that were not recognised end here, as do masks that name a space other than grey.
  if (code == kColourNone || (info->image_mask && code != kColourGray)) return kOk;
  // Indexed is no base space and has no component count, so the decode reader gets the base space
  // together with a flag.
  uint32_t decode_code = code == kColourIndexed ? info->base_color_space : code;
  if ((result = GetDecodeArray(stream, &info->decode, decode_code, code == kColourIndexed)) !=
      kOk) {
    return result;
  }
  if (info->decode == nullptr) return kOk;
  IQrnStream* decoded = nullptr;
  // Decoding comes after all the checks, so no sample stream has to be given back when one of them
  // fails.
  if ((result = stream->GetDecodedStream(&decoded)) != kOk) return result;
  if (decoded == nullptr) return kOk;
  *data = decoded;
  *usable = 1;
  return kOk;
}

QRESULT DPDFPageResources::GetDecodeArray(DDictionary* image, float** decode, uint32_t code,
                                          uint8_t indexed) {
  if (image == nullptr || decode == nullptr) return generalErrInvalidParameter;
  ObjectRef array;
  QRESULT result = image->Lookup("/Decode", array.Out(), image->GetDecryptFlag());
  if (result != kOk) return result;
  // An absent /Decode arrives as a null object, which asks the reader for the default values.
  return ReadDecodeArray(array.Get(), decode, code, indexed);
}

// Builds the array of minimum and maximum pairs. A long enough array is copied whole, extra values
// included; a null object or a short array gives 0 and 1 for each component. For RGB six values
// are needed, so an array of four is dropped and 0 1 0 1 0 1 takes its place. Indexed needs just
// one pair.
QRESULT DPDFPageResources::ReadDecodeArray(IObject* object, float** decode, uint32_t code,
                                           uint8_t indexed) {
  if (decode == nullptr) return generalErrInvalidParameter;
  // An array shorter than a pair per component is ignored: the picture code reads the pairs.
  uint32_t needed = 2 * (indexed ? 1 : std::max<uint32_t>(1, Components(code)));
  if (object != nullptr && object->GetType() == kTypeArray &&
      static_cast<uint32_t>(static_cast<DArray*>(object)->GetCount()) < needed) {
    object = nullptr;
    // With an unknown space there is no count to build defaults from, so a short array leaves
    // decode as it was and is no error. A null object with such a space fails further down.
    if (Components(code) == 0) return kOk;
  }
  if (object != nullptr) {
    // Something other than an array is a syntax error; only arrays that are too short are replaced
    // by defaults.
    if (object->GetType() != kTypeArray) return pdfErrSyntax;
    auto* array = static_cast<DArray*>(object);
    int32_t n = array->GetCount();
    // The count is at least 2 here, because shorter arrays were dropped above.
    auto* values = new (std::nothrow) float[n]();
    if (values == nullptr) return generalErrMemoryError;
    for (int32_t i = 0; i < n; ++i) {
      ObjectRef item;
      QRESULT result = array->GetItem(i, item.Out());
      if (result == kOk && !item) result = generalErrNULLPointer;
      if (result == kOk && item.Type() != kTypeNumber) result = pdfErrSyntax;
      if (result != kOk) {
        delete[] values;
        return result;
      }
      static_cast<DNumber*>(item.Get())->GetFloat(&values[i]);
    }
    // The old array goes only when the new one is complete, so a bad entry leaves the earlier
    // values in place.
    delete[] *decode;
    *decode = values;
    return kOk;
  }
  uint32_t components = Components(code);
  if (components == 0) return generalErrInvalidParameter;
  auto* values = new (std::nothrow) float[components * 2];
  if (values == nullptr) return generalErrMemoryError;
  for (uint32_t i = 0; i < components; ++i) {
    values[2 * i] = 0.0f;
    values[2 * i + 1] = 1.0f;
  }
  delete[] *decode;
  *decode = values;
  return kOk;
}

// Takes one key and value of an inline image's dictionary at a time and stores the result in info.
// Unknown keys and keys that are not names are passed over with kOk. The filter and its parameters
// are handed back as objects.
QRESULT DPDFPageResources::SetInlineImageParam(IObject* key, IObject* value, PDFImageInfo* info,
                                               ObjectRef* filter, ObjectRef* decode_parms) {
  if (info == nullptr || filter == nullptr || decode_parms == nullptr) {
    return generalErrInvalidParameter;
  }
  const char* name = NameText(key);
  if (name == nullptr || value == nullptr) return kOk;
  // A value that is not a number leaves the field as it was. A negative one becomes 0, which
  // ValidateImageParams then reports as unusable.
  auto number = [value](uint32_t* target) {
    if (value->GetType() != kTypeNumber) return;
    int32_t v = 0;
    static_cast<DNumber*>(value)->GetInt(&v);
    *target = v < 0 ? 0 : static_cast<uint32_t>(v);
  };
  if (std::strcmp(name, "/W") == 0) {
    number(&info->width);
  } else if (std::strcmp(name, "/H") == 0) {
    number(&info->height);
  } else if (std::strcmp(name, "/BPC") == 0) {
    number(&info->bits_per_component);
  } else if (std::strcmp(name, "/CS") == 0) {
    if (value->GetType() == kTypeName) {
      // Device names and their short forms come first; only other names are looked for in the
      // page's resources.
      uint32_t code = DeviceCode(NameText(value), true);
      if (code != kColourNone) {
        info->color_space = code;
        return kOk;
      }
      IndexedColourSpace* indexed = nullptr;
      // Starts from the present value, because the lookup leaves it alone when the resources do
      // not have the name.
      uint32_t resolved = info->color_space;
      QRESULT result = ResolveColourSpace(NameText(value), &resolved, &indexed);
      if (result != kOk) return result;
      if (indexed != nullptr) {
        info->color_space = kColourIndexed;
        info->base_color_space = indexed->base >= 1 && indexed->base <= 3 ? indexed->base : 0;
        info->highest_index = indexed->high_value;
        delete[] info->palette;
        // The table now belongs to info, and the record that carried it is no longer needed.
        info->palette = indexed->lookup;
        delete indexed;
      } else {
        info->color_space = resolved;
      }
    } else if (value->GetType() == kTypeArray) {
      auto* array = static_cast<DArray*>(value);
      ObjectRef family;
      // An array that is empty or whose first entry cannot be read is passed over, and the colour
      // space stays as it was.
      if (array->GetCount() < 1 || array->GetItem(0, family.Out()) != kOk) return kOk;
      if (!NameIs(family.Get(), "/I") && !NameIs(family.Get(), "/Indexed")) return kOk;
      uint32_t base = 0;
      uint32_t high = 0;
      uint8_t* lookup = nullptr;
      QRESULT result = ReadIndexedColourSpace(array, &base, &high, &lookup);
      if (result != kOk) return result;
      info->base_color_space = base;
      // Only a known base, at least two entries and a table make the space Indexed. The table then
      // moves to info; otherwise it is deleted below.
      if (base != kColourNone && high >= 1 && lookup != nullptr) {
        info->color_space = kColourIndexed;
        info->highest_index = high;
        delete[] info->palette;
        info->palette = lookup;
        lookup = nullptr;
      }
      delete[] lookup;
    }
  } else if (std::strcmp(name, "/D") == 0) {
    bool indexed = info->color_space == kColourIndexed;
    // As with XObject images, an Indexed space is passed on as its base plus a flag.
    uint32_t code = indexed ? info->base_color_space : info->color_space;
    return ReadDecodeArray(value, &info->decode, code, indexed);
  } else if (std::strcmp(name, "/F") == 0 || std::strcmp(name, "/DP") == 0) {
    ObjectRef* target = name[1] == 'F' ? filter : decode_parms;
    // The holder releases its object at the end, so it needs a reference besides the caller's.
    value->AddRef();
    *target->Out() = value;
  } else if (std::strcmp(name, "/IM") == 0) {
    if (value->GetType() == kTypeBoolean && static_cast<DBoolean*>(value)->GetValue()) {
      info->image_mask = 1;
    }
  } else if (std::strcmp(name, "/I") == 0 || std::strcmp(name, "/Interpolate") == 0) {
    info->interpolate = value->GetType() == kTypeBoolean && static_cast<DBoolean*>(value)->GetValue() ? 1 : 0;
  }
  return kOk;
}

// Meant to run once all keys have been stored, as it fills in what they left open. A zero width,
// height or depth gives kOk with usable 0. A missing colour space becomes grey, and a missing
// decode array gets the defaults, which is 0 and 1 for grey.
QRESULT DPDFPageResources::ValidateImageParams(PDFImageInfo* info, uint8_t* usable) {
  if (info == nullptr || usable == nullptr) return generalErrInvalidParameter;
  *usable = info->width > 0 && info->height > 0 && info->bits_per_component > 0;
  if (info->color_space == kColourNone) info->color_space = kColourGray;
  if (*usable && info->decode == nullptr) {
    uint32_t code =
        info->color_space == kColourIndexed ? info->base_color_space : info->color_space;
    QRESULT result = ReadDecodeArray(nullptr, &info->decode, code);
    // This happens for lack of memory, or for an Indexed image whose base is unknown and so gives
    // no component count.
    if (result != kOk) {
      *usable = 0;
      return result;
    }
  }
  return kOk;
}

// The pointers are set to null, so a second call does nothing. Call it only while info still owns
// the tables, not after an image has taken them over.
void DPDFPageResources::FreeImageTables(PDFImageInfo* info) {
  if (info == nullptr) return;
  delete[] info->decode;
  info->decode = nullptr;
  delete[] info->palette;
  info->palette = nullptr;
}

// Reads the space named by the lowest operand. kOk with kColourNone means a space that is not
// supported. If indexed comes back set, the caller owns the record and its table.
QRESULT DPDFPageResources::ReadColourSpaceOperand(DGrowArray* stack, uint32_t* code,
                                                  IndexedColourSpace** indexed) {
  if (stack == nullptr || code == nullptr || indexed == nullptr) return generalErrInvalidParameter;
  *code = kColourNone;
  *indexed = nullptr;
  if (stack->Count() < 1) return generalErrInvalidParameter;
  IObject* operand = StackItem(stack, 0);
  if (operand == nullptr) return generalErrNULLPointer;
  const char* name = NameText(operand);
  if (name == nullptr) return kOk;
  *code = DeviceCode(name, false);
  // A device name is settled here and works even on a page without resources.
  if (*code != kColourNone) return kOk;
  return ResolveColourSpace(name, code, indexed);
}

// Looks a name up in the page's /ColorSpace resources. Where nothing usable is found, code mostly
// keeps the value the caller put in, so that value should be a sensible fallback. An Indexed space
// comes back as a new record, which the caller has to delete along with its table.
QRESULT DPDFPageResources::ResolveColourSpace(const char* name, uint32_t* code,
                                              IndexedColourSpace** indexed) {
  if (name == nullptr || code == nullptr || indexed == nullptr) return generalErrInvalidParameter;
  *indexed = nullptr;
  DDictionary* resources = page_ != nullptr ? page_->GetResources() : nullptr;
  if (resources == nullptr) return generalErrNULLPointer;
  ObjectRef spaces;
  QRESULT result = resources->Lookup("/ColorSpace", spaces.Out(), resources->GetDecryptFlag());
  // Resources without a /ColorSpace dictionary are no error, and code stays unchanged.
  if (result != kOk || !IsDictionaryKind(spaces.Type())) return result;
  auto* dictionary = static_cast<DDictionary*>(spaces.Get());
  ObjectRef value;
  if ((result = dictionary->Lookup(name, value.Out(), dictionary->GetDecryptFlag())) != kOk) {
    return result;
  }
  // A device space under a name of the page's own (/CS0 /DeviceRGB, or [/DeviceRGB]).
  if (value.Type() == kTypeName) {
    uint32_t device = DeviceCode(NameText(value.Get()), false);
    if (device != kColourNone) *code = device;
    return kOk;
  }
  if (value.Type() != kTypeArray) return kOk;
  auto* array = static_cast<DArray*>(value.Get());
  ObjectRef family;
  if (array->GetCount() < 1) return kOk;
  if ((result = array->GetItem(0, family.Out())) != kOk) return result;
  // Each family is known by the name in the array's first entry, so anything else there is passed
  // over.
  if (family.Type() != kTypeName) return kOk;
  uint32_t device = DeviceCode(NameText(family.Get()), false);
  if (device != kColourNone) {
    *code = device;
    return kOk;
  }
  if (NameIs(family.Get(), "/ICCBased")) return ReadICCComponents(array, code);
  if (NameIs(family.Get(), "/CalRGB")) {
    *code = kColourRGB;
  } else if (NameIs(family.Get(), "/CalGray")) {
    *code = kColourGray;
  } else if (NameIs(family.Get(), "/Indexed")) {
    uint32_t base = 0;
    uint32_t high = 0;
    uint8_t* lookup = nullptr;
    if ((result = ReadIndexedColourSpace(array, &base, &high, &lookup)) != kOk) return result;
    // With an unknown base or a highest index of 0 the space is not reported, and the table, if
    // there is one, is deleted.
    if (base != kColourNone && high > 0 && lookup != nullptr) {
      auto* record = new (std::nothrow) IndexedColourSpace{base, high, lookup};
      // The table has no other owner yet, so it must go when the record cannot be made.
      if (record == nullptr) {
        delete[] lookup;
        return generalErrMemoryError;
      }
      *indexed = record;
      *code = kColourIndexed;
    } else {
      delete[] lookup;
    }
  }
  return kOk;
}

// Goes by the stream's /N alone and does not read the profile's data: 1 gives grey, 3 RGB, 4 CMYK,
// and a number such as 2 gives kColourNone. When the stream or its /N is absent, code keeps the
// caller's value.
QRESULT DPDFPageResources::ReadICCComponents(DArray* array, uint32_t* code) {
  if (array == nullptr || code == nullptr) return generalErrInvalidParameter;
  if (array->GetCount() < 2) return kOk;
  ObjectRef profile;
  QRESULT result = array->GetItem(1, profile.Out());
  if (result != kOk || profile.Type() != kTypeStream) return result;
  auto* stream = static_cast<DStream*>(profile.Get());
  ObjectRef n;
  if ((result = stream->Lookup("/N", n.Out(), stream->GetDecryptFlag())) != kOk) return result;
  if (n.Type() != kTypeNumber) return kOk;
  int32_t components = 0;
  static_cast<DNumber*>(n.Get())->GetInt(&components);
  *code = components == 1 ? kColourGray : components == 3 ? kColourRGB
          : components == 4 ? kColourCMYK : kColourNone;
  return kOk;
}

// Reads an array of family name, base space, highest index and table. The results start out empty;
// on success lookup is a new[] table that the caller must delete, or null. A null lookup with kOk
// means an unsupported base or a highest index of 0, so callers must test for it.
QRESULT DPDFPageResources::ReadIndexedColourSpace(DArray* array, uint32_t* base,
                                                  uint32_t* high_value, uint8_t** lookup) {
  if (array == nullptr || base == nullptr || high_value == nullptr || lookup == nullptr) {
    return generalErrInvalidParameter;
  }
  *base = kColourNone;
  *high_value = 0;
  *lookup = nullptr;
  if (array->GetCount() < 2) return generalErrNULLPointer;
  ObjectRef item;
  QRESULT result = array->GetItem(1, item.Out());
  if (result != kOk) return result;
  if (!item) return generalErrNULLPointer;
  if (item.Type() == kTypeName) {
    const char* name = NameText(item.Get());
    if (name == nullptr || name[0] == 0) return generalErrNULLPointer;
    *base = DeviceCode(name, true);
    // An unsupported base is no error, so the image can be skipped and the page goes on.
    if (*base == kColourNone) return kOk;
  } else if (item.Type() == kTypeArray) {
    auto* family_array = static_cast<DArray*>(item.Get());
    ObjectRef family;
    if (family_array->GetCount() > 0 &&
        (result = family_array->GetItem(0, family.Out())) != kOk) {
      return result;
    }
    if (NameIs(family.Get(), "/ICCBased")) {
      if ((result = ReadICCComponents(family_array, base)) != kOk) return result;
    } else if (NameIs(family.Get(), "/CalRGB")) {
      *base = kColourRGB;
    } else if (NameIs(family.Get(), "/CalGray")) {
      *base = kColourGray;
    }
    // Covers a base array of another family as well as an ICC profile without a usable component
    // count.
    if (*base == kColourNone) return kOk;
  } else {
    return pdfErrSyntax;
  }
  if (array->GetCount() < 3) return generalErrNULLPointer;
  ObjectRef high;
  if ((result = array->GetItem(2, high.Out())) != kOk) return result;
  if (!high) return generalErrNULLPointer;
  if (high.Type() != kTypeNumber) return pdfErrSyntax;
  int32_t h = 0;
  static_cast<DNumber*>(high.Get())->GetInt(&h);
  // The palette has at most 256 entries.
  if (h > 255) h = 255;
  *high_value = h < 0 ? 0 : static_cast<uint32_t>(h);
  // A single colour is handled as no palette at all: no table is made, and callers do not treat
  // the space as Indexed.
  if (*high_value == 0) return kOk;
  // One byte per component and entry: RGB with highest index 15 needs 3 * 16 = 48 bytes. The
  // largest case is CMYK with 256 entries, 1024 bytes.
  uint32_t length = Components(*base) * (*high_value + 1);
  // The table starts out zeroed, so entries that a short stream does not reach are defined.
  auto* table = new (std::nothrow) uint8_t[length]();
  if (table == nullptr) return generalErrMemoryError;
  ObjectRef source;
  // From here on errors are kept in result instead of returned, so that the table is freed in one
  // place below.
  result = array->GetCount() < 4 ? QRESULT{generalErrNULLPointer} : array->GetItem(3, source.Out());
  if (result == kOk && !source) result = generalErrNULLPointer;
  if (result == kOk) {
    if (source.Type() == kTypeStream) {
      auto* stream = static_cast<DStream*>(source.Get());
      uint32_t got = 0;
      QRESULT read = stream->ReadAt(0, length, table, &got);
      // The end of the data ends the table; what is missing stays 0.
      if (read != kOk && got == 0) result = kOk;
    } else if (source->IsString()) {
      // The two string kinds are separate classes, so bytes and length are each fetched through
      // the matching cast.
      const uint8_t* bytes = source.Type() == kTypeLiteralString
                                 ? static_cast<DLiteralString*>(source.Get())->GetBytes()
                                 : static_cast<DHexadecimalString*>(source.Get())->GetBytes();
      uint32_t size = source.Type() == kTypeLiteralString
                          ? static_cast<DLiteralString*>(source.Get())->GetLength()
                          : static_cast<DHexadecimalString*>(source.Get())->GetLength();
      // Unlike a stream, a string must fill the table: 47 bytes for a table of 48 is an error,
      // while extra bytes are ignored.
      if (size < length) {
        result = generalErrUnknownError;
      } else {
        std::memcpy(table, bytes, length);
      }
    } else {
      result = pdfErrSyntax;
    }
  }
  // lookup is still null at this point, though base and high_value may already be set, so callers
  // should go by the result.
  if (result != kOk) {
    delete[] table;
    return result;
  }
  *lookup = table;
  return kOk;
}

}  // namespace pdf
