// The point plexes of fields, note references and comment references: DFld (FLD marks of one
// story's fields), DFndRef (footnote or endnote references, FRD elements), DAndRef (comment
// references, ATRD elements, with the comment bookmarks' two plexes and name table).  Removing
// a note or comment reference announces the note's text range on channel 2001 first.
#pragma once
#include <cstdint>
#include <memory>
#include "common/DMessage.h"
#include "word/model/DBkmk.h"
#include "word/model/DPointPlex.h"
#include "word/model/DSttbf.h"
#include "word/model/TextQueries.h"

namespace word {

constexpr uint32_t kDeleteChannel = 2001;
constexpr uint32_t kDeleteMessageKind = 4;
constexpr uint32_t kFibPlcocx = 85;
constexpr uint32_t kAtrdTagOffset = 28;  // in the element's memory form
constexpr uint32_t kAtrdMemorySize = 32;

// The marks kFieldBegin, kFieldSeparator and kFieldEnd are the model base's (TextQueries.h).
enum : uint8_t { kFieldNested = 0x40, kFieldHasSeparator = 0x80 };

// A range of a story's text that goes with a removed reference.
class DDeleteMessage : public DMessage {
 public:
  DDeleteMessage(uint32_t kind, uint32_t story, uint32_t start, uint32_t end)
      : DMessage(kind), story(story), start(start), end(end) {}
  uint32_t story;
  uint32_t start;
  uint32_t end;
};

// Posts a deletion message of that story and range on channel 2001.
QRESULT PostDeleteMessage(DListenerRegistry* registry, DMessage* message);

class DFld : public DPointPlex {
 public:
  static bool IsFieldKind(int32_t kind);
  QRESULT FixUpAfterLoad() override;
  QRESULT InsertAt(uint32_t index, uint32_t position, const uint8_t* element) override;
  QRESULT RemoveAt(uint32_t index) override;
  // separator kNone for a field without one.
  QRESULT AddField(uint8_t type, uint32_t begin, uint32_t separator, uint32_t end);

 private:
  QRESULT InsertMark(uint32_t position, uint8_t ch, uint8_t value);
};

// The end of a plex's story as its terminating position, from the FIB.
uint32_t FieldPlexEnd(IFib* fib, int32_t kind);

class DFndRef : public DPointPlex {
 public:
  // The plex of the notes' text, whose range i goes with reference i.
  void SetTextPlex(DPlex* text) { text_ = text; }
  QRESULT FixUpAfterLoad() override;
  QRESULT RemoveAt(uint32_t index) override;

 private:
  DPlex* text_ = nullptr;
};

class DAndRef : public DPointPlex {
 public:
  // Loads the references and the comment bookmarks' plexes and names.
  QRESULT Init(const DDataObjectContext* context, uint8_t open_xml);
  void SetTextPlex(DPlex* text) { text_ = text; }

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
  QRESULT ShiftFrom(uint32_t position, int32_t distance) override;
  QRESULT DeleteRange(uint32_t start, uint32_t end) override;
  QRESULT RemoveAt(uint32_t index) override;

  QRESULT AddBookmarkStart(uint32_t position);
  QRESULT AddBookmarkEnd(uint32_t position, uint32_t start_index);
  QRESULT RemoveUnmatchedBookmarks();
  // The name-table index whose tag is tag, or kNone.
  QRESULT FindBookmarkByTag(uint32_t tag, uint32_t* index);
  QRESULT RemoveCommentBookmark(const uint8_t* element);
  bool HasBookmarks(bool allow_empty) const;

  DBkmk* GetFirstPlex() const { return first_.get(); }
  DBkmk* GetLastPlex() const { return last_.get(); }
  DSttbfAtnbkmk* GetNames() const { return names_.get(); }

 private:
  template <class Call>
  QRESULT ForAll(Call call);
  QRESULT RemoveBookmarkAt(uint32_t index);
  QRESULT RemoveReference(uint32_t index, bool with_bookmark);

  std::unique_ptr<DBkmk> first_;
  std::unique_ptr<DBkmk> last_;
  std::unique_ptr<DSttbfAtnbkmk> names_;
  DPlex* text_ = nullptr;
};

}  // namespace word
