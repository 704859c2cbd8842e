// The one walk behind the folder scans: an explicit stack of folders, each listed whole and sorted
// by name bytes, entries checked by the safe-path rules, links never followed, at most five levels
// below the scanned folder. Folders are opened through the descriptor layer one component at a time.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "core/ascii.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "core/unicode.hpp"
#include "fd.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"
#include "media/grant.hpp"
#include "media/raw.hpp"

namespace media {

namespace {

// The scanned folder is depth 0, so folders at depth 5 are still listed and their subfolders are
// not.
constexpr std::uint32_t kMaxDepth = 5;

// Cuts at the last dot, so "a.tar.gz" gives "a.tar"; a name whose only dot comes first, such as
// ".hidden", stays whole.
std::string stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// A name with no extension gives an empty string, which is in none of the lists below.
std::string lower_ext(std::string_view name) {
  const auto e = file_extension(name);
  return e ? core::ascii_lower(*e) : std::string();
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool starts(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

// An exact, case-sensitive comparison, so callers pass text that is already lower case.
template <std::size_t N>
bool one_of(std::string_view s, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// Files of these kinds are not listed by a picture scan; their stems serve to recognise pictures
// exported from them.
constexpr std::string_view kDesignExt[] = {"ai", "xd", "psd", "psb", "cdr", "fig", "eps", "indd", "sketch", "afdesign"};
constexpr std::string_view kVideoExt[] = {"mp4", "mov", "avi", "mkv", "m4v", "mts", "webm"};
constexpr std::string_view kDocumentExt[] = {"pdf", "doc", "xls", "csv", "docx", "xlsx", "pptx"};

struct Entry {
  std::string name, rel;
  std::uint64_t size = 0;
};

// What the walk carries from a folder to its subfolders. An empty `rel` stands for the scanned
// folder itself. `walk` sets `rel` and `depth`; the other fields belong to the visitor.
struct FolderState {
  std::string rel;
  std::uint32_t depth = 0;
  bool screenshot = false;
  bool export_folder = false;
  std::vector<std::string> inherited_stems;
};

// What a scan does with the walk: take a file, finish a folder (false ends the walk), and derive a
// subfolder's state.
struct Visitor {
  virtual ~Visitor() = default;
  // Called for the regular files of one folder in name order, and followed by `folder_done` for
  // that folder before the next one starts, so a visitor can gather a folder's files without
  // keeping folders apart.
  virtual void file(const core::Folder& dir, FolderState& state, Entry entry) = 0;
  // May change `state`: the changed state is the parent that `child` receives for the subfolders.
  virtual bool folder_done(const core::Folder& dir, FolderState& state) = 0;
  virtual FolderState child(const FolderState& parent, const std::string& name, std::string rel) = 0;
};

MediaError listing_failed(const std::string& why) { return MediaError::io(why); }

// The names of a folder's entries, sorted by their bytes.
MediaResult<std::vector<std::string>> list_names(const core::Folder& dir) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is used
  // and `dir` stays open for the caller. The two share one read position, hence the rewind before
  // reading.
  const int fd = ::dup(dir.fd());
  if (fd < 0) return core::unexpected(MediaError::from_errno(errno));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // Saved before close, which may set errno itself.
    const int e = errno;
    ::close(fd);
    return core::unexpected(MediaError::from_errno(e));
  }
  ::rewinddir(d);
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure; errno tells them apart only if it was
    // cleared before the call.
    errno = 0;
    const dirent* ent = ::readdir(d);
    if (ent == nullptr) {
      const int e = errno;
      ::closedir(d);
      if (e != 0) return core::unexpected(MediaError::from_errno(e));
      break;
    }
    const std::string_view n(ent->d_name);
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Depth first, a folder's files before its subfolders. The stack holds states rather than open
// folders: a folder is opened again from the root by its relative path when its turn comes, so
// waiting folders cost no descriptors. A folder that cannot be opened or listed fails the whole
// scan.
MediaResult<void> walk(const GrantedFolder& granted, Visitor& v) {
  auto root = core::Folder::open_root(granted.path());
  if (!root) return core::unexpected(listing_failed("the folder cannot be opened: " + root.error().message()));
  std::vector<FolderState> stack;
  stack.push_back(FolderState{});
  while (!stack.empty()) {
    FolderState state = std::move(stack.back());
    stack.pop_back();
    // Declared outside the branch so that the opened subfolder outlives the `dir` reference, which
    // is used for the rest of the turn.
    std::optional<core::Folder> sub;
    if (!state.rel.empty()) {
      auto d = root->open_dir(state.rel);
      if (!d) return core::unexpected(listing_failed("a folder cannot be opened: " + d.error().message()));
      sub.emplace(std::move(*d));
    }
    const core::Folder& dir = sub ? *sub : *root;
    auto names = PELMORA_TRY(list_names(dir));
    std::vector<std::pair<std::string, std::string>> subfolders;  // name, rel
    for (auto& name : names) {
      // A name that fails this check or the path check is passed over without an error, and if it
      // is a folder, so is all that lies below it.
      if (!core::is_valid_utf8(name)) continue;
      std::string rel = state.rel.empty() ? name : state.rel + "/" + name;
      if (!core::validate_relative_path(rel)) continue;
      struct stat st {};
      if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return core::unexpected(MediaError::from_errno(errno));
      if (S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        // The path is moved in here or into the Entry below, never both; the name is copied
        // because `names` is still being walked.
        if (state.depth + 1 <= kMaxDepth) subfolders.emplace_back(name, std::move(rel));
      } else if (S_ISREG(st.st_mode)) {
        v.file(dir, state, Entry{std::move(name), std::move(rel), static_cast<std::uint64_t>(st.st_size)});
      }
    }
    // A visitor that has enough ends the walk as a success, not as an error.
    if (!v.folder_done(dir, state)) return {};
    // Pushed last to first so that they are popped in name order: with "a" and "b", "a" is on top,
    // and its whole subtree is finished before "b".
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
      FolderState child = v.child(state, it->first, it->second);
      child.rel = it->second;
      child.depth = state.depth + 1;
      stack.push_back(std::move(child));
    }
  }
  return {};
}

bool screen_sized_header(std::string_view head) {
  const auto size = png_header_size(head);
  if (!size) return false;
  const std::uint32_t w = size->width, h = size->height;
  // Sorting the sides lets one table serve both orientations: 1080 × 1920 is looked up as 1920,
  // 1080.
  const std::uint32_t longer = std::max(w, h), shorter = std::min(w, h);
  static constexpr std::pair<std::uint32_t, std::uint32_t> kScreens[] = {
      {1280, 720},  {1280, 800},  {1366, 768},  {1440, 900},  {1536, 864},  {1600, 900},
      {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {2880, 1800},
      {3840, 2160}, {1334, 750},  {1792, 828},  {2340, 1080}, {2400, 1080}, {2436, 1125},
      {2532, 1170}, {2556, 1179}, {2688, 1242}, {2778, 1284}, {2796, 1290}, {1600, 720}};
  for (const auto& [l, s] : kScreens)
    if (longer == l && shorter == s) return true;
  // A long scrolled page: at least 2000 high and two and a half times as high as wide. Width 1000
  // gives 2500, so a height of 2600 passes; width 700 gives 1750, but a height of 1800 fails on
  // the 2000. The product is taken in 64 bits, so a huge width cannot wrap round.
  const std::uint64_t tall = std::min<std::uint64_t>(std::uint64_t{w} * 5, UINT32_MAX) / 2;
  return h >= 2000 && h >= tall;
}

// Twenty-four bytes reach to the end of the width and height in a PNG's first chunk. A shorter
// file, or a read error, gives the bytes read so far.
std::string read_head(int fd) {
  std::string head(24, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head;
}

// ---- picture scans ----

bool web_address(std::string_view s) {
  // Tests the part before the first underscore or space: "example.com_page 2" is judged by
  // "example.com", whose last label is in the list. A part ending in a dot has an empty last label
  // and fails.
  const auto cut = s.find_first_of("_ ");
  const std::string_view p = cut == std::string_view::npos ? s : s.substr(0, cut);
  if (!contains(p, ".")) return false;
  for (char c : p)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  static constexpr std::string_view kTlds[] = {"com", "net", "org", "pro",  "app",  "dev",   "xyz",    "info", "shop",
                                               "site", "store", "online", "ir", "io", "co", "ai", "me", "uk"};
  return one_of(p.substr(p.rfind('.') + 1), kTlds);
}

// `stem` keeps the file's own spelling for the numbered groups; `lower_stem` serves the
// comparisons that ignore case.
struct Picture {
  std::string name, rel, stem, lower_stem, ext;
  std::uint64_t size;
  bool raw;
};

// What has been gathered from the folder being walked, judged as a whole in `folder_done`.
struct PictureFolder {
  std::vector<Picture> pictures;
  std::vector<std::string> own_stems;
};

// Gathers a folder's files in `file` and decides on them in `folder_done`, since RAW twins, design
// stems and numbered groups can be known only once the whole folder has been seen.
class PictureScan : public Visitor {
 public:
  PictureScan(std::uint64_t limit, bool grouped) : limit_(limit), grouped_(grouped) {}

  void file(const core::Folder&, FolderState&, Entry e) override {
    const std::string ext = lower_ext(e.name);
    const bool raw = raw_format_from_extension(e.name).has_value();
    if (picture_extension(e.name) || raw) {
      // Both stems are taken before the name is moved into the list.
      std::string stem = stem_of(e.name);
      std::string lower = core::lower_full(stem);
      current_.pictures.push_back({std::move(e.name), std::move(e.rel), std::move(stem), std::move(lower), ext, e.size, raw});
    } else if (one_of(ext, kDesignExt)) {
      current_.own_stems.push_back(core::lower_full(stem_of(e.name)));
    }
  }

  bool folder_done(const core::Folder& dir, FolderState& state) override {
    // Emptied here so that the next folder starts with nothing of this one.
    PictureFolder f = std::move(current_);
    current_ = {};
    // Camera RAW twins of a picture in the same folder are dropped.
    std::set<std::string> plain;
    // With "IMG_1.jpg" and "img_1.cr2" in one folder the RAW file is dropped; a RAW file without
    // such a twin stays.
    for (const auto& p : f.pictures)
      if (!p.raw) plain.insert(p.lower_stem);
    std::erase_if(f.pictures, [&](const Picture& p) { return p.raw && plain.count(p.lower_stem) > 0; });
    // The folder's design stems: its own, then the inherited ones (kept for its subfolders).
    std::vector<std::string> stems = std::move(f.own_stems);
    stems.insert(stems.end(), state.inherited_stems.begin(), state.inherited_stems.end());
    // Stored back into the state because `child` reads it from there after this call.
    state.inherited_stems = stems;
    std::set<std::string> slices;
    if (grouped_ && state.export_folder) {
      // Stems ending in an underscore and one to three digits, grouped by what precedes it:
      // "hero_01", "hero_02" and "hero_03" form a group of three and count as slices, while two
      // alone do not. The grouping is case-sensitive.
      std::map<std::string, std::vector<std::string>> groups;
      for (const auto& p : f.pictures) {
        const auto us = p.stem.rfind('_');
        if (us == std::string::npos || us == 0) continue;
        const std::string_view digits = std::string_view(p.stem).substr(us + 1);
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
          continue;
        groups[p.stem.substr(0, us)].push_back(p.stem);
      }
      for (const auto& [_, members] : groups)
        if (members.size() >= 3) slices.insert(members.begin(), members.end());
    }
    for (const auto& p : f.pictures) {
      // The limit runs over all folders together. The list is marked cut short only when a further
      // picture turns up: with a limit of 2, two pictures are a complete list and a third sets the
      // mark. Checking before `reason_of` spares a header read for a picture that will not be
      // listed.
      if (out_.files.size() >= limit_) {
        out_.truncated = true;
        return false;
      }
      std::optional<SkipReason> reason;
      if (grouped_) reason = reason_of(dir, state, stems, slices, p);
      out_.files.push_back(FolderPicture{p.rel, p.size, reason});
    }
    return true;
  }

  FolderState child(const FolderState& parent, const std::string& name, std::string) override {
    FolderState c;
    const std::string lower = core::lower_full(name);
    // Judged by the folder's own name, so unlike the screenshot mark it does not pass down to
    // subfolders.
    c.export_folder = lower == "export" || lower == "exports" || lower == "images" || lower == "slices";
    // Design stems go down into export folders alone: "poster.ai" can mark "export/poster-2.png",
    // but not a picture in a sibling folder named "photos".
    if (c.export_folder) c.inherited_stems = parent.inherited_stems;
    c.screenshot = parent.screenshot;
    for (std::string_view w : {"screenshot", "screen shot", "screencapture", "captures", "اسکرین"})
      c.screenshot = c.screenshot || contains(lower, w);
    return c;
  }

  // Moves the list out, so the scan is spent afterwards.
  FolderPictureList result() && { return std::move(out_); }

 private:
  static std::optional<SkipReason> reason_of(const core::Folder& dir, const FolderState& state,
                                             const std::vector<std::string>& stems, const std::set<std::string>& slices,
                                             const Picture& p) {
    // The first rule that matches decides. Those on names and folders come first, and the one that
    // has to open the file comes last.
    const std::string& s = p.lower_stem;
    if (state.screenshot) return SkipReason::Screen;
    for (std::string_view w : {"screenshot", "screen shot", "screen_shot", "screen-shot", "screencapture",
                               "screen capture", "screen-capture", "capture", "snip", "اسکرین", "عکس صفحه",
                               "تصویر صفحه"})
      if (starts(s, w)) return SkipReason::Screen;
    // "%2f" and "%3a" are a slash and a colon as escaped in web addresses, in lower case because
    // the stem is.
    if (contains(s, "screenshot") || contains(s, "%2f") || contains(s, "%3a")) return SkipReason::Screen;
    if (web_address(s)) return SkipReason::Screen;
    // The stem must match whole or be followed by a separator: "poster" marks "poster" and
    // "poster-2" but not "posters".
    for (const auto& d : stems) {
      if (!starts(s, d)) continue;
      if (s.size() == d.size()) return SkipReason::Design;
      const char next = s[d.size()];
      if (next == ' ' || next == '-' || next == '.' || next == '_') return SkipReason::Design;
    }
    if (contains(s, "mockup") || contains(s, "mock-up") || contains(s, "موکاپ")) return SkipReason::Design;
    if (starts(s, "logo") || starts(s, "لوگو")) return SkipReason::Design;
    if (slices.count(p.stem) > 0) return SkipReason::Design;
    if (p.ext == "png") {
      // The entry may have changed since the walk looked at it: O_NOFOLLOW refuses a link put in
      // its place, and O_NONBLOCK keeps a pipe from holding up the open. A file that cannot be
      // opened simply gets no reason.
      const int fd = ::openat(dir.fd(), p.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        core::UniqueFd owned(fd);
        if (screen_sized_header(read_head(fd))) return SkipReason::Screen;
      }
    }
    return std::nullopt;
  }

  std::uint64_t limit_;
  bool grouped_;
  PictureFolder current_;
  FolderPictureList out_;
};

// Video counts and document lists: a file rule only.
class KindScan : public Visitor {
 public:
  KindScan(std::uint64_t limit, bool videos) : limit_(limit), videos_(videos) {}
  void file(const core::Folder&, FolderState&, Entry e) override {
    const std::string ext = lower_ext(e.name);
    if (videos_) {
      // The count stops at the limit, so a result equal to the limit means that many or more.
      if (one_of(ext, kVideoExt) && count_ < limit_) ++count_;
    } else if (one_of(ext, kDocumentExt)) {
      if (out_.files.size() < limit_) {
        out_.files.push_back(FolderFile{std::move(e.rel), e.size});
      } else {
        out_.truncated = true;
      }
    }
  }
  // The walk goes on to the end even when the limit is reached.
  bool folder_done(const core::Folder&, FolderState&) override { return true; }
  FolderState child(const FolderState&, const std::string&, std::string) override { return {}; }

  std::uint64_t count_ = 0;
  FolderFileList out_;

 private:
  std::uint64_t limit_;
  bool videos_;
};

}  // namespace

MediaResult<FolderPictureList> scan_folder_pictures_grouped(const GrantedFolder& folder, std::uint64_t limit) {
  PictureScan scan(limit, true);
  PELMORA_TRY(walk(folder, scan));
  return std::move(scan).result();
}

// The same walk and RAW twin rule without the judging: no reasons are worked out and no picture's
// header is read.
MediaResult<FolderFileList> scan_folder_pictures(const GrantedFolder& folder, std::uint64_t limit) {
  PictureScan scan(limit, false);
  PELMORA_TRY(walk(folder, scan));
  FolderPictureList pictures = std::move(scan).result();
  FolderFileList out;
  out.truncated = pictures.truncated;
  out.files.reserve(pictures.files.size());
  for (auto& p : pictures.files) out.files.push_back(FolderFile{std::move(p.rel_path), p.size});
  return out;
}

MediaResult<std::uint64_t> count_folder_videos(const GrantedFolder& folder, std::uint64_t limit) {
  KindScan scan(limit, true);
  PELMORA_TRY(walk(folder, scan));
  return scan.count_;
}

MediaResult<FolderFileList> scan_folder_documents(const GrantedFolder& folder, std::uint64_t limit) {
  KindScan scan(limit, false);
  PELMORA_TRY(walk(folder, scan));
  // The walk lists a folder's files before its subfolders, so "b.pdf" comes ahead of "a/c.pdf";
  // sorting puts the paths in byte order. The limit was applied earlier, in walk order.
  std::sort(scan.out_.files.begin(), scan.out_.files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.rel_path < b.rel_path; });
  return std::move(scan.out_);
}

// False as well when the file cannot be opened or its header gives no size.
bool is_screen_sized(const std::filesystem::path& png) {
  auto fd = open_regular_file(png);
  return fd && screen_sized_header(read_head(fd->get()));
}

}  // namespace media
