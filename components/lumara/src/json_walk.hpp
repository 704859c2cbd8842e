#pragma once
// Small walks over the value tree of an engine answer: a JSON pointer, a member, a number.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumara::detail {

using nlohmann::json;

// Walks a JSON pointer of object members and array indices; nullptr when something is missing.
inline const json* at_pointer(const json& v, std::initializer_list<std::string_view> tokens) {
  const json* at = &v;
  for (const std::string_view t : tokens) {
    if (at->is_object()) {
      const auto it = at->find(std::string(t));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      std::size_t i = 0;
      for (const char c : t) {
        if (c < '0' || c > '9') return nullptr;
        i = i * 10 + static_cast<std::size_t>(c - '0');
      }
      if (t.empty() || i >= at->size()) return nullptr;
      at = &(*at)[i];
    } else {
      return nullptr;
    }
  }
  return at;
}

inline const json* member(const json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

inline std::optional<double> number_of(const json* v) {
  if (v && v->is_number()) return v->get<double>();
  return std::nullopt;
}

// A whole number of 0 or more (however the tree holds it), or none.
inline std::optional<std::uint64_t> unsigned_of(const json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const std::int64_t i = v->get<std::int64_t>();
  if (i < 0) return std::nullopt;
  return static_cast<std::uint64_t>(i);
}

}  // namespace lumara::detail
