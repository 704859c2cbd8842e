/*
 * Turns JSON about prices, preferred models and the model catalog into typed values, then picks a
 * model for a task. Readers return an empty optional or false for input they cannot use, so one
 * bad field need not become an exception. Preferences become pairs of task and model id.
 * catalog_model_for_task looks such pairs up against the catalog models whose kind fits the task.
 */
#include "pelmora/catalog_records.hpp"

#include <charconv>
#include <cmath>

#include "answer_result.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

// NaN, infinities and negative amounts are no price. Negative zero passes the sign test because it
// does not compare less than 0, so the addition is what removes its sign.
std::optional<double> price_of(double d) {
  if (!std::isfinite(d) || d < 0) return std::nullopt;
  return d + 0.0;  // -0 is 0
}

// The first candidate whose id is the chosen model of the task, by the first pair for the task.
const CatalogModelRow* chosen(const std::vector<std::pair<std::string, std::string>>& choices,
                              const std::vector<const CatalogModelRow*>& candidates, std::string_view task) {
  for (const auto& [t, model] : choices) {
    if (t != task) continue;
    for (const CatalogModelRow* c : candidates)
      if (c->id == model) return c;
    // The first pair for the task decides. If its model is not a candidate, later pairs for the
    // same task are not tried.
    return nullptr;
  }
  return nullptr;
}

}  // namespace

// Accepts a JSON number or a string that is a number as a whole. " 1.5 " gives 1.5 and "1e-3"
// gives 0.001, while "1.5x" is refused because parsing stops before the x.
std::optional<double> read_price(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return price_of(value->get<double>());
  if (!value->is_string()) return std::nullopt;
  const std::string& s = value->get_ref<const std::string&>();
  if (!core::is_valid_utf8(s)) return std::nullopt;
  const std::string_view t = core::trim_white_space(s);
  double d = 0;
  // from_chars ignores the locale and also parses "inf" and "nan"; price_of refuses those
  // afterwards.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
  return price_of(d);
}

bool read_price_member(const nlohmann::json* value, std::optional<double>& out) {
  out = read_price(value);
  return out.has_value();
}

// Values that are no price are skipped, so {"a": "0.5", "b": 2, "c": "x"} gives 2. Returns false,
// with out empty, when no value can be read.
bool read_largest_price(const nlohmann::json* value, std::optional<double>& out) {
  out.reset();
  if (value == nullptr || !value->is_object()) return false;
  for (const auto& [key, v] : value->get_ref<const nlohmann::json::object_t&>())
    if (const auto p = read_price(&v); p && (!out || *p > *out)) out = p;
  return out.has_value();
}

std::optional<std::pair<std::string, std::string>> read_task_preference(std::string_view task,
                                                                        const nlohmann::json& preferences) {
  const nlohmann::json* model = member(preferences, task);
  if (model == nullptr || !model->is_string()) return std::nullopt;
  std::string id = json_clean_line(model, 80);
  if (id.empty()) return std::nullopt;
  return std::pair{std::string(task), std::move(id)};
}

// The pairs follow the order of kCatalogTasks, not that of the JSON, and tasks without a usable id
// are left out.
std::vector<std::pair<std::string, std::string>> read_role_preferences(const nlohmann::json& preferences) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view task : kCatalogTasks)
    if (auto pair = read_task_preference(task, preferences)) out.push_back(std::move(*pair));
  return out;
}

// An object without usable preferences still returns true with an empty list; false means the
// value was absent or not an object.
bool read_preference_pairs(const nlohmann::json* value, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  if (value == nullptr || !value->is_object()) return false;
  out = read_role_preferences(*value);
  return true;
}

std::optional<CatalogModelRow> read_catalog_model(const nlohmann::json& entry) {
  return pjson::from_answer<CatalogModelRow>(entry);
}

ClientResult<AiCatalogView> read_ai_catalog(const nlohmann::json& answer) {
  return read_answer<AiCatalogView>(answer);
}

std::optional<std::string_view> model_kind_of_task(std::string_view task) noexcept {
  if (task == "text" || task == "assistant" || task == "vision" || task == "research") return "chat";
  if (task == "image") return "image";
  return std::nullopt;
}

std::vector<CatalogModelRow> models_of_kind(std::span<const CatalogModelRow> models, std::string_view kind) {
  std::vector<CatalogModelRow> out;
  for (const CatalogModelRow& m : models)
    if (m.kind == kind) out.push_back(m);
  return out;
}

// The user-level choice goes before the brand choice, then the first candidate that lists the task
// as a role, then the first candidate at all. The number in the pick tells the source: 0 for mine,
// 1 for brand, 2 for both catalog fallbacks.
std::optional<CatalogPick> catalog_model_for_task(const AiCatalogView& catalog, std::string_view task) {
  const auto kind = model_kind_of_task(task);
  if (!kind) return std::nullopt;
  std::vector<const CatalogModelRow*> candidates;
  for (const CatalogModelRow& m : catalog.models)
    if (m.kind == *kind) candidates.push_back(&m);
  if (const CatalogModelRow* m = chosen(catalog.choices.mine, candidates, task)) return CatalogPick{*m, 0};
  if (const CatalogModelRow* m = chosen(catalog.choices.brand, candidates, task)) return CatalogPick{*m, 1};
  for (const CatalogModelRow* c : candidates)
    for (const std::string& role : c->roles)
      if (role == task) return CatalogPick{*c, 2};
  if (candidates.empty()) return std::nullopt;
  return CatalogPick{*candidates.front(), 2};
}

}  // namespace pelmora
