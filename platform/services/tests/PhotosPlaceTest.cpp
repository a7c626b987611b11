// Where saved pictures go when the environment names no home: the album
// lists that folder, so it must be the same one on every launch.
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
    // Copied before the setenv below, which may invalidate the pointer getenv gave. An unset
    // variable leaves old_ without a value, distinct from one set to "".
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
  // Held as a pointer, so the name must outlive this object; the test passes literals.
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
  // With HOME unset or empty, the expected folder is under the password entry's home, or /tmp if
  // that is missing or empty.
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
      // absolute() resolves against the working folder, so a relative "Pictures" would end in
      // /a/Pictures, then /b/Pictures, and match neither time.
      EXPECT_EQ(fs::absolute(PHPhotoLibrary::picturesFolder()).lexically_normal().string(), c.folder)
          << c.what << ", started in " << cwd;
    }
  }
  // The working folder is shared by the whole process and is still b here, so it moves back before
  // the tree goes.
  fs::current_path(start);
  fs::remove_all(dir);
}

}  // namespace
