/*
 * Gives the default message box, which always reports kUnsupported.
 */
#include "dialog/dialog_backend.hpp"

namespace sedorin {

Status DialogBackend::show_message(const DialogMessage&) {
  return make_error(ErrorCategory::kUnsupported, "Message boxes are not supported by this program");
}

}  // namespace sedorin
