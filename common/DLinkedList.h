// The doubly linked list with a cached cursor behind DItemList and DPairList, for any item
// type: nodes are allocated one by one and owned by the list; items are plain values.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "common/GeneralErrors.h"

template <class Item>
class DLinkedList {
 public:
  struct Node {
    Item item;
    Node* next;
    Node* previous;
  };
  // Ordering of an item against a key: negative when the key sorts before the item.
  template <class Key>
  using Compare = int (*)(const Key& key, const Item& item);

  DLinkedList() = default;
  ~DLinkedList() { RemoveAll(); }
  DLinkedList(const DLinkedList&) = delete;
  DLinkedList& operator=(const DLinkedList&) = delete;
  DLinkedList(DLinkedList&& other) noexcept { TakeFrom(other); }
  DLinkedList& operator=(DLinkedList&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      TakeFrom(other);
    }
    return *this;
  }

  // New node at the tail; the cursor stays where it was.
  QRESULT Append(const Item& item) {
    Node* node = new (std::nothrow) Node{item, nullptr, tail_};
    if (node == nullptr) return generalErrMemoryError;
    if (tail_ != nullptr) {
      tail_->next = node;
    } else {
      head_ = node;
    }
    tail_ = node;
    ++count_;
    return kOk;
  }

  // New node before the node at index, or at the tail when index is not below the count.
  QRESULT InsertAt(uint32_t index, const Item& item) {
    if (index >= count_) {
      QRESULT result = Append(item);
      if (result == kOk) ResetCursor();
      return result;
    }
    Node* at = nullptr;
    QRESULT result = GetNodeAt(index, &at);
    if (result != kOk) return result;
    Node* node = new (std::nothrow) Node{item, at, at->previous};
    if (node == nullptr) return generalErrMemoryError;
    if (at->previous != nullptr) {
      at->previous->next = node;
    } else {
      head_ = node;
    }
    at->previous = node;
    ++count_;
    ResetCursor();
    return kOk;
  }

  // Walks from the cursor when index is at or past it, else from the head; the node reached
  // becomes the cursor, so walking by increasing index costs one step per item.
  QRESULT GetNodeAt(uint32_t index, Node** node) {
    if (index >= count_) return generalErrIndexOutOfRange;
    if (node == nullptr) return generalErrInvalidParameter;
    Node* walk = head_;
    uint32_t at = 0;
    if (cursor_node_ != nullptr && index >= cursor_index_) {
      walk = cursor_node_;
      at = cursor_index_;
    }
    while (walk != nullptr && at < index) {
      walk = walk->next;
      ++at;
    }
    // A list whose links disagree with its count (nodes linked by hand) has no node here.
    if (walk == nullptr) {
      ResetCursor();
      return generalErrNULLPointer;
    }
    cursor_node_ = walk;
    cursor_index_ = index;
    *node = walk;
    return kOk;
  }

  QRESULT GetAt(uint32_t index, Item* item) {
    if (index >= count_) return generalErrIndexOutOfRange;
    if (item == nullptr) return generalErrInvalidParameter;
    Node* node = nullptr;
    QRESULT result = GetNodeAt(index, &node);
    if (result != kOk) return result;
    *item = node->item;
    return kOk;
  }

  QRESULT RemoveAt(uint32_t index) {
    Node* node = nullptr;
    QRESULT result = GetNodeAt(index, &node);
    if (result != kOk) return result;
    if (node->previous != nullptr) {
      node->previous->next = node->next;
    } else {
      head_ = node->next;
    }
    if (node->next != nullptr) {
      node->next->previous = node->previous;
    } else {
      tail_ = node->previous;
    }
    delete node;
    --count_;
    ResetCursor();
    return kOk;
  }

  // Frees every node from the head on and zeroes the header.  Items that point to objects
  // are the owner's to free first.
  void RemoveAll() {
    Node* node = head_;
    while (node != nullptr) {
      Node* next = node->next;
      delete node;
      node = next;
    }
    head_ = nullptr;
    count_ = 0;
    tail_ = nullptr;
    ResetCursor();
  }

  // Upper bound: the index behind the last item that does not sort after the key, so that
  // an insertion there goes after equal items.  0 for an empty list.
  template <class Key>
  uint32_t FindSortedIndex(const Key& key, Compare<Key> compare) {
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(count_) - 1;
    while (low <= high) {
      int64_t mid = (low + high) / 2;
      Node* node = nullptr;
      if (GetNodeAt(static_cast<uint32_t>(mid), &node) != kOk) break;
      if (compare(key, node->item) < 0) {
        high = mid - 1;
      } else {
        low = mid + 1;
      }
    }
    return static_cast<uint32_t>(low);
  }

  // Lower bound: the first index whose item does not sort before the key, stored through
  // index when given (not for an empty list); true when the item there compares equal.
  template <class Key>
  bool BinarySearch(Compare<Key> compare, const Key& key, uint32_t* index) {
    if (count_ == 0) return false;
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(count_) - 1;
    while (low <= high) {
      int64_t mid = (low + high) / 2;
      Node* node = nullptr;
      if (GetNodeAt(static_cast<uint32_t>(mid), &node) != kOk) return false;
      if (compare(key, node->item) > 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    if (index != nullptr) *index = static_cast<uint32_t>(low);
    if (low >= static_cast<int64_t>(count_)) return false;
    Node* node = nullptr;
    if (GetNodeAt(static_cast<uint32_t>(low), &node) != kOk) return false;
    return compare(key, node->item) == 0;
  }

  uint32_t Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  Node* Head() const { return head_; }
  Node* Tail() const { return tail_; }
  Node* CursorNode() const { return cursor_node_; }
  uint32_t CursorIndex() const { return cursor_index_; }
  // For owners that link nodes themselves: the next lookup walks from the head.
  void ResetCursor() {
    cursor_node_ = nullptr;
    cursor_index_ = 0;
  }

 private:
  void TakeFrom(DLinkedList& other) {
    head_ = std::exchange(other.head_, nullptr);
    count_ = std::exchange(other.count_, 0);
    tail_ = std::exchange(other.tail_, nullptr);
    cursor_node_ = std::exchange(other.cursor_node_, nullptr);
    cursor_index_ = std::exchange(other.cursor_index_, 0);
  }

  Node* head_ = nullptr;
  uint32_t count_ = 0;
  Node* tail_ = nullptr;
  Node* cursor_node_ = nullptr;
  uint32_t cursor_index_ = 0;
};
