#include "workspace/outbox.hpp"

#include <limits>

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

WsResult<std::optional<SendOutboxRow<std::string>>> read_send_outbox_text(const Workspace& ws,
                                                                          std::string_view post_id) {
  return ws.with_conn([&](Conn& c) -> WsResult<std::optional<SendOutboxRow<std::string>>> {
    auto st = c.prepare("SELECT revision,body,finished FROM send_outbox WHERE post_id=?1");
    if (!st) return fail(std::move(st).error());
    st->bind(1, post_id);
    return st->one([](const Statement& r) -> WsResult<SendOutboxRow<std::string>> {
      auto revision = r.u64(0);
      if (!revision) return fail(std::move(revision).error());
      auto body = r.text(1);
      if (!body) return fail(std::move(body).error());
      auto finished = r.flag(2);
      if (!finished) return fail(std::move(finished).error());
      return SendOutboxRow<std::string>{std::move(*body), *revision, *finished};
    });
  });
}

WsResult<bool> update_send_outbox_text(const Workspace& ws, std::string_view post_id, std::uint64_t revision,
                                       std::string_view body, bool finished) {
  // A revision that SQLite cannot hold matches no stored row, and the largest one it can hold has
  // no next revision (SQLite would store the sum as a floating-point value): both are refused.
  if (revision >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  return ws.with_conn([&](Conn& c) -> WsResult<bool> {
    auto n = c.execute(
        "UPDATE send_outbox SET revision=revision+1,body=?3,finished=?4,updated_at=?5 "
        "WHERE post_id=?1 AND revision=?2",
        post_id, revision, body, finished, unix_now());
    if (!n) return fail(std::move(n).error());
    return *n == 1;
  });
}

}  // namespace workspace
