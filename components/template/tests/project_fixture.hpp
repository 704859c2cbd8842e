#pragma once
// A template project over the fake photo engine: a 1080 × 1350 design whose layers the fake paints
// in their own colours, its manifest, the project folder made from it, photos for its inputs, and
// reading of what the fake was asked.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "fixtures.hpp"
#include "lumara/engine.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "package_fixtures.hpp"
#include "template/cache.hpp"
#include "template/project_folder.hpp"
#include "template/project_render.hpp"
#include "testing/fake_lumara.hpp"
#include "testing/fake_psd.hpp"
#include "testing/temp_dir.hpp"

namespace projfix {

using nlohmann::json;
using namespace std::chrono_literals;

// The design, in the one-shot ids of the fake (its session's are 1000 more). Painted bottom-up from
// the end of the list: the background fill, an accent shape, the colour band, the logo group (logo
// and tagline), the photo, the caption group (caption and ribbon), the point headline, the
// paragraph title, and the watermark group that the manifest removes.
inline json design_tree() {
  return json::parse(R"({"layers":[
    {"id":20,"name":"Watermark","kind":"Group","children":[
      {"id":21,"name":"Stamp","kind":"Type","bounds":[900,1300,100,30],"color":"#ff00ff",
       "text":{"font":"Other-Font","sizePt":10,"text":"c"}}]},
    {"id":10,"name":"Title","kind":"Type","bounds":[100,100,600,200],"color":"#202020","box":{"width":600,"height":200},
     "text":{"font":"Vazir","sizePt":40,"text":"Title"}},
    {"id":14,"name":"Headline","kind":"Type","bounds":[100,320,400,60],"color":"#303030",
     "text":{"font":"Bebas Neue Bold","sizePt":40,"text":"SALE"}},
    {"id":15,"name":"CaptionGroup","kind":"Group","children":[
      {"id":16,"name":"Caption","kind":"Type","bounds":[100,1200,500,50],"color":"#404040",
       "text":{"font":"Vazir","sizePt":20,"text":"caption"}},
      {"id":17,"name":"Ribbon","kind":"Pixel","bounds":[80,1190,540,70],"color":"#00ff00"}]},
    {"id":11,"name":"Photo","kind":"Pixel","bounds":[0,400,1080,600],"color":"#808080"},
    {"id":40,"name":"LogoGroup","kind":"Group","children":[
      {"id":41,"name":"Tagline","kind":"Type","bounds":[700,220,300,40],"color":"#505050",
       "text":{"font":"Vazir","sizePt":20,"text":"tag"}},
      {"id":12,"name":"Logo","kind":"Smart Object","bounds":[880,40,160,160],"color":"#a0a0a0"}]},
    {"id":13,"name":"Band","kind":"Solid Color Fill","bounds":[0,1100,1080,60],"color":"#112233"},
    {"id":31,"name":"Accent","kind":"Pixel","bounds":[700,1000,300,80],"color":"#c04000"},
    {"id":30,"name":"Back","kind":"Fill","bounds":[0,0,1080,1350],"color":"#f0e0d0"}]})");
}

// The manifest of the design, to be changed by a test before the project is made.
inline json design_manifest() {
  json m = fixtures::manifest_json();
  m["source"]["width"] = 1080;
  m["source"]["height"] = 1350;
  m["fonts"] = json::parse(R"([{"postscript_name":"Vazir-Bold","family":"Vazir","status":"bundled"},
                                {"postscript_name":"BebasNeue-Bold","family":"Bebas Neue Bold","status":"bundled"}])");
  m["slots"] = json::parse(R"([
    {"id":"title","role":"title","native_layer_id":10,"kind":"type","max_chars":200,"lines":3,"required":true},
    {"id":"headline","role":"subtitle","native_layer_id":14,"kind":"type","max_chars":60},
    {"id":"caption","role":"text","native_layer_id":16,"kind":"type","max_chars":60},
    {"id":"tagline","role":"text","native_layer_id":41,"kind":"type","max_chars":60},
    {"id":"photo","role":"photo","native_layer_id":11,"kind":"pixel","fit":"cover","focus":"top"},
    {"id":"logo","role":"logo","native_layer_id":12,"kind":"smart_object"},
    {"id":"band","role":"brand_color","native_layer_id":13,"kind":"fill"}])");
  m["remove_layers"] = json::parse(R"([{"native_layer_id":20,"reason":"watermark"}])");
  m["recolor"] = json::parse(R"([{"native_layer_id":30,"method":"fill","palette_key":"primary"},
                                 {"native_layer_id":31,"method":"color_overlay","palette_key":"accent"}])");
  return m;
}

// A PNG of one colour.
inline std::string solid_png(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t w = 64, std::uint32_t h = 48) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  return media::encode_png(img).value();
}

// The colour at (x, y) of a picture file.
inline media::Rgb pixel(const std::filesystem::path& file, std::uint32_t x, std::uint32_t y) {
  const media::Image img = media::convert(media::decode_picture_file(file).value().image, 3);
  const std::uint8_t* p = img.at(x, y);
  return media::Rgb{p[0], p[1], p[2]};
}

// The colour at the design's (x, y) of a render of it: a preview is at most 1024 pixels on its long
// side, so the point is scaled to the picture's size.
inline media::Rgb design_pixel(const std::filesystem::path& file, std::uint32_t x, std::uint32_t y,
                               std::uint32_t design_width = 1080) {
  const media::Image img = media::convert(media::decode_picture_file(file).value().image, 3);
  const double k = static_cast<double>(img.width()) / design_width;
  const std::uint8_t* p = img.at(static_cast<std::uint32_t>(x * k), static_cast<std::uint32_t>(y * k));
  return media::Rgb{p[0], p[1], p[2]};
}

// Whether two colours differ by at most `tolerance` in every channel (JPEG moves them a little).
inline bool near(media::Rgb a, media::Rgb b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct World {
  testing_support::FakeLumara fake;
  testing_support::TempDir dir{"pelmora-project"};
  lumara::EngineSettings settings;
  tmpl::CacheScope scope = pkgfix::scope();
  std::string version_key;
  tmpl::LoadedProject project;

  // The project made from `manifest` over `tree`; the fake runs `scenario`.
  explicit World(json manifest = design_manifest(), json tree = design_tree(), const json& scenario = json::object())
      : fake(scenario) {
    settings.location = lumara::EngineLocation{fake.program(), "0.8.2"};
    settings.limits.run = 20000ms;
    settings.limits.request = 20000ms;
    const std::string source = testing_support::fake_psd(1080, 1350, tree.dump());
    manifest["source"]["sha256"] = core::sha256_hex(source);
    manifest["source"]["bytes"] = source.size();
    manifest["reference_render"]["source_sha256"] = manifest["source"]["sha256"];
    const auto text = manifest.dump();
    auto version = tmpl::template_version(scope, text);
    if (!version) throw std::runtime_error(std::string(version.error().code()));
    version_key = version->version_key;
    const auto source_path = dir.write("package/source.psd", source);
    const tmpl::VerifiedPackage package{version_key, version->manifest, source_path, {}};
    if (auto r = tmpl::create_project_folder(package, root()); !r) throw std::runtime_error(std::string(r.error().code()));
    project = tmpl::read_project_manifest(scope, version->manifest.template_id, version_key, root()).value();
  }

  std::filesystem::path root() const { return dir / "project"; }

  // A photo of one colour put into `inputs/`; gives its file name.
  std::string photo(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    const std::string png = solid_png(r, g, b);
    const std::string name = core::sha256_hex(png) + ".png";
    dir.write("project/inputs/" + name, png);
    return name;
  }

  tmpl::ProjectResult<tmpl::RenderOutcome> preview(const tmpl::Recipe& r) const {
    return tmpl::render_project(project, settings, r, false, "previews/pending-1.png");
  }

  // The names of the entries of `work/`, sorted.
  std::vector<std::string> work_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root() / "work", ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A recipe with a title, the text every export needs.
inline tmpl::Recipe titled(std::string title = "Spring") {
  tmpl::Recipe r;
  r.texts["title"] = std::move(title);
  return r;
}

// The layer of a document with this id (a session id), or nullptr.
inline const lumara::Layer* find(const lumara::DocumentInfo& doc, std::uint64_t id) {
  const auto path = lumara::find_layer_path(doc, id);
  return path ? lumara::layer_at(doc, *path) : nullptr;
}

}  // namespace projfix
