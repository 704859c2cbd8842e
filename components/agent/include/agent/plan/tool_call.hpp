#pragma once
// Typed tool calls: one alternative per tool, in the order of the tool table (tool_calls.inc).

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "agent/args/records.hpp"

namespace agent {

namespace detail {
template <class Void, class... A>
struct CallAlternatives {
  using type = std::variant<A...>;
};
}  // namespace detail

// One typed call of a tool (tool_calls.inc): the alternative number names the tool. Copying,
// moving and destroying one are defined once (tool_call_copy.cpp, tool_call_move.cpp), so that a
// file that passes calls along does not compile the 103 alternatives' code again.
class ToolCall {
 public:
  using Alternatives = detail::CallAlternatives<void
#define TOOL_CALL(name, args, ...) , args
#include "agent/plan/tool_calls.inc"
                                                >::type;
  template <std::size_t I>
  using Args = std::variant_alternative_t<I, Alternatives>;

  ToolCall();  // the first tool, no arguments
  template <std::size_t I, class... A>
  explicit ToolCall(std::in_place_index_t<I>, A&&... a) : alt_(std::in_place_index<I>, std::forward<A>(a)...) {}
  ToolCall(const ToolCall&);
  ToolCall(ToolCall&&) noexcept;
  ToolCall& operator=(const ToolCall&);
  ToolCall& operator=(ToolCall&&) noexcept;
  ~ToolCall();

  std::size_t index() const noexcept { return alt_.index(); }
  const Alternatives& alternatives() const noexcept { return alt_; }
  Alternatives& alternatives() noexcept { return alt_; }

 private:
  Alternatives alt_;
};

// The same tool with equal arguments.
bool operator==(const ToolCall& a, const ToolCall& b);

inline constexpr std::size_t kToolCount = std::variant_size_v<ToolCall::Alternatives>;

// The tool names in the union's order, the tool table's.
inline constexpr std::array<std::string_view, kToolCount> kToolCallNames = {
#define TOOL_CALL(name, args, ...) name,
#include "agent/plan/tool_calls.inc"
};

// The arguments of alternative I (std::bad_variant_access for another tool).
template <std::size_t I>
const ToolCall::Args<I>& get(const ToolCall& call) {
  return std::get<I>(call.alternatives());
}
template <std::size_t I>
ToolCall::Args<I>& get(ToolCall& call) {
  return std::get<I>(call.alternatives());
}
// The arguments of alternative I, or nullptr for another tool.
template <std::size_t I>
const ToolCall::Args<I>* get_if(const ToolCall* call) noexcept {
  return std::get_if<I>(&call->alternatives());
}

// The alternative number of a tool name, for use in constant expressions: call_index("web.search").
consteval std::size_t call_index(std::string_view name) {
  for (std::size_t i = 0; i < kToolCount; ++i) {
    if (kToolCallNames[i] == name) return i;
  }
  throw "not a tool name";
}

// The typed call of `name` with `args`: exact name, an object only, read, defaults filled, value
// rules checked. Nothing (and no reason) on any failure.
std::optional<ToolCall> parse_tool_args(std::string_view name, const nlohmann::json& args);

// The tool's name (a constant text).
std::string_view tool_call_name(const ToolCall& call) noexcept;

// The call's arguments as their record writes them.
nlohmann::json tool_args_value(const ToolCall& call);

// True when every value rule of the call's tool holds.
bool check_tool_call(const ToolCall& call);

}  // namespace agent
