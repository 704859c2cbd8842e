#pragma once
// The events the native side sends to the page, each with the type of its payload.

#include <vector>

#include "contract/ts_contract.hpp"

namespace studio::contract {

std::vector<EventContract> native_events();

}  // namespace studio::contract
