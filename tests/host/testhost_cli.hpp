#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace sedorin {

struct TestHostOptions {
  std::filesystem::path dist;      // the built page
  std::filesystem::path data_dir;  // stands for the application data folder
  std::uint16_t port = 0;          // 0: any free port
  bool help = false;
};

// What --help prints.
[[nodiscard]] std::string test_host_usage();

// Reads the command line ("--flag value" or "--flag=value"); an error names the bad argument.
[[nodiscard]] Result<TestHostOptions> parse_test_host_cli(int argc, const char* const* argv);

}  // namespace sedorin
