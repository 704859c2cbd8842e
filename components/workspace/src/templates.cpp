#include "workspace/templates.hpp"

#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::string_view kList =
    "SELECT id, name, category, thumbnail_url, psd_path, manifest, cached_at, status, server_origin FROM templates "
    "WHERE ?1 IS NULL OR status = ?1 ORDER BY cached_at DESC, id";

}  // namespace

WsResult<std::vector<TemplateRow>> list_template_rows(const Workspace& ws, std::optional<std::string_view> status) {
  struct Stored {
    TemplateRow row;
    std::optional<std::string> manifest;
  };
  auto stored = ws.with_conn([&](Conn& c) {
    return detail::query_all(
        c, kList,
        [](detail::Row& r) {
          Stored s;
          s.row.id = r.text(0);
          s.row.name = r.text(1);
          s.row.category = r.text(2);
          s.row.thumbnail_url = r.opt_text(3);
          s.row.psd_path = r.text(4);
          s.manifest = r.opt_text(5);
          s.row.cached_at = r.u64(6);
          s.row.status = r.text(7);
          s.row.server_origin = r.text(8);
          return s;
        },
        status);
  });
  if (!stored) return fail(std::move(stored).error());
  std::vector<TemplateRow> out;
  out.reserve(stored->size());
  for (auto& s : *stored) {
    if (s.manifest) {
      auto value = detail::read_json_value(*s.manifest);
      if (!value) return fail(std::move(value).error());
      s.row.manifest = std::move(*value);
    }
    out.push_back(std::move(s.row));
  }
  return out;
}

}  // namespace workspace
