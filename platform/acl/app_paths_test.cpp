/*
 * Checks that the data folder follows XDG_DATA_HOME and otherwise falls back to HOME's
 * .local/share, with variables changed only within each scope.
 */
#include "acl/app_paths.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace sedorin {
namespace {

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied now, since a later setenv may change the string getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppPaths, DataFolderFollowsXdgDataHomeElseHome) {
  ScopedEnv home("HOME", "/home/teacher");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(user_data_dir(), "/srv/data");
    EXPECT_EQ(app_data_dir("io.github.sedorin"), "/srv/data/io.github.sedorin");
  }
  // Both an unset and an empty XDG_DATA_HOME must give the HOME fallback.
  for (const char* unset_or_empty : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv xdg("XDG_DATA_HOME", unset_or_empty);
    EXPECT_EQ(user_data_dir(), "/home/teacher/.local/share");
  }
}

}  // namespace
}  // namespace sedorin
