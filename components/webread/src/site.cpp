/*
 * Reads a web site, or one page of it, and gathers the contact facts found there. read_site
 * fetches the home page, then robots.txt unless the site is the caller's own, then a few linked
 * pages, and merges them all into one set of facts. read_page_cached does the same for a single
 * page without the merge. Both draw on one hourly page budget per key but have separate caches,
 * each with its own mutex, and no mutex is held during a fetch.
 */
#include "webread/site.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "webread/robots.hpp"

namespace webread {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr unsigned kHourlyPages = 30;
constexpr std::size_t kCacheEntries = 20;
constexpr std::int64_t kFreshSeconds = 599;

// Rounds toward zero, so with a limit of 599 an entry stays fresh until a full 600 seconds have
// passed.
std::int64_t whole_seconds(TimePoint from, TimePoint to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

std::string cache_address(std::string_view url, bool own) {
  // Invalid UTF-8 is repaired for the cache key only; the fetch gets the address as it was passed
  // in.
  const std::string v = core::is_valid_utf8(url) ? std::string(url) : core::utf8_lossy(url);
  std::string_view t = core::trim_white_space(v);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  std::string out = lower_text(t);
  // Own reads skip robots.txt and may hold pages that another read would leave out, so they must
  // not share an entry. "ABC/ " becomes "abc", or "abc|own" for an own read.
  if (own) out += "|own";
  return out;
}

}  // namespace

std::string_view skip_reason(WebError e) {
  switch (e) {
    case WebError::Blocked: return "blocked";
    case WebError::Unreachable: return "unreachable";
    case WebError::Timeout: return "timeout";
    case WebError::NotFound: return "not_found";
    case WebError::Refused: return "refused";
    case WebError::NotText: return "not_text";
    case WebError::Robots: return "robots";
    default: return "invalid";
  }
}

core::Result<PageRead, WebError> read_page_facts(std::string_view url, const FetchOptions& options) {
  // A fetch error is returned to the caller from here.
  auto fetched = PELMORA_TRY(fetch_page(url, options));
  PageRead page = extract_page(fetched.url, fetched.text);
  if (is_empty_page(page)) return core::unexpected(WebError::Empty);
  // Only ever sets the flag, so a cut already noted by extract_page is kept.
  if (fetched.truncated) page.text_cut = true;
  return page;
}

SiteFacts merge_site_facts(const std::vector<PageRead>& pages) {
  SiteFacts f;
  if (!pages.empty()) {
    // The front page supplies the website address, so the home page must come first in the list.
    if (auto url = core::parse_url(pages.front().url)) f.website = url->scheme + "://" + url->host + "/";
  }
  // Keeps first-seen order and drops values already present. At the cap, later facts are ignored.
  auto merge = [](std::vector<PageFact>& into, const std::vector<PageFact>& from, std::size_t cap) {
    for (const auto& fact : from) {
      if (into.size() >= cap) break;
      if (std::none_of(into.begin(), into.end(), [&](const PageFact& x) { return x.value == fact.value; }))
        into.push_back(fact);
    }
  };
  std::unordered_set<std::string> social_keys;
  for (const auto& p : pages) {
    // The first page that has a name, description or logo wins; later pages only fill gaps.
    if (!f.name && p.name) f.name = p.name;
    if (!f.description && p.description) f.description = p.description;
    if (!f.logo && p.logo) f.logo = p.logo;
    merge(f.phones, p.phones, 8);
    merge(f.emails, p.emails, 8);
    merge(f.addresses, p.addresses, 4);
    merge(f.hours, p.hours, 4);
    for (const auto& s : p.socials) {
      // A profile linked from several pages is kept once, with the address of the first page that
      // showed it.
      if (!social_keys.insert(social_key(s.network, s.handle)).second) continue;
      f.socials.push_back(SiteSocial{s.network, s.label_fa, s.handle, s.url, s.public_read, p.url});
    }
    if (p.theme_color && std::find(f.colors.begin(), f.colors.end(), *p.theme_color) == f.colors.end())
      f.colors.push_back(*p.theme_color);
    f.pages.push_back(p.url);
  }
  return f;
}

WebReading::WebReading(FetchOptions options, Clock clock)
    : options_(std::move(options)), clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

bool WebReading::take_page_budget(const std::string& key, unsigned count) {
  const TimePoint now = clock_();
  std::lock_guard lock(budget_mutex_);
  auto& queue = budget_[key];
  while (!queue.empty() && now - queue.front() > std::chrono::seconds(3600)) queue.pop_front();
  // All or nothing: with 29 pages used, a request for 2 would make 31, so it is refused and
  // nothing is spent.
  if (queue.size() + count > kHourlyPages) return false;
  for (unsigned i = 0; i < count; ++i) queue.push_back(now);
  return true;
}

core::Result<SiteRead, ReadFailure> WebReading::read_site(const std::string& budget_key, std::string_view url, bool own) {
  const auto key = std::make_pair(budget_key, cache_address(url, own));
  {
    std::lock_guard lock(cache_mutex_);
    if (auto it = cache_.find(key); it != cache_.end() && whole_seconds(it->second.stored, clock_()) <= kFreshSeconds)
      return it->second.read;
  }
  // A site read costs a flat two, however many linked pages follow, and the charge stays even if
  // the home page fails.
  if (!take_page_budget(budget_key, 2)) return core::unexpected(ReadFailure::rate_limited());

  auto home = read_page_facts(url, options_);
  if (!home) return core::unexpected(ReadFailure::of(home.error()));
  auto home_url = core::parse_url(home->url);
  if (!home_url) return core::unexpected(ReadFailure::of(WebError::UrlInvalid));

  // Left empty, the rules allow everything; that is the case for own sites.
  RobotsRules rules;
  if (!own) {
    // Resolved against the address the home page reported after its fetch, which may differ from
    // the one asked for.
    if (auto robots_url = core::parse_url("/robots.txt", *home_url)) {
      auto robots = fetch_page(robots_url->href(), options_);
      if (robots) {
        rules = parse_robots(robots->text);
      } else if (robots.error() != WebError::NotFound && robots.error() != WebError::Refused &&
                 robots.error() != WebError::NotText) {
        // A missing, refused or non-text robots.txt leaves the rules empty. After any other
        // failure, such as a timeout, the rules are unknown, so every linked page is held back.
        rules = deny_all_rules();
      }
    }
  }

  std::vector<std::string> candidates;
  // The order is a priority. Each kind offers at most two links and four are kept in all, so two
  // contact and two about pages leave no room for products.
  for (const char* kind : {"contact", "about", "products"}) {
    int considered = 0;
    for (const auto& link : home->links) {
      if (considered == 2) break;
      if (!link.internal || link.kind != kind || link.url == home->url || !is_page_link(link.url)) continue;
      // Counted before the duplicate test, so a link already chosen under another kind still uses
      // one of the two tries.
      ++considered;
      if (candidates.size() < 4 && std::find(candidates.begin(), candidates.end(), link.url) == candidates.end())
        candidates.push_back(link.url);
    }
  }

  SiteRead read;
  // Moves the home page out, so the links and address read above are no longer usable through
  // home.
  read.pages.push_back(std::move(*home));
  for (const auto& candidate : candidates) {
    std::string robots_path;
    // The query is included because robots patterns are matched against the path together with it.
    if (auto u = core::parse_url(candidate)) robots_path = u->path + (u->query ? "?" + *u->query : "");
    if (!is_allowed(rules, robots_path)) {
      read.skipped.push_back(SkippedPage{candidate, "robots"});
      continue;
    }
    auto page = read_page_facts(candidate, options_);
    if (page) {
      read.pages.push_back(std::move(*page));
    } else {
      // A linked page that fails is noted with its reason and does not fail the whole read.
      read.skipped.push_back(SkippedPage{candidate, std::string(skip_reason(page.error()))});
    }
  }
  read.facts = merge_site_facts(read.pages);

  {
    std::lock_guard lock(cache_mutex_);
    const TimePoint now = clock_();
    for (auto it = cache_.begin(); it != cache_.end();) {
      it = whole_seconds(it->second.stored, now) > kFreshSeconds ? cache_.erase(it) : std::next(it);
    }
    // Runs after the stale entries are gone, so fresh ones are evicted, oldest first, only when
    // there are still too many.
    while (cache_.size() > kCacheEntries) {
      auto oldest = std::min_element(cache_.begin(), cache_.end(),
                                     [](const auto& a, const auto& b) { return a.second.stored < b.second.stored; });
      cache_.erase(oldest);
    }
    cache_[key] = CacheEntry{now, read};
  }
  return read;
}

core::Result<PageRead, ReadFailure> WebReading::read_page_cached(const std::string& budget_key, std::string_view url) {
  const auto key = std::make_pair(budget_key, cache_address(url, false));
  {
    std::lock_guard lock(page_mutex_);
    if (auto it = pages_.find(key); it != pages_.end() && whole_seconds(it->second.stored, clock_()) <= kFreshSeconds)
      return it->second.page;
  }
  // Takes one page from the same hourly budget that read_site uses.
  if (!take_page_budget(budget_key, 1)) return core::unexpected(ReadFailure::rate_limited());
  auto page = read_page_facts(url, options_);
  if (!page) return core::unexpected(ReadFailure::of(page.error()));
  // Locked only now, so a slow fetch does not hold up other callers. Two calls for the same page
  // can both miss the cache and both fetch.
  std::lock_guard lock(page_mutex_);
  const TimePoint now = clock_();
  for (auto it = pages_.begin(); it != pages_.end();)
    it = whole_seconds(it->second.stored, now) > kFreshSeconds ? pages_.erase(it) : std::next(it);
  while (pages_.size() > kCacheEntries) {
    auto oldest = std::min_element(pages_.begin(), pages_.end(),
                                   [](const auto& a, const auto& b) { return a.second.stored < b.second.stored; });
    pages_.erase(oldest);
  }
  // The cache gets a copy first, since the return below moves the page away.
  pages_[key] = PageEntry{now, *page};
  return std::move(*page);
}

}  // namespace webread
