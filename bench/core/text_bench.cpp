// Text utilities against plain baselines on the same Persian-and-Latin text.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <string>

#include "core/text.hpp"

namespace {

// Whole lines are added until the text reaches 64 KiB, so no multi-byte sequence is cut at the
// end. A line is 70 bytes, so 937 of them give 65590 bytes.
std::string sample_text() {
  std::string s;
  const std::string line = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xAF\xD9\x86\xDB\x8C\xD8\xA7\xE2\x80\x8C"
                           "\xD9\x87\xD8\xA7 Pelmora studio post, caption and story text. ";
  while (s.size() < (1 << 16)) s += line;
  return s;
}

const std::string& text() {
  // Built on the first call and kept until the program ends, so views into it stay valid between
  // iterations.
  static const std::string t = sample_text();
  return t;
}

void utf8_validate_ours(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(core::is_valid_utf8(text()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text().size()));
}
// ICU's decoder over the same bytes, stopping at the first ill-formed sequence.
void utf8_validate_baseline_icu(benchmark::State& st) {
  const auto& t = text();
  for (auto _ : st) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(t.size());
    bool ok = true;
    while (i < n) {
      UChar32 c;
      // U8_NEXT moves i past the sequence it reads and sets c below zero when that sequence is
      // ill-formed.
      U8_NEXT(t.data(), i, n, c);
      if (c < 0) {
        ok = false;
        break;
      }
    }
    benchmark::DoNotOptimize(ok);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.size()));
}

void scalar_count_ours(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(core::scalar_count(text()));
}
// Decoding every scalar, the plain way to count them.
void scalar_count_baseline_decode(benchmark::State& st) {
  const auto& t = text();
  for (auto _ : st) {
    std::size_t pos = 0, n = 0;
    while (pos < t.size()) {
      // Only the step of pos matters here. The decoded scalar is dropped, and the loop ends
      // because each call moves pos forward.
      core::next_scalar(t, pos);
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
}

void split_ours(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(core::split_white_space(text()));
}
// Splitting by ASCII spaces only: the cheapest split, which misses the rest of White_Space.
void split_baseline_ascii(benchmark::State& st) {
  const auto& t = text();
  for (auto _ : st) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // i runs one past the last byte so that a piece reaching the end of the text is also added.
    for (std::size_t i = 0; i <= t.size(); ++i) {
      if (i == t.size() || t[i] == ' ') {
        // Empty pieces are dropped: in "a  b" the second space finds i and start both at 2. The
        // pieces are views into t, so only the vector allocates.
        if (i > start) out.emplace_back(t.data() + start, i - start);
        start = i + 1;
      }
    }
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(utf8_validate_ours)->Name("utf8_validate/ours");
BENCHMARK(utf8_validate_baseline_icu)->Name("utf8_validate/baseline_icu_u8_next");
BENCHMARK(scalar_count_ours)->Name("scalar_count/ours");
BENCHMARK(scalar_count_baseline_decode)->Name("scalar_count/baseline_decode_each");
BENCHMARK(split_ours)->Name("split_white_space/ours");
BENCHMARK(split_baseline_ascii)->Name("split_white_space/baseline_ascii_space");
