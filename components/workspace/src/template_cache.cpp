#include "workspace/template_cache.hpp"

#include <limits>

#include "store_support.hpp"

namespace workspace {
namespace {

constexpr std::string_view kReadHead =
    "SELECT generation,version_key FROM template_cache_heads WHERE scope_key=?1 AND template_id=?2";
constexpr std::string_view kNewestVersion =
    "SELECT revision, version_key FROM template_cache_versions WHERE scope_key=?1 AND template_id=?2 "
    "ORDER BY revision DESC LIMIT 1";
constexpr std::string_view kRecordVersion =
    "INSERT OR IGNORE INTO template_cache_versions (scope_key, template_id, revision, version_key, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kWriteHead =
    "INSERT INTO template_cache_heads (scope_key, template_id, generation, version_key) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(scope_key,template_id) DO UPDATE SET generation=excluded.generation,version_key=excluded.version_key";
constexpr std::string_view kListHeads =
    "SELECT h.template_id, h.generation, h.version_key, v.revision FROM template_cache_heads h "
    "LEFT JOIN template_cache_versions v ON v.scope_key = h.scope_key AND v.template_id = h.template_id "
    "AND v.version_key = h.version_key WHERE h.scope_key = ?1 ORDER BY h.template_id";
constexpr std::string_view kVersionCount =
    "SELECT COUNT(*) FROM template_cache_versions WHERE scope_key = ?1 AND template_id = ?2 AND version_key = ?3";
constexpr std::string_view kKnownVersions =
    "SELECT version_key FROM template_cache_versions UNION "
    "SELECT version_key FROM template_cache_heads WHERE version_key IS NOT NULL";
constexpr std::string_view kHeadCount =
    "SELECT COUNT(*) FROM template_cache_heads WHERE scope_key = ?1 AND template_id = ?2";

bool lower_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

CacheHead read_head(detail::Row& r) { return CacheHead{r.u64(0), r.opt_text(1)}; }

WsResult<std::optional<CacheHead>> head_of(Conn& c, std::string_view scope_key, std::string_view template_id) {
  return detail::query_one(c, kReadHead, read_head, scope_key, template_id);
}

// The next generation, or none when it would leave the signed 64-bit range.
std::optional<std::int64_t> next_generation(const std::optional<CacheHead>& current) {
  if (!current) return 1;
  if (current->generation >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return static_cast<std::int64_t>(current->generation + 1);
}

}  // namespace

WsResult<std::optional<CacheHead>> read_template_cache_head(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view template_id) {
  return ws.with_conn([&](Conn& c) { return head_of(c, scope_key, template_id); });
}

WsResult<std::vector<CacheHeadRow>> list_template_cache_heads(const Workspace& ws, std::string_view scope_key) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(
        c, kListHeads,
        [](detail::Row& r) { return CacheHeadRow{r.text(0), r.u64(1), r.opt_text(2), r.opt_u64(3)}; }, scope_key);
  });
}

WsResult<bool> move_template_cache_head(const Workspace& ws, std::string_view scope_key, std::string_view template_id,
                                        std::int64_t revision, std::string_view version_key,
                                        const std::optional<CacheHead>& expected) {
  if (!lower_hex64(scope_key) || !lower_hex64(version_key) || template_id.empty() ||
      template_id.size() > kTemplateIdMaxBytes || revision < 1)
    return false;
  // The write lock is held from the first read to the commit; every refusal rolls back (a head that
  // points at the version already commits the empty transaction).
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&]() -> WsResult<bool> {
      auto current = head_of(c, scope_key, template_id);
      if (!current) return fail(std::move(current).error());
      if (*current != expected) return false;

      using Newest = std::pair<std::uint64_t, std::string>;
      auto newest = detail::query_one(
          c, kNewestVersion, [](detail::Row& r) { return Newest{r.u64(0), r.text(1)}; }, scope_key, template_id);
      if (!newest) return fail(std::move(newest).error());
      if (*newest) {
        const auto rev = static_cast<std::uint64_t>(revision);
        if (rev < (*newest)->first || (rev == (*newest)->first && (*newest)->second != version_key)) return false;
      }
      if (*current && (*current)->version_key == version_key) return true;
      const auto generation = next_generation(*current);
      if (!generation) return false;

      if (auto r = c.execute(kRecordVersion, scope_key, template_id, revision, version_key, detail::now_secs()); !r)
        return fail(std::move(r).error());
      if (auto r = c.execute(kWriteHead, scope_key, template_id, *generation, version_key); !r)
        return fail(std::move(r).error());
      return true;
    });
  });
}

WsResult<bool> clear_template_cache_head(const Workspace& ws, std::string_view scope_key, std::string_view template_id,
                                         const std::optional<CacheHead>& expected) {
  return ws.with_conn([&](Conn& c) {
    return detail::all_or_nothing(c, [&]() -> WsResult<bool> {
      auto current = head_of(c, scope_key, template_id);
      if (!current) return fail(std::move(current).error());
      if (*current != expected) return false;
      const auto generation = next_generation(*current);
      if (!generation) return false;
      if (auto r = c.execute(kWriteHead, scope_key, template_id, *generation, std::nullopt); !r)
        return fail(std::move(r).error());
      return true;
    });
  });
}

WsResult<std::optional<std::uint64_t>> newest_template_cache_revision(const Workspace& ws, std::string_view scope_key,
                                                                      std::string_view template_id) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_one(c, kNewestVersion, [](detail::Row& r) { return r.u64(0); }, scope_key, template_id);
  });
}

WsResult<bool> template_cache_version_recorded(const Workspace& ws, std::string_view scope_key,
                                               std::string_view template_id, std::string_view version_key) {
  auto n = ws.with_conn([&](Conn& c) {
    return detail::query_one(c, kVersionCount, detail::first_i64, scope_key, template_id, version_key);
  });
  if (!n) return fail(std::move(n).error());
  return n->value_or(0) > 0;
}

WsResult<std::vector<std::string>> known_template_cache_versions(const Workspace& ws) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(c, kKnownVersions, detail::first_text);
  });
}

WsResult<bool> template_cache_head_exists(const Workspace& ws, std::string_view scope_key,
                                          std::string_view template_id) {
  auto n = ws.with_conn([&](Conn& c) {
    return detail::query_one(c, kHeadCount, detail::first_i64, scope_key, template_id);
  });
  if (!n) return fail(std::move(n).error());
  return n->value_or(0) > 0;
}

}  // namespace workspace
