#include "pelmora/knowledge_records.hpp"

#include "answer_result.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

struct KnowledgeItems {
  std::vector<KnowledgeItem> items;
};

bool is_answer(const nlohmann::json& item) {
  const nlohmann::json* kind = member(item, "kind");
  return kind != nullptr && kind->is_string() && kind->get_ref<const std::string&>() == "answer";
}

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::KnowledgeItems> {
  static constexpr auto desc = pjson::record<pelmora::KnowledgeItems>(
      "KnowledgeItems", pjson::Unknown::Skip,
      pjson::fld<&pelmora::KnowledgeItems::items>("items", pjson::answer(pcr::knowledge_page), pjson::must));
};

namespace pelmora {

bool read_knowledge_question(const nlohmann::json* item, std::string& out) {
  if (item == nullptr || !is_answer(*item)) return false;
  out = json_clean_line(member(*item, "question"), 600);
  return true;
}

bool read_knowledge_text(const nlohmann::json* item, std::string& out) {
  if (item == nullptr) return false;
  out = json_clean_line(member(*item, is_answer(*item) ? "answer" : "value"), 600);
  return true;
}

ClientResult<KnowledgeView> read_knowledge_summary(const nlohmann::json& answer) {
  return read_answer<KnowledgeView>(answer);
}

ClientResult<std::vector<KnowledgeItem>> read_knowledge_items(const nlohmann::json& answer) {
  auto items = pjson::from_answer<KnowledgeItems>(answer);
  if (!items) return core::unexpected(ClientErrorKind::InvalidResponse);
  return std::move(items->items);
}

ClientResult<KnowledgeItem> read_knowledge_item(const nlohmann::json& entry) {
  return read_answer<KnowledgeItem>(entry);
}

ClientResult<KnowledgeSearch> read_knowledge_search(std::string q, const nlohmann::json& answer) {
  auto search = pjson::from_answer<KnowledgeSearch>(answer);
  if (search) search->q = std::move(q);
  return answer_result(std::move(search));
}

}  // namespace pelmora
