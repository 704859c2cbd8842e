#pragma once
// The AI model catalogue of a brand: the models offered with their prices, the currency and rate
// the prices are shown in, and the models chosen per task by the person and for the brand. Read
// leniently from the service's answer and written to the page in the declaration's key order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/record_rules.hpp"

namespace pelmora {

// The tasks of the catalogue's preferences, in their fixed order.
inline constexpr std::string_view kCatalogTasks[] = {"text", "assistant", "vision", "image", "research"};

// One model offered to the brand; refused without a valid id of at most 80 characters. Prices are
// absent when the service gives none; per_image is the largest of the per-image prices.
struct CatalogModelRow {
  std::string id;
  std::string title;
  std::string title_fa;
  std::string maker;
  std::string kind;
  std::vector<std::string> abilities;
  std::vector<std::string> roles;
  std::string note_fa;
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cached_input;
  std::optional<double> per_image;
  friend bool operator==(const CatalogModelRow&, const CatalogModelRow&) = default;
};

// (task, model id) pairs in task order: the person's own choices and the brand's.
struct ModelChoicesRow {
  std::vector<std::pair<std::string, std::string>> mine;
  std::vector<std::pair<std::string, std::string>> brand;
  friend bool operator==(const ModelChoicesRow&, const ModelChoicesRow&) = default;
};

struct AiCatalogView {
  std::vector<CatalogModelRow> models;
  std::string currency;
  std::int64_t decimals = 2;
  std::optional<std::int64_t> rate_u;
  std::optional<double> rate_at;
  bool rate_stale = false;
  ModelChoicesRow choices;
  friend bool operator==(const AiCatalogView&, const AiCatalogView&) = default;
};

// Kind 10 only when the answer is not an object; a bad model entry is dropped.
ClientResult<AiCatalogView> read_ai_catalog(const nlohmann::json& answer);
std::optional<CatalogModelRow> read_catalog_model(const nlohmann::json& entry);

// A price: a JSON number, or a string that, trimmed of white space, is a decimal number (an
// exponent allowed); present when it is 0 or a finite number above 0.
std::optional<double> read_price(const nlohmann::json* value);
// (task, model) when the preferences hold a string member named after the task whose cleaned line
// of at most 80 characters is not empty.
std::optional<std::pair<std::string, std::string>> read_task_preference(std::string_view task,
                                                                        const nlohmann::json& preferences);
// The pairs of the five tasks, in task order; an object that is none gives none.
std::vector<std::pair<std::string, std::string>> read_role_preferences(const nlohmann::json& preferences);

// The model kind of a task: "chat" for text, assistant, vision and research, "image" for image.
std::optional<std::string_view> model_kind_of_task(std::string_view task) noexcept;
// The catalogue's models of exactly that kind, in catalogue order.
std::vector<CatalogModelRow> models_of_kind(std::span<const CatalogModelRow> models, std::string_view kind);

// The model for a task: the person's choice (source 0), else the brand's (1), else the first model
// of the task's kind that names the task among its roles, else the first of its kind (2).
struct CatalogPick {
  CatalogModelRow model;
  std::uint8_t source = 2;
};
std::optional<CatalogPick> catalog_model_for_task(const AiCatalogView& catalog, std::string_view task);

// Rules of these records.
bool read_price_member(const nlohmann::json* value, std::optional<double>& out);
bool read_largest_price(const nlohmann::json* value, std::optional<double>& out);
bool read_preference_pairs(const nlohmann::json* value, std::vector<std::pair<std::string, std::string>>& out);

namespace rules {
inline constexpr AnswerRule price = pjson::custom_rule<&read_price_member>;
inline constexpr AnswerRule largest_price = pjson::custom_rule<&read_largest_price>;
inline constexpr AnswerRule preference_pairs = pjson::custom_rule<&read_preference_pairs>;
inline constexpr AnswerRule catalog_models = entry_head<200, 0>;
inline constexpr AnswerRule currency_decimals{.shape = AnswerShape::Integer, .lo = 0, .hi = 6, .clamp_lo = true, .clamp_hi = true};
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::CatalogModelRow> {
  using T = pelmora::CatalogModelRow;
  static constexpr auto desc = pjson::record<T>(
      "CatalogModelRow", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_n<80>), pjson::must),
      PELMORA_F(T, title, pjson::answer(pcr::text<100>)), PELMORA_F(T, title_fa, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, maker, pjson::answer(pcr::text<60>)), PELMORA_F(T, kind, pjson::answer(pcr::text<20>)),
      PELMORA_F(T, abilities, pjson::answer(pcr::clean_text_head<10, 30>)),
      PELMORA_F(T, roles, pjson::answer(pcr::clean_text_head<10, 20>)), PELMORA_F(T, note_fa, pjson::answer(pcr::text<300>)),
      PELMORA_F(T, input, pjson::answer(pcr::price), pjson::at<"prices", "input">),
      PELMORA_F(T, output, pjson::answer(pcr::price), pjson::at<"prices", "output">),
      PELMORA_F(T, cached_input, pjson::answer(pcr::price), pjson::at<"prices", "cached_input">),
      PELMORA_F(T, per_image, pjson::answer(pcr::largest_price), pjson::at<"prices", "per_image">));
};

template <>
struct pjson::Describe<pelmora::ModelChoicesRow> {
  using T = pelmora::ModelChoicesRow;
  static constexpr auto desc =
      pjson::record<T>("ModelChoicesRow", pjson::Unknown::Skip, PELMORA_F(T, mine, pjson::answer(pcr::preference_pairs)),
                       PELMORA_F(T, brand, pjson::answer(pcr::preference_pairs)));
};

template <>
struct pjson::Describe<pelmora::AiCatalogView> {
  using T = pelmora::AiCatalogView;
  static constexpr auto desc = pjson::record<T>(
      "AiCatalogView", pjson::Unknown::Skip,
      PELMORA_F(T, models, pjson::answer(pcr::catalog_models), pjson::at<"items">),
      PELMORA_F(T, currency, pjson::answer(pcr::text<8>), pjson::at<"currency", "code">),
      PELMORA_F(T, decimals, pjson::answer(pcr::currency_decimals), pjson::at<"currency", "decimals">),
      PELMORA_F(T, rate_u, pjson::answer(pcr::signed_int), pjson::at<"rate", "rate_u">),
      PELMORA_F(T, rate_at, pjson::answer(pcr::time), pjson::at<"rate", "at">),
      PELMORA_F(T, rate_stale, pjson::answer(pcr::flag), pjson::at<"rate", "stale">),
      PELMORA_F(T, choices, pjson::at<"preferences">));
};

