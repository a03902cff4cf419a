// The text half of the .doc model's editing: typed text appended to the WordDocument copy and
// linked in by pieces, its character and paragraph runs, the deletion of a range, and every
// plex that holds positions shifted or cut with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/ResultCode.h"

namespace word {

class DChangeJournal;
class DChpx;
class DLvcx;
class DPapx;
class DPieceTable;
class DPlex;
class DStoryMap;
class DTextObject;

// The record objects a text edit changes, as the model holds them for the current story.
struct DTextEditObjects {
  DPieceTable* pieces = nullptr;
  DTextObject* text = nullptr;
  DChpx* chpx = nullptr;
  DPapx* papx = nullptr;
  DLvcx* lvcx = nullptr;            // none: a document without the third table
  DChangeJournal* journal = nullptr;  // none: nothing recorded
  DStoryMap* stories = nullptr;       // the current story's length follows the edit
  // Shifted and cut at document positions (note and comment references, bookmarks, sections,
  // spelling, grammar and summary plexes; the main field plex outside the main text), and at
  // positions of the current story (its field plex, its own text plex).
  std::vector<DPlex*> document_plexes;
  std::vector<DPlex*> story_plexes;
};

// Inserts 16-bit text at a document position (story_position in the current story): chunk by
// chunk up to each paragraph or cell mark, each chunk appended by the text object, given the
// character properties of the run at char_fc (a mark also the paragraph properties of the
// paragraph whose mark is at para_fc) and linked in by the piece table; then the plexes are
// shifted by the inserted length and the story lengthened.  inserted: characters linked in.
// continue_fc: where the previous insertion's bytes ended (kNone: none); a first chunk appended
// there lengthens the last character run instead of starting one.  fc_end: where the appended
// bytes end (none: not wanted).
QRESULT InsertTextRun(DTextEditObjects* edit, uint32_t position, uint32_t story_position,
                      const std::u16string& text, uint32_t char_fc, uint32_t para_fc,
                      uint32_t* inserted, uint32_t continue_fc = 0xFFFFFFFF,
                      uint32_t* fc_end = nullptr);

// Deletes [start, end) (document positions; the same range in the current story) from the
// piece table and every plex, and shortens the story.
QRESULT DeleteTextRange(DTextEditObjects* edit, uint32_t start, uint32_t end,
                        uint32_t story_start, uint32_t story_end);

}  // namespace word
