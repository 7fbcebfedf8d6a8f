// OptionalArray: a per-slot array of optional 32-bit values, as compact as
// the values allow.
//
// A value takes its 4 bytes and a presence bit beside it, half of what
// std::optional<uint32_t> takes. No value can stand for absence: every
// 32-bit id is a valid token id, and scores compare by bit pattern, so every
// pattern counts. Values are stored only for the slots up to the highest one
// that was ever given a value; the slots past it are absent without a value
// stored, so an array in which no slot has a value (the scores of every
// vocabulary but a scored Unigram one) holds its presence bits alone, one
// per slot. The bits cover every slot, so that asking whether a slot has a
// value (what a trie walk asks at every step) is one load, with no test of
// how far the values go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace trie_builder {

template <class T>
class OptionalArray {
  static_assert(sizeof(T) == 4, "OptionalArray holds 32-bit values");

 public:
  class const_iterator;

  OptionalArray() = default;
  // `length` absent entries.
  explicit OptionalArray(std::size_t length) : size_(length), present_(words_for(length)) {}

  std::size_t size() const { return size_; }
  // Slots held in memory: those up to the highest one given a value.
  std::size_t stored() const { return values_.size(); }
  // Slots it can hold without moving them.
  std::size_t capacity() const { return values_.capacity(); }

  // The entry of `slot` (below size()).
  std::optional<T> operator[](std::size_t slot) const {
    if (!has(slot)) return std::nullopt;
    return values_[slot];
  }
  // Whether `slot` (below size()) has a value, and the value of one that has.
  bool has(std::size_t slot) const { return present_[slot / 64] >> (slot % 64) & 1; }
  T value_at(std::size_t slot) const { return values_[slot]; }

  // Sets the entry of `slot` (below size()).
  void set(std::size_t slot, std::optional<T> value) {
    if (!value) {
      present_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
      return;
    }
    if (slot >= values_.size()) cover(slot);
    values_[slot] = *value;
    present_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }

  // Gives `slot` (below size(), absent) the entry `from` of `other`,
  // present or absent. Flattening copies an entry for every state, present
  // in about half of them in no order a branch predicts; this copy takes no
  // branch on which. A stored absent entry counts towards stored() like any.
  void copy_to_absent(std::size_t slot, const OptionalArray& other, std::size_t from) {
    if (from >= other.values_.size()) return;
    if (slot >= values_.size()) cover(slot);
    values_[slot] = other.values_[from];
    present_[slot / 64] |= (other.present_[from / 64] >> (from % 64) & 1) << (slot % 64);
  }

  // Appends absent entries or cuts entries off the end.
  void resize(std::size_t length) {
    size_ = length;
    present_.resize(words_for(length));
    // Only stored slots have their bit set, so only a cut into them leaves
    // bits past the new end.
    if (length < values_.size()) {
      values_.resize(length);
      if (length % 64) present_.back() &= (std::uint64_t{1} << (length % 64)) - 1;
    }
  }

  // Room to store `slots` slots without moving what is stored. Storage
  // itself still begins at the first value, as without it.
  void reserve(std::size_t slots) {
    values_.reserve(slots);
    present_.reserve(words_for(slots));
  }

  void shrink_to_fit() {
    values_.shrink_to_fit();
    present_.shrink_to_fit();
  }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  // Stores every slot up to `slot`, the new ones absent. Grows by at least
  // half, so that setting slots in rising order costs amortised constant time.
  void cover(std::size_t slot) {
    std::size_t stored = values_.size() + values_.size() / 2;
    if (stored <= slot) stored = slot + 1;
    if (stored > size_) stored = size_;
    values_.resize(stored);
  }

  static std::size_t words_for(std::size_t slots) { return (slots + 63) / 64; }

  std::size_t size_ = 0;
  std::vector<T> values_;               // per stored slot; meaningful where the bit is set
  std::vector<std::uint64_t> present_;  // per slot, bit s % 64 of word s / 64: slot s has a value
};

// Reads entries in slot order, each as a std::optional made on the spot.
template <class T>
class OptionalArray<T>::const_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::optional<T>;
  using difference_type = std::ptrdiff_t;
  using reference = std::optional<T>;
  using pointer = void;

  const_iterator() = default;
  const_iterator(const OptionalArray* array, std::size_t slot) : array_(array), slot_(slot) {}

  std::optional<T> operator*() const { return (*array_)[slot_]; }
  const_iterator& operator++() {
    ++slot_;
    return *this;
  }
  const_iterator operator++(int) {
    const_iterator before = *this;
    ++slot_;
    return before;
  }
  friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.slot_ == b.slot_; }

 private:
  const OptionalArray* array_ = nullptr;
  std::size_t slot_ = 0;
};

}  // namespace trie_builder
