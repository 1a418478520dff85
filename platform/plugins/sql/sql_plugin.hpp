#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acl/fs_scope.hpp"
#include "acl/open_databases.hpp"
#include "core/router.hpp"
#include "sql/migration.hpp"

namespace sedorin {

struct SqlPluginOptions {
  // Where relative database URLs ("sqlite:seating.db") live.
  std::filesystem::path data_dir;
  // Per database URL, the migrations that every load opening its file applies: each time, whatever the
  // file lacks of them.
  std::map<std::string, std::vector<Migration>> migrations;
  // The file-system plugin's scope: it admits the files outside the data folder that a database may
  // be loaded from or copied to by `VACUUM INTO`.
  std::shared_ptr<const FsScope> scope;
  // Where the plugin records the files its connections hold, for the file-system plugin to leave
  // alone.
  std::shared_ptr<OpenDatabases> open_databases;
};

// The `sql` plugin: "plugin:sql|load", "|execute", "|select" and "|close". One SQLite connection
// per database URL, serving that URL's calls one at a time in the order they arrive: execute, select
// and close take their place in the URL's queue when they reach the router (Router::arrive), before
// any worker runs them. So a "BEGIN" in one call covers the calls after it and last_insert_rowid()
// reads back the insert just made.
// It reaches the same files as the file-system plugin and no others: a relative URL names a file in
// the data folder, an absolute one a file the scope admits, and a statement writes no other file than
// its database and the copy of a `VACUUM INTO` to an admitted target.
// Thread-safe: the transports call in from several worker threads.
class SqlPlugin {
 public:
  explicit SqlPlugin(SqlPluginOptions options);
  ~SqlPlugin();  // closes every database
  SqlPlugin(const SqlPlugin&) = delete;
  SqlPlugin& operator=(const SqlPlugin&) = delete;

  // The plugin must outlive the router it registers with.
  void register_commands(Router& router);

  // Closes every open database. Calls that arrived before finish first.
  void close_all();

  // Closes every open database as the program ends, without waiting long for calls that do not end:
  // calls that arrived before still run for up to `grace`; then every statement still running or
  // starting later stops (it fails as interrupted and its changes roll back; what was committed stays),
  // and the plugin waits up to `limit` more for the databases to close. Whether every database closed;
  // one left open is left to the process's end.
  [[nodiscard]] bool close_all_for_exit(std::chrono::milliseconds grace, std::chrono::milliseconds limit);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sedorin
