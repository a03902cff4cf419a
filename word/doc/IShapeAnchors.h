// IShapeAnchors: what the document model asks of the shape manager (the drawing objects and
// text boxes of the main text and the headers, known by their anchors).  Positions are story
// positions of the story named; the shape manager answers for the main text (stories 0 and 5)
// and the headers (2 and 6).
#pragma once
#include <cstdint>

#include "common/ResultCode.h"

namespace word {

class IShapeAnchors {
 public:
  // 0x7370316 when the document holds an anchor the manager does not support.
  virtual QRESULT CheckAnchors() = 0;
  // Whether a drawing anchor (character 8) stands at the position.
  virtual bool HasAnchorAt(uint32_t story, uint32_t position) = 0;
  // 0 a group with a text box, 1 a shape with a text box, 2 a picture, 3 anything else.
  virtual QRESULT GetShapeKindAt(uint32_t story, uint32_t position, uint32_t* kind) = 0;
  virtual QRESULT GetTextboxRangeOfAnchor(uint32_t story, uint32_t position, uint32_t* start,
                                          uint32_t* end) = 0;
  virtual QRESULT GetTextboxRangeAt(uint32_t story, uint32_t position, uint32_t* start,
                                    uint32_t* end) = 0;
  virtual QRESULT GetTextboxUndoIdAt(uint32_t story, uint32_t position, uint32_t* value) = 0;
  // The shape id the text-box entry holding the position belongs to: what
  // GetTextboxRangeOfShape finds the entry by again after edits moved it.
  virtual QRESULT GetTextboxShapeIdAt(uint32_t story, uint32_t position, uint32_t* shape_id) = 0;
  virtual QRESULT GetTextboxRangeOfShape(uint32_t story, uint32_t value, uint32_t* start,
                                         uint32_t* end) = 0;
  // A floating picture anchored at the position: its offset in the WordDocument copy and its
  // size in twips.
  virtual QRESULT GetPictureAt(uint32_t story, uint32_t position, uint32_t* offset,
                               int32_t* width, int32_t* height) = 0;

 protected:
  ~IShapeAnchors() = default;
};

}  // namespace word
