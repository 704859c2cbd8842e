#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tmpl {

// Whether the built-in schema (without its "format") accepts the value. Compiles it on first use.
bool schema_accepts(const nlohmann::json& value);

// The path (member names and indexes) of the most deeply placed value the schema refuses; empty
// when it accepts the value or refuses it as a whole.
std::vector<std::string> schema_refused_path(const nlohmann::json& value);

// Compiles the built-in schema now; a schema that does not parse or compile ends the process.
void compile_manifest_schema();

}  // namespace tmpl
