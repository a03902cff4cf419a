// The range plexes of header stories and sections: DHdd (PlcfHdd, the story boundaries of the
// header text, six stories per section group; the final paragraph mark of each story is not
// reported) and DSed (PlcfSed, one SED per section; removing a section announces the header
// stories of its group on channel 2001).
#pragma once
#include <cstdint>
#include "word/doc/DFieldPlexes.h"
#include "word/model/DRangePlex.h"

namespace word {

constexpr uint32_t kDeleteHeaderMessageKind = 6;
constexpr uint32_t kHeaderStoriesPerGroup = 6;

class DDeleteHeaderMessage : public DDeleteMessage {
 public:
  DDeleteHeaderMessage(uint32_t start, uint32_t end, uint32_t section)
      : DDeleteMessage(kDeleteHeaderMessageKind, 2, start, end), section(section) {}
  uint32_t section;
  uint8_t flag = 1;
  // Header groups covered: merging a range that grows at its start lowers section.
  uint32_t count = 1;
};

class DHdd : public DRangePlex {
 public:
  DHdd() { SetCacheEnabled(1); }
  // The range with its end lowered by 1 when it is not empty.
  QRESULT GetAt(uint32_t index, uint32_t* start, uint32_t* end, uint8_t* element) override;
  // The range holding the position, a header's final mark included.
  QRESULT FindIndex(uint32_t position, uint32_t* index) override;
  QRESULT ReadNext(uint32_t* start, uint32_t* end) override;
  QRESULT ReadPrevious(uint32_t* start, uint32_t* end) override;

  bool HasGroup(uint32_t group);
  QRESULT GetGroup(uint32_t group, uint32_t* first, uint32_t* last, uint32_t* start,
                   uint32_t* end);
  QRESULT RemoveGroups(uint32_t first_group, uint32_t count, uint32_t text_length);
  uint32_t GetSectionGroups() const { return section_groups_; }

 private:
  uint32_t section_groups_ = kNone;
};

class DSed : public DRangePlex {
 public:
  void SetHeaders(DHdd* headers) { headers_ = headers; }
  QRESULT RemoveAt(uint32_t index) override;
  QRESULT PostDeleteHeaderMessage(uint32_t index);

 private:
  DHdd* headers_ = nullptr;
};

}  // namespace word
