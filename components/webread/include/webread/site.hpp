#pragma once
// A brand's own site read page by page: the home page, robots.txt unless the site is the brand's
// own, and up to four contact, about and products pages, merged into one record of site facts.
// Also the hourly page budget every page read of the studio shares, and the site cache.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/describe.hpp"
#include "webread/extract.hpp"
#include "webread/fetch.hpp"

namespace webread {

struct SiteSocial {
  std::string network;
  std::string label_fa;
  std::string handle;
  std::string url;
  std::string public_read;
  std::string source;  // the page it was found on
};

struct SkippedPage {
  std::string url;
  std::string reason;  // "robots", "blocked", "unreachable", "timeout", "not_found", "refused", "not_text", "invalid"
};

struct SiteFacts {
  std::string website;
  std::vector<PageFact> phones;
  std::vector<PageFact> emails;
  std::vector<PageFact> addresses;
  std::vector<PageFact> hours;
  std::vector<SiteSocial> socials;
  std::vector<std::string> colors;
  std::vector<std::string> pages;
  std::optional<PageFact> name;
  std::optional<PageFact> description;
  std::optional<PageFact> logo;
};

struct SiteRead {
  SiteFacts facts;
  std::vector<PageRead> pages;
  std::vector<SkippedPage> skipped;
};

// Why a read gave nothing: the page budget is spent, or a page read failed.
struct ReadFailure {
  enum class Kind : std::uint8_t { RateLimited, Web } kind = Kind::Web;
  WebError web = WebError::Unreachable;
  static ReadFailure rate_limited() { return {Kind::RateLimited, {}}; }
  static ReadFailure of(WebError e) { return {Kind::Web, e}; }
  bool operator==(const ReadFailure&) const = default;
};

// The page's facts, or Empty for a page without title, text, phone and e-mail.
core::Result<PageRead, WebError> read_page_facts(std::string_view url, const FetchOptions& options);

SiteFacts merge_site_facts(const std::vector<PageRead>& pages);

// The skipped-page reason of a read failure.
std::string_view skip_reason(WebError e);

// The budget and the site cache, one per program. The clock is injectable for tests.
class WebReading {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit WebReading(FetchOptions options, Clock clock = {});

  const FetchOptions& options() const { return options_; }
  std::chrono::steady_clock::time_point now() const { return clock_(); }

  // Takes `count` pages from the hour's 30 of `key`; false (nothing taken) when they do not fit.
  bool take_page_budget(const std::string& key, unsigned count);

  core::Result<SiteRead, ReadFailure> read_site(const std::string& budget_key, std::string_view url, bool own);

  // One page's facts for a brand: from the page cache (ten minutes, 20 entries), else for one
  // page of the budget.
  core::Result<PageRead, ReadFailure> read_page_cached(const std::string& budget_key, std::string_view url);

 private:
  FetchOptions options_;
  Clock clock_;
  std::mutex budget_mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> budget_;
  struct CacheEntry {
    std::chrono::steady_clock::time_point stored;
    SiteRead read;
  };
  std::mutex cache_mutex_;
  std::map<std::pair<std::string, std::string>, CacheEntry> cache_;
  struct PageEntry {
    std::chrono::steady_clock::time_point stored;
    PageRead page;
  };
  std::mutex page_mutex_;
  std::map<std::pair<std::string, std::string>, PageEntry> pages_;
};

}  // namespace webread

template <>
struct pjson::Describe<webread::SiteSocial> {
  using T = webread::SiteSocial;
  static constexpr auto desc = pjson::record<T>(
      "SiteSocial", pjson::Unknown::Skip, pjson::fld<&T::network>("network"), pjson::fld<&T::label_fa>("label_fa"),
      pjson::fld<&T::handle>("handle"), pjson::fld<&T::url>("url"), pjson::fld<&T::public_read>("public_read"),
      pjson::fld<&T::source>("source"));
};

template <>
struct pjson::Describe<webread::SkippedPage> {
  using T = webread::SkippedPage;
  static constexpr auto desc = pjson::record<T>("SkippedPage", pjson::Unknown::Skip, pjson::fld<&T::url>("url"),
                                                pjson::fld<&T::reason>("reason"));
};

template <>
struct pjson::Describe<webread::SiteFacts> {
  using T = webread::SiteFacts;
  static constexpr auto desc = pjson::record<T>(
      "SiteFacts", pjson::Unknown::Skip, pjson::fld<&T::website>("website"), pjson::fld<&T::phones>("phones"),
      pjson::fld<&T::emails>("emails"), pjson::fld<&T::addresses>("addresses"), pjson::fld<&T::hours>("hours"),
      pjson::fld<&T::socials>("socials"), pjson::fld<&T::colors>("colors"), pjson::fld<&T::pages>("pages"),
      pjson::fld<&T::name>("name"), pjson::fld<&T::description>("description"), pjson::fld<&T::logo>("logo"));
};
