// The file step of a template download: a 100 MiB source.psd from the loopback object store,
// streamed into a file while it is counted and hashed, then synced. Baseline: libcurl writing the
// body to a file, then OpenSSL hashing that file in 64 KiB reads and the file synced, so that both
// end with the same durable, verified file; and libcurl whose write callback hashes each block with
// OpenSSL as it writes it to the file (one pass, as ours), then the file synced.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "bench_run.hpp"
#include "core/text.hpp"
#include "pelmora/ticket_download.hpp"
#include "pelmora/url.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_template_store.hpp"
#include "testing/temp_dir.hpp"

namespace {

// Both sizes are multiples of eight, so the fill loop in World reaches every byte.
const std::size_t kSourceBytes = bench::sized<std::size_t>(100u * 1024 * 1024, 1024 * 1024);

// The store is built on the cloud, so cloud must be declared first; members are destroyed in
// reverse, which takes the store down before it.
struct World {
  testing_support::FakeCloud cloud;
  testing_support::FakeTemplateStore store{cloud};
  testing_support::TempDir dir{"pelmora-bench-templates"};
  pelmora::DownloadTicket ticket;

  World() {
    std::string source(kSourceBytes, '\0');
    // A fixed seed gives the same body, and so the same digest, on every run.
    std::mt19937_64 gen(7);
    for (std::size_t i = 0; i + 8 <= source.size(); i += 8) {
      const std::uint64_t v = gen();
      // memcpy stores the eight bytes without alignment or aliasing concerns.
      std::memcpy(source.data() + i, &v, 8);
    }
    testing_support::FakeTemplate t;
    t.id = "tpl.bench";
    t.source = source;
    // Only the eight-byte PNG signature, with no picture behind it.
    t.reference = "\x89PNG\r\n\x1a\n";
    // The template received a copy of the source, so the string is still whole here. The digest
    // serves both to look up the object's URL and as the value that the baselines check against.
    const std::string sha = core::sha256_hex(source);
    store.add(std::move(t));
    ticket.url = *pelmora::parse_url(store.object_url(sha));
    ticket.sha256 = sha;
    ticket.expires_at = "2030-01-01T00:00:00Z";
    ticket.content_type = "image/vnd.adobe.photoshop";
    ticket.bytes = kSourceBytes;
  }
};

// Made on first use, before the caller's timed loop, so generating and hashing the source is not
// counted.
World& world() {
  static World w;
  return w;
}

void download_ours(benchmark::State& state) {
  World& w = world();
  const auto target = w.dir / "ours.psd";
  for (auto _ : state) {
    auto done = pelmora::download_ticket_file(w.ticket, target);
    if (!done) state.SkipWithError("download failed");
  }
  // Total bytes over all passes, from which the library reports a throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}

// curl treats any count other than size × n as a write error. fwrite returns whole items, hence
// the multiplication; if 10000 of 16384 bytes are written, the transfer ends and code is no longer
// CURLE_OK.
std::size_t to_file(char* data, std::size_t size, std::size_t n, void* file) {
  return std::fwrite(data, size, n, static_cast<std::FILE*>(file)) * size;
}

void download_then_hash(benchmark::State& state) {
  World& w = world();
  const auto target = w.dir / "baseline.psd";
  const std::string href = w.ticket.url.href();
  std::string buffer(65536, '\0');
  for (auto _ : state) {
    std::FILE* file = std::fopen(target.c_str(), "wb");
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, href.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &to_file);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
    // The star turns proxies off for every host, so proxy settings in the environment cannot
    // divert the loopback transfer.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // fsync covers only what the kernel holds, so stdio's own buffer has to be flushed first or
    // the tail of the file would be left out.
    std::fflush(file);
    ::fsync(fileno(file));
    std::fclose(file);

    // The second pass over the body, from the finished file, which is the work that the one-pass
    // baseline avoids.
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    // The 32 digest bytes become 64 lowercase hex characters before the comparison with the
    // ticket.
    if (code != CURLE_OK || core::hex_lower(std::string_view(reinterpret_cast<char*>(md), len)) != w.ticket.sha256)
      state.SkipWithError("baseline failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}

// The file and the digest that one pass over the body feeds.
struct HashingFile {
  int fd = -1;
  EVP_MD_CTX* ctx = nullptr;
  // Set when a write fails, since by then the digest already includes the block that did not reach
  // the file.
  bool failed = false;
};

std::size_t to_file_and_hash(char* data, std::size_t size, std::size_t n, void* user) {
  auto* h = static_cast<HashingFile*>(user);
  const std::size_t bytes = size * n;
  EVP_DigestUpdate(h->ctx, data, bytes);
  // write may accept fewer bytes than asked. If it takes 10000 of 16384, the next turn starts at
  // 10000 and asks for the remaining 6384.
  for (std::size_t at = 0; at < bytes;) {
    const ssize_t w = ::write(h->fd, data + at, bytes - at);
    if (w <= 0) {
      h->failed = true;
      // For a block that is not empty, 0 differs from the length curl expects, so it aborts the
      // transfer.
      return 0;
    }
    at += static_cast<std::size_t>(w);
  }
  return bytes;
}

void download_hashing(benchmark::State& state) {
  World& w = world();
  const auto target = w.dir / "baseline-one-pass.psd";
  const std::string href = w.ticket.url.href();
  for (auto _ : state) {
    // Fresh state for each pass: a new digest and a cleared failure flag. It outlives
    // curl_easy_perform, which hands its address to the callback.
    HashingFile h;
    // The callback writes straight to this descriptor, so there is no stdio buffer to flush before
    // the sync.
    h.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    h.ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(h.ctx, EVP_sha256(), nullptr);
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, href.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &to_file_and_hash);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &h);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    ::fsync(h.fd);
    ::close(h.fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Finished only after the transfer, when the callback has fed in every block.
    EVP_DigestFinal_ex(h.ctx, md, &len);
    EVP_MD_CTX_free(h.ctx);
    if (code != CURLE_OK || h.failed ||
        core::hex_lower(std::string_view(reinterpret_cast<char*>(md), len)) != w.ticket.sha256)
      state.SkipWithError("baseline failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
}

}  // namespace

// All three take the same pass count, so their means rest on equally many downloads.
BENCHMARK(download_ours)->Name("download_100mib_source/ours")->Unit(benchmark::kMillisecond)->Iterations(bench::times(10));
BENCHMARK(download_then_hash)
    ->Name("download_100mib_source/baseline_curl_file_then_openssl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::times(10));
BENCHMARK(download_hashing)
    ->Name("download_100mib_source/baseline_curl_hashing_while_writing")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::times(10));
