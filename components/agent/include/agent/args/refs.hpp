#pragma once
// The values that recur inside tool arguments: text references to an earlier step, the marks of a
// photo fix, the backdrop of a made photo, and the one-or-many template choices.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "json/engine.hpp"

namespace agent {

// {"from_step": "s2"} or ["s2"]: the text that an earlier step gives. Also the whole argument
// record of brand.contact.save.
struct FromStep {
  std::string from_step;
  friend bool operator==(const FromStep&, const FromStep&) = default;
};

// {"from_step": "s2", "fact": "phone"} or ["s2", "phone"]: one fact of an earlier step's result.
struct FromFact {
  std::string from_step;
  std::string fact;
  friend bool operator==(const FromFact&, const FromFact&) = default;
};

// A text argument: written out, or taken from an earlier step. Tried in this order.
using TextArg = std::variant<std::string, FromStep, FromFact>;

// Marks on a made photo, positions and sizes as fractions of the picture.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  std::string note;
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Brush {
  std::vector<std::array<float, 2>> points;
  float size = 0;
  std::string note;
  friend bool operator==(const Brush&, const Brush&) = default;
};
struct Pin {
  float x = 0, y = 0;
  std::optional<float> size;
  std::string note;
  friend bool operator==(const Pin&, const Pin&) = default;
};
using MarkArg = std::variant<Rect, Brush, Pin>;

// The backdrop of photo.make: a plain colour, or one an image model draws.
struct Color {
  std::string color;
  friend bool operator==(const Color&, const Color&) = default;
};
struct Generate {
  std::string prompt;
  friend bool operator==(const Generate&, const Generate&) = default;
};
using BackdropArg = std::variant<Color, Generate>;

// One template choice as written: one id or a list of ids.
using Chosen = std::variant<std::string, std::vector<std::string>>;

// The `templates` of a recipe or a catalogue making: for a kind of output, the template ids. A
// single id is held as a list of one.
struct TemplateChoices {
  std::map<std::string, std::vector<std::string>> by_kind;
  friend bool operator==(const TemplateChoices&, const TemplateChoices&) = default;
};

// The marks of a photo fix as a JSON array, each mark as serialize_mark_arg writes it. Read from a
// list of marks; read back with read_mark_list.
struct MarkArray {
  nlohmann::json items = nlohmann::json::array();
  friend bool operator==(const MarkArray&, const MarkArray&) = default;
};

core::Result<TextArg, pjson::JsonError> deserialize_text_arg(const nlohmann::json& value);
// Characters of a written text; 0 for a step reference; 0 for a fact reference whose name is 2 to
// 25 bytes of a-z, 0-9 and "_", else the largest value (so it fails every limit).
std::uint64_t text_arg_length(const TextArg& arg);

core::Result<MarkArg, pjson::JsonError> deserialize_mark_arg(const nlohmann::json& value);
core::Result<BackdropArg, pjson::JsonError> deserialize_backdrop_arg(const nlohmann::json& value);
// An object with `kind` first in its text form; a number that is not finite is null, and so is a
// pin without a size.
nlohmann::json serialize_mark_arg(const MarkArg& mark);
core::Result<std::vector<MarkArg>, pjson::JsonError> read_mark_list(const nlohmann::json& value);

core::Result<Chosen, pjson::JsonError> deserialize_chosen(const nlohmann::json& value);
core::Result<TemplateChoices, pjson::JsonError> deserialize_template_choices(const nlohmann::json& value);

}  // namespace agent

template <>
struct pjson::Describe<agent::FromStep> {
  using T = agent::FromStep;
  static constexpr auto desc = pjson::record<T>("FromStep", pjson::Unknown::Deny, pjson::fld<&T::from_step>("from_step"));
};
template <>
struct pjson::Describe<agent::FromFact> {
  using T = agent::FromFact;
  static constexpr auto desc = pjson::record<T>("FromFact", pjson::Unknown::Deny, pjson::fld<&T::from_step>("from_step"),
                                                pjson::fld<&T::fact>("fact"));
};
template <>
struct pjson::DescribeVariant<agent::TextArg> {
  static constexpr auto desc =
      pjson::variants<agent::TextArg>("TextArg", pjson::untagged(), pjson::newtype<std::string>("Text"),
                                      pjson::alt<agent::FromStep>("FromStep"), pjson::alt<agent::FromFact>("FromFact"));
};

template <>
struct pjson::Describe<agent::Rect> {
  using T = agent::Rect;
  static constexpr auto desc = pjson::record<T>("Rect", pjson::Unknown::Deny, pjson::fld<&T::x>("x"), pjson::fld<&T::y>("y"),
                                                pjson::fld<&T::w>("w"), pjson::fld<&T::h>("h"),
                                                pjson::fld<&T::note>("note", pjson::defaulted));
};
template <>
struct pjson::Describe<agent::Brush> {
  using T = agent::Brush;
  static constexpr auto desc =
      pjson::record<T>("Brush", pjson::Unknown::Deny, pjson::fld<&T::points>("points"), pjson::fld<&T::size>("size"),
                       pjson::fld<&T::note>("note", pjson::defaulted));
};
template <>
struct pjson::Describe<agent::Pin> {
  using T = agent::Pin;
  static constexpr auto desc = pjson::record<T>("Pin", pjson::Unknown::Deny, pjson::fld<&T::x>("x"), pjson::fld<&T::y>("y"),
                                                pjson::fld<&T::size>("size", pjson::optional_default),
                                                pjson::fld<&T::note>("note", pjson::defaulted));
};
template <>
struct pjson::DescribeVariant<agent::MarkArg> {
  static constexpr auto desc =
      pjson::variants<agent::MarkArg>("MarkArg", pjson::internally("kind"), pjson::alt<agent::Rect>("rect"),
                                      pjson::alt<agent::Brush>("brush"), pjson::alt<agent::Pin>("pin"));
};

template <>
struct pjson::Describe<agent::Color> {
  using T = agent::Color;
  static constexpr auto desc = pjson::record<T>("Color", pjson::Unknown::Deny, pjson::fld<&T::color>("color"));
};
template <>
struct pjson::Describe<agent::Generate> {
  using T = agent::Generate;
  static constexpr auto desc = pjson::record<T>("Generate", pjson::Unknown::Deny, pjson::fld<&T::prompt>("prompt"));
};
template <>
struct pjson::DescribeVariant<agent::BackdropArg> {
  static constexpr auto desc = pjson::variants<agent::BackdropArg>(
      "BackdropArg", pjson::internally("kind"), pjson::alt<agent::Color>("color"), pjson::alt<agent::Generate>("generate"));
};

template <>
struct pjson::DescribeVariant<agent::Chosen> {
  static constexpr auto desc = pjson::variants<agent::Chosen>("Chosen", pjson::untagged(), pjson::newtype<std::string>("One"),
                                                              pjson::newtype<std::vector<std::string>>("Many"));
};

template <>
struct pjson::Codec<agent::TemplateChoices> {
  static constexpr std::string_view expected = "a map";
  static std::string read(const nlohmann::json& value, agent::TemplateChoices& out);
  static nlohmann::json write(const agent::TemplateChoices& value);
};
template <>
struct pjson::Codec<agent::MarkArray> {
  static constexpr std::string_view expected = "a sequence";
  static std::string read(const nlohmann::json& value, agent::MarkArray& out);
  static nlohmann::json write(const agent::MarkArray& value);
};
