/*
 * Unpacks downloaded archives with libarchive and keeps the record folders of the local store. The
 * three extract functions share one path: open_archive picks the readers, safe_path turns an
 * entry's name into a relative path or rejects it, and write_entry copies the data while it draws
 * down a byte budget for the whole unpack. install_component_files ties this to the download:
 * fetch to the part path, unpack or rename into the record's folder, then write the marker. The
 * marker has to come last, because file_ready judges a record by it. prune_store and
 * remove_component delete record folders again.
 */
#include "localai/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/try.hpp"

namespace localai {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "studio_localai::store";

// archive_read_free also closes an archive that is still open, so an early return in the extract
// functions needs no cleanup of its own for the reader.
struct ArchiveFree {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// Picks the readers that open_archive enables. SevenZip enables the 7z reader alone, so a zip
// handed to extract_7z ends as Archive instead of being unpacked.
enum class Kind : std::uint8_t { Zip, SevenZip };

// Reads zip or tar (plain or gzip) archives, or 7z ones.
Archive open_archive(const fs::path& path, Kind kind, StoreError& error) {
  // `error` is set on the failing paths only, so callers look at it just when the returned pointer
  // is null.
  Archive a(archive_read_new());
  if (!a) {
    error = StoreError::Archive;
    return nullptr;
  }
  if (kind == Kind::Zip) {
    archive_read_support_format_zip(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
    archive_read_support_filter_gzip(a.get());
  } else {
    archive_read_support_format_7zip(a.get());
  }
  // Checked before libarchive opens the path, so that a missing file or a folder is reported as
  // Disk, while a file libarchive does not recognise becomes Archive below.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = StoreError::Disk;
    return nullptr;
  }
  // The file is read in blocks of 64 KiB.
  if (archive_read_open_filename(a.get(), path.c_str(), 65536) != ARCHIVE_OK) {
    error = StoreError::Archive;
    return nullptr;
  }
  return a;
}

// Prefers the UTF-8 form, since the plain one depends on the process locale. With neither
// available the name is empty, which safe_path turns into none.
std::string entry_name(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry); utf8 != nullptr) return utf8;
  if (const char* raw = archive_entry_pathname(entry); raw != nullptr) return raw;
  return {};
}

// The entry's path with "\" read as "/" and "." parts dropped, or none when it holds a NUL, is
// rooted, has a drive prefix or climbs above the destination with "..".
std::optional<fs::path> safe_path(std::string name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  // Has to run before the checks below: "\x" becomes "/x" and is then caught as rooted, and
  // "a\..\..\b" is split into parts like its "/" form.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.starts_with('/')) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
  fs::path out;
  // Counts the folders below the destination as the parts are walked. "a/./b/../c" goes 1, 2, 1, 2
  // and gives "a/c"; "a/../../b" goes 1, 0, -1 and is rejected at the second "..", even though a
  // later part would bring the count up again.
  int depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    // At the last part `end` is the size of the name, so `start` becomes size + 1 and the loop
    // ends. An empty name passes through once with an empty part.
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (--depth < 0) return std::nullopt;
      out = out.parent_path();
      continue;
    }
    ++depth;
    out /= part;
  }
  // Names such as "", "." or "a/.." leave nothing to write to and count as none.
  if (out.empty()) return std::nullopt;
  return out;
}

// Takes the name as stored in the archive: safe_path drops a trailing separator, so its result can
// no longer tell a folder by name.
bool is_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

// OverLimit is kept apart from Failed because the callers answer it differently: it is logged with
// the limit and reported as Archive.
enum class Written : std::uint8_t { Ok, Failed, OverLimit };

// Copies the entry's data into `target` (created or truncated); keeps the owner's execute bit.
// `budget` is what the whole unpack may still write: an entry that would pass it stops, and its
// partial file is removed.
Written write_entry(archive* a, archive_entry* entry, const fs::path& target, std::uint64_t& budget) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(target.c_str(), "wb"), &std::fclose);
  if (!out) return Written::Failed;
  std::vector<char> buffer(65536);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) return Written::Failed;
    if (n == 0) break;
    // Counts the bytes as they come out of the decompressor, not the size the entry declares. With
    // 100000 left, a first block of 65536 leaves 34464 and a second full block stops the entry
    // before it is written. Using up the budget exactly is allowed.
    if (static_cast<std::uint64_t>(n) > budget) {
      // Closes the file before it is removed.
      out.reset();
      std::error_code ignored;
      fs::remove(target, ignored);
      return Written::OverLimit;
    }
    budget -= static_cast<std::uint64_t>(n);
    if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n))
      return Written::Failed;
  }
  // Buffered data may reach the disk only at the close, so its result counts as part of the write.
  // release() comes first so that the deleter does not close the file a second time.
  if (std::fclose(out.release()) != 0) return Written::Failed;
  // Adds the execute bit to the permissions the new file already has; no other bit of the entry is
  // taken over. A failure to set it does not fail the entry.
  if ((archive_entry_perm(entry) & S_IXUSR) != 0) {
    std::error_code ec;
    fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add, ec);
  }
  return Written::Ok;
}

std::string over_limit_text(std::uint64_t max_bytes) {
  return "the entries pass " + std::to_string(max_bytes) + " bytes, more than the archive's pinned size allows";
}

// Undoes an unpack that passed its limit: the destination when this unpack made it, else the
// files it wrote there.
void remove_partial(const fs::path& dest_folder, bool made_dest, const std::vector<fs::path>& files) {
  // install_component_files creates the record's folder before it unpacks, so there `made_dest` is
  // false and only the listed files go; whatever else the folder holds stays.
  std::error_code ignored;
  if (made_dest) {
    fs::remove_all(dest_folder, ignored);
    return;
  }
  for (const fs::path& f : files) fs::remove(f, ignored);
}

// Does not follow links, so a link whose target is gone still counts as existing and is not taken
// for a folder this unpack made.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

// The whole name has to match, ASCII letters in either case, and "*" also spans "/". On a mismatch
// the walk returns to the last "*" and lets it take one more character. For "lib*.so" and
// "liba.so.so", "*" first takes "a"; the pattern is then used up at the second ".", so the walk
// goes back and "*" grows to "a.so", after which the rest matches.
bool pattern_matches(std::string_view pattern, std::string_view name) {
  const std::string p = core::ascii_lower(pattern), n = core::ascii_lower(name);
  // Glob with "*" only, by the usual backtracking walk.
  std::size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (pi < p.size() && p[pi] == n[ni]) {
      ++pi;
      ++ni;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up here; what is left of the pattern may be nothing but "*", so "lib*"
  // matches "lib".
  return pi == p.size();
}

// Stops at the largest 64-bit value instead of wrapping round to a small limit. The division tests
// for overflow without causing one.
std::uint64_t unpack_limit(std::uint64_t pinned_bytes) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return pinned_bytes > kMax / kMaxUnpackRatio ? kMax : pinned_bytes * kMaxUnpackRatio;
}

// Returns the names written, sorted. Entries are flattened: the file goes straight into the
// destination under its last path part, whatever folder it had in the archive.
StoreResult<std::vector<std::string>> extract_selected(const fs::path& archive_path, const fs::path& dest_folder,
                                                       const std::vector<std::string>& patterns, std::uint64_t max_bytes) {
  StoreError error = StoreError::Archive;
  Archive a = open_archive(archive_path, Kind::Zip, error);
  if (!a) return core::unexpected(error);
  // Taken before anything is created, since afterwards a folder made here could not be told from
  // one that was there before.
  const bool made_dest = !path_exists(dest_folder);
  // One budget for all entries together, so many small files count the same as a large one.
  std::uint64_t budget = max_bytes;
  std::vector<fs::path> files;
  std::vector<std::string> written;
  std::set<std::string> seen;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still delivers a usable entry; any other result ends the unpack.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return core::unexpected(StoreError::Archive);
    const std::string name = entry_name(entry);
    if (is_folder_name(name) || archive_entry_filetype(entry) != AE_IFREG) continue;  // folders and links
    const auto path = safe_path(name);
    // An entry with an unusable path is passed over here and in extract_zip_all, whereas
    // extract_7z refuses the whole archive.
    if (!path) continue;
    const std::string file = path->filename().string();
    const std::string whole = path->generic_string();
    // A pattern with a "/" names the entry's whole path: archives that carry one library per
    // system ("linux/arm64/", "linux/x64/") under the same file name.
    const bool wanted = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
      return pattern_matches(p, p.find('/') == std::string::npos ? file : whole);
    });
    // As folders are dropped, "x64/a.so" and "arm64/a.so" would both land on "a.so". The first one
    // in the archive is kept and later ones are skipped.
    if (!wanted || seen.contains(file)) continue;
    std::error_code ec;
    // Made at the first wanted entry, so an archive without a match creates no folder.
    fs::create_directories(dest_folder, ec);
    if (ec) return core::unexpected(StoreError::Disk);
    const Written w = write_entry(a.get(), entry, dest_folder / file, budget);
    if (w == Written::OverLimit) {
      remove_partial(dest_folder, made_dest, files);
      core::log::warn(kLog, "an archive was not unpacked: {}", over_limit_text(max_bytes));
      return core::unexpected(StoreError::Archive);
    }
    if (w != Written::Ok) return core::unexpected(StoreError::Disk);
    files.push_back(dest_folder / file);
    seen.insert(file);
    written.push_back(file);
  }
  // Patterns that match nothing are an error, not an empty success; otherwise a marker without
  // file names could be written.
  if (written.empty()) return core::unexpected(StoreError::Archive);
  std::sort(written.begin(), written.end());
  return written;
}

// Unpacks the whole tree and returns the number of regular files written. The archive is opened
// twice because libarchive reads forward, and the shared top folder is known only after all
// entries have been seen.
StoreResult<std::uint64_t> extract_zip_all(const fs::path& archive_path, const fs::path& dest_folder, std::uint64_t max_bytes) {
  // First pass: the folder every entry shares.
  StoreError error = StoreError::Archive;
  std::optional<std::string> root;
  bool shared = true, any = false;
  {
    Archive a = open_archive(archive_path, Kind::Zip, error);
    if (!a) return core::unexpected(error);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
      const auto path = safe_path(entry_name(entry));
      if (!path) continue;
      const std::string first = path->begin()->string();
      if (!any) root = first;
      any = true;
      shared = shared && root == first;
    }
  }
  // With "tool/bin/a" and "tool/readme" the root is "tool", and the files land as "bin/a" and
  // "readme". One more entry "notes/b" ends the sharing, and all paths are then kept whole.
  if (!any || !shared) root.reset();
  Archive a = open_archive(archive_path, Kind::Zip, error);
  if (!a) return core::unexpected(error);
  const bool made_dest = !path_exists(dest_folder);
  std::error_code ec;
  fs::create_directories(dest_folder, ec);
  if (ec) return core::unexpected(StoreError::Disk);
  std::uint64_t budget = max_bytes;
  std::vector<fs::path> files;
  std::uint64_t count = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return core::unexpected(StoreError::Archive);
    const std::string name = entry_name(entry);
    auto path = safe_path(name);
    if (!path) continue;
    fs::path rest = *path;
    if (root && path->begin()->string() == *root) rest = path->lexically_relative(*root);
    // The shared folder's own entry becomes "." once the root is taken off; the destination
    // already stands for it.
    if (rest.empty() || rest == ".") continue;
    const fs::path target = dest_folder / rest;
    if (is_folder_name(name) || archive_entry_filetype(entry) == AE_IFDIR) {
      fs::create_directories(target, ec);
      if (ec) return core::unexpected(StoreError::Disk);
      continue;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) continue;  // links are not written
    fs::create_directories(target.parent_path(), ec);
    if (ec) return core::unexpected(StoreError::Disk);
    const Written w = write_entry(a.get(), entry, target, budget);
    if (w == Written::OverLimit) {
      remove_partial(dest_folder, made_dest, files);
      core::log::warn(kLog, "an archive was not unpacked: {}", over_limit_text(max_bytes));
      return core::unexpected(StoreError::Archive);
    }
    if (w != Written::Ok) return core::unexpected(StoreError::Disk);
    files.push_back(target);
    ++count;
  }
  // Folders are not counted, so an archive holding nothing but folders ends as Archive.
  if (count == 0) return core::unexpected(StoreError::Archive);
  return count;
}

// Unpacks into a hidden folder beside the destination and renames it at the end, so the
// destination appears complete or not at all.
StoreResult<void> extract_7z(const fs::path& archive_path, const fs::path& dest_folder,
                             const std::function<void(std::uint64_t)>& progress, const std::atomic<bool>& cancel,
                             std::uint64_t max_bytes) {
  // Both parts are needed for the temporary name: "/w/tool" gives "/w/.tool.extracting". Staying
  // under the same parent lets the final rename work as a move within one folder.
  if (!dest_folder.has_parent_path() || !dest_folder.has_filename()) return core::unexpected(StoreError::Disk);
  const fs::path temp = dest_folder.parent_path() / ("." + dest_folder.filename().string() + ".extracting");
  std::error_code ec;
  // Clears what an interrupted earlier run may have left, so that old files do not end up in the
  // new tree.
  fs::remove_all(temp, ec);
  fs::create_directories(temp, ec);
  if (ec) return core::unexpected(StoreError::Disk);
  // The way out for errors once the temporary folder exists. A cancel that has been set wins over
  // the error at hand, so the caller sees Canceled and no warning is logged.
  const auto fail = [&](StoreError e, const std::string& why) -> StoreResult<void> {
    std::error_code ignored;
    fs::remove_all(temp, ignored);
    if (cancel.load()) return core::unexpected(StoreError::Canceled);
    if (e == StoreError::Archive) core::log::warn(kLog, "a 7z archive could not be read: {}", why);
    return core::unexpected(e);
  };
  StoreError error = StoreError::Archive;
  Archive a = open_archive(archive_path, Kind::SevenZip, error);
  if (!a) return fail(error, error == StoreError::Disk ? "the archive cannot be opened" : "not a 7z archive");
  std::uint64_t done = 0;
  std::uint64_t budget = max_bytes;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(StoreError::Archive, archive_error_string(a.get()) ? archive_error_string(a.get()) : "unreadable entry");
    const std::string name = entry_name(entry);
    const auto path = safe_path(name);
    if (!path) return fail(StoreError::Archive, "unsafe entry path escapes destination: " + name);
    // Looked at once per entry, before anything of it is written.
    if (cancel.load()) return fail(StoreError::Canceled, "");
    const fs::path target = temp / *path;
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR || is_folder_name(name)) {
      fs::create_directories(target, ec);
      if (ec) return fail(StoreError::Disk, "");
      continue;
    }
    // Links are refused rather than skipped, so a finished tree consists of folders and regular
    // files.
    if (type != AE_IFREG) return fail(StoreError::Archive, "a link entry: " + name);
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(StoreError::Disk, "");
    const Written w = write_entry(a.get(), entry, target, budget);
    if (w == Written::OverLimit) return fail(StoreError::Archive, over_limit_text(max_bytes));
    if (w != Written::Ok) return fail(StoreError::Archive, "an entry could not be written: " + name);
    // Progress adds up the declared sizes, with a negative one taken as 0; the limit is enforced
    // by `budget`, not by this sum.
    done += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
    if (progress) progress(done);
  }
  // An existing destination is never replaced. The test is needed because a POSIX rename would
  // quietly take the place of an empty folder.
  if (fs::exists(dest_folder, ec)) {
    fs::remove_all(temp, ec);
    return core::unexpected(StoreError::Disk);
  }
  fs::rename(temp, dest_folder, ec);
  if (ec) return fail(StoreError::Disk, "");
  return {};
}

// Works record by record and stops at the first error. Records finished before it keep their
// markers, so the next call passes over them and goes on with the rest.
StoreResult<void> install_component_files(const LocalStore& store, const LocalComponent& component,
                                          const Progress& progress, const std::atomic<bool>& cancel,
                                          const DownloadOptions& options) {
  for (const PinnedFile& record : component.files) {
    if (file_ready(store, record)) {
      // Reported as complete, so a caller also gets progress for records that need no download.
      // The numbers are those of one record, not of the component.
      if (progress) progress(record.bytes, record.bytes);
      continue;
    }
    std::error_code ec;
    fs::create_directories(component_dir(store, record), ec);
    if (ec) return core::unexpected(StoreError::Disk);
    const fs::path part = part_path(store, record);
    if (auto got = fetch_pinned_file({record.url, record.sha256, record.bytes, std::nullopt}, part, progress, cancel, options);
        !got) {
      if (got.error() == StoreError::Digest) core::log::warn(kLog, "local component {} is not the pinned file", record.name);
      return got;
    }
    std::vector<std::string> installed;
    if (!record.extract.empty()) {
      auto names = PELMORA_TRY(extract_selected(part, component_dir(store, record), record.extract, unpack_limit(record.bytes)));
      installed = std::move(names);
      // The archive is no longer needed once its files are out; a failure to delete it does not
      // fail the install.
      fs::remove(part, ec);
    } else {
      // A plain file needs no unpacking: the checked part file simply takes its final name.
      fs::rename(part, component_path(store, record, record.file), ec);
      if (ec) return core::unexpected(StoreError::Disk);
      installed.push_back(record.file);
    }
    // For an archive that gave "a.so" and "b.so" the marker is the digest, "a.so" and "b.so" on
    // three lines, with no line break at the end.
    std::string marker = record.sha256;
    for (const std::string& name : installed) marker += "\n" + name;
    std::ofstream out(marker_path(store, record), std::ios::binary | std::ios::trunc);
    // Flushed here so that a full disk shows up as Disk instead of being lost when the stream is
    // destroyed.
    if (!out || !(out << marker) || !out.flush()) return core::unexpected(StoreError::Disk);
  }
  return {};
}

// Keeps the folders directly under the root whose names are listed, compared exactly; loose files
// there stay. An empty list removes all the folders, and a root that does not exist leaves nothing
// to do.
void prune_store(const LocalStore& store, const std::vector<std::string>& keep_names) {
  std::error_code ec;
  for (fs::directory_iterator it(store.root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    const std::string name = it->path().filename().string();
    if (std::find(keep_names.begin(), keep_names.end(), name) != keep_names.end()) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// Removes the records' folders whole. A folder that is already gone is no error, so the call can
// be repeated.
void remove_component(const LocalStore& store, const LocalComponent& component) {
  for (const PinnedFile& record : component.files) {
    std::error_code ignored;
    fs::remove_all(component_dir(store, record), ignored);
  }
}

}  // namespace localai
