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

// Runs web steps through execute_plan against a fake web site, with real plans of one to three
// steps. Each walk builds a new host and context, so what passes from one walk to the next lives
// in the PlanRun: the step states and the person's selection. The web services are shared through
// the app's state, and their page budget and cache follow a clock that the tests move by hand. A
// test has to sign in before it walks, because the current cloud context is taken unchecked.
class AssistantWeb : public test::BrandFixture {
 protected:
  // Hands the app the same object the tests hold. That is why pages taken from the budget through
  // web count against a step run by the host.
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
  // The order of these members matters: the site is built on the directory, and the web services
  // on the site's pins and certificate file.
  testing_support::TempDir site_dir;
  testing_support::FakeWebSite site{site_dir.path()};
  // The clock of the page budget and cache, moved on by the tests.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  // The clock reads now at each call and doesn't copy it, so moving the member forward takes
  // effect at once in services that already exist.
  std::shared_ptr<WebServices> web =
      std::make_shared<WebServices>(core::pinned_network(site.pins(), site.ca_file().string()), [this] { return now; });
};

// The three steps form a chain: s1 reads the facts, s2 saves the rows a person picked, and s3
// fills a field from what s2 saved. The first walk therefore stops at s2.
TEST_F(AssistantWeb, SiteFactsAreReviewedSavedAndFilledIn) {
  sign_in();
  PlanRun run = run_of({plan_step("s1", "web.brand_facts", {{"url", "https://brand.test/"}}),
                        plan_step("s2", "brand.contact.save", {{"from_step", "s1"}}, {"s1"}),
                        plan_step("s3", "page.fill", {{"field", "phone"}, {"value", {{"from_step", "s2"}, {"fact", "phone"}}}},
                             {"s2"})});
  walk(run);
  ASSERT_EQ(state_kind(run.states[0]), StateKind::Done);
  ASSERT_EQ(state_kind(run.states[1]), StateKind::AwaitingReview);
  // A reference into the run's own state. The next walk replaces that state, so the rows must be
  // read before it.
  const auto& rows = std::get<AwaitingReview>(run.states[1]).rows;
  EXPECT_EQ(rows.front().id, "name");
  const std::string view = pjson::to_text(std::get<DoneStep>(run.states[0]).result);
  EXPECT_EQ(view.rfind(R"({"kind":"site_facts","view":{"token":"","website":"https://brand.test/","rows":[)", 0), 0u)
      << "no token is kept for the assistant's read";

  walk(run, "s2");
  EXPECT_EQ(state_kind(run.states[1]), StateKind::Failed) << "a confirmation without a selection";
  EXPECT_EQ(ipc::ipc_error_code(std::get<FailedStep>(run.states[1]).error), "assistant.plan_invalid");

  // The failed step ended the first run, so the good path starts again from a new plan.
  PlanRun again = run_of({plan_step("s1", "web.brand_facts", {{"url", "https://brand.test/"}}),
                          plan_step("s2", "brand.contact.save", {{"from_step", "s1"}}, {"s1"}),
                          plan_step("s3", "page.fill", {{"field", "phone"}, {"value", {{"from_step", "s2"}, {"fact", "phone"}}}},
                               {"s2"})});
  walk(again);
  // Set between the two walks: the first one brings s2 to its review, and the second confirms it
  // with these row ids.
  again.selection = std::vector<std::string>{"name", "phone:0"};
  walk(again, "s2");
  ASSERT_EQ(state_kind(again.states[1]), StateKind::Done);
  const auto& saved = get<ContactSavedResult>(std::get<DoneStep>(again.states[1]).result);
  // Two rows were picked, but only the phone counts as written to the contact.
  EXPECT_EQ(saved.written, std::vector<std::string>{"phones"});
  EXPECT_FALSE(again.selection.has_value()) << "the selection is taken";
  EXPECT_EQ(brand_book_or_default(*ws, scope()).commerce.contact.phones, std::vector<std::string>{"02188776655"});
  // Counted over both runs, so the confirmation that failed must not have announced a change.
  EXPECT_EQ(event_count("brand-book-changed"), 1u);
  // The fill ends as an action for the page and not as Done. It ran in the same walk as the save,
  // once s2 could supply the phone it refers to.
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
    // Only these three calls are overridden. The one that supplies a web reader is left to the
    // StepHost default, which is what the test relies on.
    std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask>) override { return nullptr; }
    void brand_book_changed() override {}
    void image_engine_changed() override {}
  } bare;
  // Built by hand because walk would use a DesktopHost. The permissions still include
  // content.read, as in walk, so the failure below is due to the host.
  StepContext context{*ws, secrets, current_cloud_context(*ws).value(), bare,
                      [] { return std::optional<std::vector<std::string>>({{"assistant.use", "content.read"}}); }};
  PlanRun none = run_of({plan_step("s1", "web.read", {{"url", "https://brand.test/"}})});
  execute_plan(none, context, std::nullopt, std::nullopt);
  EXPECT_EQ(ipc::ipc_error_code(std::get<FailedStep>(none.states[0]).error), "assistant.tool_unavailable");
}

// web.read_results over a finished search: at most `count` hits in order, a page that cannot be
// read kept as its error code, a spent page budget ending the whole step.
TEST_F(AssistantWeb, ReadResultsWalksTheSearchHits) {
  sign_in();
  // The three hits are a readable page, one that answers 404 and another readable page. The
  // failure sits in the middle to show that reading goes on after it.
  const std::vector<std::string> urls = {"https://brand.test/contact", "https://files.test/status/404",
                                         "https://files.test/upper"};
  struct Row {
    std::uint32_t count;
    unsigned budget_left;  // pages of the hour's budget left before the step
    std::vector<std::string> entries;  // "page <url>" or "error <code>"
    std::string failure;
  };
  // With 30 pages left, the count alone limits the entries. With one page left for three hits the
  // whole step fails, and no partial result is kept.
  const Row rows[] = {
      {3, 30, {"page " + urls[0], "error web.not_found", "page " + urls[2]}, ""},
      {2, 30, {"page " + urls[0], "error web.not_found"}, ""},
      {1, 30, {"page " + urls[0]}, ""},
      {3, 1, {}, "web.rate_limited"},
      {3, 0, {}, "web.rate_limited"},
  };
  for (const Row& row : rows) {
    now += std::chrono::hours(2);  // a fresh hour's budget and no cached page
    // Uses up the budget until budget_left remains, out of 30 an hour: for 1 it takes 29 pages,
    // for 30 it takes none.
    ASSERT_TRUE(web->reading().take_page_budget(scope(), 30 - row.budget_left));
    std::vector<webread::SearchResult> hits;
    for (const auto& url : urls) hits.push_back({"t", url, ""});
    PlanRun run = run_of({plan_step("s1", "web.search", {{"query", "کیف چرمی"}}),
                          plan_step("s2", "web.read_results", {{"from_step", "s1"}, {"count", row.count}}, {"s1"})});
    // The search is marked done by hand with prepared hits, so the walk goes straight to s2 and no
    // search is made.
    run.states[0] = DoneStep{make_result<ResultKind::SearchResults>(SearchResultsResult{"کیف چرمی", hits})};
    walk(run);
    if (!row.failure.empty()) {
      ASSERT_EQ(state_kind(run.states[1]), StateKind::Failed) << row.count << "/" << row.budget_left;
      EXPECT_EQ(ipc::ipc_error_code(std::get<FailedStep>(run.states[1]).error), row.failure);
      // A failed step holds no result, so the checks below don't apply to it.
      continue;
    }
    ASSERT_EQ(state_kind(run.states[1]), StateKind::Done) << row.count;
    const auto& result = std::get<DoneStep>(run.states[1]).result;
    std::vector<std::string> entries;
    for (const auto& e : get<WebPagesResult>(result).pages)
      entries.push_back(e.page ? "page " + e.url : "error " + e.error.value_or("?"));
    EXPECT_EQ(entries, row.entries) << row.count;
    // Each entry writes its url first, then its page or its error.
    const std::string written = pjson::to_text(result);
    EXPECT_EQ(written.rfind(R"({"kind":"web_pages","pages":[{"url":"https://brand.test/contact","page":{)", 0), 0u)
        << written;
    // The 404 page is the second hit, so a count of 1 never reaches it.
    if (row.count >= 2) {
      EXPECT_NE(written.find(R"({"url":"https://files.test/status/404","error":"web.not_found"})"), std::string::npos)
          << written;
    }
  }

  // The search step left another kind of result.
  PlanRun wrong = run_of({plan_step("s1", "web.search", {{"query", "کیف چرمی"}}),
                          plan_step("s2", "web.read_results", {{"from_step", "s1"}}, {"s1"})});
  // s1 is done, so s2 does run, but it finds a web page where it needs search results. That counts
  // as a fault of the plan and not of the web.
  wrong.states[0] = DoneStep{make_result<ResultKind::WebPage>(WebPageResult{})};
  walk(wrong);
  ASSERT_EQ(state_kind(wrong.states[1]), StateKind::Failed);
  EXPECT_EQ(ipc::ipc_error_code(std::get<FailedStep>(wrong.states[1]).error), "assistant.plan_invalid");
}

}  // namespace
}  // namespace studio
