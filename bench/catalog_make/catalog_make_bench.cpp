// One progress report of a catalogue make job with 400 results (the progress record written as
// the event's value and as text, the text upserted into the settings under "catalog_make_last:"),
// against the same record built as an nlohmann::json tree, dump()ed, and upserted with a prepared
// statement on a raw SQLite connection to the same database. Before timing, both stored texts
// must read as the same value.
//
// Also the planning of a 100-product, 4-kind job (the request checked, the products read, the job
// and its 400 items stored, the slot claimed), reported in milliseconds.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/catalog/catalog_make_plan.hpp"
#include "context/catalog/catalog_make_runner.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/managed_state.hpp"
#include "records/catalog_make_records.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/catalog.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace {

// Prints the reason and aborts, so a failed setup step or write ends the process and no timing is
// reported. As it never returns, callers can go on to use the value they have just tested.
[[noreturn]] void setup_failed(const char* what) {
  std::fprintf(stderr, "bench_catalog_make: %s\n", what);
  std::abort();
}

// The event's value reaches emit fully built, and DoNotOptimize on its address keeps the compiler
// from dropping it. Nothing is delivered, so no window or page cost enters the timing.
class BenchApp final : public studio::AppHandle {
 public:
  std::string_view version() const override { return "0.0.0"; }
  void emit(std::string_view, const nlohmann::json& payload) override { benchmark::DoNotOptimize(&payload); }
  std::shared_ptr<studio::Window> get_window(std::string_view) override { return nullptr; }
  studio::ManagedState& state() override { return state_; }

 private:
  studio::ManagedState state_;
};

// The content depends on the index alone, so both writers get the same record. Results 7, 17, 27
// and so on fail and leave their optional members unset: 400 results give 40 failed and 360
// queued, which exercises both the null and the filled form of each optional.
studio::MakeProgress progress_of(std::size_t results) {
  studio::MakeProgress p;
  p.job_id = "5b0e6f1c-2a7d-4f55-9d61-0c4a8d9e7b21";
  p.total = results;
  p.done = results;
  p.started_at = 1781234567;
  p.current = "مانتو کتان مدل ۱۲ — پست";
  p.step = studio::MakeStep{"queue", "", 0, 0, 1781234999};
  p.text_calls = 120;
  for (std::size_t i = 0; i < results; ++i) {
    studio::MakeItemResult r;
    // Four results in a row share a product: i = 4 to 7 give prod-1, and 400 results run from
    // prod-0 to prod-99.
    r.product_id = "prod-" + std::to_string(i / 4);
    r.kind = i % 4 == 3 ? "story:teaser" : (i % 4 == 2 ? "carousel" : "post");
    if (i % 10 == 7) {
      r.state = "failed";
      r.error = ipc::IpcError::ImageAiUnreachable;
    } else {
      r.state = "queued";
      r.post_id = "post-" + std::to_string(i);
      r.picture = "/home/sara/.local/share/PelmoraStudio/projects/0c4a8d9e-" + std::to_string(i) + "/outputs/final.jpg";
      // One hour apart, so i = 2 gives 1781307200. The cast comes before the product to keep the
      // arithmetic in signed 64 bits.
      r.scheduled_at = 1781300000 + static_cast<std::int64_t>(i) * 3600;
      r.session_id = "session-" + std::to_string(i);
      if (i % 5 == 0) r.notes = {"backdrop_fallback:imageai.unreachable"};
    }
    p.results.push_back(std::move(r));
  }
  return p;
}

// An unset optional is written as an explicit null. check_same compares whole objects, and there a
// key that is left out does not equal a key that holds null.
nlohmann::json tree_of(const studio::MakeItemResult& r) {
  nlohmann::json j = nlohmann::json::object();
  j["product_id"] = r.product_id;
  j["kind"] = r.kind;
  j["state"] = r.state;
  j["post_id"] = r.post_id ? nlohmann::json(*r.post_id) : nlohmann::json();
  j["picture"] = r.picture ? nlohmann::json(*r.picture) : nlohmann::json();
  j["scheduled_at"] = r.scheduled_at ? nlohmann::json(*r.scheduled_at) : nlohmann::json();
  j["error"] = r.error ? nlohmann::json{{"code", std::string(ipc::ipc_error_code(*r.error))}, {"params", nlohmann::json::object()}}
                       : nlohmann::json();
  j["notes"] = r.notes;
  j["session_id"] = r.session_id ? nlohmann::json(*r.session_id) : nlohmann::json();
  return j;
}

// nlohmann::json keeps object keys sorted, so the order of these assignments does not show in the
// text. That is also why the two stored texts are compared as parsed values and not byte by byte.
std::string baseline_text(const studio::MakeProgress& p) {
  nlohmann::json j = nlohmann::json::object();
  j["job_id"] = p.job_id;
  j["state"] = p.state;
  j["done"] = p.done;
  j["total"] = p.total;
  j["current"] = p.current ? nlohmann::json(*p.current) : nlohmann::json();
  nlohmann::json results = nlohmann::json::array();
  for (const auto& r : p.results) results.push_back(tree_of(r));
  // Moved, since copying the array would add a deep copy of all the result trees to each timed
  // round.
  j["results"] = std::move(results);
  j["calendar"] = p.calendar;
  j["step"] = p.step ? nlohmann::json{{"code", p.step->code}, {"service", p.step->service}, {"n", p.step->n},
                                      {"of", p.step->of}, {"since", p.step->since}}
                     : nlohmann::json();
  j["started_at"] = p.started_at;
  j["stopping"] = p.stopping;
  j["text_calls"] = p.text_calls;
  return j.dump();
}

// Member order matters: dir comes first, so the directory exists before ws opens its database
// there and is removed after ws is gone. ws and raw are separate connections to one studio.db.
struct Fixture {
  testing_support::TempDir dir{"pelmora-bench-catalog-make"};
  std::shared_ptr<workspace::Workspace> ws =
      std::make_shared<workspace::Workspace>(std::move(*workspace::Workspace::open(dir / "ws")));
  BenchApp app;
  std::string scope;
  studio::MakeProgress progress = progress_of(400);
  sqlite3* raw = nullptr;
  sqlite3_stmt* upsert = nullptr;

  // The steps depend on each other: the scope is read from the brand selected just before, and the
  // raw open has no CREATE flag, so it needs the database file that opening ws has already made.
  Fixture() {
    if (!workspace::write_selected_brand(*ws, "t1", "b1", "Brand")) setup_failed("no brand");
    auto key = studio::current_brand_scope(*ws);
    if (!key) setup_failed("no scope");
    scope = *key;
    if (sqlite3_open_v2((dir / "ws" / "studio.db").c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      setup_failed("raw database not opened");
    // Two connections write to this database, so a lock held by the other one is waited for, up to
    // 5000 ms, before SQLite reports busy.
    sqlite3_busy_timeout(raw, 5000);
    // The return code is not needed, because SQLite sets the statement pointer to null on an error
    // and the next test catches that. PERSISTENT hints that the statement will be kept and used
    // many times.
    sqlite3_prepare_v3(raw,
                       "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                       -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
    if (!upsert) setup_failed("upsert not prepared");
  }
  // Both writers use this one key, so each report replaces the row the other one left.
  std::string key() const { return std::string(studio::kMakeLastKeyPrefix) + scope; }
  std::string stored() const { return workspace::get_setting_text(*ws, key()).value().value_or(""); }
};

// Built at the first call and shared by the benchmarks, which fetch it before their loops, so the
// setup is not timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Building the tree and dumping it are part of the measured work. SQLITE_STATIC makes SQLite read
// key and text in place without a copy, so both must stay alive until the step is done.
void baseline_report(Fixture& f) {
  const std::string text = baseline_text(f.progress);
  const std::string key = f.key();
  sqlite3_bind_text(f.upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text(f.upsert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  sqlite3_bind_int64(f.upsert, 3, 1781234567);
  // No transaction is opened, so the step also commits, and each round pays for that.
  if (sqlite3_step(f.upsert) != SQLITE_DONE) setup_failed("raw upsert failed");
  // A statement must be reset before it can be bound again. The reset keeps the old bindings,
  // which point to strings about to be destroyed, so each call binds all three before it steps.
  sqlite3_reset(f.upsert);
}

// The first text has to be read back before baseline_report runs, because that overwrites the same
// row. The size test keeps two equal but incomplete records from passing.
void check_same() {
  Fixture& f = fixture();
  studio::report_make_progress(f.app, *f.ws, f.key(), f.progress);
  const auto ours = nlohmann::json::parse(f.stored());
  baseline_report(f);
  const auto theirs = nlohmann::json::parse(f.stored());
  if (ours != theirs || ours["results"].size() != 400) setup_failed("the two stored texts differ");
}

void BM_Report_ours(benchmark::State& state) {
  check_same();
  Fixture& f = fixture();
  for (auto _ : state) studio::report_make_progress(f.app, *f.ws, f.key(), f.progress);
}

void BM_Report_baseline(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) baseline_report(f);
}

// plan_make_job of 100 products x 4 kinds: each round a new job (the runner started by the plan
// ends the job at once, so the slot is free for the next round).
void BM_Plan(benchmark::State& state) {
  Fixture& f = fixture();
  // The static initializer stores the products once, even when the benchmark function is called
  // several times to settle its iteration count. Later calls reuse the same ids.
  static std::vector<std::string> ids = [&] {
    std::vector<workspace::ProductInput> products;
    for (int i = 0; i < 100; ++i)
      products.push_back({"مانتو " + std::to_string(i), "مانتو", {"بژ"}, "", "/home/sara/shop", {{"a" + std::to_string(i) + ".jpg", "", 0}}, ""});
    auto stored = workspace::replace_folder_products(*f.ws, f.scope, "/home/sara/shop", products);
    if (!stored) setup_failed("products not stored");
    return *stored;
  }();
  studio::MakeJobs jobs(&studio::catalog_make_job, studio::post_queue_publisher());
  jobs.set_runner([](studio::AppHandle&, std::shared_ptr<studio::MakeJob> job) { job->jobs->finish(job->job_id); });
  // The tenant t1 and brand b1 are the ones the fixture selected.
  studio::CloudContext cloud{"https://pelmora.app", "https://pelmora.app", "t1", "b1"};
  studio::MakeRequest request;
  request.product_ids = ids;
  request.kinds = {"post", "story", "carousel", "article"};
  for (auto _ : state) {
    // The wait for the previous job to give up its slot lies inside the loop and so counts towards
    // the round.
    while (jobs.running()) {
    }
    auto id = studio::plan_make_job(f.app, f.ws, jobs, cloud, request, std::nullopt);
    if (!id) setup_failed("plan failed");
  }
  // The last job has no next round to wait for it, so it is waited for here, before the local jobs
  // is destroyed.
  while (jobs.running()) {
  }
}

}  // namespace

BENCHMARK(BM_Report_ours)->Name("make_progress_report/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report_baseline)->Name("make_progress_report/baseline_nlohmann_raw_sqlite")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Plan)->Name("plan_make_job_100x4")->Unit(benchmark::kMillisecond);
