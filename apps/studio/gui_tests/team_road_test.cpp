// The team road in the real program on the real front end: the owner creates a task and changes
// its status, comments on it, starts and cancels a workflow, reads the notices and sees the badge
// fall; a colleague's product arrives through the change feed and the frame's sync line names it;
// an Instagram account is connected through the browser (a stand-in that records the launch page
// and opens it, so the fake reports success); the inbox is filtered; the brand console counts; in
// the settings an invitation code is shown once, a member is added and removed, a support person is
// granted a look, a custom role is saved, the password is changed and the activity log's chain is
// checked. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_documents.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_team.hpp"

namespace {
using nlohmann::json;

class TeamRoad : public road::Road {
 protected:
  TeamRoad() : Road("team-road") {}

  // The desktop's default browser, for this home: records each address and fetches it.
  void install_browser() {
    const auto apps = home() / "data" / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(home() / "config");
    const auto script = home() / "road-browser";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << (home() / "browser.log").string() << "'\ncurl -s \"$1\" > /dev/null\n";
    ::chmod(script.c_str(), 0755);
    std::ofstream(apps / "road-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Road browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(home() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=road-browser.desktop\nx-scheme-handler/https=road-browser.desktop\n";
  }
  std::string browser_log() { return road::read_text(home() / "browser.log"); }
  // Types into the n-th field that the selector finds, as typing does, once it is there and
  // again while it does not hold the text.
  bool type_at(const std::string& selector, int n, const std::string& text) {
    return act(R"JS(
      const [selector, n, text] = arguments;
      const field = document.querySelectorAll(selector)[n];
      if (!field) return false;
      if (field.value === text) return true;
      const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      return false;
    )JS",
               json::array({selector, n, text}));
  }
  bool page_has(const std::string& text) {
    return page("return document.body.innerText.includes(arguments[0]);", json::array({text})) == true;
  }
  // The frame's notices button: its label names the count of the menu, team notifications included.
  std::string notices_button() {
    return page("return [...document.querySelectorAll('header button')].map((b) => b.getAttribute('aria-label') ?? '')"
                ".find((l) => l.startsWith('اعلان‌ها')) ?? '';");
  }
};

TEST_F(TeamRoad, TasksNoticesSyncConnectionsInboxAndConsole) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeTeam team(cloud);
  testing_support::FakeCollab collab(cloud);
  testing_support::FakeDocuments docs(cloud);
  collab.set_hold(std::chrono::seconds(2));
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  const std::vector<std::string> permissions = {"tasks.read",     "tasks.create",         "tasks.assign",
                                                "workflows.manage", "comments.write",       "tasks.manage_any",
                                                "inbox.read",     "accounts.manage",      "brand.members.manage",
                                                "org.members.manage", "audit.read_brand",   "brandbook.edit"};
  road::starter_plan(signin, "t1", "b1", permissions);
  // The owner sees the whole organisation's log, and so may check its chain.
  const json access = {{"level", 2}, {"roles", {"owner"}}, {"permissions", permissions}, {"brand_role", "owner"}, {"org_wide", true}};
  signin.set_access("t1", {{"organisation", access}, {"brands", {{"b1", access}}}});
  team.add_user("sara", "u-sara");
  team.add_support_person("support-ali");
  collab.add_inbox_message({{"id", "m1"}, {"platform", "instagram"}, {"kind", "comment"}, {"status", "new"},
                            {"author", "نگار"}, {"text", "قیمت این کیف چند است؟"}, {"important", true}});
  collab.add_inbox_message({{"id", "m2"}, {"platform", "x"}, {"kind", "mention"}, {"status", "handled"},
                            {"author", "علی"}, {"text", "عالی بود"}});
  install_browser();
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  // A task, its status and a comment.
  ASSERT_TRUE(click_nav("/tasks", heading_is("کار‌ها"))) << main_text();
  ASSERT_TRUE(wait_text("کاری با این فیلتر نیست.")) << main_text();
  ASSERT_TRUE(click_button("همهٔ کار‌ها"));
  ASSERT_TRUE(wait_page("!!document.querySelector('input[required]')")) << main_text();
  ASSERT_TRUE(type_and_press("input[required]", "نوشتن متن پست نوروزی", "ساخت کار")) << main_text();
  ASSERT_TRUE(wait_text("گفت‌وگو دربارهٔ «نوشتن متن پست نوروزی»")) << main_text();
  shot("5-task-created");
  // The list shows the status the service answered, so the choice has landed when it shows it again.
  const std::string status = "document.querySelector('select[aria-label^=\"وضعیت «\"]')";
  ASSERT_TRUE(choose_until(status, "doing", status + "?.value === 'doing' && !" + status + ".disabled")) << main_text();
  ASSERT_TRUE(road::wait_for([&] { return collab.tasks().size() == 1 && collab.tasks()[0]["status"] == "doing"; },
                             std::chrono::seconds(20)));
  shot("6-task-doing");
  ASSERT_TRUE(click_button("گفت‌وگو دربارهٔ «نوشتن متن پست نوروزی»"));
  ASSERT_TRUE(wait_text("هنوز نظری نوشته نشده است.")) << main_text();
  ASSERT_TRUE(type_and_press("textarea", "متن را تا فردا می‌نویسم.", "فرستادن نظر")) << main_text();
  ASSERT_TRUE(wait_text("متن را تا فردا می‌نویسم.")) << main_text();
  shot("7-commented");

  // A workflow template, started and cancelled.
  ASSERT_TRUE(click_button("گردش کار"));
  ASSERT_TRUE(wait_text("هنوز الگویی ساخته نشده است.")) << main_text();
  ASSERT_TRUE(type_at("input[required]", 0, "تأیید پست")) << main_text();
  ASSERT_TRUE(type_at("input[required]", 1, "بازبینی متن")) << main_text();
  ASSERT_EQ(page("return document.querySelectorAll('input[required]').length;"), 2);
  ASSERT_TRUE(click_button("ذخیرهٔ الگو"));
  ASSERT_TRUE(wait_text("شروع «تأیید پست»")) << main_text();
  ASSERT_TRUE(click_button("شروع «تأیید پست»"));
  ASSERT_TRUE(wait_text("لغو گردش «تأیید پست»")) << main_text();
  shot("8-flow-started");
  ASSERT_TRUE(click_button("لغو گردش «تأیید پست»"));
  ASSERT_TRUE(wait_text("لغو شد")) << main_text();
  shot("9-flow-cancelled");

  // Notices: two arrive, the feed tells the frame, reading them all brings the count down.
  const std::string before = notices_button();
  collab.add_notification("سارا شما را در نظری نام برد");
  collab.add_notification("یک درخواست تأیید تازه");
  collab.push_change("comment", "comment-x", "created");
  ASSERT_TRUE(road::wait_for([&] { return notices_button() != before; }, std::chrono::seconds(30))) << before;
  const std::string raised = notices_button();
  ASSERT_TRUE(go_to("/tasks?tab=notices", heading_is("کار‌ها"))) << main_text();
  ASSERT_TRUE(wait_text("سارا شما را در نظری نام برد")) << main_text();
  ASSERT_TRUE(wait_text("همه را خواندم")) << main_text();
  shot("10-notices");
  ASSERT_TRUE(click_button("همه را خواندم"));
  ASSERT_TRUE(road::wait_for([&] { return notices_button() == before; }, std::chrono::seconds(20)))
      << raised << " → " << notices_button();
  shot("11-notices-read");

  // A colleague's product arrives through the feed; the frame's sync line names it.
  docs.put("product", "p-sara", {{"name", "کیف چرمی سارا"}, {"category", "کیف"}});
  collab.push_change("document", "p-sara", "changed");
  ASSERT_TRUE(wait_text("مورد از کار همکاران گرفته شد", std::chrono::seconds(40))) << main_text();
  shot("12-colleague-product");

  // Instagram, connected through the browser.
  ASSERT_TRUE(click_nav("/connections", heading_is("اتصال حساب‌های شبکه"))) << main_text();
  ASSERT_TRUE(wait_text("هنوز حسابی وصل نیست.")) << main_text();
  ASSERT_TRUE(click_button("وصل کردن اینستاگرام"));
  ASSERT_TRUE(wait_text("صفحهٔ اتصال در مرورگر سیستم باز شد")) << main_text();
  shot("13-connecting");
  ASSERT_TRUE(wait_text("حساب وصل شد.", std::chrono::seconds(40))) << main_text() << browser_log();
  EXPECT_NE(browser_log().find(cloud.origin() + "/oauth/launch/"), std::string::npos) << browser_log();
  shot("14-connected");

  // The inbox, filtered to the important ones.
  ASSERT_TRUE(click_nav("/inbox", heading_is("صندوق پیام‌ها"))) << main_text();
  ASSERT_TRUE(wait_text("۲ پیام")) << main_text();
  ASSERT_TRUE(act("const box = document.querySelector('form input[type=checkbox]'); if (!box || box.disabled) return false;"
                  "if (!box.checked) box.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_text("۱ پیام")) << main_text();
  EXPECT_EQ(until("return document.body.innerText.includes('عالی بود')", false), false);
  shot("15-inbox-important");

  // The brand console's counts.
  ASSERT_TRUE(click_nav("/brand-console", heading_is("مدیریت برند «Brand One»"))) << main_text();
  ASSERT_TRUE(wait_text("۱ نفر عضو برند")) << main_text();
  ASSERT_TRUE(wait_page("document.body.innerText.includes('۱ گردش در جریان') || document.body.innerText.includes('۰ گردش در جریان')"))
      << main_text();
  shot("16-console");

  // Settings, account tab: an invitation whose code is shown once.
  ASSERT_TRUE(go_to("/settings", heading_is("تنظیمات"))) << main_text();
  ASSERT_TRUE(wait_text("ساخت دعوت‌نامه")) << main_text();
  ASSERT_TRUE(click_button("ساخت دعوت‌نامه"));
  ASSERT_TRUE(wait_text("این کد فقط همین یک بار نشان داده می‌شود.")) << main_text();
  ASSERT_EQ(team.invitations().size(), 1u);
  const std::string token = team.invitations()[0]["token"];
  EXPECT_EQ(until("return document.querySelector('code[aria-label=\"کد دعوت‌نامه\"]')?.textContent ?? '';", token), token);
  shot_at("17-invitation-code", "code[aria-label=\"کد دعوت‌نامه\"]");
  ASSERT_TRUE(click_button("کد را ذخیره کردم"));
  ASSERT_TRUE(road::wait_for([&] { return !page_has(token); }, std::chrono::seconds(10))) << "the code is shown once";

  // A member added by user name, then removed.
  ASSERT_TRUE(type_at("form[aria-label=\"افزودن فردی که حساب دارد\"] input", 0, "sara"));
  ASSERT_TRUE(click_button("افزودن به برند"));
  ASSERT_TRUE(wait_text("برداشتن sara")) << main_text();
  shot_at("18-member-added", "table[aria-label=\"افراد این برند\"]");
  ASSERT_TRUE(click_button("برداشتن sara"));
  ASSERT_TRUE(wait_text("فرد از برند برداشته شد.")) << main_text();
  EXPECT_TRUE(road::wait_for([&] { return !page_has("برداشتن sara"); }, std::chrono::seconds(10)));
  shot_at("19-member-removed", "table[aria-label=\"افراد این برند\"]");

  // A support person may look for a while.
  ASSERT_TRUE(type_at("section[aria-labelledby=\"support-title\"] input[required]", 0, "support-ali"));
  ASSERT_TRUE(click_button("دادن اجازهٔ دیدن"));
  ASSERT_TRUE(wait_text("اجازهٔ دیدن داده شد.")) << main_text();
  ASSERT_TRUE(road::wait_for([&] { return team.grants().size() == 1; }, std::chrono::seconds(10))) << team.grants();
  ASSERT_TRUE(wait_text("support-ali")) << main_text();
  shot_at("20-support-grant", "table[aria-label=\"اجازه‌های پشتیبان\"]");

  // A custom role of one permission.
  ASSERT_TRUE(click_button("نقش سفارشی تازه"));
  ASSERT_TRUE(wait_page("!!document.querySelector('form[aria-label=\"نقش سفارشی\"] input[type=checkbox]')")) << main_text();
  ASSERT_TRUE(type_at("form[aria-label=\"نقش سفارشی\"] input[required]", 0, "نویسندهٔ متن"));
  ASSERT_TRUE(act("const box = document.querySelector('form[aria-label=\"نقش سفارشی\"] input[type=checkbox]');"
                  "if (!box || box.disabled) return false; if (!box.checked) box.click(); return true;"))
      << main_text();
  ASSERT_TRUE(click_button("ذخیرهٔ نقش"));
  ASSERT_TRUE(wait_text("نقش ذخیره شد.")) << main_text();
  ASSERT_TRUE(wait_text("کنار گذاشتن نویسندهٔ متن")) << main_text();
  EXPECT_EQ(team.roles().size(), 1u) << team.roles();
  shot_at("21-custom-role", "ul[aria-label=\"نقش‌های سفارشی\"]");

  // The password, changed.
  const std::string old_password = team.password();
  ASSERT_TRUE(type_at("input[autocomplete=current-password]", 0, old_password));
  ASSERT_TRUE(type_at("input[autocomplete=new-password]", 0, "a new long password"));
  ASSERT_TRUE(type_at("input[autocomplete=new-password]", 1, "a new long password"));
  ASSERT_TRUE(act("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'تغییر رمز' && !b.disabled);"
                  "if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_text("رمز تغییر کرد")) << main_text();
  EXPECT_EQ(team.password(), "a new long password");
  shot_at("22-password-changed", "#security-title");

  // The activity log and its chain.
  ASSERT_TRUE(wait_text("سابقهٔ فعالیت")) << main_text();
  ASSERT_TRUE(wait_text("دیدن جزئیات")) << main_text();
  ASSERT_TRUE(click_button("بررسی سلامت زنجیرهٔ ثبت‌ها"));
  ASSERT_TRUE(wait_text("ثبت سالم است.")) << main_text();
  shot_at("23-activity-chain", "table[aria-label=\"فعالیت‌ها (تازه‌ترین بالا)\"]");
}

}  // namespace
