// FlatStringMap: a hash map from strings to values, compact and with one
// allocation per array rather than one per entry.
//
// Keys are copied back to back into one byte arena in insertion order and
// numbered densely; values sit in a parallel array under the same number.
// The table itself is open addressing with linear probing over a power of
// two of 64-bit slots, at most seven eighths full: a slot holds the entry's
// number plus one (0 marks an empty slot) and the top 32 bits of the key's
// hash, so a probe compares key bytes only when those bits agree, and a
// growing table moves its entries without hashing their keys again. For the 50,000 tokens
// of a large vocabulary that is 1.3 MB against 3.6 MB for std::unordered_map
// (a 64-byte node per entry plus its buckets), and inserting touches one
// slot's cache line instead of allocating a node. Key offsets are 32-bit:
// keys of more than 4 GiB in all, like more than 2^31 entries, fail the way
// exhausted memory does.
//
// The interface is the part of std::unordered_map that the code uses, keyed
// by std::string_view. Iteration walks the table, so its order follows the
// seeded hash and is unspecified, as with any map of the project. Entries are
// never removed one at a time (only clear() empties the map), which keeps the
// numbering dense: index_of() and key_at() / value_at() expose it for users
// that keep per-entry data in arrays of their own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/error_chain.h"
#include "vocab-ir/bytes.h"
#include "vocab-ir/open_addressing.h"

namespace vocab_ir {

template <class V, class Hash>
class FlatStringMap {
  template <bool Const>
  class Iterator;

 public:
  using key_type = std::string_view;
  using mapped_type = V;
  using value_type = std::pair<std::string_view, V>;
  using size_type = std::size_t;
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  static constexpr std::size_t kNoIndex = ~std::size_t{0};

  FlatStringMap() = default;
  // Room for `expected_entries` without growing.
  explicit FlatStringMap(std::size_t expected_entries, Hash hash = Hash()) : hash_(std::move(hash)) {
    reserve(expected_entries);
  }
  FlatStringMap(std::initializer_list<value_type> entries) { *this = entries; }
  FlatStringMap& operator=(std::initializer_list<value_type> entries) {
    clear();
    reserve(entries.size());
    for (const value_type& entry : entries) insert(entry);
    return *this;
  }

  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  // The bytes of all keys together.
  std::size_t key_bytes() const { return keys_.size(); }
  const Hash& hash_function() const { return hash_; }

  // Makes room for `entries` in all without regrowing the table.
  void reserve(std::size_t entries) {
    offsets_.reserve(entries);
    values_.reserve(entries);
    if (capacity_for(entries) > slots_.size()) rebuild_slots(capacity_for(entries));
  }
  void clear() {
    keys_.clear();
    offsets_.clear();
    values_.clear();
    slots_.assign(slots_.size(), 0);
  }

  // The dense number of `key`'s entry (0 .. size() - 1), or kNoIndex.
  std::size_t index_of(std::string_view key) const {
    const std::size_t slot = find_slot(key);
    return slot == kNoIndex ? kNoIndex : entry_of(slots_[slot]);
  }
  std::string_view key_at(std::size_t index) const {
    const std::uint32_t begin = index == 0 ? 0 : offsets_[index - 1];
    return std::string_view(keys_.data() + begin, offsets_[index] - begin);
  }
  const V& value_at(std::size_t index) const { return values_[index]; }

  const_iterator find(std::string_view key) const { return at_slot(find_slot(key)); }
  iterator find(std::string_view key) { return at_slot(find_slot(key)); }
  bool contains(std::string_view key) const { return index_of(key) != kNoIndex; }
  // The value of `key`, which must be present.
  const V& at(std::string_view key) const { return values_[index_of(key)]; }

  // Inserts `key` with `value` unless the key is present; either way returns
  // the key's entry and whether it was inserted.
  std::pair<iterator, bool> emplace(std::string_view key, V value) {
    const Found found = find_or_add(key, [&] { return std::move(value); });
    return {at_slot(found.slot), found.inserted};
  }
  std::pair<iterator, bool> insert(const value_type& entry) { return emplace(entry.first, entry.second); }
  template <class InputIterator>
  void insert(InputIterator first, InputIterator last) {
    for (; first != last; ++first) emplace((*first).first, (*first).second);
  }
  // Stores `value` under `key`, replacing the value stored earlier.
  std::pair<iterator, bool> insert_or_assign(std::string_view key, V value) {
    const Found found = find_or_add(key, [&] { return value; });
    if (!found.inserted) values_[found.entry] = std::move(value);
    return {at_slot(found.slot), found.inserted};
  }
  // The value of `key`, value-initialised first when the key is new.
  V& operator[](std::string_view key) { return values_[find_or_add(key, [] { return V(); }).entry]; }

  // Bulk loading, for a map filled from one long list: append() stores an
  // entry without looking its key up, and index_appended() then places them
  // all in a table sized once for the final count. Inserting key by key
  // instead regrows the table a dozen times for a large vocabulary, and each
  // regrowth allocates, clears and refills a larger table. The map is not
  // read between the two; index_appended() places every entry, so the result
  // is what insert_or_assign() of all entries in the same order gives.
  void append(std::string_view key, V value) {
    const std::uint32_t end = runeforge::narrow_index(std::uint64_t{keys_.size()} + key.size());
    runeforge::narrow_index(size(), kMaxEntries);
    values_.push_back(std::move(value));
    keys_.append(key);
    offsets_.push_back(end);
  }
  void index_appended() {
    std::vector<std::uint64_t>(capacity_for(size()), 0).swap(slots_);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
    for (std::size_t entry = 0; entry < size(); ++entry) {
      const std::string_view key = key_at(entry);
      const std::uint64_t hash = hash_(key);
      const std::size_t slot = probe(key, hash);
      if (slots_[slot] != 0) return reinsert_repeated_keys();
      slots_[slot] = slot_for(entry, hash);
    }
  }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, slots_.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size()); }

  // Equal when both hold the same keys with equal values, whatever their
  // seeds and insertion orders.
  friend bool operator==(const FlatStringMap& a, const FlatStringMap& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::size_t j = b.index_of(a.key_at(i));
      if (j == kNoIndex || !(b.values_[j] == a.values_[i])) return false;
    }
    return true;
  }

 private:
  static constexpr unsigned kTagBits = 32;
  static constexpr std::uint64_t kTagMask = (std::uint64_t{1} << kTagBits) - 1;
  // At most this many entries, so that no table needs more than 2^kTagBits
  // slots; more fail the way exhausted memory does.
  static constexpr std::uint32_t kMaxEntries = std::uint32_t{1} << 31;

  static constexpr open_addressing::Load kLoad = {7, 8};
  static std::size_t capacity_for(std::size_t entries) { return open_addressing::capacity_for(entries, kLoad); }
  // A key's home slot is the top bits of its hash, as many as the table has
  // slots bits, and its tag the top kTagBits bits: the tag holds the home
  // for every table size, so a table grows without reading or hashing a
  // key. Keys of one run that differ in home differ in tag, so a tag rarely
  // matches a key it does not belong to.
  static std::uint64_t tag_of(std::uint64_t hash) { return hash >> (64 - kTagBits); }
  std::size_t home_of(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }
  static std::size_t entry_of(std::uint64_t slot) { return static_cast<std::size_t>((slot >> kTagBits) - 1); }
  static std::uint64_t slot_for(std::size_t entry, std::uint64_t hash) {
    return (static_cast<std::uint64_t>(entry + 1) << kTagBits) | tag_of(hash);
  }

  static bool same_key(std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
  }

  // The slot holding `key`, or the empty slot where it would go. The table
  // is never full, so the walk ends.
  std::size_t probe(std::string_view key, std::uint64_t hash) const {
    const std::uint64_t tag = tag_of(hash);
    return open_addressing::probe(slots_.data(), slots_.size() - 1, home_of(hash), [&](std::uint64_t slot) {
      return slot == 0 || ((slot & kTagMask) == tag && same_key(key_at(entry_of(slot)), key));
    });
  }

  // The slot holding `key`, or kNoIndex.
  std::size_t find_slot(std::string_view key) const {
    if (slots_.empty()) return kNoIndex;
    const std::size_t slot = probe(key, hash_(key));
    return slots_[slot] == 0 ? kNoIndex : slot;
  }

  struct Found {
    std::size_t slot;
    std::size_t entry;
    bool inserted;
  };
  // The entry of `key`, or a new entry holding the key and make_value().
  template <class MakeValue>
  Found find_or_add(std::string_view key, MakeValue&& make_value) {
    if (slots_.empty()) rebuild_slots(capacity_for(1));
    const std::uint64_t hash = hash_(key);
    std::size_t slot = probe(key, hash);
    if (slots_[slot] != 0) return {slot, entry_of(slots_[slot]), false};
    if (!open_addressing::fits(size() + 1, slots_.size(), kLoad)) {
      rebuild_slots(slots_.size() * 2);
      slot = probe(key, hash);
    }
    const std::size_t entry = runeforge::narrow_index(size(), kMaxEntries);
    const std::uint32_t end = runeforge::narrow_index(std::uint64_t{keys_.size()} + key.size());
    values_.push_back(make_value());
    keys_.append(key);
    offsets_.push_back(end);
    slots_[slot] = slot_for(entry, hash);
    return {slot, entry, true};
  }

  // A repeated key among appended entries, which real files hardly have:
  // the entries go in again one by one, so the first occurrence keeps its
  // number and the last its value.
  void reinsert_repeated_keys() {
    FlatStringMap appended(std::move(*this));
    *this = FlatStringMap(0, appended.hash_);
    for (std::size_t entry = 0; entry < appended.size(); ++entry) {
      insert_or_assign(appended.key_at(entry), std::move(appended.values_[entry]));
    }
  }

  // Re-places every entry in a table of `capacity` slots (a power of two)
  // from the tags alone. Old slots are read in order, so the new homes come
  // in rising order too.
  void rebuild_slots(std::size_t capacity) {
    std::vector<std::uint64_t> old(capacity, 0);
    old.swap(slots_);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    open_addressing::move_slots(
        std::span<const std::uint64_t>(old), slots_.data(), capacity - 1, [](std::uint64_t slot) { return slot == 0; },
        [this](std::uint64_t slot) { return home_of((slot & kTagMask) << (64 - kTagBits)); });
  }

  iterator at_slot(std::size_t slot) { return slot == kNoIndex ? end() : iterator(this, slot, true); }
  const_iterator at_slot(std::size_t slot) const {
    return slot == kNoIndex ? end() : const_iterator(this, slot, true);
  }

  std::string keys_;                   // every key's bytes, back to back, in entry order
  std::vector<std::uint32_t> offsets_;  // per entry: where its key ends in keys_ (the next one starts there)
  std::vector<V> values_;              // per entry
  std::vector<std::uint64_t> slots_;   // 0, or (entry + 1) << kTagBits | the hash's top bits
  unsigned shift_ = 64;                // 64 - log2 of the slot count
  Hash hash_;
};

// Walks the table's slots, skipping empty ones. Dereferencing gives a pair of
// the key and a reference to the value, made on the spot; it is valid until
// the map next changes.
template <class V, class Hash>
template <bool Const>
class FlatStringMap<V, Hash>::Iterator {
  using Map = std::conditional_t<Const, const FlatStringMap, FlatStringMap>;
  using Value = std::conditional_t<Const, const V, V>;

 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = FlatStringMap::value_type;
  using difference_type = std::ptrdiff_t;
  using reference = std::pair<std::string_view, Value&>;
  struct pointer {
    reference entry;
    const reference* operator->() const { return &entry; }
  };

  Iterator() = default;
  Iterator(Map* map, std::size_t slot) : map_(map), slot_(slot) { skip_empty(); }
  Iterator(Map* map, std::size_t slot, bool) : map_(map), slot_(slot) {}
  operator Iterator<true>() const { return Iterator<true>(map_, slot_, true); }

  reference operator*() const {
    const std::size_t entry = entry_of(map_->slots_[slot_]);
    return reference(map_->key_at(entry), map_->values_[entry]);
  }
  pointer operator->() const { return pointer{**this}; }
  Iterator& operator++() {
    ++slot_;
    skip_empty();
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const Iterator& a, const Iterator& b) { return a.slot_ == b.slot_; }

 private:
  void skip_empty() {
    while (slot_ < map_->slots_.size() && map_->slots_[slot_] == 0) ++slot_;
  }

  Map* map_ = nullptr;
  std::size_t slot_ = 0;
};

}  // namespace vocab_ir
