// The check of a table row of damaged models: the status's code, and a
// fragment of its message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qvdnn/library/status.h"

namespace qvd::test {

// `code` with `fragment` in its text (empty: any); `what` names the row.
inline void expect_status(const Status& status, Status::Code code, const std::string& fragment,
                          const std::string& what) {
  EXPECT_EQ(status.code(), code) << what;
  EXPECT_NE(status.information().find(fragment), std::string::npos) << what << ": " << status.information();
}

// INVALID_ARGS with `message` in its text, or success where `message` is
// empty (a good model among the damaged ones).
inline void expect_status(const Status& status, const char* message) {
  expect_status(status, *message ? Status::INVALID_ARGS : Status::SUCCESS, message, "");
}

}  // namespace qvd::test
