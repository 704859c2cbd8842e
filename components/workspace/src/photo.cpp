/*
 * Stores photo sessions and the numbered attempts made in each, with every session belonging to
 * one scope. Callers pass the scope key along with a session id, and the SQL checks the two
 * together, so an id from another scope reads as absent; only the lookup of a session's scope goes
 * by id alone. Attempts carry no scope of their own and reach it through their session. Three
 * attempt fields are kept as JSON text, written before the insert and parsed again after the rows
 * are read. Adding an attempt also moves its session up the list, which is ordered by last update.
 */
#include "workspace/photo.hpp"

#include "core/text.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

// The order here is the order `read_session` reads by index, so a column added or moved must
// change in both. The scope key is left out because callers already supply it.
#define PELMORA_SESSION_COLUMNS "id, project_id, folder, rel_path, input_rel, network, format, created_at, updated_at"
// ?9 fills both time columns, so a new session starts with equal creation and update times.
constexpr std::string_view kInsertSession =
    "INSERT INTO photo_sessions (id, scope_key, project_id, folder, rel_path, input_rel, network, format, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)";
constexpr std::string_view kGetSession =
    "SELECT " PELMORA_SESSION_COLUMNS " FROM photo_sessions WHERE id = ?1 AND scope_key = ?2";
// The rowid breaks ties between sessions with the same update time, putting the later insert first
// and keeping the order stable.
constexpr std::string_view kListSessions = "SELECT " PELMORA_SESSION_COLUMNS
                                           " FROM photo_sessions WHERE scope_key = ?1 "
                                           "ORDER BY updated_at DESC, rowid DESC LIMIT ?2";
#undef PELMORA_SESSION_COLUMNS
// Columns are read by position in `list_photo_attempts`. The subquery yields no id when the
// session belongs to another scope, so the result is then an empty list, not an error.
constexpr std::string_view kListAttempts =
    "SELECT n, parent, kind, provider, model, place, workflow, prompt_user, prompt_model, seed, cutout_rel, "
    "backdrop_rel, placement, marks, diagnosis, output_rel, sha256, outcome, feedback, created_at FROM photo_attempts "
    "WHERE session_id = ?1 AND session_id IN (SELECT id FROM photo_sessions WHERE scope_key = ?2) ORDER BY n";
constexpr std::string_view kSessionOfScope = "SELECT id FROM photo_sessions WHERE id = ?1 AND scope_key = ?2";
// MAX over no rows is NULL, which COALESCE turns into 0, so the first attempt is 1. With attempts
// 1, 2 and 5 stored, the next is 6: gaps are not refilled.
constexpr std::string_view kNextNumber = "SELECT COALESCE(MAX(n), 0) + 1 FROM photo_attempts WHERE session_id = ?1";
// Each attempt starts as 'pending' with empty feedback; `kSetOutcome` changes these two later.
constexpr std::string_view kInsertAttempt =
    "INSERT INTO photo_attempts (session_id, n, parent, kind, provider, model, place, workflow, prompt_user, "
    "prompt_model, seed, cutout_rel, backdrop_rel, placement, marks, diagnosis, output_rel, sha256, outcome, "
    "feedback, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
    "?18, 'pending', '', ?19)";
constexpr std::string_view kTouchSession = "UPDATE photo_sessions SET updated_at = ?2 WHERE id = ?1";
constexpr std::string_view kSetOutcome =
    "UPDATE photo_attempts SET outcome = ?3, feedback = ?4 WHERE session_id = ?1 AND n = ?2 "
    "AND session_id IN (SELECT id FROM photo_sessions WHERE scope_key = ?5)";

PhotoSession read_session(detail::Row& r) {
  return PhotoSession{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
                      r.text(5), r.text(6), r.u64(7),  r.u64(8)};
}

}  // namespace

// The id and times are made here; those already in `s` are not used. The caller learns the id from
// the return value.
WsResult<std::string> create_photo_session(const Workspace& ws, std::string_view scope_key,
                                           const PhotoSession& s) {
  std::string id = core::uuid_v4();
  const std::int64_t now = detail::now_secs();
  auto r = ws.with_conn([&](Conn& c) {
    return c.execute(kInsertSession, id, scope_key, s.project_id, s.folder, s.rel_path, s.input_rel, s.network,
                     s.format, now);
  });
  if (!r) return fail(std::move(r).error());
  return id;
}

WsResult<std::optional<PhotoSession>> get_photo_session(const Workspace& ws, std::string_view scope_key,
                                                        std::string_view id) {
  return ws.with_conn([&](Conn& c) { return detail::query_one(c, kGetSession, read_session, id, scope_key); });
}

// Takes no scope key because the scope is the answer sought; an unknown id gives an empty
// optional.
WsResult<std::optional<std::string>> photo_session_scope(const Workspace& ws, std::string_view id) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_one(c, "SELECT scope_key FROM photo_sessions WHERE id = ?1", detail::first_text, id);
  });
}

WsResult<std::vector<PhotoSession>> list_photo_sessions(const Workspace& ws, std::string_view scope_key,
                                                        std::uint32_t count) {
  return ws.with_conn([&](Conn& c) { return detail::query_all(c, kListSessions, read_session, scope_key, count); });
}

WsResult<std::vector<PhotoAttempt>> list_photo_attempts(const Workspace& ws, std::string_view scope_key,
                                                        std::string_view session_id) {
  // Holds the three JSON columns as raw text while rows are read. The row callback returns a plain
  // value and has no way to report a parse failure, so parsing waits until the rows are in memory.
  struct Stored {
    PhotoAttempt attempt;
    std::string placement, marks, diagnosis;
  };
  auto stored = ws.with_conn([&](Conn& c) {
    return detail::query_all(
        c, kListAttempts,
        [](detail::Row& r) {
          Stored s;
          auto& a = s.attempt;
          a.n = r.u32(0);
          a.parent = r.u32(1);
          a.kind = r.text(2);
          a.provider = r.text(3);
          a.model = r.text(4);
          a.place = r.text(5);
          a.workflow = r.text(6);
          a.prompt_user = r.text(7);
          a.prompt_model = r.text(8);
          a.seed = r.opt_i64(9);
          a.cutout_rel = r.text(10);
          a.backdrop_rel = r.text(11);
          s.placement = r.text(12);
          s.marks = r.text(13);
          s.diagnosis = r.text(14);
          a.output_rel = r.text(15);
          a.sha256 = r.text(16);
          a.outcome = r.text(17);
          a.feedback = r.text(18);
          a.created_at = r.u64(19);
          return s;
        },
        session_id, scope_key);
  });
  if (!stored) return fail(std::move(stored).error());
  std::vector<PhotoAttempt> out;
  out.reserve(stored->size());
  for (auto& s : *stored) {
    // Pairs each raw text with the attempt field it fills. One text that does not parse fails the
    // whole list, so no partly filled attempt is returned.
    for (auto [text, slot] : {std::pair{&s.placement, &s.attempt.placement}, std::pair{&s.marks, &s.attempt.marks},
                              std::pair{&s.diagnosis, &s.attempt.diagnosis}}) {
      auto value = detail::read_json_value(*text);
      if (!value) return fail(std::move(value).error());
      *slot = std::move(*value);
    }
    out.push_back(std::move(s.attempt));
  }
  return out;
}

WsResult<std::optional<std::uint32_t>> add_photo_attempt(const Workspace& ws, std::string_view scope_key,
                                                         std::string_view session_id, const NewPhotoAttempt& a) {
  using Out = std::optional<std::uint32_t>;
  // All three values are serialised before the connection is taken, so a failure here leaves the
  // database untouched.
  auto placement = detail::json_text(a.placement);
  if (!placement) return fail(std::move(placement).error());
  auto marks = detail::json_text(a.marks);
  if (!marks) return fail(std::move(marks).error());
  auto diagnosis = detail::json_text(a.diagnosis);
  if (!diagnosis) return fail(std::move(diagnosis).error());
  return ws.with_conn([&](Conn& c) -> WsResult<Out> {
    // The scope check, numbering, insert and session update share one transaction: the number is
    // derived from the rows present, and an attempt is not committed without its session's new
    // update time.
    auto tx = Transaction::begin(c);
    if (!tx) return fail(std::move(tx).error());
    auto session = detail::row_exists(c, kSessionOfScope, session_id, scope_key);
    if (!session) return fail(std::move(session).error());
    // An empty optional means that this scope has no such session, which callers can tell apart
    // from a database error.
    if (!*session) return Out();
    auto n = detail::query_one(c, kNextNumber, [](detail::Row& r) { return r.u32(0); }, session_id);
    if (!n) return fail(std::move(n).error());
    const std::uint32_t number = n->value_or(1);
    // One reading of the clock serves both writes, so the session's update time equals the new
    // attempt's creation time.
    const std::int64_t now = detail::now_secs();
    if (auto r = c.execute(kInsertAttempt, session_id, number, a.parent, a.kind, a.provider, a.model, a.place,
                           a.workflow, a.prompt_user, a.prompt_model, a.seed, a.cutout_rel, a.backdrop_rel,
                           *placement, *marks, *diagnosis, a.output_rel, a.sha256, now);
        !r)
      return fail(std::move(r).error());
    if (auto r = c.execute(kTouchSession, session_id, now); !r) return fail(std::move(r).error());
    if (auto r = tx->commit(); !r) return fail(std::move(r).error());
    return Out(number);
  });
}

WsResult<bool> set_photo_attempt_outcome(const Workspace& ws, std::string_view scope_key, std::string_view session_id,
                                         std::uint32_t n, std::string_view outcome, std::string_view feedback) {
  // Any other word returns false before the database is touched. 'pending' is accepted, so a
  // decided attempt can be set back; the feedback is overwritten on every call, even with empty
  // text.
  if (outcome != "kept" && outcome != "rejected" && outcome != "pending") return false;
  return ws.with_conn([&](Conn& c) {
    return detail::changed(c.execute(kSetOutcome, session_id, n, outcome, feedback, scope_key));
  });
}

}  // namespace workspace
