#include "context/catalog/catalog_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>

#include "context/common/clean_text.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "core/unicode.hpp"
#include "production/colour_words.hpp"

namespace studio {
namespace {

using workspace::ProductInput;
using workspace::ProductPhoto;
using Ipc = ipc::IpcError;
using namespace std::string_view_literals;

constexpr std::array kViewLabels{"نمای نزدیک"sv, "نمای پشت"sv, "نمای جلو"sv, "نمای کنار"sv, "جزئیات"sv,
                                 "کلوزآپ"sv,     "کلوز آپ"sv,  "close-up"sv, "detail"sv};

constexpr std::uint64_t kNoNumber = std::numeric_limits<std::uint64_t>::max();

std::string decimal(std::uint64_t n) { return std::to_string(n); }

const std::string* first_colour(const PhotoFacts& facts) {
  return facts.colors.empty() ? nullptr : &facts.colors.front();
}

// Relative path -> (photo number, facts).
using Lookup = std::map<std::string, std::pair<std::uint64_t, const PhotoFacts*>, std::less<>>;

Lookup lookup_of(const std::vector<DescribedPhoto>& photos) {
  Lookup out;
  for (std::size_t i = 0; i < photos.size(); ++i) out.emplace(photos[i].rel_path, std::pair{i, &photos[i].facts});
  return out;
}

std::uint64_t photo_number(const Lookup& lookup, const ProductPhoto& photo) {
  const auto it = lookup.find(photo.rel_path);
  return it == lookup.end() ? kNoNumber : it->second.first;
}

std::uint64_t first_number(const Lookup& lookup, const ProductInput& product) {
  std::uint64_t best = kNoNumber;
  for (const ProductPhoto& p : product.photos) best = std::min(best, photo_number(lookup, p));
  return best;
}

int view_rank(const Lookup& lookup, const ProductPhoto& photo) {
  const auto it = lookup.find(photo.rel_path);
  if (it == lookup.end()) return 0;
  const std::string& view = it->second.second->view;
  if (view == "back") return 1;
  if (view == "close") return 2;
  if (view == "detail") return 3;
  return 0;
}

void recompute_colours(ProductInput& product) { product.colors = main_colours(product.photos, product.colors); }

// Whether both colour lists are empty, or both non-empty with equal first colours.
bool same_first_colour(const ProductInput& a, const ProductInput& b) {
  if (a.colors.empty() || b.colors.empty()) return a.colors.empty() && b.colors.empty();
  return a.colors.front() == b.colors.front();
}

bool can_merge_into(const ProductInput& small, const ProductInput& neighbour) {
  return neighbour.note.empty() && same_key(small.category, neighbour.category) && same_first_colour(small, neighbour);
}

void append_photos(ProductInput& to, const ProductInput& from) {
  to.photos.insert(to.photos.end(), from.photos.begin(), from.photos.end());
}

void sort_by_first_photo(std::vector<ProductInput>& products, const Lookup& lookup) {
  std::stable_sort(products.begin(), products.end(), [&](const ProductInput& a, const ProductInput& b) {
    return first_number(lookup, a) < first_number(lookup, b);
  });
}

// One merge of a small product into a neighbour; false when no product can be merged.
bool merge_one_small_neighbour(std::vector<ProductInput>& products) {
  for (std::size_t i = 0; i < products.size(); ++i) {
    const ProductInput& p = products[i];
    if (p.photos.size() > 2 || !p.note.empty()) continue;
    std::optional<std::size_t> into;
    if (i > 0 && can_merge_into(p, products[i - 1]))
      into = i - 1;
    else if (i + 1 < products.size() && can_merge_into(p, products[i + 1]))
      into = i + 1;
    if (!into) continue;
    append_photos(products[*into], p);
    recompute_colours(products[*into]);
    products.erase(products.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

}  // namespace

bool photo_folder_valid(std::string_view folder) {
  if (folder.empty()) return true;
  if (folder.front() != '/' || folder.find('\0') != std::string_view::npos || !core::is_valid_utf8(folder)) return false;
  for (std::size_t at = 0; at <= folder.size();) {
    const std::size_t slash = std::min(folder.find('/', at), folder.size());
    const std::string_view segment = folder.substr(at, slash - at);
    if (segment == "." || segment == "..") return false;
    at = slash + 1;
  }
  return true;
}

std::string foreign_mark_note(std::string_view mark) {
  return "روی کالا نشان برند دیگری («" + std::string(mark) +
         "») دیده می‌شود؛ اگر این کالا را نمی‌فروشید، آن را از کاتالوگ بردارید.";
}

std::string base_colour(std::string_view text) {
  if (auto name = production::colour_name_in(production::colour_search_text(text))) return std::string(*name);
  return clean_text(text, kColourChars);
}

std::string match_key(std::string_view text) {
  const std::string valid = core::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t at = pos;
    const char32_t c = core::next_scalar(valid, pos);
    if (!core::is_alphanumeric(c)) continue;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c));
    } else {
      out += core::lower_full(std::string_view(valid).substr(at, pos - at));
    }
  }
  return out;
}

bool same_key(std::string_view a, std::string_view b) { return match_key(a) == match_key(b); }

std::vector<std::string> main_colours(const std::vector<ProductPhoto>& photos, const std::vector<std::string>& colours) {
  std::vector<std::string_view> votes;
  for (const ProductPhoto& p : photos)
    if (!p.color.empty()) votes.emplace_back(p.color);
  if (votes.empty()) votes.assign(colours.begin(), colours.end());
  std::vector<std::pair<std::string, std::size_t>> counted;
  for (std::string_view v : votes) {
    std::string base = base_colour(v);
    auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == base; });
    if (it == counted.end())
      counted.emplace_back(std::move(base), 1);
    else
      ++it->second;
  }
  std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (auto& c : counted) {
    if (out.size() == 3) break;
    out.push_back(std::move(c.first));
  }
  return out;
}

bool is_view_label(std::string_view name) {
  const std::string n = trimmed_lower(name);
  for (std::string_view label : kViewLabels) {
    if (n.starts_with(label)) return true;
    if (n.find("(" + std::string(label)) != std::string::npos) return true;
  }
  return false;
}

PhotoSelection select_catalog_photos(const media::FolderPictureList& listing,
                                     const std::optional<std::vector<std::string>>& parts, bool with_left_out,
                                     std::uint64_t limit, const FolderHeld& held) {
  PhotoSelection out;
  FolderScan& scan = out.scan;
  struct Candidate {
    const media::FolderPicture* entry;
    std::size_t part;
    bool held;  // in a product already
  };
  std::vector<Candidate> candidates;
  std::uint64_t held_candidates = 0;
  for (const media::FolderPicture& entry : listing.files) {
    const std::string_view rel = entry.rel_path;
    const std::size_t slash = rel.find('/');
    const std::string_view name = slash == std::string_view::npos ? std::string_view{} : rel.substr(0, slash);
    auto part = std::find_if(scan.parts.begin(), scan.parts.end(), [&](const ScanPart& p) { return p.name == name; });
    if (part == scan.parts.end()) {
      ScanPart added;
      added.name = std::string(name);
      added.chosen = !parts || std::find(parts->begin(), parts->end(), name) != parts->end();
      scan.parts.push_back(std::move(added));
      part = scan.parts.end() - 1;
    }
    if (part->chosen) out.listed.pictures.push_back(entry.rel_path);
    if (!entry.reason) {
      ++part->photos;
    } else {
      ++part->not_product;
      if (scan.examples.size() < kLeftOutExamples)
        scan.examples.push_back({entry.rel_path, *entry.reason == media::SkipReason::Screen ? "screen" : "design"});
      ++scan.not_product;
      if (!with_left_out) continue;
    }
    if (!part->chosen) continue;
    const bool in_product = held.in_products.contains(entry.rel_path);
    held_candidates += in_product ? 1 : 0;
    candidates.push_back({&entry, static_cast<std::size_t>(part - scan.parts.begin()), in_product});
  }
  // The photos no product holds yet first, then the others; each kept in listing order.
  std::uint64_t new_room = std::min<std::uint64_t>(candidates.size() - held_candidates, limit);
  std::uint64_t held_room = std::min(held_candidates, limit - new_room);
  for (const Candidate& c : candidates) {
    std::uint64_t& room = c.held ? held_room : new_room;
    if (room == 0) {
      ++scan.over_limit;
      if (!c.held) ++scan.over_limit_new;
      continue;
    }
    --room;
    out.photos.push_back({c.entry->rel_path, c.entry->size});
    ++scan.parts[c.part].described;
    const auto cached = held.described.find(c.entry->rel_path);
    if (cached != held.described.end() && cached->second.size == c.entry->size) ++scan.known;
  }
  scan.described = out.photos.size();
  scan.limit = limit;
  scan.with_left_out = with_left_out;
  scan.incomplete = listing.truncated;
  // A listing cut short may have left out pictures of any section: it shows none whole.
  out.listed.whole_folder = !parts && !listing.truncated;
  if (!listing.truncated)
    for (const ScanPart& part : scan.parts)
      if (part.chosen) out.listed.sections.push_back(part.name);
  return out;
}

std::vector<DescriptionRow> catalog_description_rows(const std::vector<DescribedPhoto>& photos, std::uint64_t start) {
  std::vector<DescriptionRow> rows;
  rows.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const PhotoFacts& f = photos[i].facts;
    rows.push_back({start + i, photos[i].rel_path, f.product, f.category, f.colors, f.tone, f.view, f.details});
  }
  return rows;
}

ProductInput build_product_group(const std::vector<DescribedPhoto>& photos, const std::vector<std::uint64_t>& numbers,
                                 const Group* group, const std::map<std::string, std::string>& photo_colours) {
  ProductInput out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const DescribedPhoto& photo = photos[numbers[i]];
    ProductPhoto p;
    p.rel_path = photo.rel_path;
    p.position = static_cast<std::uint32_t>(i);
    if (auto it = photo_colours.find(decimal(numbers[i])); it != photo_colours.end())
      p.color = it->second;
    else if (const std::string* c = first_colour(photo.facts))
      p.color = *c;
    if (!p.color.empty() && std::find(out.colors.begin(), out.colors.end(), p.color) == out.colors.end())
      out.colors.push_back(p.color);
    out.photos.push_back(std::move(p));
  }
  const PhotoFacts& first = photos[numbers.front()].facts;
  if (group != nullptr) {
    out.name = clean_text(group->name, kProductNameChars);
    out.category = clean_text(group->category, kCategoryChars);
    if (out.category.empty()) out.category = first.category;
    out.details = clean_text(group->details, kGroupDetailsChars);
    if (out.details.empty()) out.details = first.details;
    if (group->prop) out.note = std::string(kScenePropNote);
  } else {
    out.name = first.product;
    out.category = first.category;
    out.details = first.details;
  }
  return out;
}

std::optional<std::vector<ProductInput>> parse_group_answer(std::string_view answer,
                                                            const std::vector<DescribedPhoto>& photos) {
  const auto value = first_json_value(answer);
  if (!value) return std::nullopt;
  auto read = pjson::from_value<GroupAnswer>(*value);
  if (!read) return std::nullopt;
  std::vector<bool> marked(photos.size(), false);
  for (const Group& g : read->groups) {
    if (g.photos.empty() || clean_text(g.name, kProductNameChars).empty()) return std::nullopt;
    for (std::uint64_t n : g.photos) {
      if (n >= photos.size() || marked[n]) return std::nullopt;
      marked[n] = true;
    }
  }
  if (std::find(marked.begin(), marked.end(), false) != marked.end()) return std::nullopt;
  std::vector<ProductInput> out;
  for (const Group& g : read->groups) {
    std::vector<std::uint64_t> numbers = g.photos;
    std::sort(numbers.begin(), numbers.end());
    out.push_back(build_product_group(photos, numbers, &g, g.photo_colors));
  }
  return out;
}

std::vector<ProductInput> group_photos_by_name(const std::vector<DescribedPhoto>& photos) {
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> groups;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    std::string key = match_key(photos[i].facts.product);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end())
      groups.emplace_back(std::move(key), std::vector<std::uint64_t>{i});
    else
      it->second.push_back(i);
  }
  std::vector<ProductInput> out;
  out.reserve(groups.size());
  for (const auto& g : groups) out.push_back(build_product_group(photos, g.second, nullptr, {}));
  return out;
}

std::vector<std::string> own_words_of(std::string_view brand_name, std::string_view tenant_name,
                                      std::string_view website) {
  std::string site(core::trim_white_space(core::utf8_lossy(website)));
  std::string_view rest = site;
  for (std::string_view prefix : {"https://"sv, "http://"sv, "www."sv})
    while (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  rest = rest.substr(0, rest.find_first_of("./"));
  std::vector<std::string> out;
  for (std::string_view word : {brand_name, tenant_name, rest}) {
    std::string key = match_key(word);
    if (core::scalar_count(key) > 2) out.push_back(std::move(key));
  }
  return out;
}

std::vector<ProductInput> tidy_product_groups(std::vector<ProductInput> products, const std::vector<DescribedPhoto>& photos,
                                              const std::vector<std::string>& own_words) {
  const Lookup lookup = lookup_of(photos);

  // Colours.
  for (ProductInput& p : products) {
    for (ProductPhoto& photo : p.photos)
      if (!photo.color.empty()) photo.color = base_colour(photo.color);
    recompute_colours(p);
  }

  // Foreign marks: the first photo whose mark is not the brand's own decides.
  for (ProductInput& p : products) {
    for (const ProductPhoto& photo : p.photos) {
      const auto it = lookup.find(photo.rel_path);
      if (it == lookup.end()) continue;
      const std::string mark(core::trim_white_space(core::utf8_lossy(it->second.second->mark)));
      const std::string key = match_key(mark);
      if (key.empty()) continue;
      const bool own = std::any_of(own_words.begin(), own_words.end(), [&](const std::string& w) {
        return w.find(key) != std::string::npos || key.find(w) != std::string::npos;
      });
      if (own) continue;
      if (p.note.empty() || p.note == kScenePropNote) p.note = foreign_mark_note(mark);
      break;
    }
  }

  // Split: view-only and close-up-only products are attached to others.
  std::vector<ProductInput> main;
  std::vector<ProductInput> attach;
  for (ProductInput& p : products) {
    bool close_only = !p.photos.empty() && p.photos.size() <= 2;
    for (const ProductPhoto& photo : p.photos) {
      const auto it = lookup.find(photo.rel_path);
      if (it == lookup.end() || (it->second.second->view != "close" && it->second.second->view != "detail"))
        close_only = false;
    }
    if (p.note.empty() && (is_view_label(p.name) || close_only))
      attach.push_back(std::move(p));
    else
      main.push_back(std::move(p));
  }

  // Attach: to the candidate with a photo just before, else the nearest after.
  for (ProductInput& a : attach) {
    const std::uint64_t anchor = first_number(lookup, a);
    const bool view_name = is_view_label(a.name);
    std::optional<std::size_t> winner;
    std::tuple<int, std::uint64_t> best{2, 0};
    for (std::size_t i = 0; i < main.size(); ++i) {
      const ProductInput& c = main[i];
      if (!c.note.empty() || !(view_name || same_key(a.category, c.category))) continue;
      std::tuple<int, std::uint64_t> score{2, 0};
      for (const ProductPhoto& photo : c.photos) {
        const std::uint64_t d = photo_number(lookup, photo);
        const int side = d < anchor ? 0 : 1;
        const std::uint64_t distance = d < anchor ? anchor - d : d - anchor;
        score = std::min(score, std::tuple<int, std::uint64_t>{side, distance});
      }
      if (!winner || score < best) {
        winner = i;
        best = score;
      }
    }
    if (!winner) {
      main.push_back(std::move(a));
      continue;
    }
    append_photos(main[*winner], a);
    recompute_colours(main[*winner]);
  }

  // Sort, then merge small neighbours until nothing merges.
  do sort_by_first_photo(main, lookup);
  while (merge_one_small_neighbour(main));

  // Photo order: full views, backs, close-ups, details, each in shooting order.
  for (ProductInput& p : main) {
    std::stable_sort(p.photos.begin(), p.photos.end(), [&](const ProductPhoto& x, const ProductPhoto& y) {
      return std::pair{view_rank(lookup, x), photo_number(lookup, x)} <
             std::pair{view_rank(lookup, y), photo_number(lookup, y)};
    });
    for (std::size_t i = 0; i < p.photos.size(); ++i) p.photos[i].position = static_cast<std::uint32_t>(i);
    recompute_colours(p);
  }
  return main;
}

core::Result<ProductInput, Ipc> check_product_input(const ProductInput& input) {
  ProductInput out;
  out.name = clean_text(input.name, kProductNameChars);
  if (out.name.empty()) return core::unexpected(Ipc(ipc::IpcErrorVariant::CatalogNameRequired));
  const auto photos = [](const std::vector<ProductPhoto>& given) -> core::Result<std::vector<ProductPhoto>, Ipc> {
    if (given.size() > kProductPhotos) return core::unexpected(Ipc(ipc::IpcErrorVariant::CatalogInvalid));
    std::vector<ProductPhoto> checked;
    checked.reserve(given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
      const ProductPhoto& p = given[i];
      if (!core::validate_relative_path(p.rel_path) || !photo_folder_valid(p.folder))
        return core::unexpected(Ipc(ipc::IpcErrorVariant::CatalogInvalid));
      checked.push_back({p.rel_path, clean_text(p.color, kColourChars), static_cast<std::uint32_t>(i), p.folder});
    }
    return checked;
  };
  out.photos = PELMORA_TRY(photos(input.photos));
  if (input.read_photos) out.read_photos = PELMORA_TRY(photos(*input.read_photos));
  out.category = clean_text(input.category, kCategoryChars);
  for (const std::string& c : input.colors) {
    if (out.colors.size() == kProductColours) break;
    if (std::string cleaned = clean_text(c, kColourChars); !cleaned.empty()) out.colors.push_back(std::move(cleaned));
  }
  out.details = clean_text(input.details, kProductDetailsChars);
  out.folder = input.folder;
  out.note = clean_text(input.note, kProductNoteChars);
  return out;
}

}  // namespace studio
