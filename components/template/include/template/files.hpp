#pragma once
// The three files of a template package: finding them in a package folder, checking `source.psd`
// and `reference.png` against the manifest, and putting files into an install's staging folder
// without reading or writing more than the manifest allows.
//
// Every operation is blocking file work through the descriptor layer of core/safe_path.hpp. The
// source file is streamed through one 64 KiB buffer, never held whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/safe_path.hpp"
#include "template/cache_error.hpp"
#include "template/checks.hpp"
#include "template/manifest.hpp"

namespace tmpl {

inline constexpr std::string_view kManifestFile = "manifest.json";
inline constexpr std::string_view kSourceFile = "source.psd";
inline constexpr std::string_view kReferenceFile = "reference.png";

// The bounds of `source.psd` (the manifest's `bytes` must lie in them) and of `reference.png`.
inline constexpr std::uint64_t kMinSourceBytes = 26;
inline constexpr std::uint64_t kMaxSourceBytes = 157286400;
inline constexpr std::uint64_t kMaxReferenceBytes = 20971520;
// The reference picture's decoder limits: sides and decoded bytes.
inline constexpr std::uint32_t kMaxReferenceSide = 8192;
inline constexpr std::uint64_t kMaxReferenceDecodedBytes = 67108864;
// The PSD header that the source check reads.
inline constexpr std::size_t kPsdHeaderBytes = 26;

// The full path of the regular file `name` in `folder`, reached through no link; CacheStorage when
// the name is not a safe relative path or the file is missing, a link or not a regular file.
CacheResult<std::filesystem::path> package_file(const std::filesystem::path& folder, std::string_view name);

// Whether the 26 bytes of a PSD header say what the manifest's source record says: signature
// "8BPS", version 1 for "psd" and 2 for "psb", six zero bytes, 1 to 56 channels, the height, the
// width, the depth and the colour mode (3 rgb, 4 cmyk, 1 grayscale, 9 lab, 2 indexed). A shorter
// text fails.
bool psd_header_matches(const ManifestSource& source, std::string_view header) noexcept;

// What a PSD or PSB header says of the file's colours: its colour mode as stored (0 bitmap, 1 grey,
// 2 indexed, 3 RGB, 4 CMYK, 7 multichannel, 8 duotone, 9 Lab) and its bits a channel. None for a
// text shorter than a header or without the signature "8BPS".
struct PsdHeaderFacts {
  std::uint16_t color_mode = 0;
  std::uint16_t depth = 0;
};
std::optional<PsdHeaderFacts> psd_header_facts(std::string_view header) noexcept;
// The same of the file open at `fd`, read from where it stands; none where it cannot be read.
std::optional<PsdHeaderFacts> read_psd_header_facts(int fd) noexcept;

// The SHA-256 of what is left to read of the open file (all of a file just opened), as 64
// lower-case hexadecimal digits; none on a read failure.
std::optional<std::string> read_file_sha256(int fd);

// Checks the open `source.psd` against the manifest: its header, exactly `bytes` bytes and the
// SHA-256 digest, in one pass. Gives the digest (64 lower-case hexadecimal digits) or
// SourceMismatch for every failure, read errors included. The file is closed in every case. A file
// this process copied with `place_open_file` (its digest taken then), and that is unchanged since
// (the same device, inode, size, modification and change times; a new link of it counts as
// unchanged when it was placed with `place_package_file`), is not read again past its header.
ManifestResult<std::string> check_source_file(const Manifest& manifest, core::UniqueFd file);

// Checks the open `reference.png` against the manifest's reference render: at most 20 MiB, the
// digest, the PNG signature, a picture that decodes within 8192 × 8192 and 64 MiB of samples, and
// the source's aspect within one pixel's rounding. ReferenceMismatch for every failure; the file is
// closed in every case.
ManifestResult<void> check_reference_file(const Manifest& manifest, core::UniqueFd file);

// Places the file at `source` as `name` in the staging folder: a hard link when one can be made
// (no byte is copied, the bound is left to the verification that follows), else a bounded copy.
// The source must be a regular file reached without following a link in its place (a link, FIFO,
// device or folder is CacheStorage, with nothing placed). InvalidCachePackage when the copy passes
// `bound` bytes; CacheStorage for every file-system failure. A failed placement may leave a
// partial file, which the caller removes with the folder.
CacheResult<void> place_package_file(const core::Folder& staging, std::string_view name,
                                     const std::filesystem::path& source, std::uint64_t bound);

// The bounded copy of `place_package_file` from an open file, read from its current position, into
// the new file `name` of `folder`. The open file is closed in every case. With `known_source`, the
// copy's digest is taken as it is written, so that `check_source_file` of the new file, while no
// write has changed it, need not read it again.
CacheResult<void> place_open_file(const core::Folder& folder, std::string_view name, core::UniqueFd source,
                                  std::uint64_t bound, bool known_source = false);

// Writes the manifest bytes into the new file `name` of `folder` and flushes it. InvalidCachePackage
// for more than 262,144 bytes (nothing written past them); CacheStorage when the file exists or a
// write fails.
CacheResult<void> write_manifest_file(const core::Folder& folder, std::string_view name, std::string_view bytes);

}  // namespace tmpl
