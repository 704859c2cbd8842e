#pragma once
// A signed-in studio with the post commands, the fake cloud's outbox and rendered outputs in the
// test workspace's projects folder.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/posts/post_commands.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "testing/fake_models.hpp"
#include "testing/fake_outbox.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio::test {

inline constexpr char kProject[] = "3f2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";

// A real JPEG of that size whose top-left block is grey `shade`, so that pictures of one size differ.
inline std::string jpeg_bytes(std::uint32_t width, std::uint32_t height, std::uint8_t shade = 0) {
  media::Image img(width, height, 3);
  for (std::uint32_t y = 0; y < 16 && y < height; ++y)
    for (std::uint32_t x = 0; x < 16 && x < width; ++x)
      for (int c = 0; c < 3; ++c) img.at(x, y)[c] = static_cast<std::uint8_t>(shade * 20);
  return media::encode_jpeg(img, 80).value();
}

// A 64 px PNG cut-out: transparent, with an opaque square in the middle.
inline std::string square_cutout_png() {
  media::Image img(64, 64, 4);
  for (std::uint32_t y = 16; y < 48; ++y)
    for (std::uint32_t x = 16; x < 48; ++x) img.at(x, y)[3] = 255;
  return media::encode_png(img).value();
}

struct Output {
  std::string path;
  std::string sha256;
};

class PostFixture : public SignInFixture {
 protected:
  PostFixture() {
    table.begin_module("post");
    register_post_commands(table);
    app.state().manage(coordinator);
  }

  // Signs "mina" in with brand b1 (tenant t1) whose policy blocks "ارزان" and whose accounts are
  // a1 (instagram, ready), a2 (instagram, not ready) and p1 (pinterest).
  void sign_in_for_posts() {
    add_standard_user();
    signin.set_businesses("t1", businesses());
    signin.set_accounts("t1", accounts());
    Settings settings = default_settings();
    settings.server_url = cloud.origin();
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
    ASSERT_TRUE(login().ok);
    ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b1", "Brand One").has_value());
  }
  // The bodies of the chat requests the server was sent, in order.
  static std::vector<nlohmann::json> chat_bodies_of(const testing_support::FakeModelServer& server) {
    std::vector<nlohmann::json> out;
    for (auto& c : server.journal())
      if (c.path.ends_with("/chat/completions")) out.push_back(nlohmann::json::parse(c.body));
    return out;
  }
  static nlohmann::json businesses() {
    return nlohmann::json::array(
        {{{"id", "b1"},
          {"name", "Brand One"},
          {"policy", {{"body", R"({"tone":"گرم","instructions":"","blocked_terms":["ارزان"]})"}}}},
         {{"id", "b2"}, {"name", "Brand Two"}}});
  }
  static nlohmann::json accounts() {
    return nlohmann::json::array(
        {{{"id", "a1"}, {"business_id", "b1"}, {"platform", "instagram"}, {"label", "@one"}, {"status", "ready"}},
         {{"id", "a2"}, {"business_id", "b1"}, {"platform", "instagram"}, {"label", "@two"}, {"status", "paused"}},
         {{"id", "p1"}, {"business_id", "b1"}, {"platform", "pinterest"}, {"label", "pin"}, {"status", "ready"}}});
  }

  Output write_output(const std::string& name, std::uint32_t w = 1080, std::uint32_t h = 1350, std::uint8_t shade = 0,
                      const std::string& project = kProject) {
    const auto folder = ws->projects_dir() / project / "outputs";
    std::filesystem::create_directories(folder);
    const std::string bytes = jpeg_bytes(w, h, shade);
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return {path.string(), core::sha256_hex(bytes)};
  }

  // An Instagram post request of the main picture.
  nlohmann::json post_request(const Output& out) {
    return {{"tenant_id", "t1"},     {"brand_id", "b1"},     {"network", "instagram"},   {"format", "post"},
            {"project_id", kProject}, {"account_ids", {"a1"}}, {"image_path", out.path},  {"image_sha256", out.sha256},
            {"width", 1080},          {"height", 1350},       {"caption", "یک متن کوتاه"}, {"title", "عنوان"}};
  }
  test::Answer add(const nlohmann::json& request) { return call("add_to_queue", {{"request", request}}); }
  std::string queued_id(const nlohmann::json& request) {
    const test::Answer r = add(request);
    EXPECT_TRUE(r.ok) << r.text;
    return r.ok ? r.value["id"].get<std::string>() : std::string();
  }

  std::shared_ptr<SendCoordinator> coordinator = std::make_shared<SendCoordinator>();
  testing_support::FakeOutbox outbox{cloud};
};

}  // namespace studio::test
