// DPDFFontEncoding: reading /Encoding, /Differences and /ToUnicode, width tables re-keyed by
// Unicode, and decoding string bytes in each mode.
#include "pdf/reader/DPDFFontEncoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFCMap.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/IPDFCMapFactory.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/PDFGlyphNames.h"
#include "pdf/reader/SymbolFontGlyphs.h"
#include "pdf/reader/PDFWidthRange.h"

namespace pdf {

namespace {

// Turns the string bytes of a PDF font into UTF-16 text and re-keys the font's width tables by
// Unicode. Load comes first: it settles the subtype, text kind and decode mode and fills the CMaps
// or the difference runs that the other methods read. Decode then picks one path from that state
// and, on success, hands the text to a one-time scan for the script. MapCode is the lookup from
// code to character that ReadWidths shares with the code-by-code decoding. Apart from the plain
// conversion, the decoders build their output in the shared buffer work_, so each call overwrites
// the last one's units.
const char* NameText(const ObjectRef& object) {
  return object.Type() == kTypeName ? static_cast<DName*>(object.Get())->GetText() : nullptr;
}

bool IsDictionaryKind(int32_t type) { return type == kTypeDictionary || type == kTypeStream; }

// The letters of the Latin ligatures that text spells out, whichever way a font encodes them
// (U+FB00 and U+FB03 to U+FB06: the device fonts have no glyphs for them, while they have fi
// and fl); null for other characters.
const char* LigatureLetters(uint32_t value) {
  switch (value) {
    case 0xFB00: return "ff";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05: return "ft";
    case 0xFB06: return "st";
    default: return nullptr;
  }
}

// At most three units for one code: a ligature spelt out.
constexpr uint32_t kUnitsPerCode = 3;

// Puts the character, or a ligature's letters, at out[*used].
void PutCharacter(uint32_t value, WCHAR* out, uint32_t* used) {
  if (const char* letters = LigatureLetters(value)) {
    // Advances *used once for each letter, so the caller must have room for kUnitsPerCode units:
    // U+FB03 at *used = 5 writes f, f, i at 5 to 7 and leaves *used at 8.
    for (const char* l = letters; *l != 0; ++l) out[(*used)++] = static_cast<WCHAR>(*l);
  } else {
    out[(*used)++] = static_cast<WCHAR>(value);
  }
}

// The Unicode fi and fl of the Mac OS Roman bytes, which Windows-1252 (the code page's way to
// Unicode) lacks; 0 for other bytes.
uint32_t MacRomanLigature(uint8_t byte) { return byte == 0xDE ? 0xFB01 : byte == 0xDF ? 0xFB02 : 0; }

// The first descendant font of a Type 0 font.
QRESULT FirstDescendant(DDictionary* font, ObjectRef* descendant) {
  ObjectRef descendants;
  QRESULT result = font->Lookup("/DescendantFonts", descendants.Out(), font->GetDecryptFlag());
  if (result != kOk) return result;
  if (descendants.Type() != kTypeArray) return generalErrNULLPointer;
  auto* array = static_cast<DArray*>(descendants.Get());
  // An empty array is refused before item 0 is asked for. Every malformed shape here ends in the
  // same generalErrNULLPointer.
  if (array->GetCount() < 1) return generalErrNULLPointer;
  if ((result = array->GetItem(0, descendant->Out())) != kOk) return result;
  // ReadWidths casts the descendant to DDictionary without a test of its own and relies on this
  // one.
  if (!IsDictionaryKind(descendant->Type())) return generalErrNULLPointer;
  return kOk;
}

}  // namespace

DPDFFontEncoding::DPDFFontEncoding() = default;

// Gives back the reference held on each CMap. The two buffers come from calloc, malloc or realloc
// and so go to free, not delete. built_in_ only points at a shared table and is not freed.
DPDFFontEncoding::~DPDFFontEncoding() {
  if (to_unicode_ != nullptr) to_unicode_->Release();
  if (encoding_cmap_ != nullptr) encoding_cmap_->Release();
  if (cid_to_unicode_ != nullptr) cid_to_unicode_->Release();
  std::free(differences_);
  std::free(work_);
}

// The count starts at 1 for the creator. The call that brings it to 0 deletes the object, so the
// caller must not use its pointer after a return of 0.
int32_t DPDFFontEncoding::Release() {
  int32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

// Finds the second half of the CMap route, from CID to Unicode, by the encoding CMap's collection:
// a collection named X asks the factory for X-UCS2. Without an encoding CMap there is no name to
// build, and cid_to_unicode_ stays null, for which DecodeCMaps gives empty text.
QRESULT DPDFFontEncoding::LoadCIDToUnicode(IPDFCMapFactory* factory) {
  if (encoding_cmap_ == nullptr) return kOk;
  VString name;
  QRESULT result = encoding_cmap_->GetCollectionName(&name);
  if (result == kOk) result = name.AppendNarrow("-UCS2", kVStringWindows1252);
  if (result != kOk) return result;
  return factory->GetPredefinedCMap(name, &cid_to_unicode_);
}

// Reads the font in an order that matters: the subtype decides how /Encoding is understood, the
// text kind must stand before /Differences is built, and /ToUnicode comes last because it
// overrides the decode mode chosen before it.
QRESULT DPDFFontEncoding::Load(DDictionary* font, IPDFCMapFactory* factory) {
  if (font == nullptr) return generalErrNULLPointer;
  uint8_t decrypt = font->GetDecryptFlag();
  ObjectRef subtype;
  QRESULT result = font->Lookup("/Subtype", subtype.Out(), decrypt);
  if (result != kOk) return result;
  const char* subtype_name = NameText(subtype);
  subtype_ = kSubtypeOther;
  if (subtype_name != nullptr) {
    if (std::strcmp(subtype_name, "/Type0") == 0) subtype_ = kType0;
    if (std::strcmp(subtype_name, "/Type1") == 0) subtype_ = kType1;
    if (std::strcmp(subtype_name, "/TrueType") == 0) subtype_ = kTrueType;
    if (std::strcmp(subtype_name, "/Type3") == 0) subtype_ = kType3;
  }
  text_kind_ = kVStringWindows1252;
  ObjectRef encoding;
  if ((result = font->Lookup("/Encoding", encoding.Out(), decrypt)) != kOk) return result;
  built_in_ = nullptr;
  // Only a Type 1 or TrueType font whose /Encoding is not a name can fall back on a built-in
  // table. A /Symbol font with /Encoding /WinAnsiEncoding, for instance, leaves built_in_ null and
  // is decoded as plain Windows-1252.
  if ((subtype_ == kType1 || subtype_ == kTrueType) && encoding.Type() != kTypeName) {
    ObjectRef base_font;
    if ((result = font->Lookup("/BaseFont", base_font.Out(), decrypt)) != kOk) return result;
    if (const char* name = NameText(base_font)) {
      if (std::strcmp(name, "/Symbol") == 0) built_in_ = kSymbolEncoding;
      if (std::strcmp(name, "/ZapfDingbats") == 0) built_in_ = kZapfDingbatsEncoding;
    }
  }
  // A predefined CMap that the factory does not have ends the font's load, but a /ToUnicode
  // CMap still gives the font its text.
  QRESULT deferred = kOk;
  if (const char* name = NameText(encoding)) {
    if (subtype_ == kType0) {
      text_kind_ = kVStringUtf16BE;
      // The two identity names leave the mode plain, so the UTF-16BE text kind alone sends the
      // bytes to DecodeUtf16. Any other name on a Type 0 font needs both CMaps and therefore the
      // factory.
      if (std::strcmp(name, "/Identity-H") != 0 && std::strcmp(name, "/Identity-V") != 0) {
        decode_mode_ = kModeCMaps;
        if (factory == nullptr) return generalErrNULLPointer;
        // Names keep their leading slash in this code, while the factory is asked without it,
        // hence name + 1.
        VString cmap_name;
        if ((result = cmap_name.SetNarrow(name + 1, kVStringNotSet, kVStringWindows1252)) != kOk) {
          return result;
        }
        result = factory->GetPredefinedCMap(cmap_name, &encoding_cmap_);
        if (result == kOk) result = LoadCIDToUnicode(factory);
        if (result == pdfErrFontAlert2) {
          deferred = result;
        } else if (result != kOk) {
          return result;
        }
        // These names fix script_ at load, and ScanScript then leaves it alone. Under other CMaps
        // it stays at its initial 1 until the first decoded text is scanned.
        if (std::strcmp(name, "/GBpc-EUC-H") == 0 || std::strcmp(name, "/GBK-EUC-H") == 0 ||
            std::strcmp(name, "/GBK2K-H") == 0 || std::strcmp(name, "/GB-EUC-H") == 0) {
          script_ = 2;
        } else if (std::strcmp(name, "/ETen-B5-H") == 0) {
          script_ = 3;
        }
      }
    } else if (std::strcmp(name, "/MacRomanEncoding") == 0) {
      text_kind_ = kVStringMacRoman;
    }
  } else if (encoding.Type() == kTypeDictionary) {
    auto* dictionary = static_cast<DDictionary*>(encoding.Get());
    ObjectRef base;
    if ((result = dictionary->Lookup("/BaseEncoding", base.Out(), decrypt)) != kOk) return result;
    const char* base_name = NameText(base);
    // Must be settled before BuildDifferences runs, which chooses the Mac or the Windows value of
    // each glyph by text_kind_.
    if (base_name != nullptr && std::strcmp(base_name, "/MacRomanEncoding") == 0) {
      text_kind_ = kVStringMacRoman;
    }
    // Any named base encoding rules out the Symbol or ZapfDingbats table chosen above. A
    // dictionary with /Differences alone keeps that table as the fallback for codes it does not
    // list.
    if (base_name != nullptr) built_in_ = nullptr;
    ObjectRef differences;
    if ((result = dictionary->Lookup("/Differences", differences.Out(), decrypt)) != kOk) {
      return result;
    }
    if (differences.Type() == kTypeArray && (result = BuildDifferences(differences.Get())) != kOk) {
      return result;
    }
  } else if (encoding.Type() == kTypeStream) {
    decode_mode_ = kModeCMaps;
    if (factory == nullptr) return generalErrNULLPointer;
    result = factory->ParseCMapStream(static_cast<DStream*>(encoding.Get()), &encoding_cmap_);
    if (result == kOk) result = LoadCIDToUnicode(factory);
    // The missing CMap is held back as in the named case, and generalErrItemNotFound lets the load
    // go on as well; other failures end it here.
    if (result == pdfErrFontAlert2) {
      deferred = result;
    } else if (result != kOk && result != generalErrItemNotFound) {
      return result;
    }
  }
  ObjectRef to_unicode;
  if ((result = font->Lookup("/ToUnicode", to_unicode.Out(), decrypt)) != kOk) return result;
  if (to_unicode.Type() == kTypeStream) {
    if (factory == nullptr) return generalErrNULLPointer;
    result = factory->ParseCMapStream(static_cast<DStream*>(to_unicode.Get()), &to_unicode_);
    if (result != kOk) return result;
    // Replaces the CMap mode set above, so a font with both an encoding CMap and /ToUnicode is
    // decoded through /ToUnicode alone.
    decode_mode_ = kModeToUnicode;
  }
  // The first buffer holds 1032 bytes, that is 516 UTF-16 units; EnsureWork enlarges it for longer
  // strings.
  if (work_ == nullptr) {
    work_ = static_cast<uint8_t*>(std::malloc(kWorkBufferSize));
    if (work_ == nullptr) return generalErrMemoryError;
    work_size_ = kWorkBufferSize;
  }
  // Returned only now, so that to_unicode_ and work_ are already in place when the caller sees the
  // alert.
  return deferred;
}

// Packs the /Differences array into one block in two passes: the first adds up the size, the
// second writes the runs. [65 /A /B 97 /a] needs 12+4+4+12+4 = 36 bytes: the header {65, 2, 12} at
// 0 with values at 12 and 16, then {97, 1, 32} at 20 with its value at 32.
QRESULT DPDFFontEncoding::BuildDifferences(IObject* object) {
  auto* array = static_cast<DArray*>(object);
  int32_t count = array->GetCount();
  // Summed in 64 bits so that a huge array is refused by the UINT32_MAX test instead of wrapping
  // to a small allocation.
  uint64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    ObjectRef item;
    QRESULT result = array->GetItem(i, item.Out());
    if (result != kOk) return result;
    if (!item) return generalErrMemoryError;
    if (item.Type() == kTypeNumber) total += 12;
    if (item.Type() == kTypeName) total += 4;
  }
  if (total == 0) return kOk;
  if (total > UINT32_MAX) return generalErrMemoryError;
  auto* table = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(total)));
  if (table == nullptr) return generalErrMemoryError;
  // The old table goes only once the new one is allocated, so a failed allocation leaves the
  // previous differences usable.
  std::free(differences_);
  differences_ = table;
  differences_size_ = static_cast<uint32_t>(total);
  // Runs: {first code, code count, offset of the first value} followed by the values.  The
  // third header word holds the values' place within the table rather than a pointer, so
  // equal tables compare equal byte for byte.
  uint32_t* header = nullptr;
  uint32_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    ObjectRef item;
    QRESULT result = array->GetItem(i, item.Out());
    if (result != kOk) return result;
    if (!item) return generalErrMemoryError;
    if (item.Type() == kTypeNumber) {
      uint32_t first = 0;
      static_cast<DNumber*>(item.Get())->GetUInt(&first);
      // Each number opens a new run, even right after another number; the earlier run then keeps a
      // count of 0. All entries are multiples of four bytes, which keeps the header words aligned.
      header = reinterpret_cast<uint32_t*>(table + used);
      header[0] = first;
      header[1] = 0;
      header[2] = used + 12;
      used += 12;
    } else if (item.Type() == kTypeName && header != nullptr) {
      const GlyphNameEntry* entry = FindGlyphName(static_cast<DName*>(item.Get())->GetText());
      // A glyph name that is not in the table still takes its place in the run, as an underscore,
      // so the names after it keep their codes.
      uint32_t value = '_';
      if (entry != nullptr) {
        value = text_kind_ == kVStringMacRoman ? entry->mac_roman : entry->win_ansi;
      }
      std::memcpy(table + used, &value, 4);
      used += 4;
      ++header[1];
    }
  }
  // Names before the first number take no room in any run.
  differences_size_ = used;
  return kOk;
}

// Asks the sources in order of rank. A ToUnicode CMap answers alone, and a code it lacks gives 0
// without trying the others. Otherwise the difference runs are searched, then the built-in table.
uint32_t DPDFFontEncoding::MapCode(uint32_t code) {
  if (to_unicode_ != nullptr) {
    uint32_t value = 0;
    to_unicode_->LookupCode(code & 0xFFFF, &value);
    return value;
  }
  uint32_t value = 0;
  uint32_t at = 0;
  // Walks the runs from header to header. There is no stop at a match, so where runs overlap the
  // later one wins. With 65 as first code and 2 values, code 66 reads its value at offset 12 + 1*4
  // = 16, and the next header lies at 0+12+8 = 20.
  while (differences_ != nullptr && at + 12 <= differences_size_) {
    uint32_t header[3];
    std::memcpy(header, differences_ + at, 12);
    uint64_t end = uint64_t{at} + 12 + uint64_t{header[1]} * 4;
    if (end > differences_size_) break;
    // The first comparison must come before the subtraction, which is unsigned and would wrap for
    // codes below the run.
    if (code >= header[0] && code - header[0] < header[1]) {
      std::memcpy(&value, differences_ + at + 12 + (code - header[0]) * 4, 4);
    }
    at = static_cast<uint32_t>(end);
  }
  // The built-in table is indexed by a single byte, hence the limit of 256. It also fills in for
  // codes whose difference value is 0.
  if (value == 0 && built_in_ != nullptr && code < 256) value = built_in_[code];
  return value;
}

// Values above 255 cannot be bytes of a text kind and are taken as Unicode already. Smaller ones
// are converted through the text kind, and one that cannot be converted comes back unchanged.
uint32_t DPDFFontEncoding::ConvertValue(uint32_t value) const {
  if (IsWideKind(text_kind_) || value > 255) return value;
  if (text_kind_ == kVStringWindows1252) return AnsiToUnicode(static_cast<uint8_t>(value), text_kind_);
  char byte = static_cast<char>(value);
  VString text;
  if (text.SetNarrow(&byte, 1, text_kind_) != kOk || text.ConvertTo(kVStringUtf16LE) != kOk) {
    return value;
  }
  return text.GetLength() > 0 ? text.GetCharAt(0) : value;
}

// Works in two stages: collects ranges keyed by character code, from /W or from /Widths, then cuts
// and re-keys them by Unicode. It relies on the subtype, CMaps and differences that Load has set.
// The outputs stay null and 0 unless the whole work succeeds, and *missing_width is written only
// for fonts other than Type 0.
QRESULT DPDFFontEncoding::ReadWidths(DDictionary* font, DDictionary* descriptor,
                                     PDFWidthRange** ranges_out, uint32_t* count_out,
                                     int32_t* missing_width) {
  if (font == nullptr || ranges_out == nullptr || count_out == nullptr || missing_width == nullptr) {
    return generalErrInvalidParameter;
  }
  *ranges_out = nullptr;
  *count_out = 0;
  uint8_t decrypt = font->GetDecryptFlag();
  std::vector<PDFWidthRange> ranges;
  auto free_ranges = [&ranges]() {
    for (auto& range : ranges) delete[] range.widths;
  };
  QRESULT result = kOk;
  ObjectRef subtype;
  if ((result = font->Lookup("/Subtype", subtype.Out(), decrypt)) != kOk) return result;
  if (!subtype) return kOk;
  if (subtype_ == kType0) {
    ObjectRef descendant;
    if ((result = FirstDescendant(font, &descendant)) != kOk) return result;
    auto* cid_font = static_cast<DDictionary*>(descendant.Get());
    ObjectRef w;
    if ((result = cid_font->Lookup("/W", w.Out(), cid_font->GetDecryptFlag())) != kOk) return result;
    if (w.Type() != kTypeArray) return kOk;
    auto* array = static_cast<DArray*>(w.Get());
    int32_t n = array->GetCount();
    // /W mixes two forms, told apart by the type of the second element: a first code with an array
    // of widths, or first code, last code and one width. [1 [500 600] 10 12 250] gives code 1 with
    // count 2 and its own widths, then code 10 with count 3 and the single width 250. Errors leave
    // by break so that the ranges gathered so far are freed below.
    for (int32_t i = 0; i < n && result == kOk;) {
      ObjectRef first;
      if ((result = array->GetItem(i++, first.Out())) != kOk) break;
      if (first.Type() != kTypeNumber) {
        result = first ? QRESULT{pdfErrSyntax} : QRESULT{generalErrNULLPointer};
        break;
      }
      uint32_t c = 0;
      static_cast<DNumber*>(first.Get())->GetUInt(&c);
      ObjectRef next;
      if (i >= n) {
        result = generalErrNULLPointer;
        break;
      }
      if ((result = array->GetItem(i++, next.Out())) != kOk) break;
      if (next.Type() == kTypeArray) {
        auto* widths = static_cast<DArray*>(next.Get());
        int32_t m = widths->GetCount();
        if (m <= 0) continue;
        // The trailing parentheses zero the array, so an item that cannot be read or is no number
        // counts as width 0.
        auto* values = new (std::nothrow) int32_t[m]();
        if (values == nullptr) {
          result = generalErrMemoryError;
          break;
        }
        for (int32_t k = 0; k < m; ++k) {
          ObjectRef item;
          if (widths->GetItem(k, item.Out()) == kOk && item.Type() == kTypeNumber) {
            int32_t v = 0;
            static_cast<DNumber*>(item.Get())->GetInt(&v);
            values[k] = v < 0 ? 0 : v;
          }
        }
        ranges.push_back({c, static_cast<uint32_t>(m), values, 0});
      } else if (next.Type() == kTypeNumber) {
        uint32_t last = 0;
        static_cast<DNumber*>(next.Get())->GetUInt(&last);
        ObjectRef width;
        if (i >= n) {
          result = generalErrNULLPointer;
          break;
        }
        if ((result = array->GetItem(i++, width.Out())) != kOk) break;
        if (width.Type() != kTypeNumber) {
          result = width ? QRESULT{pdfErrSyntax} : QRESULT{generalErrNULLPointer};
          break;
        }
        int32_t v = 0;
        static_cast<DNumber*>(width.Get())->GetInt(&v);
        // A reversed or huge run is cut to what 32 bits hold.
        if (last < c) continue;
        ranges.push_back({c, last - c + 1, nullptr, v < 0 ? 0 : v});
      } else {
        result = next ? QRESULT{pdfErrSyntax} : QRESULT{generalErrNULLPointer};
      }
    }
  } else {
    *missing_width = 0;
    if (descriptor != nullptr) {
      ObjectRef missing;
      // Optional: a failed lookup or a value that is no number leaves the missing width at 0 and
      // does not fail the call.
      if (descriptor->Lookup("/MissingWidth", missing.Out(), descriptor->GetDecryptFlag()) == kOk &&
          missing.Type() == kTypeNumber) {
        static_cast<DNumber*>(missing.Get())->GetInt(missing_width);
      }
    }
    uint32_t first_char = 0;
    uint32_t last_char = 0;
    ObjectRef first;
    if ((result = font->Lookup("/FirstChar", first.Out(), decrypt)) != kOk) return result;
    if (first.Type() == kTypeNumber) static_cast<DNumber*>(first.Get())->GetUInt(&first_char);
    ObjectRef last;
    if ((result = font->Lookup("/LastChar", last.Out(), decrypt)) != kOk) return result;
    if (last) {
      if (last.Type() != kTypeNumber) return pdfErrSyntax;
      if (static_cast<DNumber*>(last.Get())->GetUInt(&last_char) != kOk) return pdfErrSyntax;
    }
    ObjectRef widths;
    if ((result = font->Lookup("/Widths", widths.Out(), decrypt)) != kOk) return result;
    // A font without /Widths ends well with no ranges, before /FirstChar and /LastChar are checked
    // against each other.
    if (widths.Type() != kTypeArray) return kOk;
    auto* array = static_cast<DArray*>(widths.Get());
    int64_t n = array->GetCount();
    // Taken in 64 bits so that a last code below the first shows as a negative number, not as a
    // huge unsigned one. Surplus widths are ignored: first 32 and last 34 give d = 2, and of five
    // widths three are used.
    int64_t d = int64_t{last_char} - int64_t{first_char};
    if (n < d || d < 0) return pdfErrSyntax;
    int64_t used = n > d + 1 ? d + 1 : n;
    if (used == 0) return kOk;
    auto* values = new (std::nothrow) int32_t[static_cast<size_t>(used)]();
    if (values == nullptr) return generalErrMemoryError;
    for (int64_t k = 0; k < used; ++k) {
      ObjectRef item;
      if ((result = array->GetItem(static_cast<int32_t>(k), item.Out())) != kOk) break;
      // Empty and null items keep the 0 the array was created with; a negative width takes the
      // missing width instead.
      if (!item || item.Type() == kTypeNull) continue;
      if (item.Type() != kTypeNumber) {
        result = pdfErrSyntax;
        break;
      }
      int32_t v = 0;
      static_cast<DNumber*>(item.Get())->GetInt(&v);
      values[k] = v < 0 ? *missing_width : v;
    }
    // The array is not in ranges yet, so free_ranges would not reach it and it is deleted here.
    if (result != kOk) {
      delete[] values;
      return result;
    }
    ranges.push_back({first_char, static_cast<uint32_t>(used), values, 0});
  }
  if (result != kOk) {
    free_ranges();
    return result;
  }
  // Re-key every range by Unicode, cutting a range where its characters stop running on.  A
  // code that neither ToUnicode nor /Differences maps is its byte in the text encoding, as
  // decoding takes it; with a ToUnicode CMap an unmapped code runs on with its neighbours.
  auto key_of = [this](uint32_t code, bool* mapped) {
    // The key is the mapped value, or the code itself where nothing maps it, in both cases passed
    // through ConvertValue.
    uint32_t m = MapCode(code);
    *mapped = m != 0 || to_unicode_ == nullptr;
    return ConvertValue(m != 0 ? m : code);
  };
  // The size is read afresh on each pass because the loop appends the cut-off rests, which are
  // handled in their turn. A range's first is a code until its pass and a Unicode value
  // afterwards, so the code is saved before it is overwritten. Elements are reached by index since
  // push_back may move them.
  for (size_t r = 0; r < ranges.size(); ++r) {
    uint32_t first_code = ranges[r].first;
    bool previous_mapped = false;
    uint32_t previous = key_of(first_code, &previous_mapped);
    if (previous_mapped) ranges[r].first = previous;
    for (uint32_t k = 1; k < ranges[r].count; ++k) {
      uint32_t code = first_code + k;
      bool mapped = false;
      uint32_t value = key_of(code, &mapped);
      bool runs_on = !mapped || !previous_mapped || value == previous + 1;
      if (!runs_on) {
        // Codes 65, 66, 67 with keys 65, 66, 0x391 are cut at k = 2: the range keeps count 2, and
        // the rest starts at code 67 with count 1. The rest gets its own copy of the widths, as
        // each range's array is deleted separately.
        PDFWidthRange rest = {code, ranges[r].count - k, nullptr, ranges[r].single_width};
        if (ranges[r].widths != nullptr) {
          rest.widths = new (std::nothrow) int32_t[rest.count];
          if (rest.widths == nullptr) {
            free_ranges();
            return generalErrMemoryError;
          }
          std::memcpy(rest.widths, ranges[r].widths + k, rest.count * sizeof(int32_t));
        }
        ranges[r].count = k;
        ranges.push_back(rest);
        break;
      }
      previous = value;
      previous_mapped = mapped;
    }
  }
  if (ranges.empty()) return kOk;
  auto* out = new (std::nothrow) PDFWidthRange[ranges.size()];
  if (out == nullptr) {
    free_ranges();
    return generalErrMemoryError;
  }
  // Copies the widths pointers along with the structs, so ownership passes to the caller;
  // free_ranges must not run from here on.
  std::memcpy(out, ranges.data(), ranges.size() * sizeof(PDFWidthRange));
  *ranges_out = out;
  *count_out = static_cast<uint32_t>(ranges.size());
  return kOk;
}

// Takes UTF-16 units, not bytes, and grows to twice the need: 600 units need 1200 bytes, which
// exceeds the first 1032, so 2400 are allocated. Growing may move the buffer, so pointers into
// work_ must be taken after this call.
QRESULT DPDFFontEncoding::EnsureWork(uint32_t units) {
  uint64_t needed = uint64_t{units} * 2;
  if (work_ != nullptr && work_size_ >= needed) return kOk;
  uint64_t size = needed * 2;
  if (size > 0x7FFFFFFF) return generalErrMemoryError;
  // The result goes to a separate variable because a failed realloc leaves the old block alive,
  // still owned by work_.
  auto* grown = static_cast<uint8_t*>(std::realloc(work_, static_cast<size_t>(size)));
  if (grown == nullptr) return generalErrMemoryError;
  work_ = grown;
  work_size_ = static_cast<uint32_t>(size);
  return kOk;
}

// Takes each code in two steps, bytes to CID and CID to Unicode. Decode moves position by itself,
// since codes may differ in length.
QRESULT DPDFFontEncoding::DecodeCMaps(VString* text, const uint8_t* bytes, uint32_t count) {
  text->SetWide(u"", 0, kVStringUtf16LE);
  if (encoding_cmap_ == nullptr || cid_to_unicode_ == nullptr) return kOk;
  QRESULT result = EnsureWork(count * kUnitsPerCode);
  if (result != kOk) return result;
  auto* out = reinterpret_cast<WCHAR*>(work_);
  uint32_t used = 0;
  uint32_t position = 0;
  while (position < count) {
    uint32_t cid = 0;
    // The text was emptied at the start and is set only at the end, so a code that cannot be
    // decoded yields empty text with kOk, not the part decoded so far.
    if (encoding_cmap_->Decode(bytes, count, &position, &cid) != kOk) return kOk;
    uint32_t value = 0;
    if (cid_to_unicode_->LookupCode(cid & 0xFFFF, &value) != kOk) return kOk;
    PutCharacter(value, out, &used);
  }
  return text->SetWide(out, used, kVStringUtf16LE);
}

QRESULT DPDFFontEncoding::DecodeToUnicode(VString* text, const uint8_t* bytes, uint32_t count) {
  text->SetWide(u"", 0, kVStringUtf16LE);
  if (subtype_ != kType0 && subtype_ != kType1 && subtype_ != kTrueType) return kOk;
  QRESULT result = EnsureWork(count * kUnitsPerCode);
  if (result != kOk) return result;
  auto* out = reinterpret_cast<WCHAR*>(work_);
  uint32_t used = 0;
  bool two_bytes = subtype_ == kType0;
  // Type 0 codes are read as two bytes, high byte first, so 00 41 is code 0x0041, and an odd byte
  // at the end is ignored. The other subtypes use one byte per code.
  for (uint32_t i = 0; two_bytes ? i + 1 < count : i < count; i += two_bytes ? 2 : 1) {
    uint32_t code = two_bytes ? (uint32_t{bytes[i]} << 8 | bytes[i + 1]) : bytes[i];
    uint32_t value = 0;
    if (to_unicode_->LookupCode(code, &value) != kOk) return kOk;
    PutCharacter(value, out, &used);
  }
  return text->SetWide(out, used, kVStringUtf16LE);
}

QRESULT DPDFFontEncoding::DecodeUtf16(VString* text, const uint8_t* bytes, uint32_t count) {
  // One code per two bytes, each with room for a ligature; the extra unit keeps the request above
  // zero for empty input.
  QRESULT result = EnsureWork(count / 2 * kUnitsPerCode + 1);
  if (result != kOk) return result;
  auto* out = reinterpret_cast<WCHAR*>(work_);
  uint32_t used = 0;
  for (uint32_t i = 0; i + 1 < count; i += 2) {
    uint32_t c = uint32_t{bytes[i]} << 8 | bytes[i + 1];
    // A code without a mapping stands for itself as a UTF-16 unit.
    uint32_t mapped = MapCode(c);
    if (mapped != 0) c = mapped;
    PutCharacter(c, out, &used);
  }
  return text->SetWide(out, used, kVStringUtf16LE);
}

QRESULT DPDFFontEncoding::AppendRun(const uint8_t* bytes, uint32_t count, uint32_t* used) {
  if (count == 0) return kOk;
  VString run;
  QRESULT result = run.SetNarrow(reinterpret_cast<const char*>(bytes), count, text_kind_);
  if (result == kOk) result = run.ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  uint32_t units = run.GetLength();
  // *used counts units while work_ is measured in bytes: 3 units already there and 4 new ones need
  // 14 bytes, and the copy starts at byte 6. A run that does not fit is an error; the buffer is
  // not grown here.
  if (uint64_t{*used + units} * 2 > work_size_) return generalErrIndexOutOfRange;
  std::memcpy(work_ + *used * 2, run.GetWide(), units * 2);
  *used += units;
  return kOk;
}

QRESULT DPDFFontEncoding::DecodeDifferences(VString* text, const uint8_t* bytes, uint32_t count) {
  if (work_ == nullptr || work_size_ < uint64_t{count} * kUnitsPerCode) {
    QRESULT result = EnsureWork(count * kUnitsPerCode);
    if (result != kOk) return result;
  }
  // Bytes of the text kind wait in a run until a Unicode value or the end converts them.
  std::vector<uint8_t> run;
  run.reserve(count);
  uint32_t used = 0;
  QRESULT result = kOk;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = MapCode(bytes[i]);
    // A byte the encoding leaves to the code page; Mac OS Roman's ligatures as Unicode.
    if (v == 0 && text_kind_ == kVStringMacRoman) v = MacRomanLigature(bytes[i]);
    if (v == 0) v = bytes[i];
    // Carriage returns are dropped from the text, whether they stand in the string or come out of
    // a mapping.
    if (v == 13) continue;
    // Below 256 the value is still a byte of the text kind and waits for conversion; from 256 up
    // it is already Unicode.
    if (v < 256) {
      run.push_back(static_cast<uint8_t>(v));
      continue;
    }
    // The waiting bytes must be written before the Unicode value to keep the text in order. For
    // Mac bytes 61 DE 62, the 61 is converted first, then U+FB01 is put, and 62 waits for the
    // final AppendRun.
    if ((result = AppendRun(run.data(), static_cast<uint32_t>(run.size()), &used)) != kOk) {
      return result;
    }
    run.clear();
    if (uint64_t{used + kUnitsPerCode} * 2 > work_size_) return generalErrIndexOutOfRange;
    PutCharacter(v, reinterpret_cast<WCHAR*>(work_), &used);
  }
  if ((result = AppendRun(run.data(), static_cast<uint32_t>(run.size()), &used)) != kOk) {
    return result;
  }
  return text->SetWide(reinterpret_cast<WCHAR*>(work_), used, kVStringUtf16LE);
}

void DPDFFontEncoding::ScanScript(const VString& text) {
  if (script_scanned_) return;
  // Set before the text is looked at, so only the first text decoded successfully decides the
  // script; later calls return at once.
  script_scanned_ = 1;
  if (script_ == 2 || script_ == 3) return;
  const WCHAR* wide = text.GetWide();
  uint32_t n = text.GetLength();
  for (uint32_t i = 0; wide != nullptr && i < n; ++i) {
    if (wide[i] >= 0x4E00 && wide[i] <= 0x9FBF) {
      script_ = 4;
      return;
    }
  }
}

QRESULT DPDFFontEncoding::Decode(VString* text, const uint8_t* bytes, uint32_t count) {
  QRESULT result = kOk;
  // The order of the tests is the order of rank: a CMap mode comes before the text kind, and the
  // plain conversion is left for fonts with no table at all.
  if (decode_mode_ == kModeCMaps) {
    result = DecodeCMaps(text, bytes, count);
  } else if (decode_mode_ == kModeToUnicode && to_unicode_ != nullptr) {
    result = DecodeToUnicode(text, bytes, count);
  } else if (IsWideKind(text_kind_)) {
    result = DecodeUtf16(text, bytes, count);
  } else if (differences_ != nullptr || built_in_ != nullptr ||
             (text_kind_ == kVStringMacRoman && std::any_of(bytes, bytes + count, [](uint8_t b) {
                return MacRomanLigature(b) != 0;
              }))) {
    // Mac OS Roman's fi and fl go through the code-by-code decoding, which keeps them.
    result = DecodeDifferences(text, bytes, count);
  } else {
    result = text->SetNarrow(reinterpret_cast<const char*>(bytes), count, text_kind_);
    if (result == kOk) result = text->ConvertTo(kVStringUtf16LE);
  }
  if (result == kOk) ScanScript(*text);
  return result;
}

}  // namespace pdf
