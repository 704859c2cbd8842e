#pragma once
// The occasions manifest ("pelmora.occasions/1", compiled in and read once) and the date rules over
// it: which occasions a brand sees, their next dates, whether one is active, and the occasions
// coming up within a horizon with the brand's own occasions mixed in.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/book.hpp"
#include "core/result.hpp"
#include "json/engine.hpp"
#include "production/calendar.hpp"

namespace production {

struct Occasion {
  std::string id;
  std::string title_fa;
  std::string kind;  // "event" or "season"
  std::uint32_t span_days = 0;
  std::vector<std::string> regions;
  std::uint32_t lead_days = 0;
  std::vector<std::string> keywords;
  bool approx = false;
  std::vector<std::string> dates;
  // The entries of `dates` that read as dates, in list order (filled by the reader; not JSON).
  std::vector<Date> days;
};

struct OccasionsFile {
  std::string schema;
  std::vector<std::int32_t> years;
  std::map<std::string, std::vector<std::string>> region_aliases;
  std::vector<Occasion> occasions;
};

// Reads an occasions document and fills each occasion's `days`.
core::Result<OccasionsFile, pjson::JsonError> read_occasions_file(std::string_view text);

// The compiled-in document, read on first use (a document that does not read stops the program).
const OccasionsFile& builtin_occasions_file();
const std::vector<Occasion>& builtin_occasions();
// The largest listed year (0 when none), and whether `today` is in that year or later.
std::int32_t occasions_covered_until();
bool occasions_stale(Date today);

// Some date D has D - lead_days <= today < D + length (length: span_days of a season, at least 1;
// 1 for any other kind).
bool occasion_active(const Occasion& occasion, Date today);
// The first date whose last covered day is today or later.
std::optional<Date> occasion_next_date(const Occasion& occasion, Date today);
// Whether a brand with this region text and these choices sees the occasion.
bool occasion_matches(const Occasion& occasion, std::string_view region, const std::vector<std::string>& enabled,
                      const std::vector<std::string>& disabled);

struct UpcomingOccasion {
  std::string id;
  std::string title_fa;
  std::string kind;
  std::string date;
  std::int64_t days_left = 0;
  std::uint32_t lead_days = 0;
  bool in_lead = false;
  bool approx = false;
  bool custom = false;
  friend bool operator==(const UpcomingOccasion&, const UpcomingOccasion&) = default;
};

// The brand's occasions within `horizon_days` of today (built-in ones it sees, then its custom
// ones), ordered by date text and id.
std::vector<UpcomingOccasion> upcoming_occasions_for(Date today, std::int64_t horizon_days, const brand::BrandBook& book);

// The reply of the upcoming list: the items, whether the built-in dates run out this year, and the
// last year they cover.
struct UpcomingOccasions {
  std::vector<UpcomingOccasion> items;
  bool stale = false;
  std::int32_t covered_until = 0;
};

// One built-in occasion as the catalogue of occasions lists it.
struct CatalogOccasion {
  std::string id;
  std::string title_fa;
  std::string kind;
  bool approx = false;
  std::optional<std::string> next_date;
  bool shown = false;
  friend bool operator==(const CatalogOccasion&, const CatalogOccasion&) = default;
};

// Every built-in occasion in file order, with its next date and whether the brand shows it.
std::vector<CatalogOccasion> catalog_rows(Date today, std::string_view region, const std::vector<std::string>& enabled,
                                          const std::vector<std::string>& disabled);

}  // namespace production

template <>
struct pjson::Describe<production::Occasion> {
  using R = production::Occasion;
  static constexpr auto desc = pjson::record<R>(
      "Occasion", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::span_days>("span_days", pjson::defaulted),
      pjson::fld<&R::regions>("regions"), pjson::fld<&R::lead_days>("lead_days"), pjson::fld<&R::keywords>("keywords"),
      pjson::fld<&R::approx>("approx"), pjson::fld<&R::dates>("dates"));
};

template <>
struct pjson::Describe<production::OccasionsFile> {
  using R = production::OccasionsFile;
  static constexpr auto desc = pjson::record<R>("File", pjson::Unknown::Skip, pjson::fld<&R::schema>("schema"),
                                                pjson::fld<&R::years>("years"),
                                                pjson::fld<&R::region_aliases>("region_aliases"),
                                                pjson::fld<&R::occasions>("occasions"));
};

template <>
struct pjson::Describe<production::UpcomingOccasion> {
  using R = production::UpcomingOccasion;
  static constexpr auto desc = pjson::record<R>(
      "UpcomingOccasion", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::date>("date"), pjson::fld<&R::days_left>("days_left"),
      pjson::fld<&R::lead_days>("lead_days"), pjson::fld<&R::in_lead>("in_lead"), pjson::fld<&R::approx>("approx"),
      pjson::fld<&R::custom>("custom"));
};

template <>
struct pjson::Describe<production::UpcomingOccasions> {
  using R = production::UpcomingOccasions;
  static constexpr auto desc =
      pjson::record<R>("OccasionsView", pjson::Unknown::Skip, pjson::fld<&R::items>("items"),
                       pjson::fld<&R::stale>("stale"), pjson::fld<&R::covered_until>("covered_until"));
};

template <>
struct pjson::Describe<production::CatalogOccasion> {
  using R = production::CatalogOccasion;
  static constexpr auto desc = pjson::record<R>(
      "OccasionRow", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::approx>("approx"), pjson::fld<&R::next_date>("next_date"),
      pjson::fld<&R::shown>("shown"));
};
