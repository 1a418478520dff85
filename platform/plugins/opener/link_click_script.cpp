/*
 * Returns the compiled-in link-click script text as a view.
 */
#include "opener/link_click_script.hpp"

#include "generated/link_click_text.hpp"

namespace sedorin {

std::string_view link_click_script() {
  return opener_texts::link_click;
}

}  // namespace sedorin
