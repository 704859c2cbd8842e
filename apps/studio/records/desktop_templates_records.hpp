#pragma once
// The records of the desktop template store as the studio keeps and shows them: the brand's last
// catalogue in the settings (with the entity tag it came with) and the rows of the template list
// the page shows, joined with each template's local state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/describe.hpp"
#include "pelmora/media_records.hpp"

namespace studio {

// The settings value under "desktop_catalog:<digest>".
struct CachedDesktopCatalog {
  std::optional<std::string> etag;
  pelmora::DesktopCatalog catalog;
};

// One row of the desktop template list.
struct DesktopTemplateEntry {
  std::string template_id;
  std::string title_fa;
  std::string name;
  std::optional<std::uint64_t> revision;
  std::vector<std::string> formats;
  std::uint64_t source_bytes = 0;
  std::optional<std::uint64_t> installed_revision;
  std::string state;  // "available", "installed" or "update"
  std::optional<std::string> reference;
  bool downloading = false;
  bool local = false;
  bool library = false;
  std::vector<std::string> tags;
  double rank = 0;  // written as null when not finite
  bool suggested = false;
  bool photo_place = false;
  // The places a newer check of the installed revision's file found that the revision lacks, while
  // that check waits for review ("photo", ...); none otherwise.
  std::optional<std::vector<std::string>> review_waits{};
  friend bool operator==(const DesktopTemplateEntry&, const DesktopTemplateEntry&) = default;
};
using TemplateStoreRow = DesktopTemplateEntry;

// The answer of `desktop_templates`: `online` when the cloud answered the list in this call.
struct TemplateStoreView {
  bool online = false;
  std::vector<DesktopTemplateEntry> items;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::CachedDesktopCatalog> {
  using R = studio::CachedDesktopCatalog;
  static constexpr auto desc = pjson::record<R>("StoredCatalog", pjson::Unknown::Skip,
                                                pjson::fld<&R::etag>("etag", pjson::optional_default),
                                                pjson::fld<&R::catalog>("catalog"));
};
template <>
struct pjson::Describe<studio::DesktopTemplateEntry> {
  using R = studio::DesktopTemplateEntry;
  static constexpr auto desc = pjson::record<R>(
      "TemplateStoreRow", pjson::Unknown::Skip, pjson::fld<&R::template_id>("template_id"),
      pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::name>("name"),
      pjson::fld<&R::revision>("revision", pjson::optional_default), pjson::fld<&R::formats>("formats"),
      pjson::fld<&R::source_bytes>("source_bytes"),
      pjson::fld<&R::installed_revision>("installed_revision", pjson::optional_default), pjson::fld<&R::state>("state"),
      pjson::fld<&R::reference>("reference", pjson::optional_default), pjson::fld<&R::downloading>("downloading"),
      pjson::fld<&R::local>("local"), pjson::fld<&R::library>("library"), pjson::fld<&R::tags>("tags"),
      pjson::fld<&R::rank>("rank"), pjson::fld<&R::suggested>("suggested"), pjson::fld<&R::photo_place>("photo_place"),
      pjson::fld<&R::review_waits>("review_waits", pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::TemplateStoreView> {
  using R = studio::TemplateStoreView;
  static constexpr auto desc = pjson::record<R>("TemplateStoreView", pjson::Unknown::Skip,
                                                pjson::fld<&R::online>("online"), pjson::fld<&R::items>("items"));
};
