#include "opener/gio_opener_backend.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sedorin {
namespace {

namespace fs = std::filesystem;

// A desktop of our own: one application, registered as the default for workbooks, folders and
// https addresses, that writes what it was asked to open into a file.
class GioOpenerBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/sedorin-gio-XXXXXX";
    root_ = new fs::path(mkdtemp(pattern));
    const fs::path apps = *root_ / "data" / "applications";
    fs::create_directories(apps);
    fs::create_directories(*root_ / "config");
    const fs::path handler = *root_ / "handler.sh";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (*root_ / "opened.txt").string()
                           << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(apps / "sedorin-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << handler.string() << " %u\n"
        << "MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;inode/directory;"
           "x-scheme-handler/https;\n";
    std::ofstream(*root_ / "config" / "mimeapps.list")
        << "[Default Applications]\n"
           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet=sedorin-test-handler.desktop\n"
           "inode/directory=sedorin-test-handler.desktop\n"
           "x-scheme-handler/https=sedorin-test-handler.desktop\n";
    // GLib reads these once, at its first look; nothing in this process has looked yet.
    setenv("XDG_DATA_HOME", (*root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*root_ / "config").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }

  // The lines the handler wrote, once it has written `count` of them, sorted: each launch is a process
  // of its own, so on a busy machine they may finish in any order.
  static std::vector<std::string> opened(std::size_t count) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(*root_ / "opened.txt");
      std::stringstream all;
      all << in.rdbuf();
      text = all.str();
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // The backend takes only what a scope admitted: here workbooks, a kind no application opens, and
  // web and mail addresses.
  template <class Admitted>
  static Admitted admitted(Result<Admitted> result) {
    if (!result) throw std::runtime_error(result.error().message);
    return std::move(result).value();
  }

  static fs::path* root_;
  const OpenerScope scope{{"https://*", "mailto:*"}, {"**/*.xlsx", "**/*.unknown-kind"}};
  GioOpenerBackend backend;
};

fs::path* GioOpenerBackendTest::root_ = nullptr;

TEST_F(GioOpenerBackendTest, HandsFilesFoldersAndAddressesToTheDefaultApplication) {
  const fs::path workbook = *root_ / "座位表 1.xlsx";
  std::ofstream(workbook) << "PK";
  ASSERT_TRUE(backend.open_path(admitted(scope.check_path(workbook.string()))).ok());
  ASSERT_TRUE(backend.open_url(admitted(scope.check_url("https://example.com/guide?a=1"))).ok());
  // No file manager answers on the bus here, so revealing opens the folder.
  ASSERT_TRUE(backend.reveal(admitted(scope.check_reveal(workbook.string()))).ok());
  // GIO hands local files to the application as paths.
  std::vector<std::string> expected{workbook.string(), "https://example.com/guide?a=1", root_->string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened(3), expected);
}

TEST_F(GioOpenerBackendTest, ReportsWhatNoApplicationOpens) {
  const fs::path text = *root_ / "notes.unknown-kind";
  std::ofstream(text) << "x";
  const Status status = backend.open_path(admitted(scope.check_path(text.string())));
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(status.error().message.empty());
  EXPECT_FALSE(backend.open_url(admitted(scope.check_url("mailto:teacher@example.com"))).ok());
}

}  // namespace
}  // namespace sedorin
