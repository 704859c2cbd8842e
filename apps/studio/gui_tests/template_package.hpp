#pragma once
// The sale template the template roads install: its design as the fake engine reads it, the
// package (a small PSD, its reference picture and the manifest naming both) and the fake cloud with
// the signed-in administrator of brand b1 and the package in its store.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_lumara.hpp"
#include "testing/fake_psd.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_template_store.hpp"
#include "testing/fake_wallet.hpp"

namespace template_road {

using nlohmann::json;

inline constexpr const char* kTemplateId = "tpl.spring-sale";
inline constexpr const char* kTitle = "حراج بهاره";

// The design as the fake engine reads it: a title and a subtitle over a colour band and a
// background that takes the brand's main colour.
inline json design_tree(bool photo) {
  json tree = pjson::parse_value(R"({"layers":[
    {"id":10,"name":"Title","kind":"Type","bounds":[100,120,880,220],"color":"#202020","box":{"width":880,"height":220},
     "text":{"font":"Vazir","sizePt":60,"text":"Title"}},
    {"id":14,"name":"Subtitle","kind":"Type","bounds":[100,380,600,80],"color":"#303030",
     "text":{"font":"Vazir","sizePt":36,"text":"Subtitle"}},
    {"id":13,"name":"Band","kind":"Solid Color Fill","bounds":[0,1100,1080,120],"color":"#112233"},
    {"id":30,"name":"Back","kind":"Fill","bounds":[0,0,1080,1350],"color":"#f0e0d0"}]})")
                  .value();
  if (photo) {
    const json product = {{"id", 11}, {"name", "Product"}, {"kind", "Pixel"}, {"bounds", {240, 520, 600, 520}}, {"color", "#808080"}};
    tree["layers"].insert(tree["layers"].begin() + 2, product);
  }
  return tree;
}

// A PNG of one colour.
inline std::string solid_png(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      img.at(x, y)[0] = r;
      img.at(x, y)[1] = g;
      img.at(x, y)[2] = b;
    }
  return media::encode_png(img).value();
}

// The package: the design's PSD, its reference picture and the manifest that names both.
// With `photo`, the design has a product photo that goes in cut out (contained, on its subject).
struct Package {
  std::string source;
  std::string reference = solid_png(108, 135, 240, 224, 208);
  json manifest;

  explicit Package(bool photo = false) : source(testing_support::fake_psd(1080, 1350, pjson::value_to_text(design_tree(photo)))) {
    const std::string source_sha = testing_support::FakeTemplateStore::sha256_hex(source);
    json checks = json::array();
    for (const char* id : {"license", "watermark_removed", "fonts_resolved", "slots_tested", "formats_declared", "reference_render"})
      checks.push_back({{"id", id}, {"passed", true}});
    manifest = {
        {"schema", "pelmora.template-manifest/1"},
        {"template_id", kTemplateId},
        {"revision", 1},
        {"title_fa", kTitle},
        {"tags", {"sale"}},
        {"source",
         {{"sha256", source_sha}, {"bytes", source.size()}, {"format", "psd"}, {"color_mode", "rgb"}, {"depth", 8},
          {"width", 1080}, {"height", 1350}}},
        {"formats", {"post_4x5"}},
        {"license", {{"status", "cleared"}, {"evidence", "made in house"}}},
        {"fonts", {{{"postscript_name", "Vazir-Bold"}, {"family", "Vazir"}, {"status", "bundled"}}}},
        {"slots",
         {{{"id", "title"}, {"role", "title"}, {"native_layer_id", 10}, {"kind", "type"}, {"max_chars", 40}, {"lines", 2},
           {"required", true}},
          {{"id", "subtitle"}, {"role", "subtitle"}, {"native_layer_id", 14}, {"kind", "type"}, {"max_chars", 40}},
          {{"id", "band"}, {"role", "brand_color"}, {"native_layer_id", 13}, {"kind", "fill"}}}},
        {"remove_layers", json::array()},
        {"recolor", {{{"native_layer_id", 30}, {"method", "fill"}, {"palette_key", "primary"}}}},
        {"reference_render",
         {{"sha256", testing_support::FakeTemplateStore::sha256_hex(reference)}, {"engine", "lumara"},
          {"engine_version", "0.8.2"}, {"diff_vs_composite", 0.01}, {"source_sha256", source_sha},
          {"manifest_revision", 1}}},
        {"readiness", {{"status", "ready"}, {"checks", checks}, {"reviewed_by", "ops"}, {"reviewed_at", "2024-05-01T10:00:00Z"}}},
    };
    if (photo)
      manifest["slots"].push_back({{"id", "product"}, {"role", "photo"}, {"native_layer_id", 11}, {"kind", "pixel"},
                                   {"fit", "contain"}, {"focus", "subject"}});
  }
};

// The package as the store's entry for it.
inline void put_in_store(testing_support::FakeTemplateStore& store, const Package& package) {
  testing_support::FakeTemplate stored;
  stored.id = kTemplateId;
  stored.title_fa = kTitle;
  stored.formats = {"post_4x5"};
  stored.source = package.source;
  stored.reference = package.reference;
  stored.manifest = package.manifest;
  store.add(stored);
}

// The fake cloud with the signed-in administrator of brand b1 on a starter plan, its brand kit and
// the package in the store.
struct Cloud {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin{cloud};
  testing_support::FakeTemplateStore store{cloud};
  testing_support::FakeWallet wallet{cloud};  // the editor's before-start check asks it
  testing_support::FakeUser user = road::owner_user();

  explicit Cloud(const Package& package) {
    user.admin = true;  // curation is the administrators'
    signin.add_user(user);
    signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
    signin.set_accounts("t1", json::array());
    road::starter_plan(signin, "t1", "b1");
    cloud.answer("GET", "/api/t/t1/media/v1/brand-kit", 200, R"({"brand_kit":{"revision":1,"colors":["#1f6f5c","#e8b04a"]}})");
    put_in_store(store, package);
  }
};

// The page condition that the template editor's preview picture is loaded, carrying "?v=<counter>",
// and the final picture: the one beside the line that tells its size.
inline std::string editor_preview_at(int counter) {
  return "(() => { const i = document.querySelector('section[aria-label=\"پیش‌نمایش\"] img');"
         "return !!i && i.getAttribute('src').endsWith('?v=" +
         std::to_string(counter) + "') && i.complete && i.naturalWidth > 0 && !document.querySelector('main [role=status]'); })()";
}
inline constexpr const char* kEditorFinal =
    "[...document.querySelectorAll('p[role=status]')].find((p) => p.textContent.startsWith('تصویر نهایی'))"
    "?.parentElement.querySelector('img')";

// The fake photo engine, its folder in front of PATH while it lives. A road holds it as a member, so
// the folder is there before the road's SetUp starts WebDriver, whose children inherit PATH.
class EngineOnPath {
 public:
  EngineOnPath() : path_(road::env_text("PATH")) { setenv("PATH", (engine_.dir().string() + ":" + path_).c_str(), 1); }
  ~EngineOnPath() { setenv("PATH", path_.c_str(), 1); }
  EngineOnPath(const EngineOnPath&) = delete;
  EngineOnPath& operator=(const EngineOnPath&) = delete;
  testing_support::FakeLumara& engine() { return engine_; }

 private:
  testing_support::FakeLumara engine_;
  std::string path_;
};

// A road whose program finds the fake photo engine on its PATH.
class EngineRoad : public road::Road {
 protected:
  explicit EngineRoad(std::string name) : Road(std::move(name)) {}

  // The package installed from the store and taken into a project, as the templates page does: the
  // project's id, or empty with a failure recorded.
  std::string project_of_package() {
    const json installed = invoke("desktop_template_download", {{"templateId", kTemplateId}});
    EXPECT_EQ(installed[0], "ok") << installed;
    if (installed[0] != "ok") return {};
    json project;
    const bool made = road::wait_for(
        [&] {
          project = invoke("template_project_create", {{"templateId", kTemplateId}});
          return project[0] == "ok";
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(made) << project;
    return made ? project[1]["project_id"].get<std::string>() : std::string();
  }

  EngineOnPath engine_;
};

}  // namespace template_road
