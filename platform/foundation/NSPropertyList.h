// Property lists, XML or binary (libplist), read into and written from Value.
//
//   std::optional<Value::Dictionary> colors = NSDictionary_dictionaryWithContentsOfFile(skin + "/color.plist");
//   auto data = NSPropertyListSerialization::dataWithPropertyList(Value::Dictionary{{"a", "1"}},
//                                                                 NSPropertyListBinaryFormat_v1_0);
//
// Integers, reals, booleans, texts, data, dates, arrays and dictionaries map
// onto the Value kinds of the same name; keyed-archive identifiers read as
// integers. Nothing is answered for data that is no property list.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

enum NSPropertyListFormat {
  NSPropertyListXMLFormat_v1_0 = 100,
  NSPropertyListBinaryFormat_v1_0 = 200,
};

struct NSPropertyListSerialization {
  static std::optional<Value> propertyListWithData(const NSData& data, NSError* error = nullptr);
  // Nothing for a value a property list cannot hold (null, objects, a text
  // or key with a zero byte inside or bytes that are no UTF-8, a date more
  // than 68 years from 2001).
  static std::optional<NSData> dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                                    NSError* error = nullptr);
};

// The dictionary of a property-list file; nothing when the file is missing
// or unreadable or holds anything but a dictionary.
std::optional<Value::Dictionary> NSDictionary_dictionaryWithContentsOfFile(const std::string& path);
