// Opening an address through GIO reaches the default handler registered for its scheme: a fake
// handler in the temporary home that records the arguments it was started with.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/open_url.hpp"

namespace fs = std::filesystem;

namespace {

class OpenUrlDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mode = std::getenv("PELMORA_TEST_SESSION");
    if (mode == nullptr || std::string(mode) != "none") GTEST_SKIP() << "runs only under run-in-session none";
    home = std::getenv("PELMORA_TEST_HOME");
    record = home / "opened.txt";
    const fs::path handler = home / "fake-handler";
    write(handler, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + record.string() + "\"\n");
    fs::permissions(handler, fs::perms::owner_all);
    write(home / ".local/share/applications/pelmora-fake-handler.desktop",
          "[Desktop Entry]\nType=Application\nName=Fake handler\nExec=" + handler.string() +
              " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n");
    write(home / ".config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=pelmora-fake-handler.desktop\n"
          "x-scheme-handler/mailto=pelmora-fake-handler.desktop\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home / ".local/share/applications", ec);
    fs::remove(home / ".config/mimeapps.list", ec);
    fs::remove(home / "fake-handler", ec);
    fs::remove(record, ec);
  }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  std::string wait_for_record(std::size_t lines) const {
    for (int i = 0; i < 300; ++i) {
      std::ifstream in(record);
      std::stringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  fs::path home;
  fs::path record;
};

TEST_F(OpenUrlDesktop, TheDefaultHandlerGetsTheAddressAsOneArgument) {
  // Characters a shell would act on stay inside the one argument.
  const std::string url = "https://pelmora.example/help?q=$(touch%20x)&a=1;b";
  auto opened = platform::open_url(url);
  ASSERT_TRUE(opened) << opened.error();
  // Each address starts a handler process of its own; the second waits for the first to have
  // written, so that the record's order does not depend on which process runs first.
  ASSERT_FALSE(wait_for_record(1).empty());
  ASSERT_TRUE(platform::open_url("mailto:support@pelmora.example"));
  EXPECT_EQ(wait_for_record(2), url + "\nmailto:support@pelmora.example\n");

  EXPECT_FALSE(platform::open_url("file:///etc/passwd"));
  EXPECT_FALSE(fs::exists(home / "x"));
}

}  // namespace
