#pragma once
// A fixture workspace for the server's tests, opened in this process, with the server over it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console_app.hpp"
#include "json/value.hpp"
#include "ondrix.hpp"
#include "testing/ondrix_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace ondrix::test {

namespace fs = std::filesystem;
using json = nlohmann::json;

class ServerFixture {
 public:
  explicit ServerFixture(const testing_support::OndrixFixture& fixture = {}) {
    testing_support::make_ondrix_fixture(dir.path(), fixture);
    auto opened = workspace::Workspace::open(dir.path());
    EXPECT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    console = std::make_unique<ConsoleSlot>(ws, secrets);
    server = std::make_unique<Server>(Server{*ws, *secrets, console.get()});
  }

  // The reply to one line, parsed; null when there is none.
  json ask(const std::string& line) {
    auto reply = handle_message(*server, line);
    if (!reply) return nullptr;
    auto parsed = pjson::parse_value(*reply);
    EXPECT_TRUE(parsed.has_value()) << *reply;
    return parsed ? *parsed : json();
  }
  json request(const std::string& method, const json& params = nullptr, const json& id = 1) {
    json message = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    return ask(pjson::value_to_text(message));
  }

  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<studio::Secrets> secrets = std::make_shared<studio::Secrets>(std::make_shared<studio::MemorySecretStore>());
  std::unique_ptr<ConsoleSlot> console;  // made into an application handle by the first tool call
  std::unique_ptr<Server> server;
};

}  // namespace ondrix::test
