/*
 * Holds a constant table of the shared libraries that font lookup and text setting call, each with
 * its soname, the C functions called in it and a flag. The flag is false for FreeType and
 * fontconfig, which looking fonts up needs, and true for the libraries that setting or drawing
 * text adds. One accessor hands the table out as a read-only view. Names are plain strings, so the
 * compiler checks neither their spelling nor whether a newly used function is listed.
 */
#include "typeset/libraries.hpp"

namespace typeset {

namespace {

// Used while faces are indexed, to read a variable font's named instances and name table.
constexpr const char* kFreetype[] = {
    "FT_Done_Face", "FT_Done_FreeType", "FT_Done_MM_Var", "FT_Get_MM_Var", "FT_Get_Sfnt_Name",
    "FT_Get_Sfnt_Name_Count", "FT_Init_FreeType", "FT_New_Face"};
// Covers building a configuration, adding folders to it and listing its faces.
constexpr const char* kFontconfig[] = {
    "FcConfigAppFontAddDir", "FcConfigBuildFonts", "FcConfigCreate", "FcConfigDestroy", "FcConfigGetCacheDirs",
    "FcConfigParseAndLoad", "FcConfigParseAndLoadFromMemory", "FcConfigSetCurrent", "FcFontList",
    "FcFontSetDestroy", "FcInitLoadConfigAndFonts", "FcObjectSetBuild", "FcObjectSetDestroy", "FcPatternCreate",
    "FcPatternDestroy", "FcPatternGetBool", "FcPatternGetDouble", "FcPatternGetInteger", "FcPatternGetString",
    "FcStrListDone", "FcStrListNext", "FcWeightToOpenTypeDouble"};
// Turns a line's end from a byte offset into a count of scalars.
constexpr const char* kGlib[] = {"g_utf8_pointer_to_offset"};
// The cast check is not called by name: the PANGO_FC_FONT_MAP macro expands to it.
constexpr const char* kGobject[] = {"g_object_unref", "g_type_check_instance_cast"};
// These look for colour tables in the faces a text was shaped with.
constexpr const char* kHarfbuzz[] = {
    "hb_blob_destroy", "hb_blob_get_length", "hb_face_reference_table", "hb_font_get_face"};
// Font options serve the layout contexts; the matrix, surface and drawing calls serve rasterising.
constexpr const char* kCairo[] = {
    "cairo_create", "cairo_destroy", "cairo_font_options_create", "cairo_font_options_destroy",
    "cairo_font_options_set_antialias", "cairo_font_options_set_hint_metrics", "cairo_font_options_set_hint_style",
    "cairo_image_surface_create_for_data", "cairo_matrix_init", "cairo_matrix_invert", "cairo_matrix_multiply",
    "cairo_move_to", "cairo_set_matrix", "cairo_surface_destroy", "cairo_surface_flush", "cairo_surface_status"};
constexpr const char* kPango[] = {
    "pango_attr_font_desc_new", "pango_attr_foreground_alpha_new", "pango_attr_foreground_new",
    "pango_attr_letter_spacing_new", "pango_attr_line_height_new_absolute", "pango_attr_list_insert",
    "pango_attr_list_new", "pango_attr_list_unref", "pango_context_set_base_dir",
    "pango_context_set_round_glyph_positions", "pango_font_description_free", "pango_font_description_new",
    "pango_font_description_set_absolute_size", "pango_font_description_set_family",
    "pango_font_description_set_stretch", "pango_font_description_set_style",
    "pango_font_description_set_variations", "pango_font_description_set_weight",
    "pango_font_description_unset_fields", "pango_font_get_hb_font", "pango_font_map_create_context",
    "pango_layout_get_extents", "pango_layout_get_iter", "pango_layout_get_lines_readonly",
    "pango_layout_iter_free", "pango_layout_iter_get_baseline", "pango_layout_iter_get_line_readonly",
    "pango_layout_iter_next_line", "pango_layout_line_get_extents", "pango_layout_new",
    "pango_layout_set_attributes", "pango_layout_set_auto_dir", "pango_layout_set_font_description",
    "pango_layout_set_justify", "pango_layout_set_text", "pango_layout_set_width", "pango_layout_set_wrap"};
// The get_type function is reached through the PANGO_FC_FONT_MAP macro, so a search for its name
// finds no direct call.
constexpr const char* kPangoFt2[] = {
    "pango_fc_font_map_config_changed", "pango_fc_font_map_get_type", "pango_fc_font_map_set_config"};
constexpr const char* kPangoCairo[] = {
    "pango_cairo_context_set_font_options", "pango_cairo_context_set_resolution",
    "pango_cairo_font_map_new_for_font_type", "pango_cairo_show_layout_line"};

// In the order they are loaded: each after the libraries it needs.
constexpr TextLibraryCalls kCalls[] = {
    {"libfreetype.so.6", kFreetype, false},
    {"libfontconfig.so.1", kFontconfig, false},
    {"libglib-2.0.so.0", kGlib, true},
    {"libgobject-2.0.so.0", kGobject, true},
    {"libharfbuzz.so.0", kHarfbuzz, true},
    {"libcairo.so.2", kCairo, true},
    {"libpango-1.0.so.0", kPango, true},
    {"libpangoft2-1.0.so.0", kPangoFt2, true},
    {"libpangocairo-1.0.so.0", kPangoCairo, true},
};

}  // namespace

// The span views an array with static storage, so it stays valid for callers to keep.
std::span<const TextLibraryCalls> text_library_calls() noexcept { return kCalls; }

}  // namespace typeset
