/*
 * Opens a workspace in a temporary folder, shares it with the fake app's managed state and sends
 * commands through a real command table, so a test sees replies and events as the page would.
 */
#pragma once
// A temporary workspace with the image engine and route commands registered on a fake app.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/localai/engines_commands.hpp"
#include "core/runtime.hpp"
#include "lib/command_table.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/fake_app.hpp"

namespace studio::test {

class EnginesFixture : public ::testing::Test {
 protected:
  EnginesFixture() {
    auto opened = workspace::Workspace::open(dir.path() / "ws");
    EXPECT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    app.state().manage(ws);
    register_engines_commands(table);
  }
  // Shut down in the body, while the table, the app and the workspace that a running task may use
  // still exist.
  ~EnginesFixture() override { runtime.shutdown(); }

  // Blocks until the first reply or the long wait runs out; with no reply the test fails and an
  // Answer with ok false comes back.
  Answer call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    Answers answers;
    EXPECT_TRUE(table.dispatch(make_call(name, std::move(payload), answers)));
    auto replies = answers.wait();
    return replies.empty() ? Answer{} : replies.front();
  }
  std::size_t events_named(std::string_view name) {
    std::size_t n = 0;
    for (auto& [event, payload] : app.events_snapshot()) n += event == name ? 1 : 0;
    return n;
  }

  // The order matters: the table is built from the app and the runtime, and the folder outlasts
  // the workspace opened in it.
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  FakeApp app;
  core::Runtime runtime{{.task_threads = 1, .blocking_threads = 1}};
  CommandTable table{app, runtime};
};

}  // namespace studio::test
