#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets/embedded_files.hpp"
#include "core/result.hpp"
#include "core/router.hpp"

namespace sedorin {

// How the one window of the application looks when it is created. Sizes are logical pixels of the
// inner (content) area.
struct WindowOptions {
  std::string label = "main";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
  bool centered = false;
};

// Straight (not premultiplied) 8-bit RGBA rows, top row first.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> pixels;
};

// One plugin of the application: the commands it adds to the router, the scripts it installs into
// every page of the window, and what it must do before the process ends.
struct ShellPlugin {
  std::string name;
  std::function<void(Router&)> register_commands;
  std::vector<std::string> page_scripts;
  std::function<void()> on_exit;
};

// Collects the plugins in the order they are registered; that order is kept everywhere after.
class ShellBuilder {
 public:
  ShellBuilder& plugin(ShellPlugin plugin);
  [[nodiscard]] const std::vector<ShellPlugin>& plugins() const { return plugins_; }

 private:
  std::vector<ShellPlugin> plugins_;
};

// Everything fixed at build time that the application is made of.
struct ShellContext {
  // The application identifier: the window's program name and class (X11 WM_CLASS, Wayland app
  // id), so that desktops match the window to the desktop entry of the same name.
  std::string application_id;
  WindowOptions window;
  const EmbeddedFiles* files = nullptr;  // served on app://localhost/
  std::string policy;                    // the stored security policy of HTML pages
  std::shared_ptr<const CallCheck> grants;
  RgbaImage icon;
};

// The origin our own page is served from; only calls carrying it count as local content.
inline constexpr std::string_view kAppOrigin = "app://localhost";

// Builds the application (router with the plugins, the window with its web view and page) and runs
// the event loop on the calling thread, which must be the main thread. Returns an error when the
// application cannot be built. When the window is closed, every plugin's on_exit runs in
// registration order and the process ends with status 0; this function does not return then.
[[nodiscard]] Status run_shell(const ShellBuilder& builder, ShellContext context);

}  // namespace sedorin
