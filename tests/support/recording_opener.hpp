#pragma once

// Test support: an opener backend that opens nothing and remembers what reached it, as
// "path <file>", "url <address>" and "reveal <item>" in the order asked.

#include <string>
#include <vector>

#include "opener/opener_plugin.hpp"

namespace sedorin::testing_support {

class RecordingOpener : public OpenerBackend {
 public:
  std::vector<std::string> opened;

  Status open_path(const OpenableFile& file) override {
    opened.push_back("path " + file.path().string());
    return ok_status();
  }
  Status open_url(const OpenableUrl& url) override {
    opened.push_back("url " + url.url());
    return ok_status();
  }
  Status reveal(const RevealableItem& item) override {
    opened.push_back("reveal " + item.path().string());
    return ok_status();
  }
};

}  // namespace sedorin::testing_support
