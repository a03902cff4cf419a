// The format-neutral text queries: word characters and separators, link-text suitability, the
// field enclosing a position (over the current story's field marks), bookmark name rules, and
// the counting of document statistics over the characters a walk reports.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"
#include "common/WordSeparator.h"

class VString;

namespace word {

class DBkmkMgr;
class DPointPlex;
struct DDocumentStatistics;

// Field marks and the field types the queries look for.
enum : uint8_t {
  kFieldBegin = 19,
  kFieldSeparator = 20,
  kFieldEnd = 21,
  kFieldNestedEnd = 64,  // end-mark flag: nested in a field whose end follows
  kFieldTypeHyperlink = 88,
  kFieldTypePageRef = 37,
  kFieldTypeToc = 13,
};

constexpr uint32_t kMaxBookmarkName = 40;

bool IsWordCharacter(uint32_t character, uint32_t* joining);
// 1 when the text has 511 characters or more or a character below 32.
uint32_t IsUnsuitableLinkText(const VString& text);

// The field marks of a story in position order: a document position and two bytes (the mark in
// the low 5 bits of the first, then the type of a begin or the flags of an end).
class IFieldMarks {
 public:
  virtual uint32_t GetMarkCount() = 0;
  virtual QRESULT GetMark(uint32_t index, uint32_t* position, uint8_t element[2]) = 0;

 protected:
  ~IFieldMarks() = default;
};

// The field table of a story as its marks.
class DPlexFieldMarks : public IFieldMarks {
 public:
  explicit DPlexFieldMarks(DPointPlex* plex) : plex_(plex) {}
  uint32_t GetMarkCount() override;
  QRESULT GetMark(uint32_t index, uint32_t* position, uint8_t element[2]) override;

 private:
  DPointPlex* plex_;
};

struct DFieldExtent {
  uint32_t type;
  uint32_t begin;
  uint32_t separator;  // 0x7FFE7FFE when the field has none
  uint32_t end;
  uint32_t nested_end;
};

// The innermost field enclosing the position or beginning at it; every position unset
// (0x7FFE7FFE) when there is none or the marks cannot be read (whose error is returned).
QRESULT FindFieldAt(IFieldMarks* marks, uint32_t position, DFieldExtent* field);

// Bookmark names: at most 40 plain word characters, not beginning with a digit.  exists from
// the manager's search (optional; both outputs optional).
QRESULT CheckBookmarkName(DBkmkMgr* bookmarks, const VString& name, uint32_t* valid,
                          uint32_t* exists);
QRESULT MakeValidBookmarkName(DBkmkMgr* bookmarks, VString* name);

// Statistics are counted from the characters of the visible text of each display paragraph,
// with the kinds of the model's character query.
class DStatisticsCounter {
 public:
  explicit DStatisticsCounter(DDocumentStatistics* counts) : counts_(counts) {}
  void BeginParagraph() { has_text_ = previous_word_ = false; }
  // A list number text of the paragraph; follow 0 or 1 adds its separator.
  void AddListNumber(uint32_t length, uint32_t follow);
  void AddCharacter(uint32_t kind);

 private:
  DDocumentStatistics* counts_;
  bool has_text_ = false;
  bool previous_word_ = false;
};

}  // namespace word
