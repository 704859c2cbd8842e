// The outbox driving 100 single-picture posts from no row to "checked" against the loopback fake
// service, against the same requests (multipart upload, work, pre-flight) sent directly with
// libcurl to the same fake in the same run. The workspace lies on tmpfs (/dev/shm) and on disk
// (the current folder, or $PELMORA_BENCH_DISK); a send commits six times: the row's creation is
// synced, the five stages after it are ordered (workspace::OutboxWrite). The disk group also times
// one commit of each kind.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/vfs.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_run.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "pelmora/outbox.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_outbox.hpp"
#include "workspace/queue.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;
// Posts sent per iteration. Both variants multiply their iterations by it, so the item rate they
// report is per post.
const int kPosts = bench::sized(100, 5);
// The f_type that statfs gives for a tmpfs mount, compared in on_tmpfs.
constexpr long kTmpfsMagic = 0x01021994;

// A folder under `base`, removed with everything in it at the end.
struct Folder {
  fs::path path;
  explicit Folder(const fs::path& base) {
    // The random suffix keeps runs that share a base from using one another's folder.
    path = base / ("pelmora-bench-outbox-" + std::to_string(std::random_device{}()));
    fs::create_directories(path);
  }
  // The error_code overload is used so that a failed removal does not throw out of a destructor.
  // Users declare the Folder before the workspace inside it: destruction runs in reverse, so the
  // workspace is gone before its files are deleted.
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A path that does not exist makes statfs fail and counts as not being tmpfs.
bool on_tmpfs(const fs::path& p) {
  struct statfs s {};
  return statfs(p.c_str(), &s) == 0 && static_cast<long>(s.f_type) == kTmpfsMagic;
}

fs::path disk_base() {
  const char* env = std::getenv("PELMORA_BENCH_DISK");
  // A variable that is set but empty is treated like an unset one.
  return env && *env ? fs::path(env) : fs::current_path();
}

// The fake service and one picture, shared by both variants.
struct World {
  testing_support::FakeCloud cloud;
  // Built from `cloud`, so it must stay declared after it: members are initialised in order of
  // declaration.
  testing_support::FakeOutbox fake{cloud};
  std::string picture = testing_support::test_jpeg(1080, 1350, std::string(40000, 'p'));  // about 40 KB
  // The token is the one both variants send, drive_ours through its session and Curl in its
  // Authorization header.
  World() { cloud.add_token("tok-1", "user-1"); }
};

// One instance serves the whole process, so both variants talk to the same fake and upload the
// same bytes.
World& world() {
  static World w;
  return w;
}

// The size must agree with the picture made in World, and the hash is taken from the same bytes
// that are sent. The title, text and account repeat what the libcurl baseline writes into its
// JSON, so that both send the same content.
pelmora::Payload payload_of(const std::string& picture) {
  pelmora::Payload p;
  p.image_sha256 = core::sha256_hex(picture);
  p.width = 1080;
  p.height = 1350;
  p.title = "Autumn line";
  p.format = pelmora::ContentFormat::Post;
  p.fields = {"Autumn line", "New coats are in.", {"acc-1"}, {}, std::nullopt, "UTC"};
  return p;
}

std::vector<std::string> new_posts(const workspace::Workspace& ws) {
  std::vector<std::string> ids;
  for (int i = 0; i < kPosts; ++i) {
    workspace::NewPost p;
    p.tenant_id = "t1";
    p.brand_id = "b1";
    p.format = "post";
    ids.push_back(workspace::insert_queued_post(ws, p)->id);
  }
  return ids;
}

void drive_ours(benchmark::State& st, const fs::path& base) {
  // An empty base is how kShm says that there is no tmpfs; the run is then reported as an error
  // and not silently timed on another file system.
  if (base.empty()) {
    st.SkipWithError("no tmpfs at /dev/shm");
    return;
  }
  World& w = world();
  Folder folder(base);
  auto ws = workspace::Workspace::open(folder.path / "ws");
  core::Runtime runtime{core::RuntimeOptions{1, 2}};
  auto client = pelmora::open_cloud_session(runtime, "tok-1", w.cloud.origin(), "t1", "b1");
  if (!ws || !client) {
    st.SkipWithError("set-up failed");
    return;
  }
  // The payload, with its hash of the picture, is made once here, so that hashing is not part of
  // the timed loop.
  const pelmora::Payload payload = payload_of(w.picture);
  const std::optional<std::string> main = w.picture;
  const std::vector<std::string> slides;
  for (auto _ : st) {
    // Each iteration needs posts that have no outbox row yet, since the sends of the one before
    // have already reached their last stage. Inserting them and emptying the fake's journal is
    // left out of the time.
    st.PauseTiming();
    const auto posts = new_posts(*ws);
    w.cloud.clear_journal();
    st.ResumeTiming();
    for (const auto& post : posts) {
      auto row = pelmora::drive_outbox(*ws, post, *client, payload, main, slides, pelmora::SendAction::Send);
      // The failed result is tested first, because only a row that exists has a stage to look at.
      // Any stage but Checked ends the benchmark, so a send that stops early is not counted as a
      // fast one.
      if (!row || !std::holds_alternative<pelmora::Checked>(row->body.stage)) {
        st.SkipWithError("a send did not reach checked");
        return;
      }
    }
  }
  st.SetItemsProcessed(st.iterations() * kPosts);
}

// The three requests of a send, made by hand with one reused libcurl handle.
struct Curl {
  CURL* easy = curl_easy_init();
  curl_slist* json_headers = nullptr;
  curl_slist* form_headers = nullptr;
  std::string body;
  Curl() {
    // Appending to an empty list returns a new head, so the loop goes over the addresses of the
    // two pointers and stores each result back. "Expect:" without a value removes the header
    // libcurl may add to larger posts, and with it the wait for a 100 reply.
    for (curl_slist** l : {&json_headers, &form_headers}) {
      *l = curl_slist_append(*l, "Authorization: Bearer tok-1");
      *l = curl_slist_append(*l, "X-Business-Id: b1");
      *l = curl_slist_append(*l, "Expect:");
    }
    // Only the JSON list names a content type. For the form, libcurl writes its own, as it has to
    // carry the boundary between the parts.
    json_headers = curl_slist_append(json_headers, "Content-Type: application/json");
  }
  ~Curl() {
    curl_slist_free_all(json_headers);
    curl_slist_free_all(form_headers);
    curl_easy_cleanup(easy);
  }
  // May run several times for one response, so it appends. Returning anything but the number of
  // bytes given makes libcurl abort the transfer. It is static because libcurl calls it through a
  // plain function pointer.
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
  }
  // Posts `form` if there is one and otherwise `json_body`, which must then not be null. A failed
  // transfer or a status other than 200 gives a JSON null and an unreadable reply a discarded
  // value, so callers need only test is_object().
  nlohmann::json send(const std::string& url, curl_slist* headers, const std::string* json_body, curl_mime* form) {
    body.clear();
    // Clears the options of the request before, so a form does not linger into a JSON post, but
    // keeps the open connections, which is what reusing the handle is for.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // as the cloud client asks
    if (form) {
      curl_easy_setopt(easy, CURLOPT_MIMEPOST, form);
    } else {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body->size()));
      // libcurl keeps this pointer and does not copy the text, so the string must outlive the
      // transfer. The size set above spares it the search for a terminating zero.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, json_body->data());
    }
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK) return nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return nullptr;
    return nlohmann::json::parse(body, nullptr, false);
  }
};

void drive_baseline_libcurl(benchmark::State& st) {
  World& w = world();
  Curl curl;
  const std::string base = w.cloud.origin() + "/api/t/t1/workspace/v1/";
  // Counts on over the iterations, so operation ids do not repeat within one call: with 100 posts
  // the second iteration starts at bench-upload-101.
  long n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    w.cloud.clear_journal();
    st.ResumeTiming();
    for (int i = 0; i < kPosts; ++i) {
      const std::string id = std::to_string(++n);
      curl_mime* form = curl_mime_init(curl.easy);
      curl_mimepart* part = curl_mime_addpart(form);
      const std::string op = "bench-upload-" + id;
      curl_mime_name(part, "operation_id");
      // curl_mime_data copies what it is given, so the 40 KB of the picture are copied for each
      // upload as part of the timed work.
      curl_mime_data(part, op.data(), op.size());
      part = curl_mime_addpart(form);
      curl_mime_name(part, "file");
      curl_mime_data(part, w.picture.data(), w.picture.size());
      curl_mime_filename(part, "studio-output.jpg");
      curl_mime_type(part, "image/jpeg");
      const auto asset = curl.send(base + "assets", curl.form_headers, nullptr, form);
      // Only now, since libcurl reads the parts from the form during the transfer.
      curl_mime_free(form);
      if (!asset.is_object()) {
        st.SkipWithError("upload failed");
        return;
      }
      // nlohmann::json makes an object of a brace list whose elements are all pairs starting with
      // a string, and an array of any other. So {"acc-1"} becomes ["acc-1"], and the extra braces
      // around the output make an array holding one object. The asset id comes from the upload's
      // reply, which ties the three requests to their order.
      const std::string work =
          nlohmann::json{{"operation_id", "bench-work-" + id},
                         {"title", "Autumn line"},
                         {"outputs",
                          {{{"format", "post"},
                            {"fields",
                             {{"title", "Autumn line"},
                              {"text", "New coats are in."},
                              {"account_ids", {"acc-1"}},
                              {"asset_ids", {asset["asset"]["id"]}},
                              {"scheduled_at", nullptr},
                              {"schedule_timezone", "UTC"}}}}}}}
              .dump();
      const auto result = curl.send(base + "works", curl.json_headers, &work, nullptr);
      if (!result.is_object()) {
        st.SkipWithError("work failed");
        return;
      }
      // The work has a single output, so the first draft is the one to check.
      const std::string draft = result["work"]["outputs"][0]["draft_id"];
      const std::string preflight = nlohmann::json{{"draft_ids", {draft}}}.dump();
      const auto checked = curl.send(base + "drafts/preflight", curl.json_headers, &preflight, nullptr);
      if (!checked.is_object()) {
        st.SkipWithError("pre-flight failed");
        return;
      }
    }
  }
  st.SetItemsProcessed(st.iterations() * kPosts);
}

// One revision-guarded commit of an outbox row on disk: what each of a send's six commits costs.
void one_commit_on_disk(benchmark::State& st, workspace::OutboxWrite write) {
  Folder folder(disk_base());
  auto ws = workspace::Workspace::open(folder.path / "ws");
  const auto posts = new_posts(*ws);
  auto record = pelmora::create_outbox({"https://cloud.example", "t1", "b1", "user-1"}, payload_of(world().picture));
  if (!workspace::create_send_outbox(*ws, posts[0], *record, pelmora::OutboxCodec{})) st.SkipWithError("insert failed");
  // Two layers are unwrapped: the result of the read and the row that may be absent. The loop
  // needs the row's current revision to start from.
  auto row = **pelmora::read_outbox_row(*ws, posts[0]);
  for (auto _ : st) {
    auto saved = workspace::update_send_outbox(*ws, posts[0], row.revision, row.body, false, pelmora::OutboxCodec{}, write);
    if (!saved || !*saved) st.SkipWithError("save failed");
    // The save is guarded by the revision, so the local copy moves on with each commit; left as it
    // was, the next save would name an outdated revision.
    ++row.revision;
  }
}

// Left empty when /dev/shm is missing or is no tmpfs, which drive_ours reports.
const fs::path kShm = on_tmpfs("/dev/shm") ? fs::path("/dev/shm") : fs::path();

BENCHMARK(drive_baseline_libcurl)->Name("outbox_100_posts_tmpfs/baseline_libcurl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drive_ours, tmpfs, kShm)->Name("outbox_100_posts_tmpfs/ours")->Unit(benchmark::kMillisecond);
// The baseline opens no workspace, so the base folder does not affect it. It is registered in this
// group too, to give the disk run a figure measured next to it.
BENCHMARK(drive_baseline_libcurl)->Name("outbox_100_posts_disk/baseline_libcurl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drive_ours, disk, disk_base())->Name("outbox_100_posts_disk/ours")->Unit(benchmark::kMillisecond);
// The same update of the same row as in the next benchmark; only the write kind differs, so the
// gap between the two is the cost of syncing.
BENCHMARK_CAPTURE(one_commit_on_disk, ordered, workspace::OutboxWrite::Ordered)
    ->Name("outbox_commit_disk_ordered")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_commit_on_disk, synced, workspace::OutboxWrite::Synced)
    ->Name("outbox_commit_disk_synced")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
