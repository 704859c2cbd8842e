#pragma once
// The product catalogue's pure rules: the base colour names, the selection of a folder's photos for
// a description run, the grouping of described photos into products (from the model's answer or by
// name) and the tidying of those products, and the check of an edited product. Every catalogue text
// goes through clean_text (context/common); a vision model's facts are read in context/photo.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "context/brand/copy_texts.hpp"
#include "context/common/clean_text.hpp"
#include "context/photo/described_cache.hpp"
#include "context/photo/vision_facts.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"
#include "media/grant.hpp"
#include "records/catalog_records.hpp"
#include "workspace/catalog.hpp"

namespace studio {

// ---- limits ----

inline constexpr std::size_t kProductColours = 12;
inline constexpr std::size_t kProductDetailsChars = 2000;
inline constexpr std::size_t kProductNoteChars = 300;
inline constexpr std::size_t kGroupDetailsChars = 600;
inline constexpr std::size_t kCatalogNotesChars = 2000;
inline constexpr std::uint64_t kCatalogListingLimit = 5000;
inline constexpr std::uint64_t kCatalogRunLimit = 300;
// A product holds at most as many photos as a folder's listing: runs over one section add up.
inline constexpr std::size_t kProductPhotos = kCatalogListingLimit;
inline constexpr std::size_t kLeftOutExamples = 12;

// Put in a product's note by the grouping and the tidying.
inline constexpr std::string_view kScenePropNote =
    "شاید این کالای فروشگاه نباشد (وسیلهٔ صحنه یا کالای جانبی)؛ اگر آن را می‌فروشید، این یادداشت را بردارید.";
// The foreign-mark note: the mark goes between the guillemets.
std::string foreign_mark_note(std::string_view mark);

// ---- texts and colours ----


// One of the eighteen Persian base colour names when a synonym occurs in the text (lower-cased,
// White_Space and U+200C removed; the earliest synonym wins), else `clean_text(text, 30)`.
std::string base_colour(std::string_view text);

// The text's letters and digits only, each lower-cased (full mapping).
std::string match_key(std::string_view text);
bool same_key(std::string_view a, std::string_view b);

// A described photo of a folder: its relative path and its facts. A photo's number is its place in
// the folder's list of described photos.
struct DescribedPhoto {
  std::string rel_path;
  PhotoFacts facts;
  friend bool operator==(const DescribedPhoto&, const DescribedPhoto&) = default;
};

// At most three base colours: the photos' colours (or, when none has one, `colours`), each folded
// to its base name, the most frequent first (ties in first-appearance order).
std::vector<std::string> main_colours(const std::vector<workspace::ProductPhoto>& photos,
                                      const std::vector<std::string>& colours);

// Whether a product name only names a view ("نمای نزدیک", "close-up", "کیف (جزئیات)").
bool is_view_label(std::string_view name);

// ---- folder selection ----

// What a description run takes from a folder's listing.
struct PhotoSelection {
  struct Photo {
    std::string rel_path;
    std::uint64_t size = 0;
    friend bool operator==(const Photo&, const Photo&) = default;
  };
  std::vector<Photo> photos;  // in listing order, at most `limit`
  FolderScan scan;            // the counts (its `vision` unset here)
  // What the listing saw of the chosen sections, for the products of the folder described again.
  workspace::FolderListing listed;
};

// What the brand already holds of a folder: the photos described (by relative path, with the size
// they had) and the photos its products hold.
struct FolderHeld {
  std::map<std::string, Described> described;
  std::set<std::string> in_products;
};

// Walks the listing: counts each top-level part's photos and left-out pictures, keeps the first 12
// left-out pictures as examples, and takes the chosen parts' photos (and, `with_left_out`, their
// left-out pictures) up to `limit`: those no product holds yet first, then the others, so that runs
// over the same parts reach every photo. `known` counts the photos taken that are described with
// their present size. No filter chooses every part; an empty filter chooses none.
PhotoSelection select_catalog_photos(const media::FolderPictureList& listing,
                                     const std::optional<std::vector<std::string>>& parts, bool with_left_out,
                                     std::uint64_t limit, const FolderHeld& held = {});

// ---- model answers ----


// The rows of the grouping request: one per photo, numbered from `start`.
struct DescriptionRow {
  std::uint64_t index = 0;
  std::string file;
  std::string product;
  std::string category;
  std::vector<std::string> colors;
  std::string tone;
  std::string view;
  std::string details;
};
std::vector<DescriptionRow> catalog_description_rows(const std::vector<DescribedPhoto>& photos, std::uint64_t start);

// ---- grouping ----

// The product of the numbered photos (each below `photos.size()`, at least one): with a group its
// cleaned name, category and details (blank ones from the first photo) and the scene-prop note,
// without one the first photo's facts. Photo colours come from `photo_colours` by number, else the
// photo's first colour. `folder` is left empty.
workspace::ProductInput build_product_group(const std::vector<DescribedPhoto>& photos,
                                            const std::vector<std::uint64_t>& numbers, const Group* group,
                                            const std::map<std::string, std::string>& photo_colours);

// The products of the model's grouping answer; none when it does not read, a group is empty or
// unnamed, a number is out of range or repeated, or a photo is in no group.
std::optional<std::vector<workspace::ProductInput>> parse_group_answer(std::string_view answer,
                                                                       const std::vector<DescribedPhoto>& photos);

// One product per product-name key, in order of first appearance.
std::vector<workspace::ProductInput> group_photos_by_name(const std::vector<DescribedPhoto>& photos);

// The words by which the brand's own mark is recognised: the brand's name, its tenant's name and the
// first label of its website's domain, as match keys of more than two characters.
std::vector<std::string> own_words_of(std::string_view brand_name, std::string_view tenant_name,
                                      std::string_view website);

// Colours folded, foreign marks noted, view-only and close-up products folded into their
// neighbours, small neighbours of one category and colour merged, photos ordered by view.
std::vector<workspace::ProductInput> tidy_product_groups(std::vector<workspace::ProductInput> products,
                                                         const std::vector<DescribedPhoto>& photos,
                                                         const std::vector<std::string>& own_words);

// ---- edits ----

// A photo's own folder (`ProductPhoto::folder`): none, or an absolute path of UTF-8 text without NUL
// and without "." or ".." segments; it is compared with the products' and the allowed folders byte
// for byte.
bool photo_folder_valid(std::string_view folder);

// The product cleaned and bounded: "catalog.name_required" for an empty name, "catalog.invalid" for
// more than 5000 photos or an unsafe photo path or folder, in the list or in the list it was read
// from. Positions become the photos' places in the list (the store keeps the first photo of a
// repeated path).
core::Result<workspace::ProductInput, ipc::IpcError> check_product_input(const workspace::ProductInput& input);

}  // namespace studio

template <>
struct pjson::Describe<studio::DescriptionRow> {
  using R = studio::DescriptionRow;
  static constexpr auto desc = pjson::record<R>(
      "DescriptionRow", pjson::Unknown::Skip, pjson::fld<&R::index>("index"), pjson::fld<&R::file>("file"),
      pjson::fld<&R::product>("product"), pjson::fld<&R::category>("category"), pjson::fld<&R::colors>("colors"),
      pjson::fld<&R::tone>("tone"), pjson::fld<&R::view>("view"), pjson::fld<&R::details>("details"));
};
