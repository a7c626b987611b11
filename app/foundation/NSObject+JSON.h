// JSON text of values (the jsonString family), their plain-collection form
// and the in-place shuffle.
//
//   NSArray_jsonString({"a", 2})             // the writer's pretty form
//   NSArray_jsonString({"x\"", 2.7, NSData{}})  // built by hand: ["x\"",2,]
//   NSObject_jsonString(Value())             // "null"
#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// Text, numbers, arrays, dictionaries and the null object are their own
// plain form; an object the dictionary of its properties (serialization in
// NSObject+Reflection.h); data, dates and objects without properties answer
// their class name.
Value NSObject_serialization(const Value& value);
// The writer's pretty JSON when it takes the whole collection (nothing when it
// fails); else a compact text built piece by piece, with every text escaped.
std::optional<std::string> NSArray_jsonString(const NSArray& array);
std::optional<std::string> NSDictionary_jsonString(const NSDictionary& dictionary);
// A number's plain text form.
std::string NSNumber_jsonString(const Value& number);
// The jsonString the value's own class answers: text is itself, the null
// object "null", others the jsonString of their serialization.
std::optional<std::string> NSObject_jsonString(const Value& value);

// Exchanges each position i with i + r mod (count − i), r from the secure
// random source; answers the same array.
NSArray& NSMutableArray_randomOrder(NSArray& array);
