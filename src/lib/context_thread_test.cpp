/*
 * Checks that the build runs on a thread other than the caller's, named with the first 15
 * characters of kContextThreadName and given at least 8 MiB of stack. It also checks that a failed
 * build, a throwing build or an unstartable thread ends the process with status 101 and the
 * expected report.
 */
#include "lib/context_thread.hpp"

#include <pthread.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace app_lib {
namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  const pthread_t caller = pthread_self();
  bool other_thread = false;
  AppContext context = build_on_context_thread([&]() -> sedorin::Result<AppContext> {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    // Sixteen bytes hold the longest name Linux keeps, 15 characters, plus its terminating zero.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    other_thread = !pthread_equal(caller, pthread_self());
    AppContext built;
    built.package.product_name = "built there";
    return built;
  });
  EXPECT_EQ(context.package.product_name, "built there");
  EXPECT_TRUE(other_thread);
  // At least, not equal, since the system may round the requested size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(name, std::string(kContextThreadName.substr(0, 15)));
}

using ContextThreadDeathTest = ::testing::Test;

TEST_F(ContextThreadDeathTest, AFailedBuildEndsTheProgramWith101) {
  // The threadsafe style runs the child as a fresh start of the test binary instead of a fork of a
  // process whose other threads would not be copied.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((void)build_on_context_thread([]() -> sedorin::Result<AppContext> {
                return sedorin::make_error(sedorin::ErrorCategory::kFailed, "not a semantic version: \"x\"");
              }),
              ::testing::ExitedWithCode(101),
              "thread 'sedorin-generate-application-ctx' failed: not a semantic version: \"x\"\n"
              "the generated application context failed during its creation\n");
  EXPECT_EXIT((void)build_on_context_thread(
                  []() -> sedorin::Result<AppContext> { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101), "failed: boom");
}

TEST_F(ContextThreadDeathTest, AThreadThatCannotStartEndsTheProgramWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No system grants a stack of half the address space.
  EXPECT_EXIT(
      (void)build_on_context_thread([] { return sedorin::Result<AppContext>(AppContext{}); }, SIZE_MAX / 2),
      ::testing::ExitedWithCode(101), "fatal error: unable to create thread with [0-9]+MiB stack: .+");
}

}  // namespace
}  // namespace app_lib
