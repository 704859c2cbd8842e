// Typed tool calls: the name match, the record read, the defaults, then the value rules. The call's
// own members are defined in tool_call_copy.cpp and tool_call_move.cpp, its writer in
// tool_args.cpp: each file on its own compiles the code of every alternative once.

#include "agent/plan/tool_call.hpp"

#include <utility>

#include "core/text.hpp"

namespace agent {

namespace {

// Members the record leaves open get their value here, so nothing downstream meets an absent one.
template <class R>
void normalise(R&) {}
void normalise(SearchArgs& a) { a.count = a.count.value_or(5); }
void normalise(ReadHitsArgs& a) { a.count = a.count.value_or(2); }
void normalise(UsageArgs& a) { a.days = a.days.value_or(7); }
void normalise(JobsArgs& a) { a.limit = a.limit.value_or(20); }
void normalise(ScenarioArgs& a) { a.horizon_days = a.horizon_days.value_or(60); }
void normalise(BrainActionsArgs& a) {
  if (a.state.empty()) a.state = "all";
}
void normalise(BrandKnowledgeArgs& a) {
  if (a.state.empty()) a.state = "all";
  a.ask = std::string(core::trim_white_space(a.ask));
}
void normalise(BrainScenariosArgs& a) { a.ask = std::string(core::trim_white_space(a.ask)); }

using Parser = std::optional<ToolCall> (*)(const nlohmann::json&);

template <std::size_t I>
std::optional<ToolCall> parse_alternative(const nlohmann::json& args) {
  using R = ToolCall::Args<I>;
  auto record = read_args_record<R>(args);
  if (!record) return std::nullopt;
  normalise(*record);
  std::optional<ToolCall> call(std::in_place, std::in_place_index<I>, std::move(*record));
  if (!check_tool_call(*call)) return std::nullopt;
  return call;
}

template <std::size_t... I>
constexpr std::array<Parser, sizeof...(I)> make_parsers(std::index_sequence<I...>) {
  return {&parse_alternative<I>...};
}

constexpr auto kParsers = make_parsers(std::make_index_sequence<kToolCount>{});

}  // namespace

std::optional<ToolCall> parse_tool_args(std::string_view name, const nlohmann::json& args) {
  for (std::size_t i = 0; i < kToolCount; ++i) {
    const std::string_view n = kToolCallNames[i];
    if (n.size() != name.size() || n != name) continue;
    if (!args.is_object()) return std::nullopt;
    return kParsers[i](args);
  }
  return std::nullopt;
}

std::string_view tool_call_name(const ToolCall& call) noexcept { return kToolCallNames[call.index()]; }

}  // namespace agent
