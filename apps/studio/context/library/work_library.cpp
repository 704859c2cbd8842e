/*
 * Serves the brand's picture library on top of the workspace store: folder scans become entries
 * reconciled into a shoot, filters become store queries, and marks become patches and tag changes.
 * Item listings pass through one helper that checks the states and limits the query to allowed
 * folders. The assistant's calls reuse the general query and triage calls, so they meet the same
 * checks. Thumbnails are made on demand and kept in the cache folder. Ordering product photos is
 * best effort: a failed listing leaves that product as it is.
 */
#include "context/library/work_library.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <span>

#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "core/ascii.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "media/files.hpp"
#include "media/grant.hpp"
#include "media/raw.hpp"
#include "media/thumb.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

constexpr std::uint64_t kDefaultPage = 120;
constexpr std::uint64_t kAssistantPage = 20;
constexpr std::uint64_t kOrderingItems = 500;
constexpr std::uint64_t kResolveCandidates = 200;
// The states a filter may name; list_in_scope refuses a filter holding a state outside this list.
constexpr std::string_view kStates[] = {"raw", "selected", "rejected", "cutout", "edited", "templated", "ready"};

core::Unexpected<CommandError> ws_fail(workspace::WorkspaceError e) {
  return core::unexpected(workspace_error_to_ipc(std::move(e)));
}

std::int64_t file_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::string local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's own tm, so threads don't share a buffer; the text needs 11
  // bytes with its terminator.
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The sub-path trimmed and stripped of its leading and trailing "/".
std::string clean_sub(std::string_view sub) {
  std::string_view s = core::trim_white_space(sub);
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

bool ends_with_jpeg(std::string_view rel) {
  const std::string lower = core::ascii_lower(rel);
  return lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

std::optional<std::string> shoot_kind(const std::vector<workspace::LibraryShoot>& shoots, std::string_view id) {
  for (const auto& s : shoots)
    if (s.id == id) return s.kind;
  return std::nullopt;
}

workspace::LibraryPatch store_patch(const PatchIn& p) {
  // Filled by position, so this order has to follow the field order of LibraryPatch.
  return {p.state, p.priority, p.product, p.campaign, p.shoot, p.note};
}

// The listing of the scope's items: the scope, allowed folders and the filter's conditions.
Res<LibraryItemsPage> list_in_scope(const workspace::Workspace& ws, std::string_view scope, const FilterIn& filter,
                                    std::optional<std::string> folder_only = std::nullopt) {
  for (const auto& s : filter.states)
    if (!is_library_state(s)) return refusal(Ipc::LibraryInvalid);
  auto folders = workspace::list_allowed_folders(ws);
  if (!folders) return ws_fail(std::move(folders).error());
  // Narrows the list to the one folder only when it is allowed; otherwise the list becomes empty
  // and the next check answers with an empty page.
  if (folder_only) {
    const bool allowed = std::find(folders->begin(), folders->end(), *folder_only) != folders->end();
    folders->clear();
    if (allowed) folders->push_back(*folder_only);
  }
  // Without an allowed folder the store isn't asked, so a query never goes out with an empty
  // folder list.
  if (folders->empty()) return LibraryItemsPage{};
  workspace::LibraryFilter f;
  f.shoot = filter.shoot;
  f.states = filter.states;
  f.product = filter.product;
  f.campaign = filter.campaign;
  f.min_priority = filter.min_priority;
  f.tag = filter.tag;
  f.text = filter.text;
  f.kind = filter.kind;
  f.with_missing = filter.with_missing;
  f.order = filter.order;
  f.limit = filter.limit == 0 ? kDefaultPage : filter.limit;
  f.offset = filter.offset;
  f.folders = std::move(*folders);
  auto page = workspace::list_library_items(ws, scope, f);
  if (!page) return ws_fail(std::move(page).error());
  return LibraryItemsPage{std::move(page->items), page->total};
}

}  // namespace

bool is_library_state(std::string_view state) noexcept {
  return std::find(std::begin(kStates), std::end(kStates), state) != std::end(kStates);
}

std::vector<workspace::LibraryItemKey> library_keys(const std::vector<KeyIn>& keys) {
  std::vector<workspace::LibraryItemKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back({k.folder, k.rel_path});
  return out;
}

// With two pictures from Monday, two from Wednesday and one from Thursday, the answer is
// Wednesday: the tie goes to the later day.
std::optional<std::string> shoot_date(const std::vector<workspace::LibraryFile>& files) {
  // Counts files by the first ten characters of their capture time. Files with a shorter one, such
  // as documents, have no vote, and no votes at all give no day.
  std::map<std::string, std::size_t> days;
  for (const auto& f : files)
    if (f.taken_at.size() >= 10) ++days[f.taken_at.substr(0, 10)];
  std::optional<std::string> best;
  std::size_t most = 0;
  for (const auto& [day, n] : days)  // ascending, so a later day of the same count replaces
    if (n >= most) {
      best = day;
      most = n;
    }
  return best;
}

// Tries the given title, then the last part of the sub-path, then that of the folder: sub
// "a/spring" gives "spring", and folder "/pics/autumn/" without a sub-path gives "autumn". A title
// of blanks counts as none, and a folder of "/" alone ends in kNewShootTitle.
std::string new_shoot_title(const std::optional<std::string>& title, std::string_view sub, std::string_view folder) {
  if (title) {
    const std::string_view t = core::trim_white_space(*title);
    if (!t.empty()) return std::string(t);
  }
  std::string_view from = sub;
  if (from.empty()) {
    from = folder;
    while (!from.empty() && (from.back() == '/' || from.back() == '\\')) from.remove_suffix(1);
  }
  const auto cut = from.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? from : from.substr(cut + 1);
  const std::string_view name = core::truncate_scalars(last, 80);
  return name.empty() ? std::string(kNewShootTitle) : std::string(name);
}

// Scans a granted folder and files the result under a new or existing shoot. The picture and
// document scans run before the shoot is saved, so a failure in them leaves no empty shoot behind.
Res<LibraryAddResult> scan_library_folder(const workspace::Workspace& ws, const AddRequest& request,
                                          std::uint64_t limit) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  auto root = PELMORA_TRY(resolve_granted_path(ws, request.folder));

  std::vector<workspace::LibraryShoot> shoots;
  if (request.shoot_id) {
    auto listed = workspace::list_library_shoots(ws, scope);
    if (!listed) return ws_fail(std::move(listed).error());
    shoots = std::move(*listed);
  }
  // An existing shoot's own kind decides over the request's; an unknown id compares unequal, skips
  // the documents and is refused further down.
  const bool catalog =
      request.shoot_id ? shoot_kind(shoots, *request.shoot_id) == "catalog" : request.kind == "catalog";

  const std::string sub = clean_sub(request.sub);
  if (!sub.empty() && !core::validate_relative_path(sub)) return refusal(Ipc::LibraryInvalid);
  // The slash keeps neighbours apart: sub "spring" takes "spring/a.jpg" but not "spring2/a.jpg".
  // An empty prefix takes every path.
  const std::string prefix = sub.empty() ? std::string() : sub + "/";

  auto allowed = workspace::list_allowed_folders(ws);
  if (!allowed) return ws_fail(std::move(allowed).error());
  auto granted = media::grant_folder(root, *allowed);
  if (!granted) return core::unexpected(media_error_to_ipc(granted.error()));

  LibraryAddResult out;
  std::vector<workspace::LibraryFile> entries;
  auto pictures = media::scan_folder_pictures_grouped(*granted, limit);
  if (!pictures) return core::unexpected(media_error_to_ipc(pictures.error()));
  out.truncated = pictures->truncated;
  for (const auto& p : pictures->files) {
    if (!p.rel_path.starts_with(prefix)) continue;
    // A file with a reason is only counted; it does not reach the reconcile step as an entry.
    if (p.reason) {
      ++out.left_out;
      continue;
    }
    const fs::path on_disk = root / p.rel_path;
    workspace::LibraryFile e{p.rel_path, {}, "photo", p.size, file_mtime(on_disk)};
    // A JPEG without a capture date keeps an empty taken_at and so has no vote in shoot_date.
    if (ends_with_jpeg(p.rel_path)) e.taken_at = media::jpeg_capture_date(on_disk).value_or("");
    entries.push_back(std::move(e));
  }
  if (catalog) {
    auto documents = media::scan_folder_documents(*granted, limit);
    if (!documents) return core::unexpected(media_error_to_ipc(documents.error()));
    out.truncated = out.truncated || documents->truncated;
    for (const auto& d : documents->files)
      if (d.rel_path.starts_with(prefix))
        entries.push_back({d.rel_path, {}, "document", d.size, file_mtime(root / d.rel_path)});
  }

  if (!request.shoot_id) {
    workspace::ShootSave shoot;
    shoot.title = new_shoot_title(request.title, sub, request.folder);
    shoot.kind = request.kind.value_or("shoot");
    // The day comes from the collected entries, so the shoot can be saved only after the scans;
    // without a capture date it is today in local time.
    shoot.day = shoot_date(entries).value_or(local_today());
    shoot.folder = request.folder;
    shoot.sub = sub;
    auto saved = workspace::save_library_shoot(ws, scope, shoot);
    if (!saved) return ws_fail(std::move(saved).error());
    if (!*saved) return refusal(Ipc::LibraryInvalid);
    out.shoot_id = std::move(**saved);
  } else {
    // Checked before the reconcile, so entries are never filed under an unknown shoot.
    if (!shoot_kind(shoots, *request.shoot_id)) return refusal(Ipc::LibraryShootUnknown);
    out.shoot_id = *request.shoot_id;
  }

  auto counts = workspace::reconcile_library_folder(ws, scope, out.shoot_id, request.folder, sub, entries);
  if (!counts) return ws_fail(std::move(counts).error());
  out.reconciled = *counts;

  auto videos = media::count_folder_videos(*granted, limit);
  // The video count is extra information: a failed count gives 0 and the add still succeeds.
  out.unsupported_video = videos ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*videos, limit)) : 0;
  return out;
}

// Finds or makes the thumbnail of one picture. Its file name is a hash of folder, path, size and
// modification time, so a picture whose size or time changes gets a new name and the old thumbnail
// is not returned for it.
Res<fs::path> library_thumbnail(const workspace::Workspace& ws, std::string_view folder, std::string_view rel_path) {
  auto root = PELMORA_TRY(resolve_granted_path(ws, folder));
  auto rel = core::validate_relative_path(rel_path);
  if (!rel) return refusal(Ipc::LibraryInvalid);
  auto file = core::open_file_under_root(root, *rel);
  if (!file) return refusal(Ipc::LibraryInvalid);
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0) return refusal(Ipc::MediaIo);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);

  std::string key;
  // A 2048-byte file "a/b.jpg" in "/pics" with time 99 gives the key "/pics|a/b.jpg|2048|99".
  key.append(folder).append("|").append(rel_path).append("|");
  key.append(std::to_string(size)).append("|").append(std::to_string(mtime));
  const std::string digest = media::media_sha256_hex(key);
  const fs::path dir = ws.cache_dir() / "library-thumbs";
  const fs::path target = dir / (digest + ".jpg");
  std::error_code ec;
  // An existing thumbnail answers at once, before the size limit and the maker. The error-code
  // form doesn't throw; a failed test means that the thumbnail is made.
  if (fs::is_regular_file(target, ec)) return target;

  // The size limit spares files with a raw extension; other large files are refused before the
  // thumbnail maker is called.
  if (size > kLibraryThumbMaxBytes && !media::raw_format_from_extension(*rel))
    return core::unexpected(media_error_to_ipc(media::MediaError::too_large(kLibraryThumbMaxBytes)));
  auto jpeg = media::make_thumbnail_jpeg(*file, kLibraryThumbSide);
  if (!jpeg) return core::unexpected(media_error_to_ipc(jpeg.error()));
  // Each maker writes its own temporary file, so two makers of one thumbnail never write into the
  // same file; the last rename leaves one complete JPEG.
  if (!fs::create_directories(dir, ec) && ec) return refusal(Ipc::WorkspaceIo);
  if (!media::write_file_atomic(target, *jpeg)) return refusal(Ipc::WorkspaceIo);
  return target;
}

// One failed store read fails the whole overview, so the caller doesn't get a half-filled one.
Res<LibraryOverview> library_overview_data(const workspace::Workspace& ws) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  LibraryOverview out;
  const brand::BrandBook book = brand_book_or_default(ws, scope);
  for (const auto& c : book.campaigns) out.campaigns.push_back({c.id, c.title});
  auto products = workspace::list_products(ws, scope);
  if (!products) return ws_fail(std::move(products).error());
  // The set drops repeated product names and sorts the rest.
  std::set<std::string> names;
  for (auto& p : *products) names.insert(std::move(p.name));
  out.products.assign(names.begin(), names.end());
  auto shoots = workspace::list_library_shoots(ws, scope);
  if (!shoots) return ws_fail(std::move(shoots).error());
  out.shoots = std::move(*shoots);
  auto counts = workspace::library_state_counts(ws, scope, std::nullopt);
  if (!counts) return ws_fail(std::move(counts).error());
  out.counts = *counts;
  auto tags = workspace::library_tag_counts(ws, scope);
  if (!tags) return ws_fail(std::move(tags).error());
  out.tags = std::move(*tags);
  return out;
}

Res<LibraryItemsPage> query_library_items(const workspace::Workspace& ws, const FilterIn& filter) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  return list_in_scope(ws, scope, filter);
}

Res<std::uint32_t> triage_library_items(const workspace::Workspace& ws, const std::vector<KeyIn>& keys,
                                        const PatchIn& patch) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  if (keys.empty() || keys.size() > workspace::kLibraryKeysMax) return refusal(Ipc::LibraryInvalid);
  // A shoot id that is set but empty passes without the lookup; another has to name a shoot of
  // this brand.
  if (patch.shoot && !patch.shoot->empty()) {
    auto shoots = workspace::list_library_shoots(ws, scope);
    if (!shoots) return ws_fail(std::move(shoots).error());
    if (!shoot_kind(*shoots, *patch.shoot)) return refusal(Ipc::LibraryShootUnknown);
  }
  auto changed = workspace::update_library_items(ws, scope, library_keys(keys), store_patch(patch));
  if (!changed) return ws_fail(std::move(changed).error());
  return *changed;
}

// ---- catalogue making and the assistant

void order_product_photos(const workspace::Workspace& ws, std::vector<workspace::Product>& products) {
  // The function reports no errors: without a scope the products stay as they are, and further
  // down a failed or empty listing skips just that product.
  auto scope = current_brand_scope(ws);
  if (!scope) return;
  for (auto& product : products) {
    // A lone photo has no order to find, and it stays even when its item is rejected.
    if (product.photos.size() < 2) continue;
    FilterIn filter;
    filter.product = product.name;
    filter.limit = kOrderingItems;
    auto listed = list_in_scope(ws, *scope, filter, product.folder);
    if (!listed || listed->items.empty()) continue;
    // The keys are views into the listed items, so the listing must stay alive and unmoved while
    // the map is used.
    std::map<std::string_view, const LibraryItemView*> by_path;
    for (const auto& i : listed->items) by_path.emplace(i.rel_path, &i);
    struct Ranked {
      int group;
      int priority;
      workspace::ProductPhoto photo;
    };
    std::vector<Ranked> ranked;
    for (auto& photo : product.photos) {
      // The listing is of the product's folder: a photo moved in from another has no item in it.
      const auto it = photo.folder.empty() ? by_path.find(photo.rel_path) : by_path.end();
      const LibraryItemView* item = it == by_path.end() ? nullptr : it->second;
      // Group 0 is an item past raw and not rejected, 1 is raw or without an item, 2 is rejected;
      // the lower group comes first. Photos A (raw, priority 3), B (selected, 1), C (rejected) and
      // D (selected, 2) end as D, B, A at positions 0, 1, 2, with C dropped.
      int group = 1;
      int priority = 0;
      if (item && item->state == "rejected") {
        group = 2;
      } else {
        if (item && item->state != "raw") group = 0;
        if (item) priority = std::min<int>(item->priority, 3);
      }
      ranked.push_back({group, priority, std::move(photo)});
    }
    // The stable sort keeps the earlier order among equals; rejected photos are not compared by
    // priority and so keep theirs.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      if (a.group != b.group) return a.group < b.group;
      return a.group != 2 && a.priority > b.priority;
    });
    // When all photos are rejected they all stay, so a product with photos doesn't end up with
    // none.
    const bool any_kept = std::any_of(ranked.begin(), ranked.end(), [](const Ranked& r) { return r.group != 2; });
    product.photos.clear();
    for (auto& r : ranked) {
      if (any_kept && r.group == 2) continue;
      r.photo.position = static_cast<std::uint32_t>(product.photos.size());
      product.photos.push_back(std::move(r.photo));
    }
  }
}

// Turns paths into library keys. A path found in two allowed folders gives two keys, and a path
// that adds no key refuses the whole list.
Res<std::vector<KeyIn>> resolve_library_files(const workspace::Workspace& ws, const std::vector<std::string>& files,
                                              const std::optional<std::string>& shoot) {
  std::vector<KeyIn> keys;
  for (const auto& path : files) {
    FilterIn filter;
    filter.text = path;
    filter.shoot = shoot;
    filter.limit = kResolveCandidates;
    auto listed = PELMORA_TRY(query_library_items(ws, filter));
    bool added = false;
    for (const auto& item : listed.items) {
      // The text condition only narrows the candidates; a key is taken on an exact path match.
      if (item.rel_path != path) continue;
      KeyIn key{item.folder, item.rel_path};
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(std::move(key));
      added = true;
    }
    if (!added) return refusal(Ipc::LibraryInvalid);
  }
  return keys;
}

Res<AssistantLibraryList> assistant_library_list(const workspace::Workspace& ws, const LibraryListArgs& args) {
  FilterIn filter;
  filter.shoot = args.shoot;
  filter.states = args.states;
  filter.product = args.product;
  filter.campaign = args.campaign;
  filter.min_priority = args.min_priority;
  filter.tag = args.tag;
  filter.text = args.text;
  filter.limit = args.limit.value_or(kAssistantPage);
  auto page = PELMORA_TRY(query_library_items(ws, filter));
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  auto shoots = workspace::list_library_shoots(ws, scope);
  if (!shoots) return ws_fail(std::move(shoots).error());
  // Asked for the brand scope without the filter, so the counts don't follow it, while the total
  // comes from the filtered query.
  auto counts = workspace::library_state_counts(ws, scope, std::nullopt);
  if (!counts) return ws_fail(std::move(counts).error());

  AssistantLibraryList out;
  out.total = page.total;
  out.counts = *counts;
  // Items carry a shoot id but the assistant gets the title; an id without a listed shoot becomes
  // an empty title.
  std::map<std::string, std::string> titles;
  for (const auto& s : *shoots) {
    out.shoots.push_back({s.id, s.title, s.kind, s.total, s.selected});
    titles.emplace(s.id, s.title);
  }
  for (auto& i : page.items) {
    const auto t = titles.find(i.shoot_id);
    out.items.push_back({std::move(i.rel_path), t == titles.end() ? std::string() : t->second, std::move(i.state),
                         std::move(i.product), i.priority, std::move(i.tags)});
  }
  return out;
}

// Checks come before changes: a campaign that is named has to be in the brand book, and each path
// has to resolve, before the first patch or tag is written.
Res<std::uint32_t> assistant_library_mark(const workspace::Workspace& ws, const LibraryMarkArgs& args) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  if (args.campaign && !args.campaign->empty()) {
    const brand::BrandBook book = brand_book_or_default(ws, scope);
    const bool known = std::any_of(book.campaigns.begin(), book.campaigns.end(),
                                   [&](const brand::Campaign& c) { return c.id == *args.campaign; });
    if (!known) return refusal(Ipc::LibraryInvalid);
  }
  auto keys = PELMORA_TRY(resolve_library_files(ws, args.files, args.shoot));
  if (args.state || args.product || args.campaign || args.priority) {
    PatchIn patch;
    patch.state = args.state;
    patch.product = args.product;
    patch.campaign = args.campaign;
    patch.priority = args.priority;
    PELMORA_TRY(triage_library_items(ws, keys, patch));
  }
  const auto store_keys = library_keys(keys);
  if (args.add_tag) {
    auto tagged = workspace::set_library_tag(ws, scope, store_keys, *args.add_tag, true);
    if (!tagged) return ws_fail(std::move(tagged).error());
  }
  // The removal comes second, so it has the last word when both name the same tag.
  if (args.remove_tag) {
    auto untagged = workspace::set_library_tag(ws, scope, store_keys, *args.remove_tag, false);
    if (!untagged) return ws_fail(std::move(untagged).error());
  }
  // Counts the resolved keys, not the changed items: one path found in two folders returns 2.
  return static_cast<std::uint32_t>(keys.size());
}

}  // namespace studio
