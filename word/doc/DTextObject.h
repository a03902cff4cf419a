// DTextObject: the characters of a binary document in the session copy of its WordDocument
// stream: read from byte ranges the piece table maps, and appended (never overwritten) in a
// region at the end of the stream, which the piece table then links in.
#pragma once
#include <cstdint>
#include <string>
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"
#include "word/model/DStream.h"

namespace word {

constexpr uint32_t kTextOwner = 93;

// A Windows-1252 byte as UTF-16; the five undefined bytes map to themselves.
char16_t Cp1252ToUtf16(uint8_t byte);

class DTextObject : public DDataObject {
 public:
  DTextObject();
  ~DTextObject() override;
  DTextObject(const DTextObject&) = delete;
  DTextObject& operator=(const DTextObject&) = delete;

  QRESULT Init(const DDataObjectContext& context, DStream* stream, uint32_t fc_min,
               uint32_t fc_mac);
  QRESULT Flush() override;
  QRESULT FlushFile() override;
  QRESULT OnShift(uint32_t, int32_t, IQrnShiftStream*) override { return kOk; }

  // The characters stored in [fc, fc + byte_count): UTF-16LE, or Windows-1252 for 8-bit
  // text; U+F0xx reads as U+00xx and a null character as '_'.
  QRESULT ReadText(uint32_t fc, uint32_t byte_count, bool is_unicode, std::u16string* text);
  // Writes 16-bit text into the append region, up to and including the first paragraph (13)
  // or cell (7) mark; text keeps what was not written.
  QRESULT AppendText(std::u16string* text, uint32_t* fc, uint32_t* written, uint8_t* done,
                     uint8_t* paragraph_end);
  void RetractLastChar(uint32_t fc);
  // Ends the append region: trimmed where it ends the stream, else left as it stands, so that
  // the next text goes past every byte the stream holds now.  A save closes it: text typed
  // after a save then lies beyond the saved stream's size, where recovery keeps it.
  QRESULT CloseAppendRegion();
  static void ClearSymbolHighBytes(uint8_t* buffer, uint32_t length);

  uint32_t GetRegionStart() const { return region_start_; }
  uint32_t GetRegionSize() const { return region_size_; }

 private:
  QRESULT StartAppendRegion();
  QRESULT TrimAppendRegion();
  QRESULT ForgetAppendRegion();
  QRESULT AppendBytes(DByteCache* cache, uint32_t offset, uint32_t count, bool is_unicode,
                      std::u16string* text);

  DStream* stream_;
  DListenerRegistry* registry_;
  DByteCache opened_;
  DByteCache read_;
  DByteCache append_;
  uint32_t opened_start_, opened_end_;
  uint32_t region_start_, region_end_, region_size_, write_offset_;
  uint8_t* scratch_;
};

}  // namespace word
