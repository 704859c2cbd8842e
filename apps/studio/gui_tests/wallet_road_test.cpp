// The money and support road in the real program on the real front end: the owner signs in; the
// frame's critical notice leads to the wallet; a top-up request is filed and cancelled; a plan is
// bought and credit given to the brand; a wallet top-up is quoted and paid at the bank, whose page
// the road's browser stand-in (the default https handler of the road's home) fetches and pays
// before it starts the program with "pelmora://orders/<id>", and the wallet then focuses the
// fulfilled order. Then usage, the cost charts, notices read and an e-mail confirmed, help searched
// and voted on, a ticket sent, answered, closed and rated, and on "/ai-models" a model chosen for a
// task and a brand default set. A screenshot of each step is kept.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include "json/value.hpp"
#include "file_portal.hpp"
#include "road.hpp"
#include "testing/fake_care.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_wallet.hpp"
#include "testing/test_tls.hpp"

namespace {
using nlohmann::json;
namespace fs = std::filesystem;
using road::FilePortal;

class WalletRoad : public road::Road {
 protected:
  // The program's file dialogs go to the desktop's portal, which the road serves (set before the
  // driver that starts the program is started).
  WalletRoad() : Road("wallet-road") { setenv("GTK_USE_PORTAL", "1", 1); }
  ~WalletRoad() override { unsetenv("GTK_USE_PORTAL"); }

  // The default https handler of the road's home: fetches the bank page, pays the order there and
  // starts the program with the bank's way back, as a browser and a person would.
  fs::path install_browser_stand_in(const fs::path& ca) {
    const fs::path record = home() / "browser.txt";
    const fs::path log = fs::path(artefacts_) / "wallet-road-browser.log";
    const fs::path handler = home() / "browser-stand-in";
    std::ofstream(handler) << "#!/bin/sh\n"
                           << "printf '%s\\n' \"$1\" >> '" << record.string() << "'\n"
                           << "exec 2>> '" << log.string() << "'\n"
                           << "curl -sS --fail --cacert '" << ca.string() << "' \"$1\" > /dev/null || exit 1\n"
                           << "curl -sS --fail --cacert '" << ca.string() << "' --data '' \"$1\" > /dev/null || exit 1\n"
                           << "exec '" << studio_ << "' \"pelmora://orders/${1##*/}\"\n";
    fs::permissions(handler, fs::perms::owner_all);
    fs::create_directories(home() / "data" / "applications");
    fs::create_directories(home() / "config");
    std::ofstream(home() / "data" / "applications" / "pelmora-road-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Road browser\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(home() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=pelmora-road-browser.desktop\n";
    return record;
  }
};

TEST_F(WalletRoad, MoneyAndSupport) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeWallet wallet(cloud);
  testing_support::FakeCare care(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  road::starter_plan(signin, "t1", "b1", {"usage.read_brand", "billing.read"});
  wallet.set_brands(json::array({{{"tenant_id", "t1"}, {"tenant_name", "کافه"}, {"business_id", "b1"}, {"name", "Brand One"},
                                  {"active", true}, {"plan", {{"code", "basic"}, {"title", "پایه"}}}, {"ai_total_n", 1'500'000'000},
                                  {"subscription", {{"status", "active"}, {"product_code", "basic"},
                                                    {"period_end", std::time(nullptr) + 10 * 86400}}}}}));
  fs::create_directories(home() / "tls");
  const auto tls = testing_support::make_test_tls(home() / "tls");
  wallet.start_bank(tls.cert.string(), tls.key.string());
  const fs::path opened = install_browser_stand_in(tls.cert);
  care.add_notice({{"id", "n-low"}, {"category", "billing"}, {"severity", "critical"}, {"title", "اعتبار برند رو به پایان است"},
                   {"body", "برای ادامهٔ کار، اعتبار بدهید."}, {"link", "/wallet"}, {"created", 1'800'000'000}});
  wallet.set_costs_file("csv", "day,spent_usd\n2026-12-18,2.00\n");
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  // The frame's critical notice leads to the wallet.
  ASSERT_TRUE(wait_text("اعتبار برند رو به پایان است")) << main_text();
  shot("5-critical-notice");
  ASSERT_TRUE(wait_page("!!document.querySelector('section[data-kind=money]')")) << main_text();
  ASSERT_TRUE(act(R"JS(
    const go = [...document.querySelectorAll('section[data-kind=money] a, section[data-kind=money] button')]
      .find((e) => e.textContent.includes('رسیدگی'));
    if (!go) return false;
    go.click();
    return true;
  )JS")) << main_text();
  ASSERT_TRUE(window_named("کیف پول و برند‌های من")) << main_text();
  ASSERT_TRUE(wait_text("کیف پول من")) << main_text();
  shot("6-wallet");

  // A top-up request, then its cancel.
  ASSERT_TRUE(act("const d = [...document.querySelectorAll('details')].find((d) => d.textContent.includes('شارژ کیف پول'));"
                  "if (!d) return false; d.open = true; return !!document.querySelector(\"form[aria-label='شارژ کیف پول']\");"))
      << main_text();
  ASSERT_TRUE(fill_and_press({{"form[aria-label='شارژ کیف پول'] input[inputmode=decimal]", "500000"},
                              {"form[aria-label='شارژ کیف پول'] input[maxlength='100']", "TR-42"}},
                             road::kClickButtonWithText, json::array({"فرستادن درخواست شارژ"})))
      << main_text();
  ASSERT_TRUE(wait_text("درخواست شارژ فرستاده شد")) << main_text();
  shot("7-topup-requested");
  // The wallet's history is read again after the request: opened once it lists the request.
  ASSERT_TRUE(wait_page("(() => { document.querySelectorAll('details').forEach((d) => { if (d.textContent.includes('گردش کیف پول')) d.open = true; });"
                        "return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('لغو این درخواست')); })()"))
      << main_text();
  ASSERT_TRUE(click_button("لغو این درخواست")) << main_text();
  ASSERT_TRUE(wait_text("درخواست شارژ لغو شد.")) << main_text();
  shot("8-topup-cancelled");

  // A plan bought from the wallet, then credit given to the brand.
  ASSERT_TRUE(click_button("تغییر یا تمدید پلن این برند"));
  ASSERT_TRUE(wait_page("!!document.querySelector('ul[aria-label=\"پلن‌های ماهانه\"] button')")) << main_text();
  ASSERT_TRUE(click_button("انتخاب"));
  ASSERT_TRUE(click_button("تأیید و خرید"));
  ASSERT_TRUE(wait_text("خریده شد و از کیف پول شما کم شد")) << main_text();
  shot("9-plan-bought");
  ASSERT_TRUE(click_button("دادن اعتبار به این برند"));
  ASSERT_TRUE(type_and_press("section[aria-label^='اعتبار هوش مصنوعی برای'] input", "2.5", "تأیید و دادن اعتبار")) << main_text();
  ASSERT_TRUE(wait_text("اعتبار هوش مصنوعی برند «Brand One» اضافه شد.")) << main_text();
  shot("10-credit-given");

  // A wallet top-up quoted and paid at the bank in the browser; the program comes back to the order.
  wallet.set_balance(0);
  ASSERT_TRUE(choose_until("[...document.querySelectorAll('select')].find((s) => s.closest('section')?.textContent.includes('سبد خرید'))",
                           "wallet_topup", "!!document.querySelector('section[aria-labelledby=cart-title] input[inputmode=decimal]')"))
      << main_text();
  ASSERT_TRUE(type_and_press("section[aria-labelledby=cart-title] input[inputmode=decimal]", "20", "افزودن به سبد")) << main_text();
  ASSERT_TRUE(click_button("ساخت پیش‌فاکتور"));
  ASSERT_TRUE(wait_text("پیش‌فاکتور ساخته شد")) << main_text();
  shot_at("11-quoted", "[data-testid^=order-]");
  ASSERT_TRUE(click_button("پرداخت و رفتن به بانک"));
  ASSERT_TRUE(road::wait_for([&] { return !road::read_text(opened).empty(); }, std::chrono::seconds(30)));
  const std::string bank = road::read_text(opened);
  const std::string order = bank.substr(bank.rfind('/') + 1, bank.find('\n') - bank.rfind('/') - 1);
  ASSERT_TRUE(road::wait_for([&] { return wallet.order(order).value("status", "") == "fulfilled"; }, std::chrono::seconds(30)))
      << bank << road::read_text(fs::path(artefacts_) / "wallet-road-browser.log");
  ASSERT_TRUE(wait_page("document.activeElement?.dataset?.testid === 'order-" + order + "'")) << main_text();
  EXPECT_EQ(page("return location.hash + location.pathname;"), json("/wallet"));
  ASSERT_TRUE(wait_page("document.querySelector('[data-testid=order-" + order + "]')?.textContent.includes('انجام شد')"))
      << main_text();
  shot_at("12-order-fulfilled", "[data-testid=order-" + order + "]");

  // Usage and costs.
  ASSERT_TRUE(click_nav("/usage", heading_is("مصرف و هزینه"))) << main_text();
  ASSERT_TRUE(wait_text("مصرف بر پایهٔ")) << main_text();
  shot("13-usage");
  ASSERT_TRUE(click_nav("/costs", heading_is("هزینه و کار‌ها"))) << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector('svg[aria-label=\"نمودار هزینهٔ هر روز\"]')")) << main_text();
  shot("14-costs");
  // The CSV export: the save dialog proposes the report's name and the road answers it.
  FilePortal portal;
  ASSERT_EQ(portal.error(), "");
  const fs::path csv = home() / "exports" / "هزینه‌ها.csv";
  fs::create_directories(csv.parent_path());
  portal.answer(csv);
  ASSERT_TRUE(click_button("CSV"));
  ASSERT_TRUE(wait_text("فایل آماده شد.")) << portal.asked().size() << " dialogs asked\n" << main_text();
  ASSERT_EQ(portal.asked().size(), 1u);
  EXPECT_EQ(portal.asked()[0].method, "SaveFile");
  EXPECT_TRUE(portal.asked()[0].current_name.starts_with("costs-")) << portal.asked()[0].current_name;
  EXPECT_TRUE(portal.asked()[0].current_name.ends_with(".csv")) << portal.asked()[0].current_name;
  EXPECT_EQ(road::read_text(csv), "day,spent_usd\n2026-12-18,2.00\n");
  shot("14b-costs-exported");

  // Notices read and an e-mail confirmed.
  ASSERT_TRUE(click_nav("/notices", heading_is("هشدار‌ها و پیام‌ها"))) << main_text();
  // The notice is in the frame's banner too: the list's own button shows the page has it.
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent.includes('خواندم:'))")) << main_text();
  ASSERT_TRUE(click_button("خواندم:"));
  ASSERT_TRUE(road::wait_for([&] { return care.notice_read("n-low"); }, std::chrono::seconds(30)));
  shot("15-notice-read");
  ASSERT_TRUE(act("const d = document.querySelector('details'); if (!d) return false; d.open = true; return true;")) << main_text();
  ASSERT_TRUE(wait_text("ارسال کد تأیید")) << main_text();
  ASSERT_TRUE(click_button("ارسال کد تأیید"));
  // The code field comes with the service's answer, once it has sent the code.
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=one-time-code]')")) << main_text();
  ASSERT_TRUE(fill_and_press({{"input[autocomplete=one-time-code]", care.email_code()}},
                             "const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'تأیید' && !e.disabled);"
                             "if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_text("ایمیل شما تأیید شد.")) << main_text();
  shot_at("16-email-confirmed", "input[type=email]");

  // Help searched and voted on; a ticket sent, answered, closed and rated.
  ASSERT_TRUE(click_nav("/support", heading_is("پشتیبانی پلمورا") + " && !!document.querySelector('form[role=search] input')")) << main_text();
  // The search asked with the words the field holds; asked again while its answer is not shown and
  // the field lost them (the help page drawn afresh under the typing).
  ASSERT_TRUE(road::wait_for(
      [&] {
        if (!type_and_press("form[role=search] input", "شارژ", "جست‌وجو", std::chrono::seconds(10))) return false;
        return wait_text("پاسخ «شارژ»", std::chrono::seconds(10));
      },
      std::chrono::seconds(40)))
      << main_text();
  shot("17-help-search");
  ASSERT_TRUE(click_button("شارژ کیف پول"));
  ASSERT_TRUE(wait_text("این پاسخ کمک کرد؟")) << main_text();
  ASSERT_TRUE(click_button("نه، هنوز مشکل دارم"));
  ASSERT_TRUE(road::wait_for([&] { return care.votes()["kb-topup"] == -1; }, std::chrono::seconds(30)));
  ASSERT_TRUE(click_button("ادامه و نوشتن مشکل"));
  ASSERT_TRUE(wait_page("!!document.querySelector('form[aria-label] textarea')")) << main_text();
  // A screenshot staged as the ticket's attachment, chosen in the open dialog.
  const fs::path png = home() / "screen.png";
  {
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0x0d, 'I', 'H', 'D', 'R',
                                         0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1f, 0x15, 0xc4, 0x89,
                                         0, 0, 0, 0x0d, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                                         0x1f, 0, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d,
                                         0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  }
  portal.answer(png);
  ASSERT_TRUE(click_button("انتخاب فایل…"));
  ASSERT_TRUE(wait_page("!!document.querySelector('ul[aria-label=\"پیوست‌ها\"] li')")) << main_text();
  EXPECT_EQ(care.staged_count(), 1u);
  EXPECT_EQ(portal.asked().back().method, "OpenFile");
  // The subject and the text, typed until the form holds them.
  ASSERT_TRUE(type("form[aria-label] input[maxlength='150']", "شارژ نشد")) << main_text();
  ASSERT_TRUE(type("form[aria-label] textarea", "کیف پول پس از پرداخت شارژ نشد.")) << main_text();
  shot("18-request");
  // Sent straight to support, or as a ticket, whichever the form offers.
  ASSERT_TRUE(fill_and_press({{"form[aria-label] input[maxlength='150']", "شارژ نشد"}, {"form[aria-label] textarea", "کیف پول پس از پرداخت شارژ نشد."}},
                             "const b = [...document.querySelectorAll('button')].find((x) => !x.disabled &&"
                             " (x.textContent.includes('فرستادن مستقیم برای پشتیبانی') || x.textContent.includes('فرستادن تیکت')));"
                             "if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_text("فرستاده شد؛ وقتی پشتیبانی پاسخ بدهد")) << main_text();
  // The ticket carries the staged screenshot.
  ASSERT_EQ(care.ticket_ids().size(), 1u);
  const json sent = care.ticket(care.ticket_ids()[0]);
  ASSERT_FALSE(sent["messages"].empty()) << pjson::value_to_text(sent);
  EXPECT_EQ(sent["messages"][0]["files"].size(), 1u) << pjson::value_to_text(sent);
  EXPECT_EQ(sent["messages"][0]["files"][0].value("name", ""), "screen.png") << pjson::value_to_text(sent);
  shot("19-ticket-sent");
  ASSERT_TRUE(type_and_press("form[aria-label='پاسخ شما'] textarea", "شماره پیگیری TR-42 است.", "فرستادن پاسخ")) << main_text();
  ASSERT_TRUE(wait_text("پیام شما رسید؛ بررسی می‌کنیم.")) << main_text();
  shot("20-reply");
  ASSERT_TRUE(click_button("بستن تیکت"));
  ASSERT_TRUE(wait_text("این تیکت بسته است")) << main_text();
  ASSERT_TRUE(act("const star = document.querySelectorAll('[role=radiogroup] input')[4]; if (!star || star.disabled) return false;"
                  "if (!star.checked) star.click(); return true;"))
      << main_text();
  ASSERT_TRUE(click_button("ثبت امتیاز"));
  ASSERT_TRUE(wait_text("ممنون؛ امتیاز شما ثبت شد.")) << main_text();
  shot("21-rated");

  // A model chosen for a task and a brand default as owner.
  ASSERT_TRUE(click_nav("/ai-models", heading_is("مدل‌های هوش مصنوعی"))) << main_text();
  ASSERT_TRUE(wait_text("مدل هر کار")) << main_text();
  // The list of a task's field, once the list read after the last choice has landed and nothing is
  // being saved; its options arrive with the models list.
  const auto field = [](const std::string& task, const std::string& label) {
    return "document.querySelector('section[aria-labelledby=task-models]')?.getAttribute('aria-busy') !== 'false' ? null : "
           "[...(document.querySelector('[role=group][aria-label=\"" + task + "\"]')?.querySelectorAll('label') ?? [])]"
           ".find((l) => l.textContent.includes('" + label + "'))?.querySelector('select')";
  };
  // Each choice waits for what its save makes, and is made again when it did not land.
  const std::string idle = "document.querySelector('section[aria-labelledby=task-models]')?.getAttribute('aria-busy') === 'false'";
  ASSERT_TRUE(choose_until(field("نوشتن متن پست", "انتخاب من"), "m-text",
                           idle + " && document.body.innerText.includes('انتخاب ذخیره شد.') && " +
                               "document.querySelector('[role=group][aria-label=\"نوشتن متن پست\"]')?.textContent.includes('(انتخاب شما)')"))
      << main_text();
  ASSERT_TRUE(choose_until(field("ساخت تصویر", "پیش‌فرض برند"), "m-image",
                           idle + " && document.querySelector('[role=group][aria-label=\"ساخت تصویر\"]')?.textContent.includes('(پیش‌فرض برند)')"))
      << main_text();
  shot_at("22-ai-models", "[role=group][aria-label=\"ساخت تصویر\"]");
}

}  // namespace
