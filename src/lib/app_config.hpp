#pragma once

#include <span>
#include <string_view>

namespace app_lib {

// The configuration in config/app.json, turned into constants when the program is built. Texts are
// kept as written; the start-up parses what needs parsing when it builds the application context.
struct WindowConfig {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool resizable;
  bool decorated;
  bool visible;
  bool focused;
  bool centered;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view description;
  std::string_view identifier;
  std::string_view author;
  std::string_view frontend_dist;
  std::string_view dev_url;
  WindowConfig window;
  std::string_view csp;
  std::span<const std::string_view> bundle_icons;
};

// The built-in configuration.
[[nodiscard]] const AppConfig& app_config();

// The window icon: 32 x 32 straight RGBA pixels of config/icons/32x32.png, top row first.
[[nodiscard]] const unsigned char* window_icon_rgba();
[[nodiscard]] std::size_t window_icon_size();

}  // namespace app_lib
