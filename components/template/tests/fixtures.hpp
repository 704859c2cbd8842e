/*
 * Builds one manifest that the parser accepts and a layer tree that agrees with it in canvas size,
 * layer ids and kinds. The two are tied together by ids: 10 to 13 are the slots, 20 is removed and
 * 30 is recoloured, so a changed id on one side has to be changed on the other. Callers get a
 * fresh value from each call and may alter it freely; manifest() sends the unaltered value through
 * the real parser.
 */
#pragma once
// A full, ready manifest and a document tree that matches it, for the tests to mutate.

#include <nlohmann/json.hpp>

#include <string>

#include "lumara/records.hpp"
#include "template/checks.hpp"

namespace fixtures {

// A digest must be 64 lower-case hex digits, which a repeated letter satisfies. The two differ, so
// a mix-up of source and reference shows.
inline const std::string kSource(64, 'a');
inline const std::string kReference(64, 'b');

inline nlohmann::json manifest_json() {
  using nlohmann::json;
  // Readiness "ready" needs the six checks present and passed; a manifest with one erased or
  // failed is refused.
  json checks = json::array();
  for (const char* id : {"license", "watermark_removed", "fonts_resolved", "slots_tested", "formats_declared", "reference_render"})
    checks.push_back({{"id", id}, {"passed", true}});
  // In nlohmann braces, a list of string-keyed pairs becomes an object and other lists become
  // arrays. Hence the extra pair of braces around a single font, removed layer or recolour:
  // without it the array of one record would turn into a bare object.
  return {
      {"schema", "pelmora.template-manifest/1"},
      {"template_id", "tpl.sale-01"},
      {"revision", 3},
      {"title_fa", "حراج بهاره"},
      {"tags", {"sale"}},
      {"source", {{"sha256", kSource}, {"bytes", 1000}, {"format", "psd"}, {"color_mode", "rgb"}, {"depth", 8}, {"width", 1080}, {"height", 1350}}},
      {"formats", {"post_4x5", "carousel_cover"}},
      {"pair_id", "sale"},
      {"license", {{"status", "cleared"}, {"evidence", "made in house"}}},
      {"fonts", {{{"postscript_name", "Vazir-Bold"}, {"family", "Vazir"}, {"status", "bundled"}}}},
      {"slots",
       {{{"id", "title"}, {"role", "title"}, {"native_layer_id", 10}, {"kind", "type"}, {"max_chars", 30}, {"lines", 2}, {"required", true}},
        {{"id", "photo"}, {"role", "photo"}, {"native_layer_id", 11}, {"kind", "pixel"}, {"fit", "cover"}, {"focus", "top"}},
        {{"id", "logo"}, {"role", "logo"}, {"native_layer_id", 12}, {"kind", "smart_object"}},
        {{"id", "band"}, {"role", "brand_color"}, {"native_layer_id", 13}, {"kind", "fill"}}}},
      {"remove_layers", {{{"native_layer_id", 20}, {"reason", "watermark"}}}},
      {"recolor", {{{"native_layer_id", 30}, {"method", "fill"}, {"palette_key", "primary"}}}},
      {"reference_render",
       {{"sha256", kReference}, {"engine", "lumara"}, {"engine_version", "0.8.2"}, {"diff_vs_composite", 0.01},
        {"source_sha256", kSource}, {"manifest_revision", 3}}},
      {"readiness", {{"status", "ready"}, {"checks", checks}, {"reviewed_by", "ops"}, {"reviewed_at", "2024-05-01T10:00:00Z"}}},
  };
}

inline tmpl::Manifest manifest() { return tmpl::template_manifest_parse(manifest_json().dump()).value(); }

inline lumara::Layer layer(std::uint64_t id, const char* name, const char* kind) {
  lumara::Layer l;
  l.id = id;
  l.name = name;
  l.kind = kind;
  return l;
}

// The source as the engine inspects it: a text layer, a photo, a logo, a colour band, a watermark
// group holding a text in a font the manifest does not list, and a recoloured fill.
inline lumara::DocumentInfo document() {
  lumara::DocumentInfo d;
  d.width = 1080;
  d.height = 1350;
  d.mode = "RGB";
  d.depth = 8;
  auto title = layer(10, "Title", "Type");
  // The same name as the postscript_name of the manifest's only font, so this layer's font counts
  // as listed.
  title.text = lumara::TextSummary{"Vazir-Bold", 24.0, "x"};
  auto mark = layer(20, "Watermark", "Group");
  auto stamp = layer(21, "Stamp", "Type");
  stamp.text = lumara::TextSummary{"Other-Font", 10.0, "©"};
  // This stores a copy, so the stamp's text has to be set before it, and the group has to be
  // filled before it goes into d.layers.
  mark.children.push_back(stamp);
  d.layers = {title, layer(11, "Photo", "Pixel"), layer(12, "Logo", "Smart Object"),
              layer(13, "Band", "Solid Color Fill"), mark, layer(30, "Back", "Fill")};
  return d;
}

}  // namespace fixtures
