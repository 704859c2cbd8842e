#pragma once
// The assistant's tool table: 103 constant rows in one fixed order, and the lookup by name.

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace agent {

enum class ToolKind : std::uint8_t { Read = 0, Change = 1, TeamWrite = 2, ModelCall = 3, WebRead = 4, PageAction = 5 };

using JsonBuilder = nlohmann::json (*)();

struct ToolDef {
  std::string_view name;            // dotted lower-case name, unique in the table
  std::string_view title_fa;        // shown to people
  std::string_view description_fa;  // read by the model and MCP clients
  JsonBuilder example;              // sample arguments, a new value per call
  JsonBuilder schema;               // the arguments' JSON Schema, a new value per call
  std::uint32_t est_seconds;
  ToolKind kind;
  std::uint8_t needs_confirmation;
  std::uint8_t offered_over_mcp;
};

inline constexpr std::size_t kToolRows = 103;
extern const std::array<ToolDef, kToolRows> kToolTable;

// The row whose name has the same length and bytes, or nullptr. No case folding, no trimming.
const ToolDef* find_tool(std::string_view name) noexcept;

// A new empty object: the example of every tool without arguments.
nlohmann::json empty_example();

}  // namespace agent
