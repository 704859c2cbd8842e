#pragma once
// Looking into an answer's value tree without throwing: a member of an object, a text member.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace models::detail {

// The member `name`, or null when the value is no object or lacks it.
inline const nlohmann::json* member(const nlohmann::json& o, std::string_view name) {
  if (!o.is_object()) return nullptr;
  const auto& obj = o.get_ref<const nlohmann::json::object_t&>();
  const auto it = obj.find(name);
  return it == obj.end() ? nullptr : &it->second;
}

// The member `name` when it is a string.
inline const std::string* text_member(const nlohmann::json& o, std::string_view name) {
  const nlohmann::json* v = member(o, name);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

}  // namespace models::detail
