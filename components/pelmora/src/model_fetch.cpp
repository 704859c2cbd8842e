/*
 * Fetches the client's model connections as JSON and keeps the entries that
 * filter_valid_connections accepts.
 */
#include "core/try.hpp"
#include "pelmora/model_records.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {

ClientResult<std::vector<ModelConnection>> fetch_model_connections(const CloudClient& client) {
  auto answer = PELMORA_TRY(send_and_read_json(client, HttpRequest("GET", marketing_api_url(client, "knowledge/embedding"))));
  const nlohmann::json* items = member(answer, "connections");
  // A list of more than 200 entries is refused whole, while a bad entry in an accepted list is
  // just dropped.
  if (items == nullptr || !items->is_array() || items->size() > 200 || !belongs_to_current_brand(client, answer))
    return core::unexpected(ClientErrorKind::InvalidResponse);
  return filter_valid_connections(items->get_ref<const nlohmann::json::array_t&>());
}

}  // namespace pelmora
