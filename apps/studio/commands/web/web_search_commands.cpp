/*
 * Manages the person's search keys and runs searches with them. Setting or clearing a key checks
 * the input, changes the secret store and then reads all statuses back through `statuses`, so the
 * three key commands answer with the same list. That list tells only whether a key exists, not
 * what it is. A search needs the brand's scope first and is then left to `run_web_search`.
 */
#include "commands/web/web_search_commands.hpp"

#include "context/web/web_services.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {
namespace {

using Statuses = std::vector<webread::SearchProviderStatus>;

core::Result<Statuses, CommandError> statuses(const Secrets& secrets) {
  Statuses out;
  for (const auto& p : webread::search_providers()) {
    // Two layers: a failed read of the store ends the whole list with `SecretStore`, while a read
    // that finds no key is a normal answer and gives false for that provider.
    auto v = secrets.get(secret_store::search_secret_key(p.id));
    if (!v) return refusal(CommandError::SecretStore);
    out.push_back(webread::SearchProviderStatus{p.id, p.label, v->has_value()});
  }
  return out;
}

// Keeps unknown ids from becoming names in the secret store. The match is exact, so case and stray
// spaces count.
bool is_provider(const std::string& id) {
  for (const auto& p : webread::search_providers())
    if (p.id == id) return true;
  return false;
}

core::Result<Statuses, CommandError> web_search_status(Secrets& secrets) { return statuses(secrets); }

core::Result<Statuses, CommandError> web_search_key_set(Secrets& secrets, std::string service_id, std::string key) {
  // Comes first because the trimming and the character loop below decode the text as UTF-8.
  if (!core::is_valid_utf8(key)) return refusal(CommandError::ModelKeyInvalid);
  const std::string_view trimmed = core::trim_white_space(key);
  // The limit counts characters, not bytes, after trimming: 512 two-byte characters take 1024
  // bytes and pass, 513 characters of any size do not. An unknown service gives the same error as
  // a bad key.
  if (!is_provider(service_id) || trimmed.empty() || core::scalar_count(trimmed) > 512)
    return refusal(CommandError::ModelKeyInvalid);
  // `next_scalar` moves `i` forward, so the loop has no step of its own. Spaces at the ends are
  // already gone: " abcd " passes as "abcd", but "ab cd" is refused, as are control characters,
  // DEL and 0x80 to 0x9F included.
  for (std::size_t i = 0; i < trimmed.size();) {
    const char32_t c = core::next_scalar(trimmed, i);
    if (core::is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return refusal(CommandError::ModelKeyInvalid);
  }
  if (!secrets.set(secret_store::search_secret_key(service_id), trimmed)) return refusal(CommandError::SecretStore);
  // The key is stored by now, so an error from this read does not mean that the write failed.
  return statuses(secrets);
}

core::Result<Statuses, CommandError> web_search_key_clear(Secrets& secrets, std::string service_id) {
  if (!is_provider(service_id)) return refusal(CommandError::ModelKeyInvalid);
  if (!secrets.remove(secret_store::search_secret_key(service_id))) return refusal(CommandError::SecretStore);
  return statuses(secrets);
}

core::Result<std::vector<webread::SearchResult>, CommandError> web_search(workspace::Workspace& ws, Secrets& secrets,
                                                                        WebServices& web, std::string query,
                                                                        std::optional<std::uint32_t> count) {
  auto scope = web_scope(ws);
  if (!scope) return refusal(scope.error());
  // Eight results when no count is given; a given count, 0 included, is passed on as it is.
  return run_web_search(web, secrets, *scope, query, count.value_or(8));
}

}  // namespace

void register_web_search_commands(CommandTable& t) {
  t.task("web_search_status", &web_search_status, state<Secrets>("secrets"));
  t.task("web_search_key_set", &web_search_key_set, state<Secrets>("secrets"), arg<std::string>("serviceId"),
         arg<std::string>("key"));
  t.task("web_search_key_clear", &web_search_key_clear, state<Secrets>("secrets"), arg<std::string>("serviceId"));
  t.task("web_search", &web_search, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"),
         state<WebServices>("web"), arg<std::string>("query"), arg<std::optional<std::uint32_t>>("count"));
}

}  // namespace studio
