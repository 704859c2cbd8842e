/*
 * Plain structs hold one entry each, and the Describe specialization of each struct further down
 * ties its fields to JSON keys and to the rule that reads each value. Reading and writing share
 * that one description, so a field added to a struct also needs an entry there to take part. The
 * rules for the brands' figures are declared between the two because the descriptions name them.
 * Notices also have a sort order, built from a severity rank and the creation time.
 */
#pragma once
// The entries of the day scene and of the secretary summary: brands, moments and notices, each
// refused without a valid id and written to the page in its declaration's key order. The notice
// ordering of the notices banner.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

struct SceneBrand {
  std::string id;
  std::string name;
  std::string plan;
  std::string status;
  // None stays distinct from 0, which is itself a valid number of days.
  std::optional<std::int64_t> days_left;
  std::optional<std::int64_t> used_pct;
  std::int64_t posts_next_7_days = 0;
  std::int64_t accounts = 0;
  friend bool operator==(const SceneBrand&, const SceneBrand&) = default;
};
using BrandCardRow = SceneBrand;

// The same members as SceneBrand without the used percentage and the account count.
struct SummaryBrand {
  std::string id;
  std::string name;
  std::string plan;
  std::string status;
  std::optional<std::int64_t> days_left;
  std::int64_t posts_next_7_days = 0;
  friend bool operator==(const SummaryBrand&, const SummaryBrand&) = default;
};
using SummaryBrandRow = SummaryBrand;

struct SceneMoment {
  std::string id;
  std::string kind;
  std::string level;
  std::string business_id;
  std::string title;
  std::string body;
  std::string route;
  std::string priority;
  std::string state;
  double created = 0;
  friend bool operator==(const SceneMoment&, const SceneMoment&) = default;
};
using MomentRow = SceneMoment;

struct SceneNotice {
  std::string id;
  std::string title;
  std::string body;
  std::string short_text;
  // Empty text, the starting value, ranks 2 like an unlisted word, so it sorts behind "critical"
  // and "warn".
  std::string severity;
  std::string category;
  std::string link;
  // The starting 0 puts a notice behind those of its rank with a positive time.
  double created = 0;
  friend bool operator==(const SceneNotice&, const SceneNotice&) = default;
};
using NoticeRow = SceneNotice;

// The rank of a notice's severity: "critical" 0, "warn" 1, anything else 2.
int notice_rank(std::string_view severity) noexcept;
// The banner's order: lower rank first, then the newer (larger created, in the floats' total
// order); equal notices keep their order under a stable sort.
bool notice_before(std::string_view severity_a, double created_a, std::string_view severity_b, double created_b) noexcept;
// Sorts in place. For example, "warn" at 50, "critical" at 10 and "warn" at 90 become "critical"
// at 10, "warn" at 90, "warn" at 50: rank decides before time.
void order_notices(std::vector<SceneNotice>& notices);

namespace rules {
// Negative numbers are not accepted, and nothing pulls them up to 0; there is no upper bound here.
inline constexpr AnswerRule days_left{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative};
// Out-of-range integers are moved to the nearer end instead of refused: 130 reads as 100 and -5 as
// 0.
inline constexpr AnswerRule used_pct{.shape = AnswerShape::Integer, .lo = 0, .hi = 100, .clamp_lo = true, .clamp_hi = true};
// The three list rules serve records that hold lists of these entries; the descriptions below do
// not use them.
inline constexpr AnswerRule moments = object_entry_list<40, 20>;
inline constexpr AnswerRule notices = object_entry_list<10, 5>;
inline constexpr AnswerRule brand_cards = object_entry_list<40, 20>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::SceneBrand> {
  using T = pelmora::SceneBrand;
  // Only the id is a must, so a brand with an unusable name or figure still reads.
  static constexpr auto desc = pjson::record<T>(
      "SceneBrand", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, name, pjson::answer(pcr::text<100>)), PELMORA_F(T, plan, pjson::answer(pcr::text<80>)),
      PELMORA_F(T, status, pjson::answer(pcr::identifier<16>)), PELMORA_F(T, days_left, pjson::answer(pcr::days_left)),
      PELMORA_F(T, used_pct, pjson::answer(pcr::used_pct)), PELMORA_F(T, posts_next_7_days, pjson::answer(pcr::count)),
      PELMORA_F(T, accounts, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::SummaryBrand> {
  using T = pelmora::SummaryBrand;
  // The shared members use the same rules and lengths as in SceneBrand; change both together to
  // keep the two views of a brand alike.
  static constexpr auto desc = pjson::record<T>(
      "SummaryBrand", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, name, pjson::answer(pcr::text<100>)), PELMORA_F(T, plan, pjson::answer(pcr::text<80>)),
      PELMORA_F(T, status, pjson::answer(pcr::identifier<16>)), PELMORA_F(T, days_left, pjson::answer(pcr::days_left)),
      PELMORA_F(T, posts_next_7_days, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::SceneMoment> {
  using T = pelmora::SceneMoment;
  // business_id follows the same id rule as id but is not a must, so a moment without a brand is
  // kept.
  static constexpr auto desc = pjson::record<T>(
      "SceneMoment", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::identifier<32>)), PELMORA_F(T, level, pjson::answer(pcr::identifier<12>)),
      PELMORA_F(T, business_id, pjson::answer(pcr::cloud_id)), PELMORA_F(T, title, pjson::answer(pcr::text<120>)),
      PELMORA_F(T, body, pjson::answer(pcr::text<600>)), PELMORA_F(T, route, pjson::answer(pcr::route)),
      PELMORA_F(T, priority, pjson::answer(pcr::identifier<12>)), PELMORA_F(T, state, pjson::answer(pcr::identifier<12>)),
      PELMORA_F(T, created, pjson::answer(pcr::time)));
};

template <>
struct pjson::Describe<pelmora::SceneNotice> {
  using T = pelmora::SceneNotice;
  // "short" is a C++ keyword and cannot name a member, so this field is tied to its key by hand
  // while the others take theirs from the member name.
  static constexpr auto desc = pjson::record<T>(
      "SceneNotice", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, title, pjson::answer(pcr::text<120>)), PELMORA_F(T, body, pjson::answer(pcr::text<600>)),
      pjson::fld<&T::short_text>("short", pjson::answer(pcr::text<120>)),
      PELMORA_F(T, severity, pjson::answer(pcr::identifier<12>)), PELMORA_F(T, category, pjson::answer(pcr::identifier<24>)),
      PELMORA_F(T, link, pjson::answer(pcr::route)), PELMORA_F(T, created, pjson::answer(pcr::time)));
};

