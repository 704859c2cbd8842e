#pragma once
// A second reader of the tool schemas: valijson (draft 7) validates an argument object against a
// row's schema, so the schemas are checked by code that is not ours.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

namespace agent::testing {

inline bool schema_accepts(const nlohmann::json& schema, const nlohmann::json& args) {
  valijson::Schema compiled;
  valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
  valijson::adapters::NlohmannJsonAdapter schema_doc(schema);
  parser.populateSchema(schema_doc, compiled);
  valijson::Validator validator;
  valijson::adapters::NlohmannJsonAdapter target(args);
  return validator.validate(compiled, target, nullptr);
}

}  // namespace agent::testing
