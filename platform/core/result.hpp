#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sedorin {

// What went wrong, in broad strokes; the router maps it to a status code.
enum class ErrorCategory {
  kBadRequest,   // malformed or missing arguments
  kDenied,       // refused by the call check or a scope
  kNotFound,     // an unknown command, file or database
  kUnsupported,  // granted but not implemented here
  kFailed,       // the operation itself failed (SQLite, the file system)
};

struct Error {
  ErrorCategory category = ErrorCategory::kFailed;
  std::string message;
};

[[nodiscard]] inline Error make_error(ErrorCategory category, std::string message) {
  return Error{category, std::move(message)};
}

// A value or an error; modules return this instead of throwing across their boundaries.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// For operations with nothing to return.
struct Unit {};
using Status = Result<Unit>;

[[nodiscard]] inline Status ok_status() {
  return Unit{};
}

}  // namespace sedorin
