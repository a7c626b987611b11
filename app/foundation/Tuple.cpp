/*
 * Builds and reads a tuple's item list; objectAtIndex turns an index outside the list into nil,
 * and map fills a new tuple, leaving the source as it was.
 */
#include "app/foundation/Tuple.h"

Tuple Tuple::initWithArray(const NSArray& array) {
  Tuple t;
  for (const auto& v : array) t.storage_.push_back(v);
  return t;
}

Tuple::Item Tuple::objectAtIndex(int index) const {
  if (index < 0 || size_t(index) >= storage_.size()) return std::nullopt;
  return storage_[size_t(index)];
}

std::string Tuple::printableString() const {
  std::string out;
  for (size_t i = 0; i < storage_.size(); ++i) {
    if (i) out += ", ";
    const Item& item = storage_[i];
    if (!item) out += "nil";
    else if (item->isString()) out += item->string();
    else out += item->description();
  }
  return out;
}

Tuple Tuple::map(const std::function<Item(const Item&)>& fn) const {
  Tuple t;
  // An empty function cannot be called, so the items are then copied unchanged.
  for (const auto& item : storage_) t.storage_.push_back(fn ? fn(item) : item);
  return t;
}
