// The outbox's four service calls, the work request they submit and the checks of what comes back.
#include <utility>

#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/outbox.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {

// The body of POST "drafts/preflight".
struct PreflightRequest {
  std::vector<std::string> draft_ids;
};

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::PreflightRequest> {
  using T = pelmora::PreflightRequest;
  static constexpr auto desc =
      pjson::record<T>("PreflightRequest", pjson::Unknown::Skip, pjson::fld<&T::draft_ids>("draft_ids"));
};

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

// check_outbox_record applies the same test to stored ids in outbox.cpp. Keep the two alike, or a
// row that loads could have its calls refused here.
bool is_operation_id(std::string_view id) { return id.size() >= 8 && is_valid_cloud_id(id); }

// The length limits below count Unicode scalars, not bytes, unless they use size() directly.
std::size_t chars(std::string_view text) { return core::scalar_count(text); }

bool is_fact_key(std::string_view key) {
  if (key.empty() || chars(key) > 40) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

HttpRequest json_post(std::string url, std::string body) {
  return calls::json_text_request("POST", std::move(url), std::move(body));
}

ClientResult<Asset> asset_of(const nlohmann::json& value) {
  auto result = pjson::from_value<AssetResult>(value);
  if (!result) return unexpected(K::InvalidResponse);
  return std::move(result->asset);
}

// A fetched result passes the same check_work_result as a direct answer in submit_work, so both
// ways lead to an equally checked receipt.
ClientResult<DraftReceipt> receipt_of(const nlohmann::json& value) {
  auto result = pjson::from_value<WorkResult>(value);
  if (!result) return unexpected(K::InvalidResponse);
  return check_work_result(*result);
}

}  // namespace

// Refuses a bad id, an empty image or one that is too large before anything is sent. The answer is
// not compared with the image here; the driver does that with check_uploaded_asset before it saves
// the asset. The id comes from the stored row, so a repeated upload carries the same one.
ClientResult<Asset> upload_asset(const CloudClient& client, std::string_view image, std::string_view operation_id) {
  if (!is_operation_id(operation_id) || image.empty() || image.size() > kMaxUploadBytes)
    return unexpected(K::InvalidOrigin);
  HttpRequest r("POST", workspace_api_url(client, "assets"));
  r.form.push_back(HttpFormPart{"operation_id", std::string(operation_id), std::nullopt, std::nullopt});
  r.form.push_back(HttpFormPart{"file", std::string(image), "studio-output.jpg", "image/jpeg"});
  auto answer = send_and_read_typed<AssetResult>(client, std::move(r));
  if (!answer) return unexpected(answer.error());
  return std::move(answer->asset);
}

template <class R>
ClientResult<R> fetch_operation(const CloudClient& client, std::string_view operation_id) {
  // The id becomes part of the URL path, so its form is checked before the URL is built.
  if (!is_operation_id(operation_id)) return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_typed<OperationAnswer>(
      client, HttpRequest("GET", workspace_api_url(client, "operations/" + std::string(operation_id))));
  if (!answer) return unexpected(answer.error());
  // Tested before `found`, so an abandoned operation is reported as such even when it has no
  // result. The driver answers this kind by storing a fresh id; InvalidResponse would only end its
  // run.
  if (answer->abandoned) return unexpected(K::OperationAbandoned);
  if (!answer->found) return unexpected(K::InvalidResponse);
  if constexpr (std::is_same_v<R, Asset>) {
    return asset_of(answer->result);
  } else {
    return receipt_of(answer->result);
  }
}

// The template's body is in this source file, so the two forms the driver uses have to be
// instantiated here for it to link.
template ClientResult<Asset> fetch_operation<Asset>(const CloudClient&, std::string_view);
template ClientResult<DraftReceipt> fetch_operation<DraftReceipt>(const CloudClient&, std::string_view);

ClientResult<DraftReceipt> submit_work(const CloudClient& client, const WorkRequest& request) {
  // The driver has already validated the request before it saved the work_unknown stage; this
  // keeps the rule for other callers too.
  if (auto ok = validate_work_request(request); !ok) return unexpected(ok.error());
  auto answer = send_and_read_typed<WorkResult>(client, json_post(workspace_api_url(client, "works"),
                                                                  pjson::to_text(request)));
  if (!answer) return unexpected(answer.error());
  return check_work_result(*answer);
}

// Separates a wrong answer, which is an error, from a draft that is not ready, which is false.
// With a receipt at revision 3, an item that is ready at revision 4 gives false, because the draft
// is no longer the one the receipt describes. The driver saves either result in the Checked stage.
ClientResult<bool> preflight_draft(const CloudClient& client, const DraftReceipt& receipt) {
  if (!is_valid_cloud_id(receipt.draft_id)) return unexpected(K::InvalidOrigin);
  auto answer = send_and_read_typed<PreflightResult>(
      client, json_post(workspace_api_url(client, "drafts/preflight"),
                        pjson::to_text(PreflightRequest{{receipt.draft_id}})));
  if (!answer) return unexpected(answer.error());
  if (answer->items.size() != 1) return unexpected(K::InvalidResponse);
  const Preflight& item = answer->items.front();
  if (item.draft_id != receipt.draft_id || item.revision == 0) return unexpected(K::InvalidResponse);
  return item.ready && item.revision == receipt.revision;
}

// The main picture comes first and the slides follow in their order, so three slides give four
// ids.
std::vector<std::string> collect_asset_ids(const Asset& asset, const std::vector<Asset>& more) {
  std::vector<std::string> ids;
  ids.reserve(1 + more.size());
  ids.push_back(asset.id);
  for (const auto& a : more) ids.push_back(a.id);
  return ids;
}

// The asset ids are passed in because create_outbox validates a request with placeholder names
// before any picture is uploaded. They go into a copy of the fields, so the payload and its digest
// stay unchanged.
WorkRequest build_work_request(const Outbox& outbox, std::vector<std::string> asset_ids) {
  const Payload& p = outbox.payload;
  WorkRequest r;
  r.operation_id = outbox.work_operation;
  r.title = p.title;
  // Without a context the source, brief and facts all stay unset, which validate_work_request
  // accepts; a brief or facts without a source are refused.
  if (p.context) {
    r.source = p.context->source;
    r.brief = p.context->brief;
    r.facts = p.context->facts;
  }
  WorkOutput out{p.format, p.fields};
  out.fields.asset_ids = std::move(asset_ids);
  r.outputs.push_back(std::move(out));
  return r;
}

bool check_work_facts(const std::vector<WorkFact>& facts) {
  for (const auto& f : facts) {
    if (!is_fact_key(f.key) || chars(f.label) > 80 || chars(f.value) > 1000) return false;
    if (f.source != "assistant" && f.source != "person") return false;
  }
  return true;
}

bool check_work_context(const WorkSource& source, const std::optional<WorkBrief>& brief,
                        const std::vector<WorkFact>& facts) {
  if (source.kind != "idea" && source.kind != "product_folder") return false;
  // The ref has no text length of its own, so its JSON form is measured.
  if (chars(source.label) > 200 || chars(pjson::to_text(source.ref)) > 2000) return false;
  // A missing brief is checked as an empty one.
  const WorkBrief b = brief.value_or(WorkBrief{});
  if (chars(b.goal) > 500 || chars(b.audience) > 500 || chars(b.message) > 1000 || chars(b.cta) > 200 ||
      chars(b.notes) > 2000)
    return false;
  return facts.size() <= 30 && check_work_facts(facts);
}

// Every refusal is InvalidOrigin, the kind for a request that was never sent; a bad answer gives
// InvalidResponse instead.
ClientResult<void> validate_work_request(const WorkRequest& r) {
  const auto refuse = unexpected(K::InvalidOrigin);
  if (!is_operation_id(r.operation_id)) return refuse;
  if (core::trim_white_space(r.title).empty() || chars(r.title) > 200) return refuse;
  if (r.outputs.size() != 1) return refuse;
  if (!r.source) {
    if (r.brief || !r.facts.empty()) return refuse;
  } else if (!check_work_context(*r.source, r.brief, r.facts)) {
    return refuse;
  }
  const WorkOutput& out = r.outputs.front();
  const DraftFields& f = out.fields;
  if (chars(f.title) > 200 || chars(f.text) > 50000) return refuse;
  const bool article = out.format == ContentFormat::Article;
  // An article must have no accounts and any other format needs 1 to 20. For an article without
  // accounts both sides are true and it passes; a carousel without accounts compares true with
  // false and is refused.
  if (f.account_ids.size() > 20 || f.account_ids.empty() != article) return refuse;
  const std::size_t assets = f.asset_ids.size();
  // The upper limit of 10 is the main picture plus the 9 slides create_outbox allows, so the two
  // limits have to change together.
  if (out.format == ContentFormat::Carousel ? (assets < 2 || assets > 10) : assets != 1) return refuse;
  for (const auto& id : f.account_ids)
    if (!is_valid_cloud_id(id)) return refuse;
  for (const auto& id : f.asset_ids)
    if (!is_valid_cloud_id(id)) return refuse;
  if (f.schedule_timezone != "UTC") return refuse;
  if (f.scheduled_at && f.scheduled_at->size() > 60) return refuse;
  return {};
}

// Accepts exactly one output with one draft and ties them together by id before making a receipt,
// so a receipt cannot mix parts of different works.
ClientResult<DraftReceipt> check_work_result(const WorkResult& result) {
  const auto refuse = unexpected(K::InvalidResponse);
  if (result.work.outputs.size() != 1 || result.drafts.size() != 1) return refuse;
  const RemoteOutput& output = result.work.outputs.front();
  // The size test above is what makes it valid to dereference begin().
  const auto& [key, draft] = *result.drafts.begin();
  if (!is_valid_cloud_id(result.work.id) || !is_valid_cloud_id(output.id) || !is_valid_cloud_id(draft.id))
    return refuse;
  // The map key, the draft's own id and the id named by the output must all be the same.
  if (key != output.draft_id || draft.id != output.draft_id) return refuse;
  if (draft.work_id != result.work.id || draft.output_id != output.id) return refuse;
  // Only an undelivered draft passes, also when the result comes from fetch_operation. Revision 0
  // is refused here, as in preflight_draft.
  if (draft.revision == 0 || draft.status != "draft" || !draft.delivery_ids.empty()) return refuse;
  return DraftReceipt{result.work.id, output.id, draft.id, draft.revision};
}

// Needs the picture's bytes, since it hashes them and compares their size.
bool check_uploaded_asset(const Asset& asset, std::string_view bytes, std::uint32_t width, std::uint32_t height) {
  return is_valid_cloud_id(asset.id) && asset.mime == "image/jpeg" && asset.size == bytes.size() &&
         asset.sha256 == sha256_hex(bytes) && asset.width == width && asset.height == height;
}

// Works from the stored digest and dimensions, for a reconcile run that was not given the bytes.
// There is no size to compare with, so it must only be nonzero.
bool asset_matches_slide(const Asset& asset, std::string_view image_sha256, std::uint32_t width,
                         std::uint32_t height) {
  return asset.sha256 == image_sha256 && asset.width == width && asset.height == height &&
         asset.mime == "image/jpeg" && is_valid_cloud_id(asset.id) && asset.size != 0;
}

}  // namespace pelmora
