#include "platform/foundation/NSPropertyList.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Property-list dates count from 2001-01-01.
constexpr double kReferenceDateSince1970 = 978307200.0;
constexpr int kMaxDepth = 512;

struct PlistDeleter {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistRef = std::unique_ptr<void, PlistDeleter>;

std::string takeText(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

// Whether a date lies before 2001. The library answers a date only as two
// truncated parts and its comparison is made from them, so the node is
// written out alone: a binary list of one date, whose top object follows the
// header as a marker and a big-endian double.
bool dateBefore2001(plist_t node) {
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &out, &length);
  const bool before = out && length >= 17 && static_cast<unsigned char>(out[8]) == 0x33 &&
                      (static_cast<unsigned char>(out[9]) & 0x80) != 0;
  plist_to_bin_free(out);
  return before;
}

// The seconds from 2001 a date node holds, read from its binary form; used
// where the library's parts cannot hold them.
std::optional<double> exactSeconds(plist_t node) {
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &out, &length);
  std::optional<double> seconds;
  if (out && length >= 17 && static_cast<unsigned char>(out[8]) == 0x33) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(out[9 + i]);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    seconds = d;
  }
  plist_to_bin_free(out);
  return seconds;
}

std::optional<Value> toValue(plist_t node, int depth) {
  if (!node || depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT:
    case PLIST_UID: {
      uint64_t u = 0;
      if (plist_get_node_type(node) == PLIST_UID)
        plist_get_uid_val(node, &u);
      else
        plist_get_uint_val(node, &u);
      // Negative integers come back in two's complement.
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      // By its length: a text may hold a zero byte, which the copying
      // accessor asserts against (and would cut the text at).
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return Value(s ? std::string(s, size_t(length)) : std::string());
    }
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_key_val(node, &s);
      return Value(takeText(s));
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      NSData data(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + (bytes ? length : 0));
      std::free(bytes);
      return Value(std::move(data));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // A date more than 68 years from 2001 comes back as the least int32
      // (NaN and infinite ones too, their microseconds as well): it is read
      // whole, and one that is no time at all makes the list unreadable.
      if (sec == std::numeric_limits<int32_t>::min() || usec < 0 || usec >= 1000000) {
        auto exact = exactSeconds(node);
        if (!exact || !std::isfinite(*exact)) return std::nullopt;
        return Value(NSDate::dateWithTimeIntervalSince1970(kReferenceDateSince1970 + *exact));
      }
      // The seconds come truncated toward zero and the microseconds without
      // their sign: before 2001 the fraction goes down. Within the last
      // second of 2000 the seconds are 0 too, so the side is asked for.
      const bool before = sec < 0 || (sec == 0 && usec != 0 && dateBefore2001(node));
      const double fraction = before ? -usec / 1e6 : usec / 1e6;
      return Value(NSDate::dateWithTimeIntervalSince1970(kReferenceDateSince1970 + sec + fraction));
    }
    case PLIST_ARRAY: {
      // Walked with the iterator: an element by its index is found by
      // counting from the front in an array the binary reader built, which
      // took minutes for a list of a few hundred thousand elements.
      Value::Array a;
      a.reserve(plist_array_get_size(node));
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      if (!it) return Value(std::move(a));
      for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, it, &item);
        if (!item) break;
        auto e = toValue(item, depth + 1);
        if (!e) {
          std::free(it);
          return std::nullopt;
        }
        a.push_back(std::move(*e));
      }
      std::free(it);
      return Value(std::move(a));
    }
    case PLIST_DICT: {
      Value::Dictionary d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return Value(std::move(d));
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        std::string k = takeText(key);
        auto e = toValue(item, depth + 1);
        if (!e) {
          std::free(it);
          return std::nullopt;
        }
        d.insert_or_assign(std::move(k), std::move(*e));
      }
      std::free(it);
      return Value(std::move(d));
    }
    default: return std::nullopt;
  }
}

// The library takes texts up to their first zero byte, and its binary
// writer turns UTF-8 into UTF-16 without checking it: a text holding a zero
// byte or bytes that are no UTF-8 would be written cut short, changed or
// unreadable, so it is refused whole.
bool writableText(const std::string& s) { return s.find('\0') == std::string::npos && String_isValidUTF8(s); }

plist_t fromValue(const Value& v, int depth) {
  if (depth > kMaxDepth) return nullptr;
  switch (v.kind()) {
    case Value::Kind::Bool: return plist_new_bool(v.boolValue());
    case Value::Kind::Integer: return plist_new_uint(static_cast<uint64_t>(v.integerValue()));
    case Value::Kind::Double: return plist_new_real(v.doubleValue());
    case Value::Kind::String:
      if (!writableText(v.string())) return nullptr;
      return plist_new_string(v.string().c_str());
    case Value::Kind::Data:
      return plist_new_data(reinterpret_cast<const char*>(v.data().data()), v.data().size());
    case Value::Kind::Date: {
      double t = v.date().timeIntervalSince1970() - kReferenceDateSince1970;
      double sec = std::floor(t);
      // The library takes whole seconds as an int32: a date more than 68
      // years from 2001 (or none at all) would be written as another.
      if (!std::isfinite(sec) || sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
        return nullptr;
      return plist_new_date(int32_t(sec), int32_t(std::lround((t - sec) * 1e6)));
    }
    case Value::Kind::Array: {
      plist_t a = plist_new_array();
      for (const auto& e : v.array()) {
        plist_t item = fromValue(e, depth + 1);
        if (!item) {
          plist_free(a);
          return nullptr;
        }
        plist_array_append_item(a, item);
      }
      return a;
    }
    case Value::Kind::Dictionary: {
      plist_t d = plist_new_dict();
      for (const auto& [k, e] : v.dictionary()) {
        plist_t item = writableText(k) ? fromValue(e, depth + 1) : nullptr;
        if (!item) {
          plist_free(d);
          return nullptr;
        }
        plist_dict_set_item(d, k.c_str(), item);
      }
      return d;
    }
    default: return nullptr;
  }
}

// The list library builds and frees its tree recursively, so a list nested
// some hundred thousand deep (a few megabytes) overflows the stack before
// toValue could refuse it. Its binary reader also copies an object for each
// reference to it, so a few hundred bytes of arrays that each hold the next
// one twice become more nodes than memory holds. Both are measured first,
// without recursion.

uint64_t readBigEndian(const uint8_t* p, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// XML: opening <array> and <dict> tags less closing ones (a tag inside a
// comment counts too, which only errs on the side of refusing).
bool xmlWithinLimits(const NSData& data) {
  const std::string_view s(reinterpret_cast<const char*>(data.data()), data.size());
  int depth = 0;
  for (size_t at = s.find('<'); at != std::string_view::npos; at = s.find('<', at + 1)) {
    const bool closing = at + 1 < s.size() && s[at + 1] == '/';
    const size_t name = at + (closing ? 2 : 1);
    size_t end = name;
    while (end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]))) ++end;
    const std::string_view tag = s.substr(name, end - name);
    if (tag != "array" && tag != "dict") continue;
    if (closing) {
      --depth;
      continue;
    }
    const size_t close = s.find('>', end);
    if (close != std::string_view::npos && s[close - 1] == '/') continue;  // <array/>
    if (++depth > kMaxDepth + 1) return false;
  }
  return true;
}

// Binary: from the top object, the longest chain of references and the
// number of nodes the tree grows to once shared objects are copied, walked
// with a stack of its own; and no key with a zero character. Anything
// malformed is left to the library, which refuses it; a cycle is refused
// here.
bool binaryWithinLimits(const NSData& data) {
  const size_t n = data.size();
  if (n < 8 + 32) return true;
  const uint8_t* d = data.data();
  const uint8_t* trailer = d + n - 32;
  const unsigned offsetSize = trailer[6], refSize = trailer[7];
  const uint64_t count = readBigEndian(trailer + 8, 8), top = readBigEndian(trailer + 16, 8),
                 table = readBigEndian(trailer + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table >= n - 32 || count == 0 ||
      top >= count || count > (n - 32 - table) / offsetSize)
    return true;
  // A list without shared containers has no more nodes than bytes; sharing
  // may add this many.
  const uint64_t maxNodes = n + (uint64_t(1) << 18);
  // An object's type and count, and where its contents start; false when
  // it lies outside the objects.
  auto header = [&](uint64_t object, unsigned& type, uint64_t& size, size_t& at) {
    const uint64_t offset = readBigEndian(d + table + object * offsetSize, offsetSize);
    // the library reads an object at any offset before the table, inside
    // the header's eight bytes too
    if (offset >= table) return false;
    type = d[offset] >> 4;
    size = d[offset] & 0xF;
    at = size_t(offset) + 1;
    if (size == 0xF && type != 0) {
      if (at >= table || (d[at] >> 4) != 1 || (d[at] & 0xF) > 3) return false;
      const unsigned bytes = 1u << (d[at] & 0xF);
      if (at + 1 + bytes > table) return false;
      size = readBigEndian(d + at + 1, bytes);
      at += 1 + bytes;
    }
    return true;
  };
  // The references of a container object: where they start, how many, and
  // how many of them (a dictionary's first half) are keys.
  auto refsOf = [&](uint64_t object, size_t& at, uint64_t& refs, uint64_t& keys) {
    refs = keys = 0;
    unsigned type = 0;
    uint64_t size = 0;
    if (!header(object, type, size, at) || (type != 0xA && type != 0xC && type != 0xD)) return;
    const uint64_t room = (table - at) / refSize;
    if (size > room || (type == 0xD && size > room / 2)) return;
    refs = type == 0xD ? 2 * size : size;
    keys = type == 0xD ? size : 0;
  };
  // The library reads keys through an accessor that asserts they hold no
  // zero character, ending the program.
  auto keyHoldsZero = [&](uint64_t object) {
    unsigned type = 0;
    uint64_t size = 0;
    size_t at = 0;
    if (!header(object, type, size, at) || (type != 0x5 && type != 0x6)) return false;
    const uint64_t bytes = type == 0x6 ? 2 * size : size;
    if (size > table - at || bytes > table - at) return false;
    for (size_t i = at; i < at + bytes; i += type == 0x6 ? 2 : 1)
      if (d[i] == 0 && (type == 0x5 || d[i + 1] == 0)) return true;
    return false;
  };
  constexpr int32_t kUnseen = -1, kOnPath = -2;
  struct Seen {
    int32_t height = kUnseen;  // longest chain below the object
    uint64_t nodes = 0;        // nodes of its copied tree
  };
  std::vector<Seen> seen(static_cast<size_t>(count));
  struct Frame {
    uint64_t object;
    size_t at;
    uint64_t refs, keys, next;
    int32_t height;
    uint64_t nodes;
  };
  std::vector<Frame> path;
  auto enter = [&](uint64_t object) {
    Frame f{object, 0, 0, 0, 0, 0, 1};
    refsOf(object, f.at, f.refs, f.keys);
    seen[object].height = kOnPath;
    path.push_back(f);
  };
  enter(top);
  while (!path.empty()) {
    Frame& f = path.back();
    if (f.next == f.refs) {
      const Seen done{f.height, f.nodes};
      seen[f.object] = done;
      path.pop_back();
      if (!path.empty()) {
        Frame& parent = path.back();
        parent.height = std::max(parent.height, done.height + 1);
        parent.nodes += done.nodes;
        if (parent.nodes > maxNodes) return false;
      }
      continue;
    }
    const bool key = f.next < f.keys;
    const uint64_t child = readBigEndian(d + f.at + f.next++ * refSize, refSize);
    if (child >= count) continue;
    if (key && keyHoldsZero(child)) return false;
    const Seen& c = seen[child];
    if (c.height == kOnPath) return false;
    if (c.height >= 0) {
      f.height = std::max(f.height, c.height + 1);
      f.nodes += c.nodes;
      if (path.size() + size_t(c.height) > size_t(kMaxDepth) || f.nodes > maxNodes) return false;
      continue;
    }
    if (path.size() > size_t(kMaxDepth)) return false;
    enter(child);
  }
  return true;
}

bool withinLimits(const NSData& data) {
  const bool binary = data.size() >= 8 && std::memcmp(data.data(), "bplist00", 8) == 0;
  return binary ? binaryWithinLimits(data) : xmlWithinLimits(data);
}

}  // namespace

namespace {

// libplist reads <real> text with the C library, which follows the user's locale: under a
// decimal-comma locale "0.5" read as 0. The reading runs in the "C" locale on this thread.
class CLocaleOnThisThread {
 public:
  CLocaleOnThisThread() : old_(c_ ? uselocale(c_) : locale_t(0)) {}
  ~CLocaleOnThisThread() {
    if (old_) uselocale(old_);
  }
  CLocaleOnThisThread(const CLocaleOnThisThread&) = delete;
  CLocaleOnThisThread& operator=(const CLocaleOnThisThread&) = delete;

 private:
  static inline const locale_t c_ = newlocale(LC_ALL_MASK, "C", locale_t(0));
  locale_t old_;
};

}  // namespace

std::optional<Value> NSPropertyListSerialization::propertyListWithData(const NSData& data, NSError* error) {
  if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max() || !withinLimits(data)) {
    NSError::set(error, NSCocoaErrorDomain, 3840, "The data couldn't be read because it isn't in the correct format.");
    return std::nullopt;
  }
  plist_t root = nullptr;
  const CLocaleOnThisThread cLocale;
  plist_from_memory(reinterpret_cast<const char*>(data.data()), uint32_t(data.size()), &root);
  PlistRef owned(root);
  auto v = toValue(root, 0);
  if (!v) NSError::set(error, NSCocoaErrorDomain, 3840, "The data couldn't be read because it isn't in the correct format.");
  return v;
}

std::optional<NSData> NSPropertyListSerialization::dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                                                        NSError* error) {
  PlistRef root(fromValue(plist, 0));
  if (!root) {
    NSError::set(error, NSCocoaErrorDomain, 3851, "Property list invalid for format");
    return std::nullopt;
  }
  char* out = nullptr;
  uint32_t length = 0;
  if (format == NSPropertyListBinaryFormat_v1_0) {
    plist_to_bin(static_cast<plist_t>(root.get()), &out, &length);
  } else {
    plist_to_xml(static_cast<plist_t>(root.get()), &out, &length);
  }
  NSData data(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + (out ? length : 0));
  if (format == NSPropertyListBinaryFormat_v1_0)
    plist_to_bin_free(out);
  else
    plist_to_xml_free(out);
  return data;
}

std::optional<Value::Dictionary> NSDictionary_dictionaryWithContentsOfFile(const std::string& path) {
  auto data = NSData_dataWithContentsOfFile(path);
  if (!data) return std::nullopt;
  auto v = NSPropertyListSerialization::propertyListWithData(*data);
  if (!v || !v->isDictionary()) return std::nullopt;
  return v->dictionary();
}
