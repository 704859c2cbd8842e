#include "batch_columns.hpp"

#include "json/engine.hpp"

namespace workspace::detail {
namespace {

template <class T>
WsResult<std::string> write(const T& value) {
  auto text = pjson::try_to_text(value);
  if (!text) return fail(WorkspaceError::data(std::string(text.error().message())));
  return std::move(*text);
}

template <class T>
T read_or_empty(std::string_view text) {
  auto value = pjson::from_text<T>(text);
  if (!value) return T{};
  return std::move(*value);
}

}  // namespace

WsResult<std::string> write_string_list(const std::vector<std::string>& list) { return write(list); }

WsResult<std::string> write_string_map(const std::map<std::string, std::string>& map) { return write(map); }

std::vector<std::string> read_string_list(std::string_view text) {
  return read_or_empty<std::vector<std::string>>(text);
}

std::map<std::string, std::string> read_string_map(std::string_view text) {
  return read_or_empty<std::map<std::string, std::string>>(text);
}

}  // namespace workspace::detail
