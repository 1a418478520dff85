// Build step: turns text files into C++ constants, byte for byte, so the program reads none of them at
// run time.
//
//   sedorin-text <out.hpp> <namespace> <name>=<file>...
//
// writes a header that holds `inline constexpr std::string_view <name>` in <namespace> for each file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "cpp_literal.hpp"

using sedorin::tools::cpp_literal;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "sedorin-text: " << message << "\n";
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) fail("usage: sedorin-text <out.hpp> <namespace> <name>=<file>...");
  std::ostringstream out;
  out << "// Generated at build time by tools/text; do not edit.\n#pragma once\n\n#include <string_view>\n\n"
      << "namespace " << argv[2] << " {\n\n";
  for (int i = 3; i < argc; ++i) {
    const std::string entry = argv[i];
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) fail("expected <name>=<file>, not " + entry);
    const std::string text = read_file(entry.substr(equals + 1));
    // The size is given, so a NUL inside the text cannot end it early.
    out << "inline constexpr std::string_view " << entry.substr(0, equals) << "{" << cpp_literal(text) << ", "
        << text.size() << "};\n";
  }
  out << "\n}  // namespace " << argv[2] << "\n";

  // Rewritten only when it changes, so that what includes it is not rebuilt for nothing.
  const std::string path = argv[1];
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored) && read_file(path) == out.str()) return 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) fail("cannot write " + path);
  return 0;
}
