/*
 * Keeps the queue of posts waiting to be sent, with inserts, reads, late edits and deletes. One
 * locked insert serves three paths: a plain post, a production output that settles its product and
 * job item in the same transaction, and a batch item that may be queued once. Account ids and
 * extra images are stored as JSON text, so a read first copies the rows and then decodes those two
 * columns. Edits and deletes carry their conditions on the send state inside the SQL, so the check
 * and the write are one statement.
 */
#include "workspace/queue.hpp"

#include <limits>

#include "core/text.hpp"
#include "store_support.hpp"

namespace workspace {
namespace {

#define PELMORA_POST_COLUMNS                                                                                    \
  "id, tenant_id, brand_id, network, format, project_id, account_ids, image_path, image_sha256, width, height, " \
  "caption, scheduled_at, status, created_at, sent_at, error, title, server_origin, extra_images, product_id, "   \
  "brief"

// The 22 columns take 18 bound values. Sent time, error and product start as null and the brief as
// an empty string; the link statement fills product and brief later.
constexpr std::string_view kInsert =
    "INSERT INTO post_queue (" PELMORA_POST_COLUMNS
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, NULL, NULL, ?16, ?17, ?18, NULL, '')";
constexpr std::string_view kGet = "SELECT " PELMORA_POST_COLUMNS " FROM post_queue WHERE id=?1";
constexpr std::string_view kList =
    "SELECT " PELMORA_POST_COLUMNS " FROM post_queue WHERE brand_id = ?1 ORDER BY created_at DESC, rowid DESC";
#undef PELMORA_POST_COLUMNS
// No send row at all and no sent time: the post is still untouched by a send.
constexpr std::string_view kSetExtra =
    "UPDATE post_queue SET extra_images = ?2 WHERE id = ?1 AND sent_at IS NULL "
    "AND NOT EXISTS (SELECT 1 FROM send_outbox WHERE post_id = ?1)";
// Has the same guard as the extra images: once a send row exists, finished or not, or a sent time
// is set, the statement matches nothing and the post keeps its links.
constexpr std::string_view kLink =
    "UPDATE post_queue SET product_id = ?2, brief = ?3 WHERE id = ?1 AND sent_at IS NULL "
    "AND NOT EXISTS (SELECT 1 FROM send_outbox WHERE post_id = ?1)";
constexpr std::string_view kStampProduct = "UPDATE products SET last_posted_at = ?2 WHERE id = ?1";
// Looser than the edit guards: only an unfinished send row blocks the delete, so a post whose
// sends have all finished can be removed.
constexpr std::string_view kDelete =
    "DELETE FROM post_queue WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM send_outbox WHERE post_id=?1 AND finished=0)";

// A post with its two JSON columns still as stored text.
struct StoredPost {
  QueuedPost post;
  std::string account_ids;
  std::string extra_images;
};

// Positions 0 to 21 follow the shared column list, which both reads use. A column added in the
// middle of that list shifts the numbers here and the placeholders of the insert.
StoredPost read_post(detail::Row& r) {
  StoredPost s;
  auto& p = s.post;
  p.id = r.text(0);
  p.tenant_id = r.text(1);
  p.brand_id = r.text(2);
  p.network = r.text(3);
  p.format = r.text(4);
  p.project_id = r.text(5);
  s.account_ids = r.text(6);
  p.image_path = r.text(7);
  p.image_sha256 = r.text(8);
  p.width = r.u32(9);
  p.height = r.u32(10);
  p.caption = r.text(11);
  p.scheduled_at = r.opt_i64(12);
  p.status = r.text(13);
  p.created_at = r.i64(14);
  p.sent_at = r.opt_i64(15);
  p.error = r.opt_text(16);
  p.title = r.text(17);
  p.server_origin = r.text(18);
  s.extra_images = r.text(19);
  p.product_id = r.opt_text(20);
  p.brief = r.text(21);
  return s;
}

// Turns the two text columns into lists and hands the post over; if either does not parse, the
// whole post fails with that error.
WsResult<QueuedPost> decode(StoredPost&& s) {
  auto accounts = detail::read_json<std::vector<std::string>>(s.account_ids);
  if (!accounts) return fail(std::move(accounts).error());
  auto extra = detail::read_json<std::vector<ExtraImage>>(s.extra_images);
  if (!extra) return fail(std::move(extra).error());
  s.post.account_ids = std::move(*accounts);
  s.post.extra_images = std::move(*extra);
  // The explicit move is needed because a returned member, unlike a whole local object, is not
  // moved on its own.
  return std::move(s.post);
}

}  // namespace

namespace {

// The post's row on a locked connection; `out` gets the stored post.
WsResult<void> insert_post_locked(Conn& c, const NewPost& post, const std::vector<ExtraImage>& extra_images,
                                  QueuedPost& out) {
  // The id and creation time are set before anything can fail, so after an error the output is
  // half filled and must not be used. The callers here return the error and drop it.
  out.id = core::uuid_v4();
  out.created_at = detail::now_secs();
  auto accounts = detail::json_text(post.account_ids);
  if (!accounts) return fail(std::move(accounts).error());
  auto extra = detail::json_text(extra_images);
  if (!extra) return fail(std::move(extra).error());
  std::optional<std::int64_t> scheduled;
  if (post.scheduled_at) {
    // The input is unsigned and the column signed. 9223372036854775807 still fits; one more would
    // turn negative in the cast, so it is refused before the insert.
    if (*post.scheduled_at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(WorkspaceError::data("scheduled_at beyond the column's range"));
    scheduled = static_cast<std::int64_t>(*post.scheduled_at);
  }
  auto r = c.execute(kInsert, out.id, post.tenant_id, post.brand_id, post.network, post.format, post.project_id,
                     *accounts, post.image_path, post.image_sha256, post.width, post.height, post.caption, scheduled,
                     "pending", out.created_at, post.title, post.server_origin, *extra);
  if (!r) return fail(std::move(r).error());
  // The result is built from the input and not read back from the table, so a new column has to be
  // copied here as well as bound above.
  out.tenant_id = post.tenant_id;
  out.brand_id = post.brand_id;
  out.network = post.network;
  out.format = post.format;
  out.project_id = post.project_id;
  out.account_ids = post.account_ids;
  out.image_path = post.image_path;
  out.image_sha256 = post.image_sha256;
  out.width = post.width;
  out.height = post.height;
  out.caption = post.caption;
  out.title = post.title;
  out.server_origin = post.server_origin;
  out.scheduled_at = scheduled;
  out.status = "pending";
  out.extra_images = extra_images;
  return {};
}

}  // namespace

WsResult<QueuedPost> insert_queued_post(const Workspace& ws, const NewPost& post,
                                        const std::vector<ExtraImage>& extra_images) {
  QueuedPost out;
  auto r = ws.with_conn([&](Conn& c) { return insert_post_locked(c, post, extra_images, out); });
  if (!r) return fail(std::move(r).error());
  return out;
}

// Queues a finished output and records everything that follows from it in one transaction: the
// post, its product link, the product's posting time and photos, the posted marks and the job
// item. An error from any of these steps is returned from the transaction body, so the caller does
// not get a post with only part of its records.
WsResult<QueuedPost> insert_queued_output(const Workspace& ws, const NewPost& post,
                                          const std::vector<ExtraImage>& extra_images, const OutputLinks& links) {
  QueuedPost out;
  auto r = ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<void> {
      if (auto inserted = insert_post_locked(c, post, extra_images, out); !inserted) return inserted;
      // The optional callback runs after the insert, with the connection held and the transaction
      // still open, and before the links are written.
      if (links.inside) links.inside();
      if (auto linked = c.execute(kLink, out.id, links.product_id, links.brief); !linked)
        return fail(std::move(linked).error());
      if (auto stamped = c.execute(kStampProduct, links.product_id, detail::now_secs()); !stamped)
        return fail(std::move(stamped).error());
      if (auto held = detail::hold_product_photos_locked(c, links.product_id); !held) return held;
      for (const auto& id : links.posted_ids)
        if (auto marked = detail::mark_product_posted_locked(c, links.scope_key, id); !marked) return marked;
      // The caller cannot know the post id beforehand, so its item update is copied and the new id
      // is put in, replacing whatever the caller had there.
      ProductionItemUpdate item = links.item;
      item.post_id = out.id;
      if (auto row = detail::update_production_item_locked(c, links.job_id, links.n, item); !row)
        return fail(std::move(row).error());
      return {};
    });
  });
  if (!r) return fail(std::move(r).error());
  return out;
}

// An id that is not found gives an empty optional, not an error. Unlike the list, the JSON is
// decoded after the connection is given back, as the row has already been copied out.
WsResult<std::optional<QueuedPost>> get_queued_post(const Workspace& ws, std::string_view id) {
  auto stored = ws.with_conn([&](Conn& c) { return detail::query_one(c, kGet, read_post, id); });
  if (!stored) return fail(std::move(stored).error());
  if (!*stored) return std::optional<QueuedPost>();
  auto post = decode(std::move(**stored));
  if (!post) return fail(std::move(post).error());
  return std::optional<QueuedPost>(std::move(*post));
}

WsResult<std::vector<QueuedPost>> list_queued_posts(const Workspace& ws, std::string_view brand_id) {
  // All rows are read first, then their JSON columns in turn, still under the lock: the first
  // column that does not read fails the whole list.
  return ws.with_conn([&](Conn& c) -> WsResult<std::vector<QueuedPost>> {
    auto stored = detail::query_all(c, kList, read_post, brand_id);
    if (!stored) return fail(std::move(stored).error());
    std::vector<QueuedPost> out;
    out.reserve(stored->size());
    for (auto& s : *stored) {
      auto post = decode(std::move(s));
      if (!post) return fail(std::move(post).error());
      out.push_back(std::move(*post));
    }
    return out;
  });
}

WsResult<bool> set_post_extra_images(const Workspace& ws, std::string_view id, const std::vector<ExtraImage>& images) {
  // The JSON is made before the connection is taken, so a failure here touches no row. False
  // afterwards means the post is absent, already sent or has a send row.
  auto text = detail::json_text(images);
  if (!text) return fail(std::move(text).error());
  return ws.with_conn([&](Conn& c) { return detail::changed(c.execute(kSetExtra, id, *text)); });
}

WsResult<bool> link_post_to_product(const Workspace& ws, std::string_view id, std::string_view product_id,
                                    std::string_view brief) {
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&]() -> WsResult<bool> {
      auto linked = c.execute(kLink, id, product_id, brief);
      if (!linked) return fail(std::move(linked).error());
      // Stops before the product is stamped: a post that is absent or already in sending must not
      // make the product look newly posted.
      if (*linked == 0) return false;
      // A product that does not exist (any more) is no error: the post stays linked.
      if (auto r = c.execute(kStampProduct, product_id, detail::now_secs()); !r) return fail(std::move(r).error());
      if (auto r = detail::hold_product_photos_locked(c, product_id); !r) return fail(std::move(r).error());
      return true;
    });
  });
}

// Gives the number of rows deleted: 0 means there is no such post or a send of it is still
// unfinished.
WsResult<std::uint64_t> delete_queued_post(const Workspace& ws, std::string_view id) {
  return ws.with_conn([&](Conn& c) { return c.execute(kDelete, id); });
}

// The batch store's queueing of an item (workspace/batch.hpp): the post's insert lives here.
WsResult<std::optional<QueuedPost>> queue_batch_item_post(const Workspace& ws, std::string_view item_id,
                                                          const NewPost& post, const std::vector<ExtraImage>& extra_images) {
  static constexpr std::string_view kItem = "SELECT post_id, status, result_path FROM batch_items WHERE id = ?1";
  static constexpr std::string_view kItemPost = "UPDATE batch_items SET post_id = ?2 WHERE id = ?1 AND post_id IS NULL";
  struct Item {
    std::optional<std::string> post_id;
    std::string status;
    std::optional<std::string> result_path;
  };
  std::optional<QueuedPost> out;
  auto r = ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<void> {
      auto item = detail::query_one(
          c, kItem, [](detail::Row& row) { return Item{row.opt_text(0), row.text(1), row.opt_text(2)}; }, item_id);
      if (!item) return fail(std::move(item).error());
      // These cases count as success with nothing queued: an unknown item, one that already has a
      // post, one that is not done, or one without a result.
      if (!*item || (*item)->post_id || (*item)->status != "done" || !(*item)->result_path) return {};
      QueuedPost stored;
      if (auto inserted = insert_post_locked(c, post, extra_images, stored); !inserted) return inserted;
      if (auto marked = c.execute(kItemPost, item_id, stored.id); !marked) return fail(std::move(marked).error());
      // Set only after both writes have worked, so a filled result always has its item marked with
      // the same post id.
      out = std::move(stored);
      return {};
    });
  });
  if (!r) return fail(std::move(r).error());
  return out;
}

}  // namespace workspace
