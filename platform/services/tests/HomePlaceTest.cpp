// Where saved pictures and the keychain store go when the environment names
// no home: the album lists the pictures folder, and the first-launch flag in
// the store decides whether the order database is wiped, so each must be the
// same folder on every launch, wherever the app is started.
#include "platform/services/Keychain.h"
#include "platform/services/Photos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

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

TEST(PhotosPlace, ThePicturesFolderDoesNotFollowTheWorkingFolder) {
  char tmpl[] = "/tmp/photos-place-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  fs::create_directories(dir + "/a");
  fs::create_directories(dir + "/b");
  const fs::path start = fs::current_path();
  const passwd* pw = getpwuid(getuid());
  const std::string account = pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : "/tmp";
  const struct {
    const char* what;
    const char* home;
    const char* pictures;
    std::string folder;
  } cases[] = {
      {"a home", "/home/someone", nullptr, "/home/someone/Pictures"},
      {"a pictures folder", "/home/someone", "/media/photos", "/media/photos"},
      {"no home", nullptr, nullptr, account + "/Pictures"},
      {"an empty home", "", nullptr, account + "/Pictures"},
  };
  for (const auto& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv pictures("XDG_PICTURES_DIR", c.pictures);
    for (const char* cwd : {"/a", "/b"}) {
      fs::current_path(dir + cwd);
      EXPECT_EQ(fs::absolute(PHPhotoLibrary::picturesFolder()).lexically_normal().string(), c.folder)
          << c.what << ", started in " << cwd;
    }
  }
  fs::current_path(start);
  fs::remove_all(dir);
}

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

// The store's folder by what the environment names: the data home, else
// HOME, else the account's own home from the password database.
TEST(KeychainHome, TheStoreFolderFollowsTheEnvironmentThenTheAccount) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_TRUE(pw && pw->pw_dir && *pw->pw_dir);
  const std::string account = pw->pw_dir;
  struct Case {
    const char* what;
    const char* xdg;
    const char* home;
    std::string folder;
  } cases[] = {
      {"a data home", "/srv/data", "/home/someone", "/srv/data/kalmora-keychain"},
      {"an empty data home, a HOME", "", "/home/someone", "/home/someone/.local/share/kalmora-keychain"},
      {"no HOME", nullptr, nullptr, account + "/.local/share/kalmora-keychain"},
      {"an empty HOME", nullptr, "", account + "/.local/share/kalmora-keychain"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(KeychainAccessor::storeFolder(), c.folder) << c.what;
  }
}

}  // namespace
