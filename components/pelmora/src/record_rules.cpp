/*
 * Reads single word entries through the shared label rule and tells whether an answer holds a
 * `words` object, which may be empty.
 */
#include "pelmora/record_rules.hpp"

namespace pelmora {

// A refused label drops the entry; the key is copied as given.
std::optional<std::pair<std::string, std::string>> read_word_entry(std::string_view key, const nlohmann::json& value) {
  auto label = pjson::from_answer_with<std::string>(rules::word_label, &value);
  if (!label) return std::nullopt;
  return std::pair{std::string(key), std::move(*label)};
}

bool has_words_object(const nlohmann::json& answer) {
  const auto* object = answer.is_object() ? &answer.get_ref<const nlohmann::json::object_t&>() : nullptr;
  if (object == nullptr) return false;
  const auto it = object->find("words");
  return it != object->end() && it->second.is_object();
}

}  // namespace pelmora
