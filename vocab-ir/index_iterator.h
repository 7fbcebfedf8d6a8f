// IndexIterator: walks a list whose items are made on the spot from their
// index (a view into the list's arena), so there is nothing to point at.
#pragma once

#include <cstddef>
#include <iterator>

namespace vocab_ir {

template <class List, class Item>
class IndexIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Item;
  using difference_type = std::ptrdiff_t;

  IndexIterator(const List* list, std::size_t index) : list_(list), index_(index) {}
  Item operator*() const { return (*list_)[index_]; }
  IndexIterator& operator++() {
    ++index_;
    return *this;
  }
  friend bool operator==(const IndexIterator& a, const IndexIterator& b) { return a.index_ == b.index_; }

 private:
  const List* list_;
  std::size_t index_;
};

}  // namespace vocab_ir
