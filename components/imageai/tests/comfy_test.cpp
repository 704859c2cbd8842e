/*
 * Runs ComfyClient against a fake ComfyUI server and checks both what the client returns and what
 * the server was sent. The usual order is to script the fake (statuses, readiness, picture bytes),
 * make a client from its origin with short waits, call one operation, then read back the recorded
 * uploads, prompts, history ids and views. run_prompt is the longest path: it posts the graph,
 * looks at the history until the output node lists a picture, and fetches that picture. Failures
 * are compared by their Kind, so message texts may change freely.
 */
#include "imageai/comfy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "testing/fake_comfy.hpp"

namespace {

using imageai::ComfyClient;
using imageai::ComfyTimings;
using Kind = imageai::ImageAiError::Kind;
using nlohmann::json;
using testing_support::FakeComfyUI;

// The waits are tuned to the assertions below: 300 ms is the shortest time the time-out test
// accepts, and a 10 ms poll fits many looks into it. The 5 s request limit must stay above the 4 s
// bound in PictureSizeLimits, or a client that waits for a body that never comes could still pass
// there.
ComfyTimings quick() {
  ComfyTimings t;
  t.request = std::chrono::milliseconds(5000);
  t.poll = std::chrono::milliseconds(10);
  t.longest_wait = std::chrono::milliseconds(300);
  return t;
}

// Returns the client by value so that a test can call an operation on it directly. The fake's
// origin has to pass create's own address check, because the result is dereferenced here.
ComfyClient client_of(const FakeComfyUI& fake) {
  auto c = ComfyClient::create(fake.origin(), quick());
  EXPECT_TRUE(c.has_value());
  return *c;
}

// Node "9" decodes and node "10" saves, so only "10" can list a picture. nlohmann::json sorts
// object keys as text, which puts "10" before "9" whatever the order written here. The empty
// inputs need json::object(), since plain braces would give null.
json save_graph() {
  return {{"9", {{"class_type", "VAEDecode"}, {"inputs", json::object()}}},
          {"10", {{"class_type", "SaveImage"}, {"inputs", {{"filename_prefix", "studio-gen"}}}}}};
}

TEST(ComfyClient, AcceptsOnlyLoopbackAddressesWithAPort) {
  struct Case {
    const char* url;
    const char* base;  // nullptr: refused
  };
  const Case cases[] = {
      {"http://127.0.0.1:8188///", "http://127.0.0.1:8188"},
      {"  http://127.0.0.1:8188 \n", "http://127.0.0.1:8188"},
      {"http://localhost:8000", "http://localhost:8000"},
      {"\u00a0http://127.0.0.1:1\u2003", "http://127.0.0.1:1"},
      {"http://127.0.0.1:", nullptr},
      {"http://127.0.0.1:8188/api", nullptr},
      {"https://127.0.0.1:8188", nullptr},
      {"http://192.168.1.5:8188", nullptr},
      {"http://[::1]:8188", nullptr},
      {"http://127.0.0.1:81a8", nullptr},
      {"http://127.0.0.1.evil:8188", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto client = ComfyClient::create(c.url);
    if (c.base == nullptr) {
      EXPECT_FALSE(client.has_value()) << c.url;
    } else {
      ASSERT_TRUE(client.has_value()) << c.url;
      EXPECT_EQ(client->base(), c.base) << c.url;
    }
  }
}

TEST(ComfyClient, FreeMemoryIsTheLargestFreePlusTorchTotal) {
  struct Case {
    const char* name;
    json devices;
    std::uint64_t mib;
  };
  // Each device counts vram_free plus torch_vram_total in bytes, and the largest sum is given in
  // whole MiB. In "larger sum wins" the first device has less free memory, but 1 GiB + 4 GiB =
  // 5120 MiB beats 3 GiB + 0. In the last case 2097150 bytes are just under 2 MiB and round down
  // to 1. Unusable values give 0, not an error.
  const Case cases[] = {
      {"no devices member", nullptr, 0},
      {"empty list", json::array(), 0},
      {"not a list", json::object(), 0},
      {"free plus torch", json::array({{{"vram_free", 2147483648LL}, {"torch_vram_total", 1073741824LL}}}), 3072},
      {"larger sum wins",
       json::array({{{"vram_free", 1073741824LL}, {"torch_vram_total", 4294967296LL}},
                    {{"vram_free", 3221225472LL}, {"torch_vram_total", 0}}}),
       5120},
      {"fractional free skipped", json::array({{{"vram_free", 1.5e9}, {"torch_vram_total", 1073741824LL}}}), 0},
      {"negative free skipped", json::array({{{"vram_free", -5}}}), 0},
      {"fractional torch counts 0", json::array({{{"vram_free", 1048576LL * 10}, {"torch_vram_total", 2.5}}}), 10},
      {"remainder dropped", json::array({{{"vram_free", 1048575LL * 2}}}), 1},
  };
  for (const Case& c : cases) {
    FakeComfyUI fake;
    fake.set_devices(c.devices);
    auto mib = client_of(fake).free_vram_from_stats();
    ASSERT_TRUE(mib.has_value()) << c.name;
    EXPECT_EQ(*mib, c.mib) << c.name;
  }
}

TEST(ComfyClient, UploadsAsAPngFormWithAFreshName) {
  FakeComfyUI fake;
  auto client = client_of(fake);
  auto first = client.upload_image("JPEG-BYTES");
  auto second = client.upload_image("other");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  const auto uploads = fake.uploads();
  ASSERT_EQ(uploads.size(), 2U);
  // The order of the form parts is checked too, not only their presence.
  EXPECT_EQ(uploads[0].part_order, (std::vector<std::string>{"image", "type", "overwrite"}));
  EXPECT_EQ(uploads[0].bytes, "JPEG-BYTES");
  // The part is labelled PNG whatever the bytes are; the content itself goes out unchanged.
  EXPECT_EQ(uploads[0].content_type, "image/png");
  EXPECT_EQ(uploads[0].type, "input");
  EXPECT_EQ(uploads[0].overwrite, "false");
  EXPECT_TRUE(uploads[0].filename.starts_with("studio-") && uploads[0].filename.ends_with(".png"));
  // The prefix has 7 characters, the suffix 4, and the 36 between them are the length of a UUID
  // written as text. Since overwrite is "false", two uploads must not share a name.
  EXPECT_EQ(uploads[0].filename.size(), 7U + 36U + 4U);
  EXPECT_NE(uploads[0].filename, uploads[1].filename);
  EXPECT_EQ(*first, uploads[0].filename);

  fake.set_upload_names(false);
  EXPECT_EQ(client.upload_image("x").error().kind, Kind::Failed);
  // Names are switched back on so that the next failure can only come from the status 500.
  fake.set_upload_names(true);
  fake.set_status("/upload/image", 500);
  EXPECT_EQ(client.upload_image("x").error().kind, Kind::Failed);
}

TEST(ComfyClient, RunPromptQueuesInKeyOrderAndFetchesThePicture) {
  FakeComfyUI fake;
  // Two looks at the history find nothing and the third finds the picture, hence three equal ids
  // below.
  fake.set_ready_after(2);
  fake.set_picture("PNG-DATA");
  auto picture = client_of(fake).run_prompt(save_graph(), "10");
  ASSERT_TRUE(picture.has_value()) << imageai::debug_text(picture.error());
  EXPECT_EQ(*picture, "PNG-DATA");
  const auto prompts = fake.prompts();
  ASSERT_EQ(prompts.size(), 1U);
  EXPECT_EQ(prompts[0]["client_id"], "pelmora-studio");
  EXPECT_EQ(prompts[0]["prompt"], save_graph());
  // The client chooses the id itself and sends it along with the graph, which is what lets it poll
  // when the answer carries no id.
  const std::string id = prompts[0]["prompt_id"];
  EXPECT_EQ(id.size(), 36U);
  // At once, and then until the third look lists the picture.
  EXPECT_EQ(fake.history_ids(), (std::vector<std::string>{id, id, id}));
  const auto views = fake.views();
  ASSERT_EQ(views.size(), 1U);
  EXPECT_EQ(views[0], (std::vector<std::pair<std::string, std::string>>{
                          {"filename", "studio-gen_00001_.png"}, {"subfolder", ""}, {"type", "output"}}));
}

TEST(ComfyClient, PollsItsOwnIdWhenTheServerGivesNone) {
  FakeComfyUI fake;
  fake.set_prompt_id_in_answer(false);
  fake.set_picture_entry("x.png", false);
  auto picture = client_of(fake).run_prompt(save_graph(), "10");
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(fake.history_ids().front(), fake.prompts()[0]["prompt_id"].get<std::string>());
  // An entry without subfolder and type is fetched with "" and "output".
  EXPECT_EQ(fake.views()[0], (std::vector<std::pair<std::string, std::string>>{
                                 {"filename", "x.png"}, {"subfolder", ""}, {"type", "output"}}));
}

TEST(ComfyClient, PromptFailuresAndTimeOut) {
  {
    FakeComfyUI fake;
    fake.set_history_error(true);  // pictures listed too: the error still wins
    auto r = client_of(fake).run_prompt(save_graph(), "10");
    EXPECT_EQ(r.error().kind, Kind::Failed);
    // A reported error ends the polling at the first look, and no picture is fetched.
    EXPECT_EQ(fake.history_ids().size(), 1U);
    EXPECT_TRUE(fake.views().empty());
  }
  {
    FakeComfyUI fake;
    fake.set_status("/prompt", 400);
    EXPECT_EQ(client_of(fake).run_prompt(save_graph(), "10").error().kind, Kind::Failed);
    EXPECT_TRUE(fake.history_ids().empty());
  }
  {
    FakeComfyUI fake;
    // With nullopt the picture never becomes ready, so only longest_wait can end the run.
    fake.set_ready_after(std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    auto r = client_of(fake).run_prompt(save_graph(), "10");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.error().kind, Kind::Timeout);
    // On giving up, the client tells the server once to stop the work; otherwise the abandoned
    // prompt would go on using the card.
    EXPECT_EQ(fake.interrupts(), 1);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
  }
  {
    // Another output node than the one that saves never lists a picture.
    FakeComfyUI fake;
    EXPECT_EQ(client_of(fake).run_prompt(save_graph(), "9").error().kind, Kind::Timeout);
  }
}

TEST(ComfyClient, PictureSizeLimits) {
  struct Case {
    const char* name;
    std::string picture;
    // When set, the length the server announces for the picture in place of the real one.
    std::optional<std::uint64_t> announced;
    int status;
    std::optional<Kind> error;
  };
  // The limit itself is still accepted and one byte more is not, whether that byte is announced or
  // really sent. An empty picture counts as an invalid image even with status 200, while a bad
  // status is a plain failure.
  const Case cases[] = {
      {"exactly the limit", std::string(imageai::kPictureLimit, 'p'), std::nullopt, 200, std::nullopt},
      {"one byte more announced, never sent", "", imageai::kPictureLimit + 1, 200, Kind::InvalidImage},
      {"one byte more sent", std::string(imageai::kPictureLimit + 1, 'p'), std::nullopt, 200, Kind::InvalidImage},
      {"empty", "", std::nullopt, 200, Kind::InvalidImage},
      {"view status 404", "x", std::nullopt, 404, Kind::Failed},
  };
  for (const Case& c : cases) {
    FakeComfyUI fake;
    fake.set_picture(c.picture);
    fake.set_view_announced(c.announced);
    fake.set_status("/view", c.status);
    const auto started = std::chrono::steady_clock::now();
    auto r = client_of(fake).run_prompt(save_graph(), "10");
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().kind, *c.error) << c.name;
    } else {
      ASSERT_TRUE(r.has_value()) << c.name;
      // Comparing sizes keeps a failure message from printing the whole picture.
      EXPECT_EQ(r->size(), c.picture.size()) << c.name;
    }
    // The announced body is refused at the head, not waited for until the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << c.name;
  }
}

TEST(ComfyClient, NothingListeningIsUnreachableForEveryOperation) {
  int port = 0;
  {
    // The fake lives only in this block: it lends a port number that has just been free, and once
    // it is destroyed nothing answers there.
    FakeComfyUI fake;
    port = fake.port();
  }
  auto client = ComfyClient::create("http://127.0.0.1:" + std::to_string(port), quick());
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(client->get_json("/object_info").error().kind, Kind::Unreachable);
  EXPECT_EQ(client->free_vram_from_stats().error().kind, Kind::Unreachable);
  EXPECT_EQ(client->upload_image("x").error().kind, Kind::Unreachable);
  EXPECT_EQ(client->run_prompt(save_graph(), "10").error().kind, Kind::Unreachable);
}

TEST(ComfyClient, GetJsonStatusAndBody) {
  FakeComfyUI fake;
  fake.set_object_info({{"SaveImage", json::object()}});
  auto client = client_of(fake);
  auto info = client.get_json("/object_info");
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->contains("SaveImage"));
  // The same client is used again, so the status alone makes the difference.
  fake.set_status("/object_info", 500);
  EXPECT_EQ(client.get_json("/object_info").error().kind, Kind::Failed);
}

}  // namespace
