/*
 * Rebuilds a stored policy text with extra script sources: parse splits it into directives, find
 * picks one by name, and compose_policy adds the sources and writes the list out again. The
 * rewrite collapses the whitespace between words to single spaces and drops empty segments, even
 * when no sources are added.
 */
#include "assets/security_policy.hpp"

#include <sstream>
#include <vector>

namespace sedorin {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> parse(std::string_view text) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // The `<=` lets the segment after the final ';' be read. An empty text yields one empty segment
  // and no directives.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::istringstream words{std::string(text.substr(start, end - start))};
    Directive directive;
    if (words >> directive.name) {
      for (std::string word; words >> word;) directive.sources.push_back(word);
      directives.push_back(std::move(directive));
    }
    start = end + 1;
  }
  return directives;
}

// Names must match exactly, case included, and the first of duplicate names wins.
Directive* find(std::vector<Directive>& directives, std::string_view name) {
  for (auto& directive : directives) {
    if (directive.name == name) return &directive;
  }
  return nullptr;
}

}  // namespace

std::string compose_policy(std::string_view stored, std::span<const std::string_view> script_sources) {
  std::vector<Directive> directives = parse(stored);
  if (!script_sources.empty()) {
    Directive* script = find(directives, "script-src");
    if (script == nullptr) {
      Directive added{"script-src", {}};
      // Example: "default-src 'self'; img-src *" with "'sha256-a'" becomes "default-src 'self';
      // img-src *; script-src 'self' 'sha256-a'".
      if (const Directive* fallback = find(directives, "default-src")) added.sources = fallback->sources;
      directives.push_back(std::move(added));
      script = &directives.back();
    }
    for (auto source : script_sources) script->sources.emplace_back(source);
  }
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) out += " " + source;
  }
  return out;
}

}  // namespace sedorin
