// Where the keychain store lives when the environment names no home: the
// first-launch flag kept there decides whether the order database is wiped,
// so the store must be the same folder on every launch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/services/Keychain.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class KeychainPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/keychain-place-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ + "/a");
    fs::create_directories(dir_ + "/b");
    start_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(dir_);
  }
  // The folder a launch started in cwd would use.
  std::string folderFrom(const std::string& cwd) {
    fs::current_path(cwd);
    return fs::absolute(KeychainAccessor::storeFolder()).lexically_normal().string();
  }
  std::string dir_;
  fs::path start_;
};

TEST_F(KeychainPlaceTest, TheStoreDoesNotFollowTheWorkingFolder) {
  const struct {
    const char* what;
    const char* home;
  } cases[] = {{"no HOME", nullptr}, {"an empty HOME", ""}};
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", c.home);
    const std::string fromA = folderFrom(dir_ + "/a"), fromB = folderFrom(dir_ + "/b");
    EXPECT_EQ(fromA, fromB) << c.what;
    EXPECT_EQ(fromA.rfind(dir_, 0), std::string::npos) << c.what << ": the store is in the working folder, " << fromA;
  }
}

}  // namespace
