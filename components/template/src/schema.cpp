// The built-in manifest schema, compiled once per process and shared read-only; each thread
// validates with its own validator (valijson's validator keeps a cache of compiled patterns).
//
// valijson knows drafts 4 and 7. The schema keeps the "$schema" of draft 2020-12 in its text and is
// compiled in draft 7 mode: it uses only keywords whose meaning is the same in both. Its one
// "format" ("date-time" of `reviewed_at`) is left out of what the validator gets, because
// valijson's date-time test is a regular expression that can exhaust the stack on a long text;
// `reviewed_at` is tested by `is_rfc3339_date_time` instead.

#define VALIJSON_USE_EXCEPTIONS 1

#include "schema.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "core/log.hpp"
#include "json/value.hpp"

namespace tmpl {

namespace detail {
extern const std::string_view kManifestSchema;
}  // namespace detail

namespace {

constexpr std::string_view kLog = "studio_template::manifest";

[[noreturn]] void build_fault(std::string_view message) {
  core::log::error(kLog, "{}", message);
  std::fputs(std::string(message).append("\n").c_str(), stderr);
  std::abort();
}

// Removes every "format" member of an object that is a schema (not a member of "properties").
void drop_formats(nlohmann::json& node, bool is_property_map = false) {
  if (node.is_object()) {
    if (!is_property_map) node.erase("format");
    for (auto& [key, value] : node.items()) drop_formats(value, !is_property_map && key == "properties");
  } else if (node.is_array()) {
    for (auto& e : node) drop_formats(e);
  }
}

const valijson::Schema& compiled() {
  static std::once_flag once;
  static valijson::Schema* schema = nullptr;
  std::call_once(once, [] {
    auto doc = pjson::parse_value(detail::kManifestSchema);
    if (!doc) build_fault("bundled template schema is JSON");
    drop_formats(*doc);
    auto* s = new valijson::Schema();
    try {
      valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
      valijson::adapters::NlohmannJsonAdapter adapter(*doc);
      parser.populateSchema(adapter, *s);
    } catch (const std::exception&) {
      build_fault("bundled template schema compiles");
    }
    schema = s;  // kept until the process ends
  });
  return *schema;
}

// valijson reads every integer as signed 64-bit, so one above 2^63 - 1 turns negative and fails
// "minimum". No integer of the schema has a bound anywhere near 2^63, so such a value is judged as
// 2^63 - 1: the same answer on every rule, and the readers still get the value itself.
bool has_huge_unsigned(const nlohmann::json& node) {
  if (node.is_number_unsigned()) return node.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX);
  if (node.is_object() || node.is_array()) {
    for (const auto& e : node) {
      if (has_huge_unsigned(e)) return true;
    }
  }
  return false;
}

void clamp_huge_unsigned(nlohmann::json& node) {
  if (node.is_number_unsigned()) {
    if (node.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) node = INT64_MAX;
  } else if (node.is_object() || node.is_array()) {
    for (auto& e : node) clamp_huge_unsigned(e);
  }
}

bool validate(const valijson::Schema& schema, const nlohmann::json& value,
              valijson::ValidationResults* results = nullptr) {
  thread_local valijson::Validator validator;
  try {
    valijson::adapters::NlohmannJsonAdapter adapter(value);
    return validator.validate(schema, adapter, results);
  } catch (const std::exception&) {
    return false;
  }
}

// The validator's context of an error: "<root>", then "[name]" or "[index]" per level.
std::vector<std::string> context_path(const std::vector<std::string>& context) {
  std::vector<std::string> path;
  for (const std::string& part : context) {
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']') path.push_back(part.substr(1, part.size() - 2));
  }
  return path;
}

}  // namespace

std::vector<std::string> schema_refused_path(const nlohmann::json& value) {
  nlohmann::json clamped = value;
  if (has_huge_unsigned(clamped)) clamp_huge_unsigned(clamped);
  valijson::ValidationResults results;
  if (validate(compiled(), clamped, &results)) return {};
  // The deepest error names the member at fault; the ones above it only repeat that a part failed.
  std::vector<std::string> deepest;
  valijson::ValidationResults::Error error;
  while (results.popError(error)) {
    std::vector<std::string> path = context_path(error.context);
    if (path.size() > deepest.size()) deepest = std::move(path);
  }
  return deepest;
}

std::string_view manifest_schema_text() noexcept { return detail::kManifestSchema; }

bool schema_accepts(const nlohmann::json& value) {
  const valijson::Schema& schema = compiled();
  if (!has_huge_unsigned(value)) return validate(schema, value);
  nlohmann::json clamped = value;
  clamp_huge_unsigned(clamped);
  return validate(schema, clamped);
}

void compile_manifest_schema() { (void)compiled(); }

}  // namespace tmpl
