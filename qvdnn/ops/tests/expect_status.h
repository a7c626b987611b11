// The status a row of a table of damaged models expects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qvdnn/library/status.h"

namespace qvd::test {

// INVALID_ARGS with `message` in its text, or success where `message` is
// empty (a good model among the damaged ones).
inline void expect_status(const Status& status, const char* message) {
  EXPECT_EQ(status.code(), *message ? Status::INVALID_ARGS : Status::SUCCESS);
  EXPECT_NE(status.information().find(message), std::string::npos) << status.information();
}

}  // namespace qvd::test
