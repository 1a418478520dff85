/*
 * Parses the test host's command line and supplies its help text. parse_test_host_cli walks argv
 * from index 1 in a single pass and accepts --dist, --data-dir and --port either as "--flag value"
 * or as "--flag=value". When a flag is repeated, the last occurrence wins. --help or -h ends
 * parsing at once with help set, skipping the later arguments and the required-flag checks.
 * Arguments seen before it have already been checked, though, so an earlier bad one still returns
 * its error first. Every failure is a kBadRequest error whose message names the offending argument
 * or flag.
 */
#include "host/testhost_cli.hpp"

#include <charconv>
#include <optional>
#include <string_view>

namespace sedorin {

std::string test_host_usage() {
  return "Usage: sedorin-testhost --dist <dir> --data-dir <dir> [--port <n>]\n"
         "\n"
         "Serves the built page and the program's IPC commands on 127.0.0.1, for tests only.\n"
         "\n"
         "  --dist <dir>      the built page (dist/); \"/\" answers its index.html\n"
         "  --data-dir <dir>  the folder standing for the application data folder: \"sqlite:seating.db\"\n"
         "                    and the base folder AppData (14) resolve there\n"
         "  --port <n>        the port to listen on; 0 or absent picks a free one\n"
         "  --help            print this text\n"
         "\n"
         "When ready it prints one line, http://127.0.0.1:<port>/, on standard output.\n"
         "  POST /ipc/<command>   a page call (command as encodeURIComponent gives it), through the same\n"
         "                        grants and plugins as the program's window \"main\"\n"
         "  POST /__test/dialog   {\"answers\": [\"/path\" | null, ...]} queues the next dialog answers;\n"
         "                        with the queue empty a dialog answers null (cancelled)\n"
         "  GET  /__test/opened   the list of {\"command\", \"target\"} that the opener was asked to open\n"
         "Request bodies above 64 MiB are refused. SIGTERM or SIGINT closes the databases and exits.\n";
}

Result<TestHostOptions> parse_test_host_cli(int argc, const char* const* argv) {
  TestHostOptions options;
  bool have_dist = false;
  bool have_data = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Splits at the first '=', so "--dist=a=b" gives the value "a=b". "--port=" gives an empty
    // value rather than taking the next argument.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--dist" && name != "--data-dir" && name != "--port") {
      return make_error(ErrorCategory::kBadRequest, "Unknown argument: " + std::string(arg));
    }
    // Without '=', the next argument becomes the value even when it looks like a flag: "--dist
    // --data-dir" sets dist to "--data-dir".
    if (!value) {
      if (i + 1 >= argc) return make_error(ErrorCategory::kBadRequest, std::string(name) + " needs a value");
      value = argv[++i];
    }
    if (name == "--dist") {
      options.dist = std::string(*value);
      // An empty value, as in "--dist=", counts as missing, so the check after the loop reports
      // that the flag is required.
      have_dist = !value->empty();
    } else if (name == "--data-dir") {
      options.data_dir = std::string(*value);
      have_data = !value->empty();
    } else {
      unsigned port = 0;
      auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), port);
      // from_chars rejects signs, spaces and an empty value. "80x" stops at 'x', so end falls
      // short of the value's end. "70000" parses but is above 65535.
      if (error != std::errc() || end != value->data() + value->size() || port > 65535) {
        return make_error(ErrorCategory::kBadRequest, "--port needs a number from 0 to 65535");
      }
      options.port = static_cast<std::uint16_t>(port);
    }
  }
  if (!have_dist) return make_error(ErrorCategory::kBadRequest, "--dist is required");
  if (!have_data) return make_error(ErrorCategory::kBadRequest, "--data-dir is required");
  return options;
}

}  // namespace sedorin
