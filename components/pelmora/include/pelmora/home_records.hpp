#pragma once
// The home screen's records from the cloud service: the scene of the day with its greeting, the
// person's choice of how much of it to see, the desk companion, and the secretary's summary of the
// day. Read leniently from the service's answers and written to the page in the declarations' key
// order; the entries of their lists are those of pelmora/scene_records.hpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/record_rules.hpp"
#include "pelmora/scene_records.hpp"

namespace pelmora {

// How much of the day's scene the person wants to see.
inline constexpr std::string_view kSceneValues[] = {"daily", "important", "never"};
inline constexpr std::string_view kGreetingParts[] = {"morning", "noon", "evening", "night"};
inline constexpr std::string_view kPetLooks[] = {"fox"};
inline constexpr std::string_view kPetCorners[] = {"bottom-start", "bottom-end", "top-start", "top-end"};

// part is one of kGreetingParts, else "day"; gone_days is absent when the last visit is unknown.
struct Greeting {
  std::string part = "day";
  bool first = false;
  std::optional<std::int64_t> gone_days;
  friend bool operator==(const Greeting&, const Greeting&) = default;
};

struct TodayScene {
  Greeting greeting;
  std::string scene = "daily";
  std::vector<SceneMoment> moments;
  std::int64_t unread = 0;
  std::vector<SceneNotice> notices;
  std::int64_t waiting_customer = 0;  // from the answer's tickets
  std::vector<SceneBrand> brands;
  friend bool operator==(const TodayScene&, const TodayScene&) = default;
};

struct SceneChoice {
  std::string scene = "daily";
  std::vector<std::string> choices;
  friend bool operator==(const SceneChoice&, const SceneChoice&) = default;
};

// The desk companion.
struct PetSettings {
  bool on = true;
  std::string look = "fox";
  std::string name;  // cleaned as a display name, at most 24 characters
  std::string corner = "bottom-start";
  bool collapsed = false;
  std::vector<std::string> looks;
  std::vector<std::string> corners;
  friend bool operator==(const PetSettings&, const PetSettings&) = default;
};

// The short forms of the secretary's summary: no moment texts, links or amounts.
struct SecretaryMoment {
  std::string kind;
  std::string level;
  std::string priority;
  std::string state;
  std::string title;
  friend bool operator==(const SecretaryMoment&, const SecretaryMoment&) = default;
};
using SummaryMomentRow = SecretaryMoment;
using MomentBrief = SecretaryMoment;

struct SecretaryNotice {
  std::string title;
  std::string severity;
  std::string category;
  friend bool operator==(const SecretaryNotice&, const SecretaryNotice&) = default;
};
using SummaryNoticeRow = SecretaryNotice;
using NoticeBrief = SecretaryNotice;
using BrandBrief = SummaryBrand;

struct SecretarySummary {
  std::int64_t unread = 0;
  std::int64_t waiting_customer = 0;
  std::vector<SecretaryMoment> moments;
  std::vector<SecretaryNotice> notices;
  std::vector<SummaryBrand> brands;
  friend bool operator==(const SecretarySummary&, const SecretarySummary&) = default;
};
using DaySummary = SecretarySummary;

// The readers: kind 10 only when the answer is not an object.
ClientResult<TodayScene> read_today_scene(const nlohmann::json& answer);
ClientResult<SceneChoice> read_scene_choice(const nlohmann::json& answer);
ClientResult<PetSettings> read_pet_settings(const nlohmann::json& answer);
ClientResult<SecretarySummary> read_secretary_summary(const nlohmann::json& answer);

// The value's cleaned line of at most 16 characters when it is a scene value; else "daily".
std::string scene_value(const nlohmann::json* value);
// The value's cleaned line of at most 24 characters when it is one of `allowed`; else the fallback.
std::string json_choice_or(const nlohmann::json* value, std::span<const std::string_view> allowed, std::string_view fallback);
// White space turned into spaces; control characters and the direction marks (U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) dropped.
std::string normalise_display_chars(std::string_view text);
// normalise_display_chars, then runs of spaces made one and the ends trimmed.
std::string clean_display_name(std::string_view text);

// Rules of these records.
void clean_pet_name(std::string& name);

namespace rules {
inline constexpr AnswerRule scene_value = text_one_of<16, kSceneValues, 3>;
inline constexpr AnswerRule greeting_part = text_one_of<16, kGreetingParts, 4>;
inline constexpr AnswerRule pet_look = text_one_of<24, kPetLooks, 1>;
inline constexpr AnswerRule pet_corner = text_one_of<24, kPetCorners, 4>;
inline constexpr AnswerRule pet_name{.clean = Clean::Line, .max = 200, .filter = &clean_pet_name};
inline constexpr AnswerRule scene_choices = exact_list<kSceneValues, 3>;
inline constexpr AnswerRule pet_looks = exact_list<kPetLooks, 1>;
inline constexpr AnswerRule pet_corners = exact_list<kPetCorners, 4>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::Greeting> {
  using T = pelmora::Greeting;
  static constexpr auto desc = pjson::record<T>(
      "Greeting", pjson::Unknown::Skip, PELMORA_F(T, part, pjson::answer(pcr::greeting_part)),
      PELMORA_F(T, first, pjson::answer(pcr::boolean)), PELMORA_F(T, gone_days, pjson::answer(pcr::non_negative)));
};

template <>
struct pjson::Describe<pelmora::TodayScene> {
  using T = pelmora::TodayScene;
  static constexpr auto desc = pjson::record<T>(
      "TodayScene", pjson::Unknown::Skip, PELMORA_F(T, greeting), PELMORA_F(T, scene, pjson::answer(pcr::scene_value)),
      PELMORA_F(T, moments, pjson::answer(pcr::moments)), PELMORA_F(T, unread, pjson::answer(pcr::count)),
      PELMORA_F(T, notices, pjson::answer(pcr::notices)),
      PELMORA_F(T, waiting_customer, pjson::answer(pcr::count), pjson::at<"tickets", "waiting_customer">),
      PELMORA_F(T, brands, pjson::answer(pcr::brand_cards)));
};

template <>
struct pjson::Describe<pelmora::SceneChoice> {
  using T = pelmora::SceneChoice;
  static constexpr auto desc =
      pjson::record<T>("SceneChoice", pjson::Unknown::Skip, PELMORA_F(T, scene, pjson::answer(pcr::scene_value)),
                       PELMORA_F(T, choices, pjson::answer(pcr::scene_choices)));
};

template <>
struct pjson::Describe<pelmora::PetSettings> {
  using T = pelmora::PetSettings;
  static constexpr auto desc = pjson::record<T>(
      "PetSettings", pjson::Unknown::Skip, PELMORA_F(T, on, pjson::answer(pcr::boolean)),
      PELMORA_F(T, look, pjson::answer(pcr::pet_look)), PELMORA_F(T, name, pjson::answer(pcr::pet_name)),
      PELMORA_F(T, corner, pjson::answer(pcr::pet_corner)), PELMORA_F(T, collapsed, pjson::answer(pcr::boolean)),
      PELMORA_F(T, looks, pjson::answer(pcr::pet_looks)), PELMORA_F(T, corners, pjson::answer(pcr::pet_corners)));
};

template <>
struct pjson::Describe<pelmora::SecretaryMoment> {
  using T = pelmora::SecretaryMoment;
  static constexpr auto desc = pjson::record<T>(
      "SecretaryMoment", pjson::Unknown::Skip, PELMORA_F(T, kind, pjson::answer(pcr::identifier<32>)),
      PELMORA_F(T, level, pjson::answer(pcr::identifier<12>)), PELMORA_F(T, priority, pjson::answer(pcr::identifier<12>)),
      PELMORA_F(T, state, pjson::answer(pcr::identifier<12>)), PELMORA_F(T, title, pjson::answer(pcr::text<120>)));
};

template <>
struct pjson::Describe<pelmora::SecretaryNotice> {
  using T = pelmora::SecretaryNotice;
  static constexpr auto desc = pjson::record<T>(
      "SecretaryNotice", pjson::Unknown::Skip, PELMORA_F(T, title, pjson::answer(pcr::text<120>)),
      PELMORA_F(T, severity, pjson::answer(pcr::identifier<12>)), PELMORA_F(T, category, pjson::answer(pcr::identifier<24>)));
};

template <>
struct pjson::Describe<pelmora::SecretarySummary> {
  using T = pelmora::SecretarySummary;
  static constexpr auto desc = pjson::record<T>(
      "SecretarySummary", pjson::Unknown::Skip, PELMORA_F(T, unread, pjson::answer(pcr::count)),
      PELMORA_F(T, waiting_customer, pjson::answer(pcr::count)), PELMORA_F(T, moments, pjson::answer(pcr::moments)),
      PELMORA_F(T, notices, pjson::answer(pcr::notices)), PELMORA_F(T, brands, pjson::answer(pcr::brand_cards)));
};

