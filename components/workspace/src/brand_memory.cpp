#include "workspace/brand_memory.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "core/text.hpp"
#include "store_support.hpp"
#include "workspace/memory_text.hpp"

namespace workspace {
namespace {

using detail::Res;
using detail::Row;

constexpr std::size_t kMaxFactText = 1500;
constexpr std::size_t kMaxDetail = 1500;
constexpr std::size_t kMaxTag = 80;
constexpr std::size_t kMaxSourceRef = 200;
constexpr std::size_t kMaxDedupe = 300;
constexpr std::size_t kMaxWritingText = 3000;
constexpr std::int64_t kSearchCandidates = 60;
constexpr std::int64_t kRecentWindowSecs = 30 * 86400;

constexpr std::array<std::string_view, 7> kKinds = {"decision",        "visual_pref",     "campaign_note",
                                                    "edited_caption",  "template_choice", "approved_caption",
                                                    "rejected_caption"};

#define BRAND_MEMORY_COLUMNS \
  "m.id, m.kind, m.tag, m.text, m.detail, m.weight, m.uses, m.hidden, m.origin, m.created_at, m.last_used_at"

constexpr std::string_view kFindFact =
    "SELECT id, rowid FROM brand_memory WHERE scope_key = ?1 AND kind = ?2 AND dedupe = ?3";
constexpr std::string_view kStrengthenFact =
    "UPDATE brand_memory SET weight = weight + 1, text = ?2, detail = CASE WHEN ?3 = '' THEN detail ELSE ?3 END "
    "WHERE id = ?1";
constexpr std::string_view kReindexFact = "UPDATE brand_memory_fts SET text = ?2 WHERE rowid = ?1";
constexpr std::string_view kInsertFact =
    "INSERT INTO brand_memory (id, scope_key, kind, tag, text, detail, dedupe, created_at, source_ref) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kIndexNewFact =
    "INSERT INTO brand_memory_fts (rowid, text) VALUES (last_insert_rowid(), ?1)";
constexpr std::string_view kFactExcess = "SELECT COUNT(*) - ?2 FROM brand_memory WHERE scope_key = ?1";
constexpr std::string_view kPruneCandidates =
    "SELECT rowid FROM brand_memory WHERE scope_key = ?1 AND id <> ?2 "
    "ORDER BY weight ASC, created_at ASC, rowid ASC LIMIT ?3";
constexpr std::string_view kDeleteFactIndex = "DELETE FROM brand_memory_fts WHERE rowid = ?1";
constexpr std::string_view kDeleteFact = "DELETE FROM brand_memory WHERE rowid = ?1";
constexpr std::string_view kSearch =
    "SELECT " BRAND_MEMORY_COLUMNS ", bm25(brand_memory_fts) FROM brand_memory m "
    "JOIN brand_memory_fts f ON f.rowid = m.rowid "
    "WHERE f.text MATCH ?1 AND m.scope_key = ?2 AND m.hidden = 0 ORDER BY bm25(brand_memory_fts) LIMIT ?3";
constexpr std::string_view kRecent =
    "SELECT " BRAND_MEMORY_COLUMNS " FROM brand_memory m WHERE m.scope_key = ?1 AND m.kind = ?2 "
    "AND (?3 = '' OR m.tag = ?3) AND m.hidden = 0 ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?4";
constexpr std::string_view kList =
    "SELECT " BRAND_MEMORY_COLUMNS " FROM brand_memory m WHERE m.scope_key = ?1 AND (?2 = '' OR m.kind = ?2) "
    "AND (?3 = 1 OR m.hidden = 0) ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?4";
constexpr std::string_view kSetHidden = "UPDATE brand_memory SET hidden = ?3 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kMarkUsed =
    "UPDATE brand_memory SET uses = uses + 1, last_used_at = ?3 WHERE scope_key = ?1 AND id = ?2";

#undef BRAND_MEMORY_COLUMNS

constexpr std::string_view kInsertWriting =
    "INSERT INTO writing_log (id, scope_key, purpose, network, format, product_id, generated, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kPruneWriting =
    "DELETE FROM writing_log WHERE scope_key = ?1 AND id NOT IN "
    "(SELECT id FROM writing_log WHERE scope_key = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)";
constexpr std::string_view kSetOutcome =
    "UPDATE writing_log SET final_text = ?3, outcome = ?4 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kWritingsWithOutcome =
    "SELECT id, purpose, network, format, product_id, generated, final_text, outcome, created_at FROM writing_log "
    "WHERE scope_key = ?1 AND purpose = ?2 AND outcome = ?3 AND created_at >= ?4 "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?5";

Res<BrandMemoryEntry> read_entry(const Row& r) {
  auto weight = r.u32(5);
  if (!weight) return core::unexpected(std::move(weight).error());
  auto uses = r.u32(6);
  if (!uses) return core::unexpected(std::move(uses).error());
  return BrandMemoryEntry{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), *weight, *uses,
                          r.i64(7) != 0, r.text(8), r.i64(9), r.i64(10)};
}

Res<WritingLogEntry> read_writing(const Row& r) {
  return WritingLogEntry{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
                         r.text(5), r.text(6), r.text(7), r.i64(8)};
}

// Runs a query whose rows are brand memory entries into `out`.
template <class... A>
Res<std::vector<BrandMemoryEntry>> query_entries(sqlite3* db, std::string_view sql, const A&... args) {
  std::vector<BrandMemoryEntry> out;
  auto walked = detail::each_row(
      db, sql,
      [&](const Row& r) -> Res<void> {
        auto e = read_entry(r);
        if (!e) return core::unexpected(std::move(e).error());
        out.push_back(std::move(*e));
        return {};
      },
      args...);
  if (!walked) return core::unexpected(std::move(walked).error());
  return out;
}

double kind_weight(std::string_view kind) noexcept {
  if (kind == "approved_caption") return 3.0;
  if (kind == "decision" || kind == "visual_pref" || kind == "campaign_note" || kind == "edited_caption") return 2.0;
  if (kind == "template_choice") return 1.0;
  return 0.5;
}

// The total order of doubles (-0 before +0), as an integer key.
std::int64_t total_order_key(double d) noexcept {
  auto bits = std::bit_cast<std::int64_t>(d);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

std::uint32_t clamp_limit(std::uint32_t limit, std::uint32_t max) noexcept { return std::clamp<std::uint32_t>(limit, 1, max); }

std::string new_id(char prefix) {
  std::string id(1, prefix);
  for (char c : core::uuid_v4()) {
    if (c != '-') id.push_back(c);
  }
  return id;
}

// `now` minus `age`, kept within 0..INT64_MAX (a window longer than the clock reaches back to 0).
std::int64_t cutoff_before(std::int64_t now, __int128 age) noexcept {
  const __int128 c = static_cast<__int128>(now) - age;
  if (c < 0) return 0;
  if (c > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(c);
}

}  // namespace

bool is_brand_fact_kind(std::string_view kind) noexcept {
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

core::Result<std::optional<std::string>, WorkspaceError> remember_brand_fact(const Workspace& ws,
                                                                             std::string_view scope_key,
                                                                             const BrandFact& fact) {
  using Out = std::optional<std::string>;
  const auto text = core::trim_white_space(fact.text);
  if (!is_brand_fact_kind(fact.kind) || text.empty() || core::scalar_count(fact.text) > kMaxFactText ||
      core::scalar_count(fact.detail) > kMaxDetail || core::scalar_count(fact.tag) > kMaxTag ||
      core::scalar_count(fact.source_ref) > kMaxSourceRef) {
    return Out();
  }
  std::string joined;
  joined.reserve(fact.text.size() + 1 + fact.detail.size());
  joined.append(fact.text).append(" ").append(fact.detail);
  const std::string index_text = joined_search_terms(joined, true);
  std::string dedupe = fact.dedupe ? *fact.dedupe : joined_search_terms(fact.text, true);
  dedupe.resize(core::truncate_scalars(dedupe, kMaxDedupe).size());

  return detail::locked(ws, [&](sqlite3* db) -> Res<Out> {
    auto tx = detail::Tx::begin(db);
    if (!tx) return core::unexpected(std::move(tx).error());
    struct Found {
      std::string id;
      std::int64_t rowid;
    };
    auto found = detail::first_row(
        db, kFindFact, [](const Row& r) -> Res<Found> { return Found{r.text(0), r.i64(1)}; }, scope_key,
        fact.kind, dedupe);
    if (!found) return core::unexpected(std::move(found).error());
    std::string id;
    if (*found) {
      id = std::move((*found)->id);
      if (auto r = detail::exec(db, kStrengthenFact, id, text, fact.detail); !r)
        return core::unexpected(std::move(r).error());
      if (auto r = detail::exec(db, kReindexFact, (*found)->rowid, index_text); !r)
        return core::unexpected(std::move(r).error());
    } else {
      id = new_id('m');
      if (auto r = detail::exec(db, kInsertFact, id, scope_key, fact.kind, fact.tag, text, fact.detail, dedupe,
                                core::unix_now(), fact.source_ref);
          !r)
        return core::unexpected(std::move(r).error());
      if (auto r = detail::exec(db, kIndexNewFact, index_text); !r) return core::unexpected(std::move(r).error());
      // Keep the scope under its cap: drop the weakest, oldest facts, never the new one.
      auto excess = detail::first_row(
          db, kFactExcess, [](const Row& r) -> Res<std::int64_t> { return r.i64(0); }, scope_key,
          kBrandMemoryFactsKept);
      if (!excess) return core::unexpected(std::move(excess).error());
      if (excess->value_or(0) > 0) {
        std::vector<std::int64_t> doomed;
        auto walked = detail::each_row(
            db, kPruneCandidates,
            [&](const Row& r) -> Res<void> {
              doomed.push_back(r.i64(0));
              return {};
            },
            scope_key, id, **excess);
        if (!walked) return core::unexpected(std::move(walked).error());
        for (auto rowid : doomed) {
          if (auto r = detail::exec(db, kDeleteFactIndex, rowid); !r) return core::unexpected(std::move(r).error());
          if (auto r = detail::exec(db, kDeleteFact, rowid); !r) return core::unexpected(std::move(r).error());
        }
      }
    }
    if (auto r = tx->commit(); !r) return core::unexpected(std::move(r).error());
    return Out(std::move(id));
  });
}

core::Result<std::vector<BrandMemoryEntry>, WorkspaceError> search_brand_memory(
    const Workspace& ws, std::string_view scope_key, std::string_view query, const std::vector<std::string>& kinds,
    std::string_view preferred_tag, std::uint32_t limit) {
  using Out = std::vector<BrandMemoryEntry>;
  const auto terms = brand_search_terms(query);
  if (terms.empty()) return Out();
  const std::string match = brand_memory_match_query(terms);

  struct Candidate {
    BrandMemoryEntry entry;
    double score;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(kSearchCandidates);
  auto walked = detail::locked(ws, [&](sqlite3* db) {
    return detail::each_row(
        db, kSearch,
        [&](const Row& r) -> Res<void> {
          auto e = read_entry(r);
          if (!e) return core::unexpected(std::move(e).error());
          candidates.push_back({std::move(*e), r.f64(11)});
          return {};
        },
        match, scope_key, kSearchCandidates);
  });
  if (!walked) return core::unexpected(std::move(walked).error());

  const std::int64_t recent_since = cutoff_before(core::unix_now(), kRecentWindowSecs);
  std::erase_if(candidates, [&](const Candidate& c) {
    return !kinds.empty() && std::find(kinds.begin(), kinds.end(), c.entry.kind) == kinds.end();
  });
  for (auto& c : candidates) {
    const double bm25 = c.score;
    double score = std::log(1.0 + static_cast<double>(c.entry.weight)) + kind_weight(c.entry.kind) - bm25;
    if (!preferred_tag.empty() && c.entry.tag == preferred_tag) score += 2.0;
    if (c.entry.created_at >= recent_since) score += 1.0;
    c.score = score;
  }
  // Highest score first; equal scores keep the full-text order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return total_order_key(a.score) > total_order_key(b.score);
  });
  const std::size_t n = std::min<std::size_t>(candidates.size(), clamp_limit(limit, 20));
  Out out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::move(candidates[i].entry));
  return out;
}

core::Result<std::vector<BrandMemoryEntry>, WorkspaceError> recent_brand_memory(const Workspace& ws,
                                                                                std::string_view scope_key,
                                                                                std::string_view kind,
                                                                                std::string_view tag,
                                                                                std::uint32_t limit) {
  return detail::locked(ws, [&](sqlite3* db) {
    return query_entries(db, kRecent, scope_key, kind, tag, static_cast<std::int64_t>(clamp_limit(limit, 20)));
  });
}

core::Result<std::vector<BrandMemoryEntry>, WorkspaceError> list_brand_memory(
    const Workspace& ws, std::string_view scope_key, std::optional<std::string_view> kind, bool include_hidden,
    std::uint32_t limit) {
  return detail::locked(ws, [&](sqlite3* db) {
    return query_entries(db, kList, scope_key, kind.value_or(std::string_view()),
                         static_cast<std::int64_t>(include_hidden ? 1 : 0),
                         static_cast<std::int64_t>(clamp_limit(limit, 500)));
  });
}

core::Result<bool, WorkspaceError> set_brand_memory_hidden(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view id, bool hidden) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<bool> {
    auto r = detail::exec(db, kSetHidden, scope_key, id, static_cast<std::int64_t>(hidden ? 1 : 0));
    if (!r) return core::unexpected(std::move(r).error());
    return *r > 0;
  });
}

core::Result<void, WorkspaceError> mark_brand_memory_used(const Workspace& ws, std::string_view scope_key,
                                                          const std::vector<std::string>& ids) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<void> {
    for (const auto& id : ids) {
      if (auto r = detail::exec(db, kMarkUsed, scope_key, id, core::unix_now()); !r)
        return core::unexpected(std::move(r).error());
    }
    return {};
  });
}

core::Result<std::string, WorkspaceError> log_writing(const Workspace& ws, std::string_view scope_key,
                                                      std::string_view purpose, std::string_view network,
                                                      std::string_view format, std::string_view product_id,
                                                      std::string_view generated) {
  std::string id = new_id('w');
  const auto text = core::truncate_scalars(generated, kMaxWritingText);
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::string> {
    if (auto r = detail::exec(db, kInsertWriting, id, scope_key, purpose, network, format, product_id, text,
                              core::unix_now());
        !r)
      return core::unexpected(std::move(r).error());
    if (auto r = detail::exec(db, kPruneWriting, scope_key, kWritingLogEntriesKept); !r)
      return core::unexpected(std::move(r).error());
    return std::move(id);
  });
}

core::Result<bool, WorkspaceError> set_writing_outcome(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view id, std::string_view final_text,
                                                       std::string_view outcome) {
  if (outcome != "approved" && outcome != "edited" && outcome != "dropped") return false;
  const auto text = core::truncate_scalars(final_text, kMaxWritingText);
  return detail::locked(ws, [&](sqlite3* db) -> Res<bool> {
    auto r = detail::exec(db, kSetOutcome, scope_key, id, text, outcome);
    if (!r) return core::unexpected(std::move(r).error());
    return *r > 0;
  });
}

namespace {

Res<std::vector<WritingLogEntry>> writings(const Workspace& ws, std::string_view scope_key, std::string_view purpose,
                                           std::string_view outcome, std::int64_t since, std::int64_t limit) {
  return detail::locked(ws, [&](sqlite3* db) -> Res<std::vector<WritingLogEntry>> {
    std::vector<WritingLogEntry> out;
    auto walked = detail::each_row(
        db, kWritingsWithOutcome,
        [&](const Row& r) -> Res<void> {
          auto e = read_writing(r);
          if (!e) return core::unexpected(std::move(e).error());
          out.push_back(std::move(*e));
          return {};
        },
        scope_key, purpose, outcome, since, limit);
    if (!walked) return core::unexpected(std::move(walked).error());
    return out;
  });
}

}  // namespace

core::Result<std::vector<WritingLogEntry>, WorkspaceError> pending_writings(const Workspace& ws,
                                                                           std::string_view scope_key,
                                                                           std::string_view purpose,
                                                                           std::int64_t max_age_secs) {
  return writings(ws, scope_key, purpose, "pending", cutoff_before(core::unix_now(), max_age_secs), 60);
}

core::Result<std::vector<WritingLogEntry>, WorkspaceError> edited_writings(const Workspace& ws,
                                                                           std::string_view scope_key,
                                                                           std::string_view purpose,
                                                                           std::int64_t days) {
  const auto since = cutoff_before(core::unix_now(), static_cast<__int128>(days) * 86400);
  return writings(ws, scope_key, purpose, "edited", since, 200);
}

}  // namespace workspace
