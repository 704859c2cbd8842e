#pragma once
// The stored counts' pieces that the library store writes through.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "workspace/statement.hpp"

namespace workspace::detail {

inline constexpr std::string_view kItemInsertTrigger = "pelmora_count_item_insert";

// The text of the trigger that adds an inserted item to the counts and the path index, as the
// file keeps it.
const std::string& item_insert_trigger();

// From this many new files on, a scan adds them to the counts with a few statements over all of
// them instead of the insert trigger's work row by row.
inline constexpr std::size_t kScanBatchMin = 500;

// Inserts the `rows` scan rows staged in temp.pelmora_scan_rows as new items of the folder and
// shoot, and keeps the counts and the path index true. Runs inside the caller's transaction.
WsResult<void> insert_scan_rows(Conn& c, std::string_view scope_key, std::string_view folder,
                                std::string_view shoot_id, std::int64_t now, std::size_t rows);

}  // namespace workspace::detail
