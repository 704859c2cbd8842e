/*
 * Converts the string lists and string maps of the batch tables to and from JSON text, using the
 * shared JSON helpers; writing can fail, while reading falls back to an empty container.
 */
#include "batch_columns.hpp"

#include "store_support.hpp"

namespace workspace::detail {

WsResult<std::string> write_string_list(const std::vector<std::string>& list) { return json_text(list); }

WsResult<std::string> write_string_map(const std::map<std::string, std::string>& map) { return json_text(map); }

std::vector<std::string> read_string_list(std::string_view text) {
  return read_json_or_empty<std::vector<std::string>>(text);
}

std::map<std::string, std::string> read_string_map(std::string_view text) {
  return read_json_or_empty<std::map<std::string, std::string>>(text);
}

}  // namespace workspace::detail
