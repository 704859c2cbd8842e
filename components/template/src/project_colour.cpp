// Design colours of the recolour layers, measured once per project and kept in `originals.json`,
// and the recolouring of a render.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "json/value.hpp"
#include "layers/from_psd.hpp"
#include "media/codec.hpp"
#include "media/color.hpp"
#include "project_steps.hpp"
#include "psd/reader.hpp"

namespace tmpl {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Measures the colour each recolour layer has in the design and uses it to adapt the palette
// colours a recipe asks for. compute_design_colours starts from the stored list and, only when
// that holds no colour at all, renders the document with and without each target and stores what
// it found. recolour_layers then takes that list by position, so targets and colours must stay in
// the same order. drawn_colours stands apart: it gives a function that tells how a colour comes
// out in a grayscale document.
constexpr std::string_view kOriginals = "originals.json";

// The limit grows with the number of entries: 5 of them allow 4096 + 80 = 4176 bytes.
std::size_t originals_limit(std::size_t entries) { return 4096 + entries * 16; }

}  // namespace

// The list has one entry for each recolour item of the manifest, whatever happens. A file that
// cannot be read, has another length or holds something other than strings and nulls counts as
// wholly unknown, so colours are not matched to the wrong layers.
DesignColours read_design_colours(const LoadedProject& project) {
  const std::size_t n = project.manifest.recolor.size();
  DesignColours unknown(n);
  auto folder = core::Folder::open_root(project.root);
  if (!folder) return unknown;
  auto bytes = folder->read_file(kOriginals, originals_limit(n));
  if (!bytes || bytes->size() > originals_limit(n)) return unknown;
  auto value = pjson::parse_value(*bytes);
  if (!value || !value->is_array() || value->size() != n) return unknown;
  DesignColours out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const json& e = (*value)[i];
    if (e.is_string()) {
      out[i] = media::hex_color_parse(e.get<std::string>());
    } else if (!e.is_null()) {
      return unknown;
    }
  }
  return out;
}

std::optional<media::Image> render_document_image(lumara::EngineSession& session) {
  const std::string rel = "work/originals-" + core::uuid_v4() + ".png";
  auto path = lumara::session_render_png(session, rel);
  if (!path) return std::nullopt;
  auto decoded = media::decode_picture_file(*path);
  std::error_code ec;
  // Removed before the decoding result is looked at, so a picture that fails to decode is not left
  // behind either. The error code keeps a failed removal from throwing.
  fs::remove(*path, ec);
  if (!decoded) return std::nullopt;
  return media::convert(std::move(decoded->image), 3);
}

// Without a design colour, or with a palette value that does not parse, the palette value is
// returned unchanged.
std::string recolour_value(std::string_view palette_value, const std::optional<media::Rgb>& design) {
  const auto palette = media::hex_color_parse(palette_value);
  if (!palette || !design) return std::string(palette_value);
  return media::hex_color(media::match_luminance(*palette, *design));
}

// Documents that are not grayscale, and failures on the way to the colour space, get a function
// that returns its input as it is.
DrawnColours drawn_colours(const LoadedProject& project) {
  const DrawnColours as_given = [](std::string_view colour) { return std::string(colour); };
  if (project.manifest.source.color_mode != ManifestSourceColorMode::Grayscale) return as_given;
  auto folder = core::Folder::open_root(project.root);
  if (!folder) return as_given;
  auto fd = folder->open_read(kProjectSource);
  if (!fd) return as_given;
  auto source = psd::Source::of_file(fd->get());
  if (!source) return as_given;
  auto read = psd::read_document(std::move(*source));
  if (!read) return as_given;
  auto space = layers::document_space(*read);
  if (!space) return as_given;
  // The colour space is moved into the function, which therefore outlives the document read here.
  // Levels become fractions for the way back: 51 turns into 0.2.
  return [space = std::move(space)](std::string_view colour) {
    const auto rgb = media::hex_color_parse(colour);
    if (!rgb) return std::string(colour);
    const layers::Color8 level = space->from_srgb(layers::Color8{rgb->r, rgb->g, rgb->b});
    const float held[4] = {level.r / 255.0F, level.g / 255.0F, level.b / 255.0F, 1.0F};
    std::uint8_t shown[4] = {};
    space->to_srgb(held, shown, 1);
    return media::hex_color(media::Rgb{shown[0], shown[1], shown[2]});
  };
}

ProjectResult<DesignColours> compute_design_colours(const LoadedProject& project, lumara::EngineSession& session,
                                                    const std::vector<RecolorTarget>& targets,
                                                    const std::vector<bool>& was_shown) {
  DesignColours list = read_design_colours(project);
  // One known colour is enough to take the stored list as it is, so its unknown entries are not
  // measured again. A list of nulls alone is measured anew.
  if (targets.empty() || std::any_of(list.begin(), list.end(), [](const auto& c) { return c.has_value(); })) return list;
  const auto first = render_document_image(session);
  if (!first) return list;
  for (std::size_t i = 0; i < targets.size() && i < list.size(); ++i) {
    const std::uint64_t id = targets[i].layer_id;
    if (!lumara::session_set_layer_props(session, id, false)) continue;
    // The two pictures differ by this one layer only because earlier targets that were visible
    // have been shown again. If the second render fails, the entry stays unknown.
    if (const auto second = render_document_image(session)) list[i] = media::changed_color(*first, *second);
    // Shown again only when the design showed it: a layer the design hides stays hidden.
    if (i < was_shown.size() && was_shown[i]) {
      // Failing here is an error, unlike a failed measurement: the session goes on to render this
      // document, and the layer would be missing from it.
      if (auto r = lumara::session_set_layer_props(session, id, true); !r)
        return core::unexpected(detail::engine_error(std::move(r.error())));
    }
  }
  json out = json::array();
  // Unknown colours are written as null to keep the others at their positions.
  for (const auto& c : list) out.push_back(c ? json(media::hex_color(*c)) : json());
  if (auto folder = core::Folder::open_root(project.root)) (void)folder->write_file_atomic(kOriginals, pjson::value_to_text(out));
  return list;
}

namespace detail {

// A target whose palette key the recipe does not set keeps its design colour. The first engine
// error ends the loop, with earlier layers already recoloured in the session.
ProjectResult<void> recolour_layers(lumara::EngineSession& session, const std::vector<RecolorTarget>& targets,
                                    const std::map<std::string, std::string>& palette, const DesignColours& colours) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const RecolorTarget& t = targets[i];
    const auto value = palette.find(std::string(enum_text(t.palette_key)));
    if (value == palette.end()) continue;
    const std::string colour = recolour_value(value->second, i < colours.size() ? colours[i] : std::nullopt);
    lumara::EngineResult<json> r;
    if (t.method == ManifestRecolorItemMethod::Fill) {
      r = lumara::session_execute(session, "layer.fill.solidColor.set", json{{"color", colour}, {"layer", t.layer_id}});
    } else {
      // The overlay command is given no layer, so the layer has to be selected first. If selecting
      // fails, the overlay is skipped and the shared test below reports the error.
      r = lumara::session_execute(session, "layer.select", json{{"layer", t.layer_id}});
      if (r) r = lumara::session_execute(session, "layer.layerStyle.colorOverlay", json{{"color", colour}, {"opacity", 100}});
    }
    if (!r) return core::unexpected(engine_error(std::move(r.error())));
  }
  return {};
}

}  // namespace detail

}  // namespace tmpl
