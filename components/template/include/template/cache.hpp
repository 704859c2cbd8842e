#pragma once
// A brand's local template cache: every installed version of a package in a folder named by its
// content ("v-" and the version key) under the workspace's `cache/templates`, and per brand scope
// and template a head that says which version is current. Installing stages the package in a
// fresh folder, verifies it and renames it into place, then moves the head by compare-and-set;
// withdrawing points the head at no version; loading follows the head and checks the files first.
//
// The brand scope (`CacheScope`) condenses the server, the tenant and the brand into `scope_key`,
// which keys the cache tables (and most other tables of the workspace); the version key is a digest
// over the scope key, the template id and the canonical manifest, so it names a package's whole
// content as installed for one brand.
//
// Everything here is blocking work on the calling thread (files up to 150 MiB are hashed, SQL runs
// under the workspace connection's lock). An install holds the cache root (the kernel's lock on
// the folder) from placing its version folder to moving the head. Version folders are never
// rewritten; one no head ever named is removed in that hold: by the install that put it in place
// and could not move the head to it, or, left by an install that was stopped in between, by the
// next install. A staging folder left by a stopped process stays and is never read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/safe_path.hpp"
#include "template/cache_error.hpp"
#include "template/manifest.hpp"
#include "workspace/template_cache.hpp"
#include "workspace/workspace.hpp"

namespace tmpl {

// ---- scope and version key ----

struct CacheScope {
  std::string origin;     // scheme, "://", host and a non-default port; no path
  std::string tenant_id;  // as the caller gave it
  std::string brand_id;   // as the caller gave it
  std::string scope_key;  // 64 lower-case hexadecimal digits
  friend bool operator==(const CacheScope&, const CacheScope&) = default;
};

// 1 to 100 bytes, each an ASCII letter or digit, "-", ".", ":" or "_".
bool is_scope_id(std::string_view id) noexcept;

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string template_sha256_hex(std::string_view bytes);

// The brand's scope: the server address reduced to its origin by the cloud client's rule (https,
// or http on a loopback host; no credentials, path "/" only, no query or fragment), tenant and
// brand ids passing `is_scope_id`, and the scope key, the digest of ["origin","tenant","brand"].
// InvalidCacheScope otherwise.
CacheResult<CacheScope> build_cache_scope(std::string_view server, std::string_view tenant_id,
                                          std::string_view brand_id);

struct TemplateVersion {
  Manifest manifest;
  std::string manifest_json;  // the canonical form; what an install stores as manifest.json
  std::string version_key;    // 64 lower-case hexadecimal digits
};

// Parses the manifest, checks it is usable for the scope's brand and derives its version key, the
// digest of [scope key, template id, digest of the canonical form]. InvalidCachePackage for a
// manifest over 262,144 bytes, not valid or not usable.
CacheResult<TemplateVersion> template_version(const CacheScope& scope, std::string_view bytes);

// ---- the cache ----

using workspace::CacheHead;
using workspace::CacheHeadRow;

// One brand's view of the workspace's template cache. Made only by `open_template_cache`; the
// workspace is borrowed and must outlive it.
struct TemplateCache {
  CacheScope scope;
  const workspace::Workspace* workspace = nullptr;
  std::filesystem::path workspace_root;  // canonical, taken once when the cache is opened
};

// A package whose three files were checked against its manifest and version key.
struct VerifiedPackage {
  std::string version_key;
  Manifest manifest;
  std::filesystem::path source_path;
  std::filesystem::path reference_path;
};

struct TemplatePreview {
  std::string version_key;
  std::filesystem::path reference_path;  // a checked reference.png
  std::uint64_t revision = 0;            // the manifest's
};

// The cache root after its checks, with the folder held open.
struct CacheRoot {
  std::filesystem::path path;
  core::Folder folder;
};

// Takes the workspace root's canonical path once (the folders above it are the person's setup and
// may be links) and checks the cache root below it. CacheStorage when the checks fail.
CacheResult<TemplateCache> open_template_cache(CacheScope scope, const workspace::Workspace& ws);

// The cache root, checked again: `cache` and `cache/templates` under the workspace root must be
// folders and not links. CacheStorage otherwise.
CacheResult<CacheRoot> checked_cache_root(const TemplateCache& cache);

// The folder of a version key: "v-" and the key under a freshly checked root. InvalidCachePackage
// unless the key is 64 lower-case hexadecimal digits; CacheStorage when the root or an existing
// folder of that name is unsafe.
CacheResult<std::filesystem::path> package_dir(const TemplateCache& cache, std::string_view version_key);

// The head of a template: none without a head row; a head without a version is a withdrawn one.
CacheResult<std::optional<CacheHead>> cache_head(const TemplateCache& cache, std::string_view template_id);

// Every head of the scope, by template id.
CacheResult<std::vector<CacheHeadRow>> list_cache_heads(const TemplateCache& cache);

// The highest revision of the template the scope has recorded, its head withdrawn or not: a new
// install must come after it. None before the template's first install.
CacheResult<std::optional<std::uint64_t>> newest_cache_revision(const TemplateCache& cache, std::string_view template_id);

// Withdraws the template: true when a head without a version was written, false when the head is
// not `expected` (none: no head row may exist). Version folders and rows stay.
CacheResult<bool> clear_cache_head(const TemplateCache& cache, std::string_view template_id,
                                   const std::optional<CacheHead>& expected);

// The manifest of the head's version, read and checked against the head (source and reference are
// not opened); none when there is no head or it is withdrawn.
CacheResult<std::optional<Manifest>> load_cached_template(const TemplateCache& cache, std::string_view template_id);

// The head's version with all three files verified; none when there is no head or it is withdrawn.
CacheResult<std::optional<VerifiedPackage>> verified_package_dir(const TemplateCache& cache,
                                                                 std::string_view template_id);

// The head's version with its manifest and reference picture checked; the source is not read,
// but it must be a regular file (CacheStorage for a link, FIFO or anything else in its place).
// None when there is no head or it is withdrawn.
CacheResult<std::optional<TemplatePreview>> load_template_preview(const TemplateCache& cache,
                                                                  std::string_view template_id);

// The manifest when the bytes are a usable manifest of this scope with the expected version key.
CacheResult<Manifest> check_manifest_bytes(const TemplateCache& cache, std::string_view bytes,
                                           std::string_view version_key);

// Verifies the package folder `folder`, a folder directly in the cache root (a version or staging
// folder): its manifest's version key and template id, then `source.psd` and `reference.png`.
CacheResult<VerifiedPackage> verify_package_files(const TemplateCache& cache, const std::filesystem::path& folder,
                                                  std::string_view template_id, std::string_view version_key);

// Installs a package and moves the template's head to it when the head is `expected`. The two
// files are hard-linked into the version folder where possible, else copied within their bounds.
// An existing version folder is used as it is (verified, never rewritten).
CacheResult<VerifiedPackage> install_template_files(const TemplateCache& cache, std::string_view manifest_bytes,
                                                    const std::filesystem::path& source_psd,
                                                    const std::filesystem::path& reference_png,
                                                    const std::optional<CacheHead>& expected);

// The same from two open files, copied from their current positions; both are closed in every case.
CacheResult<VerifiedPackage> install_template_package(const TemplateCache& cache, std::string_view manifest_bytes,
                                                      core::UniqueFd source_psd, core::UniqueFd reference_png,
                                                      const std::optional<CacheHead>& expected);

}  // namespace tmpl
