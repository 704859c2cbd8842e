#pragma once
// Web search through the person's own key: the provider table, query rules, the result cache and
// the hourly window per brand, the request and the cleaning of what strangers wrote.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/network.hpp"
#include "core/result.hpp"
#include "json/describe.hpp"

namespace webread {

struct SearchProvider {
  std::string id;
  std::string label;
  std::string endpoint;
};

// The one provider row.
const std::vector<SearchProvider>& search_providers();

struct SearchProviderStatus {
  std::string id;
  std::string name;
  bool saved = false;
};

struct SearchResult {
  std::string title;
  std::string url;
  std::string snippet;
  bool operator==(const SearchResult&) const = default;
};

enum class SearchError : std::uint8_t { QueryInvalid, NoKey, KeyInvalid, Limited, Failed, Store };

// White space runs to one space; 2 to 200 characters, no control character.
std::optional<std::string> normalize_search_query(std::string_view query);
// Markup removed, the six entities replaced ("&amp;" first), white space collapsed.
std::string unescape_html_entities(std::string_view text);
// One answer item to a result: an https address with a host and a title that is not empty once cleaned.
std::optional<SearchResult> search_result_from_item(const nlohmann::json& item);
// The first `count` results of "/web/results".
std::vector<SearchResult> read_search_results(const nlohmann::json& answer, std::uint32_t count);

// The cache and the window, one per program; the clock is injectable for tests.
class WebSearch {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The stored key of the provider: none when nothing is stored, Store when the store failed.
  using KeyLookup = std::function<core::Result<std::optional<std::string>, SearchError>()>;

  explicit WebSearch(std::shared_ptr<const core::Network> network = {}, Clock clock = {});

  core::Result<std::vector<SearchResult>, SearchError> run(const KeyLookup& key, const std::string& scope_key,
                                                         std::string_view query, std::uint32_t count);
  // Records a start for the brand; false (nothing recorded) when 20 started within the hour.
  bool take_search_slot(const std::string& scope_key);

 private:
  core::Result<nlohmann::json, SearchError> request(const std::string& key, const std::string& query,
                                                    std::uint32_t count) const;

  std::shared_ptr<const core::Network> network_;
  Clock clock_;
  std::mutex cache_mutex_;
  struct Entry {
    std::chrono::steady_clock::time_point stored;
    std::vector<SearchResult> results;
  };
  std::map<std::pair<std::string, std::string>, Entry> cache_;
  std::mutex window_mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> window_;
};

}  // namespace webread

template <>
struct pjson::Describe<webread::SearchProviderStatus> {
  using T = webread::SearchProviderStatus;
  static constexpr auto desc = pjson::record<T>("SearchProviderStatus", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::name>("name"), pjson::fld<&T::saved>("saved"));
};

template <>
struct pjson::Describe<webread::SearchResult> {
  using T = webread::SearchResult;
  static constexpr auto desc = pjson::record<T>("SearchResult", pjson::Unknown::Skip, pjson::fld<&T::title>("title"),
                                                pjson::fld<&T::url>("url"), pjson::fld<&T::snippet>("snippet"));
};
