// The money commands against the fake cloud's wallet: the session first, argument checks that send
// nothing, the bodies and queries sent, "account-changed" once after a read answer, new brands,
// orders paid in the browser, usage and the saved cost report.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/money_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Adds nothing to the fixture but a suite name. The tests share its signed-in workspace, the fake
// cloud with its request journal, the fake wallet, the counter of emitted events and the list of
// pages opened in the browser.
class MoneyCommands : public test::MoneyFixture {};

// One command call, by name and JSON arguments. The table of refused calls and the table of sent
// requests both build on it.
struct Call {
  std::string name;
  json args;
};

// Arguments that fail the command's own checks: after the session, before any request.
const std::vector<Call> kRefused = {
    {"work_estimate", {{"kind", "AI_JOBS"}, {"units", 1}}},
    {"work_estimate", {{"kind", "ai_jobs"}, {"units", 20'000'000}}},
    {"account_topup", {{"currency", "US"}, {"amount", "5"}, {"method", "other"}, {"reference", ""}, {"note", ""}}},
    {"account_topup", {{"currency", "USD1"}, {"amount", "5"}, {"method", "other"}, {"reference", ""}, {"note", ""}}},
    {"account_topup", {{"currency", "USD"}, {"amount", "0.00"}, {"method", "other"}, {"reference", ""}, {"note", ""}}},
    {"account_topup", {{"currency", "USD"}, {"amount", ".5"}, {"method", "other"}, {"reference", ""}, {"note", ""}}},
    {"account_topup", {{"currency", "USD"}, {"amount", "5"}, {"method", "cash"}, {"reference", ""}, {"note", ""}}},
    {"account_topup",
     {{"currency", "USD"}, {"amount", "5"}, {"method", "other"}, {"reference", std::string(101, 'r')}, {"note", ""}}},
    {"account_topup",
     {{"currency", "USD"}, {"amount", "5"}, {"method", "other"}, {"reference", ""}, {"note", std::string(501, 'n')}}},
    {"account_fund", {{"tenant", "t1"}, {"business", "b1"}, {"amountUsd", "5"}, {"idem", ""}}},
    {"account_fund", {{"tenant", "t1"}, {"business", "b1"}, {"amountUsd", "5"}, {"idem", std::string(201, 'i')}}},
    {"account_fund", {{"tenant", "t1"}, {"business", "b1"}, {"amountUsd", "1234567890123"}, {"idem", "k"}}},
    {"account_fund", {{"tenant", ".."}, {"business", "b1"}, {"amountUsd", "5"}, {"idem", "k"}}},
    {"account_buy_plan", {{"tenant", "t1"}, {"business", "b1"}, {"productId", "p 1"}, {"idem", "k"}}},
    {"account_buy_plan", {{"tenant", "t1"}, {"business", "b1"}, {"productId", "p1"}, {"idem", std::string(201, 'i')}}},
    {"account_cancel_plan", {{"tenant", "t1"}, {"business", "b/1"}}},
    {"account_brand", {{"tenant", ""}, {"business", "b1"}}},
    {"account_set_prefs", {{"language", ""}, {"currency", ""}}},
    {"account_set_prefs", {{"language", "e"}, {"currency", ""}}},
    {"account_set_prefs", {{"language", "fa_IR"}, {"currency", ""}}},
    {"account_set_prefs", {{"language", "fa1"}, {"currency", ""}}},
    {"account_set_prefs", {{"language", "abcdefghi"}, {"currency", ""}}},
    {"account_set_prefs", {{"language", ""}, {"currency", "US"}}},
    {"account_set_prefs", {{"language", ""}, {"currency", "€UR"}}},
    {"account_rate", {{"currency", "US"}}},
    {"account_cancel_topup", {{"id", "."}}},
    {"ai_choose", {{"role", "video"}, {"model", ""}, {"brandDefault", false}}},
    {"ai_choose", {{"role", "text"}, {"model", "m 1"}, {"brandDefault", false}}},
    {"cart_quote", {{"lines", json::array()}, {"idem", "k"}}},
    {"cart_quote", {{"lines", {{"wallet_topup", "", "", 0, "5"}}}, {"idem", ""}}},
    {"cart_checkout", {{"id", "o/1"}}},
    {"orders_list", {{"before", 0}}},
    {"orders_list", {{"before", -5}}},
    {"brand_receipts", {{"tenant", "t1"}, {"business", "b1"}, {"before", 0}}},
    {"ticket_from_charge", {{"id", "r-1"}, {"body", " ab  "}, {"aiOk", false}}},
    {"ticket_from_charge", {{"id", "r-1"}, {"body", std::string(2001, 'x')}, {"aiOk", false}}},
    {"usage_statement_make", {{"period", "2024-1"}}},
    {"usage_statement_make", {{"period", "2024/01"}}},
    {"usage_statement_make", {{"period", "2024-01-05"}}},
    {"usage_summary", {{"query", {{"by", "week"}}}}},
    {"usage_summary", {{"query", {{"since", "2024-1-05"}}}}},
    {"usage_summary", {{"query", {{"kind", "Ai_jobs"}}}}},
    {"costs_report", {{"tenant", "t1"}, {"business", "b1"}, {"days", 0}, {"mine", false}}},
    {"costs_report", {{"tenant", "t1"}, {"business", "b1"}, {"days", 367}, {"mine", false}}},
    {"work_report", {{"tenant", "t1"}, {"business", "b1"}, {"days", 7}, {"mine", false}, {"person", "a b"}}},
    {"work_log", {{"tenant", "t1"}, {"business", "b1"}, {"mine", false}, {"outcome", "maybe"}}},
};

// Runs the same table twice, so the order of checks is pinned. Signed out, even bad arguments
// answer with the session error; signed in, the same rows reach the argument checks. A row added
// to kRefused must therefore need a session and have one argument that fails locally.
TEST_F(MoneyCommands, TheSessionComesFirstAndRefusedArgumentsSendNothing) {
  for (const Call& c : kRefused) EXPECT_EQ(code(call(c.name, c.args)), "auth.brand_unavailable") << c.name << c.args;
  sign_in_and_select();
  // Forgets what was recorded up to here, so the empty list below speaks for the refused calls
  // alone.
  cloud.clear_journal();
  for (const Call& c : kRefused) EXPECT_EQ(code(call(c.name, c.args)), "server.invalid_origin") << c.name << c.args;
  // The message is evaluated only when the expectation fails, which means sent() has a first
  // element; on success front() is not called on an empty list.
  EXPECT_TRUE(sent().empty()) << sent().front().path;
  EXPECT_EQ(event_count("account-changed"), 0u);
}

// Compares the exact text of each request, so member order and number format count too. The rows
// show the clean-up: " 12.50 " is trimmed, a top-up's "usd" becomes "USD" while a rate query keeps
// it as typed, and zero units are sent as 1. Periods and dates are checked for shape, not for the
// calendar: "2024-13" goes through.
TEST_F(MoneyCommands, BodiesAndQueriesAreSentAsTheServiceReadsThem) {
  sign_in_and_select();
  // Some rows hold rules between arguments. With organisation set, the usage summary leaves out
  // the business; with mine set, the cost report leaves out the person, whereas the work log with
  // mine off sends it.
  struct Row {
    Call call;
    std::string path;
    // The body if the request has one, otherwise the query; the loop below picks the same way, so
    // a row cannot check both at once.
    std::string body_or_query;
  } rows[] = {
      {{"work_estimate", {{"kind", "image_jobs"}, {"units", 0}}},
       "/api/t/t1/work/check",
       R"({"business_id":"b1","kind":"image_jobs","units":1})"},
      {{"account_topup",
        {{"currency", "usd"}, {"amount", " 12.50 "}, {"method", "card_transfer"}, {"reference", " R-1 "}, {"note", " hi "}}},
       "/api/me/topups",
       R"({"currency":"USD","amount":"12.50","method":"card_transfer","reference":"R-1","note":"hi"})"},
      {{"account_fund", {{"tenant", "t1"}, {"business", "b1"}, {"amountUsd", " 2.5 "}, {"idem", std::string(200, 'k')}}},
       "/api/t/t1/brands/b1/fund",
       R"({"amount_usd":"2.5","idem":")" + std::string(200, 'k') + R"("})"},
      {{"account_set_prefs", {{"language", "fa"}, {"currency", ""}}}, "/api/me/prefs", R"({"language":"fa","currency":""})"},
      {{"account_set_prefs", {{"language", ""}, {"currency", "usdt"}}}, "/api/me/prefs", R"({"language":"","currency":"USDT"})"},
      {{"account_set_prefs", {{"language", "en-US"}, {"currency", ""}}}, "/api/me/prefs", R"({"language":"en-US","currency":""})"},
      {{"account_rate", {{"currency", "usd"}}}, "/api/fx/current", "currency=usd"},
      {{"ai_choose", {{"role", "image"}, {"model", ""}, {"brandDefault", true}}},
       "/api/t/t1/ai/preferences",
       R"({"business_id":"b1","role":"image","model_id":null,"scope":"brand"})"},
      {{"orders_list", {{"before", 1700000000.5}}}, "/api/me/orders", "limit=25&before=1700000000.5"},
      {{"brand_receipts", {{"tenant", "t1"}, {"business", "b1"}}}, "/api/t/t1/brands/b1/work-receipts", "limit=20"},
      {{"ticket_from_charge", {{"id", "r-1"}, {"body", "  why was this charged?  "}, {"aiOk", true}}},
       "/api/me/tickets/from-charge",
       R"({"kind":"receipt","id":"r-1","body":"why was this charged?","ai_ok":true})"},
      {{"usage_statement_make", {{"period", "2024-13"}}}, "/api/t/t1/usage/statements", R"({"period":"2024-13"})"},
      {{"usage_summary", {{"query", json::object()}}}, "/api/t/t1/usage/summary", "by=kind&business=b1"},
      {{"usage_summary", {{"query", {{"organisation", true}, {"mine", true}, {"since", "2024-13-45"}}}}},
       "/api/t/t1/usage/summary",
       "by=kind&mine=true&since=2024-13-45"},
      {{"usage_quotas", json::object()}, "/api/t/t1/usage/quotas", "business=b1"},
      {{"costs_report", {{"tenant", "t1"}, {"business", "b1"}, {"days", 30}, {"mine", true}, {"person", "u2"}}},
       "/api/t/t1/brands/b1/costs",
       "days=30&mine=true"},
      {{"work_log", {{"tenant", "t1"}, {"business", "b1"}, {"mine", false}, {"person", "u2"}, {"outcome", "refused"}, {"before", 9}}},
       "/api/t/t1/brands/b1/work",
       "limit=50&person=u2&outcome=refused&before=9"},
  };
  for (const Row& r : rows) {
    // Each row starts with an empty journal, so the count of one below also proves that the
    // command makes no extra request.
    cloud.clear_journal();
    const auto answer = call(r.call.name, r.call.args);
    EXPECT_TRUE(answer.ok) << r.call.name << " " << answer.text;
    const auto requests = sent();
    // Stops the test here on a mismatch, because requests[0] below needs an element.
    ASSERT_EQ(requests.size(), 1u) << r.call.name;
    EXPECT_EQ(requests[0].path, r.path) << r.call.name;
    EXPECT_EQ(requests[0].body.empty() ? requests[0].query : requests[0].body, r.body_or_query) << r.call.name;
  }
}

// Event counts run on through the whole test and are never reset, so each expected number is the
// sum of all calls before it. A step inserted in the middle shifts the later numbers.
TEST_F(MoneyCommands, AccountChangedFollowsAReadAnswerOnly) {
  sign_in_and_select();
  const json buy = {{"tenant", "t1"}, {"business", "b1"}, {"productId", "plan-basic"}, {"idem", "k-1"}};
  const auto bought = call("account_buy_plan", buy);
  ASSERT_TRUE(bought.ok) << bought.text;
  // Amounts ending in _n are whole numbers at 1,000,000,000 to the dollar, as the funding test
  // shows, so this plan costs 10 dollars.
  EXPECT_EQ(bought.value["charged_n"], 10'000'000'000);
  EXPECT_EQ(event_count("account-changed"), 1u);
  // The same key again is the same purchase: nothing more is charged.
  EXPECT_EQ(call("account_buy_plan", buy).value["wallet_n"], bought.value["wallet_n"]);
  // The wallet starts at 50,000,000,000 and one charge of 10,000,000,000 leaves this. A second
  // charge for the repeated key would leave 30,000,000,000.
  EXPECT_EQ(wallet.balance(), 40'000'000'000);

  // An empty wallet makes the service refuse the next purchase. The new key matters: with "k-1"
  // the call would count as the purchase already made.
  wallet.set_balance(0);
  EXPECT_EQ(code(call("account_buy_plan", {{"tenant", "t1"}, {"business", "b1"}, {"productId", "plan-pro"}, {"idem", "k-2"}})),
            "wallet.insufficient");
  // Valid JSON with a success status, but an array where the purchase answer should be, so the
  // command cannot read it.
  cloud.answer("POST", "/api/t/t1/brands/b1/subscription", 200, "[1]");
  EXPECT_EQ(code(call("account_buy_plan", {{"tenant", "t1"}, {"business", "b1"}, {"productId", "plan-pro"}, {"idem", "k-3"}})),
            "server.invalid_response");
  // One event for the purchase and one for its repeat, which also got a readable answer. The
  // refusal and the unreadable answer add none.
  EXPECT_EQ(event_count("account-changed"), 2u);

  // Cancelling a plan reads any JSON answer; an empty body is no answer.
  for (const char* body : {"{}", "null"}) {
    cloud.answer("POST", "/api/t/t1/brands/b1/subscription/cancel", 200, body);
    const auto cancelled = call("account_cancel_plan", {{"tenant", "t1"}, {"business", "b1"}});
    // The command gives back null whatever the body held; the body only decides between success
    // and failure.
    EXPECT_TRUE(cancelled.ok && cancelled.value.is_null()) << body;
  }
  // Two earlier events plus one for each of the two cancellations.
  EXPECT_EQ(event_count("account-changed"), 4u);
  cloud.answer("POST", "/api/t/t1/brands/b1/subscription/cancel", 200, "");
  EXPECT_EQ(code(call("account_cancel_plan", {{"tenant", "t1"}, {"business", "b1"}})), "server.invalid_response");
  EXPECT_EQ(event_count("account-changed"), 4u);

  // Reads announce nothing.
  for (const char* read : {"account_me", "account_plans", "account_prefs", "account_locales"})
    EXPECT_TRUE(call(read).ok) << read;
  EXPECT_EQ(event_count("account-changed"), 4u);
}

// Follows a top-up from pending to cancelled, then moves wallet money to a brand. The balances
// further down also prove that a pending or cancelled top-up credits nothing.
TEST_F(MoneyCommands, WalletTopUpsAndFunding) {
  sign_in_and_select();
  // The lower-case currency is accepted here just as in the table of sent requests.
  const auto topup = call("account_topup", {{"currency", "irr"}, {"amount", "5000000"}, {"method", "bank_transfer"},
                                            {"reference", "R-9"}, {"note", ""}});
  ASSERT_TRUE(topup.ok) << topup.text;
  const std::string id = topup.value["id"];
  const auto me = call("account_me");
  ASSERT_TRUE(me.ok) << me.text;
  EXPECT_EQ(me.value["topups"][0]["status"], "pending");
  EXPECT_EQ(me.value["brands"][0]["business_id"], "b1");
  EXPECT_TRUE(call("account_cancel_topup", {{"id", id}}).ok);
  EXPECT_EQ(call("account_me").value["topups"][0]["status"], "cancelled");
  // A cancelled top-up cannot be cancelled again; the service's refusal comes back as an error and
  // announces nothing.
  EXPECT_EQ(code(call("account_cancel_topup", {{"id", id}})), "server.failed");

  const json fund = {{"tenant", "t1"}, {"business", "b1"}, {"amountUsd", "2.5"}, {"idem", "f-1"}};
  // 2.5 dollars are 2,500,000,000 units, and 50,000,000,000 less that is 47,500,000,000. The
  // answer is the wallet's new balance as a bare number.
  EXPECT_EQ(call("account_fund", fund).value, 47'500'000'000);
  EXPECT_EQ(call("account_fund", fund).value, 47'500'000'000);  // one transfer per key
  // 100 dollars are 100,000,000,000 units, more than the 47,500,000,000 left, and the fresh key
  // makes this a new transfer.
  EXPECT_EQ(code(call("account_fund", {{"tenant", "t1"}, {"business", "b1"}, {"amountUsd", "100"}, {"idem", "f-2"}})),
            "wallet.insufficient");
  // Top-up, its cancellation, the transfer and its repeat make four. The second cancellation and
  // the refused transfer do not count, nor do the two account reads.
  EXPECT_EQ(event_count("account-changed"), 4u);

  // A top-up answer without a valid id is no answer.
  cloud.answer("POST", "/api/me/topups", 201, R"({"id":"a b","status":"pending"})");
  // The space in "a b" breaks the id, so the answer is refused although its status is 201 and the
  // rest is readable.
  EXPECT_EQ(code(call("account_topup", {{"currency", "USD"}, {"amount", "1"}, {"method", "other"}, {"reference", ""},
                                        {"note", ""}})),
            "server.invalid_response");
}

// The tenant is looked up among those known from the sign-in before the name is checked, and the
// request then borrows a session from that tenant, not from the selected brand.
TEST_F(MoneyCommands, ANewBrandIsMadeInACachedTenantWithItsOwnSession) {
  // Signed out, no tenant is known, so the answer is the same as for a foreign tenant and not the
  // missing-brand error of the other commands.
  EXPECT_EQ(code(call("brand_create", {{"tenantId", "t1"}, {"name", "Shop"}})), "server.forbidden");
  sign_in_and_select();
  EXPECT_EQ(code(call("brand_create", {{"tenantId", "t9"}, {"name", "Shop"}})), "server.forbidden");
  cloud.clear_journal();
  // The name is trimmed before its length is checked, so three spaces count as empty.
  EXPECT_EQ(code(call("brand_create", {{"tenantId", "t1"}, {"name", "   "}})), "server.invalid_origin");
  EXPECT_EQ(code(call("brand_create", {{"tenantId", "t1"}, {"name", std::string(101, 'n')}})), "server.invalid_origin");
  EXPECT_TRUE(sent().empty());
  const auto made = call("brand_create", {{"tenantId", "t1"}, {"name", "  نانوایی  "}});
  ASSERT_TRUE(made.ok) << made.text;
  EXPECT_TRUE(made.value.get<std::string>().starts_with("b-new-"));
  EXPECT_EQ(sent().back().body, R"({"name":"نانوایی"})");
  // Ids become parts of request paths, as in /api/t/t1/brands/b1/costs, so one with dots and a
  // slash is not accepted even from the service.
  cloud.answer("POST", "/api/t/t1/businesses", 201, R"({"id":"../x"})");
  EXPECT_EQ(code(call("brand_create", {{"tenantId", "t1"}, {"name", "Shop"}})), "server.invalid_response");
  // The session is the cached tenant's first brand, whichever brand is selected.
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  cloud.answer("POST", "/api/t/t1/businesses", 201, R"({"id":"b7"})");
  EXPECT_EQ(call("brand_create", {{"tenantId", "t1"}, {"name", "Shop"}}).value, "b7");
  // Brand b2 was selected just before, yet the header names b1.
  EXPECT_EQ(sent().back().header("X-Business-Id"), "b1");
}

// Covers the ways an answer is read: complete, too thin to use, of the wrong type, and refused
// with a reason.
TEST_F(MoneyCommands, AWorkEstimateIsTheServiceAnswerOrNull) {
  sign_in_and_select();
  const auto full = call("work_estimate", {{"kind", "llm_tokens"}, {"units", 5}});
  ASSERT_TRUE(full.ok) << full.text;
  EXPECT_EQ(full.value["allowed"], true);
  EXPECT_EQ(full.value["subscription_ok"], true);
  EXPECT_EQ(full.value["free"], false);
  wallet.set_work_verdict({{"allowed", true}});
  // An answer that only says "allowed" lacks the other parts, so the estimate is null, which is
  // not an error.
  EXPECT_TRUE(call("work_estimate", {{"kind", "llm_tokens"}, {"units", 5}}).value.is_null());
  wallet.set_work_verdict({{"allowed", "true"}});
  // The text "true" is not a boolean. Unlike a missing part, a wrong type here fails the whole
  // answer.
  EXPECT_EQ(code(call("work_estimate", {{"kind", "llm_tokens"}, {"units", 5}})), "server.invalid_response");
  wallet.set_work_verdict({{"allowed", false}, {"reasons", {{{"code", "credits_exhausted"}}}},
                           {"answers", {{"permission", {{"ok", true}}}, {"finance", {{"needed_n", 2.5}}}, {"cost", json::object()}}}});
  const auto refused = call("work_estimate", {{"kind", "llm_tokens"}, {"units", 5}});
  // The reason is the code of the entry in the reasons list.
  EXPECT_EQ(refused.value["reason"], "credits_exhausted");
  // The service sent 2.5, which is no whole number of units; it is read as 0 and neither rounded
  // nor treated as a failure.
  EXPECT_EQ(refused.value["needed_n"], 0);
}

// Takes orders through both ways of paying. The balance decides: enough money settles the order at
// once, too little sends the user to the bank's page.
TEST_F(MoneyCommands, AQuotedCartIsPaidFromTheWalletOrAtTheBank) {
  sign_in_and_select();
  // A line as an object and as an array of its five values.
  const json lines = {{{"kind", "plan"}, {"business_id", "b1"}, {"product_id", "plan-basic"}, {"quantity", 0}, {"amount_usd", ""}},
                      {"ai_credit", "b1", "", 0, "1.5"}};
  const auto quoted = call("cart_quote", {{"lines", lines}, {"idem", "q-1"}});
  ASSERT_TRUE(quoted.ok) << quoted.text;
  EXPECT_EQ(quoted.value["status"], "quoted");
  // Empty texts and zero quantities are left out of the body. The plan line loses quantity and
  // amount_usd, the credit line loses product_id and quantity, and both input forms end up as
  // objects.
  EXPECT_EQ(sent().back().body,
            R"({"idem":"q-1","lines":[{"kind":"plan","business_id":"b1","product_id":"plan-basic"},)"
            R"({"kind":"ai_credit","business_id":"b1","amount_usd":"1.5"}]})");
  // Missing members are an argument error, not a default.
  EXPECT_FALSE(call("cart_quote", {{"lines", {{{"kind", "plan"}, {"business_id", "b1"}}}}, {"idem", "q-2"}}).ok);
  // Only the first quote counts; the call with missing members failed without an event.
  EXPECT_EQ(event_count("account-changed"), 1u);

  // The plan's 10 dollars and 1.5 dollars of credit fit into the starting 50, so the order is
  // fulfilled at once and no page opens.
  const auto paid = call("cart_checkout", {{"id", quoted.value["id"]}});
  ASSERT_TRUE(paid.ok) << paid.text;
  EXPECT_EQ(paid.value["status"], "fulfilled");
  EXPECT_TRUE(opened().empty());
  // A fulfilled order has no payment left to go back to.
  EXPECT_EQ(code(call("cart_back_to_bank", {{"id", quoted.value["id"]}})), "order.quote_expired");

  // Short of money: the bank's page opens once, after the change was announced.
  wallet.set_balance(0);
  const auto topup = call("cart_quote", {{"lines", {{"wallet_topup", "", "", 0, "20"}}}, {"idem", "q-3"}});
  const std::string id = topup.value["id"];
  const auto waiting = call("cart_checkout", {{"id", id}});
  ASSERT_TRUE(waiting.ok) << waiting.text;
  EXPECT_EQ(waiting.value["status"], "awaiting_payment");
  // Two quotes and two checkouts, one event each.
  EXPECT_EQ(event_count("account-changed"), 4u);
  ASSERT_EQ(opened().size(), 1u);
  EXPECT_EQ(opened()[0], wallet.bank_origin() + "/pay/" + id);
  // Going back opens the same order's page again, hence two pages in all.
  EXPECT_TRUE(call("cart_back_to_bank", {{"id", id}}).ok);
  EXPECT_EQ(opened().size(), 2u);
  // Payment happens outside the program, in the fake bank. The program learns of it only by
  // reading the order again.
  ASSERT_TRUE(wallet.pay_at_bank(id));
  EXPECT_EQ(call("orders_get", {{"id", id}}).value["status"], "fulfilled");
  // The balance was set to 0 before, so the 20 dollars of the top-up are all there is.
  EXPECT_EQ(wallet.balance(), 20'000'000'000);
  EXPECT_EQ(code(call("cart_back_to_bank", {{"id", id}})), "order.quote_expired");
  // The orders quoted with "q-1" and "q-3"; the refused "q-2" made none.
  EXPECT_EQ(call("orders_list").value["items"].size(), 2u);

  // A browser that does not open; a quote past its time.
  opener->works = false;
  const auto other = call("cart_quote", {{"lines", {{"wallet_topup", "", "", 0, "3"}}}, {"idem", "q-4"}});
  EXPECT_EQ(code(call("cart_checkout", {{"id", other.value["id"]}})), "connection.browser_failed");
  // Quotes made from now on expire at once, which gives the stale order below without waiting.
  wallet.set_quote_ttl(std::chrono::seconds(0));
  const auto stale = call("cart_quote", {{"lines", {{"wallet_topup", "", "", 0, "3"}}}, {"idem", "q-5"}});
  EXPECT_EQ(code(call("cart_checkout", {{"id", stale.value["id"]}})), "order.quote_expired");
  // An expired quote can no longer be paid but can still be cancelled.
  const auto cancelled = call("cart_cancel", {{"id", stale.value["id"]}});
  EXPECT_EQ(cancelled.value["status"], "cancelled");
}

// Each address breaks one rule: plain http, a fragment, a user name, and a length of 2061
// characters (21 before the 2040 letters).
TEST_F(MoneyCommands, ABankAddressThatBreaksTheRuleIsNeverOpened) {
  sign_in_and_select();
  for (const std::string& url : std::vector<std::string>{"http://bank.example/pay", "https://bank.example/pay#x",
                                                         "https://user@bank.example/", "https://bank.example/" + std::string(2040, 'a')}) {
    // Checkout takes the address from the answer to the payment request, while going back takes it
    // from the order read with GET. Both answers are set, so both ways are tested.
    cloud.answer("POST", "/api/me/orders/o-9/pay", 200,
                 json({{"id", "o-9"}, {"status", "awaiting_payment"}, {"checkout_url", url}}).dump());
    EXPECT_EQ(code(call("cart_checkout", {{"id", "o-9"}})), "order.gateway_unreachable") << url;
    cloud.answer("GET", "/api/me/orders/o-9", 200, json({{"id", "o-9"}, {"status", "awaiting_payment"}, {"checkout_url", url}}).dump());
    EXPECT_EQ(code(call("cart_back_to_bank", {{"id", "o-9"}})), "order.gateway_unreachable") << url;
  }
  // Checked once after the loop, so it covers both commands for all four addresses.
  EXPECT_TRUE(opened().empty());
}

// Paying and cancelling an order send the empty JSON object as a JSON body; cancelling a top-up
// or a plan sends no body at all.
TEST_F(MoneyCommands, OrderStepsCarryTheEmptyObject) {
  sign_in_and_select();
  struct Row {
    std::string command, path;
    json args;
    std::string body, content_type;
  };
  const Row rows[] = {
      {"cart_checkout", "/api/me/orders/o-9/pay", {{"id", "o-9"}}, "{}", "application/json"},
      {"cart_cancel", "/api/me/orders/o-9/cancel", {{"id", "o-9"}}, "{}", "application/json"},
      {"account_cancel_topup", "/api/me/topups/tp-1/cancel", {{"id", "tp-1"}}, "", ""},
      {"account_cancel_plan", "/api/t/t1/brands/b1/subscription/cancel", {{"tenant", "t1"}, {"business", "b1"}}, "", ""},
  };
  for (const Row& row : rows) {
    // One answer serves all four commands: the order steps can read its id and status, and the
    // cancellations of a top-up or a plan accept it as well.
    cloud.answer("POST", row.path, 200, json({{"id", "o-9"}, {"status", "cancelled"}}).dump());
    cloud.clear_journal();
    const auto answer = call(row.command, row.args);
    EXPECT_TRUE(answer.ok) << row.command << ": " << answer.text;
    const auto journal = cloud.journal();
    // Looks the request up by path in the whole journal, so other recorded requests would not
    // disturb it. The assertion below keeps the end iterator from being dereferenced.
    const auto sent = std::ranges::find(journal, row.path, &testing_support::CloudRequest::path);
    ASSERT_NE(sent, journal.end()) << row.command;
    EXPECT_EQ(sent->body, row.body) << row.command;
    // A missing header reads as an empty text here, so "" in a row stands for no content type.
    EXPECT_EQ(sent->header("Content-Type").value_or(""), row.content_type) << row.command;
  }
}

// Six rows are asked for and four come back, in their order: the one with zero units and the one
// of kind "video_jobs" are dropped.
TEST_F(MoneyCommands, UsageEstimateRows) {
  const json wanted = {{{"kind", "image_jobs"}, {"units", 5}},   {{"kind", "image_jobs"}, {"units", 10}},
                       {{"kind", "image_jobs"}, {"units", 31}},  {{"kind", "image_jobs"}, {"units", 0}},
                       {{"kind", "video_jobs"}, {"units", 1}},   {{"kind", "ai_jobs"}, {"units", 1}}};
  // Signed out: every kept row is "ok" with nothing known remaining.
  const auto out = call("usage_estimate", {{"wanted", wanted}});
  ASSERT_TRUE(out.ok) << out.text;
  ASSERT_EQ(out.value.size(), 4u);
  // Compares whole objects, so an extra member in a row would fail too. Remaining is null, meaning
  // unknown, and not 0.
  for (const json& row : out.value) EXPECT_EQ(row, json({{"kind", row["kind"]}, {"wanted", row["wanted"]}, {"remaining", nullptr}, {"level", "ok"}}));

  sign_in_and_select();
  // For images 100 - 70 leaves 30, and the entry with limit 0 is ignored despite its 500 used. For
  // "ai_jobs" the tighter of the two limits counts: 10 - 9 leaves 1, not the 991 of the other.
  wallet.set_answer("usage/status", {{"items", {{{"kind", "image_jobs"}, {"limit_units", 100}, {"used", 70}, {"warn_pct", 80}},
                                                {{"kind", "image_jobs"}, {"limit_units", 0}, {"used", 500}},
                                                {{"kind", "ai_jobs"}, {"limit_units", 1000}, {"used", 9}},
                                                {{"kind", "ai_jobs"}, {"limit_units", 10}, {"used", 9}, {"warn_pct", 100}}}}});
  const auto rows = call("usage_estimate", {{"wanted", wanted}});
  ASSERT_EQ(rows.value.size(), 4u);
  // With 5 more images usage is 75 of 100, below the 80 percent mark: ok. With 10 it reaches
  // exactly 80: warn. 31 exceeds the 30 left: over. One more of "ai_jobs" makes 10 of 10, which
  // reaches its 100 percent mark but still fits: warn.
  const std::pair<json, std::string> expect[] = {{30, "ok"}, {30, "warn"}, {30, "over"}, {1, "warn"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows.value[i]["remaining"], expect[i].first) << i;
    EXPECT_EQ(rows.value[i]["level"], expect[i].second) << i;
  }
  // A failing service reaches no one.
  cloud.add_fault("/api/t/t1/usage/status", status_fault(500), 1);
  EXPECT_EQ(call("usage_estimate", {{"wanted", wanted}}).value[0]["level"], "ok");
}

// Odd entries in a list do not fail these reads; they are blanked, dropped or brought into range,
// depending on the field.
TEST_F(MoneyCommands, UsageStatementsAndQuotas) {
  sign_in_and_select();
  json items = json::array();
  // The month runs from 1 to 9 and starts over, so one leading zero is always right: i = 8 gives
  // "2025-09" and i = 9 gives "2025-01".
  for (int i = 0; i < 100; ++i) items.push_back({{"period", "2025-0" + std::to_string(i % 9 + 1)}, {"created", i}});
  items[0] = "no object";
  wallet.set_answer("usage/statements", {{"items", items}});
  const auto list = call("usage_statements");
  // 100 entries are cut to 60. The broken first one still takes a place, as a row with an empty
  // period and a creation time of 0.
  ASSERT_EQ(list.value.size(), 60u);
  EXPECT_EQ(list.value[0], json({{"period", ""}, {"created", 0.0}}));
  wallet.set_answer("usage/statements", json::object());
  // An answer without "items" is an empty list, not an error.
  EXPECT_EQ(call("usage_statements").value, json::array());
  wallet.set_answer("usage/quotas", {{"items", {{{"kind", "ai_jobs"}, {"warn_pct", 250}}, {{"kind", "other"}}}},
                                     {"kinds", {"ai_jobs", 3, "nope"}}, {"can_edit", 1}});
  const auto quotas = call("usage_quotas");
  // The entry of kind "other" is dropped.
  EXPECT_EQ(quotas.value["items"].size(), 1u);
  // A warning mark of 250 percent is brought down to 100.
  EXPECT_EQ(quotas.value["items"][0]["warn_pct"], 100);
  // Both the number and the unknown name are left out.
  EXPECT_EQ(quotas.value["kinds"], json({"ai_jobs"}));
  // Only a real boolean grants editing; the number 1 does not.
  EXPECT_EQ(quotas.value["can_edit"], false);
}

// Path checks come before the request, and the answer must be complete before the target changes.
// So a refused path costs no request and a failed download leaves the old file as it was.
TEST_F(MoneyCommands, ASavedCostReportReplacesTheFileWholeOrNotAtAll) {
  sign_in_and_select();
  const fs::path folder = dir / "out";
  // Makes "out" and, inside it, a folder that is itself named a.csv, for the first row of the
  // table.
  fs::create_directories(folder / "a.csv");
  const auto save = [&](const fs::path& path, const std::string& kind = "csv") {
    return call("costs_save", {{"tenant", "t1"}, {"business", "b1"}, {"kind", kind}, {"days", 30}, {"mine", false},
                               {"path", path.string()}});
  };
  // Reads in binary mode so that bytes compare exactly; a file that cannot be opened reads as
  // empty.
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // 1 << 20 is 1,048,576 bytes, the largest report that is still accepted.
  const std::string mib(1 << 20, 'x');
  wallet.set_costs_file("csv", mib);
  cloud.clear_journal();
  struct Row {
    fs::path path;
    std::string kind;
    std::string code;
  } rows[] = {
      {folder / "a.csv", "csv", "server.invalid_origin"},        // a folder
      {folder / "b\x01.csv", "csv", "server.invalid_origin"},    // a control character
      {folder / "b.xlsx", "csv", "server.invalid_origin"},       // extension and kind differ
      {folder / "b.csv", "pdf", "server.invalid_origin"},
      {"relative.csv", "csv", "server.invalid_origin"},
  };
  for (const Row& r : rows) EXPECT_EQ(code(save(r.path, r.kind)), r.code) << r.path;
  EXPECT_TRUE(sent().empty());

  // The extension is matched to the kind without regard to case, and the file keeps the spelling
  // it was given.
  ASSERT_TRUE(save(folder / "Report.CSV").ok);
  EXPECT_EQ(read(folder / "Report.CSV"), mib);
  EXPECT_EQ(sent().back().path, "/api/t/t1/brands/b1/costs.csv");
  // With mine off and no person given, only the days are sent.
  EXPECT_EQ(sent().back().query, "days=30");

  // One byte over the answer's limit: nothing is written, the old file stays whole.
  wallet.set_costs_file("csv", mib + "y");
  EXPECT_EQ(code(save(folder / "Report.CSV")), "server.invalid_response");
  EXPECT_EQ(read(folder / "Report.CSV"), mib);
  // The service drops the connection for this one request, so the save fails, and no partial
  // r.xlsx may appear.
  cloud.add_fault("/api/t/t1/brands/b1/costs.xlsx", close_fault(), 1);
  EXPECT_FALSE(save(folder / "r.xlsx", "xlsx").ok);
  EXPECT_FALSE(fs::exists(folder / "r.xlsx"));
  // A link in the last place is replaced, never written through.
  const fs::path target = dir / "target.csv";
  { std::ofstream(target) << "keep"; }
  // The stream above is closed at the end of its block, so "keep" is in the file before the save
  // goes through the link's name.
  fs::create_symlink(target, folder / "link.csv");
  wallet.set_costs_file("csv", "new");
  ASSERT_TRUE(save(folder / "link.csv").ok);
  EXPECT_EQ(read(target), "keep");
  // The link's name now belongs to an ordinary file with the new report.
  EXPECT_FALSE(fs::is_symlink(folder / "link.csv"));
  // No hidden file may stay behind in the folder, neither from the successful saves nor from the
  // failed ones.
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

TEST_F(MoneyCommands, ReceiptsAndTheirTickets) {
  sign_in_and_select();
  const auto page = call("brand_receipts", {{"tenant", "t1"}, {"business", "b1"}, {"before", 1700000000}});
  ASSERT_TRUE(page.ok) << page.text;
  EXPECT_EQ(page.value["items"][0]["id"], "r-1");
  // A whole number is sent without a decimal point, unlike the 1700000000.5 of the orders list.
  EXPECT_EQ(sent().back().query, "limit=20&before=1700000000");
  // 2000 characters is the longest text accepted; the refused calls include one of 2001.
  const auto ticket = call("ticket_from_charge", {{"id", "r-1"}, {"body", std::string(2000, 'x')}, {"aiOk", false}});
  ASSERT_TRUE(ticket.ok) << ticket.text;
  EXPECT_EQ(ticket.value["reference"], "PL-1001");
  cloud.answer("POST", "/api/me/tickets/from-charge", 201, R"({"id":"a/b","ref":"x"})");
  // The slash makes the ticket's id invalid, so the answer is refused even though the ticket
  // request itself succeeded.
  EXPECT_EQ(code(call("ticket_from_charge", {{"id", "r-1"}, {"body", "why?"}, {"aiOk", false}})), "server.invalid_response");
}

TEST_F(MoneyCommands, AiModelsAreListedAndChosen) {
  sign_in_and_select();
  const auto catalog = call("ai_catalog");
  ASSERT_TRUE(catalog.ok) << catalog.text;
  // The call has no arguments; the brand in the query is the selected one.
  EXPECT_EQ(sent().back().query, "business_id=b1");
  EXPECT_TRUE(call("ai_choose", {{"role", "text"}, {"model", "m-text"}, {"brandDefault", false}}).ok);
  EXPECT_EQ(event_count("account-changed"), 1u);
  const auto chosen = call("ai_catalog");
  // The catalog is read again, so this is the choice as the service kept it. The arrays are
  // spelled out because nlohmann's json would turn a nested pair of texts in plain braces into an
  // object.
  EXPECT_EQ(chosen.value["choices"]["mine"], json::array({json::array({"text", "m-text"})})) << chosen.text;
}

}  // namespace
}  // namespace studio
