// DKeyedList: the renderer's doubly linked list of fixed-size payloads with a cached cursor,
// in its two payload kinds: the word-measure entries of the text layout and the picture-cache
// entries.  The common linked list does the linking; this names its operations as the
// renderer uses them.
#pragma once

#include <cstdint>

#include "common/DLinkedList.h"

class VFile;

namespace slides {

// A measured word of the text layout: five 32-bit words.
struct DWordMeasureEntry {
  uint32_t words[5];
};

// A cached picture: the picture at one size and the file that holds it (owned by the cache).
struct DPictureCacheEntry {
  uint32_t picture_index;
  uint16_t width;
  uint16_t height;
  VFile* file;
};

template <class Payload>
class DKeyedList {
 public:
  using Node = typename DLinkedList<Payload>::Node;

  uint32_t GetCount() const { return list_.Count(); }
  QRESULT Append(const Payload& payload) { return list_.Append(payload); }
  QRESULT GetAt(uint32_t index, Payload* payload) { return list_.GetAt(index, payload); }
  // Walks from the cursor when index is not below the cursor index, else from the head; the
  // node reached becomes the cursor.
  QRESULT Locate(uint32_t index, Node** node) { return list_.GetNodeAt(index, node); }
  QRESULT RemoveAt(uint32_t index) { return list_.RemoveAt(index); }
  uint32_t CursorIndex() const { return list_.CursorIndex(); }
  void Clear() { list_.RemoveAll(); }

 private:
  DLinkedList<Payload> list_;
};

}  // namespace slides
