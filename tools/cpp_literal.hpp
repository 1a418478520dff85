#pragma once

#include <cstdio>
#include <string>

namespace sedorin::tools {

// A C++ string literal holding exactly `text`'s bytes. Everything outside printable ASCII becomes a
// three-digit octal escape, so the generated source stays plain ASCII and no escape can swallow the
// character after it.
inline std::string cpp_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace sedorin::tools
