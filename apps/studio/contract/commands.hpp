#pragma once
// The registered command table's shapes, each under its name, sorted by name.

#include <vector>

#include "contract/ts_contract.hpp"

namespace studio::contract {

std::vector<CommandContract> registered_commands();

}  // namespace studio::contract
