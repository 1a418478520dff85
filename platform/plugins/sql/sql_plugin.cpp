#include "sql/sql_plugin.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_args.hpp"
#include "sql/connection.hpp"
#include "sql/database_url.hpp"
#include "sql/migrator.hpp"
#include "sql/serial_queue.hpp"

namespace sedorin {

namespace fs = std::filesystem;

namespace {

// One loaded URL. `connection` is reset by a close; calls that were already queued then find it gone.
struct OpenDatabase {
  SerialQueue queue;
  std::unique_ptr<Connection> connection;
  std::optional<FileId> file;  // recorded in the plugin's OpenDatabases while the connection lives
};

// Closes the database when `place` comes to its turn: the calls that arrived before the close still
// run, later ones find it closed.
void close_in_turn(OpenDatabase& database, SerialQueue::Place& place, OpenDatabases& open_databases) {
  place.wait();
  database.connection.reset();
  if (database.file) open_databases.remove(*database.file);
  database.file.reset();
  place.leave();
}

// A database taken out of the plugin's map, with its place in its queue.
struct Closing {
  std::shared_ptr<OpenDatabase> database;
  std::shared_ptr<SerialQueue::Place> place;
};

struct SqlCall {
  std::string db;
  std::string query;
  nlohmann::json values;
};

Result<SqlCall> parse_sql_call(const IpcRequest& request) {
  Result<nlohmann::json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> db = require_string(args.value(), "db");
  if (!db) return db.error();
  Result<std::string> query = require_string(args.value(), "query");
  if (!query) return query.error();
  nlohmann::json values = nlohmann::json::array();
  if (auto it = args.value().find("values"); it != args.value().end() && !it->is_null()) {
    if (!it->is_array()) return make_error(ErrorCategory::kBadRequest, "Argument `values` must be a list");
    values = std::move(*it);
  }
  return SqlCall{std::move(db).value(), std::move(query).value(), std::move(values)};
}

Error not_loaded(const std::string& db) {
  return make_error(ErrorCategory::kNotFound, "Database " + db + " is not loaded");
}

}  // namespace

struct SqlPlugin::State {
  std::filesystem::path data_dir;
  std::shared_ptr<const FsScope> scope;
  std::shared_ptr<OpenDatabases> open_databases;

  // Loads run one at a time: the first load of a URL opens it and applies its pending migrations
  // under this lock, so an overlapping load of the same URL waits and then finds it open.
  std::mutex load_mutex;
  std::map<std::string, std::vector<Migration>> pending_migrations;  // guarded by load_mutex

  mutable std::shared_mutex databases_mutex;
  std::unordered_map<std::string, std::shared_ptr<OpenDatabase>> databases;

  std::shared_ptr<OpenDatabase> find(const std::string& url) const {
    std::shared_lock lock(databases_mutex);
    auto it = databases.find(url);
    return it == databases.end() ? nullptr : it->second;
  }

  // Where the database of `location` may be opened: a file in the data folder, or one the scope admits.
  Result<DatabaseLocation> admit(DatabaseLocation location) const;
  Status admit_copy_target(std::string_view path) const;

  Result<IpcResponse> load(const IpcRequest& request);
  // execute and select: the statement takes its place in its database's queue as it arrives.
  Result<CallWork> arrive_statement(const IpcRequest& request, bool select);
  // close: the database leaves the map as the call arrives and closes in its turn.
  Result<CallWork> arrive_close(const IpcRequest& request);
  // Takes every database out of the map, each with its place in its queue.
  std::vector<Closing> take_all();
  void close_all();
};

Result<IpcResponse> SqlPlugin::State::load(const IpcRequest& request) {
  Result<nlohmann::json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> url = require_string(args.value(), "db");
  if (!url) return url.error();

  std::lock_guard lock(load_mutex);
  if (find(url.value())) return IpcResponse::json(url.value());

  Result<DatabaseLocation> location = resolve_database_url(url.value(), data_dir);
  if (!location) return location.error();
  location = admit(std::move(location).value());
  if (!location) return location.error();
  // No file may be replaced between opening it and recording that it is held.
  OpenDatabases::Lock held(*open_databases);
  Result<std::unique_ptr<Connection>> connection =
      Connection::open(location.value(), [this](std::string_view path) { return admit_copy_target(path); });
  if (!connection) return connection.error();

  // A failed migration keeps the list pending, so every later load refuses the file again instead
  // of handing out a database whose schema was never brought up to date.
  if (auto pending = pending_migrations.find(url.value()); pending != pending_migrations.end()) {
    if (Status applied = apply_migrations(connection.value()->handle(), pending->second); !applied) {
      return applied.error();
    }
    pending_migrations.erase(pending);
  }

  auto database = std::make_shared<OpenDatabase>();
  database->connection = std::move(connection).value();
  database->file = file_id(location.value().path);
  if (database->file) open_databases->add(held, *database->file);
  {
    std::unique_lock write(databases_mutex);
    databases[url.value()] = std::move(database);
  }
  return IpcResponse::json(url.value());
}

Result<DatabaseLocation> SqlPlugin::State::admit(DatabaseLocation location) const {
  if (location.in_data_dir) {
    // The URL stays in the data folder as written; a symlink in it must not lead elsewhere either.
    std::error_code folder_error;
    std::error_code parent_error;
    const fs::path folder = fs::weakly_canonical(data_dir, folder_error);
    const fs::path parent = fs::weakly_canonical(location.path.parent_path(), parent_error);
    const fs::path inside = parent.lexically_relative(folder);
    if (folder_error || parent_error || inside.empty() || *inside.begin() == "..") {
      return make_error(ErrorCategory::kDenied,
                        "The database " + location.path.string() + " leads out of the data folder");
    }
    return location;
  }
  Result<AdmittedPath> admitted = scope->check(location.path.string());
  if (!admitted) {
    return make_error(admitted.error().category, "Cannot load a database from " + location.path.string() +
                                                     ": " + admitted.error().message);
  }
  location.path = admitted.value().path();
  return location;
}

Status SqlPlugin::State::admit_copy_target(std::string_view path) const {
  Result<AdmittedPath> admitted = scope->check(path);
  if (!admitted) return admitted.error();
  return ok_status();
}

Result<CallWork> SqlPlugin::State::arrive_statement(const IpcRequest& request, bool select) {
  Result<SqlCall> parsed = parse_sql_call(request);
  if (!parsed) return parsed.error();
  std::shared_ptr<OpenDatabase> database = find(parsed.value().db);
  if (!database) return not_loaded(parsed.value().db);
  auto place = std::make_shared<SerialQueue::Place>(database->queue);
  return CallWork([database, place, select, call = std::move(parsed).value()]() -> Result<IpcResponse> {
    place->wait();
    Result<IpcResponse> answer = not_loaded(call.db);  // unless it is still open in this call's turn
    if (database->connection && select) {
      Result<std::string> rows = database->connection->select(call.query, call.values);
      answer = rows ? IpcResponse{200, "application/json", std::move(rows).value()}
                    : Result<IpcResponse>(rows.error());
    } else if (database->connection) {
      Result<ExecuteOutcome> outcome = database->connection->execute(call.query, call.values);
      answer = outcome ? IpcResponse::json(nlohmann::json::array(
                             {outcome.value().rows_affected, outcome.value().last_insert_id}))
                       : Result<IpcResponse>(outcome.error());
    }
    place->leave();
    return answer;
  });
}

Result<CallWork> SqlPlugin::State::arrive_close(const IpcRequest& request) {
  Result<nlohmann::json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::optional<std::string>> name = optional_string(args.value(), "db");
  if (!name) return name.error();
  std::vector<Closing> closing;
  if (!name.value()) {
    closing = take_all();
  } else {
    std::unique_lock write(databases_mutex);
    auto it = databases.find(*name.value());
    if (it == databases.end()) return not_loaded(*name.value());
    closing.push_back({it->second, std::make_shared<SerialQueue::Place>(it->second->queue)});
    databases.erase(it);
  }
  return CallWork([closing = std::move(closing), open_databases = open_databases]() -> Result<IpcResponse> {
    for (const Closing& c : closing) close_in_turn(*c.database, *c.place, *open_databases);
    return IpcResponse::json(true);
  });
}

std::vector<Closing> SqlPlugin::State::take_all() {
  std::vector<Closing> closing;
  std::unique_lock write(databases_mutex);
  for (auto& [url, database] : databases) {
    closing.push_back({database, std::make_shared<SerialQueue::Place>(database->queue)});
  }
  databases.clear();
  return closing;
}

void SqlPlugin::State::close_all() {
  for (const Closing& c : take_all()) close_in_turn(*c.database, *c.place, *open_databases);
}

SqlPlugin::SqlPlugin(SqlPluginOptions options) : state_(std::make_unique<State>()) {
  state_->data_dir = std::move(options.data_dir);
  state_->scope =
      options.scope ? std::move(options.scope) : std::make_shared<const FsScope>(state_->data_dir);
  state_->open_databases =
      options.open_databases ? std::move(options.open_databases) : std::make_shared<OpenDatabases>();
  state_->pending_migrations = std::move(options.migrations);
}

SqlPlugin::~SqlPlugin() {
  close_all();
}

void SqlPlugin::register_commands(Router& router) {
  State* state = state_.get();
  router.add("plugin:sql|load", [state](const IpcRequest& r) { return state->load(r); });
  router.add_ordered("plugin:sql|execute",
                     [state](const IpcRequest& r) { return state->arrive_statement(r, /*select=*/false); });
  router.add_ordered("plugin:sql|select",
                     [state](const IpcRequest& r) { return state->arrive_statement(r, /*select=*/true); });
  router.add_ordered("plugin:sql|close", [state](const IpcRequest& r) { return state->arrive_close(r); });
}

void SqlPlugin::close_all() {
  state_->close_all();
}

}  // namespace sedorin
