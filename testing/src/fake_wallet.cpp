/*
 * Plays the wallet, order, plan and usage endpoints of a cloud API for tests, with a bank page on
 * its own listener. The constructor seeds the state and registers handlers on the given FakeCloud;
 * handlers and setters then work on the same in-memory data under mutex_. Amounts ending in _n are
 * billionths of a dollar. An order is quoted, then paid: it is fulfilled at once if the wallet
 * covers it, or waits until the bank page's form reaches pay_at_bank(). Many of the reporting
 * reads are fixed samples that set_answer() can replace.
 */
#include "testing/fake_wallet.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "testing/loopback_server.hpp"

namespace testing_support {
namespace {

using nlohmann::json;

// Returns void, which lets handlers leave early with "return answer(...)".
void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// A malformed body gives a discarded value instead of an exception here. value() works only on
// objects, so handlers that call it need the request to carry a JSON object.
json body_of(const httplib::Request& req) { return json::parse(req.body, nullptr, false); }

// Whole seconds, so expiry checks are no finer than one second.
double now() { return static_cast<double>(std::time(nullptr)); }

// Billionths of a dollar in rials at the fake's rate of 620,000 rials a dollar.
std::int64_t rials_of(std::int64_t n) { return n / 100'000 * 62; }

// A decimal amount of US dollars in billionths.
std::int64_t dollars_n(const std::string& text) {
  // Expects plain digits with at most one dot. For "2.5" the whole part is 2, the first decimal
  // gets scale 100,000,000, and the result is 2,500,000,000. Without a dot, the first loop reads
  // the entire text.
  const std::size_t dot = text.find('.');
  std::int64_t whole = 0, frac = 0, scale = 1'000'000'000;
  for (std::size_t i = 0; i < text.size() && i != dot; ++i) whole = whole * 10 + (text[i] - '0');
  if (dot != std::string::npos)
    for (std::size_t i = dot + 1; i < text.size() && scale > 1; ++i) {
      // Scale reaches 1 after nine decimals, which ends the loop: further digits are dropped, not
      // rounded.
      scale /= 10;
      frac += (text[i] - '0') * scale;
    }
  return whole * 1'000'000'000 + frac;
}

// Built once at program start, so the rate's time is that of the start, not of the request.
// quote() and the subscription route look up prices here by id, which keeps them equal to what the
// plans route shows. The basic plan's display amount is its price in rials: 10 dollars at 620,000
// each.
const json kPlans = {
    {"currency", "IRR"},
    {"rate", {{"rate_u", 620'000'000'000}, {"at", now()}, {"stale", false}}},
    {"vat", {{"rate_bp", 1000}}},
    {"storage_rule", "فضای ذخیره تا ۳۰ روز پس از پایان پلن نگه داشته می‌شود."},
    {"items",
     {{{"id", "plan-basic"}, {"kind", "plan"}, {"code", "basic"}, {"title", "پایه"}, {"price_n", 10'000'000'000},
       {"ai_allowance_n", 2'000'000'000}, {"members", 3}, {"features", {"۳ عضو", "۲ دلار اعتبار"}},
       {"display", {{"currency", "IRR"}, {"minor", 6200000}, {"text", "6200000"}}}},
      {{"id", "plan-pro"}, {"kind", "plan"}, {"code", "pro"}, {"title", "حرفه‌ای"}, {"price_n", 30'000'000'000},
       {"ai_allowance_n", 8'000'000'000}, {"members", 10}, {"features", {"۱۰ عضو"}}}}},
    {"addons", json::array()}};

}  // namespace

// The bank's page on its own https listener.
class FakeBank {
 public:
  // Both handlers keep a reference to the wallet, which therefore has to outlive the listener; the
  // wallet owns this object through bank_. They take no lock themselves, because order() and
  // pay_at_bank() each do. The server starts only after both routes are in place.
  FakeBank(FakeWallet& wallet, const std::string& cert, const std::string& key)
      : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()), "https") {
    server_.http().Get(R"(/pay/([^/]+))", [&wallet](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.matches[1];
      // A copy taken under the wallet's lock; null stands for an unknown id.
      const json order = wallet.order(id);
      if (order.is_null()) {
        res.status = 404;
        return res.set_content("<html><body>سفارش پیدا نشد</body></html>", "text/html; charset=utf-8");
      }
      res.set_content("<html><head><meta charset=\"utf-8\"><title>درگاه آزمایشی</title></head><body>"
                      "<h1>درگاه پرداخت آزمایشی</h1><p>سفارش " + id + "</p>"
                      "<form method=\"post\" action=\"/pay/" + id + "\"><button id=\"pay\">پرداخت</button></form>"
                      "</body></html>",
                      "text/html; charset=utf-8");
    });
    server_.http().Post(R"(/pay/([^/]+))", [&wallet](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.matches[1];
      // Succeeds once per order. Submitting the form again finds the order already fulfilled and
      // gets 409 with the "not paid" text, as does an unknown or cancelled order.
      const bool paid = wallet.pay_at_bank(id);
      res.status = paid ? 200 : 409;
      // The way back to the app is offered after a failed payment too, so the client has to read
      // the order to learn the outcome.
      const std::string back = "pelmora://orders/" + id;
      res.set_content("<html><head><meta charset=\"utf-8\"></head><body><h1 id=\"result\">" +
                          std::string(paid ? "پرداخت شد" : "پرداخت نشد") + "</h1><a id=\"back\" href=\"" + back +
                          "\">بازگشت به پلمورا</a></body></html>",
                      "text/html; charset=utf-8");
    });
    server_.start();
  }
  std::string origin() const { return server_.origin(); }

 private:
  LoopbackServer server_;
};

// The handlers capture this, so the wallet must stay alive for as long as the cloud can call them.
// The data is filled in before install(), so that no handler can see it half set up. The explicit
// json::array keeps the brands a list even though there is one.
FakeWallet::FakeWallet(FakeCloud& cloud) : cloud_(cloud) {
  brands_ = json::array({{{"tenant_id", "t1"}, {"tenant_name", "کافه"}, {"business_id", "b1"}, {"name", "کافه نارنج"},
                          {"active", true}, {"plan", {{"title", "پایه"}}}, {"ai_total_n", 1'500'000'000},
                          {"plan_ai_n", 2'000'000'000}, {"plan_ends", now() + 20 * 86400}}});
  prefs_ = {{"language", "fa"}, {"currency", "IRR"}, {"chosen", true}};
  choices_ = {{"mine", json::object()}, {"brand", json::object()}};
  install();
}

// Defined here because destroying bank_ needs the complete FakeBank, which exists only in this
// source file.
FakeWallet::~FakeWallet() = default;

void FakeWallet::set_balance(std::int64_t balance_n) {
  std::lock_guard lock(mutex_);
  balance_n_ = balance_n;
}

std::int64_t FakeWallet::balance() const {
  std::lock_guard lock(mutex_);
  return balance_n_;
}

// Replaces the whole list. A brand shows up in the renewals route only if it carries an active
// "subscription" object, which the seeded brand lacks.
void FakeWallet::set_brands(json brands) {
  std::lock_guard lock(mutex_);
  brands_ = std::move(brands);
}

// The verdict stays in force for later checks until another replaces it; the checks are still
// counted.
void FakeWallet::set_work_verdict(json verdict) {
  std::lock_guard lock(mutex_);
  verdict_ = std::move(verdict);
}

int FakeWallet::work_checks() const {
  std::lock_guard lock(mutex_);
  return work_checks_;
}

// Applies to quotes made from now on; existing orders keep their expiry. With zero, a quote has
// already expired when it is paid, since the pay route compares with <=.
void FakeWallet::set_quote_ttl(std::chrono::seconds ttl) {
  std::lock_guard lock(mutex_);
  quote_ttl_ = ttl;
}

json FakeWallet::order(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = orders_.find(id);
  return it == orders_.end() ? json() : it->second;
}

// Completes an order that settle() left waiting. Only "awaiting_payment" is accepted, which rules
// out charging twice. Example: a 10-dollar plan quoted with 5 dollars in the wallet has wallet_n
// and gateway_n of 5 dollars each; the balance stays at 5 until this call takes it to 0.
bool FakeWallet::pay_at_bank(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = orders_.find(id);
  if (it == orders_.end() || it->second["status"] != "awaiting_payment") return false;
  json& o = it->second;
  balance_n_ -= o["wallet_n"].get<std::int64_t>();
  // A wallet top-up line adds what it bought.
  for (const json& line : o["lines"])
    if (line["kind"] == "wallet_topup") balance_n_ += line["amount_n"].get<std::int64_t>();
  o["status"] = "fulfilled";
  o["status_fa"] = "انجام شد";
  o["paid"] = now();
  o["fulfilled"] = now();
  // The order no longer offers a bank page once it is paid.
  o["checkout_url"] = "";
  o["timeline"].push_back({{"at", now()}, {"step", "paid"}});
  o["timeline"].push_back({{"at", now()}, {"step", "fulfilled"}});
  return true;
}

// Call this before paying an order that needs the bank, because settle() writes the bank's origin
// into the checkout link at that moment.
void FakeWallet::start_bank(const std::string& cert_file, const std::string& key_file) {
  bank_ = std::make_unique<FakeBank>(*this, cert_file, key_file);
}

// Takes no lock because settle() calls it with mutex_ already held. Before start_bank() it gives a
// name under the reserved .invalid domain, which never resolves.
std::string FakeWallet::bank_origin() const { return bank_ ? bank_->origin() : "https://bank.invalid"; }

// The path is the short key the read handlers look up, such as "costs" or "usage/status", not the
// request URL.
void FakeWallet::set_answer(const std::string& path, json value) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(value);
}

// The kind is the file extension in the request, "csv" or "xlsx".
void FakeWallet::set_costs_file(const std::string& kind, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[kind] = std::move(bytes);
}

// Prices the lines and splits the total between wallet and bank. The caller holds mutex_, since
// this reads the balance and uses up an id. It neither stores the order nor touches the balance:
// the quote route does the first, settle() or pay_at_bank() the second.
json FakeWallet::quote(const json& body) {
  json lines = json::array();
  std::int64_t spend = 0, topup = 0;
  for (const json& line : body.value("lines", json::array())) {
    const std::string kind = line.value("kind", "");
    std::int64_t amount = 0;
    std::string title;
    if (kind == "plan") {
      // A product id that matches no plan leaves the amount at 0; the line is still quoted.
      for (const json& p : kPlans["items"])
        if (p["id"] == line.value("product_id", "")) amount = p["price_n"], title = p["title"];
    } else if (kind == "wallet_topup" || kind == "ai_credit") {
      // The amount has to arrive as decimal text; a JSON number would make value() throw.
      amount = dollars_n(line.value("amount_usd", "0"));
      title = kind == "wallet_topup" ? "شارژ کیف پول" : "اعتبار هوش مصنوعی";
    } else {
      // Other kinds cost a flat dollar per unit, so a quantity of 3 gives 3,000,000,000.
      amount = 1'000'000'000 * line.value("quantity", 1);
      title = "افزودنی";
    }
    (kind == "wallet_topup" ? topup : spend) += amount;
    lines.push_back({{"kind", kind}, {"title", title}, {"business_id", line.value("business_id", "")},
                     {"quantity", line.value("quantity", 1)}, {"amount_n", amount}, {"vat_n", 0}});
  }
  const std::int64_t payable = spend + topup;
  // The wallet pays for purchases only, never for its own top-up, hence the cap at spend. The
  // inner max keeps a negative balance from raising the bank's share. Example: a 10-dollar plan
  // plus a 5-dollar top-up with 4 dollars in the wallet gives payable 15, wallet 4 and gateway 11
  // dollars.
  const std::int64_t from_wallet = std::min<std::int64_t>(spend, std::max<std::int64_t>(balance_n_, 0));
  // The counter is shared with top-ups, history entries, brands and tickets, so order numbers can
  // have gaps.
  const std::string id = "o-" + std::to_string(next_id_++);
  return {{"id", id},
          {"status", "quoted"},
          {"status_fa", "پیش‌فاکتور"},
          {"source", "studio"},
          {"currency", "IRR"},
          {"created", now()},
          {"spend_n", spend},
          {"topup_n", topup},
          {"vat_n", 0},
          {"payable_n", payable},
          {"total_n", payable},
          {"wallet_n", from_wallet},
          {"gateway_n", payable - from_wallet},
          {"gateway_minor", rials_of(payable - from_wallet)},
          {"quote_expires", now() + static_cast<double>(quote_ttl_.count())},
          {"lines", lines},
          {"timeline", json::array({{{"at", now()}, {"step", "quoted"}}})},
          {"preview", {{"wallet_n", from_wallet}, {"gateway_n", payable - from_wallet}, {"currency", "IRR"}}}};
}

// Pays what the wallet covers; the rest waits at the bank.
json FakeWallet::settle(json& o) {
  // Top-ups always go through the bank, so a zero share here means there is no top-up to credit
  // and the wallet's part is the full price.
  if (o["gateway_n"].get<std::int64_t>() == 0) {
    balance_n_ -= o["wallet_n"].get<std::int64_t>();
    o["status"] = "fulfilled";
    o["status_fa"] = "انجام شد";
    o["paid"] = now();
    o["fulfilled"] = now();
    o["timeline"].push_back({{"at", now()}, {"step", "fulfilled"}});
  } else {
    // Nothing is taken from the wallet yet; pay_at_bank() deducts its share when the rest is paid.
    // Cancelling in between therefore needs no refund.
    o["status"] = "awaiting_payment";
    o["status_fa"] = "در انتظار پرداخت";
    // The deadline is information for the client; pay_at_bank() decides by status alone.
    o["pay_expires"] = now() + 900;
    o["checkout_url"] = bank_origin() + "/pay/" + o["id"].get<std::string>();
    o["timeline"].push_back({{"at", now()}, {"step", "pay_started"}});
  }
  // The reference points at the stored order, so the changes persist; the caller gets a copy to
  // send.
  return o;
}

void FakeWallet::install() {
  // Holds two capture groups: in routes built on it m[1] is the tenant, m[2] the brand, and any
  // group added after it starts at m[3].
  const std::string brand = "/api/t/([^/]+)/brands/([^/]+)";
  auto& c = cloud_;

  c.route("GET", "/api/me/wallet", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    json topups = json::array();
    for (const auto& [id, t] : topups_) topups.push_back(t);
    // rials_of() divides before it multiplies, so a remainder below 100,000 billionths is dropped.
    // A balance of 10,000,000,000 becomes 100,000 * 62 = 6,200,000 rials.
    answer(res, 200,
           {{"balance_n", balance_n_},
            {"display", {{"currency", "IRR"}, {"minor", rials_of(balance_n_)}, {"text", std::to_string(rials_of(balance_n_))}}},
            {"brands", brands_},
            {"history", history_},
            {"topups", topups}});
  });
  // The plans that renew within the days asked, each from the wallet of whoever bought it.
  c.route("GET", "/api/me/renewals", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    // Text that is not a number reads as 0 days, which leaves an empty window and so no items.
    const double days = req.has_param("days") ? std::atof(req.get_param_value("days").c_str()) : 7;
    std::lock_guard lock(mutex_);
    json items = json::array();
    std::int64_t needed = 0;
    for (const json& b : brands_) {
      const json sub = b.value("subscription", json());
      if (!sub.is_object() || sub.value("status", "") != "active" || sub.value("cancel_at_end", false)) continue;
      const double at = sub.value("period_end", 0.0);
      // Keeps renewals later than now and up to the last moment of the window. With 7 days, a
      // period ending in 5 days is listed and one ending in 20 is not.
      if (at <= now() || at > now() + days * 86400) continue;
      // A flat 10 dollars plus 1 dollar of VAT, whatever the brand's plan. Two renewals need 22
      // dollars; with 15 in the wallet the shortfall is 7, and with enough money it is 0 rather
      // than negative.
      const std::int64_t amount = 10'000'000'000, vat = 1'000'000'000;
      items.push_back({{"kind", "plan"}, {"business_id", b.value("business_id", "")}, {"brand_name", b.value("name", "")},
                       {"title", b.value("plan", json::object()).value("title", "")}, {"quantity", 1}, {"renews_at", at},
                       {"auto_renew", true}, {"amount_n", amount}, {"vat_n", vat}, {"total_n", amount + vat},
                       {"with_subscription", true}});
      needed += amount + vat;
    }
    answer(res, 200,
           {{"items", items}, {"days", static_cast<std::int64_t>(days)}, {"wallet_n", balance_n_}, {"needed_n", needed},
            {"shortfall_n", std::max<std::int64_t>(0, needed - balance_n_)}});
  });
  c.route("POST", "/api/me/topups", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string id = "tp-" + std::to_string(next_id_++);
    // The request is only recorded: the amounts stay 0, the status is pending and the balance does
    // not move.
    json t = {{"id", id}, {"currency", b.value("currency", "")}, {"amount_minor", 0}, {"usd_n", 0},
              {"method", b.value("method", "")}, {"reference", b.value("reference", "")}, {"status", "pending"},
              {"decision_note", ""}, {"created", now()}};
    topups_[id] = t;
    answer(res, 201, {{"id", id}, {"currency", t["currency"]}, {"amount_minor", 0}, {"usd_n", 0}, {"status", "pending"}});
  });
  c.route("POST", "/api/me/topups/([^/]+)/cancel",
          [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
            std::lock_guard lock(mutex_);
            const auto it = topups_.find(m[1]);
            if (it == topups_.end()) return answer(res, 404, {{"code", "not_found"}});
            // Only a pending top-up can be cancelled, so a second cancel gets 409.
            if (it->second["status"] != "pending") return answer(res, 409, {{"code", "topup_decided"}});
            it->second["status"] = "cancelled";
            answer(res, 200, json::object());
          });
  c.route("POST", brand + "/fund", [this](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    // The prefix keeps these keys apart from the "plan:" keys in the same map. A repeated key
    // returns the first answer, with the balance as it was then, and charges nothing. Refusals are
    // not stored, so the same key can succeed after the balance is raised.
    const std::string key = "fund:" + b.value("idem", "");
    if (const auto it = idem_answers_.find(key); it != idem_answers_.end()) return answer(res, 200, it->second);
    const std::int64_t amount = dollars_n(b.value("amount_usd", "0"));
    // An amount equal to the balance passes and leaves 0.
    if (amount > balance_n_) return answer(res, 402, {{"code", "wallet_insufficient"}});
    balance_n_ -= amount;
    history_.push_back({{"id", "h-" + std::to_string(next_id_++)}, {"amount_n", -amount}, {"kind", "fund"},
                        {"kind_fa", "اعتبار برند"}, {"business_id", m[2]}, {"note", ""}, {"created", now()}});
    idem_answers_[key] = {{"wallet_n", balance_n_}};
    answer(res, 200, idem_answers_[key]);
  });
  c.route("POST", "/api/t/([^/]+)/businesses", [this](const httplib::Request& req, httplib::Response& res,
                                                       const std::smatch& m) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string id = "b-new-" + std::to_string(next_id_++);
    // The new brand starts inactive and appears in the wallet's brand list from the next read.
    brands_.push_back({{"tenant_id", m[1]}, {"business_id", id}, {"name", b.value("name", "")}, {"active", false}});
    answer(res, 201, {{"id", id}, {"name", b.value("name", "")}});
  });
  c.route("GET", "/api/store/plans", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    answer(res, 200, kPlans);
  });
  c.route("GET", brand + "/account", [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
    std::lock_guard lock(mutex_);
    // The lookup creates a null entry for a brand not seen before, which is then filled with
    // defaults and kept. An entry that the subscription routes have already written is not null
    // and is returned as it stands.
    json& a = accounts_[m[2]];
    if (a.is_null())
      a = {{"business_id", m[2]}, {"active", true}, {"plan", {{"code", "basic"}, {"title", "پایه"}}},
           {"ai", {{"total_n", 1'500'000'000}, {"plan_n", 1'000'000'000}, {"bought_n", 500'000'000}}},
           {"subscription",
            {{"status", "active"}, {"product_code", "basic"}, {"period_end", now() + 20 * 86400}, {"cancel_at_end", false}}},
           {"can_buy", true}, {"payer_is_me", true}, {"rule_on", false}};
    answer(res, 200, a);
  });
  c.route("POST", brand + "/subscription", [this](const httplib::Request& req, httplib::Response& res,
                                                  const std::smatch& m) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string key = "plan:" + b.value("idem", "");
    // A retry with the same key gets the first answer and is not charged again.
    if (const auto it = idem_answers_.find(key); it != idem_answers_.end()) return answer(res, 200, it->second);
    // -1 marks "no such plan", so that a price of 0 would still count as found.
    std::int64_t price = -1;
    std::string title, code;
    for (const json& p : kPlans["items"])
      if (p["id"] == b.value("product_id", "")) price = p["price_n"], title = p["title"], code = p["code"];
    if (price < 0) return answer(res, 404, {{"code", "not_found"}});
    if (price > balance_n_) return answer(res, 402, {{"code", "wallet_insufficient"}});
    balance_n_ -= price;
    accounts_[m[2]]["plan"] = {{"code", code}, {"title", title}};
    // Replaces the whole subscription, which also clears an earlier cancel_at_end mark; the new
    // period runs 30 days from now.
    accounts_[m[2]]["subscription"] = {{"status", "active"}, {"product_code", code}, {"period_end", now() + 30 * 86400}};
    idem_answers_[key] = {{"title", title}, {"charged_n", price}, {"wallet_n", balance_n_}, {"takes_effect", now()}};
    answer(res, 200, idem_answers_[key]);
  });
  c.route("POST", brand + "/subscription/cancel",
          [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
            std::lock_guard lock(mutex_);
            // Only marks the subscription: its status and period end stay as they are. The
            // renewals route reads brands_ instead of accounts_, so a test that wants the mark
            // there passes it through set_brands().
            accounts_[m[2]]["subscription"]["cancel_at_end"] = true;
            answer(res, 200, json::object());
          });
  c.route("GET", "/api/me/prefs", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    answer(res, 200, prefs_);
  });
  c.route("PUT", "/api/me/prefs", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    // A field sent empty keeps the stored value, so one preference can change without the other.
    if (!b.value("language", "").empty()) prefs_["language"] = b["language"];
    if (!b.value("currency", "").empty()) prefs_["currency"] = b["currency"];
    prefs_["chosen"] = true;
    answer(res, 200, prefs_);
  });
  c.route("GET", "/api/fx/current", [](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    // The currency is echoed back; the rate is the same for whichever one is asked.
    answer(res, 200, {{"currency", req.get_param_value("currency")}, {"rate_u", 620'000'000'000}, {"at", now()},
                      {"stale", false}, {"mode", "auto"}, {"note_fa", ""}});
  });
  c.route("PUT", "/api/t/([^/]+)/ai/preferences",
          [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
            const json b = body_of(req);
            std::lock_guard lock(mutex_);
            // A scope other than "brand" is filed under "mine". The tenant in the path plays no
            // part, so the choices are common to all tenants. The body must contain model_id,
            // because reading a const object with [] cannot add a missing key.
            choices_[b.value("scope", "mine") == "brand" ? "brand" : "mine"][b.value("role", "text")] = b["model_id"];
            answer(res, 200, json::object());
          });
  c.route("GET", "/api/t/([^/]+)/ai/models", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    // A preset answer replaces the entire reply, including the stored preferences.
    if (const auto it = answers_.find("ai/models"); it != answers_.end()) return answer(res, 200, it->second);
    answer(res, 200,
           {{"items",
             {{{"id", "m-text"}, {"title", "Writer"}, {"title_fa", "نویسنده"}, {"kind", "chat"}, {"maker", "Pelmora"},
               {"abilities", {"vision"}}, {"roles", {"text", "assistant"}}, {"prices", {{"input", 1.5}, {"output", 6}}}},
              {{"id", "m-image"}, {"title", "Painter"}, {"title_fa", "نقاش"}, {"kind", "image"}, {"maker", "Pelmora"},
               {"abilities", {"image"}}, {"roles", {"image"}}, {"prices", {{"per_image", 0.04}}}}}},
            {"currency", {{"code", "IRR"}, {"decimals", 0}}},
            {"rate", {{"rate_u", 620'000'000'000}, {"at", now()}, {"stale", false}}},
            {"preferences", choices_}});
  });
  c.route("POST", "/api/t/([^/]+)/work/check", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    // Counted before the verdict is chosen, so refused checks count too.
    ++work_checks_;
    if (verdict_) return answer(res, 200, *verdict_);
    // The default allows the work whatever the balance: with 50,000,000 in the wallet after_n is
    // 30,000,000, and with less than the estimate it turns negative. A test that needs a refusal
    // sets a verdict.
    answer(res, 200,
           {{"allowed", true}, {"reasons", json::array()},
            {"answers",
             {{"permission", {{"ok", true}}},
              {"finance", {{"ok", true}, {"balance_n", balance_n_}, {"needed_n", 20'000'000}}},
              {"cost", {{"estimate_n", 20'000'000}, {"after_n", balance_n_ - 20'000'000}, {"free", false}}}}}});
  });

  c.route("POST", "/api/me/orders/quote", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = body_of(req);
    std::lock_guard lock(mutex_);
    const std::string idem = b.value("idem", "");
    // A repeated key returns the stored order with 200 instead of 201 and ignores the new body.
    // The key maps to an id rather than a copy, so the reply shows the order's current state, for
    // example already fulfilled.
    if (const auto it = order_by_idem_.find(idem); it != order_by_idem_.end()) return answer(res, 200, orders_[it->second]);
    json o = quote(b);
    orders_[o["id"]] = o;
    order_by_idem_[idem] = o["id"];
    answer(res, 201, o);
  });
  c.route("POST", "/api/me/orders/([^/]+)/pay", [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
    std::lock_guard lock(mutex_);
    const auto it = orders_.find(m[1]);
    if (it == orders_.end()) return answer(res, 404, {{"code", "not_found"}});
    json& o = it->second;
    // An order past the quoted stage is returned unchanged, so a repeated pay neither charges
    // again nor restarts the bank step.
    if (o["status"] != "quoted") return answer(res, 200, o);
    // Expiry is noticed only here; until someone tries to pay, an outdated quote is still listed
    // as "quoted".
    if (o["quote_expires"].get<double>() <= now()) {
      o["status"] = "expired";
      return answer(res, 409, {{"code", "quote_expired"}});
    }
    answer(res, 200, settle(o));
  });
  c.route("POST", "/api/me/orders/([^/]+)/cancel",
          [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
            std::lock_guard lock(mutex_);
            const auto it = orders_.find(m[1]);
            if (it == orders_.end()) return answer(res, 404, {{"code", "not_found"}});
            // Anything but a fulfilled order can be cancelled. For one waiting at the bank, the
            // new status also makes pay_at_bank() refuse it.
            if (it->second["status"] == "fulfilled") return answer(res, 409, {{"code", "order_settled"}});
            it->second["status"] = "cancelled";
            it->second["status_fa"] = "لغو شد";
            it->second["checkout_url"] = "";
            answer(res, 200, it->second);
          });
  c.route("GET", "/api/me/orders/([^/]+)", [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
    std::lock_guard lock(mutex_);
    const auto it = orders_.find(m[1]);
    if (it == orders_.end()) return answer(res, 404, {{"code", "not_found"}});
    answer(res, 200, it->second);
  });
  c.route("GET", "/api/me/orders", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    json items = json::array();
    for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) items.push_back(it->second);
    // The full list goes out in one reply; the null "next" tells the client that no page follows.
    answer(res, 200, {{"items", items}, {"next", nullptr}});
  });

  // Reads that answer a set value or a plausible default.
  const auto canned = [this](std::string path, json fallback) {
    // The fallback is built once, during install(), so a now() inside it is the time of
    // construction. The preset is looked up on each request, so set_answer() works at any later
    // point. Tenant and brand are ignored.
    return [this, path = std::move(path), fallback = std::move(fallback)](const httplib::Request&, httplib::Response& res,
                                                                          const std::smatch&) {
      std::lock_guard lock(mutex_);
      const auto it = answers_.find(path);
      answer(res, 200, it == answers_.end() ? fallback : it->second);
    };
  };
  c.route("GET", "/api/public/locales",
          canned("locales", {{"languages", {{{"code", "fa"}, {"name", "فارسی"}, {"ready", true}},
                                            {{"code", "en"}, {"name", "English"}, {"ready", true}}}},
                             {"currencies", {{{"code", "IRR"}, {"name_fa", "ریال"}, {"name_en", "Rial"}, {"decimals", 0}},
                                             {{"code", "USD"}, {"name_fa", "دلار"}, {"name_en", "Dollar"}, {"decimals", 2}}}},
                             {"suggested", {{"language", "fa"}, {"currency", "IRR"}}}}));
  c.route("GET", brand + "/work-receipts",
          canned("work-receipts", {{"items", {{{"id", "r-1"}, {"kind", "image_jobs"}, {"kind_fa", "تصویر"},
                                               {"model", "Painter"}, {"units", 1}, {"charged_n", 40'000'000},
                                               {"net_n", 40'000'000}, {"status", "charged"}, {"status_fa", "کسر شد"},
                                               {"created", now()}, {"via", "desktop"}}}},
                                   {"next", nullptr}}));
  c.route("POST", "/api/me/tickets/from-charge", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    // The lock covers the shared counter: each ticket gets its own id, while the ref is the same
    // for all.
    answer(res, 201, {{"id", "tk-c" + std::to_string(next_id_++)}, {"ref", "PL-1001"}});
  });
  const std::string usage = "/api/t/([^/]+)/usage/";
  // The sample agrees with itself: 70 of 100 units is 70 percent, below the warning mark of 80,
  // hence level "ok". Change these together.
  c.route("GET", usage + "status",
          canned("usage/status", {{"items", {{{"kind", "image_jobs"}, {"scope", "brand"}, {"scope_id", "b1"},
                                              {"period", "month"}, {"limit_units", 100}, {"warn_pct", 80},
                                              {"used", 70}, {"percent", 70}, {"level", "ok"}}}}}));
  c.route("GET", usage + "quotas",
          canned("usage/quotas", {{"items", json::array()}, {"kinds", {"ai_jobs", "image_jobs"}}, {"can_edit", true}}));
  c.route("GET", usage + "statements",
          canned("usage/statements", {{"items", {{{"period", "2026-11"}, {"created", 1764547200}}}}}));
  c.route("POST", usage + "statements", [](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    const json b = body_of(req);
    // Echoes the requested period over fixed figures that add up: an opening 50 dollars and a net
    // of -2 close at 48, the balance the costs sample also shows.
    answer(res, 200,
           {{"period", b.value("period", "")},
            {"credits", {{"opening", 50'000'000'000}, {"net", -2'000'000'000}, {"closing", 48'000'000'000}, {"by_kind", json::array()}}},
            {"use", {{"kind", {{{"key", "image_jobs"}, {"name", "تصویر"}, {"units", 12}, {"events", 12}}}}}}});
  });
  c.route("GET", usage + "summary",
          canned("usage/summary", {{"items", {{{"key", "image_jobs"}, {"name", "تصویر"}, {"units", 12}, {"events", 12}}}},
                                   {"total", 12}}));
  // The breakdowns add up to the cards, so a client's sums can be checked: days of 0.6, 1.0 and
  // 0.8 dollars make 2.4, calls 30 + 50 + 40 make 120, and the models' 1.4 and 1.0 make 2.4 again.
  // Shares are in hundredths of a percent: 1.4 / 2.4 gives 5833. A change to one figure needs the
  // others adjusted.
  c.route("GET", brand + "/costs",
          canned("costs", {{"currency", "IRR"}, {"rate", {{"rate_u", 620'000'000'000}}}, {"scope", "brand"}, {"from", "2026-11-18"},
                           {"to", "2026-12-18"},
                           {"cards", {{"cost_n", 2'400'000'000}, {"calls", 120}, {"tokens", {{"total", 480000}}}, {"balance_n", 48'000'000'000},
                                     {"spent_from_plan_n", 1'400'000'000}, {"spent_from_bought_n", 1'000'000'000}, {"runway_days", 40}}},
                           {"by_day", {{{"day", "2026-12-16"}, {"cost_n", 600'000'000}, {"calls", 30}, {"tokens", 120000}},
                                       {{"day", "2026-12-17"}, {"cost_n", 1'000'000'000}, {"calls", 50}, {"tokens", 200000}},
                                       {{"day", "2026-12-18"}, {"cost_n", 800'000'000}, {"calls", 40}, {"tokens", 160000}}}},
                           {"by_model", {{{"model", "Writer"}, {"cost_n", 1'400'000'000}, {"calls", 80}, {"share_bp", 5833}},
                                         {{"model", "Painter"}, {"cost_n", 1'000'000'000}, {"calls", 40}, {"share_bp", 4167}}}},
                           {"by_user", {{{"user_id", "u1"}, {"username", "mina"}, {"cost_n", 2'400'000'000}, {"share_bp", 10000}}}}}));
  // Totals follow from the days: 30 + 48 + 40 = 118 done, which is also 100 by desktop plus 18 by
  // panel. Balances run on from day to day: 50.4 dollars plus 10 added minus 1.0 spent is 59.4,
  // then minus 0.8 is 58.6. Days leave out a field that has nothing to report.
  c.route("GET", brand + "/work/summary",
          canned("work/summary",
                 {{"scope", "brand"}, {"from", "2026-12-16"}, {"to", "2026-12-18"},
                  {"totals", {{"done", 118}, {"refused", 2}, {"spent_n", 2'400'000'000}, {"added_n", 10'000'000'000}}},
                  {"by_day", {{{"day", "2026-12-16"}, {"done", 30}, {"spent_n", 600'000'000}, {"balance_n", 50'400'000'000}},
                              {{"day", "2026-12-17"}, {"done", 48}, {"refused", 2}, {"spent_n", 1'000'000'000},
                               {"added_n", 10'000'000'000}, {"balance_n", 59'400'000'000}},
                              {{"day", "2026-12-18"}, {"done", 40}, {"spent_n", 800'000'000}, {"balance_n", 58'600'000'000}}}},
                  {"by_via", {{{"via", "desktop"}, {"done", 100}}, {{"via", "panel"}, {"done", 18}}}},
                  {"by_kind", {{{"kind", "image_jobs"}, {"kind_fa", "تصویر"}, {"done", 70}}}},
                  {"refused_by_reason", {{{"code", "credits_exhausted"}, {"reason_fa", "اعتبار کافی نبود"}, {"count", 2}}}}}));
  c.route("GET", brand + "/work", canned("work", {{"items", json::array()}, {"next", nullptr}}));
  c.route("GET", brand + "/costs\\.(csv|xlsx)",
          [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
            std::lock_guard lock(mutex_);
            // m[3] is the extension, after the two groups in the brand pattern. With no file set,
            // the reply is a short CSV text whose 0.8 matches the last day of the costs sample.
            const auto it = files_.find(m[3]);
            const std::string bytes = it == files_.end() ? std::string("day,cost\n2026-12-18,0.8\n") : it->second;
            res.set_content(bytes, m[3] == "csv" ? "text/csv" : "application/octet-stream");
          });
}

}  // namespace testing_support
