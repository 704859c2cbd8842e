#pragma once
// A brand's site read into review rows that the person ticks, the ticked rows written into the
// brand book (one revision) and the site's logo and colours into the brand identity. Also the
// facts store of the brand-facts command and the steps it shares with the assistant's tool.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brand/book.hpp"
#include "context/web/web_services.hpp"
#include "json/describe.hpp"
#include "lib/codec.hpp"
#include "webread/site.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct ReviewRow {
  std::string id;
  std::string kind;
  std::string label_fa;
  std::string value;
  std::string shown;
  std::string source;
  std::string how;
  std::string current;
  bool already = false;
  bool checked = false;
  bool writes = false;
};

struct AppliedFacts {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<std::string> phones;
  std::vector<std::string> emails;
  std::optional<std::string> address;
  std::optional<std::string> hours;
  std::optional<std::string> website;
  std::vector<std::pair<std::string, std::string>> socials;
  std::optional<std::string> logo;
  std::vector<std::string> colors;
};

struct BrandFactsReply {
  std::string token;
  std::string website;
  std::vector<ReviewRow> rows;
  std::optional<std::string> logo;
  std::optional<std::string> logo_preview;
  std::vector<std::string> colors;
  std::vector<std::string> pages;
  std::vector<webread::SkippedPage> skipped;
};

struct LogoPreview {
  std::string data_url;
  std::vector<std::string> palette;
};

std::vector<ReviewRow> build_review_rows(const webread::SiteFacts& facts, const brand::BrandBook& book, bool has_logo,
                                         bool has_colors);

// Writes the chosen rows, in the order chosen: the applied facts and the changed sections.
core::Result<std::pair<AppliedFacts, std::vector<std::string>>, CommandError> apply_site_facts(
    const workspace::Workspace& ws, const std::string& scope, const std::vector<ReviewRow>& rows,
    const std::vector<std::string>& selection);

// The logo (read with `fetch_image`) and the colours of the applied facts into the identity:
// the notes "logo" or "logo_failed", and "colors".
core::Result<std::vector<std::string>, CommandError> apply_site_logo_and_colors(const workspace::Workspace& ws,
                                                                              const std::string& scope,
                                                                              const AppliedFacts& applied,
                                                                              const webread::FetchOptions& options);

// The comparable host of a typed site address: leading "www." removed, lower case.
std::optional<std::string> site_host(std::string_view typed);
bool is_own_site(const workspace::Workspace& ws, const std::string& scope, std::string_view url);
// A 160 × 160 PNG data URL of the logo and its three main colours; none when the logo cannot be read.
std::optional<LogoPreview> logo_preview(std::string_view url, const webread::FetchOptions& options);

// The facts of recent brand-facts commands, by token, for half an hour and at most five.
class FactsStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit FactsStore(Clock clock = {});
  void insert(const std::string& token, const std::string& scope, webread::SiteFacts facts);
  // Found only for the same scope; the age is not looked at.
  std::optional<webread::SiteFacts> find(std::string_view token, std::string_view scope);

 private:
  struct Entry {
    std::string scope;
    std::chrono::steady_clock::time_point stored;
    webread::SiteFacts facts;
  };
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The steps of the brand-facts command from the site read on. With `store` a token is made and
// the facts kept; without it (the assistant's tool) none is, and the reply has no preview.
core::Result<BrandFactsReply, CommandError> read_brand_facts(const workspace::Workspace& ws, WebServices& web,
                                                             const std::string& scope, std::string_view url, bool own,
                                                             FactsStore* store);

}  // namespace studio

template <>
struct pjson::Describe<studio::ReviewRow> {
  using T = studio::ReviewRow;
  static constexpr auto desc = pjson::record<T>(
      "ReviewRow", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::kind>("kind"),
      pjson::fld<&T::label_fa>("label_fa"), pjson::fld<&T::value>("value"), pjson::fld<&T::shown>("shown"),
      pjson::fld<&T::source>("source"), pjson::fld<&T::how>("how"), pjson::fld<&T::current>("current"),
      pjson::fld<&T::already>("already"), pjson::fld<&T::checked>("checked"), pjson::fld<&T::writes>("writes"));
};

template <>
struct pjson::Describe<studio::AppliedFacts> {
  using T = studio::AppliedFacts;
  static constexpr auto desc = pjson::record<T>(
      "AppliedFacts", pjson::Unknown::Skip, pjson::fld<&T::name>("name"), pjson::fld<&T::description>("description"),
      pjson::fld<&T::phones>("phones"), pjson::fld<&T::emails>("emails"), pjson::fld<&T::address>("address"),
      pjson::fld<&T::hours>("hours"), pjson::fld<&T::website>("website"), pjson::fld<&T::socials>("socials"),
      pjson::fld<&T::logo>("logo"), pjson::fld<&T::colors>("colors"));
};

template <>
struct pjson::Describe<studio::BrandFactsReply> {
  using T = studio::BrandFactsReply;
  static constexpr auto desc = pjson::record<T>(
      "BrandFactsReply", pjson::Unknown::Skip, pjson::fld<&T::token>("token"), pjson::fld<&T::website>("website"),
      pjson::fld<&T::rows>("rows"), pjson::fld<&T::logo>("logo"), pjson::fld<&T::logo_preview>("logo_preview"),
      pjson::fld<&T::colors>("colors"), pjson::fld<&T::pages>("pages"), pjson::fld<&T::skipped>("skipped"));
};
