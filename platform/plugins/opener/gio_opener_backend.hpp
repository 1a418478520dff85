#pragma once

#include "opener/opener_plugin.hpp"

namespace sedorin {

// Hands files and addresses that the opener scope admitted to the desktop's default applications
// through GIO.
class GioOpenerBackend final : public OpenerBackend {
 public:
  [[nodiscard]] Status open_path(const OpenableFile& file) override;
  [[nodiscard]] Status open_url(const OpenableUrl& url) override;
  // Shows the file selected in the file manager (org.freedesktop.FileManager1), or opens its folder
  // when no file manager answers that call.
  [[nodiscard]] Status reveal(const RevealableItem& item) override;
};

}  // namespace sedorin
