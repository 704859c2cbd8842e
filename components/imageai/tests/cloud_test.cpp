/*
 * Drives CloudEngine against a fake image service on this PC and checks both sides of each
 * exchange: the result the engine returns and the requests the fake recorded. Most tests follow
 * one path: engine_on builds an engine on the fake's origin, script() queues the next answer, an
 * engine call consumes it, and requests() shows what was sent. With nothing queued the fake
 * answers with a success, so a test scripts just the answers it needs to differ. Tables hold the
 * cases where one rule maps many inputs to outcomes.
 */
#include "imageai/cloud.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/network.hpp"
#include "imageai/comfy.hpp"
#include "media/codec.hpp"
#include "testing/fake_image_cloud.hpp"
#include "testing/fake_web_site.hpp"
#include "testing/temp_dir.hpp"

namespace {

using imageai::CloudEngine;
using Kind = imageai::ImageAiError::Kind;
using nlohmann::json;
using testing_support::FakeCloudAnswer;
using testing_support::FakeImageCloud;

// The defaults give a working engine with a key and an edit model, so a test names just the
// argument it varies. The link reader is empty by default; a test whose answers carry picture
// links passes its own.
CloudEngine engine_on(const FakeImageCloud& cloud, std::optional<std::string> edit_model = "gpt-image-1",
                      std::optional<std::string> key = "sk-test", imageai::PictureLinkReader links = {}) {
  // The slash added to the origin has to be dropped by create(), or request paths such as
  // "/v1/images/generations" would start with two.
  auto e = CloudEngine::create("cloud-a", cloud.origin() + "/", std::move(key), "gpt-image-1", std::move(edit_model), {},
                               std::move(links));
  EXPECT_TRUE(e.has_value());
  return std::move(*e);
}

std::string png(std::uint32_t w, std::uint32_t h, std::uint8_t channels = 3) {
  return *media::encode_png(media::Image(w, h, channels));
}

TEST(CloudEngine, Endpoints) {
  struct Case {
    const char* endpoint;
    const char* kept;  // nullptr: refused
    bool remote;
  };
  const Case cases[] = {
      {"http://127.0.0.1:", "http://127.0.0.1:", false},
      {" https://api.example.test/// ", "https://api.example.test", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", false},
      {"http://localhost:8080", nullptr, false},
      {"http://api.example.test", nullptr, false},
      {"ftp://x", nullptr, false},
  };
  for (const Case& c : cases) {
    // No key and no models is still a valid engine; a missing model shows up as an error at the
    // call that needs it.
    auto e = CloudEngine::create("c", c.endpoint, std::nullopt, std::nullopt, std::nullopt);
    if (c.kept == nullptr) {
      EXPECT_FALSE(e.has_value()) << c.endpoint;
      continue;
    }
    // ASSERT, because the lines below dereference e.
    ASSERT_TRUE(e.has_value()) << c.endpoint;
    EXPECT_EQ(e->endpoint(), c.kept);
    EXPECT_EQ(e->is_remote(), c.remote) << c.endpoint;
  }
}

TEST(CloudEngine, PickSizeAndFileTypes) {
  // The width to height ratio picks the shape: 1200/1000 = 1.2 is landscape and 1180/1000 = 1.18
  // still square, while 800/1000 = 0.8 is portrait and 850/1000 = 0.85 square again.
  EXPECT_EQ(imageai::pick_size(1200, 1000), "1536x1024");
  EXPECT_EQ(imageai::pick_size(1180, 1000), "1024x1024");
  EXPECT_EQ(imageai::pick_size(800, 1000), "1024x1536");
  EXPECT_EQ(imageai::pick_size(850, 1000), "1024x1024");
  // A height of zero must not break the ratio; it counts as landscape.
  EXPECT_EQ(imageai::pick_size(10, 0), "1536x1024");
  EXPECT_EQ(imageai::photo_file_type(png(2, 2)).first, "photo.png");
  // The type is read from the leading bytes, so twelve bytes of a WebP header are enough. Bytes
  // that match nothing, or are too few to tell, fall back to JPEG, as "ab" does below.
  EXPECT_EQ(imageai::photo_file_type("RIFFxxxxWEBP").second, "image/webp");
  EXPECT_EQ(imageai::photo_file_type("ab").first, "photo.jpg");
}

TEST(CloudEngine, StatusTable) {
  struct Case {
    int status;
    Kind kind;
  };
  // The body is "{}" in each case, so the kind can come from the status alone. 302 ends as Failed:
  // a redirect from the service is an error, not a hop.
  const Case cases[] = {{400, Kind::Refused}, {422, Kind::Refused}, {401, Kind::AccessDenied}, {403, Kind::AccessDenied},
                        {408, Kind::Timeout}, {504, Kind::Timeout}, {524, Kind::Timeout},      {429, Kind::Busy},
                        {503, Kind::Busy},    {500, Kind::Failed},  {302, Kind::Failed}};
  FakeImageCloud cloud;
  auto e = engine_on(cloud);
  for (const Case& c : cases) {
    cloud.script({c.status, "{}"});
    EXPECT_EQ(e.generate("a beach", 1, 1024, 1024).error().kind, c.kind) << c.status;
  }
}

TEST(CloudEngine, AnswersAndTheirPictures) {
  FakeImageCloud cloud;
  // Declared before the engine because the reader captures it by reference and is kept inside the
  // engine.
  std::vector<std::string> links_read;
  auto e = engine_on(cloud, "gpt-image-1", "sk-test", [&](const std::string& url, std::string&) -> imageai::ImageAiResult<std::string> {
    links_read.push_back(url);
    return std::string("LINKED");
  });
  struct Case {
    const char* name;
    FakeCloudAnswer answer;
    std::string expected;  // the picture or the error's code
  };
  // Undecodable or empty base64 is reported as an invalid image, while an answer without a usable
  // picture entry is a plain failure. A decoded picture is handed back without a look at its
  // format, which is why "PNGBYTES" passes.
  const Case cases[] = {
      {"base64", {200, FakeImageCloud::b64_answer("PNGBYTES")}, "PNGBYTES"},
      {"bad base64", {200, R"({"data":[{"b64_json":"a*=="}]})"}, "imageai.invalid_image"},
      {"empty base64", {200, R"({"data":[{"b64_json":""}]})"}, "imageai.invalid_image"},
      {"https link", {200, R"({"data":[{"url":"https://cdn.example.test/p.png"}]})"}, "LINKED"},
      {"http link", {200, R"({"data":[{"url":"http://cdn.example.test/p.png"}]})"}, "imageai.failed"},
      {"error inside a success", {200, R"({"error":{"message":"quota"}})"}, "imageai.failed"},
      {"not JSON", {200, "<html>"}, "imageai.failed"},
      {"empty data", {200, R"({"data":[]})"}, "imageai.failed"},
  };
  for (const Case& c : cases) {
    cloud.script(c.answer);
    auto out = e.generate("a beach", 1, 1024, 1024);
    EXPECT_EQ(out ? *out : std::string(out.error().code()), c.expected) << c.name;
  }
  // One entry shows that the http link was turned down before the reader was called.
  EXPECT_EQ(links_read, (std::vector<std::string>{"https://cdn.example.test/p.png"}));
  // An answer over 40 MiB is not read.
  cloud.script({200, std::string(41 * 1024 * 1024, ' ')});
  EXPECT_EQ(e.generate("a beach", 1, 1024, 1024).error().kind, Kind::Failed);
}

TEST(CloudEngine, PictureLinksAreReadFromPublicAddressesOnly) {
  // The links point at the fixture web site; "nowhere.test" does not resolve and "inside.test"
  // resolves to an address of this PC, as a name sent by a hostile service might.
  testing_support::TempDir dir;
  testing_support::FakeWebSite site(dir.path());
  // The limit is inclusive: a body of exactly kPictureLimit bytes is returned whole, and one byte
  // more is an invalid image.
  const std::string exact(imageai::kPictureLimit, 'x');
  site.set_page("files.test", "/exact.png", 200, "image/png", exact);
  site.set_page("files.test", "/over.png", 200, "image/png", exact + "x");
  // The resolver below has no answer for files.test, so that host is reachable through the site's
  // pins alone. Other names go through the resolver, which gives the loopback address or an error.
  auto network = core::pinned_network(
      site.pins(), site.ca_file().string(),
      [](const std::string& host, std::uint16_t) -> core::Result<std::vector<std::string>, core::NetworkError> {
        if (host == "inside.test" || host == "127.0.0.1") return std::vector<std::string>{"127.0.0.1"};
        return core::unexpected(core::NetworkError::Unresolved);
      });
  FakeImageCloud cloud;
  auto e = engine_on(cloud, "gpt-image-1", "sk-test", imageai::network_link_reader(network));
  // Carries the site's real port, so a connection would find a listener. The expected failure
  // therefore comes from the address, not from a dead port.
  const std::string inside = "https://inside.test:" + std::to_string(site.port()) + "/pic.png";
  const struct {
    std::string link;
    std::string expected;  // the picture or the error's code
  } cases[] = {
      {"https://files.test/pic.png", testing_support::FakeWebSite::logo_png()},
      {"https://files.test/exact.png", exact},
      {"https://files.test/over.png", "imageai.invalid_image"},
      {"https://files.test/status/404", "imageai.failed"},
      {"https://files.test/status/500", "imageai.failed"},
      {"https://files.test/hop/1", "imageai.failed"},  // a redirect is not followed
      {"https://nowhere.test/p.png", "imageai.unreachable"},
      {inside, "imageai.failed"},
      {"https://127.0.0.1:" + std::to_string(site.port()) + "/pic.png", "imageai.failed"},
  };
  for (const auto& c : cases) {
    cloud.script({200, json{{"data", json::array({json{{"url", c.link}}})}}.dump()});
    auto out = e.generate("a beach", 1, 1024, 1024);
    const std::string got = out ? *out : std::string(out.error().code());
    // Compared with == inside EXPECT_TRUE, and cut to 40 characters, so a mismatch does not print
    // a picture of kPictureLimit bytes.
    EXPECT_TRUE(got == c.expected) << c.link << ": " << got.substr(0, 40);
  }
  // The service's key never goes with a link; nothing reached this PC's other addresses.
  for (const auto& r : site.journal()) EXPECT_FALSE(r.headers.contains("authorization")) << r.path;
  // The case for /hop/1 expects an error, which a followed redirect that failed later would also
  // give; the count of zero rules that out.
  EXPECT_EQ(site.count("files.test", "/hop/0"), 0u);
  // Likewise, zero requests tells a link refused before connecting from one refused after its
  // answer came back.
  EXPECT_EQ(site.count("inside.test", "/pic.png"), 0u);
}

TEST(CloudEngine, GenerateSendsTheKeyAndItsMembersInOrder) {
  FakeImageCloud cloud;
  cloud.require_key("sk-test");
  auto e = engine_on(cloud);
  // The spaces around the prompt are trimmed before the fixed "no text" ending is added, and 1200
  // by 1000 becomes "1536x1024". The 9 passed here appears nowhere in the body, where n stays 1.
  ASSERT_TRUE(e.generate("  a quiet beach ", 9, 1200, 1000).has_value());
  const auto r = cloud.requests().back();
  EXPECT_EQ(r.path, "/v1/images/generations");
  EXPECT_EQ(r.authorization, "Bearer sk-test");
  EXPECT_EQ(r.json, (json{{"model", "gpt-image-1"}, {"n", 1}, {"prompt", "a quiet beach, no text, no letters, no logo, no watermark"},
                          {"size", "1536x1024"}}));
  auto wrong = engine_on(cloud, "gpt-image-1", "sk-other");
  EXPECT_EQ(wrong.generate("a beach", 1, 1024, 1024).error().kind, Kind::AccessDenied);
  // A key with a control character cannot go into the header: nothing is sent.
  const auto before = cloud.requests().size();
  auto broken = engine_on(cloud, "gpt-image-1", std::string("sk\ntest"));
  EXPECT_EQ(broken.generate("a beach", 1, 1024, 1024).error().kind, Kind::Unreachable);
  EXPECT_EQ(cloud.requests().size(), before);
  auto no_model = CloudEngine::create("c", cloud.origin(), std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(no_model->generate("a", 1, 512, 512).error(), imageai::ImageAiError::workflow_unavailable("image generation model"));
}

TEST(CloudEngine, EditPartsAndMask) {
  FakeImageCloud cloud;
  auto e = engine_on(cloud);
  imageai::EditRequest r;
  r.image = png(1024, 1024);
  // Half the photo's side on purpose: the engine has to scale the mask to the photo's 1024 by 1024
  // before sending it.
  media::Image mask(512, 512, 1);
  mask.at(0, 0)[0] = 255;  // white: the part to change
  r.mask = *media::encode_png(mask);
  r.prompt = "warmer";
  r.width = 1024;
  r.height = 1024;
  r.strength = 0.5f;
  ASSERT_TRUE(e.edit(r, std::nullopt).has_value());
  auto req = cloud.requests().back();
  std::vector<std::string> order;
  for (const auto& p : req.parts) order.push_back(p.name);
  // The whole list is compared, so it also shows that strength is not sent to the service.
  EXPECT_EQ(order, (std::vector<std::string>{"model", "prompt", "n", "size", "image", "mask"}));
  EXPECT_EQ(req.part("image")->filename, "photo.png");
  EXPECT_EQ(req.part("mask")->content_type, "image/png");
  auto sent_mask = media::decode_picture_bytes(req.part("mask")->data);
  ASSERT_TRUE(sent_mask.has_value());
  EXPECT_EQ(sent_mask->image.width(), 1024U);
  EXPECT_EQ(sent_mask->image.channels(), 4);
  // The single-channel mask goes out with four channels, its meaning moved into alpha: 255 at (0,
  // 0) becomes alpha 0. Pixel (900, 900) maps to about (450, 450) in the original, which was never
  // painted and so stays at alpha 255.
  EXPECT_EQ(sent_mask->image.at(0, 0)[3], 0);      // white became transparent
  EXPECT_EQ(sent_mask->image.at(900, 900)[3], 255);  // black stays opaque

  // The model's name decides how an edit is made. This one takes instructions only, so the same
  // request succeeds with its mask left out, while "flux-dev" below is not accepted as an edit
  // model at all.
  auto instruction = engine_on(cloud, "gemini-2.5-flash-image");
  ASSERT_TRUE(instruction.edit(r, std::nullopt).has_value());
  EXPECT_EQ(cloud.requests().back().part("mask"), nullptr);
  auto none = engine_on(cloud, "flux-dev");
  EXPECT_EQ(none.edit(r, std::nullopt).error(), imageai::ImageAiError::workflow_unavailable("image edit model"));
  // Done last because r is shared by the three engines above.
  r.image = "not a picture";
  EXPECT_EQ(e.edit(r, std::nullopt).error().kind, Kind::InvalidImage);
}

TEST(CloudEngine, ShrinkForUpload) {
  // Both sides shrink by the same factor: 1536/3000 = 0.512, and 2000 * 0.512 = 1024. A picture
  // with an alpha channel stays PNG, since JPEG has none; an opaque one becomes JPEG.
  const auto with_alpha = imageai::shrink_for_upload(png(3000, 2000, 4));
  EXPECT_EQ(imageai::photo_file_type(with_alpha).first, "photo.png");
  EXPECT_EQ(media::picture_size(with_alpha)->width, 1536U);
  EXPECT_EQ(media::picture_size(with_alpha)->height, 1024U);
  const auto opaque = imageai::shrink_for_upload(png(3000, 2000));
  EXPECT_EQ(imageai::photo_file_type(opaque).first, "photo.jpg");
  EXPECT_EQ(media::picture_size(opaque)->width, 1536U);
  const std::string small = png(1000, 800);
  // Pictures already small enough come back byte for byte, without being encoded again.
  // Undecodable bytes also pass through unchanged, so a caller must check the picture itself.
  EXPECT_EQ(imageai::shrink_for_upload(small), small);
  EXPECT_EQ(imageai::shrink_for_upload("junk"), "junk");
}

TEST(CloudEngine, CutoutRetriesPlainOnlyAfterRefused) {
  FakeImageCloud cloud;
  auto e = engine_on(cloud);
  const std::string photo = png(1200, 1000);
  // One refusal is queued, so the second request gets the fake's success. The retry drops
  // output_format, quality and size, which a service may not know, but keeps the prompt and the
  // transparent background.
  cloud.script({400, "{}"});
  ASSERT_TRUE(e.cut_out(photo, std::nullopt).has_value());
  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_NE(requests[0].part("output_format"), nullptr);
  EXPECT_EQ(requests[0].part("size")->data, "1536x1024");
  EXPECT_EQ(requests[1].part("output_format"), nullptr);
  EXPECT_EQ(requests[1].part("quality"), nullptr);
  EXPECT_EQ(requests[1].part("size"), nullptr);
  EXPECT_EQ(requests[1].part("prompt")->data, imageai::kCutoutPrompt);
  EXPECT_EQ(requests[1].part("background")->data, "transparent");

  // Two refusals use up both attempts, and the second one's error is returned.
  cloud.script({400, "{}"});
  cloud.script({400, "{}"});
  EXPECT_EQ(e.cut_out(photo, std::nullopt).error().kind, Kind::Refused);
  cloud.script({401, "{}"});
  const auto before = cloud.requests().size();
  EXPECT_EQ(e.cut_out(photo, std::nullopt).error().kind, Kind::AccessDenied);
  // Exactly one request more: a rejected key would fail the plain form too, so no retry is made.
  EXPECT_EQ(cloud.requests().size(), before + 1);
}

TEST(CloudEngine, StatusAndWorkItCannotDo) {
  FakeImageCloud cloud;
  auto e = engine_on(cloud, "gemini-2.5-flash-image");
  EXPECT_EQ(*e.capabilities(),
            (imageai::EngineCapabilities{"cloud-a", "this_pc", true, true, imageai::EditKind::Instruction, std::nullopt}));
  // An empty request and a one-letter picture still give the unavailable error, so it is decided
  // before the input is looked at.
  EXPECT_EQ(e.outpaint({}).error(), imageai::ImageAiError::workflow_unavailable("outpaint workflow"));
  EXPECT_EQ(e.upscale("x").error(), imageai::ImageAiError::workflow_unavailable("upscale model"));
  // The consent is tested on the bytes sent: this engine on 127.0.0.1 works on this PC.
  EXPECT_TRUE(e.check_consent("x", std::nullopt).has_value());
}

}  // namespace
