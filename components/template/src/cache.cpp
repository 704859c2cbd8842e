// The template package cache: root checks, head reads and moves, loads and installs.

#include "template/cache.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>

#include <array>
#include <cerrno>
#include <functional>
#include <limits>
#include <set>
#include <system_error>

#include "core/try.hpp"
#include "pelmora/reading.hpp"
#include "template/checks.hpp"
#include "template/files.hpp"

namespace tmpl {

namespace {

using K = CacheError::Kind;
namespace fs = std::filesystem;

core::Unexpected<CacheError> fail(K kind) { return core::unexpected(cache_error(kind)); }

constexpr std::string_view kCacheRootRel = "cache/templates";
constexpr std::string_view kStagingPrefix = ".install-";
constexpr std::string_view kVersionPrefix = "v-";
constexpr int kStagingAttempts = 64;
constexpr int kFoundFolderAttempts = 8;

// A package folder directly in the cache root: its path, its name and the folder held open.
struct OpenPackage {
  fs::path path;
  core::Folder dir;
};

// Opens `folder`, which must be a folder directly in the checked cache root, without following a
// link.
CacheResult<OpenPackage> open_package(const TemplateCache& cache, const fs::path& folder) {
  auto root = PELMORA_TRY(checked_cache_root(cache));
  if (!core::check_not_reparse_point(folder)) return fail(K::CacheStorage);
  if (folder.parent_path() != root.path) return fail(K::CacheStorage);
  const std::string name = folder.filename().string();
  auto safe = core::validate_relative_path(name);
  if (!safe || safe->find('/') != std::string::npos) return fail(K::CacheStorage);
  auto dir = root.folder.open_dir(*safe);
  if (!dir) return fail(K::CacheStorage);
  return OpenPackage{folder, std::move(*dir)};
}

// The manifest text of a package folder, read with a bound one byte past the largest manifest.
CacheResult<std::string> read_manifest(const OpenPackage& pkg) {
  PELMORA_TRY(package_file(pkg.path, kManifestFile));
  auto bytes = pkg.dir.read_file(kManifestFile, kMaxManifestBytes);
  if (!bytes) return fail(K::CacheStorage);
  return std::move(*bytes);
}

// The head's version with its manifest read and checked against the head (steps shared by the
// manifest and preview loads).
struct HeadVersion {
  OpenPackage pkg;
  TemplateVersion version;
};

CacheResult<std::optional<HeadVersion>> load_head_version(const TemplateCache& cache, std::string_view template_id) {
  auto head = PELMORA_TRY(cache_head(cache, template_id));
  if (!head || !head->version_key) return std::optional<HeadVersion>();
  const std::string& key = *head->version_key;
  auto folder = PELMORA_TRY(package_dir(cache, key));
  auto pkg = PELMORA_TRY(open_package(cache, folder));
  auto bytes = PELMORA_TRY(read_manifest(pkg));
  auto version = PELMORA_TRY(template_version(cache.scope, bytes));
  if (version.version_key != key || version.manifest.template_id != template_id) return fail(K::InvalidCachePackage);
  return std::optional<HeadVersion>(HeadVersion{std::move(pkg), std::move(version)});
}

bool same_head(const std::optional<CacheHead>& stored, const std::optional<CacheHead>& expected) {
  if (!stored) return !expected;
  return expected && expected->generation == stored->generation && expected->version_key == stored->version_key;
}

// ".install-" and six characters drawn from the ASCII letters and digits.
std::string staging_name() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(kStagingPrefix);
  while (name.size() < kStagingPrefix.size() + 6) {
    std::array<unsigned char, 16> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return {};
    for (const unsigned char r : random) {
      // 248 = 4 × 62: drawing below it keeps every character equally likely.
      if (r < 248 && name.size() < kStagingPrefix.size() + 6) name.push_back(kAlphabet[r % 62]);
    }
  }
  return name;
}

// A staging folder in the cache root, removed with its contents unless it was renamed away.
class Staging {
 public:
  Staging(const core::Folder& root, fs::path root_path, std::string name, core::Folder dir)
      : root_(&root), root_path_(std::move(root_path)), name_(std::move(name)), dir_(std::move(dir)) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (!renamed_) (void)root_->remove_tree(name_);
  }
  const core::Folder& dir() const { return dir_; }
  const std::string& name() const { return name_; }
  fs::path path() const { return root_path_ / name_; }
  void renamed() { renamed_ = true; }

 private:
  const core::Folder* root_;
  fs::path root_path_;
  std::string name_;
  core::Folder dir_;
  bool renamed_ = false;
};

// How the two big files reach the staging folder.
using PlaceFiles = std::function<CacheResult<void>(const core::Folder& staging, const Manifest& manifest)>;

// The cache root held against every other install into this workspace's cache, by other threads
// and other programs alike (the kernel's lock on the folder, let go with the descriptor or the
// process): an install places its version folder, moves the head and removes the folder again when
// it could not, within one hold, so that no install takes up a folder that another then removes.
// None on a file system that locks nothing: the install goes on unheld, as it would alone, and
// leaves the folders of stopped installs be.
CacheResult<core::UniqueFd> hold_cache_root(const CacheRoot& root) {
  core::UniqueFd fd(::openat(root.folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail(K::CacheStorage);
  int rc;
  do rc = ::flock(fd.get(), LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return core::UniqueFd();
  return fd;
}

// Removes, in the held root, the version folders that the workspace knows in no scope (no head
// ever moved to them), `keep` aside: each was placed by an install stopped before it moved its
// head. No running install is between those two steps while the root is held. A list that cannot
// be read removes nothing.
void remove_unknown_versions(const TemplateCache& cache, const CacheRoot& root, std::string_view keep) {
  auto known = workspace::known_template_cache_versions(*cache.workspace);
  if (!known) return;
  const std::set<std::string, std::less<>> named(known->begin(), known->end());
  std::vector<std::string> unknown;
  std::error_code ec;
  for (fs::directory_iterator it(root.path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kVersionPrefix) || name == keep) continue;
    const std::string_view key = std::string_view(name).substr(kVersionPrefix.size());
    if (pelmora::is_sha256_hex(key) && !named.contains(key)) unknown.push_back(name);
  }
  if (ec) return;
  for (const std::string& name : unknown) (void)root.folder.remove_tree(name);
}

// What one try of an install comes to: the package, or none when the version folder it found went
// before the root was held (the install tries again).
CacheResult<std::optional<VerifiedPackage>> try_install(const TemplateCache& cache, const TemplateVersion& version,
                                                        const PlaceFiles& place,
                                                        const std::optional<CacheHead>& expected) {
  const Manifest& manifest = version.manifest;
  const std::string& key = version.version_key;
  auto head = PELMORA_TRY(cache_head(cache, manifest.template_id));
  if (!same_head(head, expected)) return fail(K::CacheConflict);
  auto folder = PELMORA_TRY(package_dir(cache, key));

  const std::string folder_name = folder.filename().string();
  auto root = PELMORA_TRY(checked_cache_root(cache));
  auto existing = root.folder.entry_kind(folder_name);
  if (!existing && existing.error().kind != core::PathError::Kind::NotFound) return fail(K::CacheStorage);
  // A version not there yet is staged and verified before the root is held: the copy is the long
  // part of an install.
  std::optional<Staging> staging;
  std::optional<VerifiedPackage> staged;
  if (!existing) {
    for (int attempt = 0; attempt < kStagingAttempts && !staging; ++attempt) {
      const std::string name = staging_name();
      if (name.empty()) return fail(K::CacheStorage);
      auto made = root.folder.make_dir_new(name);
      if (!made) return fail(K::CacheStorage);
      if (*made) staging.emplace(root.folder, root.path, name, std::move(**made));
    }
    if (!staging) return fail(K::CacheStorage);
    PELMORA_TRY(place(staging->dir(), manifest));
    PELMORA_TRY(write_manifest_file(staging->dir(), kManifestFile, version.manifest_json));
    staged = PELMORA_TRY(verify_package_files(cache, staging->path(), manifest.template_id, key));
    PELMORA_TRY(package_dir(cache, key));
  }

  const core::UniqueFd held = PELMORA_TRY(hold_cache_root(root));
  if (held.valid()) remove_unknown_versions(cache, root, folder_name);
  // The version folder's verification: of the staging folder when this install renamed it into
  // place (the same folder, held open throughout), else of the folder found there, read in the
  // hold so that nothing removes it before the head names it.
  std::optional<VerifiedPackage> verified;
  bool placed = false;
  if (staging) {
    auto moved = root.folder.rename_new(staging->name(), folder_name);
    if (!moved) return fail(K::CacheStorage);
    if (*moved) {
      staging->renamed();
      placed = true;
      (void)root.folder.sync();
      staged->source_path = PELMORA_TRY(package_file(folder, kSourceFile));
      staged->reference_path = PELMORA_TRY(package_file(folder, kReferenceFile));
      verified = std::move(staged);
    }
    // Otherwise a concurrent install placed the version first: its folder is verified below, and
    // the staging folder goes when `staging` does.
  } else if (auto there = root.folder.entry_kind(folder_name);
             !there && there.error().kind == core::PathError::Kind::NotFound) {
    return std::optional<VerifiedPackage>();
  }
  if (!verified) verified = PELMORA_TRY(verify_package_files(cache, folder, manifest.template_id, key));
  auto moved = workspace::move_template_cache_head(*cache.workspace, cache.scope.scope_key, manifest.template_id,
                                                   static_cast<std::int64_t>(manifest.revision), key, expected);
  if (!moved || !*moved) {
    // A version this install put in place and whose head it could not move (another install got
    // there first, or the database refused) is no package of the cache: it goes again, in the same
    // hold, unless the scope has it recorded after all (a move that failed as it committed).
    if (placed) {
      auto recorded = workspace::template_cache_version_recorded(*cache.workspace, cache.scope.scope_key,
                                                                 manifest.template_id, key);
      if (recorded && !*recorded) (void)root.folder.remove_tree(folder_name);
    }
    return fail(moved ? K::CacheConflict : K::CacheStorage);
  }
  return verified;
}

CacheResult<VerifiedPackage> install(const TemplateCache& cache, std::string_view manifest_bytes,
                                     const PlaceFiles& place, const std::optional<CacheHead>& expected) {
  auto version = PELMORA_TRY(template_version(cache.scope, manifest_bytes));
  if (version.manifest.revision > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fail(K::CacheConflict);
  // The folder found in place can go before the root is held only when the install that placed it
  // lost: the next try stages it anew (the files are placed at most once, by the try that stages).
  for (int attempt = 0; attempt < kFoundFolderAttempts; ++attempt) {
    auto done = PELMORA_TRY(try_install(cache, version, place, expected));
    if (done) return std::move(*done);
  }
  return fail(K::CacheStorage);
}

}  // namespace

CacheResult<TemplateCache> open_template_cache(CacheScope scope, const workspace::Workspace& ws) {
  std::error_code ec;
  fs::path root = fs::canonical(ws.root(), ec);
  if (ec || !root.is_absolute()) return fail(K::CacheStorage);
  TemplateCache cache{std::move(scope), &ws, std::move(root)};
  PELMORA_TRY(checked_cache_root(cache));
  return cache;
}

CacheResult<CacheRoot> checked_cache_root(const TemplateCache& cache) {
  if (cache.workspace == nullptr || !cache.workspace_root.is_absolute()) return fail(K::CacheStorage);
  auto top = core::Folder::open_root(cache.workspace_root);
  if (!top) return fail(K::CacheStorage);
  auto dir = top->open_dir(kCacheRootRel);
  if (!dir) return fail(K::CacheStorage);
  return CacheRoot{cache.workspace_root / "cache" / "templates", std::move(*dir)};
}

CacheResult<fs::path> package_dir(const TemplateCache& cache, std::string_view version_key) {
  if (!pelmora::is_sha256_hex(version_key)) return fail(K::InvalidCachePackage);
  auto name = core::validate_relative_path(std::string(kVersionPrefix) + std::string(version_key));
  if (!name) return fail(K::CacheStorage);
  auto root = PELMORA_TRY(checked_cache_root(cache));
  auto joined = core::join_under_root(root.path, *name);
  if (!joined) return fail(K::CacheStorage);
  return std::move(*joined);
}

CacheResult<std::optional<CacheHead>> cache_head(const TemplateCache& cache, std::string_view template_id) {
  auto head = workspace::read_template_cache_head(*cache.workspace, cache.scope.scope_key, template_id);
  if (!head) return fail(K::CacheStorage);
  return std::move(*head);
}

CacheResult<std::vector<CacheHeadRow>> list_cache_heads(const TemplateCache& cache) {
  auto rows = workspace::list_template_cache_heads(*cache.workspace, cache.scope.scope_key);
  if (!rows) return fail(K::CacheStorage);
  return std::move(*rows);
}

CacheResult<std::optional<std::uint64_t>> newest_cache_revision(const TemplateCache& cache, std::string_view template_id) {
  auto newest = workspace::newest_template_cache_revision(*cache.workspace, cache.scope.scope_key, template_id);
  if (!newest) return fail(K::CacheStorage);
  return *newest;
}

CacheResult<bool> clear_cache_head(const TemplateCache& cache, std::string_view template_id,
                                   const std::optional<CacheHead>& expected) {
  auto cleared = workspace::clear_template_cache_head(*cache.workspace, cache.scope.scope_key, template_id, expected);
  if (!cleared) return fail(K::CacheStorage);
  return *cleared;
}

CacheResult<std::optional<Manifest>> load_cached_template(const TemplateCache& cache, std::string_view template_id) {
  auto loaded = PELMORA_TRY(load_head_version(cache, template_id));
  if (!loaded) return std::optional<Manifest>();
  return std::optional<Manifest>(std::move(loaded->version.manifest));
}

CacheResult<std::optional<VerifiedPackage>> verified_package_dir(const TemplateCache& cache,
                                                                 std::string_view template_id) {
  auto head = PELMORA_TRY(cache_head(cache, template_id));
  if (!head || !head->version_key) return std::optional<VerifiedPackage>();
  auto folder = PELMORA_TRY(package_dir(cache, *head->version_key));
  auto verified = PELMORA_TRY(verify_package_files(cache, folder, template_id, *head->version_key));
  return std::optional<VerifiedPackage>(std::move(verified));
}

CacheResult<std::optional<TemplatePreview>> load_template_preview(const TemplateCache& cache,
                                                                  std::string_view template_id) {
  auto loaded = PELMORA_TRY(load_head_version(cache, template_id));
  if (!loaded) return std::optional<TemplatePreview>();
  HeadVersion& hv = *loaded;
  // The source is not read for a preview, but a package whose source.psd is gone or was swapped
  // for a link, a FIFO or anything else than a regular file is not shown as installed.
  auto source = hv.pkg.dir.entry_kind(kSourceFile);
  if (!source || *source != core::Folder::EntryKind::File) return fail(K::CacheStorage);
  auto reference = PELMORA_TRY(package_file(hv.pkg.path, kReferenceFile));
  auto file = hv.pkg.dir.open_read(kReferenceFile);
  if (!file) return fail(K::CacheStorage);
  if (!check_reference_file(hv.version.manifest, std::move(*file))) return fail(K::InvalidCachePackage);
  return std::optional<TemplatePreview>(
      TemplatePreview{std::move(hv.version.version_key), std::move(reference), hv.version.manifest.revision});
}

CacheResult<Manifest> check_manifest_bytes(const TemplateCache& cache, std::string_view bytes,
                                           std::string_view version_key) {
  if (bytes.size() > kMaxManifestBytes) return fail(K::InvalidCachePackage);
  auto version = PELMORA_TRY(template_version(cache.scope, bytes));
  if (version.version_key != version_key) return fail(K::InvalidCachePackage);
  return std::move(version.manifest);
}

CacheResult<VerifiedPackage> verify_package_files(const TemplateCache& cache, const fs::path& folder,
                                                  std::string_view template_id, std::string_view version_key) {
  auto pkg = PELMORA_TRY(open_package(cache, folder));
  auto bytes = PELMORA_TRY(read_manifest(pkg));
  auto version = PELMORA_TRY(template_version(cache.scope, bytes));
  if (version.version_key != version_key || version.manifest.template_id != template_id)
    return fail(K::InvalidCachePackage);
  auto source_path = PELMORA_TRY(package_file(folder, kSourceFile));
  auto reference_path = PELMORA_TRY(package_file(folder, kReferenceFile));
  auto source = pkg.dir.open_read(kSourceFile);
  if (!source) return fail(K::CacheStorage);
  if (!check_source_file(version.manifest, std::move(*source))) return fail(K::InvalidCachePackage);
  auto reference = pkg.dir.open_read(kReferenceFile);
  if (!reference) return fail(K::CacheStorage);
  if (!check_reference_file(version.manifest, std::move(*reference))) return fail(K::InvalidCachePackage);
  return VerifiedPackage{std::string(version_key), std::move(version.manifest), std::move(source_path),
                         std::move(reference_path)};
}

CacheResult<VerifiedPackage> install_template_files(const TemplateCache& cache, std::string_view manifest_bytes,
                                                    const fs::path& source_psd, const fs::path& reference_png,
                                                    const std::optional<CacheHead>& expected) {
  return install(
      cache, manifest_bytes,
      [&](const core::Folder& staging, const Manifest& manifest) -> CacheResult<void> {
        if (auto r = place_package_file(staging, kSourceFile, source_psd, manifest.source.bytes); !r) return r;
        return place_package_file(staging, kReferenceFile, reference_png, kMaxReferenceBytes);
      },
      expected);
}

CacheResult<VerifiedPackage> install_template_package(const TemplateCache& cache, std::string_view manifest_bytes,
                                                      core::UniqueFd source_psd, core::UniqueFd reference_png,
                                                      const std::optional<CacheHead>& expected) {
  return install(
      cache, manifest_bytes,
      [&](const core::Folder& staging, const Manifest& manifest) -> CacheResult<void> {
        if (auto r = place_open_file(staging, kSourceFile, std::move(source_psd), manifest.source.bytes, true); !r)
          return r;
        return place_open_file(staging, kReferenceFile, std::move(reference_png), kMaxReferenceBytes);
      },
      expected);
}

}  // namespace tmpl
