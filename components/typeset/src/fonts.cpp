#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <system_error>
#include <tuple>

#include "font_impl.hpp"

namespace typeset {
namespace {

const char* fc_text(const std::string& s) { return s.c_str(); }

std::string pattern_string(FcPattern* p, const char* object, int n = 0) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

double pattern_number(FcPattern* p, const char* object, double fallback) {
  double d = 0;
  if (FcPatternGetDouble(p, object, 0, &d) == FcResultMatch) return d;
  int i = 0;
  if (FcPatternGetInteger(p, object, 0, &i) == FcResultMatch) return i;
  return fallback;
}

// A family name as fontconfig compares it: ASCII case and spaces do not count.
std::string folded(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != ' ') out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The family value that equals the name, else the first one.
std::string family_named(FcPattern* p, std::string_view name) {
  const std::string wanted = folded(name);
  for (int n = 0;; ++n) {
    std::string f = pattern_string(p, FC_FAMILY, n);
    if (f.empty()) break;
    if (folded(f) == wanted) return f;
  }
  return pattern_string(p, FC_FAMILY);
}

// The scalable faces whose `object` is `name`. A variable font is listed by its named instances.
std::vector<FontFace> list_faces(FcConfig* config, const char* object, std::string_view name) {
  std::vector<FontFace> out;
  const std::string text(name);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(fc_text(text)));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FILE, FC_INDEX,
                                          FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_VARIABLE, FC_SCALABLE, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!set) return out;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcBool flag = FcFalse;
    if (FcPatternGetBool(p, FC_VARIABLE, 0, &flag) == FcResultMatch && flag) continue;
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &flag) == FcResultMatch && !flag) continue;
    FontFace l;
    l.family = family_named(p, name);
    l.postscript_name = pattern_string(p, FC_POSTSCRIPT_NAME);
    l.style = pattern_string(p, FC_STYLE);
    l.full_name = pattern_string(p, FC_FULLNAME);
    l.file = pattern_string(p, FC_FILE);
    l.index = static_cast<int>(pattern_number(p, FC_INDEX, 0));
    l.weight = static_cast<int>(FcWeightToOpenTypeDouble(pattern_number(p, FC_WEIGHT, FC_WEIGHT_REGULAR)) + 0.5);
    l.italic = pattern_number(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
    l.width = static_cast<int>(pattern_number(p, FC_WIDTH, FC_WIDTH_NORMAL) + 0.5);
    if (l.family.empty() || l.file.empty()) continue;
    out.push_back(std::move(l));
  }
  FcFontSetDestroy(set);
  std::sort(out.begin(), out.end(), [](const FontFace& a, const FontFace& b) {
    return std::tuple(a.weight, a.italic, std::abs(a.width - 100), a.width, a.style, a.file, a.index) <
           std::tuple(b.weight, b.italic, std::abs(b.width - 100), b.width, b.style, b.file, b.index);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const FontFace& a, const FontFace& b) { return a.file == b.file && a.index == b.index; }),
            out.end());
  return out;
}

std::vector<FontFace> faces_named(FcConfig* config, std::string_view name) {
  if (name.empty()) return {};
  for (const char* object : {FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME}) {
    auto found = list_faces(config, object, name);
    if (!found.empty()) return found;
  }
  return {};
}

PangoStretch stretch_of(double width) {
  static constexpr double steps[] = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
  int best = 4;
  for (int i = 0; i < 9; ++i)
    if (std::abs(steps[i] - width) < std::abs(steps[best] - width)) best = i;
  return static_cast<PangoStretch>(best);
}

// A configuration without the system's folders and rules that still keeps its scans in the user's
// font cache.
FcConfig* own_config() {
  FcConfig* config = FcConfigCreate();
  static constexpr char kConf[] = "<fontconfig><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
  if (config && !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConf), FcFalse)) {
    FcConfigDestroy(config);
    return nullptr;
  }
  return config;
}

}  // namespace

FontLibrary::Impl::~Impl() {
  if (ltr) g_object_unref(ltr);
  if (rtl) g_object_unref(rtl);
  if (map) g_object_unref(map);
  if (config) FcConfigDestroy(config);
}

PangoFontDescription* describe_face(const FontFace& face) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, face.family.c_str());
  pango_font_description_set_weight(d, static_cast<PangoWeight>(face.weight));
  pango_font_description_set_style(d, face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_stretch(d, stretch_of(face.width));
  return d;
}

FontLibrary::FontLibrary(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontLibrary::FontLibrary(FontLibrary&&) noexcept = default;
FontLibrary& FontLibrary::operator=(FontLibrary&&) noexcept = default;
FontLibrary::~FontLibrary() = default;

TypesetResult<FontLibrary> FontLibrary::open(const FontOptions& options) {
  auto impl = std::make_shared<Impl>();
  impl->config = options.system_fonts ? FcInitLoadConfigAndFonts() : own_config();
  if (!impl->config) return core::unexpected(TypesetError::fonts("the font configuration could not be loaded"));
  for (const auto& folder : options.folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) continue;
    if (!FcConfigAppFontAddDir(impl->config, reinterpret_cast<const FcChar8*>(folder.c_str())))
      return core::unexpected(TypesetError::fonts("the fonts of " + folder.string() + " could not be read"));
  }
  impl->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!impl->map) return core::unexpected(TypesetError::fonts("no FreeType font map"));
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(impl->map), impl->config);

  // Layout independent of the output's scale: no hinting, glyphs at fractional positions, so the
  // metrics are the same whatever transform the text is later drawn through.
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  for (auto [ctx, dir] : {std::pair{&impl->ltr, PANGO_DIRECTION_LTR}, std::pair{&impl->rtl, PANGO_DIRECTION_RTL}}) {
    *ctx = pango_font_map_create_context(impl->map);
    pango_cairo_context_set_font_options(*ctx, fo);
    pango_cairo_context_set_resolution(*ctx, 72);
    pango_context_set_round_glyph_positions(*ctx, FALSE);
    pango_context_set_base_dir(*ctx, dir);
  }
  cairo_font_options_destroy(fo);
  return FontLibrary(std::move(impl));
}

std::vector<FontFace> FontLibrary::faces(std::string_view family) const {
  return faces_named(impl_->config, family);
}

std::optional<FontFace> FontLibrary::find(std::string_view name) const {
  if (auto it = impl_->found.find(name); it != impl_->found.end()) return it->second;
  std::optional<FontFace> face;
  if (!name.empty()) {
    if (auto by_ps = list_faces(impl_->config, FC_POSTSCRIPT_NAME, name); !by_ps.empty()) {
      face = by_ps.front();
    } else if (auto in_family = list_faces(impl_->config, FC_FAMILY, name); !in_family.empty()) {
      // The most regular face: upright, normal width, weight nearest 400.
      auto key = [](const FontFace& f) { return std::tuple(f.italic, std::abs(f.width - 100), std::abs(f.weight - 400)); };
      face = *std::min_element(in_family.begin(), in_family.end(),
                               [&](const FontFace& a, const FontFace& b) { return key(a) < key(b); });
    } else if (auto by_full = list_faces(impl_->config, FC_FULLNAME, name); !by_full.empty()) {
      face = by_full.front();
    }
  }
  impl_->found.emplace(std::string(name), face);
  return face;
}

TypesetResult<void> FontLibrary::add_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return core::unexpected(TypesetError::fonts(folder.string() + " is not a folder"));
  if (!FcConfigAppFontAddDir(impl_->config, reinterpret_cast<const FcChar8*>(folder.c_str())))
    return core::unexpected(TypesetError::fonts("the fonts of " + folder.string() + " could not be read"));
  pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(impl_->map));
  impl_->found.clear();
  return {};
}

}  // namespace typeset
