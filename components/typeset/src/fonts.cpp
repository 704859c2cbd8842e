#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H


#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <system_error>
#include <tuple>

#include "core/text.hpp"
#include "core/try.hpp"
#include "desktop_families.hpp"
#include "font_impl.hpp"
#include "text_thread.hpp"

namespace typeset {
namespace {

std::string pattern_string(FcPattern* p, const char* object, int n = 0) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

std::vector<std::string> pattern_strings(FcPattern* p, const char* object) {
  std::vector<std::string> out;
  for (int n = 0;; ++n) {
    std::string s = pattern_string(p, object, n);
    if (s.empty()) break;
    out.push_back(std::move(s));
  }
  return out;
}

double pattern_number(FcPattern* p, const char* object, double fallback) {
  double d = 0;
  if (FcPatternGetDouble(p, object, 0, &d) == FcResultMatch) return d;
  int i = 0;
  if (FcPatternGetInteger(p, object, 0, &i) == FcResultMatch) return i;
  return fallback;
}

// A name as fontconfig compares family names: ASCII case and spaces do not count.
std::string folded(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != ' ') out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The family value that equals the name, else the first one.
std::string family_named(const std::vector<std::string>& families, std::string_view name) {
  const std::string wanted = folded(name);
  for (const auto& f : families)
    if (folded(f) == wanted) return f;
  return families.empty() ? std::string() : families.front();
}

// ---- the names of a variable font's named instances ----

// Looking fonts up needs the font library and FreeType alone: nothing here calls the text
// libraries (GLib among them), which load and run where text is set.
std::string utf16be_to_utf8(const FT_Byte* s, FT_UInt bytes) {
  std::string out;
  for (FT_UInt i = 0; i + 1 < bytes; i += 2) {
    char32_t c = (char32_t{s[i]} << 8) | s[i + 1];
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
      const char32_t lo = (char32_t{s[i + 2]} << 8) | s[i + 3];
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    core::append_utf8(out, c);
  }
  return out;
}

// The name table's string of that id: the Windows US English one, else another Windows one, else
// the Macintosh Roman one (its ASCII); empty when the font has none.
std::string sfnt_name(FT_Face face, FT_UInt id) {
  std::string best;
  int best_rank = 0;
  for (FT_UInt i = 0, n = FT_Get_Sfnt_Name_Count(face); i < n; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) continue;
    int rank = 0;
    std::string text;
    if (name.platform_id == TT_PLATFORM_MICROSOFT && name.encoding_id == TT_MS_ID_UNICODE_CS) {
      rank = name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 3 : 2;
      text = utf16be_to_utf8(name.string, name.string_len);
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
      rank = 1;
      for (FT_UInt b = 0; b < name.string_len; ++b)
        if (name.string[b] < 0x80) text += static_cast<char>(name.string[b]);
    }
    if (rank > best_rank && !text.empty()) best = std::move(text), best_rank = rank;
  }
  return best;
}

struct Instance {
  std::string postscript_name;
  std::string variations;
};

// The named instances of the face at `index` of the file, in the order of its fvar table. An
// instance's PostScript name is its own where the table names one; else the family's prefix (the
// variations PostScript name prefix, else the default PostScript name up to its first "-"), a "-"
// and the instance's subfamily without spaces: Vazirmatn-Bold.
std::vector<Instance> named_instances(FT_Library ft, const std::string& file, int index) {
  std::vector<Instance> out;
  FT_Face face = nullptr;
  if (FT_New_Face(ft, file.c_str(), index, &face) != 0) return out;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) == 0) {
    constexpr FT_UInt kVariationsPrefix = 25;
    std::string prefix = sfnt_name(face, kVariationsPrefix);
    if (prefix.empty()) {
      prefix = sfnt_name(face, TT_NAME_ID_PS_NAME);
      if (const auto dash = prefix.find('-'); dash != std::string::npos) prefix.resize(dash);
    }
    for (FT_UInt i = 0; i < mm->num_namedstyles; ++i) {
      const FT_Var_Named_Style& style = mm->namedstyle[i];
      Instance inst;
      if (style.psid != 0xFFFF) inst.postscript_name = sfnt_name(face, style.psid);
      if (inst.postscript_name.empty() && !prefix.empty()) {
        std::string sub = sfnt_name(face, style.strid);
        sub.erase(std::remove(sub.begin(), sub.end(), ' '), sub.end());
        if (!sub.empty()) inst.postscript_name = prefix + "-" + sub;
      }
      for (FT_UInt a = 0; a < mm->num_axis; ++a) {
        const FT_ULong tag = mm->axis[a].tag;
        const char name[5] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                              static_cast<char>(tag), 0};
        // The shortest form that reads back as the same number, with a point whatever the locale.
        char value[32];
        const auto [end, ec] = std::to_chars(value, value + sizeof value, static_cast<double>(style.coords[a]) / 65536.0);
        if (ec != std::errc()) continue;
        if (!inst.variations.empty()) inst.variations += ',';
        inst.variations += std::string(name) + "=" + std::string(value, end);
      }
      out.push_back(std::move(inst));
    }
    FT_Done_MM_Var(ft, mm);
  }
  FT_Done_Face(face);
  return out;
}

// ---- every face, with the names it answers to ----

using Indexed = FontLibrary::Impl::Indexed;

std::vector<Indexed> index_faces(FcConfig* config) {
  std::vector<Indexed> out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FILE, FC_INDEX,
                                          FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_VARIABLE, FC_SCALABLE, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!set) return out;
  FT_Library ft = nullptr;
  std::map<std::pair<std::string, int>, std::vector<Instance>> instances;  // by file and face
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    // A variable font is listed by its named instances.
    FcBool flag = FcFalse;
    if (FcPatternGetBool(p, FC_VARIABLE, 0, &flag) == FcResultMatch && flag) continue;
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &flag) == FcResultMatch && !flag) continue;
    Indexed e;
    FontFace& l = e.face;
    e.families = pattern_strings(p, FC_FAMILY);
    l.file = pattern_string(p, FC_FILE);
    if (e.families.empty() || l.file.empty()) continue;
    l.family = e.families.front();
    l.postscript_name = pattern_string(p, FC_POSTSCRIPT_NAME);
    const auto styles = pattern_strings(p, FC_STYLE);
    if (!styles.empty()) l.style = styles.front();
    const auto full_names = pattern_strings(p, FC_FULLNAME);
    if (!full_names.empty()) l.full_name = full_names.front();
    l.index = static_cast<int>(pattern_number(p, FC_INDEX, 0));
    l.weight = static_cast<int>(FcWeightToOpenTypeDouble(pattern_number(p, FC_WEIGHT, FC_WEIGHT_REGULAR)) + 0.5);
    l.italic = pattern_number(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
    l.width = static_cast<int>(pattern_number(p, FC_WIDTH, FC_WIDTH_NORMAL) + 0.5);
    // The upper 16 bits of a named instance's index count its instance from 1.
    if (l.index >= 0x10000) {
      if (!ft && FT_Init_FreeType(&ft) != 0) ft = nullptr;
      const auto key = std::pair(l.file.string(), l.index & 0xFFFF);
      auto it = instances.find(key);
      if (it == instances.end() && ft) it = instances.emplace(key, named_instances(ft, key.first, key.second)).first;
      const auto n = static_cast<std::size_t>(l.index >> 16) - 1;
      if (it != instances.end() && n < it->second.size()) {
        if (!it->second[n].postscript_name.empty()) l.postscript_name = it->second[n].postscript_name;
        l.variations = it->second[n].variations;
      }
    }
    for (const auto& f : e.families) e.family_keys.push_back(folded(f));
    e.postscript_key = folded(l.postscript_name);
    for (const auto& n : full_names) e.name_keys.push_back(folded(n));
    for (const auto& f : e.families)
      for (const auto& s : styles) e.name_keys.push_back(folded(f + " " + s));
    out.push_back(std::move(e));
  }
  if (ft) FT_Done_FreeType(ft);
  FcFontSetDestroy(set);
  return out;
}

enum class By : std::uint8_t { Family, PostScript, Name };

// The faces the name is the family, the PostScript name or a full name of, lightest first.
std::vector<FontFace> list_faces(const std::vector<Indexed>& index, By by, std::string_view name) {
  std::vector<FontFace> out;
  const std::string key = folded(name);
  if (key.empty()) return out;
  auto has = [&](const std::vector<std::string>& keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  for (const Indexed& e : index) {
    const bool hit = by == By::Family ? has(e.family_keys) : by == By::PostScript ? e.postscript_key == key : has(e.name_keys);
    if (!hit) continue;
    out.push_back(e.face);
    out.back().family = family_named(e.families, name);
  }
  std::sort(out.begin(), out.end(), [](const FontFace& a, const FontFace& b) {
    return std::tuple(a.weight, a.italic, std::abs(a.width - 100), a.width, a.style, a.file, a.index) <
           std::tuple(b.weight, b.italic, std::abs(b.width - 100), b.width, b.style, b.file, b.index);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const FontFace& a, const FontFace& b) { return a.file == b.file && a.index == b.index; }),
            out.end());
  return out;
}

// The face nearest to the slant, then the width, then the weight (the heavier of two as near).
std::optional<FontFace> nearest(const std::vector<FontFace>& faces, int weight, bool italic, int width) {
  auto key = [&](const FontFace& f) {
    return std::tuple(f.italic != italic, std::abs(f.width - width), std::abs(f.weight - weight), f.weight < weight);
  };
  const auto it =
      std::min_element(faces.begin(), faces.end(), [&](const FontFace& a, const FontFace& b) { return key(a) < key(b); });
  if (it == faces.end()) return std::nullopt;
  return *it;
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

// The system's configuration and fonts, as FcInitLoadConfigAndFonts loads them but without its
// second pass over the configuration files the system leaves disabled (some sixty files read only
// for their descriptions, no rule of theirs applied): about half of its time, at every start of a
// program that sets text. A configuration that cannot be read, or that names no cache folder (to
// which fontconfig's own loader adds its default ones), is left to that loader.
FcConfig* system_config() {
  FcConfig* config = FcConfigCreate();
  if (config && FcConfigParseAndLoad(config, nullptr, FcFalse)) {
    FcStrList* caches = FcConfigGetCacheDirs(config);
    const bool cached = caches && FcStrListNext(caches);
    if (caches) FcStrListDone(caches);
    if (cached && FcConfigBuildFonts(config)) return config;
  }
  if (config) FcConfigDestroy(config);
  return FcInitLoadConfigAndFonts();
}

// Loads the font library (with FreeType, which it needs) where the program loads it on its first
// call: a process with no room left to map it then has this call fail, not end at that first call.
// Where it is loaded already (linked, or opened before), nothing is mapped. Never closed: the
// library stays for the process, as a linked one does.
TypesetResult<void> load_font_library() {
  if (auto loaded = detail::load_libraries(false); !loaded)
    return core::unexpected(TypesetError::fonts("the font library cannot be loaded: " + loaded.error().detail));
  return {};
}

}  // namespace

FontLibrary::Impl::~Impl() {
  // Pango's objects are let go on the text libraries' thread; none where those ended it (what they
  // hold stays, as all they held does).
  if (map || ltr || rtl)
    (void)detail::on_text_thread([this] {
      if (ltr) g_object_unref(ltr);
      if (rtl) g_object_unref(rtl);
      if (map) g_object_unref(map);
    });
  if (config && !detail::text_libraries_stopped()) FcConfigDestroy(config);
}

PangoContext* FontLibrary::Impl::context(bool right_to_left) const {
  if (!map) {
    map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) return nullptr;
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    // Layout independent of the output's scale: no hinting, glyphs at fractional positions, so the
    // metrics are the same whatever transform the text is later drawn through.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    for (auto [ctx, dir] : {std::pair{&ltr, PANGO_DIRECTION_LTR}, std::pair{&rtl, PANGO_DIRECTION_RTL}}) {
      *ctx = pango_font_map_create_context(map);
      pango_cairo_context_set_font_options(*ctx, fo);
      pango_cairo_context_set_resolution(*ctx, 72);
      pango_context_set_round_glyph_positions(*ctx, FALSE);
      pango_context_set_base_dir(*ctx, dir);
    }
    cairo_font_options_destroy(fo);
  }
  return right_to_left ? rtl : ltr;
}

const std::vector<FontLibrary::Impl::Indexed>& FontLibrary::Impl::faces() const {
  if (!index) index = index_faces(config);
  return *index;
}

PangoFontDescription* describe_face(const FontFace& face) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, face.family.c_str());
  pango_font_description_set_weight(d, static_cast<PangoWeight>(face.weight));
  pango_font_description_set_style(d, face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_stretch(d, stretch_of(face.width));
  // A named instance is drawn at its own axis positions, whichever pattern Pango matches.
  if (!face.variations.empty()) pango_font_description_set_variations(d, face.variations.c_str());
  return d;
}

FontLibrary::FontLibrary(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontLibrary::FontLibrary(FontLibrary&&) noexcept = default;
FontLibrary& FontLibrary::operator=(FontLibrary&&) noexcept = default;
FontLibrary::~FontLibrary() = default;

TypesetResult<FontLibrary> FontLibrary::open(const FontOptions& options) {
  PELMORA_TRY(load_font_library());
  auto impl = std::make_shared<Impl>();
  impl->config = options.system_fonts ? system_config() : own_config();
  if (!impl->config) return core::unexpected(TypesetError::fonts("the font configuration could not be loaded"));
  for (const auto& folder : options.folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) continue;
    if (!FcConfigAppFontAddDir(impl->config, reinterpret_cast<const FcChar8*>(folder.c_str())))
      return core::unexpected(TypesetError::fonts("the fonts of " + folder.string() + " could not be read"));
  }
  // The default holds a reference of its own: the configuration outlives this library while it is
  // the default, and the next library made the default releases it.
  if (options.process_default && !FcConfigSetCurrent(impl->config))
    return core::unexpected(TypesetError::fonts("the font configuration could not be made the default"));
  return FontLibrary(std::move(impl));
}

std::vector<FontFace> FontLibrary::faces(std::string_view family) const {
  for (By by : {By::Family, By::PostScript, By::Name}) {
    auto found = list_faces(impl_->faces(), by, family);
    if (!found.empty()) return found;
  }
  return {};
}

std::optional<FontFace> FontLibrary::find(std::string_view name) const {
  if (auto it = impl_->found.find(name); it != impl_->found.end()) return it->second;
  std::optional<FontFace> face;
  const auto& index = impl_->faces();
  if (auto by_ps = list_faces(index, By::PostScript, name); !by_ps.empty()) {
    face = by_ps.front();
  } else if (auto in_family = list_faces(index, By::Family, name); !in_family.empty()) {
    face = nearest(in_family, 400, false, 100);  // the most regular face
  } else if (auto by_name = list_faces(index, By::Name, name); !by_name.empty()) {
    face = by_name.front();
  }
  impl_->found.emplace(std::string(name), face);
  return face;
}

namespace {

// The twin or stand-in of a family of other desktops, for text in the Arabic script or not.
std::optional<FontLibrary::Choice> desktop_choice(const std::vector<Indexed>& index, std::string_view name, bool arabic) {
  const auto wanted = desktop_face(name);
  if (!wanted) return std::nullopt;
  const DesktopFamily& family = *desktop_family(wanted->family);
  const int weight = std::max(wanted->weight, family.min_weight);
  // The twins have no Arabic letters: Persian text goes to a stand-in that has them.
  if (!family.twin.empty() && !arabic)
    if (auto face = nearest(list_faces(index, By::Family, family.twin), weight, wanted->italic, 100))
      return FontLibrary::Choice{*face, std::string(family.family) + " is set in " + face->family + ", same metrics"};
  for (std::string_view stand_in : arabic ? family.arabic : family.latin)
    if (auto face = nearest(list_faces(index, By::Family, stand_in), weight, wanted->italic, family.width))
      return FontLibrary::Choice{*face, std::string(family.family) + " is set in " + face->family +
                                            ", a stand-in that covers the text's script"};
  return std::nullopt;
}

}  // namespace

std::optional<FontLibrary::Choice> FontLibrary::choose(std::string_view name, std::string_view text) const {
  if (auto face = find(name)) return Choice{std::move(*face), {}};
  auto key = std::pair(std::string(name), has_arabic_script(text));
  auto it = impl_->chosen.find(key);
  if (it == impl_->chosen.end())
    it = impl_->chosen.emplace(key, desktop_choice(impl_->faces(), name, key.second)).first;
  return it->second;
}

std::optional<std::string> FontLibrary::face_name(std::string_view family, int weight, bool italic) const {
  if (auto face = nearest(list_faces(impl_->faces(), By::Family, family), weight, italic, 100))
    return face->postscript_name.empty() ? face->full_name : face->postscript_name;
  if (const DesktopFamily* d = desktop_family(family)) return desktop_face_name(*d, weight, italic);
  return std::nullopt;
}

TypesetResult<void> FontLibrary::add_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return core::unexpected(TypesetError::fonts(folder.string() + " is not a folder"));
  if (!FcConfigAppFontAddDir(impl_->config, reinterpret_cast<const FcChar8*>(folder.c_str())))
    return core::unexpected(TypesetError::fonts("the fonts of " + folder.string() + " could not be read"));
  if (impl_->map)
    PELMORA_TRY(detail::on_text_thread([map = impl_->map] { pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map)); }));
  impl_->found.clear();
  impl_->chosen.clear();
  impl_->index.reset();
  return {};
}

TypesetResult<void> load_text_libraries() { return detail::load_libraries(true); }

}  // namespace typeset
