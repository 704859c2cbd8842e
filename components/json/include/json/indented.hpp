#pragma once
// The indented writer, for files people may read: two spaces per level, every member and element
// on its own line, ": " after a key, "[]" and "{}" for empty containers, no line feed after the
// last bracket. A record's members come in declaration order, a value tree's (an `nlohmann::json`
// member, a codec's value, a tree of its own) in its key order; numbers, escapes and the path
// failure are those of the compact writer.
//
//   auto text = pjson::try_to_indented_text(config);   // "{\n  \"python\": \"/usr/bin/python3\",\n ..."
//   std::string t = pjson::value_to_indented_text(tree);

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "json/engine.hpp"

namespace pjson {

namespace detail {
// An empty text on success, else the writer's failure message (`out` then as it was).
std::string write_indented_text(const TypeInfo* type, const void* value, std::string& out);
}  // namespace detail

// Fails only for a path whose name is not valid UTF-8.
template <class T>
core::Result<std::string, JsonError> try_to_indented_text(const T& value) {
  std::string out;
  if (auto e = detail::write_indented_text(detail::type_of<T>(), &value, out); !e.empty())
    return core::unexpected(JsonError(std::move(e)));
  return out;
}

std::string value_to_indented_text(const nlohmann::json& value);

}  // namespace pjson
