#pragma once
// A record read leniently from an answer, as the client's result: a refused answer is kind 10.

#include <optional>
#include <utility>

#include "json/answer.hpp"
#include "pelmora/client.hpp"

namespace pelmora {

template <class T>
ClientResult<T> answer_result(std::optional<T> record) {
  if (!record) return core::unexpected(ClientErrorKind::InvalidResponse);
  return std::move(*record);
}

template <class T>
ClientResult<T> read_answer(const nlohmann::json& answer) {
  return answer_result(pjson::from_answer<T>(answer));
}

}  // namespace pelmora
