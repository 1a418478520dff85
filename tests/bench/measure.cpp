// One measured start, for the start-up benchmark:
//
//   measure <awaited entry> <settle ms> <program> [args...]
//
// starts the program, waits for the awaited entry to be made in its folder, which must exist (the
// program's first IPC request makes it: seating.db, or the bare program's marker; the program makes
// other files there earlier, such as its lock), and prints "first_ipc_ms=<ms since exec>". After <settle ms>
// more it prints "pss_kb=<proportional set size summed over the program and every process below it, which
// takes in WebKit's web and network processes>" and "processes=<n>", then the same sum by kind of process,
// "ui_kb=<the program itself> web_kb=<WebKit's web processes> network_kb=<WebKit's network processes>
// other_kb=<any other>", then ends them all.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every process below `root`, `root` included, from the parent links in /proc.
std::vector<pid_t> tree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (pid_t child : children[out[i]]) out.push_back(child);
  }
  return out;
}

// The kind of a process below the program, from its command name (cut to 15 characters by Linux).
std::string kind_of(pid_t pid, pid_t root) {
  if (pid == root) return "ui";
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  if (name.rfind("WebKitWebProces", 0) == 0) return "web";
  if (name.rfind("WebKitNetworkPr", 0) == 0) return "network";
  return "other";
}

long pss_kb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
    rollup.ignore(1 << 20, '\n');
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure <awaited entry> <settle ms> <program> [args...]\n");
    return 2;
  }
  const std::filesystem::path awaited(argv[1]);
  const int inotify = inotify_init1(IN_CLOEXEC);
  if (inotify < 0 || inotify_add_watch(inotify, awaited.parent_path().c_str(), IN_CREATE) < 0) {
    std::perror("inotify");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[3], argv + 3);
    std::perror("exec");
    _exit(127);
  }
  const auto deadline = start + std::chrono::seconds(60);
  bool made = false;
  while (!made) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{inotify, POLLIN, 0};
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) != 1) {
      std::printf("first_ipc_ms=timeout\n");
      kill(pid, SIGKILL);
      return 1;
    }
    alignas(inotify_event) char events[4096];
    const ssize_t size = read(inotify, events, sizeof events);
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && awaited.filename() == event->name) made = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  const auto first = std::chrono::steady_clock::now();
  std::printf("first_ipc_ms=%.1f\n", std::chrono::duration<double, std::milli>(first - start).count());
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
  const std::vector<pid_t> processes = tree(pid);
  long total = 0;
  std::map<std::string, long> by_kind{{"ui", 0}, {"web", 0}, {"network", 0}, {"other", 0}};
  for (pid_t p : processes) {
    const long kb = pss_kb(p);
    total += kb;
    by_kind[kind_of(p, pid)] += kb;
  }
  std::printf("pss_kb=%ld\nprocesses=%zu\n", total, processes.size());
  for (const auto& [kind, kb] : by_kind) std::printf("%s_kb=%ld\n", kind.c_str(), kb);
  std::fflush(stdout);
  for (auto it = processes.rbegin(); it != processes.rend(); ++it) kill(*it, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 0;
}
