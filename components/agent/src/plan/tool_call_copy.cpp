// Copying a typed call (see tool_call.cpp).

#include "agent/plan/tool_call.hpp"

namespace agent {

ToolCall::ToolCall() = default;
ToolCall::ToolCall(const ToolCall&) = default;
ToolCall& ToolCall::operator=(const ToolCall& other) {
  if (this != &other) *this = ToolCall(other);
  return *this;
}

}  // namespace agent
