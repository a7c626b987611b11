// Internal to the foundation layer: UTF-8 text to ICU strings and back.
#pragma once

#include <unicode/unistr.h>

#include <string>

inline icu::UnicodeString toICU(const std::string& s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

inline std::string fromICU(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}
