/*
 * Finds out whether a tool is usable and installs the studio's own copy. The own copy is judged by
 * digest and takes precedence; otherwise programs at the known paths and on PATH are run and
 * judged by their version line. Installing fills a temporary file from a resource folder or by
 * download, verifies it, renames it into place and adds the execute bits. The file helpers at the
 * end of that path serve the fonts too.
 */
#include "tools/tools.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "core/child_process.hpp"
#include "core/sha256.hpp"
#include "core/text.hpp"

namespace tools {
namespace {

namespace fs = std::filesystem;
using core::unexpected;

constexpr std::size_t kMaxVersionOutput = 65536;

// The answer line of a version run: the first line, without CR, trimmed; none when the program
// could not be started, printed nothing, or did not end within the limit.
std::optional<std::string> version_answer(const fs::path& program) {
  core::ChildCommand cmd;
  cmd.program = program;
  cmd.args = {"--version"};
  cmd.in = core::ChildStdio::Null;
  cmd.out = core::ChildStdio::Pipe;
  cmd.err = core::ChildStdio::Null;
  auto run = core::run_captured(cmd, kMaxVersionOutput, std::chrono::seconds(kVersionRunSeconds));
  // The exit status is not examined here; the output decides. "tool 1.2\r\nbuilt today" answers
  // "tool 1.2". A blank first line gives an empty answer, which is not the same as none.
  if (!run || run->out.empty()) return std::nullopt;
  const std::string& out = run->out;
  std::string_view line(out);
  if (auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Bytes that are not UTF-8 end the line where they begin.
  line = line.substr(0, core::valid_utf8_prefix(line));
  return std::string(core::trim_white_space(line));
}

// The first folder of PATH (split at ":", empty entries skipped) that holds the program.
std::optional<fs::path> path_hit(std::string_view exe) {
  const char* env = std::getenv("PATH");
  if (env == nullptr) return std::nullopt;
  std::string_view rest(env);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Advances before the empty test, so "a::b" moves on past its middle entry. By convention an
    // empty entry means the current folder, which is thus not searched.
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / exe;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Shared by download_file and the write callback. The file stays null until the status and length
// checks pass, and failure carries the callback's own reason out past the general curl error.
struct Transfer {
  CURL* curl = nullptr;
  fs::path dest;
  std::uint64_t limit = 0;  // bytes + 1
  std::uint64_t written = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  std::optional<ToolError> failure;
};

// Checks the answer's status and announced length once, before the first byte is written.
bool open_destination(Transfer& t) {
  if (t.file) return true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // Only error statuses stop here. Redirects are not followed, so a redirect's body is written and
  // left to the size and digest checks.
  if (status >= 400 && status <= 599) {
    t.failure = ToolError::download;
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // With bytes 100 the limit is 101: an announced 100 passes and 101 fails. An unannounced length
  // stays at -1 and is left to the cap in on_body.
  if (length >= 0 && static_cast<std::uint64_t>(length) + 1 > t.limit) {
    t.failure = ToolError::hash_mismatch;
    return false;
  }
  t.file.reset(std::fopen(t.dest.c_str(), "wb"));
  if (!t.file) {
    t.failure = ToolError::io;
    return false;
  }
  return true;
}

// Writes up to the limit and then aborts. With limit 101 and 90 bytes written, a chunk of 50 has
// room for 11: those are written and the error return stops the transfer. The one byte too many
// makes verify_and_place report a mismatch instead of accepting a cut file.
std::size_t on_body(char* data, std::size_t, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!open_destination(t)) return CURL_WRITEFUNC_ERROR;
  const std::uint64_t room = t.limit - t.written;
  const std::size_t take = n < room ? n : static_cast<std::size_t>(room);
  if (take > 0 && std::fwrite(data, 1, take, t.file.get()) != take) {
    t.failure = ToolError::download;
    return CURL_WRITEFUNC_ERROR;
  }
  t.written += take;
  if (take < n) return CURL_WRITEFUNC_ERROR;  // cut at bytes + 1: the size check fails it
  return n;
}

bool curl_ready() {
  // A static local is initialised once even with several threads calling; a failed start is
  // remembered and not retried.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

}  // namespace

std::string_view tool_error_code(ToolError e) noexcept {
  switch (e) {
    case ToolError::unknown: return "tools.unknown";
    case ToolError::no_source: return "tools.no_source";
    case ToolError::hash_mismatch: return "tools.hash_mismatch";
    case ToolError::download: return "tools.download";
    case ToolError::io: return "tools.io";
  }
  return "tools.io";
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

core::Result<std::string, std::error_code> sha256_file(const fs::path& p) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(p.c_str(), "rb"), &std::fclose);
  if (!f) return unexpected(std::error_code(errno, std::generic_category()));
  core::Sha256 h;
  std::vector<char> buf(1048576);
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
    if (n > 0) h.update(buf.data(), n);
    // A short read means the end or an error, and ferror tells them apart; without it a read error
    // would yield the digest of a partial file.
    if (n < buf.size()) {
      if (std::ferror(f.get())) return unexpected(std::error_code(EIO, std::generic_category()));
      break;
    }
  }
  return h.finish_hex();
}

fs::path temporary_in(const fs::path& folder) { return folder / (".install-" + core::uuid_v4() + ".part"); }

// On failure a partly written dest may remain, and the caller removes it.
core::Result<void, ToolError> download_file(const std::string& url, const fs::path& dest, std::uint64_t bytes) {
  if (!curl_ready()) return unexpected(ToolError::download);
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return unexpected(ToolError::download);
  Transfer t;
  t.curl = curl.get();
  t.dest = dest;
  // The extra byte is what reveals an oversized body. The maximum value is kept as it is, because
  // adding one would wrap to 0.
  t.limit = bytes == UINT64_MAX ? bytes : bytes + 1;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 600L);
  // Keeps libcurl from using signals for timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  // Must precede the test of rc: an abort by the callback shows up as a write error, which would
  // turn hash_mismatch or io into download.
  if (t.failure) return unexpected(*t.failure);
  // A write error with exactly the limit written is the deliberate cut, so it passes on to the
  // caller's size check.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.written == t.limit)) return unexpected(ToolError::download);
  // Without a body the callback never ran, so the status check and the creation of the file happen
  // now; a bodiless 404 still fails.
  if (!open_destination(t)) return unexpected(*t.failure);  // an empty body
  // Closed by hand because the last buffered bytes may fail to be written here, and the deleter
  // would drop that result.
  if (std::fclose(t.file.release()) != 0) return unexpected(ToolError::download);
  return {};
}

core::Result<void, ToolError> verify_and_place(const fs::path& temp, const fs::path& target, std::uint64_t bytes,
                                               std::string_view sha256) {
  auto fail = [&](ToolError e) -> core::Result<void, ToolError> {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return unexpected(e);
  };
  std::error_code ec;
  const auto size = fs::file_size(temp, ec);
  if (ec) return fail(ToolError::io);
  // The size is compared first, which spares hashing a file that cannot match.
  if (size != bytes) return fail(ToolError::hash_mismatch);
  auto digest = sha256_file(temp);
  if (!digest) return fail(ToolError::io);
  if (*digest != sha256) return fail(ToolError::hash_mismatch);
  // Looks at the entry itself, not through a link, so a link is removed even when it dangles and
  // its destination is left alone.
  if (const auto st = fs::symlink_status(target, ec); !ec && fs::exists(st)) {
    if (fs::remove(target, ec); ec) return fail(ToolError::io);
  }
  if (fs::rename(temp, target, ec); ec) return fail(ToolError::io);
  return {};
}

fs::path own_copy(const Tool& tool, const ToolPaths& paths) { return paths.tools_root / tool.id / tool.exe; }

// An own copy with the wrong digest, or one that cannot be read, gives Corrupt without looking at
// system copies. Otherwise the known paths are tried before PATH, and the first answer starting
// with version_output wins: "tool 1.2" accepts "tool 1.2 (build 7)". Silent candidates are
// skipped, and the last wrong answer is the one reported.
ToolProbe probe_tool(const Tool& tool, const ToolPaths& paths) {
  const fs::path own = own_copy(tool, paths);
  if (is_file(own)) {
    auto digest = sha256_file(own);
    if (digest && *digest == tool.sha256) return Ready{own, ToolSource::studio};
    return Corrupt{};
  }
  std::vector<fs::path> candidates;
  for (const std::string& p : tool.known_paths)
    if (is_file(p)) candidates.emplace_back(p);
  if (auto hit = path_hit(tool.exe)) candidates.push_back(std::move(*hit));
  std::optional<std::string> remembered;
  for (const fs::path& candidate : candidates) {
    auto line = version_answer(candidate);
    if (!line) continue;
    if (line->starts_with(tool.version_output)) return Ready{candidate, ToolSource::system};
    remembered = std::move(*line);
  }
  if (remembered) return WrongVersion{std::move(*remembered)};
  return Missing{};
}

std::optional<SourceFound> tool_source(const Tool& tool, const ToolPaths& paths) {
  if (!tool.install) return std::nullopt;
  if (std::holds_alternative<Download>(*tool.install)) return SourceFound{};
  const std::string& resource = std::get<Bundled>(*tool.install).resource;
  for (const fs::path& dir : paths.resource_dirs)
    if (const fs::path p = dir / resource; is_file(p)) return SourceFound{p};
  return std::nullopt;
}

std::vector<ToolState> list_tool_states(const Manifest& manifest, const ToolPaths& paths) {
  std::vector<ToolState> out;
  for (const Tool& t : manifest.tools) {
    ToolState s{t.id, t.name, t.purpose_fa, t.version, t.licence, probe_tool(t, paths), false};
    // A matching system copy counts as Ready, so installing is not offered beside it.
    s.installable = !std::holds_alternative<Ready>(s.state) && tool_source(t, paths).has_value();
    out.push_back(std::move(s));
  }
  return out;
}

// Only a verified studio copy ends the work early; with a matching system copy the install still
// goes ahead.
core::Result<fs::path, ToolError> install_tool(const Tool& tool, const ToolPaths& paths) {
  const fs::path target = own_copy(tool, paths);
  if (const auto probe = probe_tool(tool, paths); const auto* r = std::get_if<Ready>(&probe))
    if (r->source == ToolSource::studio) return target;
  std::error_code ec;
  const fs::path folder = target.parent_path();
  if (folder.empty()) return unexpected(ToolError::io);
  if (fs::create_directories(folder, ec); ec) return unexpected(ToolError::io);
  const fs::path temp = temporary_in(folder);
  auto drop = [&](ToolError e) -> core::Result<fs::path, ToolError> {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return unexpected(e);
  };
  if (!tool.install) return unexpected(ToolError::no_source);
  if (const auto* d = std::get_if<Download>(&*tool.install)) {
    if (auto got = download_file(d->url, temp, tool.bytes); !got) return drop(got.error());
  } else {
    auto source = tool_source(tool, paths);
    if (!source) return unexpected(ToolError::no_source);
    if (fs::copy_file(source->file, temp, fs::copy_options::overwrite_existing, ec); ec) return drop(ToolError::io);
  }
  // verify_and_place has already removed the temporary file when it fails, so drop is not needed.
  if (auto placed = verify_and_place(temp, target, tool.bytes, tool.sha256); !placed) return unexpected(placed.error());
  // A downloaded file is created without execute bits; they are added to the bits it has.
  fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add, ec);
  return target;
}

}  // namespace tools
