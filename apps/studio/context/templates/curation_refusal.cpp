// Why a finish was refused, in terms the curation page can point at, and keeping it in the draft's
// record so that the pending card and the reopened draft still tell it.

#include <charconv>

#include "context/templates/curation.hpp"
#include "core/safe_path.hpp"
#include "core/log.hpp"
#include "json/engine.hpp"
#include "json/value.hpp"
#include "template/checks.hpp"

namespace studio {
namespace {

constexpr std::string_view kLog = "studio_lib::commands::curate";

std::optional<std::size_t> index_of(std::string_view text) {
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return index;
}

// The name of the layer of the slot, recolouring or hidden layer the refused member lies in.
std::optional<std::string> layer_of(const std::vector<std::string>& path, std::string_view manifest_text,
                                    const tmpl::Proposal& proposal) {
  if (path.size() < 2 || (path[0] != "slots" && path[0] != "recolor" && path[0] != "remove_layers")) return std::nullopt;
  const auto index = index_of(path[1]);
  const auto value = pjson::parse_value(manifest_text);
  if (!index || !value || !value->is_object()) return std::nullopt;
  const auto list = value->find(path[0]);
  if (list == value->end() || !list->is_array() || *index >= list->size()) return std::nullopt;
  const auto& entry = (*list)[*index];
  if (!entry.is_object()) return std::nullopt;
  const auto id = entry.find("native_layer_id");
  if (id == entry.end() || !id->is_number_unsigned()) return std::nullopt;
  for (const tmpl::LayerRow& layer : proposal.layers) {
    if (layer.id == id->get<std::uint64_t>()) return layer.name;
  }
  return std::nullopt;
}

}  // namespace

FinishRefusal finish_refusal(const CommandError& code, const CurationDraft& draft, std::string_view manifest_text,
                             const tmpl::Manifest* manifest, std::string_view tenant_id, std::string_view brand_id) {
  FinishRefusal out;
  out.code = std::string(ipc::ipc_error_code(code));
  if (manifest == nullptr) {
    const std::vector<std::string> path = tmpl::manifest_refused_member(manifest_text);
    if (!path.empty()) {
      std::string field;
      for (const std::string& part : path) field += (field.empty() ? "" : ".") + part;
      out.field = std::move(field);
      out.layer = layer_of(path, manifest_text, draft.proposal);
    }
  } else if (auto reason = tmpl::manifest_unusable_reason(*manifest, tenant_id, brand_id)) {
    out.check = std::move(reason->check);
    if (!reason->font.empty()) out.font = std::move(reason->font);
  }
  return out;
}

void keep_finish_refusal(const std::filesystem::path& folder, FinishRefusal refusal) {
  // The record as it stands in its turn: a check that wrote it after the finish read it stays.
  if (!change_draft_record(folder, [&](StoredDraft& stored) { stored.draft.finish_refused = std::move(refusal); }))
    core::log::warn(kLog, "refusal of a finish not kept in the draft");
}

}  // namespace studio
