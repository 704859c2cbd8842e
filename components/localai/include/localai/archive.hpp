#pragma once
// Installing a component's pinned files into the store (download, unpack or move into place,
// marker), removing old or unwanted folders, and unpacking archives (zip, 7z, tar.gz) with
// libarchive. Entries that would land outside the destination are never written; link entries are
// skipped in zip archives and refused in 7z and tar ones; the owner's execute bit is kept.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "localai/store.hpp"

namespace localai {

// Downloads (or finds ready) each record of the component in order, unpacks or moves it into its
// folder and writes its marker; the first failure ends the sequence.
StoreResult<void> install_component_files(const LocalStore& store, const LocalComponent& component,
                                          const Progress& progress, const std::atomic<bool>& cancel,
                                          const DownloadOptions& options = {});
// Deletes every folder directly under the root whose name is not kept; files are left alone.
void prune_store(const LocalStore& store, const std::vector<std::string>& keep_names);
// Deletes the folder of every record of the component.
void remove_component(const LocalStore& store, const LocalComponent& component);

// Whether a file name matches an extract pattern: "*" stands for any run of characters anywhere
// ("lib*.so*"), ASCII letters compare without case.
bool pattern_matches(std::string_view pattern, std::string_view name);

// The most an archive may unpack to, as a multiple of its pinned size. The installers' archives
// unpack to a few times their size; one made to fill the disk (a small zip of repeated bytes) to a
// thousand times. An unpack that passes its limit stops with Archive, its partial output removed.
inline constexpr std::uint64_t kMaxUnpackRatio = 64;
// kMaxUnpackRatio times `pinned_bytes`, the largest value when that does not fit.
std::uint64_t unpack_limit(std::uint64_t pinned_bytes) noexcept;

// The archive's files whose final names match a pattern (a pattern holding a "/" is matched
// against the entry's whole path instead), written directly into `dest_folder` (the first entry
// of a name wins); the names written, sorted. Archive when none matched.
StoreResult<std::vector<std::string>> extract_selected(const std::filesystem::path& archive,
                                                       const std::filesystem::path& dest_folder,
                                                       const std::vector<std::string>& patterns, std::uint64_t max_bytes);
// Every entry under `dest_folder`, without the one folder all entries share; the files written.
// Each of the three unpacks writes at most `max_bytes` of entry data in all (unpack_limit of the
// archive's pinned size).
StoreResult<std::uint64_t> extract_zip_all(const std::filesystem::path& archive, const std::filesystem::path& dest_folder,
                                           std::uint64_t max_bytes);
// The whole archive into a temporary folder beside `dest_folder`, which then becomes it; an
// existing destination is never replaced (Disk). Progress counts the bytes written.
StoreResult<void> extract_7z(const std::filesystem::path& archive, const std::filesystem::path& dest_folder,
                             const std::function<void(std::uint64_t)>& progress, const std::atomic<bool>& cancel,
                             std::uint64_t max_bytes);

}  // namespace localai
