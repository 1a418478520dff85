/*
 * Appends plugins in call order and returns the builder for chaining.
 */
#include <utility>

#include "shell/shell.hpp"

namespace sedorin {

ShellBuilder& ShellBuilder::plugin(ShellPlugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

}  // namespace sedorin
