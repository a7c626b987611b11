// Fixture for tests of the layer: each test starts from a fresh state and a
// new, empty app home.
#pragma once

#include "platform/foundation/FoundationTesting.h"

#include <gtest/gtest.h>

#include <string>

class FoundationTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = Foundation_resetForTests(); }
  void TearDown() override { Foundation_resetForTests(); }
  std::string home_;
};
