#pragma once

#include <filesystem>
#include <string>

#include "opener/opener_plugin.hpp"

namespace sedorin {

// Hands files and addresses to the desktop's default applications through GIO. Scope checks are
// the plugin's; this backend opens whatever it is given.
class GioOpenerBackend final : public OpenerBackend {
 public:
  [[nodiscard]] Status open_path(const std::filesystem::path& path) override;
  [[nodiscard]] Status open_url(const std::string& url) override;
  // Shows the file selected in the file manager (org.freedesktop.FileManager1), or opens its folder
  // when no file manager answers that call.
  [[nodiscard]] Status reveal(const std::filesystem::path& path) override;
};

}  // namespace sedorin
