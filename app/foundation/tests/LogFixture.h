#pragma once
// A fresh app home and logging set-up around each logging test.

#include "app/foundation/RQLogUtils.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSFileManager.h"

#include <gtest/gtest.h>

#include <string>

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = Foundation_resetForTests();
    RQLogUtils::resetForTests();
  }
  void TearDown() override {
    DDLog::resetForTests();
    RQLogUtils::resetForTests();
  }
  // The file's text, "" when there is none.
  static std::string text(const std::string& path) {
    auto d = NSFileManager::defaultManager()->contentsAtPath(path);
    return d ? std::string(d->begin(), d->end()) : std::string();
  }
  std::string home_;
};
