#pragma once
// What the per-area calls share: requests with a JSON body written from a declared record, the
// member walk of a JSON pointer, and the bounded entry lists of the answers.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/try.hpp"
#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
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

using Query = std::vector<std::pair<std::string, std::string>>;

inline HttpRequest get(std::string url, Query query = {}) {
  HttpRequest r("GET", std::move(url));
  r.query = std::move(query);
  return r;
}

// Sends with send_and_read_json and reads the answer with `read`.
template <class Read>
auto send_read(const CloudClient& c, HttpRequest request, Read read) -> decltype(read(std::declval<const nlohmann::json&>())) {
  auto answer = PELMORA_TRY(send_and_read_json(c, std::move(request)));
  return read(answer);
}

inline const char* flag_text(bool value) { return value ? "true" : "false"; }

// The member `name` must be an array of at most `MaxLen` entries (else kind 10); its entries are
// read leniently, refused ones skipped, at most `Kept` kept.
template <class T, std::uint32_t MaxLen, std::uint32_t Kept>
ClientResult<std::vector<T>> read_kept(const nlohmann::json& answer, std::string_view name) {
  static constexpr pjson::AnswerRule kRule{
      .shape = pjson::AnswerShape::List, .count = pjson::Count::Kept, .kept = Kept};
  const nlohmann::json* list = member(answer, name);
  if (list == nullptr || !list->is_array() || list->size() > MaxLen)
    return core::unexpected(ClientErrorKind::InvalidResponse);
  return pjson::from_answer_with<std::vector<T>>(kRule, list).value_or(std::vector<T>{});
}

// The member `name` must be an array of at most `MaxLen` entries; every entry must read with
// `read` (the first refusal is the call's kind).
template <class T, class Read>
ClientResult<std::vector<T>> read_all(const nlohmann::json& answer, std::string_view name, std::size_t max_len,
                                      Read read) {
  const nlohmann::json* list = member(answer, name);
  if (list == nullptr || !list->is_array() || list->size() > max_len)
    return core::unexpected(ClientErrorKind::InvalidResponse);
  std::vector<T> out;
  out.reserve(list->size());
  for (const nlohmann::json& entry : *list) {
    out.push_back(PELMORA_TRY(read(entry)));
  }
  return out;
}

}  // namespace pelmora::calls
