/*
 * Finds, downloads, verifies and installs signed releases, and lets a running program hand over to
 * a newer installed one. Updater::build validates the settings, check asks the endpoints in turn
 * for a manifest, and download_and_install fetches the package into memory, verifies its signature
 * and passes the bytes to install_package. Each version gets its own folder under root/versions,
 * and the link root/current names the one in use. exec_newer_installed reads that link and
 * replaces the process with the program behind it. Failures travel as UpdateError values, and
 * exceptions from the HTTP client are turned into them.
 */
#include "platform/updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "core/log.hpp"
#include "core/try.hpp"
#include "core/text.hpp"
#include "core/ascii.hpp"
#include "paths.hpp"
#include "json/describe.hpp"
#include "json/engine.hpp"

namespace platform {
namespace {

constexpr std::string_view kTarget = "platform::updater";
// Path of the executable inside a package, and so inside a version folder: install_package
// requires it there and newer_installed_program looks it up there.
constexpr std::string_view kProgram = "bin/pelmora_studio";
// Set just before execv and removed again when exec_newer_installed runs in the new program, so
// one start hands over once and cannot loop.
constexpr const char* kHandOver = "PELMORA_UPDATE_HANDOVER";
// Counts redirects, not requests: fetch runs hops 0 to 5, so it sends up to six requests.
constexpr int kMaxRedirects = 5;

struct ManifestPlatform {
  std::string url;
  std::string signature;
};

// The keys of `platforms` are target names such as "linux-x86_64"; check picks the one equal to
// the configured target. The notes and the date may be absent.
struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ManifestPlatform> platforms;
};

}  // namespace
}  // namespace platform

// A template can only be specialised in a scope that encloses it, so namespace platform is closed
// above and reopened after the two records. Both must stand before check instantiates
// from_text<Manifest>.
template <>
struct pjson::Describe<platform::ManifestPlatform> {
  static constexpr auto desc = pjson::record<platform::ManifestPlatform>(
      "ManifestPlatform", pjson::Unknown::Skip, pjson::fld<&platform::ManifestPlatform::url>("url"),
      pjson::fld<&platform::ManifestPlatform::signature>("signature"));
};

template <>
struct pjson::Describe<platform::Manifest> {
  static constexpr auto desc = pjson::record<platform::Manifest>(
      "Manifest", pjson::Unknown::Skip, pjson::fld<&platform::Manifest::version>("version"),
      pjson::fld<&platform::Manifest::notes>("notes", pjson::optional_default),
      pjson::fld<&platform::Manifest::pub_date>("pub_date", pjson::optional_default),
      pjson::fld<&platform::Manifest::platforms>("platforms"));
};

namespace platform {
namespace {

UpdateError fail(UpdateError::Kind kind, std::string message) { return UpdateError{kind, std::move(message)}; }

// Empty input is refused, which makes numeric, and with it parse_semver, reject a missing part as
// in "1..2".
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The characters allowed in a pre-release or build identifier. None of them is a path separator,
// which matters because install_package uses the version text as a folder name.
bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Refuses leading zeros ("0" passes, "01" does not) and more than 19 digits. The largest 19-digit
// number is just below 10^19 and a 64-bit unsigned value holds about 1.8 * 10^19, so the loop
// cannot overflow.
std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// Gives at least one part, and empty parts are kept: "a..b" becomes "a", "", "b", and an empty
// text becomes one empty part. Callers rely on this to notice empty names. The parts are views
// into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// An absolute http or https URL split for the HTTP client.
struct Url {
  std::string scheme;  // lower case
  std::string origin;  // scheme://host[:port]
  std::string target;  // path and query, at least "/"
};

std::optional<Url> split_url(std::string_view text) {
  const auto colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Url url;
  url.scheme = std::string(text.substr(0, colon));
  core::ascii_lower_in_place(url.scheme);
  if (url.scheme != "https" && url.scheme != "http") return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  // No user information, no white space or control characters: the host is all there is.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  // The whole address is checked, not just the host, so no line break can reach the request line
  // or a header. The cast keeps bytes from 0x80 up out of the test; as negative chars they would
  // be refused.
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  }
  url.origin = url.scheme + "://" + std::string(authority);
  std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  target = target.substr(0, target.find('#'));
  url.target = target.empty() || target[0] != '/' ? "/" + std::string(target) : std::string(target);
  return url;
}

// For a status outside 200 to 299 the body stays empty, so callers test the status before they use
// it.
struct Fetched {
  int status = 0;
  std::string body;
};

// One GET, redirects followed by hand so that an HTTPS request never continues over plain HTTP
// when `https_only`. The body is kept only for answers of 200 to 299, up to `cap` bytes.
core::Result<Fetched, UpdateError> fetch(const UpdaterConfig& config, std::string address, const char* accept,
                                         bool https_only, std::size_t cap, const Updater::ChunkFn* on_chunk) {
  // Each hop parses the address afresh, so a redirect target passes the same URL and scheme checks
  // as the first address. The body, the announced length and the size flag start anew as well.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    const auto url = split_url(address);
    if (!url) return core::unexpected(fail(UpdateError::Kind::Endpoint, "not an http or https URL"));
    if (https_only && url->scheme != "https") {
      return core::unexpected(fail(UpdateError::Kind::Endpoint, "the update endpoint does not use https"));
    }
    Fetched out;
    std::optional<std::uint64_t> total;
    std::string location;
    bool too_large = false;
    // Placeholder until Get returns; it has to be declared outside the try block because it is
    // read after it.
    httplib::Result result{nullptr, httplib::Error::Unknown};
    try {
      httplib::Client client(url->origin);
      client.set_connection_timeout(30, 0);
      client.set_read_timeout(60, 0);
      client.set_write_timeout(30, 0);
      client.set_follow_location(false);
      client.enable_server_certificate_verification(true);
      if (!config.ca_file.empty()) client.set_ca_cert_path(config.ca_file.string());
      const httplib::Headers headers{{"Accept", accept}};
      result = client.Get(
          url->target, headers,
          [&](const httplib::Response& response) {
            out.status = response.status;
            location = response.get_header_value("Location");
            if (response.has_header("Content-Length")) {
              const std::string length = response.get_header_value("Content-Length");
              // A length that numeric refuses leaves `total` empty; the size limit then rests on
              // the bytes that arrive, and the completeness check is skipped.
              if (auto n = numeric(length)) total = *n;
            }
            // An announced length above the cap ends the request before any of the body is read.
            if (total && out.status >= 200 && out.status < 300 && *total > cap) {
              too_large = true;
              return false;
            }
            return true;
          },
          [&](const char* data, std::size_t length) {
            if (out.status < 200 || out.status >= 300) return true;  // the body of a failure is dropped
            // The announced length may be missing or too small, so the cap is enforced on the
            // received bytes too. A body of exactly `cap` bytes is accepted.
            if (out.body.size() + length > cap) {
              too_large = true;
              return false;
            }
            out.body.append(data, length);
            // Both a null pointer and an empty function mean that nobody wants progress. The
            // callback gets the size of this piece, not the running sum.
            if (on_chunk && *on_chunk) (*on_chunk)(length, total);
            return true;
          });
    } catch (const std::exception& e) {
      return core::unexpected(fail(UpdateError::Kind::Network, std::string("the request failed: ") + e.what()));
    }
    // A handler that returns false also makes Get report an error, so this test has to come before
    // the general one, or the real cause would be lost.
    if (too_large) return core::unexpected(fail(UpdateError::Kind::Network, "the answer is larger than allowed"));
    if (!result) {
      return core::unexpected(
          fail(UpdateError::Kind::Network, "the request failed: " + httplib::to_string(result.error())));
    }
    // Answers without a body (204, redirects) may skip the response handler.
    out.status = result->status;
    location = result->get_header_value("Location");
    // 304 is no redirect and is returned like any other status, as is a 3xx answer without a
    // location. A location that begins with "/" is completed with the origin of the current hop.
    if (out.status >= 300 && out.status < 400 && out.status != 304 && !location.empty()) {
      if (location[0] == '/') location = url->origin + location;
      address = std::move(location);
      continue;
    }
    // Compares what arrived with what was announced: 900 bytes of an announced 1000 are an error,
    // not a short body. 204 is left out because it carries no body.
    if (total && out.status >= 200 && out.status < 300 && out.status != 204 && out.body.size() != *total) {
      return core::unexpected(fail(UpdateError::Kind::Network, "the answer broke off before its end"));
    }
    return out;
  }
  return core::unexpected(fail(UpdateError::Kind::Network, "too many redirects"));
}

// Frees the reader on every return path of unpack, together with the entry it lends out.
struct ArchiveReadFree {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
// Freeing also closes a writer that is still open, but nobody would see an error from that, which
// is why unpack closes it explicitly at the end.
struct ArchiveWriteFree {
  void operator()(archive* a) const noexcept { archive_write_free(a); }
};

// A relative path of plain names: no absolute path, no "..", nothing empty but a trailing "/".
bool safe_relative(std::string_view path) {
  if (path.empty() || path[0] == '/') return false;
  while (path.starts_with("./")) path.remove_prefix(2);
  // One trailing "/" is dropped because tar writes folder names that way. "bin/" passes, while
  // "bin//x" fails on its empty part and "./" on its own is refused.
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty() || path == ".") return false;
  for (std::string_view part : split(path, '/')) {
    if (part.empty() || part == "..") return false;
  }
  return true;
}

// A symbolic link's target, resolved lexically from the entry's folder, stays inside the package.
bool link_stays_inside(std::string_view entry, std::string_view target) {
  if (target.empty() || target[0] == '/') return false;
  // Counts how many folders below the package root the walk stands. For the entry "bin/a" it
  // starts at 1: the target "../lib/x" goes 0, 1, 2 and passes, "../../x" reaches -1 and is
  // refused. Dipping below zero fails at once, even if later parts would lead back in.
  int depth = 0;
  for (std::string_view part : split(entry, '/')) {
    if (!part.empty() && part != ".") ++depth;
  }
  --depth;  // the link itself
  for (std::string_view part : split(target, '/')) {
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

// Streams the archive from memory to disk, entry by entry, and checks each name, type and link
// before that entry is written. A failure leaves the earlier entries in place, so the caller has
// to remove the folder. `into` must be canonical.
core::Result<void, UpdateError> unpack(std::string_view package, const std::filesystem::path& into) {
  std::unique_ptr<archive, ArchiveReadFree> in(archive_read_new());
  std::unique_ptr<archive, ArchiveWriteFree> out(archive_write_disk_new());
  if (!in || !out) return core::unexpected(fail(UpdateError::Kind::Install, "out of memory"));
  // Any compression the library knows is accepted, but only tar as the container.
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  // Entry names are checked above to be relative and free of ".."; `into` is a canonical path, so
  // the only links on the way to a file are the package's own, which the library refuses to follow.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return core::unexpected(fail(UpdateError::Kind::Install, "the package is not an archive"));
  }
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings of the library count as failures too, since only ARCHIVE_OK goes on.
    if (r != ARCHIVE_OK) {
      return core::unexpected(fail(UpdateError::Kind::Install, std::string("the package cannot be read: ") +
                                                                   archive_error_string(in.get())));
    }
    const char* raw_name = archive_entry_pathname(entry);
    // Copied, because setting the new path name below replaces the storage that `raw_name` points
    // to.
    const std::string name = raw_name ? raw_name : "";
    const auto type = archive_entry_filetype(entry);
    // A hard link names a second path that the name check does not cover, so it is refused.
    // Devices, pipes and sockets fall out through the list of types.
    if (!safe_relative(name) || archive_entry_hardlink(entry) != nullptr ||
        (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
      return core::unexpected(fail(UpdateError::Kind::Install, "the package holds an entry that is not allowed"));
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(name, target)) {
        return core::unexpected(fail(UpdateError::Kind::Install, "the package holds a link that leaves it"));
      }
    }
    archive_entry_set_pathname(entry, (into / name).c_str());
    // The mask drops set-user-ID, set-group-ID and sticky bits as well as write access for group
    // and others: 04777 becomes 0755, 0666 becomes 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    archive_entry_set_uid(entry, getuid());
    archive_entry_set_gid(entry, getgid());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return core::unexpected(fail(UpdateError::Kind::Install, std::string("the package cannot be unpacked: ") +
                                                                   archive_error_string(out.get())));
    }
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int rb = ARCHIVE_OK;
      // Blocks come with their offset because a sparse file may have gaps. The loop also ends on
      // an error, so the result is compared with ARCHIVE_EOF afterwards to tell a finished file
      // from a truncated one.
      while ((rb = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return core::unexpected(fail(UpdateError::Kind::Install, std::string("the package cannot be unpacked: ") +
                                                                       archive_error_string(out.get())));
        }
      }
      if (rb != ARCHIVE_EOF) {
        return core::unexpected(fail(UpdateError::Kind::Install, "the package breaks off inside a file"));
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return core::unexpected(fail(UpdateError::Kind::Install, std::string("the package cannot be unpacked: ") +
                                                                   archive_error_string(out.get())));
    }
  }
  // The library puts off some work on folders, such as their times and permissions, until the
  // close, so a failure can still show up here.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return core::unexpected(fail(UpdateError::Kind::Install, "the package cannot be unpacked"));
  }
  return {};
}

// Where every link of an unpacked package leads on disk, once all of it is in place: a link that
// passes through another link of the package can reach further up than its own text shows (with
// "here" -> ".", the text "here/.." names the folder above the package).
core::Result<void, UpdateError> links_stay_inside(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The iterator does not descend through links to folders, so the walk stays in the package and
  // cannot run in circles.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (ec) break;
    // With "here" -> "." in the package, a link "up" -> "here/.." passes the check by text (depth
    // 0, 1, 0) but lands above the folder here. The weak form also resolves targets that do not
    // exist, so dangling links are judged too.
    const fs::path lands = fs::weakly_canonical(it->path().parent_path() / target, ec);
    if (ec) break;
    if (!detail::path_inside(lands, folder)) {
      return core::unexpected(fail(UpdateError::Kind::Install, "the package holds a link that leaves it"));
    }
  }
  if (ec) return core::unexpected(fail(UpdateError::Kind::Install, "the unpacked package cannot be read: " + ec.message()));
  return {};
}

}  // namespace

// Takes the text apart from the back: build data, then pre-release, then the three numbers. The
// whole input is kept in `text`, while build data is only checked and has no field of its own. Any
// malformed part gives nullopt.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  v.text = std::string(text);
  std::string_view rest = text;
  // The "+" has to be handled before the "-", because build data may contain dashes: in
  // "1.2.3+a-b" there is no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
    }
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(dash + 1), '.')) {
      // An identifier of digits alone must be a number that numeric accepts, so "rc.01" is refused
      // while "rc.0a" passes. compare_semver can then treat each all-digit identifier as a number.
      if (!is_identifier(id) || (is_digits(id) && !numeric(id))) return std::nullopt;
      v.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const auto core_parts = split(rest, '.');
  if (core_parts.size() != 3) return std::nullopt;
  const auto a = numeric(core_parts[0]), b = numeric(core_parts[1]), c = numeric(core_parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

// Returns -1, 0 or 1. Build data takes no part, so "1.2.3+a" and "1.2.3+b" are equal here although
// their texts, and so their folders, differ.
int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;  // a release ranks above its pre-releases
  }
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    // Numbers are compared by value, not as text: "rc.2" ranks below "rc.10", which a comparison
    // of strings would turn round.
    const auto nx = numeric(x), ny = numeric(y);
    if (nx && ny) {
      if (*nx != *ny) return *nx < *ny ? -1 : 1;
    } else if (nx || ny) {
      return nx ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list wins: "1.0.0-rc" ranks below
  // "1.0.0-rc.1".
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

// Fixed when the program is built, so a 32-bit build asks for the 32-bit package even on a 64-bit
// machine. It serves as the manifest key unless the configuration names another target.
std::string update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

// Relative values of either variable are ignored, since they would make the place depend on the
// working folder. With neither usable the path is empty, which callers must test for.
std::filesystem::path default_install_root() {
  if (const char* d = std::getenv("XDG_DATA_HOME"); d != nullptr && *d == '/') {
    return std::filesystem::path(d) / "pelmora-studio";
  }
  if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') {
    return std::filesystem::path(h) / ".local/share/pelmora-studio";
  }
  return {};
}

// Fails early on a bad key, version or endpoint, so that check and download_and_install can use
// the stored values without testing them again. An empty install root is let through: check works
// without one, and only the install refuses it.
core::Result<Updater, UpdateError> Updater::build(UpdaterConfig config, std::vector<std::string> endpoints) {
  Updater u;
  auto key = parse_minisign_key(config.public_key);
  if (!key) return core::unexpected(fail(UpdateError::Kind::Config, key.error()));
  auto current = parse_semver(config.current_version);
  if (!current) return core::unexpected(fail(UpdateError::Kind::Config, "the running version is not a semantic version"));
  if (endpoints.empty()) return core::unexpected(fail(UpdateError::Kind::Endpoint, "no update endpoint"));
  for (const auto& e : endpoints) {
    const auto url = split_url(e);
    if (!url || url->scheme != "https") {
      return core::unexpected(fail(UpdateError::Kind::Endpoint, "the update endpoint does not use https"));
    }
  }
  if (config.target.empty()) config.target = update_target();
  if (config.install_root.empty()) config.install_root = default_install_root();
  u.config_ = std::move(config);
  u.key_ = *key;
  u.current_ = std::move(*current);
  u.endpoints_ = std::move(endpoints);
  return u;
}

// An empty optional means there is nothing newer; an error means no answer could be had or used.
// Endpoints are tried in order, and only a failed request or a bad status moves on to the next
// one. An unreadable manifest ends the search.
core::Result<std::optional<Release>, UpdateError> Updater::check() const {
  std::optional<UpdateError> last;
  for (const auto& endpoint : endpoints_) {
    // https is demanded on each hop, so a redirect cannot lead the manifest request to plain http,
    // although build checked only the first address.
    auto got = fetch(config_, endpoint, "application/json", true, config_.max_manifest_bytes, nullptr);
    if (!got) {
      last = got.error();
      continue;
    }
    if (got->status == 204) return std::optional<Release>();
    if (got->status < 200 || got->status >= 300) {
      core::log::error(kTarget, "update endpoint did not respond with a successful status code");
      last = fail(UpdateError::Kind::Status, "the update endpoint answered " + std::to_string(got->status));
      continue;
    }
    auto manifest = pjson::from_text<Manifest>(got->body);
    if (!manifest) return core::unexpected(fail(UpdateError::Kind::Manifest, "the release manifest cannot be read"));
    auto version = parse_semver(manifest->version);
    if (!version) return core::unexpected(fail(UpdateError::Kind::Manifest, "the release version is not a semantic version"));
    const auto entry = manifest->platforms.find(config_.target);
    // Looked up before the versions are compared, so a manifest without this target is an error
    // even when its release is not newer.
    if (entry == manifest->platforms.end()) {
      return core::unexpected(fail(UpdateError::Kind::Manifest, "the release manifest has no entry for " + config_.target));
    }
    if (compare_semver(*version, current_) <= 0) return std::optional<Release>();
    Release release;
    release.version = manifest->version;
    release.notes = std::move(manifest->notes);
    release.pub_date = std::move(manifest->pub_date);
    release.url = entry->second.url;
    release.signature = entry->second.signature;
    return std::optional<Release>(std::move(release));
  }
  // `last` is the failure of the endpoint tried last; the fallback is for an empty list, which
  // build refuses.
  return core::unexpected(last.value_or(fail(UpdateError::Kind::Network, "no update endpoint")));
}

core::Result<std::filesystem::path, UpdateError> Updater::download_and_install(const Release& release,
                                                                               const ChunkFn& on_chunk,
                                                                               const DoneFn& on_done) const {
  const auto version = parse_semver(release.version);
  if (!version) return core::unexpected(fail(UpdateError::Kind::Manifest, "the release version is not a semantic version"));
  // As for `check`: an older release is never installed, whoever hands it over.
  if (compare_semver(*version, current_) <= 0) {
    return core::unexpected(fail(UpdateError::Kind::Manifest, "the release is not newer than the running version"));
  }
  // Plain http only brings a warning here: what decides about the package is its signature. An
  // address that cannot be split gets no warning, as fetch reports it as an error.
  if (const auto url = split_url(release.url); url && url->scheme != "https") {
    core::log::warn(kTarget, "the update download URL {} does not use the `https` protocol", core::log::outside(release.url));
  }
  auto got = PELMORA_TRY(fetch(config_, release.url, "application/octet-stream", false, config_.max_package_bytes, &on_chunk));
  if (got.status < 200 || got.status >= 300) {
    return core::unexpected(fail(UpdateError::Kind::Status, "the download answered " + std::to_string(got.status)));
  }
  // Tells the caller that the bytes have arrived, not that they are verified or installed; both
  // can still fail after this.
  if (on_done) on_done();
  // The exact bytes received are verified before anything is written.
  if (auto verified = verify_minisign(key_, got.body, release.signature); !verified) {
    return core::unexpected(fail(UpdateError::Kind::Signature, verified.error()));
  }
  if (config_.install_root.empty()) return core::unexpected(fail(UpdateError::Kind::Install, "no folder to install into"));
  return install_package(config_.install_root, *version, got.body);
}

// Builds the version in a staging folder, renames it into place and then turns `current` to it.
// Until that last step the link is untouched. `version` must come from parse_semver, because its
// text becomes a folder name. Signatures are not checked here; that is up to the caller.
core::Result<std::filesystem::path, UpdateError> install_package(const std::filesystem::path& root,
                                                                 const SemVer& version, std::string_view package) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path versions = root / "versions";
  fs::create_directories(versions, ec);
  if (ec) return core::unexpected(fail(UpdateError::Kind::Install, "the install folder cannot be made: " + ec.message()));
  // Names the temporary folders and the link of this run, so that two installs at the same time do
  // not share them.
  const std::string nonce = core::uuid_v4();
  // Staging lies next to the final folder because rename cannot move between file systems.
  const fs::path staging = versions / (".incoming-" + nonce);
  fs::create_directory(staging, ec);
  if (ec) return core::unexpected(fail(UpdateError::Kind::Install, "the install folder cannot be made: " + ec.message()));
  auto discard = [&] { fs::remove_all(staging, ec); };

  const fs::path canonical_staging = fs::canonical(staging, ec);
  if (ec) {
    discard();
    return core::unexpected(fail(UpdateError::Kind::Install, "the install folder cannot be read: " + ec.message()));
  }
  // The links are checked once everything is unpacked, as a link may lead through another one that
  // comes later in the archive.
  if (auto unpacked = unpack(package, canonical_staging).and_then([&] { return links_stay_inside(canonical_staging); });
      !unpacked) {
    discard();
    return core::unexpected(unpacked.error());
  }
  const fs::path program = staging / kProgram;
  // symlink_status does not follow links, so the program itself has to be a regular file and not a
  // link to one. access then asks whether this user may run it.
  if (!fs::is_regular_file(fs::symlink_status(program, ec)) || ::access(program.c_str(), X_OK) != 0) {
    discard();
    return core::unexpected(fail(UpdateError::Kind::Install, "the package holds no program"));
  }

  // The version folder: a folder of the same version installed before is moved aside first.
  const fs::path final_dir = versions / version.text;
  const fs::path old_dir = versions / (".old-" + nonce);
  // symlink_status again, so that a dangling link under this name counts as existing and is moved
  // aside as well.
  const bool had_old = fs::exists(fs::symlink_status(final_dir, ec));
  if (had_old) {
    fs::rename(final_dir, old_dir, ec);
    if (ec) {
      discard();
      return core::unexpected(fail(UpdateError::Kind::Install, "the earlier copy cannot be moved aside: " + ec.message()));
    }
  }
  fs::rename(staging, final_dir, ec);
  if (ec) {
    // The text is saved first because discard and the rename back both write to `ec`.
    const std::string why = ec.message();
    discard();
    if (had_old) fs::rename(old_dir, final_dir, ec);
    return core::unexpected(fail(UpdateError::Kind::Install, "the version folder cannot be put in place: " + why));
  }
  if (had_old) fs::remove_all(old_dir, ec);

  // The switch: a new link renamed over `current` in one step.
  const fs::path link = root / (".current-" + nonce);
  // The link text is relative to the root, for example "versions/1.4.0", which is the form
  // newer_installed_program expects. rename replaces `current` in one step, so a reader finds
  // either the old link or the new one.
  fs::create_directory_symlink(fs::path("versions") / version.text, link, ec);
  if (!ec) fs::rename(link, root / "current", ec);
  if (ec) {
    const std::string why = ec.message();
    // Removes the new link if it was made. The version folder stays in place, and `current` is as
    // it was.
    fs::remove(link, ec);
    return core::unexpected(fail(UpdateError::Kind::Install, "the installed version cannot be switched to: " + why));
  }
  return final_dir;
}

// Gives the program behind `current` only if its version ranks above the running one; an equal
// version, a missing link or an unusable program gives nullopt.
std::optional<std::filesystem::path> newer_installed_program(const std::filesystem::path& root,
                                                             std::string_view running_version) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::read_symlink(root / "current", ec);
  // Only links of the form "versions/<name>" count. An absolute target or a deeper path is
  // ignored, and the last part is then read as the version.
  if (ec || target.parent_path() != fs::path("versions")) return std::nullopt;
  const auto installed = parse_semver(target.filename().string());
  const auto running = parse_semver(running_version);
  if (!installed || !running || compare_semver(*installed, *running) <= 0) return std::nullopt;
  const fs::path program = root / target / kProgram;
  if (!fs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0) return std::nullopt;
  return program;
}

// Returns whenever the present program is to carry on, and does not return if the hand-over
// succeeds. It changes the environment and replaces the whole process, so it belongs at the start,
// before other threads run or work is under way.
void exec_newer_installed(int argc, char** argv, std::string_view running_version) {
  if (std::getenv(kHandOver) != nullptr) {
    ::unsetenv(kHandOver);  // handed over once already: run as we are
    return;
  }
  if (argc < 1) return;
  const auto root = default_install_root();
  if (root.empty()) return;
  const auto program = newer_installed_program(root, running_version);
  if (!program) return;
  std::error_code ec;
  // Nothing to do if this process already runs that very file. If the comparison fails, it yields
  // false and the hand-over goes on.
  if (std::filesystem::equivalent("/proc/self/exe", *program, ec)) return;
  ::setenv(kHandOver, "1", 1);
  // execv needs a list that ends in a null pointer. The arguments are passed on unchanged, so
  // argv[0] still holds the name the old program was started with. execv returns only on failure,
  // after which the present program carries on.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  ::execv(program->c_str(), args.data());
  ::unsetenv(kHandOver);
  core::log::warn(kTarget, "the installed update could not be started: {}", core::log::outside(program->string()));
}

// _Exit runs neither atexit handlers nor destructors of static objects and need not flush streams,
// so buffered output is written out first.
void end_after_update() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace platform
