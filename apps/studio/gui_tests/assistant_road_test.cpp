// The assistant road in the real program on the real front end: signed in to the fake cloud with
// the right to use the assistant, make content and queue it, the sale template installed into a
// project (its text slot "title"), the fake photo engine on the program's PATH, a ready Instagram
// account "a1" ("@brand.one") and a language model on this PC. On "/assistant" the person asks for a
// sale post of the project sent to the queue; the model plans a caption, the title and the queueing,
// assuming the account by its handle (drawn left to right inside the Persian sentence); the plan
// runs, stops at the queueing with the call to be confirmed shown as a person reads it (the
// project's title, the network's and format's names, the account's handle), and after the
// confirmation the post is in the local queue. On the direct-post page the dock's plan writes a
// caption into the caption field, and undo puts back what the person had written. A screenshot of
// each step is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "road.hpp"
#include "template_package.hpp"
#include "testing/fake_models.hpp"

namespace {
using nlohmann::json;
using namespace template_road;
using namespace std::chrono_literals;
using testing_support::ModelReply;

constexpr const char* kRequest = "با طرح قالب پاییز یک پست اینستاگرام دربارهٔ حراج بساز و به صف بفرست";
constexpr const char* kIntent = "یک پست اینستاگرام حراج با طرح پاییز ساخته و به صف محلی افزوده می‌شود.";
constexpr const char* kHook = "حراج پاییز، فقط این هفته";
constexpr const char* kTyped = "کپشنی که خودم نوشتم";
constexpr const char* kAssumption = "حساب اینستاگرام «@brand.one» استفاده می‌شود.";

// A plan as the model writes it, and one of its steps.
std::string plan_text(const std::string& intent, const json& assumptions, const json& steps) {
  return pjson::value_to_text(json{{"schema", "pelmora.assistant-plan/1"}, {"intent", intent}, {"assumptions", assumptions},
                                   {"questions", json::array()}, {"steps", steps}});
}
json plan_step(const char* id, const char* tool, json args, json after, int seconds, bool confirm = false) {
  return {{"id", id}, {"tool", tool}, {"args", std::move(args)}, {"after", std::move(after)}, {"runs_on", "local"},
          {"est_seconds", seconds}, {"needs_confirmation", confirm}};
}
const json kCaptionArgs = {{"network", "instagram"}, {"format", "post"}, {"brief", "حراج پاییز"}};

// The plan of the sale post: a caption, the project's title and the queueing that waits for the
// person, on the project and the account of this road.
std::string sale_plan(const std::string& project_id) {
  return plan_text(
      kIntent, {kAssumption},
      {plan_step("s1", "post.caption.generate", kCaptionArgs, json::array(), 20),
       plan_step("s2", "template.project.set_text", {{"project_id", project_id}, {"slot", "title"}, {"text", "حراج پاییز"}},
                 json::array(), 3),
       plan_step("s3", "post.queue.add",
                 {{"project_id", project_id}, {"network", "instagram"}, {"format", "post"}, {"caption", {{"from_step", "s1"}}},
                  {"title", "حراج پاییز"}, {"account_ids", {"a1"}}},
                 {"s1", "s2"}, 5, true)});
}

// The dock's plan on the direct-post page: a caption written, then put into the page's caption field.
std::string fill_plan() {
  return plan_text("کپشن حراج پاییز در فیلد کپشن همین صفحه نوشته می‌شود.", json::array(),
                   {plan_step("s1", "post.caption.generate", kCaptionArgs, json::array(), 20),
                    plan_step("s2", "page.fill", {{"field", "caption"}, {"value", {{"from_step", "s1"}}}}, {"s1"}, 1)});
}

// The model's answer to a caption request: one variant, its hashtags by group.
std::string caption_answer() {
  const json variant = {{"angle", "benefit"},
                        {"hook", kHook},
                        {"body", "پالتوها و شال‌های پاییزی با تخفیف ویژه آمده‌اند؛ تا آخر هفته فرصت دارید سری به فروشگاه بزنید."},
                        {"cta", "همین امروز انتخاب کنید."},
                        {"hashtags", {{"brand", {"#حراج_پاییز"}}}}};
  return pjson::value_to_text(json{{"keyword", "حراج"}, {"alt_text", "پالتوی پاییزی روی رگال"}, {"variants", {variant}}});
}

class AssistantRoad : public EngineRoad {
 protected:
  AssistantRoad() : EngineRoad("assistant-road") {}
  // The texts of the plan's steps on the assistant page, one per step.
  json page_steps() { return page("return [...document.querySelectorAll('main ol > li')].map((li) => li.innerText);"); }
  // The same in the dock.
  json dock_steps() {
    return page("return [...document.querySelectorAll('aside[aria-label=\"دستیار\"] section ol > li')].map((li) => li.innerText);");
  }
  // Clicks the dock's enabled button holding `text`, once the dock shows it.
  bool click_in_dock(const std::string& text) {
    return act("const b = [...document.querySelectorAll('aside[aria-label=\"دستیار\"] button')]"
               ".find((x) => x.textContent.includes(arguments[0]) && !x.disabled); if (!b) return false; b.click(); return true;",
               json::array({text}));
  }
};

TEST_F(AssistantRoad, PlanConfirmAndQueueThenFillAndUndoInTheDock) {
  const Package package;
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeTemplateStore store(cloud);
  testing_support::FakeWallet wallet(cloud);
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user, {"assistant.use", "content.create", "content.submit"});
  signin.set_accounts("t1", json::array({{{"id", "a1"}, {"business_id", "b1"}, {"platform", "instagram"},
                                          {"label", "@brand.one"}, {"status", "ready"}}}));
  cloud.answer("GET", "/api/t/t1/media/v1/brand-kit", 200, R"({"brand_kit":{"revision":1,"colors":["#1f6f5c","#e8b04a"]}})");
  road::allow_metered_work(cloud);
  put_in_store(store, package);
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  models.chat().fallback(ModelReply::text(caption_answer()));

  point_at(cloud.origin(), models.origin(), {});
  if (HasFatalFailure()) return;
  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");

  const std::string project_id = project_of_package();
  ASSERT_FALSE(project_id.empty());
  // The planner's requests carry the plan's schema; the dock's also the direct-post page's actions.
  models.chat().respond_when("write_caption", ModelReply::text(fill_plan()));
  models.chat().respond_when("pelmora.assistant-plan/1", ModelReply::text(sale_plan(project_id)));

  // The dock, opened from the frame, leads to the assistant's own page.
  ASSERT_TRUE(click_button("✦ دستیار"));
  ASSERT_TRUE(wait_page("!!document.querySelector('aside[aria-label=\"دستیار\"]')")) << main_text();
  shot("5-dock");
  ASSERT_TRUE(click_in_dock("باز کردن صفحهٔ کامل"));
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'دستیار'")) << main_text();
  EXPECT_EQ(until("return !!document.querySelector('aside[aria-label=\"دستیار\"]');", false), false);
  shot("6-assistant-page");

  // The request, and its plan of three steps, none run yet.
  ASSERT_TRUE(type("main textarea", kRequest)) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('main button')].some((b) => b.textContent === 'ساخت برنامه' && !b.disabled)"));
  shot("7-request");
  ASSERT_TRUE(click_button("ساخت برنامه"));
  ASSERT_TRUE(wait_text(kIntent, 90s)) << main_text();
  ASSERT_TRUE(wait_page("document.querySelectorAll('main ol > li').length === 3")) << main_text();
  json steps = page_steps();
  for (const json& s : steps) EXPECT_NE(s.get<std::string>().find("در انتظار"), std::string::npos) << steps;
  EXPECT_NE(steps[2].get<std::string>().find("نیاز به تأیید شما"), std::string::npos) << steps;
  // The handle in the planner's sentence is a left-to-right run: its "@" is drawn before the name.
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('main li')].some((li) => li.textContent.includes('@brand.one'))")) << main_text();
  EXPECT_EQ(page(road::kDrawnLeftOf, json::array({"main li", "@", "brand.one"})), true) << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  // One call of the model made the plan, asked for a JSON object, with the project in its data.
  std::vector<testing_support::ModelCall> planned;
  for (auto& call : models.journal())
    if (call.body.find("pelmora.assistant-plan/1") != std::string::npos) planned.push_back(std::move(call));
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_TRUE(planned[0].body_has("response_format")) << planned[0].body.substr(0, 400);
  EXPECT_NE(planned[0].body.find(project_id), std::string::npos);
  shot("8-plan");

  // Run: the caption and the title are made, the queueing waits, its call shown.
  ASSERT_TRUE(click_button("اجرای برنامه"));
  ASSERT_TRUE(wait_page("document.querySelector('main ol > li:nth-child(3)')?.dataset.state === 'awaiting_confirmation'", 120s))
      << main_text();
  steps = page_steps();
  EXPECT_NE(steps[0].get<std::string>().find("انجام شد"), std::string::npos) << steps;
  EXPECT_NE(steps[1].get<std::string>().find("انجام شد"), std::string::npos) << steps;
  EXPECT_NE(steps[2].get<std::string>().find("منتظر تأیید شما"), std::string::npos) << steps;
  // The call as a person reads it: the project's title, the network and the format by their names,
  // the account by its handle; none of the ids the call carries.
  const json projects = invoke("template_projects");
  ASSERT_EQ(projects[0], "ok") << projects;
  ASSERT_EQ(projects[1].size(), 1u) << projects;
  const std::string project_title = projects[1][0]["title_fa"];
  const std::string confirm_box = "main [aria-label=\"آنچه تأیید می‌کنید\"]";
  ASSERT_TRUE(wait_page("document.querySelector('" + confirm_box + "')?.innerText.includes(" +
                        pjson::value_to_text(json(project_title)) + ")"))
      << main_text();
  const json values = page("return [...document.querySelectorAll('" + confirm_box + " dd')].map((d) => d.innerText);");
  for (const std::string& value : {project_title, std::string("اینستاگرام"), std::string("پست"), std::string("@brand.one")})
    EXPECT_NE(std::find(values.begin(), values.end(), json(value)), values.end()) << value << " in " << values;
  const std::string confirmed = page("return document.querySelector('" + confirm_box + "').innerText;");
  for (const std::string& id : {project_id, std::string("instagram"), std::string("a1")})
    EXPECT_EQ(confirmed.find(id), std::string::npos) << id << " in " << confirmed;
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot_at("9-awaiting-confirmation", "main [aria-label=\"آنچه تأیید می‌کنید\"]");

  // Confirm: the post goes to the local queue and the plan ends.
  ASSERT_TRUE(click_button("تأیید و اجرای «"));
  ASSERT_TRUE(wait_text("به صف محلی اضافه شد.", 120s)) << main_text();
  ASSERT_TRUE(wait_text("برنامه کامل اجرا شد.")) << main_text();
  EXPECT_NE(page_steps()[2].get<std::string>().find("انجام شد"), std::string::npos) << page_steps();
  shot("10-queued");

  const json queue = invoke("get_queue", {{"brandId", "b1"}});
  ASSERT_EQ(queue[0], "ok") << queue;
  ASSERT_EQ(queue[1]["items"].size(), 1u) << queue;
  const json post = queue[1]["items"][0];
  EXPECT_EQ(post["project_id"], project_id);
  EXPECT_EQ(post["title"], "حراج پاییز");
  EXPECT_EQ(post["account_ids"], json::array({"a1"}));
  const std::string caption = post["caption"];
  EXPECT_TRUE(caption.starts_with(kHook)) << caption;

  // The queue page shows the post.
  ASSERT_TRUE(click_button("مشاهدهٔ صف"));
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'صف ارسال'")) << main_text();
  ASSERT_TRUE(wait_text("در صف، ارسال‌نشده")) << main_text();
  EXPECT_NE(main_text().find("حراج پاییز"), std::string::npos) << main_text();
  shot("11-queue");

  // The direct-post page on the made picture, at its caption step with the person's own caption.
  ASSERT_EQ(page("history.pushState({}, '', '/direct-post?' + new URLSearchParams({ template: arguments[0], network: 'instagram', "
                 "format: 'post' })); dispatchEvent(new PopStateEvent('popstate')); return true;",
                 json::array({post["image_path"]})),
            true);
  ASSERT_TRUE(wait_page("!!document.querySelector('#post-caption')", 60s)) << main_text();
  ASSERT_TRUE(type("#post-caption", kTyped)) << main_text();
  shot_at("12-direct-post", "#post-caption");

  // The dock opens on the secretary's tab after the day's first briefing; the person turns to the
  // command tab, where the dock knows the page and its plan writes a caption and fills the field.
  ASSERT_TRUE(click_button("✦ دستیار"));
  ASSERT_TRUE(wait_page("document.querySelector('aside[aria-label=\"دستیار\"] [role=\"tab\"][aria-selected=\"true\"]')"
                        "?.textContent.includes('منشی')"))
      << page("return document.body.innerText;");
  shot("12b-dock-secretary-tab");
  ASSERT_TRUE(click_in_dock("دستور"));
  ASSERT_TRUE(wait_text("روی صفحهٔ «پست مستقیم» هستید")) << page("return document.body.innerText;");
  ASSERT_TRUE(type("aside[aria-label=\"دستیار\"] textarea", "کپشن حراج پاییز را بنویس و در کپشن بگذار")) << main_text();
  shot("13-dock-request");
  ASSERT_TRUE(click_in_dock("ساخت برنامه"));
  ASSERT_TRUE(wait_page("document.querySelectorAll('aside[aria-label=\"دستیار\"] section ol > li').length === 2", 90s))
      << page("return document.body.innerText;");
  EXPECT_NE(dock_steps()[1].get<std::string>().find("پر کردن فیلد صفحه"), std::string::npos) << dock_steps();
  shot("14-dock-plan");
  ASSERT_TRUE(click_in_dock("اجرا"));
  ASSERT_TRUE(wait_page("document.querySelector('#post-caption').value === " + pjson::value_to_text(json(caption)), 120s))
      << page("return document.body.innerText;");
  ASSERT_TRUE(wait_text("برنامه تمام شد.")) << page("return document.body.innerText;");
  for (const json& s : dock_steps()) EXPECT_NE(s.get<std::string>().find("انجام شد"), std::string::npos) << dock_steps();
  shot("15-dock-filled");

  // Undo puts back the person's own caption.
  ASSERT_TRUE(click_in_dock("برگرداندن آخرین تغییر"));
  ASSERT_TRUE(wait_page("document.querySelector('#post-caption').value === " + pjson::value_to_text(json(kTyped))))
      << page("return document.querySelector('#post-caption').value;");
  EXPECT_EQ(page("return [...document.querySelectorAll('aside button')].some((b) => b.textContent.includes('برگرداندن آخرین تغییر'));"),
            false);
  shot("16-dock-undone");
}

}  // namespace
