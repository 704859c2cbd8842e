// The desktop template store end to end over the fake cloud and its object store: the catalogue
// online, not modified, invalid and offline; downloads through every stage, ticket renewal and
// refusal, invalid answers, a brand switch and a cancel; the classification of titles.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "commands/signin/auth_commands.hpp"
#include "commands/templates/desktop_templates_commands.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_rank.hpp"
#include "json/engine.hpp"
#include "testing/fake_psd.hpp"
#include "testing/fake_template_store.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/settings.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CloudFault;
using testing_support::FakeTemplate;
using testing_support::FakeTemplateStore;

// Offered by the store but not installed at the start of a test; `test::kTemplateId` is the
// opposite, a template the base fixture has already installed. Tests use the pair to tell what the
// catalogue lists from what the brand holds.
constexpr std::string_view kStoreId = "tpl.store-01";
// The catalogue's own path. An item's requests go under it: tickets for this store id are asked
// for at `kBase + "/tpl.store-01/download-tickets"`, which is what the journal is searched for
// below.
const std::string kBase = "/api/t/t1/media/v1/desktop-templates";

// The gate matters to the Hold faults alone, which keep an answer back until the test releases it;
// the Close faults leave it null.
CloudFault fault(CloudFault::Kind kind, std::shared_ptr<testing_support::HoldGate> gate = nullptr) {
  CloudFault f;
  f.kind = kind;
  f.gate = std::move(gate);
  return f;
}
// With no type, no encoding, an empty `extra` and `chunked` false this is the ordinary way of
// serving an object, so the tests also use it to undo an altered serving.
testing_support::ObjectServing serving(std::optional<std::string> type, std::optional<std::string> encoding,
                                       std::string extra, bool chunked) {
  testing_support::ObjectServing s;
  s.content_type = std::move(type);
  s.content_encoding = std::move(encoding);
  s.extra = std::move(extra);
  s.chunked = chunked;
  return s;
}

// Adds the desktop template commands and a template store to the project fixture, so the tests go
// through the same command table as the page. The helpers read the outcome from four places: the
// command's answer, the workspace settings, the brand's cache and the events the app has sent.
class DesktopTemplates : public test::ProjectFixture {
 protected:
  DesktopTemplates() {
    table.begin_module("desktop_templates");
    register_desktop_templates_commands(table);
  }

  // A usable template of the design with the given id and revision, as the store holds it.
  FakeTemplate store_template(std::string_view id, std::uint64_t rev, std::string source = {}) {
    FakeTemplate t;
    t.id = std::string(id);
    t.revision = rev;
    t.title_fa = "story_food_01";
    t.formats = {"post_4x5"};
    // A source passed in is stored as it stands, even if it is no document at all; that is how a
    // test makes an item too small to be a source. Otherwise a 1080 x 1350 fake document carrying
    // the fixture's layer tree is made.
    t.source = source.empty() ? testing_support::fake_psd(1080, 1350, projfix::design_tree().dump()) : std::move(source);
    t.reference = pkgfix::png(108, 135);
    // The design's manifest is rewritten to agree with the bytes the store will serve. The digests
    // must be taken after `source` and `reference` are set, and `source_sha256` copies the source
    // digest written just before it, so the order of these lines matters.
    json m = projfix::design_manifest();
    m["template_id"] = t.id;
    m["revision"] = rev;
    m["source"]["sha256"] = core::sha256_hex(t.source);
    m["source"]["bytes"] = t.source.size();
    m["reference_render"]["sha256"] = core::sha256_hex(t.reference);
    m["reference_render"]["source_sha256"] = m["source"]["sha256"];
    m["reference_render"]["manifest_revision"] = rev;
    t.manifest = m;
    return t;
  }

  // For calls expected to succeed: a failed one is reported but its value is still returned. Tests
  // that expect a refusal use `call` directly and look at the code.
  json list() {
    const test::Answer r = call("desktop_templates");
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }
  // Keeps the order of the answer, so comparing the result checks both which templates are listed
  // and how they are ordered.
  static std::vector<std::string> ids(const json& view) {
    std::vector<std::string> out;
    for (const auto& e : view["items"]) out.push_back(e["template_id"]);
    return out;
  }
  // Points into `view`, or is null when the id is not listed. The pointer lasts as long as that
  // json: using it on a temporary `list()` is fine within one expression, but keeping it past the
  // statement is not.
  static const json* entry(const json& view, std::string_view id) {
    for (const auto& e : view["items"])
      if (e["template_id"] == id) return &e;
    return nullptr;
  }
  // Gives the raw stored text and not a parsed catalogue, so that comparing two readings shows
  // whether a call rewrote anything at all. Empty when nothing has been stored.
  std::optional<std::string> stored_catalog() {
    return workspace::get_setting_text(*ws, desktop_catalog_key(ctx)).value();
  }
  bool installed(std::string_view id) { return brand_cache_head(scope, *ws, id).value(); }
  fs::path downloads() const { return ws->cache_dir() / "template-downloads"; }
  // The error code makes a folder that does not exist yet read as an empty list instead of
  // throwing. Files and links are listed along with directories, in no fixed order, so a test that
  // expects several names has to sort them.
  std::vector<std::string> download_folders() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(downloads(), ec)) out.push_back(e.path().filename());
    return out;
  }

  // Starts a download of the store template (listed first so that the catalogue is cached).
  std::string start(std::string_view id = kStoreId) {
    const test::Answer r = call("desktop_template_download", {{"templateId", id}});
    EXPECT_TRUE(r.ok) << r.value;
    // A refused start gives an empty id. No event carries it, so `job_events` would then wait out
    // its deadline and return nothing.
    return r.ok ? r.value.get<std::string>() : std::string();
  }
  // The events of the job, up to and including its last one.
  std::vector<json> job_events(const std::string& job_id) {
    // The job runs on its own, so its events are polled. Each round rebuilds the list from the
    // whole snapshot and does not stop at the first final stage: a second final event already sent
    // is returned too, which the cancel test relies on. Past the deadline the events so far are
    // returned, and the test fails on its own expectation instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + testing_support::kLongWait;
    for (;;) {
      std::vector<json> out;
      bool ended = false;
      for (const auto& [name, payload] : app.events_snapshot()) {
        if (name != "template-download" || payload["job_id"] != job_id) continue;
        out.push_back(payload);
        const std::string stage = payload["stage"];
        ended = ended || stage == "done" || stage == "failed" || stage == "canceled";
      }
      if (ended || std::chrono::steady_clock::now() > deadline) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // This and `last_error` give an empty string when no event came, so a job that never reported
  // fails the comparison and `back()` is not called on an empty vector.
  static std::string last_stage(const std::vector<json>& events) {
    return events.empty() ? "" : events.back()["stage"].get<std::string>();
  }
  static std::string last_error(const std::vector<json>& events) {
    return events.empty() || events.back()["error"].is_null() ? "" : events.back()["error"]["code"].get<std::string>();
  }
  // Method and path must match exactly, and the count covers everything since the journal was last
  // cleared. A test that counts one download clears the journal just before it starts.
  std::size_t requests(const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : cloud.journal())
      if (r.method == method && r.path == path) ++n;
    return n;
  }
  // Waits until no ".download-" folder is left (the job drops its folder when it stops).
  bool downloads_cleared() {
    return testing_support::wait_until([&] { return download_folders().empty(); });
  }

  // Built on the cloud that comes from the base fixture, which exists before this member is made
  // and outlasts it.
  FakeTemplateStore store{cloud};
};

// ---- the catalogue ----

TEST_F(DesktopTemplates, OnlineListStoresTheCatalogueAndWithdrawsWhatItNoLongerLists) {
  store.add(store_template(kStoreId, 2));
  ASSERT_TRUE(installed(test::kTemplateId));

  const json view = list();
  EXPECT_EQ(view["online"], true);
  EXPECT_EQ(ids(view), std::vector<std::string>{std::string(kStoreId)}) << "the unlisted install is withdrawn";
  EXPECT_FALSE(installed(test::kTemplateId));
  const json& e = view["items"][0];
  EXPECT_EQ(e["state"], "available");
  EXPECT_EQ(e["revision"], 2);
  EXPECT_EQ(e["name"], "story_food_01");
  // The shown title is made from the words of the raw one: "story" and "food" become their Persian
  // names and "01" becomes Persian digits. The raw title stays available as `name`.
  EXPECT_EQ(e["title_fa"], "استوری غذا و کافه ۰۱");
  EXPECT_EQ(e["tags"], json({"food"}));
  EXPECT_TRUE(e["reference"].is_null());
  EXPECT_EQ(e["downloading"], false);

  const auto stored = stored_catalog();
  ASSERT_TRUE(stored.has_value());
  // The tag is stored with its own quotes, hence the escaped ones here. The comparison is on text,
  // so it also fixes the order of the fields: `etag` before `catalog`, and `template_id` first in
  // an item.
  EXPECT_TRUE(stored->starts_with(R"({"etag":"\"v1\"","catalog":{"items":[{"template_id":"tpl.store-01",)")) << *stored;
}

// A template the library names is no cloud template the catalogue dropped, even where its line in
// the brand's list of local templates is missing (a full disk, a kill): withdrawn, every brand's
// copy of it would go with it.
TEST_F(DesktopTemplates, TheOnlineListLeavesALibraryTemplateInstalled) {
  // Takes the manifest of the template the fixture installed and records it as the library's. The
  // list of local templates is left unset on purpose, so the library's record is all that can keep
  // the install from being withdrawn.
  auto cache = tmpl::open_template_cache(scope, *ws).value();
  const tmpl::Manifest manifest = tmpl::load_cached_template(cache, test::kTemplateId).value().value();
  ASSERT_TRUE(record_library_template(*ws, scope, test::kTemplateId, manifest).has_value());
  store.add(store_template(kStoreId, 2));
  const json view = list();
  EXPECT_EQ(view["online"], true);
  EXPECT_TRUE(installed(test::kTemplateId));
  EXPECT_NE(entry(view, test::kTemplateId), nullptr);
}

TEST_F(DesktopTemplates, LocalTemplateStaysAndAnOlderInstallIsAnUpdate) {
  // The id written here has to be that of the fixture's installed template. Without this line the
  // online list would withdraw the install, since the store does not list it.
  ASSERT_TRUE(workspace::set_setting(*ws, "local_templates:" + scope.scope_key, std::vector<std::string>{"tpl.sale-01"}).has_value());
  store.add(store_template(kStoreId, 2));
  json view = list();
  ASSERT_NE(entry(view, test::kTemplateId), nullptr);
  const json local = *entry(view, test::kTemplateId);
  EXPECT_EQ(local["local"], true);
  EXPECT_EQ(local["state"], "installed");
  // `revision` is the store's and is null for a template the store does not list;
  // `installed_revision` is the one the brand holds. The state "update" comes from comparing the
  // two.
  EXPECT_TRUE(local["revision"].is_null());
  EXPECT_EQ(local["installed_revision"], revision);
  ASSERT_TRUE(local["reference"].is_string());
  EXPECT_TRUE(assets.allows(fs::canonical(local["reference"].get<std::string>()))) << "the page may show it";

  // The store now lists it with a later revision.
  store.add(store_template(test::kTemplateId, static_cast<std::uint64_t>(revision) + 1));
  // The list above stored the catalogue under the tag "v1". Without a new version the next call
  // would be answered as not modified and the template just added would not be seen.
  store.set_catalog_version("v2");
  view = list();
  EXPECT_EQ((*entry(view, test::kTemplateId))["state"], "update");
  EXPECT_EQ((*entry(view, test::kTemplateId))["local"], false);
}

TEST_F(DesktopTemplates, NotModifiedKeepsTheCachedCatalogueAndSendsItsTag) {
  store.add(store_template(kStoreId, 2));
  list();
  const auto before = stored_catalog();
  // Drops the first list's requests, so the tag looked for below can only have been sent by the
  // second call. The quotes are part of the tag's value.
  cloud.clear_journal();
  const json view = list();
  EXPECT_EQ(view["online"], true);
  EXPECT_EQ(ids(view), std::vector<std::string>{std::string(kStoreId)});
  EXPECT_EQ(stored_catalog(), before);
  bool tagged = false;
  for (const auto& r : cloud.journal())
    if (r.path == kBase)
      for (const auto& [k, v] : r.headers) tagged = tagged || (k == "If-None-Match" && v == "\"v1\"");
  EXPECT_TRUE(tagged);
}

TEST_F(DesktopTemplates, InvalidOrUnreachableCatalogueFallsBackToTheCachedOne) {
  // The brand's install is in the first catalogue with a later revision.
  store.add(store_template(test::kTemplateId, static_cast<std::uint64_t>(revision) + 1));
  list();
  const auto cached = stored_catalog();

  // A catalogue with one item too small to be a source is refused whole.
  store.add(store_template("tpl.tiny", 1, std::string(25, 'x')));
  store.set_catalog_version("v2");
  json view = list();
  EXPECT_EQ(view["online"], false);
  EXPECT_EQ(ids(view), std::vector<std::string>{std::string(test::kTemplateId)});
  // Offline the store's revision is not shown, yet it still decides the state: the cached
  // catalogue holds the installed revision plus one, so the entry is an update.
  EXPECT_TRUE(view["items"][0]["revision"].is_null());
  EXPECT_EQ(view["items"][0]["state"], "update") << "the cached revision still compares";
  EXPECT_EQ(stored_catalog(), cached);

  // The cloud cannot be reached at all.
  cloud.add_fault("", fault(CloudFault::Kind::Close));
  view = list();
  EXPECT_EQ(view["online"], false);
  EXPECT_EQ(ids(view), std::vector<std::string>{std::string(test::kTemplateId)});
}

TEST_F(DesktopTemplates, OfflineWithNothingCachedListsTheInstalledTemplates) {
  cloud.add_fault("", fault(CloudFault::Kind::Close));
  const json view = list();
  EXPECT_EQ(view["online"], false);
  ASSERT_EQ(ids(view), std::vector<std::string>{std::string(test::kTemplateId)});
  // With no cached catalogue there is no later revision to compare with, so the state is plain
  // "installed", and the size of the source, which a catalogue would tell, is 0.
  EXPECT_TRUE(view["items"][0]["revision"].is_null());
  EXPECT_EQ(view["items"][0]["state"], "installed");
  EXPECT_EQ(view["items"][0]["source_bytes"], 0);
}

TEST_F(DesktopTemplates, ExpiredSessionOnTheListEndsTheCall) {
  store.add(store_template(kStoreId, 2));
  list();
  // A catalogue was cached by the list above, so falling back to it would be possible. A 401 must
  // not be treated like an unreachable cloud: the call fails, and the page learns that the session
  // has ended.
  CloudFault expired;
  expired.status = 401;
  cloud.add_fault(kBase, expired);
  EXPECT_EQ(code(call("desktop_templates")), "auth.expired");
}

// ---- downloads ----

TEST_F(DesktopTemplates, DownloadReportsEveryStageAndInstalls) {
  store.add(store_template(kStoreId, 2));
  list();
  const std::string job = start();
  ASSERT_EQ(job.size(), 36u);
  const auto events = job_events(job);
  ASSERT_FALSE(events.empty());
  // Progress counts the source's bytes alone. The reference is fetched afterwards without adding
  // to `done` or `total`, so the last event still ends at the size of the source.
  const std::uint64_t source_bytes = store.find(std::string(kStoreId))->source.size();
  EXPECT_EQ(events.front(), json({{"job_id", job}, {"template_id", kStoreId}, {"stage", "connecting"}, {"done", 0},
                                  {"total", source_bytes}, {"error", nullptr}}));
  // Runs of the same stage are folded into one, because the number of progress events within a
  // stage is not what this test fixes; the order of the stages is.
  std::vector<std::string> stages;
  for (const auto& e : events)
    if (stages.empty() || stages.back() != e["stage"]) stages.push_back(e["stage"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"connecting", "source", "reference", "installing", "done"}));
  EXPECT_EQ(events.back()["done"], source_bytes);
  EXPECT_EQ(events.back()["total"], source_bytes);
  EXPECT_TRUE(installed(kStoreId));
  EXPECT_TRUE(download_folders().empty());
  EXPECT_EQ((*entry(list(), kStoreId))["state"], "installed");
}

// An exception inside the download (here the delivery of its "installing" event breaks) ends the
// job "failed" with "app.unknown": its entry goes, nothing is installed and no download folder
// stays, and the template may be downloaded again.
TEST_F(DesktopTemplates, AnExceptionInTheDownloadEndsItFailed) {
  store.add(store_template(kStoreId, 2));
  list();
  // `exchange` lets the hook throw for the first "installing" event and no later one, so the
  // "failed" event and the second download get through. It is atomic because the hook may run on
  // another thread than the test.
  std::atomic<bool> broke{false};
  app.set_emit_hook([&](std::string_view event, const json& payload) {
    if (event == "template-download" && payload["stage"] == "installing" && !broke.exchange(true))
      throw std::runtime_error("delivery broke");
  });
  const std::string job = start();
  const auto events = job_events(job);
  // The hook refers to `broke` on this test's stack, so it is taken off while that variable still
  // exists, and only after the job has ended.
  app.set_emit_hook({});
  EXPECT_EQ(last_stage(events), "failed");
  EXPECT_EQ(last_error(events), "app.unknown");
  EXPECT_TRUE(broke.load());
  EXPECT_FALSE(installed(kStoreId));
  EXPECT_TRUE(download_folders().empty());
  EXPECT_EQ((*entry(list(), kStoreId))["downloading"], false) << "the job's entry is gone";
  EXPECT_EQ(last_stage(job_events(start())), "done");
}

TEST_F(DesktopTemplates, StartRefusesUnknownBusyAndThirdDownloads) {
  EXPECT_EQ(code(call("desktop_template_download", {{"templateId", kStoreId}})), "template.unavailable") << "nothing cached";
  store.add(store_template(kStoreId, 2));
  store.add(store_template("tpl.store-02", 1));
  store.add(store_template("tpl.store-03", 1));
  list();
  EXPECT_EQ(code(call("desktop_template_download", {{"templateId", "../x"}})), "template.unavailable");
  EXPECT_EQ(code(call("desktop_template_download", {{"templateId", "tpl.other"}})), "template.unavailable");

  // One gate holds both downloads, which keeps two jobs running for as long as the test needs.
  // With one running, the same id is busy; with two, another id meets the limit of 2. The release
  // lets both finish.
  auto gate = std::make_shared<testing_support::HoldGate>();
  const CloudFault hold = fault(CloudFault::Kind::Hold, gate);
  cloud.add_fault(kBase + "/tpl.store-01", hold);
  cloud.add_fault(kBase + "/tpl.store-02", hold);
  const std::string first = start();
  EXPECT_EQ(code(call("desktop_template_download", {{"templateId", kStoreId}})), "template.download_busy");
  const std::string second = start("tpl.store-02");
  const test::Answer third = call("desktop_template_download", {{"templateId", "tpl.store-03"}});
  EXPECT_EQ(code(third), "template.download_limit");
  EXPECT_EQ(third.value["params"]["limit"], 2);
  EXPECT_EQ((*entry(list(), kStoreId))["downloading"], true);
  gate->release();
  EXPECT_EQ(last_stage(job_events(first)), "done");
  EXPECT_EQ(last_stage(job_events(second)), "done");
}

TEST_F(DesktopTemplates, OneRefusalRenewsTheTicketsASecondEndsTheJob) {
  const FakeTemplate t = store_template(kStoreId, 2);
  store.add(t);
  list();
  // The store names an object by the SHA-256 of its content, so the path of a file can be worked
  // out from its bytes.
  const std::string source_path = "/objects/" + core::sha256_hex(t.source);
  const std::string reference_path = "/objects/" + core::sha256_hex(t.reference);
  CloudFault refused;
  refused.status = 403;
  // The fault is used up by one request. The first attempt at the source is refused, the job asks
  // for tickets a second time and fetches the source again: two ticket requests, two for the
  // source, one for the reference.
  cloud.add_fault(source_path, refused, 1);
  cloud.clear_journal();
  auto events = job_events(start());
  EXPECT_EQ(last_stage(events), "done") << last_error(events);
  EXPECT_EQ(requests("POST", kBase + "/tpl.store-01/download-tickets"), 2u);
  EXPECT_EQ(requests("GET", source_path), 2u) << "the same file again from its start";
  EXPECT_EQ(requests("GET", reference_path), 1u);

  // 401 for the source, then after the renewal 400 for the reference.
  ASSERT_TRUE(call("desktop_templates").ok);
  // The renewal is counted for the job and not for the file. The 401 on the source uses it up, so
  // the 400 on the reference ends the job although that file had not been refused before. 400, 401
  // and 403 all count as a refused ticket.
  refused.status = 401;
  cloud.add_fault(source_path, refused, 1);
  refused.status = 400;
  cloud.add_fault(reference_path, refused, 1);
  events = job_events(start());
  EXPECT_EQ(last_stage(events), "failed");
  EXPECT_EQ(last_error(events), "template.ticket_expired");
  EXPECT_TRUE(download_folders().empty());
}

TEST_F(DesktopTemplates, AnswersThatDoNotMatchTheTicketAreInvalid) {
  const FakeTemplate t = store_template(kStoreId, 2);
  store.add(t);
  list();
  const std::string source = core::sha256_hex(t.source);
  const std::string reference = core::sha256_hex(t.reference);
  struct Case {
    const char* name;
    std::string sha;
    testing_support::ObjectServing serving;
  };
  // Two cases spoil the headers of the reference, two the length of the source. An announced extra
  // byte can be seen from the headers; a chunked answer announces no length, so there the extra
  // byte shows only as the body arrives.
  const Case cases[] = {
      {"a parameter on the type", reference, serving("image/png; charset=binary", std::nullopt, "", false)},
      {"an identity encoding", reference, serving(std::nullopt, "identity", "", false)},
      {"one byte more, announced", source, serving(std::nullopt, std::nullopt, "x", false)},
      {"one byte more, chunked", source, serving(std::nullopt, std::nullopt, "x", true)},
  };
  for (const Case& c : cases) {
    store.serve_object_as(c.sha, c.serving);
    const auto events = job_events(start());
    EXPECT_EQ(last_error(events), "template.download_invalid") << c.name;
    EXPECT_FALSE(installed(kStoreId)) << c.name;
    // Puts the ordinary serving back, so that the next case differs from a good answer in one
    // thing.
    store.serve_object_as(c.sha, serving(std::nullopt, std::nullopt, "", false));
  }
  EXPECT_TRUE(download_folders().empty());
}

TEST_F(DesktopTemplates, BrandSwitchDuringTheDownloadInstallsNothing) {
  const FakeTemplate t = store_template(kStoreId, 2);
  store.add(t);
  list();
  // Holding the reference stops the job at a known point: the source has arrived and the install
  // has not begun. The brand is switched only after `wait_held` confirms it, so the result does
  // not depend on timing.
  auto gate = std::make_shared<testing_support::HoldGate>();
  const CloudFault hold = fault(CloudFault::Kind::Hold, gate);
  cloud.add_fault("/objects/" + core::sha256_hex(t.reference), hold, 1);
  const std::string job = start();
  ASSERT_TRUE(gate->wait_held(std::chrono::seconds(10)));
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  gate->release();
  const auto events = job_events(job);
  EXPECT_EQ(last_error(events), "template.scope_changed");
  for (const auto& e : events) EXPECT_NE(e["stage"], "installing");
  EXPECT_FALSE(installed(kStoreId));
  EXPECT_TRUE(download_folders().empty());
}

TEST_F(DesktopTemplates, CancelStopsTheJobAndLeavesNoFolder) {
  const FakeTemplate t = store_template(kStoreId, 2);
  store.add(t);
  list();
  EXPECT_TRUE(call("desktop_template_cancel", {{"templateId", kStoreId}}).ok) << "no job: null";

  // The source arrives in chunks while the test holds the object store's answer back.
  auto gate = std::make_shared<testing_support::HoldGate>();
  const CloudFault hold = fault(CloudFault::Kind::Hold, gate);
  cloud.add_fault("/objects/" + core::sha256_hex(t.source), hold, 1);
  const std::string job = start();
  ASSERT_TRUE(gate->wait_held(std::chrono::seconds(10)));
  ASSERT_EQ(download_folders().size(), 1u);
  const test::Answer r = call("desktop_template_cancel", {{"templateId", kStoreId}});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  // Checked before the gate is released: the job has to notice the cancel while the answer is
  // still held back, not when the next bytes arrive.
  EXPECT_TRUE(downloads_cleared()) << "the job drops its folder as soon as it sees the cancel";
  gate->release();
  // Leaves time for a late event from the job itself. The cancel has already sent "canceled", and
  // the count below would show a second one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto events = job_events(job);
  EXPECT_EQ(last_stage(events), "canceled");
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const json& e) { return e["stage"] == "canceled"; }), 1);
  EXPECT_FALSE(installed(kStoreId));

  // A new download of the same template starts at once and succeeds.
  EXPECT_EQ(last_stage(job_events(start())), "done");
}

// A cancel that lands after the job's last check but before its install: the cancel has answered
// and sent "canceled", so the job must not install behind it.
TEST_F(DesktopTemplates, CancelJustBeforeTheInstallInstallsNothing) {
  store.add(store_template(kStoreId, 2));
  list();
  // A job table of the test's own, apart from the one the commands use, so the moment of the
  // cancel can be set exactly. The callback keeps a copy of the job, which shares its `cancel`
  // flag with the table.
  TemplateJobs jobs;
  std::optional<DownloadJob> job;
  ASSERT_TRUE(jobs.start(std::string(kStoreId), [&](const DownloadJob& j) { job = j; }).has_value());
  ASSERT_EQ(jobs.cancel(std::string(kStoreId)), TemplateJobs::CancelOutcome::Canceled);
  // With the flag cleared, the checks of `cancel` along the download pass. What remains to stop
  // the install is `installing`, through which the job must claim the right to install and which
  // the cancel has already settled.
  job->cancel->store(false);  // the job's last look at the cancel came before the cancel

  const auto cached = workspace::get_setting<CachedDesktopCatalog>(*ws, desktop_catalog_key(ctx)).value();
  ASSERT_TRUE(cached.has_value());
  fs::create_directories(downloads());
  const auto secrets = app.state().try_get_shared<Secrets>();
  TemplateDownloadInputs in{cached->catalog.items.at(0), job->job_id, ctx, read_session_token(*secrets, ctx.origin).value(),
                            downloads(), job->installing, job->cancel};
  const auto done = template_download(app, *ws, *secrets, in);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(ipc::ipc_error_code(done.error()), "template.download_canceled");
  EXPECT_FALSE(installed(kStoreId));
  EXPECT_TRUE(download_folders().empty());
}

TEST_F(DesktopTemplates, StartUpRemovesOnlyLeftoverDownloadFolders) {
  // One real leftover and three that resemble it: a file and a link with the same prefix, and a
  // directory without it. Only a true directory with the prefix may go, along with its content;
  // the link's target is checked too, to show that it was not followed.
  fs::create_directories(downloads() / ".download-aBc123");
  dir.write("leftover.txt", "x");
  fs::copy_file(dir.path() / "leftover.txt", downloads() / ".download-aBc123" / "source.psd");
  dir.write("cache-file", "x");
  fs::copy_file(dir.path() / "cache-file", downloads() / ".download-file");
  fs::create_directories(downloads() / "other");
  fs::create_directories(dir.path() / "target");
  fs::create_directory_symlink(dir.path() / "target", downloads() / ".download-link");
  clean_template_downloads(ws->cache_dir());
  auto left = download_folders();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".download-file", ".download-link", "other"}));
  EXPECT_TRUE(fs::exists(dir.path() / "target"));
}

TEST(TemplateDownloadEvent, FailedCarriesTheErrorObjectOthersNull) {
  const TemplateDownloadEvent failed{"j", "t", "failed", 0, 0, ipc::IpcError::template_download_limit(2)};
  // Compared as parsed values, where the order of the keys does not count. The second event is
  // compared as text, which also fixes the order of the fields.
  EXPECT_EQ(pjson::to_value(failed), json::parse(R"({"job_id":"j","template_id":"t","stage":"failed","done":0,"total":0,)"
                                                 R"("error":{"code":"template.download_limit","params":{"limit":2}}})"));
  const TemplateDownloadEvent source{"j", "t", "source", 5, 9, std::nullopt};
  EXPECT_EQ(pjson::to_text(source), R"({"job_id":"j","template_id":"t","stage":"source","done":5,"total":9,"error":null})");
}

TEST(TemplateDownloadProgress, EveryPercentOfLargeFilesQuarterMebibyteOfSmallOnesAndEachEnd) {
  constexpr std::uint64_t MiB = 1048576;
  struct Case {
    std::uint64_t done, total, last;
    bool due;
  };
  // At 100 MiB one percent is 1 MiB, so one byte less is not due. At 1 MiB one percent would be
  // about 10 KiB, so the quarter mebibyte rules: 200000 after 65536 is 134464 further and not due,
  // 262144 further is. A `done` below `last` means counting began again and is due, as is reaching
  // the total, even a total of 0.
  const Case cases[] = {
      {MiB - 1, 100 * MiB, 0, false},        {MiB + 1000, 100 * MiB, 0, true},  {100 * MiB, 100 * MiB, 100 * MiB - 1, true},
      {65536, MiB, 100 * MiB, true},          {200000, MiB, 65536, false},       {65536 + 262144, MiB, 65536, true},
      {100, 100, 0, true},                    {50, 100, 0, false},               {0, 0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(download_progress_due(c.done, c.total, c.last), c.due) << c.done << " of " << c.total << " after " << c.last;
}

// ---- classification ----

std::vector<TemplateOccasion> occasions() {
  using namespace std::chrono;
  // Yalda's window runs from 10 to 22 December 2026. Sadeh has keywords but no window, so it can
  // be found in a title without ever being in season.
  const sys_days yalda_start = sys_days(year(2026) / December / 10);
  return {{"yalda", {"yalda", "یلدا"}, {{yalda_start, yalda_start + days(12)}}},
          {"nowruz", {"nowruz", "نوروز"}, {{sys_days(year(2027) / March / 1), sys_days(year(2027) / March / 22)}}},
          {"sadeh", {"sadeh"}, {}}};
}

TEST(TemplateClassification, DisplayTitlesTagsAndKinds) {
  const auto occ = occasions();
  struct Case {
    std::string title;
    std::string shown;
    std::vector<std::string> tags;
    bool non_post;
  };
  // "salesman" counts as a sale because a keyword may begin a word, while "apple" is not tech,
  // since the short "app" must be the whole word. The numbers 01 and 7 are kept in the shown
  // title, 1234 is dropped. With two occasions both become tags but one is shown, and "story" wins
  // over "post".
  const Case cases[] = {
      {"story_food_yalda_01", "استوری غذا و کافه یلدا ۰۱", {"food", "yalda"}, false},
      {"", "قالب", {}, false},
      {"  حراج بهاره ", "حراج بهاره", {"sale"}, false},
      {"Big_Sale_Poster", "پوستر حراج", {"sale"}, false},
      {"salesman_flyer_7", "تراکت حراج ۷", {"sale"}, false},
      {"apple_promo_1234", "قالب حراج", {"sale"}, false},
      {"app_banner", "بنر فناوری", {"tech"}, false},
      {"business-card-mockup", "قالب کسب‌وکار", {"business"}, true},
      {"My Mock Up", "قالب", {}, true},
      {"sadeh_post_nowruz", "پست نوروز", {"nowruz", "sadeh"}, false},
      {"post_story", "استوری", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(template_display_title(c.title, occ), c.shown) << c.title;
    EXPECT_EQ(template_tags(c.title, occ), c.tags) << c.title;
    EXPECT_EQ(is_non_post_template(c.title), c.non_post) << c.title;
  }
}

TEST(TemplateClassification, KeywordWordsPrefixesAndPersianEndings) {
  struct Case {
    std::string text;
    std::string keyword;
    bool match;
  };
  // The keyword is compared as it stands, so "SALE" does not match "sale": the caller has to lower
  // the text first. A keyword of two words needs both as whole neighbouring words, which
  // "breakfast food" fails. Persian plural endings are accepted after a word, joined or not, but a
  // lone final letter after "کفش" is not.
  const Case cases[] = {
      {"big sales", "sale", true},       {"apple", "app", false},         {"app", "app", true},
      {"kitchen", "kit", false},         {"fast food", "fast-food", true}, {"breakfast food", "fast-food", false},
      {"کفش‌ها", "کفش", true},          {"کفشهای", "کفش", true},         {"کفشی", "کفش", false},
      {"موی", "مو", true},              {"مدل", "مو", false},            {"فروش ویژه یلدا", "فروش ویژه", true},
      {"فروش ویژه‌ای", "فروش ویژه", false}, {"SALE", "sale", false},     {"promo2", "promo", true},
  };
  for (const Case& c : cases) EXPECT_EQ(text_has_keyword(c.text, c.keyword), c.match) << c.text << " / " << c.keyword;
  EXPECT_EQ(industries_in_text("Fashion_Cafe"), (std::set<std::string>{"fashion", "food"}));
  EXPECT_EQ(digits_to_persian("0a9"), "۰۰۹");
}

TEST(TemplateClassification, RankAddsItsParts) {
  const auto occ = occasions();
  using namespace std::chrono;
  // Inside Yalda's window and well before Nowruz's, so the same date gives one occasion in season
  // and one out of it.
  const sys_days in_yalda = sys_days(year(2026) / December / 18);
  BrandTemplateContext food;
  food.industries = {"food"};
  food.uses = {{"a", 10}, {"b", 1}};
  struct Case {
    TemplateCandidate candidate;
    const BrandTemplateContext* context;
    std::string format;
    double rank;
  };
  const BrandTemplateContext none;
  BrandTemplateContext sale = none;
  sale.sale_focus = 1;
  sale.occasion = "yalda";
  // The expected ranks are written as sums to show their parts. Row "d" is in season and of the
  // wanted format: 0.25 + 0.15 + 0.15 = 0.55. Row "e" names Nowruz out of season, which takes 0.2
  // off and leaves 0.05. The contexts are held by pointer and must outlive the table.
  const Case cases[] = {
      {{"a", "food_post", {"post_4x5"}, true}, &food, "any", 0.5 + 0.15 + 0.15 + 0.1},
      {{"b", "fashion", {}, false}, &food, "any", 0.0 + 0.02},
      {{"c", "fashion", {"story_9x16"}, false}, &none, "post", 0.2},
      {{"d", "yalda", {"story_9x16"}, false}, &none, "story", 0.25 + 0.15 + 0.15},
      {{"e", "nowruz", {}, false}, &none, "any", 0.25 - 0.2},
      {{"f", "yalda_sale", {}, false}, &sale, "any", 0.25 + 0.05 + 0.15 + 0.2 + 0.3},
  };
  // Sums of decimal fractions are not exact in a double, hence the small tolerance.
  for (const Case& c : cases)
    EXPECT_NEAR(template_rank(c.candidate, *c.context, in_yalda, c.format, occ), c.rank, 1e-9) << c.candidate.id;
}

TEST_F(DesktopTemplates, RankingOrdersByRankThenTitleAndNumbersRepeatedTitles) {
  // The last three entries of the result rank the same and fall back to their raw titles:
  // "poster_a", "poster_b", then the Persian one. All three are shown as the same word, so the
  // second and third get a number, given in ranked order and not in the order they came in.
  std::vector<DesktopTemplateEntry> entries(4);
  entries[0].template_id = "x";
  entries[0].title_fa = "poster_b";
  entries[1].template_id = "y";
  entries[1].title_fa = "poster_a";
  entries[2].template_id = "z";
  entries[2].title_fa = "food_poster";
  entries[2].formats = {"post_1x1"};
  entries[3].template_id = "w";
  entries[3].title_fa = "پوستر";
  const auto ranked = rank_desktop_templates(*ws, scope, ctx.brand_id, entries);
  std::vector<std::string> order, shown;
  for (const auto& e : ranked) {
    order.push_back(e.template_id);
    shown.push_back(e.title_fa);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"z", "y", "x", "w"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"پوستر غذا و کافه", "پوستر", "پوستر (۲)", "پوستر (۳)"}));
  EXPECT_EQ(ranked[1].name, "poster_a");
}

}  // namespace
}  // namespace studio
