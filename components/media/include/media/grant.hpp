#pragma once
// Pictures are read only from folders the person has allowed. A `GrantedFolder` is made only by
// checking a path against the active allowed folders; the import and the folder scans take one, so
// no caller can skip the check. Everything below the folder goes through the safe relative paths
// and the descriptor layer of core.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.hpp"
#include "media/error.hpp"

namespace media {

class GrantedFolder {
 public:
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit GrantedFolder(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
  friend MediaResult<GrantedFolder> grant_folder(const std::filesystem::path&, std::span<const std::string>);
};

// `path` as a granted folder: it must be absolute, an existing folder and equal to one of the
// active allowed folders (compared in their normal forms, a trailing "/" aside); else InvalidGrant.
MediaResult<GrantedFolder> grant_folder(const std::filesystem::path& path, std::span<const std::string> allowed);

// ---- picture import ----

struct ImportedInput {
  std::filesystem::path path;  // the stored file
  std::string sha256;          // of the stored bytes
  std::uint64_t size = 0;      // bytes stored (a RAW source's preview length)
  std::string source_rel;      // the normalised relative path of the source
  friend bool operator==(const ImportedInput&, const ImportedInput&) = default;
};

// A picture or camera RAW name ("x.JPG", "a.nef"); the file is not looked at.
bool is_importable_picture_name(std::string_view name);

// Copies the picture at `rel` under the granted folder into `target` as "<sha256>.<ext>" (a RAW
// file: its preview as "<sha256>.jpg"), keeping an existing file of that name. Sources larger than
// `limit` are TooLarge; the source is never changed.
MediaResult<ImportedInput> import_granted_image(const GrantedFolder& folder, std::string_view rel,
                                                const std::filesystem::path& target, std::uint64_t limit);

// ---- folder scans ----

struct FolderFile {
  std::string rel_path;    // relative to the scanned folder, "/" between segments
  std::uint64_t size = 0;  // from the file's metadata
  friend bool operator==(const FolderFile&, const FolderFile&) = default;
};

struct FolderFileList {
  std::vector<FolderFile> files;
  bool truncated = false;  // the limit left files out
  friend bool operator==(const FolderFileList&, const FolderFileList&) = default;
};

// Why a picture is no product photo: a screenshot or page, or part of a design.
enum class SkipReason : std::uint8_t { Screen, Design };

struct FolderPicture {
  std::string rel_path;
  std::uint64_t size = 0;
  std::optional<SkipReason> reason;
  friend bool operator==(const FolderPicture&, const FolderPicture&) = default;
};

struct FolderPictureList {
  std::vector<FolderPicture> files;
  bool truncated = false;
  friend bool operator==(const FolderPictureList&, const FolderPictureList&) = default;
};

// The pictures (and camera RAW files without a picture twin) of the tree, at most five levels
// deep, each folder's files in byte order of their names before its subfolders; at most `limit`.
MediaResult<FolderFileList> scan_folder_pictures(const GrantedFolder& folder, std::uint64_t limit);
// The same pictures, each with the reason it is no product photo, if any.
MediaResult<FolderPictureList> scan_folder_pictures_grouped(const GrantedFolder& folder, std::uint64_t limit);
// The number of video files of the tree, at most `limit`.
MediaResult<std::uint64_t> count_folder_videos(const GrantedFolder& folder, std::uint64_t limit);
// The office documents and PDF files of the tree, at most `limit`, sorted by `rel_path`.
MediaResult<FolderFileList> scan_folder_documents(const GrantedFolder& folder, std::uint64_t limit);

// Whether the PNG's header gives a common screen size or the proportions of a phone screenshot in
// portrait; false when the file cannot be read.
bool is_screen_sized(const std::filesystem::path& png);

}  // namespace media

template <>
struct pjson::Describe<media::ImportedInput> {
  using R = media::ImportedInput;
  static constexpr auto desc =
      pjson::record<R>("ImportedInput", pjson::Unknown::Skip, pjson::fld<&R::path>("path"),
                       pjson::fld<&R::sha256>("sha256"), pjson::fld<&R::size>("size"),
                       pjson::fld<&R::source_rel>("source_rel"));
};
template <>
struct pjson::Describe<media::FolderFile> {
  using R = media::FolderFile;
  static constexpr auto desc = pjson::record<R>("FolderFile", pjson::Unknown::Skip, pjson::fld<&R::rel_path>("rel_path"),
                                                pjson::fld<&R::size>("size"));
};
template <>
struct pjson::Describe<media::FolderFileList> {
  using R = media::FolderFileList;
  static constexpr auto desc = pjson::record<R>("FolderFileList", pjson::Unknown::Skip, pjson::fld<&R::files>("files"),
                                                pjson::fld<&R::truncated>("truncated"));
};
template <>
struct pjson::DescribeEnum<media::SkipReason> {
  static constexpr auto desc = pjson::enumeration<media::SkipReason>("SkipReason", "screen", "design");
};
template <>
struct pjson::Describe<media::FolderPicture> {
  using R = media::FolderPicture;
  static constexpr auto desc =
      pjson::record<R>("FolderPicture", pjson::Unknown::Skip, pjson::fld<&R::rel_path>("rel_path"),
                       pjson::fld<&R::size>("size"), pjson::fld<&R::reason>("reason"));
};
template <>
struct pjson::Describe<media::FolderPictureList> {
  using R = media::FolderPictureList;
  static constexpr auto desc = pjson::record<R>("FolderPictureList", pjson::Unknown::Skip,
                                                pjson::fld<&R::files>("files"), pjson::fld<&R::truncated>("truncated"));
};
