// An immutable ordered group of values in which an item may be nil.
//
//   auto t = Tuple::initWithObjects(Value("a"), std::nullopt, Value(3));
//   t.second();                        // nil
//   t.printableString();               // "a, nil, 3"
//   std::optional<Value> a, b, c;  t.unpack(&a, &b, &c);
//
// The item list of initWithObjects ends where the argument list ends, so no
// end marker is needed.
#pragma once

#include "platform/foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Tuple {
 public:
  using Item = std::optional<Value>;

  Tuple() = default;
  static Tuple initWithArray(const NSArray& array);
  template <class... Items>
  static Tuple initWithObjects(Items&&... items) {
    Tuple t;
    (t.storage_.push_back(Item(std::forward<Items>(items))), ...);
    return t;
  }

  std::vector<Item>::const_iterator begin() const { return storage_.begin(); }
  std::vector<Item>::const_iterator end() const { return storage_.end(); }

  // nil for an index below 0 or not below the size.
  Item objectAtIndex(int index) const;
  Item operator[](int index) const { return objectAtIndex(index); }
  size_t size() const { return storage_.size(); }
  Item first() const { return objectAtIndex(0); }
  Item second() const { return objectAtIndex(1); }
  Item third() const { return objectAtIndex(2); }
  Item forth() const { return objectAtIndex(3); }
  Item fifth() const { return objectAtIndex(4); }

  // Descriptions joined by ", ", "nil" for a nil item.
  std::string printableString() const;
  // Item i into the i-th variable; a null pointer ends the list.
  template <class... Ptrs>
  void unpack(Ptrs... variables) const {
    Item* vars[] = {variables..., nullptr};
    for (int i = 0; vars[i]; ++i) *vars[i] = objectAtIndex(i);
  }
  Tuple map(const std::function<Item(const Item&)>& fn) const;

  const std::vector<Item>& _storage() const { return storage_; }

 private:
  std::vector<Item> storage_;
};
