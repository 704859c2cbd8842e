#pragma once
// Records of the product catalogue: the products and their edits as the page and the assistant
// exchange them, the folder scan's reply, the analysis job's progress event and its stored run
// mark, and the model's grouping answer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/photo_facts.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "models/records.hpp"
#include "workspace/catalog.hpp"

namespace studio {

// A description run as the workspace keeps it while the run goes on (one per brand scope). Found
// later with no job of its id running, the run was cut short by the program's end: the photos
// described until then are kept, and the page tells the person once.
struct CatalogRunMark {
  std::string job_id;
  std::string folder;
  std::uint64_t done = 0;   // photos taken (described, from the store, or failed)
  std::uint64_t total = 0;
  std::int64_t started_at = 0;  // unix seconds
  friend bool operator==(const CatalogRunMark&, const CatalogRunMark&) = default;
};

// A product as the catalogue page reads it: the stored product and the places, in its photo list,
// of the photos whose file is not in its folder on this computer any more (the folder renamed,
// moved or not mounted, the file moved or deleted).
struct ProductView {
  workspace::Product product;
  std::vector<std::uint32_t> missing;
  friend bool operator==(const ProductView&, const ProductView&) = default;
};

// One top-level subfolder of a scanned folder ("" for the pictures lying in the folder itself).
struct ScanPart {
  std::string name;
  std::uint64_t photos = 0;       // its pictures that look like product photos
  std::uint64_t not_product = 0;  // its screenshots and design pictures
  bool chosen = false;
  std::uint64_t described = 0;    // its pictures taken into the run
  friend bool operator==(const ScanPart&, const ScanPart&) = default;
};

// A picture left out of a run: "screen" (a screenshot) or "design" (a finished design or mock-up).
struct LeftOutPhoto {
  std::string rel_path;
  std::string reason;
  friend bool operator==(const LeftOutPhoto&, const LeftOutPhoto&) = default;
};

// What a description run over a folder would take, without its photo list.
struct FolderScan {
  std::vector<ScanPart> parts;
  std::uint64_t described = 0;   // photos the run takes
  std::uint64_t known = 0;       // of those, already described with an unchanged size
  std::uint64_t over_limit = 0;  // photos past the run's limit
  std::uint64_t over_limit_new = 0;  // of those, photos no product holds yet (a later run takes them first)
  std::uint64_t limit = 0;
  std::uint64_t not_product = 0;
  std::vector<LeftOutPhoto> examples;
  bool with_left_out = false;
  bool incomplete = false;
  models::RouteChoice vision;
  std::optional<CatalogRunMark> cut_short;  // the page's scan only; written only when set
  friend bool operator==(const FolderScan&, const FolderScan&) = default;
};

// A folder's scan with the folder's name, for the assistant's folder check.
struct NamedScan {
  std::string name;
  FolderScan scan;
  friend bool operator==(const NamedScan&, const NamedScan&) = default;
};

// The payload of "catalog-progress".
struct CatalogProgress {
  std::string job_id;
  std::string state;  // describe, group, done, stopped, canceled, failed
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t products = 0;
  std::optional<ipc::IpcError> error;  // only with "failed"
  friend bool operator==(const CatalogProgress&, const CatalogProgress&) = default;
};

// One product of the model's grouping answer; photo numbers index the described photos.
struct Group {
  std::string name;
  std::string category;
  std::string details;
  std::vector<std::uint64_t> photos;
  std::map<std::string, std::string> photo_colors;  // photo number in decimal -> colour
  bool prop = false;                                // a scene prop, not a product of the shop
  friend bool operator==(const Group&, const Group&) = default;
};

struct GroupAnswer {
  std::vector<Group> groups;
  friend bool operator==(const GroupAnswer&, const GroupAnswer&) = default;
};

}  // namespace studio

template <>
struct pjson::Describe<workspace::ProductPhoto> {
  using R = workspace::ProductPhoto;
  static constexpr auto desc =
      pjson::record<R>("ProductPhoto", pjson::Unknown::Skip, pjson::fld<&R::rel_path>("rel_path"),
                       pjson::fld<&R::color>("color"), pjson::fld<&R::position>("position"),
                       pjson::fld<&R::folder>("folder", pjson::defaulted));
};

template <>
struct pjson::Describe<workspace::Product> {
  using R = workspace::Product;
  static constexpr auto desc = pjson::record<R>(
      "Product", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::name>("name"),
      pjson::fld<&R::category>("category"), pjson::fld<&R::colors>("colors"), pjson::fld<&R::details>("details"),
      pjson::fld<&R::folder>("folder"), pjson::fld<&R::photos>("photos"), pjson::fld<&R::note>("note"),
      pjson::fld<&R::created_at>("created_at"), pjson::fld<&R::updated_at>("updated_at"),
      pjson::fld<&R::price>("price"), pjson::fld<&R::old_price>("old_price"),
      pjson::fld<&R::price_note>("price_note"), pjson::fld<&R::in_stock>("in_stock"),
      pjson::fld<&R::last_posted_at>("last_posted_at"));
};

// Written without "missing" while every photo is in its place.
template <>
struct pjson::Describe<studio::ProductView> {
  using R = studio::ProductView;
  static constexpr auto desc =
      pjson::record<R>("ProductView", pjson::Unknown::Skip, pjson::fld<&R::product>("product", pjson::flatten),
                       pjson::fld<&R::missing>("missing", pjson::defaulted, pjson::skip_if_empty));
};

template <>
struct pjson::Describe<workspace::ProductInput> {
  using R = workspace::ProductInput;
  static constexpr auto desc = pjson::record<R>(
      "ProductInput", pjson::Unknown::Skip, pjson::fld<&R::name>("name"), pjson::fld<&R::category>("category"),
      pjson::fld<&R::colors>("colors"), pjson::fld<&R::details>("details"), pjson::fld<&R::folder>("folder"),
      pjson::fld<&R::photos>("photos"), pjson::fld<&R::note>("note", pjson::defaulted),
      pjson::fld<&R::read_photos>("read_photos", pjson::optional_default));
};

template <>
struct pjson::Describe<workspace::SalesFacts> {
  using R = workspace::SalesFacts;
  static constexpr auto desc =
      pjson::record<R>("SalesFacts", pjson::Unknown::Skip, pjson::fld<&R::price>("price"),
                       pjson::fld<&R::old_price>("old_price"), pjson::fld<&R::price_note>("price_note"),
                       pjson::fld<&R::in_stock>("in_stock"));
};

template <>
struct pjson::Describe<studio::CatalogRunMark> {
  using R = studio::CatalogRunMark;
  static constexpr auto desc = pjson::record<R>(
      "CatalogRunMark", pjson::Unknown::Skip, pjson::fld<&R::job_id>("job_id"), pjson::fld<&R::folder>("folder"),
      pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"), pjson::fld<&R::started_at>("started_at"));
};

template <>
struct pjson::Describe<studio::ScanPart> {
  using R = studio::ScanPart;
  static constexpr auto desc = pjson::record<R>(
      "ScanPart", pjson::Unknown::Skip, pjson::fld<&R::name>("name"), pjson::fld<&R::photos>("photos"),
      pjson::fld<&R::not_product>("not_product"), pjson::fld<&R::chosen>("chosen"),
      pjson::fld<&R::described>("described"));
};

template <>
struct pjson::Describe<studio::LeftOutPhoto> {
  using R = studio::LeftOutPhoto;
  static constexpr auto desc = pjson::record<R>("LeftOutPhoto", pjson::Unknown::Skip,
                                                pjson::fld<&R::rel_path>("rel_path"), pjson::fld<&R::reason>("reason"));
};

template <>
struct pjson::Describe<studio::FolderScan> {
  using R = studio::FolderScan;
  static constexpr auto desc = pjson::record<R>(
      "FolderScan", pjson::Unknown::Skip, pjson::fld<&R::parts>("parts"), pjson::fld<&R::described>("described"),
      pjson::fld<&R::known>("known"), pjson::fld<&R::over_limit>("over_limit"),
      pjson::fld<&R::over_limit_new>("over_limit_new"), pjson::fld<&R::limit>("limit"),
      pjson::fld<&R::not_product>("not_product"), pjson::fld<&R::examples>("examples"),
      pjson::fld<&R::with_left_out>("with_left_out"), pjson::fld<&R::incomplete>("incomplete"),
      pjson::fld<&R::vision>("vision"), pjson::fld<&R::cut_short>("cut_short", pjson::optional_default, pjson::skip_if_none));
};

template <>
struct pjson::Describe<studio::NamedScan> {
  using R = studio::NamedScan;
  static constexpr auto desc = pjson::record<R>("NamedScan", pjson::Unknown::Skip, pjson::fld<&R::name>("name"),
                                                pjson::fld<&R::scan>("scan"));
};

template <>
struct pjson::Describe<studio::CatalogProgress> {
  using R = studio::CatalogProgress;
  static constexpr auto desc = pjson::record<R>(
      "CatalogProgress", pjson::Unknown::Skip, pjson::fld<&R::job_id>("job_id"), pjson::fld<&R::state>("state"),
      pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"), pjson::fld<&R::products>("products"),
      pjson::fld<&R::error>("error"));
};

template <>
struct pjson::Describe<studio::Group> {
  using R = studio::Group;
  static constexpr auto desc = pjson::record<R>(
      "Group", pjson::Unknown::Skip, pjson::fld<&R::name>("name"), pjson::fld<&R::category>("category", pjson::defaulted),
      pjson::fld<&R::details>("details", pjson::defaulted), pjson::fld<&R::photos>("photos", pjson::usize),
      pjson::fld<&R::photo_colors>("photo_colors", pjson::defaulted), pjson::fld<&R::prop>("prop", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::GroupAnswer> {
  using R = studio::GroupAnswer;
  static constexpr auto desc =
      pjson::record<R>("Answer", pjson::Unknown::Skip, pjson::fld<&R::groups>("groups"));
};
