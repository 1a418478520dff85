#pragma once

namespace app_lib {

// The program's start-up: opens the display, makes sure that this is the only process of the
// application on the teacher's data, registers the plugins, builds the application context on a
// thread of its own, and runs the window's event loop on the calling (main) thread.
//
// Closing the window ends the process with status 0 from within the loop; a start-up failure ends it
// with status 101. A start while the application runs returns the exit status instead: 0 when the
// running application was asked over the session bus to bring its window to the front, 1 when it
// could not be asked and the teacher was told in a dialog that it runs.
[[nodiscard]] int run();

}  // namespace app_lib
