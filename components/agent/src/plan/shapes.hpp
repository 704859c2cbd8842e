#pragma once
// The property shapes every argument schema is written from. Each call builds a new tree; objects
// of the value tree keep their members ordered by key, so the written order is the key order.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace agent::shapes {

using json = nlohmann::json;

inline constexpr std::string_view kStepPattern = "^s[0-9]{1,3}$";
inline constexpr std::string_view kFactPattern = "^[a-z][a-z0-9_]{1,24}$";
inline constexpr std::string_view kDatePattern = "^[0-9]{4}-[0-9]{2}-[0-9]{2}$";
inline constexpr std::string_view kTimePattern = "^[0-9]{2}:[0-9]{2}$";
inline constexpr std::string_view kColourPattern = "^#[0-9a-fA-F]{6}$";
inline constexpr std::string_view kCodePattern = "^[a-z_]+$";

// One member of an object being built; the value is moved into the object (hence mutable: the
// elements of an initializer list are const).
struct Member {
  std::string_view key;
  mutable json value;
};

// An object of the given members. Members are placed into the tree directly, without the
// temporary key-value arrays of nlohmann's list constructor; this is several times faster, and
// every tool list builds some 3000 members.
inline json object_of(std::initializer_list<Member> members) {
  json object(json::value_t::object);
  auto& map = *object.get_ptr<json::object_t*>();
  for (const Member& m : members) map.insert_or_assign(std::string(m.key), std::move(m.value));
  return object;
}

inline json bounded_string(std::uint64_t min, std::uint64_t max) {
  return object_of({{"maxLength", max}, {"minLength", min}, {"type", "string"}});
}
inline json capped_string(std::uint64_t max) { return object_of({{"maxLength", max}, {"type", "string"}}); }
inline json patterned_string(std::string_view pattern) { return object_of({{"pattern", pattern}, {"type", "string"}}); }
inline json patterned_string(std::string_view pattern, std::uint64_t max) {
  return object_of({{"maxLength", max}, {"pattern", pattern}, {"type", "string"}});
}
// An "enum" of texts in the given order, without "type".
inline json choice(std::initializer_list<std::string_view> values) {
  json list = json::array();
  for (const auto v : values) list.push_back(v);
  return object_of({{"enum", std::move(list)}});
}
// The one allowed text: the tag of a tagged alternative.
inline json constant(std::string_view value) { return object_of({{"const", value}}); }
inline json integer_range(std::uint64_t min, std::uint64_t max) {
  return object_of({{"maximum", max}, {"minimum", min}, {"type", "integer"}});
}
inline json number_range(json min, json max) {
  return object_of({{"maximum", std::move(max)}, {"minimum", std::move(min)}, {"type", "number"}});
}
inline json unit_range() { return number_range(0u, 1u); }
inline json flag() { return object_of({{"type", "boolean"}}); }

struct ListBounds {
  std::uint64_t min_items = 0;  // 0: no "minItems"
  bool unique = false;          // "uniqueItems" true
};
inline json list_of(json items, std::uint64_t max_items, ListBounds bounds = {}) {
  json list = object_of({{"items", std::move(items)}, {"maxItems", max_items}, {"type", "array"}});
  if (bounds.min_items > 0) list["minItems"] = bounds.min_items;
  if (bounds.unique) list["uniqueItems"] = true;
  return list;
}

// A closed object without a "required" list.
inline json closed_object(json properties) {
  return object_of({{"additionalProperties", false}, {"properties", std::move(properties)}, {"type", "object"}});
}
// An object of free or listed names whose every value satisfies `values`.
inline json open_map(json values, std::uint64_t max_properties, json names = nullptr) {
  json map =
      object_of({{"additionalProperties", std::move(values)}, {"maxProperties", max_properties}, {"type", "object"}});
  if (!names.is_null()) map["propertyNames"] = std::move(names);
  return map;
}
inline json one_of(json alternatives) { return object_of({{"oneOf", std::move(alternatives)}}); }

}  // namespace agent::shapes
