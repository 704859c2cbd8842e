#pragma once
// The brand book sync command: one run now, answered with the scope's sync state.

#include "context/brand/brand_book_sync.hpp"

namespace studio {

class CommandTable;

void register_brand_book_sync_commands(CommandTable& t);

}  // namespace studio
