// The entries of a symmetric Q, (i, j) -> value with i <= j, as an array
// sorted by (i, j): 16 bytes an entry where an ordered tree takes some 64,
// which decides the memory of a dense QP.  It has the tree's interface
// where the record uses it.  Entries come in batches (merge: one pass over
// both), at the end (appended in constant time) or one at a time in the
// middle, which moves the entries after it.
#pragma once

#include <stddef.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vltr {

class QuadMap {
 public:
  using key_type = std::pair<int, int>;
  struct value_type {
    key_type first;
    double second;
  };
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { std::vector<value_type>().swap(items_); }

  iterator lower_bound(const key_type &k) {
    return std::lower_bound(items_.begin(), items_.end(), k, before);
  }
  const_iterator lower_bound(const key_type &k) const {
    return std::lower_bound(items_.begin(), items_.end(), k, before);
  }
  iterator find(const key_type &k) {
    auto it = lower_bound(k);
    return it != items_.end() && it->first == k ? it : items_.end();
  }
  const_iterator find(const key_type &k) const {
    auto it = lower_bound(k);
    return it != items_.end() && it->first == k ? it : items_.end();
  }

  // The value at k, an entry of 0 made there when there is none.
  double &operator[](const key_type &k) {
    if (items_.empty() || items_.back().first < k) {
      items_.push_back({k, 0.0});
      return items_.back().second;
    }
    auto it = lower_bound(k);
    if (it == items_.end() || it->first != k) it = items_.insert(it, {k, 0.0});
    return it->second;
  }
  // Puts (k, v) unless k has an entry already.
  void emplace(const key_type &k, double v) {
    if (items_.empty() || items_.back().first < k) {
      items_.push_back({k, v});
      return;
    }
    auto it = lower_bound(k);
    if (it == items_.end() || it->first != k) items_.insert(it, {k, v});
  }
  size_t erase(const key_type &k) {
    auto it = find(k);
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
  }

  // Merges entries sorted by key (a key may repeat; repeats in the order
  // they are to apply) into these in one pass: each entry's value becomes
  // combine(value so far, incoming), the value so far 0 where there was no
  // entry, and an entry whose value ends at 0 goes.
  template <class Combine>
  void merge(const std::vector<value_type> &incoming, Combine combine) {
    if (incoming.empty()) return;
    std::vector<value_type> out;
    out.reserve(items_.size() + incoming.size());
    auto a = items_.begin();
    auto b = incoming.begin();
    while (a != items_.end() || b != incoming.end()) {
      if (b == incoming.end() || (a != items_.end() && a->first < b->first)) {
        out.push_back(*a++);
        continue;
      }
      const key_type key = b->first;
      double value = 0.0;
      if (a != items_.end() && a->first == key) value = (a++)->second;
      for (; b != incoming.end() && b->first == key; ++b) value = combine(value, b->second);
      if (value != 0.0) out.push_back({key, value});
    }
    if (out.capacity() > out.size() + out.size() / 8) out.shrink_to_fit();
    items_.swap(out);
  }

 private:
  static bool before(const value_type &e, const key_type &k) { return e.first < k; }
  std::vector<value_type> items_;
};

}  // namespace vltr
