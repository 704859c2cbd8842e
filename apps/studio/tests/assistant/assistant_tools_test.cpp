// get_tools through the command table, as the page calls it.
#include <gtest/gtest.h>

#include "commands/assistant/assistant_commands.hpp"
#include "core/runtime.hpp"
#include "lib/command_table.hpp"
#include "tests/support/fake_app.hpp"

namespace studio {
namespace {

// Dispatches get_tools through a command table on a fake app and checks the single reply both as
// parsed JSON and as raw text. The parsed value shows the count, the order and the shape of the
// entries; the raw text shows the order in which members are written.
TEST(AssistantTools, GetToolsListsEveryToolInTableOrder) {
  test::FakeApp app;
  core::Runtime runtime{{.task_threads = 1, .blocking_threads = 1}};
  CommandTable table{app, runtime};
  table.begin_module("assistant");
  register_assistant_commands(table);

  test::Answers answers;
  ASSERT_TRUE(table.dispatch(test::make_call("get_tools", nlohmann::json::object(), answers)));
  const auto replies = answers.wait();
  ASSERT_EQ(replies.size(), 1u);
  const test::Answer& reply = replies.front();
  ASSERT_TRUE(reply.ok) << reply.text;
  ASSERT_TRUE(reply.value.is_array());
  // The exact count changes with each tool added or removed, so it must be updated together with
  // the tool table.
  ASSERT_EQ(reply.value.size(), 103u);
  EXPECT_EQ(reply.value.front()["name"], "page.fill");
  EXPECT_EQ(reply.value.back()["name"], "models.connections");
  // Written member by member: name, description, parameters, needs_approval.
  EXPECT_EQ(reply.text.rfind(R"([{"name":"page.fill","description":")", 0), 0u);
  EXPECT_NE(reply.text.find(R"(","parameters":{"additionalProperties":false,"properties":{"field":)"),
            std::string::npos);
  for (const auto& tool : reply.value) {
    EXPECT_EQ(tool.size(), 4u);
    EXPECT_TRUE(tool["parameters"]["type"] == "object") << tool["name"];
  }
  // Pins a position inside the list: a tool inserted before this one shifts the index. The two
  // entries checked here cover both values of needs_approval.
  EXPECT_EQ(reply.value[11]["name"], "post.queue.add");
  EXPECT_EQ(reply.value[11]["needs_approval"], true);
  EXPECT_EQ(reply.value[0]["needs_approval"], false);
}

}  // namespace
}  // namespace studio
