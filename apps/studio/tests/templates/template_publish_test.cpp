// Publishing the brand's local templates to the fake template store and taking templates away:
// the owner rule, one run at a time, the managed states, refused and already-held uploads, and
// the withdrawal with and without the store.

#include <gtest/gtest.h>

#include <fstream>

#include "core/text.hpp"
#include "pelmora/template_publish.hpp"
#include "tests/support/publish_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::kTemplateId;

// Title expected for the fixture's template in progress events and result lists, compared as exact
// text.
constexpr const char* kTitle = "حراج بهاره";
// Base of the store paths used here: "/manage", "/upload-tickets" and "/tpl.sale-01/revoke" are
// appended to it. Faults and request counts match on the full path, so it has to agree with what
// the commands request.
constexpr const char* kStore = "/api/t/t1/media/v1/desktop-templates";

class TemplatePublish : public test::PublishFixture {
 protected:
  // Tests start in role 2, which templates_publish accepts, and with the template on the scope's
  // local list. Role 1 is refused with "template.publish_owner_only", so a test about editors has
  // to switch roles itself.
  TemplatePublish() {
    set_role(2);
    list_locally(std::string(kTemplateId), scope);
  }
  // Rebuilds the source file instead of reading it from the cache. It has to match the installed
  // file byte for byte, because tests compare it with what the store received and derive the
  // upload path from its hash.
  std::string source_bytes() const { return testing_support::fake_psd(1080, 1350, projfix::design_tree().dump()); }
  // An object's path is the SHA-256 of its content, so a fault can be placed on the source's
  // upload before the run starts.
  std::string object_path(const std::string& bytes) const { return "/objects/" + core::sha256_hex(bytes); }
  // The store holding the template already, with the given facts.
  void held(std::uint64_t revision, std::uint64_t generation, const std::string& status) {
    // The source and reference texts differ from the local files, so an upload that really
    // happened can be told from the old content. Table tests call this repeatedly with the same id
    // and rely on the new facts replacing the earlier ones.
    testing_support::FakeTemplate t;
    t.id = std::string(kTemplateId);
    t.revision = revision;
    t.generation = generation;
    t.status = status;
    t.source = "older source";
    t.reference = "older reference";
    store.add(t);
  }
  bool installed() { return is_installed(scope); }
  // The cache result is unwrapped without a check, so a failed read is not reported as "not
  // installed".
  bool is_installed(const tmpl::CacheScope& where) { return brand_cache_head(where, *ws, kTemplateId).value(); }
  std::size_t object_puts() { return store.puts().size(); }
};

TEST_F(TemplatePublish, OnlyTheOwnerPublishesAndOneRunAtATime) {
  set_role(1);
  EXPECT_EQ(code(call("templates_publish")), "template.publish_owner_only");
  // The refusal comes before a run starts, so not even a first progress event is sent.
  EXPECT_TRUE(publish_events().empty());

  set_role(2);
  auto gate = std::make_shared<testing_support::HoldGate>();
  testing_support::CloudFault hold;
  // Holding the first "/manage" request keeps the run in flight for as long as the test wants,
  // which makes the overlap with the second call certain instead of a matter of timing.
  hold.kind = testing_support::CloudFault::Kind::Hold;
  hold.gate = gate;
  cloud.add_fault(std::string(kStore) + "/manage", hold, 1);
  ASSERT_TRUE(call("templates_publish").ok);
  // The second call has to come while the run is stuck at the store. The 10 seconds bound the wait
  // if the request does not arrive.
  ASSERT_TRUE(gate->wait_held(std::chrono::seconds(10)));
  EXPECT_EQ(code(call("templates_publish")), "template.publish_busy");
  // The gate has to open before wait_finished(), since the held run cannot end until then.
  gate->release();
  EXPECT_EQ(wait_finished()["published"], json({kTitle}));
  // The flag went with the run: the next one starts.
  EXPECT_EQ(publish()["already"], 1);
}

// A template the store does not hold goes up with generation 0; a second run finds it held at the
// same revision and sends nothing.
TEST_F(TemplatePublish, PublishesANewTemplateAndThenCountsItAsAlreadyHeld) {
  const json last = publish();
  // The final event is compared whole. With one template, done equals total, current is null
  // again, and the title appears in just one of the result lists.
  EXPECT_EQ(last, json({{"done", 1}, {"total", 1}, {"current", nullptr}, {"published", {kTitle}}, {"already", 0},
                        {"removed", json::array()}, {"failed", json::array()}, {"finished", true}, {"error", nullptr}}));
  const std::vector<json> events = publish_events();
  // One template gives three events: the start with the total and no current title, one naming the
  // template, and the finished one.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["total"], 1);
  EXPECT_EQ(events[0]["current"], nullptr);
  EXPECT_EQ(events[1]["current"], kTitle);
  EXPECT_FALSE(events[1]["finished"].get<bool>());
  const auto t = store.find(std::string(kTemplateId)).value();
  EXPECT_EQ(t.status, "ready");
  EXPECT_EQ(t.generation, 1u);
  EXPECT_EQ(t.source, source_bytes());
  EXPECT_EQ(t.revision, static_cast<std::uint64_t>(revision));
  // Two uploads per template, the source and the reference. Their order is part of the
  // expectation.
  ASSERT_EQ(object_puts(), 2u);
  EXPECT_EQ(store.puts()[0].sha256, core::sha256_hex(source_bytes())) << "the source goes first";

  // Taken before the second run so that the last check can show the run did ask the store again,
  // instead of answering from what the first run left behind.
  const std::size_t requests = cloud.journal_size();
  const json again = publish();
  EXPECT_EQ(again["already"], 1);
  EXPECT_EQ(again["published"], json::array());
  // Both counts are totals over the two runs: two uploads and one ticket request, all from the
  // first run.
  EXPECT_EQ(object_puts(), 2u);
  EXPECT_EQ(requests_to(std::string(kStore) + "/upload-tickets"), 1u);
  EXPECT_GT(cloud.journal_size(), requests);
}

// What the store's managed list says decides what happens to the local template.
TEST_F(TemplatePublish, TheManagedStateDecides) {
  // One row per store state, with the lists the final event should carry and whether the local
  // copy survives. The revision is an offset: with -1 the store holds one less than the fixture's
  // local revision.
  struct Case {
    const char* name;
    int revision;  // the store's, against the local one
    std::uint64_t generation;
    const char* status;
    json published, removed, failed;
    std::uint64_t already;
    bool still_installed;
  };
  const json none = json::array();
  const auto failure = [](const char* code) {
    return json::array({{{"template_id", kTemplateId}, {"title", kTitle}, {"code", code}}});
  };
  // Status outranks revision: "revoked" and "storage_changed" are tested at an equal revision,
  // which would otherwise count as already held. The row with generation 1001 has a lower
  // revision, which would otherwise be published, so it is the generation bound alone that stops
  // it.
  const Case cases[] = {
      {"held at a higher revision", +1, 3, "ready", none, none, none, 1, true},
      {"held at a lower revision", -1, 3, "ready", json({kTitle}), none, none, 0, true},
      {"revoked", 0, 3, "revoked", none, json({kTitle}), none, 0, false},
      {"storage changed", 0, 3, "storage_changed", none, none, failure("template.unavailable"), 0, true},
      {"generation past 1000", -1, 1001, "ready", none, none, failure("server.invalid_origin"), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The revoked row removes the package and its list entry, so later rows need both put back
    // before they can say anything about their own state.
    if (!installed()) install(projfix::design_manifest());
    list_locally(std::string(kTemplateId), scope);
    held(static_cast<std::uint64_t>(revision + c.revision), c.generation, c.status);
    // Requests are not cleared between rows, so the ticket count is compared with its value before
    // this run, not with zero.
    const std::size_t tickets = requests_to(std::string(kStore) + "/upload-tickets");
    const json last = publish();
    EXPECT_EQ(last["published"], c.published);
    EXPECT_EQ(last["removed"], c.removed);
    EXPECT_EQ(last["failed"], c.failed);
    EXPECT_EQ(last["already"], c.already);
    // A template counts as done whether it was published, removed, failed or already held.
    EXPECT_EQ(last["done"], 1);
    EXPECT_EQ(installed(), c.still_installed);
    EXPECT_EQ(local_templates(scope).empty(), !c.still_installed);
    // Tickets are requested for the row that publishes. The other rows have to be settled from the
    // managed list alone.
    if (c.published.empty()) {
      EXPECT_EQ(requests_to(std::string(kStore) + "/upload-tickets"), tickets);
    }
  }
}

// A refused upload asks for new tickets once and sends both files again; a second refusal ends
// the template with "template.ticket_expired".
TEST_F(TemplatePublish, ARefusedUploadGetsNewTicketsOnce) {
  // The fault answers one upload with 403 and is then used up, so the retry with new tickets
  // succeeds: two ticket requests in total.
  cloud.add_fault(object_path(source_bytes()), status_fault(403), 1);
  json last = publish();
  EXPECT_EQ(last["published"], json({kTitle}));
  EXPECT_EQ(requests_to(std::string(kStore) + "/upload-tickets"), 2u);

  // The first run left the store at the local revision, where another run would send nothing.
  // Going back to revision 1 makes the template due for upload again.
  held(1, 1, "ready");
  // Two refusals cover the first attempt and its one retry.
  cloud.add_fault(object_path(source_bytes()), status_fault(403), 2);
  last = publish();
  EXPECT_EQ(last["failed"], json::array({{{"template_id", kTemplateId}, {"title", kTitle}, {"code", "template.ticket_expired"}}}));
  // A running total: two requests from the successful run and two from this one.
  EXPECT_EQ(requests_to(std::string(kStore) + "/upload-tickets"), 4u);
  EXPECT_EQ(store.find(std::string(kTemplateId))->generation, 1u) << "nothing published";
}

// The store holding an object already answers 412, which counts as uploaded.
TEST_F(TemplatePublish, AnObjectTheStoreHoldsCountsAsUploaded) {
  // Just the source is placed in the store, so its upload is answered 412 while the reference
  // still goes up with 200. The refused upload is recorded as well, hence two entries.
  store.put_object(source_bytes());
  const json last = publish();
  EXPECT_EQ(last["published"], json({kTitle}));
  ASSERT_EQ(object_puts(), 2u);
  EXPECT_EQ(store.puts()[0].status, 412);
  EXPECT_EQ(store.puts()[1].status, 200);
}

TEST_F(TemplatePublish, APackageChangedOnDiskIsNotUploaded) {
  // The source on disk changed after the install: the cache's check refuses it before any ticket.
  auto cache = tmpl::open_template_cache(scope, *ws).value();
  auto package = tmpl::verified_package_dir(cache, kTemplateId).value().value();
  // Write permission is added first, because the append could not open a read-only file and the
  // package would then stay valid.
  std::filesystem::permissions(package.source_path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  {
    // The inner block closes the stream, so the extra byte is on disk before the run reads the
    // file.
    std::ofstream out(package.source_path, std::ios::binary | std::ios::app);
    out << 'x';
  }
  const json last = publish();
  ASSERT_EQ(last["failed"].size(), 1u);
  // The damage is reported against the one template, not as an error of the whole run.
  EXPECT_EQ(last["failed"][0]["code"], "template.download_invalid");
  EXPECT_EQ(object_puts(), 0u);
}

TEST_F(TemplatePublish, RunsStoppedBeforeAnyTemplateSendOnlyTheLastEvent) {
  // Without storage the run stops before it counts templates: total stays 0 although one is
  // listed, and the reason is in "error", not in "failed".
  store.set_storage_configured(false);
  json last = publish();
  EXPECT_EQ(last["error"], "template.storage_unavailable");
  EXPECT_EQ(last["total"], 0);
  EXPECT_EQ(publish_events().size(), 1u);

  store.set_storage_configured(true);
  // An expired sign-in on the managed list also ends the whole run. The event count is 1 again, so
  // it covers the latest run and not both.
  cloud.add_fault(std::string(kStore) + "/manage", status_fault(401), 1);
  EXPECT_EQ(publish()["error"], "auth.expired");
  EXPECT_EQ(publish_events().size(), 1u);
}

// ---- withdrawal

class TemplateRemove : public TemplatePublish {
 protected:
  // Writes the cached catalogue that makes the template count as a cloud template. Its generation
  // is fixed at 1, whatever the store holds. A failed ASSERT here leaves this helper but not the
  // calling test.
  void catalogue_lists_it() {
    ASSERT_TRUE(workspace::set_setting_text(
                    *ws, desktop_catalog_key(ctx),
                    R"({"etag":"\"v1\"","catalog":{"items":[{"template_id":"tpl.sale-01","title_fa":"t","revision":1,)"
                    R"("generation":1,"status":"ready","manifest_sha256":")" + std::string(64, 'a') +
                        R"(","updated":1.0,"formats":["post"],"source_bytes":10}],"catalog_version":"v1"}})")
                    .has_value());
  }
  test::Answer remove() { return call("template_remove", {{"templateId", kTemplateId}}); }
  // Counts revoke requests since the journal was last cleared. The id is spelled out in the path
  // and has to stay equal to kTemplateId.
  std::size_t revokes() { return requests_to(std::string(kStore) + "/tpl.sale-01/revoke"); }
};

TEST_F(TemplateRemove, AnEditorWithdrawsWhatOnlyThisPcKnowsButNotACloudTemplate) {
  set_role(1);
  // Listed twice: both copies go.
  ASSERT_TRUE(workspace::set_setting_text(*ws, "local_templates:" + scope.scope_key,
                                          R"(["tpl.sale-01","other","tpl.sale-01"])")
                  .has_value());
  catalogue_lists_it();
  // Role and local list are the same here as in the successful removal below. The cached catalogue
  // entry alone makes the difference.
  EXPECT_EQ(code(remove()), "template.publish_owner_only");
  EXPECT_TRUE(installed());

  // With no items in the cached catalogue, the template is known to this PC alone and an editor
  // may withdraw it.
  ASSERT_TRUE(workspace::set_setting_text(*ws, desktop_catalog_key(ctx), R"({"catalog":{"items":[],"catalog_version":"v"}})")
                  .has_value());
  EXPECT_EQ(remove().value, nullptr);
  EXPECT_FALSE(installed());
  // Both copies of the id are gone and the unrelated entry stays.
  EXPECT_EQ(local_templates(scope), std::vector<std::string>{"other"});
  EXPECT_EQ(revokes(), 0u);
  EXPECT_TRUE(remove().ok) << "removing what is gone changes nothing";
}

TEST_F(TemplateRemove, TheOwnerRevokesInTheStoreFirst) {
  // The store is at generation 4 while the cached catalogue says 1. The body checked below has to
  // carry 4, so the value comes from the store and not from the cache.
  held(1, 4, "ready");
  catalogue_lists_it();
  ASSERT_TRUE(remove().ok);
  EXPECT_EQ(revokes(), 1u);
  const auto t = store.find(std::string(kTemplateId)).value();
  EXPECT_EQ(t.status, "revoked");
  // Revoking raises the generation by one, from 4 to 5.
  EXPECT_EQ(t.generation, 5u);
  const auto sent = cloud.journal();
  // The loop would pass with no matching request at all. The count of one revoke above is what
  // guarantees that the body is checked.
  for (const auto& r : sent)
    if (r.path == std::string(kStore) + "/tpl.sale-01/revoke") {
      // The operation id can be recomputed from the action, scope, template, revision 1 and
      // generation 4, so repeating the same withdrawal gives the same id. The body is compared as
      // text, which fixes the member order too.
      EXPECT_EQ(r.body, R"({"expected_generation":4,"operation_id":")" +
                            pelmora::publish_operation_id("rvk", scope.scope_key, kTemplateId, 1, 4) + "\"}");
    }
  EXPECT_FALSE(installed());
  EXPECT_TRUE(local_templates(scope).empty());
}

TEST_F(TemplateRemove, StoreAnswersDecideWhetherTheLocalWithdrawalHappens) {
  struct Case {
    const char* name;
    std::uint64_t generation;
    const char* status;
    int fault;  // a status the revoke call answers, 0 for none
    const char* answer;
    std::size_t revokes;
  };
  // A template already revoked, or answered with 404, is as good as withdrawn, so the local copy
  // goes. A generation of 1001 is refused before any revoke is sent, and a 500 keeps the local
  // copy so the withdrawal can be tried again.
  const Case cases[] = {
      {"already revoked: nothing sent", 2, "revoked", 0, "ok", 0},
      {"the store no longer has it", 2, "ready", 404, "ok", 1},
      {"generation past 1000", 1001, "ready", 0, "server.invalid_origin", 0},
      {"the store fails", 2, "ready", 500, "server.unreachable", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows that answer "ok" take the package away, so it is installed again for the next one.
    if (!installed()) install(projfix::design_manifest());
    list_locally(std::string(kTemplateId), scope);
    held(1, c.generation, c.status);
    catalogue_lists_it();
    // Clearing both lets the revoke count start at zero and keeps an unused fault out of the next
    // row.
    cloud.clear_journal();
    cloud.clear_faults();
    if (c.fault != 0) cloud.add_fault(std::string(kStore) + "/tpl.sale-01/revoke", status_fault(c.fault), 1);
    EXPECT_EQ(code(remove()), c.answer);
    EXPECT_EQ(revokes(), c.revokes);
    // Package and list entry go together: both are removed on "ok" and both stay on an error.
    const bool withdrawn = std::string(c.answer) == "ok";
    EXPECT_EQ(installed(), !withdrawn);
    EXPECT_EQ(local_templates(scope).empty(), withdrawn);
  }
}

}  // namespace
}  // namespace studio
