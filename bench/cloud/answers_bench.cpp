// Reading cloud answers: the engine's parser and the declared lenient reader against nlohmann's
// parser and a reader written member by member, on a members answer of 500 entries and a wallet
// answer with 200 brands, history entries and top-ups. The walk alone runs on one parsed tree.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "json/engine.hpp"
#include "pelmora/access_records.hpp"
#include "pelmora/money_records.hpp"
#include "pelmora/reading.hpp"

namespace {

using nlohmann::json;
using pelmora::json_clean_line;
using pelmora::member;

// The 500 entries are the most hand_members accepts; one more and it would refuse the whole
// answer. No reader line in hand_members asks for the nested extra object, so it costs parsing
// work without ending up in a record.
std::string members_answer() {
  std::string s = R"({"members":[)";
  for (int i = 0; i < 500; ++i) {
    if (i) s += ',';
    s += R"({"user_id":"user-)" + std::to_string(i) + R"(","username":"نام کاربر )" + std::to_string(i) +
         R"(","role":"editor","source":"invite","expires":)" + std::to_string(1700000000 + i) +
         R"(,"expired":false,"extra":{"a":[1,2,3]}})";
  }
  return s + "]}";
}

// Each list has 200 objects, exactly the number hand_wallet looks at, so none is cut off. The
// values vary in form on purpose of coverage: a negative balance, a time with a fraction, and
// flags given both as 0 and as false, which truthy_of reads alike. The tenants repeat after seven
// brands.
std::string wallet_answer() {
  std::string s = R"({"balance_n":-1250000000,"display":{"currency":"IRR","minor":5000,"text":"۵۰۰ ریال","rate_u":42,"rate_at":1700000000,"stale":false},"brands":[)";
  for (int i = 0; i < 200; ++i) {
    if (i) s += ',';
    s += R"({"tenant_id":"t-)" + std::to_string(i % 7) + R"(","business_id":"b-)" + std::to_string(i) +
         R"(","tenant_name":"سازمان","name":"برند )" + std::to_string(i) +
         R"(","active":true,"plan":{"title":"حرفه‌ای","code":"pro"},"subscription":{"status":"active","product_code":"pro-m","period_end":1800000000,"cancel_at_end":0,"trial":false},"ai_total_n":5000000000,"plan_ai_n":3000000000,"plan_ends":1800000000})";
  }
  s += R"(],"history":[)";
  for (int i = 0; i < 200; ++i) {
    if (i) s += ',';
    s += R"({"id":"h-)" + std::to_string(i) + R"(","amount_n":-)" + std::to_string(i * 1000) +
         R"(,"kind":"spend","kind_fa":"خرج","business_id":"b-1","note":"کار تصویر","created":1700000000.5})";
  }
  s += R"(],"topups":[)";
  for (int i = 0; i < 200; ++i) {
    if (i) s += ',';
    s += R"({"id":"p-)" + std::to_string(i) +
         R"(","currency":"IRR","amount_minor":1000000,"usd_n":20000000000,"method":"card","reference":"ref-1","status":"approved","decision_note":"","created":1700000000})";
  }
  return s + "]}";
}

// Built at the first call and then handed out by reference, so later rounds neither build nor copy
// the text.
const std::string& members_text() {
  static const std::string s = members_answer();
  return s;
}
const std::string& wallet_text() {
  static const std::string s = wallet_answer();
  return s;
}

// ---- the member-by-member readers of the baseline ----

std::int64_t signed_of(const json* v) {
  // A null pointer means the member was not found. That, a text and a number with a fraction part
  // such as 1.0 all read as 0.
  if (v == nullptr || !v->is_number_integer()) return 0;
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
  // too. A value above INT64_MAX, such as 9223372036854775808, would turn negative in the cast, so
  // it reads as 0.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>() > INT64_MAX ? 0 : static_cast<std::int64_t>(v->get<std::uint64_t>());
  return v->get<std::int64_t>();
}
std::int64_t count_of(const json* v) { return static_cast<std::int64_t>(pelmora::json_positive_int(v)); }
// Zero and negative numbers count as no time at all, just like an absent member. The generated
// wallet has no grace_until, so that field stays unset in each subscription.
std::optional<double> time_of(const json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (!std::isfinite(d) || d <= 0) return std::nullopt;
  return d;
}
double number_of(const json* v) { return v != nullptr && v->is_number() ? v->get<double>() : 0; }
bool flag_of(const json* v) { return v != nullptr && v->is_boolean() && v->get<bool>(); }
// Takes a flag as a boolean or as an integer: true, 1 and -1 are true, while 0, 1.0 and the text
// "true" are false.
bool truthy_of(const json* v) {
  if (v == nullptr) return false;
  if (v->is_boolean()) return v->get<bool>();
  return signed_of(v) != 0;
}
std::optional<std::string> cloud_id_of(const json* v, std::size_t n) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  // Asks for one more than the limit so that an id that is too long can still be told apart: with
  // n = 100 it may come back with 101 characters and is refused. Cut to n, it could pass as a
  // different, valid id.
  std::string s = json_clean_line(v, n + 1);
  if (s.size() > n || !pelmora::is_valid_cloud_id(s)) return std::nullopt;
  return s;
}

// All or nothing: one entry that is not an object, or has no valid user_id, makes the whole answer
// unreadable. Other members that are missing or of the wrong type do not. An empty list is a valid
// answer and gives an empty vector.
std::optional<std::vector<pelmora::TeamMember>> hand_members(const json& answer) {
  const json* list = member(answer, "members");
  if (list == nullptr || !list->is_array() || list->size() > 500) return std::nullopt;
  std::vector<pelmora::TeamMember> out;
  out.reserve(list->size());
  for (const json& e : *list) {
    if (!e.is_object()) return std::nullopt;
    auto id = cloud_id_of(member(e, "user_id"), 100);
    if (!id) return std::nullopt;
    pelmora::TeamMember m;
    m.user_id = std::move(*id);
    m.username = json_clean_line(member(e, "username"), 100);
    m.role = json_clean_line(member(e, "role"), 40);
    m.source = json_clean_line(member(e, "source"), 20);
    // Only finiteness is required here, so zero and negative values are kept, unlike in time_of.
    if (const json* x = member(e, "expires"); x != nullptr && x->is_number() && std::isfinite(x->get<double>()))
      m.expires = x->get<double>();
    m.expired = flag_of(member(e, "expired"));
    out.push_back(std::move(m));
  }
  return out;
}

// A status outside the three known ones drops the subscription as a whole. The caller still keeps
// the brand, just without a subscription.
std::optional<pelmora::SubscriptionRow> hand_subscription(const json* v) {
  if (v == nullptr || !v->is_object()) return std::nullopt;
  pelmora::SubscriptionRow s;
  s.status = json_clean_line(member(*v, "status"), 20);
  if (s.status != "active" && s.status != "grace" && s.status != "expired") return std::nullopt;
  s.product_code = json_clean_line(member(*v, "product_code"), 40);
  s.period_end = time_of(member(*v, "period_end"));
  s.grace_until = time_of(member(*v, "grace_until"));
  s.cancel_at_end = truthy_of(member(*v, "cancel_at_end"));
  s.trial = truthy_of(member(*v, "trial"));
  return s;
}

// Only an answer that is not an object is refused. Members that are missing or malformed leave
// defaults, and bad list entries are skipped one by one, so part of a wallet can still be shown.
std::optional<pelmora::WalletView> hand_wallet(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  pelmora::WalletView w;
  w.balance_n = signed_of(member(answer, "balance_n"));
  if (const json* d = member(answer, "display"); d != nullptr && d->is_object()) {
    pelmora::DisplayAmountRow row;
    row.currency = json_clean_line(member(*d, "currency"), 8);
    // Without a currency the amounts mean nothing, so the whole display stays unset.
    if (!row.currency.empty()) {
      // The type is tested before signed_of is called, so a text leaves the field at its default,
      // while an integer too large for 64 signed bits sets it to 0.
      if (const json* m = member(*d, "minor"); m && m->is_number_integer()) row.minor = signed_of(m);
      if (const json* t = member(*d, "text"); t && t->is_string())
        row.text = std::string(core::truncate_scalars(t->get_ref<const std::string&>(), 40));
      if (const json* r = member(*d, "rate_u"); r && r->is_number_integer()) row.rate_u = signed_of(r);
      row.rate_at = time_of(member(*d, "rate_at"));
      row.stale = flag_of(member(*d, "stale"));
      w.display = std::move(row);
    }
  }
  // A list that is absent or not an array counts as empty and does not fail the wallet.
  const auto each_object = [&](const char* key, auto&& read) {
    const json* list = member(answer, key);
    if (list == nullptr || !list->is_array()) return;
    std::size_t looked = 0;
    for (const json& e : *list) {
      if (!e.is_object()) continue;
      // Only objects are counted, including those that read later turns down, so a brand without
      // valid ids still uses up one of the 200 places. The 201st object ends the loop.
      if (looked++ == 200) break;
      read(e);
    }
  };
  each_object("brands", [&](const json& e) {
    auto tenant = cloud_id_of(member(e, "tenant_id"), 100);
    auto business = cloud_id_of(member(e, "business_id"), 100);
    // Returns from the lambda only: this brand is left out and the loop goes on with the next.
    if (!tenant || !business) return;
    pelmora::WalletBrand b;
    b.tenant_id = std::move(*tenant);
    b.tenant_name = json_clean_line(member(e, "tenant_name"), 100);
    b.business_id = std::move(*business);
    b.name = json_clean_line(member(e, "name"), 100);
    b.active = flag_of(member(e, "active"));
    if (const json* plan = member(e, "plan")) b.plan_title = json_clean_line(member(*plan, "title"), 100);
    b.subscription = hand_subscription(member(e, "subscription"));
    b.ai_total_n = count_of(member(e, "ai_total_n"));
    b.plan_ai_n = count_of(member(e, "plan_ai_n"));
    b.plan_ends = time_of(member(e, "plan_ends"));
    w.brands.push_back(std::move(b));
  });
  // The values are matched to the record's fields by position, so their order here must follow the
  // declaration. Entries are kept even when id or amount is missing, and amounts go through
  // signed_of because spending is negative.
  each_object("history", [&](const json& e) {
    w.history.push_back({json_clean_line(member(e, "id"), 100), signed_of(member(e, "amount_n")),
                         json_clean_line(member(e, "kind"), 40), json_clean_line(member(e, "kind_fa"), 100),
                         json_clean_line(member(e, "business_id"), 100), json_clean_line(member(e, "note"), 300),
                         number_of(member(e, "created"))});
  });
  // Also filled by position. Several of the values are texts, so two of them swapped would still
  // compile and only show up as wrong data.
  each_object("topups", [&](const json& e) {
    w.topups.push_back({json_clean_line(member(e, "id"), 100), json_clean_line(member(e, "currency"), 8),
                        signed_of(member(e, "amount_minor")), signed_of(member(e, "usd_n")),
                        json_clean_line(member(e, "method"), 40), json_clean_line(member(e, "reference"), 100),
                        json_clean_line(member(e, "status"), 40), json_clean_line(member(e, "decision_note"), 300),
                        number_of(member(e, "created"))});
  });
  return w;
}

// ---- end to end: text to records ----

void members_ours(benchmark::State& st) {
  // The tree is created and destroyed within the round, so the time covers parsing, reading and
  // freeing it.
  for (auto _ : st) {
    auto tree = pjson::parse_value(members_text());
    benchmark::DoNotOptimize(pelmora::read_team_members(*tree));
  }
}
// Same input and the same bounds as members_ours, but both the parser and the reader are replaced,
// so the gap between the two shows their joint effect.
void members_baseline(benchmark::State& st) {
  for (auto _ : st) {
    auto tree = json::parse(members_text());
    benchmark::DoNotOptimize(hand_members(tree));
  }
}
void wallet_ours(benchmark::State& st) {
  for (auto _ : st) {
    auto tree = pjson::parse_value(wallet_text());
    benchmark::DoNotOptimize(pelmora::read_wallet(*tree));
  }
}
void wallet_baseline(benchmark::State& st) {
  for (auto _ : st) {
    auto tree = json::parse(wallet_text());
    benchmark::DoNotOptimize(hand_wallet(tree));
  }
}

// ---- the walk alone, on one parsed tree ----

void members_walk_ours(benchmark::State& st) {
  // Parsed once, before the loop, so only the reader is timed. The baseline walks take their tree
  // from the same parser, which leaves the reader as the only difference within a pair.
  const json tree = *pjson::parse_value(members_text());
  for (auto _ : st) benchmark::DoNotOptimize(pelmora::read_team_members(tree));
}
void members_walk_baseline(benchmark::State& st) {
  const json tree = *pjson::parse_value(members_text());
  for (auto _ : st) benchmark::DoNotOptimize(hand_members(tree));
}
void wallet_walk_ours(benchmark::State& st) {
  const json tree = *pjson::parse_value(wallet_text());
  for (auto _ : st) benchmark::DoNotOptimize(pelmora::read_wallet(tree));
}
void wallet_walk_baseline(benchmark::State& st) {
  // The tree is const and used again in each round, so the reader has to copy the texts out of it
  // and cannot move them.
  const json tree = *pjson::parse_value(wallet_text());
  for (auto _ : st) benchmark::DoNotOptimize(hand_wallet(tree));
}

}  // namespace

// The part before the slash ties a pair together. Comparing an answer pair with its walk pair
// shows how much of the time goes to parsing. With no unit set, the library reports nanoseconds by
// default.
BENCHMARK(members_ours)->Name("members_answer/ours");
BENCHMARK(members_baseline)->Name("members_answer/baseline_nlohmann_by_hand");
BENCHMARK(wallet_ours)->Name("wallet_answer/ours");
BENCHMARK(wallet_baseline)->Name("wallet_answer/baseline_nlohmann_by_hand");
BENCHMARK(members_walk_ours)->Name("members_walk/ours");
BENCHMARK(members_walk_baseline)->Name("members_walk/baseline_by_hand");
BENCHMARK(wallet_walk_ours)->Name("wallet_walk/ours");
BENCHMARK(wallet_walk_baseline)->Name("wallet_walk/baseline_by_hand");
