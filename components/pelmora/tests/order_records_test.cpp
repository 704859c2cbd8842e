// Orders: the cart check and quote body, orders and their pages, receipts, audit entries and the
// filter of an audit page.

#include <gtest/gtest.h>

#include <optional>

#include "json/engine.hpp"
#include "answer_fixture.hpp"
#include "pelmora/activity_calls.hpp"
#include "pelmora/order_records.hpp"

namespace {

using nlohmann::json;
using answer_fixture::as_text;
using answer_fixture::tree;
using pelmora::CartLine;

TEST(Cart, LineChecksAndQuoteBody) {
  const CartLine plan{"plan", "b1", "p1", 0, ""};
  const CartLine addon{"addon", "b1", "a1", 1000, ""};
  const auto credit = [](std::string amount) { return CartLine{"ai_credit", "b1", "", 0, std::move(amount)}; };
  struct Row {
    std::vector<CartLine> cart;
    bool ok;
  } rows[] = {
      {{}, false},
      {std::vector<CartLine>(21, credit("5")), false},
      {std::vector<CartLine>(20, credit("5")), true},
      {{plan, plan}, false},                                  // one plan per brand
      {{plan, CartLine{"plan", "b2", "p1", 0, ""}}, true},
      {{CartLine{"addon", "b1", "a1", 0, ""}}, false},
      {{CartLine{"addon", "b1", "a1", 1001, ""}}, false},
      {{addon}, true},
      {{credit("10.5")}, true},
      {{credit("10.50")}, true},
      {{credit(" 7 ")}, true},
      {{credit("10.555")}, false},
      {{credit("0")}, false},
      {{credit("0.00")}, false},
      {{credit("7,5")}, false},
      {{credit("1234567890.12")}, false},                     // 13 bytes
      {{CartLine{"wallet_topup", "", "", 0, "5"}}, true},
      {{CartLine{"Plan", "b1", "p1", 0, ""}}, false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(pelmora::check_cart_lines(rows[i].cart), rows[i].ok) << i;

  EXPECT_EQ(pelmora::cart_quote_body({addon, plan, credit(" 7 "), CartLine{"wallet_topup", "x", "y", 3, "5"}}, "idem-1"),
            R"({"idem":"idem-1","lines":[{"kind":"addon","business_id":"b1","product_id":"a1","quantity":1000},)"
            R"({"kind":"plan","business_id":"b1","product_id":"p1"},{"kind":"ai_credit","business_id":"b1","amount_usd":"7"},)"
            R"({"kind":"wallet_topup","amount_usd":"5"}]})");
}

TEST(Checkout, AddressRule) {
  // The host ends at the first "/" or "?"; 2048 bytes is the longest address.
  const std::string longest = "https://p/" + std::string(2038, 'a');
  for (const std::string& ok : {std::string("https://pay.example/x?y=1"), std::string("https://pay.example:8443"),
                               std::string("https://a"), std::string("https://pay.example?back=app"), longest})
    EXPECT_EQ(pelmora::is_checkout_url(ok), ok) << ok;
  for (const std::string& bad :
       {std::string("https://pay.example/x#f"), std::string("https://pay.example/a b"), std::string("https://user@pay.example/"),
        std::string("https:///x"), std::string("https://?x"), std::string("HTTPS://pay.example/"),
        std::string("http://pay.example/"), std::string("https://pay.example/\u0085"), std::string("https://pay.example/\x7f"),
        std::string("https://pay.example/\u0090"), std::string("https://pay.example/\u3000"),
        std::string("https://pay_example/"), longest + "a", std::string("")})
    EXPECT_FALSE(pelmora::is_checkout_url(bad)) << bad;
}

// An order line's promotion stands only with every one of its conditions; "fulfilled" is a number above 0.
TEST(OrderAnswer, LinePromotionAndFulfilled) {
  const json good = {{"promotion_id", "p"}, {"promotion_title", "Eid"}, {"percent_bp", 1000}, {"list_n", 10}, {"discount_n", 1}};
  const auto with = [&](const char* key, json value) {
    json d = good;
    d[key] = std::move(value);
    return d;
  };
  struct Row {
    json detail;
    bool present;
  } rows[] = {
      {good, true},
      {with("promotion_id", ""), false},
      {with("promotion_id", 7), false},
      {with("promotion_title", ""), false},
      {with("promotion_title", "\u0007"), false},  // empty once cleaned
      {with("percent_bp", 0), false},
      {with("list_n", 0), false},
      {with("discount_n", 0), false},
      {with("discount_n", 10), false},  // not below the list price
      {with("discount_n", 9), true},
      {json::array(), false},
  };
  for (const Row& r : rows) {
    const auto order = pelmora::read_order(json{{"id", "o1"}, {"status", "paid"}, {"lines", {{{"detail", r.detail}}}}});
    ASSERT_TRUE(order);
    ASSERT_EQ(order->lines.size(), 1u);
    EXPECT_EQ(order->lines[0].promotion.has_value(), r.present) << r.detail.dump();
  }

  struct Fulfilled {
    const char* value;
    bool fulfilled;
  } marks[] = {{"1", true}, {"0.5", true}, {"1e-300", true}, {"0", false}, {"-0.5", false}, {"-1", false},
               {"true", false}, {"\"1\"", false}, {"null", false}};
  for (const Fulfilled& m : marks) {
    const auto order = pelmora::read_order(tree(std::string(R"({"id":"o1","status":"paid","lines":[{"fulfilled":)") + m.value + "}]}"));
    ASSERT_TRUE(order) << m.value;
    EXPECT_EQ(order->lines.at(0).fulfilled, m.fulfilled) << m.value;
  }
}

TEST(OrderAnswer, ReadAndWritten) {
  struct Row {
    const char* answer;
    bool reads;
  } rows[] = {
      {R"({"id":"o1","status":"awaiting_payment"})", true},
      {R"({"id":"o1","status":"awaiting-payment"})", false},
      {R"({"id":"o1","status":"aaaaaaaaaaaaaaaaaaaaaaaaa"})", false},  // 25 characters
      {R"({"id":"o1"})", false},
      {R"({"id":"o 1","status":"paid"})", false},
      {"[]", false},
  };
  for (const auto& r : rows) EXPECT_EQ(pelmora::read_order(tree(r.answer)).has_value(), r.reads) << r.answer;

  const auto order = pelmora::read_order(tree(
      R"({"id":"o1","status":"paid","created":-5,"checkout_url":"https://pay.example/#x","paid":1700000000,)"
      R"("lines":[7,{"kind":"plan","quantity":0,"fulfilled":0.5,"detail":{"promotion_id":"p","promotion_title":"Eid","percent_bp":1000,"list_n":10,"discount_n":1}},)"
      R"({"detail":{"promotion_id":"","promotion_title":"x","percent_bp":1,"list_n":10,"discount_n":1}},)"
      R"({"detail":{"promotion_id":"p","promotion_title":"x","percent_bp":1,"list_n":10,"discount_n":10}}],)"
      R"("preview":{"wallet_n":3,"currency":"IRR"},"timeline":[{"step":"created","at":1},{"step":""},{"step":"paid","at":-1}]})"));
  ASSERT_TRUE(order);
  EXPECT_EQ(pjson::to_text(*order),
            R"({"id":"o1","source":"","source_fa":"","status":"paid","status_fa":"","reason_fa":"","currency":"","spend_n":0,"vat_n":0,)"
            R"("topup_n":0,"payable_n":0,"total_n":0,"wallet_n":0,"gateway_n":0,"gateway_minor":0,"quote_expires":null,"pay_expires":null,)"
            R"("checkout_url":"","created":0.0,"paid":1700000000.0,"fulfilled":null,"lines":[)"
            R"({"kind":"plan","title":"","business_id":"","quantity":1,"amount_n":0,"vat_n":0,"fulfilled":true,)"
            R"("offer":{"title":"Eid","percent_bp":1000,"list_n":10,"discount_n":1,"renews_at_list_price":false}},)"
            R"({"kind":"","title":"","business_id":"","quantity":1,"amount_n":0,"vat_n":0,"fulfilled":false,"offer":null},)"
            R"({"kind":"","title":"","business_id":"","quantity":1,"amount_n":0,"vat_n":0,"fulfilled":false,"offer":null}],)"
            R"("preview":{"wallet_n":3,"gateway_n":0,"gateway_minor":0,"currency":"IRR"},)"
            R"("timeline":[{"at":1.0,"step":"created"},{"at":0.0,"step":"paid"}]})");

  json items = json::array();
  for (int i = 0; i < 150; ++i) items.push_back(json{{"id", i == 5 ? "bad id" : "o" + std::to_string(i)}, {"status", "paid"}});
  EXPECT_EQ(pelmora::read_order_page(json{{"items", items}})->items.size(), 99u);
}

TEST(OrderAnswer, LineMembers) {
  struct Row {
    json line;
    std::int64_t quantity;
    const char* kind;
  } rows[] = {
      {{{"quantity", 3}, {"kind", "plan_2"}}, 3, "plan_2"},
      {{{"quantity", 0}, {"kind", "add-on"}}, 1, ""},
      {{{"quantity", -2}, {"kind", "add on"}}, 1, ""},
      {{{"quantity", 2.5}, {"kind", std::string(16, 'k')}}, 1, "kkkkkkkkkkkkkkkk"},
      {{{"kind", std::string(17, 'k')}}, 1, ""},
  };
  for (const auto& r : rows) {
    const auto order = pelmora::read_order(json{{"id", "o1"}, {"status", "paid"}, {"lines", {r.line}}});
    ASSERT_TRUE(order) << r.line;
    ASSERT_EQ(order->lines.size(), 1u) << r.line;
    EXPECT_EQ(order->lines[0].quantity, r.quantity) << r.line;
    EXPECT_EQ(order->lines[0].kind, r.kind) << r.line;
  }
  // At most 20 lines, in the answer's order.
  json lines = json::array();
  for (int i = 0; i < 25; ++i) lines.push_back(json{{"title", "l" + std::to_string(i)}});
  const auto order = pelmora::read_order(json{{"id", "o1"}, {"status", "paid"}, {"lines", lines}});
  ASSERT_TRUE(order);
  ASSERT_EQ(order->lines.size(), 20u);
  EXPECT_EQ(order->lines.back().title, "l19");
}

TEST(Receipts, PageAndKindFallback) {
  EXPECT_EQ(pjson::from_answer<pelmora::WorkReceipt>(tree(R"({"id":"r","kind":"chat"})"))->kind_fa, "chat");
  json items = json::array({1, "x"});
  for (int i = 0; i < 60; ++i) items.push_back(json{{"id", "r" + std::to_string(i)}});
  EXPECT_EQ(pelmora::read_work_receipt_page(json{{"items", items}})->items.size(), 50u);
  for (const auto& [next, has] : {std::pair{"0", false}, std::pair{"-1", false}, std::pair{"1e-300", true}})
    EXPECT_EQ(pelmora::read_work_receipt_page(tree(std::string(R"({"next":)") + next + "}"))->next.has_value(), has) << next;
  EXPECT_FALSE(pelmora::read_work_receipt_page(json::array()));

  json addons = json::array({"x"});
  for (int i = 0; i < 100; ++i) addons.push_back(json{{"id", ".."}});
  addons.push_back(json{{"id", "late"}});
  EXPECT_TRUE(pelmora::read_addon_page(json{{"items", addons}}).empty());
  EXPECT_TRUE(pelmora::read_addon_page(json::array()).empty());
}

TEST(Audit, EntriesAndPage) {
  struct Row {
    const char* entry;
    bool reads;
  } rows[] = {
      {R"({"seq":-5,"at":1.5})", true},  {R"({"seq":18446744073709551615,"at":1})", false},
      {R"({"seq":5.0,"at":1})", false},  {R"({"seq":1,"at":"2024-01-01"})", false},
      {R"({"at":1})", false},
  };
  for (const auto& r : rows) EXPECT_EQ(pelmora::read_audit_entry(tree(r.entry)).has_value(), r.reads) << r.entry;
  auto e = pelmora::read_audit_entry(json{{"seq", 1}, {"at", 2}, {"detail", std::string(5000, 'd')}, {"result", std::string(20, 'r')}, {"username", 7}});
  EXPECT_EQ(e->detail.size(), 1200u);
  EXPECT_EQ(e->result.size(), 12u);
  EXPECT_EQ(pjson::to_text(*pelmora::read_audit_page(tree(R"({"items":[{"seq":1,"at":2}],"next":9})"))),
            R"({"items":[{"seq":1,"at":2.0,"business_id":"","actor_id":"","username":"","actor_kind":"","via":"","action":"",)"
            R"("target_type":"","target_id":"","result":"","classification":"","ip":"","detail":""}],"next":9})");
  EXPECT_FALSE(pelmora::read_audit_page(tree(R"({"items":[{"seq":1,"at":2},{"seq":1.5,"at":2}]})")));

  EXPECT_FALSE(pelmora::is_charge_ticket_text("  ab  "));
  EXPECT_TRUE(pelmora::is_charge_ticket_text(" abc "));
  EXPECT_FALSE(pelmora::is_charge_ticket_text(std::string(2001, 'a')));
}

// The page size is optional: absent and null read as none, in both forms; a number past u32 does not read.
TEST(Audit, QueryLimitIsOptional) {
  const struct {
    const char* query;
    std::optional<std::uint32_t> limit;
  } rows[] = {
      {"{}", std::nullopt},
      {R"({"limit":null})", std::nullopt},
      {R"({"limit":50})", 50u},
      {"[]", std::nullopt},
      {R"(["","","","","",null,null,null,null])", std::nullopt},
      {R"(["","","","","",null,null,null,7])", 7u},
  };
  for (const auto& r : rows) {
    auto read = pjson::from_value<pelmora::AuditQuery>(tree(r.query));
    ASSERT_TRUE(read) << r.query << ": " << read.error().message();
    EXPECT_EQ(read->limit, r.limit) << r.query;
  }
  auto over = pjson::from_value<pelmora::AuditQuery>(tree(R"({"limit":4294967296})"));
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().message().find("u32"), std::string::npos) << over.error().message();
}

}  // namespace
