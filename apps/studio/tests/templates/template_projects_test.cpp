// Template projects end to end over the fake cloud and the fake photo engine: creation with its
// seeds, edits with undo and redo and their counter, previews, photo import, exports and their
// check, the fill.

#include <gtest/gtest.h>

#include <cstdlib>

#include "context/templates/template_fill.hpp"
#include "media/files.hpp"
#include "testing/fake_image_engine.hpp"
#include "testing/fake_models.hpp"
#include "tests/support/real_engine.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/template_projects.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::kTemplateId;

// The helpers work on the workspace, scope and context that ProjectFixture sets up. Those that
// assert are void functions, so a failed ASSERT leaves only the helper and marks the test failed;
// the test body carries on from the call.
class TemplateProjects : public test::ProjectFixture {
 protected:
  // An identity with a website and an enabled logo, and a catalogue that names the template.
  void brand_identity(bool logo) {
    // The identity is written first and the logo is then set on the same scope key. With logo
    // false the identity has colours and a website but no picture, which is enough for seeding
    // texts.
    BrandIdentity id;
    id.colors = {"#123456"};
    id.contact.website = "shop.example";
    ASSERT_TRUE(write_brand_identity(*ws, scope.scope_key, id).has_value());
    if (logo) {
      media::Image mark(64, 64, 4);
      // All four channels become 255, an opaque white square, so a test can recognise the logo in
      // an export by looking for white.
      for (std::size_t i = 0; i < mark.size_bytes(); ++i) mark.data()[i] = 255;
      ASSERT_TRUE(set_identity_logo(*ws, scope.scope_key, mark).has_value());
    }
  }
  void catalogue_title() {
    // The title holds two spaces between its words on purpose: a view must show them as they are,
    // while the remembered brand fact is expected with one.
    ASSERT_TRUE(workspace::set_setting_text(*ws, desktop_catalog_key(ctx),
                                            R"({"etag":null,"catalog":{"items":[{"template_id":"tpl.sale-01",)"
                                            R"("title_fa":"حراج  بهاره"}],"catalog_version":"v1"}})")
                    .has_value());
  }
  // The counter is the one the caller believes is current. The answer comes back unasserted, so
  // tests can use this for accepted changes and for refusals alike.
  test::Answer change(const std::string& id, std::uint64_t counter, json change) {
    return call("template_project_change", {{"projectId", id}, {"counter", counter}, {"change", std::move(change)}});
  }
  json edit(json recipe) { return {{"action", "edit"}, {"recipe", std::move(recipe)}}; }
  std::vector<std::string> previews(const std::string& id) {
    std::vector<std::string> out;
    // The iteration order of a directory is unspecified, hence the sort below. The names sort as
    // text, and the iterator throws if the previews folder does not exist.
    for (const auto& e : fs::directory_iterator(project_dir(id) / "previews")) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A project with its title set and its photo taken from the granted folder, at counter 1.
  std::string ready_project() { return project_with_photo({{"title", "Spring"}}); }
};

// Creation is checked from all its sides: the kit gives the palette, the identity and the account
// give the texts, the catalogue gives the title, and the same project must then appear in the list
// with the same preview path.
TEST_F(TemplateProjects, CreationSeedsPaletteAndContactAndRendersTheFirstPreview) {
  // Three entries but two distinct colours: "#AA0000" and "#aa0000" fold into one. That leaves
  // primary with the first colour and accent without any, so accent must be absent from the recipe
  // rather than empty.
  set_brand_kit(R"({"brand_kit":{"revision":2,"colors":["#AA0000","#00aa00","#aa0000"]},"other":1})");
  brand_identity(false);
  catalogue_title();
  json manifest = projfix::design_manifest();
  // A sample that looks like contact data decides which piece of the brand's contact is seeded
  // into its slot. The title keeps its ordinary sample, so it gets no seed and must be reported as
  // the one missing required text.
  manifest["slots"][2]["sample"] = "www.example.ir";  // caption: the website
  manifest["slots"][3]["sample"] = "@handle";         // tagline: the Instagram handle
  install(manifest);

  const json view = create();
  const std::string id = view["project_id"];
  EXPECT_EQ(view["counter"], 0);
  EXPECT_EQ(view["title_fa"], "حراج  بهاره");
  EXPECT_EQ(view["brand_colors"], json({"#aa0000", "#00aa00"})) << "lower case, once each";
  EXPECT_EQ(view["recipe"]["palette"], json({{"primary", "#aa0000"}})) << "accent has no third colour";
  EXPECT_EQ(view["recipe"]["texts"], json({{"caption", "shop.example"}, {"tagline", "@one"}}));
  EXPECT_EQ(view["palette"][0]["brand"], "#aa0000");
  EXPECT_TRUE(view["available"].get<bool>());
  EXPECT_FALSE(view["can_undo"].get<bool>());
  // The preview's file name is the project's counter, so a new project shows 0.png and its first
  // edit will show 1.png.
  EXPECT_EQ(view["preview"], (project_dir(id) / "previews/0.png").string());
  EXPECT_EQ(view["missing_required"], json({"title"}));
  EXPECT_EQ(view["sample_photos"], json({"photo"}));
  // Both flags start false, so a format that is missing from the list fails just like one with the
  // wrong padding. Post must be offered without padding and story with it.
  bool post = false, story = false;
  for (const json& f : view["formats"]) {
    if (f["network"] == "instagram" && f["format"] == "post") post = !f["padded"].get<bool>();
    if (f["network"] == "instagram" && f["format"] == "story") story = f["padded"].get<bool>();
    EXPECT_FALSE(f["network"] == "website" && f["format"] == "article") << "1200 × 630 fits neither way";
  }
  EXPECT_TRUE(post && story);
  // Creating a project also counts one use of the template, kept as JSON under a key of the
  // brand's own scope.
  EXPECT_EQ(setting("template_uses:" + scope.scope_key), R"({"tpl.sale-01":1})");
  auto facts = workspace::list_brand_memory(*ws, scope.scope_key, std::nullopt, false, 20);
  ASSERT_TRUE(facts.has_value());
  ASSERT_EQ(facts->size(), 1u);
  // The remembered sentence has the title with a single space, although the catalogue's title and
  // the view above have two.
  EXPECT_EQ((*facts)[0].text, "قالب «حراج بهاره» را برای ساخت انتخاب کرد");

  const test::Answer listed = call("template_projects");
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["project_id"], id);
  EXPECT_EQ(listed.value[0]["preview"], view["preview"]);
}

// The title has to come out the same from three calls: creation, reading one project and listing
// them. catalogue_title() is deliberately not called, so the manifest's title is the one that can
// win here.
TEST_F(TemplateProjects, TheBrandsOwnTemplateIsTitledByItsManifestAsInTheTemplateList) {
  // Curated on this PC: no catalogue lists it and no library record names it.
  json manifest = projfix::design_manifest();
  manifest["title_fa"] = "حراج پاییز";
  install(manifest);
  ASSERT_TRUE(workspace::add_local_template(*ws, scope.scope_key, std::string(kTemplateId)).has_value());

  const json view = create();
  EXPECT_EQ(view["title_fa"], "حراج پاییز");
  const test::Answer read = call("template_project", {{"projectId", view["project_id"]}});
  ASSERT_TRUE(read.ok) << read.value;
  EXPECT_EQ(read.value["title_fa"], "حراج پاییز");
  const test::Answer projects = call("template_projects");
  ASSERT_TRUE(projects.ok) << projects.value;
  ASSERT_EQ(projects.value.size(), 1u);
  EXPECT_EQ(projects.value[0]["title_fa"], "حراج پاییز");
}

// One template is given a title by all three sources in turn, and others by fewer, so each step of
// the precedence shows. The library says one thing for tpl.sale-01, the manifest overrides it, and
// the catalogue stored later overrides both.
TEST_F(TemplateProjects, TitlesTakeTheCatalogueOverTheManifestOverTheLibrary) {
  ASSERT_TRUE(workspace::set_setting_text(*ws, "library_templates",
                                          R"({"tpl.sale-01":{"title_fa":"کتابخانه"},"tpl.other":{"title_fa":"دیگر"},)"
                                          R"("tpl.blank":{"title_fa":"کتابخانه"}})")
                  .has_value());
  json manifest = projfix::design_manifest();
  manifest["title_fa"] = "حراج پاییز";
  install(manifest);
  ASSERT_TRUE(workspace::add_local_template(*ws, scope.scope_key, std::string(kTemplateId)).has_value());
  const TemplateTitles local(*ws, ctx);
  EXPECT_EQ(local.find(kTemplateId), "حراج پاییز");
  EXPECT_EQ(local.find("tpl.other"), "دیگر");
  // find() gives an empty string for an unknown template, while title() falls back to the id, so a
  // caller of title() has something to show.
  EXPECT_EQ(local.find("tpl.none"), "");
  EXPECT_EQ(local.title("tpl.none"), "tpl.none");

  // The catalogue's title comes last, an empty one too.
  ASSERT_TRUE(workspace::set_setting_text(*ws, desktop_catalog_key(ctx),
                                          R"({"etag":null,"catalog":{"items":[{"template_id":"tpl.sale-01",)"
                                          R"("title_fa":"حراج  بهاره"},{"template_id":"tpl.blank","title_fa":""}],)"
                                          R"("catalog_version":"v1"}})")
                  .has_value());
  // A second object is built after the catalogue is stored, so the check does not depend on
  // whether the first one would notice the change.
  const TemplateTitles listed(*ws, ctx);
  EXPECT_EQ(listed.find(kTemplateId), "حراج  بهاره");
  // The catalogue's empty title replaces the library's non-empty one: find() returns nothing and
  // title() falls back to the id. tpl.other is not in the catalogue and keeps its library title.
  EXPECT_EQ(listed.find("tpl.blank"), "");
  EXPECT_EQ(listed.title("tpl.blank"), "tpl.blank");
  EXPECT_EQ(listed.title("tpl.other"), "دیگر");
}

// Two failures of the kit request are told apart. A reply with unusable content falls back to the
// stored kit, but a 401 ends creation even though that stored kit is still there.
TEST_F(TemplateProjects, BrandKitFallsBackToTheStoredKitAndStopsOnAnExpiredSession) {
  ASSERT_TRUE(workspace::set_setting(*ws, brand_kit_key(ctx), BrandKit{1, {"#111111"}}).has_value());
  // "#12345" has five digits and is no colour. The whole reply is refused with it, so the stored
  // kit must keep revision 1 and not take revision 3.
  set_brand_kit(R"({"brand_kit":{"revision":3,"colors":["#12345"]}})");
  EXPECT_EQ(create()["brand_colors"], json({"#111111"})) << "a refused colour keeps the stored kit";
  EXPECT_EQ(setting(brand_kit_key(ctx)), R"({"revision":1,"colors":["#111111"]})");
  set_brand_kit(R"({"code":"auth.expired"})", 401);
  EXPECT_EQ(code(call("template_project_create", {{"templateId", kTemplateId}})), "auth.expired");
  // The kit request would still answer 401 here, yet the malformed template id decides the code:
  // the id is judged before an expired session can end the call.
  EXPECT_EQ(code(call("template_project_create", {{"templateId", "-bad"}})), "template.unavailable");
}

// The counter goes up with every stored change, undo and redo included, and never back: edit gives
// 1, undo 2, redo 3. A caller holding an old counter can therefore be recognised even when the
// recipe has returned to an earlier content.
TEST_F(TemplateProjects, EditsUndoRedoAndTheCounter) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":[]}})");
  const json view = create();
  const std::string id = view["project_id"];
  json recipe = view["recipe"];
  recipe["texts"]["title"] = "Spring";

  const test::Answer first = change(id, 0, edit(recipe));
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value["counter"], 1);
  EXPECT_TRUE(first.value["can_undo"].get<bool>());
  // One preview is kept, that of the current counter: 0.png is gone after the first edit, and
  // after the undo and redo below 3.png stands alone.
  EXPECT_EQ(previews(id), std::vector<std::string>{"1.png"});
  // The recipe equals the stored one, but the counter 0 is out of date, so the answer is a refusal
  // and not the quiet success that an equal edit gets at counter 1.
  EXPECT_EQ(code(change(id, 0, edit(recipe))), "template.project_changed");

  const test::Answer same = change(id, 1, edit(recipe));
  EXPECT_EQ(same.value["counter"], 1) << "an equal edit stores nothing";
  const test::Answer undone = change(id, 1, {{"action", "undo"}});
  EXPECT_EQ(undone.value["counter"], 2);
  EXPECT_FALSE(undone.value["recipe"]["texts"].contains("title"));
  EXPECT_TRUE(undone.value["can_redo"].get<bool>());
  const test::Answer redone = change(id, 2, {{"action", "redo"}});
  EXPECT_EQ(redone.value["counter"], 3);
  EXPECT_EQ(redone.value["recipe"]["texts"]["title"], "Spring");
  // A redo with nothing to redo succeeds without storing anything, so the counter stays at 3 just
  // as it does for an equal edit.
  EXPECT_EQ(change(id, 3, {{"action", "redo"}}).value["counter"], 3) << "nothing left to redo";
  EXPECT_EQ(previews(id), std::vector<std::string>{"3.png"});

  // One character over the title's limit of 200. The refused edit leaves the counter at 3, which
  // the calls below rely on.
  recipe["texts"]["title"] = std::string(201, 'x');
  EXPECT_EQ(code(change(id, 3, edit(recipe))), "template.recipe_invalid");
  // Action names are matched with their case, so "Edit" is refused.
  EXPECT_FALSE(change(id, 3, {{"action", "Edit"}, {"recipe", recipe}}).ok);
  // A malformed id and a well-formed id that names no project give the same code.
  EXPECT_EQ(code(change("not-a-uuid", 0, {{"action", "undo"}})), "template.project_not_found");
  EXPECT_EQ(code(change(core::uuid_v4(), 0, {{"action", "undo"}})), "template.project_not_found");

  // The claim is held in a local, so it covers both calls below. While it is held, reading is
  // refused as well as changing.
  auto claim = claim_template_project(*renders, id);
  ASSERT_TRUE(claim.has_value());
  EXPECT_EQ(code(call("template_project", {{"projectId", id}})), "template.project_busy");
  EXPECT_EQ(code(change(id, 3, {{"action", "undo"}})), "template.project_busy");
}

TEST_F(TemplateProjects, ReadingRendersAMissingPreviewOnce) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":[]}})");
  const std::string id = create()["project_id"];
  fs::remove(project_dir(id) / "previews/0.png");
  // Taken after creation, which has rendered a preview of its own, so that the comparisons count
  // what the two reads start and nothing before them.
  const std::size_t serves = engine.starts("serve");
  const test::Answer read = call("template_project", {{"projectId", id}});
  ASSERT_TRUE(read.ok) << read.value;
  EXPECT_TRUE(fs::exists(project_dir(id) / "previews/0.png"));
  EXPECT_GT(engine.starts("serve"), serves);
  const std::size_t after = engine.starts("serve");
  EXPECT_TRUE(call("template_project", {{"projectId", id}}).ok);
  EXPECT_EQ(engine.starts("serve"), after) << "the second read renders nothing";
}

// The same arguments are sent before and after the grant, so the grant alone explains the change
// from refusal to success. The answer is the bare name of the file stored in the project's inputs
// folder.
TEST_F(TemplateProjects, PhotoImportChecksTheGrant) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":[]}})");
  const std::string id = create()["project_id"];
  const json args = {{"projectId", id}, {"folder", photos.string()}, {"relPath", "shop/cup.png"}};
  EXPECT_EQ(code(call("template_project_image", args)), "media.folder_not_granted");
  grant_photos();
  const test::Answer stored = call("template_project_image", args);
  ASSERT_TRUE(stored.ok) << stored.value;
  EXPECT_TRUE(fs::is_regular_file(project_dir(id) / "inputs" / stored.value.get<std::string>()));
  // The folder must be given as the granted path: a relative "photos" is refused as a grant. In
  // the next call the folder is right but the relative path climbs out of it, which has its own
  // code.
  EXPECT_EQ(code(call("template_project_image", {{"projectId", id}, {"folder", "photos"}, {"relPath", "shop/cup.png"}})),
            "media.invalid_grant");
  EXPECT_EQ(code(call("template_project_image", {{"projectId", id}, {"folder", photos.string()}, {"relPath", "../x.png"}})),
            "path.traversal");
}

// A format that exists but does not suit the design is told apart from one that does not exist.
// Network names are matched with their case, so "Instagram" counts as unknown.
TEST_F(TemplateProjects, ExportsCropPadRefuseAndCarryTheLogo) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":["#102030"]}})");
  const std::string id = ready_project();
  struct Case {
    std::string network, format;
    std::string code;  // empty: exported
    std::uint32_t width = 0, height = 0;
  };
  const std::vector<Case> cases = {
      {"instagram", "post", "", 1080, 1350},
      {"instagram", "story", "", 1080, 1920},
      {"website", "article", "template.format_mismatch"},
      {"instagram", "reel", "format.unknown"},
      {"Instagram", "post", "format.unknown"},
  };
  for (const Case& c : cases) {
    const test::Answer r = call("template_project_export",
                                {{"projectId", id}, {"counter", 1}, {"network", c.network}, {"format", c.format}});
    if (!c.code.empty()) {
      EXPECT_EQ(code(r), c.code) << c.format;
      continue;
    }
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value["output"]["width"], c.width);
    EXPECT_EQ(r.value["output"]["height"], c.height);
    // The written file is decoded again, so the test compares the real picture's size and does not
    // rely on the figures in the answer.
    const auto decoded = media::decode_picture_file(r.value["output"]["path"].get<std::string>()).value();
    EXPECT_EQ(decoded.image.width(), c.width);
    EXPECT_EQ(decoded.image.height(), c.height);
  }
  // ready_project() left the project at counter 1, so 0 is out of date and the export is refused,
  // as a change would be.
  EXPECT_EQ(code(call("template_project_export", {{"projectId", id}, {"counter", 0}, {"network", "instagram"},
                                                  {"format", "post"}})),
            "template.project_changed");

  // With a logo the stamped picture replaces the plain one.
  brand_identity(true);
  const test::Answer stamped = call("template_project_export",
                                    {{"projectId", id}, {"counter", 1}, {"network", "instagram"}, {"format", "post"}});
  ASSERT_TRUE(stamped.ok) << stamped.value;
  const fs::path picture = stamped.value["output"]["path"].get<std::string>();
  // The point lies 80 pixels from the right and the bottom edge of the 1080 × 1350 post. The logo
  // is pure white, and the tolerance of 12 allows for small shifts in the written picture.
  EXPECT_TRUE(projfix::near(projfix::pixel(picture, 1000, 1270), media::Rgb{255, 255, 255}, 12)) << "the logo's corner";
  std::size_t outputs = 0;
  // Three files show two things at once: the refused exports left nothing behind, and the stamped
  // export left no plain copy beside it. The earlier plain post is still there.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(project_dir(id) / "outputs")) ++outputs;
  EXPECT_EQ(outputs, 3u) << "post, story and the stamped post";

  const test::Answer verified = call("verify_studio_output", {{"path", picture.string()}});
  ASSERT_TRUE(verified.ok) << verified.value;
  EXPECT_EQ(verified.value["project_id"], id);
  EXPECT_EQ(verified.value["output"]["width"], 1080);
  EXPECT_EQ(verified.value["output"]["color"], "assumed_srgb");
  EXPECT_EQ(verified.value["input"]["size"], 0);
}

// An export of a project whose engine file and source the studio has already met starts the
// engine once, for the session; the engine file changed since is checked and asked again.
TEST_F(TemplateProjects, AnExportStartsTheEngineOnceWhileItsFileAndSourceAreKnown) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":[]}})");
  // A file of its own: the program the fakes share changes its times as links to it come and go.
  fs::copy_file(engine.program(), engine.dir() / "lumara-cli.own");
  // Renaming puts a separate file under the program's name. Copying straight onto that name could
  // write into the file the fakes share. It happens before ready_project(), so the file the studio
  // gets to know is already this one.
  fs::rename(engine.dir() / "lumara-cli.own", engine.program());
  const std::string id = ready_project();
  // The four counts stand in the order --version, info, run, serve, and the expectations below use
  // the same order.
  const auto starts = [&] {
    return std::vector<std::size_t>{engine.starts("--version"), engine.starts("info"), engine.starts("run"),
                                    engine.starts("serve")};
  };
  // The argument holds the extra starts expected from one export and is taken by value, because
  // the loop turns it into totals. With {2, 1, 0, 3} before and {0, 0, 0, 1} expected, the counts
  // afterwards must be {2, 1, 0, 4}.
  const auto exported_with = [&](std::vector<std::size_t> more) {
    const auto before = starts();
    const test::Answer r = call("template_project_export",
                                {{"projectId", id}, {"counter", 1}, {"network", "instagram"}, {"format", "post"}});
    ASSERT_TRUE(r.ok) << r.value;
    const auto after = starts();
    for (std::size_t i = 0; i < more.size(); ++i) more[i] += before[i];
    EXPECT_EQ(after, more) << "--version, info, run, serve";
  };
  exported_with({0, 0, 0, 1});
  exported_with({0, 0, 0, 1});
  // Only the modification time moves, by one second, and the content stays the same. That is
  // enough for the file to count as changed: the next export asks for --version and info once
  // more, and the one after it does not.
  fs::last_write_time(engine.program(), fs::last_write_time(engine.program()) + std::chrono::seconds(1));
  exported_with({1, 1, 0, 1});
  exported_with({0, 0, 0, 1});
}

TEST_F(TemplateProjects, OutputCheckRefusesWhatIsNoExportOfTheBrand) {
  const std::string id = core::uuid_v4();
  const std::string jpeg = media::encode_jpeg(media::Image(8, 8, 3), 90).value();
  // These files are written through the temporary directory but addressed below through the
  // workspace's projects folder, so "ws/projects" has to be that same folder.
  dir.write("ws/projects/" + id + "/outputs/a.jpg", jpeg);
  dir.write("ws/projects/" + id + "/outputs/b.JPG", jpeg);
  dir.write("ws/projects/" + id + "/outputs/sub/c.jpg", jpeg);
  dir.write("ws/projects/" + id + "/outputs/d.jpg", "not a jpeg");
  std::string upper = id;
  // The cast matters because std::toupper is undefined for negative values other than EOF, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const fs::path out = ws->projects_dir() / id / "outputs";
  struct Case {
    fs::path path;
    bool ok;
  };
  // Each refused case breaks one rule: the extension's case, the depth below outputs, the content,
  // the case of the project id, or the place outside the projects folder. All of them give the
  // same code.
  const std::vector<Case> cases = {
      {out / "a.jpg", true},  // no row: accepted
      {out / "b.JPG", false},
      {out / "sub/c.jpg", false},
      {out / "d.jpg", false},
      {ws->projects_dir() / upper / "outputs/a.jpg", false},
      {dir.path() / "elsewhere.jpg", false},
  };
  for (const Case& c : cases) {
    const test::Answer r = call("verify_studio_output", {{"path", c.path.string()}});
    EXPECT_EQ(r.ok, c.ok) << c.path;
    if (!c.ok) {
      EXPECT_EQ(code(r), "post.invalid_output") << c.path;
    }
  }
  // This has to come last. The same a.jpg was accepted while no row named its project; once a row
  // gives the project to another scope, the file is refused.
  ASSERT_TRUE(workspace::insert_template_project(*ws, "another-scope", id, "t", "v", 1, "{}").has_value());
  EXPECT_EQ(code(call("verify_studio_output", {{"path", (out / "a.jpg").string()}})), "post.invalid_output");
}

TEST_F(TemplateProjects, FillPutsPhotoTextsAndBrandNameAndExports) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":["#102030"]}})");
  grant_photos();
  json manifest = projfix::design_manifest();
  manifest["slots"][1]["sample"] = "sample";  // headline (subtitle)
  install(manifest);
  // Texts can be keyed by slot id or by role. "caption" names a slot and "text" a role, so the
  // caption slot matches both and its blank entry under the id decides, while the tagline slot
  // takes the role's text.
  const test::Answer r = call("template_fill", {{"request", {{"template_id", kTemplateId},
                                                             {"folder", photos.string()},
                                                             {"rel_path", "shop/cup.png"},
                                                             {"texts", {{"caption", "  "}, {"text", "Tagline"}}},
                                                             {"network", "instagram"},
                                                             {"format", "post"}}}});
  ASSERT_TRUE(r.ok) << r.value;
  const std::string id = r.value["project_id"];
  EXPECT_EQ(r.value["output"]["height"], 1350);
  // The stored row is read back, so the checks below cover what was saved and not just what was
  // answered. Counter 1 shows that photo and texts went in as a single change after creation.
  auto row = workspace::get_template_project(*ws, scope.scope_key, id).value();
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->counter, 1u);
  const auto state = tmpl::parse_project_state(row->state).value();
  EXPECT_EQ(state.recipe.texts.at("title"), "Brand One") << "the brand name heads the first title";
  EXPECT_FALSE(state.recipe.texts.contains("headline")) << "only the first headline takes the name";
  EXPECT_FALSE(state.recipe.texts.contains("caption")) << "a blank text under the id wins over the role";
  EXPECT_EQ(state.recipe.texts.at("tagline"), "Tagline");
  EXPECT_TRUE(state.recipe.images.contains("photo"));
}

TEST_F(TemplateProjects, FillWritesTheRemainingTextSlotsFromABrief) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":["#102030"]}})");
  testing_support::FakeModelServer models;
  // The settings are changed before the fill so that its text request goes to the fake server.
  Settings settings = workspace::get_setting<Settings>(*ws, "app_settings").value().value();
  settings.llm_endpoint = models.origin();
  ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings));
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  const json request = {{"template_id", kTemplateId}, {"folder", nullptr}, {"rel_path", nullptr},
                        {"texts", {{"tagline", "Given"}}}, {"brief", "a spring sale"},
                        {"network", "instagram"},          {"format", "story"}};

  // The reply has words before its JSON object, so the object must be found inside the text. It
  // also offers a tagline nobody asked for, which must not replace the given one.
  models.chat().script("local-m", {testing_support::ModelReply::text(
                                      R"(Here: {"title":"Spring sale","headline":"Ten days only","tagline":"Not this"})")});
  const test::Answer r = call("template_fill", {{"request", request}});
  ASSERT_TRUE(r.ok) << r.value;
  const auto row = workspace::get_template_project(*ws, scope.scope_key, r.value["project_id"].get<std::string>()).value();
  ASSERT_TRUE(row.has_value());
  const auto texts = tmpl::parse_project_state(row->state).value().recipe.texts;
  EXPECT_EQ(texts.at("title"), "Spring sale");
  EXPECT_EQ(texts.at("headline"), "Ten days only");
  EXPECT_EQ(texts.at("tagline"), "Given") << "a written text never replaces a given one";
  std::vector<std::string> bodies;
  // The journal holds the server's other requests too, so it is narrowed to chat completions.
  // Exactly one is expected: all remaining texts are asked for together.
  for (const auto& c : models.journal())
    if (c.path.ends_with("/chat/completions")) bodies.push_back(c.body);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("استوری"), std::string::npos) << "a story export asks for story texts";
  EXPECT_EQ(bodies[0].find("tagline"), std::string::npos) << "the given slot is not asked for";

  // Counted after the successful fill above, so that project is part of both totals.
  const std::size_t projects = workspace::list_template_projects(*ws, scope.scope_key, 100).value().size();
  models.chat().script("local-m", {testing_support::ModelReply::text("no texts here")});
  EXPECT_EQ(code(call("template_fill", {{"request", request}})), "model.invalid_response");
  EXPECT_EQ(workspace::list_template_projects(*ws, scope.scope_key, 100).value().size(), projects)
      << "a failed writer makes no project";
}

// A reporter that keeps what it was told.
class Notes : public FillReporter {
 public:
  void report(const FillNotice& n) override { notes.push_back(n); }
  std::vector<FillNotice> notes;
};

// The same inputs are filled three times. A cut-out that works is used; one that times out with a
// reporter present is reported and the fill goes on with the photo as it is; without a reporter
// the same timeout fails the fill.
TEST_F(TemplateProjects, FillCutsOutWhereTheSlotAsksAndReportsASkippedCutOut) {
  set_brand_kit(R"({"brand_kit":{"revision":1,"colors":[]}})");
  grant_photos();
  json manifest = projfix::design_manifest();
  // The slot's "contain" fit together with its "subject" focus is what makes this fill ask for a
  // cut-out.
  manifest["slots"][4]["fit"] = "contain";
  manifest["slots"][4]["focus"] = "subject";
  install(manifest);
  const ProjectContext pctx{*ws, scope};
  const auto settings = locate_photo_engine(*ws).value();
  ::test::FakeImageEngine cutter("cutter");
  const std::string png = projfix::solid_png(10, 200, 10);
  // The scripted answers are used up in order, one for each fill: a picture, then two timeouts. An
  // additional cut-out in an earlier fill would shift the rest.
  cutter.script_cut_out(png);
  cutter.script_cut_out(core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Timeout)));
  cutter.script_cut_out(core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Timeout)));

  FillInputs in;
  in.template_id = std::string(kTemplateId);
  in.title = "t";
  in.photos = {{photos.string(), "shop/cup.png"}, {photos.string(), "shop/cup.png"}};
  in.texts = {{"title", "Spring"}};
  in.network = "instagram";
  in.format = "post";
  in.cutout = &cutter;
  Notes notes;
  in.reporter = &notes;
  auto filled = fill_template_from_inputs(pctx, settings, in);
  ASSERT_TRUE(filled.has_value()) << ipc::ipc_error_code(filled.error());
  // A stored image is named by the SHA-256 of its bytes, so the name alone proves that the
  // cut-out, not the original photo, went into the slot.
  EXPECT_EQ(filled->view.recipe.images.at("photo").file, media::media_sha256_hex(png) + ".png");
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_EQ(std::get<CutoutStarted>(notes.notes[0]).count, 1u) << "one photo slot, the extra photo is ignored";

  auto skipped = fill_template_from_inputs(pctx, settings, in);
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(std::get<CutoutSkipped>(notes.notes.back()).code, "imageai.timeout");
  EXPECT_NE(skipped->view.recipe.images.at("photo").file, media::media_sha256_hex(png) + ".png");

  // Nobody can be told about a skipped cut-out now, so the timeout becomes the result of the fill.
  in.reporter = nullptr;
  auto failed = fill_template_from_inputs(pctx, settings, in);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(ipc::ipc_error_code(failed.error()), "imageai.timeout");
}

// An empty optional means there is nothing usable, whether the text is empty, blank or not valid
// UTF-8. Otherwise the text returns unchanged, with its outer spaces.
TEST(FillTexts, NonBlankTextKeepsTheTextAsItIs) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {"\u00A0\u2003\u3000", std::nullopt},   // Unicode white space is blank too
      {"\u200C", "\u200C"},                  // a zero-width non-joiner is no white space
      {"  حراج  ", "  حراج  "},                // not trimmed
      {"a\xff", std::nullopt},                // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(non_blank_text(c.text), c.want) << c.text;
}

TEST(ContactText, Kinds) {
  struct Case {
    std::string text;
    ContactKind kind;
  };
  const std::vector<Case> cases = {
      {"", ContactKind::None},
      {"@shop", ContactKind::Handle},
      {"@shop 0912 345 6789", ContactKind::Handle},
      {"۰۹۱۲۳۴۵۶۷۸", ContactKind::Phone},
      {"0912-345-67", ContactKind::Phone},
      {"1234567", ContactKind::None},
      {"WWW.Shop", ContactKind::Web},
      {"shop.ir", ContactKind::Web},
      {"تهران، خیابان ولیعصر", ContactKind::Address},
      {"حراج بهاره", ContactKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_contact_text(c.text), c.kind) << c.text;
}

#ifdef STUDIO_LUMARA_CLI
// A grey design written by ag-psd, a square of it recoloured with a brand colour, through the
// engine this build makes: the colour note names the grey the preview shows where the square is
// (r = g = b), not the colour the engine was sent.
TEST_F(TemplateProjects, AGreyDesignsColourNoteNamesTheGreyItsPreviewShows) {
  const fs::path made = dir.path() / "grey-design";
  // The paths are put in single quotes for the shell that std::system starts. The script needs
  // node and must have written grey.psd into this folder before the design is installed below.
  const std::string cmd = std::string("node '") + (fs::path(STUDIO_PSD_FIXTURES).parent_path() / "colour_modes.js").string() +
                          "' grey '" + made.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  test::use_built_engine(*ws, STUDIO_LUMARA_CLI);
  json manifest = projfix::design_manifest();
  // The fixture's manifest describes another design, so its size, colour mode, formats, fonts,
  // slots and removed layers are all replaced to match the generated file.
  manifest["source"]["width"] = 96;
  manifest["source"]["height"] = 64;
  manifest["source"]["color_mode"] = "grayscale";
  manifest["source"]["depth"] = 8;
  manifest["formats"] = json::array({"web_cover"});
  manifest["fonts"] = json::array();
  manifest["slots"] = json::parse(R"([{"id":"band","role":"brand_color","native_layer_id":5,"kind":"fill"}])");
  manifest["remove_layers"] = json::array();
  // The plain square of level 230 at (66, 8) takes the brand colour as an overlay.
  manifest["recolor"] = json::parse(R"([{"native_layer_id":4,"method":"color_overlay","palette_key":"primary"}])");
  test::install_design(*ws, scope, std::string(test::kTemplateId), manifest, ++revision, dir.path(), pkgfix::read(made / "grey.psd"));
  const json view = create();
  json recipe = view["recipe"];
  // The red, green and blue parts of this colour differ, so a note that merely repeated the colour
  // sent could not equal the grey read from the preview.
  recipe["palette"]["primary"] = "#9b6b14";
  const test::Answer changed = change(view["project_id"], view["counter"], edit(recipe));
  ASSERT_TRUE(changed.ok) << changed.value;
  const json& primary = changed.value["palette"][0];
  ASSERT_TRUE(primary["applied"].is_string()) << changed.value["palette"];
  EXPECT_TRUE(primary["grey"].get<bool>());
  // The point (74, 14) is 8 pixels right of and 6 below the square's corner at (66, 8), clear of
  // its edge. It is given in design coordinates, with 96 as the design's width.
  const media::Rgb shown = projfix::design_pixel(changed.value["preview"].get<std::string>(), 74, 14, 96);
  EXPECT_EQ(shown.r, shown.g);
  EXPECT_EQ(shown.g, shown.b);
  EXPECT_EQ(primary["applied"], media::hex_color(shown)) << "the grey the preview shows at the recoloured square";
}
#endif

TEST(ContactText, SeedsAndHandles) {
  Brand brand;
  // The first account has a handle but its network is not "instagram", and the second has a blank
  // handle, so both are passed over. The third is used, and its doubled "@" comes out as one.
  brand.accounts = {{"a", "insta", "@x", true}, {"b", "instagram", "  ", true}, {"c", "instagram", "@@name", true}};
  EXPECT_EQ(instagram_handle(brand), "@name");
  brand.accounts = {{"c", "instagram", "@@", true}};
  EXPECT_EQ(instagram_handle(brand), "@");
  const tmpl::Manifest m = tmpl::template_manifest_parse(projfix::design_manifest().dump()).value();
  std::vector<tmpl::Slot> slots = m.slots;
  slots[0].sample = "www.x.com";  // title, max 200
  slots[1].sample = "۰۲۱۸۸۸۸۸۸۸۸";  // headline, max 60
  slots[2].sample = "آدرس";        // caption
  slots[3].sample = "@me";         // tagline
  // "@name" has five characters and the slot now allows three. A text that is too long is left out
  // whole, not cut to fit.
  slots[3].max_chars = 3;
  // The phone number is trimmed to "021" before it is seeded. The caption's sample asks for an
  // address, which is empty here, so the result has no caption entry at all instead of an empty
  // one.
  BrandContact contact{" 021 ", "", "shop.example"};
  EXPECT_EQ(seed_contact_texts(slots, "@name", contact),
            (std::map<std::string, std::string>{{"title", "shop.example"}, {"headline", "021"}}))
      << "an empty address and a handle longer than its slot are left out";
}

}  // namespace
}  // namespace studio
