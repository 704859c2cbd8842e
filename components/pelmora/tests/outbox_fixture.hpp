/*
 * Gives the outbox tests their pictures, a payload that matches them, a workspace with a queued
 * post and a client signed in to a fake cloud. The payload carries the pictures' digests, while
 * drive() hands over the bytes beside it. A test takes a post id from new_post(), passes it to
 * drive() with an action, then reads what was stored through row() or stage().
 */
#pragma once
// A workspace with queued posts, the fake cloud with its outbox side, and a client signed in to it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "pelmora/outbox.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_outbox.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/queue.hpp"
#include "workspace/workspace.hpp"

namespace outbox_test {

// A post's pictures: the main one and the slides, each a distinct small JPEG of 1080 × 1350.
struct Pictures {
  std::string main;
  std::vector<std::string> slides;
};

// The tag goes into the text given for each picture: "kill" with two slides gives kill-main,
// kill-slide-0 and kill-slide-1.
inline Pictures pictures(std::size_t slides, const std::string& tag = "p") {
  Pictures p{testing_support::test_jpeg(1080, 1350, tag + "-main"), {}};
  for (std::size_t k = 0; k < slides; ++k)
    p.slides.push_back(testing_support::test_jpeg(1080, 1350, tag + "-slide-" + std::to_string(k)));
  return p;
}

// The payload of those pictures: a post, or a carousel when there are slides.
inline pelmora::Payload payload_of(const Pictures& pics) {
  pelmora::Payload p;
  p.image_sha256 = core::sha256_hex(pics.main);
  p.width = 1080;
  p.height = 1350;
  p.title = "Autumn line";
  // The format has to follow the slides, because create_outbox refuses a post with a slide and a
  // carousel without one.
  p.format = pics.slides.empty() ? pelmora::ContentFormat::Post : pelmora::ContentFormat::Carousel;
  for (const auto& s : pics.slides) p.more.push_back({core::sha256_hex(s), 1080, 1350});
  // The empty fourth member is asset_ids, which must be empty for create_outbox to accept the
  // payload.
  p.fields = {"Autumn line", "New coats are in.", {"acc-1"}, {}, std::nullopt, "UTC"};
  return p;
}

inline workspace::Workspace open_workspace(const std::filesystem::path& root) {
  auto ws = workspace::Workspace::open(root);
  if (!ws) throw std::runtime_error(ws.error().message());
  return std::move(*ws);
}

// The queued post says "post" even where a test sends a carousel for it.
inline std::string new_post(const workspace::Workspace& ws) {
  workspace::NewPost p;
  p.tenant_id = "t1";
  p.brand_id = "b1";
  p.format = "post";
  p.title = "Autumn line";
  auto post = workspace::insert_queued_post(ws, p);
  if (!post) throw std::runtime_error(post.error().message());
  return post->id;
}

class OutboxWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.add_token("tok-1", "user-1");
    auto c = pelmora::open_cloud_session(runtime, "tok-1", cloud.origin(), "t1", "b1");
    ASSERT_TRUE(c) << pelmora::kind_text(c.error());
    client = std::move(*c);
    // Drops what signing in recorded, so that a test's journal starts with its own requests.
    cloud.clear_journal();
  }

  // Without a payload, the one built from the pictures is sent; passing one lets a test pair a
  // payload with other bytes.
  pelmora::OutboxResult<pelmora::OutboxRow> drive(const std::string& post, const Pictures& pics,
                                                  pelmora::SendAction action,
                                                  std::optional<pelmora::Payload> payload = std::nullopt) {
    return pelmora::drive_outbox(ws, post, client, payload ? *payload : payload_of(pics), pics.main, pics.slides,
                                 action);
  }

  // The stored row (asserting that there is one that reads).
  pelmora::OutboxRow row(const std::string& post) {
    auto r = pelmora::read_outbox_row(ws, post);
    EXPECT_TRUE(r && *r);
    return r && *r ? **r : pelmora::OutboxRow{};
  }
  std::string stage(const std::string& post) {
    auto r = pelmora::read_outbox_row(ws, post);
    if (!r) return "<unreadable>";
    if (!*r) return "<none>";
    return std::string(pelmora::stage_name((*r)->body.stage));
  }

  // The order matters: the fake outbox takes the cloud, and the workspace is opened inside the
  // directory, so it is also destroyed before it.
  core::Runtime runtime{core::RuntimeOptions{2, 4}};
  testing_support::FakeCloud cloud;
  testing_support::FakeOutbox fake{cloud};
  testing_support::TempDir dir{"pelmora-outbox"};
  workspace::Workspace ws = open_workspace(dir / "ws");
  pelmora::CloudClient client;
};

inline std::uint8_t number(const pelmora::OutboxError e) { return pelmora::outbox_error_number(e); }

}  // namespace outbox_test
