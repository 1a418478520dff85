#include "lib/run.hpp"

namespace app {

// The program entry: no command line, no environment of our own; everything is built in.
int main() {
  return app_lib::run();
}

}  // namespace app

int main() {
  return app::main();
}
