// The keychain store's folder by what the environment names: the data home,
// else HOME, else the account's own home from the password database.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/services/Keychain.h"

namespace {

// The destructor puts back what the constructor found. An empty old_ means the variable was unset,
// while an old_ holding "" means it was set to nothing, and the store folder depends on telling
// those apart. The name is kept as a bare pointer, so it must outlive the object.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    // Copied into a string because setenv or unsetenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvOverride() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(KeychainHome, TheStoreFolderFollowsTheEnvironmentThenTheAccount) {
  const passwd* pw = getpwuid(getuid());
  // The last two cases build their expected folder from this home.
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
    // Both overrides end with the loop body, so the next case starts from the original
    // environment.
    EnvOverride xdg("XDG_DATA_HOME", c.xdg);
    EnvOverride home("HOME", c.home);
    EXPECT_EQ(KeychainAccessor::storeFolder(), c.folder) << c.what;
  }
}

}  // namespace
