#include "workspace/template_projects.hpp"

#include <limits>

#include "store_support.hpp"

namespace workspace {
namespace {

#define PELMORA_PROJECT_COLUMNS "id, template_id, version_key, revision, state, counter, created_at, updated_at"
constexpr std::string_view kInsert =
    "INSERT INTO template_projects (id, scope_key, template_id, version_key, revision, state, counter, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7)";
constexpr std::string_view kGet =
    "SELECT " PELMORA_PROJECT_COLUMNS " FROM template_projects WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kList = "SELECT " PELMORA_PROJECT_COLUMNS
                                   " FROM template_projects WHERE scope_key = ?1 "
                                   "ORDER BY updated_at DESC, created_at DESC, id LIMIT ?2";
#undef PELMORA_PROJECT_COLUMNS
constexpr std::string_view kUpdate =
    "UPDATE template_projects SET state = ?1, counter = counter + 1, updated_at = ?2 "
    "WHERE scope_key = ?3 AND id = ?4 AND counter = ?5";
constexpr std::string_view kScope = "SELECT scope_key FROM template_projects WHERE id = ?1";

TemplateProjectRow read_project(detail::Row& r) {
  return TemplateProjectRow{r.text(0), r.text(1), r.text(2), r.u64(3), r.text(4), r.u64(5), r.u64(6), r.u64(7)};
}

}  // namespace

WsResult<TemplateProjectRow> insert_template_project(const Workspace& ws, std::string_view scope_key,
                                                     std::string_view id, std::string_view template_id,
                                                     std::string_view version_key, std::int64_t revision,
                                                     std::string_view state) {
  const std::int64_t now = detail::now_secs();
  auto r = ws.with_conn(
      [&](Conn& c) { return c.execute(kInsert, id, scope_key, template_id, version_key, revision, state, now); });
  if (!r) return fail(std::move(r).error());
  const auto stamp = static_cast<std::uint64_t>(now);
  return TemplateProjectRow{std::string(id), std::string(template_id), std::string(version_key),
                            static_cast<std::uint64_t>(revision), std::string(state), 0, stamp, stamp};
}

WsResult<std::optional<TemplateProjectRow>> get_template_project(const Workspace& ws, std::string_view scope_key,
                                                                 std::string_view id) {
  return ws.with_conn([&](Conn& c) { return detail::query_one(c, kGet, read_project, scope_key, id); });
}

WsResult<std::vector<TemplateProjectRow>> list_template_projects(const Workspace& ws, std::string_view scope_key,
                                                                 std::uint32_t count) {
  return ws.with_conn([&](Conn& c) { return detail::query_all(c, kList, read_project, scope_key, count); });
}

WsResult<std::optional<std::uint64_t>> update_template_project_state(const Workspace& ws, std::string_view scope_key,
                                                                     std::string_view id,
                                                                     std::uint64_t expected_counter,
                                                                     std::string_view state) {
  // The counter stays a signed 64-bit value after the increment.
  if (expected_counter >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::optional<std::uint64_t>();
  const std::int64_t now = detail::now_secs();
  auto n = ws.with_conn([&](Conn& c) { return c.execute(kUpdate, state, now, scope_key, id, expected_counter); });
  if (!n) return fail(std::move(n).error());
  if (*n != 1) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(expected_counter + 1);
}

WsResult<std::optional<std::string>> template_project_scope(const Workspace& ws, std::string_view id) {
  return ws.with_conn([&](Conn& c) { return detail::query_one(c, kScope, detail::first_text, id); });
}

}  // namespace workspace
