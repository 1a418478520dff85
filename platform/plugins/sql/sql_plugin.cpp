#include "sql/sql_plugin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acl/private_files.hpp"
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
  // Held to reset `connection` and to interrupt it from another thread, never while a statement runs.
  std::mutex lifetime;

  // Stops the statement running now, if any.
  void interrupt() {
    std::lock_guard lock(lifetime);
    if (connection) connection->interrupt();
  }
};

// Closes the database in its turn, which `place` has reached: the calls that arrived before the close
// have run, later ones find it closed.
void close_now(OpenDatabase& database, SerialQueue::Place& place, OpenDatabases& open_databases) {
  {
    std::lock_guard lock(database.lifetime);
    database.connection.reset();
  }
  if (database.file) open_databases.remove(*database.file);
  database.file.reset();
  place.leave();
}

void close_in_turn(OpenDatabase& database, SerialQueue::Place& place, OpenDatabases& open_databases) {
  place.wait();
  close_now(database, place, open_databases);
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

// What stands at the name of a database about to be opened: its identity, and whether it is empty
// (a database SQLite has not written yet, such as one whose first open failed).
struct StandingFile {
  FileId id;
  bool empty = false;
};

// Looks at the name without opening it: SQLite would wait for ever on a FIFO (the restore's check
// opens read-only), and a symlink could lead out of the scope. nullopt: nothing stands there yet.
Result<std::optional<StandingFile>> regular_file_or_none(const AdmittedPath& file) {
  struct stat standing {};
  if (::fstatat(file.folder(), file.name().c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<StandingFile>();
    return make_error(ErrorCategory::kFailed,
                      "Cannot examine " + file.path().string() + ": " + std::strerror(errno));
  }
  if (S_ISLNK(standing.st_mode)) {
    return make_error(ErrorCategory::kDenied,
                      "Cannot load a database from " + file.path().string() + ": it is a symbolic link");
  }
  if (!S_ISREG(standing.st_mode)) {
    return make_error(ErrorCategory::kDenied,
                      "Cannot load a database from " + file.path().string() + ": it is not a regular file");
  }
  return std::optional<StandingFile>(
      StandingFile{FileId{standing.st_dev, standing.st_ino}, standing.st_size == 0});
}

// Creates the empty file of a new database with `mode`, never through a symlink, and gives its
// identity. SQLite gives the journal, log and shared-memory index it makes beside it the same mode.
Result<FileId> create_empty_file(const AdmittedPath& file, mode_t mode) {
  const int fd = ::openat(file.folder(), file.name().c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    return make_error(ErrorCategory::kFailed,
                      "Cannot create the database " + file.path().string() + ": " + std::strerror(errno));
  }
  struct stat created {};
  const bool known = ::fstat(fd, &created) == 0;
  ::close(fd);
  if (!known) return make_error(ErrorCategory::kFailed, "Cannot examine " + file.path().string());
  return FileId{created.st_dev, created.st_ino};
}

}  // namespace

struct SqlPlugin::State {
  std::filesystem::path data_dir;
  std::shared_ptr<const FsScope> scope;
  std::shared_ptr<OpenDatabases> open_databases;
  // Set when the program ends: every statement still running stops.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

  // Loads of one URL run one at a time: a load that opens it applies its migrations under the URL's
  // lock, so an overlapping load of the same URL waits and then finds it open. Loads of other URLs do
  // not wait for it: a file that takes long to open holds up no other database.
  std::mutex load_locks_mutex;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> load_locks;  // guarded by load_locks_mutex
  // Per URL, its migrations; set at construction and only read after.
  std::map<std::string, std::vector<Migration>> migrations;

  mutable std::shared_mutex databases_mutex;
  std::unordered_map<std::string, std::shared_ptr<OpenDatabase>> databases;

  // Databases an exit gave up waiting for; the plugin's destructor still closes them.
  std::vector<Closing> left_open;

  // The one folder descriptor and name through which every connection to a file reaches it, for as
  // long as any of them lives. SQLite keeps one shared-memory index per file for all its connections,
  // named after the first one's path, and removes it through that path when the last one closes: had
  // each URL of one file its own descriptor, the first URL's could close and its number name another
  // folder by then. Guarded by the OpenDatabases lock.
  std::map<FileId, std::weak_ptr<const AdmittedPath>> shared_files;

  std::shared_ptr<OpenDatabase> find(const std::string& url) const {
    std::shared_lock lock(databases_mutex);
    auto it = databases.find(url);
    return it == databases.end() ? nullptr : it->second;
  }

  std::shared_ptr<std::mutex> load_lock(const std::string& url) {
    std::lock_guard lock(load_locks_mutex);
    std::shared_ptr<std::mutex>& entry = load_locks[url];
    if (!entry) entry = std::make_shared<std::mutex>();
    return entry;
  }

  // Where the database of `location` may be opened: a file in the data folder, or one the scope
  // admits, with its folder open.
  Result<AdmittedPath> admit(const DatabaseLocation& location) const;
  Result<AdmittedPath> admit_copy_target(std::string_view path) const;
  Result<std::unique_ptr<Connection>> open(const DatabaseLocation& location, std::optional<FileId>& file);
  // The way to `id` that its connections share: the one they use already, else `file`, which is
  // recorded for the connections that follow.
  Result<std::shared_ptr<const AdmittedPath>> share_file(const OpenDatabases::Lock& held, FileId id,
                                                         std::shared_ptr<const AdmittedPath> file);
  Status migrate(const std::string& url, Connection& connection);

  Result<IpcResponse> load(const IpcRequest& request);
  // execute and select: the statement takes its place in its database's queue as it arrives.
  Result<CallWork> arrive_statement(const IpcRequest& request, bool select);
  // close: the database leaves the map as the call arrives and closes in its turn.
  Result<CallWork> arrive_close(const IpcRequest& request);
  // Takes every database out of the map, each with its place in its queue.
  std::vector<Closing> take_all();
  void close_all();
  bool close_all_for_exit(std::chrono::milliseconds grace, std::chrono::milliseconds limit);
};

Result<IpcResponse> SqlPlugin::State::load(const IpcRequest& request) {
  Result<nlohmann::json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> url = require_string(args.value(), "db");
  if (!url) return url.error();

  std::shared_ptr<std::mutex> url_lock = load_lock(url.value());
  std::lock_guard lock(*url_lock);
  if (find(url.value())) return IpcResponse::json(url.value());

  Result<DatabaseLocation> location = resolve_database_url(url.value(), data_dir);
  if (!location) return location.error();
  std::optional<FileId> file;
  Result<std::unique_ptr<Connection>> connection = open(location.value(), file);
  if (!connection) return connection.error();
  auto database = std::make_shared<OpenDatabase>();
  database->connection = std::move(connection).value();
  database->file = file;
  if (Status migrated = migrate(url.value(), *database->connection); !migrated) {
    database->connection.reset();
    if (file) open_databases->remove(*file);
    return migrated.error();
  }
  {
    std::unique_lock write(databases_mutex);
    databases[url.value()] = std::move(database);
  }
  return IpcResponse::json(url.value());
}

// Opens the database and records its file as held, taking the lock shared with the file-system
// plugin only to look at and record the file, never while SQLite works: an open that waits (a slow
// disk, a locked database) holds up no file write and no other database.
Result<std::unique_ptr<Connection>> SqlPlugin::State::open(const DatabaseLocation& location,
                                                           std::optional<FileId>& held_file) {
  Result<AdmittedPath> file = admit(location);
  if (!file) {
    // As SQLite says it for a read-only database that is not there.
    if (location.read_only && file.error().category == ErrorCategory::kNotFound && location.in_data_dir) {
      return make_error(ErrorCategory::kFailed, "unable to open database file");
    }
    return file.error();
  }
  auto reached = std::make_shared<const AdmittedPath>(std::move(file).value());
  bool new_file = false;
  {
    // The file is recorded before SQLite opens it, so that the file-system plugin cannot replace it in
    // between; a new database is created empty here for the same reason.
    OpenDatabases::Lock held(*open_databases);
    Result<std::optional<StandingFile>> standing = regular_file_or_none(*reached);
    if (!standing) return standing.error();
    if (standing.value()) {
      held_file = standing.value()->id;
      new_file = standing.value()->empty && !location.read_only;
    } else if (!location.read_only) {
      // The data folder's databases hold the students' names and notes: the account's alone.
      Result<FileId> created = create_empty_file(*reached, location.in_data_dir ? kPrivateFileMode : 0644);
      if (!created) return created.error();
      held_file = created.value();
      new_file = true;
    }
    if (held_file) {
      Result<std::shared_ptr<const AdmittedPath>> shared = share_file(held, *held_file, std::move(reached));
      if (!shared) {
        held_file.reset();
        return shared.error();
      }
      reached = std::move(shared).value();
      open_databases->add(held, *held_file);
    }
  }
  ConnectionOptions options;
  options.read_only = location.read_only;
  options.new_file = new_file;
  options.copy_target = [this](std::string_view path) { return admit_copy_target(path); };
  options.stop = stop;
  Result<std::unique_ptr<Connection>> connection = Connection::open(reached, std::move(options));
  if (!connection) {
    if (held_file) open_databases->remove(*held_file);
    held_file.reset();
    return connection.error();
  }
  // Another program may have put a different file at the name meanwhile; the connection holds the
  // file it found, which must be the one recorded.
  OpenDatabases::Lock held(*open_databases);
  const AdmittedPath& opened = connection.value()->file();
  const std::optional<FileId> now = file_id_at(opened.folder(), opened.name());
  bool replaced = now != held_file;
  if (!held_file && now) {
    // A file came to the name after it was looked at (a read-only open found none): it is taken as
    // found only when no other connection reaches it another way.
    Result<std::shared_ptr<const AdmittedPath>> shared = share_file(held, *now, reached);
    replaced = !shared || shared.value() != reached;
  }
  if (!held_file && now && !replaced) {
    held_file = now;
    open_databases->add(held, *now);
  } else if (replaced) {
    connection.value().reset();
    if (held_file) open_databases->remove(held, *held_file);
    held_file.reset();
    return make_error(ErrorCategory::kFailed,
                      "The database " + location.path.string() + " was replaced while it was being opened");
  }
  return connection;
}

Result<std::shared_ptr<const AdmittedPath>> SqlPlugin::State::share_file(
    const OpenDatabases::Lock&, FileId id, std::shared_ptr<const AdmittedPath> file) {
  std::erase_if(shared_files, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = shared_files.find(id); it != shared_files.end()) {
    // Null when its last connection has just closed.
    if (std::shared_ptr<const AdmittedPath> shared = it->second.lock()) {
      if (file_id_at(shared->folder(), shared->name()) == id) return shared;
      // Renamed or replaced since: no name reaches it as its connections do.
      return make_error(ErrorCategory::kFailed, "The database " + file->path().string() +
                                                    " is open already as " + shared->path().string() +
                                                    ", which no longer names it");
    }
  }
  shared_files[id] = file;
  return file;
}

// Applies the URL's migrations each time a load opens its file: at the first load of a run, and again
// once every connection to it was closed, when another file may stand at its name (a restored backup of
// an earlier version). A file already up to date finds nothing to apply, its recorded checksums compared
// as at the first load. A failed migration fails the load, so no later load hands out a database whose
// schema was never brought up to date.
Status SqlPlugin::State::migrate(const std::string& url, Connection& connection) {
  auto it = migrations.find(url);
  if (it == migrations.end()) return ok_status();
  return apply_migrations(connection.handle(), it->second);
}

Result<AdmittedPath> SqlPlugin::State::admit(const DatabaseLocation& location) const {
  if (location.in_data_dir) {
    Result<AdmittedPath> file =
        scope->check_app_data_file(location.path.lexically_relative(data_dir), !location.read_only);
    if (!file && file.error().category == ErrorCategory::kDenied) {
      return make_error(ErrorCategory::kDenied,
                        "The database " + location.path.string() + " leads out of the data folder");
    }
    return file;
  }
  Result<AdmittedPath> admitted = scope->check(location.path.string());
  if (!admitted) {
    return make_error(admitted.error().category, "Cannot load a database from " + location.path.string() +
                                                     ": " + admitted.error().message);
  }
  return admitted;
}

Result<AdmittedPath> SqlPlugin::State::admit_copy_target(std::string_view path) const {
  return scope->check(path);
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

bool SqlPlugin::State::close_all_for_exit(std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
  std::vector<Closing> waiting = take_all();
  // Calls already sent still run if they end soon: a record saved just before the window closed.
  const auto graced = std::chrono::steady_clock::now() + grace;
  std::vector<Closing> still_busy;
  for (Closing& c : waiting) {
    if (c.place->wait_until(graced)) {
      close_now(*c.database, *c.place, *open_databases);
    } else {
      still_busy.push_back(std::move(c));
    }
  }
  // What still runs would not end by itself (an endless query, a load stuck in its migrations) or not
  // soon: it stops, and what it changed rolls back; what was committed before is on disk already.
  stop->store(true);
  if (still_busy.empty()) return true;
  for (const Closing& c : still_busy) c.database->interrupt();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool all_closed = true;
  for (Closing& c : still_busy) {
    if (c.place->wait_until(deadline)) {
      close_now(*c.database, *c.place, *open_databases);
    } else {
      all_closed = false;
      left_open.push_back(std::move(c));
    }
  }
  return all_closed;
}

SqlPlugin::SqlPlugin(SqlPluginOptions options) : state_(std::make_unique<State>()) {
  state_->data_dir = std::move(options.data_dir);
  state_->scope =
      options.scope ? std::move(options.scope) : std::make_shared<const FsScope>(state_->data_dir);
  state_->open_databases =
      options.open_databases ? std::move(options.open_databases) : std::make_shared<OpenDatabases>();
  state_->migrations = std::move(options.migrations);
}

SqlPlugin::~SqlPlugin() {
  state_->stop->store(true);
  for (const Closing& c : state_->left_open) c.database->interrupt();
  for (const Closing& c : state_->left_open) close_in_turn(*c.database, *c.place, *state_->open_databases);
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

bool SqlPlugin::close_all_for_exit(std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
  return state_->close_all_for_exit(grace, limit);
}

}  // namespace sedorin
