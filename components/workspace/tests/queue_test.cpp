/*
 * Puts posts in the local queue, reads and changes them, and checks which changes a started send
 * still allows. The post_queue row holds the post, with its account ids and extra images as JSON
 * text, and a send_outbox row marks a send in progress or finished. The tests write outbox rows
 * and odd column values by raw SQL, then see how the public calls answer. Changes that are not
 * allowed come back as false or a count of 0, while stored values that cannot be read come back as
 * errors.
 */
#include "workspace/queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::ok;

class QueueTest : public wstest::StoreTest {
 protected:
  // A valid post with values that are easy to damage on the way to the database: quotes inside an
  // account id, a caption outside ASCII, and a time above the signed 32-bit limit of 2147483647.
  NewPost post(std::string brand = "brand-1", std::string tenant = "t1") {
    NewPost p;
    p.tenant_id = std::move(tenant);
    p.brand_id = std::move(brand);
    p.network = "instagram";
    p.format = "post";
    p.project_id = "proj";
    p.account_ids = {"acc-1", "acc \"2\""};
    p.image_path = "/img/a.png";
    p.image_sha256 = std::string(64, 'f');
    p.width = 1080;
    p.height = 1350;
    p.caption = "سلام";
    p.scheduled_at = 4102444800u;
    p.title = "title";
    p.server_origin = "https://cloud";
    return p;
  }
  // Stands in for the sender: finished is 0 while a send is under way and 1 once it is over. The
  // post goes in first, as post_id refers to post_queue.
  void outbox(const std::string& id, int finished) {
    raw().exec("INSERT INTO send_outbox (post_id, body, finished, updated_at) VALUES ('" + id + "', '{}', " +
               std::to_string(finished) + ", 0)");
  }
  std::vector<std::string> ids(const std::string& brand) {
    std::vector<std::string> out;
    for (const auto& p : ok(list_queued_posts(ws(), brand))) out.push_back(p.id);
    return out;
  }
};

TEST_F(QueueTest, InsertReadsBackAsReturned) {
  // Taken before the insert, so created_at can be checked as a lower bound without fixing the
  // clock.
  const auto before = unix_now();
  const auto made = ok(insert_queued_post(ws(), post()));
  EXPECT_EQ(made.id.size(), 36u);
  EXPECT_EQ(made.status, "pending");
  EXPECT_GE(made.created_at, static_cast<std::int64_t>(before));
  const auto read = ok(get_queued_post(ws(), made.id));
  ASSERT_TRUE(read);
  // The same checks run on the post that the insert returned and on the one read back, so the two
  // cannot drift apart.
  for (const auto* p : {&made, &*read}) {
    EXPECT_EQ(p->account_ids, (std::vector<std::string>{"acc-1", "acc \"2\""}));
    EXPECT_EQ(p->width, 1080u);
    EXPECT_EQ(p->caption, "سلام");
    EXPECT_EQ(p->scheduled_at, 4102444800);
    EXPECT_EQ(p->status, "pending");
    EXPECT_EQ(p->created_at, made.created_at);
    EXPECT_EQ(p->sent_at, std::nullopt);
    EXPECT_EQ(p->error, std::nullopt);
    EXPECT_EQ(p->product_id, std::nullopt);
    EXPECT_TRUE(p->extra_images.empty());
    EXPECT_EQ(p->brief, "");
    EXPECT_EQ(p->server_origin, "https://cloud");
  }
  // Both JSON columns joined into one string: the account ids with their quotes escaped, then "[]"
  // for no extra images.
  EXPECT_EQ(one("SELECT account_ids || extra_images FROM post_queue"), "[\"acc-1\",\"acc \\\"2\\\"\"][]");
  EXPECT_FALSE(ok(get_queued_post(ws(), "nope")));
}

TEST_F(QueueTest, ATimeBeyondTheColumnIsRefused) {
  NewPost p = post();
  // 2^63 is one more than an INTEGER column can hold.
  p.scheduled_at = std::uint64_t{1} << 63;
  auto r = insert_queued_post(ws(), p);
  ASSERT_FALSE(r);
  // The insert reports this as Data, while update_production_item reports an oversized time as Db.
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Data);
  EXPECT_TRUE(list_queued_posts(ws(), "brand-1")->empty());
}

TEST_F(QueueTest, ListIsPerBrandNewestFirst) {
  EXPECT_TRUE(ids("brand-1").empty());
  const auto a = ok(insert_queued_post(ws(), post())).id;
  const auto b = ok(insert_queued_post(ws(), post())).id;
  const auto old = ok(insert_queued_post(ws(), post())).id;
  ok(insert_queued_post(ws(), post("brand-2", "t1")));
  // All posts get 100, then "old" gets 50. "a" and "b" tie, so the later insert "b" comes first;
  // "old" went in last but sorts last, which shows that time counts before insertion order.
  raw().exec("UPDATE post_queue SET created_at = 100; UPDATE post_queue SET created_at = 50 WHERE id = '" + old + "'");
  EXPECT_EQ(ids("brand-1"), (std::vector<std::string>{b, a, old}));
  EXPECT_EQ(ids("brand-2").size(), 1u);
}

TEST_F(QueueTest, GuardsFollowTheSend) {
  const auto queued = ok(insert_queued_post(ws(), post())).id;
  const auto sending = ok(insert_queued_post(ws(), post())).id;
  const auto sent = ok(insert_queued_post(ws(), post())).id;
  const auto stamped = ok(insert_queued_post(ws(), post())).id;
  outbox(sending, 0);
  outbox(sent, 1);
  raw().exec("UPDATE post_queue SET sent_at = 5 WHERE id = '" + stamped + "'");
  raw().exec("INSERT INTO products (id, scope_key, name, created_at, updated_at) VALUES ('p1', 's', 'n', 0, 0)");

  const std::vector<ExtraImage> images = {{"/x/2.png", "ab", 1, 2}, {"/x/3.png", "cd", 3, 4}};
  // An outbox row, finished or not, or a sent_at stamp each freeze the post's images and product
  // link.
  for (const auto& id : {sending, sent, stamped}) {
    EXPECT_FALSE(ok(set_post_extra_images(ws(), id, images)));
    EXPECT_FALSE(ok(link_post_to_product(ws(), id, "p1", "brief")));
  }
  // A refused link must leave the product alone as well, or it would count as posted.
  EXPECT_EQ(one("SELECT last_posted_at FROM products"), "NULL");
  EXPECT_FALSE(ok(set_post_extra_images(ws(), "nope", images)));

  EXPECT_TRUE(ok(set_post_extra_images(ws(), queued, images)));
  EXPECT_EQ(ok(get_queued_post(ws(), queued))->extra_images, images);
  // The stored text is compact, with the members in this fixed order.
  EXPECT_EQ(one("SELECT extra_images FROM post_queue WHERE id = '" + queued + "'"),
            "[{\"path\":\"/x/2.png\",\"sha256\":\"ab\",\"width\":1,\"height\":2},"
            "{\"path\":\"/x/3.png\",\"sha256\":\"cd\",\"width\":3,\"height\":4}]");
  EXPECT_TRUE(ok(set_post_extra_images(ws(), queued, {})));
  EXPECT_EQ(one("SELECT extra_images FROM post_queue WHERE id = '" + queued + "'"), "[]");

  EXPECT_TRUE(ok(link_post_to_product(ws(), queued, "p1", "the brief")));
  EXPECT_NE(one("SELECT last_posted_at FROM products"), "NULL");
  const auto linked = ok(get_queued_post(ws(), queued));
  EXPECT_EQ(linked->product_id, "p1");
  EXPECT_EQ(linked->brief, "the brief");
  // The product id is not checked: post_queue.product_id has no foreign key, so an unknown one is
  // stored.
  EXPECT_TRUE(ok(link_post_to_product(ws(), queued, "no-such-product", "")));

  // Deleting is looser than editing. An unfinished outbox row blocks it, while a finished one or a
  // sent_at stamp does not; the finished outbox row goes with its post.
  EXPECT_EQ(ok(delete_queued_post(ws(), sending)), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM send_outbox WHERE post_id = '" + sending + "'"), 1);
  EXPECT_EQ(ok(delete_queued_post(ws(), sent)), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM send_outbox WHERE post_id = '" + sent + "'"), 0);
  EXPECT_EQ(ok(delete_queued_post(ws(), stamped)), 1u);
  EXPECT_EQ(ok(delete_queued_post(ws(), queued)), 1u);
  EXPECT_EQ(ok(delete_queued_post(ws(), queued)), 0u);
}

TEST_F(QueueTest, StoredExtraImagesAreReadStrictly) {
  const auto id = ok(insert_queued_post(ws(), post())).id;
  // The text goes between single quotes unescaped, so the JSON used here must not hold one.
  auto set = [&](const std::string& json) {
    raw().exec("UPDATE post_queue SET extra_images = '" + json + "' WHERE id = '" + id + "'");
  };
  // The array form and unknown members are accepted.
  set(R"([["/a.png","s",1,2],{"x":0,"path":"/b.png","sha256":"t","width":3,"height":4}])");
  EXPECT_EQ(ok(get_queued_post(ws(), id))->extra_images,
            (std::vector<ExtraImage>{{"/a.png", "s", 1, 2}, {"/b.png", "t", 3, 4}}));
  // In turn: not JSON at all, sha256 missing, path given twice, and a negative width.
  for (const char* bad : {"not json", R"([{"path":"/a.png","width":1,"height":2}])",
                          R"([{"path":"/a","path":"/b","sha256":"s","width":1,"height":2}])",
                          R"([{"path":"/a","sha256":"s","width":-1,"height":2}])"}) {
    SCOPED_TRACE(bad);
    set(bad);
    auto got = get_queued_post(ws(), id);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, WorkspaceError::Kind::Data);
    // One unreadable row fails the brand's whole list; it is not skipped.
    auto listed = list_queued_posts(ws(), "brand-1");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, WorkspaceError::Kind::Data);
  }
  set("[]");
  // 2^32 is one above the largest unsigned 32-bit number. The images were set back to "[]" first,
  // so the width alone causes the error, and its kind is Db where bad JSON gives Data.
  raw().exec("UPDATE post_queue SET width = 4294967296");
  auto wide = get_queued_post(ws(), id);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind, WorkspaceError::Kind::Db);
}

}  // namespace
