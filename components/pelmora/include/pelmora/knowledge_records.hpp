#pragma once
// The brand's knowledge base on the cloud service: its summary (counts, labels, switches), its
// items (facts and answers) and a search over them. A shape error refuses the answer with kind 10.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/record_rules.hpp"

namespace pelmora {

// One fact or answer. For kind "answer" question and text are the question and its answer;
// otherwise question is empty and text is the fact's value.
struct KnowledgeItem {
  std::string id;
  std::string kind;
  std::string question;
  std::string text;
  std::string entity_kind;
  std::string attribute;
  std::string audience;
  std::string state;
  std::string origin;
  std::optional<double> updated;
  friend bool operator==(const KnowledgeItem&, const KnowledgeItem&) = default;
};

// A search: q is the cleaned text that was sent.
struct KnowledgeSearch {
  std::string q;
  std::string verdict;
  std::vector<KnowledgeItem> items;
  friend bool operator==(const KnowledgeSearch&, const KnowledgeSearch&) = default;
};

// The knowledge summary; items and search are filled by the knowledge call from its other answers.
struct KnowledgeView {
  std::vector<KnowledgeItem> items;
  std::optional<KnowledgeSearch> search;
  std::map<std::string, std::uint32_t> counts;
  LabelMap states;
  LabelMap kinds;
  LabelMap audiences;
  LabelMap origins;
  LabelMap verdicts;
  LabelMap entities;
  LabelMap attributes;
  std::uint32_t review_open = 0;
  bool platform_enabled = false;
  bool enabled = false;
  bool active = false;
  bool can_propose = false;
  bool can_approve = false;
  friend bool operator==(const KnowledgeView&, const KnowledgeView&) = default;
};

// Kind 10 unless "counts" and "words" are objects.
ClientResult<KnowledgeView> read_knowledge_summary(const nlohmann::json& answer);
// "items": an array of at most 100 items that must all read; else kind 10.
ClientResult<std::vector<KnowledgeItem>> read_knowledge_items(const nlohmann::json& answer);
ClientResult<KnowledgeItem> read_knowledge_item(const nlohmann::json& entry);
// Kind 10 unless "verdict" is a token and the items read.
ClientResult<KnowledgeSearch> read_knowledge_search(std::string q, const nlohmann::json& answer);

// Rules of these records.
bool read_knowledge_question(const nlohmann::json* item, std::string& out);
bool read_knowledge_text(const nlohmann::json* item, std::string& out);

namespace rules {
inline constexpr AnswerRule knowledge_question = pjson::custom_object_rule<&read_knowledge_question>;
inline constexpr AnswerRule knowledge_text = pjson::custom_object_rule<&read_knowledge_text>;
inline constexpr AnswerRule knowledge_labels = label_map<80>;
inline constexpr AnswerRule knowledge_page = all_entries<100>;
}  // namespace rules

}  // namespace pelmora

#define PELMORA_WORDS(T, m, w) pjson::fld<&T::m>(#m, pjson::answer(pcr::knowledge_labels), pjson::at<"words", w>)

template <>
struct pjson::Describe<pelmora::KnowledgeItem> {
  using T = pelmora::KnowledgeItem;
  static constexpr auto desc = pjson::record<T>(
      "KnowledgeItem", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::plain_cloud_id), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::code_token)), PELMORA_F(T, question, pjson::answer(pcr::knowledge_question)),
      PELMORA_F(T, text, pjson::answer(pcr::knowledge_text)), PELMORA_F(T, entity_kind, pjson::answer(pcr::code_token)),
      PELMORA_F(T, attribute, pjson::answer(pcr::code_token)), PELMORA_F(T, audience, pjson::answer(pcr::code_token)),
      PELMORA_F(T, state, pjson::answer(pcr::code_token)), PELMORA_F(T, origin, pjson::answer(pcr::code_token)),
      PELMORA_F(T, updated, pjson::answer(pcr::finite)));
};

template <>
struct pjson::Describe<pelmora::KnowledgeSearch> {
  using T = pelmora::KnowledgeSearch;
  static constexpr auto desc = pjson::record<T>(
      "KnowledgeSearch", pjson::Unknown::Skip, PELMORA_F(T, q, pjson::answer(pcr::by_caller<std::string>)),
      PELMORA_F(T, verdict, pjson::answer(pcr::code_token), pjson::must),
      PELMORA_F(T, items, pjson::answer(pcr::knowledge_page), pjson::must));
};

template <>
struct pjson::Describe<pelmora::KnowledgeView> {
  using T = pelmora::KnowledgeView;
  static constexpr auto desc = pjson::record<T>(
      "KnowledgeView", pjson::Unknown::Skip,
      PELMORA_F(T, items, pjson::answer(pcr::by_caller<std::vector<pelmora::KnowledgeItem>>)),
      PELMORA_F(T, search, pjson::answer(pcr::by_caller<std::optional<pelmora::KnowledgeSearch>>)),
      PELMORA_F(T, counts, pjson::answer(pcr::count_map<80>), pjson::must), PELMORA_WORDS(T, states, "states"),
      PELMORA_WORDS(T, kinds, "kinds"), PELMORA_WORDS(T, audiences, "audiences"), PELMORA_WORDS(T, origins, "origins"),
      PELMORA_WORDS(T, verdicts, "verdicts"), PELMORA_WORDS(T, entities, "entities"),
      PELMORA_WORDS(T, attributes, "attributes"), PELMORA_F(T, review_open, pjson::answer(pcr::capped<100000000>)),
      PELMORA_F(T, platform_enabled, pjson::answer(pcr::flag)), PELMORA_F(T, enabled, pjson::answer(pcr::flag)),
      PELMORA_F(T, active, pjson::answer(pcr::flag)), PELMORA_F(T, can_propose, pjson::answer(pcr::flag)),
      PELMORA_F(T, can_approve, pjson::answer(pcr::flag)));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_words_object);
};

#undef PELMORA_WORDS
