#pragma once

// The SQL plugin behind a router that allows every call, and a connection of a test's own.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/router.hpp"
#include "sql/sql_plugin.hpp"

namespace sedorin::testing_support {

// The real grants belong to the ACL layer; these tests are about the plugin behind them.
class AllowAll : public CallCheck {
 public:
  bool allows(std::string_view, std::string_view, bool) const override { return true; }
};

// One run of the program as far as the plugin is concerned: a plugin behind a router.
class Host {
 public:
  explicit Host(std::filesystem::path data_dir, std::map<std::string, std::vector<Migration>> migrations = {})
      : router_(std::make_shared<AllowAll>()),
        scope_(std::make_shared<FsScope>(data_dir)),
        plugin_(SqlPluginOptions{std::move(data_dir), std::move(migrations), scope_, open_databases_}) {
    plugin_.register_commands(router_);
  }

  // What a dialog does for a file the user chose: the plugin may then load it or copy to it.
  void choose(const std::filesystem::path& file) { ASSERT_TRUE(scope_->allow(file)) << file; }

  [[nodiscard]] IpcResponse call(const std::string& command, const nlohmann::json& args) const {
    return send("plugin:sql|" + command, args.dump(), "application/json");
  }

  // A call as a transport would hand it over, body and content type untouched.
  [[nodiscard]] IpcResponse send(std::string command, std::string body, std::string content_type) const {
    IpcRequest request;
    request.command = std::move(command);
    request.body = std::move(body);
    request.content_type = std::move(content_type);
    request.local_content = true;
    return router_.handle(request);
  }

  // The decoded answer of a call that must succeed.
  nlohmann::json ok(const std::string& command, const nlohmann::json& args) const {
    IpcResponse response = call(command, args);
    EXPECT_EQ(response.status, 200) << command << " " << args.dump() << ": " << response.body;
    if (response.status != 200) return nullptr;
    return nlohmann::json::parse(response.body);
  }

  nlohmann::json select(const std::string& db, const std::string& query,
                        const nlohmann::json& values = nlohmann::json::array()) const {
    return ok("select", {{"db", db}, {"query", query}, {"values", values}});
  }
  nlohmann::json execute(const std::string& db, const std::string& query,
                         const nlohmann::json& values = nlohmann::json::array()) const {
    return ok("execute", {{"db", db}, {"query", query}, {"values", values}});
  }

  SqlPlugin& plugin() { return plugin_; }
  // For other plugins to join, and for calls that take their place before they run.
  Router& router() { return router_; }
  const std::shared_ptr<FsScope>& scope() const { return scope_; }
  const std::shared_ptr<OpenDatabases>& open_databases() const { return open_databases_; }

 private:
  Router router_;
  std::shared_ptr<FsScope> scope_;
  std::shared_ptr<OpenDatabases> open_databases_ = std::make_shared<OpenDatabases>();
  SqlPlugin plugin_;
};

// A connection of its own, outside the plugin, to look at a file as another process would.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file, bool create = false) {
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
    }
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  [[nodiscard]] sqlite3* handle() const { return db_; }

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error ? error : "?");
    }
    sqlite3_free(error);
  }
  // Every row of a query as text, one line per row, to compare states of a file.
  std::string dump(const std::string& sql) {
    std::string out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        out += text ? reinterpret_cast<const char*>(text) : "NULL";
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace sedorin::testing_support
