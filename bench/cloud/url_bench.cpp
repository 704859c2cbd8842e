// The URL parser of the cloud client against libcurl's own URL parser on the same addresses.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "pelmora/url.hpp"

namespace {

const std::vector<std::string>& urls() {
  static const std::vector<std::string> u = {
      "https://cloud.pelmora.example/api/t/tenant-1/businesses/brand-7/brain/notes",
      "https://cloud.pelmora.example:8443/api/me/profile?x=1&y=two#top",
      "http://127.0.0.1:3000/api/session",
      "https://store.example.com/bucket/templates/abc/def.bin?X-Sig=0123456789abcdef&X-Exp=600",
      "HTTPS://Cloud.Pelmora.Example/api/../api/./session",
      "http://[::1]:9000/api/t/t1/usage/status",
  };
  return u;
}

void url_parse_ours(benchmark::State& st) {
  for (auto _ : st)
    for (const auto& u : urls()) benchmark::DoNotOptimize(pelmora::parse_url(u));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * urls().size()));
}

// libcurl's URL API: parse and read back the whole URL, as the client needs the normalised form.
void url_parse_baseline_curl(benchmark::State& st) {
  CURLU* h = curl_url();
  for (auto _ : st)
    for (const auto& u : urls()) {
      curl_url_set(h, CURLUPART_URL, u.c_str(), 0);
      char* out = nullptr;
      curl_url_get(h, CURLUPART_URL, &out, 0);
      benchmark::DoNotOptimize(out);
      curl_free(out);
    }
  curl_url_cleanup(h);
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * urls().size()));
}

}  // namespace

BENCHMARK(url_parse_ours)->Name("url_parse/ours");
BENCHMARK(url_parse_baseline_curl)->Name("url_parse/baseline_curl");
