// The readers of what models and their servers answer, with no request or setting of their own:
// a provider's model list entries, chat and Messages API answers, the probe answers, and the
// conversions of model metadata. Every one of them takes outside text and never fails.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "json/value.hpp"
#include "members.hpp"
#include "models/chat.hpp"
#include "models/directory.hpp"
#include "models/measure.hpp"
#include "models/state.hpp"

namespace models {
namespace {

using nlohmann::json;

// Turns loosely shaped JSON from model servers into values the rest of the program can rely on, by
// checking the type of a field before reading it and falling back to guesses from the model id.
// For model lists, the metadata functions rewrite raw entries into the keys that
// model_info_from_entry reads, so they have to run before it; merge_model_list then works on its
// results. For chats, anthropic_messages_body translates a chat-completions style message list,
// and two separate readers take the text out of the two answer shapes. The score functions grade
// probe answers between 0 and 1 after extract_json_object has cut away surrounding prose. No state
// is kept between calls.
constexpr std::string_view kJsonInstruction = "پاسخ فقط یک شیء JSON معتبر باشد، بی هیچ متن دیگری.";

core::Unexpected<Error> err(ipc::IpcErrorVariant v) { return core::unexpected(Error(v)); }

using detail::member;
using detail::text_member;

// Text that is not valid UTF-8 comes back unchanged, so the whitespace trimming only ever sees
// well-formed input.
std::string_view trimmed(std::string_view s) { return core::is_valid_utf8(s) ? core::trim_white_space(s) : s; }

// Counts Unicode scalars, so a Persian letter counts once although it takes two bytes; invalid
// UTF-8 falls back to the byte count.
std::size_t chars(std::string_view s) { return core::is_valid_utf8(s) ? core::scalar_count(s) : s.size(); }

bool contains(std::string_view s, std::string_view word) { return s.find(word) != std::string_view::npos; }

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

std::optional<double> number_at(const json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// Accepts a per-token price as a number or as a string and scales it: "0.0000025" becomes 2.5. The
// string must be a number to its very last character, so "0.5 USD" and an empty string give none.
std::optional<double> price_per_million(const json* v) {
  std::optional<double> price;
  if (v == nullptr) return price;
  if (v->is_number()) {
    price = v->get<double>();
  } else if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    double d = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec == std::errc() && end == s.data() + s.size()) price = d;
  }
  if (price) *price *= 1000000;
  // from_chars also accepts "inf" and "nan", and the multiplication can overflow; neither may pass
  // as a price.
  if (price && !std::isfinite(*price)) price.reset();
  return price;
}

bool holds_text(const json& object, std::string_view array, std::string_view text) {
  const auto it = object.find(array);
  if (it == object.end() || !it->is_array()) return false;
  for (const json& e : *it)
    if (e.is_string() && e.get_ref<const std::string&>() == text) return true;
  return false;
}

}  // namespace

// Fields with the wrong type are treated as absent rather than as errors. Only an unusable id, an
// unwanted kind of model, an unknown mode or a chat model without the chat endpoint makes the
// entry give none.
std::optional<ModelInfo> model_info_from_entry(std::string_view provider, const json& entry, std::string_view today) {
  const json* id_value = member(entry, "id");
  if (id_value == nullptr || !id_value->is_string()) return std::nullopt;
  const std::string& raw_id = id_value->get_ref<const std::string&>();
  const std::string_view id = core::trim_white_space(raw_id);
  if (id.empty() || core::scalar_count(id) > 200) return std::nullopt;
  const std::string lower = core::ascii_lower(id);
  // Matches anywhere in the lower-cased id and before the mode is looked at, so
  // "text-embedding-3-small" is dropped even if its entry says "chat". A new word here removes
  // each model whose id merely contains it.
  if (contains_any(lower, {"embed", "tts", "whisper", "transcri", "moderation", "rerank", "audio", "realtime", "search",
                           "ocr", "guard", "-code", "coder", "video", "sora", "veo"}))
    return std::nullopt;

  // The views point into entry, which outlives them. An absent list, an empty one and one without
  // strings all leave this empty, which below means "not stated" rather than "supports nothing".
  std::vector<std::string_view> endpoints;
  if (const json* e = member(entry, "supported_endpoints"); e != nullptr && e->is_array())
    for (const json& item : *e)
      if (item.is_string()) endpoints.push_back(item.get_ref<const std::string&>());
  const auto lists = [&](std::string_view path) {
    for (std::string_view e : endpoints)
      if (e == path) return true;
    return false;
  };

  ModelInfo m;
  m.provider = std::string(provider);
  m.id = std::string(id);
  // A stated mode beats the id: a string other than the two known ones rejects the entry, while a
  // missing or non-string mode leads to the guess from the id.
  if (const json* mode = member(entry, "mode"); mode != nullptr && mode->is_string()) {
    const std::string& text = mode->get_ref<const std::string&>();
    if (text != "chat" && text != "image_generation") return std::nullopt;
    m.mode = text;
  } else {
    const bool picture = contains_any(lower, {"image", "dall-e", "flux", "imagen", "seedream", "kontext", "z-image"});
    m.mode = picture ? "image_generation" : "chat";
  }

  if (m.mode == "image_generation") {
    // A stated endpoint list is taken literally, so a model listing only generations cannot edit.
    // Without a list, generation is assumed and editing is guessed: "gpt-image-1" gets both,
    // "flux-dev" only generation.
    if (!endpoints.empty()) {
      m.generate = lists("/v1/images/generations");
      m.edit = lists("/v1/images/edits");
    } else {
      m.generate = true;
      m.edit = contains_any(lower, {"gpt-image", "kontext"}) || lower.find("edit") != std::string::npos;
    }
  } else {
    const json* sv = member(entry, "supports_vision");
    m.vision = sv != nullptr && sv->is_boolean()
                   ? sv->get<bool>()
                   : contains_any(lower, {"gpt-4o", "gpt-4.1", "gpt-5", "gemini", "claude", "-vl", "vision"});
    // This check waits until the mode is known, because an image model legitimately lacks the chat
    // endpoint.
    if (!endpoints.empty() && !lists("/v1/chat/completions")) return std::nullopt;
    if (const json* rs = member(entry, "supports_response_schema"); rs != nullptr && rs->is_boolean()) {
      // An entry that lists endpoints or has a supports_vision key, but does not state schema
      // support, gets it only for three vendor families. A bare entry gets the benefit of the
      // doubt: "qwen-max" alone yields true, but the same id with supports_vision yields false.
      m.json = rs->get<bool>();
    } else if (!endpoints.empty() || sv != nullptr) {
      const VendorFamily f = model_vendor_family(m.id);
      m.json = f == VendorFamily::anthropic || f == VendorFamily::openai || f == VendorFamily::google;
    } else {
      m.json = true;
    }
  }
  // Depends on m.edit as settled above: a gpt-image model whose endpoint list lacks edits is not
  // marked transparent either.
  m.transparent = m.edit && lower.find("gpt-image") != std::string::npos;
  if (const json* d = member(entry, "deprecation_date"); d != nullptr && d->is_string()) {
    const std::string& date = d->get_ref<const std::string&>();
    // Comparing as text works because "YYYY-MM-DD" sorts by date; a model counts as deprecated
    // from the day itself. An empty date would sort before every day, hence the separate test.
    m.deprecated = !date.empty() && std::string_view(date) <= today;
  }
  if (const json* pricing = member(entry, "pricing")) {
    // Copied without scaling and only from JSON numbers. String prices per token have to go
    // through normalize_model_metadata first, which leaves numbers per million here.
    m.price_in = number_at(member(*pricing, "input"));
    m.price_out = number_at(member(*pricing, "output"));
  }
  m.per_image = number_at(member(entry, "output_cost_per_image"));
  return m;
}

// Makes spellings of one model comparable: " GPT-4.1 * " and "gpt-4-1 (beta)" both become
// "gpt-4-1". Stars go before the bracket cut, so that "x (beta)*" still ends with ")" when that is
// tested.
std::string model_match_key(std::string_view id) {
  std::string_view s = core::is_valid_utf8(id) ? core::trim_white_space(id) : id;
  while (!s.empty() && s.back() == '*') s.remove_suffix(1);
  // Removing the stars can expose a space, as in "gpt-4.1 *", which would otherwise stay in the
  // key.
  if (core::is_valid_utf8(s)) s = core::trim_white_space(s);
  if (const auto open = s.find(" ("); open != std::string_view::npos && s.ends_with(")")) s = s.substr(0, open);
  std::string key = core::ascii_lower(s);
  for (char& c : key)
    if (c == '.') c = '-';
  return key;
}

// Keeps first-seen order; out and keys run in parallel, index for index. The key ignores the
// provider, so a list mixing connections would lose models that two of them share.
std::vector<ModelInfo> merge_model_list(std::vector<ModelInfo> input) {
  std::vector<ModelInfo> out;
  std::vector<std::string> keys;
  out.reserve(input.size());
  for (ModelInfo& m : input) {
    std::string key = model_match_key(m.id);
    std::size_t found = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) {
        found = i;
        break;
      }
    if (found == keys.size()) {
      out.push_back(std::move(m));
      keys.push_back(std::move(key));
    } else if (m.id == key && out[found].id != key) {
      // Replaces in place, so the position stays. With "gpt-4.1" followed by "gpt-4-1", the second
      // wins because its id equals the key; once such an id is kept, later duplicates are dropped.
      out[found] = std::move(m);
    }
  }
  return out;
}

// Tests prefixes, ignoring ASCII case and without allocating. An id with something before the
// model name, such as "openai/gpt-4o", is therefore other.
VendorFamily model_vendor_family(std::string_view id) noexcept {
  const auto starts = [&](std::string_view prefix) {
    if (id.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = id[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (starts("claude") || starts("anthropic.")) return VendorFamily::anthropic;
  if (starts("gpt-") || starts("o3") || starts("o4")) return VendorFamily::openai;
  if (starts("gemini")) return VendorFamily::google;
  if (starts("qwen") || starts("deepseek") || starts("glm")) return VendorFamily::open_weight;
  return VendorFamily::other;
}

// Reads only the first choice and returns its content trimmed. Missing parts, content that is not
// a string and blank text all give none.
std::optional<std::string> gateway_answer_text(const json& answer) {
  const json* choices = member(answer, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) return std::nullopt;
  const json* message = member((*choices)[0], "message");
  const std::string* content = message == nullptr ? nullptr : text_member(*message, "content");
  if (content == nullptr) return std::nullopt;
  const std::string_view t = trimmed(*content);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Expects the URL with "data:" already removed: "image/png;base64,AAAA" gives "image/png" and
// "AAAA". The 8 is the length of ";base64,".
std::optional<std::pair<std::string, std::string>> split_data_url(std::string_view rest) {
  const auto at = rest.find(";base64,");
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair<std::string, std::string>{std::string(rest.substr(0, at)), std::string(rest.substr(at + 8))};
}

// Converts one chat-completions part; none means the part has no counterpart here and the caller
// leaves it out.
std::optional<json> anthropic_content_block(const json& part) {
  const std::string* type = text_member(part, "type");
  if (type == nullptr) return std::nullopt;
  if (*type == "text") {
    const std::string* text = text_member(part, "text");
    if (text == nullptr) return std::nullopt;
    return json{{"type", "text"}, {"text", *text}};
  }
  if (*type == "image_url") {
    const json* image = member(part, "image_url");
    const std::string* url = image == nullptr ? nullptr : text_member(*image, "url");
    if (url == nullptr) return std::nullopt;
    if (std::string_view(*url).starts_with("data:"))
      if (auto split = split_data_url(std::string_view(*url).substr(5)))
        return json{{"type", "image"},
                    {"source", {{"type", "base64"}, {"media_type", split->first}, {"data", split->second}}}};
    // Also reached by a data URL without ";base64,", which is passed on whole as a URL source.
    return json{{"type", "image"}, {"source", {{"type", "url"}, {"url", *url}}}};
  }
  return std::nullopt;
}

json anthropic_content_blocks(const json& parts) {
  json out = json::array();
  if (!parts.is_array()) return out;
  for (const json& part : parts)
    if (auto block = anthropic_content_block(part)) out.push_back(std::move(*block));
  return out;
}

// The Messages API takes system text as a top-level field, not as a message role, so system
// messages are gathered from wherever they stand and joined in order. Messages whose content is
// neither text nor an array are skipped.
json anthropic_messages_body(const json& messages, std::string_view model, bool json_wanted) {
  std::vector<std::string> system;
  json out_messages = json::array();
  if (messages.is_array()) {
    for (const json& m : messages) {
      const std::string* role_text = text_member(m, "role");
      const std::string role = role_text != nullptr ? *role_text : "user";
      const json* content = member(m, "content");
      if (content == nullptr || !(content->is_string() || content->is_array())) continue;
      if (role == "system") {
        if (content->is_string()) {
          system.push_back(content->get<std::string>());
        } else {
          for (const json& part : *content)
            if (const std::string* t = text_member(part, "text")) system.push_back(*t);
        }
        continue;
      }
      json converted = content->is_string() ? *content : anthropic_content_blocks(*content);
      // Only user and assistant turns exist in the result: a missing role or another one, such as
      // "tool", is sent as user.
      out_messages.push_back(json{{"role", role == "assistant" ? "assistant" : "user"}, {"content", std::move(converted)}});
    }
  }
  // Added last, so it follows the caller's own system texts; it also creates a system field when
  // there were none.
  if (json_wanted) system.emplace_back(kJsonInstruction);
  // The Messages API requires max_tokens in each request.
  json body{{"model", model}, {"max_tokens", 16000}, {"messages", std::move(out_messages)}};
  if (!system.empty()) {
    // Every text, an empty one too, stands between its own separators.
    std::string joined = system.front();
    for (std::size_t i = 1; i < system.size(); ++i) joined.append("\n\n").append(system[i]);
    body["system"] = std::move(joined);
  }
  return body;
}

// A refusal is checked first, so text that accompanies it is not returned as an answer. Text
// blocks are joined without a separator, and the result keeps its outer whitespace, unlike that of
// gateway_answer_text.
Result<std::string> anthropic_answer_text(const json& answer) {
  if (const std::string* stop = text_member(answer, "stop_reason"); stop != nullptr && *stop == "refusal")
    return err(Error::ModelInvalidResponse);
  std::string text;
  if (const json* content = member(answer, "content"); content != nullptr && content->is_array())
    for (const json& part : *content) {
      const std::string* type = text_member(part, "type");
      const std::string* t = text_member(part, "text");
      if (type != nullptr && *type == "text" && t != nullptr) text += *t;
    }
  if (trimmed(text).empty()) return err(Error::ModelEmptyResponse);
  return text;
}

// Lifts capabilities.image_input.supported to the flat key that model_info_from_entry reads.
// Setting the mode spares the entry the guess from its id and makes normalize_model_metadata leave
// it alone.
void anthropic_model_metadata(json& entry) {
  if (!entry.is_object()) return;
  if (const json* caps = member(entry, "capabilities"))
    if (const json* input = member(*caps, "image_input"))
      if (const json* supported = member(*input, "supported"); supported != nullptr && supported->is_boolean())
        entry["supports_vision"] = supported->get<bool>();
  entry["mode"] = "chat";
}

bool messages_have_image(const json& messages) {
  if (!messages.is_array()) return false;
  for (const json& m : messages) {
    const json* content = member(m, "content");
    if (content == nullptr || !content->is_array()) continue;
    for (const json& part : *content)
      if (const std::string* type = text_member(part, "type"); type != nullptr && *type == "image_url") return true;
  }
  return false;
}

// Cuts from the first "{" to the last "}", which drops code fences and chatter: 'Sure: {"a":1}
// done' gives '{"a":1}'. Two separate objects come out as one span that does not parse. The result
// is a view into answer and must not outlive it.
std::string_view extract_json_object(std::string_view answer) noexcept {
  const std::string_view t = trimmed(answer);
  const auto open = t.find('{');
  const auto close = t.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return t;
  return t.substr(open, close - open + 1);
}

// Gives 0.4 for parseable JSON and 0.6 for naming red. A "color" string narrows the search to
// itself, so a wrong color with red mentioned elsewhere stays at 0.4, while plain prose naming red
// gets 0.6.
double score_vision_answer(std::string_view answer) {
  double score = 0;
  std::string_view search = answer;
  const auto value = pjson::parse_value(extract_json_object(answer));
  if (value) {
    score = 0.4;
    if (value->is_object())
      if (const auto it = value->find("color"); it != value->end() && it->is_string())
        search = it->get_ref<const std::string&>();
  }
  if (contains(search, "قرمز") || contains(search, "سرخ")) score += 0.6;
  return score;
}

// Unparseable answers score 0 and JSON without both strings 0.1. Otherwise the parts add up: title
// 0.5 or 0.35, caption 0.15, Persian share up to 0.2, no digits 0.1, an expected word 0.05, which
// makes 1.0 at best.
double score_copy_answer(std::string_view answer) {
  auto value = pjson::parse_value(extract_json_object(answer));
  if (!value) return 0;
  if (!value->is_object()) return 0.1;
  const auto t = value->find("title");
  const auto c = value->find("caption");
  if (t == value->end() || c == value->end() || !t->is_string() || !c->is_string()) return 0.1;
  const std::string& title = t->get_ref<const std::string&>();
  const std::string& caption = c->get_ref<const std::string&>();
  double score = !trimmed(title).empty() && chars(title) <= 30 ? 0.5 : 0.35;
  if (!trimmed(caption).empty() && chars(caption) <= 120) score += 0.15;
  const std::string joined = title + " " + caption;
  std::size_t total = 0, persian = 0;
  bool digit = false;
  for (std::size_t pos = 0; pos < joined.size();) {
    const char32_t ch = core::next_scalar(joined, pos);
    ++total;
    if ((ch >= 0x0600 && ch <= 0x06FF) || (ch >= 0xFB50 && ch <= 0xFEFF)) ++persian;
    if ((ch >= '0' && ch <= '9') || (ch >= 0x06F0 && ch <= 0x06F9)) digit = true;
  }
  const double share = total == 0 ? 0 : static_cast<double>(persian) / static_cast<double>(total);
  // Spaces and punctuation count in the total, so a share of 0.8 already earns the full 0.2; a
  // share of 0.4 earns 0.1.
  score += 0.2 * std::min(share / 0.8, 1.0);
  if (!digit) score += 0.1;
  if (contains(joined, "مانتو") || contains(joined, "کتان") || contains(joined, "بژ")) score += 0.05;
  // Caps the rounding error of the floating-point sum.
  return std::min(score, 1.0);
}

// Handles entries that describe themselves by "architecture" and have no mode. The mode written
// here also guards against a second pass, which would otherwise work on prices already converted.
void normalize_model_metadata(json& entry) {
  if (!entry.is_object() || entry.contains("mode")) return;
  const auto arch = entry.find("architecture");
  if (arch == entry.end()) return;
  const bool image_out = arch->is_object() && holds_text(*arch, "output_modalities", "image");
  const bool image_in = arch->is_object() && holds_text(*arch, "input_modalities", "image");
  entry["mode"] = image_out ? "image_generation" : "chat";
  entry["supports_vision"] = image_in;
  std::optional<double> input, output;
  if (const auto p = entry.find("pricing"); p != entry.end() && p->is_object()) {
    const auto prompt = p->find("prompt");
    const auto completion = p->find("completion");
    input = price_per_million(prompt == p->end() ? nullptr : &*prompt);
    output = price_per_million(completion == p->end() ? nullptr : &*completion);
  }
  // Replaces the whole pricing object, which is why both prices were read beforehand. An unknown
  // price is written as null, which number_at later reads as none.
  json pricing = json::object();
  pricing["input"] = input ? json(*input) : json(nullptr);
  pricing["output"] = output ? json(*output) : json(nullptr);
  entry["pricing"] = std::move(pricing);
}

// Fills gaps only: a key the entry already has stays, even when its value is null. Ids must match
// exactly, including case, and the first matching metadata object is the only one used.
void merge_model_metadata(std::vector<json>& entries, const std::vector<json>& metadata) {
  for (json& entry : entries) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    for (const json& meta : metadata) {
      if (!meta.is_object()) continue;
      const auto mid = meta.find("id");
      if (mid == meta.end() || !mid->is_string() || *mid != *id) continue;
      for (const auto& [k, v] : meta.items())
        if (!entry.contains(k)) entry[k] = v;
      break;
    }
  }
}

}  // namespace models
