#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/router.hpp"

namespace sedorin {

// Handlers and body sinks report through Result; this keeps a stray exception from taking the
// process down.
template <class Call>
auto guarded(Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& e) {
    return make_error(ErrorCategory::kFailed, std::string("Internal error: ") + e.what());
  } catch (...) {
    return make_error(ErrorCategory::kFailed, "Internal error");
  }
}

// The answer of a call: its own, or its failure with the status of the failure's category.
inline IpcResponse answer_of(Result<IpcResponse> result) {
  if (result.ok()) return std::move(result).value();
  return IpcResponse::failure(status_for(result.error().category), result.error().message);
}

}  // namespace sedorin
