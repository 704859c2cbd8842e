#pragma once
// The page's side of the native command set, written as TypeScript from the same type tables the
// JSON engine reads and writes with (see ts_contract.cpp for how each kind of type is written).

#include <string>
#include <string_view>
#include <vector>

#include "json/describe.hpp"
#include "lib/command_table.hpp"

namespace studio::contract {

struct CommandContract {
  std::string name;
  CommandShape shape;
};

struct EventContract {
  std::string name;
  pjson::detail::TypeFn payload = nullptr;  // nullptr: the payload is null
};

// The whole module: header comment, one declaration per record, enum and variant reached, then
// `Commands` (each command's arguments and reply) and `Events` (each event's payload).
std::string write_module(const std::vector<CommandContract>& commands, const std::vector<EventContract>& events);

// Only the declarations of the named types reached from `roots`, and each root's type expression
// in the written form (`out`) and the read form (`in`); for the generator's own tests.
struct Declarations {
  std::string text;
  std::vector<std::string> out;
  std::vector<std::string> in;
};
Declarations write_declarations(const std::vector<pjson::detail::TypeFn>& roots);

}  // namespace studio::contract
