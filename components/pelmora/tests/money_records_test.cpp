// The money answers: what each reads from the service and the exact bytes written to the page.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/engine.hpp"
#include "answer_fixture.hpp"
#include "pelmora/money_records.hpp"

namespace {

using nlohmann::json;
using answer_fixture::as_text;
using answer_fixture::tree;

TEST(MoneyAnswers, WalletAndItsLists) {
  std::string brands = "[";
  for (int i = 0; i < 250; ++i) brands += R"("x",{"tenant_id":"t","business_id":"b)" + std::to_string(i) + R"("},)";
  brands += R"({"tenant_id":"t","business_id":"late"}])";
  auto wallet = pelmora::read_wallet(tree(R"({"balance_n":-500,"brands":)" + brands + "}"));
  ASSERT_TRUE(wallet);
  EXPECT_EQ(wallet->balance_n, -500);
  EXPECT_EQ(wallet->brands.size(), 200u);  // strings between them do not count
  EXPECT_FALSE(pelmora::read_wallet(json::array()));

  struct Row {
    const char* entry;
    const char* want;
  } rows[] = {
      {R"({"tenant_id":"t\u0007","business_id":"b","plan":"Pro","ai_total_n":-10,"plan_ai_n":7.5,"plan_ends":0})",
       R"({"tenant_id":"t","tenant_name":"","business_id":"b","name":"","active":false,"plan_title":"","subscription":null,"ai_total_n":0,"plan_ai_n":0,"plan_ends":null})"},
      {R"({"tenant_id":"t","business_id":"b","active":true,"plan":{"title":"Pro"},"plan_ends":1700000000,)"
       R"("subscription":{"status":"active","trial":1,"cancel_at_end":"yes","period_end":-1}})",
       R"({"tenant_id":"t","tenant_name":"","business_id":"b","name":"","active":true,"plan_title":"Pro",)"
       R"("subscription":{"status":"active","product_code":"","period_end":null,"grace_until":null,"cancel_at_end":false,"trial":true},)"
       R"("ai_total_n":0,"plan_ai_n":0,"plan_ends":1700000000.0})"},
      {R"({"tenant_id":"t","business_id":"b","subscription":{"status":"ACTIVE"}})",
       R"({"tenant_id":"t","tenant_name":"","business_id":"b","name":"","active":false,"plan_title":"","subscription":null,"ai_total_n":0,"plan_ai_n":0,"plan_ends":null})"},
      {R"({"tenant_id":"t"})", "refused"},
      {R"({"tenant_id":"t","business_id":"."})", "refused"},
      {R"({"tenant_id":"t","business_id":"a b"})", "refused"},
  };
  for (const auto& r : rows) EXPECT_EQ(as_text<pelmora::WalletBrand>(r.entry), r.want) << r.entry;

  EXPECT_EQ(as_text<pelmora::WalletEntry>(R"({"amount_n":1.5,"created":"x","note":"a\nb"})"),
            R"({"id":"","amount_n":0,"kind":"","kind_fa":"","business_id":"","note":"ab","created":0.0})");
  EXPECT_EQ(as_text<pelmora::TopUpPayment>(R"({"id":"p1","currency":"usd","amount_minor":-3,"created":1700000000})"),
            R"({"id":"p1","currency":"usd","amount_minor":-3,"usd_n":0,"method":"","reference":"","status":"","decision_note":"","created":1700000000.0})");
  EXPECT_EQ(pjson::from_answer<pelmora::WalletEntry>(tree(R"({"amount_n":-1500})"))->amount_n, -1500);
  EXPECT_EQ(pjson::from_answer<pelmora::TopUpPayment>(tree(R"({"currency":"ABCDEFGHIJKL"})"))->currency, "ABCDEFGH");

  // Movements and top-ups: 200 records of each at most, in the answer's order.
  json history = json::array(), topups = json::array();
  for (int i = 0; i < 250; ++i) {
    history.push_back(json{{"id", "h" + std::to_string(i)}});
    topups.push_back(json{{"id", "p" + std::to_string(i)}});
  }
  auto full = pelmora::read_wallet(json{{"balance_n", 0}, {"history", history}, {"topups", topups}});
  ASSERT_TRUE(full);
  ASSERT_EQ(full->history.size(), 200u);
  ASSERT_EQ(full->topups.size(), 200u);
  EXPECT_EQ(full->history.back().id, "h199");
  EXPECT_EQ(full->topups.back().id, "p199");
}

TEST(MoneyAnswers, DisplayAmount) {
  struct Row {
    const char* value;
    const char* want;
  } rows[] = {
      {R"({"currency":"IRR","minor":-5,"text":"12,500\u0001 ریال","rate_u":4.5,"rate_at":1700000000,"stale":1})",
       "{\"currency\":\"IRR\",\"minor\":-5,\"text\":\"12,500\\u0001 ریال\",\"rate_u\":null,\"rate_at\":1700000000.0,\"stale\":false}"},
      {R"({"currency":""})", "refused"},
      {R"({"currency":7})", "refused"},
      {R"({"currency":"\u0001"})", "refused"},
      // A text that is not a string is null; a moment of 0 or below is null; an integral one keeps a fraction.
      {R"({"currency":"EUR","minor":-250,"text":5,"rate_u":7,"rate_at":0,"stale":true})",
       R"({"currency":"EUR","minor":-250,"text":null,"rate_u":7,"rate_at":null,"stale":true})"},
      {R"({"currency":"EUR","rate_at":-1})",
       R"({"currency":"EUR","minor":null,"text":null,"rate_u":null,"rate_at":null,"stale":false})"},
      {R"({"currency":"EUR","rate_at":1700})",
       R"({"currency":"EUR","minor":null,"text":null,"rate_u":null,"rate_at":1700.0,"stale":false})"},
  };
  for (const auto& r : rows) EXPECT_EQ(as_text<pelmora::DisplayAmountRow>(r.value), r.want) << r.value;
  auto d = pjson::from_answer<pelmora::DisplayAmountRow>(json{{"currency", "EUR"}, {"text", std::string(50, 'x')}});
  EXPECT_EQ(d->text->size(), 40u);
}

TEST(MoneyAnswers, PromisesRenewalsAddOnsStorage) {
  EXPECT_EQ(as_text<pelmora::PromiseRow>(R"({"key":"ai_jobs","plan_part":5,"limit":-1,"unit":"","label_fa":"کار"})"),
            R"({"key":"ai_jobs","label":"کار","unit":"count","limit":null,"plan_part":0,"addon_part":0,"used":0,"left":null,)"
            R"("period":"none","renews_at":null,"scope":"brand","source":"none","bought_n":0,"gift_n":0,"migrated_n":0,"refunded_n":0,"total_left_n":null})");
  EXPECT_EQ(as_text<pelmora::PromiseRow>(R"({"key":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"), "refused");  // 41 letters
  EXPECT_EQ(pjson::from_answer<pelmora::PromiseRow>(tree(R"({"key":"k","limit":3,"plan_part":5})"))->plan_part, 5);

  struct Row {
    const char* value;
    const char* want;
  } renewals[] = {
      {R"({"title":"Pro","renews_at":1700000000,"with_subscription":"no","quantity":0})",
       R"({"kind":"","business_id":"","brand_name":"","title":"Pro","quantity":1,"renews_at":1700000000.0,"auto_renew":false,"amount_n":0,"vat_n":0,"total_n":0,"with_subscription":true})"},
      {R"({"title":"Pro"})", "refused"},
      {R"({"renews_at":1})", "refused"},
  };
  for (const auto& r : renewals) EXPECT_EQ(as_text<pelmora::RenewalRow>(r.value), r.want) << r.value;
  for (const char* days : {"0", "-3", "2.5"})
    EXPECT_EQ(pelmora::read_renewals(tree(std::string(R"({"days":)") + days + "}"))->days, 7) << days;

  for (const auto& [v, renews] : {std::pair{"1", true}, std::pair{"2", false}, std::pair{"1.0", false}, std::pair{"\"1\"", false}})
    EXPECT_EQ(pelmora::read_addon(tree(std::string(R"({"id":"a1","auto_renew":)") + v + "}"))->auto_renew, renews) << v;
  EXPECT_FALSE(pelmora::read_addon(tree(R"({"id":".."})")));

  EXPECT_EQ(as_text<pelmora::BrandStorageView>(R"({"day":-1,"state":"read-only"})"),
            R"({"objects":0,"state":"active","read_only":false,"phase":"none","day":null,"days_left":null,"delete_at":null})");
}

TEST(MoneyAnswers, LocalesRatePlansAndSmallAnswers) {
  EXPECT_EQ(as_text<pelmora::LocalesView>(
                R"({"languages":[{"code":"fa","native":"فارسی","ready":true},{"code":"en","name":5,"native":"x"},{"code":""}],)"
                R"("currencies":[{"code":"usd","decimals":9},{"code":"US"},{"code":"US1"}],"suggested":{"language":"fa"}})"),
            R"({"languages":[{"code":"fa","name":"فارسی","ready":true},{"code":"en","name":"","ready":false}],)"
            R"("currencies":[{"code":"usd","name_fa":"","name_en":"","symbol":"","decimals":6}],"suggested_language":"fa","suggested_currency":""})");
  EXPECT_EQ(as_text<pelmora::RateView>(R"({"rate_u":-4,"mode":"manual","at":0})"),
            R"({"currency":"","rate_u":-4,"at":null,"stale":false,"manual":true,"note_fa":""})");
  EXPECT_EQ(pjson::from_answer<pelmora::RateView>(tree(R"({"mode":"Manual"})"))->manual, false);

  EXPECT_EQ(as_text<pelmora::PlanOffer>(
                R"({"kind":"plan","id":"p1","members":-1,"features":["a",1,"","b"],"promise":{"z":1,"a":"x\ty","b":true},)"
                R"("display":{"currency":"USD"}})"),
            R"({"id":"p1","code":"","title":"","description":"","price_n":0,"ai_allowance_n":0,"members":-1,"features":["a","b"],)"
            R"("promise":[["a","xy"],["z","1"]],"display":{"currency":"USD","minor":null,"text":null,"rate_u":null,"rate_at":null,"stale":false}})");
  EXPECT_EQ(as_text<pelmora::PlanOffer>(R"({"kind":"addon","id":"p1"})"), "refused");
  EXPECT_EQ(as_text<pelmora::PlansView>(R"({"rate":"x","vat":{"rate_bp":900}})"),
            R"({"items":[],"addons":[],"vat_bp":900,"currency":"","rate_u":null,"rate_at":null,"rate_stale":false,"storage_rule":""})");

  EXPECT_FALSE(pelmora::read_topup_answer(tree(R"({"id":"a b"})")));
  EXPECT_FALSE(pelmora::read_topup_answer(json::array()));
  EXPECT_EQ(as_text<pelmora::PlanPurchaseView>(R"({"title":"Pro","wallet_n":-2,"takes_effect":1})"),
            R"({"title":"Pro","charged_n":0,"wallet_n":-2,"takes_effect":1.0})");
  EXPECT_EQ(as_text<pelmora::BrandAccountView>(R"({"ai":{"total_n":5,"plan_ends":2},"plan":{"code":"pro"}})"),
            R"({"business_id":"","active":false,"subscription":null,"plan_code":"pro","plan_title":"","ai_total_n":5,"plan_n":0,)"
            R"("bought_n":0,"other_n":0,"plan_ends":2.0,"can_buy":false,"payer_is_me":false,"rule_on":false})");
}

// The id member of a record read from an entry, or none when the entry is refused.
template <class R, auto Member>
std::optional<std::string> id_read(const json& entry) {
  auto read = pjson::from_answer<R>(entry);
  if (!read) return std::nullopt;
  return (*read).*Member;
}

// The ids the desktop sends back to buy, fund or follow (a plan or add-on on sale, a brand's add-on,
// a top-up, a wallet's brand) are read up to 100 characters; a longer one is refused, not cut: its
// first 100 characters may be another record's id. Control characters are dropped before the check.
TEST(MoneyAnswers, IdsTheDesktopActsOnAreRefusedPastTheirLength) {
  const struct {
    const char* what;
    json entry;  // the entry without the id
    const char* member;
    std::optional<std::string> (*read)(const json&);
  } records[] = {
      {"plan on sale", {{"kind", "plan"}}, "id", &id_read<pelmora::PlanOffer, &pelmora::PlanOffer::id>},
      {"add-on on sale", json::object(), "id", &id_read<pelmora::AddonOffer, &pelmora::AddonOffer::id>},
      {"brand's add-on", json::object(), "id", &id_read<pelmora::AddOn, &pelmora::AddOn::id>},
      {"top-up", json::object(), "id", &id_read<pelmora::TopupView, &pelmora::TopupView::id>},
      {"wallet brand's tenant", {{"business_id", "b"}}, "tenant_id",
       &id_read<pelmora::WalletBrand, &pelmora::WalletBrand::tenant_id>},
      {"wallet brand's brand", {{"tenant_id", "t"}}, "business_id",
       &id_read<pelmora::WalletBrand, &pelmora::WalletBrand::business_id>},
  };
  const std::string hundred(100, 'p');
  for (const auto& r : records) {
    const auto with = [&](const std::string& id) {
      json entry = r.entry;
      entry[r.member] = id;
      return r.read(entry);
    };
    EXPECT_EQ(with(hundred), hundred) << r.what;
    EXPECT_EQ(with(hundred + "1"), std::nullopt) << r.what;
    EXPECT_EQ(with(std::string(120, 'p')), std::nullopt) << r.what;
    EXPECT_EQ(with(std::string("p") + '\x01' + "-1"), "p-1") << r.what;
    EXPECT_EQ(with(".."), std::nullopt) << r.what;
    EXPECT_EQ(with("p 1"), std::nullopt) << r.what;
  }
}

TEST(MoneyAnswers, AllowanceSummaryAndWorkEstimate) {
  std::string nulls = R"({"items":[)";
  for (int i = 0; i < 20; ++i) nulls += "null,";
  nulls += R"({"key":"k","label_fa":"l","unit":"u"}]})";
  EXPECT_TRUE(pelmora::read_allowance_summary(tree(nulls)).empty());
  const auto lines = pelmora::read_allowance_summary(
      tree(R"({"items":[{"key":"k","label_fa":"a\nb","unit":"u","left":-3,"renews_at":-100},{"key":"k","label_fa":"l","unit":5}]})"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(pjson::to_text(lines[0]), R"({"key":"k","label_fa":"a\nb","unit":"u","left":-3,"renews_at":-100.0})");

  EXPECT_FALSE(pelmora::read_work_estimate(tree(R"({"allowed":"yes"})")));
  EXPECT_EQ(pelmora::read_work_estimate(tree(R"({"allowed":false})")).value(), std::nullopt);
  auto est = pelmora::read_work_estimate(tree(
      R"({"allowed":true,"reasons":[{"code":"low\u0001"}],"display":{"needed":{"currency":"USD"},"after":{"currency":""}},)"
      R"("answers":{"permission":{"ok":true},"finance":{"balance_n":3,"subscription_ok":"x"},"cost":{"estimate_n":2,"free":true}}})"));
  ASSERT_TRUE(est && *est);
  EXPECT_EQ(pjson::to_text(**est),
            R"({"allowed":true,"reason":"low","permission":{"ok":true,"code":"","message":""},"finance":{"ok":false,"code":"","message":""},)"
            R"("subscription_ok":true,"balance_n":3,"needed_n":0,"estimate_n":2,"after_n":0,"free":true,)"
            R"("display":{"needed":{"currency":"USD","minor":null,"text":null,"rate_u":null,"rate_at":null,"stale":false},"balance":null,"after":null}})");
}

TEST(MoneyRules, IdentifierMoneyTextAndSubscriptionState) {
  const json words = {{"a", "read-only"}, {"b", "ok_1"}, {"c", std::string(17, 'a')}};
  EXPECT_EQ(pelmora::read_identifier(&words["a"], 16), "");
  EXPECT_EQ(pelmora::read_identifier(&words["b"], 16), "ok_1");
  EXPECT_EQ(pelmora::read_identifier(&words["c"], 16), "");

  for (const char* ok : {" 12.50 ", "12.", "0.5"}) EXPECT_TRUE(pelmora::is_money_text(ok, 12)) << ok;
  for (const char* bad : {".5", "1.2.3", "0.00", "1,5", "+5", "", "1234567890123"})
    EXPECT_FALSE(pelmora::is_money_text(bad, 12)) << bad;

  const double now = 1700000000;
  using S = pelmora::SubscriptionRow;
  struct Row {
    std::optional<S> sub;
    pelmora::SubscriptionState want;
  } rows[] = {
      {std::nullopt, {"none", std::nullopt}},
      {S{"active", "", now - 1, std::nullopt, false, false}, {"expired", 0}},
      {S{"grace", "", now - 1, now + 1.5 * 86400, false, false}, {"grace", 2}},
      {S{"grace", "", std::nullopt, std::nullopt, false, false}, {"grace", std::nullopt}},
      {S{"active", "", now + 10, std::nullopt, true, true}, {"trial", 1}},
      {S{"active", "", std::nullopt, std::nullopt, true, false}, {"cancelled", std::nullopt}},
      {S{"active", "", 1e300, std::nullopt, false, false}, {"active", INT64_MAX}},
  };
  for (const auto& r : rows) EXPECT_EQ(pelmora::subscription_state(r.sub, now), r.want) << r.want.state;
}

}  // namespace
