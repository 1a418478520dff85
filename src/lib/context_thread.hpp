#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "lib/context.hpp"

namespace app_lib {

// The thread that builds the application context, as a failure report names it.
inline constexpr std::string_view kContextThreadName = "sedorin-generate-application-ctx";
inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

// Runs `build` on a thread of its own with the given stack size and waits for it. Does not return
// when the thread cannot be started or `build` fails: the failure goes to standard error and the
// process ends with status 101.
[[nodiscard]] AppContext build_on_context_thread(std::function<sedorin::Result<AppContext>()> build,
                                                 std::size_t stack_size = kContextThreadStack);

// Writes "fatal error: <message>" to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace app_lib
