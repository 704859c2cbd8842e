// A template file of 100 MiB sent through an upload ticket to the loopback object store of the
// fake template store: upload_to_ticket (read, SHA-256, PUT with the ticket's headers) against the
// same file read, hashed with OpenSSL and PUT with libcurl in the same run. The file lies on tmpfs
// (/dev/shm) when there is one; the store holds the object, so every PUT is answered 412 after the
// whole body has been received.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_run.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "pelmora/template_publish.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_template_store.hpp"

namespace {

namespace fs = std::filesystem;
// Over small inputs, 1 MiB.
const std::size_t kSize = bench::sized(std::size_t{100} << 20, std::size_t{1} << 20);

// One set-up shared by both benchmarks: the file on disk, its hash and the ticket made for it. The
// store is built on the cloud, so the cloud must stay declared before it. `ok` stays false when
// the ticket is refused, and each benchmark tests it before its loop.
struct World {
  testing_support::FakeCloud cloud;
  testing_support::FakeTemplateStore store{cloud};
  fs::path file;
  std::string sha256;
  pelmora::UploadTicket ticket;
  bool ok = false;

  World() {
    cloud.set_journal_body_cap(0);
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    file = base / ("pelmora-bench-upload-" + std::to_string(std::random_device{}()) + ".psd");
    std::string bytes(kSize, '\0');
    std::mt19937_64 rng(7);
    // Only whole 8-byte words are written, which fills either size exactly: 1 MiB takes 131,072 of
    // them. The fixed seed gives the same bytes, and so the same hash, in every run.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the file.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    sha256 = core::sha256_hex(bytes);
    store.put_object(bytes);  // every PUT then finds the object held: 412
    pelmora::RawTicket raw;
    raw.url = store.object_url(sha256);
    raw.method = "PUT";
    raw.expires_at = "2030-01-01T00:00:00Z";
    raw.bytes = kSize;
    raw.sha256 = sha256;
    raw.mime = "image/vnd.adobe.photoshop";
    raw.headers = {{"content-type", raw.mime},
                   {"content-length", std::to_string(kSize)},
                   {"if-none-match", "*"},
                   {"x-amz-checksum-sha256", pelmora::sha256_base64(sha256)}};
    auto checked = pelmora::check_upload_ticket(raw, kSize, sha256, raw.mime);
    if (checked) {
      ticket = std::move(*checked);
      ok = true;
    }
  }
  ~World() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove(file, ec);
  }
};

World& world() {
  // Built on the first call and destroyed at program exit. Both benchmarks call this before their
  // loops, which keeps the set-up out of the timing.
  static World w;
  return w;
}

void upload_ours(benchmark::State& st) {
  World& w = world();
  core::Runtime runtime{core::RuntimeOptions{1, 2}};
  if (!w.ok) {
    st.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : st) {
    if (!pelmora::upload_to_ticket(runtime, w.file, w.ticket)) {
      st.SkipWithError("upload failed");
      return;
    }
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kSize));
}

// A read may return fewer bytes than asked, hence the loop. If it ends early the string is cut to
// what arrived, and the caller's size check then fails.
std::string read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

// Each byte gives two digits, high half first: 0xaf becomes "af", and the 32-byte digest 64
// characters.
std::string openssl_sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

// libcurl takes any count other than the full one as a write error; without a callback it would
// print the reply to stdout.
std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

void upload_baseline_libcurl_openssl(benchmark::State& st) {
  World& w = world();
  if (!w.ok) {
    st.SkipWithError("set-up failed");
    return;
  }
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : w.ticket.headers)
    if (name != "content-length") headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // An empty value stops libcurl from sending "Expect: 100-continue" and waiting for an answer
  // before a large body.
  headers = curl_slist_append(headers, "Expect:");
  const std::string url = w.ticket.url.href();
  for (auto _ : st) {
    const std::string bytes = read_file(w.file);
    if (bytes.size() != w.ticket.bytes || openssl_sha256_hex(bytes) != w.ticket.sha256) {
      st.SkipWithError("file changed");
      break;
    }
    // Clears the options but keeps the open connection for reuse, so every option is set again
    // below.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Without a size libcurl would take the body's length up to its first zero byte. The body is
    // not copied, so `bytes` must outlive the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        (status != 200 && status != 412)) {
      st.SkipWithError("upload failed");
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kSize));
}

}  // namespace

// The reporter splits the name at the slash and takes a variant starting with "baseline" as the
// one to compare against.
BENCHMARK(upload_baseline_libcurl_openssl)->Name("upload_100MiB/baseline_libcurl_openssl")->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(3));
BENCHMARK(upload_ours)->Name("upload_100MiB/upload_to_ticket")->Unit(benchmark::kMillisecond)->MinTime(bench::min_time(3));
