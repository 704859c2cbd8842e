/*
 * Answers web searches with a short list of cleaned results. WebSearch::run normalizes the query,
 * gets the key, tries the cache, spends an hourly slot, sends the HTTPS request and reduces the
 * JSON answer, in that order, so a bad query, an absent key or a cache hit costs no slot. The
 * cache and the hourly windows are shared state, each behind its own mutex, and neither mutex is
 * held while the request is on the network.
 */
#include "webread/search.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/url.hpp"
#include "json/value.hpp"
#include "webread/extract.hpp"

namespace webread {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr std::size_t kCacheEntries = 20;
// Ages are cut to whole seconds before they are compared, so an entry 599.9 seconds old is still
// fresh and one of 600 seconds is not.
constexpr std::int64_t kFreshSeconds = 599;
constexpr std::size_t kWindowSearches = 20;
constexpr std::size_t kAnswerCap = 1'000'000;
constexpr long kTimeoutMs = 15'000;

core::Unexpected<SearchError> fail(SearchError e) { return core::unexpected(e); }

struct Body {
  std::string data;
  bool over = false;
};

// libcurl may call this many times for one answer. Returning fewer bytes than it offered makes
// libcurl stop the transfer with an error, which is how an oversized answer is cut short.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& b = *static_cast<Body*>(user);
  const std::size_t n = size * count;
  // Tested before the append, so data never grows past the cap; an answer of exactly kAnswerCap
  // bytes still fits.
  if (b.data.size() + n > kAnswerCap) {
    b.over = true;
    return 0;
  }
  b.data.append(data, n);
  return n;
}

}  // namespace

const std::vector<SearchProvider>& search_providers() {
  static const std::vector<SearchProvider> kProviders = {
      {"brave", "Brave Search", "https://api.search.brave.com/res/v1/web/search"}};
  return kProviders;
}

std::optional<std::string> normalize_search_query(std::string_view query) {
  const std::string q = collapse_whitespace(query);
  if (!core::is_valid_utf8(query)) return std::nullopt;
  // Length is counted in Unicode scalars after whitespace is collapsed, not in bytes: 200 Persian
  // letters take about 400 bytes and still pass.
  const std::size_t n = core::scalar_count(q);
  if (n < 2 || n > 200) return std::nullopt;
  for (std::size_t i = 0; i < q.size();) {
    const char32_t c = core::next_scalar(q, i);
    // Rejects the C0 controls, DEL and the C1 controls.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
  }
  return q;
}

std::string unescape_html_entities(std::string_view text) {
  std::string out;
  // Tags are dropped while entities are still encoded, so "&lt;b&gt;" is not taken for a tag and
  // comes out as the text "<b>". The result is therefore plain text that may hold angle brackets,
  // not markup. A '<' with no closing '>' drops everything after it.
  bool skipping = false;
  for (char c : text) {
    if (skipping) {
      if (c == '>') skipping = false;
      continue;
    }
    if (c == '<') {
      skipping = true;
      continue;
    }
    out.push_back(c);
  }
  out = core::replace_all(out, "&amp;", "&");
  out = core::replace_all(out, "&quot;", "\"");
  out = core::replace_all(out, "&#x27;", "'");
  out = core::replace_all(out, "&#39;", "'");
  out = core::replace_all(out, "&lt;", "<");
  out = core::replace_all(out, "&gt;", ">");
  return collapse_whitespace(out);
}

std::optional<SearchResult> search_result_from_item(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  auto url_it = item.find("url");
  if (url_it == item.end() || !url_it->is_string()) return std::nullopt;
  auto url = core::parse_url(url_it->get<std::string>());
  // Results without an https address and a host are dropped, whatever else the item holds.
  if (!url || url->scheme != "https" || url->host.empty()) return std::nullopt;
  auto title_it = item.find("title");
  if (title_it == item.end() || !title_it->is_string()) return std::nullopt;
  const std::string title = unescape_html_entities(title_it->get<std::string>());
  // Tested after cleaning, because a title made only of tags or spaces becomes empty there.
  if (title.empty()) return std::nullopt;
  std::string snippet;
  // The description is optional: when it is absent or not a string, the result keeps an empty
  // snippet.
  if (auto d = item.find("description"); d != item.end() && d->is_string())
    snippet = cut_chars(unescape_html_entities(d->get<std::string>()), 300).first;
  return SearchResult{cut_chars(title, 160).first, url->href(), std::move(snippet)};
}

std::vector<SearchResult> read_search_results(const nlohmann::json& answer, std::uint32_t count) {
  std::vector<SearchResult> out;
  // A missing or wrongly typed level yields an empty list, not an error, so run treats such an
  // answer as a search with no results and caches it.
  if (!answer.is_object()) return out;
  auto web = answer.find("web");
  if (web == answer.end() || !web->is_object()) return out;
  auto results = web->find("results");
  if (results == web->end() || !results->is_array()) return out;
  for (const auto& item : *results) {
    // The limit counts accepted results, so rejected items do not use up places.
    if (out.size() >= count) break;
    if (auto r = search_result_from_item(item)) out.push_back(std::move(*r));
  }
  return out;
}

WebSearch::WebSearch(std::shared_ptr<const core::Network> network, Clock clock)
    : network_(network ? std::move(network) : core::Network::system()),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

bool WebSearch::take_search_slot(const std::string& scope_key) {
  const TimePoint now = clock_();
  std::lock_guard lock(window_mutex_);
  // The first search of a scope creates its empty queue here. Times are added at the back and
  // expire from the front; one exactly 3600 seconds old still counts.
  auto& queue = window_[scope_key];
  while (!queue.empty() && now - queue.front() > std::chrono::seconds(3600)) queue.pop_front();
  // A refused search is not recorded, so repeated attempts do not lengthen the wait.
  if (queue.size() >= kWindowSearches) return false;
  queue.push_back(now);
  return true;
}

core::Result<std::vector<SearchResult>, SearchError> WebSearch::run(const KeyLookup& key_lookup,
                                                                   const std::string& scope_key, std::string_view query,
                                                                   std::uint32_t count) {
  auto q = normalize_search_query(query);
  if (!q) return fail(SearchError::QueryInvalid);
  auto key = key_lookup();
  // The lookup has three outcomes: an error that is passed on, success without a key, and success
  // with one. Both tests must come before the double dereference further down.
  if (!key) return fail(key.error());
  if (!*key) return fail(SearchError::NoKey);
  // Clamped before the cache key is built, so requests for 50 and for 10 results share one entry.
  count = std::clamp<std::uint32_t>(count, 1, 10);
  // For count 5 and query "Tea" the second half is "5|tea". Letter case is ignored for the cache
  // only; the request sends the query as typed. The scope keeps one caller's entries apart from
  // another's.
  const auto cache_key = std::make_pair(scope_key, std::to_string(count) + "|" + lower_text(*q));
  {
    std::lock_guard lock(cache_mutex_);
    if (auto it = cache_.find(cache_key);
        it != cache_.end() && std::chrono::duration_cast<std::chrono::seconds>(clock_() - it->second.stored).count() <=
                                  kFreshSeconds)
      return it->second.results;
  }
  // The slot is spent before the request and is not given back if the request fails.
  if (!take_search_slot(scope_key)) return fail(SearchError::Limited);
  auto answer = request(**key, *q, count);
  // Failures leave here, before the store below, so the next call tries again.
  if (!answer) return fail(answer.error());
  auto results = read_search_results(*answer, count);
  {
    std::lock_guard lock(cache_mutex_);
    // Read again because the request may have taken seconds; freshness counts from the moment of
    // storing.
    const TimePoint now = clock_();
    for (auto it = cache_.begin(); it != cache_.end();)
      it = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored).count() > kFreshSeconds
               ? cache_.erase(it)
               : std::next(it);
    // If 20 fresh entries remain after the stale ones are gone, all are dropped, so the cache
    // holds at most 20 after the insert.
    if (cache_.size() >= kCacheEntries) cache_.clear();
    cache_[cache_key] = Entry{now, results};
  }
  return results;
}

core::Result<nlohmann::json, SearchError> WebSearch::request(const std::string& key, const std::string& query,
                                                             std::uint32_t count) const {
  auto endpoint = core::parse_url(search_providers().front().endpoint);
  if (!endpoint) return fail(SearchError::Failed);
  endpoint->query = core::form_encode(
      {{"q", query}, {"count", std::to_string(count)}, {"search_lang", "fa"}, {"safesearch", "moderate"}});
  auto route = network_->route(endpoint->host, endpoint->port_or_default());
  if (!route) return fail(SearchError::Failed);
  std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return fail(SearchError::Failed);
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
  for (const std::string& h : {"X-Subscription-Token: " + key, std::string("Accept: application/json")}) {
    // Append returns the head of the list. On failure it returns null and leaves the old list
    // alone, which the unique_ptr still owns and frees.
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next == nullptr) return fail(SearchError::Failed);
    // Ownership is released before the reset because the returned head may be the same pointer; a
    // plain reset would free the list still in use.
    headers.release();
    headers.reset(next);
  }
  core::CurlRoute keep;
  Body body;
  const std::string href = endpoint->href();
  CURL* e = easy.get();
  // Stops at the first option that fails. Redirects are not followed, so a 3xx status ends as
  // Failed and the key header is not sent on to a redirect target. libcurl keeps only pointers to
  // the header list and body, so both must outlive the transfer.
  const bool ok = network_->apply(e, *route, keep) && curl_easy_setopt(e, CURLOPT_URL, href.c_str()) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kTimeoutMs) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
                  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  if (!ok) return fail(SearchError::Failed);
  const CURLcode rc = curl_easy_perform(e);
  // Stays 0 when no response arrived, which the range check below turns into Failed.
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // The status is examined before the transfer code, so a rejected key or a rate limit is reported
  // as such even if the body was cut off.
  if (status == 401 || status == 403) return fail(SearchError::KeyInvalid);
  if (status == 429) return fail(SearchError::Limited);
  if (rc != CURLE_OK || body.over || status < 200 || status > 299) return fail(SearchError::Failed);
  // libcurl reports -1 when the length is unknown, and that passes the check.
  curl_off_t declared = -1;
  curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared > static_cast<curl_off_t>(kAnswerCap)) return fail(SearchError::Failed);
  auto parsed = pjson::parse_value(body.data);
  if (!parsed) return fail(SearchError::Failed);
  return std::move(*parsed);
}

}  // namespace webread
