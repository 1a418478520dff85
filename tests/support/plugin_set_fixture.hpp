/*
 * Puts the program's real plugin set behind a router guarded by GrantCheck, with a scripted dialog
 * and a recording opener, and offers helpers that send calls the way a transport would. SetUp
 * registers the plugins into the builder and then their commands into the router, and TearDown
 * runs each plugin's exit hook. Members are built in declaration order, so temp exists before root
 * reads its path.
 */
#pragma once

// Test support: the program's plugin set behind the real grants, with a dialog that answers from a
// list and an opener that only records.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "acl/grant_check.hpp"
#include "lib/plugin_set.hpp"
#include "support/recording_opener.hpp"
#include "support/temp_dir.hpp"

namespace app_lib {

class FakeDialog : public sedorin::DialogBackend {
 public:
  // Replies are used front first, and once the list is empty every further pick returns nullopt.
  std::vector<std::optional<std::string>> answers;
  // Every request lands here, even one that got no answer, so tests can check what was asked.
  std::vector<sedorin::DialogRequest> asked;
  std::optional<std::string> pick(const sedorin::DialogRequest& request) override {
    asked.push_back(request);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

class PluginSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder sits under the fresh temporary root, so each test starts without earlier
    // files, and TempDir removes them afterwards.
    data_dir = root / "data" / "io.github.sedorin";
    register_plugins(builder, {dialog, opener}, data_dir);
    // Commands can only be registered after register_plugins has filled the builder.
    for (const auto& plugin : builder.plugins()) plugin.register_commands(router);
  }
  void TearDown() override {
    for (const auto& plugin : builder.plugins()) {
      if (plugin.on_exit) plugin.on_exit();
    }
  }

  // A call as a transport hands it over.
  sedorin::IpcResponse send(const std::string& command, std::string body, std::string content_type,
                            std::map<std::string, std::string> headers = {}) {
    sedorin::IpcRequest request;
    request.command = command;
    request.body = std::move(body);
    request.content_type = std::move(content_type);
    request.headers = std::move(headers);
    request.local_content = true;
    return router.handle(request);
  }

  sedorin::IpcResponse call(const std::string& command, const nlohmann::json& args) {
    return send(command, args.dump(), "application/json");
  }

  sedorin::IpcResponse write_file(const std::string& path, const std::string& bytes,
                                  const std::string& options = "{}") {
    // `path` in plain ASCII: its URI encoding is itself.
    return send("plugin:fs|write_file", bytes, "application/octet-stream",
                {{"path", path}, {"options", options}});
  }

  sedorin::testing_support::TempDir temp;
  const std::filesystem::path root = temp.path();
  std::filesystem::path data_dir;
  std::shared_ptr<FakeDialog> dialog = std::make_shared<FakeDialog>();
  std::shared_ptr<sedorin::testing_support::RecordingOpener> opener =
      std::make_shared<sedorin::testing_support::RecordingOpener>();
  sedorin::ShellBuilder builder;
  sedorin::Router router{std::make_shared<sedorin::GrantCheck>()};
};

}  // namespace app_lib
