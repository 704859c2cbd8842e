#pragma once
// The template commands over the fake cloud and the fake photo engine: "mina" signed in on brand b1
// (an Instagram account "@@one"), the project commands registered, the fake engine as the
// workspace's own copy, the sale design (1080 × 1350) installed in the brand's template cache and a
// granted folder with a photo.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/brand/identity_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/template_fonts.hpp"
#include "context/localai/image_engines.hpp"
#include "context/models/routing_host.hpp"
#include "core/asset_scope.hpp"
#include "core/text.hpp"
#include "commands/localai/media_commands.hpp"
#include "commands/templates/template_commands.hpp"
#include "commands/templates/template_projects_commands.hpp"
#include "package_fixtures.hpp"
#include "project_fixture.hpp"
#include "testing/fake_lumara.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/keys.hpp"

namespace studio::test {

inline constexpr std::string_view kTemplateId = "tpl.sale-01";

// Installs the design with `manifest` (source and reference filled in) as template `id` at
// `revision` (a later install must carry a later revision) into the cache of `where`, its files
// written to a folder of their own under `files`: the cache may link them, which a later write
// must not change. The layered file is the sale design the fake engine reads unless `source` is given.
inline void install_design(const workspace::Workspace& ws, const tmpl::CacheScope& where, const std::string& id,
                           nlohmann::json manifest, int revision, const std::filesystem::path& files,
                           const std::string& source = testing_support::fake_psd(1080, 1350, projfix::design_tree().dump())) {
  manifest["template_id"] = id;
  manifest["revision"] = revision;
  // A tenth of the design's size, so that it keeps the design's aspect.
  const std::string reference = pkgfix::png(manifest["source"].value("width", 1080u) / 10, manifest["source"].value("height", 1350u) / 10);
  manifest["source"]["sha256"] = core::sha256_hex(source);
  manifest["source"]["bytes"] = source.size();
  manifest["reference_render"]["sha256"] = core::sha256_hex(reference);
  manifest["reference_render"]["source_sha256"] = manifest["source"]["sha256"];
  manifest["reference_render"]["manifest_revision"] = manifest["revision"];
  const std::filesystem::path folder = files / ("package-" + std::to_string(revision));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "source.psd", std::ios::binary) << source;
  std::ofstream(folder / "reference.png", std::ios::binary) << reference;
  auto cache = tmpl::open_template_cache(where, ws).value();
  auto head = tmpl::cache_head(cache, id).value();
  auto installed = tmpl::install_template_files(cache, manifest.dump(), folder / "source.psd", folder / "reference.png", head);
  ASSERT_TRUE(installed.has_value()) << installed.error().code();
}

// A library run's draft kept for review over the installed revision of template `id` in `where`, as
// when a newer check of its file finds places that revision lacks: the draft has a place of each
// role of `lacks` (a picture place, so that a photo one counts), the revision none of them.
inline void hold_for_review(const workspace::Workspace& ws, const tmpl::CacheScope& where, const std::string& id,
                            const std::vector<tmpl::SlotRole>& lacks) {
  auto cache = tmpl::open_template_cache(where, ws).value();
  const auto head = tmpl::cache_head(cache, id).value();
  ASSERT_TRUE(head && head->version_key) << id << " is not installed";
  StoredDraft stored;
  stored.draft.draft_id = core::uuid_v4();
  stored.draft.template_id = id;
  for (const tmpl::SlotRole role : lacks) {
    tmpl::Slot slot;
    slot.id = "kept-" + std::to_string(stored.draft.proposal.slots.size());
    slot.role = role;
    slot.kind = tmpl::SlotKind::Pixel;
    stored.draft.proposal.slots.push_back(std::move(slot));
  }
  stored.kept_by_run = true;
  stored.over_installed = InstalledRevision{*head->version_key, 1, {}};
  const std::filesystem::path folder = curation_root(ws) / stored.draft.draft_id;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "draft.json", std::ios::binary) << pjson::to_text(stored);
}

class ProjectFixture : public SignInFixture {
 protected:
  ProjectFixture() {
    table.begin_module("template_projects");
    register_template_projects_commands(table);
    table.begin_module("template");
    register_template_commands(table);
    table.begin_module("media");
    register_media_commands(table);
    app.state().manage(renders);
    app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<StudioRoutingHost>()));
    app.state().manage(std::static_pointer_cast<ImageEngines>(std::make_shared<NoImageEngines>()));
    app.state().manage(std::shared_ptr<core::AssetScope>(&assets, [](core::AssetScope*) {}));
    forget_found_fonts();

    add_standard_user();
    signin.set_accounts("t1", nlohmann::json::array({{{"id", "a1"}, {"business_id", "b1"}, {"platform", "instagram"},
                                                      {"label", " @@one "}, {"status", "ready"}}}));
    Settings settings = default_settings();
    settings.server_url = cloud.origin();
    EXPECT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
    EXPECT_TRUE(login().ok);
    EXPECT_TRUE(workspace::write_selected_brand(*ws, "t1", "b1", "Brand One").has_value());
    ctx = current_cloud_context(*ws).value();
    scope = brand_cache_scope(ctx).value();

    // The engine as the workspace's own copy.
    std::filesystem::create_directories(ws->root() / "tools");
    std::filesystem::create_directory_symlink(engine.dir(), ws->root() / "tools" / "lumara");
    install(projfix::design_manifest());

    // A granted folder with a photo.
    photos = dir.path() / "photos";
    dir.write("photos/shop/cup.png", projfix::solid_png(200, 40, 40));
  }

  // Installs the design with `manifest` (source and reference filled in) into the brand's cache.
  void install(nlohmann::json manifest) { install_into(scope, std::string(kTemplateId), std::move(manifest)); }

  // Installs the design as template `id` into the cache of `where`.
  void install_into(const tmpl::CacheScope& where, const std::string& id, nlohmann::json manifest) {
    install_design(*ws, where, id, std::move(manifest), ++revision, dir.path());
  }

  void grant_photos() { ASSERT_TRUE(call("add_allowed_folder", {{"path", photos.string()}, {"name", "Photos"}}).ok); }

  void set_brand_kit(const std::string& body, int status = 200) {
    cloud.answer("GET", "/api/t/t1/media/v1/brand-kit", status, body);
  }

  nlohmann::json create() {
    const test::Answer r = call("template_project_create", {{"templateId", kTemplateId}});
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }

  // A new project with the granted folder's photo in its picture slot and these texts, at counter 1.
  std::string project_with_photo(const std::map<std::string, std::string>& texts = {}) {
    grant_photos();
    const nlohmann::json view = create();
    const std::string id = view["project_id"];
    const test::Answer image = call("template_project_image", {{"projectId", id}, {"folder", photos.string()},
                                                                {"relPath", "shop/cup.png"}});
    EXPECT_TRUE(image.ok) << image.value;
    nlohmann::json recipe = view["recipe"];
    for (const auto& [slot, text] : texts) recipe["texts"][slot] = text;
    recipe["images"]["photo"] = {{"file", image.value}, {"focus", nullptr}};
    EXPECT_TRUE(call("template_project_change",
                     {{"projectId", id}, {"counter", 0}, {"change", {{"action", "edit"}, {"recipe", recipe}}}})
                    .ok);
    return id;
  }

  std::filesystem::path project_dir(const std::string& id) const { return ws->projects_dir() / id; }

  std::shared_ptr<ProjectRenders> renders = std::make_shared<ProjectRenders>();
  core::AssetScope assets;
  testing_support::FakeLumara engine;
  CloudContext ctx;
  tmpl::CacheScope scope;
  std::filesystem::path photos;
  int revision = 2;
};

}  // namespace studio::test
