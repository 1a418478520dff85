/*
 * Runs the context build on a pthread of its own with a chosen stack size and turns every failure
 * into a report on standard error and exit status 101. The Job lives on the caller's stack and is
 * shared with the thread, which fills either context or failure. The caller reads it only after
 * pthread_join, which makes the thread's writes visible.
 */
#include "lib/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace app_lib {
namespace {

struct Job {
  std::function<sedorin::Result<AppContext>()> build;
  std::optional<AppContext> context;
  std::string failure;
};

void* context_thread(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // Linux shows at most 15 characters of a thread's name.
  const std::string name(kContextThreadName.substr(0, 15));
  pthread_setname_np(pthread_self(), name.c_str());
  // Every exception is caught here, so that none leaves the thread function and the report below
  // names it.
  try {
    auto result = job->build();
    if (result.ok()) {
      job->context.emplace(std::move(result).value());
    } else {
      job->failure = result.error().message;
    }
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown exception";
  }
  return nullptr;
}

}  // namespace

void fatal(std::string_view message) {
  std::fprintf(stderr, "fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(101);
}

AppContext build_on_context_thread(std::function<sedorin::Result<AppContext>()> build,
                                   std::size_t stack_size) {
  Job job{std::move(build), std::nullopt, {}};
  // Counts whole mebibytes, rounded down: the default of 8 MiB reads "8MiB".
  const std::string stack_text = std::to_string(stack_size / (1024 * 1024)) + "MiB";
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // An invalid size fails here already and pthread_create is then skipped, so both failures give
  // the same fatal message.
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) fatal("unable to create thread with " + stack_text + " stack: " + std::strerror(error));

  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "thread '%.*s' failed: %s\n", static_cast<int>(kContextThreadName.size()),
                 kContextThreadName.data(), job.failure.c_str());
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace app_lib
