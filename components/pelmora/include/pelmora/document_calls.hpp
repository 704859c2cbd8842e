#pragma once
// The brand's shared documents ("recipe", "product" and "profile"), each kept under its kind and
// id with a growing revision: pages of the documents changed since a point in time, writes guarded
// by the revision they replace, and guarded deletions. A revision conflict (409
// "revision_conflict") and an unknown document (404 "not_found") both come back as kind 13.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

inline constexpr std::size_t kMaxDocumentsPage = 500;
inline constexpr std::size_t kMaxDocumentText = 20000;

// One entry of a documents page.
struct SharedDocument {
  std::string id;                     // a valid cloud id, as sent
  std::int64_t revision = 0;          // an integer of at least 1, else 0
  bool deleted = false;
  double updated = 0;
  std::string updated_name;
  std::optional<nlohmann::json> body;  // an object with at least one member
};

struct DocumentsPage {
  std::vector<SharedDocument> items;
  double next = 0;  // the answer's "next"; the since that was sent when it has none
};

// None when the entry's "id" is not a string that is a valid cloud id.
std::optional<SharedDocument> read_shared_document(const nlohmann::json& entry);

// GET with "kind" and "since" (plain decimal) for a known kind and a finite since of at least 0.
ClientResult<DocumentsPage> fetch_documents_page(const CloudClient& c, std::string_view kind, double since);
// PUT {"expected_revision", "body"} for a known kind, a valid id, an expected revision of at least
// 0 and a document object of at most 20,000 bytes of compact JSON; the new revision.
ClientResult<std::int64_t> push_document(const CloudClient& c, std::string_view kind, std::string_view id,
                                         std::int64_t expected_revision, const nlohmann::json& document);
// DELETE {"expected_revision"} with an expected revision of at least 1; the revision the service
// reports, whatever its sign.
ClientResult<std::int64_t> delete_document(const CloudClient& c, std::string_view kind, std::string_view id,
                                           std::int64_t expected_revision);

bool read_document_body(const nlohmann::json* value, std::optional<nlohmann::json>& out);

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::SharedDocument> {
  using T = pelmora::SharedDocument;
  static constexpr pjson::AnswerRule kBody = pjson::custom_rule<&pelmora::read_document_body>;
  static constexpr auto desc = pjson::record<T>(
      "SharedDocument", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::plain_cloud_id), pjson::must),
      PELMORA_F(T, revision, pjson::answer(pcr::count)), PELMORA_F(T, deleted, pjson::answer(pcr::flag)),
      PELMORA_F(T, updated, pjson::answer(pcr::any_number)), PELMORA_F(T, updated_name, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, body, pjson::answer(kBody)));
};
