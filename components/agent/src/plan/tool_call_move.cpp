// Moving and destroying a typed call (see tool_call.cpp).

#include "agent/plan/tool_call.hpp"

#include <memory>
#include <type_traits>

namespace agent {

// Assignment destroys and moves in: the variant's own assignment would compile, for each
// alternative it meets, the code of every alternative it may hold.
static_assert(std::is_nothrow_move_constructible_v<ToolCall::Alternatives>);

ToolCall::ToolCall(ToolCall&&) noexcept = default;
ToolCall& ToolCall::operator=(ToolCall&& other) noexcept {
  if (this != &other) {
    std::destroy_at(&alt_);
    std::construct_at(&alt_, std::move(other.alt_));
  }
  return *this;
}
ToolCall::~ToolCall() = default;

}  // namespace agent
