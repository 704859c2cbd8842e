/*
 * Keeps pinned files on disk: it locates a record's files, decides from a marker whether they are
 * installed, and fetches one file against its expected size and SHA-256. fetch_pinned_file starts
 * from whatever part of the file is already there, tries a local copy when there is none, and
 * otherwise has download ask the server for the rest. A Transfer carries the offset, the running
 * hash and the open file through libcurl's callbacks and across redirects. The hash must cover the
 * bytes in file order, so kept bytes are hashed before new ones arrive. A part left by a broken
 * transfer stays for the next call, while one that proves wrong is deleted.
 */
#include "localai/store.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

#include "core/log.hpp"
#include "core/sha256.hpp"
#include "localai/reuse.hpp"

namespace localai {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "studio_localai::store";

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// One deleter serves three handle types: overload resolution picks the matching libcurl cleanup
// for the pointer held.
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

bool curl_ready() {
  // The function-local static runs the global set-up once, even with several threads arriving
  // together, and later calls get the remembered result.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// The scheme, host and port of a URL, to tell whether a redirect leaves the first host.
std::optional<std::string> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, CurlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string out;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* v = nullptr;
    const auto rc = curl_url_get(u.get(), part, &v, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0);
    if (rc != CURLUE_OK) return std::nullopt;
    out += v;
    out += '|';
    curl_free(v);
  }
  return out;
}

// `location` resolved against `base`.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, CurlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* v = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &v, 0) != CURLUE_OK) return std::nullopt;
  std::string out(v);
  curl_free(v);
  return out;
}

// One download's running state, shared with libcurl's callbacks.
struct Transfer {
  // The pointers are borrowed from fetch_pinned_file and must outlive the transfer. status,
  // location and body_started belong to one answer and are reset at each hop; offset and hash
  // describe the file and carry over.
  const FetchSpec* spec = nullptr;
  const fs::path* dest = nullptr;
  const Progress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t offset = 0;
  core::Sha256* hash = nullptr;
  long status = 0;
  std::string location;
  bool body_started = false;
  // Opened by on_body at the first body byte, so an answer that is refused or redirected never
  // creates the file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  std::optional<StoreError> stop;  // why the transfer was ended from a callback
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  // A status line opens a new header block, and one request can bring several, such as an interim
  // 100 before the final answer. A location from an earlier block must not survive into the next.
  // In "HTTP/1.1 302 Found" the space is at index 8 and the three characters after it give 302.
  if (line.starts_with("HTTP/")) {
    t->location.clear();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) t->status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
  } else if (line.size() > 9 && curl_strnequal(line.data(), "location:", 9)) {
    std::string_view v = line.substr(9);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    t->location = std::string(v);
  }
  return n;
}

// Returning anything but n makes libcurl abort with a general write error, so each refusal below
// first records its cause in stop for download to report.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->status >= 300 && t->status < 400) return n;  // a redirect's body is not the file
  if (!t->body_started) {
    t->body_started = true;
    // A 200 to a range request carries the whole file from byte 0. The offset, the hash and the
    // old part must all be dropped before the file is opened, because opening in append mode would
    // otherwise put the full body behind the old bytes.
    if (t->status == 200 && t->offset > 0) {
      // The server ignored the range: start over.
      t->offset = 0;
      *t->hash = core::Sha256();
      remove_quietly(*t->dest);
    } else if (!(t->status == 200 || (t->status == 206 && t->offset > 0))) {
      t->stop = StoreError::Server;
      return 0;
    }
    t->file.reset(std::fopen(t->dest->c_str(), "ab"));
    if (!t->file) {
      t->stop = StoreError::Disk;
      return 0;
    }
  }
  // The flag is read before the chunk is written, and the part file stays, so a later call can
  // resume from it.
  if (t->cancel->load()) {
    t->stop = StoreError::Canceled;
    return 0;
  }
  // Checked before writing, so the file never grows past its pinned size: with 100 bytes expected
  // and 96 held, a chunk of 8 would make 104 and ends the transfer. The file is closed before it
  // is deleted.
  if (t->offset + n > t->spec->bytes) {
    t->file.reset();
    remove_quietly(*t->dest);
    t->stop = StoreError::TooLarge;
    return 0;
  }
  t->offset += n;
  t->hash->update(data, n);
  if (std::fwrite(data, 1, n, t->file.get()) != n) {
    t->stop = StoreError::Disk;
    return 0;
  }
  if (*t->progress) (*t->progress)(t->offset, t->spec->bytes);
  return n;
}

// The body of the answer: status checked at its first byte, each chunk hashed and appended.
StoreResult<void> download(const FetchSpec& spec, const fs::path& dest, Transfer& t, const DownloadOptions& options) {
  if (!curl_ready()) return core::unexpected(StoreError::Transfer);
  const auto first_origin = origin_of(spec.url);
  if (!first_origin) return core::unexpected(StoreError::Transfer);
  std::string url = spec.url;
  // Each round makes one request, and a redirect starts another round with the new URL. With
  // max_redirects at 5, hops 0 to 4 may redirect and a redirect at hop 5 is an error.
  for (int hop = 0;; ++hop) {
    std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!easy) return core::unexpected(StoreError::Transfer);
    // libcurl keeps a pointer to this list rather than a copy, so it has to live until the request
    // is done.
    std::unique_ptr<curl_slist, CurlFree> headers;
    const auto add = [&](const std::string& h) {
      curl_slist* next = curl_slist_append(headers.get(), h.c_str());
      // Appending to a list returns the same head pointer, so ownership is released first; a plain
      // reset would free the list just extended. On failure the old list is untouched and still
      // owned.
      if (next != nullptr) {
        (void)headers.release();
        headers.reset(next);
      }
      return next != nullptr;
    };
    // The token goes only to the host the download started at, never past a redirect elsewhere.
    if (spec.bearer && origin_of(url) == first_origin && !add("Authorization: Bearer " + *spec.bearer))
      return core::unexpected(StoreError::Transfer);
    // With 500 bytes held this sends "bytes=500-", asking for everything from the 501st byte on.
    if (t.offset > 0 && !add("Range: bytes=" + std::to_string(t.offset) + "-")) return core::unexpected(StoreError::Transfer);
    t.status = 0;
    t.location.clear();
    t.body_started = false;
    CURL* e = easy.get();
    // libcurl's own redirect handling is off so that the loop can decide about the token for each
    // URL. The protocol list also covers redirect targets, so one to another scheme fails here.
    // The low-speed pair ends a stalled transfer without limiting the total time of a large one.
    bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.low_speed_bytes)) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count())) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    if (ok && options.ca_file) ok = curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str()) == CURLE_OK;
    if (!ok) return core::unexpected(StoreError::Transfer);
    const CURLcode rc = curl_easy_perform(e);
    // Looked at before rc, since an abort from a callback shows in rc as a mere write error and
    // the real cause would be lost.
    if (t.stop) return core::unexpected(*t.stop);
    if (rc != CURLE_OK) return core::unexpected(StoreError::Transfer);
    if (t.status >= 300 && t.status < 400 && !t.location.empty()) {
      if (hop >= options.max_redirects) return core::unexpected(StoreError::Server);
      auto next = resolve(url, t.location);
      if (!next) return core::unexpected(StoreError::Server);
      url = std::move(*next);
      continue;
    }
    // on_body also leaves body_started false for a redirect status, so a 3xx without a location
    // ends here as a Server error.
    if (!t.body_started) {
      // An answer without a body: only a complete empty file passes.
      if (!(t.status == 200 || (t.status == 206 && t.offset > 0))) return core::unexpected(StoreError::Server);
      // The server's whole file is empty, so the kept part is not a beginning of it and is dropped
      // together with its hash. The caller's size comparison then judges the result.
      if (t.status == 200 && t.offset > 0) {
        t.offset = 0;
        *t.hash = core::Sha256();
        remove_quietly(dest);
      }
    }
    return {};
  }
}

}  // namespace

std::string_view store_error_code(StoreError e) noexcept {
  switch (e) {
    case StoreError::Transfer: return "localai.network";
    case StoreError::Server: return "localai.server";
    // An oversized file and a wrong digest share one code, as both mean the content is not the
    // pinned one; store_error_name still tells them apart.
    case StoreError::TooLarge:
    case StoreError::Digest: return "localai.digest";
    case StoreError::Disk: return "localai.disk";
    case StoreError::Archive: return "localai.archive";
    case StoreError::Canceled: return "localai.canceled";
  }
  return "localai.network";
}

std::string_view store_error_name(StoreError e) noexcept {
  // Indexed by the enumerator's value, so the names must stay in the order of StoreError and grow
  // with it.
  constexpr std::array<std::string_view, 7> names = {"Transfer", "Server", "TooLarge", "Digest", "Disk", "Archive", "Canceled"};
  return names[static_cast<std::size_t>(e)];
}

fs::path component_dir(const LocalStore& store, const PinnedFile& record) { return store.root / record.name; }
// For a record named ormbg with the file ormbg.onnx the part is ormbg/ormbg.onnx.part under the
// root, and the marker is ormbg/.ormbg.onnx.ok.
fs::path part_path(const LocalStore& store, const PinnedFile& record) {
  return component_dir(store, record) / (record.file + ".part");
}
fs::path component_path(const LocalStore& store, const PinnedFile& record, std::string_view file_name) {
  return component_dir(store, record) / std::string(file_name);
}
fs::path marker_path(const LocalStore& store, const PinnedFile& record) {
  return component_dir(store, record) / ("." + record.file + ".ok");
}

// The marker holds the digest on its first line and one installed file name on each further line.
// A record is ready when that digest equals the pinned one and every named file exists, so a
// changed pin makes an old install count as missing. File contents are not hashed again.
bool file_ready(const LocalStore& store, const PinnedFile& record) {
  const auto text = read_text(marker_path(store, record));
  if (!text || text->empty()) return false;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes the end of the text, so "abc\n" yields "abc" and an empty line; that
  // one is removed below, and the single line left names no file, which means not ready.
  while (start <= text->size()) {
    auto end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // A final line break leaves an empty last line, which names no file.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  if (lines.front() != record.sha256 || lines.size() < 2) return false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::error_code ec;
    if (!fs::is_regular_file(component_dir(store, record) / lines[i], ec)) return false;
  }
  return true;
}

bool component_ready(const LocalStore& store, const LocalComponent& component) {
  for (const PinnedFile& f : component.files)
    if (!file_ready(store, f)) return false;
  return true;
}

// A record that is not ready counts with its full size, even if part of it is already on disk.
std::uint64_t missing_bytes(const LocalStore& store, const LocalComponent& component) {
  std::uint64_t total = 0;
  for (const PinnedFile& f : component.files)
    if (!file_ready(store, f)) total += f.bytes;
  return total;
}

// Accepts exactly 64 lowercase hex digits that are not all zero. Uppercase is refused because the
// digest is later compared as text with the computed one.
bool is_pinned(std::string_view sha256) noexcept {
  if (sha256.size() != 64) return false;
  bool nonzero = false;
  for (char c : sha256) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    nonzero = nonzero || c != '0';
  }
  return nonzero;
}

std::string reuse_name_of(std::string_view url) {
  url = url.substr(0, url.find('?'));
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

StoreResult<void> fetch_pinned_file(const FetchSpec& spec, const fs::path& dest, const Progress& progress,
                                    const std::atomic<bool>& cancel, const DownloadOptions& options) {
  if (!is_pinned(spec.sha256)) {
    core::log::warn(kLog, "a download without a pinned digest was refused: {}", spec.url);
    return core::unexpected(StoreError::Digest);
  }
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return core::unexpected(StoreError::Disk);

  std::uint64_t offset = 0;
  if (fs::exists(dest, ec)) {
    const auto size = fs::file_size(dest, ec);
    if (ec) return core::unexpected(StoreError::Disk);
    // More bytes than pinned cannot be the beginning of the right file, so it is dropped and
    // offset stays 0. A file of exactly the pinned size is kept and goes straight to the digest
    // check without a request.
    if (size > spec.bytes) {
      remove_quietly(dest);
    } else {
      offset = size;
    }
  }
  // A local copy is looked for when no bytes are held yet. If none is found, or adopting it fails,
  // the download goes ahead; on success progress jumps straight to complete.
  if (offset == 0) {
    if (auto hit = find_reusable_file(spec.sha256, spec.bytes, reuse_name_of(spec.url));
        hit && adopt_reused_file(hit->path, dest, spec.sha256)) {
      core::log::info(kLog, "reused {} from {}", hit->path.string(), hit->source);
      if (progress) progress(spec.bytes, spec.bytes);
      return {};
    }
  }

  core::Sha256 hash;
  // The digest covers the whole file, so with 300 of 1000 bytes kept, those 300 are hashed here
  // and on_body adds the other 700.
  if (offset > 0) {
    std::ifstream in(dest, std::ios::binary);
    if (!in) return core::unexpected(StoreError::Disk);
    std::vector<char> buffer(1048576);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (in.bad()) return core::unexpected(StoreError::Disk);
      // The last read usually comes up short and sets the stream's fail state, yet its bytes still
      // count, so gcount is hashed before the loop tests the stream again.
      hash.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
  }

  if (offset != spec.bytes) {
    Transfer t;
    t.spec = &spec;
    t.dest = &dest;
    t.progress = &progress;
    t.cancel = &cancel;
    t.offset = offset;
    t.hash = &hash;
    auto got = download(spec, dest, t, options);
    t.file.reset();  // closed before any result is given
    if (!got) return got;
    // An answer that ended early leaves its part in place, and the next call resumes from there.
    if (t.offset != spec.bytes) return core::unexpected(StoreError::Transfer);
  }

  if (hash.finish_hex() != spec.sha256) {
    // Without this, the next call would find a file of full size, skip the download and fail on
    // the same bytes again.
    remove_quietly(dest);
    return core::unexpected(StoreError::Digest);
  }
  return {};
}

}  // namespace localai
