#include "lib/run.hpp"

namespace app {

// The program entry: no command line, no environment of our own; everything is built in.
int main() {
  app_lib::run();
  return 0;
}

}  // namespace app

int main() {
  return app::main();
}
