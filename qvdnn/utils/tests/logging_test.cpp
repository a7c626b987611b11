/*
 * Tests the status texts and copy rules, level parsing and filtering, the log line format, the
 * aborting checks, and the port's CPU and file calls. Ordinary log output is captured from stdout,
 * while cases that abort or need a fresh log level run in child processes. The tests that expect
 * VLOG(0) output need a minimum log level below WARNING and a verbose level of at least 0 in the
 * environment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "qvdnn/library/status.h"
#include "qvdnn/port/env.h"
#include "qvdnn/port/file_system.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace {

TEST(StatusTest, TextsAndCopies) {
  EXPECT_EQ(Status(Status::SUCCESS).information(), "Success");
  EXPECT_EQ(Status(Status::INVALID_ARGS).information(), "Invalid Arguments");
  EXPECT_EQ(Status(Status::OUT_OF_RESOURCES).information(), "Out of Resources");
  EXPECT_EQ(Status(Status::UNSUPPORTED).information(), "Unsupported");
  EXPECT_EQ(Status(Status::RUNTIME_ERROR).information(), "Runtime error");
  // A code without a name of its own shows as its number.
  EXPECT_EQ(Status(static_cast<Status::Code>(7)).information(), "7");

  // A copy carries the source's information() as its message.
  const Status plain(Status::INVALID_ARGS);
  Status copy(plain);
  EXPECT_EQ(copy.message(), "Invalid Arguments");
  // information() puts the code's text before the message, and a copy stores that whole text as
  // its message, so every further copy adds the prefix once more.
  EXPECT_EQ(copy.information(), "Invalid Arguments: Invalid Arguments");
  const Status with_message(Status::INVALID_ARGS, "m");
  Status assigned(Status::SUCCESS);
  assigned = with_message;
  EXPECT_EQ(assigned.message(), "Invalid Arguments: m");
  EXPECT_EQ(assigned.information(), "Invalid Arguments: Invalid Arguments: m");

  // Moves keep the message as it is.
  Status moved(std::move(assigned));
  EXPECT_EQ(moved.message(), "Invalid Arguments: m");

  std::ostringstream os;
  // Streaming prints information(); message() alone would give just "m".
  os << with_message;
  EXPECT_EQ(os.str(), "Invalid Arguments: m");
}

// What is left of a moved status reads as a failure without a message,
// whatever the status held; moving onto a status replaces all of it.
TEST(StatusTest, MovedFromReadsAsFailure) {
  for (const Status& source : {Status(Status::SUCCESS), Status(Status::SUCCESS, "done"), Status(Status::UNSUPPORTED, "x")}) {
    // This copy is why the checks below expect source.information() and not source.message(): the
    // plain SUCCESS source arrives with the message "Success". The two moves after it add nothing.
    Status from(source);
    Status to(std::move(from));
    EXPECT_EQ(to.code(), source.code());
    EXPECT_EQ(to.message(), source.information());
    EXPECT_EQ(from.code(), Status::RUNTIME_ERROR);  // NOLINT: reading a moved-from status on purpose
    EXPECT_EQ(from.message(), "");
    Status assigned(Status::INVALID_ARGS, "old");
    assigned = std::move(to);
    EXPECT_EQ(assigned.code(), source.code());
    EXPECT_EQ(assigned.message(), source.information());
    EXPECT_EQ(to.code(), Status::RUNTIME_ERROR);  // NOLINT
  }
  EXPECT_EQ(Status(Status::INVALID_ARGS, "").message(), "");
  EXPECT_EQ(Status().code(), Status::SUCCESS);
}

// RETURN_IF_ERROR relies on this: a SUCCESS that carries a message must not make the caller return
// early.
TEST(StatusTest, InequalityLooksAtTheCodeOnly) {
  EXPECT_FALSE(Status(Status::SUCCESS, "whatever") != Status::SUCCESS);
  for (auto code : {Status::INVALID_ARGS, Status::OUT_OF_RESOURCES, Status::UNSUPPORTED, Status::RUNTIME_ERROR}) {
    EXPECT_TRUE(Status(code) != Status::SUCCESS);
  }
}

// One character that is not a digit rules out the numeric reading, so "2a" and "-1" give 0, while
// "9" is a number and is capped at FATAL, 4.
TEST(LoggingTest, ParseLogLevel) {
  struct Case {
    const char* text;
    int32_t level;
  } cases[] = {
      {nullptr, 0}, {"", 0},      {"I", 1},     {"info", 1},  {"W", 2},  {"warning", 2},
      {"e", 3},     {"ERROR", 3}, {"f", 4},     {"Fatal", 4}, {"2", 2},  {"0", 0},
      {"4", 4},     {"9", 4},     {"x", 0},     {"2a", 0},    {"-1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_log_level(c.text), c.level) << (c.text ? c.text : "(unset)");
  }
}

TEST(LoggingTest, ParseVlogLevel) {
  EXPECT_EQ(parse_vlog_level(nullptr), 0);
  EXPECT_EQ(parse_vlog_level("3"), 3);
  EXPECT_EQ(parse_vlog_level("  2x"), 2);
  EXPECT_EQ(parse_vlog_level("x"), 0);
  // A negative level is kept, and it silences even VLOG(0), as -1 >= 0 is false.
  EXPECT_EQ(parse_vlog_level("-1"), -1);
}

TEST(LoggingTest, MakeString) {
  EXPECT_EQ(make_string(), "");
  EXPECT_EQ(make_string("a", 1, "b", 2.5), "a1b2.5");
  // Vectors take their own write_one overload, which puts the separator before every element but
  // the first, so an empty vector leaves only the brackets.
  EXPECT_EQ(make_string(std::vector<std::string>{"x", "y"}), "[x, y]");
  EXPECT_EQ(make_string(std::vector<int64_t>{}), "[]");
  EXPECT_EQ(make_string(std::vector<uint64_t>{1, 2, 3}), "[1, 2, 3]");
}

TEST(LoggingTest, LineFormat) {
  ::testing::internal::CaptureStdout();
  // Calls the writer directly, so the minimum log level plays no part here. The second call shows
  // that 9, which is no LogSeverity value, is written with the letter I.
  port::env()->log_writer()->write_log("some/file.cpp", 42, ERROR, "hello");
  port::env()->log_writer()->write_log("f.cpp", 1, 9, "odd");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "E some/file.cpp:42] hello\nI f.cpp:1] odd\n");
}

TEST(LoggingTest, ReturnIfErrorPassesTheStatusOn) {
  auto fails = [] { return Status(Status::UNSUPPORTED); };
  auto outer = [&]() -> Status {
    RETURN_IF_ERROR(fails());
    return Status::SUCCESS;
  };
  ::testing::internal::CaptureStdout();
  Status s = outer();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, Status::UNSUPPORTED);
  // The macro returns its local status by move or elision; a copy would have turned the empty
  // message into "Unsupported".
  EXPECT_EQ(s.message(), "");
  EXPECT_NE(out.find("fails() failed with error: Unsupported"), std::string::npos) << out;
}

// EXPECT_DEATH matches the child's stderr, so a fatal line has to show up there, whereas
// LineFormat finds its ERROR line on stdout.
TEST(LoggingDeathTest, ChecksAbortWithTheirWords) {
  const int x = 1;
  // Without extra pieces make_string() is empty, so the line ends in the space that follows the
  // condition.
  EXPECT_DEATH(CHECK(x > 1), "Check failed: x > 1 \n");
  EXPECT_DEATH(CHECK(x > 1, "need ", 2, " got ", x), "Check failed: x > 1 need 2 got 1");
  int* p = nullptr;
  EXPECT_DEATH(CHECK_NOTNULL(p), "'p' Must not be NULL");
  EXPECT_DEATH(NOT_IMPLEMENTED, "Check failed: false not implemented");
  EXPECT_DEATH(LOG(FATAL) << "boom", "F .*logging_test.cpp:[0-9]+\\] boom");
}

TEST(LoggingTest, CheckNotNullYieldsTheValue) {
  int v = 5;
  int* p = &v;
  EXPECT_EQ(CHECK_NOTNULL(p), &v);
}

// Which lines a process prints under a minimum log level; the level is read
// once per process, so each case runs in a fresh one.
bool prints_only(const std::string& wanted) {
  ::testing::internal::CaptureStdout();
  LOG(INFO) << "info-line";
  LOG(WARNING) << "warning-line";
  LOG(ERROR) << "error-line";
  VLOG(0) << "vlog-line";
  // RETURN_IF_ERROR logs through VLOG(0), so its line must come and go together with vlog-line.
  [] () -> Status { RETURN_IF_ERROR(Status(Status::UNSUPPORTED)); return Status::SUCCESS; }();
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::string seen;
  // Tags are joined in the order of this list, so wanted has to name them in the same order, with
  // commas and no blanks.
  for (const char* tag : {"info-line", "warning-line", "error-line", "vlog-line", "failed with error"}) {
    if (out.find(tag) != std::string::npos) seen += std::string(seen.empty() ? "" : ",") + tag;
  }
  if (seen != wanted) fprintf(stderr, "printed %s, wanted %s\n", seen.c_str(), wanted.c_str());
  return seen == wanted;
}

TEST(LogLevelTest, EnvironmentFiltersLines) {
  // In this style the child runs the program anew and reads the level from the environment it was
  // given. A child that was merely forked would inherit the level already held in
  // min_log_level()'s static, and every case would filter alike.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  min_log_level();  // pins this process's level before the variable changes
  struct Case {
    const char* level;
    const char* printed;
  } cases[] = {
      {nullptr, "info-line,warning-line,error-line,vlog-line,failed with error"},
      {"warning", "warning-line,error-line"},
      {"2", "warning-line,error-line"},
      {"e", "error-line"},
      {"F", ""},
  };
  for (const Case& c : cases) {
    if (c.level) {
      setenv("QVD_CPP_MIN_LOG_LEVEL", c.level, 1);
    } else {
      unsetenv("QVD_CPP_MIN_LOG_LEVEL");
    }
    // The child's verdict travels in its exit code: 0 when exactly the wanted lines were printed,
    // 1 otherwise.
    EXPECT_EXIT(std::exit(prints_only(c.printed) ? 0 : 1), ::testing::ExitedWithCode(0), "")
        << (c.level ? c.level : "(unset)");
  }
  unsetenv("QVD_CPP_MIN_LOG_LEVEL");
}

TEST(PortTest, CpuFrequenciesAppend) {
  std::vector<float> f{1.f};
  ASSERT_EQ(port::env()->get_cpu_max_freq(&f), Status::SUCCESS);
  // The call appends to what is there: one entry plus eight cores makes 9, so f[0] keeps its 1 and
  // f[8] belongs to the last core.
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], 1.f);
  EXPECT_EQ(f[8], 2.2e9f);
  EXPECT_EQ(port::env()->advise_free(nullptr, 0), Status::UNSUPPORTED);
  EXPECT_EQ(port::env()->sched_set_affinity({0, 1}), Status::SUCCESS);
}

TEST(PortTest, FileSystem) {
  port::FileSystem* fs = port::env()->file_system();
  const std::string path = ::testing::TempDir() + "qvdnn_port_test.bin";
  std::unique_ptr<port::WritableFile> file;
  ASSERT_EQ(fs->new_writable_file(path, &file), Status::SUCCESS);
  ASSERT_EQ(file->append("abc", 3), Status::SUCCESS);
  ASSERT_EQ(file->flush(), Status::SUCCESS);
  // Closed before the file is opened for reading, so that the region finds all three bytes.
  ASSERT_EQ(file->close(), Status::SUCCESS);
  std::unique_ptr<port::ReadOnlyMemoryRegion> region;
  ASSERT_EQ(fs->new_read_only_memory_region(path, &region), Status::SUCCESS);
  ASSERT_EQ(region->length(), 3);
  EXPECT_EQ(std::string(static_cast<const char*>(region->data()), 3), "abc");
  // Lets go of the region before its file is removed; the pointer is then reused for the failing
  // call.
  region.reset();
  std::remove(path.c_str());

  Status missing = fs->new_read_only_memory_region(path + ".missing", &region);
  EXPECT_EQ(missing, Status::RUNTIME_ERROR);
  // The same message that a copy gives to a status built without one.
  EXPECT_EQ(missing.message(), "Runtime error");
  ::testing::internal::CaptureStdout();
  // A failed open is reported twice, by the returned status and by a line on stdout that names the
  // path.
  EXPECT_EQ(fs->new_writable_file("/nonexistent-dir/x", &file), Status::RUNTIME_ERROR);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Failed to open file to write: /nonexistent-dir/x"),
            std::string::npos);
}

}  // namespace
}  // namespace qvd
