/*
 * Keeps a list of names, a hash from name to lowest index and the longest name length in step.
 * Edits that could leave the hash wrong clear lookupValid, and the next findName rebuilds it;
 * longest is brought up to date within each edit.
 */
#include "name_list.h"

#include <algorithm>

namespace vltr {

namespace {

void rebuildLookup(NameList &list) {
  list.lowest.clear();
  // Indices ascend and emplace leaves an existing key alone, so a repeated name keeps its lowest
  // index.
  for (size_t i = 0; i < list.names.size(); ++i)
    if (!list.names[i].empty()) list.lowest.emplace(list.names[i], static_cast<int>(i));
  list.lookupValid = true;
}

void recomputeLongest(NameList &list) {
  list.longest = 0;
  for (const NameText &name : list.names) list.longest = std::max(list.longest, name.size());
}

}  // namespace

void setName(NameList &list, int index, const std::string &name) {
  NameText &slot = list.names[static_cast<size_t>(index)];
  // Replacing a name may leave the lookup pointing at a stale index: it is
  // rebuilt at the next search.
  if (!slot.empty()) list.lookupValid = false;
  // Decided before slot is overwritten, since the old length is gone afterwards.
  const bool shrinks = slot.size() == list.longest && name.size() < slot.size();
  slot = name;
  if (shrinks) recomputeLongest(list);
  list.longest = std::max(list.longest, name.size());
  if (list.lookupValid && !name.empty()) {
    auto it = list.lowest.find(name);
    // With "x" held at 5, giving it to 2 lowers the entry to 2, while giving it to 7 changes
    // nothing.
    if (it == list.lowest.end())
      list.lowest.emplace(name, index);
    else if (it->second > index)
      it->second = index;
  }
}

int findName(NameList &list, const std::string &name) {
  if (!list.lookupValid) rebuildLookup(list);
  auto it = list.lowest.find(name);
  return it == list.lowest.end() ? -1 : it->second;
}

void resizeNames(NameList &list, int count) {
  if (static_cast<size_t>(count) < list.names.size()) {
    list.names.resize(static_cast<size_t>(count));
    list.lookupValid = false;
    recomputeLongest(list);
  } else {
    // Growth adds empty names, which the lookup leaves out, so it stays valid.
    list.names.resize(static_cast<size_t>(count));
  }
}

void keepNames(NameList &list, const std::vector<char> &keep) {
  size_t next = 0;
  for (size_t i = 0; i < list.names.size(); ++i) {
    if (!keep[i]) continue;
    if (next != i) list.names[next] = std::move(list.names[i]);
    ++next;
  }
  list.names.resize(next);
  list.lookupValid = false;
  recomputeLongest(list);
}

}  // namespace vltr
