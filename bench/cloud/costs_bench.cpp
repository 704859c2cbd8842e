// The cost report (400 entries in each of by_day, by_model and by_user) and a usage summary of 400
// rows. Reading: the engine's parser and the declared lenient reader against nlohmann's parser and
// a reader written member by member. Writing the cost report for the page: the declaration's
// compact writer against building an nlohmann tree and dumping it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "json/engine.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/usage_records.hpp"

namespace {

using nlohmann::json;
using pelmora::json_clean_line;
using pelmora::member;

// Each of the three lists has 400 entries, the number each_object looks at, so the readers go
// through all of them and cut nothing.
std::string costs_answer() {
  std::string s = R"({"from":"2024-05-01","to":"2024-05-31","scope":"brand","currency":"IRR",)"
                  R"("rate":{"rate_u":42000000000,"at":1700000000,"stale":false},)"
                  R"("cards":{"cost_n":125000000000,"calls":4200,"tokens":{"total":9800000},"per_1k_tokens_n":12750,)"
                  R"("cache_saving_n":1200000,"unpaid_n":0,"spent_from_plan_n":100000000000,"spent_from_bought_n":25000000000,)"
                  R"("balance_n":500000000000,"runway_days":41},"by_day":[)";
  // The day runs from 10 to 29 and then starts over: i = 19 gives 2024-05-29 and i = 20 gives
  // 2024-05-10 again. It has two digits throughout, so the date fills the 10 characters the reader
  // allows. Repeated days are not merged.
  for (int i = 0; i < 400; ++i) {
    if (i) s += ',';
    s += R"({"day":"2024-05-)" + std::to_string(10 + i % 20) + R"(","cost_n":)" + std::to_string(1000000 + i) +
         R"(,"calls":)" + std::to_string(i) + R"(,"tokens":)" + std::to_string(i * 100) + "}";
  }
  s += R"(],"by_model":[)";
  for (int i = 0; i < 400; ++i) {
    if (i) s += ',';
    // The share rises in steps of 25 up to 9975, just under the 10000 at which share_of clamps.
    s += R"({"model":"model-)" + std::to_string(i) + R"(","cost_n":)" + std::to_string(5000 + i) +
         R"(,"calls":12,"tokens":3400,"share_bp":)" + std::to_string(i * 25) + "}";
  }
  s += R"(],"by_user":[)";
  for (int i = 0; i < 400; ++i) {
    if (i) s += ',';
    s += R"({"user_id":"u-)" + std::to_string(i) + R"(","username":"کاربر )" + std::to_string(i) +
         R"(","cost_n":)" + std::to_string(7000 + i) + R"(,"calls":3,"tokens":900,"share_bp":25})";
  }
  return s + "]}";
}

// Again 400 items, the most hand_summary keeps. The first item has units and events of 0, the last
// has 1197 and 399.
std::string summary_answer() {
  std::string s = R"({"total":123456,"items":[)";
  for (int i = 0; i < 400; ++i) {
    if (i) s += ',';
    s += R"({"key":"brand-)" + std::to_string(i) + R"(","name":"برند )" + std::to_string(i) + R"(","units":)" +
         std::to_string(i * 3) + R"(,"events":)" + std::to_string(i) + "}";
  }
  return s + "]}";
}

// Built at the first call and kept, so the rounds share one text.
const std::string& costs_text() {
  static const std::string s = costs_answer();
  return s;
}
const std::string& summary_text() {
  static const std::string s = summary_answer();
  return s;
}

// ---- the member-by-member readers of the baseline ----

std::int64_t count_of(const json* v) { return static_cast<std::int64_t>(pelmora::json_positive_int(v)); }
// Gives no value, rather than 0, for an absent, fractional or too large number, so that callers
// can tell a real 0 from a missing one. The unsigned test comes first because 9223372036854775808
// would turn negative when read as signed.
std::optional<std::int64_t> signed_of(const json* v) {
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
  return v->get<std::int64_t>();
}
// A scope that is absent, not a text or not one of the two known words becomes "mine", so the
// record holds one of three values whatever the answer says.
std::string scope_of(const json* v) {
  if (v != nullptr && v->is_string() && (*v == "brand" || *v == "person")) return v->get<std::string>();
  return "mine";
}
// Calls read for the objects of one list and passes over other entries without counting them. An
// absent list or one of the wrong type gives no calls, so the record's list stays empty.
template <class Read>
void each_object(const json& answer, const char* key, Read read) {
  const json* list = member(answer, key);
  if (list == nullptr || !list->is_array()) return;
  std::size_t looked = 0;
  for (const json& e : *list) {
    if (!e.is_object()) continue;
    // The counter is compared before it grows, so 400 objects are read and the 401st ends the
    // loop.
    if (looked++ == 400) break;
    read(e);
  }
}
// One reader for two lists: by_model passes "model" for both keys, so key and label are the same,
// while by_user takes the key from user_id and the label from username.
pelmora::CostShareEntry share_of(const json& e, const char* id_key, const char* name_key) {
  pelmora::CostShareEntry s;
  const json* id = member(e, id_key);
  const json* name = member(e, name_key);
  s.key = json_clean_line(id, 100);
  // The id steps in only when the name member is not found. A name that is present but empty stays
  // empty.
  s.label = json_clean_line(name != nullptr ? name : id, 100);
  s.cost_n = count_of(member(e, "cost_n"));
  s.calls = count_of(member(e, "calls"));
  s.tokens = count_of(member(e, "tokens"));
  // Held to 0 to 10000: 12000 becomes 10000 and -5 becomes 0. A share that is missing or not an
  // integer leaves the field at its default.
  if (const auto bp = signed_of(member(e, "share_bp"))) s.share_bp = std::clamp<std::int64_t>(*bp, 0, 10000);
  return s;
}

// Refuses only an answer that is not an object. A missing rate, cards or list leaves that part at
// its defaults, and the rest of the report is still read.
std::optional<pelmora::CostsReportView> hand_costs(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  pelmora::CostsReportView r;
  r.from = json_clean_line(member(answer, "from"), 10);
  r.to = json_clean_line(member(answer, "to"), 10);
  r.scope = scope_of(member(answer, "scope"));
  r.currency = json_clean_line(member(answer, "currency"), 8);
  if (const json* rate = member(answer, "rate"); rate != nullptr && rate->is_object()) {
    // Any integer is taken as the rate, while the time below must be finite and above zero to be
    // set.
    r.rate_u = signed_of(member(*rate, "rate_u"));
    if (const json* at = member(*rate, "at"); at != nullptr && at->is_number() && std::isfinite(at->get<double>()) &&
                                               at->get<double>() > 0)
      r.rate_at = at->get<double>();
    const json* stale = member(*rate, "stale");
    r.rate_stale = stale != nullptr && stale->is_boolean() && stale->get<bool>();
  }
  if (const json* c = member(answer, "cards"); c != nullptr && c->is_object()) {
    r.cards.cost_n = count_of(member(*c, "cost_n"));
    r.cards.calls = count_of(member(*c, "calls"));
    // In the cards the token count sits one level deeper, under "total", whereas in the list
    // entries tokens is itself the number.
    if (const json* t = member(*c, "tokens")) r.cards.tokens = count_of(member(*t, "total"));
    r.cards.per_thousand_tokens_n = count_of(member(*c, "per_1k_tokens_n"));
    r.cards.cache_saving_n = count_of(member(*c, "cache_saving_n"));
    r.cards.unpaid_n = count_of(member(*c, "unpaid_n"));
    r.cards.spent_from_plan_n = count_of(member(*c, "spent_from_plan_n"));
    r.cards.spent_from_bought_n = count_of(member(*c, "spent_from_bought_n"));
    r.cards.balance_n = count_of(member(*c, "balance_n"));
    // Zero is a real answer, no days left, and is kept. A negative number is treated like a
    // missing one and leaves the field unset.
    if (const auto d = signed_of(member(*c, "runway_days")); d && *d >= 0) r.cards.runway_days = d;
  }
  // each_object makes at most 400 calls, so with this room the vector never has to grow while it
  // is filled. The same goes for the two lists below.
  r.by_day.reserve(400);
  each_object(answer, "by_day", [&](const json& e) {
    r.by_day.push_back({json_clean_line(member(e, "day"), 10), count_of(member(e, "cost_n")), count_of(member(e, "calls")),
                        count_of(member(e, "tokens"))});
  });
  r.by_model.reserve(400);
  each_object(answer, "by_model", [&](const json& e) { r.by_model.push_back(share_of(e, "model", "model")); });
  r.by_user.reserve(400);
  each_object(answer, "by_user", [&](const json& e) { r.by_user.push_back(share_of(e, "user_id", "username")); });
  return r;
}

// The grouping is not read from the answer but set to "brand", the value summary_ours passes to
// its reader, so both produce the same field.
std::optional<pelmora::UsageSummaryView> hand_summary(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  pelmora::UsageSummaryView v;
  v.by = "brand";
  v.total = count_of(member(answer, "total"));
  if (const json* items = member(answer, "items"); items != nullptr && items->is_array()) {
    v.items.reserve(std::min<std::size_t>(items->size(), 400));
    for (const json& e : *items) {
      // The limit is on rows produced, and an entry that is not an object still adds a row with
      // default values. That differs from each_object, which skips such entries without counting
      // them.
      if (v.items.size() == 400) break;
      pelmora::UsageRow row;
      if (e.is_object()) {
        row.key = json_clean_line(member(e, "key"), 100);
        row.name = json_clean_line(member(e, "name"), 100);
        row.units = count_of(member(e, "units"));
        row.events = count_of(member(e, "events"));
      }
      v.items.push_back(std::move(row));
    }
  }
  return v;
}

// ---- the baseline writer: an nlohmann tree, dumped ----

json opt(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }
// JSON has no form for NaN or infinity, so those become null, the same as an unset value.
json num(const std::optional<double>& v) { return v && std::isfinite(*v) ? json(*v) : json(nullptr); }
json share_tree(const pelmora::CostShareEntry& s) {
  return json{{"key", s.key}, {"label", s.label}, {"cost_n", s.cost_n}, {"calls", s.calls}, {"tokens", s.tokens}, {"share_bp", s.share_bp}};
}

// The keys follow the record and not the cloud's answer: per_1k_tokens_n was read into
// per_thousand_tokens_n and is written under that name, and the members of rate come out flat as
// rate_u, rate_at and rate_stale.
std::string tree_costs(const pelmora::CostsReportView& r) {
  json cards{{"cost_n", r.cards.cost_n},
             {"calls", r.cards.calls},
             {"tokens", r.cards.tokens},
             {"per_thousand_tokens_n", r.cards.per_thousand_tokens_n},
             {"cache_saving_n", r.cards.cache_saving_n},
             {"unpaid_n", r.cards.unpaid_n},
             {"spent_from_plan_n", r.cards.spent_from_plan_n},
             {"spent_from_bought_n", r.cards.spent_from_bought_n},
             {"balance_n", r.cards.balance_n},
             {"runway_days", opt(r.cards.runway_days)}};
  // Made as an array explicitly, because a default json is null and a report without days would
  // then be written as null instead of [].
  json days = json::array();
  for (const auto& d : r.by_day) days.push_back(json{{"day", d.day}, {"cost_n", d.cost_n}, {"calls", d.calls}, {"tokens", d.tokens}});
  json models = json::array();
  for (const auto& s : r.by_model) models.push_back(share_tree(s));
  json users = json::array();
  for (const auto& s : r.by_user) users.push_back(share_tree(s));
  // The finished parts are moved in, and nlohmann's initializer list takes over moved values, so
  // the three lists are not copied a second time.
  json out{{"from", r.from},       {"to", r.to},           {"scope", r.scope},          {"currency", r.currency},
           {"rate_u", opt(r.rate_u)}, {"rate_at", num(r.rate_at)}, {"rate_stale", r.rate_stale}, {"cards", std::move(cards)},
           {"by_day", std::move(days)}, {"by_model", std::move(models)}, {"by_user", std::move(users)}};
  return out.dump();
}

// ---- reading: text to records ----

void costs_ours(benchmark::State& st) {
  // Covers the whole way from text to record, including freeing the tree at the end of each round.
  for (auto _ : st) {
    auto tree = pjson::parse_value(costs_text());
    benchmark::DoNotOptimize(pelmora::read_costs_report(*tree));
  }
}
void costs_baseline(benchmark::State& st) {
  for (auto _ : st) {
    auto tree = json::parse(costs_text());
    benchmark::DoNotOptimize(hand_costs(tree));
  }
}
void summary_ours(benchmark::State& st) {
  // The grouping is passed in by the caller, since the generated answer does not carry it.
  for (auto _ : st) {
    auto tree = pjson::parse_value(summary_text());
    benchmark::DoNotOptimize(pelmora::read_usage_summary(*tree, "brand"));
  }
}
void summary_baseline(benchmark::State& st) {
  for (auto _ : st) {
    auto tree = json::parse(summary_text());
    benchmark::DoNotOptimize(hand_summary(tree));
  }
}

// ---- writing the cost report for the page ----

const pelmora::CostsReportView& report() {
  // Read once and kept, so both writers work from the same record and their difference does not
  // depend on how it was read.
  static const pelmora::CostsReportView r = *pelmora::read_costs_report(*pjson::parse_value(costs_text()));
  return r;
}
void write_ours(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(pjson::to_text(report()));
}
// The record is const, so each round copies its texts into a new tree before dumping it. That
// copying is part of what the baseline measures.
void write_baseline(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(tree_costs(report()));
}

}  // namespace

// Each pair shares the part before the slash and the same input, so its two lines can be compared
// directly; times of different pairs measure different work.
BENCHMARK(costs_ours)->Name("costs_answer/ours");
BENCHMARK(costs_baseline)->Name("costs_answer/baseline_nlohmann_by_hand");
BENCHMARK(summary_ours)->Name("usage_summary/ours");
BENCHMARK(summary_baseline)->Name("usage_summary/baseline_nlohmann_by_hand");
BENCHMARK(write_ours)->Name("costs_write/ours");
BENCHMARK(write_baseline)->Name("costs_write/baseline_nlohmann_tree_dump");
