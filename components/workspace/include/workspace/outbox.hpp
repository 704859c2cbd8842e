#pragma once
// The send outbox: one row per post being sent to the cloud service, holding the send's state as
// one JSON text, a revision that guards concurrent updates, and a finished flag. The row refers to
// its `post_queue` row and goes with it.
//
// The store never looks inside the state: the caller passes a codec with
//   core::Result<std::string, std::string> write(const Body&) const;   // JSON text, or why not
//   core::Result<Body, std::string> read(std::string_view) const;      // the whole text, or why not
// and a codec failure is reported as `Data`. The `_text` forms take and give the JSON text itself.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"
#include "workspace/workspace.hpp"

namespace workspace {

template <class C, class Body>
concept BodyCodec = requires(const C& c, const Body& b, std::string_view t) {
  { c.write(b) } -> std::same_as<core::Result<std::string, std::string>>;
  { c.read(t) } -> std::same_as<core::Result<Body, std::string>>;
};

// The codec of a body that has a record declaration: the engine's compact writer and its strict
// reader of one whole text (only white space may follow the value).
template <class Body>
struct JsonBodyCodec {
  core::Result<std::string, std::string> write(const Body& body) const {
    auto text = pjson::try_to_text(body);
    if (!text) return core::unexpected(text.error().text());
    return std::move(*text);
  }
  core::Result<Body, std::string> read(std::string_view text) const {
    auto body = pjson::from_text<Body>(text);
    if (!body) return core::unexpected(body.error().text());
    return std::move(*body);
  }
};

template <class Body>
struct SendOutboxRow {
  Body body;
  std::uint64_t revision = 0;
  bool finished = false;
};

// Creates the post's row (revision 1, unfinished); false when the post has one already (left as it
// was). A post id that is not in the queue is a Db error (the foreign key holds despite OR IGNORE).
WsResult<bool> create_send_outbox_text(const Workspace& ws, std::string_view post_id, std::string_view body);

// The post's row with its body text, or none.
WsResult<std::optional<SendOutboxRow<std::string>>> read_send_outbox_text(const Workspace& ws,
                                                                          std::string_view post_id);

// The rows of several posts in one read, one entry (or none) per id in the order given.
WsResult<std::vector<std::optional<SendOutboxRow<std::string>>>> read_send_outboxes_text(
    const Workspace& ws, std::span<const std::string> post_ids);

// How an update reaches the disk. `Synced` (as every write of the workspace) returns once the
// commit is on the disk. `Ordered` returns once the commit is in the log the file system holds: it
// survives the program's end at any moment and never overtakes an earlier commit, but a power cut
// may take back the last ones. For a stage that only records progress made under operation ids
// that are already synced, a stage taken back is redone under the same ids, which the service
// recognises.
enum class OutboxWrite { Synced, Ordered };

// Replaces body and finished flag and adds 1 to the revision, only while the stored revision still
// equals `revision`; false when it does not (or the row is gone).
WsResult<bool> update_send_outbox_text(const Workspace& ws, std::string_view post_id, std::uint64_t revision,
                                       std::string_view body, bool finished, OutboxWrite write = OutboxWrite::Synced);

template <class Body, BodyCodec<Body> Codec>
WsResult<bool> create_send_outbox(const Workspace& ws, std::string_view post_id, const Body& body, const Codec& codec) {
  auto text = codec.write(body);
  if (!text) return fail(WorkspaceError::data(std::move(text).error()));
  return create_send_outbox_text(ws, post_id, *text);
}

namespace detail {
template <class Body, BodyCodec<Body> Codec>
WsResult<std::optional<SendOutboxRow<Body>>> decode_send_outbox(std::optional<SendOutboxRow<std::string>> row,
                                                                const Codec& codec) {
  if (!row) return std::optional<SendOutboxRow<Body>>();
  auto body = codec.read(row->body);
  if (!body) return fail(WorkspaceError::data(std::move(body).error()));
  return std::optional<SendOutboxRow<Body>>(SendOutboxRow<Body>{std::move(*body), row->revision, row->finished});
}
}  // namespace detail

// The body is decoded after the connection lock is released.
template <class Body, BodyCodec<Body> Codec>
WsResult<std::optional<SendOutboxRow<Body>>> read_send_outbox(const Workspace& ws, std::string_view post_id,
                                                              const Codec& codec) {
  auto row = read_send_outbox_text(ws, post_id);
  if (!row) return fail(std::move(row).error());
  return detail::decode_send_outbox<Body>(std::move(*row), codec);
}

// Several posts' rows in one read (see `read_send_outboxes_text`); the first body that does not
// decode fails the whole read.
template <class Body, BodyCodec<Body> Codec>
WsResult<std::vector<std::optional<SendOutboxRow<Body>>>> read_send_outboxes(const Workspace& ws,
                                                                             std::span<const std::string> post_ids,
                                                                             const Codec& codec) {
  auto rows = read_send_outboxes_text(ws, post_ids);
  if (!rows) return fail(std::move(rows).error());
  std::vector<std::optional<SendOutboxRow<Body>>> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    auto decoded = detail::decode_send_outbox<Body>(std::move(row), codec);
    if (!decoded) return fail(std::move(decoded).error());
    out.push_back(std::move(*decoded));
  }
  return out;
}

template <class Body, BodyCodec<Body> Codec>
WsResult<bool> update_send_outbox(const Workspace& ws, std::string_view post_id, std::uint64_t revision,
                                  const Body& body, bool finished, const Codec& codec,
                                  OutboxWrite write = OutboxWrite::Synced) {
  auto text = codec.write(body);
  if (!text) return fail(WorkspaceError::data(std::move(text).error()));
  return update_send_outbox_text(ws, post_id, revision, *text, finished, write);
}

}  // namespace workspace
