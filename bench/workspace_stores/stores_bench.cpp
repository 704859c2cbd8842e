// Domain stores against raw SQLite running the same statements in the same run: brand memory
// search over a full scope of 2000 facts, and the batch listings.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_run.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/batch.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/memory_text.hpp"
#include "workspace/workspace.hpp"

namespace {

// The fixtures write with this key and the scope-filtered queries read with it, so no stored row
// falls outside the scope being searched or listed.
const std::string kScope(64, 'a');

// Words mixed into the facts: Persian (some in Arabic spelling, some with ZWNJ plurals) and English.
const std::vector<std::string> kWords = {
    "\u06A9\u062A\u0627\u0628",                   "\u0643\u062A\u0627\u0628",
    "\u0646\u0648\u0631\u200C\u0647\u0627",       "\u0631\u0646\u06AF",
    "\u0686\u0648\u0628\u06CC",                   "\u06AF\u0631\u0645",
    "\u0633\u0627\u062F\u0647",                   "\u0645\u062D\u0635\u0648\u0644\u0627\u062A",
    "warm",  "light",  "wood",  "minimal",  "bold",  "caption",  "story",  "product",  "morning",  "studio",
};
const std::vector<std::string> kKinds = {"decision",       "visual_pref",     "campaign_note",   "edited_caption",
                                         "template_choice", "approved_caption", "rejected_caption"};
// Neither Persian word stands in kWords letter for letter: one lacks the plural ending that the
// list joins with ZWNJ, the other has that ending attached directly. A hit on either rests on how
// search terms are derived, while warm matches as written.
const std::string kQuery = "\u0646\u0648\u0631 \u06A9\u062A\u0627\u0628\u0647\u0627 warm";

// Built at the top of a benchmark function, before its loop over the state, so the inserts are not
// timed. Member order matters: ws opens a path under dir, so dir must be initialized first, and ws
// is destroyed before it.
struct MemoryFixture {
  testing_support::TempDir dir{"pelmora-bench"};
  workspace::Workspace ws = std::move(*workspace::Workspace::open(dir / "ws"));
  MemoryFixture() {
    // 2000 facts, the scope's cap, written as the store writes them, in one transaction.
    auto filled = ws.with_conn([&](workspace::Conn& c) {
      return c.immediate([&]() -> workspace::WsResult<void> {
        for (int i = 0; i < 2000; ++i) {
          std::string text;
          // With 18 words, fact 0 takes indexes 0, 5, 10, 15, 2 and 7. The step between words is 5
          // + i, so fact 1 steps by 6 and gets 7, 13, 1, 7, 13, 1, and fact 13 steps by 18 and
          // repeats one word six times.
          for (int w = 0; w < 6; ++w) text += kWords[(i * 7 + w * 5 + w * i) % kWords.size()] + " ";
          // The number keeps texts distinct where the word pattern repeats: facts 0 and 18 have
          // the same six words and differ only in n0 and n18.
          text += "n" + std::to_string(i);
          const auto index = workspace::joined_search_terms(text, true);
          // The text goes in as written, while the derived terms fill dedupe here and the
          // full-text row below. Every third fact is tagged story (0, 3, up to 1998, so 667 of
          // them), weights cycle from 1 to 5, and columns not named, such as hidden, take the
          // table's defaults.
          auto r = c.execute(
              "INSERT INTO brand_memory (id, scope_key, kind, tag, text, detail, dedupe, weight, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, '', ?6, ?7, ?8)",
              "m" + std::to_string(i), kScope, kKinds[i % kKinds.size()], i % 3 ? "post" : "story", text, index,
              std::int64_t{1 + i % 5}, std::int64_t{1700000000 + i});
          if (!r) return workspace::fail(r.error());
          // last_insert_rowid() must still refer to the brand_memory row just written, so no other
          // insert may come between the two statements. Both rows then share a rowid, which the
          // baseline's join depends on.
          if (auto f = c.execute("INSERT INTO brand_memory_fts (rowid, text) VALUES (last_insert_rowid(), ?1)", index);
              !f)
            return workspace::fail(f.error());
        }
        return {};
      });
    });
    if (!filled) bench::cannot_run("the products were not stored");
  }
};

void memory_search_ours(benchmark::State& st) {
  MemoryFixture f;
  for (auto _ : st) {
    auto found = workspace::search_brand_memory(f.ws, kScope, kQuery, {}, "story", 10);
    // An empty result counts as an error too, so a search that no longer matches the fixture
    // cannot pass for a fast one.
    if (!found || found->empty()) st.SkipWithError("no result");
    benchmark::DoNotOptimize(found);
  }
}

// The same full-text statement with a ready-made MATCH expression, rows copied out, no tokenizer
// and no re-ranking.
void memory_search_baseline_sqlite(benchmark::State& st) {
  MemoryFixture f;
  const std::string match = workspace::brand_memory_match_query(workspace::brand_search_terms(kQuery));
  sqlite3* db = f.ws.lock_connection().raw();
  struct Row {
    std::string id, kind, tag, text, detail, origin;
    std::int64_t weight, uses, hidden, created_at, last_used_at;
    double bm25;
  };
  auto col = [](sqlite3_stmt* s, int i) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
  };
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    // Preparing and finalizing stay inside the loop, so SQL compilation is part of the measured
    // time. bm25 gives better matches lower numbers, so ascending order puts the best first; up to
    // 60 rows are copied although ten are kept.
    sqlite3_prepare_v2(db,
                       "SELECT m.id, m.kind, m.tag, m.text, m.detail, m.weight, m.uses, m.hidden, m.origin, "
                       "m.created_at, m.last_used_at, bm25(brand_memory_fts) FROM brand_memory m "
                       "JOIN brand_memory_fts f ON f.rowid = m.rowid "
                       "WHERE f.text MATCH ?1 AND m.scope_key = ?2 AND m.hidden = 0 "
                       "ORDER BY bm25(brand_memory_fts) LIMIT 60",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, kScope.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<Row> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Follows Row's member order, not the SELECT's: the strings come first, so origin, column 8,
      // is read ahead of weight, column 5.
      rows.push_back({col(s, 0), col(s, 1), col(s, 2), col(s, 3), col(s, 4), col(s, 8), sqlite3_column_int64(s, 5),
                      sqlite3_column_int64(s, 6), sqlite3_column_int64(s, 7), sqlite3_column_int64(s, 9),
                      sqlite3_column_int64(s, 10), sqlite3_column_double(s, 11)});
    }
    sqlite3_finalize(s);
    if (rows.empty()) st.SkipWithError("no result");
    // min keeps resize from growing the vector: 4 rows stay 4 instead of being padded to 10 with
    // blank ones.
    rows.resize(std::min<std::size_t>(rows.size(), 10));
    benchmark::DoNotOptimize(rows);
  }
}

// ---- batches: 40 batches of 50 items in the scope, every other one with a recipe

struct BatchFixture {
  testing_support::TempDir dir{"pelmora-bench"};
  workspace::Workspace ws = std::move(*workspace::Workspace::open(dir / "ws"));
  std::string big_batch;
  BatchFixture() {
    for (int b = 0; b < 40; ++b) {
      std::vector<workspace::NewBatchItem> items;
      for (int i = 0; i < 50; ++i)
        items.push_back({"item " + std::to_string(i), "/photos/" + std::to_string(i) + ".jpg",
                         {{"title", "Title " + std::to_string(i)}, {"price", std::to_string(i * 1000)}}});
      auto id = workspace::insert_batch(ws, kScope, "batch " + std::to_string(b), {"title", "price"}, items);
      if (!id) bench::cannot_run("a batch was not made");
      if (b % 2 == 0) {
        workspace::BatchRecipe r{*id, "proj", "instagram", "post", "/photos", "hero", {{"headline", "{title}"}},
                                 "{title} {price}", "{title}", 0};
        if (!workspace::save_batch_recipe(ws, kScope, r, 0).value_or(false)) bench::cannot_run("a recipe was not saved");
      }
      // Ends as the id of batch 39, the last one made. It has 50 items like the others, and being
      // odd it has no recipe.
      big_batch = *id;
    }
  }
};

void batch_list_ours(benchmark::State& st) {
  BatchFixture f;
  for (auto _ : st) {
    auto list = workspace::list_batches(f.ws, kScope);
    if (!list || list->size() != 40) st.SkipWithError("wrong list");
    benchmark::DoNotOptimize(list);
  }
}

// The summary statement and one recipe statement per batch, columns copied as text.
void batch_list_baseline_sqlite(benchmark::State& st) {
  BatchFixture f;
  // A NULL column gives a null pointer, from which std::string must not be built, so it becomes an
  // empty string here.
  auto col = [](sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, sqlite3_column_bytes(s, i)) : std::string();
  };
  for (auto _ : st) {
    std::vector<std::vector<std::string>> rows;
    {
      // The enclosing block ends this hold on the connection before the loop below locks it again
      // for each batch.
      auto conn = f.ws.lock_connection();
      sqlite3_stmt* s = nullptr;
      // Each batch's four counts come from their own subqueries. rowid breaks ties between batches
      // with equal created_at, higher rowids first.
      sqlite3_prepare_v2(conn.raw(),
                         "SELECT b.id, b.name, b.status, b.error_code, b.columns, "
                         "(SELECT COUNT(*) FROM batch_items i WHERE i.batch_id = b.id), "
                         "(SELECT COUNT(*) FROM batch_items i WHERE i.batch_id = b.id AND i.status = 'done'), "
                         "(SELECT COUNT(*) FROM batch_items i WHERE i.batch_id = b.id AND i.status = 'failed'), "
                         "(SELECT COUNT(*) FROM batch_items i WHERE i.batch_id = b.id AND i.post_id IS NOT NULL) "
                         "FROM batches b WHERE b.scope_key = ?1 ORDER BY b.created_at DESC, b.rowid DESC",
                         -1, &s, nullptr);
      sqlite3_bind_text(s, 1, kScope.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < 9; ++i) row.push_back(col(s, i));
        rows.push_back(std::move(row));
      }
      sqlite3_finalize(s);
    }
    // One iteration runs 41 statements: the summary and 40 recipe lookups. A row starts with 9
    // columns, row[0] being the batch id, and grows to 19 when a recipe is found; the odd batches
    // stay at 9.
    for (auto& row : rows) {
      auto conn = f.ws.lock_connection();
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(conn.raw(),
                         "SELECT batch_id, project_id, network, format, image_folder, image_slot, slot_texts, "
                         "caption_template, title_template, counter FROM batch_recipes WHERE batch_id = ?1",
                         -1, &s, nullptr);
      sqlite3_bind_text(s, 1, row[0].c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW)
        for (int i = 0; i < 10; ++i) row.push_back(col(s, i));
      sqlite3_finalize(s);
    }
    if (rows.size() != 40) st.SkipWithError("wrong list");
    benchmark::DoNotOptimize(rows);
  }
}

void batch_items_ours(benchmark::State& st) {
  BatchFixture f;
  for (auto _ : st) {
    auto items = workspace::list_batch_items(f.ws, f.big_batch);
    if (!items || items->size() != 50) st.SkipWithError("wrong items");
    benchmark::DoNotOptimize(items);
  }
}

void batch_items_baseline_sqlite(benchmark::State& st) {
  BatchFixture f;
  sqlite3* db = f.ws.lock_connection().raw();
  auto col = [](sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, sqlite3_column_bytes(s, i)) : std::string();
  };
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, batch_id, position, name, image_path, cells, status, result_path, "
                       "result_caption, result_title, error_code, post_id FROM batch_items WHERE batch_id = ?1 "
                       "ORDER BY position",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, f.big_batch.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < 12; ++i) row.push_back(col(s, i));
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    if (rows.size() != 50) st.SkipWithError("wrong items");
    benchmark::DoNotOptimize(rows);
  }
}

}  // namespace

// The part of the name before the slash pairs a benchmark with its baseline, so a filter on it
// runs both. The 2000, 40 and 50 in these names are plain text repeating the fixtures' sizes and
// must be changed along with them.
BENCHMARK(memory_search_ours)->Name("memory_search_2000/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(memory_search_baseline_sqlite)->Name("memory_search_2000/baseline_sqlite")->Unit(benchmark::kMicrosecond);
BENCHMARK(batch_list_ours)->Name("batch_list_40/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(batch_list_baseline_sqlite)->Name("batch_list_40/baseline_sqlite")->Unit(benchmark::kMicrosecond);
BENCHMARK(batch_items_ours)->Name("batch_items_50/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(batch_items_baseline_sqlite)->Name("batch_items_50/baseline_sqlite")->Unit(benchmark::kMicrosecond);
