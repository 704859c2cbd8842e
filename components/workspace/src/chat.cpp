/*
 * Loads and saves conversations as JSON text in the chat_sessions table, which serves two uses:
 * free-form chat messages under the caller's id, and plan turns under an id built from a scope
 * key. Recording a plan turn reads the stored row, folds stale or surplus turns into a running
 * summary, appends the new turn and writes the row back. Reading a plan conversation tolerates
 * turns that do not parse, while recording one stops on them. Failures go back to the caller as
 * WsResult errors.
 */
#include <nlohmann/json.hpp>

#include "workspace/chat.hpp"

#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::string_view kReadChat = "SELECT messages FROM chat_sessions WHERE id = ?1";
// When the id already exists only messages and updated_at change, so the row's scope_key and
// summary keep their values.
constexpr std::string_view kSaveChat =
    "INSERT INTO chat_sessions (id, messages, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (id) DO UPDATE SET messages = excluded.messages, updated_at = excluded.updated_at";
constexpr std::string_view kReadPlan = "SELECT messages, summary FROM chat_sessions WHERE id = ?1 AND scope_key = ?2";
constexpr std::string_view kReadPlanForTurn =
    "SELECT messages, summary, updated_at FROM chat_sessions WHERE id = ?1 AND scope_key = ?2";
constexpr std::string_view kWritePlan =
    "INSERT INTO chat_sessions (id, messages, updated_at, scope_key, summary) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (id) DO UPDATE SET messages = excluded.messages, updated_at = excluded.updated_at, "
    "scope_key = excluded.scope_key, summary = excluded.summary";

// The prefix sets plan rows apart in the shared table: scope "a" is stored under "plan:a".
std::string plan_id(std::string_view scope_key) { return "plan:" + std::string(scope_key); }

// Turns that do not read count as none.
std::vector<Turn> read_turns(std::string_view text) { return detail::read_json_or_empty<std::vector<Turn>>(text); }

}  // namespace

WsResult<std::optional<nlohmann::json>> read_chat_session(const Workspace& ws, std::string_view id) {
  auto text = ws.with_conn([&](Conn& c) { return detail::query_one(c, kReadChat, detail::first_text, id); });
  if (!text) return fail(std::move(text).error());
  // An unknown id is a success holding an empty optional, so callers can tell it from a failed
  // query or stored text that does not parse.
  if (!*text) return std::optional<nlohmann::json>();
  auto value = detail::read_json_value(**text);
  if (!value) return fail(std::move(value).error());
  return std::optional<nlohmann::json>(std::move(*value));
}

WsResult<void> save_chat_session(const Workspace& ws, std::string_view id, const nlohmann::json& messages) {
  auto text = detail::json_text(messages);
  // Serialising comes before the connection is used, so a failure here leaves the stored row
  // untouched.
  if (!text) return fail(std::move(text).error());
  return ws.with_conn([&](Conn& c) { return detail::done(c.execute(kSaveChat, id, *text, detail::now_secs())); });
}

WsResult<PlanConversation> read_plan_conversation(const Workspace& ws, std::string_view scope_key) {
  using Stored = std::pair<std::string, std::string>;
  const auto id = plan_id(scope_key);
  auto row = ws.with_conn([&](Conn& c) {
    return detail::query_one(c, kReadPlan, [](detail::Row& r) { return Stored{r.text(0), r.text(1)}; }, id,
                             scope_key);
  });
  if (!row) return fail(std::move(row).error());
  // With no matching row the caller gets a default PlanConversation, not an error.
  PlanConversation out;
  if (*row) {
    out.summary = detail::valid_utf8(std::move((*row)->second));
    out.turns = read_turns((*row)->first);
  }
  return out;
}

WsResult<std::optional<std::string>> record_plan_turn(const Workspace& ws, std::string_view scope_key,
                                                      std::string_view request, std::string_view intent) {
  using Out = std::optional<std::string>;
  Turn turn{clip_conversation_text(request, kTurnTextMaxChars), clip_conversation_text(intent, kTurnTextMaxChars)};
  // Clipping collapses white space, so a request of blanks alone ends here before the database is
  // touched. An ordinary recorded turn also returns an empty optional, so that result does not
  // prove a turn was stored.
  if (turn.request.empty()) return Out();
  const auto id = plan_id(scope_key);
  const std::int64_t now = detail::now_secs();
  struct Stored {
    std::string messages, summary;
    std::uint64_t updated_at = 0;
  };
  // The lock and one IMMEDIATE transaction span the read, the fold and the write, so two turns
  // recorded at once, in threads or programs, are both kept.
  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<Out> {
      auto row = detail::query_one(
          c, kReadPlanForTurn, [](detail::Row& r) { return Stored{r.text(0), r.text(1), r.u64(2)}; }, id, scope_key);
      if (!row) return fail(std::move(row).error());
      std::vector<Turn> turns;
      std::string summary;
      // Starting from now gives a conversation without a row an idle time of zero.
      std::int64_t last = now;
      if (*row) {
        // Turns that do not read are never written over: the turn is not recorded.
        auto read = detail::read_json<std::vector<Turn>>((*row)->messages);
        if (!read) return fail(std::move(read).error());
        turns = std::move(*read);
        summary = detail::valid_utf8(std::move((*row)->summary));
        // The column is read as unsigned; clamping to INT64_MAX keeps the cast from turning a huge
        // value negative.
        last = static_cast<std::int64_t>(std::min<std::uint64_t>((*row)->updated_at, INT64_MAX));
      }
      Out digest;
      // A stored time ahead of the clock counts as no idle time, so a clock set back cannot expire
      // turns.
      const std::int64_t idle = now > last ? now - last : 0;
      if (!turns.empty() && idle > kPlanStaleSeconds) {
        // The digest covers just the expired turns and goes to the caller, while the summary adds
        // the same turns to the older text. Both folds must run before the clear.
        digest = fold_turns("", turns, kPlanSummaryMaxChars);
        summary = fold_turns(summary, turns, kPlanSummaryMaxChars);
        turns.clear();
      }
      // Appending after the idle check keeps the new turn out of the digest and lets it start the
      // fresh list.
      turns.push_back(std::move(turn));
      if (turns.size() > kPlanTurnsMax) {
        const auto drop = static_cast<std::ptrdiff_t>(turns.size() - kPlanTurnsKept);
        // The oldest turns are moved out first, then their emptied slots are erased, leaving the
        // newest kPlanTurnsKept in order.
        std::vector<Turn> removed(std::make_move_iterator(turns.begin()),
                                  std::make_move_iterator(turns.begin() + drop));
        turns.erase(turns.begin(), turns.begin() + drop);
        summary = fold_turns(summary, removed, kPlanSummaryMaxChars);
      }
      auto messages = detail::json_text(turns);
      if (!messages) return fail(std::move(messages).error());
      if (auto r = c.execute(kWritePlan, id, *messages, now, scope_key, summary); !r)
        return fail(std::move(r).error());
      return digest;
    });
  });
}

}  // namespace workspace
