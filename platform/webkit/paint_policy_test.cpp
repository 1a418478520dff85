#include "webkit/paint_policy.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sedorin {
namespace {

TEST(PaintPolicyTest, OnlyModulesThatLeaveTheWindowAlonePaintWithoutGl) {
  for (const char* module : {"gtk-im-context-simple", "gtk-im-context-none", "ibus", "fcitx"}) {
    EXPECT_TRUE(paints_without_gl_under(module)) << module;
  }
  // XIM takes the focused widget's X window; an unknown module may do the same.
  for (const char* module : {"xim", "uim", "hime", "", "Xim", "ibus "}) {
    EXPECT_FALSE(paints_without_gl_under(module)) << module;
  }
}

// GTK resolves its module once a process, from the environment it starts with: each case runs in a
// process of its own, which prints what it found.
std::string in_child(const std::vector<std::pair<const char*, const char*>>& environment,
                     const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    for (const char* name :
         {"GTK_IM_MODULE", "GTK_IM_MODULE_FILE", "XMODIFIERS", "LC_ALL", "LC_CTYPE", "LANG"}) {
      unsetenv(name);
    }
    for (const auto& [name, value] : environment) setenv(name, value, 1);
    std::string answer = gtk_init_check(nullptr, nullptr) ? body() : "no display";
    answer += "\n";
    const ssize_t written = write(out[1], answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!answer.empty()) answer.pop_back();
  return answer;
}

std::string policy_chosen() {
  WebKitSettings* settings = webkit_settings_new();
  const WebKitHardwareAccelerationPolicy untouched =
      webkit_settings_get_hardware_acceleration_policy(settings);
  choose_paint_policy(settings);
  const WebKitHardwareAccelerationPolicy policy = webkit_settings_get_hardware_acceleration_policy(settings);
  g_object_unref(settings);
  if (policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) return "never";
  return policy == untouched ? "webkit's default" : "changed otherwise";
}

class InputModuleTest : public ::testing::Test {
 protected:
  // A desktop whose only input-method module is GTK's XIM, as Debian installs it: the default for
  // Chinese, Japanese, Korean and Thai locales.
  void SetUp() override {
    char name[] = "/tmp/paint-policy-test.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    cache_ = name;
    std::ofstream(cache_) << "\"" SEDORIN_GTK_XIM_MODULE "\"\n"
                          << "\"xim\" \"X Input Method\" \"gtk30\" \"/usr/share/locale\" \"ko:ja:th:zh\"\n";
  }
  void TearDown() override { std::remove(cache_.c_str()); }

  std::string cache_;
};

TEST_F(InputModuleTest, ResolvesTheModuleAsGtkDoesAndPaintsWithoutGlOnlyWhereSafe) {
  struct Case {
    const char* desktop;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* module;
    const char* policy;
  };
  const std::vector<Case> cases = {
      {"GTK_IM_MODULE=xim", {{"GTK_IM_MODULE", "xim"}, {"LANG", "C.UTF-8"}}, "xim", "webkit's default"},
      {"GTK_IM_MODULE=xim with an XIM server named",
       {{"GTK_IM_MODULE", "xim"}, {"XMODIFIERS", "@im=fcitx"}, {"LANG", "C.UTF-8"}},
       "xim",
       "webkit's default"},
      {"GTK's built-in module asked for",
       {{"GTK_IM_MODULE", "gtk-im-context-simple"}, {"LANG", "zh_CN.UTF-8"}},
       "gtk-im-context-simple",
       "never"},
      {"a module asked for but not installed falls back to the locale's",
       {{"GTK_IM_MODULE", "ibus"}, {"LANG", "C.UTF-8"}},
       "gtk-im-context-simple",
       "never"},
      {"C.UTF-8 and no module asked for", {{"LANG", "C.UTF-8"}}, "gtk-im-context-simple", "never"},
  };
  for (const Case& c : cases) {
    auto environment = c.environment;
    environment.emplace_back("GTK_IM_MODULE_FILE", cache_.c_str());
    EXPECT_EQ(in_child(environment, [] { return input_module_in_use() + " " + policy_chosen(); }),
              std::string(c.module) + " " + c.policy)
        << c.desktop;
  }
}

TEST_F(InputModuleTest, AChineseLocaleWithNoOtherModuleGetsXim) {
  locale_t chinese = newlocale(LC_CTYPE_MASK, "zh_CN.UTF-8", nullptr);
  if (chinese == nullptr) GTEST_SKIP() << "zh_CN.UTF-8 is not generated here (scripts/setup generates it)";
  freelocale(chinese);
  EXPECT_EQ(in_child({{"LANG", "zh_CN.UTF-8"}, {"GTK_IM_MODULE_FILE", cache_.c_str()}},
                     [] { return input_module_in_use() + " " + policy_chosen(); }),
            "xim webkit's default");
}

}  // namespace
}  // namespace sedorin
