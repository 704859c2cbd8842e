#pragma once
// The ad-scenarios manifest ("pelmora.ad-scenarios/1", compiled in and read once), the resolution of
// a scenario's needs into questions, the validation of the person's answers, the number checks of a
// written text, and the filling of a scenario's brief.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brand/book.hpp"
#include "core/result.hpp"
#include "json/engine.hpp"
#include "production/calendar.hpp"

namespace production {

enum class NeedSource : std::uint8_t { Catalog, User, Book };
enum class ScenarioPer : std::uint8_t { Product, Set, Campaign };

struct Need {
  std::string key;
  NeedSource source = NeedSource::User;
  bool optional = false;
  std::string ask_fa;
  friend bool operator==(const Need&, const Need&) = default;
};

struct TemplateQuery {
  std::vector<std::string> roles_required;
  bool promotion = false;
  std::optional<std::string> occasion;
  friend bool operator==(const TemplateQuery&, const TemplateQuery&) = default;
};

struct Step {
  std::string step;
  std::string format;
  std::uint16_t offset_days = 0;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Scenario {
  std::string id;
  std::string title_fa;
  std::string family;
  ScenarioPer per = ScenarioPer::Product;
  std::vector<std::string> formats;
  std::vector<Need> needs;
  std::vector<std::string> blocks;
  TemplateQuery template_query;
  std::string brief_fa;
  std::vector<std::string> checks;
  std::vector<Step> series;
  friend bool operator==(const Scenario&, const Scenario&) = default;
};

struct Library {
  std::string schema;
  std::uint32_t version = 0;
  std::vector<Scenario> scenarios;
};

core::Result<Library, pjson::JsonError> read_ad_scenarios(std::string_view text);

// The compiled-in library, read on first use (a document that does not read stops the program).
const Library& ad_scenario_library();
// The first scenario whose id has exactly these bytes.
const Scenario* find_ad_scenario(std::string_view id);

// The names between "{" and the next "}", in order, repeats kept; an unclosed "{" gives nothing.
std::vector<std::string> brief_placeholders(std::string_view brief);
bool brief_mentions_price(std::string_view brief);

// ---- resolution ----

// A catalogue product as scenario code reads it.
struct ScenarioProduct {
  std::string id;
  std::string name;
  std::string category;
  std::optional<std::string> price;
  std::optional<std::string> old_price;
  std::optional<bool> in_stock;
};

using Answers = std::map<std::string, std::string>;

struct ScenarioQuestion {
  std::string key;
  std::string ask_fa;
  std::string kind;  // "answer" or "table"
  std::vector<std::string> products;
  friend bool operator==(const ScenarioQuestion&, const ScenarioQuestion&) = default;
};

struct ScenarioWarning {
  std::string code;
  std::string text_fa;
  friend bool operator==(const ScenarioWarning&, const ScenarioWarning&) = default;
};

struct ScenarioResolution {
  bool ready = false;
  std::vector<ScenarioQuestion> questions;  // at most three
  std::vector<ScenarioWarning> warnings;
};

ScenarioResolution resolve_ad_scenario(const Scenario& scenario, const std::vector<ScenarioProduct>& products,
                                       const brand::BrandBook& book, const Answers& answers, Date today);
// The "discount" answer, trimmed, else the offer of the campaign running today.
std::optional<std::string> scenario_discount(const brand::BrandBook& book, const Answers& answers, Date today);
std::optional<std::string> active_campaign_offer(const brand::BrandBook& book, Date today);

// ---- answer validation ----

struct AnswerProblem {
  std::string key;
  std::string message;
  friend bool operator==(const AnswerProblem&, const AnswerProblem&) = default;
};

// At most one problem per key, in the order date_range, end_time, event_date, discount, quote, price.
std::vector<AnswerProblem> validate_scenario_answers(const Answers& answers, Date today);
// "2026-05-01..2026-05-10" (blanks around either side allowed): the two days, not compared.
std::optional<std::pair<Date, Date>> parse_date_range(std::string_view text);

// ---- number checks ----

struct ScenarioFinding {
  std::string code;
  std::map<std::string, std::string> params;
  friend bool operator==(const ScenarioFinding&, const ScenarioFinding&) = default;
};

std::vector<ScenarioFinding> check_scenario_text(const Scenario& scenario, std::string_view text,
                                                 const std::vector<ScenarioProduct>& products, const Answers& answers,
                                                 const brand::BrandBook& book);

// ---- the brief ----

// Placeholder values, stored trimmed and only when not blank.
using BriefValues = std::map<std::string, std::string>;

std::string fill_scenario_brief(const Scenario& scenario, const std::vector<ScenarioProduct>& products,
                                const brand::BrandBook& book, const Answers& answers, Date today);
BriefValues scenario_brief_values(const Scenario& scenario, const std::vector<ScenarioProduct>& products,
                                  const brand::BrandBook& book, const Answers& answers, Date today);
// Fills {name} placeholders, keeps an optional "[...]" segment only when all its placeholders have
// values, then collapses white space.
std::string render_brief(std::string_view brief, const BriefValues& values);
// A price of digits and separators written in the brand's format; anything else as typed.
std::string format_price(std::string_view price, const brand::PriceFormat& format);

}  // namespace production

template <>
struct pjson::DescribeEnum<production::NeedSource> {
  static constexpr auto desc = pjson::enumeration<production::NeedSource>("NeedSource", "catalog", "user", "book");
};
template <>
struct pjson::DescribeEnum<production::ScenarioPer> {
  static constexpr auto desc = pjson::enumeration<production::ScenarioPer>("ScenarioPer", "product", "set", "campaign");
};

template <>
struct pjson::Describe<production::Need> {
  using R = production::Need;
  static constexpr auto desc =
      pjson::record<R>("Need", pjson::Unknown::Skip, pjson::fld<&R::key>("key"), pjson::fld<&R::source>("source"),
                       pjson::fld<&R::optional>("optional"), pjson::fld<&R::ask_fa>("ask_fa"));
};
template <>
struct pjson::Describe<production::TemplateQuery> {
  using R = production::TemplateQuery;
  static constexpr auto desc = pjson::record<R>(
      "TemplateQuery", pjson::Unknown::Skip, pjson::fld<&R::roles_required>("roles_required"),
      pjson::fld<&R::promotion>("promotion"), pjson::fld<&R::occasion>("occasion", pjson::optional_default));
};
template <>
struct pjson::Describe<production::Step> {
  using R = production::Step;
  static constexpr auto desc =
      pjson::record<R>("Step", pjson::Unknown::Skip, pjson::fld<&R::step>("step"), pjson::fld<&R::format>("format"),
                       pjson::fld<&R::offset_days>("offset_days"));
};
template <>
struct pjson::Describe<production::Scenario> {
  using R = production::Scenario;
  static constexpr auto desc = pjson::record<R>(
      "Scenario", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::family>("family"), pjson::fld<&R::per>("per"), pjson::fld<&R::formats>("formats"),
      pjson::fld<&R::needs>("needs"), pjson::fld<&R::blocks>("blocks"), pjson::fld<&R::template_query>("template_query"),
      pjson::fld<&R::brief_fa>("brief_fa"), pjson::fld<&R::checks>("checks"), pjson::fld<&R::series>("series"));
};
template <>
struct pjson::Describe<production::Library> {
  using R = production::Library;
  static constexpr auto desc =
      pjson::record<R>("Library", pjson::Unknown::Skip, pjson::fld<&R::schema>("schema"),
                       pjson::fld<&R::version>("version"), pjson::fld<&R::scenarios>("scenarios"));
};
template <>
struct pjson::Describe<production::ScenarioQuestion> {
  using R = production::ScenarioQuestion;
  static constexpr auto desc =
      pjson::record<R>("ScenarioQuestion", pjson::Unknown::Skip, pjson::fld<&R::key>("key"),
                       pjson::fld<&R::ask_fa>("ask_fa"), pjson::fld<&R::kind>("kind"), pjson::fld<&R::products>("products"));
};
template <>
struct pjson::Describe<production::ScenarioWarning> {
  using R = production::ScenarioWarning;
  static constexpr auto desc = pjson::record<R>("ScenarioWarning", pjson::Unknown::Skip, pjson::fld<&R::code>("code"),
                                                pjson::fld<&R::text_fa>("text_fa"));
};
template <>
struct pjson::Describe<production::ScenarioResolution> {
  using R = production::ScenarioResolution;
  static constexpr auto desc =
      pjson::record<R>("ScenarioResolution", pjson::Unknown::Skip, pjson::fld<&R::ready>("ready"),
                       pjson::fld<&R::questions>("questions"), pjson::fld<&R::warnings>("warnings"));
};
template <>
struct pjson::Describe<production::ScenarioFinding> {
  using R = production::ScenarioFinding;
  static constexpr auto desc = pjson::record<R>("ScenarioFinding", pjson::Unknown::Skip, pjson::fld<&R::code>("code"),
                                                pjson::fld<&R::params>("params"));
};
