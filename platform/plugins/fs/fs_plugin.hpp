#pragma once

#include <memory>
#include <string>
#include <vector>

#include "acl/fs_scope.hpp"
#include "acl/open_databases.hpp"
#include "core/router.hpp"

namespace sedorin {

// The file-system commands the page uses, on whole files: read_file answers the raw bytes; write_file
// takes the raw body with the headers `path` (percent-encoded) and `options` (JSON text), streamed to a
// temporary file beside its target as it arrives, so that no size limit applies to it. Every path
// goes through the scope, and write_file never replaces a database that `open_databases` records as
// held by a connection. The program's own databases, `app_databases` in the data folder, are written
// without the write-ahead log and shared-memory index of the file they replace. The plugin's other
// commands are not offered (the router answers "not supported" for those the grants allow).
class FsPlugin {
 public:
  FsPlugin(std::shared_ptr<FsScope> scope, std::vector<std::string> app_databases,
           std::shared_ptr<OpenDatabases> open_databases = std::make_shared<OpenDatabases>());

  // The handlers share this plugin's backend and scope, so the plugin object itself need not outlive
  // the router.
  void register_commands(Router& router);

 private:
  [[nodiscard]] Result<IpcResponse> read_file(const IpcRequest& request) const;
  [[nodiscard]] Result<std::unique_ptr<BodySink>> write_file(const IpcRequest& head) const;

  std::shared_ptr<FsScope> scope_;
  std::vector<std::string> app_databases_;
  std::shared_ptr<OpenDatabases> open_databases_;
};

}  // namespace sedorin
