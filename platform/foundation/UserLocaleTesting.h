// Test support: the C library's locale switched for a test, as Qt's start-up
// switches it from LANG, and put back when the guard goes.
//
//   UserLocale comma = UserLocale::decimalComma();   // de_DE or fr_FR
//   if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
//
// Header only, so every module's tests can take it.
#pragma once

#include <clocale>
#include <initializer_list>
#include <string>

class UserLocale {
 public:
  // The first of `names` that is installed (and has a decimal comma, when asked).
  UserLocale(std::initializer_list<const char*> names, bool needComma = false)
      : saved_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : names)
      if (std::setlocale(LC_ALL, name) && (!needComma || *std::localeconv()->decimal_point == ',')) {
        active_ = true;
        return;
      }
    std::setlocale(LC_ALL, saved_.c_str());
  }
  ~UserLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  static UserLocale decimalComma() { return {{"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}, true}; }
  static UserLocale turkish() { return {{"tr_TR.UTF-8", "tr_TR.utf8"}}; }

  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};
