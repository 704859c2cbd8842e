#include "workspace/outbox.hpp"

#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store_support.hpp"

namespace workspace {

WsResult<bool> create_send_outbox_text(const Workspace& ws, std::string_view post_id, std::string_view body) {
  return ws.with_conn([&](Conn& c) -> WsResult<bool> {
    auto n = c.execute(
        "INSERT OR IGNORE INTO send_outbox (post_id,revision,body,finished,updated_at) VALUES (?1,1,?2,0,?3)", post_id,
        body, unix_now());
    if (!n) return fail(std::move(n).error());
    return *n == 1;
  });
}

namespace {

constexpr std::string_view kReadRow = "SELECT revision,body,finished FROM send_outbox WHERE post_id=?1";

constexpr std::string_view kReadRows =
    "SELECT post_id,revision,body,finished FROM send_outbox WHERE post_id IN (SELECT value FROM json_each(?1))";

// Revision, body and finished flag from three columns starting at `first`.
WsResult<SendOutboxRow<std::string>> read_row(const Statement& r, int first = 0) {
  auto revision = r.u64(first);
  if (!revision) return fail(std::move(revision).error());
  auto body = r.text(first + 1);
  if (!body) return fail(std::move(body).error());
  auto finished = r.flag(first + 2);
  if (!finished) return fail(std::move(finished).error());
  return SendOutboxRow<std::string>{std::move(*body), *revision, *finished};
}

}  // namespace

WsResult<std::optional<SendOutboxRow<std::string>>> read_send_outbox_text(const Workspace& ws,
                                                                          std::string_view post_id) {
  return ws.with_conn([&](Conn& c) -> WsResult<std::optional<SendOutboxRow<std::string>>> {
    auto st = c.prepare(kReadRow);
    if (!st) return fail(std::move(st).error());
    st->bind(1, post_id);
    return st->one([](const Statement& r) { return read_row(r); });
  });
}

WsResult<std::vector<std::optional<SendOutboxRow<std::string>>>> read_send_outboxes_text(
    const Workspace& ws, std::span<const std::string> post_ids) {
  using Rows = std::vector<std::optional<SendOutboxRow<std::string>>>;
  if (post_ids.empty()) return Rows{};
  // The ids travel as one bound JSON array, so the whole read is one statement and one read lock.
  auto ids = detail::json_text(std::vector<std::string>(post_ids.begin(), post_ids.end()));
  if (!ids) return fail(std::move(ids).error());
  std::unordered_map<std::string, SendOutboxRow<std::string>> found;
  auto read = ws.with_conn([&](Conn& c) -> WsResult<void> {
    auto st = c.prepare(kReadRows);
    if (!st) return fail(std::move(st).error());
    st->bind(1, *ids);
    for (;;) {
      auto has = st->step();
      if (!has) return fail(std::move(has).error());
      if (!*has) return {};
      auto id = st->text(0);
      if (!id) return fail(std::move(id).error());
      auto row = read_row(*st, 1);
      if (!row) return fail(std::move(row).error());
      found.insert_or_assign(std::move(*id), std::move(*row));
    }
  });
  if (!read) return fail(std::move(read).error());
  Rows out;
  out.reserve(post_ids.size());
  for (const std::string& id : post_ids) {
    auto it = found.find(id);
    out.push_back(it == found.end() ? std::nullopt : std::optional<SendOutboxRow<std::string>>(it->second));
  }
  return out;
}

WsResult<bool> update_send_outbox_text(const Workspace& ws, std::string_view post_id, std::uint64_t revision,
                                       std::string_view body, bool finished, OutboxWrite write) {
  // A revision that SQLite cannot hold matches no stored row, and the largest one it can hold has
  // no next revision (SQLite would store the sum as a floating-point value): both are refused.
  if (revision >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  return ws.with_conn([&](Conn& c) -> WsResult<bool> {
    auto update = [&]() -> WsResult<bool> {
      auto n = c.execute(
          "UPDATE send_outbox SET revision=revision+1,body=?3,finished=?4,updated_at=?5 "
          "WHERE post_id=?1 AND revision=?2",
          post_id, revision, body, finished, unix_now());
      if (!n) return fail(std::move(n).error());
      return *n == 1;
    };
    // Inside a transaction the mode is the one the commit finds; outside, this statement is its
    // own commit. In WAL, SQLite's NORMAL mode writes the commit to the log without syncing it.
    if (write == OutboxWrite::Synced || c.in_transaction()) return update();
    auto mode = detail::query_one(c, "PRAGMA synchronous", [](detail::Row& r) { return r.i64(0); });
    if (!mode) return fail(std::move(mode).error());
    const std::int64_t was = mode->value_or(2);
    if (was <= 1) return update();  // already NORMAL or OFF
    if (auto r = c.exec_batch("PRAGMA synchronous = NORMAL"); !r) return fail(std::move(r).error());
    auto changed = update();
    auto restored = c.exec_batch(was >= 3 ? "PRAGMA synchronous = EXTRA" : "PRAGMA synchronous = FULL");
    if (!changed) return changed;
    if (!restored) return fail(std::move(restored).error());
    return changed;
  });
}

}  // namespace workspace
