// Build step: turns the built page (dist/) into the embedded file table of the program.
//
//   sedorin-embed <dist dir> <out dir> <name>
//
// writes <out>/<name>.bin (every file brotli-compressed, one after another) and <out>/<name>.cpp
// (the sorted index over that blob, the blob itself pulled in with the assembler's .incbin, the
// SHA-256 hash of the page's script, and the hashes of inline scripts per HTML page). Keeping the
// bytes out of C++ literals keeps the compiler fast however large the fonts grow.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "cpp_literal.hpp"

using sedorin::tools::cpp_literal;

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // "/assets/index-abc.js"
  std::string data;
  std::string stored;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "sedorin-embed: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path.string());
}

// Text shrinks to a fraction at the highest quality; woff and woff2 are compressed already and gain
// next to nothing at any quality, so they get a quick pass instead of seconds each.
int quality_for(const std::string& key) {
  for (const char* binary : {".woff2", ".woff", ".png", ".jpg", ".webp", ".ico"}) {
    const std::string suffix = binary;
    if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
      return 5;
  }
  return BROTLI_MAX_QUALITY;
}

std::string compress(const std::string& data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("brotli failed");
  }
  out.resize(size);
  return out;
}

// The form a content security policy takes a hash in: 'sha256-<base64>'.
std::string sha256_source(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr)) fail("SHA-256 failed");
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(length));
  encoded.resize(static_cast<size_t>(written));
  return "'sha256-" + encoded + "'";
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The src of every <script ... src="..."> in a page, and the text of every inline script.
void scan_scripts(const std::string& html, std::vector<std::string>& sources,
                  std::vector<std::string>& inline_texts) {
  static const std::regex script_tag(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
  static const std::regex src_attr(R"re(\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag); it != std::sregex_iterator();
       ++it) {
    const std::string attributes = (*it)[1];
    std::smatch src;
    if (std::regex_search(attributes, src, src_attr)) {
      sources.push_back(src[1].matched ? src[1].str() : src[2].matched ? src[2].str() : src[3].str());
    } else {
      inline_texts.push_back((*it)[2]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: sedorin-embed <dist dir> <out dir> <name>");
  const fs::path dist = argv[1];
  const fs::path out_dir = argv[2];
  const std::string name = argv[3];
  if (!fs::is_directory(dist) || !fs::exists(dist / "index.html")) {
    fail(dist.string() + " holds no built page (index.html is missing): run `npm run build` first");
  }

  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    files.push_back(File{std::move(key), read_file(entry.path()), {}});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  // Spread the files over a few threads; the build machine is shared, so no more than four.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned i = 0; i < count; ++i) {
    workers.emplace_back([&] {
      for (size_t at = next++; at < files.size(); at = next++) {
        files[at].stored = compress(files[at].data, quality_for(files[at].key));
      }
    });
  }
  for (auto& worker : workers) worker.join();

  // The one script the start page loads is the one whose hash every page's policy carries.
  std::vector<std::string> start_sources;
  std::vector<std::string> start_inline;
  scan_scripts(read_file(dist / "index.html"), start_sources, start_inline);
  std::vector<std::string> script_keys;
  for (const auto& src : start_sources) {
    if (src.rfind("http:", 0) == 0 || src.rfind("https:", 0) == 0 || src.rfind("//", 0) == 0) {
      fail("index.html loads a script from outside the page: " + src);
    }
    script_keys.push_back(src.front() == '/' ? src : "/" + (src.rfind("./", 0) == 0 ? src.substr(2) : src));
  }
  if (script_keys.size() != 1)
    fail("index.html must load exactly one script, found " + std::to_string(script_keys.size()));
  auto script =
      std::find_if(files.begin(), files.end(), [&](const File& f) { return f.key == script_keys[0]; });
  if (script == files.end()) fail("index.html loads " + script_keys[0] + ", which dist/ does not hold");
  const std::string script_hash = sha256_source(script->data);

  std::string blob;
  std::ostringstream index;
  std::ostringstream page_hashes;
  size_t decoded_total = 0;
  index << "// Generated by sedorin-embed from the built page; do not edit.\n"
        << "#include \"assets/embedded_files.hpp\"\n\n"
        << "__asm__(\".section .rodata\\n.balign 16\\n.local " << name << "_blob\\n"
        << name << "_blob:\\n.incbin "
        << "\\\"" << fs::absolute(out_dir / (name + ".bin")).string() << "\\\"\\n.byte 0\\n.previous\\n\");\n"
        << "extern \"C\" const char " << name << "_blob[] __asm__(\"" << name << "_blob\");\n\n"
        << "namespace sedorin {\nnamespace {\n\nconstexpr EmbeddedEntry kEntries[] = {\n";
  for (const auto& file : files) {
    index << "    {" << cpp_literal(file.key) << ", " << blob.size() << "u, " << file.stored.size() << "u, "
          << file.data.size() << "u},\n";
    blob += file.stored;
    decoded_total += file.data.size();
    if (ends_with(file.key, ".html") || ends_with(file.key, ".htm")) {
      std::vector<std::string> sources;
      std::vector<std::string> inline_texts;
      scan_scripts(file.data, sources, inline_texts);
      if (inline_texts.empty()) continue;
      page_hashes << "    {" << cpp_literal(file.key) << ", {";
      for (const auto& text : inline_texts) page_hashes << cpp_literal(sha256_source(text)) << ", ";
      page_hashes << "}},\n";
    }
  }
  index << "};\n\n";
  const std::string hashes = page_hashes.str();
  index << "const std::vector<PageHashes> kPageHashes = {\n"
        << hashes << "};\n\n"
        << "}  // namespace\n\n"
        << "const EmbeddedFiles& " << name << "() {\n"
        << "  static const EmbeddedFiles files(kEntries, std::string_view(" << name << "_blob, "
        << blob.size() << "u),\n                                     " << cpp_literal(script_hash)
        << ", kPageHashes);\n"
        << "  return files;\n}\n\n}  // namespace sedorin\n";

  fs::create_directories(out_dir);
  write_file(out_dir / (name + ".bin"), blob);
  write_file(out_dir / (name + ".cpp"), index.str());
  std::cout << "sedorin-embed: " << files.size() << " files, " << decoded_total << " bytes, " << blob.size()
            << " stored; script " << script->key << " " << script_hash << "\n";
  return 0;
}
