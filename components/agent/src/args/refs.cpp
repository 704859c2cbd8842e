// Readers and writers of text references, marks, backdrops and template choices.

#include "agent/args/refs.hpp"

#include <limits>

#include "agent/args/plan_records.hpp"
#include "core/text.hpp"

namespace agent {

namespace {

template <class T>
core::Result<T, pjson::JsonError> read(const nlohmann::json& value) {
  return pjson::from_value<T>(value);
}

// Accepts 2 to 25 bytes of lower-case ASCII letters, digits and underscores. Since each accepted
// character is one byte, the size limits count characters as well, and every byte of a multi-byte
// character is refused by the loop.
bool is_fact_name(std::string_view fact) {
  if (fact.size() < 2 || fact.size() > 25) return false;
  for (const char c : fact) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

core::Result<TextArg, pjson::JsonError> deserialize_text_arg(const nlohmann::json& value) { return read<TextArg>(value); }

// Gives text_arg_within in value_rules.cpp one number to hold against a limit. Literal text counts
// its Unicode scalars, so two Persian letters count 2 although they take 4 bytes. A step reference
// counts 0, because its text does not exist yet, and so fits every limit. A fact reference with a
// malformed name returns the largest 64-bit value, which exceeds the limits used by the rules and
// makes the call fail.
std::uint64_t text_arg_length(const TextArg& arg) {
  if (const auto* text = std::get_if<std::string>(&arg)) return core::scalar_count(*text);
  if (const auto* fact = std::get_if<FromFact>(&arg)) {
    return is_fact_name(fact->fact) ? 0 : std::numeric_limits<std::uint64_t>::max();
  }
  return 0;
}

core::Result<MarkArg, pjson::JsonError> deserialize_mark_arg(const nlohmann::json& value) { return read<MarkArg>(value); }

core::Result<BackdropArg, pjson::JsonError> deserialize_backdrop_arg(const nlohmann::json& value) {
  return read<BackdropArg>(value);
}

nlohmann::json serialize_mark_arg(const MarkArg& mark) { return pjson::to_value(mark); }

core::Result<std::vector<MarkArg>, pjson::JsonError> read_mark_list(const nlohmann::json& value) {
  return read<std::vector<MarkArg>>(value);
}

core::Result<Chosen, pjson::JsonError> deserialize_chosen(const nlohmann::json& value) { return read<Chosen>(value); }

core::Result<TemplateChoices, pjson::JsonError> deserialize_template_choices(const nlohmann::json& value) {
  return read<TemplateChoices>(value);
}

}  // namespace agent

// Accepts one id or a list of ids per kind and stores both as a list: {"post": "t1"} and {"post":
// ["t1"]} end up equal. `out` is cleared only after the whole map was read, so a failed read
// leaves it as it was.
std::string pjson::Codec<agent::TemplateChoices>::read(const nlohmann::json& value, agent::TemplateChoices& out) {
  auto chosen = pjson::from_value<std::map<std::string, agent::Chosen>>(value);
  if (!chosen) return chosen.error().message();
  out.by_kind.clear();
  for (auto& [kind, choice] : *chosen) {
    if (auto* one = std::get_if<std::string>(&choice)) {
      out.by_kind.emplace(kind, std::vector<std::string>{std::move(*one)});
    } else {
      out.by_kind.emplace(kind, std::move(std::get<std::vector<std::string>>(choice)));
    }
  }
  return {};
}

// Writes the stored form, so a choice read as a single text comes back as a list of one.
nlohmann::json pjson::Codec<agent::TemplateChoices>::write(const agent::TemplateChoices& value) {
  return pjson::to_value(value.by_kind);
}

// Passes each mark through its typed record and back, so `items` holds what the record writes
// rather than the raw input. One unreadable mark fails the whole list, before `out` is touched.
std::string pjson::Codec<agent::MarkArray>::read(const nlohmann::json& value, agent::MarkArray& out) {
  auto marks = agent::read_mark_list(value);
  if (!marks) return marks.error().message();
  out.items = nlohmann::json::array();
  for (const auto& m : *marks) out.items.push_back(agent::serialize_mark_arg(m));
  return {};
}

nlohmann::json pjson::Codec<agent::MarkArray>::write(const agent::MarkArray& value) { return value.items; }
