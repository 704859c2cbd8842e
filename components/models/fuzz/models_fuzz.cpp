// Fuzzes the readers of what model servers and the cloud service answer about models: model list
// entries, chat and Messages API answers, probe answers, model metadata, the brand's model
// connections and the model registry. No crash, and every bound holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "json/engine.hpp"
#include "json/value.hpp"
#include "models/chat.hpp"
#include "models/directory.hpp"
#include "models/measure.hpp"
#include "models/state.hpp"
#include "pelmora/model_records.hpp"

namespace {

// Aborting turns a broken bound into a crash that libFuzzer reports with its input; unlike
// `assert` it also works when NDEBUG is set.
void require(bool ok) {
  if (!ok) std::abort();
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): the two bytes D9 BE count as
// 1.
std::size_t chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void read_tree(const nlohmann::json& tree) {
  std::vector<models::ModelInfo> found;
  // Applied to the whole tree and again to each element of an array, so a lone entry and a list
  // get the same checks.
  const auto entry = [&](const nlohmann::json& e) {
    if (auto m = models::model_info_from_entry("p", e, "2025-03-10")) {
      require(!m->id.empty() && chars(m->id) <= 200);
      require(m->mode == "chat" || m->mode == "image_generation");
      require(!m->transparent || m->edit);
      found.push_back(std::move(*m));
    }
    // Both metadata functions rewrite their argument, the second working on what the first left.
    // The copy keeps `e` unchanged for the connection reader below.
    nlohmann::json copy = e;
    models::anthropic_model_metadata(copy);
    models::normalize_model_metadata(copy);
    if (auto c = pelmora::read_model_connection(e)) {
      require(pelmora::is_valid_cloud_id(c->id) && pelmora::is_connection_name(c->name));
      require(c->revision >= 1 && c->revision <= 2147483647 && c->roles.size() <= 8);
      require(pelmora::is_valid_model_url(c->endpoint, c->mode));
    }
  };
  entry(tree);
  if (tree.is_array()) {
    for (const auto& e : tree) entry(e);
    std::vector<nlohmann::json> entries(tree.begin(), tree.end());
    // One vector is both target and source, so the merge reads entries while it may be changing
    // them.
    models::merge_model_metadata(entries, entries);
    (void)pelmora::filter_valid_connections(tree.get_ref<const nlohmann::json::array_t&>());
  }
  // `entry` fills `found`, so this must follow the calls above. Merging may drop models but never
  // add any.
  require(models::merge_model_list(found).size() <= found.size());
  if (auto t = models::gateway_answer_text(tree)) require(!t->empty());
  if (auto t = models::anthropic_answer_text(tree)) require(!t->empty());
  (void)models::anthropic_messages_body(tree, "m", true);
  (void)models::messages_have_image(tree);
  // Decoding alone does not promise the size bounds; they are required only once is_valid_registry
  // accepts the registry.
  if (auto r = pjson::from_value<pelmora::Registry>(tree); r && pelmora::is_valid_registry(*r))
    require(r->providers.size() <= 10 && r->models.size() <= 500);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double v = models::score_vision_answer(text);
  const double c = models::score_copy_answer(text);
  // NaN fails this check too, since its comparisons are false.
  require(v >= 0 && v <= 1 && c >= 0 && c <= 1);
  (void)models::extract_json_object(text);
  // The scorers above take the raw bytes, whereas the tree readers run only on input that parses.
  if (auto tree = pjson::parse_value(text)) read_tree(*tree);
  return 0;
}
