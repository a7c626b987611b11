#include "platform/foundation/NSValue.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Deeper nesting than this is no encoding a program writes; refusing it
// keeps hostile texts from exhausting the stack.
constexpr int kMaxNesting = 64;
// A size past this wraps around (an array of 2^32 arrays of 2^32 bytes
// would answer 0): it is no size of a value.
constexpr size_t kMaxSize = std::numeric_limits<size_t>::max() / 2;

const char* skipQualifiers(const char* p) {
  while (*p && std::strchr("rnNoORV", *p)) ++p;
  return p;
}

const char* sizeOf(const char* p, size_t* size, size_t* align, int depth);

// The members of a structure or union up to the closing mark.
const char* members(const char* p, char close, bool isUnion, size_t* size, size_t* align, int depth) {
  size_t total = 0, maxAlign = 1;
  while (*p && *p != close) {
    size_t s = 0, a = 1;
    if (*p == '"') {  // a member name
      const char* e = std::strchr(p + 1, '"');
      if (!e) return nullptr;
      p = e + 1;
      continue;
    }
    p = sizeOf(p, &s, &a, depth + 1);
    if (!p) return nullptr;
    maxAlign = std::max(maxAlign, a);
    if (isUnion) {
      total = std::max(total, s);
    } else {
      total = (total + a - 1) / a * a;
      if (s > kMaxSize - total) return nullptr;
      total += s;
    }
  }
  if (*p != close || total > kMaxSize - maxAlign) return nullptr;
  *size = (total + maxAlign - 1) / maxAlign * maxAlign;
  *align = maxAlign;
  return p + 1;
}

const char* sizeOf(const char* p, size_t* size, size_t* align, int depth) {
  if (depth > kMaxNesting) return nullptr;
  p = skipQualifiers(p);
  auto scalar = [&](size_t n) {
    *size = *align = n;
    return p + 1;
  };
  switch (*p) {
    case 'c': case 'C': case 'B': return scalar(1);
    case 's': case 'S': return scalar(2);
    case 'i': case 'I': case 'l': case 'L': case 'f': return scalar(4);
    case 'q': case 'Q': case 'd': case '*': case ':': case '#': return scalar(8);
    case '@': {
      const char* next = p + 1;
      if (*next == '?') {  // a block
        ++next;
      } else if (*next == '"') {
        const char* e = std::strchr(next + 1, '"');
        if (!e) return nullptr;
        next = e + 1;
      }
      *size = *align = 8;
      return next;
    }
    case '^': {
      *size = *align = 8;
      if (p[1] == 'v' || p[1] == '?') return p + 2;  // a pointer to anything
      size_t s = 0, a = 1;
      return sizeOf(p + 1, &s, &a, depth + 1);
    }
    case '[': {
      ++p;
      size_t n = 0;
      if (*p < '0' || *p > '9') return nullptr;
      while (*p >= '0' && *p <= '9') {
        n = n * 10 + size_t(*p++ - '0');
        if (n > (size_t(1) << 32)) return nullptr;
      }
      size_t s = 0, a = 1;
      p = sizeOf(p, &s, &a, depth + 1);
      if (!p || *p != ']' || (s && n > kMaxSize / s)) return nullptr;
      *size = n * s;
      *align = a;
      return p + 1;
    }
    case '{':
    case '(': {
      const char close = *p == '{' ? '}' : ')';
      const char* q = p + 1;
      while (*q && *q != '=' && *q != close && *q != '{' && *q != '(') ++q;
      if (*q == close) {  // declared, members unknown
        *size = 0;
        *align = 1;
        return q + 1;
      }
      if (*q != '=') return nullptr;
      return members(q + 1, close, close == ')', size, align, depth);
    }
    default: return nullptr;  // 'v', '?', bit fields, the end of the text
  }
}

const Class kRegistered = NSValue_class();

}  // namespace

const char* NSGetSizeAndAlignment(const char* typePtr, size_t* sizep, size_t* alignp) {
  if (!typePtr) return nullptr;
  size_t s = 0, a = 1;
  const char* next = sizeOf(typePtr, &s, &a, 0);
  if (!next) return nullptr;
  if (sizep) *sizep = s;
  if (alignp) *alignp = a;
  return next;
}

std::shared_ptr<NSValue> NSValue::valueWithBytes(const void* value, const std::string& objCType) {
  size_t size = 0;
  const char* end = NSGetSizeAndAlignment(objCType.c_str(), &size, nullptr);
  if (!end || *end || (size && !value)) return nullptr;
  const auto* b = static_cast<const uint8_t*>(value);
  return std::shared_ptr<NSValue>(new NSValue(objCType, NSData(b, b + size)));
}

std::shared_ptr<NSValue> NSValue::valueWithData(const NSData& bytes, const std::string& objCType) {
  size_t size = 0;
  const char* end = NSGetSizeAndAlignment(objCType.c_str(), &size, nullptr);
  if (!end || *end || size != bytes.size()) return nullptr;
  return std::shared_ptr<NSValue>(new NSValue(objCType, bytes));
}

void NSValue::getValue(void* value, size_t size) const {
  // A value of an empty structure (an archive may name one) has no bytes,
  // and memcpy must not be handed their null address even to copy none.
  const size_t n = std::min(size, bytes_.size());
  if (value && n) std::memcpy(value, bytes_.data(), n);
}

Class NSValue_class() {
  static Class cls = ClassBuilder<NSValue>("NSValue", NSObject_class())
                         .readOnlyProperty("objCType", [](NSValue& v) { return v.objCType(); })
                         .registerClass();
  return cls;
}
