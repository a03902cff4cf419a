// The growable array behind DGrowArray and DGrowPairArray: a heap block of plain elements
// that grows by a fixed step, or doubles when the step is 0.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "common/GeneralErrors.h"

template <class Element>
class DGrowableArray {
  static_assert(std::is_trivially_copyable_v<Element>, "elements are moved as bytes");

 public:
  // The first block holds initial_capacity elements; later blocks add grow_step elements,
  // or double when grow_step is 0.
  explicit DGrowableArray(uint32_t initial_capacity = 0, uint32_t grow_step = 0)
      : initial_capacity_(initial_capacity), grow_step_(grow_step) {}
  ~DGrowableArray() { std::free(data_); }
  DGrowableArray(const DGrowableArray&) = delete;
  DGrowableArray& operator=(const DGrowableArray&) = delete;
  DGrowableArray(DGrowableArray&& other) noexcept { TakeFrom(other); }
  DGrowableArray& operator=(DGrowableArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      TakeFrom(other);
    }
    return *this;
  }

  // Grows when full, then stores at the count.  When the larger block cannot be had the
  // array keeps its contents.
  QRESULT Append(const Element& value) {
    if (count_ == capacity_) {
      QRESULT result = Grow();
      if (result != kOk) return result;
    }
    data_[count_++] = value;
    return kOk;
  }

  QRESULT GetAt(uint32_t index, Element* value) const {
    if (index >= count_) return generalErrIndexOutOfRange;
    if (value == nullptr) return generalErrInvalidParameter;
    *value = data_[index];
    return kOk;
  }

  QRESULT SetAt(uint32_t index, const Element& value) {
    if (index >= count_) return generalErrIndexOutOfRange;
    data_[index] = value;
    return kOk;
  }

  // Frees the block; the next Append starts again from the initial capacity.
  void RemoveAll() {
    std::free(data_);
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

  Element* Data() { return data_; }
  const Element* Data() const { return data_; }
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  QRESULT Grow() {
    uint64_t capacity = capacity_ == 0 ? initial_capacity_
                        : grow_step_ != 0 ? uint64_t{capacity_} + grow_step_
                                          : uint64_t{capacity_} * 2;
    // An initial capacity of 0 would never make room.
    if (capacity <= count_) capacity = uint64_t{count_} + 1;
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    if (capacity <= count_ || capacity > SIZE_MAX / sizeof(Element)) return generalErrMemoryError;
    void* block = std::realloc(data_, static_cast<size_t>(capacity) * sizeof(Element));
    if (block == nullptr) return generalErrMemoryError;
    data_ = static_cast<Element*>(block);
    capacity_ = static_cast<uint32_t>(capacity);
    return kOk;
  }

  void TakeFrom(DGrowableArray& other) {
    data_ = std::exchange(other.data_, nullptr);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    initial_capacity_ = other.initial_capacity_;
    grow_step_ = other.grow_step_;
  }

  Element* data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint32_t initial_capacity_ = 0;
  uint32_t grow_step_ = 0;
};
