// DStsh: the document's stylesheet (STSH at fcStshf in the table stream), read in place through
// two byte caches: style count, base and next style, each style's stored property blocks (UPX),
// and a cache of each style's resolved paragraph and character properties.  A document without
// a stylesheet gets the default one appended to its table stream.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"
#include "word/model/PropertyConversion.h"

namespace word {

class IFib;
class DStream;
struct FibRecord;

constexpr uint32_t kDefaultStylesheetSize = 146;
constexpr uint16_t kNoStyle = 0x0FFF;
// Base chains end after this many bases.
constexpr uint32_t kMaximumStyleBases = 11;

// FIB pairs of the stylesheet.
enum : uint32_t { kFibStshfOrig = 0, kFibStshf = 1 };

class DStsh : public DDataObject {
 public:
  DStsh();
  ~DStsh() override;
  DStsh(const DStsh&) = delete;
  DStsh& operator=(const DStsh&) = delete;

  QRESULT Flush() override;
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;

  // A stylesheet whose header or entries run past the table stream or past lcbStshf is refused
  // with 0x73703FF.
  QRESULT Load(const DDataObjectContext& context);
  // Appends the 146-byte default stylesheet and points pairs 0 and 1 at it (in the bare
  // record too when one is given).
  static QRESULT WriteDefault(DStream* table_stream, IFib* fib, FibRecord* fib_record);
  static const uint8_t* GetDefaultStylesheet();

  QRESULT GetStyleCount(uint32_t* count);
  QRESULT GetBaseStyle(uint32_t istd, uint32_t* base);
  QRESULT GetNextStyle(uint32_t istd, uint32_t* next);
  // The stored UPXes of a style; a null buffer skips the block but still reports its length.
  // Buffers must hold the largest block a style can have: 0xFFFF bytes.
  QRESULT ReadStyle(uint32_t istd, uint32_t* papx_length, uint8_t* papx, uint32_t* chpx_length,
                    uint8_t* chpx, uint32_t* tapx_length, uint8_t* tapx);
  // The style's kind (stk: 1 paragraph, 2 character, 3 table, 4 numbering), 0 for an empty one.
  QRESULT GetStyleKind(uint32_t istd, uint32_t* stk);
  // The style's name (xstzName, or the older byte-counted form mapped through Windows-1252);
  // empty for an empty style.
  QRESULT GetStyleName(uint32_t istd, std::u16string* name);
  // The chain from istd through its bases, istd first, at most 1 + 11 styles: a base of 4095
  // or past the count ends it; a style met twice (a loop) or a twelfth base gives 0x73703FF.
  QRESULT GetBaseChain(uint32_t istd, uint16_t* chain, uint32_t* length);

  QRESULT SetParagraphFormat(uint32_t istd, const PapRecord& record);
  QRESULT SetCharacterFormat(uint32_t istd, const ChpRecord& record);
  bool GetParagraphFormat(uint32_t istd, PapRecord* out) const;
  bool GetCharacterFormat(uint32_t istd, ChpRecord* out) const;

  uint16_t GetStandardFont(uint32_t which) const { return which < 3 ? fonts_[which] : 0; }
  uint32_t GetBaseSize() const { return base_size_; }

 private:
  struct FormatSlot {
    std::unique_ptr<PapRecord> pap;
    std::unique_ptr<ChpRecord> chp;
    std::unique_ptr<uint8_t[]> third;
  };
  QRESULT BuildOffsets();
  QRESULT AllocateFormatCache();
  // Reads an entry's cbStd and words 1 and 2; cbStd 0 for an empty style or one past cstd.
  QRESULT ReadEntryHead(uint32_t istd, uint16_t* cb, uint16_t* word1, uint16_t* word2);
  QRESULT ReadUpx(uint32_t entry_end, uint32_t* length, uint8_t* buffer);

  std::unique_ptr<DByteCache> header_;
  std::unique_ptr<DByteCache> entries_;
  uint32_t cstd_;
  uint16_t base_size_;
  uint16_t fonts_[3];
  std::unique_ptr<uint32_t[]> offsets_;
  std::unique_ptr<FormatSlot[]> formats_;
  uint32_t format_count_;
};

}  // namespace word
