#pragma once
// What the per-area calls share: requests with a JSON body written from a declared record, the
// member walk of a JSON pointer, and the bounded entry lists of the answers.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/engine.hpp"
#include "pelmora/http.hpp"
#include "pelmora/reading.hpp"

namespace pelmora::calls {

// A request whose body is the record's compact JSON (members in declaration order).
template <class Body>
HttpRequest json_request(std::string method, std::string url, const Body& body) {
  HttpRequest r(std::move(method), std::move(url));
  r.header("Content-Type", "application/json");
  r.body = pjson::to_text(body);
  return r;
}

inline HttpRequest json_text_request(std::string method, std::string url, std::string body) {
  HttpRequest r(std::move(method), std::move(url));
  r.header("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

// The value under a path of member names ("/source/bytes" is {"source", "bytes"}), or null.
inline const nlohmann::json* at_path(const nlohmann::json& root, std::initializer_list<std::string_view> keys) {
  const nlohmann::json* v = &root;
  for (std::string_view k : keys) {
    v = member(*v, k);
    if (v == nullptr) return nullptr;
  }
  return v;
}

}  // namespace pelmora::calls
