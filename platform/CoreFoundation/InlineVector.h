// A growable array of trivially copyable values whose first N live inside
// the array itself, so that a small collection (the attributes of an XML
// element, say) costs no allocation of its own (not a public header). The
// inside room is raw memory: only the values put there are made.
#ifndef CHROMA_CF_INLINEVECTOR_H
#define CHROMA_CF_INLINEVECTOR_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace cf {

template <class T, size_t N>
class InlineVector {
  static_assert(std::is_trivially_copyable<T>::value, "values are moved with memcpy");

 public:
  InlineVector() noexcept = default;
  InlineVector(const InlineVector &) = delete;
  InlineVector &operator=(const InlineVector &) = delete;
  ~InlineVector() {
    if (data_ != inlineData()) std::free(data_);
  }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T *begin() noexcept { return data_; }
  T *end() noexcept { return data_ + size_; }
  const T *begin() const noexcept { return data_; }
  const T *end() const noexcept { return data_ + size_; }
  T &operator[](size_t i) noexcept { return data_[i]; }
  const T &operator[](size_t i) const noexcept { return data_[i]; }

  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void push_back(const T &value) {
    if (size_ == capacity_) reallocate(capacity_ * 2);
    new (data_ + size_) T(value);
    ++size_;
  }
  // Drops the values and keeps the room.
  void clear() noexcept { size_ = 0; }
  // Holds n values: values added are T's default, values beyond n dropped.
  void resize(size_t n) {
    if (n > capacity_) reallocate(n > 2 * capacity_ ? n : 2 * capacity_);
    for (size_t i = size_; i < n; ++i) new (data_ + i) T();
    size_ = n;
  }
  // Keeps the first n values (n at most the size).
  void shrink(size_t n) noexcept {
    if (n < size_) size_ = n;
  }
  // Gives the values and the room to other, which must be empty with no
  // room of its own beyond the inline one.
  void moveTo(InlineVector *other) noexcept {
    if (data_ == inlineData()) {
      std::memcpy(static_cast<void *>(other->inline_), inline_, size_ * sizeof(T));
      other->data_ = other->inlineData();
      other->capacity_ = N;
    } else {
      other->data_ = data_;
      other->capacity_ = capacity_;
      data_ = inlineData();
      capacity_ = N;
    }
    other->size_ = size_;
    size_ = 0;
  }
  // Lets go of any room beyond the inline one; the values go too.
  void release() noexcept {
    if (data_ != inlineData()) std::free(data_);
    data_ = inlineData();
    capacity_ = N;
    size_ = 0;
  }

 private:
  void reallocate(size_t n) {
    if (n < N) n = N;
    T *moved = static_cast<T *>(std::malloc(n * sizeof(T)));
    if (!moved) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(static_cast<void *>(moved), data_, size_ * sizeof(T));
    if (data_ != inlineData()) std::free(data_);
    data_ = moved;
    capacity_ = n;
  }
  T *inlineData() noexcept { return reinterpret_cast<T *>(inline_); }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  T *data_ = inlineData();
  size_t size_ = 0;
  size_t capacity_ = N;
};

}  // namespace cf

#endif
