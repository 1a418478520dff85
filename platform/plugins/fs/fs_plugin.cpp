#include "fs/fs_plugin.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/json_args.hpp"
#include "core/percent_decode.hpp"
#include "fs/whole_file.hpp"

namespace sedorin {

namespace {

using nlohmann::json;

Result<json> options_record(const json& options) {
  if (options.is_null()) return json::object();
  if (!options.is_object()) return make_error(ErrorCategory::kBadRequest, "`options` must be a JSON object");
  return options;
}

Result<std::optional<std::int64_t>> base_dir(const json& options) {
  auto it = options.find("baseDir");
  if (it == options.end() || it->is_null()) return std::optional<std::int64_t>{};
  if (!it->is_number_integer()) {
    return make_error(ErrorCategory::kBadRequest, "`options.baseDir` must be a base directory code");
  }
  return std::optional<std::int64_t>{it->get<std::int64_t>()};
}

// read_file's optional limit: a file larger than this is refused without being read.
Result<std::optional<std::uint64_t>> max_bytes(const json& options) {
  auto it = options.find("maxBytes");
  if (it == options.end() || it->is_null()) return std::optional<std::uint64_t>{};
  if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
    return make_error(ErrorCategory::kBadRequest, "`options.maxBytes` must be a whole number of bytes");
  }
  return std::optional<std::uint64_t>{it->get<std::uint64_t>()};
}

// The page sends no JSON object when it has no options; "undefined" is what JSON.stringify(undefined)
// becomes in a header.
Result<json> write_options(const IpcRequest& request) {
  const std::string* header = request.header("options");
  if (!header || header->empty() || *header == "undefined" || *header == "null") return json::object();
  Result<json> decoded = parse_json_text(*header, "The `options` header");
  if (!decoded) return decoded.error();
  json parsed = std::move(decoded).value();
  if (!parsed.is_object()) {
    return make_error(ErrorCategory::kBadRequest, "The `options` header must hold a JSON object");
  }
  // Whole files are created and replaced; appending and the other modes are not offered, and
  // silently replacing instead would lose data.
  const std::pair<const char*, bool> flags[] = {{"append", false}, {"create", true}, {"createNew", false}};
  for (const auto& [key, usual] : flags) {
    auto it = parsed.find(key);
    if (it == parsed.end() || it->is_null()) continue;
    if (!it->is_boolean())
      return make_error(ErrorCategory::kBadRequest, std::string("`") + key + "` must be true or false");
    if (it->get<bool>() != usual) {
      return make_error(ErrorCategory::kUnsupported,
                        std::string("write_file option `") + key + "` is not supported");
    }
  }
  if (parsed.contains("mode") && !parsed["mode"].is_null()) {
    return make_error(ErrorCategory::kUnsupported, "write_file option `mode` is not supported");
  }
  return parsed;
}

// Whether `file` is in the data folder (compared by the folder's identity, so that any spelling of the
// folder counts).
bool in_data_folder(const AdmittedPath& file, const std::filesystem::path& app_data_dir) {
  struct stat folder {};
  struct stat data {};
  return ::fstat(file.folder(), &folder) == 0 && ::stat(app_data_dir.c_str(), &data) == 0 &&
         folder.st_dev == data.st_dev && folder.st_ino == data.st_ino;
}

// Whether `file` is one of the program's own databases, `names` in the data folder.
bool is_app_database(const AdmittedPath& file, const std::vector<std::string>& names,
                     const std::filesystem::path& app_data_dir) {
  return std::find(names.begin(), names.end(), file.name()) != names.end() &&
         in_data_folder(file, app_data_dir);
}

// The program's database put in place while its connections are closed must not meet the write-ahead
// log or shared-memory index of the file it replaced: the next open would replay stale pages into it.
// Only that file: beside any other, those files may belong to another program's live database.
void remove_stale_journal(const AdmittedPath& database) {
  for (const char* suffix : {"-wal", "-shm"}) {
    ::unlinkat(database.folder(), (database.name() + suffix).c_str(), 0);
  }
}

// Whether a database connection holds the file that stands at the admitted name now.
bool held_by_a_connection(const OpenDatabases& registry, const OpenDatabases::Lock& held,
                          const AdmittedPath& file) {
  const std::optional<FileId> existing = file_id_at(file.folder(), file.name());
  return existing && registry.holds(held, *existing);
}

Error held_open(const AdmittedPath& file) {
  return make_error(ErrorCategory::kDenied,
                    "Cannot replace " + file.path().string() + ": it is open as a database; close it first");
}

// The body of a write_file call, on its way into a temporary file beside the file it replaces.
class FileSink final : public BodySink {
 public:
  FileSink(AdmittedPath file, std::shared_ptr<OpenDatabases> open_databases, bool app_database)
      : file_(std::move(file)), open_databases_(std::move(open_databases)), app_database_(app_database) {}

  Status begin(FileAccess access) {
    Result<FileReplacement> begun = FileReplacement::begin(file_, access);
    if (!begun) return begun.error();
    replacement_.emplace(std::move(begun).value());
    return ok_status();
  }

  Status write(std::string_view chunk) override { return replacement_->write(chunk); }

  Result<IpcResponse> finish() override {
    if (Status flushed = replacement_->flush(); !flushed) return flushed.error();
    // Judged again at the end: a connection may have opened the file while its new content arrived.
    OpenDatabases::Lock held(*open_databases_);
    if (held_by_a_connection(*open_databases_, held, file_)) return held_open(file_);
    if (Status placed = replacement_->put_in_place(); !placed) return placed.error();
    if (app_database_) remove_stale_journal(file_);
    return IpcResponse::json(nullptr);
  }

 private:
  AdmittedPath file_;
  std::shared_ptr<OpenDatabases> open_databases_;
  bool app_database_;
  std::optional<FileReplacement> replacement_;  // refers to file_, so it is declared (and goes) after it
};

}  // namespace

FsPlugin::FsPlugin(std::shared_ptr<FsScope> scope, std::vector<std::string> app_databases,
                   std::shared_ptr<OpenDatabases> open_databases)
    : scope_(std::move(scope)),
      app_databases_(std::move(app_databases)),
      open_databases_(std::move(open_databases)) {}

void FsPlugin::register_commands(Router& router) {
  router.add("plugin:fs|read_file", [self = *this](const IpcRequest& r) { return self.read_file(r); });
  router.add_streamed("plugin:fs|write_file",
                      [self = *this](const IpcRequest& head) { return self.write_file(head); });
}

Result<IpcResponse> FsPlugin::read_file(const IpcRequest& request) const {
  Result<json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> path = require_string(args.value(), "path");
  if (!path) return path.error();
  Result<json> options = options_record(args.value().value("options", json()));
  if (!options) return options.error();
  Result<std::optional<std::int64_t>> base = base_dir(options.value());
  if (!base) return base.error();
  Result<std::optional<std::uint64_t>> limit = max_bytes(options.value());
  if (!limit) return limit.error();

  Result<AdmittedPath> file = scope_->check(path.value(), base.value());
  if (!file) return file.error();
  Result<std::string> bytes = read_whole_file(file.value(), limit.value());
  if (!bytes) return bytes.error();
  return IpcResponse::bytes(std::move(bytes).value());
}

Result<std::unique_ptr<BodySink>> FsPlugin::write_file(const IpcRequest& head) const {
  if (head.content_type != "application/octet-stream") {
    return make_error(ErrorCategory::kBadRequest,
                      "write_file takes the file's bytes as application/octet-stream, got " +
                          (head.content_type.empty() ? std::string("no content type") : head.content_type));
  }
  const std::string* encoded = head.header("path");
  if (!encoded) return make_error(ErrorCategory::kBadRequest, "write_file needs the `path` header");
  Result<std::string> path = percent_decode(*encoded);
  if (!path) return path.error();
  Result<json> options = write_options(head);
  if (!options) return options.error();
  Result<std::optional<std::int64_t>> base = base_dir(options.value());
  if (!base) return base.error();

  Result<AdmittedPath> file = scope_->check(path.value(), base.value());
  if (!file) return file.error();
  {
    // Refused before its content is read; finish() asks again before the file is replaced.
    OpenDatabases::Lock held(*open_databases_);
    if (held_by_a_connection(*open_databases_, held, file.value())) return held_open(file.value());
  }
  const bool app_database = is_app_database(file.value(), app_databases_, scope_->app_data_dir());
  // What the teacher saves where they chose (a workbook to hand on, a backup to carry away) is made as
  // the account makes its files; what is written in the data folder is the account's alone.
  const FileAccess access =
      in_data_folder(file.value(), scope_->app_data_dir()) ? FileAccess::kOwnerOnly : FileAccess::kAsUsual;
  auto sink = std::make_unique<FileSink>(std::move(file).value(), open_databases_, app_database);
  if (Status begun = sink->begin(access); !begun) return begun.error();
  return std::unique_ptr<BodySink>(std::move(sink));
}

}  // namespace sedorin
