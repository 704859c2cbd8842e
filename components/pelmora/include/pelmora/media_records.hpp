#pragma once
// The answers of the desktop template store's media API, read strictly from the answer's bytes:
// every declared member is required (no defaults), other members are skipped (a ticket refuses
// them), and each record may also come as an array of its members in declaration order.
//
// The readers check shapes only; the store's calls (pelmora/template_store.hpp) check ranges,
// digests and addresses.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/engine.hpp"

namespace pelmora {

// One template of the catalogue.
struct DesktopTemplateItem {
  std::string template_id;
  std::string title_fa;
  std::uint64_t revision = 0;
  std::uint64_t generation = 0;
  std::string status;
  std::string manifest_sha256;
  double updated = 0;  // any JSON number
  std::vector<std::string> formats;
  std::uint64_t source_bytes = 0;
  friend bool operator==(const DesktopTemplateItem&, const DesktopTemplateItem&) = default;
};

struct DesktopCatalog {
  std::vector<DesktopTemplateItem> items;
  std::string catalog_version;
  friend bool operator==(const DesktopCatalog&, const DesktopCatalog&) = default;
};

// The detail of one template: its manifest (any JSON value, null included) and the facts the
// download needs.
struct DesktopTemplateDetail {
  nlohmann::json manifest;
  std::string manifest_sha256;
  std::uint64_t reference_bytes = 0;
  std::uint64_t generation = 0;
};

// A signed address of the object store for one file; refuses members it does not know.
struct RawTicket {
  std::string url;
  std::string method;
  std::map<std::string, nlohmann::json> headers;  // a name given twice keeps its later value
  std::string expires_at;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::string mime;
};

struct RawFiles {
  RawTicket source;
  RawTicket reference;
};

// The download tickets, for the generation named first.
struct RawTickets {
  std::uint64_t generation = 0;
  RawFiles files;
};

// The upload tickets (no generation).
struct Raw {
  RawFiles files;
};

// One template that the tenant's brands publish.
struct ManagedTemplate {
  std::string template_id;
  std::string title_fa;
  std::uint64_t revision = 0;
  std::uint64_t generation = 0;
  std::string status;
  std::string manifest_sha256;
  friend bool operator==(const ManagedTemplate&, const ManagedTemplate&) = default;
};

struct Manage {
  std::vector<ManagedTemplate> items;
  bool storage_configured = false;
  friend bool operator==(const Manage&, const Manage&) = default;
};

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::DesktopTemplateItem> {
  using T = pelmora::DesktopTemplateItem;
  static constexpr auto desc =
      pjson::record<T>("DesktopTemplateItem", pjson::Unknown::Skip, pjson::fld<&T::template_id>("template_id"),
                       pjson::fld<&T::title_fa>("title_fa"), pjson::fld<&T::revision>("revision"),
                       pjson::fld<&T::generation>("generation"), pjson::fld<&T::status>("status"),
                       pjson::fld<&T::manifest_sha256>("manifest_sha256"), pjson::fld<&T::updated>("updated"),
                       pjson::fld<&T::formats>("formats"), pjson::fld<&T::source_bytes>("source_bytes"));
};

template <>
struct pjson::Describe<pelmora::DesktopCatalog> {
  using T = pelmora::DesktopCatalog;
  static constexpr auto desc = pjson::record<T>("DesktopCatalog", pjson::Unknown::Skip, pjson::fld<&T::items>("items"),
                                                pjson::fld<&T::catalog_version>("catalog_version"));
};

template <>
struct pjson::Describe<pelmora::DesktopTemplateDetail> {
  using T = pelmora::DesktopTemplateDetail;
  static constexpr auto desc = pjson::record<T>(
      "DesktopTemplateDetail", pjson::Unknown::Skip, pjson::fld<&T::manifest>("manifest"),
      pjson::fld<&T::manifest_sha256>("manifest_sha256"), pjson::fld<&T::reference_bytes>("reference_bytes"),
      pjson::fld<&T::generation>("generation"));
};

template <>
struct pjson::Describe<pelmora::RawTicket> {
  using T = pelmora::RawTicket;
  static constexpr auto desc = pjson::record<T>(
      "RawTicket", pjson::Unknown::Deny, pjson::fld<&T::url>("url"), pjson::fld<&T::method>("method"),
      pjson::fld<&T::headers>("headers"), pjson::fld<&T::expires_at>("expires_at"), pjson::fld<&T::bytes>("bytes"),
      pjson::fld<&T::sha256>("sha256"), pjson::fld<&T::mime>("mime"));
};

template <>
struct pjson::Describe<pelmora::RawFiles> {
  using T = pelmora::RawFiles;
  static constexpr auto desc = pjson::record<T>("RawFiles", pjson::Unknown::Skip, pjson::fld<&T::source>("source"),
                                                pjson::fld<&T::reference>("reference"));
};

template <>
struct pjson::Describe<pelmora::RawTickets> {
  using T = pelmora::RawTickets;
  static constexpr auto desc = pjson::record<T>("RawTickets", pjson::Unknown::Skip,
                                                pjson::fld<&T::generation>("generation"), pjson::fld<&T::files>("files"));
};

template <>
struct pjson::Describe<pelmora::Raw> {
  using T = pelmora::Raw;
  static constexpr auto desc = pjson::record<T>("Raw", pjson::Unknown::Skip, pjson::fld<&T::files>("files"));
};

template <>
struct pjson::Describe<pelmora::ManagedTemplate> {
  using T = pelmora::ManagedTemplate;
  static constexpr auto desc =
      pjson::record<T>("ManagedTemplate", pjson::Unknown::Skip, pjson::fld<&T::template_id>("template_id"),
                       pjson::fld<&T::title_fa>("title_fa"), pjson::fld<&T::revision>("revision"),
                       pjson::fld<&T::generation>("generation"), pjson::fld<&T::status>("status"),
                       pjson::fld<&T::manifest_sha256>("manifest_sha256"));
};

template <>
struct pjson::Describe<pelmora::Manage> {
  using T = pelmora::Manage;
  static constexpr auto desc = pjson::record<T>("Manage", pjson::Unknown::Skip, pjson::fld<&T::items>("items"),
                                                pjson::fld<&T::storage_configured>("storage_configured"));
};
