#pragma once

#include <string_view>

#include "acl/grants.hpp"
#include "core/router.hpp"

namespace sedorin {

// The call check over resolved grants: a command passes when no denied row matches it and an allowed
// row matches the calling window's label and the caller's kind (local content or not).
class GrantCheck final : public CallCheck {
 public:
  // Checks against the grants compiled into the program.
  GrantCheck();
  explicit GrantCheck(const ResolvedGrants& grants);

  [[nodiscard]] bool allows(std::string_view window_label, std::string_view command,
                            bool local_content) const override;

 private:
  const ResolvedGrants& grants_;
};

}  // namespace sedorin
