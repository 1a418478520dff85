// The ipc:// transport in a real window: serves a small page (tests/smoke/ipc_page) with the
// program's own security policy and the opener's link-click script, answers its calls with probe
// commands, and prints what the page saw, one line a call, then "done". Test-only: never linked into
// the program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "lib/app_config.hpp"
#include "opener/link_click_script.hpp"
#include "shell/shell.hpp"

namespace sedorin {
const EmbeddedFiles& ipc_page_files();
}

namespace {

using sedorin::IpcRequest;
using sedorin::IpcResponse;
using sedorin::Result;

struct AllowAll final : sedorin::CallCheck {
  bool allows(std::string_view, std::string_view, bool local_content) const override { return local_content; }
};

std::string hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

// What reached "plugin:opener|open_url" so far: the link-click script's calls, as their JSON bodies.
std::mutex opened_mutex;
std::string opened;

// Counts a streamed body and sums its bytes, as a file's content would arrive at its file.
class CountingSink final : public sedorin::BodySink {
 public:
  sedorin::Status write(std::string_view chunk) override {
    bytes_ += chunk.size();
    for (unsigned char c : chunk) sum_ = (sum_ + c) & 0xffffffffu;
    return sedorin::ok_status();
  }
  Result<IpcResponse> finish() override {
    return IpcResponse::text(std::to_string(bytes_) + "," + std::to_string(sum_));
  }

 private:
  std::uint64_t bytes_ = 0;
  std::uint64_t sum_ = 0;
};

// The process's peak resident memory so far, as the kernel counts it.
std::string peak_memory() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return "unknown";
  char line[256];
  std::string peak = "unknown";
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::to_string(std::atol(line + 6) / 1024) + " MiB";
  }
  std::fclose(status);
  return peak;
}

void register_probe(sedorin::Router& router) {
  router.add_streamed("probe|sink", [](const IpcRequest&) -> Result<std::unique_ptr<sedorin::BodySink>> {
    return std::unique_ptr<sedorin::BodySink>(std::make_unique<CountingSink>());
  });
  router.add("probe|memory",
             [](const IpcRequest&) -> Result<IpcResponse> { return IpcResponse::text(peak_memory()); });
  router.add("plugin:opener|open_url", [](const IpcRequest& request) -> Result<IpcResponse> {
    std::lock_guard lock(opened_mutex);
    opened += request.body + (request.local_content ? " local" : " remote") + ";";
    return IpcResponse::json(nullptr);
  });
  router.add("probe|opened", [](const IpcRequest&) -> Result<IpcResponse> {
    std::lock_guard lock(opened_mutex);
    return IpcResponse::text(opened);
  });
  router.add("probe|echo", [](const IpcRequest& request) -> Result<IpcResponse> {
    const std::string* path = request.header("path");
    return IpcResponse::text(request.content_type + "," + hex(request.body) + "," + (path ? *path : "-") +
                             ",local=" + (request.local_content ? "yes" : "no"));
  });
  router.add("probe|fail", [](const IpcRequest&) -> Result<IpcResponse> {
    return sedorin::make_error(sedorin::ErrorCategory::kDenied, "refused here");
  });
  router.add("probe|bytes", [](const IpcRequest&) -> Result<IpcResponse> {
    return IpcResponse::bytes(std::string("\x00\x07\xff", 3));
  });
  router.add("probe|report", [](const IpcRequest& request) -> Result<IpcResponse> {
    std::printf("%s\ndone\n", request.body.c_str());
    std::fflush(stdout);
    return IpcResponse::json(nullptr);
  });
}

}  // namespace

int main() {
  sedorin::ShellBuilder builder;
  builder.plugin({"probe", register_probe, {std::string(sedorin::link_click_script())}, {}});
  sedorin::ShellContext context;
  context.window.title = "IPC probe";
  context.files = &sedorin::ipc_page_files();
  context.policy = std::string(app_lib::app_config().csp);
  context.grants = std::make_shared<AllowAll>();
  const sedorin::Status status = sedorin::run_shell(builder, std::move(context));
  if (!status.ok()) std::fprintf(stderr, "ipc probe: %s\n", status.error().message.c_str());
  return status.ok() ? 0 : 1;
}
