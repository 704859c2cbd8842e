/*
 * Stores what is learned about a brand: facts in a table with a full-text index beside it, and a
 * log of generated writings with their outcomes. A fact that is seen again gains weight instead of
 * a second row, and a new one may push the weakest facts out of its scope. Search lets the
 * full-text index pick candidates and then ranks them again in memory by weight, kind, tag and
 * age. Every change to a fact's text must reach its index row as well, because the two are tied
 * together by rowid alone.
 */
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

// These limits count Unicode scalars, not bytes, so accented text gets the same room as plain
// ASCII. Facts over a limit are refused, while dedupe keys and writing texts are cut to fit.
constexpr std::size_t kMaxFactText = 1500;
constexpr std::size_t kMaxDetail = 1500;
constexpr std::size_t kMaxTag = 80;
constexpr std::size_t kMaxSourceRef = 200;
constexpr std::size_t kMaxDedupe = 300;
constexpr std::size_t kMaxWritingText = 3000;
// The cap applies before the filter by kind in search_brand_memory, so a search for a rare kind
// can return fewer entries than asked for even if more would match.
constexpr std::int64_t kSearchCandidates = 60;
constexpr std::int64_t kRecentWindowSecs = 30 * 86400;

constexpr std::array<std::string_view, 7> kKinds = {"decision",        "visual_pref",     "campaign_note",
                                                    "edited_caption",  "template_choice", "approved_caption",
                                                    "rejected_caption"};

// One column list for three queries, so that read_entry can use the same indexes 0 to 10 for each.
// kSearch adds its bm25 value behind them at index 11.
#define BRAND_MEMORY_COLUMNS \
  "m.id, m.kind, m.tag, m.text, m.detail, m.weight, m.uses, m.hidden, m.origin, m.created_at, m.last_used_at"

// Both keys are needed: the id goes back to the caller, and the rowid finds the row in the
// full-text table.
constexpr std::string_view kFindFact =
    "SELECT id, rowid FROM brand_memory WHERE scope_key = ?1 AND kind = ?2 AND dedupe = ?3";
// The newest wording replaces the text, but an empty detail keeps the stored one. The creation
// time, tag and hidden flag are untouched, so a hidden fact stays hidden when it is learned again.
constexpr std::string_view kStrengthenFact =
    "UPDATE brand_memory SET weight = weight + 1, text = ?2, detail = CASE WHEN ?3 = '' THEN detail ELSE ?3 END "
    "WHERE id = ?1";
constexpr std::string_view kReindexFact = "UPDATE brand_memory_fts SET text = ?2 WHERE rowid = ?1";
constexpr std::string_view kInsertFact =
    "INSERT INTO brand_memory (id, scope_key, kind, tag, text, detail, dedupe, created_at, source_ref) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// Takes the rowid of the latest insert on this connection, so it must run directly after
// kInsertFact. Another insert in between would tie the terms to the wrong row.
constexpr std::string_view kIndexNewFact =
    "INSERT INTO brand_memory_fts (rowid, text) VALUES (last_insert_rowid(), ?1)";
// The result is zero or negative while the scope is within its cap. With a cap of 500, for
// example, 503 facts give 3.
constexpr std::string_view kFactExcess = "SELECT COUNT(*) - ?2 FROM brand_memory WHERE scope_key = ?1";
// The lowest weight goes first, then the oldest, with the rowid as the last tie-break. ?2 shields
// the fact just added, which would otherwise be an easy pick because it has not been strengthened
// yet.
constexpr std::string_view kPruneCandidates =
    "SELECT rowid FROM brand_memory WHERE scope_key = ?1 AND id <> ?2 "
    "ORDER BY weight ASC, created_at ASC, rowid ASC LIMIT ?3";
constexpr std::string_view kDeleteFactIndex = "DELETE FROM brand_memory_fts WHERE rowid = ?1";
constexpr std::string_view kDeleteFact = "DELETE FROM brand_memory WHERE rowid = ?1";
constexpr std::string_view kSearch =
    "SELECT " BRAND_MEMORY_COLUMNS ", bm25(brand_memory_fts) FROM brand_memory m "
    "JOIN brand_memory_fts f ON f.rowid = m.rowid "
    "WHERE f.text MATCH ?1 AND m.scope_key = ?2 AND m.hidden = 0 ORDER BY bm25(brand_memory_fts) LIMIT ?3";
// An empty ?3 switches the tag test off; the empty value must be bound as '' and not as NULL.
// kList treats its kind in the same way.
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
// Keeps the newest ?2 entries of the scope whatever their outcome, so a pending writing can be
// dropped too.
constexpr std::string_view kPruneWriting =
    "DELETE FROM writing_log WHERE scope_key = ?1 AND id NOT IN "
    "(SELECT id FROM writing_log WHERE scope_key = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)";
constexpr std::string_view kSetOutcome =
    "UPDATE writing_log SET final_text = ?3, outcome = ?4 WHERE scope_key = ?1 AND id = ?2";
constexpr std::string_view kWritingsWithOutcome =
    "SELECT id, purpose, network, format, product_id, generated, final_text, outcome, created_at FROM writing_log "
    "WHERE scope_key = ?1 AND purpose = ?2 AND outcome = ?3 AND created_at >= ?4 "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?5";

// Filled by position from BRAND_MEMORY_COLUMNS, so the list, this order and the members of
// BrandMemoryEntry must change together.
BrandMemoryEntry read_entry(detail::Row& r) {
  return BrandMemoryEntry{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.u32(5),
                          r.u32(6),  r.flag(7), r.text(8), r.i64(9),  r.i64(10)};
}

WritingLogEntry read_writing(detail::Row& r) {
  return WritingLogEntry{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
                         r.text(5), r.text(6), r.text(7), r.i64(8)};
}

// The share of a fact's kind in its search score. The fallback of 0.5 covers rejected captions and
// any word not named here.
double kind_weight(std::string_view kind) noexcept {
  if (kind == "approved_caption") return 3.0;
  if (kind == "decision" || kind == "visual_pref" || kind == "campaign_note" || kind == "edited_caption") return 2.0;
  if (kind == "template_choice") return 1.0;
  return 0.5;
}

// The total order of doubles (-0 before +0), as an integer key.
std::int64_t total_order_key(double d) noexcept {
  // Negative doubles read as integers sort backwards, so for them every bit but the sign is
  // flipped; positive ones keep their bits. This puts -2.0 below -1.0, and because even NaN gets a
  // fixed place, the sort below has a consistent order.
  auto bits = std::bit_cast<std::int64_t>(d);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// A limit of 0 becomes 1, so a caller cannot ask for an empty result this way.
std::uint32_t clamp_limit(std::uint32_t limit, std::uint32_t max) noexcept { return std::clamp<std::uint32_t>(limit, 1, max); }

// The prefix tells the two kinds of id apart: 'm' for facts and 'w' for writings. Dropping the
// hyphens of a UUID leaves 32 hex digits, so an id has 33 characters.
std::string new_id(char prefix) {
  std::string id(1, prefix);
  for (char c : core::uuid_v4()) {
    if (c != '-') id.push_back(c);
  }
  return id;
}

// `now` minus `age`, kept within 0..INT64_MAX (a window longer than the clock reaches back to 0).
std::int64_t cutoff_before(std::int64_t now, __int128 age) noexcept {
  // The subtraction is done in 128 bits because the age comes from the caller and could overflow
  // 64. A negative age gives a cutoff in the future.
  const __int128 c = static_cast<__int128>(now) - age;
  if (c < 0) return 0;
  if (c > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(c);
}

// An empty text that is bound as '' (a default view has no data and would bind NULL, which no
// "?n = ''" test matches).
std::string_view or_empty(std::string_view s) noexcept { return s.empty() ? std::string_view("") : s; }

}  // namespace

bool is_brand_fact_kind(std::string_view kind) noexcept {
  return detail::one_of(kind, kKinds);
}

// Returns the id of the fact, whether new or strengthened, or an empty optional if the fact is
// refused for its kind, an empty text or an overlong field. The lookup, the write, the indexing
// and the pruning share one transaction, so the fact table and its index change together.
WsResult<std::optional<std::string>> remember_brand_fact(const Workspace& ws, std::string_view scope_key,
                                                         const BrandFact& fact) {
  using Out = std::optional<std::string>;
  const auto text = core::trim_white_space(fact.text);
  // The emptiness test uses the trimmed text, but the length is that of the text as given, so
  // surrounding white space counts towards the limit.
  if (!is_brand_fact_kind(fact.kind) || text.empty() || core::scalar_count(fact.text) > kMaxFactText ||
      core::scalar_count(fact.detail) > kMaxDetail || core::scalar_count(fact.tag) > kMaxTag ||
      core::scalar_count(fact.source_ref) > kMaxSourceRef) {
    return Out();
  }
  std::string joined;
  joined.reserve(fact.text.size() + 1 + fact.detail.size());
  joined.append(fact.text).append(" ").append(fact.detail);
  const std::string index_text = joined_search_terms(joined, true);
  // Without a key from the caller the search terms of the text serve as one, so texts that reduce
  // to the same terms are one fact. The detail is left out, so a different detail alone does not
  // make a new fact.
  std::string dedupe = fact.dedupe ? *fact.dedupe : joined_search_terms(fact.text, true);
  // The cut falls between scalars, so a multi-byte character is not split. The lookup and the
  // insert both use the shortened key; otherwise a long key would not be found again.
  dedupe.resize(core::truncate_scalars(dedupe, kMaxDedupe).size());

  return ws.with_conn([&](Conn& c) {
    return c.immediate([&]() -> WsResult<Out> {
      struct Found {
        std::string id;
        std::int64_t rowid;
      };
      // A match needs the same scope, kind and key, so the same text may exist once as a decision
      // and once as a campaign note.
      auto found = detail::query_one(
          c, kFindFact, [](detail::Row& r) { return Found{r.text(0), r.i64(1)}; }, scope_key, fact.kind, dedupe);
      if (!found) return fail(std::move(found).error());
      if (*found) {
        if (auto r = c.execute(kStrengthenFact, (*found)->id, text, fact.detail); !r) return fail(std::move(r).error());
        if (auto r = c.execute(kReindexFact, (*found)->rowid, index_text); !r) return fail(std::move(r).error());
        return Out(std::move((*found)->id));
      }
      std::string id = new_id('m');
      if (auto r = c.execute(kInsertFact, id, scope_key, fact.kind, fact.tag, text, fact.detail, dedupe,
                             detail::now_secs(), fact.source_ref);
          !r)
        return fail(std::move(r).error());
      if (auto r = c.execute(kIndexNewFact, index_text); !r) return fail(std::move(r).error());
      // Keep the scope under its cap: drop the weakest, oldest facts (never the new one) together
      // with their index rows.
      auto excess = detail::query_one(c, kFactExcess, detail::first_i64, scope_key, kBrandMemoryFactsKept);
      if (!excess) return fail(std::move(excess).error());
      if (excess->value_or(0) > 0) {
        // The rowids are collected before the first delete, so the query is not walking the table
        // while rows are removed from it.
        auto doomed = detail::query_all(c, kPruneCandidates, detail::first_i64, scope_key, id, **excess);
        if (!doomed) return fail(std::move(doomed).error());
        for (auto rowid : *doomed) {
          // Both deletes use the same rowid. A leftover index row could later be joined to an
          // unrelated fact if SQLite gave that rowid out again.
          if (auto r = c.execute(kDeleteFactIndex, rowid); !r) return fail(std::move(r).error());
          if (auto r = c.execute(kDeleteFact, rowid); !r) return fail(std::move(r).error());
        }
      }
      return Out(std::move(id));
    });
  });
}

// Finds the visible facts that fit the query best, at most 20. An empty `kinds` allows every kind,
// and preferred_tag only raises the score of matching facts without excluding the others.
WsResult<std::vector<BrandMemoryEntry>> search_brand_memory(
    const Workspace& ws, std::string_view scope_key, std::string_view query, const std::vector<std::string>& kinds,
    std::string_view preferred_tag, std::uint32_t limit) {
  using Out = std::vector<BrandMemoryEntry>;
  const auto terms = brand_search_terms(query);
  // A query without usable terms returns no facts and does not touch the database.
  if (terms.empty()) return Out();
  const std::string match = brand_memory_match_query(terms);

  struct Candidate {
    BrandMemoryEntry entry;
    double score;  // bm25 until ranked
  };
  std::vector<Candidate> candidates;
  candidates.reserve(kSearchCandidates);
  auto walked = ws.with_conn([&](Conn& c) {
    return detail::each_row(
        c, kSearch, [&](detail::Row& r) { candidates.push_back({read_entry(r), r.f64(11)}); }, match, scope_key,
        kSearchCandidates);
  });
  if (!walked) return fail(std::move(walked).error());

  const std::int64_t recent_since = cutoff_before(detail::now_secs(), kRecentWindowSecs);
  std::erase_if(candidates, [&](const Candidate& c) {
    return !kinds.empty() && std::find(kinds.begin(), kinds.end(), c.entry.kind) == kinds.end();
  });
  for (auto& c : candidates) {
    const double bm25 = c.score;  // lower is a better match
    // Bm25 is negative for a match and lower when better, so subtracting it raises the score. An
    // approved caption with weight 1 and bm25 of -1.5 gets 0.69 + 3.0 + 1.5 = 5.19; with the
    // preferred tag and an age under 30 days it reaches 8.19. The logarithm keeps a fact that was
    // repeated many times from drowning out the text match.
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

// Gives the newest visible facts of one kind, by creation time. Strengthening a fact does not
// change that time and so does not move it up.
WsResult<std::vector<BrandMemoryEntry>> recent_brand_memory(const Workspace& ws, std::string_view scope_key,
                                                            std::string_view kind, std::string_view tag,
                                                            std::uint32_t limit) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(c, kRecent, read_entry, scope_key, kind, or_empty(tag),
                             static_cast<std::int64_t>(clamp_limit(limit, 20)));
  });
}

// Unlike the other two reads this one can include hidden facts and return up to 500. No kind and
// an empty kind both mean all kinds.
WsResult<std::vector<BrandMemoryEntry>> list_brand_memory(const Workspace& ws, std::string_view scope_key,
                                                          std::optional<std::string_view> kind, bool include_hidden,
                                                          std::uint32_t limit) {
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(c, kList, read_entry, scope_key, or_empty(kind.value_or("")), include_hidden,
                             static_cast<std::int64_t>(clamp_limit(limit, 500)));
  });
}

// Hiding keeps the row, so the fact can be shown again and still counts towards the scope's cap.
// False means that the scope has no fact with this id.
WsResult<bool> set_brand_memory_hidden(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                       bool hidden) {
  return ws.with_conn([&](Conn& c) { return detail::changed(c.execute(kSetHidden, scope_key, id, hidden)); });
}

// An id listed twice is counted twice, and an id unknown in this scope changes nothing. The
// updates do not share a transaction, so after a failure the ids before it stay counted.
WsResult<void> mark_brand_memory_used(const Workspace& ws, std::string_view scope_key,
                                      const std::vector<std::string>& ids) {
  return ws.with_conn([&](Conn& c) -> WsResult<void> {
    for (const auto& id : ids) {
      if (auto r = c.execute(kMarkUsed, scope_key, id, detail::now_secs()); !r) return fail(std::move(r).error());
    }
    return {};
  });
}

// Returns the id that set_writing_outcome later needs. The insert names no outcome or final text,
// so both start with the table's defaults. A long text is cut, not refused.
WsResult<std::string> log_writing(const Workspace& ws, std::string_view scope_key, std::string_view purpose,
                                  std::string_view network, std::string_view format, std::string_view product_id,
                                  std::string_view generated) {
  std::string id = new_id('w');
  const auto text = core::truncate_scalars(generated, kMaxWritingText);
  return ws.with_conn([&](Conn& c) -> WsResult<std::string> {
    if (auto r = c.execute(kInsertWriting, id, scope_key, purpose, network, format, product_id, text,
                           detail::now_secs());
        !r)
      return fail(std::move(r).error());
    if (auto r = c.execute(kPruneWriting, scope_key, kWritingLogEntriesKept); !r) return fail(std::move(r).error());
    // `id` belongs to the enclosing function and is captured by reference, so a plain return would
    // copy it.
    return std::move(id);
  });
}

// Records what became of a writing and the text it ended with. A later call replaces an earlier
// outcome.
WsResult<bool> set_writing_outcome(const Workspace& ws, std::string_view scope_key, std::string_view id,
                                   std::string_view final_text, std::string_view outcome) {
  // Other words are refused before the database is touched. Among them is "pending", so a writing
  // with an outcome cannot be put back into the list of pending_writings.
  if (outcome != "approved" && outcome != "edited" && outcome != "dropped") return false;
  const auto text = core::truncate_scalars(final_text, kMaxWritingText);
  return ws.with_conn([&](Conn& c) { return detail::changed(c.execute(kSetOutcome, scope_key, id, text, outcome)); });
}

// Returns at most the 60 newest writings that still wait for an outcome and are no older than
// max_age_secs.
WsResult<std::vector<WritingLogEntry>> pending_writings(const Workspace& ws, std::string_view scope_key,
                                                        std::string_view purpose, std::int64_t max_age_secs) {
  const auto since = cutoff_before(detail::now_secs(), max_age_secs);
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(c, kWritingsWithOutcome, read_writing, scope_key, purpose, "pending", since,
                             std::int64_t{60});
  });
}

// Returns at most the 200 newest writings whose outcome is "edited", with both the generated and
// the final text, so the two can be compared.
WsResult<std::vector<WritingLogEntry>> edited_writings(const Workspace& ws, std::string_view scope_key,
                                                       std::string_view purpose, std::int64_t days) {
  // The day count is widened before it is multiplied, so a huge one cannot overflow: 7 days give
  // 604800 seconds, and a span longer than the clock simply reaches back to 0.
  const auto since = cutoff_before(detail::now_secs(), static_cast<__int128>(days) * 86400);
  return ws.with_conn([&](Conn& c) {
    return detail::query_all(c, kWritingsWithOutcome, read_writing, scope_key, purpose, "edited", since,
                             std::int64_t{200});
  });
}

}  // namespace workspace
