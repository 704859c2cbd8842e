/*
 * Gives each JSON record of a session a plain struct and a pjson::Describe specialization that
 * ties key names to members at compile time. Reading goes in stages: a Request keeps its params as
 * raw JSON, so the method name can be looked at before those params are read into the record that
 * suits it. ExecuteParams repeats that step for a command. Whether a key has a fallback is stated
 * in the descriptions at the end.
 */
#pragma once
// The request lines of a session and the params of its methods and commands, as records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/engine.hpp"

namespace lumara_cli {

struct Request {
  nlohmann::json id;  // echoed as sent
  std::string method;
  // A default-constructed nlohmann::json is null, so params that were never filled are null, not
  // an empty object.
  nlohmann::json params;
};

struct PathParams {
  std::string path;
};

// "doc.save" and "doc.render": the file, and whether the picture is one the caller only compares
// (written at once, in stored PNG blocks, rather than compressed).
struct PictureParams {
  std::string path;
  bool compare = false;
};

struct NewParams {
  // The zeros are only the state before reading: neither key is marked as defaulted in the
  // description.
  std::uint32_t width = 0, height = 0;
};

struct ExecuteParams {
  std::string command;
  nlohmann::json params;
};

// layer.setProps, layer.select, type.info; replaceContents and convertToSmartObject of a run.
struct LayerParams {
  // Optional, so that a layer id of 0 or a visible of false can be told from a key that was not
  // given. The record serves several commands, and which members must be present is for each
  // command to check.
  std::optional<std::uint64_t> layer;
  std::optional<bool> visible;
  std::optional<std::string> path;
};

// layer.fill.solidColor.set and layer.layerStyle.colorOverlay.
struct ColourParams {
  std::string color;
  std::optional<std::uint64_t> layer;
  // 50 is half opaque, and 0 is a real value, distinct from an unset opacity.
  std::optional<double> opacity;  // percent
};

struct FamilyParams {
  std::string family;
};

struct EditParams {
  std::uint64_t layer = 0;
  std::string text;
};

// The layer is a plain member, while font and size are optional, so either can be changed without
// naming the other.
struct StyleParams {
  std::uint64_t layer = 0;
  std::optional<std::string> font;
  std::optional<double> size;
};

struct CreateParams {
  // Signed, so the box may start outside the origin: {-10, 20, 300, 40} runs from x = -10 to x =
  // 290.
  std::array<std::int64_t, 4> box{};  // left, top, width, height
  std::string text;
  std::string font;
  double size = 0;
  // Empty in a record built directly in C++; the fallback texts for color, align and name belong
  // to the description and apply only when JSON is read.
  std::string color;
  std::string align;
  std::string name;
};

}  // namespace lumara_cli

// The specializations stand outside lumara_cli because one must be declared in a namespace that
// encloses pjson::Describe. Keep them in this header with the structs: each must be seen before
// the first use that would instantiate it.
template <>
struct pjson::Describe<lumara_cli::Request> {
  using T = lumara_cli::Request;
  static constexpr auto desc =
      pjson::record<T>("Request", pjson::Unknown::Skip, pjson::fld<&T::id>("id", pjson::defaulted),
                       pjson::fld<&T::method>("method"), pjson::fld<&T::params>("params", pjson::defaulted));
};

template <>
struct pjson::Describe<lumara_cli::PathParams> {
  using T = lumara_cli::PathParams;
  static constexpr auto desc = pjson::record<T>("PathParams", pjson::Unknown::Skip, pjson::fld<&T::path>("path"));
};

template <>
struct pjson::Describe<lumara_cli::PictureParams> {
  using T = lumara_cli::PictureParams;
  static constexpr auto desc = pjson::record<T>("PictureParams", pjson::Unknown::Skip, pjson::fld<&T::path>("path"),
                                                pjson::fld<&T::compare>("compare", pjson::defaulted));
};

template <>
struct pjson::Describe<lumara_cli::NewParams> {
  using T = lumara_cli::NewParams;
  static constexpr auto desc = pjson::record<T>("NewParams", pjson::Unknown::Skip, pjson::fld<&T::width>("width"),
                                                pjson::fld<&T::height>("height"));
};

template <>
struct pjson::Describe<lumara_cli::ExecuteParams> {
  using T = lumara_cli::ExecuteParams;
  static constexpr auto desc = pjson::record<T>("ExecuteParams", pjson::Unknown::Skip,
                                                pjson::fld<&T::command>("command"),
                                                pjson::fld<&T::params>("params", pjson::defaulted));
};

template <>
struct pjson::Describe<lumara_cli::LayerParams> {
  using T = lumara_cli::LayerParams;
  static constexpr auto desc =
      pjson::record<T>("LayerParams", pjson::Unknown::Skip, pjson::fld<&T::layer>("layer"),
                       pjson::fld<&T::visible>("visible"), pjson::fld<&T::path>("path"));
};

template <>
struct pjson::Describe<lumara_cli::ColourParams> {
  using T = lumara_cli::ColourParams;
  static constexpr auto desc =
      pjson::record<T>("ColourParams", pjson::Unknown::Skip, pjson::fld<&T::color>("color"),
                       pjson::fld<&T::layer>("layer"), pjson::fld<&T::opacity>("opacity"));
};

template <>
struct pjson::Describe<lumara_cli::FamilyParams> {
  using T = lumara_cli::FamilyParams;
  static constexpr auto desc = pjson::record<T>("FamilyParams", pjson::Unknown::Skip, pjson::fld<&T::family>("family"));
};

template <>
struct pjson::Describe<lumara_cli::EditParams> {
  using T = lumara_cli::EditParams;
  static constexpr auto desc = pjson::record<T>("EditParams", pjson::Unknown::Skip, pjson::fld<&T::layer>("layer"),
                                                pjson::fld<&T::text>("text"));
};

template <>
struct pjson::Describe<lumara_cli::StyleParams> {
  using T = lumara_cli::StyleParams;
  static constexpr auto desc = pjson::record<T>("StyleParams", pjson::Unknown::Skip, pjson::fld<&T::layer>("layer"),
                                                pjson::fld<&T::font>("font"), pjson::fld<&T::size>("size"));
};

template <>
struct pjson::Describe<lumara_cli::CreateParams> {
  using T = lumara_cli::CreateParams;
  // The box, font and size have no fallback. Without the other keys, a new text is black,
  // left-aligned and named "text".
  static constexpr auto desc = pjson::record<T>(
      "CreateParams", pjson::Unknown::Skip, pjson::fld<&T::box>("box"), pjson::fld<&T::text>("text", pjson::defaulted),
      pjson::fld<&T::font>("font"), pjson::fld<&T::size>("size"),
      pjson::fld<&T::color>("color", pjson::default_value<pjson::Lit{"#000000"}>),
      pjson::fld<&T::align>("align", pjson::default_value<pjson::Lit{"left"}>),
      pjson::fld<&T::name>("name", pjson::default_value<pjson::Lit{"text"}>));
};
