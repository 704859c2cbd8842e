/*
 * Fetches account statistics and posts new evidence and competitors to the workspace's research
 * API. Both posts trim and check their input first and answer InvalidOrigin before anything is
 * sent; a failed request then passes its own error on, and `new_id` takes the record's id from the
 * answer. `finding_subject` builds the subject that `post_research_evidence` turns into body
 * fields. The caller supplies the operation id, which travels in the body.
 */
#include "pelmora/research_calls.hpp"

#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

// These four limits are compared with scalar counts, not byte lengths.
constexpr std::size_t kMaxSummary = 2000;
constexpr std::size_t kMaxAbout = 200;
constexpr std::size_t kMaxName = 120;
constexpr std::size_t kMaxNotes = 500;

std::string trimmed(std::string_view s) { return std::string(core::trim_white_space(s)); }

// At least 8 bytes; the upper limit of 100 comes from the cloud id check.
bool valid_operation_id(std::string_view id) { return id.size() >= 8 && is_valid_cloud_id(id); }

// The id of the record under `name` in a write's answer: a valid research id, else kind 10.
template <class T>
ClientResult<std::string> new_id(const nlohmann::json& answer, std::string_view name) {
  const nlohmann::json* record = member(answer, name);
  if (record == nullptr) return unexpected(K::InvalidResponse);
  auto read = pjson::from_answer<T>(*record);
  if (!read) return unexpected(K::InvalidResponse);
  return std::move(read->id);
}

}  // namespace

// A competitor id wins over `about` when both are filled, and fields holding only white space
// count as empty. With neither, the finding is about the brand.
FindingSubject finding_subject(const FindingInput& input) {
  if (std::string id = trimmed(input.competitor_id); !id.empty()) return {FindingSubject::Competitor{std::move(id)}};
  if (std::string about = trimmed(input.about); !about.empty()) return {FindingSubject::Text{std::move(about)}};
  return {FindingSubject::Brand{}};
}

// `out` is written only on success, so a refused value leaves it as it was.
bool read_optional_time_number(const nlohmann::json* value, std::optional<std::int64_t>& out) {
  std::int64_t n = 0;
  if (!read_time_number(value, n)) return false;
  out = n;
  return true;
}

std::optional<AccountStatsItem> read_account_stats(const nlohmann::json& entry) {
  return pjson::from_answer<AccountStatsItem>(entry);
}

// A missing or oversized list fails the call, but an entry that can't be read is skipped, so the
// result may be shorter than the list, or empty.
ClientResult<std::vector<AccountStatsItem>> fetch_account_stats(const CloudClient& c) {
  auto answer = send_and_read_json(c, calls::get(workspace_api_url(c, "account-stats")));
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* items = member(*answer, "items");
  if (items == nullptr || !items->is_array() || items->size() > 60) return unexpected(K::InvalidResponse);
  std::vector<AccountStatsItem> out;
  for (const nlohmann::json& entry : *items)
    if (auto one = read_account_stats(entry)) out.push_back(std::move(*one));
  return out;
}

ClientResult<std::string> post_research_evidence(const CloudClient& c, std::string_view operation_id,
                                                 const FindingSubject& subject, std::string_view summary,
                                                 std::string_view source_url, bool assumption) {
  EvidenceBody body;
  body.summary = trimmed(summary);
  if (body.summary.empty() || core::scalar_count(body.summary) > kMaxSummary) return unexpected(K::InvalidOrigin);
  body.source_url = trimmed(source_url);
  // A source may be left out only for an assumption; an assumption that does give one still has it
  // checked below.
  if (body.source_url.empty() && !assumption) return unexpected(K::InvalidOrigin);
  // The parse serves as a check only: the body keeps the trimmed text, not the rewritten URL.
  if (!body.source_url.empty() && parse_https_url(body.source_url).empty()) return unexpected(K::InvalidOrigin);
  if (!valid_operation_id(operation_id)) return unexpected(K::InvalidOrigin);
  // Each kind of subject fills its own fields: a competitor the id, a text the words, the brand
  // neither.
  if (const auto* competitor = std::get_if<FindingSubject::Competitor>(&subject.of)) {
    if (!is_valid_cloud_id(competitor->id)) return unexpected(K::InvalidOrigin);
    body.subject_type = "competitor";
    body.subject_id = competitor->id;
  } else if (const auto* text = std::get_if<FindingSubject::Text>(&subject.of)) {
    if (text->text.empty() || core::scalar_count(text->text) > kMaxAbout) return unexpected(K::InvalidOrigin);
    body.subject_type = "text";
    body.subject_text = text->text;
  } else {
    body.subject_type = "brand";
  }
  body.assumption = assumption;
  body.operation_id = std::string(operation_id);
  auto answer = send_and_read_json(c, calls::json_request("POST", workspace_api_url(c, "research/evidence"), body));
  if (!answer) return unexpected(answer.error());
  return new_id<NewResearchId>(*answer, "evidence");
}

ClientResult<std::string> post_research_competitor(const CloudClient& c, std::string_view operation_id,
                                                   const CompetitorInput& competitor) {
  CompetitorBody body;
  body.name = trimmed(competitor.name);
  if (body.name.empty() || core::scalar_count(body.name) > kMaxName) return unexpected(K::InvalidOrigin);
  // Notes are measured before trimming, unlike the name, so surrounding blanks count: 499 letters
  // and two blanks are refused.
  if (core::scalar_count(competitor.notes) > kMaxNotes) return unexpected(K::InvalidOrigin);
  body.notes = trimmed(competitor.notes);
  body.website = trimmed(competitor.website);
  if (!body.website.empty() && parse_https_url(body.website).empty()) return unexpected(K::InvalidOrigin);
  if (!valid_operation_id(operation_id)) return unexpected(K::InvalidOrigin);
  body.operation_id = std::string(operation_id);
  auto answer = send_and_read_json(c, calls::json_request("POST", workspace_api_url(c, "research/competitors"), body));
  if (!answer) return unexpected(answer.error());
  // The answer's record is read as a whole competitor, so one that breaks that type's rules gives
  // InvalidResponse even if it has an id.
  return new_id<ResearchCompetitor>(*answer, "competitor");
}

}  // namespace pelmora
