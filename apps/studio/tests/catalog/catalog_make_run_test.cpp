// Catalogue making end to end on a signed-in studio with scripted image engines: the products'
// posts, stories and carousels made and queued with their captions and product links, the item
// rows and the final progress; the style picture on its drawn backdrop, or the fall-back to the
// brand colour; a run with no image engine at all; a cancel before the first product; a resumed
// job that makes only what was left; and templates chosen for a kind, filled with the product's
// photos (or the style picture) and place texts.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <future>

#include <fmt/chrono.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/catalog/catalog_make_commands.hpp"
#include "commands/library/work_library_commands.hpp"
#include "context/catalog/catalog_make_texts.hpp"
#include "context/catalog/catalog_make_writer.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_projects.hpp"
#include "context/brand/brand_book.hpp"
#include "context/catalog/catalog_make_runner.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "context/catalog/catalog_make_style.hpp"
#include "context/photo/backdrop.hpp"
#include "context/photo/photo_steps.hpp"
#include "production/style.hpp"
#include "context/common/cloud_context.hpp"
#include "context/models/routing_host.hpp"
#include "media/codec.hpp"
#include "testing/fake_image_engines.hpp"
#include "testing/fake_timeline.hpp"
#include "testing/wait.hpp"
#include "tests/support/cutout_picture.hpp"
#include "tests/support/make_child.hpp"
#include "tests/support/post_fixture.hpp"
#include "tests/support/real_engine.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"
#include "workspace/production.hpp"
#include "workspace/outbox.hpp"
#include "workspace/queue.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Answer = ::test::FakeImageEngine::Answer;

// The prompts an engine was asked to draw, in order.
std::vector<std::string> drawn_prompts(const ::test::FakeImageEngine& engine) {
  // For a "generate" call the recorded picture field holds the prompt text, so it can be compared
  // with the wording the style code builds. Cut-outs and widenings recorded by the same engine are
  // left out.
  std::vector<std::string> out;
  for (const auto& c : engine.calls())
    if (c.operation == "generate") out.push_back(c.picture);
  return out;
}


// Fixture for whole making jobs. A test picks its image engines, writes products to the shop
// folder, starts the job through the command table and reads the outcome from the job's snapshot,
// the workspace rows and the recorded events. The job runs apart from the test's own thread, so a
// test reads results after waiting for the end, and scripts engines and model answers before the
// start.
class CatalogMakeRun : public test::PostFixture {
 protected:
  // The member initialisers have already run when this body starts, so jobs exists and can be
  // handed to the app and given its publisher here.
  CatalogMakeRun() {
    table.begin_module("catalog_make");
    register_catalog_make_commands(table);
    app.state().manage(jobs);
    // The program's queue, with captions answered here.
    MakePublisher p = post_queue_publisher();
    // Stands in for the caption step of one output. It names the format in its answer, so a post's
    // caption reads "کپشن post", and it counts its calls, so a test can tell captions written here
    // from those taken out of the writer's single answer. The model server sees none of these
    // calls.
    p.caption = [this](AppHandle&, const workspace::Workspace&, const Secrets&,
                       const GenerateCaptionRequest& r) -> core::Result<std::string, CommandError> {
      ++captions;
      return "کپشن " + r.format;
    };
    jobs->set_publisher(p);
  }
  // The destructor body runs before the members are destroyed. The cancel merely asks the job to
  // stop, and the wait after it is what keeps the counter, the engines and the model server alive
  // until the job's last use of them.
  ~CatalogMakeRun() override {
    // The job writes to this fixture's members: it ends before they go.
    if (jobs->running()) jobs->cancel();
    testing_support::wait_before_teardown([this] { return !jobs->running(); }, "the making job");
  }
  // The scope key built here from the cloud's origin, tenant t1 and brand b1 is the one the tests
  // use to look up products, jobs and the brand book. It must name the brand the signed-in studio
  // works for, or those lookups would miss what the job wrote. The shop folder is created and
  // allowed before any product refers to it.
  void SetUp() override {
    sign_in_for_posts();
    use_model_server(models_server);
    // The cast hands the host over as the RoutingHost interface, not as its concrete type; the
    // image engines below are handed over in the same way.
    app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<StudioRoutingHost>()));
    scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
    shop = dir / "shop";
    fs::create_directories(shop);
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, shop.string(), "shop"));
  }
  // Without the cut-out engine the set is still present but has nothing to cut with, which is a
  // different case from NoImageEngines. The drawing engine is left unset in both cases. The app
  // shares the pointer held in engines, so a test may still set or replace engines->cutout and
  // engines->generate after this call.
  void use_engines(bool with_cutout) {
    if (with_cutout) {
      engines->cutout = std::make_shared<::test::FakeImageEngine>("fake-cutout");
      // Scripted answers are used up in order, one per cut-out, so a good number are queued for
      // tests with many products and photos.
      for (int i = 0; i < 60; ++i) engines->cutout->script_cut_out(Answer(test::cutout_picture_png()));
    }
    app.state().manage(std::static_pointer_cast<ImageEngines>(engines));
  }
  // Products with their numbers of pictures, each picture its own; the ids in the same order.
  std::vector<std::string> products(const std::vector<std::pair<std::string, int>>& wanted) {
    std::vector<workspace::ProductInput> inputs;
      for (const auto& [name, photos] : wanted) inputs.push_back(product(name, photos));
    return workspace::replace_folder_products(*ws, scope, shop.string(), inputs).value();
  }
  // Builds the product's row and writes its photo files at the same time. The files are named by
  // product and number, such as bag0.jpg and bag1.jpg, and the tests that delete or look up a
  // photo rely on that form.
  workspace::ProductInput product(const std::string& name, int photos) {
    workspace::ProductInput in{name, "کیف", {"مشکی"}, "", shop.string(), {}, ""};
    for (int i = 0; i < photos; ++i) {
      const std::string rel = name + std::to_string(i) + ".jpg";
      media::Image img(800, 600, 3);
      img.at(static_cast<std::uint32_t>(i), 0)[0] = static_cast<std::uint8_t>(name.size() * 40 + i);
      // The stream is a temporary, so the file is flushed and closed at the end of this statement
      // and complete before the job can read it.
      std::ofstream(shop / rel, std::ios::binary) << media::encode_jpeg(img, 80).value();
      in.photos.push_back({rel, "", static_cast<std::uint32_t>(i)});
    }
    return in;
  }
  // A timeout is recorded as a failure without ending the test, so the caller still goes on to its
  // checks and the destructor cancels the job that is still running.
  void wait_done() {
    if (!testing_support::wait_until([&] { return !jobs->running(); })) ADD_FAILURE() << "the job did not end";
  }
  // Starts the job through the command, as the front end would, waits for its end and returns a
  // copy of the last progress. The check on the start is an EXPECT because a gtest ASSERT cannot
  // be used in a function that returns a value.
  MakeProgress run(const json& request) {
    auto started = call("catalog_make_start", {{"request", request}});
    EXPECT_TRUE(started.ok) << started.text;
    wait_done();
    return *jobs->snapshot();
  }
  // The pointer goes into the progress passed in, so the caller must keep that object in a
  // variable for as long as it uses the result. For a series the kind carries its step, as in
  // "story:teaser".
  const MakeItemResult* result(const MakeProgress& p, const std::string& id, const std::string& kind) {
    for (const auto& r : p.results)
      if (r.product_id == id && r.kind == kind) return &r;
    return nullptr;
  }
  // Folds three outcomes into one string: "missing" when the output has no result, the error's
  // code when it failed, and otherwise its state. Comparing with "queued" therefore also shows
  // that the result exists and has no error.
  static std::string code_of(const MakeItemResult* r) {
    if (!r) return "missing";
    return r->error ? std::string(ipc::ipc_error_code(*r->error)) : r->state;
  }
  // Progress events whose state is no longer "running", gathered over the whole life of the app. A
  // job that ended properly adds one.
  std::vector<json> final_events() {
    std::vector<json> out;
    for (const auto& [event, payload] : app.events_snapshot())
      if (event == events::catalog_make_progress.name && payload["state"] != "running") out.push_back(payload);
    return out;
  }

  // The publisher given here is replaced in the constructor by the one with the counted captions.
  // The runner stays catalog_make_job unless a test wraps it with set_runner before its start
  // command.
  std::shared_ptr<MakeJobs> jobs = std::make_shared<MakeJobs>(&catalog_make_job, post_queue_publisher());
  std::shared_ptr<::test::FakeImageEngines> engines = std::make_shared<::test::FakeImageEngines>();
  std::string scope;
  fs::path shop;
  // Atomic because the job's thread raises it while the test's thread reads it.
  std::atomic<int> captions{0};
  testing_support::FakeModelServer models_server;
};

// Two products with three kinds give six outputs. One of them, the carousel of the hat with its
// single photo, is bound to fail; the others must be queued all the same and the job must still
// end as "done".
TEST_F(CatalogMakeRun, MakesAndQueuesEachProductsOutputs) {
  use_engines(true);
  const auto ids = products({{"bag", 12}, {"hat", 1}});
  const std::string bag = ids[0], hat = ids[1];
  const auto p = run({{"product_ids", {bag, hat}}, {"kinds", {"post", "story", "carousel"}}, {"notes", " تازه "},
                      {"times", {{bag + ":post", 4102444800U}}}});
  EXPECT_EQ(p.state, "done");
  // Failed outputs count as done too: five are queued and one fails, which still makes six of six.
  EXPECT_EQ(p.done, 6u);
  EXPECT_EQ(p.total, 6u);
  EXPECT_FALSE(p.current);
  EXPECT_FALSE(p.step);

  const auto* post = result(p, bag, "post");
  ASSERT_EQ(code_of(post), "queued");
  EXPECT_EQ(post->scheduled_at, 4102444800);
  EXPECT_TRUE(post->session_id);
  const auto queued = workspace::get_queued_post(*ws, *post->post_id).value().value();
  EXPECT_EQ(queued.caption, "کپشن post");
  EXPECT_EQ(queued.format, "post");
  EXPECT_EQ(queued.account_ids, std::vector<std::string>{"a1"});

  const auto* story = result(p, bag, "story");
  ASSERT_EQ(code_of(story), "queued");
  // The story's post exists with an empty caption, which is why the caption counter below stands
  // at 3 and not 5.
  EXPECT_EQ(workspace::get_queued_post(*ws, *story->post_id).value()->caption, "");

  const auto* carousel = result(p, bag, "carousel");
  ASSERT_EQ(code_of(carousel), "queued");
  const auto slides = workspace::get_queued_post(*ws, *carousel->post_id).value()->extra_images;
  EXPECT_EQ(slides.size(), 9u);  // 12 photos: the first 10 make slides, the first is the cover
  EXPECT_EQ(captions.load(), 3);  // two posts and the carousel; a story has no caption

  EXPECT_EQ(code_of(result(p, hat, "carousel")), "photo.carousel_size");
  EXPECT_TRUE(result(p, hat, "post")->notes.empty());
  EXPECT_EQ(code_of(result(p, hat, "post")), "queued");

  const auto job = workspace::read_production_job(*ws, scope, p.job_id).value().value();
  EXPECT_EQ(job.summary.state, "done");
  // The stored rows follow the products in request order, and within a product the kinds in
  // request order. Row 0 is the bag's post and row 5, the third row of the second product, is the
  // hat's carousel.
  EXPECT_EQ(job.items[0].state, "queued");
  EXPECT_EQ(job.items[0].post_id, post->post_id);
  EXPECT_EQ(job.items[5].error_code, "photo.carousel_size");
  ASSERT_EQ(final_events().size(), 1u);
  EXPECT_EQ(final_events()[0]["done"], 6);
  // Gathering the services into a set shows that the write stages all named the same service,
  // however many events were sent.
  std::set<std::string> write_services;
  for (const auto& [event, payload] : app.events_snapshot())
    if (event == events::catalog_make_progress.name && payload["step"].is_object() && payload["step"]["code"] == "write")
      write_services.insert(payload["step"]["service"].get<std::string>());
  EXPECT_EQ(write_services, std::set<std::string>{"همین رایانه"});  // the model server on the loopback
  // The picture stages come once the engine is there, and name it.
  std::map<std::string, std::set<std::string>> picture_services;
  for (const auto& [event, payload] : app.events_snapshot())
    if (event == events::catalog_make_progress.name && payload["step"].is_object() &&
        (payload["step"]["code"] == "photo" || payload["step"]["code"] == "carousel"))
      picture_services[payload["step"]["code"]].insert(payload["step"]["service"].get<std::string>());
  EXPECT_EQ(picture_services, (std::map<std::string, std::set<std::string>>{{"carousel", {"fake-cutout"}},
                                                                            {"photo", {"fake-cutout"}}}));
  // The last progress is kept as JSON under a key of its own for the brand. Reading it back must
  // give a value equal to the snapshot, so a field of MakeProgress that is lost in the JSON form
  // would show up here.
  const auto last = workspace::get_setting_text(*ws, std::string(kMakeLastKeyPrefix) + scope).value().value();
  EXPECT_EQ(pjson::from_text<MakeProgress>(last).value(), p);
}

// An article needs no image engine: the set managed here is NoImageEngines and the cover is made
// all the same, 1200 wide. The one text call is the model's JSON answer with title, summary and
// body.
TEST_F(CatalogMakeRun, AnArticleIsQueuedForTheWebsiteWithItsCover) {
  app.state().manage(std::static_pointer_cast<ImageEngines>(std::make_shared<NoImageEngines>()));
  const std::string bag = products({{"bag", 1}})[0];
  models_server.chat().script(
      "local-m", {testing_support::ModelReply::text(json{{"title", "کیف تازه"}, {"summary", "خلاصه"}, {"body", "متن"}}.dump())});
  const auto p = run({{"product_ids", {bag}}, {"kinds", {"article"}}, {"notes", " برای هدیه "}});
  const auto* article = result(p, bag, "article");
  ASSERT_EQ(code_of(article), "queued");
  EXPECT_EQ(p.text_calls, 1u);
  const auto post = workspace::get_queued_post(*ws, *article->post_id).value().value();
  EXPECT_EQ(post.network, "website");
  EXPECT_EQ(post.format, "article");
  EXPECT_EQ(post.title, "کیف تازه");
  // The website post has a single caption field, so the summary and the body are joined in it with
  // a blank line between them, while the title has its own field.
  EXPECT_EQ(post.caption, "خلاصه\n\nمتن");
  EXPECT_EQ(post.width, 1200u);
  EXPECT_EQ(article->picture, post.image_path);
}

// Pins the writer's system prompt for a brand with a tone and a blocked word. The text is checked
// in pieces, its start, its rules, its caption lines and its end, so that the middle of each
// caption line can follow the platform table.
TEST(CatalogMakeWriter, TheSystemTextGolden) {
  const brand::FormatTable table = brand::platform_formats();
  const std::vector<WriterCaption> captions = {{"post", brand::find_platform_format(table, "instagram", "post")},
                                               {"carousel", brand::find_platform_format(table, "instagram", "carousel")}};
  // The caption lines are built from these rows, so a format missing from the table must stop the
  // test here, before the rows are used.
  ASSERT_TRUE(captions[0].row && captions[1].row);
  // The policy is optional, so it is created before its fields are set. The tone and the blocked
  // words each turn into one rule line in the text.
  Brand brand;
  brand.name = "Brand One";
  brand.policy = brand::BrandPolicy{};
  brand.policy->tone = "گرم";
  brand.policy->blocked_terms = {"ارزان"};
  const std::string text = writer_system_text(brand, captions);
  EXPECT_TRUE(text.starts_with("تو همهٔ متن‌های محتوای یک محصول را یک‌جا برای برند «Brand One» به فارسی روان می‌نویسی.\n"
                               "قواعد قطعی:\n"))
      << text;
  EXPECT_NE(text.find("- دربارهٔ خود محصول بنویس، نه دربارهٔ عکس‌هایش: از «نمای نزدیک»، «نمای کامل»، «تصویر» و «عکس» حرف نزن.\n"
                      "- لحن برند: «گرم».\n"
                      "- این عبارت‌ها هرگز نیاید: «ارزان».\n"
                      "\nکپشن‌ها:\n- post ("),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("): بین 605 و 1210 نویسه (بدون هشتگ)؛ ساختار: قلاب در 125 نویسهٔ اول، فایده، ویژگی‌های واقعی، "
                      "فراخوان، حداکثر 5 هشتگ مرتبط در پایان\n- carousel ("),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("حداکثر 5 هشتگ مرتبط در پایان\n")) << text;
  // The piecewise checks above would not notice a rule added or dropped between them; the count of
  // line ends does.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
}

// The caption holds a pointer to the row, so the edits to the row between the calls are seen by
// the next line built. A limit of 400 asks for 160 to 360 characters, a limit of 4000 for no more
// than 650 to 1300, and a limit of 0 leaves the range out.
TEST(CatalogMakeWriter, CaptionLinesByLimit) {
  brand::PlatformFormat row;
  row.label_fa = "پست";
  row.text = {{"caption", 400}};
  row.fold = 90;
  EXPECT_EQ(writer_caption_line({"post", &row}),
            "- post (پست): بین 160 و 360 نویسه (بدون هشتگ)؛ ساختار: قلاب در 90 نویسهٔ اول، فایده، ویژگی‌های واقعی، فراخوان");
  // Without a caption limit the whole range and structure part goes, including the fold, although
  // the row's fold is still 90. The hashtag part does not depend on the limit and stays.
  row.text = {{"caption", 0}};
  row.hashtags = 3;
  EXPECT_EQ(writer_caption_line({"post", &row}), "- post (پست)، حداکثر 3 هشتگ مرتبط در پایان");
  // With a fold of 0 the line falls back to a hook in the first 125 characters, and with no
  // hashtags allowed the hashtag part is left out.
  row.text = {{"caption", 4000}};
  row.hashtags = 0;
  row.fold = 0;
  EXPECT_EQ(writer_caption_line({"post", &row}),
            "- post (پست): بین 650 و 1300 نویسه (بدون هشتگ)؛ ساختار: قلاب در 125 نویسهٔ اول، فایده، ویژگی‌های واقعی، فراخوان");
}

// One answer of the writer is used field by field: the post's caption is good and is kept, the
// carousel's is a number and is written again by its own step, and the story has none. That makes
// two text calls, the writer's and the carousel's.
TEST_F(CatalogMakeRun, OneWriterCallGivesTheProductsCaptions) {
  use_engines(true);
  const auto ids = products({{"bag", 2}});
  const std::string good(700, 'x');
  // The JSON comes after some plain words, and the caption in it is padded with spaces. Both are
  // things a model may do: the object must be found inside the text, and the caption is expected
  // back trimmed.
  models_server.chat().script(
      "local-m", {testing_support::ModelReply::text("Here: " + json{{"captions", {{"post", " " + good + " "}, {"carousel", 5}}}}.dump())});
  const auto p = run({{"product_ids", ids}, {"kinds", {"post", "carousel", "story"}}});
  EXPECT_EQ(code_of(result(p, ids[0], "post")), "queued");
  EXPECT_EQ(workspace::get_queued_post(*ws, *result(p, ids[0], "post")->post_id).value()->caption, good);
  EXPECT_EQ(captions.load(), 1) << "only the carousel, whose written caption was a number";
  EXPECT_EQ(p.text_calls, 2u);
  std::size_t chats = 0;
  // The comparison adds 0 or 1. The carousel's own caption is answered by the fixture and not by
  // the model server, so one chat request stands against two counted text calls.
  for (const auto& c : models_server.journal()) chats += c.path.ends_with("/chat/completions");
  EXPECT_EQ(chats, 1u);
}

TEST_F(CatalogMakeRun, AWriterAnswerWithoutAnObjectLeavesEveryCaptionToItsStep) {
  use_engines(true);
  const auto ids = products({{"bag", 2}});
  // Both braces are present but in the wrong order, so looking for an opening brace followed by
  // its closing one finds nothing to parse. The whole answer is dropped and each caption is
  // written by its own step.
  models_server.chat().script("local-m", {testing_support::ModelReply::text("} nothing here {")});
  const auto p = run({{"product_ids", ids}, {"kinds", {"post", "carousel"}}});
  EXPECT_EQ(captions.load(), 2);
  EXPECT_EQ(p.text_calls, 3u);  // the writer's call and the two captions
}

// Templates are offered for a kind by their formats, and need a photo place. The library holds one
// entry for each way in or out: "d" has a fitting format but no photo place, and "e" has both, yet
// its title says mockup and it is left out.
TEST_F(CatalogMakeRun, TemplatesForAKindByFormatPhotoPlaceAndTitle) {
  const auto entry = [](std::string title, std::vector<std::string> formats, bool photo) {
    return LibraryTemplate{std::move(title), std::move(formats), photo, "", "", ""};
  };
  const LibraryTemplates library = {{"a", entry("Sale", {"post_4x5"}, true)},
                                    {"b", entry("Pages", {"carousel_page"}, true)},
                                    {"c", entry("Tall", {"story_9x16"}, true)},
                                    {"d", entry("No photo", {"post_1x1"}, false)},
                                    {"e", entry("Bag mockup", {"post_1x1"}, true)}};
  ASSERT_TRUE(workspace::set_setting(*ws, "library_templates", library).has_value());
  const auto cloud_ctx = current_cloud_context(*ws).value();
  // Reduces the choices to their ids in the order returned, so the lists below pin the order as
  // well as the members.
  const auto ids_of = [&](std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& t : templates_for_kind(*ws, cloud_ctx, kind)) out.push_back(t.id);
    return out;
  };
  // A post takes the 4:5 design and also the carousel page. A story takes the tall design and the
  // 4:5 one as well, but not the carousel page.
  EXPECT_EQ(ids_of("post"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids_of("story"), (std::vector<std::string>{"a", "c"}));
  // These kinds are offered no template at all; a step of a series such as "story:teaser" is not
  // treated as a plain story.
  for (const char* kind : {"carousel", "article", "story:teaser"}) EXPECT_TRUE(ids_of(kind).empty()) << kind;
  EXPECT_EQ(templates_for_kind(*ws, cloud_ctx, "post")[1], (TemplateChoice{"b", "Pages", {"carousel_page"}}));
}

// The scenario turns the single kind "story" into three outputs: teaser, reveal and cta. The
// reveal has a usable time, so it anchors what follows. The teaser lies before the anchor and gets
// no time, and the cta is placed one day after the reveal although the request asks for another
// time.
TEST_F(CatalogMakeRun, ASeriesIsPlacedFromItsFirstPlannedStep) {
  use_engines(true);
  const auto ids = products({{"bag", 1}});
  constexpr std::int64_t kT = 4102444800;
  const auto p = run({{"product_ids", ids}, {"kinds", {"story"}}, {"scenario", {{"id", "serial_story"}}},
                      {"times", {{ids[0] + ":story:reveal", kT}, {ids[0] + ":story:cta", 1}}}});
  EXPECT_EQ(p.total, 3u);
  EXPECT_EQ(result(p, ids[0], "story:teaser")->scheduled_at, std::nullopt);
  EXPECT_EQ(result(p, ids[0], "story:reveal")->scheduled_at, kT);
  // Offsets 1 and 2 days: the last step follows the second by a day, whatever its own time says.
  EXPECT_EQ(result(p, ids[0], "story:cta")->scheduled_at, kT + 86400);
}

// This scenario makes one carousel out of all three products, so there is one result and its
// product id is a "set:" id that names no single product. Each product in the set must still be
// marked as posted, or it would go on looking unused.
TEST_F(CatalogMakeRun, AQueuedSetStampsEveryMember) {
  use_engines(true);
  const auto ids = products({{"bag", 1}, {"hat", 1}, {"cup", 1}});
  const auto p = run({{"product_ids", ids}, {"kinds", {"carousel"}}, {"scenario", {{"id", "lookbook"}}}});
  ASSERT_EQ(p.results.size(), 1u);
  const auto& set = p.results[0];
  ASSERT_EQ(code_of(&set), "queued");
  EXPECT_TRUE(set.product_id.starts_with("set:"));
  // Three products make three slides: the first is the cover and the other two are the extra
  // images.
  EXPECT_EQ(workspace::get_queued_post(*ws, *set.post_id).value()->extra_images.size(), 2u);
  for (const auto& id : ids) EXPECT_TRUE(workspace::get_product(*ws, scope, id).value()->last_posted_at) << id;
  const auto job = workspace::read_production_job(*ws, scope, p.job_id).value().value();
  EXPECT_EQ(job.items[0].post_id, set.post_id);
}

// Wanted times are filled from the free slots of the calendar, where the feed has a slot at 19:00
// UTC and stories one at 13:00. Products are placed in turn, and a slot given to one output is
// taken for the next.
TEST_F(CatalogMakeRun, ScheduledOutputsTakeTheCalendarsFreeSlots) {
  use_engines(true);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // Midnight UTC of the next day. Counting slots from there keeps them in the future whatever the
  // hour the test runs at.
  const auto tomorrow = std::chrono::floor<std::chrono::days>(now) + std::chrono::days(1);
  const auto at = [](std::chrono::sys_seconds t) { return fmt::format("{:%FT%T}Z", fmt::gmtime(std::chrono::system_clock::to_time_t(t))); };
  // Tomorrow's feed slot is taken already; its story slots are free.
  testing_support::serve_timeline(
      cloud, "t1", at(now),
      {{{"at", at(tomorrow + std::chrono::hours(19))}, {"network", "instagram"}, {"content_format", "post"}}});
  const auto ids = products({{"bag", 1}, {"hat", 1}});
  const auto p = run({{"product_ids", ids}, {"kinds", {"post", "story"}}, {"schedule", true},
                      {"times", {{ids[1] + ":story", 4102444800U}}}});
  EXPECT_EQ(p.calendar, "used");
  const auto seconds = [](std::chrono::sys_seconds t) { return static_cast<std::int64_t>(t.time_since_epoch().count()); };
  // Tomorrow at 19:00 is taken by the served timeline, so the bag's post goes to the day after,
  // and the hat's post, finding that one taken in turn, to the day after that. The bag's story
  // gets tomorrow at 13:00, since the taken entry is a feed post.
  EXPECT_EQ(result(p, ids[0], "post")->scheduled_at, seconds(tomorrow + std::chrono::days(1) + std::chrono::hours(19)));
  EXPECT_EQ(result(p, ids[0], "story")->scheduled_at, seconds(tomorrow + std::chrono::hours(13)));
  EXPECT_EQ(result(p, ids[1], "post")->scheduled_at, seconds(tomorrow + std::chrono::days(2) + std::chrono::hours(19)));
  EXPECT_EQ(result(p, ids[1], "story")->scheduled_at, 4102444800) << "the request's own time comes first";
  // The timeline is read once for the run, not once for each of the four outputs.
  EXPECT_EQ(requests_to("/api/t/t1/workspace/v1/timeline"), 1u);
}

// Each run reads the calendar afresh; the posts an earlier run queued with its suggestions, which
// the service does not hold yet, fill their slots as the timeline's do, and sent ones are the
// timeline's to count.
TEST_F(CatalogMakeRun, ARunsSuggestionsPassOverTheSlotsOfPostsQueuedBefore) {
  // Three runs with one product each see the same empty timeline, so the slots the later runs pass
  // over can come from nowhere but the local queue.
  use_engines(true);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto tomorrow = std::chrono::floor<std::chrono::days>(now) + std::chrono::days(1);
  const auto at = [](std::chrono::sys_seconds t) { return fmt::format("{:%FT%T}Z", fmt::gmtime(std::chrono::system_clock::to_time_t(t))); };
  // A slot counted from tomorrow: seconds(0, 19) is tomorrow at 19:00 UTC and seconds(1, 13) the
  // following day at 13:00.
  const auto seconds = [&](int day, int hour) {
    return static_cast<std::int64_t>(
        std::chrono::sys_seconds(tomorrow + std::chrono::days(day) + std::chrono::hours(hour)).time_since_epoch().count());
  };
  testing_support::serve_timeline(cloud, "t1", at(now), json::array());
  const auto ids = products({{"bag", 1}, {"hat", 1}, {"cap", 1}});
  std::vector<std::int64_t> posts, stories;
  for (const auto& id : ids) {
    const auto p = run({{"product_ids", {id}}, {"kinds", {"post", "story"}}, {"schedule", true}});
    EXPECT_EQ(p.calendar, "used");
    // An output left without a time is stored as 0, which turns up in the comparison below as a
    // plain mismatch.
    posts.push_back(result(p, id, "post")->scheduled_at.value_or(0));
    stories.push_back(result(p, id, "story")->scheduled_at.value_or(0));
  }
  // A post has one slot a day and moves on by a day with each run. A story has two, at 13:00 and
  // 21:00, so the third story is the first to reach the next day.
  EXPECT_EQ(posts, (std::vector<std::int64_t>{seconds(0, 19), seconds(1, 19), seconds(2, 19)}));
  EXPECT_EQ(stories, (std::vector<std::int64_t>{seconds(0, 13), seconds(0, 21), seconds(1, 13)}));
  // Once the first run's post is saved as a draft on the cloud, its timeline holds it: counted
  // there, not twice.
  const auto queued = workspace::list_queued_posts(*ws, "b1").value();
  // The post of the first run is found by its time, since the stories have other hours and the
  // other posts other days.
  const auto first = std::ranges::find_if(queued, [&](const auto& q) { return q.scheduled_at == seconds(0, 19); });
  ASSERT_NE(first, queued.end());
  pelmora::Outbox saved;
  // An outbox at this stage marks the queued post as already saved with the service. From here on
  // its slot is the timeline's to report, so the timeline served next holds an entry at the same
  // time.
  saved.stage = pelmora::DraftSaved{{}, {}, {"w1", "o1", "d1", 1}};
  ASSERT_TRUE(workspace::create_send_outbox(*ws, first->id, saved, pelmora::OutboxCodec{}).value());
  testing_support::serve_timeline(cloud, "t1", at(now),
                                  {{{"at", at(tomorrow + std::chrono::hours(19))}, {"network", "instagram"}, {"content_format", "post"}}});
  const auto again = run({{"product_ids", {ids[0]}}, {"kinds", {"post"}}, {"schedule", true}});
  // Tomorrow's slot is taken through the timeline and the next two through posts still waiting in
  // the queue, so the first free one is at day 3. Had the saved post been dropped from both sides,
  // tomorrow would have been offered again.
  EXPECT_EQ(result(again, ids[0], "post")->scheduled_at, seconds(3, 19));
}

TEST_F(CatalogMakeRun, SignedOutTheCalendarIsUnavailableAndItemsAreStillMade) {
  use_engines(true);
  const auto ids = products({{"bag", 1}});
  // The session goes after the products are set up and before the run, so the calendar cannot be
  // asked. Making a post needs the workspace and the local engines alone: it is queued as usual
  // and just has no time.
  ASSERT_TRUE(store->set(session_secret_key(cloud.origin()), ""));
  const auto p = run({{"product_ids", ids}, {"kinds", {"post"}}, {"schedule", true}});
  EXPECT_EQ(p.calendar, "unavailable");
  EXPECT_EQ(code_of(result(p, ids[0], "post")), "queued");
  EXPECT_EQ(result(p, ids[0], "post")->scheduled_at, std::nullopt);
}

// The run's style picture of a post or story without a template, and a carousel's style backdrop:
// made on the backdrop drawn from the style's wording and seed (the stage "backdrop" names the
// engine set by its id, the cutting engine's; a story grows the post's backdrop with its own wording), an image-engine failure
// falling back to the brand colour with its note, any other failure failing the item with no
// fallback.
TEST_F(CatalogMakeRun, AStylePictureIsDrawnOrFallsBackOrFailsTheItem) {
  use_engines(true);
  brand::BrandBook book = brand_book_or_default(*ws, scope);
  book.visual.backdrop_styles = {{"warm", "گرم", "warm studio light", "", {}, true}};
  ASSERT_TRUE(commit_brand_book(*ws, scope, book, 0).has_value());
  // The same hint the job will pick is taken here, so the prompts and the seed expected below come
  // from the same functions and not from copied text.
  const auto style = production::pick_style_hint(book, "warm").value();
  // These bytes are kept because the same picture must come back later as the input of the story's
  // widening.
  const std::string post_backdrop = media::encode_png(media::Image(1080, 1350, 3)).value();
  struct Case {
    const char* name;
    std::vector<std::string> kinds;
    bool draws;        // an engine draws backdrops
    bool drawn;        // the engine draws the post's backdrop
    bool photo_gone;
    std::string state;  // of every item
    std::string note;   // the start of every item's one note; empty: no notes
  };
  // Each case sets one thing apart. With no drawing engine, or one that times out, the item is
  // still queued with a fallback note. With a working one there is no note. With the photo gone
  // the item fails with the path's own code, and no fallback hides it.
  const std::vector<Case> cases = {
      {"no engine draws", {"post", "carousel"}, false, false, false, "queued", "backdrop_fallback:imageai."},
      {"drawn", {"post", "story"}, true, true, false, "queued", ""},
      {"the engine fails", {"post"}, true, false, false, "queued", "backdrop_fallback:imageai."},
      {"the photo is gone", {"post"}, true, false, true, "path.not_found", ""},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& k = cases[c];
    SCOPED_TRACE(k.name);
    const fs::path cache = backdrop_cache_dir(*ws);
    // Backdrops are cached on disk. One left from an earlier case could be reused, and the engine
    // that is meant to fail or to draw would then not be asked.
    fs::remove_all(cache);
    engines->generate = k.draws ? std::make_shared<::test::FakeImageEngine>("gen") : nullptr;
    // One answer is scripted for drawing and one for widening. The post's backdrop is drawn and
    // the story's is grown from it, so two pictures take a single drawing.
    if (k.drawn) {
      engines->generate->script_generate(Answer(post_backdrop));
      engines->generate->script_outpaint(Answer(media::encode_png(media::Image(1080, 1920, 3)).value()));
    } else if (k.draws) {
      engines->generate->script_generate(core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Timeout)));
    }
    const std::string name = "bag" + std::to_string(c);
    // Two photos, because the first case also makes a carousel, which one photo is too few for.
    // The case number in the name gives each case a product and files of its own.
    const std::string bag = products({{name, 2}})[0];
    // The file goes after the product is stored, so its row still names a photo that no longer
    // exists. For the case at index 3 the first photo is bag30.jpg.
    if (k.photo_gone) fs::remove(shop / (name + "0.jpg"));
    const std::uint64_t seed = production::style_seed(style, 0, false, bag);
    // The event log runs on across the cases, so the stages are counted from this position and not
    // from the start.
    const std::size_t seen = app.events_snapshot().size();
    const auto p = run({{"product_ids", {bag}}, {"kinds", k.kinds}, {"backdrop", {{"style_id", "warm"}}}});
    for (const auto& kind : k.kinds) {
      const auto* r = result(p, bag, kind);
      EXPECT_EQ(code_of(r), k.state) << kind;
      if (!r) continue;
      if (k.note.empty()) {
        EXPECT_TRUE(r->notes.empty()) << kind << ": " << (r->notes.empty() ? "" : r->notes[0]);
        continue;
      }
      ASSERT_EQ(r->notes.size(), 1u) << kind;
      EXPECT_TRUE(r->notes[0].starts_with(k.note)) << kind << ": " << r->notes[0];
    }
    std::size_t backdrop_stages = 0;
    const auto events = app.events_snapshot();
    for (std::size_t i = seen; i < events.size(); ++i)
      if (events[i].first == events::catalog_make_progress.name && events[i].second["step"].is_object() &&
          events[i].second["step"]["code"] == "backdrop") {
        EXPECT_EQ(events[i].second["step"]["service"], "fake-cutout") << "the engine set's id";
        ++backdrop_stages;
      }
    // One backdrop stage is expected for each post or story and none for a carousel: one in the
    // first case, two in the second. The case with the missing photo also has one, so the stage is
    // reported before the lost photo ends the item.
    EXPECT_EQ(backdrop_stages, static_cast<std::size_t>(std::ranges::count_if(
                                   k.kinds, [](const std::string& kind) { return kind == "post" || kind == "story"; })));
    if (!k.drawn) continue;
    // The post's backdrop is drawn once from the post's wording; the story's grows it with the story's wording.
    ASSERT_EQ(drawn_prompts(*engines->generate), std::vector<std::string>{production::style_backdrop_prompt(style, "post")});
    const auto widened = engines->generate->outpaints();
    ASSERT_EQ(widened.size(), 1u);
    // The story's backdrop is grown from the exact bytes of the post's, under the story's wording
    // and the style's seed, which is what keeps the two pictures of a product alike.
    EXPECT_EQ(widened[0].image, post_backdrop);
    EXPECT_EQ(widened[0].prompt, production::style_backdrop_prompt(style, "story"));
    EXPECT_TRUE(widened[0].prompt.ends_with(", vertical composition")) << widened[0].prompt;
    EXPECT_EQ(widened[0].seed, seed);
    for (const char* kind : {"post", "story"}) {
      const auto* r = result(p, bag, kind);
      ASSERT_TRUE(r && r->session_id) << kind;
      const auto session = read_photo_session(*ws, scope, *r->session_id).value();
      ASSERT_EQ(session.attempts.size(), 1u) << kind;
      // The session of each picture holds one attempt, of kind "generate". A fall-back to the
      // brand colour would have left something else here.
      EXPECT_EQ(session.attempts[0].kind, "generate") << kind;
    }
  }
}

// A stopped job, or a brand whose scope cannot be built, gets no style picture and reaches no engine.
TEST_F(CatalogMakeRun, AStylePictureOfAStoppedJobOrAnUnknownBrandReachesNoEngine) {
  // Both engines are present and would record a call, so the empty logs at the end show that the
  // function stopped before reaching either of them.
  use_engines(true);
  engines->generate = std::make_shared<::test::FakeImageEngine>("gen");
  const std::string bag = products({{"bag", 1}})[0];
  const auto product = workspace::get_product(*ws, scope, bag).value().value();
  brand::BrandBook book = brand_book_or_default(*ws, scope);
  book.visual.backdrop_styles = {{"warm", "گرم", "warm studio light", "", {}, true}};
  const MakeBackdrop style{production::pick_style_hint(book, "warm").value(), false};
  // Both jobs have an origin from which no scope can be built. The stopped one must still report
  // "catalog.stopped", which shows that the cancel is looked at before the scope.
  const struct {
    bool canceled;
    const char* origin;
    const char* code;
  } cases[] = {{true, "not an origin", "catalog.stopped"}, {false, "not an origin", "auth.brand_unavailable"}};
  for (const auto& k : cases) {
    // The job is put together by hand with the fields this call works on. Progress and cancel are
    // shared pointers and start out null, so both must be given an object before the call.
    MakeJob job;
    job.ws = ws;
    job.scope_key = scope;
    job.cloud = current_cloud_context(*ws).value();
    job.cloud.origin = k.origin;
    job.handle.progress = std::make_shared<SharedProgress>();
    job.handle.cancel = std::make_shared<std::atomic<bool>>(k.canceled);
    const auto made = make_style_picture(app, job, {"post", product.photos[0].rel_path, 0, product, style, true});
    ASSERT_FALSE(made.has_value()) << k.code;
    EXPECT_EQ(ipc::ipc_error_code(made.error()), k.code);
    // The step is still empty, so the refusal came before any stage was reported.
    EXPECT_FALSE(job.handle.progress->value.step) << k.code;
  }
  EXPECT_TRUE(engines->cutout->calls().empty());
  EXPECT_TRUE(engines->generate->calls().empty());
}

// Catalogue making with templates chosen for a kind: the sale design installed under several ids
// in the brand's cache and the fake photo engine as the workspace's own copy.
class CatalogMakeTemplateFills : public CatalogMakeRun {
 protected:
  void SetUp() override {
    // The base set-up comes first: the workspace and the signed-in brand it prepares are needed
    // for the tools folder and for the cache scope.
    CatalogMakeRun::SetUp();
    fs::create_directories(ws->root() / "tools");
    // The photo engine is found through this link in the workspace. A test can take the engine
    // away by removing the link, without touching the fake engine's own folder.
    fs::create_directory_symlink(lumara.dir(), ws->root() / "tools" / "lumara");
    cache = brand_cache_scope(current_cloud_context(*ws).value()).value();
  }
  // The design as template `id`; `cut` makes its photo slot ask for the product cut out.
  void install(const std::string& id, bool cut = false) {
    json manifest = projfix::design_manifest();
    if (cut) {
      manifest["slots"][4]["fit"] = "contain";
      manifest["slots"][4]["focus"] = "subject";
    }
    test::install_design(*ws, cache, id, std::move(manifest), ++revision, dir / "packages");
  }
  // The model's answers, one per call: the texts of the template's places, or the writer's
  // answer with the post's caption and the post picture's places.
  void script_place_texts(int calls, std::chrono::milliseconds delay = {}, bool writer = false) {
    const json places = {{"title", "حراج بهاره"}, {"headline", "تا پایان هفته"}};
    // With writer set, the answer has the shape of the writer's one reply, captions and places
    // together. Without it, the bare places are what a step gets when it asks for its own texts. A
    // script of the wrong shape would not fit the call that reads it.
    const json answer = writer ? json{{"captions", {{"post", kWrittenCaption}}}, {"places", {{"post", places}}}} : places;
    std::vector<testing_support::ModelReply> replies;
    for (int i = 0; i < calls; ++i) {
      auto reply = testing_support::ModelReply::text(answer.dump());
      reply.delay = delay;
      replies.push_back(std::move(reply));
    }
    models_server.chat().script("local-m", replies);
  }
  // The template of the project whose output the item's picture is.
  std::string template_of(const MakeItemResult* r) {
    if (!r || !r->picture) return "none";
    const fs::path rel = fs::path(*r->picture).lexically_relative(ws->projects_dir());
    auto id = project_template_id({*ws, cache}, rel.begin()->string());
    return id ? *id : "unknown";
  }
  // The codes of all stages reported so far, in order and with repeats, over every run of the app.
  // The last entry is therefore the stage reported most recently.
  std::vector<std::string> stage_codes() {
    std::vector<std::string> out;
    for (const auto& [event, payload] : app.events_snapshot())
      if (event == events::catalog_make_progress.name && payload.contains("step") && payload["step"].is_object())
        out.push_back(payload["step"]["code"]);
    return out;
  }

  // The installed template's layered file no longer matches its package: it cannot be used.
  void damage(const std::string& id) {
    // Goes from the cache's head of the template to the folder of its current version and adds
    // bytes to the layered file there. The file is still present and readable, but its contents no
    // longer match the package.
    const auto c = tmpl::open_template_cache(cache, *ws).value();
    const auto head = tmpl::cache_head(c, id).value().value();
    const fs::path folder = tmpl::package_dir(c, head.version_key.value()).value();
    std::ofstream(folder / "source.psd", std::ios::binary | std::ios::app) << "damaged";
  }
  // Builds the note expected for a template that was passed over: the fixed prefix, then its
  // title, or its id when it has no title.
  std::string passed_note(const std::string& id) {
    const std::string title = TemplateTitles(*ws, current_cloud_context(*ws).value()).find(id);
    return std::string(kTemplatePassedNote) + (title.empty() ? id : title);
  }

  static constexpr const char* kWrittenCaption = "کیف چرمی تازهٔ فصل، دوخت دست";
  testing_support::FakeLumara lumara;
  tmpl::CacheScope cache;
  int revision = 2;
};

// Five products share three templates by their position in the request: positions 0 to 2 take a, b
// and c, and positions 3 and 4 start again with a and b.
TEST_F(CatalogMakeTemplateFills, ProductsTakeTurnsAmongTheChosenTemplates) {
  use_engines(false);
  for (const char* id : {"tpl.a", "tpl.b", "tpl.c"}) install(id);
  const auto ids = products({{"bag", 2}, {"hat", 1}, {"cup", 1}, {"pen", 1}, {"box", 1}});
  script_place_texts(5, {}, true);
  const auto p = run({{"product_ids", ids}, {"kinds", {"post"}}, {"templates", {{"post", {"tpl.a", "tpl.b", "tpl.c"}}}}});
  const std::vector<std::string> want = {"tpl.a", "tpl.b", "tpl.c", "tpl.a", "tpl.b"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto* r = result(p, ids[i], "post");
    ASSERT_EQ(code_of(r), "queued") << i;
    EXPECT_EQ(template_of(r), want[i]) << i;
    EXPECT_TRUE(r->notes.empty()) << i << ": no engine cuts out, and this slot asks for no cut-out";
    const auto post = workspace::get_queued_post(*ws, *r->post_id).value().value();
    EXPECT_EQ(post.image_path, *r->picture);
    EXPECT_EQ(post.caption, kWrittenCaption);
  }
  EXPECT_EQ(p.text_calls, 5u) << "the writer's one call per product gives the caption and the place texts";
  EXPECT_EQ(captions.load(), 0);
  const auto stages = stage_codes();
  for (const char* code : {"template", "write", "picture", "queue"})
    EXPECT_NE(std::ranges::find(stages, code), stages.end()) << code;
}

// No templates are given in the request, so the job itself looks for those of the brand that fit a
// post. With a single one installed, both products get it.
TEST_F(CatalogMakeTemplateFills, WithoutAChosenTemplateTheBrandsOwnTemplateOfTheKindIsUsed) {
  use_engines(false);
  install("tpl.a");
  const auto ids = products({{"bag", 2}, {"hat", 1}});
  script_place_texts(2, {}, true);
  const auto p = run({{"product_ids", ids}, {"kinds", {"post"}}});
  for (const auto& id : ids) {
    const auto* r = result(p, id, "post");
    ASSERT_EQ(code_of(r), "queued") << id;
    EXPECT_EQ(template_of(r), "tpl.a") << id;
  }
}

// Taken by the job itself, a template that cannot be used is passed over for the next best, once
// for the whole job, and named in a note; after the last one the picture is made without a
// template. A template the person chose is used as chosen.
TEST_F(CatalogMakeTemplateFills, TakenByItselfATemplateThatCannotBeUsedIsPassedOverForTheNext) {
  use_engines(false);
  for (const char* id : {"tpl.a", "tpl.b", "tpl.c"}) install(id);
  damage("tpl.a");
  const auto ids = products({{"bag", 1}, {"hat", 1}});
  // The writer's answer for each product, and for the first the texts of the template it took
  // next (the written ones were for the one it passed over).
  const json places = {{"title", "حراج بهاره"}, {"headline", "تا پایان هفته"}};
  const json writer = {{"captions", {{"post", kWrittenCaption}}}, {"places", {{"post", places}}}};
  // The order of the answers follows the order of the calls: the writer for the bag, the place
  // texts for tpl.b after tpl.a was dropped, then the writer for the hat. The hat needs no second
  // text call because its template was usable from the start, which makes three calls in all.
  models_server.chat().script("local-m", {testing_support::ModelReply::text(writer.dump()), testing_support::ModelReply::text(places.dump()),
                                          testing_support::ModelReply::text(writer.dump())});
  const auto p = run({{"product_ids", ids}, {"kinds", {"post"}}});
  EXPECT_EQ(p.state, "done");
  const auto* bag = result(p, ids[0], "post");
  ASSERT_EQ(code_of(bag), "queued");
  EXPECT_EQ(template_of(bag), "tpl.b");
  EXPECT_EQ(bag->notes, std::vector<std::string>{passed_note("tpl.a")});
  const auto* hat = result(p, ids[1], "post");
  ASSERT_EQ(code_of(hat), "queued");
  // With tpl.a out, the turn goes over tpl.b and tpl.c, so the second product gets tpl.c.
  EXPECT_EQ(template_of(hat), "tpl.c") << "the next product takes its turn among the usable ones";
  EXPECT_TRUE(hat->notes.empty()) << "a template passed over is not tried again in the job";
  EXPECT_EQ(p.text_calls, 3u);
}

TEST_F(CatalogMakeTemplateFills, WhenNoTemplateCanBeUsedThePictureIsMadeWithoutOneAndTheFailureNamesThem) {
  use_engines(false);
  for (const char* id : {"tpl.a", "tpl.b"}) install(id);
  damage("tpl.a");
  damage("tpl.b");
  const auto ids = products({{"bag", 1}});
  // A fallback answers any number of calls, so the test does not depend on how many texts are
  // asked for while the templates are tried and dropped.
  models_server.chat().fallback(testing_support::ModelReply::text(json{{"title", "حراج"}, {"headline", "امروز"}}.dump()));
  const auto p = run({{"product_ids", ids}, {"kinds", {"post"}}});
  const auto* bag = result(p, ids[0], "post");
  // Without an engine that cuts out, the picture without a template fails, as a photo of its own.
  ASSERT_EQ(code_of(bag), "imageai.unreachable");
  // The failure names the photo stage and no template, because by then the picture was being made
  // without one. The templates that were tried appear in the notes, in the order they were passed
  // over.
  EXPECT_EQ(bag->failure, (MakeFailure{"photo", std::nullopt, std::nullopt, false})) << pjson::to_text(bag->failure);
  EXPECT_EQ(bag->notes, (std::vector<std::string>{passed_note("tpl.a"), passed_note("tpl.b")}));
}

TEST_F(CatalogMakeTemplateFills, ATemplateThePersonChoseIsNotPassedOver) {
  use_engines(false);
  for (const char* id : {"tpl.a", "tpl.b"}) install(id);
  damage("tpl.a");
  const auto ids = products({{"bag", 1}});
  script_place_texts(1, {}, true);
  // tpl.b is installed and usable, but the request names tpl.a alone. The output fails with a
  // template error marked as chosen, and there is no note, since nothing was passed over.
  const auto p = run({{"product_ids", ids}, {"kinds", {"post"}}, {"templates", {{"post", {"tpl.a"}}}}});
  const auto* bag = result(p, ids[0], "post");
  ASSERT_EQ(bag->state, "failed");
  EXPECT_TRUE(code_of(bag).starts_with("template.")) << code_of(bag);
  ASSERT_TRUE(bag->failure);
  EXPECT_EQ(bag->failure->template_id, "tpl.a");
  EXPECT_TRUE(bag->failure->chosen);
  EXPECT_TRUE(bag->notes.empty());
}

// A template the person chose whose installed revision lacks its photo place while a newer check's
// review of it waits: the output fails saying so (the code, kept as the item's), naming the
// template; taken by the job itself, the template is passed over for the next.
TEST_F(CatalogMakeTemplateFills, AChosenTemplateWhoseReviewWaitsFailsSayingWhy) {
  use_engines(false);
  for (const char* id : {"tpl.a", "tpl.b"}) install(id);
  // The template stays installed, but its photo place is held back by the waiting review. This
  // gives the failure a code of its own, different from that of a damaged package.
  test::hold_for_review(*ws, cache, "tpl.a", {tmpl::SlotRole::Photo});
  const auto ids = products({{"bag", 1}});
  script_place_texts(1, {}, true);
  const auto chosen = run({{"product_ids", ids}, {"kinds", {"post"}}, {"templates", {{"post", {"tpl.a"}}}}});
  const auto* bag = result(chosen, ids[0], "post");
  ASSERT_EQ(code_of(bag), "template.review_waits");
  ASSERT_TRUE(bag->failure);
  EXPECT_EQ(bag->failure->template_id, "tpl.a");
  EXPECT_TRUE(bag->failure->chosen);
  const auto job = workspace::read_production_job(*ws, scope, chosen.job_id).value().value();
  ASSERT_EQ(job.items.size(), 1u);
  EXPECT_EQ(job.items[0].error_code, "template.review_waits");

  // The writer's answer, then the texts of the template taken next.
  const json places = {{"title", "حراج بهاره"}, {"headline", "تا پایان هفته"}};
  const json writer = {{"captions", {{"post", kWrittenCaption}}}, {"places", {{"post", places}}}};
  models_server.chat().script("local-m", {testing_support::ModelReply::text(writer.dump()), testing_support::ModelReply::text(places.dump())});
  // The same product and the same held template, this time without a choice in the request: the
  // run goes on to tpl.b and says so in a note.
  const auto own = run({{"product_ids", ids}, {"kinds", {"post"}}});
  const auto* again = result(own, ids[0], "post");
  ASSERT_EQ(code_of(again), "queued");
  EXPECT_EQ(template_of(again), "tpl.b");
  EXPECT_EQ(again->notes, std::vector<std::string>{passed_note("tpl.a")});
}

TEST_F(CatalogMakeTemplateFills, AWrittenPlaceTextOverItsCapLeavesThatPicturesTextsToItsStep) {
  use_engines(false);
  install("tpl.a");
  const auto ids = products({{"bag", 1}});
  // The headline of 61 characters is over its cap. That drops both written texts of the post's
  // picture, while the caption and the story's texts from the same answer are kept. The second
  // scripted answer then serves the post's own text step.
  const json writer = {{"captions", {{"post", kWrittenCaption}}},
                       {"places", {{"post", {{"title", "حراج"}, {"headline", std::string(61, 'x')}}},
                                   {"story", {{"title", "استوری"}, {"headline", "فقط امروز"}}}}}};
  models_server.chat().script("local-m", {testing_support::ModelReply::text(writer.dump()),
                                          testing_support::ModelReply::text(R"({"title":"حراج بهاره","headline":"تا پایان هفته"})")});
  const auto p = run({{"product_ids", ids}, {"kinds", {"post", "story"}}, {"templates", {{"post", {"tpl.a"}}, {"story", {"tpl.a"}}}}});
  ASSERT_EQ(code_of(result(p, ids[0], "post")), "queued");
  ASSERT_EQ(code_of(result(p, ids[0], "story")), "queued");
  EXPECT_EQ(workspace::get_queued_post(*ws, *result(p, ids[0], "post")->post_id).value()->caption, kWrittenCaption)
      << "the caption stays";
  EXPECT_EQ(p.text_calls, 2u) << "the writer's call, then the post's own place texts; the story's were written";
  std::vector<std::string> bodies;
  for (const auto& c : models_server.journal())
    if (c.path.ends_with("/chat/completions")) bodies.push_back(c.body);
  ASSERT_EQ(bodies.size(), 2u);
  // The writer's request lists the text places picture by picture, with the story under its own
  // heading. That is how one answer can serve both pictures.
  EXPECT_NE(bodies[0].find("جای‌های متن هر تصویر"), std::string::npos);
  EXPECT_NE(bodies[0].find("[story]"), std::string::npos);
}

// The written place texts of a picture kind are kept with the brand's blocked words found in them
// (joined in key order and checked as an Instagram post's text); a caption with one is dropped.
TEST_F(CatalogMakeTemplateFills, WrittenPlaceTextsKeepTheirBlockedWords) {
  use_engines(false);
  install("tpl.a");
  const auto product = workspace::get_product(*ws, scope, products({{"bag", 1}})[0]).value().value();
  // The writer is called directly, without a run, so the job carries just the workspace, the scope
  // and the cloud context.
  MakeJob job;
  job.ws = ws;
  job.scope_key = scope;
  job.cloud = current_cloud_context(*ws).value();
  // The same blocked word is treated in two ways. In a title the text is kept and one issue is
  // recorded with it; in a caption the caption is dropped and the places stay without issues. The
  // third case has the word in neither.
  const struct {
    const char* title;
    const char* caption;
    std::size_t issues;
    bool caption_kept;
  } cases[] = {{"حراج ارزان", kWrittenCaption, 1, true},
               {"حراج بهاره", "کیف ارزان فصل", 0, false},
               {"حراج بهاره", kWrittenCaption, 0, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.title);
    const json places = {{"title", k.title}, {"headline", "تا پایان هفته"}};
    models_server.chat().script(
        "local-m", {testing_support::ModelReply::text(json{{"captions", {{"post", k.caption}}}, {"places", {{"post", places}}}}.dump())});
    const ProductTexts texts = write_product_texts(app, job, product, {"post"}, "محصول: کیف", {{"post", "tpl.a"}});
    // The answer counts as written even when its caption was dropped, since the place texts in it
    // are still used.
    ASSERT_TRUE(texts.written);
    EXPECT_EQ(texts.captions.contains("post"), k.caption_kept);
    ASSERT_TRUE(texts.places.contains("post"));
    const PlaceTexts& kept = texts.places.at("post");
    EXPECT_EQ(kept.texts, (std::map<std::string, std::string>{{"headline", "تا پایان هفته"}, {"title", k.title}}));
    ASSERT_EQ(kept.issues.size(), k.issues);
    for (const auto& issue : kept.issues) {
      EXPECT_EQ(issue.code, "caption.blocked_term");
      EXPECT_EQ(issue.params.at("term"), "ارزان");
    }
  }
}

TEST_F(CatalogMakeTemplateFills, ACutOutFailureIsNotedAndThePhotoGoesInUncut) {
  use_engines(false);
  // Put in place after use_engines(false), which works because the app holds the same engine set.
  // The first answer goes to the bag and the timeout to the hat, as products are made in request
  // order.
  engines->cutout = std::make_shared<::test::FakeImageEngine>("fake-cutout");
  engines->cutout->script_cut_out(Answer(test::cutout_picture_png()));
  engines->cutout->script_cut_out(
      core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Timeout)));
  install("tpl.cut", true);
  const auto ids = products({{"bag", 1}, {"hat", 1}});
  // A story alone does not call the writer, so the answers are the bare place texts, one for each
  // product.
  script_place_texts(2);
  const auto p = run({{"product_ids", ids}, {"kinds", {"story"}}, {"templates", {{"story", {"tpl.cut"}}}}});
  ASSERT_EQ(code_of(result(p, ids[0], "story")), "queued");
  EXPECT_TRUE(result(p, ids[0], "story")->notes.empty());
  ASSERT_EQ(code_of(result(p, ids[1], "story")), "queued");
  // The note joins a fixed prefix and the error's code. The hat's output is still queued, with the
  // photo as it is.
  EXPECT_EQ(result(p, ids[1], "story")->notes, std::vector<std::string>{"cutout_failed:imageai.timeout"});
  const auto stages = stage_codes();
  EXPECT_NE(std::ranges::find(stages, "cutout"), stages.end());
  EXPECT_EQ(workspace::get_queued_post(*ws, *result(p, ids[1], "story")->post_id).value()->caption, "")
      << "a story has no caption";
}

// The slot asks for a cut-out, but there is no engine to try. That is not a failed cut-out: the
// photo goes in uncut and, unlike after a timeout, no note is left.
TEST_F(CatalogMakeTemplateFills, WithoutImageEnginesTheTemplateIsFilledUncut) {
  app.state().manage(std::static_pointer_cast<ImageEngines>(std::make_shared<NoImageEngines>()));
  install("tpl.cut", true);
  const auto ids = products({{"bag", 1}});
  script_place_texts(1);
  const auto p = run({{"product_ids", ids}, {"kinds", {"story"}}, {"templates", {{"story", {"tpl.cut"}}}}});
  ASSERT_EQ(code_of(result(p, ids[0], "story")), "queued");
  EXPECT_EQ(template_of(result(p, ids[0], "story")), "tpl.cut");
  EXPECT_TRUE(result(p, ids[0], "story")->notes.empty());
}

TEST_F(CatalogMakeTemplateFills, AFailedStyleIsNotedAndTheTemplateFilledWithThePhoto) {
  use_engines(false);  // no engine draws backdrops
  brand::BrandBook book = brand_book_or_default(*ws, scope);
  book.visual.backdrop_styles = {{"warm", "گرم", "warm studio light", "", {}, true}};
  ASSERT_TRUE(commit_brand_book(*ws, scope, book, 0).has_value());
  // The template takes either the style picture or the plain photo in its photo place. When the
  // backdrop cannot be drawn the plain photo goes in, so the output is still the template's and
  // the note tells why the style is absent.
  install("tpl.a");
  const auto ids = products({{"bag", 1}});
  script_place_texts(1);
  const auto p = run({{"product_ids", ids}, {"kinds", {"story"}}, {"templates", {{"story", {"tpl.a"}}}},
                      {"backdrop", {{"style_id", "warm"}}}});
  const auto* r = result(p, ids[0], "story");
  ASSERT_EQ(code_of(r), "queued");
  EXPECT_EQ(template_of(r), "tpl.a");
  ASSERT_EQ(r->notes.size(), 1u);
  EXPECT_TRUE(r->notes[0].starts_with("backdrop_fallback:imageai.")) << r->notes[0];
}

// The style picture of a template post (its backdrop drawn by the engine) goes into the template's
// photo place as it was made.
TEST_F(CatalogMakeTemplateFills, ADrawnStylePictureGoesIntoTheTemplate) {
  use_engines(true);
  engines->generate = std::make_shared<::test::FakeImageEngine>("gen");
  engines->generate->script_generate(Answer(media::encode_png(media::Image(1080, 1350, 3)).value()));
  brand::BrandBook book = brand_book_or_default(*ws, scope);
  book.visual.backdrop_styles = {{"warm", "گرم", "warm studio light", "", {}, true}};
  ASSERT_TRUE(commit_brand_book(*ws, scope, book, 0).has_value());
  const auto style = production::pick_style_hint(book, "warm").value();
  install("tpl.a");
  const auto ids = products({{"bag", 1}});
  script_place_texts(1, {}, true);
  const auto p = run({{"product_ids", ids}, {"kinds", {"post"}}, {"templates", {{"post", {"tpl.a"}}}},
                      {"backdrop", {{"style_id", "warm"}}}});
  const auto* r = result(p, ids[0], "post");
  ASSERT_EQ(code_of(r), "queued");
  EXPECT_EQ(template_of(r), "tpl.a");
  // The message after the check is evaluated only when the check fails, so the first note is not
  // touched when the list is empty.
  EXPECT_TRUE(r->notes.empty()) << r->notes[0];
  EXPECT_EQ(drawn_prompts(*engines->generate), std::vector<std::string>{production::style_backdrop_prompt(style, "post")});
  const auto sessions = workspace::list_photo_sessions(*ws, scope, 10).value();
  ASSERT_EQ(sessions.size(), 1u);
  const auto made = read_photo_session(*ws, scope, sessions[0].id).value();
  ASSERT_EQ(made.attempts.size(), 1u);
  EXPECT_EQ(made.attempts[0].kind, "generate");
  const fs::path project = ws->projects_dir() / fs::path(*r->picture).lexically_relative(ws->projects_dir()).begin()->string();
  // Files in the project are looked for by the content hash of the session's picture. Finding one
  // with that name shows that the style picture itself went in, not the product's photo or a
  // picture made anew.
  bool placed = false;
  for (const auto& entry : fs::recursive_directory_iterator(project))
    placed = placed || entry.path().stem() == made.attempts[0].sha256;
  EXPECT_TRUE(placed) << "the template project holds the style picture " << made.attempts[0].sha256;
}

TEST_F(CatalogMakeTemplateFills, WithoutThePhotoEngineTheTemplateItemFails) {
  use_engines(true);
  install("tpl.a");
  // Removes the link and not the folder it points to, so the photo engine is gone for this
  // workspace from here on.
  fs::remove(ws->root() / "tools" / "lumara");
  const auto ids = products({{"bag", 1}});
  script_place_texts(1);
  // The story has a chosen template and the post does not, yet both end in "engine.missing". The
  // missing engine is not a fault of one template, so the post does not pass over its template to
  // make a plain picture. The job itself still ends as "done".
  const auto p = run({{"product_ids", ids}, {"kinds", {"story", "post"}}, {"templates", {{"story", {"tpl.a"}}}}});
  EXPECT_EQ(code_of(result(p, ids[0], "story")), "engine.missing");
  const auto& failure = result(p, ids[0], "story")->failure;
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, "picture");
  EXPECT_EQ(failure->template_id, "tpl.a");
  EXPECT_NE(failure->template_title, "") << "a title is a name or none";
  EXPECT_EQ(code_of(result(p, ids[0], "post")), "engine.missing") << "a post without a chosen template takes the brand's own";
  ASSERT_TRUE(result(p, ids[0], "post")->failure);
  EXPECT_EQ(result(p, ids[0], "post")->failure->template_id, "tpl.a");
  EXPECT_EQ(p.state, "done");
}

TEST_F(CatalogMakeTemplateFills, ACancelWhileThePlaceTextsAreWrittenStopsBeforeThePicture) {
  use_engines(false);
  install("tpl.a");
  const auto ids = products({{"bag", 1}, {"hat", 1}});
  // The written texts come late enough for the cancel to arrive while they are awaited.
  script_place_texts(2, std::chrono::seconds(3));
  // A story asks the writer for nothing (one text alone is left to its step).
  auto started = call("catalog_make_start",
                      {{"request", {{"product_ids", ids}, {"kinds", {"story"}}, {"templates", {{"story", {"tpl.a"}}}}}}});
  ASSERT_TRUE(started.ok) << started.text;
  // The step's own "write" stage comes after its "template" stage (the runner's comes first).
  ASSERT_TRUE(testing_support::wait_until([&] {
    const auto stages = stage_codes();
    return std::ranges::find(stages, "template") != stages.end() && stages.back() == "write";
  }));
  ASSERT_TRUE(call("catalog_make_cancel").ok);
  wait_done();
  const auto p = *jobs->snapshot();
  EXPECT_EQ(p.state, "canceled");
  EXPECT_TRUE(p.results.empty()) << "the stopped item stays pending";
  const auto job = workspace::read_production_job(*ws, scope, p.job_id).value().value();
  // A stopped item is not a failed one. Its row stays pending, with no result, so that a later
  // resume can make it.
  EXPECT_EQ(job.items[0].state, "pending");
  const auto stages = stage_codes();
  EXPECT_EQ(std::ranges::find(stages, "picture"), stages.end()) << "no picture is made";
  EXPECT_TRUE(workspace::list_template_projects(*ws, cache.scope_key, 10).value().empty());
}

// An engine set that cannot do anything fails each picture on its own and does not stop the job:
// both outputs have their error and the job ends as "done".
TEST_F(CatalogMakeRun, WithoutImageEnginesPicturesFailPerItem) {
  app.state().manage(std::static_pointer_cast<ImageEngines>(std::make_shared<NoImageEngines>()));
  const std::string bag = products({{"bag", 2}})[0];
  const auto p = run({{"product_ids", {bag}}, {"kinds", {"post", "carousel"}}});
  EXPECT_EQ(p.state, "done");
  EXPECT_EQ(code_of(result(p, bag, "post")), "imageai.unreachable");
  EXPECT_EQ(code_of(result(p, bag, "carousel")), "imageai.unreachable");
  // Each failure names the stage it stopped in (before the engine was found, so its first one) and
  // no template: the post was to be made in the photo studio.
  EXPECT_EQ(result(p, bag, "post")->failure, (MakeFailure{"photo", std::nullopt, std::nullopt}));
  EXPECT_EQ(result(p, bag, "carousel")->failure, (MakeFailure{"carousel", std::nullopt, std::nullopt}));
  // Pins the JSON form: a failure always lists its four fields, with null for the template it does
  // not have, while an output without a failure leaves the key out altogether.
  const json written = pjson::to_value(*result(p, bag, "post"));
  EXPECT_EQ(written["failure"], (json{{"step", "photo"}, {"template_id", nullptr}, {"template_title", nullptr}, {"chosen", false}}));
  EXPECT_FALSE(pjson::to_value(MakeItemResult{}).contains("failure")) << "an output that did not fail has none";
}

TEST_F(CatalogMakeRun, ACancelBeforeTheFirstProductLeavesItsItemsPending) {
  use_engines(true);
  const std::string bag = products({{"bag", 2}})[0];
  // The runner is held at this promise, so the cancel is sure to arrive before the first product.
  // Were a check to fail before the release, destroying the promise would still end the wait, so
  // the job would not hang the teardown.
  std::promise<void> release;
  auto released = release.get_future().share();
  jobs->set_runner([released](AppHandle& a, std::shared_ptr<MakeJob> job) {
    released.wait();
    catalog_make_job(a, std::move(job));
  });
  ASSERT_TRUE(call("catalog_make_start", {{"request", {{"product_ids", {bag}}, {"kinds", {"post"}}}}}).ok);
  ASSERT_TRUE(call("catalog_make_cancel").ok);
  // The release must come after the cancel; the other way round the job could finish the post
  // before it was told to stop.
  release.set_value();
  wait_done();
  const auto p = *jobs->snapshot();
  EXPECT_EQ(p.state, "canceled");
  // The job is no longer stopping once it has stopped: the flag is cleared together with the final
  // state.
  EXPECT_FALSE(p.stopping);
  EXPECT_TRUE(p.results.empty());
  const auto job = workspace::read_production_job(*ws, scope, p.job_id).value().value();
  EXPECT_EQ(job.summary.state, "canceled");
  EXPECT_EQ(job.items[0].state, "pending");
}

// An exception that escapes the walk (here the report before the second item) fails the item in
// hand and every item after it, and ends the job as it would have ended: "done", or "canceled"
// when the cancel was seen. The items made before keep their state.
TEST_F(CatalogMakeRun, AnEscapedExceptionFailsTheItemInHandAndTheRest) {
  use_engines(true);
  struct Case {
    bool cancel;
    const char* state;
  };
  for (const Case c : {Case{false, "done"}, Case{true, "canceled"}}) {
    const std::string bag = products({{"bag", 2}})[0];
    // The wrapper changes the job's report function and then runs the real job. The original
    // report and the cancel flag are copied out first, because the new function needs them after
    // it has taken the old one's place.
    jobs->set_runner([c](AppHandle& a, std::shared_ptr<MakeJob> job) {
      ProgressReport report = job->handle.report;
      auto cancel = job->handle.cancel;
      job->handle.report = [report, cancel, c](const MakeProgress& p) {
        // One result, a current item and no stage yet: this is the report that announces the
        // second item. The cancel is set before the throw, so that the job's handling of the
        // exception already sees it.
        if (p.results.size() == 1 && p.current && !p.step) {
          if (c.cancel) cancel->store(true);
          throw std::runtime_error("lost");
        }
        report(p);
      };
      catalog_make_job(a, std::move(job));
    });
    const auto p = run({{"product_ids", {bag}}, {"kinds", {"post", "story", "carousel"}}});
    EXPECT_EQ(p.state, c.state);
    // All three outputs are accounted for. The post keeps its result, the story in hand fails, and
    // the carousel, which was not begun, fails with the same code.
    EXPECT_EQ(p.done, 3u);
    ASSERT_EQ(p.results.size(), 3u);
    EXPECT_EQ(code_of(&p.results[0]), "queued");
    EXPECT_EQ(p.results[1].kind, "story");
    EXPECT_EQ(code_of(&p.results[1]), "app.unknown");
    EXPECT_EQ(p.results[1].state, "failed");
    EXPECT_EQ(code_of(&p.results[2]), "app.unknown");
    const auto job = workspace::read_production_job(*ws, scope, p.job_id).value().value();
    EXPECT_EQ(job.summary.state, c.state);
    EXPECT_EQ(job.items[0].state, "queued");
    for (std::size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(job.items[i].state, "failed") << i;
      EXPECT_EQ(job.items[i].error_code, "app.unknown") << i;
    }
  }
}

TEST_F(CatalogMakeRun, AResumedJobMakesOnlyWhatWasLeft) {
  use_engines(true);
  const auto ids = products({{"bag", 2}, {"hat", 2}});
  const std::string bag = ids[0], hat = ids[1];
  MakeRequest r;
  r.product_ids = {bag, hat};
  r.kinds = {"post", "story"};
  // The rows are written by hand in the order the job itself uses, product by product and kind by
  // kind. A resume matches its outputs to these rows, so another order would settle the wrong
  // ones.
  ASSERT_TRUE(workspace::create_production_job(*ws, scope, "old", "batch", pjson::to_text(r),
                                               {{bag, "post"}, {bag, "story"}, {hat, "post"}, {hat, "story"}})
                  .value());
  // Row 0, the bag's post, is already settled. The id "earlier" belongs to no post in the queue,
  // so finding it unchanged at the end shows that the output was carried over and not made again.
  ASSERT_TRUE(workspace::update_production_item(*ws, "old", 0, {"queued", "earlier", std::nullopt, std::nullopt, "[]",
                                                                std::nullopt, std::nullopt})
                  .value());
  ASSERT_TRUE(workspace::set_production_job_state(*ws, scope, "old", "interrupted").value());
  const auto stored = workspace::read_production_job(*ws, scope, "old").value().value();
  // The resume passes the stored rows and the 2 text calls already spent. The hat's post adds one
  // caption and the stories none, so the total ends at 3.
  ASSERT_TRUE(plan_make_job(app, ws, *jobs, current_cloud_context(*ws).value(), r, MakeResume{"old", stored.items, 2}));
  wait_done();
  const auto p = *jobs->snapshot();
  EXPECT_EQ(p.done, 4u);
  ASSERT_EQ(p.results.size(), 4u);
  EXPECT_EQ(p.results[0].post_id, "earlier");
  EXPECT_EQ(p.results[1].kind, "story");
  EXPECT_EQ(captions.load(), 1);  // only the second product's post
  EXPECT_EQ(p.text_calls, 3u);
  const auto job = workspace::read_production_job(*ws, scope, "old").value().value();
  EXPECT_EQ(job.summary.state, "done");
  EXPECT_EQ(job.summary.text_calls, 3u);
  // The three pending rows are made by this run and the first keeps its state, so the whole job
  // reads as queued.
  for (const auto& item : job.items) EXPECT_EQ(item.state, "queued") << item.n;
  EXPECT_EQ(job.items[0].post_id, "earlier");
}

TEST_F(CatalogMakeRun, TheAssistantsLibraryStageBecomesAStageRequest) {
  table.begin_module("work_library");
  register_work_library_commands(table);
  products({{"bag", 1}});
  // The folder is added to the library because the assistant names files by their short names, and
  // those are looked up among the library's files.
  ASSERT_TRUE(call("library_add", {{"request", {{"folder", shop.string()}}}}).ok);
  const std::vector<std::string> files = {"bag0.jpg"};
  const std::optional<std::string> colour = "#ffffff", prompt = "marble", none;
  // Both a colour and a prompt are given, and the colour wins: the backdrop is the plain colour
  // and the prompt is left out. With no format given the stage is for a post, and consent stays
  // off.
  auto edit = stage_request_from_tool(*ws, files, none, "edit", colour, prompt, none).value();
  EXPECT_EQ(edit.kind, StageKind::Edit);
  EXPECT_EQ(edit.backdrop, (BackdropIn{"color", "", "#ffffff"}));
  EXPECT_EQ(edit.format, "post");
  EXPECT_FALSE(edit.consent);
  ASSERT_EQ(edit.keys.size(), 1u);
  EXPECT_EQ(edit.keys[0].rel_path, "bag0.jpg");
  EXPECT_EQ(stage_request_from_tool(*ws, files, none, "edit", none, prompt, std::string("story"))->backdrop,
            (BackdropIn{"generate", "marble", ""}));
  // An edit needs something to put behind the product, so with neither colour nor prompt it is
  // refused.
  EXPECT_EQ(stage_request_from_tool(*ws, files, none, "edit", none, none, none).error(), CommandError::PhotoBackdropInvalid);
  // A cut-out has no backdrop, so the colour and the prompt are ignored here and are not an error.
  auto cutout = stage_request_from_tool(*ws, files, none, "cutout", colour, prompt, none).value();
  EXPECT_EQ(cutout.kind, StageKind::Cutout);
  EXPECT_FALSE(cutout.backdrop);
  EXPECT_EQ(stage_request_from_tool(*ws, {"nope.jpg"}, none, "cutout", none, none, none).error(),
            CommandError::LibraryInvalid);
}

#ifdef STUDIO_LUMARA_CLI
// Catalogue making with the store's design (ag-psd's) on the photo engine this build makes.
class CatalogMakeOnTheRealEngine : public CatalogMakeTemplateFills {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(fs::path(STUDIO_LUMARA_CLI).parent_path() / "resources/tools/fonts/vazirmatn"))
        << "the build ships no Vazirmatn: run scripts/deps (the front end's npm packages hold the shipped fonts)";
    CatalogMakeTemplateFills::SetUp();
    // A fatal failure in the base set-up returns from that function alone, so it is checked for
    // here before the built engine is put in place.
    if (HasFatalFailure()) return;
    test::use_built_engine(*ws, STUDIO_LUMARA_CLI);
    test::install_store_design(*ws, cache, "tpl.store", ++revision, dir / "packages", STUDIO_PSD_FIXTURES);
  }
};

TEST_F(CatalogMakeOnTheRealEngine, AProductsPostOfTheStoreDesignIsDrawnAndQueued) {
  use_engines(false);
  workspace::ProductInput lamp{"چراغ مطالعه", "چراغ", {"مشکی"}, "", shop.string(), {}, ""};
  std::ofstream(shop / "lamp.png", std::ios::binary) << testing_support::store_design::product_photo();
  lamp.photos.push_back({"lamp.png", "", 0});
  const auto ids = workspace::replace_folder_products(*ws, scope, shop.string(), {lamp}).value();
  const std::string title = "چراغ مطالعهٔ تازه؛ نور گرم برای شب‌های بلند پاییز";
  // The keys under "post" must be the text places of this design, which has a title and a subtitle
  // where the fixture's own design has a title and a headline.
  const json answer = {{"captions", {{"post", kWrittenCaption}}},
                       {"places", {{"post", {{"title", title}, {"subtitle", "فقط تا پایان هفته"}}}}}};
  models_server.chat().script("local-m", {testing_support::ModelReply::text(answer.dump())});
  const auto p = run({{"product_ids", ids}, {"kinds", {"post"}}, {"templates", {{"post", {"tpl.store"}}}}});
  const auto* r = result(p, ids[0], "post");
  ASSERT_EQ(code_of(r), "queued");
  EXPECT_EQ(template_of(r), "tpl.store");
  ASSERT_TRUE(r->picture);
  const auto post = workspace::get_queued_post(*ws, *r->post_id).value().value();
  EXPECT_EQ(post.image_path, *r->picture);
  EXPECT_EQ(post.caption, kWrittenCaption);
  test::keep_artifact(*r->picture, STUDIO_ARTIFACTS, "catalog-make-post");
  // Comparing with an empty list makes gtest print the faults that were found, which a plain check
  // for emptiness would not do.
  EXPECT_EQ(test::store_design_faults(*r->picture, test::kStoreBand, true), std::vector<std::string>{});
}
#endif

// ---- a job killed part-way

extern "C" char** environ;

// The child program sits beside the test program.
fs::path child_program() {
  // Found beside the running test program and not through the working directory. With the error
  // code overload a failed read gives an empty path instead of an exception, and the start of the
  // child then fails.
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / "catalog_make_child";
}

// A kill has to hit a process of its own, so the job first runs in a child program on the same
// workspace folder. What the two share is that folder and the model server. The fake engines live
// in each process's memory, so the cut-outs counted here are those of the resumed run alone, while
// the model server's journal holds the requests of both.
class CatalogMakeKill : public CatalogMakeRun {
 protected:
  // Runs the child until it stops at `stop` and kills it with SIGKILL.
  void run_child_until(const json& request, const std::string& stop) {
    const fs::path request_file = dir / "request.json";
    const fs::path marker = dir / "stopped";
    const fs::path session = dir / "session";
    // Both files are written and closed at the end of their statements, so the child finds them
    // complete when it starts. The second one passes on the signed-in session.
    std::ofstream(request_file) << request.dump();
    std::ofstream(session) << stored_token().value_or("");
    int status = 0;
    test::kill_child_at_marker({child_program().string(), (dir / "ws").string(), request_file.string(), marker.string(),
                                stop, session.string()},
                               marker, status);
    // The child must have been ended by a signal. One that ran to its end and exited would have
    // tidied up after itself and would prove nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // What the next start of the program does: the running job is marked interrupted, then resumed
  // from its stored rows.
  MakeProgress recover_and_resume() {
    // The killed process could not change its job's state, so exactly one job is still marked as
    // running.
    EXPECT_EQ(workspace::stop_running_production_jobs(*ws).value(), 1u);
    const auto summary = workspace::find_resumable_production_job(*ws, scope).value();
    EXPECT_TRUE(summary);
    // The EXPECT before it does not stop the function, so the empty progress is returned before
    // the missing summary would be used.
    if (!summary) return {};
    const auto job = workspace::read_production_job(*ws, scope, summary->id).value().value();
    // The request is read back from the job's stored text and not passed in by the test: after a
    // kill the workspace is all there is to go on.
    auto request = pjson::from_text<MakeRequest>(job.spec).value();
    auto id = plan_make_job(app, ws, *jobs, current_cloud_context(*ws).value(), std::move(request),
                            MakeResume{job.summary.id, job.items, job.summary.text_calls});
    EXPECT_TRUE(id);
    wait_done();
    return *jobs->snapshot();
  }
  // Captions are answered in the publisher, so the chat requests on the model server are the
  // articles. The journal also holds the killed run's.
  std::size_t article_calls() {
    std::size_t n = 0;
    for (const auto& c : models_server.journal()) n += c.path.ends_with("/chat/completions");
    return n;
  }
  // Three products with two formats give six posts. Counting by product and format catches both a
  // post that is missing and one queued twice, which a total alone could confuse.
  void expect_one_post_per_output(const MakeProgress& p, const std::vector<std::string>& ids) {
    EXPECT_EQ(p.state, "done");
    EXPECT_EQ(p.done, 6u);
    std::map<std::pair<std::string, std::string>, int> posts;
    const auto queued = workspace::list_queued_posts(*ws, "b1").value();
    for (const auto& post : queued) ++posts[{post.product_id.value_or("?"), post.format}];
    EXPECT_EQ(posts.size(), 6u);
    for (const auto& id : ids)
      for (const char* format : {"post", "article"}) EXPECT_EQ((posts[{id, format}]), 1) << id << " " << format;
    const auto job = workspace::read_production_job(*ws, scope, p.job_id).value().value();
    EXPECT_EQ(job.summary.state, "done");
    for (const auto& item : job.items) {
      EXPECT_EQ(item.state, "queued") << item.n;
      ASSERT_TRUE(item.post_id) << item.n;
      // The link is followed from the row to its post and back to the product, so a row that was
      // given another item's post would be noticed.
      EXPECT_EQ(workspace::get_queued_post(*ws, *item.post_id).value()->product_id, item.product_id);
    }
  }
  void SetUp() override {
    CatalogMakeRun::SetUp();
    use_engines(true);
    // A fallback and not a script, since the number of articles written depends on where the child
    // was killed.
    models_server.chat().fallback(
        testing_support::ModelReply::text(json{{"title", "معرفی"}, {"summary", "خلاصه"}, {"body", "متن"}}.dump()));
  }
};

TEST_F(CatalogMakeKill, AfterTheSecondItemTheSettledOnesAreCarried) {
  const auto ids = products({{"bag", 1}, {"hat", 1}, {"cup", 1}});
  // The child stops before the third item. By then the bag's post and article are settled, and the
  // hat's post is not begun.
  run_child_until({{"product_ids", ids}, {"kinds", {"post", "article"}}}, "before:3");
  ASSERT_EQ(article_calls(), 1u);
  const auto p = recover_and_resume();
  expect_one_post_per_output(p, ids);
  // One article from the killed run and two from the resumed one, for the hat and the cup.
  EXPECT_EQ(article_calls(), 3u);                      // the first product's article is not written again
  EXPECT_EQ(engines->cutout->count("cut_out"), 2u);   // nor its post's photo cut again
  EXPECT_EQ(p.results[0].product_id, ids[0]);
  EXPECT_EQ(p.text_calls, 6u);  // the killed run's caption and article, then two of each
}

TEST_F(CatalogMakeKill, InsideTheQueueTransactionNothingOfThatItemStays) {
  const auto ids = products({{"bag", 1}, {"hat", 1}, {"cup", 1}});
  // The child stops in the middle of the transaction that queues the second item, the bag's
  // article. The post and the item's state are written together, so the kill must undo both; a
  // post kept without its state would be queued again on resume.
  run_child_until({{"product_ids", ids}, {"kinds", {"post", "article"}}}, "inside:2");
  EXPECT_EQ(workspace::list_queued_posts(*ws, "b1").value().size(), 1u);  // the article's post was not kept
  const auto p = recover_and_resume();
  expect_one_post_per_output(p, ids);
  // One article from the killed run, whose post was lost with the transaction, and three from the
  // resumed run. The bag's post was settled before, so its photo is not cut again.
  EXPECT_EQ(article_calls(), 4u);  // the unsettled article is written again
  EXPECT_EQ(engines->cutout->count("cut_out"), 2u);
}

}  // namespace
}  // namespace studio
