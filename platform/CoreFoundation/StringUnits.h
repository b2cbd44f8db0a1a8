// The UTF-16 code units of a string: a growable array like
// std::vector<UniChar>, kept in malloc memory so that a string can take
// over a malloc'd buffer of units handed to it, without copying them. The
// units may also sit in memory the array does not own (the trailing room of
// the object that holds it); such units are copied to malloc memory before
// they grow and whenever they would move to another array.
#ifndef CHROMA_CF_STRINGUNITS_H
#define CHROMA_CF_STRINGUNITS_H

#include <CoreFoundation/CFBase.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace cf {

class UniString {
 public:
  using value_type = UniChar;
  using size_type = size_t;
  using iterator = UniChar *;
  using const_iterator = const UniChar *;

  UniString() noexcept = default;
  template <class It, class = std::enable_if_t<!std::is_integral<It>::value>>
  UniString(It first, It last) {
    append(first, last);
  }
  UniString(const UniString &other) { append(other.begin(), other.end()); }
  UniString(UniString &&other) noexcept { swap(other); }
  UniString &operator=(UniString other) noexcept {
    swap(other);
    return *this;
  }
  ~UniString() {
    if (!borrowed_) std::free(units_);
  }

  // Takes over count units in a buffer from malloc, which is freed with
  // free() when the units are done with.
  static UniString Adopt(UniChar *units, size_t count) noexcept {
    UniString s;
    s.units_ = units;
    s.size_ = s.capacity_ = count;
    return s;
  }
  // Units in memory that outlives the array and that it never frees.
  struct BorrowTag {};
  UniString(BorrowTag, UniChar *units, size_t count) noexcept
      : units_(units), size_(count), capacity_(count), borrowed_(true) {}

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  UniChar *data() noexcept { return units_; }
  const UniChar *data() const noexcept { return units_; }
  iterator begin() noexcept { return units_; }
  iterator end() noexcept { return units_ + size_; }
  const_iterator begin() const noexcept { return units_; }
  const_iterator end() const noexcept { return units_ + size_; }
  UniChar &operator[](size_t i) noexcept { return units_[i]; }
  const UniChar &operator[](size_t i) const noexcept { return units_[i]; }

  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void clear() noexcept { size_ = 0; }
  // New units are zero, as in a vector.
  void resize(size_t n) {
    size_t old = size_;
    resizeUnset(n);
    if (n > old) std::memset(units_ + old, 0, (n - old) * sizeof(UniChar));
  }
  // New units are left unset, for a caller that writes them all at once.
  void resizeUnset(size_t n) {
    if (n > capacity_) grow(n);
    size_ = n;
  }
  void push_back(UniChar c) {
    if (size_ == capacity_) grow(size_ + 1);
    units_[size_++] = c;
  }

  iterator insert(const_iterator pos, size_t count, UniChar c) {
    UniChar *at = openGap(pos, count);
    std::fill(at, at + count, c);
    return at;
  }
  template <class It, class = std::enable_if_t<!std::is_integral<It>::value>>
  iterator insert(const_iterator pos, It first, It last) {
    if (inside(first)) {  // from this very string: copy the units first
      UniString copy(first, last);
      return insert(pos, copy.begin(), copy.end());
    }
    size_t count = static_cast<size_t>(std::distance(first, last));
    UniChar *at = openGap(pos, count);
    std::copy(first, last, at);
    return at;
  }
  iterator erase(const_iterator first, const_iterator last) noexcept {
    UniChar *from = units_ + (first - units_);
    size_t count = static_cast<size_t>(last - first);
    if (count == 0) return from;
    std::memmove(from, from + count, (size_ - (from - units_) - count) * sizeof(UniChar));
    size_ -= count;
    return from;
  }

  // Borrowed units never change arrays: each side gets a copy instead.
  void swap(UniString &other) {
    if (borrowed_ || other.borrowed_) {
      UniString mine(begin(), end()), theirs(other.begin(), other.end());
      drop();
      other.drop();
      mine.swapStorage(other);
      theirs.swapStorage(*this);
      return;
    }
    swapStorage(other);
  }

  friend bool operator==(const UniString &a, const UniString &b) noexcept {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.units_, b.units_, a.size_ * sizeof(UniChar)) == 0);
  }
  friend bool operator!=(const UniString &a, const UniString &b) noexcept { return !(a == b); }

 private:
  template <class It>
  void append(It first, It last) {
    insert(end(), first, last);
  }
  template <class It>
  bool inside(It) const noexcept {
    return false;
  }
  bool inside(const UniChar *p) const noexcept { return units_ && p >= units_ && p < units_ + size_; }
  bool inside(UniChar *p) const noexcept { return inside(static_cast<const UniChar *>(p)); }

  // Moves the units from pos on count places up; returns the gap.
  UniChar *openGap(const_iterator pos, size_t count) {
    size_t at = static_cast<size_t>(pos - units_);
    if (count == 0) return units_ + at;
    if (size_ + count > capacity_) grow(size_ + count);
    std::memmove(units_ + at + count, units_ + at, (size_ - at) * sizeof(UniChar));
    size_ += count;
    return units_ + at;
  }
  void swapStorage(UniString &other) noexcept {
    std::swap(units_, other.units_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(borrowed_, other.borrowed_);
  }
  // Lets go of the units (freeing owned ones); the array is empty after.
  void drop() noexcept {
    if (!borrowed_) std::free(units_);
    units_ = nullptr;
    size_ = capacity_ = 0;
    borrowed_ = false;
  }
  void grow(size_t needed) { reallocate(std::max(needed, capacity_ + capacity_ / 2)); }
  void reallocate(size_t n) {
    if (borrowed_) {
      void *fresh = std::malloc(n * sizeof(UniChar));
      if (!fresh) throw std::bad_alloc();
      if (size_ > 0) std::memcpy(fresh, units_, size_ * sizeof(UniChar));
      units_ = static_cast<UniChar *>(fresh);
      capacity_ = n;
      borrowed_ = false;
      return;
    }
    void *p = std::realloc(units_, n * sizeof(UniChar));
    if (!p) throw std::bad_alloc();
    units_ = static_cast<UniChar *>(p);
    capacity_ = n;
  }

  UniChar *units_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool borrowed_ = false;
};

}  // namespace cf

#endif
