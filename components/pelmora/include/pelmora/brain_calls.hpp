#pragma once
// The brand brain's reads (status, contact policy, notes, approvals, decisions, actions,
// playbooks), the knowledge base and the brand's research, each a GET read with its record's
// reader. Limits go out as 1 to 50; a state outside its list, or a knowledge query of more than
// 300 characters once cleaned, is refused with kind 7 before anything is sent.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/brain_records.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/knowledge_records.hpp"

namespace pelmora {

// A competitor of the brand; texts cleaned (line feeds kept) and trimmed.
struct ResearchCompetitor {
  std::string id;       // at most 80 characters; a valid cloud id, else the entry is skipped
  std::string name;     // 120
  std::string website;  // 300, kept only as a normalised https address
  std::string notes;    // 500
  std::string origin;   // 20
  std::int64_t revision = 1;
  friend bool operator==(const ResearchCompetitor&, const ResearchCompetitor&) = default;
};

// One evidence item (a finding) of the brand's research.
struct ResearchFinding {
  std::string id;  // as for competitors
  std::string summary;     // 2000
  std::string source_url;  // 300, kept only as a normalised https address
  bool assumption = false;
  std::string subject_type;  // "subject"."type", 20
  std::string subject;       // "subject"."text", 200
  std::int64_t observed_at = 0;  // any number, the fraction dropped, held at the range's ends
  std::string collected_by;      // 20
  friend bool operator==(const ResearchFinding&, const ResearchFinding&) = default;
};

// The brand's research as the page shows it: the evidence goes out as "findings".
struct ResearchOverview {
  std::vector<ResearchCompetitor> competitors;
  std::vector<ResearchFinding> evidence;
  friend bool operator==(const ResearchOverview&, const ResearchOverview&) = default;
};
using ResearchView = ResearchOverview;

// None for an entry to be skipped.
std::optional<ResearchCompetitor> read_research_competitor(const nlohmann::json& entry);
std::optional<ResearchFinding> read_research_evidence(const nlohmann::json& entry);

// 0 goes out as 1, anything above 50 as 50.
std::uint32_t brain_limit(std::uint32_t limit) noexcept;

ClientResult<BrainStatus> fetch_brain_status(const CloudClient& c);
ClientResult<ContactPolicy> fetch_contact_policy(const CloudClient& c);
ClientResult<BrainNotes> fetch_brain_notes(const CloudClient& c, std::uint32_t limit, bool all);
ClientResult<BrainApprovals> fetch_brain_approvals(const CloudClient& c, std::uint32_t limit, bool all);
ClientResult<BrainDecisions> fetch_brain_decisions(const CloudClient& c, std::uint32_t limit, bool actions);
// `state`: "all", "done", "intent", "failed", "unknown", "cancelled" or "dispatching".
ClientResult<BrainActions> fetch_brain_actions(const CloudClient& c, std::string_view state, std::uint32_t limit);
ClientResult<BrainPlaybooks> fetch_brain_playbooks(const CloudClient& c);
// "competitors": at most 45, "evidence": at most 500 of which the first 400 readable are kept.
ClientResult<ResearchOverview> fetch_research(const CloudClient& c);
// The summary, its items and, for a query that is not empty once cleaned, a search: three GETs, the
// first failure ending the call. `state`: "all", "stale", "retired", "approved", "candidate",
// "suspended" or "needs_scope".
ClientResult<KnowledgeView> fetch_knowledge(const CloudClient& c, std::string_view state, std::string_view query,
                                            std::uint32_t limit);

bool read_time_number(const nlohmann::json* value, std::int64_t& out);
void keep_https_address(std::string& text);

namespace rules {
template <std::uint32_t N>
inline constexpr AnswerRule research_text{.clean = Clean::Text, .trim = true, .max = N};
template <std::uint32_t N>
inline constexpr AnswerRule research_address{.clean = Clean::Text, .trim = true, .max = N, .filter = &keep_https_address};
inline constexpr AnswerRule research_id{
    .clean = Clean::Text, .trim = true, .empty_fails = true, .max = 80, .check = &is_valid_cloud_id};
inline constexpr AnswerRule time_number = pjson::custom_rule<&read_time_number>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::ResearchCompetitor> {
  using T = pelmora::ResearchCompetitor;
  static constexpr auto desc = pjson::record<T>(
      "ResearchCompetitor", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::research_id), pjson::must),
      PELMORA_F(T, name, pjson::answer(pcr::research_text<120>)),
      PELMORA_F(T, website, pjson::answer(pcr::research_address<300>)),
      PELMORA_F(T, notes, pjson::answer(pcr::research_text<500>)),
      PELMORA_F(T, origin, pjson::answer(pcr::research_text<20>)), PELMORA_F(T, revision, pjson::answer(pcr::signed_int)));
};

template <>
struct pjson::Describe<pelmora::ResearchFinding> {
  using T = pelmora::ResearchFinding;
  static constexpr auto desc = pjson::record<T>(
      "ResearchFinding", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::research_id), pjson::must),
      PELMORA_F(T, summary, pjson::answer(pcr::research_text<2000>)),
      PELMORA_F(T, source_url, pjson::answer(pcr::research_address<300>)),
      PELMORA_F(T, assumption, pjson::answer(pcr::boolean)),
      PELMORA_F(T, subject_type, pjson::answer(pcr::research_text<20>), pjson::at<"subject", "type">),
      PELMORA_F(T, subject, pjson::answer(pcr::research_text<200>), pjson::at<"subject", "text">),
      PELMORA_F(T, observed_at, pjson::answer(pcr::time_number)),
      PELMORA_F(T, collected_by, pjson::answer(pcr::research_text<20>)));
};

template <>
struct pjson::Describe<pelmora::ResearchOverview> {
  using T = pelmora::ResearchOverview;
  static constexpr auto desc = pjson::record<T>("ResearchOverview", pjson::Unknown::Skip, PELMORA_F(T, competitors),
                                                pjson::fld<&T::evidence>("findings"));
};
