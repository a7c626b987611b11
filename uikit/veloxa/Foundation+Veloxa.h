// Value members of the library: numbers, bytes, dictionaries with a JSON
// export, and bare class names.
//
//   Dictionary_toJson({{"a", 1}}, false) == "{\"a\":1}"
//   Double_int(-2.7) == -2;  Int_random(10) in 0…9
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

double Double_vx_abs(double value);
// A design size on this screen: (Veloxa::w / 375) × value.
double CGFloat_scale(double value);
double Double_scale(double value);
double Int_scale(int64_t value);
// Truncated toward zero; a value that is not finite answers 0 and one outside
// the 64-bit range the nearest end of it.
int64_t Double_int(double value);
std::string Int_string(int64_t value);
// One 32-bit random number modulo the receiver (0 … |receiver| − 1); 0 for 0.
int64_t Int_random(int64_t value);

enum class StringEncoding { utf8, ascii, isoLatin1 };
// Nothing when the bytes are not valid in the encoding.
std::optional<std::string> Data_string(const NSData& data, StringEncoding encoding);
// The reader's error goes to `error`.
std::optional<Value> Data_jsonObject(const NSData& data, unsigned options, NSError* error = nullptr);

template <class Map, class Key>
bool Dictionary_has(const Map& dictionary, const Key& key) {
  return dictionary.find(key) != dictionary.end();
}
template <class Map, class Keys>
void Dictionary_removeAll(Map& dictionary, const Keys& keys) {
  for (const auto& k : keys) dictionary.erase(k);
}
template <class Map>
std::optional<typename Map::mapped_type> Dictionary_removeValueForRandomKey(Map& dictionary) {
  if (dictionary.empty()) return std::nullopt;
  auto it = dictionary.begin();
  std::advance(it, long(arc4random_uniform(uint32_t(dictionary.size()))));
  auto value = std::move(it->second);
  dictionary.erase(it);
  return value;
}
// Nothing when the dictionary is not a valid JSON object or the writer fails.
std::optional<NSData> Dictionary_toData(const NSDictionary& dictionary, bool prettify);
std::optional<std::string> Dictionary_toJson(const NSDictionary& dictionary, bool prettify);

// A runtime name with everything up to its last "." removed.
std::string NSObject_named(const std::string& runtimeName);
std::string NSObject_named(const NSObject& object);
