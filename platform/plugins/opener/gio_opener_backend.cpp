/*
 * Opens files and addresses with the desktop's default application through GIO: paths become file
 * URIs via GFile, then g_app_info_launch_default_for_uri starts the handler. reveal first asks the
 * session bus's FileManager1 service to show the item, waiting up to 5000 ms. When the bus or that
 * call fails, it opens the parent folder instead.
 */
#include "opener/gio_opener_backend.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <string>

namespace sedorin {
namespace {

Status launch(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // GIO may fail without setting a GError; a message naming the address is built then.
    std::string message = error != nullptr ? error->message : "no application could open " + uri;
    g_clear_error(&error);
    return make_error(ErrorCategory::kFailed, message);
  }
  return ok_status();
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

}  // namespace

Status GioOpenerBackend::open_path(const OpenableFile& file) {
  return launch(file_uri(file.path()));
}

Status GioOpenerBackend::open_url(const OpenableUrl& url) {
  return launch(url.url());
}

Status GioOpenerBackend::reveal(const RevealableItem& item) {
  const std::filesystem::path& path = item.path();
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) {
    // ShowItems takes a null-terminated string array ("^as"), here holding just this file's URI.
    const gchar* uris[] = {nullptr, nullptr};
    const std::string uri = file_uri(path);
    uris[0] = uri.c_str();
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    g_object_unref(bus);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return ok_status();
    }
  }
  // Clears the error from whichever of the bus connection or the call failed, before the fallback
  // launch.
  g_clear_error(&error);
  return launch(file_uri(path.parent_path()));
}

}  // namespace sedorin
