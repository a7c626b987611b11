/*
 * Converts a dynamic value between kinds, gives access to its containers and turns it into JSON
 * text and back. Accessors look at the kind first and fall back to zero, false or something empty,
 * so asking for the wrong kind is no error. Reading JSON checks the nesting, parses with nlohmann,
 * converts the tree recursively and then validates the result. Writing validates first and then
 * appends recursively to one string. Both directions share validJSON, and description borrows the
 * writer for scalars and quoted keys.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/NSString.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The typed accessors return references, so a value of another kind needs something lasting to
// refer to; these constants serve all values.
const std::string kEmptyString;
const NSData kEmptyData;
const Value::Array kEmptyArray;
const Value::Dictionary kEmptyDictionary;
const std::shared_ptr<NSObject> kNoObject;

// NSString intValue/doubleValue: leading blanks, then as much of a number as parses.
int64_t parseLeadingInteger(const std::string& s) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  errno = 0;
  // strtoll stops at the first character that is no digit and saturates on overflow: "12abc" gives
  // 12, "abc" gives 0, and a number past 64 bits gives the nearest limit.
  long long v = std::strtoll(p, nullptr, 10);
  return v;
}
double parseLeadingDouble(const std::string& s) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  // The number is data, written with a decimal point whatever the user's locale.
  double d = String_strtod(p, nullptr);
  // Text that reads as infinity or NaN counts as 0, so no string converts to a non-finite number.
  return std::isfinite(d) ? d : 0.0;
}
int64_t clampToInt64(double d) {
  if (!std::isfinite(d)) return 0;
  // Converting an out-of-range double to an integer is undefined, so the limits are tested first.
  // The bound is 2^63, as the largest int64_t has no exact double; hence >= and not >. Within
  // range the fraction is cut towards zero: -2.9 gives -2.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return int64_t(d);
}

std::string formatDouble(double d) {
  // Shortest text that reads back to the same double; whole numbers without ".0".
  std::string s = nlohmann::json(d).dump();
  // "3.0" becomes "3" while "2.5" stays. A non-finite double is dumped by nlohmann as "null" and
  // passes through unchanged.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

}  // namespace

bool Value::boolValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_);
    case Kind::Integer: return std::get<int64_t>(v_) != 0;
    case Kind::Double: return std::get<double>(v_) != 0.0;
    case Kind::String: {
      // NSString boolValue: Y, y, T, t or a non-zero digit after blanks, sign and zeros.
      const std::string& s = std::get<std::string>(v_);
      // Traced on " +007": the blank, the sign and both zeros are skipped, and the 7 answers true.
      // "0.5" stops at the point and answers false.
      size_t i = 0;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      while (i < s.size() && s[i] == '0') ++i;
      // Nothing but blanks, a sign and zeros, or no text at all.
      if (i >= s.size()) return false;
      char c = s[i];
      return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default: return false;
  }
}

int64_t Value::integerValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Kind::Integer: return std::get<int64_t>(v_);
    case Kind::Double: return clampToInt64(std::get<double>(v_));
    case Kind::String: return parseLeadingInteger(std::get<std::string>(v_));
    default: return 0;
  }
}

// Keeps the low 32 bits of integerValue, so 4294967297 gives 1 and 2147483648 gives -2147483648. A
// huge double is clamped to 64 bits before that: 1e30 becomes the largest int64_t, whose low half
// is -1.
int Value::intValue() const {
  // NSNumber intValue truncates to 32 bits.
  return int(int32_t(uint32_t(uint64_t(integerValue()))));
}

double Value::doubleValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    // Integers beyond 2^53 may be rounded here, which also affects comparison with a double.
    case Kind::Integer: return double(std::get<int64_t>(v_));
    case Kind::Double: return std::get<double>(v_);
    case Kind::String: return parseLeadingDouble(std::get<std::string>(v_));
    // A date converts to seconds as a double, but integerValue has no such case and answers 0 for
    // it.
    case Kind::Date: return std::get<Date>(v_).timeIntervalSince1970();
    default: return 0.0;
  }
}

std::string Value::stringValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Kind::Integer: return std::to_string(std::get<int64_t>(v_));
    case Kind::Double: return formatDouble(std::get<double>(v_));
    case Kind::String: return std::get<std::string>(v_);
    default: return "";
  }
}

// The reference points into this value, or to the shared empty constant. Assigning to the value,
// or changing its kind through mutableArray or mutableDictionary, ends its use.
const std::string& Value::string() const { return isString() ? std::get<std::string>(v_) : kEmptyString; }
const NSData& Value::data() const { return isData() ? std::get<NSData>(v_) : kEmptyData; }
const Value::Array& Value::array() const { return isArray() ? std::get<Array>(v_) : kEmptyArray; }
const Value::Dictionary& Value::dictionary() const {
  return isDictionary() ? std::get<Dictionary>(v_) : kEmptyDictionary;
}
Value::Date Value::date() const { return isDate() ? std::get<Date>(v_) : Date{}; }
const std::shared_ptr<NSObject>& Value::object() const {
  return isObject() ? std::get<std::shared_ptr<NSObject>>(v_) : kNoObject;
}

Value::Array& Value::mutableArray() {
  // Whatever else was held is dropped, not just a null: calling this on a string loses the text.
  // addObject comes through here too.
  if (!isArray()) v_ = Array{};
  return std::get<Array>(v_);
}
Value::Dictionary& Value::mutableDictionary() {
  if (!isDictionary()) v_ = Dictionary{};
  return std::get<Dictionary>(v_);
}

const Value* Value::objectForKey(std::string_view key) const {
  if (!isDictionary()) return nullptr;
  const auto& d = std::get<Dictionary>(v_);
  // The map's std::less<> compares string_view with std::string directly, so a lookup builds no
  // temporary key. The pointer returned stays good while other keys come and go, until this entry
  // is erased or the whole dictionary replaced.
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}
Value* Value::objectForKey(std::string_view key) {
  if (!isDictionary()) return nullptr;
  auto& d = std::get<Dictionary>(v_);
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}
void Value::removeObjectForKey(std::string_view key) {
  if (!isDictionary()) return;
  auto& d = std::get<Dictionary>(v_);
  auto it = d.find(key);
  // Erases by iterator, reusing the lookup above; a missing key is left as a no-op.
  if (it != d.end()) d.erase(it);
}
Value& Value::operator[](std::string_view key) {
  auto& d = mutableDictionary();
  auto it = d.find(key);
  // A missing key is added with a null value, so even reading through [] changes the dictionary.
  // Use objectForKey to test for a key.
  if (it == d.end()) it = d.emplace(std::string(key), Value()).first;
  return it->second;
}
const Value* Value::objectAtIndex(size_t i) const {
  if (!isArray()) return nullptr;
  const auto& a = std::get<Array>(v_);
  // The pointer goes stale when the array grows and moves its elements.
  return i < a.size() ? &a[i] : nullptr;
}
size_t Value::count() const {
  switch (kind()) {
    case Kind::String: return std::get<std::string>(v_).size();
    case Kind::Data: return std::get<NSData>(v_).size();
    case Kind::Array: return std::get<Array>(v_).size();
    case Kind::Dictionary: return std::get<Dictionary>(v_).size();
    default: return 0;
  }
}

bool Value::operator==(const Value& o) const {
  if (isNumber() && o.isNumber()) {
    // Once a double takes part, both sides compare as doubles, so 2^53 + 1 equals 2^53 held as a
    // double. Without one, the comparison is exact in 64 bits and true equals 1.
    if ((isDouble() || o.isDouble())) return doubleValue() == o.doubleValue();
    return integerValue() == o.integerValue();
  }
  // The variant compares the kind before the content, so the string "1" differs from the number 1.
  // Elements of containers come back through this operator, so [1] equals [1.0].
  return v_ == o.v_;
}

// ---------------------------------------------------------------- JSON

namespace {

// `top` marks the outermost value, where a scalar needs `fragments`; elements are checked with
// `top` false, so scalars inside containers pass. Data, dates and objects fail at any depth, and
// so do infinity and NaN.
bool validJSON(const Value& v, bool top, bool fragments) {
  switch (v.kind()) {
    case Value::Kind::Array:
      for (const auto& e : v.array())
        if (!validJSON(e, false, fragments)) return false;
      return true;
    case Value::Kind::Dictionary:
      for (const auto& [k, e] : v.dictionary())
        if (!validJSON(e, false, fragments)) return false;
      return true;
    case Value::Kind::Double:
      if (!std::isfinite(v.doubleValue())) return false;
      return !top || fragments;
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::String: return !top || fragments;
    default: return false;
  }
}

void writeString(std::string& out, const std::string& text, bool escapeSlashes) {
  // Bytes that are no UTF-8 (a name cut inside a character) are written as
  // U+FFFD, as the text is read elsewhere: written raw, they make the whole
  // file unreadable to any JSON reader, this one included.
  const std::string lossy = String_isValidUTF8(text) ? std::string() : NSString_fromUTF16(NSString_utf16(text));
  // `lossy` is left empty for valid text, which is then written from the original.
  const std::string& s = lossy.empty() ? text : lossy;
  out += '"';
  // Unsigned, so that bytes from 0x80 up are not negative and mistaken for control characters
  // below 0x20; UTF-8 sequences pass through unescaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += escapeSlashes ? "\\/" : "/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

void writeValue(std::string& out, const Value& v, bool pretty, bool escapeSlashes, int depth) {
  // `d` is the depth of what follows, two blanks per level. For {"a":[1]} the key gets two blanks,
  // the 1 four, the closing bracket two and the closing brace none. In compact form this does
  // nothing.
  auto newline = [&](int d) {
    if (!pretty) return;
    out += '\n';
    out.append(size_t(d) * 2, ' ');
  };
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += v.boolValue() ? "true" : "false"; break;
    case Value::Kind::Integer:
    // A whole double is written without a fraction: 3.0 becomes 3 and is read back as an integer,
    // which still compares equal.
    case Value::Kind::Double: out += v.stringValue(); break;
    case Value::Kind::String: writeString(out, v.string(), escapeSlashes); break;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.array()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeValue(out, e, pretty, escapeSlashes, depth + 1);
      }
      // An empty array had no line broken inside it, so it stays "[]" in pretty form as well.
      if (!first) newline(depth);
      out += ']';
      break;
    }
    case Value::Kind::Dictionary: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.dictionary()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeString(out, k, escapeSlashes);
        out += pretty ? " : " : ":";
        writeValue(out, e, pretty, escapeSlashes, depth + 1);
      }
      if (!first) newline(depth);
      out += '}';
      break;
    }
    // Data, dates and objects have no JSON text. The JSON writer refuses them beforehand, and
    // description handles them itself.
    default: break;
  }
}

Value fromNlohmann(const nlohmann::json& j) {
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::boolean: return Value(j.get<bool>());
    case T::number_integer: return Value(j.get<int64_t>());
    case T::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      // nlohmann reads integers without a minus sign as unsigned. Those that fit become int64_t; a
      // larger one, such as 18446744073709551615, becomes a double and loses precision instead of
      // turning negative.
      if (u > uint64_t(std::numeric_limits<int64_t>::max())) return Value(double(u));
      return Value(int64_t(u));
    }
    case T::number_float: return Value(j.get<double>());
    case T::string: return Value(j.get<std::string>());
    case T::array: {
      Value::Array a;
      a.reserve(j.size());
      for (const auto& e : j) a.push_back(fromNlohmann(e));
      return Value(std::move(a));
    }
    case T::object: {
      Value::Dictionary d;
      for (auto it = j.begin(); it != j.end(); ++it) d.emplace(it.key(), fromNlohmann(it.value()));
      return Value(std::move(d));
    }
    default: return Value();
  }
}

}  // namespace

std::string Value::description() const {
  switch (kind()) {
    case Kind::Data: return "<" + std::to_string(data().size()) + " bytes>";
    case Kind::Date: return "<date " + formatDouble(date().timeIntervalSince1970()) + ">";
    case Kind::Object: {
      char address[32];
      std::snprintf(address, sizeof address, "%p", static_cast<const void*>(object().get()));
      return "<" + object()->className() + ": " + address + ">";
    }
    case Kind::Array: {
      std::string s = "[";
      // Recurses through description and not writeValue, so that data, dates and objects inside
      // containers show up too, as in [1,<3 bytes>].
      for (size_t i = 0; i < array().size(); ++i) s += (i ? "," : "") + array()[i].description();
      return s + "]";
    }
    case Kind::Dictionary: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, e] : dictionary()) {
        if (!first) s += ",";
        first = false;
        writeString(s, k, false);
        s += ":" + e.description();
      }
      return s + "}";
    }
    default: {
      std::string s;
      writeValue(s, *this, false, false, 0);
      return s;
    }
  }
}

bool NSJSONSerialization::isValidJSONObject(const Value& v) { return validJSON(v, true, false); }

namespace {
// Deeper nesting than this is refused before parsing, so a hostile file
// cannot exhaust the stack of the recursive conversion.
constexpr int kMaxJSONDepth = 512;

// Counts brackets without parsing: 512 open levels pass, the 513th is refused. Brackets inside
// strings do not count, and an escaped quote does not end a string. Stray closing brackets can
// take the depth below zero, but the parser rejects such text anyway.
bool nestingWithinLimit(std::string_view text) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}
}  // namespace

std::optional<Value> NSJSONSerialization::JSONObjectWithString(std::string_view text, unsigned options, NSError* error) {
  if (!nestingWithinLimit(text)) {
    NSError::set(error, NSCocoaErrorDomain, 3840, "JSON text is nested too deeply.");
    return std::nullopt;
  }
  // The last argument turns exceptions off; malformed text then gives a discarded value, tested
  // next.
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    NSError::set(error, NSCocoaErrorDomain, 3840, "The data couldn't be read because it isn't in the correct format.");
    return std::nullopt;
  }
  // Looks at the parsed type and not at the first character, so leading blanks do not matter. A
  // bare 5 is refused unless the option is set.
  if (!(options & NSJSONReadingFragmentsAllowed) && !j.is_object() && !j.is_array()) {
    NSError::set(error, NSCocoaErrorDomain, 3840, "JSON text did not start with array or object and option to allow fragments not set.");
    return std::nullopt;
  }
  Value v = fromNlohmann(j);
  // A number beyond the doubles ("1e999") parses as infinity, which no JSON
  // writer takes: read, it would make every later write of the value (user
  // defaults, caches) fail.
  if (!validJSON(v, false, true)) {
    NSError::set(error, NSCocoaErrorDomain, 3840, "Number wound up as NaN or infinity.");
    return std::nullopt;
  }
  return v;
}

std::optional<Value> NSJSONSerialization::JSONObjectWithData(const NSData& data, unsigned options, NSError* error) {
  // The view borrows the bytes without copying; the result holds its own copies.
  return JSONObjectWithString(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options, error);
}

std::optional<std::string> NSJSONSerialization::stringWithJSONObject(const Value& v, unsigned options, NSError* error) {
  // Checked before any text is made, so a bad element deep inside gives an error and no partial
  // output.
  if (!validJSON(v, true, options & NSJSONWritingFragmentsAllowed)) {
    NSError::set(error, NSCocoaErrorDomain, 3851, "Invalid object for JSON writing.");
    return std::nullopt;
  }
  std::string out;
  // NSJSONWritingSortedKeys needs no handling, since the dictionary is a std::map and already
  // iterates in key order.
  writeValue(out, v, options & NSJSONWritingPrettyPrinted, !(options & NSJSONWritingWithoutEscapingSlashes), 0);
  return out;
}

std::optional<NSData> NSJSONSerialization::dataWithJSONObject(const Value& v, unsigned options, NSError* error) {
  auto s = stringWithJSONObject(v, options, error);
  // The error has been filled in by the call above.
  if (!s) return std::nullopt;
  return NSData(s->begin(), s->end());
}
