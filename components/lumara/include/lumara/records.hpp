#pragma once
// The photo engine's answers about documents, layers and fonts. They are read leniently: members
// the records do not list are skipped, missing members take the defaults below. Nothing here
// writes them back: commands that hand layer data on map it into records of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "json/engine.hpp"

namespace lumara {

// The text of a text layer in brief.
struct TextSummary {
  std::string font;
  double size_pt = 0.0;
  std::string text;
  friend bool operator==(const TextSummary&, const TextSummary&) = default;
};

// One node of a document's layer tree. `kind` is the engine's free text ("Pixel", "Type",
// "Smart Object", "Group", "Shape", "Fill", "Solid Color", "Solid Color Fill", ...), compared whole
// and case-sensitively.
struct Layer {
  std::uint64_t id = 0;
  std::string name;
  std::string kind;
  std::optional<std::array<std::int64_t, 4>> bounds;  // left, top, width, height
  // A smart object's frame, width and height: the size its contents are laid in, which a turned or
  // perspective frame's box (`bounds`) is not. None from engines that do not tell it.
  std::optional<std::array<std::int64_t, 2>> frame_size;
  bool visible = true;
  double opacity = 1.0;
  bool clipped = false;
  bool has_mask = false;
  std::optional<TextSummary> text;
  std::vector<Layer> children;
  friend bool operator==(const Layer&, const Layer&) = default;
};

// The memory one engine takes for a document at most, as the engine's own budget counts it, and
// that budget: whoever runs engines judges by them how many may hold the document at once.
struct MemoryEstimate {
  std::uint64_t bytes = 0;
  std::uint64_t budget = 0;
  friend bool operator==(const MemoryEstimate&, const MemoryEstimate&) = default;
};

// A layered document as the engine describes it. `memory`: none from engines that do not tell it.
struct DocumentInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string mode;
  std::uint32_t depth = 0;
  double resolution = 0.0;
  std::vector<Layer> layers;
  std::optional<MemoryEstimate> memory;
  friend bool operator==(const DocumentInfo&, const DocumentInfo&) = default;
};

// The answer to opening a document; `layers` is a count.
struct OpenedDocument {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t layers = 0;
  std::vector<std::string> warnings;
  friend bool operator==(const OpenedDocument&, const OpenedDocument&) = default;
};

// One font face the engine can use.
struct FontFace {
  std::string family;
  std::string postscript_name;
  std::string style;
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The opacity of a layer whose answer names none.
constexpr double full_opacity() noexcept { return 1.0; }

template <class T>
using ReadResult = core::Result<T, pjson::JsonError>;

// The whole standard output of a one-shot info run: one object, white space around it, nothing else.
// A member given twice fails; errors carry their position.
ReadResult<DocumentInfo> parse_document_info(std::string_view bytes);

// The readers of values an engine session already read (a member repeated in one object there kept
// its last occurrence). Errors carry no position.
ReadResult<DocumentInfo> deserialize_document_info_from_value(const nlohmann::json& value);
ReadResult<OpenedDocument> deserialize_opened_document_from_value(const nlohmann::json& value);
ReadResult<std::vector<FontFace>> deserialize_font_faces_from_value(const nlohmann::json& value);
ReadResult<Layer> deserialize_layer_from_value(const nlohmann::json& value);
ReadResult<TextSummary> deserialize_text_summary_from_value(const nlohmann::json& value);
ReadResult<FontFace> deserialize_font_face_from_value(const nlohmann::json& value);

}  // namespace lumara

template <>
struct pjson::Describe<lumara::TextSummary> {
  using T = lumara::TextSummary;
  static constexpr auto desc = pjson::record<T>("TextSummary", pjson::Unknown::Skip,
                                                pjson::fld<&T::font>("font", pjson::defaulted),
                                                pjson::fld<&T::size_pt>("sizePt", pjson::defaulted),
                                                pjson::fld<&T::text>("text", pjson::defaulted));
};

template <>
struct pjson::Describe<lumara::Layer> {
  using T = lumara::Layer;
  static constexpr auto desc = pjson::record<T>(
      "Layer", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::name>("name"),
      pjson::fld<&T::kind>("kind"), pjson::fld<&T::bounds>("bounds", pjson::optional_default),
      pjson::fld<&T::frame_size>("frameSize", pjson::optional_default),
      pjson::fld<&T::visible>("visible", pjson::default_value<true>),
      pjson::fld<&T::opacity>("opacity", pjson::default_by<&lumara::full_opacity>),
      pjson::fld<&T::clipped>("clipped", pjson::defaulted), pjson::fld<&T::has_mask>("hasMask", pjson::defaulted),
      pjson::fld<&T::text>("text", pjson::optional_default), pjson::fld<&T::children>("children", pjson::defaulted));
};

template <>
struct pjson::Describe<lumara::MemoryEstimate> {
  using T = lumara::MemoryEstimate;
  static constexpr auto desc = pjson::record<T>("MemoryEstimate", pjson::Unknown::Skip, pjson::fld<&T::bytes>("bytes"),
                                                pjson::fld<&T::budget>("budget"));
};

template <>
struct pjson::Describe<lumara::DocumentInfo> {
  using T = lumara::DocumentInfo;
  static constexpr auto desc = pjson::record<T>(
      "DocumentInfo", pjson::Unknown::Skip, pjson::fld<&T::width>("width"), pjson::fld<&T::height>("height"),
      pjson::fld<&T::mode>("mode", pjson::defaulted), pjson::fld<&T::depth>("depth", pjson::defaulted),
      pjson::fld<&T::resolution>("resolution", pjson::defaulted), pjson::fld<&T::layers>("layers", pjson::defaulted),
      pjson::fld<&T::memory>("memory", pjson::optional_default));
};

template <>
struct pjson::Describe<lumara::OpenedDocument> {
  using T = lumara::OpenedDocument;
  static constexpr auto desc = pjson::record<T>(
      "OpenedDocument", pjson::Unknown::Skip, pjson::fld<&T::width>("width"), pjson::fld<&T::height>("height"),
      pjson::fld<&T::layers>("layers", pjson::defaulted), pjson::fld<&T::warnings>("warnings", pjson::defaulted));
};

template <>
struct pjson::Describe<lumara::FontFace> {
  using T = lumara::FontFace;
  static constexpr auto desc = pjson::record<T>("FontFace", pjson::Unknown::Skip, pjson::fld<&T::family>("family"),
                                                pjson::fld<&T::postscript_name>("postscriptName", pjson::defaulted),
                                                pjson::fld<&T::style>("style", pjson::defaulted));
};
