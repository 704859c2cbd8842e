#pragma once
#include <nlohmann/json.hpp>

namespace tmpl {

// Whether the built-in schema (without its "format") accepts the value. Compiles it on first use.
bool schema_accepts(const nlohmann::json& value);

// Compiles the built-in schema now; a schema that does not parse or compile ends the process.
void compile_manifest_schema();

}  // namespace tmpl
