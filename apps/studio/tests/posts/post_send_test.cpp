// Sending a queued post to the fake cloud's outbox, and the refusals before anything is sent.
#include <gtest/gtest.h>

#include "context/common/cloud_context.hpp"
#include "tests/support/post_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/outbox.hpp"
#include "workspace/queue.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::kProject;
using test::Output;

// Posts are queued through the real commands and sent to the fake cloud, whose outbox records the
// uploaded assets and submitted works.
class PostSend : public test::PostFixture {
 protected:
  void SetUp() override { sign_in_for_posts(); }
  test::Answer send(const std::string& id, const std::string& action = "send") {
    return call("send_post", {{"request", {{"id", id}, {"action", action}}}});
  }
  // Counts journal entries by path, adding 1 for each match. Other requests, such as those for
  // accounts, are left out, so a refusal may still talk to the server and count as zero here.
  std::size_t outbox_calls() {
    std::size_t n = 0;
    for (const auto& r : cloud.journal()) n += r.path.find("/workspace/v1/") != std::string::npos;
    return n;
  }
};

// Needs no workspace or sign-in, as the mapping is a plain function. Seven kinds are given by
// number, so renumbering the enum breaks this table even if the names stay the same.
TEST(PostSendErrors, DriverKindsBecomeSendCodes) {
  using pelmora::OutboxError;
  const std::pair<OutboxError, std::string> cases[] = {
      {static_cast<OutboxError>(1), "auth.expired"},        {static_cast<OutboxError>(4), "send.conflict"},
      {static_cast<OutboxError>(5), "send.unknown"},        {static_cast<OutboxError>(6), "send.abandoned"},
      {static_cast<OutboxError>(7), "send.rejected"},       {static_cast<OutboxError>(8), "server.unreachable"},
      {static_cast<OutboxError>(18), "credits.exhausted"},  {OutboxError::Database, "workspace.db"},
      {OutboxError::Busy, "send.busy"},                     {OutboxError::ScopeChanged, "send.scope_changed"},
      {OutboxError::FileChanged, "post.file_changed"},     {OutboxError::InvalidState, "send.invalid_state"},
  };
  for (const auto& [e, code] : cases)
    EXPECT_EQ(ipc::ipc_error_code(outbox_error_to_ipc(e)), code) << static_cast<int>(e);
}

TEST_F(PostSend, CarouselReachesAReadyDraft) {
  const Output first = write_output("1.jpg", 1080, 1350, 1);
  const Output second = write_output("2.jpg", 1080, 1350, 2);
  json request = {{"tenant_id", "t1"}, {"brand_id", "b1"}, {"network", "instagram"}, {"project_id", kProject},
                  {"account_ids", {"a1"}}, {"caption", "c"}, {"title", "t"}, {"scheduled_at", 4102529400}};
  // The digests come from the files just written; queuing compares them with the bytes on disk.
  request["slides"] = json::array({{{"path", first.path}, {"width", 1080}, {"height", 1350}, {"sha256", first.sha256}},
                                   {{"path", second.path}, {"width", 1080}, {"height", 1350}, {"sha256", second.sha256}}});
  const test::Answer queued = call("add_carousel_to_queue", {{"request", request}});
  ASSERT_TRUE(queued.ok) << queued.text;
  const std::string id = queued.value["id"];

  const test::Answer r = send(id);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value["id"], id);
  EXPECT_EQ(r.value["send"]["state"], "draft_ready");
  EXPECT_EQ(r.value["send"]["can_delete"], true);
  EXPECT_TRUE(r.value["send"]["draft_id"].is_string());
  // Each slide is uploaded as its own asset, and both belong to a single work.
  ASSERT_EQ(outbox.assets().size(), 2u);
  ASSERT_EQ(outbox.works().size(), 1u);
  const json work = outbox.works()[0];
  // The stored 4102529400 seconds leave as text with an explicit UTC offset, along with the
  // matching zone name.
  EXPECT_EQ(work["outputs"][0]["fields"]["scheduled_at"], "2100-01-01T23:30:00+00:00");
  EXPECT_EQ(work["outputs"][0]["fields"]["schedule_timezone"], "UTC");

  const test::Answer q = call("get_queue", {{"brandId", "b1"}});
  ASSERT_TRUE(q.ok);
  // The row's status is coarser than its send state: "draft_ready" in the send view is listed as
  // "draft_saved".
  EXPECT_EQ(q.value["items"][0]["status"], "draft_saved");
  auto brief = queue_briefing_items(*ws, "b1", "t1", cloud.origin());
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->saved, 1u);
  EXPECT_TRUE(brief->scheduled_days.empty()) << "a saved draft is not waiting";

  // Taken after the first send, so the comparison below isolates what the second call adds.
  const auto before = outbox.works().size();
  const test::Answer again = send(id, "reconcile");
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(outbox.works().size(), before) << "a reconcile never submits";
}

TEST_F(PostSend, RefusalsBeforeAnythingIsSent) {
  const Output out = write_output("a.jpg");
  const std::string id = queued_id(post_request(out));
  {
    // Blocks the send for the length of this block; the calls after it are refused for reasons of
    // their own.
    SendPermit held(*coordinator);
    EXPECT_EQ(code(send(id)), "send.busy");
  }
  // The post has never been sent, so there is no earlier send to reconcile.
  EXPECT_EQ(code(send(id, "reconcile")), "send.invalid_state");
  EXPECT_EQ(code(send("nope")), "post.not_found");
  const test::Answer bad = call("send_post", {{"request", {{"id", id}, {"action", "Send"}}}});
  ASSERT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.is_string()) << "an unknown action is the shell's argument error";

  // Uses a real picture, so the missing tenant and server origin are what get it refused.
  workspace::NewPost legacy;
  legacy.brand_id = "b1";
  legacy.image_path = out.path;
  const std::string old = workspace::insert_queued_post(*ws, legacy)->id;
  EXPECT_EQ(code(send(old)), "post.legacy");
  // Covers all five refused calls above, so none of them reached the outbox.
  EXPECT_EQ(outbox_calls(), 0u);
}

TEST_F(PostSend, ReplacedSlideFailsBeforeUpload) {
  const Output first = write_output("1.jpg", 1080, 1350, 1);
  const Output second = write_output("2.jpg", 1080, 1350, 2);
  json request = {{"tenant_id", "t1"}, {"brand_id", "b1"}, {"network", "instagram"}, {"project_id", kProject},
                  {"account_ids", {"a1"}}, {"caption", "c"}, {"title", "t"}};
  request["slides"] = json::array({{{"path", first.path}, {"width", 1080}, {"height", 1350}, {"sha256", first.sha256}},
                                   {{"path", second.path}, {"width", 1080}, {"height", 1350}, {"sha256", second.sha256}}});
  const test::Answer queued = call("add_carousel_to_queue", {{"request", request}});
  ASSERT_TRUE(queued.ok) << queued.text;
  // Writes different content to the same path at the same size. The row keeps the old digest,
  // which is how the change is noticed.
  write_output("2.jpg", 1080, 1350, 9);
  EXPECT_EQ(code(send(queued.value["id"])), "post.file_changed");
  // The first slide is unchanged, yet it is not uploaded either: the pictures are all checked
  // before the first upload starts.
  EXPECT_EQ(outbox_calls(), 0u);
  // No send row is left behind, so the post is not marked as having an unresolved send.
  EXPECT_FALSE(workspace::read_send_outbox_text(*ws, queued.value["id"].get<std::string>()).value());
}

TEST_F(PostSend, UnreadableAccountsKeepTheSavedBrands) {
  const Output out = write_output("a.jpg");
  const std::string id = queued_id(post_request(out));
  // Read after queuing and before the broken answer, so it holds the last good list.
  const auto saved = setting("brands");
  // An object where a list is expected. The send has to stop, and the unreadable answer must not
  // replace the saved brands.
  signin.set_accounts("t1", json{{"not", "a list"}});
  EXPECT_EQ(code(send(id)), "post.policy_unavailable");
  EXPECT_EQ(setting("brands"), saved);
}

TEST_F(PostSend, ChangedServerHidesAndRefusesThePost) {
  const Output out = write_output("a.jpg");
  const std::string id = queued_id(post_request(out));
  Settings settings = default_settings();
  // The row keeps the origin it was queued under. With another server configured, sending is
  // refused, while the listing succeeds and simply leaves the post out.
  settings.server_url = "http://127.0.0.1:1";
  ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings));
  EXPECT_EQ(code(send(id)), "send.scope_changed");
  const test::Answer q = call("get_queue", {{"brandId", "b1"}});
  ASSERT_TRUE(q.ok);
  EXPECT_TRUE(q.value["items"].empty());
}

TEST_F(PostSend, ProductContextTravelsWithTheFirstSend) {
  const Output out = write_output("a.jpg");
  const std::string id = queued_id(post_request(out));
  const std::string plain = queued_id(post_request(out));
  // Built from the same origin, tenant and brand as the queued posts, so that the product and the
  // posts share a scope.
  const auto scope = build_scope_key(cloud.origin(), "t1", "b1").value();
  workspace::ProductInput product;
  // 250 characters, longer than the source label allows; the work is expected to carry the first
  // 200.
  product.name = std::string(250, 'n');
  product.colors = {"قرمز", "آبی"};
  product.category = "پوشاک";
  product.details = "کتان";
  product.folder = "/photos";
  const auto ids = workspace::replace_folder_products(*ws, scope, "/photos", {product}).value();
  // Links only the first post. The second serves as the control that must travel without product
  // data.
  ASSERT_TRUE(workspace::link_post_to_product(*ws, id, ids[0], "brief").value());

  // The sending order fixes the indexes below: works[0] is the linked post and works[1] the plain
  // one.
  ASSERT_TRUE(send(id).ok);
  ASSERT_TRUE(send(plain).ok);
  const auto works = outbox.works();
  ASSERT_EQ(works.size(), 2u);
  EXPECT_EQ(works[0]["source"]["label"], std::string(200, 'n'));
  EXPECT_EQ(works[0]["brief"]["notes"], "brief");
  // Name, category, colors and details each become a fact, in that order; the folder does not. The
  // two colors are joined into one value with a Persian comma.
  ASSERT_EQ(works[0]["facts"].size(), 4u);
  EXPECT_EQ(works[0]["facts"][2]["value"], "قرمز، آبی");
  // The cloud reads the labels as data: their exact bytes, "رنگها" without a non-joiner.
  const std::pair<const char*, const char*> labels[] = {
      {"product_name", "\u0646\u0627\u0645 \u0645\u062d\u0635\u0648\u0644"},
      {"category", "\u062f\u0633\u062a\u0647"},
      {"colors", "\u0631\u0646\u06af\u0647\u0627"},
      {"details", "\u062c\u0632\u0626\u06cc\u0627\u062a"},
  };
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    EXPECT_EQ(works[0]["facts"][i]["key"], labels[i].first);
    EXPECT_EQ(works[0]["facts"][i]["label"], labels[i].second) << labels[i].first;
  }
  // A source that is absent and one that is null both count as no product.
  EXPECT_FALSE(works[1].contains("source") && !works[1]["source"].is_null()) << works[1];
}

}  // namespace
}  // namespace studio
