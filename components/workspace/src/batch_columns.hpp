#pragma once
// The JSON columns of the batch tables: `batches.columns` (a list of strings) and
// `batch_items.cells` / `batch_recipes.slot_texts` (maps of strings). Written compactly with the keys
// in ascending byte order; a stored text that is not exactly that shape reads as empty.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/error.hpp"

namespace workspace::detail {

// A failure of the JSON writer is `Data`.
WsResult<std::string> write_string_list(const std::vector<std::string>& list);
WsResult<std::string> write_string_map(const std::map<std::string, std::string>& map);

std::vector<std::string> read_string_list(std::string_view text);
std::map<std::string, std::string> read_string_map(std::string_view text);

}  // namespace workspace::detail
