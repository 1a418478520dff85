#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sedorin {

// The start of the application before its window: the display, and whether this process is the
// application or another one already is. Implemented by the backend, like run_shell, on the main
// thread.

// Opens the display for the application with this identifier, which names the program to the desktop
// (program name and window class). Fails when there is no display. Repeating it does nothing more.
[[nodiscard]] Status open_display(const std::string& application_id);

enum class InstanceClaim {
  kFirst,        // no other process is the application on the session bus (or there is no bus):
                 // this one goes on, and a later start brings its window to the front
  kForwarded,    // another process is the application and was asked to bring its window to the
                 // front: this one ends
  kUnreachable,  // another process holds the identifier but did not answer, or it could not be
                 // claimed: the data folder's lock decides
};

// Claims the application identifier on the user's session bus, or asks the process that holds it to
// present its window, passing on the desktop's start-up notification. Needs open_display first.
[[nodiscard]] InstanceClaim claim_instance(const std::string& application_id);

// Shows a message (a headline and a sentence or two below it) in a native dialog with one button and
// waits until it is dismissed. For the time before the window exists: it runs its own event loop on
// the calling (main) thread.
void show_notice(std::string_view title, std::string_view text, std::string_view detail);

}  // namespace sedorin
