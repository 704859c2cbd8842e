#pragma once
// The rows of `library_items` one connection writes, followed from a mark on, each with the
// values it held at the mark: a count kept at the mark follows those writes by counting the rows
// they touched, before and after, instead of counting every item again. Writes by other
// connections are not seen here (the caller compares the file's data version).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "workspace/statement.hpp"

namespace workspace::detail {

// Follows `c`'s writes to `library_items` from now on; what was followed before is forgotten.
// False when the connection cannot be followed (too many connections are followed already).
bool mark_library_changes(Conn& c);

// Stops following `c`'s writes.
void forget_library_changes(Conn& c);

// The rows written since the mark: none when they are not known (no mark, or more rows than
// are followed). Otherwise their rowids, with the rows they held at the mark, for those that
// existed then, staged in temp.pelmora_library_before (the columns of `library_items` that a
// listing's conditions read, by their names).
WsResult<std::optional<std::vector<std::int64_t>>> stage_library_changes(Conn& c);

}  // namespace workspace::detail
