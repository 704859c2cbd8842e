// The post queue's hot paths. `read_checked_picture` of a 20 MiB JPEG (page cache warm) against the
// plain floor of the same work: read() of the whole file plus OpenSSL SHA-256. And `get_queue` of
// 500 sent posts, reported in milliseconds (its own group, no baseline).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_run.hpp"
#include "commands/posts/post_commands.hpp"
#include "core/text.hpp"
#include "media/codec.hpp"
#include "pelmora/outbox.hpp"
#include "records/signin.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/outbox.hpp"
#include "workspace/settings.hpp"

namespace fs = std::filesystem;

namespace {

// 20 × 1024 × 1024 = 20,971,520 bytes.
constexpr std::size_t kPictureBytes = 20971520;  // the largest picture a post may have
// The set-up and the check in the loop both use this constant, so they agree whichever of the two
// counts is chosen.
const std::size_t kSentPosts = bench::sized<std::size_t>(500, 20);

// `path` is built from `dir`, so `dir` has to be declared first.
struct Picture {
  testing_support::TempDir dir;
  fs::path path = dir.path() / "big.jpg";
  std::string sha256;
  Picture() {
    media::Image img(1080, 1350, 3);
    // The raw pixels take only 1080 × 1350 × 3 = 4,374,000 bytes, so the JPEG is far shorter than
    // the target and the resize pads it; it does not cut it.
    std::string bytes = media::encode_jpeg(img, 90).value();
    bytes.resize(kPictureBytes, '\0');  // bytes after the end-of-image marker: the size of a heavy photo
    std::ofstream(path, std::ios::binary) << bytes;
    // The digest covers the padding too, as it must to match the whole file on disk.
    sha256 = core::sha256_hex(bytes);
  }
};

Picture& picture() {
  static Picture p;
  return p;
}

void read_baseline(benchmark::State& st) {
  const Picture& p = picture();
  // One byte longer than the file: after 20,971,520 bytes there is still room for one, so the last
  // read returns 0 because the file has ended and not because the buffer is full. It is allocated
  // once, outside the timing.
  std::string buf(kPictureBytes + 1, '\0');
  unsigned char md[EVP_MAX_MD_SIZE];
  for (auto _ : st) {
    const int fd = ::open(p.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    // read() may return fewer bytes than asked for, so each call continues at `got`.
    for (ssize_t n; (n = ::read(fd, buf.data() + got, buf.size() - got)) > 0;) got += static_cast<std::size_t>(n);
    ::close(fd);
    unsigned int len = 0;
    // Only the `got` bytes are hashed, without the spare one. SHA-256 writes 32 bytes, which fits
    // in EVP_MAX_MD_SIZE.
    EVP_Digest(buf.data(), got, md, &len, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(kPictureBytes));
}

void read_ours(benchmark::State& st) {
  const Picture& p = picture();
  for (auto _ : st) {
    // The hash and the size are the ones the file was made with, so a refusal means the set-up and
    // the checks no longer agree.
    auto bytes = studio::read_checked_picture(p.path.string(), p.sha256, 1080, 1350);
    if (!bytes) {
      st.SkipWithError("the picture was refused");
      return;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  // Counted as in the baseline, so the two throughputs can be compared directly.
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(kPictureBytes));
}

// Google Benchmark may call this function several times while it settles the iteration count, and
// each call fills a new workspace. `dir` is declared before `ws`, so the folder is removed last.
void queue_of_sent_posts(benchmark::State& st) {
  testing_support::TempDir dir;
  auto ws = workspace::Workspace::open(dir.path() / "ws");
  if (!ws) {
    st.SkipWithError("no workspace");
    return;
  }
  studio::Settings settings = studio::default_settings();
  settings.server_url = "https://pelmora.example";
  studio::Brand brand;
  brand.id = "b1";
  brand.tenant_id = "t1";
  brand.name = "Brand";
  (void)workspace::set_setting(*ws, "app_settings", settings);
  (void)workspace::set_setting(*ws, "brands", std::vector<studio::Brand>{brand});
  // Each round inserts a post, then gives it a send record at the Checked stage, which is what
  // makes it a sent post. The tenant, the brand and the origin repeat those in the settings above.
  for (std::size_t i = 0; i < kSentPosts; ++i) {
    workspace::NewPost p;
    p.tenant_id = "t1";
    p.brand_id = "b1";
    p.network = "instagram";
    p.format = "post";
    p.account_ids = {"a1"};
    p.image_path = "/w/projects/x/outputs/" + std::to_string(i) + ".jpg";
    p.image_sha256 = std::string(64, 'a');
    p.width = 1080;
    p.height = 1350;
    p.caption = "caption " + std::to_string(i);
    p.title = "title";
    p.server_origin = "https://pelmora.example";
    const auto row = workspace::insert_queued_post(*ws, p);
    pelmora::Outbox box;
    box.scope = {"https://pelmora.example", "t1", "b1", "u1"};
    box.payload.image_sha256 = p.image_sha256;
    box.payload.width = 1080;
    box.payload.height = 1350;
    box.payload.fields.schedule_timezone = "UTC";
    // Computed once the payload is complete; a field changed after this line would leave the
    // digest out of step with it.
    box.payload_digest = pelmora::payload_digest(box.payload);
    box.upload_operation = "op-upload-" + std::to_string(i);
    box.work_operation = "op-work-" + std::to_string(i);
    pelmora::Asset asset{"as-" + std::to_string(i), "image/jpeg", 10, p.image_sha256, 1080, 1350};
    box.stage = pelmora::Checked{asset, {}, {"w" + std::to_string(i), "o", "d" + std::to_string(i), 1}, true};
    // `row` is tested first because the send record needs the id of the inserted post.
    if (!row || !workspace::create_send_outbox(*ws, row->id, box, pelmora::OutboxCodec{})) {
      st.SkipWithError("set-up failed");
      return;
    }
  }
  for (auto _ : st) {
    auto queue = studio::get_queue(*ws, "b1");
    // The count is checked in every iteration, so a queue that capped or dropped posts could not
    // pass for a fast one.
    if (!queue || queue->items.size() != kSentPosts) {
      st.SkipWithError("the queue did not list every post");
      return;
    }
    benchmark::DoNotOptimize(queue->items.data());
  }
}

}  // namespace

BENCHMARK(read_baseline)->Name("read_checked_picture_20mib/baseline_read_sha256")->Unit(benchmark::kMillisecond);
BENCHMARK(read_ours)->Name("read_checked_picture_20mib/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(queue_of_sent_posts)->Name("get_queue_500_sent")->Unit(benchmark::kMillisecond);
