#pragma once
// Dictionary-to-object mapping for record classes: each key of a JSON object
// fills the record field of the same name; other keys are dropped. Arrays of
// records need their element class registered by name.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/services/RealmLite.h"

class KeyValueMapper {
 public:
  // Makes a class known by its name, for setupObjectClassInArray.
  static void registerClass(const RLMObjectSchema& schema);
  // The array under each key of records of `className` holds records of the
  // class named by the value.
  static void setupObjectClassInArray(const std::string& className,
                                      const std::map<std::string, std::string>& keyToClassName);

  // Empty when keyValues is not a JSON object.
  static std::shared_ptr<RLMObject> objectWithKeyValues(const RLMObjectSchema& schema,
                                                        const nlohmann::json& keyValues);
  template <class T>
  static std::shared_ptr<T> objectWithKeyValues(const nlohmann::json& keyValues) {
    return std::dynamic_pointer_cast<T>(objectWithKeyValues(T::sharedSchema(), keyValues));
  }

};
