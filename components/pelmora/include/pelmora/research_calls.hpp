#pragma once
// The brand's research area beyond the overview read (brain_calls.hpp): the statistics of the
// brand's own social accounts, and the two writes that keep a finding or a competitor. Every input
// check fails with kind 0 before anything is sent; an answer of the wrong shape is kind 10.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/brain_calls.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

// A finding as the person or the assistant gives it.
struct FindingInput {
  std::string summary;
  std::string source_url;
  bool assumption = false;
  std::string competitor_id;
  std::string about;
  friend bool operator==(const FindingInput&, const FindingInput&) = default;
};

// A competitor as the person gives it.
struct CompetitorInput {
  std::string name;
  std::string website;
  std::string notes;
  friend bool operator==(const CompetitorInput&, const CompetitorInput&) = default;
};

// What a finding is about: a recorded competitor (its id), a few words, or the brand itself.
struct FindingSubject {
  struct Brand {};
  struct Competitor {
    std::string id;
  };
  struct Text {
    std::string text;
  };
  std::variant<Brand, Competitor, Text> of;
};

// The competitor when its trimmed id is not empty, else the trimmed "about" when that is not
// empty, else the brand.
FindingSubject finding_subject(const FindingInput& input);

// One connected account of the brand with the service's latest figures; a figure the service does
// not give as a 64-bit integer is none.
struct AccountStatsItem {
  std::string id;  // a valid cloud id, else the entry is skipped
  std::string platform;
  std::string label;
  std::optional<std::int64_t> observed;
  std::optional<std::int64_t> followers;
  std::optional<std::int64_t> posts;
  std::optional<std::int64_t> views;
  std::optional<std::int64_t> followers_change;
  friend bool operator==(const AccountStatsItem&, const AccountStatsItem&) = default;
};

// The single-member {"id"} reply of the two writes; read from the service as a research id.
struct NewResearchId {
  std::string id;
};

// The bodies as sent: members in ascending key order.
struct EvidenceBody {
  bool assumption = false;
  std::string operation_id;
  std::string source_url;
  std::optional<std::string> subject_id;
  std::string subject_text;
  std::string subject_type;
  std::string summary;
};

struct CompetitorBody {
  nlohmann::json accounts = nlohmann::json::object();
  std::string name;
  std::string notes;
  std::string operation_id;
  std::string origin = "customer";
  std::string website;
};

std::optional<AccountStatsItem> read_account_stats(const nlohmann::json& entry);

// GET "account-stats": "items", at most 60, entries without a valid id skipped.
ClientResult<std::vector<AccountStatsItem>> fetch_account_stats(const CloudClient& c);
// POST "research/evidence"; the new finding's id.
ClientResult<std::string> post_research_evidence(const CloudClient& c, std::string_view operation_id,
                                                 const FindingSubject& subject, std::string_view summary,
                                                 std::string_view source_url, bool assumption);
// POST "research/competitors"; the competitor's id.
ClientResult<std::string> post_research_competitor(const CloudClient& c, std::string_view operation_id,
                                                   const CompetitorInput& competitor);

bool read_optional_time_number(const nlohmann::json* value, std::optional<std::int64_t>& out);

namespace rules {
inline constexpr AnswerRule optional_time_number = pjson::custom_rule<&read_optional_time_number>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::FindingInput> {
  using T = pelmora::FindingInput;
  static constexpr auto desc = pjson::record<T>(
      "Finding", pjson::Unknown::Skip, PELMORA_F(T, summary), PELMORA_F(T, source_url, pjson::defaulted),
      PELMORA_F(T, assumption, pjson::defaulted), PELMORA_F(T, competitor_id, pjson::defaulted),
      PELMORA_F(T, about, pjson::defaulted));
};

template <>
struct pjson::Describe<pelmora::CompetitorInput> {
  using T = pelmora::CompetitorInput;
  static constexpr auto desc =
      pjson::record<T>("Competitor", pjson::Unknown::Skip, PELMORA_F(T, name), PELMORA_F(T, website, pjson::defaulted),
                       PELMORA_F(T, notes, pjson::defaulted));
};

template <>
struct pjson::Describe<pelmora::AccountStatsItem> {
  using T = pelmora::AccountStatsItem;
  static constexpr auto desc = pjson::record<T>(
      "AccountStatsItem", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::research_id), pjson::must),
      PELMORA_F(T, platform, pjson::answer(pcr::research_text<30>)),
      PELMORA_F(T, label, pjson::answer(pcr::research_text<120>)),
      PELMORA_F(T, observed, pjson::answer(pcr::optional_time_number)),
      PELMORA_F(T, followers, pjson::answer(pcr::signed_int), pjson::at<"stats", "followers">),
      PELMORA_F(T, posts, pjson::answer(pcr::signed_int), pjson::at<"stats", "posts">),
      PELMORA_F(T, views, pjson::answer(pcr::signed_int), pjson::at<"stats", "views">),
      PELMORA_F(T, followers_change, pjson::answer(pcr::signed_int), pjson::at<"change", "followers">));
};

template <>
struct pjson::Describe<pelmora::NewResearchId> {
  using T = pelmora::NewResearchId;
  static constexpr auto desc = pjson::record<T>("NewResearchId", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::research_id), pjson::must));
};

template <>
struct pjson::Describe<pelmora::EvidenceBody> {
  using T = pelmora::EvidenceBody;
  static constexpr auto desc = pjson::record<T>(
      "EvidenceBody", pjson::Unknown::Skip, PELMORA_F(T, assumption), PELMORA_F(T, operation_id),
      PELMORA_F(T, source_url), PELMORA_F(T, subject_id), PELMORA_F(T, subject_text), PELMORA_F(T, subject_type),
      PELMORA_F(T, summary));
};

template <>
struct pjson::Describe<pelmora::CompetitorBody> {
  using T = pelmora::CompetitorBody;
  static constexpr auto desc =
      pjson::record<T>("CompetitorBody", pjson::Unknown::Skip, PELMORA_F(T, accounts), PELMORA_F(T, name),
                       PELMORA_F(T, notes), PELMORA_F(T, operation_id), PELMORA_F(T, origin), PELMORA_F(T, website));
};
