// The post queue: its records, its checks, reading a picture, queuing, listing, deleting and the
// briefing counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "pelmora/outbox.hpp"
#include "records/post_records.hpp"
#include "tests/support/post_fixture.hpp"
#include "workspace/outbox.hpp"
#include "workspace/queue.hpp"
#include "workspace/template_projects.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::kProject;
using test::Output;

// The tests that use this fixture share one starting point: a signed-in workspace with ws, cloud
// and coordinator at hand. Tests written with plain TEST need none of that and skip the sign-in.
class PostQueue : public test::PostFixture {
 protected:
  // GoogleTest builds a new fixture object and calls this before each test, so rows queued through
  // one object's setup are not assumed by the next test.
  void SetUp() override { sign_in_for_posts(); }
};

// Records can be read from a positional array or from an object, and the two forms treat absent
// fields differently. The array starts with eleven values and grows until it reads; the object
// form is covered by the table further down.
TEST(PostRecords, ReadingAndGoldenBytes) {
  const json eleven = json::array({"t", "b", "instagram", "post", kProject, json::array({"a1"}), "/p", "d", 1, 2, "c"});
  auto post = pjson::from_value<NewPost>(eleven);
  ASSERT_FALSE(post);
  json twelve = eleven;
  twelve.push_back("title");
  post = pjson::from_value<NewPost>(twelve);
  ASSERT_FALSE(post);
  // Twelve values leave indexes 12 and 13 empty, yet the message reports 13. The absent
  // server_origin at index 12 is passed over, and the absent scheduled time at index 13 is what
  // refuses the array.
  EXPECT_NE(post.error().text().find("invalid length 13, expected struct NewPost with 14 elements"), std::string::npos)
      << post.error().text();
  twelve.push_back("origin");
  // Null fills index 13 and brings the array to 14 values. It reads as no scheduled time, so the
  // slot must be present but may be empty.
  twelve.push_back(nullptr);
  post = pjson::from_value<NewPost>(twelve);
  ASSERT_TRUE(post) << post.error().text();
  EXPECT_FALSE(post->scheduled_at);
  EXPECT_EQ(post->server_origin, "origin");

  struct Case {
    json value;
    std::string message;  // empty: reads
  };
  // The base object leaves out title, server_origin and scheduled_at and still has to read. The
  // number under extra_images has the wrong type for a list of pictures, so the first case also
  // shows that this key is ignored on input.
  const json object = {{"tenant_id", "t"},  {"brand_id", "b"},  {"network", "n"},    {"format", "f"},
                       {"project_id", "p"}, {"account_ids", json::array()}, {"image_path", "/i"},
                       {"image_sha256", "d"}, {"width", 1}, {"height", 1}, {"caption", ""}, {"extra_images", 5}};
  // Works on a copy, so a case differs from the base object in exactly one key and cannot affect
  // the next case.
  auto with = [&](const char* key, json v) {
    json o = object;
    o[key] = std::move(v);
    return o;
  };
  auto without = [&](const char* key) {
    json o = object;
    o.erase(key);
    return o;
  };
  // Null and absent are not the same thing here: a title may be left out but not be null, while
  // scheduled_at accepts both. 1080.0 is refused for a u32 although its value is whole, because
  // the JSON library keeps it as a floating point number.
  const Case cases[] = {
      {object, ""},
      {without("caption"), "missing field `caption`"},
      {with("width", -1), "expected u32"},
      {with("width", 1080.0), "invalid type: floating point"},
      {with("title", nullptr), "invalid type: null"},
      {with("scheduled_at", nullptr), ""},
      {with("scheduled_at", -5), "expected u64"},
  };
  for (const Case& c : cases) {
    auto r = pjson::from_value<NewPost>(c.value);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.value << " " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r) << c.value;
      EXPECT_NE(r.error().text().find(c.message), std::string::npos) << r.error().text();
    }
  }

  // A one-element array leaves the action out, and it falls back to Send.
  const auto place = pjson::from_value<SendPostRequest>(json::array({"p1"}));
  ASSERT_TRUE(place);
  EXPECT_EQ(place->action, SendAction::Send);
  // Action names are case-sensitive, so "Retry" is refused where "retry" would match.
  EXPECT_FALSE(pjson::from_value<SendPostRequest>(json{{"id", "p"}, {"action", "Retry"}}));
  // An action may also arrive as an object with the action name as its single key and null as the
  // value.
  EXPECT_EQ(pjson::from_value<SendPostRequest>(json{{"id", "p"}, {"action", {{"retry", nullptr}}}})->action,
            SendAction::Retry);
  // Seven values stop just before the slides at index 7. Slides have no default, so the reported
  // length is 7.
  auto slides = pjson::from_value<CarouselQueueRequest>(json::array({"t", "b", "n", "p", json::array(), "c", "t"}));
  ASSERT_FALSE(slides);
  EXPECT_NE(slides.error().text().find("invalid length 7"), std::string::npos) << slides.error().text();

  QueueItem item;
  item.post.id = "q1";
  item.post.account_ids = {"a1"};
  item.post.status = "pending";
  item.post.created_at = 7;
  // This text must not show up in the expected JSON below: the error is held on the record but
  // left out when the item is written.
  item.post.error = "never written";
  item.post.extra_images = {{"/x.jpg", "ab", 2, 3}};
  item.send = QueueSendView{SendState::Pending, std::nullopt, std::nullopt, false};
  // Compares the exact text, so key order, spacing and nulls for empty optionals are all fixed.
  // Adding, renaming or moving a field in the record changes these bytes. The post's own fields
  // sit at the top level and the send view is nested last.
  EXPECT_EQ(pjson::to_text(item),
            R"({"id":"q1","tenant_id":"","brand_id":"","network":"","format":"","project_id":"","account_ids":["a1"],)"
            R"("image_path":"","image_sha256":"","width":0,"height":0,"caption":"","title":"","server_origin":"",)"
            R"("scheduled_at":null,"status":"pending","created_at":7,"sent_at":null,)"
            R"("extra_images":[{"path":"/x.jpg","sha256":"ab","width":2,"height":3}],"product_id":null,"brief":"",)"
            R"("send":{"state":"pending","draft_id":null,"work_id":null,"can_delete":false}})");
}

// Four spellings of one id, upper case, braced, without hyphens and with the urn prefix, must all
// come out as the same lower-case hyphenated text, so ids can be compared as plain strings
// afterwards.
TEST(PostChecks, CanonicalUuidAndBlockingCodes) {
  EXPECT_EQ(canonical_uuid("3F2B1C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"), kProject);
  EXPECT_EQ(canonical_uuid("{3f2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d}"), kProject);
  EXPECT_EQ(canonical_uuid("3f2b1c4d5e6f4a7b8c9d0e1f2a3b4c5d"), kProject);
  EXPECT_EQ(canonical_uuid("urn:uuid:3f2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"), kProject);
  // The bad inputs are an empty string, an id one digit short, an underscore in a hyphen's place
  // and a letter outside the hex range.
  for (const char* bad : {"", "3f2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5", "3f2b1c4d_5e6f-4a7b-8c9d-0e1f2a3b4c5d",
                          "3g2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"})
    EXPECT_FALSE(canonical_uuid(bad)) << bad;
  // The second argument lifts the block for caption.too_long but not for caption.blocked_term.
  // caption.policy_unknown does not block even when the argument is false.
  EXPECT_FALSE(is_blocking_caption_code("caption.too_long", true));
  EXPECT_TRUE(is_blocking_caption_code("caption.too_long", false));
  EXPECT_TRUE(is_blocking_caption_code("caption.blocked_term", true));
  EXPECT_FALSE(is_blocking_caption_code("caption.policy_unknown", false));
  const std::int64_t now = 1'800'000'000;
  // The lower bound is strict: a time equal to now is refused and one second later is accepted.
  // The upper bound is inclusive at 253402300799, which is 9999-12-31T23:59:59 UTC; one second
  // more would need a five-digit year.
  EXPECT_FALSE(schedule_allowed(now, now));
  EXPECT_TRUE(schedule_allowed(now + 1, now));
  EXPECT_TRUE(schedule_allowed(253402300799, now));
  EXPECT_FALSE(schedule_allowed(253402300800, now));
}

// Some inputs break more than one rule, and the expected code then shows which check comes first.
// Moving a check inside read_checked_picture changes the answers here.
TEST_F(PostQueue, ReadCheckedPictureRefusesInItsOrder) {
  const Output out = write_output("a.jpg");
  const std::string big = (ws->projects_dir() / "big.jpg").string();
  // 20971521 bytes is 20 * 1024 * 1024 + 1, one byte over 20 MiB. Its case also passes a wrong
  // digest and still expects media.too_large, so the size is checked before the digest.
  std::ofstream(big, std::ios::binary) << std::string(20971521, 'x');
  const std::string png = (ws->projects_dir() / "p.jpg").string();
  // A real PNG signature under a .jpg name: the format has to be judged from the bytes, not from
  // the extension.
  const std::string png_bytes = "\x89PNG\r\n\x1a\n" + std::string(40, '\0');
  std::ofstream(png, std::ios::binary) << png_bytes;
  const std::string broken = (ws->projects_dir() / "b.jpg").string();
  // Starts like a JPEG and continues with junk, so it gets past the format check and fails only
  // when decoded.
  const std::string broken_bytes = "\xFF\xD8\xFF\xE0" + std::string(20, 'z');
  std::ofstream(broken, std::ios::binary) << broken_bytes;
  struct Case {
    std::string path, sha;
    std::uint32_t w, h;
    std::string code;
  };
  // The PNG and the broken file carry their true digests, otherwise they would stop at
  // post.file_changed. The request for 1080 by 1080 has sane numbers and fails because the stored
  // picture is 1350 high.
  const Case cases[] = {
      {out.path + ".gone", out.sha256, 1080, 1350, "media.io"},
      {out.path, std::string(64, '0'), 1080, 1350, "post.file_changed"},
      {big, std::string(64, '0'), 1080, 1350, "media.too_large"},
      {out.path, out.sha256, 0, 1350, "media.invalid_canvas"},
      {out.path, out.sha256, 8193, 1350, "media.invalid_canvas"},
      {png, core::sha256_hex(png_bytes), 1, 1, "media.unsupported_format"},
      {broken, core::sha256_hex(broken_bytes), 1, 1, "media.decode"},
      {out.path, out.sha256, 1080, 1080, "media.invalid_canvas"},
      {out.path, out.sha256, 1080, 1350, "ok"},
  };
  for (const Case& c : cases) {
    auto r = read_checked_picture(c.path, c.sha, c.w, c.h);
    // Success is mapped to "ok" so that accepted and refused inputs fit in one table.
    EXPECT_EQ(r ? std::string("ok") : std::string(ipc::ipc_error_code(r.error())), c.code) << c.path;
  }
}

// Each case starts from a request that would be accepted and changes just enough to break one
// rule, so the returned code can be tied to that rule.
TEST_F(PostQueue, QueueRefusalsTable) {
  const Output out = write_output("a.jpg");
  // A byte-for-byte copy with a matching digest, placed one folder too deep. The file itself is
  // fine, which leaves its location as the reason for the refusal.
  const Output nested = [&] {
    const auto folder = ws->projects_dir() / kProject / "outputs" / "deeper";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(out.path, folder / "a.jpg");
    return Output{(folder / "a.jpg").string(), out.sha256};
  }();
  // The folder name is the same id in upper case. canonical_uuid would accept that spelling, but a
  // picture path has to use the canonical one.
  const Output upper = write_output("a.jpg", 1080, 1350, 0, "3F2B1C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D");
  const Output capital = write_output("b.JPG");
  const Output square = write_output("sq.jpg", 1080, 1080);
  // Read once before the loop. When the "time now" case runs, the clock is at this second or
  // later, so the requested time can never lie in the future.
  const std::int64_t now = core::unix_now();
  struct Case {
    std::string what;
    std::function<void(json&)> change;
    std::string code;
  };
  const Case cases[] = {
      {"not a uuid", [](json& r) { r["project_id"] = "project-1"; }, "post.invalid_output"},
      {"one folder below outputs", [&](json& r) { r["image_path"] = nested.path; }, "post.invalid_output"},
      {"upper-case project folder", [&](json& r) { r["image_path"] = upper.path; }, "post.invalid_output"},
      {"upper-case extension", [&](json& r) { r["image_path"] = capital.path; }, "post.invalid_output"},
      {"outside the projects", [&](json& r) { r["image_path"] = "/etc/passwd"; }, "post.invalid_output"},
      {"unknown brand", [](json& r) { r["brand_id"] = "b9"; }, "auth.brand_unavailable"},
      {"unknown format", [](json& r) { r["format"] = "reel"; }, "format.unknown"},
      {"digest from before a re-render", [](json& r) { r["image_sha256"] = std::string(64, 'a'); }, "post.file_changed"},
      {"size of another format",
       [&](json& r) {
         // Path, digest and height change together so that the request agrees with the file. What
         // remains wrong is that 1080 by 1080 is not the size of the requested format.
         r["image_path"] = square.path;
         r["image_sha256"] = square.sha256;
         r["height"] = 1080;
       },
       "post.dimensions"},
      {"other tenant", [](json& r) { r["tenant_id"] = "t2"; }, "post.brand_mismatch"},
      {"carousel of one", [](json& r) { r["format"] = "carousel"; }, "post.media_count"},
      {"no account", [](json& r) { r["account_ids"] = json::array(); }, "post.accounts_required"},
      {"unknown account", [](json& r) { r["account_ids"] = {"zz"}; }, "post.account_unknown"},
      {"disconnected account", [](json& r) { r["account_ids"] = {"a2"}; }, "post.account_disconnected"},
      {"pinterest account", [](json& r) { r["account_ids"] = {"p1"}; }, "post.account_network"},
      {"blocked term", [](json& r) { r["caption"] = "خیلی ارزان"; }, "post.caption_invalid"},
      {"caption too long", [](json& r) { r["caption"] = std::string(2201, 'x'); }, "post.caption_invalid"},
      {"too many hashtags",
       [](json& r) {
         // Builds " #t0" to " #t30": 10 tags of 4 characters and 21 of 5, 145 in total. That is
         // far below the 2201 refused in the case above, so the number of tags must cause the
         // refusal.
         std::string tags;
         for (int i = 0; i < 31; ++i) tags += " #t" + std::to_string(i);
         r["caption"] = tags;
       },
       "post.caption_invalid"},
      {"blank title", [](json& r) { r["title"] = "   "; }, "post.title_invalid"},
      {"title of 201", [](json& r) { r["title"] = std::string(201, 't'); }, "post.title_invalid"},
      {"title with a blocked term", [](json& r) { r["title"] = "ارزان"; }, "post.title_invalid"},
      {"time now", [&](json& r) { r["scheduled_at"] = now; }, "post.schedule_invalid"},
      {"time past 9999", [](json& r) { r["scheduled_at"] = 253402300800; }, "post.schedule_invalid"},
      {"title of 200 and a time tomorrow",
       [&](json& r) {
         // Exactly 200 characters is still allowed; 201 is refused above. This is the one case
         // that stores a row, which the count after the loop relies on.
         r["title"] = std::string(200, 't');
         r["scheduled_at"] = now + 86400;
       },
       "ok"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since the change edits the request in place.
    json request = post_request(out);
    c.change(request);
    EXPECT_EQ(code(add(request)), c.code) << c.what;
  }
  auto rows = workspace::list_queued_posts(*ws, "b1");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u) << "only the accepted request stored a row";
}

// The picture and request are the valid ones from the other tests. The project id is registered
// under a different scope first, and that alone turns the request away.
TEST_F(PostQueue, ProjectOfAnotherScopeIsRefused) {
  const Output out = write_output("a.jpg");
  ASSERT_TRUE(workspace::insert_template_project(*ws, "another-scope", kProject, "tpl", "v1", 1, "{}"));
  EXPECT_EQ(code(add(post_request(out))), "post.invalid_output");
}

TEST_F(PostQueue, CarouselStoresItsSlidesWithTheRow) {
  const Output first = write_output("1.jpg", 1080, 1350, 1);
  const Output second = write_output("2.jpg", 1080, 1350, 2);
  json request = {{"tenant_id", "t1"}, {"brand_id", "b1"}, {"network", "instagram"}, {"project_id", kProject},
                  {"account_ids", {"a1"}}, {"caption", "c"}, {"title", "t"}};
  // The first slide is written as an object and the second, below, as a positional array of path,
  // width, height and digest; both forms can be mixed in one request. One slide on its own is too
  // few for a carousel.
  request["slides"] = json::array({{{"path", first.path}, {"width", 1080}, {"height", 1350}, {"sha256", first.sha256}}});
  EXPECT_EQ(code(call("add_carousel_to_queue", {{"request", request}})), "post.media_count");
  request["slides"].push_back(json::array({second.path, 1080, 1350, std::string(64, 'b')}));
  EXPECT_EQ(code(call("add_carousel_to_queue", {{"request", request}})), "post.file_changed");
  EXPECT_TRUE(workspace::list_queued_posts(*ws, "b1")->empty()) << "a slide that fails stores nothing";
  // Position 3 of the array form is the digest. Correcting it is the only change between the
  // refused request and the accepted one.
  request["slides"][1][3] = second.sha256;
  const test::Answer r = call("add_carousel_to_queue", {{"request", request}});
  ASSERT_TRUE(r.ok) << r.text;
  // Two layers are opened here: value() takes the result of the read, and the assertion then
  // checks that a row was found.
  const auto row = workspace::get_queued_post(*ws, r.value["id"].get<std::string>()).value();
  ASSERT_TRUE(row);
  // The request names no format and no server origin, so both stored values are filled in while
  // queuing.
  EXPECT_EQ(row->format, "carousel");
  // The first slide becomes the main picture and the rest go to extra_images, so two slides leave
  // one extra entry.
  EXPECT_EQ(row->image_path, first.path);
  ASSERT_EQ(row->extra_images.size(), 1u);
  EXPECT_EQ(row->extra_images[0].path, second.path);
  EXPECT_EQ(row->server_origin, cloud.origin());
}

TEST_F(PostQueue, ListingFiltersOlderAndOtherRows) {
  const Output out = write_output("a.jpg");
  const std::string id = queued_id(post_request(out));
  // Has neither a tenant nor a server origin. Such a row is still listed, with the send state
  // "legacy".
  workspace::NewPost legacy;
  legacy.brand_id = "b1";
  legacy.image_path = "/old.jpg";
  ASSERT_TRUE(workspace::insert_queued_post(*ws, legacy));
  // Belongs to the signed-in tenant and the same brand but to another server. Brand b1 therefore
  // has three rows, and the listing must return two.
  workspace::NewPost elsewhere = legacy;
  elsewhere.tenant_id = "t1";
  elsewhere.server_origin = "https://other.example";
  ASSERT_TRUE(workspace::insert_queued_post(*ws, elsewhere));

  const test::Answer r = call("get_queue", {{"brandId", "b1"}});
  ASSERT_TRUE(r.ok) << r.text;
  ASSERT_EQ(r.value["items"].size(), 2u);
  // The legacy row was inserted after the queued one and is expected ahead of it.
  EXPECT_EQ(r.value["items"][0]["send"]["state"], "legacy");
  EXPECT_EQ(r.value["items"][1]["id"], id);
  EXPECT_EQ(r.value["items"][1]["status"], "pending");
  EXPECT_EQ(r.value["items"][1]["send"], json({{"state", "pending"}, {"draft_id", nullptr}, {"work_id", nullptr},
                                               {"can_delete", true}}));
  EXPECT_EQ(r.value["brand"]["id"], "b1");
  EXPECT_EQ(code(call("get_queue", {{"brandId", "b7"}})), "auth.brand_unavailable");
}

TEST_F(PostQueue, DeleteGuards) {
  const Output out = write_output("a.jpg");
  const std::string done = queued_id(post_request(out));
  const std::string open = queued_id(post_request(out));
  const std::string mine = queued_id(post_request(out));
  ASSERT_TRUE(workspace::create_send_outbox_text(*ws, done, "{}"));
  // Both done and open have a send row. The final true is what finishes the first one and makes
  // its post deletable, while open stays unresolved.
  ASSERT_TRUE(workspace::update_send_outbox_text(*ws, done, 1, "{}", true));
  ASSERT_TRUE(workspace::create_send_outbox_text(*ws, open, "{}"));
  workspace::NewPost other;
  other.brand_id = "b2";
  other.image_path = "/x.jpg";
  const std::string foreign = workspace::insert_queued_post(*ws, other)->id;

  {
    // The permit is held to the end of this block. Deleting the same post works further down, so
    // the refusal came from the permit and not from the post.
    SendPermit held(*coordinator);
    EXPECT_EQ(code(call("delete_from_queue", {{"id", mine}})), "send.busy");
  }
  EXPECT_EQ(code(call("delete_from_queue", {{"id", "nope"}})), "post.not_found");
  EXPECT_EQ(code(call("delete_from_queue", {{"id", open}})), "send.unresolved");
  // A post that exists under brand b2 gets the same answer as an unknown id.
  EXPECT_EQ(code(call("delete_from_queue", {{"id", foreign}})), "post.not_found");
  EXPECT_EQ(code(call("delete_from_queue", {{"id", done}})), "ok");
  EXPECT_FALSE(workspace::read_send_outbox_text(*ws, done).value()) << "the finished send row went with the post";
  EXPECT_EQ(code(call("delete_from_queue", {{"id", mine}})), "ok");
  EXPECT_EQ(code(call("delete_from_queue", {{"id", mine}})), "post.not_found");
}

TEST_F(PostQueue, QueueAndBriefingReadEachPostsSendState) {
  const Output out = write_output("a.jpg");
  // The order matters: ids takes one post per stage in this order, and the expected map below
  // refers to them by index.
  const pelmora::Stage stages[] = {pelmora::UploadUnknown{}, pelmora::WorkReady{},
                                   pelmora::DraftSaved{{}, {}, {"w1", "o1", "d1", 1}},
                                   pelmora::Checked{{}, {}, {"w2", "o2", "d2", 1}, false}};
  std::vector<std::string> ids;
  for (const pelmora::Stage& stage : stages) {
    ids.push_back(queued_id(post_request(out)));
    pelmora::Outbox box;
    box.stage = stage;
    ASSERT_TRUE(workspace::create_send_outbox(*ws, ids.back(), box, pelmora::OutboxCodec{}).value());
  }
  ids.push_back(queued_id(post_request(out)));  // no send yet
  // Same brand and server as the other rows, but tenant t2. Its unclear send would raise the
  // unclear count to 2 if the tenant were not compared.
  workspace::NewPost foreign;
  foreign.tenant_id = "t2";
  foreign.brand_id = "b1";
  foreign.image_path = "/x.jpg";
  foreign.server_origin = cloud.origin();
  const std::string other_tenant = workspace::insert_queued_post(*ws, foreign)->id;
  pelmora::Outbox unclear;
  unclear.stage = pelmora::WorkUnknown{};
  ASSERT_TRUE(workspace::create_send_outbox(*ws, other_tenant, unclear, pelmora::OutboxCodec{}).value());

  const test::Answer q = call("get_queue", {{"brandId", "b1"}});
  ASSERT_EQ(code(q), "ok") << q.value.dump();
  ASSERT_EQ(q.value["items"].size(), ids.size()) << "the other tenant's row is left out";
  std::map<std::string, std::string> status;
  for (const json& item : q.value["items"]) {
    const std::string id = item["id"].get<std::string>();
    status[id] = item["status"].get<std::string>();
    // Reads the row and its send view one at a time. The listing has to give the same view as this
    // single read, so the two ways of getting it cannot drift apart.
    auto row = workspace::get_queued_post(*ws, id).value();
    ASSERT_TRUE(row);
    auto alone = post_send_view(*ws, *row);
    ASSERT_TRUE(alone);
    EXPECT_EQ(item["send"], pjson::to_value(*alone)) << id;
  }
  // Keyed by id, so the order of the listing plays no part. A post whose work is merely ready
  // still counts as pending, like the one without a send.
  const std::map<std::string, std::string> expected = {{ids[0], "unknown"},     {ids[1], "pending"},
                                                       {ids[2], "draft_saved"}, {ids[3], "draft_saved"},
                                                       {ids[4], "pending"}};
  EXPECT_EQ(status, expected);

  auto b = queue_briefing_items(*ws, "b1", "t1", cloud.origin());
  ASSERT_TRUE(b);
  // The five posts split into 1 unclear (ids[0]), 2 saved (ids[2] and ids[3]) and 2 waiting
  // (ids[1] and ids[4]).
  EXPECT_EQ(b->unclear, 1u);
  EXPECT_EQ(b->saved, 2u);
  EXPECT_EQ(b->waiting, 2u);
}

TEST_F(PostQueue, BriefingDaysFollowTheLocalCalendar) {
  const Output out = write_output("a.jpg");
  // 2100-01-01T23:30:00Z: already the next day in Tehran.
  const std::int64_t late = 4102529400;
  // Queues two posts for the same moment, one for a day later and one without a time. That makes
  // four waiting posts but two distinct days.
  json request = post_request(out);
  request["scheduled_at"] = late;
  queued_id(request);
  queued_id(request);
  request["scheduled_at"] = late + 86400;
  queued_id(request);
  queued_id(post_request(out));

  const char* old_tz = std::getenv("TZ");
  // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
  const std::string saved = old_tz ? old_tz : "";
  struct Case {
    const char* tz;
    std::vector<std::string> days;
  };
  for (const Case& c : {Case{"UTC", {"2100-01-01", "2100-01-02"}}, Case{"Asia/Tehran", {"2100-01-02", "2100-01-03"}}}) {
    setenv("TZ", c.tz, 1);
    // Makes the C library take up the changed TZ before local dates are computed.
    tzset();
    auto b = queue_briefing_items(*ws, "b1", "t1", cloud.origin());
    ASSERT_TRUE(b);
    // Tehran is 3:30 ahead of UTC, so 23:30 becomes 03:00 on 2 January and both days move by one.
    EXPECT_EQ(b->scheduled_days, c.days) << c.tz;
    EXPECT_EQ(b->waiting, 4u);
    EXPECT_TRUE(b->has_items);
  }
  // An absent TZ is removed again instead of being set to an empty string, since the two can
  // select different zones.
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  auto other = queue_briefing_items(*ws, "b1", "t2", cloud.origin());
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_items) << "rows of another tenant are not counted";
}

}  // namespace
}  // namespace studio
