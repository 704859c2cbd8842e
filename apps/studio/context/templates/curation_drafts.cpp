// The draft folder and its records, candidate files, opening a file or a ZIP as a new draft, and
// the drafts list.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "context/templates/curation.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "json/engine.hpp"
#include "lib/errors/engine.hpp"
#include "lib/managed_state.hpp"
#include "core/asset_scope.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
// Fallible functions here return this, so PELMORA_TRY can pass an inner refusal straight out to
// the caller.
template <class T>
using Res = core::Result<T, CommandError>;

// A folder counts as a draft only while this record can be read. change_draft_record spells the
// same name out, so the two must change together.
constexpr std::string_view kDraftFile = "draft.json";

// ASCII only and independent of the locale. Both cases pass because canonical_uuid folds them
// afterwards.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The canonical lower-case form of a hyphenated UUID text; none for anything else.
std::optional<std::string> canonical_uuid(std::string_view id) {
  // 32 hex digits and 4 hyphens make 36; the loop below relies on this length for its fixed
  // positions.
  if (id.size() != 36) return std::nullopt;
  std::string out(id);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The groups are 8-4-4-4-12 digits long, which puts the hyphens at 8, 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (out[i] != '-') return std::nullopt;
    } else {
      if (!is_hex(out[i])) return std::nullopt;
      // Folding the case lets one id given as "AB…" or "ab…" lead to the same folder name.
      if (out[i] >= 'A' && out[i] <= 'F') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
  }
  return out;
}

// symlink_status looks at the entry itself, so a link to a regular file gives false, as does a
// missing path.
bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular && !ec;
}

// As is_plain_file, but for folders: a link to a folder gives false, which keeps draft_folder from
// leading out through a link.
bool is_plain_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory && !ec;
}

// Best effort: an error is dropped, because the callers already have their outcome. A draft folder
// that survives without its record is picked up later by remove_abandoned_drafts.
void remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// The folder's birth time, else the last change of its content, in nanoseconds.
std::int64_t folder_age_key(const fs::path& folder) {
  struct statx sx {};
  // On failure the key is 0, which sorts the draft to the end of the newest-first list instead of
  // losing it.
  if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
  // statx may succeed without a birth time; the mask tells whether the file system supplied one.
  const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  // For example, 2 s and 5 ns give 2000000005, so two folders made within one second still have an
  // order.
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// `owned` must outlive the copy, since the reader lambda holds only the bare descriptor number.
// read() already follows what copy_limited expects: negative for failure, 0 for the end.
Res<void> copy_file_limited(const fs::path& source, const fs::path& target, std::uint64_t limit) {
  auto owned = core::open_regular_file(source);
  if (!owned) return refusal(Ipc::WorkspaceIo);
  const int fd = owned->get();
  return copy_limited([fd](char* buf, std::size_t n) -> long { return ::read(fd, buf, n); }, target, limit);
}

// A preview beside a layered file: its name with "jpg", "jpeg" or "png" for the extension.
Res<void> copy_side_preview(const fs::path& source, const fs::path& folder) {
  // The order is the preference, and the first candidate that passes wins. A "jpg" over the limit
  // is passed over, so a "png" beside it can still be taken.
  for (const char* ext : {".jpg", ".jpeg", ".png"}) {
    fs::path candidate = source;
    candidate.replace_extension(ext);
    std::error_code ec;
    const auto st = fs::symlink_status(candidate, ec);
    if (ec || st.type() != fs::file_type::regular) continue;
    const auto size = fs::file_size(candidate, ec);
    // Too large here means try the next extension; a file that grows past the limit after this
    // check makes the copy itself refuse.
    if (ec || size > kCuratePreviewLimit) continue;
    // The copy is named "preview." plus the lower-case extension, the names allow_draft_pictures
    // looks for.
    return copy_file_limited(candidate, folder / ("preview." + lowercase_extension(candidate.filename().string())),
                             kCuratePreviewLimit);
  }
  // A design without a preview beside it is no failure.
  return {};
}

// ---- ZIP intake ----

struct ArchiveDeleter {
  // unique_ptr calls this only for a non-null pointer. Freeing the reader also closes the file it
  // has open.
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

std::optional<ArchivePtr> open_archive(const fs::path& path) {
  ArchivePtr a(archive_read_new());
  if (!a) return std::nullopt;
  // Only the ZIP format is turned on, so libarchive does not take a file of another kind for an
  // archive.
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), 65536) != ARCHIVE_OK) return std::nullopt;
  return a;
}

// An entry chosen from the archive. `index` is its position among all headers, skipped ones
// included, and is how extract_archive finds it again; `size` is what the header declares, 0 if it
// declares none.
struct ArchivePick {
  std::size_t index = 0;
  std::uint64_t size = 0;
  std::string ext;
};

// What one pass over the headers chose. A plan returned by plan_archive has `source` set, and
// extract_archive dereferences it without asking.
struct ArchivePlan {
  std::optional<ArchivePick> source;
  std::optional<ArchivePick> preview;
  std::vector<ArchivePick> fonts;
};

// The entry's name, or none for one that is not a plain file with a readable, safe name.
std::optional<std::string> usable_entry_name(archive_entry* entry) {
  // Folders, links and devices end here, so only regular entries can be picked.
  if (archive_entry_filetype(entry) != AE_IFREG) return std::nullopt;
  std::optional<std::string> name;
  // A valid UTF-8 name is preferred; otherwise the raw bytes go through archive_entry_name, which
  // may decode them as code page 437.
  if (const char* utf8 = archive_entry_pathname_utf8(entry); utf8 != nullptr && core::is_valid_utf8(utf8))
    name = std::string(utf8);
  else if (const char* raw = archive_entry_pathname(entry); raw != nullptr)
    name = archive_entry_name(raw);
  // A closing slash of either kind marks a folder, even when the entry's type claims a file.
  if (!name || name->empty() || name->back() == '/' || name->back() == '\\') return std::nullopt;
  // The name only lends its extension, yet a member that would leave the archive's own folder is
  // no part of a design package.
  if (!core::validate_relative_path(*name)) return std::nullopt;
  return name;
}

// First of two passes: it reads headers only and writes nothing, so an archive without a design is
// refused before anything is unpacked. extract_archive opens the archive again for the chosen
// entries.
Res<ArchivePlan> plan_archive(const fs::path& path) {
  auto a = open_archive(path);
  if (!a) return refusal(Ipc::CurateUnsupported);
  ArchivePlan plan;
  archive_entry* entry = nullptr;
  // The index moves on for skipped entries too. It has to, because extract_archive counts headers
  // the same way.
  for (std::size_t index = 0;; ++index) {
    const int r = archive_read_next_header(a->get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still delivers a usable entry; anything worse refuses the whole archive.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return refusal(Ipc::CurateUnsupported);
    // An archive with exactly kMaxArchiveEntries entries passes; the header after that refuses it.
    if (index >= kMaxArchiveEntries) return refusal(Ipc::CurateUnsupported);
    const auto name = usable_entry_name(entry);
    if (!name) continue;
    const std::string ext = lowercase_extension(*name);
    // A missing or negative size becomes 0 and passes the limits below. The declared size only
    // guides the choice; copy_limited counts the bytes that really come out.
    const std::uint64_t size =
        archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))) : 0;
    const ArchivePick pick{index, size, ext};
    if (ext == "psd" || ext == "psb") {
      // The largest design within the limit wins, and the first one among equals: sizes 10, 30, 30
      // pick the second entry.
      if (size <= kCurateSourceLimit && (!plan.source || size > plan.source->size)) plan.source = pick;
    } else if (ext == "jpg" || ext == "jpeg" || ext == "png") {
      if (size <= kCuratePreviewLimit && (!plan.preview || size > plan.preview->size)) plan.preview = pick;
    } else if (ext == "ttf" || ext == "otf") {
      // Fonts over the size limit or past the count are left out without refusing the archive.
      if (size <= kCurateFontLimit && plan.fonts.size() < kMaxArchiveFonts) plan.fonts.push_back(pick);
    }
  }
  // The design is the one part required; preview and fonts may be absent.
  if (!plan.source) return refusal(Ipc::CurateUnsupported);
  return plan;
}

// Second pass: turns the picks into target files, puts them in archive order and copies them in a
// single forward read. On failure it leaves partial files behind, and open_curation_draft removes
// the folder with them.
Res<void> extract_archive(const fs::path& path, const ArchivePlan& plan, const fs::path& folder) {
  struct Target {
    std::size_t index;
    fs::path file;
    std::uint64_t limit;
  };
  std::vector<Target> targets;
  // A PSB is stored under this name too, so later steps need to know only one.
  targets.push_back({plan.source->index, folder / "source.psd", kCurateSourceLimit});
  if (plan.preview) targets.push_back({plan.preview->index, folder / ("preview." + plan.preview->ext), kCuratePreviewLimit});
  std::error_code ec;
  fs::create_directory(folder / "fonts", ec);
  if (ec) return refusal(Ipc::WorkspaceIo);
  // Fonts are numbered, as in "font-0.ttf", "font-1.otf". Names from the archive never become
  // paths, and two fonts of the same name cannot overwrite each other.
  for (std::size_t n = 0; n < plan.fonts.size(); ++n)
    targets.push_back({plan.fonts[n].index, folder / "fonts" / ("font-" + std::to_string(n) + "." + plan.fonts[n].ext),
                       kCurateFontLimit});
  // The reader only moves forward. Out of order, a target lying before the current header would
  // never be met and the loop would run into the archive's end.
  std::sort(targets.begin(), targets.end(), [](const Target& x, const Target& y) { return x.index < y.index; });

  auto a = open_archive(path);
  if (!a) return refusal(Ipc::CurateUnsupported);
  archive_entry* entry = nullptr;
  std::size_t index = 0;
  for (const Target& t : targets) {
    // With targets at 2 and 5, the first round reads headers 0, 1 and 2 and copies; the next goes
    // on with 3, 4 and 5.
    for (;; ++index) {
      const int r = archive_read_next_header(a->get(), &entry);
      // The end of the archive lands here too, which happens if the file got shorter since it was
      // planned.
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return refusal(Ipc::CurateUnsupported);
      if (index == t.index) break;
    }
    // The break skipped the loop's own increment though this header is already read. Without this
    // step, later targets would be matched one header too late.
    ++index;
    archive* ar = a->get();
    // archive_read_data returns the bytes of the current entry, 0 at its end and a negative code
    // on error, as copy_limited expects.
    auto copied = copy_limited(
        [ar](char* buf, std::size_t n) -> long { return static_cast<long>(archive_read_data(ar, buf, n)); }, t.file,
        t.limit);
    if (!copied) return copied;
  }
  return {};
}

}  // namespace

// ---- the draft folder ----

fs::path curation_root(const workspace::Workspace& ws) { return ws.cache_dir() / "curate"; }

// The id must pass canonical_uuid before it is joined to a path, so a text such as "../x" never
// reaches the file system. A malformed id and an absent folder give the same refusal.
Res<fs::path> draft_folder(const workspace::Workspace& ws, std::string_view id) {
  const auto canonical = canonical_uuid(id);
  if (!canonical) return refusal(Ipc::CurateDraftMissing);
  fs::path folder = curation_root(ws) / *canonical;
  if (!is_plain_folder(folder)) return refusal(Ipc::CurateDraftMissing);
  return folder;
}

// A folder that cannot be opened, a record over the limit and one that does not parse all give
// none; callers cannot tell them apart. Takes no lock, so a caller that means to write the record
// back must hold lock_draft_record.
std::optional<StoredDraft> load_stored_draft(const fs::path& folder) {
  auto root = core::Folder::open_root(folder);
  if (!root) return std::nullopt;
  auto text = root->read_file(kDraftFile, kDraftFileLimit);
  if (!text || text->size() > kDraftFileLimit) return std::nullopt;
  auto stored = pjson::from_text<StoredDraft>(*text);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

// For callers that need only the draft, without what the record stores around it.
std::optional<CurationDraft> load_draft(const fs::path& folder) {
  auto stored = load_stored_draft(folder);
  if (!stored) return std::nullopt;
  return std::move(stored->draft);
}

void allow_draft_pictures(AppHandle& app, const fs::path& folder, const CurationDraft& draft) {
  auto scope = app.state().try_get_shared<core::AssetScope>();
  if (!scope) return;
  std::vector<fs::path> pictures;
  // The original is shown by the first preview present, in this order, and by composite.png if
  // there is none.
  fs::path original = folder / "composite.png";
  for (const char* name : {"preview.jpg", "preview.jpeg", "preview.png"}) {
    if (is_plain_file(folder / name)) {
      original = folder / name;
      break;
    }
  }
  pictures.push_back(original);
  pictures.push_back(folder / "reference.png");
  // A test picture on disk is offered only when the draft itself speaks of a test.
  if (draft.test) pictures.push_back(folder / "test.png");
  for (const fs::path& p : pictures)
    if (is_plain_file(p)) (void)scope->grant_file(p);
}

// Needs no readable record, so a damaged draft can be deleted as well. Unlike remove_folder it
// reports a failure.
Res<void> delete_draft_folder(const workspace::Workspace& ws, std::string_view id) {
  auto folder = PELMORA_TRY(draft_folder(ws, id));
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) return refusal(Ipc::WorkspaceIo);
  return {};
}

// Deletes a draft only while its record still carries the run's mark. False means nothing was
// taken away: no such draft, a claimed one, or a record that could not be locked or removed.
bool delete_run_draft(const workspace::Workspace& ws, std::string_view id) {
  auto folder = draft_folder(ws, id);
  if (!folder) return false;
  {
    // The check and the removal of the record share one lock. A claim_draft running at the same
    // time either clears the mark first, and the draft stays, or finds no record and refuses.
    const auto turn = lock_draft_record(*folder);
    const auto stored = turn ? load_stored_draft(*folder) : std::nullopt;
    if (!stored || !stored->kept_by_run.value_or(false)) return false;
    std::error_code ec;
    // The record goes first: from here on the folder is no draft any more, even if removing the
    // rest stops halfway.
    if (!fs::remove(*folder / kDraftFile, ec)) return false;
  }
  remove_folder(*folder);
  return true;
}

// Takes the run's mark off a draft, after which delete_run_draft leaves it alone. Reading and
// writing happen under the record lock, so a change made elsewhere in between is not overwritten.
Res<void> claim_draft(const fs::path& folder) {
  const auto turn = lock_draft_record(folder);
  auto stored = turn ? load_stored_draft(folder) : std::nullopt;
  if (!stored) return refusal(Ipc::CurateDraftMissing);
  // Nothing to clear, so nothing is written; claiming twice is harmless.
  if (!stored->kept_by_run) return {};
  stored->kept_by_run.reset();
  auto text = pjson::try_to_text(*stored);
  auto root = core::Folder::open_root(folder);
  if (!text || !root || !root->write_file_atomic(kDraftFile, *text, true)) return refusal(Ipc::WorkspaceIo);
  return {};
}

// Takes a flock on the folder itself. The lock lives as long as the returned descriptor, and an
// invalid one means it was not obtained; with LOCK_NB in `operation`, that includes a lock held
// elsewhere.
core::UniqueFd lock_folder(const fs::path& folder, int operation) {
  core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return {};
  int rc;
  // A signal can interrupt the wait; only that case is tried again.
  do rc = ::flock(fd.get(), operation);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return {};
  return fd;
}

// Shared, so several holders can keep one draft at a time, while an exclusive lock on the folder
// has to wait for all of them.
DraftHold hold_draft(const fs::path& folder) { return DraftHold{lock_folder(folder, LOCK_SH)}; }

// Serialises changes to the record. It locks a file of its own, so it does not collide with the
// shared lock hold_draft keeps on the folder. Waits without a time limit, and a second call for
// the same folder while the first descriptor is open would wait on itself, even within one thread.
std::optional<core::UniqueFd> lock_draft_record(const fs::path& folder) {
  auto root = core::Folder::open_root(folder);
  if (!root) return std::nullopt;
  // Created on first use and left in place: unlinking it could let two callers lock two different
  // files of the same name.
  core::UniqueFd fd(::openat(root->fd(), "record.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::nullopt;
  int rc;
  do rc = ::flock(fd.get(), LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::nullopt;
  return fd;
}

// Read, change and write back as one step under the record lock. `change` therefore must not call
// claim_draft or this function for the same folder, or it would wait for ever. False means the new
// record was not written.
bool change_draft_record(const fs::path& folder, const std::function<void(StoredDraft&)>& change) {
  const auto turn = lock_draft_record(folder);
  auto stored = turn ? load_stored_draft(folder) : std::nullopt;
  if (!stored) return false;
  change(*stored);
  auto text = pjson::try_to_text(*stored);
  auto root = core::Folder::open_root(folder);
  // The size is held to the limit load_stored_draft applies; a larger record could be written but
  // never read again.
  return text && text->size() <= kDraftFileLimit && root && root->write_file_atomic("draft.json", *text, true);
}

// ---- drafts ----

std::string lowercase_extension(std::string_view name) {
  // Takes what follows the last dot: "A.PSD" gives "psd", and so does a bare ".psd". No dot, or
  // one at the end, gives an empty text.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// The same walk for callers with no use for the folders passed over.
Res<std::vector<CurationFile>> read_curation_files(const fs::path& root) {
  auto listing = PELMORA_TRY(read_curation_listing(root));
  return std::move(listing.files);
}

// Walks the folder with its own stack and collects psd, psb and zip files by relative path. An
// unreadable root is a refusal, while an unreadable subfolder is named in `passed_over` and the
// walk goes on.
Res<CurationListing> read_curation_listing(const fs::path& root) {
  // A folder still to be read. `prefix` is its path below the root with "/" between parts, empty
  // for the root; `depth` is 0 for the root.
  struct Pending {
    fs::path folder;
    std::string prefix;
    int depth;
  };
  std::vector<Pending> stack{{root, {}, 0}};
  CurationListing listing;
  std::vector<CurationFile>& found = listing.files;
  while (!stack.empty()) {
    const Pending current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current.folder, ec);
    if (ec) {
      if (current.depth == 0) return refusal(Ipc::WorkspaceIo);
      listing.passed_over.push_back(current.prefix);
      continue;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        if (current.depth == 0) return refusal(Ipc::WorkspaceIo);
        break;
      }
      names.push_back(it->path().filename().string());
    }
    if (ec) listing.passed_over.push_back(current.prefix);
    // Directory order is arbitrary; sorting makes the walk repeatable, and with it which files are
    // kept when the limit is reached.
    std::sort(names.begin(), names.end());
    bool entered = !ec;  // a folder whose listing broke off is named once
    for (const std::string& name : names) {
      if (!core::is_valid_utf8(name)) continue;
      const std::string rel = current.prefix.empty() ? name : current.prefix + "/" + name;
      if (!core::validate_relative_path(rel)) continue;
      const fs::path full = current.folder / name;
      // An entry of the folder itself that is listed but cannot be looked at (a folder others may
      // list but not enter) has no size, so no file of it can be told apart: that is the listing's
      // failure, as the folder's own is, rather than a folder that seems to hold nothing. A name
      // gone since it was listed is passed over; below the folder, what cannot be read is too.
      struct stat st {};
      if (::lstat(full.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;
        if (current.depth == 0) return refusal(Ipc::WorkspaceIo);
        // A subfolder that may be listed but not entered: none of its entries can be looked at.
        if (entered) listing.passed_over.push_back(current.prefix);
        // Further entries of this folder that fail the same way do not name it again.
        entered = false;
        continue;
      }
      // Links are not followed, so the walk cannot leave the root or go round in a circle.
      if (S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        // Folders of depth 0 to 3 are read: "a/b/c/x.psd" is found, "a/b/c/d/x.psd" is not.
        if (current.depth + 1 < 4) stack.push_back({full, rel, current.depth + 1});
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      const std::string ext = lowercase_extension(name);
      if (ext != "psd" && ext != "psb" && ext != "zip") continue;
      found.push_back({rel, static_cast<std::uint64_t>(st.st_size)});
      // The walk stops at the limit and hands back the files in the order they were met.
      if (found.size() == kMaxCurationFiles) return listing;
    }
  }
  // The walk goes folder by folder, so the whole list still needs one order by path.
  std::sort(found.begin(), found.end(), [](const CurationFile& a, const CurationFile& b) { return a.rel_path < b.rel_path; });
  return listing;
}

// Makes a readable title from a file's path: "spring/big_sale--01.psd" loses its folder and
// extension and becomes "big sale 01".
std::string draft_title(std::string_view rel_path) {
  std::string_view stem = rel_path;
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  if (const auto slash = stem.find_last_of("/\\"); slash != std::string_view::npos) stem = stem.substr(slash + 1);
  std::string joined;
  std::size_t start = 0;
  // Runs one step past the end, so the last word is closed like the others.
  for (std::size_t i = 0; i <= stem.size(); ++i) {
    if (i == stem.size() || stem[i] == '-' || stem[i] == '_' || stem[i] == ' ') {
      // Equal positions mean two separators in a row or one at the start; no empty word is added.
      if (i > start) {
        if (!joined.empty()) joined += ' ';
        joined.append(stem.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  // A name of separators alone, such as "--.psd", has no words and keeps its stem "--".
  if (joined.empty()) joined = std::string(stem);
  return std::string(core::truncate_scalars(core::utf8_lossy(joined), 120));
}

// Keeps a name that is valid UTF-8 as it is and reads any other as code page 437, the traditional
// encoding of ZIP names.
std::optional<std::string> archive_entry_name(std::string_view raw) {
  if (core::is_valid_utf8(raw)) return std::string(raw);
  UErrorCode status = U_ZERO_ERROR;
  // A code page 437 character takes at most 3 bytes in UTF-8; the extra byte leaves room for ICU's
  // terminator.
  std::string out(raw.size() * 3 + 1, '\0');
  const int32_t n = ucnv_convert("UTF-8", "ibm-437", out.data(), static_cast<int32_t>(out.size()), raw.data(),
                                 static_cast<int32_t>(raw.size()), &status);
  if (U_FAILURE(status) || n < 0) return std::nullopt;
  // `n` counts the converted bytes without the terminator, so this cuts the buffer to the text.
  out.resize(static_cast<std::size_t>(n));
  if (!core::is_valid_utf8(out)) return std::nullopt;
  return out;
}

// Copies from any reader until it returns 0, a negative count meaning failure. More than `limit`
// bytes removes the target and refuses; after a read or write failure the partial file stays for
// the caller to clear.
Res<void> copy_limited(const ByteReader& reader, const fs::path& target, std::uint64_t limit) {
  // O_NOFOLLOW refuses a link standing at the target's name, so nothing is written through it.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return refusal(Ipc::WorkspaceIo);
  core::UniqueFd out(fd);
  std::array<char, 65536> buf{};
  std::uint64_t copied = 0;
  while (copied <= limit) {
    // Asks for at most one byte beyond the limit, which is enough to tell "exactly full" from "too
    // large". With a limit of 10, a 10-byte source ends on a read of 0, while a longer one brings
    // `copied` to 11 and is refused.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), limit + 1 - copied));
    const long n = reader(buf.data(), want);
    if (n < 0) return refusal(Ipc::WorkspaceIo);
    if (n == 0) break;
    if (!core::write_all(fd, std::string_view(buf.data(), static_cast<std::size_t>(n)))) return refusal(Ipc::WorkspaceIo);
    copied += static_cast<std::uint64_t>(n);
  }
  if (copied > limit) {
    // Closes the file before it is removed.
    out = core::UniqueFd();
    std::error_code ec;
    fs::remove(target, ec);
    return refusal(Ipc::CurateTooLarge);
  }
  return {};
}

namespace {

// The folder a file was opened from: its path with as many parts taken off as `rel_path` has.
std::optional<std::string> opened_from(const fs::path& source, std::string_view rel_path) {
  // For "/d/a/b.psd" opened as "a/b.psd", the parent is "/d/a", and the one slash takes off one
  // more part, leaving "/d".
  fs::path folder = source.parent_path();
  for (const char c : rel_path)
    if (c == '/') folder = folder.parent_path();
  // Joining the parts again must give the source back; otherwise the two paths do not belong
  // together and no folder is recorded.
  if (folder.empty() || folder / fs::path(std::string(rel_path)) != source) return std::nullopt;
  return core::utf8_lossy(folder.native());
}

// A draft folder left without its record by a program that ended halfway (killed, or the machine
// stopped): its copy of the design stays for good unless something takes it away. A folder that
// is still being filled has its record within minutes, so one without a record an hour after its
// last change is taken to be abandoned.
constexpr auto kAbandonedAfter = std::chrono::hours(1);

// Run whenever a new draft is opened. Errors are passed over, since clearing up must not stop the
// new draft.
void remove_abandoned_drafts(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path folder = it->path();
    // Anything without a UUID name, or that is a link or a file, is not a draft folder and is left
    // alone.
    if (!canonical_uuid(folder.filename().string()) || !is_plain_folder(folder)) continue;
    // The age first: a draft's record is read only for the folders old enough to be abandoned.
    std::error_code t;
    const auto changed = fs::last_write_time(folder, t);
    // An unreadable time keeps the folder, and so does one in the future, whose difference is
    // negative.
    if (t || now - changed < kAbandonedAfter) continue;
    if (load_draft(folder)) continue;
    remove_folder(folder);
  }
}

}  // namespace

// Opens one design as a draft: makes a private folder, copies or unpacks the design into it, has
// the engine inspect the copy, proposes slots and hands all of it to check_inspected_draft. `hold`
// and `copied` may be null; a non-null `hold` also marks the caller as a run in the record's
// owner.
Res<CurationDraft> open_curation_draft(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                       const fs::path& source, std::string_view rel_path, CheckCancel cancel,
                                       CompositePicture picture, DraftHold* hold,
                                       std::optional<tmpl::PsdHeaderFacts>* copied) {
  remove_abandoned_drafts(curation_root(ws));
  const std::string id = core::uuid_v4();
  const fs::path folder = curation_root(ws) / id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return refusal(Ipc::WorkspaceIo);
  // The design and its pictures are the brand's own: the folder is the person's alone.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return refusal(Ipc::WorkspaceIo);
  // Held before its record exists, which is when another run could first take it for the file's.
  if (hold) *hold = hold_draft(folder);

  // Gathered in a lambda so that PELMORA_TRY and the early returns leave only the lambda, and any
  // failure passes the clean-up below.
  auto work = [&]() -> Res<CurationDraft> {
    // The kind comes from `rel_path`, not from `source`, and an extension in capitals counts the
    // same.
    const std::string kind = lowercase_extension(rel_path);
    const std::string title = draft_title(rel_path);
    if (kind == "psd" || kind == "psb") {
      PELMORA_TRY(copy_file_limited(source, folder / "source.psd", kCurateSourceLimit));
      PELMORA_TRY(copy_side_preview(source, folder));
    } else if (kind == "zip") {
      auto plan = PELMORA_TRY(plan_archive(source));
      PELMORA_TRY(extract_archive(source, plan, folder));
    } else {
      return refusal(Ipc::CurateUnsupported);
    }
    if (copied) {
      // The facts are read from the copy, so they describe the very bytes that are inspected. If
      // it cannot be opened, `*copied` is left as it was.
      const core::UniqueFd fd(::open((folder / "source.psd").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (fd.valid()) *copied = tmpl::read_psd_header_facts(fd.get());
    }
    auto document = lumara::inspect_psd(engine, folder, "source.psd");
    if (!document) return core::unexpected(curate_error_to_ipc(std::move(document).error()));
    tmpl::Proposal proposal = tmpl::propose_slots(*document, title);
    std::string_view file_name = rel_path;
    if (const auto slash = file_name.rfind('/'); slash != std::string_view::npos) file_name = file_name.substr(slash + 1);
    return check_inspected_draft(ws, engine, folder, id, file_name, *document, std::move(proposal), false, cancel,
                                 picture, DraftRecordOwner{hold != nullptr, std::string(rel_path), opened_from(source, rel_path)});
  };
  auto draft = work();
  // A failed opening leaves no folder behind, and so no copy of the design.
  if (!draft) remove_folder(folder);
  return draft;
}

// The reasons a draft may not go into the library unseen, as short keys; an empty list means none.
// Each check stands alone, so several can be given at once.
std::vector<std::string> draft_reasons(const CurationDraft& draft, bool accept_substitutes) {
  std::vector<std::string> reasons;
  // Written as a negation so that a NaN difference also counts as too large.
  if (!(draft.diff <= kMaxDraftDiff)) reasons.emplace_back("diff");
  if (!draft.slots_tested) reasons.emplace_back("slots");
  if (!draft.watermark_clear) reasons.emplace_back("watermark");
  const bool fonts_ok = std::all_of(draft.fonts.begin(), draft.fonts.end(), [&](const FontView& f) {
    return f.state == "library" || (accept_substitutes && f.state == "substitute");
  });
  if (!fonts_ok) reasons.emplace_back("fonts");
  // A stand-in that sets a text in another face than the one it asks is for a person to look at,
  // whoever accepts stand-ins.
  if (std::any_of(draft.fonts.begin(), draft.fonts.end(), [](const FontView& f) { return f.lacks.has_value(); }))
    reasons.emplace_back("face");
  if (draft.proposal.formats.empty() || draft.proposal.slots.empty()) reasons.emplace_back("formats");
  if (!drawn_whole(draft)) reasons.emplace_back("drawing");
  return reasons;
}

bool drawn_whole(const CurationDraft& draft) {
  // A note matches by its end, with the colon included, so whatever text stands before the colon
  // does not matter.
  const std::string suffix = ":" + std::string(kNotDrawnNote);
  return std::none_of(draft.notes.begin(), draft.notes.end(), [&](const std::string& n) { return n.ends_with(suffix); });
}

// Gathers what the drafts list shows of a draft. `installed_lacks` is not set here, because it
// needs the stored record; list_curation_drafts adds it.
DraftSummary draft_summary(const CurationDraft& draft) {
  DraftSummary out{draft.draft_id, draft.file_name,     draft.proposal.title_fa,
                   draft.reference, draft_reasons(draft), draft.finish_refused};
  if (draft.left_out) {
    std::vector<std::string> kinds;
    for (const LeftOut& group : *draft.left_out) {
      // A group kept before the kinds were, or of no kind known: the list says what the draft says.
      if (!group.kinds || group.kinds->empty()) return out;
      // Each kind is named once, in the order first met.
      for (const std::string& kind : *group.kinds)
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    }
    out.left_out_kinds = std::move(kinds);
  }
  return out;
}

// The distinct roles of the slots, in slot order. installed_lacks compares them with the places of
// the installed version.
std::vector<std::string> template_places(const std::vector<tmpl::Slot>& slots) {
  std::vector<std::string> places;
  for (const tmpl::Slot& s : slots) {
    // A photo role on a text slot is not counted as a place.
    if (s.role == tmpl::SlotRole::Photo && s.kind == tmpl::SlotKind::Type) continue;
    std::string role(tmpl::enum_text(s.role));
    if (std::find(places.begin(), places.end(), role) == places.end()) places.push_back(std::move(role));
  }
  return places;
}

// The draft's places that the installed version does not have: places a, b, c over an installed a,
// c give b. None means the draft stands over no installed version, which differs from an empty
// list, where nothing is lacking.
std::optional<std::vector<std::string>> installed_lacks(const StoredDraft& stored) {
  if (!stored.over_installed) return std::nullopt;
  std::vector<std::string> lacks = template_places(stored.draft.proposal.slots);
  std::erase_if(lacks, [&](const std::string& place) {
    const auto& had = stored.over_installed->places;
    return std::find(had.begin(), had.end(), place) != had.end();
  });
  return lacks;
}

CurationDraft answered_draft(StoredDraft stored) {
  // Must come before the move below, because it reads the slots of stored.draft.
  std::optional<std::vector<std::string>> lacks = installed_lacks(stored);
  CurationDraft draft = std::move(stored.draft);
  // The path is built afresh from the record's folder and relative path, and stays unset unless
  // both are there.
  draft.source_file.reset();
  if (stored.source_folder && stored.source_path)
    draft.source_file = (fs::path(*stored.source_folder) / fs::path(*stored.source_path)).string();
  draft.installed_lacks = std::move(lacks);
  return draft;
}

// Maps the key of an installed version to the places that waiting drafts would add to it. Drafts
// over the same version are merged and each place is named once.
std::map<std::string, std::vector<std::string>> revisions_waiting_for_review(const workspace::Workspace& ws) {
  std::map<std::string, std::vector<std::string>> out;
  std::error_code ec;
  fs::directory_iterator it(curation_root(ws), ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!canonical_uuid(it->path().filename().string()) || !is_plain_folder(it->path())) continue;
    const auto stored = load_stored_draft(it->path());
    if (!stored) continue;
    const auto lacks = installed_lacks(*stored);
    // Checked before the map is touched, so a version appears only when at least one place is
    // lacking.
    if (!lacks || lacks->empty()) continue;
    std::vector<std::string>& places = out[stored->over_installed->version_key];
    for (const std::string& place : *lacks)
      if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
  }
  return out;
}

bool library_draft_ready(const CurationDraft& draft, bool accept_substitutes) {
  return draft_reasons(draft, accept_substitutes).empty();
}

// Lists the newest drafts first, up to kMaxListedDrafts. Folders without a readable record are
// skipped, which covers a draft still being filled.
std::vector<DraftSummary> list_curation_drafts(const workspace::Workspace& ws) {
  std::vector<std::pair<std::int64_t, DraftSummary>> found;
  std::error_code ec;
  fs::directory_iterator it(curation_root(ws), ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!canonical_uuid(name)) continue;
    if (!is_plain_folder(it->path())) continue;
    auto stored = load_stored_draft(it->path());
    if (!stored) continue;
    DraftSummary summary = draft_summary(stored->draft);
    summary.installed_lacks = installed_lacks(*stored);
    found.emplace_back(folder_age_key(it->path()), std::move(summary));
  }
  // Larger keys are newer. Equal keys keep the order the directory gave them.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<DraftSummary> out;
  for (auto& [age, summary] : found) {
    // The cut comes after the sort, so it is the oldest drafts that drop out.
    if (out.size() == kMaxListedDrafts) break;
    out.push_back(std::move(summary));
  }
  return out;
}

lumara::EngineResult<lumara::EngineSettings> locate_curation_engine(const workspace::Workspace& ws) {
  // A library run locates the engine for every file: its version is checked once per engine file.
  lumara::EngineSearch search = lumara::EngineSearch::from_environment(ws.root());
  search.reuse_checked_version = true;
  auto found = PELMORA_TRY(lumara::locate_engine(search));
  lumara::EngineSettings settings;
  // Only the location is filled in; the other settings keep their defaults.
  settings.location = std::move(found);
  return settings;
}

}  // namespace studio
