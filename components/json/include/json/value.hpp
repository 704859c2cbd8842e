#pragma once
// The value tree: the strict parser that builds every tree a reader of values gets, and the writer
// of a tree as compact text with the engine's own number and escape rules.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "json/error.hpp"

namespace pjson {

// Strict JSON: the syntax messages and positions of the text readers, at most 127 containers open,
// numbers as non-negative integer, negative integer or float (-0 and integers beyond both ranges are
// floats), a repeated key keeps the later value. Strings must be valid UTF-8.
core::Result<nlohmann::json, JsonError> parse_value(std::string_view text);

// A member of a top-level object that `parse_members` builds.
struct PickedMember {
  explicit PickedMember(std::string_view member_name) : name(member_name) {}
  std::string_view name;
  nlohmann::json value;  // null while the member is absent
  bool present = false;
};

// The text read with every check of `parse_value` (the same texts accepted, the same errors), where
// only the picked members of a top-level object are built and every other value is checked and
// dropped. True for an object; false for any other value (nothing picked). For messages whose few
// known members are all a reader wants.
core::Result<bool, JsonError> parse_members(std::string_view text, std::span<PickedMember> picks);

// Compact text: members in the tree's (key) order, the engine's escapes and float layout; a float
// that is not finite is null.
std::string value_to_text(const nlohmann::json& value);
void append_value_text(const nlohmann::json& value, std::string& out);

// Float layouts from the same shortest digits. For writing: plain for decimal exponents -5..15
// (64-bit) or -6..12 (32-bit), else "1e+16", "1.5e-7"; for messages: "1e16", "-0.0".
void append_f64(double v, std::string& out);
void append_f32(float v, std::string& out);
std::string f64_message_text(double v);

// How messages name a value met where another was expected: "null", "boolean `true`",
// "integer `5`", "floating point `2.0`", "string \"…\"" (invisible characters escaped),
// "sequence", "map". For codec hooks that build the engine's messages.
std::string found_text(const nlohmann::json& v);

}  // namespace pjson
