#pragma once

namespace app_lib {

// The program's start-up: registers the plugins, builds the application context on a thread of
// its own, and runs the window's event loop on the calling (main) thread. Closing the window ends
// the process with status 0 from within the loop; a start-up failure ends it with status 101.
void run();

}  // namespace app_lib
