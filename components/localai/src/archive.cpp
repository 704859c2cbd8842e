#include "localai/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "core/log.hpp"

namespace localai {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "studio_localai::store";

struct ArchiveFree {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

enum class Kind : std::uint8_t { Zip, SevenZip };

// Reads zip or tar (plain or gzip) archives, or 7z ones.
Archive open_archive(const fs::path& path, Kind kind, StoreError& error) {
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
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = StoreError::Disk;
    return nullptr;
  }
  if (archive_read_open_filename(a.get(), path.c_str(), 65536) != ARCHIVE_OK) {
    error = StoreError::Archive;
    return nullptr;
  }
  return a;
}

std::string entry_name(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry); utf8 != nullptr) return utf8;
  if (const char* raw = archive_entry_pathname(entry); raw != nullptr) return raw;
  return {};
}

// The entry's path with "\" read as "/" and "." parts dropped, or none when it holds a NUL, is
// rooted, has a drive prefix or climbs above the destination with "..".
std::optional<fs::path> safe_path(std::string name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.starts_with('/')) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
  fs::path out;
  int depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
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
  if (out.empty()) return std::nullopt;
  return out;
}

bool is_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Copies the entry's data into `target` (created or truncated); keeps the owner's execute bit.
bool write_entry(archive* a, archive_entry* entry, const fs::path& target) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(target.c_str(), "wb"), &std::fclose);
  if (!out) return false;
  std::vector<char> buffer(65536);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n)) return false;
  }
  if (std::fclose(out.release()) != 0) return false;
  if ((archive_entry_perm(entry) & S_IXUSR) != 0) {
    std::error_code ec;
    fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add, ec);
  }
  return true;
}

}  // namespace

bool pattern_matches(std::string_view pattern, std::string_view name) {
  const std::string p = ascii_lower(pattern), n = ascii_lower(name);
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
  return pi == p.size();
}

StoreResult<std::vector<std::string>> extract_selected(const fs::path& archive_path, const fs::path& dest_folder,
                                                       const std::vector<std::string>& patterns) {
  StoreError error = StoreError::Archive;
  Archive a = open_archive(archive_path, Kind::Zip, error);
  if (!a) return core::unexpected(error);
  std::vector<std::string> written;
  std::set<std::string> seen;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return core::unexpected(StoreError::Archive);
    const std::string name = entry_name(entry);
    if (is_folder_name(name) || archive_entry_filetype(entry) != AE_IFREG) continue;  // folders and links
    const auto path = safe_path(name);
    if (!path) continue;
    const std::string file = path->filename().string();
    const std::string whole = path->generic_string();
    // A pattern with a "/" names the entry's whole path: archives that carry one library per
    // system ("linux/arm64/", "linux/x64/") under the same file name.
    const bool wanted = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
      return pattern_matches(p, p.find('/') == std::string::npos ? file : whole);
    });
    if (!wanted || seen.contains(file)) continue;
    std::error_code ec;
    fs::create_directories(dest_folder, ec);
    if (ec || !write_entry(a.get(), entry, dest_folder / file)) return core::unexpected(StoreError::Disk);
    seen.insert(file);
    written.push_back(file);
  }
  if (written.empty()) return core::unexpected(StoreError::Archive);
  std::sort(written.begin(), written.end());
  return written;
}

StoreResult<std::uint64_t> extract_zip_all(const fs::path& archive_path, const fs::path& dest_folder) {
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
  if (!any || !shared) root.reset();
  Archive a = open_archive(archive_path, Kind::Zip, error);
  if (!a) return core::unexpected(error);
  std::error_code ec;
  fs::create_directories(dest_folder, ec);
  if (ec) return core::unexpected(StoreError::Disk);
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
    if (rest.empty() || rest == ".") continue;
    const fs::path target = dest_folder / rest;
    if (is_folder_name(name) || archive_entry_filetype(entry) == AE_IFDIR) {
      fs::create_directories(target, ec);
      if (ec) return core::unexpected(StoreError::Disk);
      continue;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) continue;  // links are not written
    fs::create_directories(target.parent_path(), ec);
    if (ec || !write_entry(a.get(), entry, target)) return core::unexpected(StoreError::Disk);
    ++count;
  }
  if (count == 0) return core::unexpected(StoreError::Archive);
  return count;
}

StoreResult<void> extract_7z(const fs::path& archive_path, const fs::path& dest_folder,
                             const std::function<void(std::uint64_t)>& progress, const std::atomic<bool>& cancel) {
  if (!dest_folder.has_parent_path() || !dest_folder.has_filename()) return core::unexpected(StoreError::Disk);
  const fs::path temp = dest_folder.parent_path() / ("." + dest_folder.filename().string() + ".extracting");
  std::error_code ec;
  fs::remove_all(temp, ec);
  fs::create_directories(temp, ec);
  if (ec) return core::unexpected(StoreError::Disk);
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
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(StoreError::Archive, archive_error_string(a.get()) ? archive_error_string(a.get()) : "unreadable entry");
    const std::string name = entry_name(entry);
    const auto path = safe_path(name);
    if (!path) return fail(StoreError::Archive, "unsafe entry path escapes destination: " + name);
    if (cancel.load()) return fail(StoreError::Canceled, "");
    const fs::path target = temp / *path;
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR || is_folder_name(name)) {
      fs::create_directories(target, ec);
      if (ec) return fail(StoreError::Disk, "");
      continue;
    }
    if (type != AE_IFREG) return fail(StoreError::Archive, "a link entry: " + name);
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(StoreError::Disk, "");
    if (!write_entry(a.get(), entry, target)) return fail(StoreError::Archive, "an entry could not be written: " + name);
    done += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
    if (progress) progress(done);
  }
  if (fs::exists(dest_folder, ec)) {
    fs::remove_all(temp, ec);
    return core::unexpected(StoreError::Disk);
  }
  fs::rename(temp, dest_folder, ec);
  if (ec) return fail(StoreError::Disk, "");
  return {};
}

StoreResult<void> install_component_files(const LocalStore& store, const LocalComponent& component,
                                          const Progress& progress, const std::atomic<bool>& cancel,
                                          const DownloadOptions& options) {
  for (const PinnedFile& record : component.files) {
    if (file_ready(store, record)) {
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
      auto names = extract_selected(part, component_dir(store, record), record.extract);
      if (!names) return core::unexpected(names.error());
      installed = std::move(*names);
      fs::remove(part, ec);
    } else {
      fs::rename(part, component_path(store, record, record.file), ec);
      if (ec) return core::unexpected(StoreError::Disk);
      installed.push_back(record.file);
    }
    std::string marker = record.sha256;
    for (const std::string& name : installed) marker += "\n" + name;
    std::ofstream out(marker_path(store, record), std::ios::binary | std::ios::trunc);
    if (!out || !(out << marker) || !out.flush()) return core::unexpected(StoreError::Disk);
  }
  return {};
}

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

void remove_component(const LocalStore& store, const LocalComponent& component) {
  for (const PinnedFile& record : component.files) {
    std::error_code ignored;
    fs::remove_all(component_dir(store, record), ignored);
  }
}

}  // namespace localai
