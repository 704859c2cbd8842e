// The web steps on the fake web site: the brand's site read into review rows, the reviewed rows
// saved into the book, a fact of them filled into the page, and a public page read.
#include <gtest/gtest.h>

#include "context/assistant/desktop_host.hpp"
#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "context/web/site_facts.hpp"
#include "testing/fake_web_site.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/brand_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;

using test::plan_step;

class AssistantWeb : public test::BrandFixture {
 protected:
  AssistantWeb() { app.state().manage(web); }

  PlanRun run_of(json steps) { return test::plan_run(std::move(steps), scope()); }
  void walk(PlanRun& run, std::optional<std::string> confirm = std::nullopt) {
    DesktopHost host(app, table, *ws, secrets);
    StepContext context{*ws, secrets, current_cloud_context(*ws).value(), host, [] {
                          return std::optional<std::vector<std::string>>(
                              {{"assistant.use", "content.read", "content.create", "brandbook.edit"}});
                        }};
    execute_plan(run, context, confirm, std::nullopt);
  }

  Secrets secrets{store};
  testing_support::TempDir site_dir;
  testing_support::FakeWebSite site{site_dir.path()};
  std::shared_ptr<WebServices> web =
      std::make_shared<WebServices>(core::pinned_network(site.pins(), site.ca_file().string()));
};

TEST_F(AssistantWeb, SiteFactsAreReviewedSavedAndFilledIn) {
  sign_in();
  PlanRun run = run_of({plan_step("s1", "web.brand_facts", {{"url", "https://brand.test/"}}),
                        plan_step("s2", "brand.contact.save", {{"from_step", "s1"}}, {"s1"}),
                        plan_step("s3", "page.fill", {{"field", "phone"}, {"value", {{"from_step", "s2"}, {"fact", "phone"}}}},
                             {"s2"})});
  walk(run);
  ASSERT_EQ(state_kind(run.states[0]), StateKind::Done);
  ASSERT_EQ(state_kind(run.states[1]), StateKind::AwaitingReview);
  const auto& rows = std::get<AwaitingReview>(run.states[1]).rows;
  EXPECT_EQ(rows.front().id, "name");
  const std::string view = pjson::to_text(std::get<DoneStep>(run.states[0]).result);
  EXPECT_EQ(view.rfind(R"({"kind":"site_facts","view":{"token":"","website":"https://brand.test/","rows":[)", 0), 0u)
      << "no token is kept for the assistant's read";

  walk(run, "s2");
  EXPECT_EQ(state_kind(run.states[1]), StateKind::Failed) << "a confirmation without a selection";
  EXPECT_EQ(ipc::ipc_error_code(std::get<FailedStep>(run.states[1]).error), "assistant.plan_invalid");

  PlanRun again = run_of({plan_step("s1", "web.brand_facts", {{"url", "https://brand.test/"}}),
                          plan_step("s2", "brand.contact.save", {{"from_step", "s1"}}, {"s1"}),
                          plan_step("s3", "page.fill", {{"field", "phone"}, {"value", {{"from_step", "s2"}, {"fact", "phone"}}}},
                               {"s2"})});
  walk(again);
  again.selection = std::vector<std::string>{"name", "phone:0"};
  walk(again, "s2");
  ASSERT_EQ(state_kind(again.states[1]), StateKind::Done);
  const auto& saved = get<ContactSavedResult>(std::get<DoneStep>(again.states[1]).result);
  EXPECT_EQ(saved.written, std::vector<std::string>{"phones"});
  EXPECT_FALSE(again.selection.has_value()) << "the selection is taken";
  EXPECT_EQ(brand_book_or_default(*ws, scope()).commerce.contact.phones, std::vector<std::string>{"02188776655"});
  EXPECT_EQ(event_count("brand-book-changed"), 1u);
  ASSERT_EQ(state_kind(again.states[2]), StateKind::Page);
  EXPECT_EQ(std::get<PageStep>(again.states[2]).action, (PageAction{PageFill{"phone", "02188776655"}}));
}

TEST_F(AssistantWeb, PublicPagesAndAHostWithoutAWebReader) {
  sign_in();
  PlanRun run = run_of({plan_step("s1", "web.read", {{"url", "https://brand.test/"}})});
  walk(run);
  ASSERT_EQ(state_kind(run.states[0]), StateKind::Done);
  const auto& page = get<WebPageResult>(std::get<DoneStep>(run.states[0]).result).page;
  EXPECT_FALSE(page.url.empty());

  // A host with no web reader, such as a program without a network of its own.
  struct Bare final : StepHost {
    std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask>) override { return nullptr; }
    void brand_book_changed() override {}
    void image_engine_changed() override {}
    core::Result<json, CommandError> call_command(std::string_view, json) override { return refusal(CommandError()); }
  } bare;
  StepContext context{*ws, secrets, current_cloud_context(*ws).value(), bare,
                      [] { return std::optional<std::vector<std::string>>({{"assistant.use", "content.read"}}); }};
  PlanRun none = run_of({plan_step("s1", "web.read", {{"url", "https://brand.test/"}})});
  execute_plan(none, context, std::nullopt, std::nullopt);
  EXPECT_EQ(ipc::ipc_error_code(std::get<FailedStep>(none.states[0]).error), "assistant.tool_unavailable");
}

}  // namespace
}  // namespace studio
