// The assistant's steps as a plan written by a model that read strangers' pages would call them:
// the picture a step made and the send queue, on the template fixture (the fake photo engine, the
// sale design, a granted folder) with the post commands registered.
#include <gtest/gtest.h>

#include "commands/posts/content_commands.hpp"
#include "commands/posts/post_commands.hpp"
#include "context/assistant/desktop_host.hpp"
#include "context/assistant/step_groups.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/template_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::plan_step;

class AssistantOutsideCheck : public test::ProjectFixture {
 protected:
  AssistantOutsideCheck() {
    table.begin_module("post");
    register_post_commands(table);
    table.begin_module("content");
    register_content_commands(table);
    app.state().manage(coordinator);
  }

  PlanRun run_of(json steps) { return test::plan_run(std::move(steps), scope.scope_key); }

  // Every step confirmed in turn: the states, a failed step as its error code.
  std::vector<std::string> walk(PlanRun& run) {
    DesktopHost host(app, table, *ws, secrets);
    StepContext context{*ws, secrets, ctx, host, [] {
                          return std::optional<std::vector<std::string>>(
                              {{"assistant.use", "content.read", "content.create", "content.submit"}});
                        }};
    for (const auto& s : run.steps) execute_plan(run, context, s.id, std::nullopt);
    std::vector<std::string> out;
    for (const auto& v : plan_step_views(run)) out.push_back(v.error ? std::string(ipc::ipc_error_code(*v.error)) : v.state);
    return out;
  }

  static json fill(const std::string& id) {
    return plan_step(id, "template.fill",
                     {{"template_id", std::string(test::kTemplateId)},
                      {"texts", {{"title", "حراج پاییز"}}},
                      {"network", "instagram"},
                      {"format", "post"}});
  }

  json queue() {
    const test::Answer reply = call("get_queue", {{"brandId", "b1"}});
    EXPECT_TRUE(reply.ok) << reply.value;
    return reply.value["items"];
  }

  Secrets secrets{store};
  std::shared_ptr<SendCoordinator> coordinator = std::make_shared<SendCoordinator>();
};

TEST_F(AssistantOutsideCheck, AFilledPictureGoesToTheQueueWithItsCaption) {
  PlanRun run = run_of({fill("s1"), plan_step("s2", "photo.queue.add",
                                              {{"photo_step", "s1"},
                                               {"caption", "  متن پست  "},
                                               {"title", " حراج "},
                                               {"account_ids", {"a1"}}},
                                              {"s1"})});
  ASSERT_EQ(walk(run), (std::vector<std::string>{"done", "done"}));
  const json posts = queue();
  ASSERT_EQ(posts.size(), 1u) << posts.dump();
  EXPECT_EQ(posts[0]["caption"], "متن پست");
  EXPECT_EQ(posts[0]["title"], "حراج");
  EXPECT_EQ(posts[0]["id"], get<QueuedResult>(std::get<DoneStep>(run.states[1]).result).post_id);
}

}  // namespace
}  // namespace studio
