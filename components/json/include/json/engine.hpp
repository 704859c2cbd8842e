#pragma once
// The record engine: the one include that brings the declarations, the readers and the writers.
//
//   auto r = pjson::from_text<Account>(text);      // JSON text, one pass, errors with positions
//   auto v = pjson::parse_value(text);              // the value tree every reader of values gets
//   auto a = pjson::from_value<Account>(*v);        // errors without positions
//   std::string out = pjson::to_text(account);      // compact, declaration order
//   nlohmann::json tree = pjson::to_value(account); // objects ordered by key
//   r.error().message() / .text()                   // "missing field `id`" / "... at line 1 column 10"
//
// Declarations (beside the type, in the component that owns it):
//
//   template <> struct pjson::Describe<Remake> {
//     static constexpr auto desc = pjson::record<Remake>("Remake", pjson::Unknown::Skip,
//         pjson::fld<&Remake::session_id>("session_id"),                         // required
//         pjson::fld<&Remake::note>("note", pjson::defaulted),                   // empty value
//         pjson::fld<&Remake::strength>("strength", pjson::default_value<0.85>),
//         pjson::fld<&Remake::action>("action", pjson::default_value<pjson::Lit{"send"}>),
//         pjson::fld<&Remake::pref>("pref", pjson::default_by<&default_pref>),
//         pjson::fld<&Remake::seed>("seed"),                                     // std::optional: none
//         pjson::fld<&Remake::size>("size", pjson::optional_default, pjson::skip_if_none),
//         pjson::fld<&Remake::count>("count", pjson::usize));                    // "usize" in messages
//   };
//   template <> struct pjson::DescribeEnum<Corner> {
//     static constexpr auto desc = pjson::enumeration<Corner>("Corner", "top_left", "auto");
//   };  // or enumeration<Corner>("Corner", pjson::spell(Corner::TopLeft, "top_left"), ...)
//   template <> struct pjson::DescribeVariant<Mark> {   // Mark = std::variant<Rect, Brush, Pin>
//     static constexpr auto desc = pjson::variants<Mark>("Mark", pjson::internally("kind"),
//         pjson::alt<Rect>("rect"), pjson::alt<Brush>("brush"), pjson::alt<Pin>("pin"));
//   };  // also external(), adjacently(tag, content[, Unknown::Deny[, ContentForm::ObjectOnly]]),
//       // untagged(); units are pjson::Unit<Tag>, non-record contents pjson::newtype<T>("spelling").
//       // A tagged variant that is not a std::variant specialises pjson::VariantLike instead.
//   template <> struct pjson::Codec<Hex> {   // a record with a reading of its own
//     static constexpr std::string_view expected = "a colour";
//     static std::string read(const nlohmann::json&, Hex&);  // "" or the message
//     static nlohmann::json write(const Hex&);
//   };
//
// Member types: bool, integers of 8 to 64 bits, float, double, std::string, std::filesystem::path,
// nlohmann::json (any value), std::optional, std::vector, std::set, std::array, std::tuple/pair,
// std::map keyed by std::string or by a declared enum, declared records, enums and variants.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "json/describe.hpp"
#include "json/error.hpp"
#include "json/value.hpp"

namespace pjson {

// How text is taken: Text for texts of this program; Bytes for bytes from outside (cloud answers,
// files). Both refuse strings that are not valid UTF-8 with "invalid unicode code point".
enum class Mode : std::uint8_t { Text, Bytes };

namespace detail {
JsonError read_value(const TypeInfo* type, const nlohmann::json& value, void* out);
// Empty message on success.
JsonError read_text(const TypeInfo* type, std::string_view text, Mode mode, void* out);
// An empty text on success, else the writer's failure message.
std::string write_text(const TypeInfo* type, const void* value, std::string& out);
std::string write_value(const TypeInfo* type, const void* value, nlohmann::json& out);
// The writers for records without a failing member: a failure (only a path that is not valid
// UTF-8) gives `null`.
std::string text_or_null(const TypeInfo* type, const void* value);
nlohmann::json value_or_null(const TypeInfo* type, const void* value);
inline bool failed(const JsonError& e) { return !e.message().empty(); }
}  // namespace detail

template <class T>
core::Result<T, JsonError> from_value(const nlohmann::json& value) {
  T out{};
  if (auto e = detail::read_value(detail::type_of<T>(), value, &out); detail::failed(e)) return core::unexpected(std::move(e));
  return out;
}

template <class T>
core::Result<T, JsonError> from_text(std::string_view text, Mode mode = Mode::Text) {
  T out{};
  if (auto e = detail::read_text(detail::type_of<T>(), text, mode, &out); detail::failed(e))
    return core::unexpected(std::move(e));
  return out;
}

// The whole text as an optional T: `null` (white space around it allowed) is none.
template <class T>
core::Result<std::optional<T>, JsonError> optional_from_text(std::string_view text, Mode mode = Mode::Text) {
  std::optional<T> out;
  if (auto e = detail::read_text(detail::type_of<std::optional<T>>(), text, mode, &out); detail::failed(e))
    return core::unexpected(std::move(e));
  return out;
}

// Compact JSON text in declaration order. Fails only for a path whose name is not valid UTF-8.
template <class T>
core::Result<std::string, JsonError> try_to_text(const T& value) {
  std::string out;
  if (auto e = detail::write_text(detail::type_of<T>(), &value, out); !e.empty()) return core::unexpected(JsonError(std::move(e)));
  return out;
}
// Appends to `out`; on failure `out` is left as it was.
template <class T>
core::Result<void, JsonError> append_text(const T& value, std::string& out) {
  const auto size = out.size();
  if (auto e = detail::write_text(detail::type_of<T>(), &value, out); !e.empty()) {
    out.resize(size);
    return core::unexpected(JsonError(std::move(e)));
  }
  return {};
}
// The same for records that hold no path: such records always have a JSON form. (A record with a
// path member is written with try_to_text, which reports the failure; here it gives `null`.)
template <class T>
std::string to_text(const T& value) {
  return detail::text_or_null(detail::type_of<T>(), &value);
}

// The value tree (objects ordered by key).
template <class T>
core::Result<nlohmann::json, JsonError> try_to_value(const T& value) {
  nlohmann::json out;
  if (auto e = detail::write_value(detail::type_of<T>(), &value, out); !e.empty()) return core::unexpected(JsonError(std::move(e)));
  return out;
}
template <class T>
nlohmann::json to_value(const T& value) {
  return detail::value_or_null(detail::type_of<T>(), &value);
}

// The shell's wrapping of an argument that did not read: "invalid args `a` for command `c`: ...".
std::string shell_invalid_args(std::string_view argument, std::string_view command, const JsonError& error);
// The inner text for a required argument that the call lacks: "command c missing required key a".
std::string shell_missing_key(std::string_view command, std::string_view argument);

}  // namespace pjson
