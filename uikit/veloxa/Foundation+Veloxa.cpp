/*
 * Converts numbers, bytes, dictionaries and class names through free functions that store nothing
 * between calls. The byte and dictionary conversions report failure as nullopt, while the numeric
 * ones always answer a number. JSON export runs in two steps: Dictionary_toJson takes the bytes
 * made by Dictionary_toData and hands them on as text after a UTF-8 check.
 */
#include "uikit/veloxa/Foundation+Veloxa.h"

#include "uikit/veloxa/Veloxa.h"

#include "platform/foundation/NSString.h"

#include <limits>

double Double_vx_abs(double value) { return std::fabs(value); }

int64_t Double_int(double value) {
  if (!std::isfinite(value)) return 0;
  // The bound is 2^63, because the largest int64_t has no exact double; without this test the cast
  // below would be undefined for such values.
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

std::string Int_string(int64_t value) { return std::to_string(value); }

int64_t Int_random(int64_t value) {
  if (value == 0) return 0;
  // The 32-bit number is widened first, so it is never negative, and the remainder takes its sign:
  // 37 gives 7 for both 10 and -10.
  return int64_t(arc4random()) % value;
}

std::optional<std::string> Data_string(const NSData& data, StringEncoding encoding) {
  std::string bytes(data.begin(), data.end());
  switch (encoding) {
    case StringEncoding::utf8:
      if (!String_isValidUTF8(bytes)) return std::nullopt;
      return bytes;
    case StringEncoding::ascii:
      // Read as unsigned, so bytes from 0x80 up compare above 0x7F even where char is signed.
      for (unsigned char c : bytes)
        if (c > 0x7F) return std::nullopt;
      return bytes;
    case StringEncoding::isoLatin1: {
      // Each byte value becomes the scalar of the same number, so 0xE9 turns into U+00E9.
      std::vector<char32_t> scalars(data.begin(), data.end());
      return String_fromUnicodeScalars(scalars);
    }
  }
  return std::nullopt;
}

std::optional<Value> Data_jsonObject(const NSData& data, unsigned options, NSError* error) {
  return NSJSONSerialization::JSONObjectWithData(data, options, error);
}

std::optional<NSData> Dictionary_toData(const NSDictionary& dictionary, bool prettify) {
  Value object(dictionary);
  if (!NSJSONSerialization::isValidJSONObject(object)) return std::nullopt;
  return NSJSONSerialization::dataWithJSONObject(object, prettify ? unsigned(NSJSONWritingPrettyPrinted) : 0u);
}

std::optional<std::string> Dictionary_toJson(const NSDictionary& dictionary, bool prettify) {
  auto data = Dictionary_toData(dictionary, prettify);
  if (!data) return std::nullopt;
  std::string text(data->begin(), data->end());
  if (!String_isValidUTF8(text)) return std::nullopt;
  return text;
}

double CGFloat_scale(double value) { return Veloxa::scale(value); }
double Double_scale(double value) { return Veloxa::scale(value); }
double Int_scale(int64_t value) { return Veloxa::scale(double(value)); }

std::string NSObject_named(const std::string& runtimeName) {
  size_t dot = runtimeName.rfind('.');
  return dot == std::string::npos ? runtimeName : runtimeName.substr(dot + 1);
}

std::string NSObject_named(const NSObject& object) { return NSObject_named(object.className()); }
