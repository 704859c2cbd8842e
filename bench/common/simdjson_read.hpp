#pragma once
// simdjson's DOM reading of a text, as a baseline beside nlohmann::json: the text parsed (the
// parser and its buffers reused, as a program reading many documents would) and every value of the
// tree visited once, each string's bytes and each number read, so that the work is more than the
// index of the text. Gives a sum of what it read, for DoNotOptimize; aborts on a text that does
// not parse.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace bench_support {

inline std::size_t simdjson_visit(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      std::size_t n = 1;
      const simdjson::dom::array array = e.get_array().value_unsafe();
      for (auto child : array) n += simdjson_visit(child);
      return n;
    }
    case simdjson::dom::element_type::OBJECT: {
      std::size_t n = 1;
      const simdjson::dom::object object = e.get_object().value_unsafe();
      for (auto field : object) n += field.key.size() + simdjson_visit(field.value);
      return n;
    }
    case simdjson::dom::element_type::STRING: return e.get_string().value_unsafe().size();
    case simdjson::dom::element_type::INT64: return static_cast<std::size_t>(e.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: return static_cast<std::size_t>(e.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE: return static_cast<std::size_t>(e.get_double().value_unsafe());
    case simdjson::dom::element_type::BOOL: return e.get_bool().value_unsafe() ? 1 : 0;
    case simdjson::dom::element_type::NULL_VALUE: return 0;
  }
  return 0;
}

inline std::size_t simdjson_read(simdjson::dom::parser& parser, std::string_view text) {
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
    std::fprintf(stderr, "simdjson: the text does not parse\n");
    std::abort();
  }
  return simdjson_visit(root);
}

// Times simdjson_read of `text`, with the bytes read per second.
inline void time_simdjson_read(benchmark::State& st, std::string_view text) {
  simdjson::dom::parser parser;
  for (auto _ : st) benchmark::DoNotOptimize(simdjson_read(parser, text));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}

}  // namespace bench_support
