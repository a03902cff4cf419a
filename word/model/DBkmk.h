// Bookmarks: DBkmk is one of the two position plexes of bookmarks (or annotation ranges), a
// point plex with indexed journal records and pending position fixes; DBkmkMgr keeps the
// first-position plex, the last-position plex and the name table consistent.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "common/VString.h"
#include "word/model/DPointPlex.h"
#include "word/model/DSttbf.h"

namespace word {

// Where the text box holding a position starts and ends (the model's text-box helper).
class ITextBoxBoundsHelper {
 public:
  virtual QRESULT GetTextBoxBounds(uint32_t position, uint32_t* start, uint32_t* end) = 0;

 protected:
  // Protected and non-virtual, so nothing can be deleted through this interface; a holder such as
  // DBkmkMgr keeps a plain pointer and does not own the helper.
  ~ITextBoxBoundsHelper() = default;
};

// A start element: the index of the matching end, and a 16-bit value.
struct DBkfElement {
  // Signed 16 bits: an index above 32767 does not fit, which bounds the number of ends that can be
  // matched.
  int16_t partner;
  uint16_t value;
};

class DBkmk : public DPointPlex {
 public:
  // indexed_ lives in the base plex and is set at construction, so it is already in force for the
  // first load or edit.
  DBkmk() { indexed_ = 1; }
  ~DBkmk() override = default;
  QRESULT FixUpAfterLoad() override;
  QRESULT OnChangeEnd() override;
  QRESULT ShiftFrom(uint32_t position, int32_t distance) override;
  QRESULT InsertAt(uint32_t index, uint32_t position, const uint8_t* element) override;
  QRESULT RemoveAt(uint32_t index) override;
  QRESULT ShiftAtAndApply(uint32_t position, int32_t distance) override;

  // Exact matches only: 22 and 23 pass, 24 does not. Being static, it can test a kind before a
  // plex exists.
  static bool IsBookmarkKind(int32_t kind) {
    return kind == 22 || kind == 23 || kind == 108 || kind == 109;
  }
  QRESULT RenumberPartners(uint32_t index, uint8_t decrement);
  QRESULT CollapseRange(uint32_t start, uint32_t end);
  QRESULT RecordFixesAt(uint32_t position);
  QRESULT AddPositionFix(uint32_t old_position, uint32_t index, uint32_t new_position,
                         uint32_t limit);
  void ShiftPositionFixes(uint32_t position, int32_t distance);
  void OnEntryRemoved(uint32_t index);
  QRESULT ApplyPositionFixes();
  uint32_t GetFixCount() const { return static_cast<uint32_t>(fixes_.size()); }

 private:
  // No field has an initializer, so code that builds a Fix has to fill all five.
  struct Fix {
    uint32_t record_offset;
    uint32_t index;
    uint32_t bound;
    uint32_t old_position;
    uint32_t new_position;
  };
  // Held by value in each DBkmk, so the first and last plexes of one manager keep separate lists
  // and GetFixCount speaks for one of them.
  std::vector<Fix> fixes_;
};

class DBkmkMgr : public DDataObject {
 public:
  DBkmkMgr() = default;
  ~DBkmkMgr() override = default;
  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT Flush() override;
  QRESULT FixUpAfterLoad() override;
  QRESULT OnChangeStart() override;
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT FlushFile() override;
  QRESULT ClearJournal() override;
  QRESULT TruncateJournal() override;
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;
  virtual QRESULT Load(const DDataObjectContext* context, ITextBoxBoundsHelper* helper,
                       uint8_t open_xml);

  // Read from the first plex alone, so it equals the number of ends and names only while the three
  // tables have the same length. With no first plex it is 0.
  uint32_t GetCount() const { return first_ != nullptr ? first_->GetCount() : 0; }
  QRESULT GetName(uint32_t index, VString* name);
  QRESULT FindByName(const VString& name, uint32_t* index);
  QRESULT GetRange(uint32_t index, uint32_t* first, uint32_t* last);
  QRESULT Add(uint32_t first, uint32_t last, const VString& name);
  QRESULT Rename(uint32_t index, const VString& name);
  QRESULT Remove(uint32_t index);
  QRESULT ShiftFrom(uint32_t position, int32_t distance);
  QRESULT DeleteRange(uint32_t start, uint32_t end);
  QRESULT AddStart(uint32_t position, const VString& name);
  QRESULT AddEnd(uint32_t position, uint32_t start_index);
  QRESULT DropUnmatched(uint32_t end_position);

  // These three getters lend pointers that are null while the table does not exist; the manager
  // stays the owner, so callers must not delete them or keep them past its life.
  DBkmk* GetFirstPlex() const { return first_.get(); }
  DBkmk* GetLastPlex() const { return last_.get(); }
  DSttbfBkmk* GetNames() const { return names_.get(); }

 private:
  template <class Call>
  QRESULT ForAll(Call call, bool require_all);
  QRESULT RemoveBookmark(uint32_t index, bool track_fixes);
  bool AtStoryStart(uint32_t position);

  // Not owned, like story_map_ and helper_: the defaulted destructor frees the three tables but
  // leaves these alone.
  DChangeJournal* change_journal_ = nullptr;
  std::unique_ptr<DBkmk> first_;
  std::unique_ptr<DBkmk> last_;
  std::unique_ptr<DSttbfBkmk> names_;
  DStoryMap* story_map_ = nullptr;
  ITextBoxBoundsHelper* helper_ = nullptr;
};

}  // namespace word
